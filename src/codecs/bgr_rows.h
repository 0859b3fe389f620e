// Rows of three-byte blue, green, red pixels, as TGA and BMP files store them, to and from
// the four-byte pixels of an image.
#pragma once

#include <cstddef>

#include "G_Color.h"

namespace gi {

// The three-byte converters choose at run time between a portable path and, where the
// processor has SSSE3, a vector path with the same results. Tests and benchmarks name the
// path; a path that is not available here falls back to the portable one.
enum class RowPath { Automatic, Portable, Ssse3 };

// Whether the path runs here: the vector path when it is compiled in, offered by the
// processor and not switched off (setVectorPaths).
bool rowPathAvailable(RowPath path);

// count stored pixels of blue, green, red into pixels with those bytes and alpha 255.
void expandBgr(unsigned char const* source, G_Color* destination, std::size_t count, RowPath path = RowPath::Automatic);

// count pixels into blue, green, red bytes, alpha dropped.
void packBgr(G_Color const* source, unsigned char* destination, std::size_t count, RowPath path = RowPath::Automatic);

// count stored pixels of four bytes into pixels with the first three and alpha 255: the
// fourth byte of a stored pixel is not an alpha the file gives.
void copyBgrOpaque(unsigned char const* source, G_Color* destination, std::size_t count);

} // namespace gi

// Rows of three-byte blue, green, red pixels, as TGA and BMP files store them, to and from
// the four-byte pixels of an image.
#pragma once

#include <cstddef>

#include "G_Color.h"

namespace gi {

// count stored pixels of blue, green, red into pixels with those bytes and alpha 255.
void expandBgr(unsigned char const* source, G_Color* destination, std::size_t count);

// count pixels into blue, green, red bytes, alpha dropped.
void packBgr(G_Color const* source, unsigned char* destination, std::size_t count);

// count stored pixels of four bytes into pixels with the first three and alpha 255: the
// fourth byte of a stored pixel is not an alpha the file gives.
void copyBgrOpaque(unsigned char const* source, G_Color* destination, std::size_t count);

} // namespace gi

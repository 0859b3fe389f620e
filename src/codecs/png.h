// The PNG reader and writer as functions, for the image's load and save members, for other
// codecs that hold PNG streams (a BMP file may), and for tests and benchmarks.
#pragma once

#include "G_Color.h"
#include "codecs/decoded.h"
#include "codecs/png_rows.h"

namespace gi {

// Decodes the PNG file of size bytes at data, which may be part of a larger buffer: nothing
// outside those bytes is read. Raises G_ImageLoaderException_PNGDecode for a file it refuses
// and R_MemoryException_Allocation for a size above the pixel limit or memory that cannot be
// had; every counted block it took is given back first.
DecodedImage decodePNG(char const* data, int size);
// The same with the row forms of a path (tests and benchmarks).
DecodedImage decodePNGOnPath(char const* data, int size, png::RowPath path);

// The compression level of libdeflate (1 to 12) that the writer uses. libpng's default is
// zlib's level 6 with its filtered strategy, which does better on filtered rows than
// libdeflate's level 6: on 4096 x 4096 photographs the two are within 2 %, but on smooth
// wallpapers and flat graphics libdeflate's level 6 writes files up to 12 % larger, and only
// from level 8 on are most of them smaller than libpng's (a few flat images stay 1 to 4 %
// larger at every level). Level 9 is the last before the slow near-optimal parsing: on the
// photographs its files are 2.5 % smaller than libpng's and it takes a sixth of libpng's
// time, about half of stb_image_write's (bench_png).
constexpr int kPngDefaultLevel = 9;

// A new counted buffer holding width x height pixels (row 0 at the top) as a PNG file of
// 8-bit RGB, or RGBA when alpha is true, and its length in size; a null buffer, size left
// alone, when there are no pixels. Give it back with G_Image::releaseMemory.
char* encodePNG(G_Color const* pixels, int width, int height, bool alpha, int& size, int level = kPngDefaultLevel,
    png::RowPath path = png::RowPath::Automatic);

} // namespace gi

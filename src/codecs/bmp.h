// BMP: the reader of Windows and OS/2 bitmap files and the writer of 24- and 32-bit ones.
#pragma once

#include "G_Color.h"
#include "codecs/decoded.h"

namespace gi {

// A BMP file may hold a JPEG or a PNG stream instead of rows (compression 4 and 5). The
// reader does not decode those itself: the caller, which knows every format, gives a
// function that decodes such a stream, and the reader returns what that function gives.
enum class BmpStream { Jpeg, Png };
using DecodeBmpStream = DecodedImage (*)(BmpStream kind, char const* data, int size);

// Decodes the size bytes of a BMP file, raising G_ImageLoaderException_BMPDecode when it
// refuses them. A negative size counts as no data.
DecodedImage decodeBMP(char const* data, int size, DecodeBmpStream decodeStream);

// A new counted buffer holding width x height pixels (row 0 at the top) as a BMP file, and
// its length: 24 bits a pixel with a 40-byte header when alpha is false, 32 bits with a V4
// header whose bit fields include alpha when it is true. Null, with size 0, for an image
// without pixels. A file beyond the 2 GB that a buffer length can hold is refused as memory
// that cannot be had.
char* encodeBMP(G_Color const* pixels, int width, int height, bool alpha, int& size);

} // namespace gi

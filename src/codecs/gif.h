// GIF: the reader of the first image of GIF87a and GIF89a files.
#pragma once

#include "codecs/decoded.h"

namespace gi {

// Decodes the first image of the size bytes of a GIF file, placed on its logical screen,
// raising G_ImageLoaderException_GIFDecode when it refuses them. A negative size counts as no
// data.
DecodedImage decodeGIF(char const* data, int size);

} // namespace gi

// The TGA reader. The writer is G_Image::saveBufferTGA.
#pragma once

#include "codecs/decoded.h"

namespace gi {

// Decodes the TGA file of `size` bytes at `data`; raises G_ImageLoaderException_TGADecode
// for a file it refuses.
DecodedImage decodeTGA(char const* data, int size);

} // namespace gi

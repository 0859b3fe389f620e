// The SCX reader.
#pragma once

#include "codecs/decoded.h"

namespace gi {

// Decodes the SCX file of `size` bytes at `data`; raises G_ImageLoaderException_SCXDecode
// for a file it refuses.
DecodedImage decodeSCX(char const* data, int size);

} // namespace gi

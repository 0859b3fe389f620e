// The PCX reader.
#pragma once

#include "codecs/decoded.h"

namespace gi {

// Decodes the PCX file of `size` bytes at `data` into `result`; raises
// G_ImageLoaderException_PCXDecode for a file it refuses. Unlike the other readers it fills
// a result it is given rather than returning one: it stores the width and the height there
// before it tests them, and the image takes over the result on a refusal too, so that a
// refused size stays readable in the image until the caller resets it, as PCX loads have
// always left it.
void decodePCX(char const* data, int size, DecodedImage& result);

} // namespace gi

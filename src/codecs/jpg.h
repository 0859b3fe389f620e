// The JPEG reader, and its hooks for tests and fuzzing.
#pragma once

#include "codecs/decoded.h"

namespace gi {

// Decodes the JPEG data of `size` bytes at `data` with libjpeg; raises
// G_ImageLoaderException_JPGDecode with libjpeg's message for data it refuses.
DecodedImage decodeJPG(char const* data, int size);

// Called by the JPEG memory source after each refill with the number of bytes it made
// available; insertedEnd tells that they are the end-of-image marker the source adds once
// the data is used up. None is installed in normal use. The observer runs inside libjpeg's
// frames and must not throw.
using JpegFillObserver = void (*)(int bytes, bool insertedEnd);
void setJpegFillObserver(JpegFillObserver observer);

// With true, every later decode converts libjpeg's RGB and grayscale rows sample by sample,
// as builds whose libjpeg lacks the extended output colour spaces always do; with false
// (the default) libjpeg writes blue, green, red rows straight into the pixel array where it
// can. Tests compare the two routes.
void setJpegLiteralConversion(bool literal);

// Reads only the header of JPEG data through the reader's own source and error routine,
// without a message box for warnings, and gives the output size that a decode would
// allocate. False when libjpeg refuses the header. For tests, which compare the size of a
// decode with the one its header gives.
bool readJpegHeaderSize(char const* data, int size, int& width, int& height);

} // namespace gi

// Text in the forms Windows and the library's messages use.
#pragma once

#include "PL_Export.h"

#if defined(_WIN32)

// Writes text, UTF-16 as Windows keeps file names, as UTF-8 into buffer (size bytes): whole
// characters only, as many as fit, always terminated when size is above 0. Returns the
// bytes that the whole text takes in UTF-8, terminator included, so that a caller whose
// buffer was too small can ask again with one large enough. A null text is the empty one;
// an unpaired surrogate becomes U+FFFD.
extern "C" PL_API int PL_toUtf8(wchar_t const* text, char* buffer, int size);

#endif

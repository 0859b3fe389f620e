// printf-style formatting into a short-lived text.
#pragma once

#include "R_Export.h"

// The formatted text, cut to 1023 characters. It lives in one of a few rotating buffers of
// the calling thread, so it stays valid at least until that thread's next few calls: long
// enough for an exception constructor to take a copy. Other threads never touch it.
R_API char const* R_STR(char const* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

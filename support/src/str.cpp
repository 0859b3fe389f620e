#include "R_STR.h"

#include <cstdarg>
#include <cstdio>

char const* R_STR(char const* format, ...)
{
    // A few rotating buffers let a caller format several texts before handing them on.
    // The support library, like the image library, is used from one thread at a time.
    enum { COUNT = 8, LENGTH = 1024 };
    static char buffers[COUNT][LENGTH];
    static unsigned next = 0;
    char* text = buffers[next];
    next = (next + 1) % COUNT;

    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(text, LENGTH, format, arguments);
    va_end(arguments);
    if (written < 0)
        text[0] = '\0';
    return text;
}

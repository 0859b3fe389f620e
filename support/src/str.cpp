#include "R_STR.h"

#include <cstdarg>
#include <cstdio>

char const* R_STR(char const* format, ...)
{
    // A few rotating buffers let a caller format several texts before handing them on. Each
    // thread has its own, so that a text is never overwritten by another thread's.
    enum { COUNT = 8, LENGTH = 1024 };
    static thread_local char buffers[COUNT][LENGTH];
    static thread_local unsigned next = 0;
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

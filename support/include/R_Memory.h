// Memory routines and the allocation counters of the support library.
#pragma once

#include "R_Export.h"

class R_API R_Memory {
public:
    // Copies count bytes; the two ranges never overlap.
    static void copy(void* destination, void const* source, unsigned int count);
    // Fills count bytes with value.
    static void set(void* destination, char value, unsigned int count);

    // Raised by one per counted allocation and per counted release of the image library,
    // so that a host can see whether every block went back. Each is raised by an atomic
    // addition, so no count is lost however many threads allocate at once. They stay plain
    // ints, which hosts read, print and subtract as before (an atomic type here would tie
    // hosts to the library's own C++ library, change the name a Windows host links against
    // and refuse printf): read them when no other thread uses the library, as a leak check
    // at the end does once the loading threads are joined, and the values are exact.
    static int sm_iNewCount;
    static int sm_iDeleteCount;
};

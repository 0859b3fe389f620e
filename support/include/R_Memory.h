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
    // so that a host can see whether every block went back.
    static int sm_iNewCount;
    static int sm_iDeleteCount;
};

#include "R_Memory.h"

#include <cstring>

int R_Memory::sm_iNewCount = 0;
int R_Memory::sm_iDeleteCount = 0;

void R_Memory::copy(void* destination, void const* source, unsigned int count)
{
    // memcpy with a zero count still wants valid pointers; callers may pass null then.
    if (count != 0)
        std::memcpy(destination, source, count);
}

void R_Memory::set(void* destination, char value, unsigned int count)
{
    if (count != 0)
        std::memset(destination, static_cast<unsigned char>(value), count);
}

// A read-only file over a block of memory that stays the caller's.
#pragma once

#include "R_Export.h"

class R_API R_MemoryFile {
public:
    R_MemoryFile(void const* data, int size);

    // Fills destination with the next count bytes. A read of more than is left, or of a
    // negative count, copies nothing and raises R_FileException*.
    void read(void* destination, int count);

    int size() const { return m_iSize; }
    int position() const { return m_iPosition; }
    int remaining() const { return m_iSize - m_iPosition; }

private:
    unsigned char const* m_pData;
    int m_iSize;
    int m_iPosition;
};

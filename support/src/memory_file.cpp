/*
 * Reads forward through a caller's block, which must outlive this object because only its pointer
 * is kept.
 */
#include "R_MemoryFile.h"

#include <cstdio>
#include <cstring>

#include "R_Exception.h"

R_MemoryFile::R_MemoryFile(void const* data, int size)
    : m_pData(static_cast<unsigned char const*>(data))
    , m_iSize(size < 0 ? 0 : size)
    , m_iPosition(0)
{
}

void R_MemoryFile::read(void* destination, int count)
{
    // Comparing with what is left avoids overflow in position plus count: at 6 of 10, a count of 5
    // exceeds 4 and throws.
    if (count < 0 || count > m_iSize - m_iPosition) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "read of %d bytes with %d left", count, m_iSize - m_iPosition);
        R_FileException("Cannot read", "memory file", reason).raise();
    }
    if (count != 0)
        std::memcpy(destination, m_pData + m_iPosition, static_cast<unsigned>(count));
    m_iPosition += count;
}

#include "PL_Text.h"

#include <cstring>
#include <new>
#include <windows.h>

int PL_toUtf8(wchar_t const* text, char* buffer, int size)
{
    if (text == nullptr)
        text = L"";
    int const needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (buffer == nullptr || size <= 0)
        return needed;
    if (needed <= 0) {
        buffer[0] = '\0';
        return 1;
    }
    if (needed <= size) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, size, nullptr, nullptr);
        return needed;
    }
    // Too long for the buffer: the whole text in a block of its own, then as much of it as
    // fits, cut before a byte that continues a character.
    char* whole = new (std::nothrow) char[static_cast<unsigned>(needed)];
    int kept = 0;
    if (whole != nullptr) {
        WideCharToMultiByte(CP_UTF8, 0, text, -1, whole, needed, nullptr, nullptr);
        kept = size - 1;
        while (kept > 0 && (static_cast<unsigned char>(whole[kept]) & 0xC0) == 0x80)
            --kept;
        std::memcpy(buffer, whole, static_cast<unsigned>(kept));
        delete[] whole;
    }
    buffer[kept] = '\0';
    return needed;
}

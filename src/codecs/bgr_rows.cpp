// Rows of blue, green, red pixels: the portable path, and the choice of the SSSE3 path
// (bgr_rows_ssse3.cpp) for the three-byte rows where the processor has it. The byte loops
// keep the memory order blue, green, red, alpha on any host; on little-endian hosts (every
// target of the library) the portable rows move eight pixels at a time as 64-bit words.
#include "codecs/bgr_rows.h"

#include <cstdint>
#include <cstring>

#include "codecs/bgr_rows_ssse3.h"
#include "image/cpu_features.h"

namespace gi {

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kWordPath = true;
#else
constexpr bool kWordPath = false;
#endif

std::uint64_t loadWord(unsigned char const* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

void storeWord(unsigned char* p, std::uint64_t word)
{
    std::memcpy(p, &word, 8);
}

constexpr std::uint64_t kAlphaPair = 0xFF000000FF000000u;
constexpr std::uint64_t kLow24 = 0xFFFFFFu;

bool vectorPath(RowPath path)
{
#if GI_BGR_ROWS_X86
    return path != RowPath::Portable && cpuHas(CpuFeature::Ssse3);
#else
    (void)path;
    return false;
#endif
}

} // namespace

bool rowPathAvailable(RowPath path)
{
    return path != RowPath::Ssse3 || vectorPath(path);
}

void expandBgr(unsigned char const* source, G_Color* pixels, std::size_t count, RowPath path)
{
    unsigned char* destination = reinterpret_cast<unsigned char*>(pixels);
    std::size_t i = 0;
#if GI_BGR_ROWS_X86
    if (vectorPath(path)) {
        i = expandBgrSsse3(source, destination, count);
        source += 3 * i;
        destination += 4 * i;
    }
#else
    (void)path;
#endif
    if (kWordPath) {
        // Three stored words hold eight pixels of three bytes; each written word holds two
        // pixels of four.
        for (; i + 8 <= count; i += 8) {
            std::uint64_t q0 = loadWord(source);
            std::uint64_t q1 = loadWord(source + 8);
            std::uint64_t q2 = loadWord(source + 16);
            std::uint64_t p0 = q0 & kLow24;
            std::uint64_t p1 = (q0 >> 24) & kLow24;
            std::uint64_t p2 = (q0 >> 48) | ((q1 & 0xFFu) << 16);
            std::uint64_t p3 = (q1 >> 8) & kLow24;
            std::uint64_t p4 = (q1 >> 32) & kLow24;
            std::uint64_t p5 = (q1 >> 56) | ((q2 & 0xFFFFu) << 8);
            std::uint64_t p6 = (q2 >> 16) & kLow24;
            std::uint64_t p7 = q2 >> 40;
            storeWord(destination, p0 | (p1 << 32) | kAlphaPair);
            storeWord(destination + 8, p2 | (p3 << 32) | kAlphaPair);
            storeWord(destination + 16, p4 | (p5 << 32) | kAlphaPair);
            storeWord(destination + 24, p6 | (p7 << 32) | kAlphaPair);
            source += 24;
            destination += 32;
        }
    }
    for (; i < count; ++i) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        destination[3] = 0xFF;
        source += 3;
        destination += 4;
    }
}

void packBgr(G_Color const* pixels, unsigned char* destination, std::size_t count, RowPath path)
{
    unsigned char const* source = reinterpret_cast<unsigned char const*>(pixels);
    std::size_t i = 0;
#if GI_BGR_ROWS_X86
    if (vectorPath(path)) {
        i = packBgrSsse3(source, destination, count);
        source += 4 * i;
        destination += 3 * i;
    }
#else
    (void)path;
#endif
    if (kWordPath) {
        // Four words of two pixels each give three words of stored bytes, alpha dropped.
        for (; i + 8 <= count; i += 8) {
            std::uint64_t q0 = loadWord(source);
            std::uint64_t q1 = loadWord(source + 8);
            std::uint64_t q2 = loadWord(source + 16);
            std::uint64_t q3 = loadWord(source + 24);
            std::uint64_t p0 = q0 & kLow24, p1 = (q0 >> 32) & kLow24;
            std::uint64_t p2 = q1 & kLow24, p3 = (q1 >> 32) & kLow24;
            std::uint64_t p4 = q2 & kLow24, p5 = (q2 >> 32) & kLow24;
            std::uint64_t p6 = q3 & kLow24, p7 = (q3 >> 32) & kLow24;
            storeWord(destination, p0 | (p1 << 24) | (p2 << 48));
            storeWord(destination + 8, (p2 >> 16) | (p3 << 8) | (p4 << 32) | (p5 << 56));
            storeWord(destination + 16, (p5 >> 8) | (p6 << 16) | (p7 << 40));
            source += 32;
            destination += 24;
        }
    }
    for (; i < count; ++i) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        source += 4;
        destination += 3;
    }
}

void copyBgrOpaque(unsigned char const* source, G_Color* pixels, std::size_t count)
{
    unsigned char* destination = reinterpret_cast<unsigned char*>(pixels);
    std::size_t i = 0;
    if (kWordPath) {
        for (; i + 2 <= count; i += 2) {
            storeWord(destination, loadWord(source) | kAlphaPair);
            source += 8;
            destination += 8;
        }
    }
    for (; i < count; ++i) {
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        destination[3] = 0xFF;
        source += 4;
        destination += 4;
    }
}

} // namespace gi

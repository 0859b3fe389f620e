// Little-endian numbers read from the bytes of a block or a pixel, and pixels as 32-bit
// words 0xAARRGGBB, the in-memory layout of G_Color on the little-endian hosts the library
// runs on.
#pragma once

#include <cstdint>

namespace gi {

inline std::uint32_t le16(unsigned char const* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

inline std::uint32_t le32(unsigned char const* p)
{
    return le16(p) | (le16(p + 2) << 16);
}

inline std::uint64_t le48(unsigned char const* p)
{
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le16(p + 4)) << 32);
}

inline std::uint32_t packBgra(std::uint32_t blue, std::uint32_t green, std::uint32_t red, std::uint32_t alpha)
{
    return blue | (green << 8) | (red << 16) | (alpha << 24);
}

} // namespace gi

// The paths that the block decoders can take on this processor, for tests that check each
// path against the transcriptions of the rules and the paths against each other.
#pragma once

#include <cstdint>
#include <vector>

#include "G_Color.h"
#include "codecs/block_grid.h"
#include "codecs/dds_header.h"

inline std::vector<gi::BlockPath> blockPaths()
{
    std::vector<gi::BlockPath> result = {gi::BlockPath::Portable};
    if (gi::blockPathAvailable(gi::BlockPath::Ssse3))
        result.push_back(gi::BlockPath::Ssse3);
    return result;
}

inline char const* pathName(gi::BlockPath path)
{
    return path == gi::BlockPath::Portable ? "portable" : "ssse3";
}

// A header with nothing but the size, which is all that the block decoders read.
inline gi::DdsHeader sizeHeader(std::uint32_t width, std::uint32_t height)
{
    gi::DdsHeader h{};
    h.width = width;
    h.height = height;
    return h;
}

// A pixel as the 32-bit word 0xAARRGGBB, so that whole decodes compare and print as numbers.
inline std::uint32_t word(G_Color const& c)
{
    return std::uint32_t(c.m_uBlue) | std::uint32_t(c.m_uGreen) << 8 | std::uint32_t(c.m_uRed) << 16
        | std::uint32_t(c.m_uAlpha) << 24;
}

inline std::vector<std::uint32_t> words(std::vector<G_Color> const& pixels)
{
    std::vector<std::uint32_t> result;
    result.reserve(pixels.size());
    for (G_Color const& p : pixels)
        result.push_back(word(p));
    return result;
}

// The paths that the block decoders can take on this processor, for tests that check each
// path against the transcriptions of the rules and the paths against each other.
#pragma once

#include <cstdint>
#include <vector>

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

#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Image.h"

// FNV-1a over the pixel bytes in memory order (blue, green, red, alpha): a short, fixed
// fingerprint of a decoded sample to compare with the one its maker gives.
inline std::uint64_t pixelHash(G_Image const& image)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    unsigned char const* bytes = reinterpret_cast<unsigned char const*>(image.getImageData());
    for (std::size_t i = 0; i < static_cast<std::size_t>(image.width() * image.height()) * 4; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3u;
    return hash;
}

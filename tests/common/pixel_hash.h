// Fingerprints of bytes and of decoded pixels, for tests with and without GoogleTest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Image.h"

// FNV-1a: a short, fixed fingerprint of a block of bytes.
inline std::uint64_t byteHash(void const* data, std::size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    unsigned char const* bytes = static_cast<unsigned char const*>(data);
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3u;
    return hash;
}

// The fingerprint of the pixel bytes in memory order (blue, green, red, alpha), of a decoded
// sample to compare with the one its maker gives.
inline std::uint64_t pixelHash(G_Image const& image)
{
    return byteHash(image.getImageData(), static_cast<std::size_t>(image.width() * image.height()) * 4);
}

#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "G_Image.h"
#include "common/counters.h"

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

// A sample of samples/ and the size and fingerprint of its pixels.
struct SampleFingerprint {
    char const* file;
    int width, height;
    std::uint64_t hash;
};

// Loads each sample by its name and checks its size and fingerprint, and that every block
// goes back.
inline void expectFingerprints(std::initializer_list<SampleFingerprint> samples)
{
    for (SampleFingerprint const& s : samples) {
        SCOPED_TRACE(s.file);
        CounterCheck counters;
        {
            G_Image image((std::string(GIMAGE_SOURCE_DIR) + "/samples/" + s.file).c_str());
            EXPECT_EQ(image.width(), s.width);
            EXPECT_EQ(image.height(), s.height);
            EXPECT_EQ(pixelHash(image), s.hash);
        }
        EXPECT_TRUE(counters.balanced());
    }
}

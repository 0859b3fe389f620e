// Checks decoded samples of samples/ against the sizes and fingerprints their makers give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "G_Image.h"
#include "common/counters.h"
#include "common/pixel_hash.h"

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

// A footprint whose sample lines reach more pixel rows than the exact route of the vector
// paths keeps horizontal sums for: enlarging 70 x 46 to 140 x 92 at density 8 makes such
// footprints. Every path must give the literal rule's bytes, and stay inside its buffers
// (the sanitizer build watches).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "G_Image.h"
#include "image/sampler/area_sample.h"
#include "image/literal_area_sample.h"

TEST(CopyWithScale, FootprintsOverManyPixelRowsOnEveryPath)
{
    std::mt19937 random(140);
    G_Image source(70, 46);
    for (int i = 0; i < 70 * 46; ++i)
        source[i].set(static_cast<unsigned char>(random()), static_cast<unsigned char>(random()),
            static_cast<unsigned char>(random()), static_cast<unsigned char>(random()));
    G_Image expected(140, 92);
    literal::copyWithScale(expected, source, 8.0f);
    for (gi::AreaPath path : {gi::AreaPath::Portable, gi::AreaPath::Sse2, gi::AreaPath::Avx2}) {
        if (!gi::areaPathAvailable(path))
            continue;
        G_Image got(140, 92);
        gi::resampleOnThreads(got.getImageData(), 140, 92, source, 8.0f, path, 1);
        EXPECT_EQ(std::memcmp(got.getImageData(), expected.getImageData(), 140 * 92 * 4), 0)
            << "path " << static_cast<int>(path);
    }
}

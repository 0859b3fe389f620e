/*
 * Converts rows between three-byte blue, green, red pixels and G_Color in both directions and
 * compares the results with bytes laid out one at a time. The two conversion tests run each path
 * from rowPaths over every count from 0 to kMostPixels at each of the kOffsets alignments, with
 * guard values around the output to show stray writes. The last test ties the availability of the
 * vector path to the build and to what the processor reports.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

#include "G_Color.h"
#include "codecs/bgr_rows.h"
#include "image/cpu_features.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::vector<gi::RowPath> rowPaths()
{
    // The vector path joins only where it is available, while Automatic is always in the list, so
    // the function's own choice of path is checked as well as the named ones.
    std::vector<gi::RowPath> result = {gi::RowPath::Portable};
    if (gi::rowPathAvailable(gi::RowPath::Ssse3))
        result.push_back(gi::RowPath::Ssse3);
    result.push_back(gi::RowPath::Automatic);
    return result;
}

char const* pathName(gi::RowPath path)
{
    return path == gi::RowPath::Portable ? "portable" : path == gi::RowPath::Ssse3 ? "ssse3" : "automatic";
}

Bytes randomBytes(std::size_t count, std::mt19937& random)
{
    Bytes bytes(count);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random() & 0xFFu);
    return bytes;
}

// A pixel's bytes in memory order: blue, green, red, alpha.
Bytes bytesOf(std::vector<G_Color> const& pixels)
{
    Bytes bytes;
    for (G_Color const& c : pixels)
        bytes.insert(bytes.end(), {c.m_uBlue, c.m_uGreen, c.m_uRed, c.m_uAlpha});
    return bytes;
}

G_Color const kUntouched(1, 2, 3, 4);

// Counts on both sides of every step of the paths (8 pixels for the words, 16 for the
// vector path), from every byte alignment of the stored row.
constexpr std::size_t kMostPixels = 70;
constexpr std::size_t kOffsets = 4;

} // namespace

TEST(BgrRows, ExpandGivesEachStoredPixelWithAlpha255AndWritesNoMore)
{
    std::mt19937 random(11);
    // The longest read starts at byte 3 and takes 210 bytes, so it ends at byte 213 of these 214.
    Bytes const stored = randomBytes(kOffsets + 3 * kMostPixels, random);
    for (gi::RowPath path : rowPaths()) {
        for (std::size_t offset = 0; offset < kOffsets; ++offset) {
            for (std::size_t count = 0; count <= kMostPixels; ++count) {
                SCOPED_TRACE(std::string(pathName(path)) + ", " + std::to_string(count) + " pixels from byte "
                    + std::to_string(offset));
                // The extra pixel at the end is the guard. It also keeps the vector from being
                // empty when count is 0.
                std::vector<G_Color> pixels(count + 1, kUntouched);
                gi::expandBgr(stored.data() + offset, pixels.data(), count, path);
                Bytes expected;
                for (std::size_t i = 0; i < count; ++i) {
                    unsigned char const* p = stored.data() + offset + 3 * i;
                    expected.insert(expected.end(), {p[0], p[1], p[2], 0xFF});
                }
                // kUntouched in memory order: red 1, green 2, blue 3 and alpha 4 read back as 3,
                // 2, 1, 4.
                expected.insert(expected.end(), {3, 2, 1, 4});
                EXPECT_EQ(bytesOf(pixels), expected);
            }
        }
    }
}

TEST(BgrRows, PackGivesTheFirstThreeBytesOfEachPixelAndWritesNoMore)
{
    std::mt19937 random(12);
    Bytes const source = randomBytes(4 * kMostPixels, random);
    std::vector<G_Color> pixels(kMostPixels);
    // The constructor takes red first, so the source bytes 10, 20, 30, 40 become G_Color(30, 20,
    // 10, 40). Its packed form is then simply the first three source bytes.
    for (std::size_t i = 0; i < kMostPixels; ++i)
        pixels[i] = G_Color(source[4 * i + 2], source[4 * i + 1], source[4 * i], source[4 * i + 3]);
    for (gi::RowPath path : rowPaths()) {
        for (std::size_t offset = 0; offset < kOffsets; ++offset) {
            for (std::size_t count = 0; count <= kMostPixels; ++count) {
                SCOPED_TRACE(std::string(pathName(path)) + ", " + std::to_string(count) + " pixels to byte "
                    + std::to_string(offset));
                // Offset 2 with 5 pixels makes 18 bytes, of which 0, 1 and 17 must still be 0xAB
                // afterwards.
                Bytes stored(offset + 3 * count + 1, 0xAB);
                gi::packBgr(pixels.data(), stored.data() + offset, count, path);
                Bytes expected(offset, 0xAB);
                for (std::size_t i = 0; i < count; ++i)
                    expected.insert(expected.end(), {source[4 * i], source[4 * i + 1], source[4 * i + 2]});
                expected.push_back(0xAB);
                EXPECT_EQ(stored, expected);
            }
        }
    }
}

// The vector path is compiled for every x86 build but the portable one; a change of the
// test that chooses it would otherwise leave every file on the slower path unnoticed.
TEST(BgrRows, TheVectorPathRunsWhereTheProcessorHasIt)
{
#if !defined(GIMAGE_PORTABLE) && (defined(__x86_64__) || defined(__i386__))
    EXPECT_EQ(gi::rowPathAvailable(gi::RowPath::Ssse3), gi::cpuHas(gi::CpuFeature::Ssse3));
#else
    EXPECT_FALSE(gi::rowPathAvailable(gi::RowPath::Ssse3));
#endif
    EXPECT_TRUE(gi::rowPathAvailable(gi::RowPath::Portable));
}

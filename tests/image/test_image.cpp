/*
 * Exercises how an image gets, copies, replaces and gives back its pixel array or raw DDS bytes. A
 * CounterCheck made at the start of a test counts blocks allocated and released from then on, so
 * the tests can tell a reused array from a new one and find a block kept or released twice. Where
 * the destructor's work is to be counted, the images live in an inner scope that closes before
 * balanced() is asked. Refused sizes are checked for both the error and the state the image is
 * left in.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/counters.h"

namespace {

// Reaches the protected members that a test needs to set up an image holding raw DDS data.
struct ImageAccess : G_Image {
    using G_Image::m_bAlphaChannel;
    using G_Image::m_pDdsFormatData;
    using G_Image::m_uDdsFormatSize;
};

// Leaves isConstructed() to the caller, because a default image and a destructed one both pass
// these checks and differ only in that flag.
void expectEmpty(G_Image const& image)
{
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.height(), 0);
    EXPECT_EQ(image.getImageData(), nullptr);
    EXPECT_FALSE(image.isDdsFormat());
    EXPECT_EQ(image.getDdsFormatData(), nullptr);
    EXPECT_EQ(image.getDdsFormatSize(), 0u);
    EXPECT_FALSE(image.containsAlphaChannel());
}

} // namespace

TEST(ImageStore, MembersArePackedInOrder)
{
    // A virtual table pointer, then the members with no gap, as hosts expect.
    std::size_t expected = sizeof(void*) + sizeof(bool) + sizeof(G_Color*) + sizeof(void*) + sizeof(HBITMAP)
        + sizeof(void*) + sizeof(unsigned) + 2 * sizeof(int) + sizeof(bool);
    // With 8-byte pointers, 4-byte ints and a 1-byte bool the sum is 54; ordinary alignment would
    // pad the same members to 64.
    EXPECT_EQ(sizeof(G_Image), expected);
}

TEST(ImageStore, DefaultImageIsConstructedAndEmpty)
{
    CounterCheck counters;
    G_Image image;
    EXPECT_TRUE(image.isConstructed());
    expectEmpty(image);
    image.destruct();
    EXPECT_FALSE(image.isConstructed());
    expectEmpty(image);
    // A second destruct() must be harmless, as the destructor also runs on an image already given
    // back.
    image.destruct();
    EXPECT_FALSE(image.isConstructed());
    EXPECT_EQ(counters.newBlocks(), 0);
    EXPECT_EQ(counters.deletedBlocks(), 0);
}

TEST(ImageStore, SizedImageIsOpaqueBlackAndCounted)
{
    CounterCheck counters;
    {
        G_Image image(3, 2);
        EXPECT_EQ(counters.newBlocks(), 1);
        EXPECT_TRUE(image.isConstructed());
        EXPECT_EQ(image.width(), 3);
        EXPECT_EQ(image.height(), 2);
        EXPECT_FALSE(image.containsAlphaChannel());
        ASSERT_NE(image.getImageData(), nullptr);
        for (int i = 0; i < 6; ++i) {
            G_Color const& c = image[i];
            EXPECT_EQ(c.m_uBlue, 0);
            EXPECT_EQ(c.m_uGreen, 0);
            EXPECT_EQ(c.m_uRed, 0);
            EXPECT_EQ(c.m_uAlpha, 255);
        }
        // Pixels are stored row by row, so (2, 1) in a width of 3 is index 1 * 3 + 2 = 5.
        EXPECT_EQ(&image(2, 1), &image[5]);
        EXPECT_EQ(static_cast<G_Color*>(image), image.getImageData());

        // Clearing does not restore the fresh state: alpha goes from 255 to 0.
        image.clear();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(image[i].m_uAlpha, 0);

        image.destruct();
        EXPECT_EQ(counters.deletedBlocks(), 1);
    }
    // The destructor has run after the explicit destruct(); a second release of the array would
    // upset the balance.
    EXPECT_TRUE(counters.balanced());
}

// A size of zero pixels still gets a real, counted block, so a null pixel pointer means no array
// and not an empty one. The height is kept although there are no rows to store.
TEST(ImageStore, ZeroWidthHasABlockOfNoPixels)
{
    CounterCheck counters;
    {
        G_Image image(0, 5);
        EXPECT_EQ(image.width(), 0);
        EXPECT_EQ(image.height(), 5);
        EXPECT_NE(image.getImageData(), nullptr);
        image.clear();
    }
    EXPECT_EQ(counters.newBlocks(), 1);
    EXPECT_TRUE(counters.balanced());
}

// In 32 bits 65536 x 65536 wraps to 0 and 0xFFFFFFFF squared wraps to 1, so testing the wrapped
// product would let both through. 0x80000000 x 0 has a product of 0 and is still refused, so a
// side that does not fit an int fails by itself. 46341 x 46341 is 2147488281, just above the int
// limit of 2147483647.
TEST(ImageStore, SizesThatDoNotFitAreRefusedBeforeAllocating)
{
    struct Case {
        unsigned width, height;
    } const cases[] = {{65536, 65536}, {0x80000000u, 1}, {0x80000000u, 0}, {1, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu},
        {46341, 46341}};
    for (Case const& k : cases) {
        CounterCheck counters;
        // Starts with pixels, so that the refusal is seen to empty an image that held some; this
        // array is the one new block counted below.
        G_Image image(2, 2);
        std::string message = raisedMessage<R_MemoryException_Allocation>([&] { image.construct(k.width, k.height); });
        EXPECT_EQ(message, "Out of system memory resources") << k.width << " x " << k.height;
        EXPECT_FALSE(image.isConstructed());
        expectEmpty(image);
        // The old array went back; nothing new was tried.
        EXPECT_EQ(counters.newBlocks(), 1);
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(ImageStore, CopyIsDeep)
{
    CounterCheck counters;
    {
        G_Image source(2, 2);
        source[3].set(1, 2, 3, 4);
        G_Image copy(source);
        EXPECT_TRUE(copy.isConstructed());
        EXPECT_EQ(copy.width(), 2);
        EXPECT_EQ(copy.height(), 2);
        EXPECT_NE(copy.getImageData(), source.getImageData());
        // Four pixels of four bytes each.
        EXPECT_EQ(std::memcmp(copy.getImageData(), source.getImageData(), 16), 0);
        copy[0].set(9, 9, 9, 9);
        EXPECT_EQ(source[0].m_uRed, 0);

        G_Image assigned;
        assigned = source;
        EXPECT_EQ(std::memcmp(assigned.getImageData(), source.getImageData(), 16), 0);
    }
    EXPECT_TRUE(counters.balanced());
}

// Rebuilding gives the old array back first, so a self copy that went that way would lose its own
// source. The unchanged address alone could be a freed block handed out again; the count of one
// block rules that out.
TEST(ImageStore, SelfCopyChangesNothing)
{
    CounterCheck counters;
    G_Image image(2, 1);
    G_Color* pixels = image.getImageData();
    G_Image& alias = image;
    image = alias;
    image.construct(alias);
    EXPECT_EQ(image.getImageData(), pixels);
    EXPECT_EQ(image.width(), 2);
    EXPECT_EQ(counters.newBlocks(), 1);
}

TEST(ImageStore, CopyOfRawDdsDataTakesTheBytesNotTheSize)
{
    CounterCheck counters;
    {
        ImageAccess source;
        // Taken from the image's own allocator because the image releases it when it goes, and the
        // counters must see both ends.
        source.m_pDdsFormatData = G_Image::allocateMemory(5);
        std::memcpy(source.m_pDdsFormatData, "DDS x", 5);
        source.m_uDdsFormatSize = 5;
        source.m_bAlphaChannel = true;

        G_Image copy(source);
        EXPECT_TRUE(copy.isDdsFormat());
        EXPECT_NE(copy.getDdsFormatData(), source.getDdsFormatData());
        EXPECT_EQ(copy.getDdsFormatSize(), 5u);
        EXPECT_EQ(std::memcmp(copy.getDdsFormatData(), "DDS x", 5), 0);
        EXPECT_TRUE(copy.containsAlphaChannel());
        EXPECT_EQ(copy.getImageData(), nullptr);
        EXPECT_EQ(copy.width(), 0);
        EXPECT_EQ(copy.height(), 0);
    }
    EXPECT_TRUE(counters.balanced());
}

// The constructed flag is not copied: even a destructed source leaves the target constructed, with
// its former 4 x 4 array gone.
TEST(ImageStore, CopyOfAnEmptyOrUnconstructedImageIsConstructedEmpty)
{
    G_Image empty;
    G_Image unconstructed;
    unconstructed.destruct();
    for (G_Image const* source : {&empty, &unconstructed}) {
        G_Image copy(4, 4);
        copy = *source;
        EXPECT_TRUE(copy.isConstructed());
        expectEmpty(copy);
    }
}

TEST(ImageStore, RebuildGivesTheOldArrayBack)
{
    CounterCheck counters;
    G_Image image(2, 2);
    image.construct(4, 4);
    EXPECT_EQ(counters.newBlocks(), 2);
    EXPECT_EQ(counters.deletedBlocks(), 1);
    EXPECT_EQ(image.width(), 4);
    EXPECT_FALSE(image.containsAlphaChannel());
    // Without arguments the image is emptied but stays constructed, unlike after destruct().
    image.construct();
    EXPECT_TRUE(image.isConstructed());
    expectEmpty(image);
    EXPECT_TRUE(counters.balanced());
}

TEST(ImageStore, ArraysOfImagesDestructEachElement)
{
    CounterCheck counters;
    {
        G_Image images[3];
        for (G_Image& image : images)
            image.construct(1, 1);
    }
    EXPECT_EQ(counters.newBlocks(), 3);
    EXPECT_TRUE(counters.balanced());
}

TEST(ImageStore, CountedMemory)
{
    CounterCheck counters;
    char* bytes = G_Image::allocateMemory(0);
    EXPECT_NE(bytes, nullptr);
    G_Color* pixels = G_Image::allocateImageData(0);
    EXPECT_NE(pixels, nullptr);
    G_Image::releaseMemory(bytes);
    G_Image::releaseMemory(pixels);
    // Releasing null is accepted and not counted, hence three releases but two deleted blocks.
    G_Image::releaseMemory(nullptr);
    EXPECT_EQ(counters.newBlocks(), 2);
    EXPECT_EQ(counters.deletedBlocks(), 2);

    EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>([] { G_Image::allocateMemory(-1); }),
        "Out of system memory resources");
    // INT_MIN pixels times 4 bytes would wrap to 0 in 32 bits, and a request for 0 is granted, as
    // shown above. The count has to be refused before such a size is used.
    EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>([] { G_Image::allocateImageData(INT_MIN); }),
        "Out of system memory resources");
    // An allocation that could not be had is counted like any other, with nothing to give back.
    EXPECT_EQ(counters.newBlocks(), 4);
    EXPECT_EQ(counters.deletedBlocks(), 2);
}

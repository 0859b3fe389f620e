// The image object through the DLL: counted memory, copies and assignment, region copy,
// resampling, area sampling and saving, on a fixed pseudo-random image.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "G_Image.h"
#include "R_File.h"
#include "R_Memory.h"
#include "common/check.h"
#include "host.h"

namespace {

// width x height pixels of a fixed linear congruential sequence, alpha included.
G_Image patterned(unsigned width, unsigned height, std::uint32_t seed)
{
    G_Image image(width, height);
    for (int i = 0; i < image.width() * image.height(); ++i) {
        // The seed is passed by value and wraps at 32 bits, so equal arguments give equal images.
        seed = seed * 1103515245u + 12345u;
        image[i].set(static_cast<unsigned char>(seed >> 24), static_cast<unsigned char>(seed >> 16),
            static_cast<unsigned char>(seed >> 8), static_cast<unsigned char>(seed >> 3));
    }
    return image;
}

// Compares sizes before memory, so the length given to memcmp fits both images. Images without
// pixels count as different, even from each other.
bool samePixels(G_Image const& a, G_Image const& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.getImageData() != nullptr
        && b.getImageData() != nullptr
        && std::memcmp(a.getImageData(), b.getImageData(), static_cast<std::size_t>(a.width() * a.height()) * 4) == 0;
}

// Takes the library's global counters when it is made and reports the difference since then. It
// must therefore be created before the first allocation a test wants counted.
struct Counted {
    int news = R_Memory::sm_iNewCount;
    int deletes = R_Memory::sm_iDeleteCount;
    int newBlocks() const { return R_Memory::sm_iNewCount - news; }
    int deletedBlocks() const { return R_Memory::sm_iDeleteCount - deletes; }
};

} // namespace

GI_TEST(Image_CountsEveryBlockItHandsOutAndTakesBack)
{
    Counted counted;
    // Three pixels and ten bytes make two blocks: the counters count allocations, not their sizes.
    G_Color* pixels = G_Image::allocateImageData(3);
    char* bytes = G_Image::allocateMemory(10);
    GI_CHECK_EQ(counted.newBlocks(), 2);
    // New pixels are opaque black.
    for (int i = 0; i < 3; ++i)
        GI_CHECK(
            pixels[i].m_uRed == 0 && pixels[i].m_uGreen == 0 && pixels[i].m_uBlue == 0 && pixels[i].m_uAlpha == 255);
    G_Image::releaseMemory(pixels);
    G_Image::releaseMemory(bytes);
    // Releasing null must not count, so three calls give two deleted blocks.
    G_Image::releaseMemory(nullptr);
    GI_CHECK_EQ(counted.deletedBlocks(), 2);
    {
        // The inner scope destroys both images before the totals are compared.
        G_Image image(5, 4);
        G_Image copy(image);
        // Assigns over an image that already has pixels, so the block it held must not be lost
        // from the count.
        copy = image;
        int size = 0;
        char* file = image.saveBuffer(G_Image::TGA, size);
        GI_CHECK(file != nullptr && size > 0);
        // The saved buffer is the caller's to give back, through releaseMemory so that it is
        // counted.
        G_Image::releaseMemory(file);
    }
    GI_CHECK_EQ(counted.newBlocks(), counted.deletedBlocks());
}

GI_TEST(Image_CopiesAssignsClearsAndRebuildsInPlace)
{
    G_Image const source = patterned(9, 5, 1);
    G_Image copy(source);
    GI_CHECK(samePixels(copy, source));
    // Starts at another size, so the assignment has to change the dimensions as well as the
    // pixels.
    G_Image assigned(2, 2);
    assigned = source;
    GI_CHECK(samePixels(assigned, source));
    GI_CHECK(assigned.getImageData() != source.getImageData());
    assigned.clear();
    // After clear the image keeps its size, but its 9 x 5 x 4 = 180 bytes are zero, alpha
    // included, unlike new pixels, which are opaque.
    GI_CHECK_EQ(host::describe(assigned),
        std::string("constructed 9x5 alpha 0 pixels ")
            + host::fingerprint(std::string(9 * 5 * 4, '\0').data(), 9 * 5 * 4));
    // Rebuilds an image that is still constructed, with no destruct call before it.
    assigned.construct(3, 2);
    GI_CHECK_EQ(assigned.width(), 3);
    assigned.destruct();
    GI_CHECK(!assigned.isConstructed());
    // The changes made to assigned must have reached neither the source nor the other copy.
    GI_CHECK_EQ(host::describe(source), host::describe(copy));
    host::result("image patterned 9x5", host::describe(source));
}

GI_TEST(Image_RegionCopyResamplingAndAreaSamplingGiveTheLinuxResults)
{
    G_Image source = patterned(23, 17, 7);
    G_Image target = patterned(30, 20, 9);
    // The target has a pattern from another seed, so the fingerprint covers pixels the copy leaves
    // alone as well as those it writes.
    target.copy(4, 3, &source, 2, 1, 15, 12);
    host::result("image copy of a region", host::describe(target));

    // Wider than the 23x17 source but lower, so one call resamples up in one direction and down in
    // the other.
    G_Image resampled(31, 11);
    resampled.copyWithScale(&source, 3.0f);
    host::result("image copyWithScale to 31x11, density 3", host::describe(resampled));
    G_Image shrunk(source, 7, 5, 2.5f);
    host::result("image rescaled to 7x5, density 2.5", host::describe(shrunk));

    M_Vector2Template<float> triangle[] = {{0.1f, 0.2f}, {0.8f, 0.35f}, {0.4f, 0.9f}};
    // Corners such as -0.3 and 1.4 lie outside 0 to 1, which makes the sampling wrap around the
    // image edges.
    M_Vector2Template<float> wrapping[] = {{-0.3f, -0.2f}, {1.4f, 0.1f}, {1.2f, 1.3f}, {0.1f, 1.1f}};
    G_Color const a = source.areaSample(4.0f, 3, triangle);
    G_Color const b = source.areaSample(1.5f, 4, wrapping);
    char text[64];
    std::snprintf(text, sizeof text, "%d %d %d %d, %d %d %d %d", a.m_uRed, a.m_uGreen, a.m_uBlue, a.m_uAlpha, b.m_uRed,
        b.m_uGreen, b.m_uBlue, b.m_uAlpha);
    host::result("image areaSample of a triangle and a wrapping quad", text);
}

GI_TEST(Image_SavesATgaThatLoadsBack)
{
    G_Image source = patterned(12, 7, 3);
    int size = 0;
    char* file = source.saveBuffer(G_Image::TGA, size);
    host::result("image TGA file of the patterned 12x7", host::fingerprint(file, static_cast<std::size_t>(size)));
    // Loaded before the buffer is released; the image is still used after that.
    G_Image fromBuffer(G_Image::TGA, file, size);
    G_Image::releaseMemory(file);

    // Through the support library's file calls, as the library itself writes and reads.
    std::string const path = "host_test_saved.tga";
    GI_CHECK_EQ(source.save(path.c_str()), 1);
    GI_CHECK_EQ(File->size(path.c_str()), static_cast<unsigned>(size));
    G_Image fromFile(path.c_str());
    // Compared with the image loaded from the buffer, not with the source, whose varied alpha the
    // file does not keep.
    GI_CHECK(samePixels(fromFile, fromBuffer));
    // The file can go now, since the checks that follow use only images in memory.
    std::remove(path.c_str());
    // 24 bits: the colours come back, alpha does not.
    for (int i = 0; i < source.width() * source.height(); ++i)
        GI_CHECK(fromFile[i].m_uRed == source[i].m_uRed && fromFile[i].m_uGreen == source[i].m_uGreen
            && fromFile[i].m_uBlue == source[i].m_uBlue);
    host::result("image TGA of the patterned 12x7 loaded back", host::describe(fromFile));
}

// One fuzz target for the loading entry points. The first byte chooses the format (its
// value modulo 6, so the unassigned value 1 is tried too) and the rest is loaded twice:
// from a buffer and from a memory file. Readers added to the library later are reached
// through the same dispatch without changes here.
//
// After each load every counted block must have gone back (one allocation that could not
// be had counts without a block to give back), a loaded image must hold the pixels it
// claims, and its TGA encoding must read back with the same colours; anything else aborts,
// which the fuzzer reports as a crash. Setting GIMAGE_FUZZ_FORMAT to tga, scx, pcx, jpg or
// dds (or a number) fixes the format for a run; the first byte is then ignored.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"
#include "R_Memory.h"
#include "R_MemoryFile.h"

// A host has only so much memory. A few bytes of header may rightly describe an image of
// gigabytes (a JPEG of 65500 x 32000, a DDS file whose format has no decoder and gives a
// blank image of its header's size), which the fuzzer would report as a runaway allocation
// and which would be slow to fill. The array allocations, through which the library takes
// every pixel array and buffer, are therefore refused above a budget, as a host with that
// much free memory would refuse them; the library must then raise its allocation error and
// give everything back, which the checks below see. The array forms are replaced together,
// on malloc and free, so that every array block is made and released by the same pair.
namespace {
constexpr std::size_t kAllocationBudget = std::size_t{64} << 20;
}

void* operator new[](std::size_t size, std::nothrow_t const&) noexcept
{
    if (size > kAllocationBudget)
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size)
{
    void* block = operator new[](size, std::nothrow);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::nothrow_t const&) noexcept
{
    std::free(block);
}

namespace {

int g_fixedFormat = -1;
// Allocations that could not be had during the current input: each is counted without a
// block to give back.
int g_failedAllocations = 0;

[[noreturn]] void fail(char const* what, char const* entry)
{
    std::fprintf(stderr, "fuzz_load: %s (%s)\n", what, entry);
    std::abort();
}

// The counters when made; check() aborts unless every block went back.
struct Balance {
    int news = R_Memory::sm_iNewCount;
    int deletes = R_Memory::sm_iDeleteCount;
    void check(int failedAllocations, char const* entry) const
    {
        int handedOut = R_Memory::sm_iNewCount - news;
        int givenBack = R_Memory::sm_iDeleteCount - deletes;
        int missing = handedOut - givenBack;
        if (missing >= 0 && missing <= failedAllocations)
            return;
        std::fprintf(stderr, "fuzz_load: %d blocks handed out, %d given back\n", handedOut, givenBack);
        fail("counters do not balance", entry);
    }
};

// The image's TGA encoding must read back with the same blue, green and red.
void roundTrip(G_Image const& image, int count, char const* entry)
{
    char* buffer = nullptr;
    try {
        int size = 0;
        buffer = image.saveBuffer(G_Image::TGA, size);
        G_Image back(G_Image::TGA, buffer, size);
        G_Image::releaseMemory(buffer);
        buffer = nullptr;
        if (back.width() != image.width() || back.height() != image.height())
            fail("the TGA encoding reads back with another size", entry);
        for (int i = 0; i < count; ++i) {
            if (back[i].m_uBlue != image[i].m_uBlue || back[i].m_uGreen != image[i].m_uGreen
                || back[i].m_uRed != image[i].m_uRed || back[i].m_uAlpha != 255)
                fail("the TGA encoding reads back with other colours", entry);
        }
    } catch (R_MemoryException_Allocation*) {
        // A large image whose copy cannot be had is not a fault of the codecs.
        G_Image::releaseMemory(buffer);
        ++g_failedAllocations;
    } catch (R_Exception* error) {
        std::fprintf(stderr, "fuzz_load: %s\n", error->getErrorMessage());
        fail("the TGA encoding of a loaded image does not read back", entry);
    }
}

// What a loaded image must satisfy.
void examine(G_Image& image, char const* entry)
{
    if (!image.isConstructed())
        fail("a loaded image is not constructed", entry);
    if (image.getImageData() != nullptr && image.isDdsFormat())
        fail("an image holds pixels and raw DDS data", entry);
    if (image.getImageData() != nullptr) {
        // Touch the pixels, so that an array shorter than width x height is a sanitizer
        // report. Large images (a few bytes of header may describe a blank image of
        // hundreds of megabytes) are touched at the end of every row instead, which finds a
        // short array as surely and keeps the fuzzer fast.
        unsigned sum = 0;
        int count = image.width() * image.height();
        bool large = count > (1 << 20);
        if (!large) {
            for (int i = 0; i < count; ++i)
                sum += image[i].m_uBlue + image[i].m_uAlpha;
        } else {
            for (int y = 1; y <= image.height(); ++y)
                sum += image[y * image.width() - 1].m_uBlue;
        }
        volatile unsigned sink = sum;
        (void)sink;

        if (!large && image.width() > 0 && image.height() > 0 && image.width() <= 0xFFFF && image.height() <= 0xFFFF)
            roundTrip(image, count, entry);
    }
    if (image.isDdsFormat()) {
        Balance balance;
        try {
            G_Image decoded(image, true);
            if (decoded.isDdsFormat())
                fail("the decompressing copy kept raw DDS data", entry);
            examine(decoded, "decompressing copy");
        } catch (R_MemoryException_Allocation*) {
            ++g_failedAllocations;
        } catch (R_Exception*) {
        }
        balance.check(g_failedAllocations, "decompressing copy");
    }
}

template <typename Load> void run(Load&& load, char const* entry)
{
    g_failedAllocations = 0;
    Balance balance;
    {
        G_Image image(1, 1);
        try {
            load(image);
            examine(image, entry);
        } catch (R_MemoryException_Allocation*) {
            ++g_failedAllocations;
            if (image.isConstructed())
                fail("a failed load left the image constructed", entry);
        } catch (R_Exception*) {
            if (image.isConstructed() || image.getImageData() != nullptr || image.isDdsFormat())
                fail("a failed load left the image constructed or holding data", entry);
        }
    }
    balance.check(g_failedAllocations, entry);
}

int parseFormat(char const* text)
{
    struct {
        char const* name;
        int value;
    } const names[] = {{"tga", 0}, {"scx", 2}, {"pcx", 3}, {"jpg", 4}, {"dds", 5}};
    for (auto const& n : names) {
        if (std::strcmp(text, n.name) == 0)
            return n.value;
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 255) {
        std::fprintf(stderr, "fuzz_load: GIMAGE_FUZZ_FORMAT=%s is neither a format name nor a number\n", text);
        std::exit(2);
    }
    return static_cast<int>(value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (char const* format = std::getenv("GIMAGE_FUZZ_FORMAT"))
        g_fixedFormat = parseFormat(format);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1 || size - 1 > static_cast<std::size_t>(INT_MAX))
        return 0;
    G_Image::Format format = static_cast<G_Image::Format>(g_fixedFormat >= 0 ? g_fixedFormat : data[0] % 6);
    // A block of exactly the file's length, so that a read past its end is a sanitizer report.
    std::vector<char> file(data + 1, data + size);
    int length = static_cast<int>(file.size());

    run([&](G_Image& image) { image.construct(format, file.data(), length); }, "buffer");
    run(
        [&](G_Image& image) {
            R_MemoryFile memoryFile(file.data(), length);
            image.construct(format, memoryFile, length);
        },
        "memory file");
    return 0;
}

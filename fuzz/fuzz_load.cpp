// One fuzz target for the loading entry points. The first byte of an input says how the rest
// is loaded (see Options below): its format, whether the portable twins of the vector paths
// run instead of the vector ones, and whether the file is also loaded by name. The rest is
// loaded from a buffer and from a memory file (and by name). Readers added to the library
// later are reached through the same dispatch without changes here.
//
// After each load every counted block must have gone back, a loaded image must hold the
// pixels it claims, and its TGA and PNG encodings must read back with the same colours (the
// PNG one with the same alpha too, where the image has the alpha flag); a loaded DDS
// file goes through the decompressing copy too. Anything else aborts, which the fuzzer
// reports as a crash. Setting GIMAGE_FUZZ_FORMAT to a format's file ending (tga, scx, pcx,
// jpg, dds, png, bmp, gif) or to a number fixes the format for a run; the format bits of the first byte are
// then ignored, and GIMAGE_FUZZ_KEEP=FILE writes each input to FILE with the fixed format in
// its first byte, which makes a fuzzer's finding a crasher that replays without the setting.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"
#include "R_Memory.h"
#include "R_MemoryFile.h"
#include "image/cpu_features.h"

// A few bytes of header may rightly describe an image of gigabytes (a JPEG of 65500 x 32000,
// a DDS layout that decodes to black), which the fuzzer would report as a runaway
// allocation and which would be slow to fill. The target sets the library's pixel limit, as
// a host that loads files from anywhere does: every reader must then refuse such a header
// before it allocates anything, libjpeg's own buffers included, which the counters and the
// fuzzer's memory limits check. GIMAGE_FUZZ_PIXEL_LIMIT=N sets another limit: a low one
// makes blank images of large headers cheap while fuzzing.
namespace {
constexpr int kPixelLimit = 16 * 1000 * 1000;
}

namespace {

// The first byte of an input: bits 0 to 2 and bit 5 the format value (bits 0 to 2 its low
// three bits, bit 5 its fourth, so 0 to 15, and values without a reader are tried too), bit 3
// the portable paths, bit 4 loading by file name as well. The fourth bit came with the
// formats past 7; it is bit 5 so that the inputs kept before, whose bit 5 is clear, keep
// their formats.
struct Options {
    G_Image::Format format;
    bool portable;
    bool byName;
};
constexpr unsigned kLowFormatBits = 0x07;
constexpr unsigned kPortableBit = 0x08;
constexpr unsigned kByNameBit = 0x10;
constexpr unsigned kHighFormatBit = 0x20;
constexpr unsigned kFormatBits = kLowFormatBits | kHighFormatBit;
constexpr int kLargestFormat = 15;

int formatOf(unsigned first)
{
    return static_cast<int>((first & kLowFormatBits) | ((first & kHighFormatBit) >> 2));
}

unsigned formatBits(int format)
{
    unsigned const value = static_cast<unsigned>(format);
    return (value & kLowFormatBits) | ((value << 2) & kHighFormatBit);
}

int g_fixedFormat = -1;
// Allocations that could not be had during the current input: each is counted without a
// block to give back.
int g_failedAllocations = 0;
// Where inputs are written to be loaded by name: one file per format ending, in the
// temporary folder, named after the process so that parallel fuzzers do not share it.
std::string g_fileStem;
char const* g_keep = nullptr;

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

// The image's encoding in a format must read back with the same blue, green and red, and
// for PNG with the same alpha where the image has the alpha flag (255 where it has not).
void roundTrip(G_Image const& image, int count, G_Image::Format format, char const* entry)
{
    bool const png = format == G_Image::PNG;
    char* buffer = nullptr;
    try {
        int size = 0;
        buffer = image.saveBuffer(format, size);
        G_Image back(format, buffer, size);
        G_Image::releaseMemory(buffer);
        buffer = nullptr;
        if (back.width() != image.width() || back.height() != image.height())
            fail("an encoding reads back with another size", entry);
        for (int i = 0; i < count; ++i) {
            unsigned const alpha = png && image.containsAlphaChannel() ? image[i].m_uAlpha : 255;
            if (back[i].m_uBlue != image[i].m_uBlue || back[i].m_uGreen != image[i].m_uGreen
                || back[i].m_uRed != image[i].m_uRed || back[i].m_uAlpha != alpha)
                fail("an encoding reads back with other colours", entry);
        }
    } catch (R_MemoryException_Allocation*) {
        // A large image whose copy cannot be had is not a fault of the codecs.
        G_Image::releaseMemory(buffer);
        ++g_failedAllocations;
    } catch (R_Exception* error) {
        std::fprintf(stderr, "fuzz_load: %s\n", error->getErrorMessage());
        fail("the encoding of a loaded image does not read back", entry);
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

        if (!large && image.width() > 0 && image.height() > 0 && image.width() <= 0xFFFF && image.height() <= 0xFFFF) {
            roundTrip(image, count, G_Image::TGA, entry);
            // Deflating costs far more than decoding; the PNG encoding of larger images would
            // slow the fuzzer down without reaching other code.
            if (count <= (1 << 16))
                roundTrip(image, count, G_Image::PNG, entry);
        }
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

// The file endings the library knows, each with its format as the library itself reads it
// from a name, so that the target holds no table of its own.
char const* const kEndings[] = {"tga", "scx", "pcx", "jpg", "dds", "png", "bmp", "gif"};

// A file name the library reads as the format, or one it reads as no format.
std::string nameFor(G_Image::Format format)
{
    for (char const* ending : kEndings) {
        std::string name = g_fileStem + "." + ending;
        if (G_Image::determineImageFormat(name.c_str()) == format)
            return name;
    }
    return g_fileStem + ".bin";
}

int parseFormat(char const* text)
{
    for (char const* ending : kEndings) {
        if (std::strcmp(text, ending) == 0)
            return static_cast<int>(G_Image::determineImageFormat((std::string("x.") + ending).c_str()));
    }
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > kLargestFormat) {
        std::fprintf(stderr, "fuzz_load: GIMAGE_FUZZ_FORMAT=%s is neither a file ending nor a format value\n", text);
        std::exit(2);
    }
    return static_cast<int>(value);
}

bool writeFile(std::string const& name, std::vector<char> const& bytes)
{
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr)
        return false;
    // An empty vector may hold no buffer at all, and fwrite takes none.
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

std::string temporaryFolder()
{
    for (char const* variable : {"TMPDIR", "TEMP", "TMP"}) {
        char const* folder = std::getenv(variable);
        if (folder != nullptr && *folder != '\0')
            return folder;
    }
#if defined(_WIN32)
    return ".";
#else
    return "/tmp";
#endif
}

} // namespace

// For the replay: the first byte of an input of the format, its other options off.
extern "C" std::uint8_t gimageFuzzFormatByte(int format)
{
    return static_cast<std::uint8_t>(formatBits(format));
}

// For the replay, which takes the corpora of runs with a fixed format: fixes the format as
// GIMAGE_FUZZ_FORMAT does, or with null lets the first byte choose it again.
extern "C" void gimageFuzzFixFormat(char const* format)
{
    g_fixedFormat = format != nullptr ? parseFormat(format) : -1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (char const* format = std::getenv("GIMAGE_FUZZ_FORMAT"))
        g_fixedFormat = parseFormat(format);
    g_keep = std::getenv("GIMAGE_FUZZ_KEEP");
    int limit = kPixelLimit;
    if (char const* text = std::getenv("GIMAGE_FUZZ_PIXEL_LIMIT")) {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || value < 0 || value > INT_MAX) {
            std::fprintf(stderr, "fuzz_load: GIMAGE_FUZZ_PIXEL_LIMIT=%s is not a pixel count\n", text);
            std::exit(2);
        }
        limit = static_cast<int>(value);
    }
    G_Image::setPixelLimit(limit);
#if defined(_WIN32)
    int const process = _getpid();
#else
    int const process = static_cast<int>(getpid());
#endif
    g_fileStem = temporaryFolder() + "/gimage-fuzz-" + std::to_string(process);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 1 || size - 1 > static_cast<std::size_t>(INT_MAX))
        return 0;
    Options options;
    int formatValue = g_fixedFormat >= 0 ? g_fixedFormat : formatOf(data[0]);
    options.format = static_cast<G_Image::Format>(formatValue);
    options.portable = (data[0] & kPortableBit) != 0;
    options.byName = (data[0] & kByNameBit) != 0;
    gi::setVectorPaths(!options.portable);

    // A block of exactly the file's length, so that a read past its end is a sanitizer report.
    std::vector<char> file(data + 1, data + size);
    int length = static_cast<int>(file.size());

    if (g_keep != nullptr) {
        std::vector<char> kept(1, static_cast<char>((data[0] & ~kFormatBits) | formatBits(formatValue)));
        kept.insert(kept.end(), file.begin(), file.end());
        if (!writeFile(g_keep, kept))
            fail("the input cannot be kept", g_keep);
    }

    run([&](G_Image& image) { image.construct(options.format, file.data(), length); }, "buffer");
    run(
        [&](G_Image& image) {
            R_MemoryFile memoryFile(file.data(), length);
            image.construct(options.format, memoryFile, length);
        },
        "memory file");
    if (options.byName) {
        std::string name = nameFor(options.format);
        if (!writeFile(name, file))
            fail("the input cannot be written to a file", name.c_str());
        run([&](G_Image& image) { image.construct(name.c_str()); }, "file name");
        std::remove(name.c_str());
    }
    gi::setVectorPaths(true);
    return 0;
}

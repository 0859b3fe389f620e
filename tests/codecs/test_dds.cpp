/*
 * Checks how G_Image takes in DDS files and turns them into 32-bit pixels. A typical test
 * describes a header in DdsFields, lets ddsFile join it to block or surface bytes, loads the
 * result into one image, which then holds just the raw bytes, and builds a second image from it
 * with the flag true, which decodes. The decoded pixels are compared, as 0xAARRGGBB words, with
 * separate reference decoders or with values worked out by hand. CounterCheck objects count memory
 * blocks from the point where they are made, so their place matters: many tests put the images in
 * an inner scope and ask balanced() after it closes, when the images are gone. Refusals are part
 * of the contract too: which exception, which message, how many blocks were allocated, and what
 * state the image is left in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/bc7_reference.h"
#include "codecs/block_grid.h"
#include "codecs/block_paths.h"
#include "codecs/dds_files.h"
#include "codecs/dds_header.h"
#include "codecs/dxt_reference.h"
#include "common/counters.h"

namespace {

// A solid colour block of the format: colour 0 = `color` (as 565) over colour 1 = 0, every
// index 0, and for DXT3 and DXT5 every alpha 0x77.
Bytes solidBlock(std::uint32_t fourCC, unsigned color)
{
    // The alpha part comes first in a 16-byte block. DXT3 stores 4 bits a pixel, so nibble 7
    // widens to 7 x 17 = 119 = 0x77. DXT5 stores two end values and 3-bit indices, and index 0
    // picks the first, 0x77. Any other FourCC gets no alpha part and so an 8-byte block.
    Bytes block;
    if (fourCC == gi::kFourCC_DXT3)
        block = Bytes(8, 0x77);
    else if (fourCC == gi::kFourCC_DXT5)
        block = {0x77, 0, 0, 0, 0, 0, 0, 0};
    // Colour 0 goes in low byte first: 0x0102 becomes 02 01. Only the low 16 bits of `color`
    // survive the casts.
    Bytes colors = {static_cast<unsigned char>(color), static_cast<unsigned char>(color >> 8), 0, 0, 0, 0, 0, 0};
    block.insert(block.end(), colors.begin(), colors.end());
    return block;
}

// Joins `count` solid blocks whose colours count up from firstColor, so that a decoder that swaps,
// skips or repeats a block gives visibly different pixels. Starting at 1 rather than 0 keeps
// colour 0 above colour 1, which is DXT1's opaque four-colour form.
Bytes blocks(std::uint32_t fourCC, std::size_t count, unsigned firstColor = 1)
{
    // A count of 0 gives no bytes at all.
    Bytes data;
    for (std::size_t n = 0; n < count; ++n) {
        // The colours are consecutive 565 values: count 3 with firstColor 9 gives blocks coloured
        // 9, 10 and 11.
        Bytes block = solidBlock(fourCC, unsigned(firstColor + n));
        data.insert(data.end(), block.begin(), block.end());
    }
    // The length is count x 8 bytes for DXT1 and count x 16 for DXT3 and DXT5.
    return data;
}

// How the transcriptions of the block rules decode a layout.
enum class Blocks { Dxt1, Dxt3, Dxt5, Bc4, Bc4Signed, Bc5, Bc5Signed, Bc7 };

// The pixels that the transcription of the block rules gives for a whole DDS file whose
// blocks are of the named kind (by default, as its FourCC DXT1 to DXT5 says).
std::vector<std::uint32_t> referencePixels(Bytes const& file, Blocks kind)
{
    // Offsets count from the start of the file, magic included: height at 12, width at 16, the
    // FourCC at 84. The size is read from the file itself, so a test that alters the header gets a
    // reference for the altered size.
    std::uint32_t width = field(file, 16);
    std::uint32_t height = field(file, 12);
    // The magic and header take 4 + 124 = 128 bytes. The DX10 FourCC announces 20 bytes more, so
    // the surface then starts at 148.
    std::size_t offset = field(file, 84) == gi::kFourCC_DX10 ? 148 : 128;
    unsigned char const* data = file.data() + offset;
    // Widening before the product keeps it from wrapping in 32 bits. The caller must still make
    // sure that the file holds enough blocks for this size, since no length is passed on to the
    // decoders.
    std::vector<G_Color> pixels(std::size_t(width) * height);
    // Kinds that share a decoder differ by its arguments: DXT1 has 8-byte blocks and the others
    // 16, and DXT5 switches to the interpolated alpha block. For BC4 and BC5 one flag says two
    // channels and the other signed values.
    switch (kind) {
    case Blocks::Dxt1:
    case Blocks::Dxt3:
    case Blocks::Dxt5:
        reference::decode(kind == Blocks::Dxt1 ? 8 : 16, kind == Blocks::Dxt5, width, height, data, pixels.data());
        break;
    case Blocks::Bc4:
    case Blocks::Bc4Signed:
    case Blocks::Bc5:
    case Blocks::Bc5Signed:
        // The first flag chooses two channels over one, the second signed over unsigned, so the
        // four kinds cover each combination once.
        reference::decodeBc(kind == Blocks::Bc5 || kind == Blocks::Bc5Signed,
            kind == Blocks::Bc4Signed || kind == Blocks::Bc5Signed, width, height, data, pixels.data());
        break;
    case Blocks::Bc7:
        bc7_reference::decode(width, height, data, pixels.data());
        break;
    }
    // The colours become plain words so that a failed comparison prints numbers and a whole image
    // compares with one ==.
    return words(pixels);
}

// Maps a classic FourCC to its block kind. DXT2 shares its blocks with DXT3, and DXT4 with DXT5,
// as premultiplication changes the meaning of the colours and not how they are stored. Whatever is
// not DXT1 to DXT3 ends up as Dxt5, so files with DX10, ATI1 and similar codes must use the
// overload that names the kind.
Blocks blocksOfFourCC(std::uint32_t fourCC)
{
    if (fourCC == gi::kFourCC_DXT1)
        return Blocks::Dxt1;
    if (fourCC == gi::kFourCC_DXT2 || fourCC == gi::kFourCC_DXT3)
        return Blocks::Dxt3;
    return Blocks::Dxt5;
}

std::vector<std::uint32_t> referencePixels(Bytes const& file)
{
    // Reads the kind from offset 84, so a file whose FourCC was changed by a test is decoded by
    // its new code.
    return referencePixels(file, blocksOfFourCC(field(file, 84)));
}

// What a DDS load left in the image: its size, alpha flag and raw data length.
std::string describe(G_Image const& image)
{
    // The text has a fixed form, such as "8x4 alpha 1 raw 160", which tests build by hand to
    // compare size, flag and length in one go.
    return std::to_string(image.width()) + "x" + std::to_string(image.height()) + " alpha "
        + std::to_string(int(image.containsAlphaChannel())) + " raw " + std::to_string(image.getDdsFormatSize());
}

// The same after a load that may be refused, or the decode error's message.
template <typename Load> std::string outcome(G_Image& image, Load load)
{
    // The library throws pointers, so the handler catches a pointer. Only the decode error becomes
    // text; any other exception passes through and fails the test.
    try {
        load();
    } catch (G_ImageLoaderException_DDSDecode* error) {
        return error->getErrorMessage();
    }
    return describe(image);
}

// Copies the decoded pixels out in index order, in the same form as referencePixels, so the two
// vectors can be compared directly. The image must hold pixels unless its size is zero; a width or
// height of 0 gives an empty vector.
std::vector<std::uint32_t> pixelsOf(G_Image const& image)
{
    std::vector<std::uint32_t> words;
    for (int i = 0; i < image.width() * image.height(); ++i)
        words.push_back(word(image[i]));
    return words;
}

} // namespace

// ---- loading ----

TEST(DdsLoad, BuffersWithoutTheMagicAreRefusedBeforeAnythingIsAllocated)
{
    // One default DXT1 block behind the header: 128 + 8 = 136 bytes, the size used by the cases
    // below. Only the four magic bytes are changed in them, so nothing but the magic can be the
    // cause of the refusal.
    Bytes const valid = ddsFile({}, blocks(gi::kFourCC_DXT1, 1));
    auto withMagic = [&](char const* magic) {
        Bytes bytes = valid;
        // Exactly 4 bytes are copied, not up to a terminator, which is what lets "DDS\0" put a
        // zero in the fourth place.
        std::memcpy(bytes.data(), magic, 4);
        return bytes;
    };
    // `size` is what the loader is told and may differ from the length of `bytes`: two cases pass
    // a correct magic with size 0 or -1, so that the size alone must cause the refusal.
    struct Case {
        char const* what;
        Bytes bytes;
        int size;
    } const cases[] = {
        {"3 bytes", {'D', 'D', 'S'}, 3},
        {"no bytes", {'D', 'D', 'S', ' '}, 0},
        {"a negative size", {'D', 'D', 'S', ' '}, -1},
        {"a fourth byte other than a blank", withMagic("DDS_"), 136},
        {"a fourth byte zero", withMagic("DDS\0"), 136},
        {"lower case", withMagic("dds "), 136},
    };
    for (Case const& k : cases) {
        // The loader takes a non-const char*, so each case works on its own copy.
        Bytes bytes = k.bytes;
        // Two counters with different starts: this one also sees the image's own 2 x 2 pixels,
        // while loadCounters begins after them and sees only what the load does.
        CounterCheck counters;
        G_Image image(2, 2);
        CounterCheck loadCounters;
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>(
                      [&] { image.construct(G_Image::DDS, reinterpret_cast<char*>(bytes.data()), k.size); }),
            kNotDds)
            << k.what;
        // A refused load leaves the image destructed, not merely empty. A failed decompression
        // differs: it leaves a constructed, empty image.
        EXPECT_FALSE(image.isConstructed()) << k.what;
        EXPECT_FALSE(image.isDdsFormat()) << k.what;
        EXPECT_EQ(loadCounters.newBlocks(), 0) << k.what;
        // Asked while `image` is still in scope, so the 2 x 2 pixels must already have been given
        // back by the failed construct and not by the destructor.
        EXPECT_TRUE(counters.balanced()) << k.what;
    }
}

// With the magic in place, anything under 128 bytes must give the truncated error instead of the
// "not DDS" one. Size 4 is the magic alone, 20 ends just after the width, 88 just after the
// FourCC, and 127 is one byte short of a whole header.
TEST(DdsLoad, AHeaderCutShortIsRefusedAsTruncated)
{
    Bytes file = ddsFile({}, {});
    for (int size : {4, 5, 8, 20, 88, 127}) {
        CounterCheck counters;
        G_Image image;
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>(
                      [&] { image.construct(G_Image::DDS, reinterpret_cast<char*>(file.data()), size); }),
            kTruncated)
            << size;
        EXPECT_FALSE(image.isConstructed());
        // The length is judged before the raw data is allocated, so a refusal from a buffer costs
        // no block.
        EXPECT_EQ(counters.newBlocks(), 0) << size;
        EXPECT_TRUE(counters.balanced());
    }
}

// Loading copies the buffer byte for byte and reads just the size and flag from the header;
// decoding is left to a later construct. That is why getImageData() is null although width and
// height are set.
TEST(DdsLoad, TheWholeBufferIsHeldUnchangedWithTheHeadersSizeAndNoPixels)
{
    CounterCheck counters;
    {
        DdsFields fields;
        fields.width = 70;
        fields.height = 46;
        // 70 x 46 pixels need (70 + 3) / 4 = 18 by (46 + 3) / 4 = 12 blocks, that is 216 x 8 =
        // 1728 bytes behind the header, or 1857 in the file with the trailing byte.
        Bytes file = ddsFile(fields, blocks(gi::kFourCC_DXT1, 18 * 12));
        file.push_back(0xAB); // a trailing byte stays too
        G_Image image;
        // A second copy is handed over, so `file` stays as the untouched original for the
        // comparison after buffer[0] is overwritten.
        Bytes buffer = file;
        image.construct(G_Image::DDS, reinterpret_cast<char*>(buffer.data()), int(buffer.size()));
        buffer[0] = 'X'; // the image holds its own copy
        EXPECT_TRUE(image.isConstructed());
        EXPECT_TRUE(image.isDdsFormat());
        EXPECT_EQ(image.getDdsFormatSize(), file.size());
        ASSERT_NE(image.getDdsFormatData(), nullptr);
        EXPECT_EQ(std::memcmp(image.getDdsFormatData(), file.data(), file.size()), 0);
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 46);
        EXPECT_EQ(image.getImageData(), nullptr);
        EXPECT_FALSE(image.containsAlphaChannel());
        // The one block is the raw copy; a second would mean that pixels or a temporary had been
        // allocated.
        EXPECT_EQ(counters.newBlocks(), 1);

        // The header alone, 128 bytes, is a valid raw image too.
        G_Image headerOnly;
        // A load succeeds with no surface behind the header. Whether the data suffices is judged
        // only when the image is decompressed.
        loadBuffer(headerOnly, ddsFile(fields, {}));
        EXPECT_EQ(headerOnly.getDdsFormatSize(), 128u);
        EXPECT_EQ(headerOnly.width(), 70);
    }
    EXPECT_TRUE(counters.balanced());
}

// Header sizes are unsigned 32-bit while width() and height() are int: 0xFFFFFFFF reads back as -1
// and 0x80000000 as the lowest int. Code that uses a loaded image must not take its size to be
// positive; decompression is where such sizes are refused.
TEST(DdsLoad, SizesBeyondIntAreKeptAsTheyWrap)
{
    // Loading allocates nothing for the size, so it does not judge it.
    CounterCheck counters;
    {
        DdsFields fields;
        fields.width = 0xFFFFFFFFu;
        fields.height = 0x80000000u;
        G_Image image;
        loadBuffer(image, ddsFile(fields, {}));
        EXPECT_EQ(image.width(), -1);
        EXPECT_EQ(image.height(), std::numeric_limits<int>::min());
        EXPECT_EQ(counters.newBlocks(), 1);
    }
    EXPECT_TRUE(counters.balanced());
}

// Loading through R_MemoryFile must end in the same image or the same error as loading a buffer.
// The difference is in the order of work: here the block is allocated and filled first and the
// bytes are judged afterwards.
TEST(DdsLoad, AMemoryFileLoadsAsABufferDoes)
{
    DdsFields fields;
    fields.fourCC = gi::kFourCC_DXT5;
    fields.width = 8;
    fields.height = 4;
    // A bit count other than 0 turns the loaded alpha flag on, which the "alpha 1" below relies
    // on; the DXT5 code by itself would not.
    fields.rgbBitCount = 8;
    Bytes const file = ddsFile(fields, blocks(fields.fourCC, 2));
    CounterCheck counters;
    {
        R_MemoryFile memory(file.data(), int(file.size()));
        G_Image image;
        // Started after both objects exist, so it counts the load alone.
        CounterCheck load;
        image.construct(G_Image::DDS, memory, int(file.size()));
        // The bytes went straight into the raw data: one block, held.
        EXPECT_EQ(load.newBlocks(), 1);
        // A deleted block here would show a temporary buffer that was copied and thrown away.
        EXPECT_EQ(load.deletedBlocks(), 0);
        EXPECT_EQ(memory.remaining(), 0);
        EXPECT_EQ(describe(image), "8x4 alpha 1 raw " + std::to_string(file.size()));
        EXPECT_EQ(std::memcmp(image.getDdsFormatData(), file.data(), file.size()), 0);

        // The decoded image has an alpha channel because DXT5 has one, and its size comes from the
        // raw header of `image`.
        G_Image decompressed(image, true);
        EXPECT_EQ(decompressed.width(), 8);
        EXPECT_EQ(decompressed.height(), 4);
        EXPECT_TRUE(decompressed.containsAlphaChannel());
        EXPECT_EQ(pixelsOf(decompressed), referencePixels(file));
    }
    EXPECT_TRUE(counters.balanced());

    // Bytes that a buffer load refuses are refused alike, after the memory file gave them:
    // its block goes back.
    Bytes lowerCase = file;
    std::memcpy(lowerCase.data(), "dds ", 4);
    // The messages follow the order of the checks: without the magic the answer is "not DDS"
    // however many bytes there are, and only with it can a short header, here 100 of 128 bytes, be
    // called truncated.
    struct Case {
        char const* what;
        Bytes bytes;
        std::string message;
    } const cases[] = {
        {"no bytes", {}, kNotDds},
        {"five bytes without the magic", {1, 2, 3, 4, 5}, kNotDds},
        {"the magic in lower case", lowerCase, kNotDds},
        {"a header cut short", Bytes(file.begin(), file.begin() + 100), kTruncated},
    };
    for (Case const& k : cases) {
        CounterCheck refusal;
        R_MemoryFile memory(k.bytes.data(), int(k.bytes.size()));
        G_Image image;
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>(
                      [&] { image.construct(G_Image::DDS, memory, int(k.bytes.size())); }),
            k.message)
            << k.what;
        // Nothing remains, so all bytes were read before the refusal.
        EXPECT_EQ(memory.remaining(), 0) << k.what;
        EXPECT_FALSE(image.isConstructed()) << k.what;
        // One block even for the empty case: the allocation comes before any look at the length.
        EXPECT_EQ(refusal.newBlocks(), 1) << k.what;
        // The image is still in scope, so the block was given back on the way out of the failed
        // load.
        EXPECT_TRUE(refusal.balanced()) << k.what;
    }
}

TEST(DdsDecompress, RawDataShorterThanTheHeaderIsRefused)
{
    // No loader keeps such data any longer, but an image may be handed it: decompression
    // reads only what is there.
    struct Held : G_Image {
        // Fills in the raw data members directly, going round the loader's checks, to make an
        // image that loading would have refused.
        Held(char const* bytes, int size)
        {
            // The block comes from G_Image's own allocator because the image will own it and give
            // it back; the balance at the end of the test checks that pairing.
            m_pDdsFormatData = G_Image::allocateMemory(size);
            std::memcpy(m_pDdsFormatData, bytes, std::size_t(size));
            m_uDdsFormatSize = static_cast<unsigned int>(size);
        }
    };
    CounterCheck counters;
    {
        char const junk[5] = {'D', 'D', 'S', ' ', 5};
        // Size 0 gives a raw block with no bytes to read, and size 5 one with a correct magic and
        // a header that stops right after it. Both must be called truncated before any header
        // field is read.
        for (int size : {0, 5}) {
            Held source(junk, size);
            G_Image target;
            EXPECT_EQ(
                raisedMessage<G_ImageLoaderException_DDSDecode>([&] { target.construct(source, true); }), kTruncated)
                << size;
            // The target was emptied for the rebuild and stays usable: constructed, without
            // pixels, of width 0.
            EXPECT_TRUE(target.isConstructed());
            EXPECT_EQ(target.getImageData(), nullptr);
            EXPECT_EQ(target.width(), 0);
        }
    }
    EXPECT_TRUE(counters.balanced());
}

// The file holds 3 bytes while the caller asks for 10. The error must come from the file class and
// not be turned into a DDS error, and the block meant for the 10 bytes must be given back.
TEST(DdsLoad, AMemoryFileShorterThanTheSizeGivesTheFileError)
{
    CounterCheck counters;
    char const data[3] = {'D', 'D', 'S'};
    R_MemoryFile file(data, 3);
    G_Image image;
    // Written as a plain try because only the exception's type matters here, not its message. FAIL
    // returns from the test, so the checks after the handler run only if something was raised.
    try {
        image.construct(G_Image::DDS, file, 10);
        FAIL() << "nothing was raised";
    } catch (R_FileException*) {
    }
    EXPECT_FALSE(image.isConstructed());
    // The block was allocated for the claimed size before the read failed.
    EXPECT_EQ(counters.newBlocks(), 1);
    EXPECT_TRUE(counters.balanced());
}

TEST(DdsLoad, ByFileNameFromASample)
{
    CounterCheck counters;
    {
        // GIMAGE_SOURCE_DIR has to be a string literal, since it is joined to the rest of the path
        // by the compiler. The format is not named here, unlike in the other loads.
        G_Image image(GIMAGE_SOURCE_DIR "/samples/rose-dxt1.dds");
        EXPECT_TRUE(image.isDdsFormat());
        EXPECT_EQ(image.width(), 70);
        EXPECT_EQ(image.height(), 46);
    }
    EXPECT_TRUE(counters.balanced());
}

// ---- the layouts ----

namespace {

// What a layout's pixels are expected to be: decoded as the transcriptions of the block
// rules say, opaque black, or the surface bytes themselves taken as 32-bit pixels in the
// order blue, green, red, alpha (with alpha 255, or with red and blue swapped).
enum class Expect { Blocks, Black, Bgra, Bgrx, Rgba, Rxgb };

// Surface bytes that every layout below can take for a 6 x 5 image (2 x 2 blocks of 16 bytes,
// or 30 pixels of 4), made up so that the BC7 blocks come in several modes.
Bytes layoutSurface()
{
    // 128 bytes cover the largest need, 6 x 5 x 4 = 120 for 32-bit pixels. The 16-byte block
    // layouts use the first 64 and the 8-byte ones the first 32.
    Bytes surface(128);
    // A fixed seed and arithmetic that wraps at 32 bits give the same bytes on each run and
    // platform. Bits 16 to 23 are taken since the low bits of such a generator repeat after short
    // periods.
    std::uint32_t state = 12345;
    for (unsigned char& b : surface) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    // A BC7 block's mode is the position of the lowest set bit of its first byte. For n = 0 to 3
    // the bytes are 0x02, 0x08, 0x20 and 0x80, hence modes 1, 3, 5 and 7, so one image runs
    // through four different block forms.
    for (std::size_t n = 0; n < 4; ++n)
        surface[16 * n] = static_cast<unsigned char>(1u << (2 * n + 1)); // modes 1, 3, 5, 7
    return surface;
}

// Gives the 30 expected words of a 6 x 5 layout file. The surface words are gathered first in any
// case, and the two block-decoded answers then replace them.
std::vector<std::uint32_t> expectedPixels(Expect expect, Blocks kind, Bytes const& file)
{
    std::vector<std::uint32_t> words;
    // Same rule as in referencePixels: the DX10 header extension moves the surface by 20 bytes.
    std::size_t offset = field(file, 84) == gi::kFourCC_DX10 ? 148 : 128;
    for (std::size_t i = 0; i < 30; ++i) {
        // A little-endian read turns the bytes blue, green, red, alpha into 0xAARRGGBB as wanted.
        // With red stored first the ends must swap: bytes 11 22 33 44 read as 0x44332211 and
        // become 0x44112233, with green and alpha staying in place.
        std::uint32_t w = field(file, offset + 4 * i);
        if (expect == Expect::Black)
            w = 0xFF000000u;
        else if (expect == Expect::Bgrx)
            w |= 0xFF000000u;
        else if (expect == Expect::Rgba)
            w = (w & 0xFF00FF00u) | (w >> 16 & 0xFF) | (w & 0xFF) << 16;
        words.push_back(w);
    }
    if (expect == Expect::Rxgb) {
        // DXT5 with red taken from alpha, opaque.
        words = referencePixels(file, Blocks::Dxt5);
        // Green and blue stay, the decoded alpha moves down eight bits into red's place, and alpha
        // becomes 255: 0x80FF1122 turns into 0xFF801122.
        for (std::uint32_t& w : words)
            w = (w & 0x0000FFFFu) | (w >> 8 & 0x00FF0000u) | 0xFF000000u;
        return words;
    }
    // `words` still holds the surface reading here, which is the answer for black and the three
    // orders of uncompressed pixels.
    return expect == Expect::Blocks ? referencePixels(file, kind) : words;
}

} // namespace

// Runs the same surface bytes through one header per layout, so the header alone decides how they
// are read. A newly supported layout needs its row here with the alpha flag it should give.
TEST(DdsLayouts, EveryLayoutDecodesWithItsAlphaFlag)
{
    struct Case {
        char const* what;
        std::uint32_t fourCC;
        // Goes into the header for all rows, but is 0 for those whose FourCC is not DX10.
        std::uint32_t dxgiFormat;
        Expect expect;
        // Looked at only when `expect` is Expect::Blocks; in the other rows it is a filler.
        Blocks kind;
        bool alpha; // of the decompressed image
    } const cases[] = {
        {"DXT1", gi::kFourCC_DXT1, 0, Expect::Blocks, Blocks::Dxt1, false},
        {"DXT2, premultiplied, kept as stored", gi::kFourCC_DXT2, 0, Expect::Blocks, Blocks::Dxt3, true},
        {"DXT3", gi::kFourCC_DXT3, 0, Expect::Blocks, Blocks::Dxt3, true},
        {"DXT4, premultiplied, kept as stored", gi::kFourCC_DXT4, 0, Expect::Blocks, Blocks::Dxt5, true},
        {"DXT5", gi::kFourCC_DXT5, 0, Expect::Blocks, Blocks::Dxt5, true},
        {"ATI1", gi::kFourCC_ATI1, 0, Expect::Blocks, Blocks::Bc4, false},
        {"BC4U", gi::kFourCC_BC4U, 0, Expect::Blocks, Blocks::Bc4, false},
        {"BC4S", gi::kFourCC_BC4S, 0, Expect::Blocks, Blocks::Bc4Signed, false},
        {"ATI2", gi::kFourCC_ATI2, 0, Expect::Blocks, Blocks::Bc5, false},
        {"BC5U", gi::kFourCC_BC5U, 0, Expect::Blocks, Blocks::Bc5, false},
        {"BC5S", gi::kFourCC_BC5S, 0, Expect::Blocks, Blocks::Bc5Signed, false},
        {"DX10 BC1 typeless", gi::kFourCC_DX10, 70, Expect::Blocks, Blocks::Dxt1, false},
        {"DX10 BC1", gi::kFourCC_DX10, 71, Expect::Blocks, Blocks::Dxt1, false},
        {"DX10 BC1 sRGB", gi::kFourCC_DX10, 72, Expect::Blocks, Blocks::Dxt1, false},
        {"DX10 BC2 typeless", gi::kFourCC_DX10, 73, Expect::Blocks, Blocks::Dxt3, true},
        {"DX10 BC2", gi::kFourCC_DX10, 74, Expect::Blocks, Blocks::Dxt3, true},
        {"DX10 BC2 sRGB", gi::kFourCC_DX10, 75, Expect::Blocks, Blocks::Dxt3, true},
        {"DX10 BC3 typeless", gi::kFourCC_DX10, 76, Expect::Blocks, Blocks::Dxt5, true},
        {"DX10 BC3", gi::kFourCC_DX10, 77, Expect::Blocks, Blocks::Dxt5, true},
        {"DX10 BC3 sRGB", gi::kFourCC_DX10, 78, Expect::Blocks, Blocks::Dxt5, true},
        {"DX10 BC4 typeless", gi::kFourCC_DX10, 79, Expect::Blocks, Blocks::Bc4, false},
        {"DX10 BC4", gi::kFourCC_DX10, 80, Expect::Blocks, Blocks::Bc4, false},
        {"DX10 BC4 signed", gi::kFourCC_DX10, 81, Expect::Blocks, Blocks::Bc4Signed, false},
        {"DX10 BC5 typeless", gi::kFourCC_DX10, 82, Expect::Blocks, Blocks::Bc5, false},
        {"DX10 BC5", gi::kFourCC_DX10, 83, Expect::Blocks, Blocks::Bc5, false},
        {"DX10 BC5 signed", gi::kFourCC_DX10, 84, Expect::Blocks, Blocks::Bc5Signed, false},
        {"DX10 BC7 typeless", gi::kFourCC_DX10, 97, Expect::Blocks, Blocks::Bc7, true},
        {"DX10 BC7", gi::kFourCC_DX10, 98, Expect::Blocks, Blocks::Bc7, true},
        {"DX10 BC7 sRGB", gi::kFourCC_DX10, 99, Expect::Blocks, Blocks::Bc7, true},
        {"DX10 R8G8B8A8 typeless", gi::kFourCC_DX10, 27, Expect::Rgba, Blocks::Dxt1, true},
        {"DX10 R8G8B8A8", gi::kFourCC_DX10, 28, Expect::Rgba, Blocks::Dxt1, true},
        {"DX10 R8G8B8A8 sRGB", gi::kFourCC_DX10, 29, Expect::Rgba, Blocks::Dxt1, true},
        {"DX10 B8G8R8A8", gi::kFourCC_DX10, 87, Expect::Bgra, Blocks::Dxt1, true},
        {"DX10 B8G8R8X8", gi::kFourCC_DX10, 88, Expect::Bgrx, Blocks::Dxt1, false},
        {"DX10 B8G8R8A8 typeless", gi::kFourCC_DX10, 90, Expect::Bgra, Blocks::Dxt1, true},
        {"DX10 B8G8R8A8 sRGB", gi::kFourCC_DX10, 91, Expect::Bgra, Blocks::Dxt1, true},
        {"DX10 B8G8R8X8 typeless", gi::kFourCC_DX10, 92, Expect::Bgrx, Blocks::Dxt1, false},
        {"DX10 B8G8R8X8 sRGB", gi::kFourCC_DX10, 93, Expect::Bgrx, Blocks::Dxt1, false},
        {"RXGB: DXT5 with red in the alpha block", gi::kFourCC_RXGB, 0, Expect::Rxgb, Blocks::Dxt5, false},
        // What stays black: palettes, which a DDS file cannot hold; depth, stencil and the
        // typeless forms that hold them; the planar video layouts that no DDS writer makes;
        // unknown codes and FourCCs.
        {"DX10 BC6H unsigned", gi::kFourCC_DX10, 95, Expect::Black, Blocks::Dxt1, false},
        {"DX10 BC6H signed", gi::kFourCC_DX10, 96, Expect::Black, Blocks::Dxt1, false},
        {"DX10 AI44", gi::kFourCC_DX10, 111, Expect::Black, Blocks::Dxt1, false},
        {"DX10 IA44", gi::kFourCC_DX10, 112, Expect::Black, Blocks::Dxt1, false},
        {"DX10 P8", gi::kFourCC_DX10, 113, Expect::Black, Blocks::Dxt1, false},
        {"DX10 A8P8", gi::kFourCC_DX10, 114, Expect::Black, Blocks::Dxt1, false},
        {"DX10 R32G8X24 typeless", gi::kFourCC_DX10, 19, Expect::Black, Blocks::Dxt1, false},
        {"DX10 D32 float S8X24 uint", gi::kFourCC_DX10, 20, Expect::Black, Blocks::Dxt1, false},
        {"DX10 D32 float", gi::kFourCC_DX10, 40, Expect::Black, Blocks::Dxt1, false},
        {"DX10 R24G8 typeless", gi::kFourCC_DX10, 44, Expect::Black, Blocks::Dxt1, false},
        {"DX10 D24 unorm S8 uint", gi::kFourCC_DX10, 45, Expect::Black, Blocks::Dxt1, false},
        {"DX10 D16 unorm", gi::kFourCC_DX10, 55, Expect::Black, Blocks::Dxt1, false},
        {"DX10 P208", gi::kFourCC_DX10, 130, Expect::Black, Blocks::Dxt1, false},
        {"DX10 V208", gi::kFourCC_DX10, 131, Expect::Black, Blocks::Dxt1, false},
        {"DX10 V408", gi::kFourCC_DX10, 132, Expect::Black, Blocks::Dxt1, false},
        {"DX10 unknown code", gi::kFourCC_DX10, 0xFFFFFFFFu, Expect::Black, Blocks::Dxt1, false},
        {"D3DFMT_P8 by number", 41, 0, Expect::Black, Blocks::Dxt1, false},
        {"lower-case dxt1", gi::makeFourCC('d', 'x', 't', '1'), 0, Expect::Black, Blocks::Dxt1, false},
    };
    // Built once and shared by the cases, so results can be compared between rows.
    Bytes const surface = layoutSurface();
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            DdsFields fields;
            fields.fourCC = k.fourCC;
            fields.dxgiFormat = k.dxgiFormat;
            // Neither 6 nor 5 is a multiple of 4, so the right and bottom blocks hang over the
            // edge and a decoder must drop their outer pixels.
            fields.width = 6;
            fields.height = 5;
            // No pitch given: uncompressed rows are taken as packed, 6 x 4 = 24 bytes each, as
            // expectedPixels reads them.
            fields.pitch = 0;
            Bytes file = ddsFile(fields, surface);
            G_Image loaded;
            loadBuffer(loaded, file);
            // Loading reads the bit count field for the flag, whatever the layout.
            EXPECT_FALSE(loaded.containsAlphaChannel()) << k.what;

            G_Image image(loaded, true);
            EXPECT_TRUE(image.isConstructed());
            // Decompressing makes a plain pixel image and leaves the source as it was, still
            // holding its raw bytes.
            EXPECT_FALSE(image.isDdsFormat()) << k.what;
            EXPECT_TRUE(loaded.isDdsFormat()) << k.what;
            EXPECT_EQ(image.containsAlphaChannel(), k.alpha) << k.what;
            EXPECT_EQ(image.width(), 6);
            EXPECT_EQ(image.height(), 5);
            // An assertion that stops the test, because pixelsOf reads through these pixels next.
            ASSERT_NE(image.getImageData(), nullptr);
            EXPECT_EQ(pixelsOf(image), expectedPixels(k.expect, k.kind, file)) << k.what;
        }
        EXPECT_TRUE(counters.balanced()) << k.what;
    }
}

// Two flags with different sources. A loaded image reports alpha when the bit count field is not
// 0, while a decompressed one reports what its layout holds. So DXT1 with a bit count of 4 goes
// from true to false, and DXT5 with 0 from false to true.
TEST(DdsLayouts, TheLoadedAlphaFlagIsTheBitCountField)
{
    struct Case {
        char const* what;
        std::uint32_t fourCC;
        std::uint32_t rgbBitCount;
        bool loaded;
        bool decompressed;
    } const cases[] = {
        {"DXT1 with a bit count", gi::kFourCC_DXT1, 4, true, false},
        {"DXT5 without a bit count", gi::kFourCC_DXT5, 0, false, true},
        {"DXT5 with a bit count", gi::kFourCC_DXT5, 8, true, true},
        // RGB and alpha-pixels flags, BGR masks, no alpha mask: no alpha once decoded.
        {"uncompressed 32-bit without an alpha mask", 0, 32, true, false},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            DdsFields fields;
            fields.fourCC = k.fourCC;
            fields.rgbBitCount = k.rgbBitCount;
            G_Image loaded;
            // 64 bytes suffice for each case: 4 x 4 pixels of 4 bytes, and more than the single
            // block that DXT1 or DXT5 needs.
            loadBuffer(loaded, ddsFile(fields, Bytes(64, 0x5A)));
            EXPECT_EQ(loaded.containsAlphaChannel(), k.loaded) << k.what;
            G_Image image(loaded, true);
            EXPECT_EQ(image.containsAlphaChannel(), k.decompressed) << k.what;
        }
        EXPECT_TRUE(counters.balanced()) << k.what;
    }
}

namespace {

// One uncompressed layout: the header's flags and masks, some pixels stored that way, and the
// words they must decode to.
struct MaskCase {
    char const* what;
    std::uint32_t flags; // pixel-format flags
    std::uint32_t bitCount;
    // The masks as the header holds them. Luminance layouts put the grey mask in `red`, and bump
    // maps use red, green and blue for U, V and the third channel.
    std::uint32_t red, green, blue, alpha;
    // Only the low bitCount bits of each value reach the file.
    std::vector<std::uint32_t> pixels; // as stored, bitCount bits each
    std::vector<std::uint32_t> expected; // 0xAARRGGBB
    // The flag of the decompressed image. It is false when the alpha mask selects no bit of the
    // pixel, even if the alpha-pixels flag is set.
    bool alphaFlag;
};

// Bits of the pixel-format flags field of the header. They may be combined, as in kLuminance |
// kAlphaPixels for grey with alpha.
constexpr std::uint32_t kRgb = 0x40;
constexpr std::uint32_t kAlphaPixels = 0x1;
constexpr std::uint32_t kAlphaOnly = 0x2;
constexpr std::uint32_t kLuminance = 0x20000;

// The file of a mask case: its pixels in one row, packed, little-endian.
Bytes maskFile(MaskCase const& k)
{
    // Writes bitCount / 8 bytes a pixel, lowest first, so the 16-bit value 0x8410 becomes 10 84.
    // The value is widened to 64 bits since the 64-bit case shifts by up to 56, which a 32-bit
    // shift does not allow; 12 bits gives one byte.
    Bytes surface;
    for (std::uint32_t p : k.pixels)
        for (std::uint32_t i = 0; i < k.bitCount / 8; ++i)
            surface.push_back(static_cast<unsigned char>(std::uint64_t(p) >> (8 * i)));
    DdsFields fields;
    // Without a FourCC the flags and masks describe the pixels.
    fields.fourCC = 0;
    fields.formatFlags = k.flags;
    fields.rgbBitCount = k.bitCount;
    fields.redMask = k.red;
    fields.greenMask = k.green;
    fields.blueMask = k.blue;
    fields.alphaMask = k.alpha;
    // One row, as wide as the number of pixels, so the order of the words in `expected` is the
    // order of the case's pixels.
    fields.width = std::uint32_t(k.pixels.size());
    fields.height = 1;
    return ddsFile(fields, surface);
}

} // namespace

// Takes masks from the plain 32-bit ones to narrow, wide, split and misplaced ones. An absent
// colour mask gives 0 and an absent alpha mask 255, while luminance is copied to red, green and
// blue. Signed bump channels map -1 to 0, 0 to 128 and 1 to 255: in L6V5U5, 0xFC0F has U = 15, the
// largest, for 255, V = 0 for 128, and luminance 63 for 255.
TEST(DdsLayouts, UncompressedChannelsAreScaledFromTheirMasks)
{
    // Each channel's value v of a mask of max M (the mask shifted down) becomes the byte
    // nearest to v x 255 / M.
    MaskCase const cases[] = {
        {"A8R8G8B8", kRgb | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, {0x80102030u, 0x00FFFFFFu},
            {0x80102030u, 0x00FFFFFFu}, true},
        {"X8R8G8B8: no alpha-pixels flag, so the alpha mask is not read", kRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u,
            {0x80102030u}, {0xFF102030u}, false},
        {"A8B8G8R8", kRgb | kAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, {0x11223344u},
            {argb(0x11, 0x44, 0x33, 0x22)}, true},
        {"R8G8B8", kRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, {0x102030u, 0xFFFFFFu}, {0xFF102030u, 0xFFFFFFFFu}, false},
        // 5 and 6 bits: 31 -> 255, 63 -> 255, 16 -> 131.6 -> 132, 32 -> 129.5 -> 130, 1 -> 8.2 -> 8.
        {"R5G6B5", kRgb, 16, 0xF800, 0x07E0, 0x001F, 0, {0xFFFF, 0x8410, 0x0821, 0x0000},
            {argb(255, 255, 255, 255), argb(255, 132, 130, 132), argb(255, 8, 4, 8), argb(255, 0, 0, 0)}, false},
        {"A1R5G5B5", kRgb | kAlphaPixels, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, {0xFFFF, 0x7FFF, 0x4210},
            {argb(255, 255, 255, 255), argb(0, 255, 255, 255), argb(0, 132, 132, 132)}, true},
        // 4 bits: n -> 17 n exactly.
        {"A4R4G4B4", kRgb | kAlphaPixels, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, {0x8F3C}, {argb(136, 255, 51, 204)},
            true},
        // 3, 3 and 2 bits: 7 -> 255, 4 -> 145.7 -> 146, 1 -> 36.4 -> 36; 2 bits 2 -> 170.
        {"R3G3B2", kRgb, 8, 0xE0, 0x1C, 0x03, 0, {0xFF, 0x86}, {argb(255, 255, 255, 255), argb(255, 146, 36, 170)},
            false},
        // Ten bits: 1023 -> 255, 512 -> 127.6 -> 128, 1 -> 0.25 -> 0; two alpha bits 1 -> 85.
        {"A2R10G10B10", kRgb | kAlphaPixels, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000u, {0x7FF80001u},
            {argb(85, 255, 128, 0)}, true},
        // Sixteen bits: 0x8080 = 32896 -> 128.0, 0x7F7F -> 127.0, 0x0080 = 128 -> 0.498 -> 0,
        // 0x0081 -> 0.502 -> 1. Blue has no mask: 0.
        {"G16R16", kRgb, 32, 0x0000FFFF, 0xFFFF0000u, 0, 0, {0x80807F7Fu, 0x00810080u},
            {argb(255, 127, 128, 0), argb(255, 0, 1, 0)}, false},
        {"L8", kLuminance, 8, 0xFF, 0, 0, 0, {0x00, 0x7F, 0xFF},
            {argb(255, 0, 0, 0), argb(255, 127, 127, 127), argb(255, 255, 255, 255)}, false},
        {"A8L8", kLuminance | kAlphaPixels, 16, 0x00FF, 0, 0, 0xFF00, {0x4080}, {argb(0x40, 0x80, 0x80, 0x80)}, true},
        {"A4L4", kLuminance | kAlphaPixels, 8, 0x0F, 0, 0, 0xF0, {0x3C}, {argb(51, 204, 204, 204)}, true},
        {"L16", kLuminance, 16, 0xFFFF, 0, 0, 0, {0x8080, 0xFFFF}, {argb(255, 128, 128, 128), 0xFFFFFFFFu}, false},
        {"A8", kAlphaOnly, 8, 0, 0, 0, 0xFF, {0x00, 0x99}, {argb(0, 0, 0, 0), argb(0x99, 0, 0, 0)}, true},
        // The luminance flag wins over an RGB flag beside it: the shapes of header that
        // several writers give their grey files, which would otherwise show red.
        {"L8 with the RGB flag too", kLuminance | kRgb, 8, 0xFF, 0, 0, 0, {0x00, 0x7F},
            {argb(255, 0, 0, 0), argb(255, 127, 127, 127)}, false},
        {"A8L8 with the RGB flag too", kLuminance | kRgb | kAlphaPixels, 16, 0x00FF, 0, 0, 0xFF00, {0x4080},
            {argb(0x40, 0x80, 0x80, 0x80)}, true},
        // An 8-bit pixel's mask in the field's top byte, where the pixel has no bits, means
        // the pixel's 8 bits.
        {"L8 whose mask is 0xFF000000", kLuminance, 8, 0xFF000000u, 0, 0, 0, {0x00, 0x7F, 0xFF},
            {argb(255, 0, 0, 0), argb(255, 127, 127, 127), argb(255, 255, 255, 255)}, false},
        {"L8 whose mask is 0x0000FF00", kLuminance, 8, 0x0000FF00u, 0, 0, 0, {0x42}, {argb(255, 0x42, 0x42, 0x42)},
            false},
        {"A8 whose mask is 0xFF000000", kAlphaOnly, 8, 0, 0, 0, 0xFF000000u, {0x00, 0x99},
            {argb(0, 0, 0, 0), argb(0x99, 0, 0, 0)}, true},
        // The 8 bits already hold grey: an alpha mask above them selects nothing.
        {"L8 with alpha pixels whose alpha mask is 0xFF000000", kLuminance | kAlphaPixels, 8, 0xFF, 0, 0, 0xFF000000u,
            {0x42}, {argb(255, 0x42, 0x42, 0x42)}, false},
        // Bump maps: signed U, V (and W) in the colour masks; with the bump-luminance flag the
        // third is an unsigned luminance. 0x7F is 1, 0x81 and 0x80 are -1, 0 is the middle.
        {"V8U8 by its flag", 0x80000, 16, 0x00FF, 0xFF00, 0, 0, {0x807F, 0x0000},
            {argb(255, 255, 0, 0), argb(255, 128, 128, 0)}, false},
        {"Q8W8V8U8 by its flag: the fourth channel is signed alpha", 0x80000, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u,
            {0x7F81007Fu}, {argb(255, 255, 128, 0)}, true},
        {"A2W10V10U10 by its flag: two bits of alpha are unsigned", 0x80000, 32, 0x3FF, 0xFFC00, 0x3FF00000u,
            0xC0000000u, {0x400001FFu}, {argb(85, 255, 128, 128)}, true},
        {"L6V5U5 by the bump-luminance flag", 0x40000, 16, 0x001F, 0x03E0, 0xFC00, 0, {0xFC0Fu},
            {argb(255, 255, 128, 255)}, false},
        // Wider pixels get no such reading: a mask above their bits selects nothing.
        {"L16 whose mask is 0xFFFF0000", kLuminance, 16, 0xFFFF0000u, 0, 0, 0, {0x8080}, {argb(255, 0, 0, 0)}, false},
        {"A8L8 whose alpha mask is 0xFF000000", kLuminance | kAlphaPixels, 16, 0x00FF, 0, 0, 0xFF000000u, {0x4080},
            {argb(255, 0x80, 0x80, 0x80)}, false},
        // A mask with a hole: bits 0 and 2, max 5; 0b101 -> 255, 0b100 -> 204, 0b011 -> 51.
        {"a mask with a hole", kRgb, 8, 0x05, 0, 0, 0, {0x05, 0x04, 0x03},
            {argb(255, 255, 0, 0), argb(255, 204, 0, 0), argb(255, 51, 0, 0)}, false},
        // A mask wider than the pixel is cut to it: green's top bits do not exist.
        {"masks beyond the bit count", kRgb | kAlphaPixels, 16, 0xF800, 0x0007E0E0u, 0x001F, 0xFF0000u, {0xFFFF},
            {argb(255, 255, 255, 255)}, false},
    };
    // The whole path is used for each row, from header bytes through loading to decoding, so the
    // flags and masks are also checked to be read from their places in the header.
    for (MaskCase const& k : cases) {
        CounterCheck counters;
        {
            G_Image loaded;
            loadBuffer(loaded, maskFile(k));
            G_Image image(loaded, true);
            // Checked apart from the pixels because an alpha of 255 looks the same whether it was
            // stored or filled in.
            EXPECT_EQ(image.containsAlphaChannel(), k.alphaFlag) << k.what;
            EXPECT_EQ(pixelsOf(image), k.expected) << k.what;
        }
        EXPECT_TRUE(counters.balanced()) << k.what;
    }
}

// Headers that describe no supported uncompressed layout do not raise an error: they decode to
// opaque black of the stated size. The `expected` list is left empty since the answer is the same
// for each row.
TEST(DdsLayouts, UncompressedLayoutsWithoutAReadingStayBlack)
{
    MaskCase const cases[] = {
        {"8-bit palette", 0x20, 8, 0, 0, 0, 0, {1, 2}, {}, false},
        {"4-bit palette", 0x8, 8, 0, 0, 0, 0, {1, 2}, {}, false},
        {"YUV", 0x200, 32, 0xFF0000, 0xFF00, 0xFF, 0, {1, 2}, {}, false},
        {"no layout flag at all", 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, {1, 2}, {}, false},
        {"alpha-pixels flag alone", kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, {1, 2}, {}, false},
        {"12 bits a pixel", kRgb, 12, 0xF00, 0xF0, 0xF, 0, {1, 2}, {}, false},
        {"64 bits a pixel", kRgb, 64, 0xFFFF, 0xFFFF0000u, 0, 0, {1, 2}, {}, false},
    };
    for (MaskCase const& k : cases) {
        CounterCheck counters;
        {
            // Black layouts read no surface: a header alone decodes.
            Bytes file = maskFile(k);
            // Cuts the file down to its header. If one of these layouts did ask for its surface,
            // the decode would be refused as truncated instead of giving black.
            file.resize(128);
            G_Image loaded;
            loadBuffer(loaded, file);
            G_Image image(loaded, true);
            EXPECT_FALSE(image.containsAlphaChannel()) << k.what;
            // Two pixels, since each case stores two and maskFile makes the width from that.
            EXPECT_EQ(pixelsOf(image), std::vector<std::uint32_t>(2, 0xFF000000u)) << k.what;
        }
        EXPECT_TRUE(counters.balanced()) << k.what;
    }
}

// The pitch field is believed only if it covers a packed row and the data can hold rows that far
// apart. Otherwise rows are taken as packed, and only when even those do not fit is the file
// refused.
TEST(DdsLayouts, RowsFollowAPlausiblePitchAndArePackedOtherwise)
{
    // 3 x 3 pixels of 24 bits: a packed row is 9 bytes. Pixel (x, y) holds red 16y + x.
    auto surface = [](std::size_t pitch) {
        // The last row carries no padding, so pitch 12 needs 2 x 12 + 9 = 33 bytes and pitch 9
        // just 27. The filler 0xEE is not a value of any pixel, so a row read from the wrong place
        // shows up.
        Bytes bytes(pitch * 2 + 9, 0xEE);
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 3; ++x) {
                bytes[y * pitch + 3 * x] = 0; // blue
                bytes[y * pitch + 3 * x + 1] = 0; // green
                // Each pixel gets its own value, such as 16 x 1 + 2 = 18 for (2, 1), so a shifted
                // row or column cannot pass unnoticed.
                bytes[y * pitch + 3 * x + 2] = static_cast<unsigned char>(16 * y + x); // red
            }
        return bytes;
    };
    // The same picture for all the accepted cases: however the rows are spaced, the pixels must
    // come out alike.
    std::vector<std::uint32_t> expected;
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 3; ++x)
            expected.push_back(argb(255, 16 * y + x, 0, 0));
    // The layout's real pitch and the header's claim are separate so that they can disagree. A
    // field of 27, the whole image's size, would need 2 x 27 + 9 = 63 bytes for three rows; there
    // are only 27, so packed rows are used.
    struct Case {
        char const* what;
        std::size_t layoutPitch; // the pitch the surface is laid out with
        std::uint32_t pitchField;
        std::size_t extra; // bytes after the surface
        bool refused;
    } const cases[] = {
        {"rows aligned to 4 bytes, as the field says", 12, 12, 0, false},
        {"rows far apart, as the field says", 40, 40, 0, false},
        {"packed rows with the field 0", 9, 0, 0, false},
        {"packed rows with the field the packed pitch", 9, 9, 0, false},
        {"packed rows with the field the whole image's size", 9, 27, 0, false},
        {"packed rows with a field shorter than a row", 9, 5, 0, false},
        // 12 bytes a row would need 33 bytes; packed rows fit in 27.
        {"packed rows with a field the data cannot hold", 9, 12, 2, false},
        {"packed rows cut short", 9, 0, 0, true},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            Bytes bytes = surface(k.layoutPitch);
            bytes.resize(bytes.size() + k.extra, 0xEE);
            // 26 bytes remain where even packed rows need 27, so no reading is left.
            if (k.refused)
                bytes.pop_back();
            DdsFields fields;
            fields.fourCC = 0;
            fields.formatFlags = kRgb;
            fields.rgbBitCount = 24;
            fields.width = 3;
            fields.height = 3;
            fields.pitch = k.pitchField;
            G_Image loaded;
            loadBuffer(loaded, ddsFile(fields, bytes));
            G_Image image;
            if (k.refused) {
                EXPECT_EQ(
                    raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(loaded, true); }), kTruncated)
                    << k.what;
                // The refused image holds no pixels, not a partly decoded picture.
                EXPECT_EQ(image.getImageData(), nullptr);
            } else {
                image.construct(loaded, true);
                EXPECT_EQ(pixelsOf(image), expected) << k.what;
            }
        }
        EXPECT_TRUE(counters.balanced()) << k.what;
    }
}

// Tries each length from the bare header, 128 bytes, to the whole file, 148 + 16 = 164. Loading
// accepts them all, as it asks for no more than the basic header; decompression must refuse each
// one but the last.
TEST(DdsLayouts, TheExtendedHeaderMustBeWhole)
{
    DdsFields fields;
    fields.fourCC = gi::kFourCC_DX10;
    fields.dxgiFormat = gi::kDxgiBc7Unorm;
    // A default-sized image is 4 x 4, so one 16-byte block is its whole surface. A first byte of
    // 0x40 has its lowest set bit at 6, which makes it a mode 6 block.
    Bytes const file = ddsFile(fields, Bytes(16, 0x40));
    for (std::size_t size = 128; size <= file.size(); ++size) {
        CounterCheck counters;
        {
            G_Image loaded;
            loadBuffer(loaded, Bytes(file.begin(), file.begin() + long(size)));
            G_Image image;
            // Made after the load and the empty target, so it counts only what decompression
            // allocates.
            CounterCheck decompression;
            if (size < file.size()) {
                // A cut extended header, or no room for the one block.
                EXPECT_EQ(
                    raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(loaded, true); }), kTruncated)
                    << size;
                // The length is checked before the pixels are allocated, for the extended header
                // as well as for the block.
                EXPECT_EQ(decompression.newBlocks(), 0);
            } else {
                image.construct(loaded, true);
                EXPECT_EQ(pixelsOf(image), referencePixels(file, Blocks::Bc7));
            }
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// In three-colour DXT1 blocks index 3 marks a transparent pixel. The decoder keeps alpha 0 in such
// a pixel but still reports no alpha channel, so callers cannot learn from the flag that alpha 0
// occurs.
TEST(DdsDecompress, Dxt1KeepsTransparentPixelsWithTheFlagFalse)
{
    CounterCheck counters;
    {
        // Colour 0 = 0 below colour 1 = 0xFFFF: three colours; pixel row 0 takes index 3.
        Bytes block = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
        G_Image loaded;
        loadBuffer(loaded, ddsFile({}, block));
        G_Image image(loaded, true);
        EXPECT_FALSE(image.containsAlphaChannel());
        // Index 3 gives yellow with alpha 0 here, not black. The checks take the first and last
        // pixel of row 0, whose index byte 0xFF is four times index 3.
        EXPECT_EQ(word(image(0, 0)), 0x00FFFF00u);
        EXPECT_EQ(word(image(3, 0)), 0x00FFFF00u);
        // Row 1 has index 0, colour 0: opaque black, which shows that the transparency belongs to
        // the index and not to the block.
        EXPECT_EQ(word(image(0, 1)), 0xFF000000u);
    }
    EXPECT_TRUE(counters.balanced());
}

// ---- the decompressing copy ----

TEST(DdsDecompress, OnlyTheTopLevelOfAMipmapChainIsDecoded)
{
    CounterCheck counters;
    {
        // 8 x 8, 4 x 4, 2 x 2 and 1 x 1: 4 + 1 + 1 + 1 blocks, the levels in colours 1 to 4, 9, 10, 11.
        DdsFields fields;
        fields.width = 8;
        fields.height = 8;
        fields.mipMapCount = 4;
        // The top level gets colours 1 to 4 and the smaller levels 9 to 11, so reading a block of
        // the wrong level changes the picture.
        Bytes surface = blocks(gi::kFourCC_DXT1, 4, 1);
        Bytes rest = blocks(gi::kFourCC_DXT1, 3, 9);
        surface.insert(surface.end(), rest.begin(), rest.end());
        Bytes file = ddsFile(fields, surface);
        G_Image loaded;
        loadBuffer(loaded, file);
        G_Image image(loaded, true);
        EXPECT_EQ(image.width(), 8);
        // The reference comes from a file with the top level alone, so blocks of the smaller
        // levels cannot have found their way in.
        EXPECT_EQ(pixelsOf(image), referencePixels(ddsFile(fields, blocks(gi::kFourCC_DXT1, 4, 1))));
        // Decoding leaves the source whole, the smaller levels included: 128 + 56 = 184 bytes.
        EXPECT_EQ(loaded.getDdsFormatSize(), 128u + 7 * 8);
        EXPECT_EQ(std::memcmp(loaded.getDdsFormatData(), file.data(), file.size()), 0);
    }
    EXPECT_TRUE(counters.balanced());
}

// A rebuild normally empties the target first, which would destroy the source when both are the
// same object. So source and target being equal must be noticed before anything is released, for a
// raw image and for a decoded one alike.
TEST(DdsDecompress, IntoItselfChangesNothing)
{
    CounterCheck counters;
    {
        G_Image image;
        loadBuffer(image, ddsFile({}, blocks(gi::kFourCC_DXT1, 1)));
        void* raw = image.getDdsFormatData();
        CounterCheck inner;
        image.construct(image, true);
        // Neither a new nor a deleted block: the raw data was not even replaced by an equal copy,
        // as the pointer check confirms.
        EXPECT_EQ(inner.newBlocks() + inner.deletedBlocks(), 0);
        EXPECT_EQ(image.getDdsFormatData(), raw);
        EXPECT_TRUE(image.isDdsFormat());
        EXPECT_EQ(image.getImageData(), nullptr);

        G_Image decoded(image, true);
        G_Color* pixels = decoded.getImageData();
        // This image holds no raw data. From another object that would be refused as not DDS, but
        // with itself as source the call does nothing and raises nothing.
        decoded.construct(decoded, true);
        EXPECT_EQ(decoded.getImageData(), pixels);
        // The one block since `inner` began is the pixels of `decoded`; neither call on itself
        // added to it.
        EXPECT_EQ(inner.newBlocks(), 1);
    }
    EXPECT_TRUE(counters.balanced());
}

// With the flag false the raw bytes are duplicated and not decoded. The copy has its own block of
// the same length, takes over the alpha flag, and reports width 0 although the source knows its
// size.
TEST(DdsDecompress, WithTheFlagFalseItIsThePlainCopy)
{
    CounterCheck counters;
    {
        DdsFields fields;
        // Any bit count but 0 turns the loaded flag on, so the check on the copy tells a copied
        // flag from a default false.
        fields.rgbBitCount = 1;
        G_Image loaded;
        loadBuffer(loaded, ddsFile(fields, blocks(gi::kFourCC_DXT1, 1)));
        G_Image copy(loaded, false);
        EXPECT_TRUE(copy.isDdsFormat());
        EXPECT_NE(copy.getDdsFormatData(), loaded.getDdsFormatData());
        EXPECT_EQ(copy.getDdsFormatSize(), loaded.getDdsFormatSize());
        EXPECT_TRUE(copy.containsAlphaChannel());
        EXPECT_EQ(copy.width(), 0);
        EXPECT_EQ(copy.getImageData(), nullptr);
    }
    EXPECT_TRUE(counters.balanced());
}

// Rebuilding an image that already has pixels must give back the old 3 x 3 block exactly once and
// allocate one for the new pixels, without an extra temporary.
TEST(DdsDecompress, RebuildingGivesBackWhatTheImageHeld)
{
    CounterCheck counters;
    {
        G_Image loaded;
        loadBuffer(loaded, ddsFile({}, blocks(gi::kFourCC_DXT1, 1)));
        G_Image image(3, 3);
        // Begun after the 3 x 3 pixels exist, so their allocation is left out and only their
        // release is counted.
        CounterCheck inner;
        image.construct(loaded, true);
        EXPECT_EQ(inner.deletedBlocks(), 1);
        EXPECT_EQ(inner.newBlocks(), 1);
        EXPECT_EQ(image.width(), 4);
    }
    EXPECT_TRUE(counters.balanced());
}

// Three sources without raw data: a default image, one with pixels, and one that was destructed.
// Each is refused as not DDS, and the target's former pixel is gone by then: it ends constructed
// and empty, as after other failed decompressions.
TEST(DdsDecompress, ASourceWithoutRawDataIsRefused)
{
    CounterCheck counters;
    {
        G_Image empty;
        G_Image pixels(2, 2);
        G_Image notConstructed;
        notConstructed.destruct();
        // Pointers are used so that the sources themselves are tested, not copies, which might not
        // keep the destructed state.
        for (G_Image const* source : {&empty, &pixels, &notConstructed}) {
            G_Image image(1, 1);
            EXPECT_EQ(
                raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(*source, true); }), kNotDds);
            EXPECT_TRUE(image.isConstructed());
            EXPECT_EQ(image.getImageData(), nullptr);
            EXPECT_FALSE(image.isDdsFormat());
            EXPECT_EQ(image.width(), 0);
            EXPECT_FALSE(image.containsAlphaChannel());
        }
    }
    EXPECT_TRUE(counters.balanced());
}

// Pairs most sizes with one byte too few and exactly enough, to pin the limit. Blocks are counted
// by rounding up: 6 x 6 pixels are 2 x 2 blocks, so DXT1 needs 32 bytes, and a 2 x 2 image still
// needs one whole block. A width of 0 needs no data and decodes to an image of that size.
TEST(DdsDecompress, BlockDataShorterThanTheGridIsRefusedBeforeAllocating)
{
    struct Case {
        std::uint32_t fourCC;
        std::uint32_t width, height;
        std::size_t have; // bytes of block data
        bool refused;
    } const cases[] = {
        {gi::kFourCC_DXT1, 8, 8, 31, true},
        {gi::kFourCC_DXT1, 8, 8, 32, false},
        {gi::kFourCC_DXT1, 6, 6, 31, true}, // the edge blocks count: 2 x 2 blocks
        {gi::kFourCC_DXT1, 6, 6, 32, false},
        {gi::kFourCC_DXT3, 70, 46, 18 * 12 * 16 - 1, true},
        {gi::kFourCC_DXT3, 70, 46, 18 * 12 * 16, false},
        {gi::kFourCC_DXT5, 2, 2, 15, true},
        {gi::kFourCC_DXT5, 2, 2, 16, false},
        {gi::kFourCC_DXT5, 0, 7, 0, false},
        // 20000 x 20000 claims 200 MB of blocks: nothing is allocated for it. Its pixels
        // still fit a 32-bit address range, so that the short data is what refuses it there too.
        {gi::kFourCC_DXT1, 20000, 20000, 8, true},
        // Each layout counts its own bytes: BC4 8 a block, BC7 16, uncompressed a packed row
        // of pixels each.
        {gi::kFourCC_ATI1, 6, 6, 31, true},
        {gi::kFourCC_ATI1, 6, 6, 32, false},
        {gi::kFourCC_ATI2, 6, 6, 63, true},
        {gi::kFourCC_ATI2, 6, 6, 64, false},
        {0, 5, 3, 5 * 3 * 4 - 1, true},
        {0, 5, 3, 5 * 3 * 4, false},
        // Video pairs: 2 bytes a pixel.
        {gi::kFourCC_YUY2, 8, 8, 8 * 8 * 2 - 1, true},
        {gi::kFourCC_YUY2, 8, 8, 8 * 8 * 2, false},
        // Layouts that stay black read nothing.
        {gi::makeFourCC('d', 'x', 't', '1'), 8, 8, 0, false},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            DdsFields fields;
            fields.fourCC = k.fourCC;
            fields.width = k.width;
            fields.height = k.height;
            // Gives the uncompressed cases 4 bytes a pixel. It also makes the loaded alpha flag
            // true, so the refused target's false flag cannot have been copied from the source.
            fields.rgbBitCount = 32;
            fields.pitch = 0;
            G_Image loaded;
            loadBuffer(loaded, ddsFile(fields, Bytes(k.have, 0x5A)));
            G_Image image;
            // Started once the raw data is held, so a count of 0 means that the pixels were not
            // allocated before the data was found too short.
            CounterCheck decompression;
            if (k.refused) {
                EXPECT_EQ(
                    raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(loaded, true); }), kTruncated)
                    << k.width << "x" << k.height << " " << k.have;
                EXPECT_EQ(decompression.newBlocks(), 0);
                EXPECT_EQ(image.getImageData(), nullptr);
                EXPECT_EQ(image.width(), 0);
                EXPECT_FALSE(image.containsAlphaChannel());
                // The target can be used again at once after the refusal, without constructing it
                // anew.
                EXPECT_TRUE(image.isConstructed());
            } else {
                image.construct(loaded, true);
                EXPECT_EQ(image.width(), int(k.width));
                EXPECT_EQ(image.height(), int(k.height));
                // Also holds for the image of width 0: a successful decode leaves a pixel pointer
                // that is not null.
                EXPECT_NE(image.getImageData(), nullptr);
            }
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// The limit is that width, height and their product each fit an int. 65536 x 32768 is 2147483648,
// just one above it, and 65535 x 65535 would nearly fill 32 bits. Such sizes raise the allocation
// error, not the DDS one.
TEST(DdsDecompress, SizesWhosePixelsDoNotFitAreRefusedBeforeAllocating)
{
    struct Case {
        std::uint32_t fourCC, width, height;
    } const cases[] = {
        {gi::kFourCC_DXT1, 65535, 65535},
        {gi::kFourCC_DXT5, 0x80000000u, 1},
        {0, 1, 0xFFFFFFFFu},
        {0, 65536, 32768},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            DdsFields fields;
            fields.fourCC = k.fourCC;
            fields.width = k.width;
            fields.height = k.height;
            G_Image loaded;
            // Eight bytes of data are far too few for the 65535 x 65535 blocks as well, so the
            // size must be judged before the data length for this error to appear.
            loadBuffer(loaded, ddsFile(fields, blocks(gi::kFourCC_DXT1, 1)));
            G_Image image;
            CounterCheck decompression;
            EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>([&] { image.construct(loaded, true); }),
                "Out of system memory resources");
            // The error is raised without trying: no block was requested for a size that could
            // have wrapped to a small one.
            EXPECT_EQ(decompression.newBlocks(), 0);
            EXPECT_TRUE(image.isConstructed());
            EXPECT_EQ(image.getImageData(), nullptr);
        }
        EXPECT_TRUE(counters.balanced());
    }
}

// ---- malformed input ----

TEST(DdsMalformed, EveryPrefixOfAFileIsRefusedOrDecodedInFull)
{
    // 6 x 5 DXT5 (2 x 2 blocks, 64 bytes) and a 3 x 3 mipmap (1 block) behind it.
    DdsFields fields;
    // The header and five 16-byte blocks make 128 + 80 = 208 bytes, of which the top level ends at
    // 192.
    fields.fourCC = gi::kFourCC_DXT5;
    fields.width = 6;
    fields.height = 5;
    fields.mipMapCount = 2;
    Bytes file = ddsFile(fields, blocks(fields.fourCC, 5));
    // Worked out once from the whole file. Only the first four blocks enter it, so it holds for
    // any prefix that contains the top level.
    std::vector<std::uint32_t> expected = referencePixels(file);
    CounterCheck counters;
    for (std::size_t size = 0; size <= file.size(); ++size) {
        // Each prefix in a block of its own, so that the sanitizer sees any read past it.
        std::vector<char> prefix(file.begin(), file.begin() + long(size));
        // The empty prefix is passed as a null pointer, so a loader that looks at the data before
        // the size would crash here.
        char* data = size == 0 ? nullptr : prefix.data();
        // Below 4 bytes there is no magic to recognise, below 128 the header is cut, and from
        // there on the load succeeds and keeps exactly `size` bytes. Alpha is 0 because the bit
        // count field is.
        std::string const expectedLoad = size < 4 ? kNotDds
            : size < 128                          ? kTruncated
                                                  : "6x5 alpha 0 raw " + std::to_string(size);
        G_Image fromBuffer;
        EXPECT_EQ(outcome(fromBuffer, [&] { fromBuffer.construct(G_Image::DDS, data, int(size)); }), expectedLoad)
            << size;
        // A memory file of the prefix loads the same image, or gives the same error.
        R_MemoryFile memory(data, int(size));
        // A fresh image for each way of loading, so that neither result can be left over from the
        // other.
        G_Image fromMemory;
        EXPECT_EQ(outcome(fromMemory, [&] { fromMemory.construct(G_Image::DDS, memory, int(size)); }), expectedLoad)
            << size;
        // The load was refused, so there is no raw image to decompress.
        if (size < 128)
            continue;
        G_Image image;
        // Needs the 4 blocks of 16 bytes of the top level. From 192 bytes on the decode succeeds
        // even if the mipmap behind it is cut in the middle, because that block is not read.
        if (size < 128 + 64) {
            EXPECT_EQ(
                raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(fromBuffer, true); }), kTruncated)
                << size;
        } else {
            image.construct(fromBuffer, true);
            EXPECT_EQ(pixelsOf(image), expected) << size;
        }
    }
    EXPECT_TRUE(counters.balanced());
}

// Changes each byte of the file in turn and works out from the changed header which result is
// right. Bytes outside the magic, size and FourCC must not influence the decoded pixels, and a
// change within the blocks must show up just as the reference decodes it.
TEST(DdsMalformed, FlippedBytesGiveTheRightErrorOrTheRightImage)
{
    DdsFields fields;
    fields.fourCC = gi::kFourCC_DXT3;
    fields.width = 5;
    fields.height = 7;
    // 5 x 7 pixels are 2 x 2 blocks of 16 bytes, so the 64 bytes fit exactly and any growth in the
    // block count makes the data too short.
    Bytes const file = ddsFile(fields, blocks(fields.fourCC, 4));
    CounterCheck counters;
    for (std::size_t at = 0; at < file.size(); ++at) {
        // The three masks change the lowest bit, the highest bit and the whole byte, so a size
        // field can move by one or jump beyond the int range.
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            Bytes bytes = file;
            bytes[at] = static_cast<unsigned char>(bytes[at] ^ flip);
            // Read back from the changed bytes, so the branches below follow what the file now
            // says and not what was changed.
            std::uint32_t width = field(bytes, 16);
            std::uint32_t height = field(bytes, 12);
            std::uint32_t fourCC = field(bytes, 84);
            // One flip of "DXT3" can make "DXT2", the same blocks; the others name no layout.
            bool decoded = fourCC == gi::kFourCC_DXT1 || fourCC == gi::kFourCC_DXT2 || fourCC == gi::kFourCC_DXT3
                || fourCC == gi::kFourCC_DXT4 || fourCC == gi::kFourCC_DXT5;
            G_Image loaded;
            // A broken magic is refused on loading, so there is nothing to decompress; other
            // changes must load.
            if (std::memcmp(bytes.data(), "DDS ", 4) != 0) {
                EXPECT_EQ(raisedMessage<G_ImageLoaderException_DDSDecode>([&] { loadBuffer(loaded, bytes); }), kNotDds);
                continue;
            }
            loadBuffer(loaded, bytes);
            G_Image image;
            // The order of the branches is the order of the decoder's checks: size first, then
            // data length. Flipping the top bit of the height's last byte gives 0x80000007, which
            // is too large and also lacks data, and the allocation error has to win.
            if (std::uint64_t(width) * height > 0x7FFFFFFFu || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
                EXPECT_EQ(raisedMessage<R_MemoryException_Allocation>([&] { image.construct(loaded, true); }),
                    "Out of system memory resources")
                    << at;
            } else if (decoded && gi::blockDataSize(width, height, fourCC == gi::kFourCC_DXT1 ? 8 : 16) > 64) {
                EXPECT_EQ(
                    raisedMessage<G_ImageLoaderException_DDSDecode>([&] { image.construct(loaded, true); }), kTruncated)
                    << at;
            } else {
                image.construct(loaded, true);
                // Only one byte differs from the original, so when the FourCC is the changed field
                // the size is still 5 x 7 and the black image has 35 pixels.
                std::vector<std::uint32_t> expected = decoded
                    ? referencePixels(bytes)
                    : std::vector<std::uint32_t>(std::size_t(width) * height, 0xFF000000u);
                EXPECT_EQ(pixelsOf(image), expected) << at;
            }
        }
    }
    EXPECT_TRUE(counters.balanced());
}

// ---- the samples ----

namespace {

// Reads a sample without going through the library, in binary mode so that no byte is translated.
// A file that cannot be opened gives an empty result, so callers must check the length before
// reading header fields.
Bytes readSample(char const* name)
{
    std::ifstream in(std::string(GIMAGE_SOURCE_DIR "/samples/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

namespace {

// The pixels of a sample's uncompressed surface of `bytes` bytes a pixel, blue first, packed.
std::vector<std::uint32_t> uncompressedPixels(Bytes const& file, std::size_t bytes)
{
    // Assumes a 128-byte header and rows without padding, and the file must hold width x height x
    // bytes behind the header.
    std::size_t count = std::size_t(field(file, 16)) * field(file, 12);
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char const* p = file.data() + 128 + bytes * i;
        // Puts blue lowest and alpha highest. Three-byte pixels have no alpha and get 255; the
        // cast before the shift by 24 keeps a value of 128 or more from overflowing a signed int.
        words.push_back(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(bytes == 4 ? p[3] : 255) << 24);
    }
    return words;
}

} // namespace

// Compares real files with the reference decoders, as a check on the made-up files above. The
// bytes are read twice, once by the library and once by readSample, so an error in loading cannot
// spoil both sides alike.
TEST(DdsSamples, DecodeAsTheRulesSay)
{
    struct Case {
        char const* name;
        std::uint32_t fourCC;
        int width, height;
        bool decompressedAlpha;
        // Used when pixelBytes is 0; for the uncompressed samples it is a filler.
        Blocks kind;
        std::size_t pixelBytes; // for uncompressed samples, else 0
    } const cases[] = {
        {"rose-dxt1.dds", gi::kFourCC_DXT1, 70, 46, false, Blocks::Dxt1, 0},
        {"logo-dxt1a.dds", gi::kFourCC_DXT1, 64, 48, false, Blocks::Dxt1, 0},
        // More than half of this file's colour blocks have colour 0 <= colour 1 and use
        // indices 2 and 3: decoded as three colours, they would show yellow and wrong blends.
        {"logo-dxt3.dds", gi::kFourCC_DXT3, 64, 48, true, Blocks::Dxt3, 0},
        {"logo-dxt5.dds", gi::kFourCC_DXT5, 64, 48, true, Blocks::Dxt5, 0},
        {"granite-dxt5-mipmaps.dds", gi::kFourCC_DXT5, 64, 64, true, Blocks::Dxt5, 0},
        {"rose-bc4-ati1.dds", gi::kFourCC_ATI1, 70, 46, false, Blocks::Bc4, 0},
        {"rose-bc5-ati2.dds", gi::kFourCC_ATI2, 70, 46, false, Blocks::Bc5, 0},
        // ImageMagick: 24-bit BGR, rows of 105 bytes; 32-bit BGRA.
        {"rose-bgr24.dds", 0, 35, 23, false, Blocks::Dxt1, 3},
        {"logo-bgra32.dds", 0, 32, 24, true, Blocks::Dxt1, 4},
        // nvcompress: 32-bit with an alpha mask, all 255.
        {"rose-argb32-nvcompress.dds", 0, 35, 23, true, Blocks::Dxt1, 4},
    };
    for (Case const& k : cases) {
        CounterCheck counters;
        {
            Bytes file = readSample(k.name);
            // Must come before the field reads and must stop the test: a sample that could not be
            // opened arrives here with no bytes.
            ASSERT_GE(file.size(), 128u) << k.name;
            // Confirms that the sample still has the layout its row is meant to cover.
            EXPECT_EQ(field(file, 84), k.fourCC) << k.name;
            G_Image loaded((std::string(GIMAGE_SOURCE_DIR "/samples/") + k.name).c_str());
            // Files with mipmaps are held whole as well, though only their top level is decoded
            // below.
            EXPECT_EQ(loaded.getDdsFormatSize(), file.size());
            G_Image image(loaded, true);
            EXPECT_EQ(image.width(), k.width) << k.name;
            EXPECT_EQ(image.height(), k.height) << k.name;
            EXPECT_EQ(image.containsAlphaChannel(), k.decompressedAlpha) << k.name;
            // A pixelBytes other than 0 says that the surface holds plain pixels; for the rest the
            // blocks are decoded as the row's kind says, which also covers ATI1 and ATI2, unknown
            // to blocksOfFourCC.
            std::vector<std::uint32_t> expected
                = k.pixelBytes != 0 ? uncompressedPixels(file, k.pixelBytes) : referencePixels(file, k.kind);
            EXPECT_EQ(pixelsOf(image), expected) << k.name;
        }
        EXPECT_TRUE(counters.balanced()) << k.name;
    }
}

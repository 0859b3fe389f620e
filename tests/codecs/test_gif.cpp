/*
 * Exercises G_Image's GIF loading, mostly on files assembled in memory. Gif strings together the
 * header, colour tables, extensions and image blocks in file order; lzw or the hand-picked codes
 * supply the compressed data, both through BitWriter, and subBlocks frames it. decodeCases pairs
 * such files with the expected size, pixels and alpha flag, and its list feeds the decoding,
 * prefix and flipped-byte tests alike, so a new case joins all three unless its file exceeds 2000
 * bytes. The refusal tests build their own broken files and compare the exception's message with
 * detail. The last test reads sample files from disk.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"
#include "common/counters.h"
#include "common/exact_copy.h"
#include "common/load_sweeps.h"
#include "common/pixel_limit_checks.h"
#include "common/pixels.h"
#include "common/sample_fingerprint.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Low byte first, as GIF stores its 16-bit numbers: 300 becomes 0x2C, 0x01. Bits above the
// sixteenth are dropped.
void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Codes of growing width, least significant bit first.
struct BitWriter {
    Bytes bytes;
    std::uint32_t buffer = 0;
    unsigned count = 0;
    // A new code goes above the bits still waiting, and whole bytes leave from the bottom. For
    // example, put(4, 3) and put(1, 3) leave 4 | 1 << 3 = 0x0C with a count of 6. The code must
    // fit its width, since an extra high bit would be merged into the next code. Fewer than 8 bits
    // remain between calls, so a 12-bit code needs at most 19 bits of the buffer.
    void put(unsigned code, unsigned width)
    {
        buffer |= code << count;
        count += width;
        while (count >= 8) {
            bytes.push_back(static_cast<unsigned char>(buffer & 0xFF));
            buffer >>= 8;
            count -= 8;
        }
    }
    // Pads the last partial byte with zero bits. The waiting bits are not cleared, so call it
    // once, after the last put.
    Bytes finish()
    {
        if (count > 0)
            bytes.push_back(static_cast<unsigned char>(buffer & 0xFF));
        return bytes;
    }
};

// A plain LZW coder as GIF writers have it: a clear code first, each code as wide as the
// table then needs, the end code last. With clearWhenFull it starts the table again when it
// is full, as most writers do; without, it keeps coding with the full table.
Bytes lzw(std::vector<unsigned> const& indices, unsigned codeSize, bool clearWhenFull = true)
{
    // Values below the clear code are the indices themselves, so each index given must be less
    // than 1 << codeSize. The end code follows the clear code, and new strings are numbered from
    // clear + 2.
    unsigned const clear = 1u << codeSize;
    BitWriter out;
    // Maps a known string's code and the index that follows it to the code of the longer string.
    std::map<std::pair<unsigned, unsigned>, unsigned> table;
    unsigned next = clear + 2;
    unsigned width = codeSize + 1;
    // Must run before the new entry is added, because the width test relies on next still being
    // one step behind. With code size 2, the third code after a clear goes out in 3 bits while
    // next is 8, and from the fourth on codes take 4 bits. Width stops at 12 even when the table
    // is kept full.
    auto emit = [&](unsigned code) {
        out.put(code, width);
        // The reader's table grows by one entry with every code after the first, so its
        // codes widen exactly when this one's do.
        if (next >= (1u << width) && width < 12)
            ++width;
    };
    out.put(clear, width);
    bool have = false;
    unsigned prefix = 0;
    for (unsigned c : indices) {
        if (!have) {
            prefix = c;
            have = true;
            continue;
        }
        // Extends the current string as long as the table knows it. For the indices 3, 3, 3, 3 the
        // second emits 3 and adds entry 6 for "3 3"; the third finds 6 and makes it the prefix;
        // the fourth emits 6 and adds entry 7.
        auto found = table.find({prefix, c});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            table[{prefix, c}] = next++;
        }
        // The clear code goes out at the current width, 12 bits, and by put rather than emit
        // because it adds no entry. The index c has not been written yet, so it still becomes the
        // prefix and starts the first string of the fresh table.
        if (next == 4096 && clearWhenFull) {
            out.put(clear, width);
            table.clear();
            next = clear + 2;
            width = codeSize + 1;
        }
        prefix = c;
    }
    // The last string is still pending after the loop. With no indices there is none, and the data
    // is just the clear code and the end code.
    if (have)
        emit(prefix);
    // Uses the width as the last emit left it, so the end code is widened too if that code made
    // the table outgrow the old width.
    out.put(clear + 1, width);
    return out.finish();
}

// Codes given one by one with their widths.
Bytes codes(std::initializer_list<std::pair<unsigned, unsigned>> list)
{
    BitWriter out;
    for (auto const& c : list)
        out.put(c.first, c.second);
    return out.finish();
}

// Puts a length byte before each run of at most 255 bytes and a zero length after the last. 300
// bytes become blocks of 255 and 45; empty data gives the zero alone.
Bytes subBlocks(Bytes const& data)
{
    Bytes b;
    for (std::size_t at = 0; at < data.size(); at += 255) {
        std::size_t const n = std::min<std::size_t>(255, data.size() - at);
        b.push_back(static_cast<unsigned char>(n));
        b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
            data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    b.push_back(0);
    return b;
}

// A colour table of red, green, blue entries, its size a power of two (the flags' low bits).
Bytes table(std::vector<Pixel> const& colors)
{
    Bytes b;
    for (Pixel const& c : colors)
        b.insert(b.end(),
            {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g), static_cast<unsigned char>(c.b)});
    return b;
}

// Finds the smallest n for which 2 << n reaches the number of entries: 2 gives 0, 4 gives 1, 256
// gives 7. The table is written without padding, so a count that is not a power of two would
// announce more entries than follow.
unsigned sizeBits(std::size_t entries)
{
    unsigned bits = 0;
    while ((std::size_t{2} << bits) < entries)
        ++bits;
    return bits;
}

// A GIF file built part by part, in file order.
struct Gif {
    Bytes bytes;

    // Writes 6 bytes of signature and 7 of screen description, then three per colour; with kFour
    // that makes 13 + 12 = 25 bytes, which the truncation offsets below rely on. An empty table
    // leaves the flag 0x80 off. The version must have at least three characters.
    Gif(unsigned width, unsigned height, std::vector<Pixel> const& global = {}, char const* version = "89a")
    {
        bytes = {'G', 'I', 'F', static_cast<unsigned char>(version[0]), static_cast<unsigned char>(version[1]),
            static_cast<unsigned char>(version[2])};
        put16(bytes, width);
        put16(bytes, height);
        bytes.push_back(static_cast<unsigned char>(global.empty() ? 0 : 0x80 | sizeBits(global.size())));
        bytes.push_back(1); // background index: ignored
        bytes.push_back(0); // aspect ratio
        append(table(global));
    }
    // A graphic control extension; a negative index sets no transparency.
    Gif& control(int transparent)
    {
        // The four counted bytes are the flags, whose low bit makes the index count, a delay of 10
        // in two bytes, and the index. A negative argument clears that bit, so control(-1) after
        // control(1) withdraws the transparency.
        return append({0x21, 0xF9, 4, static_cast<unsigned char>(transparent >= 0 ? 1 : 0), 10, 0,
            static_cast<unsigned char>(transparent >= 0 ? transparent : 0), 0});
    }
    Gif& comment(std::string const& text)
    {
        append({0x21, 0xFE});
        return append(subBlocks(Bytes(text.begin(), text.end())));
    }
    // Ten bytes and then the local table, if there is one. Sizes and offsets are written as given,
    // with no check against the screen, so cases can place an image outside it or give it zero
    // width.
    Gif& descriptor(unsigned left, unsigned top, unsigned width, unsigned height, std::vector<Pixel> const& local = {},
        bool interlaced = false)
    {
        bytes.push_back(0x2C);
        put16(bytes, left);
        put16(bytes, top);
        put16(bytes, width);
        put16(bytes, height);
        bytes.push_back(
            static_cast<unsigned char>((local.empty() ? 0 : 0x80 | sizeBits(local.size())) | (interlaced ? 0x40 : 0)));
        return append(table(local));
    }
    // The LZW code size and the data in sub-blocks.
    Gif& data(unsigned codeSize, Bytes const& codes)
    {
        bytes.push_back(static_cast<unsigned char>(codeSize));
        return append(subBlocks(codes));
    }
    // The number of indices need not match width times height, which lets a case supply more
    // pixels than the image holds.
    Gif& image(unsigned left, unsigned top, unsigned width, unsigned height, std::vector<unsigned> const& indices,
        std::vector<Pixel> const& local = {}, bool interlaced = false, unsigned codeSize = 2)
    {
        descriptor(left, top, width, height, local, interlaced);
        return data(codeSize, lzw(indices, codeSize));
    }
    Gif& trailer() { return append({0x3B}); }
    Gif& append(Bytes const& more)
    {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // Lets a chain of calls stand where Bytes is wanted. It returns a copy, which matters because
    // the builder methods return a reference to what is usually a temporary, gone at the end of
    // the statement.
    operator Bytes() const { return bytes; }
};

// Indices 0 to 3 in the cases mean red, green, blue and white wherever this table applies.
std::vector<Pixel> const kFour = {kRed, kGreen, kBlue, kWhite};

// The whole message expected of the exception, with the decoder's own reason in quotes.
std::string detail(char const* text)
{
    return std::string("Failed to decode GIF image: \"") + text + "\"";
}

// Hands over a local copy that goes out of scope on return, so what the tests read from the image
// afterwards must not depend on the file's bytes. An exception from construct passes through to
// the caller.
void load(G_Image& image, Bytes const& file)
{
    auto copy = exactCopy(file, file.size());
    image.construct(G_Image::GIF, copy.get(), static_cast<int>(file.size()));
}

// Width and height are those of the resulting picture, which can differ from the image block's
// own. Pixels run row by row from the top, width times height of them.
struct Case {
    char const* name;
    Bytes file;
    int width, height;
    std::vector<Pixel> pixels;
    bool alpha;
};

// The indices of a pattern that fills a whole table of 12-bit codes: a slowly growing
// sequence of four values, so that its strings keep being new.
std::vector<unsigned> longPattern(std::size_t count)
{
    std::vector<unsigned> v;
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < count; ++i) {
        // The multiplication wraps modulo 2^32, and the fixed starting state gives the same
        // indices on each run. Bits 16 and 17 of the state are the index: the first state is
        // 1103527590, which gives 2.
        state = state * 1103515245u + 12345u;
        v.push_back((state >> 16) & 3u);
    }
    return v;
}

// Each index must be below 4, as it is used on kFour unchecked.
std::vector<Pixel> colorsOf(std::vector<unsigned> const& indices)
{
    std::vector<Pixel> p;
    for (unsigned i : indices)
        p.push_back(kFour[i]);
    return p;
}

std::vector<Case> decodeCases()
{
    std::vector<unsigned> const rows10 = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
    std::vector<unsigned> const pattern = longPattern(40000);
    // Complete at this point; the last case below drops its final byte, which is the trailer.
    Bytes cut = Gif(2, 2, kFour).image(0, 0, 2, 2, {1, 2, 3, 0}).trailer();
    // Only the clear code and the first index: the others are left unset.
    Bytes early = Gif(2, 2, kFour).descriptor(0, 0, 2, 2).data(2, codes({{4, 3}, {1, 3}}));
    // Alpha is expected when a transparency index is set, used or not, and when some pixel of the
    // picture is never written; an index without a colour gives opaque black and no alpha. In the
    // ten-row interlaced case the stored rows land on rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, so the
    // fourth stored index, 3, makes row 2 white. In the case of runs, the second code is 6 while
    // the reader has so far seen only one code and has no entry 6 yet.
    return {
        {"GIF87a, a global table", Gif(2, 2, kFour, "87a").image(0, 0, 2, 2, {0, 1, 2, 3}).trailer(), 2, 2,
            {kRed, kGreen, kBlue, kWhite}, false},
        {"a transparency index gives (0, 0, 0, 0)", Gif(3, 1, kFour).control(1).image(0, 0, 3, 1, {0, 1, 2}).trailer(),
            3, 1, {kRed, kClear, kBlue}, true},
        {"a transparency index no pixel uses still gives the alpha flag",
            Gif(2, 1, kFour).control(3).image(0, 0, 2, 1, {0, 1}).trailer(), 2, 1, {kRed, kGreen}, true},
        {"the last control extension before the image counts",
            Gif(2, 1, kFour).control(1).control(-1).image(0, 0, 2, 1, {0, 1}).trailer(), 2, 1, {kRed, kGreen}, false},
        {"comments are skipped", Gif(1, 1, kFour).comment("made by hand").image(0, 0, 1, 1, {2}).trailer(), 1, 1,
            {kBlue}, false},
        {"a local table stands in for the global one",
            Gif(2, 1, kFour).image(0, 0, 2, 1, {0, 1}, {kWhite, kBlue}).trailer(), 2, 1, {kWhite, kBlue}, false},
        {"interlaced: rows 0 and 8, then 4, then 2 and 6, then the odd ones",
            Gif(1, 10, kFour).image(0, 0, 1, 10, rows10, {}, true).trailer(), 1, 10,
            {kRed, kGreen, kWhite, kBlue, kBlue, kWhite, kRed, kRed, kGreen, kGreen}, false},
        {"interlaced, three rows", Gif(1, 3, kFour).image(0, 0, 1, 3, {0, 1, 2}, {}, true).trailer(), 1, 3,
            {kRed, kBlue, kGreen}, false},
        {"an image inside the screen: the rest is (0, 0, 0, 0)", Gif(3, 2, kFour).image(1, 1, 2, 1, {2, 3}).trailer(),
            3, 2, {kClear, kClear, kClear, kClear, kBlue, kWhite}, true},
        {"an image beyond the screen widens it", Gif(1, 1, kFour).image(1, 0, 1, 2, {0, 1}).trailer(), 2, 2,
            {kClear, kRed, kClear, kGreen}, true},
        {"an index without a table entry is opaque black",
            Gif(2, 1, {kRed, kGreen}).image(0, 0, 2, 1, {1, 3}).trailer(), 2, 1, {kGreen, kBlack}, false},
        {"no table at all", Gif(2, 1).image(0, 0, 2, 1, {1, 3}).trailer(), 2, 1, {kBlack, kBlack}, false},
        {"runs of one index use the code the table does not have yet",
            Gif(8, 1, kFour).image(0, 0, 8, 1, {3, 3, 3, 3, 3, 3, 3, 1}).trailer(), 8, 1,
            {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kGreen}, false},
        {"code size 8", Gif(3, 1, kFour).image(0, 0, 3, 1, {3, 2, 1}, {}, false, 8).trailer(), 3, 1,
            {kWhite, kBlue, kGreen}, false},
        {"code size 11: indices past 255 have no entry",
            Gif(3, 1, kFour).descriptor(0, 0, 3, 1).data(11, lzw({1, 2000, 300}, 11)).trailer(), 3, 1,
            {kGreen, kBlack, kBlack}, false},
        {"a clear code in the middle",
            Gif(4, 1, kFour)
                .descriptor(0, 0, 4, 1)
                .data(2, codes({{4, 3}, {0, 3}, {4, 3}, {1, 3}, {2, 3}, {5, 3}}))
                .trailer(),
            4, 1, {kRed, kGreen, kBlue, kClear}, true},
        {"data that ends early leaves the rest (0, 0, 0, 0) without an error", early, 2, 2,
            {kGreen, kClear, kClear, kClear}, true},
        {"pixels past the image's end are not used", Gif(2, 1, kFour).image(0, 0, 2, 1, {0, 1, 2, 3, 2, 1}).trailer(),
            2, 1, {kRed, kGreen}, false},
        {"a later image of an animation is not read",
            Gif(2, 1, kFour).image(0, 0, 2, 1, {0, 1}).control(0).image(0, 0, 2, 1, {3, 3}).trailer(), 2, 1,
            {kRed, kGreen}, false},
        {"a table full of 12-bit codes, started again when full",
            Gif(200, 200, kFour).image(0, 0, 200, 200, pattern).trailer(), 200, 200, colorsOf(pattern), false},
        {"a table full of 12-bit codes, kept full",
            Gif(200, 200, kFour).descriptor(0, 0, 200, 200).data(2, lzw(pattern, 2, false)).trailer(), 200, 200,
            colorsOf(pattern), false},
        {"the trailer may be missing", Bytes(cut.begin(), cut.end() - 1), 2, 2, {kGreen, kBlue, kWhite, kRed}, false},
    };
}

} // namespace

TEST(GifReader, DecodesEveryLayout)
{
    for (Case const& k : decodeCases()) {
        SCOPED_TRACE(k.name);
        CounterCheck counters;
        {
            G_Image image;
            load(image, k.file);
            EXPECT_TRUE(image.isConstructed());
            EXPECT_EQ(image.width(), k.width);
            EXPECT_EQ(image.height(), k.height);
            EXPECT_EQ(image.containsAlphaChannel(), k.alpha);
            // Compared as a whole, so a failure reports only that the pixels differ, not the 40000
            // values of the largest cases.
            EXPECT_TRUE(pixelsOf(image) == k.pixels);
        }
        // Checked after the inner block, once the image is destroyed, so that what it held has
        // been given back.
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(GifReader, RefusesWithTheirTextsBeforeAllocating)
{
    Bytes const good = Gif(2, 2, kFour).image(0, 0, 2, 2, {0, 1, 2, 3}).trailer();
    Bytes const header = Gif(2, 2, kFour);
    // The offsets used with this count from the file's start: 9 falls inside the screen
    // description, 13 + 11 is one byte short of the global table, and descriptorAt + 10 ends just
    // where the code size should follow.
    auto cutAfter = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)); };
    std::size_t const descriptorAt = header.size();
    Bytes const withComment = Gif(2, 2, kFour).comment("a comment");
    Bytes const withLocalTable = Gif(2, 2).descriptor(0, 0, 2, 2, kFour);
    struct Refusal {
        char const* name;
        Bytes file;
        char const* text;
    } const refusals[] = {
        {"no data", {}, "Not a GIF file"},
        {"five bytes", {'G', 'I', 'F', '8', '9'}, "Not a GIF file"},
        {"GIF88a", Gif(2, 2, kFour, "88a").image(0, 0, 2, 2, {0, 1, 2, 3}), "Not a GIF file"},
        {"a signature in lower case", Gif(2, 2, kFour, "89A").image(0, 0, 2, 2, {0, 1, 2, 3}), "Not a GIF file"},
        {"the screen cut short", cutAfter(9), "Truncated file"},
        {"the global table cut short", cutAfter(13 + 11), "Truncated file"},
        {"nothing after the global table", header, "Truncated file"},
        {"an extension cut short", Bytes(withComment.begin(), withComment.end() - 3), "Truncated file"},
        {"the descriptor cut short", cutAfter(descriptorAt + 5), "Truncated file"},
        {"no code size", cutAfter(descriptorAt + 10), "Truncated file"},
        {"a local table cut short", Bytes(withLocalTable.begin(), withLocalTable.end() - 1), "Truncated file"},
        {"the trailer before any image", Gif(2, 2, kFour).trailer(), "No image before the trailer"},
        {"a block of another kind", Gif(2, 2, kFour).append({0x00}), "Unknown block"},
        {"width 0", Gif(2, 2, kFour).image(0, 0, 0, 2, {}), "Image of zero width or height"},
        {"height 0", Gif(2, 2, kFour).image(0, 0, 2, 0, {}), "Image of zero width or height"},
        {"code size 1", Gif(2, 2, kFour).descriptor(0, 0, 2, 2).data(1, {0}), "LZW code size outside 2 to 11"},
        {"code size 12", Gif(2, 2, kFour).descriptor(0, 0, 2, 2).data(12, {0}), "LZW code size outside 2 to 11"},
    };
    for (Refusal const& r : refusals) {
        SCOPED_TRACE(r.name);
        CounterCheck counters;
        G_Image image;
        EXPECT_EQ(raisedMessage<G_ImageLoaderException_GIFDecode>([&] { load(image, r.file); }), detail(r.text));
        EXPECT_FALSE(image.isConstructed());
        // Stricter than a balance check: these faults must be found before any counted block is
        // taken, not merely cleaned up afterwards.
        EXPECT_EQ(counters.newBlocks(), 0);
    }
}

// A code past the table's next entry is found while decoding: everything taken goes back.
TEST(GifReader, RefusesACodePastTheTablesNextEntry)
{
    // After a clear code there is no previous string to extend, so even 6 is refused as the first
    // code. After one index, 6 would be valid, as in a run of one colour, but 7 is not.
    struct Refusal {
        char const* name;
        Bytes codes;
    } const refusals[] = {
        // Code size 2: clear 4, end 5, the first entry 6.
        {"the next entry right after a clear code", codes({{4, 3}, {6, 3}})},
        {"past the next entry", codes({{4, 3}, {1, 3}, {7, 3}})},
        // Three codes make two entries, and the next entry (8) widens the codes to 4 bits.
        {"past it after several entries", codes({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {9, 4}})},
    };
    for (Refusal const& r : refusals) {
        SCOPED_TRACE(r.name);
        CounterCheck counters;
        {
            G_Image image;
            // Sixteen pixels are wanted and at most three are supplied before the bad code, so the
            // image is still unfinished when it arrives.
            Bytes const file = Gif(4, 4, kFour).descriptor(0, 0, 4, 4).data(2, r.codes).trailer();
            EXPECT_EQ(raisedMessage<G_ImageLoaderException_GIFDecode>([&] { load(image, file); }),
                detail("LZW code past the table's next entry"));
            EXPECT_FALSE(image.isConstructed());
        }
        EXPECT_TRUE(counters.balanced());
    }
}

TEST(GifReader, EveryPrefixGivesTheErrorOrASoundImage)
{
    for (Case const& k : decodeCases()) {
        // Leaves out the two 200 by 200 cases, whose compressed data is far longer; the sweep is
        // for the small files.
        if (k.file.size() > 2000)
            continue;
        SCOPED_TRACE(k.name);
        // A prefix that loads must still have the full size, since the size comes before the image
        // data; its pixels are not compared because the missing ones stay unset. A refused prefix
        // shorter than the six-byte signature is no GIF at all, and from six bytes on it is a
        // truncated one.
        sweepPrefixes<G_ImageLoaderException_GIFDecode>(
            G_Image::GIF, k.file,
            [&](std::size_t, G_Image& image) {
                EXPECT_EQ(image.width(), k.width);
                EXPECT_EQ(image.height(), k.height);
            },
            [](std::size_t length, std::string const& message) {
                EXPECT_EQ(message, detail(length < 6 ? "Not a GIF file" : "Truncated file"));
            });
    }
}

TEST(GifReader, EveryFlippedByteGivesAnErrorOrASoundImage)
{
    // Sizes are 16-bit fields, so one changed byte can announce tens of thousands of rows or
    // columns. The limit of 65536 pixels stays well above the small cases swept here and keeps
    // such files from demanding huge pictures.
    PixelLimit limit(1 << 16);
    for (Case const& k : decodeCases()) {
        if (k.file.size() > 2000)
            continue;
        SCOPED_TRACE(k.name);
        expectEveryFlippedByteLoadsOrIsRefused<G_ImageLoaderException_GIFDecode>(G_Image::GIF, k.file);
    }
}

TEST(GifReader, HoldsTheScreenToThePixelLimitBeforeAllocating)
{
    // The image is only 2 by 2, so the 7 by 5 expected here shows that the screen's size is what
    // counts. In the second call the size is offset plus extent: 300 + 1 by 200 + 1.
    expectLimitRefusesThenAdmits(G_Image::GIF, Bytes(Gif(7, 5, kFour).image(0, 0, 2, 2, {0, 1, 2, 3}).trailer()), 7, 5);
    // An image beyond the screen is held to the limit with the screen it widens.
    expectLimitRefusesThenAdmits(G_Image::GIF, Bytes(Gif(1, 1, kFour).image(300, 200, 1, 1, {0}).trailer()), 301, 201);
}

// The samples made by samples/recipes/gif.sh. Each hash is of the first frame as Pillow
// decodes it (Image.open(FILE).convert("RGBA") as blue, green, red, alpha bytes, with its
// transparent pixels taken as (0, 0, 0, 0)). The ImageMagick roses have the pixels of the
// 256-colour PCX sample.
TEST(GifReader, TheSamplesLoadAsPillowDecodesThem)
{
    // The plain, interlaced and animated roses share one hash, as the same first picture must come
    // out of each layout.
    expectFingerprints({
        {"logo-pillow-animation.gif", 80, 60, 0xb14ce25597e0f039u},
        {"logo-transparent.gif", 80, 60, 0x67e6eda460af3ff4u},
        {"rose-animation.gif", 70, 46, 0xfd7d278e0dbe37aau},
        {"rose-giflib-local.gif", 80, 56, 0x56b87f11137bb66du},
        {"rose-interlaced.gif", 70, 46, 0xfd7d278e0dbe37aau},
        {"rose-pillow.gif", 70, 46, 0xd82020076d2d6d7au},
        {"rose.gif", 70, 46, 0xfd7d278e0dbe37aau},
    });
    struct Flag {
        char const* file;
        bool alpha;
    } const flags[] = {
        {"logo-transparent.gif", true},
        {"rose-giflib-local.gif", true},
        {"rose.gif", false},
        {"rose-animation.gif", false},
    };
    for (Flag const& f : flags) {
        // Loads by file name through the constructor, unlike the tests above, which pass bytes in
        // memory together with the GIF type.
        G_Image image((std::string(GIMAGE_SOURCE_DIR) + "/samples/" + f.file).c_str());
        EXPECT_EQ(image.containsAlphaChannel(), f.alpha) << f.file;
    }
}

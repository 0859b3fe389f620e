// BC7 block decoding.
//
// A block is 128 bits in one of eight modes, which differ in their number of subsets, the
// widths of their fields and the index sets they have (the table kModes). The order of the
// fields is written once, as readFields, which reads them from the block's bit stream one
// after the other.
//
// Two paths give byte-identical pixels. The portable one reads each block so, in stream
// order, builds each subset's palette of pixel words and writes each pixel from it. The
// SSSE3 one, chosen at run time, learns where each field lies by running readFields over
// positions instead of bits; it keeps each channel's palette of up to 16 entries in one
// register, so that one byte shuffle looks a channel up for all 16 pixels of the block at
// once, and gathers the endpoint fields with byte shuffles too, shifting each by its own
// amount through multiplications. Both read the index runs the same way (widenIndices).
//
// Each mode is decoded by code instantiated for it, so that every field position and width
// is a constant, and the blocks of a row are decoded mode by mode (SortedByMode), since a
// jump on each block's mode would mostly be mispredicted.
#include "codecs/bc7.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace gi {

namespace {

// ---- the format's tables ----

enum class PBits { None, PerEndpoint, PerSubset };

struct Mode {
    int subsets;
    int partitionBits;
    int rotationBits;
    int selectorBits;
    int colorBits;
    int alphaBits; // 0: the mode has no alpha, which is then 255
    PBits pBits;
    int indexBits;
    int secondaryIndexBits; // 0: one index set for colour and alpha
};

constexpr Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, PBits::PerEndpoint, 3, 0},
    {2, 6, 0, 0, 6, 0, PBits::PerSubset, 3, 0},
    {3, 6, 0, 0, 5, 0, PBits::None, 2, 0},
    {2, 6, 0, 0, 7, 0, PBits::PerEndpoint, 2, 0},
    {1, 0, 2, 1, 5, 6, PBits::None, 2, 3},
    {1, 0, 2, 0, 7, 8, PBits::None, 2, 2},
    {1, 0, 0, 0, 7, 7, PBits::PerEndpoint, 4, 0},
    {2, 6, 0, 0, 5, 5, PBits::PerEndpoint, 2, 0},
};

// The two-subset partitions: bit i is the subset of pixel i (row by row from the top left).
constexpr std::uint16_t kTwoSubsets[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, //
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000, //
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, //
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, //
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, //
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, //
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C, //
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22, //
};

// The three-subset partitions: bits 2i and 2i + 1 are the subset of pixel i.
constexpr std::uint32_t kThreeSubsets[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050, //
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250, //
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500, //
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200, //
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50, //
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600, //
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000, //
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254, //
};

// The anchor pixel of subset 1 of each two-subset partition; subset 0's is pixel 0.
constexpr std::uint8_t kTwoSubsetAnchors[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, //
    15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2, //
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6, //
    6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15, //
};

// The anchor pixels of subsets 1 and 2 of each three-subset partition.
constexpr std::uint8_t kThreeSubsetAnchors[64][2] = {
    {3, 15}, {3, 8}, {15, 8}, {15, 3}, {8, 15}, {3, 15}, {15, 3}, {15, 8}, //
    {8, 15}, {8, 15}, {6, 15}, {6, 15}, {6, 15}, {5, 15}, {3, 15}, {3, 8}, //
    {3, 15}, {3, 8}, {8, 15}, {15, 3}, {3, 15}, {3, 8}, {6, 15}, {10, 8}, //
    {5, 3}, {8, 15}, {8, 6}, {6, 10}, {8, 15}, {5, 15}, {15, 10}, {15, 8}, //
    {8, 15}, {15, 3}, {3, 15}, {5, 10}, {6, 10}, {10, 8}, {8, 9}, {15, 10}, //
    {15, 6}, {3, 15}, {15, 8}, {5, 15}, {15, 3}, {15, 6}, {15, 6}, {15, 8}, //
    {3, 15}, {15, 3}, {5, 15}, {5, 15}, {5, 15}, {8, 15}, {5, 15}, {10, 15}, //
    {5, 15}, {10, 15}, {8, 15}, {13, 15}, {15, 3}, {12, 15}, {3, 15}, {3, 8}, //
};

// The interpolation weights, out of 64, of 2-, 3- and 4-bit indices.
constexpr std::uint8_t kWeights[3][16] = {
    {0, 21, 43, 64},
    {0, 9, 18, 27, 37, 46, 55, 64},
    {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64},
};

constexpr int weight(int indexBits, int index)
{
    return kWeights[indexBits - 2][index];
}

// The subset of every pixel of every partition, one byte per pixel, for both paths.
struct SubsetBytes {
    alignas(16) std::uint8_t pixels[64][16];
};

constexpr SubsetBytes makeSubsetBytes(int subsets)
{
    SubsetBytes result{};
    for (int p = 0; p < 64; ++p)
        for (int i = 0; i < 16; ++i)
            result.pixels[p][i] = static_cast<std::uint8_t>(
                subsets == 2 ? (kTwoSubsets[p] >> i) & 1u : (kThreeSubsets[p] >> (2 * i)) & 3u);
    return result;
}

constexpr SubsetBytes kTwoSubsetBytes = makeSubsetBytes(2);
constexpr SubsetBytes kThreeSubsetBytes = makeSubsetBytes(3);

// The mode of a block from its first byte: the number of zero bits below the lowest one; 8
// when the byte is zero, the reserved mode.
struct ModeOfByte {
    std::uint8_t mode[256];
};

constexpr ModeOfByte makeModeOfByte()
{
    ModeOfByte result{};
    for (int b = 0; b < 256; ++b) {
        int m = 0;
        while (m < 8 && ((b >> m) & 1) == 0)
            ++m;
        result.mode[b] = static_cast<std::uint8_t>(m);
    }
    return result;
}

constexpr ModeOfByte kModeOfByte = makeModeOfByte();

// ---- the block, field by field ----

// The fields before the indices, as a block stores them. Endpoint e (0 or 1) of subset s in
// channel c (0 red, 1 green, 2 blue, 3 alpha) is endpoint[s][e][c]; a p-bit shared by a
// subset's two endpoints stands in both.
struct StoredFields {
    unsigned partition;
    unsigned rotation;
    unsigned selector;
    unsigned endpoint[3][2][4];
    unsigned pBit[3][2];
};

// The layout of a block, written once, in the order of the stream: the mode's bits, the
// partition, the rotation, the index selector, the endpoints (every red field, then every
// green, then blue, then alpha), the p-bits. The indices follow (IndexRuns). `bits` is the
// block's stream; the SSSE3 path reads the same order through FieldPositions to learn where
// each field lies. Every field of the mode's subsets is set; a mode without p-bits has
// p-bits 0.
template <int mode, typename Stream> constexpr void readFields(Stream& bits, StoredFields& f)
{
    constexpr Mode m = kModes[mode];
    bits.take(mode + 1);
    f.partition = bits.take(m.partitionBits);
    f.rotation = bits.take(m.rotationBits);
    f.selector = bits.take(m.selectorBits);
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < m.subsets; ++s)
            for (int e = 0; e < 2; ++e)
                f.endpoint[s][e][c] = bits.take(m.colorBits);
    for (int s = 0; s < m.subsets; ++s)
        for (int e = 0; e < 2; ++e)
            f.endpoint[s][e][3] = bits.take(m.alphaBits);
    for (int s = 0; s < m.subsets; ++s) {
        if (m.pBits == PBits::PerEndpoint) {
            f.pBit[s][0] = bits.take(1);
            f.pBit[s][1] = bits.take(1);
        } else {
            f.pBit[s][0] = f.pBit[s][1] = m.pBits == PBits::PerSubset ? bits.take(1) : 0;
        }
    }
}

// The indices: 16 of the mode's index width, pixel 0 first, of which the first pixel of each
// subset (its anchor) has one bit fewer, its top bit being always zero; then, for modes 4 and
// 5, the 16 of the second index set, pixel 0 with one bit fewer.
constexpr int primaryIndexBits(int mode)
{
    return 16 * kModes[mode].indexBits - kModes[mode].subsets;
}

constexpr int secondaryIndexBits(int mode)
{
    return kModes[mode].secondaryIndexBits > 0 ? 16 * kModes[mode].secondaryIndexBits - 1 : 0;
}

// Eight bytes as a little-endian number (the block decoders run on little-endian hosts only).
inline std::uint64_t le64(unsigned char const* p)
{
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// A block's 128 bits.
struct Bits128 {
    std::uint64_t low;
    std::uint64_t high;

    explicit Bits128(unsigned char const* block)
        : low(le64(block))
        , high(le64(block + 8))
    {
    }

    // `count` bits (at most 64) from bit `offset` on.
    std::uint64_t get(int offset, int count) const
    {
        std::uint64_t value;
        if (offset >= 64) {
            value = high >> (offset - 64);
        } else {
            value = low >> offset;
            if (offset > 0 && offset + count > 64)
                value |= high << (64 - offset);
        }
        return count >= 64 ? value : value & ((std::uint64_t(1) << count) - 1);
    }
};

// A block's bits as a stream, read from bit 0 of byte 0 upwards; a field's first bit is its
// lowest. Every field's width is fixed by the mode, so that where the kernel of a mode is
// compiled each position is a constant and each field one shift and mask.
class BitStream {
public:
    explicit BitStream(unsigned char const* block)
        : m_bits(block)
    {
    }

    // The next field of `count` bits, at most 32.
    unsigned take(int count) { return static_cast<unsigned>(takeRun(count)); }

    // The next `count` bits, at most 64: a run of indices.
    std::uint64_t takeRun(int count)
    {
        std::uint64_t const value = count == 0 ? 0 : m_bits.get(m_position, count);
        m_position += count;
        return value;
    }

private:
    Bits128 m_bits;
    int m_position = 0;
};

// A stream that gives each field's position in the block instead of its bits.
struct FieldPositions {
    int position = 0;
    constexpr unsigned take(int count)
    {
        int const start = position;
        position += count;
        return static_cast<unsigned>(start);
    }
};

// Where the fields of each mode lie: the positions of StoredFields, and where the indices
// begin.
struct FieldLayout {
    StoredFields at;
    int indexStart;
};

template <int mode> constexpr FieldLayout layoutOf()
{
    FieldPositions positions;
    FieldLayout layout{};
    readFields<mode>(positions, layout.at);
    layout.indexStart = positions.position;
    return layout;
}

constexpr FieldLayout kFieldLayouts[8] = {
    layoutOf<0>(),
    layoutOf<1>(),
    layoutOf<2>(),
    layoutOf<3>(),
    layoutOf<4>(),
    layoutOf<5>(),
    layoutOf<6>(),
    layoutOf<7>(),
};

// Every mode's fields fill the block exactly.
constexpr bool fieldsFillTheBlock()
{
    for (int mode = 0; mode < 8; ++mode)
        if (kFieldLayouts[mode].indexStart + primaryIndexBits(mode) + secondaryIndexBits(mode) != 128)
            return false;
    return true;
}
static_assert(fieldsFillTheBlock(), "the mode table does not describe 128-bit blocks");

// Puts a zero bit in where `below` ends (below holds the bits under the new one), moving the
// bits from there up by one: the missing top bit of an anchor's index.
inline std::uint64_t insertZeroBit(std::uint64_t bits, std::uint64_t below)
{
    return (bits & below) | ((bits & ~below) << 1);
}

constexpr std::uint64_t bitsBelow(int position)
{
    return (std::uint64_t(1) << position) - 1;
}

// For every partition and index width (2 or 3 bits), the bits below each anchor's top index
// bit after anchor pixel 0 and the anchors before it have had theirs put in: the anchors of
// subsets 1 and 2 in rising order of pixel. Worked out once, so that widening an index run
// takes no shift by a variable count.
struct AnchorMasks {
    std::uint64_t two[64][2];
    std::uint64_t three[64][2][2];
};

constexpr AnchorMasks makeAnchorMasks()
{
    AnchorMasks result{};
    for (int p = 0; p < 64; ++p) {
        for (int w = 2; w <= 3; ++w) {
            result.two[p][w - 2] = bitsBelow(kTwoSubsetAnchors[p] * w + w - 1);
            int a = kThreeSubsetAnchors[p][0];
            int b = kThreeSubsetAnchors[p][1];
            int first = a < b ? a : b;
            int second = a < b ? b : a;
            result.three[p][w - 2][0] = bitsBelow(first * w + w - 1);
            result.three[p][w - 2][1] = bitsBelow(second * w + w - 1);
        }
    }
    return result;
}

constexpr AnchorMasks kAnchorMasks = makeAnchorMasks();

// The index runs of a block, each as the stream holds it and then with every anchor's
// missing top bit put back as a zero, so that index i of a run of w-bit indices is bits w i
// to w i + w - 1. Both paths read the indices so: taken one by one, their widths would
// change with the partition, and no position would be a constant.
struct IndexRuns {
    std::uint64_t primary;
    std::uint64_t secondary;
};

template <int mode> inline IndexRuns widenIndices(std::uint64_t primary, std::uint64_t secondary, unsigned partition)
{
    constexpr Mode m = kModes[mode];
    constexpr int w = m.indexBits;
    // Anchors in rising order of pixel, so that each insertion lands where the run already
    // has its final layout.
    primary = insertZeroBit(primary, bitsBelow(w - 1));
    if (m.subsets == 2) {
        primary = insertZeroBit(primary, kAnchorMasks.two[partition][w - 2]);
    } else if (m.subsets == 3) {
        primary = insertZeroBit(primary, kAnchorMasks.three[partition][w - 2][0]);
        primary = insertZeroBit(primary, kAnchorMasks.three[partition][w - 2][1]);
    }
    if (m.secondaryIndexBits > 0)
        secondary = insertZeroBit(secondary, bitsBelow(m.secondaryIndexBits - 1));
    return {primary, secondary};
}

// An endpoint field with its p-bit, if any, as its lowest bit, widened to 8 bits: the value
// moves to the top of the byte and its own top bits are repeated below it. A channel without
// a field (the alpha of modes 0 to 3) is 255.
constexpr std::uint32_t widenEndpoint(unsigned value, int width, bool hasPBit, unsigned pBit)
{
    if (width == 0)
        return 255;
    if (hasPBit) {
        value = (value << 1) | pBit;
        ++width;
    }
    value <<= 8 - width;
    return value | (value >> width);
}

// Transparent black for the reserved mode.
inline void writeReserved(G_Color* out, std::ptrdiff_t stride)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            storePixel(out + y * stride + x, 0u);
}

// ---- the portable path ----

// Where channel c (red, green, blue, alpha) lies in a pixel word 0xAARRGGBB.
constexpr int kChannelShift[4] = {16, 8, 0, 24};

// Interpolates two pixel words channel by channel, ((64 - w) e0 + w e1 + 32) / 64 in each,
// two channels at a time in 16-bit lanes, which the sums never overflow.
inline std::uint32_t interpolateWords(std::uint32_t e0, std::uint32_t e1, std::uint32_t w)
{
    std::uint32_t const lanes = 0x00FF00FFu;
    std::uint32_t even = (((64 - w) * (e0 & lanes) + w * (e1 & lanes) + 0x00200020u) >> 6) & lanes;
    std::uint32_t odd = (((64 - w) * ((e0 >> 8) & lanes) + w * ((e1 >> 8) & lanes) + 0x00200020u) >> 6) & lanes;
    return even | (odd << 8);
}

// Decodes a block as the format describes it: its fields in stream order, each subset's
// palette from its endpoints, then each pixel from its index.
template <int mode> struct PortableModeKernel {
    static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        constexpr Mode m = kModes[mode];
        constexpr bool hasPBits = m.pBits != PBits::None;
        constexpr bool twoIndexSets = m.secondaryIndexBits > 0;
        BitStream bits(block);
        StoredFields f;
        readFields<mode>(bits, f);
        std::uint64_t const primary = bits.takeRun(primaryIndexBits(mode));
        std::uint64_t const secondary = bits.takeRun(secondaryIndexBits(mode));
        IndexRuns const indices = widenIndices<mode>(primary, secondary, f.partition);

        // The endpoints as pixel words. Where the mode has a second index set, the colour
        // words and the alpha words are kept apart and a rotation is applied by moving the
        // rotated channel into the other set's byte, so that a pixel is the two words ORed.
        std::uint32_t ends[3][2];
        std::uint32_t alphaEnds[2] = {0, 0};
        int const rotated = twoIndexSets && f.rotation > 0 ? static_cast<int>(f.rotation) - 1 : 3;
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) {
                std::uint32_t word = 0;
                for (int c = 0; c < 3; ++c)
                    word |= widenEndpoint(f.endpoint[s][e][c], m.colorBits, hasPBits, f.pBit[s][e])
                        << kChannelShift[c == rotated ? 3 : c];
                std::uint32_t const alpha = widenEndpoint(f.endpoint[s][e][3], m.alphaBits, hasPBits, f.pBit[s][e])
                    << kChannelShift[rotated];
                if (twoIndexSets)
                    alphaEnds[e] = alpha;
                else
                    word |= alpha;
                ends[s][e] = word;
            }
        }

        if (!twoIndexSets) {
            constexpr int entries = 1 << m.indexBits;
            std::uint32_t palette[3][entries];
            for (int s = 0; s < m.subsets; ++s)
                for (int i = 0; i < entries; ++i)
                    palette[s][i] = interpolateWords(ends[s][0], ends[s][1], weight(m.indexBits, i));
            std::uint8_t const* subsets = m.subsets == 2 ? kTwoSubsetBytes.pixels[f.partition]
                : m.subsets == 3                         ? kThreeSubsetBytes.pixels[f.partition]
                                                         : nullptr;
            for (int i = 0; i < 16; ++i) {
                auto const index = static_cast<unsigned>(indices.primary >> (m.indexBits * i)) & (entries - 1);
                int const s = subsets != nullptr ? subsets[i] : 0;
                storePixel(out + (i / 4) * stride + i % 4, palette[s][index]);
            }
            return;
        }

        // Modes 4 and 5: one subset; the selector (mode 4 only) gives the colour the
        // secondary indices and the alpha the primary ones.
        bool const swapped = f.selector != 0;
        int const colorBits = swapped ? m.secondaryIndexBits : m.indexBits;
        int const alphaBits = swapped ? m.indexBits : m.secondaryIndexBits;
        std::uint64_t const colorIndices = swapped ? indices.secondary : indices.primary;
        std::uint64_t const alphaIndices = swapped ? indices.primary : indices.secondary;
        std::uint32_t colors[8];
        std::uint32_t alphas[8];
        for (int i = 0; i < (1 << colorBits); ++i)
            colors[i] = interpolateWords(ends[0][0], ends[0][1], weight(colorBits, i));
        for (int i = 0; i < (1 << alphaBits); ++i)
            alphas[i] = interpolateWords(alphaEnds[0], alphaEnds[1], weight(alphaBits, i));
        for (int i = 0; i < 16; ++i) {
            auto const c = static_cast<unsigned>(colorIndices >> (colorBits * i)) & ((1u << colorBits) - 1);
            auto const a = static_cast<unsigned>(alphaIndices >> (alphaBits * i)) & ((1u << alphaBits) - 1);
            storePixel(out + (i / 4) * stride + i % 4, colors[c] | alphas[a]);
        }
    }
};

// The blocks of a row sorted by mode: neighbouring blocks change mode as the encoder sees
// fit, and a jump to each block's mode is then mostly mispredicted, which costs more than
// the decoding of the simpler modes. Each chunk of a row is sorted into one list per mode
// first, and each list decoded in a loop of its own. The pixels are the same, since every
// block writes only its own.
template <typename Kernel> struct SortedByMode {
    static constexpr std::size_t kChunk = 256;

    template <int mode>
    static void run(
        unsigned char const* blocks, std::uint8_t const* list, int count, G_Color* out, std::ptrdiff_t stride)
    {
        for (int j = 0; j < count; ++j)
            Kernel::template block<mode>(blocks + 16 * std::size_t(list[j]), out + 4 * std::size_t(list[j]), stride);
    }

    static void row(unsigned char const* blocks, std::size_t count, G_Color* out, std::ptrdiff_t stride)
    {
        for (std::size_t start = 0; start < count; start += kChunk) {
            std::size_t const n = count - start < kChunk ? count - start : kChunk;
            unsigned char const* chunk = blocks + 16 * start;
            G_Color* chunkOut = out + 4 * start;
            std::uint8_t lists[9][kChunk];
            int counts[9] = {};
            for (std::size_t i = 0; i < n; ++i) {
                int const mode = kModeOfByte.mode[chunk[16 * i]];
                lists[mode][counts[mode]++] = static_cast<std::uint8_t>(i);
            }
            runEach(kAllModes, chunk, lists, counts, chunkOut, stride);
        }
    }

    // One block alone, for the edge blocks of the grid.
    static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        blockOf(kAllModes, kModeOfByte.mode[block[0]], block, out, stride);
    }

private:
    // The eight modes and the reserved one, 8.
    static constexpr std::make_integer_sequence<int, 9> kAllModes{};

    template <int... modes>
    static void runEach(std::integer_sequence<int, modes...>, unsigned char const* chunk,
        std::uint8_t const (*lists)[kChunk], int const* counts, G_Color* out, std::ptrdiff_t stride)
    {
        (run<modes>(chunk, lists[modes], counts[modes], out, stride), ...);
    }

    template <int... modes>
    static void blockOf(
        std::integer_sequence<int, modes...>, int mode, unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        (void)((mode == modes ? (Kernel::template block<modes>(block, out, stride), true) : false) || ...);
    }
};

struct PortableKernels {
    template <int mode> static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        if constexpr (mode < 8)
            PortableModeKernel<mode>::block(block, out, stride);
        else
            writeReserved(out, stride);
    }
};

struct PortableBc7 : SortedByMode<PortableKernels> {
    static constexpr std::size_t kBlockSize = kBc7BlockSize;
};

// ---- the SSSE3 path ----

#if GI_BLOCK_X86

// What the SSSE3 path reads as numbers, each at the position the layout gives it: the
// partition, the rotation, the selector and the widened index runs. The endpoints it gathers
// itself.
struct VectorFields {
    unsigned partition;
    unsigned rotation;
    unsigned selector;
    IndexRuns indices;
};

template <int mode> inline VectorFields readVectorFields(Bits128 const& bits)
{
    constexpr Mode m = kModes[mode];
    constexpr FieldLayout layout = kFieldLayouts[mode];
    VectorFields f;
    f.partition = static_cast<unsigned>(bits.get(static_cast<int>(layout.at.partition), m.partitionBits));
    f.rotation = static_cast<unsigned>(bits.get(static_cast<int>(layout.at.rotation), m.rotationBits));
    f.selector = static_cast<unsigned>(bits.get(static_cast<int>(layout.at.selector), m.selectorBits));
    std::uint64_t const primary = bits.get(layout.indexStart, primaryIndexBits(mode));
    std::uint64_t const secondary
        = m.secondaryIndexBits > 0 ? bits.get(layout.indexStart + primaryIndexBits(mode), secondaryIndexBits(mode)) : 0;
    f.indices = widenIndices<mode>(primary, secondary, f.partition);
    return f;
}

struct alignas(16) Bytes16 {
    std::uint8_t v[16];
};

struct alignas(16) Lanes16 {
    std::uint16_t v[8];
};

// The gathering of one register of up to eight endpoint fields, one per 16-bit lane: the
// shuffle brings the two block bytes that hold a field into its lane; multiplying by `align`
// moves the field to the top of the lane, dropping the bits above it, and the high half of
// the product with `width` (2 to the field width) brings it down, dropping the bits below.
// The p-bit of each lane's endpoint comes the same way. Then the value, p-bit included, is
// moved to the top of the byte by `left` and its top bits repeated below by `right`.
struct FieldRegister {
    Bytes16 gather;
    Lanes16 align;
    Lanes16 width;
    Bytes16 pGather;
    Lanes16 pAlign;
    Lanes16 left;
    Lanes16 right;
};

// Everything of one mode that the SSSE3 kernel takes from tables. The packed endpoint bytes
// of channel c lie in packed register `source[c]` from byte `base[c]`, subset s's two
// endpoints at bytes base + 2s and base + 2s + 1. A palette entry k of a channel (entry
// s x entries + i for index i of subset s) is interpolated from the pair that `pairs[c][h]`
// picks for it with the weights `weights[h]`, eight entries to a half h.
struct Ssse3Tables {
    int fieldRegisters;
    FieldRegister fields[3];
    int source[4];
    Bytes16 pairs[4][3];
    Bytes16 weights[3];
    // Modes 4 and 5 weight their colour and alpha entries by the index set that each takes.
    Bytes16 weights2;
    Bytes16 weights3;
};

constexpr std::uint16_t powerOfTwo(int exponent)
{
    return static_cast<std::uint16_t>(1u << exponent);
}

constexpr Ssse3Tables makeSsse3Tables(int mode)
{
    Mode const& m = kModes[mode];
    Ssse3Tables result{};
    int const perChannel = 2 * m.subsets;
    int const channelsPerRegister = 8 / perChannel;
    int const channels = m.alphaBits > 0 ? 4 : 3;
    result.fieldRegisters = (channels + channelsPerRegister - 1) / channelsPerRegister;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 16; ++k) {
            result.fields[r].gather.v[k] = 0x80;
            result.fields[r].pGather.v[k] = 0x80;
        }
    }
    for (int c = 0; c < channels; ++c) {
        int const r = c / channelsPerRegister;
        int const firstLane = (c % channelsPerRegister) * perChannel;
        result.source[c] = r / 2;
        for (int s = 0; s < m.subsets; ++s) {
            for (int e = 0; e < 2; ++e) {
                FieldRegister& f = result.fields[r];
                int const lane = firstLane + 2 * s + e;
                int const offset = static_cast<int>(kFieldLayouts[mode].at.endpoint[s][e][c]);
                int const width = c < 3 ? m.colorBits : m.alphaBits;
                f.gather.v[2 * lane] = static_cast<std::uint8_t>(offset / 8);
                f.gather.v[2 * lane + 1] = static_cast<std::uint8_t>(offset / 8 + 1 <= 15 ? offset / 8 + 1 : 0x80);
                f.align.v[lane] = powerOfTwo(16 - width - offset % 8);
                f.width.v[lane] = powerOfTwo(width);
                int bits = width;
                if (m.pBits != PBits::None) {
                    int const p = static_cast<int>(kFieldLayouts[mode].at.pBit[s][e]);
                    f.pGather.v[2 * lane] = static_cast<std::uint8_t>(p / 8);
                    f.pAlign.v[lane] = powerOfTwo(15 - p % 8);
                    ++bits;
                }
                f.left.v[lane] = powerOfTwo(8 - bits);
                f.right.v[lane] = powerOfTwo(16 - bits);
            }
        }
    }
    for (int c = 0; c < 4; ++c) {
        int const r = c / channelsPerRegister;
        int const base = (r % 2) * 8 + (c % channelsPerRegister) * perChannel;
        // Modes 4 and 5 have one subset and up to 8 entries in either index set.
        int const entries = m.secondaryIndexBits > 0 ? 8 : 1 << m.indexBits;
        for (int h = 0; h < 3; ++h) {
            for (int j = 0; j < 8; ++j) {
                int const k = 8 * h + j;
                int const s = k / entries;
                bool const used = c < channels && s < m.subsets;
                result.pairs[c][h].v[2 * j] = static_cast<std::uint8_t>(used ? base + 2 * s : 0x80);
                result.pairs[c][h].v[2 * j + 1] = static_cast<std::uint8_t>(used ? base + 2 * s + 1 : 0x80);
                int const w = s < m.subsets ? weight(m.indexBits, k % entries) : 0;
                result.weights[h].v[2 * j] = static_cast<std::uint8_t>(64 - w);
                result.weights[h].v[2 * j + 1] = static_cast<std::uint8_t>(w);
            }
        }
    }
    for (int j = 0; j < 8; ++j) {
        int const w2 = weight(2, j % 4);
        int const w3 = weight(3, j);
        result.weights2.v[2 * j] = static_cast<std::uint8_t>(64 - w2);
        result.weights2.v[2 * j + 1] = static_cast<std::uint8_t>(w2);
        result.weights3.v[2 * j] = static_cast<std::uint8_t>(64 - w3);
        result.weights3.v[2 * j + 1] = static_cast<std::uint8_t>(w3);
    }
    return result;
}

constexpr Ssse3Tables kSsse3Tables[8] = {
    makeSsse3Tables(0),
    makeSsse3Tables(1),
    makeSsse3Tables(2),
    makeSsse3Tables(3),
    makeSsse3Tables(4),
    makeSsse3Tables(5),
    makeSsse3Tables(6),
    makeSsse3Tables(7),
};

// The spreading of 16 indices of w bits (a widened index stream) into 16 bytes: as for the
// endpoint fields, a shuffle brings each index's two bytes into a 16-bit lane, a
// multiplication moves it to the top of the lane and a shift brings it down.
struct IndexSpread {
    Bytes16 gather[2];
    Lanes16 align[2];
};

constexpr IndexSpread makeIndexSpread(int w)
{
    IndexSpread result{};
    for (int i = 0; i < 16; ++i) {
        int const offset = w * i;
        result.gather[i / 8].v[2 * (i % 8)] = static_cast<std::uint8_t>(offset / 8);
        result.gather[i / 8].v[2 * (i % 8) + 1] = static_cast<std::uint8_t>(offset / 8 + 1);
        result.align[i / 8].v[i % 8] = powerOfTwo(16 - w - offset % 8);
    }
    return result;
}

constexpr IndexSpread kIndexSpreads[3] = {makeIndexSpread(2), makeIndexSpread(3), makeIndexSpread(4)};

GI_SSSE3 inline __m128i load(Bytes16 const& bytes)
{
    return _mm_load_si128(reinterpret_cast<__m128i const*>(bytes.v));
}

GI_SSSE3 inline __m128i load(Lanes16 const& lanes)
{
    return _mm_load_si128(reinterpret_cast<__m128i const*>(lanes.v));
}

GI_SSSE3 inline __m128i fromU64(std::uint64_t value)
{
    return _mm_set_epi32(0, 0, static_cast<int>(static_cast<std::uint32_t>(value >> 32)),
        static_cast<int>(static_cast<std::uint32_t>(value)));
}

template <int w> GI_SSSE3 inline __m128i spreadIndices(std::uint64_t stream)
{
    IndexSpread const& spread = kIndexSpreads[w - 2];
    __m128i const bytes = fromU64(stream);
    __m128i low = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_shuffle_epi8(bytes, load(spread.gather[0])), load(spread.align[0])), 16 - w);
    __m128i high = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_shuffle_epi8(bytes, load(spread.gather[1])), load(spread.align[1])), 16 - w);
    return _mm_packus_epi16(low, high);
}

template <bool hasPBits> GI_SSSE3 inline __m128i endpointFields(__m128i block, FieldRegister const& f)
{
    __m128i v = _mm_mulhi_epu16(_mm_mullo_epi16(_mm_shuffle_epi8(block, load(f.gather)), load(f.align)), load(f.width));
    if (hasPBits) {
        __m128i p = _mm_mulhi_epu16(
            _mm_mullo_epi16(_mm_shuffle_epi8(block, load(f.pGather)), load(f.pAlign)), _mm_set1_epi16(2));
        v = _mm_or_si128(_mm_add_epi16(v, v), p);
    }
    __m128i top = _mm_mullo_epi16(v, load(f.left));
    return _mm_or_si128(top, _mm_mulhi_epu16(top, load(f.right)));
}

// Eight palette entries of a channel: ((64 - w) e0 + w e1 + 32) / 64 for each pair. The
// rounding multiplication by 512 is (sum x 512 + 2^14) >> 15, the same.
GI_SSSE3 inline __m128i interpolate(__m128i endpoints, Bytes16 const& pairs, __m128i weights)
{
    __m128i sums = _mm_maddubs_epi16(_mm_shuffle_epi8(endpoints, load(pairs)), weights);
    return _mm_mulhrs_epi16(sums, _mm_set1_epi16(512));
}

// The four channel planes of 16 pixels interleaved into pixel words and stored row by row.
GI_SSSE3 inline void storePlanes(
    __m128i red, __m128i green, __m128i blue, __m128i alpha, G_Color* out, std::ptrdiff_t stride)
{
    __m128i bgLow = _mm_unpacklo_epi8(blue, green);
    __m128i bgHigh = _mm_unpackhi_epi8(blue, green);
    __m128i raLow = _mm_unpacklo_epi8(red, alpha);
    __m128i raHigh = _mm_unpackhi_epi8(red, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bgLow, raLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi16(bgLow, raLow));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * stride), _mm_unpacklo_epi16(bgHigh, raHigh));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * stride), _mm_unpackhi_epi16(bgHigh, raHigh));
}

template <int mode> struct Ssse3ModeKernel {
    GI_SSSE3 static void block(unsigned char const* block, Bits128 const& bits, G_Color* out, std::ptrdiff_t stride)
    {
        constexpr Mode m = kModes[mode];
        constexpr bool hasPBits = m.pBits != PBits::None;
        constexpr int channels = m.alphaBits > 0 ? 4 : 3;
        constexpr int entries = 1 << m.indexBits;
        constexpr int registers = kSsse3Tables[mode].fieldRegisters;
        Ssse3Tables const& t = kSsse3Tables[mode];
        VectorFields const f = readVectorFields<mode>(bits);

        __m128i const raw = _mm_loadu_si128(reinterpret_cast<__m128i const*>(block));
        __m128i e0 = endpointFields<hasPBits>(raw, t.fields[0]);
        __m128i e1 = registers > 1 ? endpointFields<hasPBits>(raw, t.fields[1]) : e0;
        __m128i packed[2];
        packed[0] = _mm_packus_epi16(e0, e1);
        packed[1] = packed[0];
        if (registers > 2) {
            __m128i e2 = endpointFields<hasPBits>(raw, t.fields[2]);
            packed[1] = _mm_packus_epi16(e2, e2);
        }

        __m128i plane[4];
        if (m.secondaryIndexBits == 0) {
            // One palette of up to 16 entries per channel (24 in mode 0, in two registers),
            // subset s's entries from s x entries on, looked up by index + s x entries.
            constexpr int halves = (m.subsets * entries + 7) / 8;
            __m128i index = spreadIndices<m.indexBits>(f.indices.primary);
            if (m.subsets > 1) {
                SubsetBytes const& subsets = m.subsets == 2 ? kTwoSubsetBytes : kThreeSubsetBytes;
                __m128i s = _mm_load_si128(reinterpret_cast<__m128i const*>(subsets.pixels[f.partition]));
                index = _mm_add_epi8(index, _mm_slli_epi16(s, m.indexBits));
            }
            __m128i const w0 = load(t.weights[0]);
            __m128i const w1 = load(t.weights[1]);
            __m128i const w2 = load(t.weights[2]);
            // Entries 16 to 23 are looked up apart: an index of 16 or more is pushed to 128 or
            // more for the first register, which the shuffle then reads as 0, and an index
            // below 16 is pushed below 0 for the second.
            __m128i const lowIndex = halves > 2 ? _mm_adds_epu8(index, _mm_set1_epi8(0x70)) : index;
            __m128i const highIndex = _mm_sub_epi8(index, _mm_set1_epi8(16));
            for (int c = 0; c < channels; ++c) {
                __m128i const source = packed[t.source[c]];
                __m128i low = interpolate(source, t.pairs[c][0], w0);
                __m128i high = halves > 1 ? interpolate(source, t.pairs[c][1], w1) : low;
                plane[c] = _mm_shuffle_epi8(_mm_packus_epi16(low, high), lowIndex);
                if (halves > 2) {
                    __m128i third = interpolate(source, t.pairs[c][2], w2);
                    plane[c] = _mm_or_si128(plane[c], _mm_shuffle_epi8(_mm_packus_epi16(third, third), highIndex));
                }
            }
            if (channels == 3)
                plane[3] = _mm_set1_epi8(-1);
        } else {
            // Modes 4 and 5: one subset, colour and alpha each with its own index set (the
            // selector of mode 4 swaps them), then the rotation swaps alpha with a colour.
            bool const swapped = f.selector != 0;
            __m128i colorIndex;
            __m128i alphaIndex;
            __m128i colorWeights;
            __m128i alphaWeights;
            if (m.indexBits == m.secondaryIndexBits) {
                colorIndex = spreadIndices<m.indexBits>(f.indices.primary);
                alphaIndex = spreadIndices<m.indexBits>(f.indices.secondary);
                colorWeights = alphaWeights = load(m.indexBits == 2 ? t.weights2 : t.weights3);
            } else {
                // Chosen by mask: the selector is as likely 0 as 1, so a jump on it would
                // be mispredicted half the time.
                __m128i const two = spreadIndices<2>(f.indices.primary);
                __m128i const three = spreadIndices<3>(f.indices.secondary);
                __m128i const weights2 = load(t.weights2);
                __m128i const weights3 = load(t.weights3);
                __m128i const swap = _mm_set1_epi8(static_cast<char>(-static_cast<int>(swapped)));
                colorIndex = _mm_or_si128(_mm_and_si128(swap, three), _mm_andnot_si128(swap, two));
                alphaIndex = _mm_or_si128(_mm_and_si128(swap, two), _mm_andnot_si128(swap, three));
                colorWeights = _mm_or_si128(_mm_and_si128(swap, weights3), _mm_andnot_si128(swap, weights2));
                alphaWeights = _mm_or_si128(_mm_and_si128(swap, weights2), _mm_andnot_si128(swap, weights3));
            }
            for (int c = 0; c < 3; ++c) {
                __m128i low = interpolate(packed[0], t.pairs[c][0], colorWeights);
                plane[c] = _mm_shuffle_epi8(_mm_packus_epi16(low, low), colorIndex);
            }
            __m128i alphas = interpolate(packed[0], t.pairs[3][0], alphaWeights);
            plane[3] = _mm_shuffle_epi8(_mm_packus_epi16(alphas, alphas), alphaIndex);
            // Rotation 0 swaps alpha with itself, so that there is no jump on it.
            unsigned const rotated = f.rotation == 0 ? 3u : f.rotation - 1;
            __m128i const other = plane[rotated];
            plane[rotated] = plane[3];
            plane[3] = other;
        }
        storePlanes(plane[0], plane[1], plane[2], plane[3], out, stride);
    }
};

struct Ssse3Kernels {
    template <int mode> GI_SSSE3 static void block(unsigned char const* block, G_Color* out, std::ptrdiff_t stride)
    {
        if constexpr (mode < 8)
            Ssse3ModeKernel<mode>::block(block, Bits128(block), out, stride);
        else
            writeReserved(out, stride);
    }
};

// The sorting loop itself is portable; the SSSE3 code is in each block's kernel.
struct Ssse3Bc7 : SortedByMode<Ssse3Kernels> {
    static constexpr std::size_t kBlockSize = kBc7BlockSize;
};

#endif

} // namespace

void decompressBC7(
    BlockPath path, DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    walkGridOnPath<GI_BLOCK_KERNELS(PortableBc7, Ssse3Bc7)>(path, header.width, header.height, blocks, size, pixels);
}

void decompressBC7(DdsHeader const& header, unsigned char const* blocks, std::size_t size, G_Color* pixels)
{
    decompressBC7(BlockPath::Automatic, header, blocks, size, pixels);
}

} // namespace gi

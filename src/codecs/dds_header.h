// The DDS header record and the codes that name a DDS file's layouts, shared by the
// container and its decoders.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gi {

// The 124 bytes that follow the magic of a DDS file, field by field, each a 32-bit
// little-endian number.
struct DdsHeader {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t height;
    std::uint32_t width;
    std::uint32_t pitchOrLinearSize;
    std::uint32_t depth;
    std::uint32_t mipMapCount;
    std::uint32_t reserved1[11];
    struct PixelFormat {
        std::uint32_t size;
        std::uint32_t flags;
        std::uint32_t fourCC;
        std::uint32_t rgbBitCount;
        std::uint32_t redMask;
        std::uint32_t greenMask;
        std::uint32_t blueMask;
        std::uint32_t alphaMask;
    } pixelFormat;
    std::uint32_t caps[4];
    std::uint32_t reserved2;
};

constexpr std::size_t kDdsMagicSize = 4;
constexpr std::size_t kDdsHeaderSize = 124;
// Where the top-level image begins in a file with the plain header.
constexpr std::size_t kDdsDataOffset = kDdsMagicSize + kDdsHeaderSize;
// The extended header that follows the plain one when the FourCC is "DX10": the format
// code, the resource dimension, two flag words and the array size.
constexpr std::size_t kDdsDx10HeaderSize = 20;

// The pixel-format flags that name what an uncompressed file's masks mean.
constexpr std::uint32_t kDdpfAlphaPixels = 0x1;
constexpr std::uint32_t kDdpfAlpha = 0x2;
constexpr std::uint32_t kDdpfPaletteIndexed4 = 0x8;
constexpr std::uint32_t kDdpfPaletteIndexedTo8 = 0x10;
constexpr std::uint32_t kDdpfPaletteIndexed8 = 0x20;
constexpr std::uint32_t kDdpfRgb = 0x40;
constexpr std::uint32_t kDdpfYuv = 0x200;
constexpr std::uint32_t kDdpfLuminance = 0x20000;
constexpr std::uint32_t kDdpfBumpDuDv = 0x80000;

// The FourCC values as 32-bit little-endian numbers.
constexpr std::uint32_t makeFourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a))
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16)
        | (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}
constexpr std::uint32_t kFourCC_DXT1 = makeFourCC('D', 'X', 'T', '1');
constexpr std::uint32_t kFourCC_DXT2 = makeFourCC('D', 'X', 'T', '2');
constexpr std::uint32_t kFourCC_DXT3 = makeFourCC('D', 'X', 'T', '3');
constexpr std::uint32_t kFourCC_DXT4 = makeFourCC('D', 'X', 'T', '4');
constexpr std::uint32_t kFourCC_DXT5 = makeFourCC('D', 'X', 'T', '5');
constexpr std::uint32_t kFourCC_ATI1 = makeFourCC('A', 'T', 'I', '1');
constexpr std::uint32_t kFourCC_BC4U = makeFourCC('B', 'C', '4', 'U');
constexpr std::uint32_t kFourCC_BC4S = makeFourCC('B', 'C', '4', 'S');
constexpr std::uint32_t kFourCC_ATI2 = makeFourCC('A', 'T', 'I', '2');
constexpr std::uint32_t kFourCC_BC5U = makeFourCC('B', 'C', '5', 'U');
constexpr std::uint32_t kFourCC_BC5S = makeFourCC('B', 'C', '5', 'S');
constexpr std::uint32_t kFourCC_DX10 = makeFourCC('D', 'X', '1', '0');

// The format codes of the extended header that the decoders read.
enum DxgiFormat : std::uint32_t {
    kDxgiR8G8B8A8Typeless = 27,
    kDxgiR8G8B8A8Unorm = 28,
    kDxgiR8G8B8A8UnormSrgb = 29,
    kDxgiBc1Typeless = 70,
    kDxgiBc1Unorm = 71,
    kDxgiBc1UnormSrgb = 72,
    kDxgiBc2Typeless = 73,
    kDxgiBc2Unorm = 74,
    kDxgiBc2UnormSrgb = 75,
    kDxgiBc3Typeless = 76,
    kDxgiBc3Unorm = 77,
    kDxgiBc3UnormSrgb = 78,
    kDxgiBc4Typeless = 79,
    kDxgiBc4Unorm = 80,
    kDxgiBc4Snorm = 81,
    kDxgiBc5Typeless = 82,
    kDxgiBc5Unorm = 83,
    kDxgiBc5Snorm = 84,
    kDxgiB8G8R8A8Unorm = 87,
    kDxgiB8G8R8X8Unorm = 88,
    kDxgiB8G8R8A8Typeless = 90,
    kDxgiB8G8R8A8UnormSrgb = 91,
    kDxgiB8G8R8X8Typeless = 92,
    kDxgiB8G8R8X8UnormSrgb = 93,
    kDxgiBc7Typeless = 97,
    kDxgiBc7Unorm = 98,
    kDxgiBc7UnormSrgb = 99,
};

} // namespace gi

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
constexpr std::uint32_t kDdpfBumpLuminance = 0x40000;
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
constexpr std::uint32_t kFourCC_RXGB = makeFourCC('R', 'X', 'G', 'B');
constexpr std::uint32_t kFourCC_YUY2 = makeFourCC('Y', 'U', 'Y', '2');
constexpr std::uint32_t kFourCC_UYVY = makeFourCC('U', 'Y', 'V', 'Y');
constexpr std::uint32_t kFourCC_RGBG = makeFourCC('R', 'G', 'B', 'G');
constexpr std::uint32_t kFourCC_GRGB = makeFourCC('G', 'R', 'G', 'B');

// Older writers put the number of a Direct3D 9 format in the FourCC field instead of four
// characters.
enum D3dFormat : std::uint32_t {
    kD3dA16B16G16R16 = 36,
    kD3dV8U8 = 60,
    kD3dL6V5U5 = 61,
    kD3dX8L8V8U8 = 62,
    kD3dQ8W8V8U8 = 63,
    kD3dV16U16 = 64,
    kD3dA2W10V10U10 = 67,
    kD3dQ16W16V16U16 = 110,
    kD3dR16F = 111,
    kD3dG16R16F = 112,
    kD3dA16B16G16R16F = 113,
    kD3dR32F = 114,
    kD3dG32R32F = 115,
    kD3dA32B32G32R32F = 116,
    kD3dCxV8U8 = 117,
};

// The format codes of the extended header that the decoders read, named as the format's
// own list names them (DXGI_FORMAT_...).
enum DxgiFormat : std::uint32_t {
    kDxgiR32G32B32A32Typeless = 1,
    kDxgiR32G32B32A32Float = 2,
    kDxgiR32G32B32A32Uint = 3,
    kDxgiR32G32B32A32Sint = 4,
    kDxgiR32G32B32Typeless = 5,
    kDxgiR32G32B32Float = 6,
    kDxgiR32G32B32Uint = 7,
    kDxgiR32G32B32Sint = 8,
    kDxgiR16G16B16A16Typeless = 9,
    kDxgiR16G16B16A16Float = 10,
    kDxgiR16G16B16A16Unorm = 11,
    kDxgiR16G16B16A16Uint = 12,
    kDxgiR16G16B16A16Snorm = 13,
    kDxgiR16G16B16A16Sint = 14,
    kDxgiR32G32Typeless = 15,
    kDxgiR32G32Float = 16,
    kDxgiR32G32Uint = 17,
    kDxgiR32G32Sint = 18,
    kDxgiR10G10B10A2Typeless = 23,
    kDxgiR10G10B10A2Unorm = 24,
    kDxgiR10G10B10A2Uint = 25,
    kDxgiR11G11B10Float = 26,
    kDxgiR8G8B8A8Typeless = 27,
    kDxgiR8G8B8A8Unorm = 28,
    kDxgiR8G8B8A8UnormSrgb = 29,
    kDxgiR8G8B8A8Uint = 30,
    kDxgiR8G8B8A8Snorm = 31,
    kDxgiR8G8B8A8Sint = 32,
    kDxgiR16G16Typeless = 33,
    kDxgiR16G16Float = 34,
    kDxgiR16G16Unorm = 35,
    kDxgiR16G16Uint = 36,
    kDxgiR16G16Snorm = 37,
    kDxgiR16G16Sint = 38,
    kDxgiR32Typeless = 39,
    kDxgiR32Float = 41,
    kDxgiR32Uint = 42,
    kDxgiR32Sint = 43,
    kDxgiR8G8Typeless = 48,
    kDxgiR8G8Unorm = 49,
    kDxgiR8G8Uint = 50,
    kDxgiR8G8Snorm = 51,
    kDxgiR8G8Sint = 52,
    kDxgiR16Typeless = 53,
    kDxgiR16Float = 54,
    kDxgiR16Unorm = 56,
    kDxgiR16Uint = 57,
    kDxgiR16Snorm = 58,
    kDxgiR16Sint = 59,
    kDxgiR8Typeless = 60,
    kDxgiR8Unorm = 61,
    kDxgiR8Uint = 62,
    kDxgiR8Snorm = 63,
    kDxgiR8Sint = 64,
    kDxgiA8Unorm = 65,
    kDxgiR1Unorm = 66,
    kDxgiR9G9B9E5SharedExp = 67,
    kDxgiR8G8B8G8Unorm = 68,
    kDxgiG8R8G8B8Unorm = 69,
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
    kDxgiB5G6R5Unorm = 85,
    kDxgiB5G5R5A1Unorm = 86,
    kDxgiB8G8R8A8Unorm = 87,
    kDxgiB8G8R8X8Unorm = 88,
    kDxgiR10G10B10XrBiasA2Unorm = 89,
    kDxgiB8G8R8A8Typeless = 90,
    kDxgiB8G8R8A8UnormSrgb = 91,
    kDxgiB8G8R8X8Typeless = 92,
    kDxgiB8G8R8X8UnormSrgb = 93,
    kDxgiBc6hTypeless = 94,
    kDxgiBc6hUf16 = 95,
    kDxgiBc6hSf16 = 96,
    kDxgiBc7Typeless = 97,
    kDxgiBc7Unorm = 98,
    kDxgiBc7UnormSrgb = 99,
    kDxgiAyuv = 100,
    kDxgiY410 = 101,
    kDxgiY416 = 102,
    kDxgiNv12 = 103,
    kDxgiP010 = 104,
    kDxgiP016 = 105,
    kDxgiOpaque420 = 106,
    kDxgiYuy2 = 107,
    kDxgiY210 = 108,
    kDxgiY216 = 109,
    kDxgiNv11 = 110,
    kDxgiB4G4R4A4Unorm = 115,
    kDxgiA4B4G4R4Unorm = 191,
};

} // namespace gi

// SCX reader: the "RIX3" signature, width and height, a 256-entry palette of 6-bit values
// and one palette index per pixel.
#include <cstddef>
#include <cstdint>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/byte_reader.h"
#include "codecs/scx.h"
#include "image/image_memory.h"

namespace {

constexpr std::size_t kPaletteOffset = 10;
constexpr std::size_t kPixelOffset = 778;

// The format's error carries no detail text, so a short file and a wrong signature are
// refused alike.
[[noreturn]] void refuse()
{
    G_ImageLoaderException_SCXDecode().raise();
}

} // namespace

gi::DecodedImage gi::decodeSCX(char const* data, int size)
{
    gi::ByteReader in(data, size, refuse);
    unsigned char const* signature = in.bytes(4);
    if (signature[0] != 'R' || signature[1] != 'I' || signature[2] != 'X' || signature[3] != '3')
        refuse();
    std::uint16_t width = in.u16le();
    std::uint16_t height = in.u16le();

    // The palette and every index must be there before the pixel array is asked for, so a
    // short file is refused without allocating, an image without pixels included: the file
    // is then still expected to hold its whole palette.
    std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    if (in.size() < kPixelOffset || in.size() - kPixelOffset < pixels)
        refuse();
    int count = gi::limitedPixelCount(width, height);

    in.seek(kPaletteOffset);
    unsigned char const* palette = in.bytes(768);
    // Six-bit values are scaled by four and kept to eight bits, so 63 gives 252 and values
    // above 63 wrap (64 gives 0).
    G_Color colors[256];
    for (std::size_t i = 0; i < 256; ++i)
        colors[i] = G_Color(static_cast<unsigned char>(palette[3 * i] * 4),
            static_cast<unsigned char>(palette[3 * i + 1] * 4), static_cast<unsigned char>(palette[3 * i + 2] * 4),
            255);

    unsigned char const* indices = in.bytes(static_cast<std::size_t>(count));
    // Every pixel is written from its index, so the array is not filled first.
    gi::DecodedImage image;
    image.pixels.reset(gi::allocateImageDataUnfilled(count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
        image.pixels[i] = colors[indices[i]];
    image.width = width;
    image.height = height;
    return image;
}

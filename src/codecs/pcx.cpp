// PCX reader: version 5, run-length coded, one plane of 8 bits, with the 256-colour
// palette in the last 768 bytes of the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/byte_reader.h"
#include "image/image_memory.h"

namespace {

char const kHeaderError[] = "Header error";
char const kNotRunLength[] = "Only run-length encoded files can be loaded";
char const kNot256Colors[] = "Only 256 color paletted files can be loaded";
char const kBadWidth[] = "Image width <= 0";
char const kBadHeight[] = "Image height <= 0";
char const kBadRowSize[] = "Image rowsize < width";
char const kTruncated[] = "Truncated file";

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPaletteSize = 768;
constexpr unsigned kLongestRun = 63;

[[noreturn]] void refuse(char const* detail)
{
    G_ImageLoaderException_PCXDecode(detail).raise();
}

[[noreturn]] void refuseTruncated()
{
    refuse(kTruncated);
}

// The fewest encoded bytes that can decode to one line of the given length. A run pair
// gives at most 63 bytes for two, a literal one byte for one, and a run of count 0 only
// makes the data longer; so the shortest coding is whole runs of 63, then a literal for a
// remainder of 1 or one more run for a longer remainder.
std::uint64_t fewestEncodedBytes(std::uint64_t lineLength)
{
    std::uint64_t runs = lineLength / kLongestRun;
    std::uint64_t rest = lineLength % kLongestRun;
    return 2 * runs + (rest == 0 ? 0 : rest == 1 ? 1 : 2);
}

// Decodes one scan line from the reader's position. A run whose count reaches past the end
// of the line is cut at the end of the line and the rest of it dropped: the line never
// grows beyond its array, and the next line starts afresh with the next encoded byte, as
// every line does. Cutting keeps files from writers that let runs cross lines readable.
void decodeLine(gi::ByteReader& in, unsigned char* line, std::size_t length)
{
    std::size_t stored = 0;
    while (stored < length) {
        std::uint8_t code = in.u8();
        if (code >= 0xC0) {
            std::size_t count = code & 0x3Fu;
            std::uint8_t value = in.u8();
            count = std::min(count, length - stored);
            std::memset(line + stored, value, count);
            stored += count;
        } else {
            line[stored++] = code;
        }
    }
}

} // namespace

void G_Image::loadPCX(char* data, int size)
{
    // The header is read field by field, in the order its tests need them; a file that
    // ends inside the header is refused as truncated at the first field it lacks.
    gi::ByteReader header(data, size, refuseTruncated);
    std::uint8_t manufacturer = header.u8();
    if (manufacturer != 10)
        refuse(kHeaderError);
    std::uint8_t version = header.u8();
    std::uint8_t encoding = header.u8();
    if (encoding != 1)
        refuse(kNotRunLength);
    std::uint8_t bitsPerPixel = header.u8();
    std::uint16_t xMinimum = header.u16le();
    std::uint16_t yMinimum = header.u16le();
    std::uint16_t xMaximum = header.u16le();
    std::uint16_t yMaximum = header.u16le();
    header.skip(2 + 2 + 48 + 1); // resolutions, 16-colour palette, reserved byte
    std::uint8_t planes = header.u8();
    if (bitsPerPixel != 8 || planes != 1 || version != 5)
        refuse(kNot256Colors);
    std::uint16_t bytesPerLine = header.u16le();

    // Signed, so that a maximum below its minimum gives a size of 0 or less.
    // The reader stores each size before it tests it, so a refused size stays readable in
    // the image until the caller resets it; the pixel array alone is handed over at the end.
    int width = static_cast<int>(xMaximum) - static_cast<int>(xMinimum) + 1;
    m_iWidth = width;
    if (width <= 0)
        refuse(kBadWidth);
    int height = static_cast<int>(yMaximum) - static_cast<int>(yMinimum) + 1;
    m_iHeight = height;
    if (height <= 0)
        refuse(kBadHeight);
    if (bytesPerLine < width)
        refuse(kBadRowSize);

    // The palette takes the last 768 bytes whatever comes before it, so a file must hold
    // at least the header and the palette. The encoded data is bounded by the start of the
    // palette: data that would run into it is palette bytes read as pixels, a broken file.
    // The palette marker in front of the palette is left to the data area, since writers
    // that leave it out put data there.
    std::size_t length = header.size();
    if (length < kHeaderSize + kPaletteSize)
        refuseTruncated();
    std::size_t encodedLength = length - kHeaderSize - kPaletteSize;

    // Refuse before allocating when even the densest coding of every line cannot fit the
    // encoded data, so that a small file cannot ask for a pixel array of gigabytes.
    if (fewestEncodedBytes(bytesPerLine) * static_cast<std::uint64_t>(height) > encodedLength)
        refuseTruncated();
    int count = gi::limitedPixelCount(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

    gi::CountedBlock<char> scanLine(allocateMemory(bytesPerLine));
    unsigned char* line = reinterpret_cast<unsigned char*>(scanLine.get());
    std::memset(line, 0, bytesPerLine);
    // Every pixel is written from the decoded lines below, so the array is not filled first.
    gi::CountedBlock<G_Color> pixels(gi::allocateImageDataUnfilled(count));

    header.seek(length - kPaletteSize);
    unsigned char const* palette = header.bytes(kPaletteSize);
    G_Color colors[256];
    for (std::size_t i = 0; i < 256; ++i)
        colors[i] = G_Color(palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], 255);

    // The encoded length is below the whole file's, which fits an int.
    gi::ByteReader encoded(data + kHeaderSize, static_cast<int>(encodedLength), refuseTruncated);
    std::size_t rowLength = static_cast<std::size_t>(width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        decodeLine(encoded, line, bytesPerLine);
        G_Color* row = pixels.get() + y * rowLength;
        for (std::size_t x = 0; x < rowLength; ++x)
            row[x] = colors[line[x]];
    }
    m_pImageData = pixels.release();
}

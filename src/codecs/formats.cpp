// The formats the library reads, in one table: each format's value, the file-name ending that
// names it and its reader; the dispatch of a buffer to the reader of its format, the readers
// by their own names, and the one place where the image takes over what a reader decoded.
#include <cassert>
#include <cstring>
#include <utility>

#include "G_Image.h"
#include "G_ImageException.h"
#include "codecs/bmp.h"
#include "codecs/dds.h"
#include "codecs/decoded.h"
#include "codecs/gif.h"
#include "codecs/jpg.h"
#include "codecs/pcx.h"
#include "codecs/png.h"
#include "codecs/scx.h"
#include "codecs/tga.h"

namespace {

// A reader fills the result it is given from the bytes of a file, or raises its format's
// error. Most readers return their result (gi::decodeXXX); such a reader takes its row
// through `returned`.
using Reader = void (*)(char const* data, int size, gi::DecodedImage& result);

template <gi::DecodedImage (*decode)(char const*, int)>
void returned(char const* data, int size, gi::DecodedImage& result)
{
    result = decode(data, size);
}

// A BMP file may hold a JPEG or PNG stream in place of its rows; the dispatch, which knows
// every format, decodes it with that format's reader, so that no codec reaches into another.
gi::DecodedImage decodeBmpStream(gi::BmpStream kind, char const* data, int size)
{
    if (kind == gi::BmpStream::Png)
        return gi::decodePNG(data, size);
    return gi::decodeJPG(data, size);
}

void readBMP(char const* data, int size, gi::DecodedImage& result)
{
    result = gi::decodeBMP(data, size, decodeBmpStream);
}

// Every format the library reads: its value, the last three characters of the file names
// that name it (in lower case), and its reader. A new format is one row here and its value
// in G_Image::Format. The names are compared in the order of the rows.
struct FormatRow {
    G_Image::Format format;
    char const* ending;
    Reader read;
};

constexpr FormatRow kFormats[] = {
    {G_Image::TGA, "tga", returned<gi::decodeTGA>},
    {G_Image::SCX, "scx", returned<gi::decodeSCX>},
    {G_Image::PCX, "pcx", gi::decodePCX},
    {G_Image::JPG, "jpg", returned<gi::decodeJPG>},
    {G_Image::DDS, "dds", returned<gi::decodeDDS>},
    {G_Image::PNG, "png", returned<gi::decodePNG>},
    {G_Image::BMP, "bmp", readBMP},
    {G_Image::GIF, "gif", returned<gi::decodeGIF>},
};

// The row of a format value, or null for a value without a reader. The value is compared
// as the int it arrives as, so any int is safe here.
FormatRow const* rowOf(G_Image::Format format)
{
    for (FormatRow const& row : kFormats)
        if (static_cast<int>(row.format) == static_cast<int>(format))
            return &row;
    return nullptr;
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(char const* text, char const* lowerCase)
{
    for (; *lowerCase != '\0'; ++text, ++lowerCase) {
        if (asciiLower(*text) != *lowerCase)
            return false;
    }
    return *text == '\0';
}

} // namespace

G_Image::Format G_Image::determineImageFormat(char const* fileName)
{
    char const* name = fileName != nullptr ? fileName : "";
    // A name shorter than three characters has no ending to compare; it is refused like
    // any other name without a known ending, with the whole name as the detail.
    std::size_t length = std::strlen(name);
    if (length >= 3) {
        char const* ending = name + length - 3;
        for (FormatRow const& row : kFormats) {
            if (equalsIgnoringAsciiCase(ending, row.ending))
                return row.format;
        }
    }
    G_ImageException_UnknownImageFormat(name).raise();
}

void G_Image::loadBuffer(Format format, char* data, int size)
{
    FormatRow const* row = rowOf(format);
    if (row == nullptr)
        G_ImageException_UnknownImageFormat("").raise();
    // The image takes over the reader's result on every way out: the whole image when the
    // reader succeeds, and when it refuses the file whatever it had set by then (the sizes
    // of a refused PCX header), which the caller then resets. The reader's error passes on
    // unchanged.
    gi::DecodedImage decoded;
    try {
        row->read(data, size, decoded);
    } catch (...) {
        adopt(std::move(decoded));
        throw;
    }
    adopt(std::move(decoded));
}

void G_Image::adopt(gi::DecodedImage&& decoded)
{
    assert(m_pImageData == nullptr && m_pDdsFormatData == nullptr);
    m_pImageData = decoded.pixels.release();
    m_iWidth = decoded.width;
    m_iHeight = decoded.height;
    m_bAlphaChannel = decoded.alpha;
    m_pDdsFormatData = decoded.raw.release();
    m_uDdsFormatSize = decoded.rawSize;
}

// The readers by their own names, each the buffer load of its format.

void G_Image::loadTGA(char* data, int size)
{
    loadBuffer(TGA, data, size);
}

void G_Image::loadSCX(char* data, int size)
{
    loadBuffer(SCX, data, size);
}

void G_Image::loadPCX(char* data, int size)
{
    loadBuffer(PCX, data, size);
}

void G_Image::loadJPG(char* data, int size)
{
    loadBuffer(JPG, data, size);
}

void G_Image::loadDDS(char* data, int size)
{
    loadBuffer(DDS, data, size);
}

void G_Image::loadPNG(char* data, int size)
{
    loadBuffer(PNG, data, size);
}

void G_Image::loadBMP(char* data, int size)
{
    loadBuffer(BMP, data, size);
}

void G_Image::loadGIF(char* data, int size)
{
    loadBuffer(GIF, data, size);
}

void G_Image::loadDDS(R_MemoryFile& file, int size)
{
    // The bytes are read straight into the block that the image keeps, without a buffer of
    // their own, and then judged as a buffer's are: the same magic test and header, so that
    // a DDS file leaves the same image (or the same error) by every entry point.
    gi::CountedBlock<char> bytes(allocateMemory(size));
    file.read(bytes.get(), size);
    adopt(gi::decodeDDS(std::move(bytes), size));
}

void G_Image::decompressDDS(G_Image const& source)
{
    // (The image's members are packed, so the size is read into a local before use.)
    unsigned int const size = source.m_uDdsFormatSize;
    adopt(gi::decompressDDS(source.m_pDdsFormatData, size));
}

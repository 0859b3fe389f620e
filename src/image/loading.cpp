// Loading and saving: the entry points that hand a file's bytes, from a file name, a buffer
// or a memory file, to the reader of its format (G_Image::loadBuffer, codecs/formats.cpp),
// the decompressing copy, and saving through the TGA and BMP writers.
#include "G_Image.h"
#include "G_ImageException.h"
#include "R_File.h"
#include "image_memory.h"

#if defined(_WIN32)
#include <vector>

#include "PL_Text.h"
#endif

namespace {

// Gives a buffer from R_File::load back through the support library on every way out,
// when the load produced one.
struct FileBufferGuard {
    char* buffer = nullptr;
    ~FileBufferGuard()
    {
        if (buffer != nullptr)
            File->free(buffer);
    }
};

// The whole file through the support library, by a name of either kind.
template <typename Name> int loadWholeFile(Name fileName, FileBufferGuard& file)
{
    unsigned int length = File->size(fileName);
    file.buffer = File->load(fileName, length);
    // The support library refuses files beyond int, so the length fits.
    return static_cast<int>(length);
}

#if defined(_WIN32)
// A UTF-16 name in UTF-8, whole however long, for the format of its ending and for the
// messages of the format's errors.
std::vector<char> utf8Name(wchar_t const* fileName)
{
    std::vector<char> name(1, '\0');
    int needed = PL_toUtf8(fileName, name.data(), 1);
    name.resize(static_cast<std::size_t>(needed > 0 ? needed : 1));
    PL_toUtf8(fileName, name.data(), static_cast<int>(name.size()));
    return name;
}
#endif

} // namespace

G_Image::G_Image(char const* fileName)
{
    initializeMembers();
    construct(fileName);
}

G_Image::G_Image(Format format, char* data, int size)
{
    initializeMembers();
    construct(format, data, size);
}

G_Image::G_Image(Format format, R_MemoryFile& file, int size)
{
    initializeMembers();
    construct(format, file, size);
}

void G_Image::construct(char const* fileName)
{
    gi::constructOrReset(*this, [&] {
        Format format = determineImageFormat(fileName);
        FileBufferGuard file;
        int const length = loadWholeFile(fileName, file);
        loadBuffer(format, file.buffer, length);
    });
}

#if defined(_WIN32)
G_Image::G_Image(wchar_t const* fileName)
{
    initializeMembers();
    construct(fileName);
}

void G_Image::construct(wchar_t const* fileName)
{
    gi::constructOrReset(*this, [&] {
        Format format = determineImageFormat(utf8Name(fileName).data());
        FileBufferGuard file;
        int const length = loadWholeFile(fileName, file);
        loadBuffer(format, file.buffer, length);
    });
}
#endif

void G_Image::construct(Format format, char* data, int size)
{
    gi::constructOrReset(*this, [&] { loadBuffer(format, data, size); });
}

void G_Image::construct(Format format, R_MemoryFile& file, int size)
{
    gi::constructOrReset(*this, [&] {
        if (format == DDS) {
            loadDDS(file, size);
            return;
        }
        // The memory file is read before the format is looked at, so a format without a
        // reader still consumes its bytes.
        gi::CountedBlock<char> temporary(allocateMemory(size));
        file.read(temporary.get(), size);
        loadBuffer(format, temporary.get(), size);
    });
}

// ---- the decompressing copy ----

G_Image::G_Image(G_Image const& source, bool decompress)
{
    initializeMembers();
    construct(source, decompress);
}

void G_Image::construct(G_Image const& source, bool decompress)
{
    if (!decompress) {
        construct(source);
        return;
    }
    if (&source == this)
        return;
    destruct();
    m_bConstructed = true;
    decompressDDS(source);
}

char* G_Image::saveBuffer(Format format, int& size) const
{
    size = 0;
    if (format == TGA)
        return saveBufferTGA(size);
    if (format == PNG)
        return saveBufferPNG(size);
    if (format == BMP)
        return saveBufferBMP(size);
    G_ImageException_UnknownImageFormat("!=TGA(G_Image::saveBuffer())").raise();
}

namespace {

template <typename Name> int saveAs(G_Image const& image, G_Image::Format format, Name fileName)
{
    int size = 0;
    gi::CountedBlock<char> encoded(image.saveBuffer(format, size));
    File->save(fileName, encoded.get(), static_cast<unsigned int>(size));
    return 1;
}

} // namespace

int G_Image::save(char const* fileName) const
{
    return saveAs(*this, determineImageFormat(fileName), fileName);
}

#if defined(_WIN32)
int G_Image::save(wchar_t const* fileName) const
{
    return saveAs(*this, determineImageFormat(utf8Name(fileName).data()), fileName);
}
#endif

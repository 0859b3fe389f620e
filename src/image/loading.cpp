// Loading and saving: the entry points that hand a file's bytes, from a file name, a buffer
// or a memory file, to the reader of its format (G_Image::loadBuffer, codecs/formats.cpp),
// the decompressing copy, and saving through the TGA and BMP writers.
#include "G_Image.h"
#include "G_ImageException.h"
#include "R_File.h"
#include "image_memory.h"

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
        unsigned int length = File->size(fileName);
        file.buffer = File->load(fileName, length);
        // The support library refuses files beyond int, so the length fits.
        loadBuffer(format, file.buffer, static_cast<int>(length));
    });
}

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

int G_Image::save(char const* fileName) const
{
    Format format = determineImageFormat(fileName);
    int size = 0;
    gi::CountedBlock<char> encoded(saveBuffer(format, size));
    File->save(fileName, encoded.get(), static_cast<unsigned int>(size));
    return 1;
}

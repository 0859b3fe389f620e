#include <cstring>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_File.h"
#include "image_memory.h"

namespace {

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

G_Image::Format G_Image::determineImageFormat(char const* fileName)
{
    static struct {
        char const* ending;
        Format format;
    } const kEndings[] = {{"tga", TGA}, {"scx", SCX}, {"pcx", PCX}, {"jpg", JPG}, {"dds", DDS}};

    char const* name = fileName != nullptr ? fileName : "";
    // A name shorter than three characters has no ending to compare; it is refused like
    // any other name without a known ending, with the whole name as the detail.
    std::size_t length = std::strlen(name);
    if (length >= 3) {
        char const* ending = name + length - 3;
        for (auto const& entry : kEndings) {
            if (equalsIgnoringAsciiCase(ending, entry.ending))
                return entry.format;
        }
    }
    G_ImageException_UnknownImageFormat(name).raise();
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

void G_Image::loadBuffer(Format format, char* data, int size)
{
    // The value is switched on as the int it arrives as: any value without a reader falls
    // through to the refusal.
    switch (static_cast<int>(format)) {
    case TGA:
        loadTGA(data, size);
        return;
    case SCX:
        loadSCX(data, size);
        return;
    case PCX:
        loadPCX(data, size);
        return;
    case JPG:
        loadJPG(data, size);
        return;
    case DDS:
        loadDDS(data, size);
        return;
    }
    G_ImageException_UnknownImageFormat("").raise();
}

char* G_Image::saveBuffer(Format format, int& size) const
{
    size = 0;
    if (format == TGA)
        return saveBufferTGA(size);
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

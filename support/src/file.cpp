#include "R_File.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "R_Exception.h"

#if defined(_WIN32)
#include "PL_Text.h"
#endif

namespace {

R_File g_file;

// A file name as the C library opens it and as the errors show it: the char forms as they
// are, the UTF-16 names of Windows through _wfopen, shown in UTF-8 (cut to what an error's
// message holds).
std::FILE* openFile(char const* fileName, char const* mode)
{
    return std::fopen(fileName, mode);
}

struct ShownName {
    char const* name;
    char const* text() const { return name; }
};

ShownName shown(char const* fileName)
{
    return ShownName{fileName};
}

#if defined(_WIN32)
std::FILE* openFile(wchar_t const* fileName, char const* mode)
{
    return _wfopen(fileName, std::strcmp(mode, "rb") == 0 ? L"rb" : L"wb");
}

struct ShownWideName {
    char buffer[R_Exception::MESSAGE_CAPACITY];
    char const* text() const { return buffer; }
};

ShownWideName shown(wchar_t const* fileName)
{
    ShownWideName name;
    PL_toUtf8(fileName, name.buffer, static_cast<int>(sizeof name.buffer));
    return name;
}
#endif

template <typename Name> [[noreturn]] void raiseFileError(char const* action, Name fileName, char const* reason)
{
    R_FileException(action, shown(fileName).text(), reason).raise();
}

#if !defined(_WIN32)
// The two forms of strerror_r: GNU's returns the text (its own or the buffer), the POSIX one
// a status, the text being in the buffer.
[[maybe_unused]] char const* errorText(char const* text, char const*)
{
    return text;
}
[[maybe_unused]] char const* errorText(int status, char const* buffer)
{
    return status == 0 ? buffer : "Unknown error";
}
#endif

template <typename Name> [[noreturn]] void raiseFileError(char const* action, Name fileName, int error)
{
#if defined(_WIN32)
    // The Windows C library keeps strerror's text per thread.
    raiseFileError(action, fileName, std::strerror(error));
#else
    // POSIX lets strerror share one buffer among threads; strerror_r writes into this one.
    char buffer[256];
    raiseFileError(action, fileName, errorText(strerror_r(error, buffer, sizeof buffer), buffer));
#endif
}

// Closes the stream on every way out, so that an error never leaks it.
struct StreamGuard {
    std::FILE* stream;
    ~StreamGuard()
    {
        if (stream != nullptr)
            std::fclose(stream);
    }
};

template <typename Name> unsigned int fileSize(Name fileName)
{
    StreamGuard file{openFile(fileName, "rb")};
    if (file.stream == nullptr)
        raiseFileError("Cannot open file", fileName, errno);
    if (std::fseek(file.stream, 0, SEEK_END) != 0)
        raiseFileError("Cannot seek in file", fileName, errno);
    long length = std::ftell(file.stream);
    if (length < 0)
        raiseFileError("Cannot tell the size of file", fileName, errno);
    // The image library hands lengths on as int, so a file beyond that is refused here
    // rather than wrapped into a negative length.
    if (static_cast<unsigned long>(length) > static_cast<unsigned long>(INT_MAX))
        raiseFileError("Cannot load file", fileName, "File too large");
    return static_cast<unsigned int>(length);
}

template <typename Name> char* loadFile(Name fileName, unsigned int length)
{
    if (length > static_cast<unsigned int>(INT_MAX))
        raiseFileError("Cannot load file", fileName, "File too large");
    StreamGuard file{openFile(fileName, "rb")};
    if (file.stream == nullptr)
        raiseFileError("Cannot open file", fileName, errno);
    // One byte more than asked for, so that an empty file still gives a real buffer.
    char* buffer = new (std::nothrow) char[length + 1u];
    if (buffer == nullptr)
        raiseFileError("Cannot load file", fileName, "Out of memory");
    std::size_t got = std::fread(buffer, 1, length, file.stream);
    if (got != length) {
        bool failed = std::ferror(file.stream) != 0;
        int error = errno;
        delete[] buffer;
        if (failed)
            raiseFileError("Cannot read file", fileName, error);
        raiseFileError("Cannot read file", fileName, "File is shorter than asked for");
    }
    return buffer;
}

template <typename Name> int saveFile(Name fileName, void const* data, unsigned int length)
{
    StreamGuard file{openFile(fileName, "wb")};
    if (file.stream == nullptr)
        raiseFileError("Cannot create file", fileName, errno);
    if (length != 0 && std::fwrite(data, 1, length, file.stream) != length)
        raiseFileError("Cannot write file", fileName, errno);
    std::FILE* stream = file.stream;
    file.stream = nullptr;
    if (std::fclose(stream) != 0)
        raiseFileError("Cannot write file", fileName, errno);
    return 1;
}

} // namespace

R_File* File = &g_file;

unsigned int R_File::size(char const* fileName)
{
    return fileSize(fileName);
}

char* R_File::load(char const* fileName, unsigned int length)
{
    return loadFile(fileName, length);
}

void R_File::free(char* buffer)
{
    delete[] buffer;
}

int R_File::save(char const* fileName, void const* data, unsigned int length)
{
    return saveFile(fileName, data, length);
}

#if defined(_WIN32)

unsigned int R_File::sizeWide(wchar_t const* fileName)
{
    return fileSize(fileName);
}

char* R_File::loadWide(wchar_t const* fileName, unsigned int length)
{
    return loadFile(fileName, length);
}

int R_File::saveWide(wchar_t const* fileName, void const* data, unsigned int length)
{
    return saveFile(fileName, data, length);
}

#endif

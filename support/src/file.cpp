#include "R_File.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "R_Exception.h"

namespace {

R_File g_file;

[[noreturn]] void raiseFileError(char const* action, char const* fileName, int error)
{
    R_FileException(action, fileName, std::strerror(error)).raise();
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

} // namespace

R_File* File = &g_file;

unsigned int R_File::size(char const* fileName)
{
    StreamGuard file{std::fopen(fileName, "rb")};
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
        R_FileException("Cannot load file", fileName, "File too large").raise();
    return static_cast<unsigned int>(length);
}

char* R_File::load(char const* fileName, unsigned int length)
{
    if (length > static_cast<unsigned int>(INT_MAX))
        R_FileException("Cannot load file", fileName, "File too large").raise();
    StreamGuard file{std::fopen(fileName, "rb")};
    if (file.stream == nullptr)
        raiseFileError("Cannot open file", fileName, errno);
    // One byte more than asked for, so that an empty file still gives a real buffer.
    char* buffer = new (std::nothrow) char[length + 1u];
    if (buffer == nullptr)
        R_FileException("Cannot load file", fileName, "Out of memory").raise();
    std::size_t got = std::fread(buffer, 1, length, file.stream);
    if (got != length) {
        bool failed = std::ferror(file.stream) != 0;
        int error = errno;
        delete[] buffer;
        if (failed)
            raiseFileError("Cannot read file", fileName, error);
        R_FileException("Cannot read file", fileName, "File is shorter than asked for").raise();
    }
    return buffer;
}

void R_File::free(char* buffer)
{
    delete[] buffer;
}

int R_File::save(char const* fileName, void const* data, unsigned int length)
{
    StreamGuard file{std::fopen(fileName, "wb")};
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

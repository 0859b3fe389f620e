// File access of the support library.
#pragma once

#include "R_Export.h"

// Real files through the operating system. Every failure arrives as a thrown
// R_FileException*, never as a zero or a null buffer.
class R_API R_File {
public:
    R_File() = default;
    virtual ~R_File() = default;

    // The file's length in bytes.
    virtual unsigned int size(char const* fileName);
    // A buffer with the first length bytes of the file; give it back with free. A file
    // shorter than length is an error.
    virtual char* load(char const* fileName, unsigned int length);
    // Gives back a buffer from load; null does nothing.
    virtual void free(char* buffer);
    // Writes length bytes as the whole file, replacing it. Returns 1.
    virtual int save(char const* fileName, void const* data, unsigned int length);

#if defined(_WIN32)
    // The same for names as Windows keeps them, in UTF-16, which may hold characters outside
    // the code page of the char forms; errors show the name in UTF-8. They have names of
    // their own so that they come after every slot above in the virtual table: Microsoft's
    // C++ ABI groups virtual overloads of one name together, which would move the slots of
    // the char forms for hosts that derive from this class.
    virtual unsigned int sizeWide(wchar_t const* fileName);
    virtual char* loadWide(wchar_t const* fileName, unsigned int length);
    virtual int saveWide(wchar_t const* fileName, void const* data, unsigned int length);

    // Overloads of the char forms' names, so that a caller can pass a name of either kind.
    unsigned int size(wchar_t const* fileName)
    {
        return sizeWide(fileName);
    }
    char* load(wchar_t const* fileName, unsigned int length)
    {
        return loadWide(fileName, length);
    }
    int save(wchar_t const* fileName, void const* data, unsigned int length)
    {
        return saveWide(fileName, data, length);
    }
#endif
};

// The instance on which the image library makes its file calls.
extern R_API R_File* File;

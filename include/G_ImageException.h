// The error classes of the image library.
//
// Every error is raised by building a temporary with the constructor of its failure and
// calling raise() on it: the message goes into the calling thread's instance of the class
// and a pointer to that instance is thrown. Catch it as a pointer to the class or to any base
// (G_ImageLoaderException*, G_ImageException*, R_MemoryException*, R_Exception*,
// CException*, CObject*, void*), read it, and let go of it: it belongs to the library, the
// next raise of the same class on the same thread overwrites its message, and it is given
// back when the thread ends (R_ErrorInstances.h). Other threads' raises never touch it.
// Delete(), as the class library's convention has it, does nothing; delete is refused. (A
// host built with Microsoft's class library catches the errors as R_Exception* or below:
// CException and CObject are then that library's own classes, which the library's errors do
// not derive from.)
#pragma once

#include "G_Export.h"
#include "R_Exception.h"

// Never raised itself; the base of the library's format errors.
class G_API G_ImageException : public R_Exception {
protected:
    G_ImageException() = default;
    G_ImageException(G_ImageException const&) = default;
    G_ImageException& operator=(G_ImageException const&) = default;
};

// Never raised itself; the base of the decoder errors.
class G_API G_ImageLoaderException : public G_ImageException {
protected:
    G_ImageLoaderException() = default;
    G_ImageLoaderException(G_ImageLoaderException const&) = default;
    G_ImageLoaderException& operator=(G_ImageLoaderException const&) = default;
};

// "Out of system memory resources"
class G_API R_MemoryException_Allocation : public R_MemoryException {
public:
    R_MemoryException_Allocation();
    [[noreturn]] void raise();
};

// "Unknown Image format \"%s\""
class G_API G_ImageException_UnknownImageFormat : public G_ImageException {
public:
    G_ImageException_UnknownImageFormat();
    explicit G_ImageException_UnknownImageFormat(char const* detail);
    [[noreturn]] void raise();
};

// "Failed to decode DDS image: \"%s\""
class G_API G_ImageLoaderException_DDSDecode : public G_ImageLoaderException {
public:
    G_ImageLoaderException_DDSDecode();
    explicit G_ImageLoaderException_DDSDecode(char const* detail);
    [[noreturn]] void raise();
};

// "Failed to decode JPG image", or with a detail "Failed to decode JPG image: \"%s\""
class G_API G_ImageLoaderException_JPGDecode : public G_ImageLoaderException {
public:
    G_ImageLoaderException_JPGDecode();
    explicit G_ImageLoaderException_JPGDecode(char const* detail);
    [[noreturn]] void raise();
};

// "Failed to decode PCX image: \"%s\""
class G_API G_ImageLoaderException_PCXDecode : public G_ImageLoaderException {
public:
    G_ImageLoaderException_PCXDecode();
    explicit G_ImageLoaderException_PCXDecode(char const* detail);
    [[noreturn]] void raise();
};

// "Failed to decode SCX image"
class G_API G_ImageLoaderException_SCXDecode : public G_ImageLoaderException {
public:
    G_ImageLoaderException_SCXDecode();
    [[noreturn]] void raise();
};

// "Failed to decode TGA image: \"%s\""
class G_API G_ImageLoaderException_TGADecode : public G_ImageLoaderException {
public:
    G_ImageLoaderException_TGADecode();
    explicit G_ImageLoaderException_TGADecode(char const* detail);
    [[noreturn]] void raise();
};

// "Failed to decode BMP image: \"%s\""
class G_API G_ImageLoaderException_BMPDecode : public G_ImageLoaderException {
public:
    G_ImageLoaderException_BMPDecode();
    explicit G_ImageLoaderException_BMPDecode(char const* detail);
    [[noreturn]] void raise();
};

// "Failed to decode GIF image: \"%s\""
class G_API G_ImageLoaderException_GIFDecode : public G_ImageLoaderException {
public:
    G_ImageLoaderException_GIFDecode();
    explicit G_ImageLoaderException_GIFDecode(char const* detail);
    [[noreturn]] void raise();
};

// "Failed to decode PNG image: \"%s\""
class G_API G_ImageLoaderException_PNGDecode : public G_ImageLoaderException {
public:
    G_ImageLoaderException_PNGDecode();
    explicit G_ImageLoaderException_PNGDecode(char const* detail);
    [[noreturn]] void raise();
};

// "Failed to encode TGA image: \"%s\"": the TGA writer cannot represent the image (a width
// or height beyond the 65535 its header holds).
class G_API G_ImageException_TGAEncode : public G_ImageException {
public:
    G_ImageException_TGAEncode();
    explicit G_ImageException_TGAEncode(char const* detail);
    [[noreturn]] void raise();
};

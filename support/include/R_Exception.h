// The base of every error raised by the image library and the support library.
#pragma once

#include <cstddef>

#include "PL_ClassLib.h"
#include "R_Export.h"

// The roots are named with their namespace: in a host built with Microsoft's class library
// the plain names are that library's (see PL_ClassLib.h).
class R_API R_Exception : public gi_classlib::CException {
public:
    ~R_Exception() override;

    R_Exception& operator=(R_Exception const& other);

    gi_classlib::CRuntimeClass* GetRuntimeClass() const override;
    int GetErrorMessage(char* buffer, unsigned int maxLength, unsigned int* helpContext = nullptr) override;

    virtual char const* getErrorMessage() const;

    static gi_classlib::CRuntimeClass classR_Exception;

    // The longest message kept, terminator included; longer messages are cut. The buffer is
    // part of the object so that raising an error never needs memory, not even when the
    // error being raised is that memory ran out.
    enum { MESSAGE_CAPACITY = 1024 };

protected:
    R_Exception();
    R_Exception(R_Exception const& other);

    // No error object is made with new: the library keeps one instance of each class, and a
    // host builds one only as a local object to raise it. So new and delete of an error do
    // not compile outside the classes; delete of a caught error would free the library's
    // instance (Delete() is the class library's way of letting go, and does nothing).
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void operator delete(void* block);
    static void operator delete[](void* block);

    // Formats a printf-style message into the exception, replacing the one it held.
    void setError(char const* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    char m_szMessage[MESSAGE_CAPACITY];
};

// Raised by the support library's memory routines' callers; never raised itself.
class R_API R_MemoryException : public R_Exception {
protected:
    R_MemoryException() = default;
    R_MemoryException(R_MemoryException const&) = default;
    R_MemoryException& operator=(R_MemoryException const&) = default;
};

// A file or memory-file operation failed. The message names the file and the reason.
class R_API R_FileException : public R_Exception {
public:
    R_FileException();
    // "<action> \"<fileName>\": <reason>", for example
    // Cannot open file "x.tga": No such file or directory
    R_FileException(char const* action, char const* fileName, char const* reason);

    // Throws a pointer to the calling thread's instance of this class, holding this
    // object's message. Never returns.
    [[noreturn]] void raise();
};

#include "R_Exception.h"

#include "R_ErrorInstances.h"
#include "R_Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

CRuntimeClass R_Exception::classR_Exception
    = {"R_Exception", sizeof(R_Exception), 0xFFFF, nullptr, &CException::classCException};

R_Exception::R_Exception()
{
    m_szMessage[0] = '\0';
}

R_Exception::R_Exception(R_Exception const& other)
    : CException(other)
{
    std::memcpy(m_szMessage, other.m_szMessage, sizeof m_szMessage);
}

// Every destruction reports the message the object held, which names its class: at unload
// and at a thread's end this shows the order in which the error instances go.
R_Exception::~R_Exception()
{
    R_Trace::record("R_Exception given back", m_szMessage);
}

// Only the deleting destructor, which every class with a virtual destructor has, refers to
// these; nothing calls it.
void* R_Exception::operator new(std::size_t size)
{
    return ::operator new(size);
}
void* R_Exception::operator new[](std::size_t size)
{
    return ::operator new[](size);
}
void R_Exception::operator delete(void* block)
{
    ::operator delete(block);
}
void R_Exception::operator delete[](void* block)
{
    ::operator delete[](block);
}

R_Exception& R_Exception::operator=(R_Exception const& other)
{
    if (this != &other)
        std::memcpy(m_szMessage, other.m_szMessage, sizeof m_szMessage);
    return *this;
}

CRuntimeClass* R_Exception::GetRuntimeClass() const
{
    return &classR_Exception;
}

int R_Exception::GetErrorMessage(char* buffer, unsigned int maxLength, unsigned int* helpContext)
{
    if (helpContext != nullptr)
        *helpContext = 0;
    if (buffer == nullptr || maxLength == 0)
        return 0;
    std::size_t length = std::strlen(m_szMessage);
    // maxLength includes the terminator: with 5, "Cannot" arrives as "Cann" plus the zero byte,
    // and the call still returns 1.
    if (length > maxLength - 1)
        length = maxLength - 1;
    std::memcpy(buffer, m_szMessage, length);
    buffer[length] = '\0';
    return 1;
}

char const* R_Exception::getErrorMessage() const
{
    return m_szMessage;
}

void R_Exception::setError(char const* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts the text to the buffer and always terminates it.
    int written = std::vsnprintf(m_szMessage, sizeof m_szMessage, format, arguments);
    va_end(arguments);
    // After a formatting failure the buffer's text can't be relied on, so the message becomes
    // empty.
    if (written < 0)
        m_szMessage[0] = '\0';
}

R_FileException::R_FileException() = default;

R_FileException::R_FileException(char const* action, char const* fileName, char const* reason)
{
    setError("%s \"%s\": %s", action, fileName, reason);
}

namespace {

// The support library's own error instances, made at its first raise (R_ErrorInstances.h).
R_ErrorInstances& errorInstances()
{
    static R_ErrorInstances instances;
    return instances;
}

// What a raise throws when not even a thread's instance can be had: made at that moment,
// never written again, so that every thread may read it.
R_FileException& outOfMemory()
{
    static R_FileException error("Cannot keep the error", "R_FileException", "Out of memory");
    return error;
}

} // namespace

void R_FileException::raise()
{
    R_raiseOnThisThread(errorInstances(), *this, outOfMemory);
}

// std::exception and its allocation errors as Microsoft's run time lays them out.
//
// libc++ in Microsoft's ABI takes these classes from the compiler's run-time headers, which
// Wine does not ship. The layout (a message pointer and an ownership flag after the vtable
// pointer) and the inline members are those of Microsoft's headers, so that a host built with
// Microsoft's compiler and a module built here agree on every std::exception that crosses
// between them; copying and freeing the message go through vcruntime140.dll as there.
#pragma once

#include <corecrt.h>

#pragma pack(push, 8)

extern "C" {
struct __std_exception_data {
    char const* _What;
    bool _DoFree;
};
__declspec(dllimport) void __cdecl __std_exception_copy(__std_exception_data const* from, __std_exception_data* to);
__declspec(dllimport) void __cdecl __std_exception_destroy(__std_exception_data* data);
}

namespace std {

class exception {
public:
    exception() noexcept
        : _Data()
    {
    }
    explicit exception(char const* const message) noexcept
        : _Data()
    {
        __std_exception_data const init = {message, true};
        __std_exception_copy(&init, &_Data);
    }
    // A message that lives as long as the program: kept without a copy.
    exception(char const* const message, int) noexcept
        : _Data()
    {
        _Data._What = message;
    }
    exception(exception const& other) noexcept
        : _Data()
    {
        __std_exception_copy(&other._Data, &_Data);
    }
    exception& operator=(exception const& other) noexcept
    {
        if (this != &other) {
            __std_exception_destroy(&_Data);
            __std_exception_copy(&other._Data, &_Data);
        }
        return *this;
    }
    virtual ~exception() noexcept { __std_exception_destroy(&_Data); }
    virtual char const* what() const { return _Data._What != nullptr ? _Data._What : "Unknown exception"; }

private:
    __std_exception_data _Data;
};

class bad_exception : public exception {
public:
    bad_exception() noexcept
        : exception("bad exception", 1)
    {
    }
};

class bad_alloc : public exception {
public:
    bad_alloc() noexcept
        : exception("bad allocation", 1)
    {
    }

private:
    friend class bad_array_new_length;
    bad_alloc(char const* const message) noexcept
        : exception(message, 1)
    {
    }
};

class bad_array_new_length : public bad_alloc {
public:
    bad_array_new_length() noexcept
        : bad_alloc("bad array new length")
    {
    }
};

} // namespace std

#pragma pack(pop)

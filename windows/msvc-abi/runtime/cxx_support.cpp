// The few compiled pieces of the C++ library that libc++'s headers leave to a library, for
// modules that use libc++ header-only. With Microsoft's run time the language support
// (exceptions, type_info, terminate) belongs to vcruntime140.dll and ucrtbase.dll; what is
// here forwards to them or is small enough to write out. Not here, and not usable in this
// mode: iostreams, locales, <filesystem>, <thread>, <mutex>, <chrono>'s clocks, the
// std::sto* conversions and exception_ptr (threads come from Win32 directly).
#include <any>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <variant>

// ucrtbase.dll and vcruntime140.dll give these with C names (Wine's <eh.h> declares the
// C++ names of the older msvcrt.dll instead).
extern "C" {
typedef void(__cdecl* gi_terminate_function)();
[[noreturn]] __declspec(dllimport) void __cdecl terminate();
__declspec(dllimport) gi_terminate_function __cdecl set_terminate(gi_terminate_function handler);
__declspec(dllimport) gi_terminate_function __cdecl _get_terminate();
__declspec(dllimport) int __cdecl __uncaught_exceptions();
}

type_info::~type_info() noexcept = default;

namespace std {

// ---- terminate and the state of exceptions, from the run time ----

void terminate() noexcept
{
    ::terminate();
}

terminate_handler set_terminate(terminate_handler handler) noexcept
{
    return ::set_terminate(handler);
}

terminate_handler get_terminate() noexcept
{
    return _get_terminate();
}

int uncaught_exceptions() noexcept
{
    return __uncaught_exceptions();
}

bool uncaught_exception() noexcept
{
    return __uncaught_exceptions() > 0;
}

// ---- key functions of the library's exception classes ----

bad_weak_ptr::~bad_weak_ptr() noexcept = default;
char const* bad_weak_ptr::what() const noexcept
{
    return "bad_weak_ptr";
}

bad_optional_access::~bad_optional_access() noexcept = default;
char const* bad_optional_access::what() const noexcept
{
    return "bad_optional_access";
}

char const* bad_variant_access::what() const noexcept
{
    return "bad_variant_access";
}

char const* bad_any_cast::what() const noexcept
{
    return "bad any cast";
}

// Microsoft's std::exception copies the message, so the string need not outlive the error.
logic_error::logic_error(string const& message)
    : exception(message.c_str())
{
}

runtime_error::runtime_error(string const& message)
    : exception(message.c_str())
{
}

} // namespace std

_LIBCPP_BEGIN_NAMESPACE_STD

void __throw_runtime_error(char const* message)
{
    throw runtime_error(message);
}

void __throw_bad_alloc()
{
    throw bad_alloc();
}

// ---- shared_ptr's counts (the parts that are not inline) ----

__shared_count::~__shared_count() = default;
__shared_weak_count::~__shared_weak_count() = default;

void __shared_weak_count::__release_weak() noexcept
{
    // The last weak owner when the count shows none left: no other thread can add one.
    if (__atomic_load_n(&__shared_weak_owners_, __ATOMIC_ACQUIRE) == 0
        || __atomic_add_fetch(&__shared_weak_owners_, -1, __ATOMIC_ACQ_REL) == -1)
        __on_zero_shared_weak();
}

__shared_weak_count* __shared_weak_count::lock() noexcept
{
    long owners = __atomic_load_n(&__shared_owners_, __ATOMIC_RELAXED);
    while (owners != -1) {
        if (__atomic_compare_exchange_n(
                &__shared_owners_, &owners, owners + 1, false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            return this;
    }
    return nullptr;
}

void const* __shared_weak_count::__get_deleter(type_info const&) const noexcept
{
    return nullptr;
}

// ---- unordered containers' bucket counts ----

// The smallest prime at least n. Trial division is enough: it runs once per rehash, on
// numbers of the size of a bucket count.
size_t __next_prime(size_t n)
{
    if (n <= 2)
        return 2;
    for (size_t candidate = n | 1;; candidate += 2) {
        if (candidate < n)
            __throw_overflow_error("__next_prime overflow");
        bool prime = true;
        for (size_t divisor = 3; divisor <= candidate / divisor; divisor += 2) {
            if (candidate % divisor == 0) {
                prime = false;
                break;
            }
        }
        if (prime)
            return candidate;
    }
}

// ---- to_string ----

namespace {

// Room for every digit: "%f" of the largest double has 309 before the point.
template <typename Value> string formatted(char const* format, Value value)
{
    char text[320];
    int const length = std::snprintf(text, sizeof text, format, value);
    return string(text, length > 0 ? static_cast<size_t>(length) : 0);
}

} // namespace

string to_string(int value)
{
    return formatted("%d", value);
}
string to_string(unsigned value)
{
    return formatted("%u", value);
}
string to_string(long value)
{
    return formatted("%ld", value);
}
string to_string(unsigned long value)
{
    return formatted("%lu", value);
}
string to_string(long long value)
{
    return formatted("%lld", value);
}
string to_string(unsigned long long value)
{
    return formatted("%llu", value);
}
string to_string(float value)
{
    return formatted("%f", static_cast<double>(value));
}
string to_string(double value)
{
    return formatted("%f", value);
}
string to_string(long double value)
{
    return formatted("%f", static_cast<double>(value));
}

_LIBCPP_END_NAMESPACE_STD

// The run time of Microsoft's ABI (runtime/), tested as a program and a DLL use it: static
// objects and their order, the exit lists of a DLL and of the program, thread_local objects,
// thread-safe statics under contention, every form of operator new and its replacement, the
// pieces of libc++ given by the run time, exceptions of the standard library, and intrinsics
// in functions compiled for an instruction set beyond the baseline, and the compiler's helpers
// (64-bit division on x86, the stack probe).
#include <atomic>
#include <cpuid.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>
#include <windows.h>

// Named, unlike the rest: Wine's run time leaves the readable names of types in anonymous
// namespaces decorated.
namespace runtime_test {
struct Base {
    virtual ~Base() = default;
};
struct Derived : Base { };
} // namespace runtime_test

namespace {

using runtime_test::Base;
using runtime_test::Derived;

int failures = 0;

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);                                        \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (false)

// ---- static objects ----

std::vector<std::string>& events()
{
    static std::vector<std::string> all;
    return all;
}

int order = 0;
struct Ordered {
    int at;
    Ordered()
        : at(++order)
    {
    }
};
Ordered second;
Ordered first __attribute__((init_priority(101)));

// ---- replacement of one form of operator new ----

int arrayNews = 0;

} // namespace

void* operator new[](std::size_t size)
{
    ++arrayNews;
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

namespace {

// ---- thread-safe statics ----

std::atomic<int> constructions{0};
struct Slow {
    int value;
    Slow()
        : value(42)
    {
        ++constructions;
        Sleep(50);
    }
};

int slowValue()
{
    static Slow slow;
    return slow.value;
}

int throwsOnce = 0;
struct FailsFirst {
    FailsFirst()
    {
        if (throwsOnce++ == 0)
            throw std::runtime_error("first construction fails");
    }
};

bool makeFailsFirst()
{
    try {
        static FailsFirst made;
        return true;
    } catch (std::exception const&) {
        return false;
    }
}

HANDLE start = nullptr;
std::atomic<int> seen42{0};

DWORD WINAPI contend(LPVOID)
{
    WaitForSingleObject(start, INFINITE);
    if (slowValue() == 42)
        ++seen42;
    return 0;
}

// ---- thread_local objects of the program ----

std::atomic<int> threadObjectsGone{0};
struct PerThread {
    int value = 7;
    ~PerThread() { ++threadObjectsGone; }
};
thread_local PerThread perThread;

DWORD WINAPI usePerThread(LPVOID)
{
    return static_cast<DWORD>(perThread.value);
}

// ---- instruction sets ----

// Writes a byte into every page of a frame of 40000 bytes, with two such frames beneath it,
// so that the stack probe must grow the stack page by page; gives the number of pages of the
// three frames that kept their byte.
__attribute__((noinline)) int largeFrame(int depth)
{
    char volatile bytes[40000];
    for (std::size_t i = 0; i < sizeof bytes; i += 4096)
        bytes[i] = static_cast<char>(depth);
    int kept = depth > 1 ? largeFrame(depth - 1) : 0;
    for (std::size_t i = 0; i < sizeof bytes; i += 4096)
        kept += bytes[i] == depth ? 1 : 0;
    return kept;
}

bool cpuHas(unsigned leaf, int reg, unsigned bit)
{
    unsigned r[4] = {};
    __cpuid_count(leaf, 0, r[0], r[1], r[2], r[3]);
    return (r[reg] >> bit & 1u) != 0;
}

__attribute__((target("ssse3"))) int shuffled()
{
    __m128i const v = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i const r = _mm_shuffle_epi8(v, _mm_set1_epi8(3));
    return _mm_cvtsi128_si32(r) & 0xFF;
}

__attribute__((target("avx2"))) int added()
{
    __m256i const a = _mm256_set1_epi32(20);
    __m256i const b = _mm256_set1_epi32(22);
    return _mm256_extract_epi32(_mm256_add_epi32(a, b), 7);
}

void __cdecl recordFromDll(char const* event)
{
    events().push_back(event);
}

DWORD WINAPI touchInAThread(LPVOID touch)
{
    return static_cast<DWORD>(reinterpret_cast<int(__cdecl*)()>(touch)());
}

} // namespace

int main()
{
    CHECK(first.at == 1 && second.at == 2);

    // The DLL: its static objects come and go with it, in reverse order, after its
    // function-local static and atexit function; its thread_local object per thread.
    HMODULE dll = LoadLibraryA("runtime_dll.dll");
    CHECK(dll != nullptr);
    if (dll != nullptr) {
        auto startDll = reinterpret_cast<int(__cdecl*)(void(__cdecl*)(char const*))>(
            reinterpret_cast<void*>(GetProcAddress(dll, "runtime_dll_start")));
        auto touch = reinterpret_cast<int(__cdecl*)()>(
            reinterpret_cast<void*>(GetProcAddress(dll, "runtime_dll_touch_thread_local")));
        CHECK(startDll != nullptr && touch != nullptr);
        CHECK(startDll(recordFromDll) == 1);
        CHECK(touch() == 'd');
        HANDLE thread = CreateThread(nullptr, 0, touchInAThread, reinterpret_cast<void*>(touch), 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        FreeLibrary(dll);
        std::vector<std::string> const expected
            = {"dll function static made", "dll thread_local made", "dll thread_local made", "dll thread_local gone",
                "dll thread_local gone", "dll atexit function", "dll function static gone", "dll static gone"};
        CHECK(events() == expected);
        for (std::string const& e : events())
            std::printf("  %s\n", e.c_str());
    }

    // Thread-safe statics: eight threads reach one at the same moment; it is made once.
    start = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[8];
    for (HANDLE& t : threads)
        t = CreateThread(nullptr, 0, contend, nullptr, 0, nullptr);
    SetEvent(start);
    WaitForMultipleObjects(8, threads, TRUE, INFINITE);
    for (HANDLE t : threads)
        CloseHandle(t);
    CHECK(constructions == 1);
    CHECK(seen42 == 8);
    // A constructor that throws leaves the object to be made at the next pass.
    CHECK(!makeFailsFirst());
    CHECK(makeFailsFirst());

    // thread_local objects of the program are given back when their thread ends (every
    // thread's, those of the threads above too).
    int const goneBefore = threadObjectsGone;
    HANDLE worker = CreateThread(nullptr, 0, usePerThread, nullptr, 0, nullptr);
    WaitForSingleObject(worker, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(worker, &code);
    CloseHandle(worker);
    CHECK(code == 7);
    CHECK(threadObjectsGone == goneBefore + 1);

    // operator new: the replaced array form, the aligned and nothrow forms from the run time.
    // (The results go through volatile pointers: the compiler may leave out an allocation
    // whose block is never used.)
    int const before = arrayNews;
    char* volatile array = new char[10];
    delete[] array;
    CHECK(arrayNews == before + 1);
    struct alignas(64) Wide {
        char bytes[64];
    };
    Wide* wide = new Wide;
    CHECK(reinterpret_cast<std::uintptr_t>(wide) % 64 == 0);
    delete wide;
    std::size_t volatile tooMuch = ~std::size_t(0) - 15;
    char* volatile none = new (std::nothrow) char[tooMuch];
    CHECK(none == nullptr);
    delete[] none;
    bool refused = false;
    try {
        ::operator delete(::operator new(tooMuch));
    } catch (std::bad_alloc const& error) {
        refused = std::strcmp(error.what(), "bad allocation") == 0;
    }
    CHECK(refused);

    // The library pieces: strings, conversions, hash tables, shared pointers, errors.
    CHECK(std::to_string(-12) == "-12" && std::to_string(1.5) == "1.500000");
    CHECK(std::to_string(18446744073709551615ull) == "18446744073709551615");
    CHECK(std::to_string(1e300).size() == 301 + 7);
    std::unordered_map<int, std::string> table;
    for (int i = 0; i < 1000; ++i)
        table[i] = std::to_string(i);
    CHECK(table.size() == 1000 && table[999] == "999");
    std::weak_ptr<int> weak;
    {
        auto shared = std::make_shared<int>(5);
        weak = shared;
        CHECK(weak.lock() != nullptr && *weak.lock() == 5);
    }
    CHECK(weak.expired() && weak.lock() == nullptr);
    bool outOfRange = false;
    try {
        std::vector<int>(3).at(3);
    } catch (std::out_of_range const& error) {
        outOfRange = error.what() != nullptr;
    }
    CHECK(outOfRange);
    bool badAccess = false;
    try {
        std::optional<int> none;
        (void)none.value();
    } catch (std::exception const& error) {
        badAccess = std::strcmp(error.what(), "bad_optional_access") == 0;
    }
    CHECK(badAccess);
    Derived derived;
    Base* base = &derived;
    CHECK(dynamic_cast<Derived*>(base) == &derived);
    CHECK(typeid(*base) == typeid(Derived));
    CHECK(std::strcmp(typeid(*base).name(), "struct runtime_test::Derived") == 0);
    std::printf("  typeid name: %s\n", typeid(*base).name());

    // 64-bit division (on x86 through the run time's helpers), in each of their paths: both
    // numbers of 32 bits, a quotient beyond 32 bits, a divisor beyond 32 bits, and every
    // combination of signs.
    static struct {
        std::int64_t n, d, quotient, remainder;
    } const divisions[] = {
        {-123456789012345, 1000, -123456789012, -345},
        {7, 2, 3, 1},
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {-7, -2, 3, -1},
        {0x7FFFFFFFFFFFFFFF, 3, 0x2AAAAAAAAAAAAAAA, 1},
        {0x7FFFFFFFFFFFFFFF, 0x100000000, 0x7FFFFFFF, 0xFFFFFFFF},
        {-0x7FFFFFFFFFFFFFFF - 1, 0x123456789, -1887436800, -1266679808},
        {0x123456789ABCDEF, 0x123456789ABCDEF, 1, 0},
        {0x123456789ABCDEE, 0x123456789ABCDEF, 0, 0x123456789ABCDEE},
    };
    for (auto const& division : divisions) {
        std::int64_t volatile n = division.n;
        std::int64_t volatile d = division.d;
        CHECK(n / d == division.quotient);
        CHECK(n % d == division.remainder);
    }
    static struct {
        std::uint64_t n, d, quotient, remainder;
    } const unsignedDivisions[] = {
        {0xFFFFFFFFFFFFFFFF, 1, 0xFFFFFFFFFFFFFFFF, 0},
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF, 0x100000001, 0},
        {0xFFFFFFFFFFFFFFFF, 0x100000000, 0xFFFFFFFF, 0xFFFFFFFF},
        {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 1, 0},
        {0x8000000000000000, 0xFFFFFFFFFFFFFFFF, 0, 0x8000000000000000},
        {0xFEDCBA9876543210, 0x80000001, 0x1FDB9752C, 0x789ABCE4},
    };
    for (auto const& division : unsignedDivisions) {
        std::uint64_t volatile n = division.n;
        std::uint64_t volatile d = division.d;
        CHECK(n / d == division.quotient);
        CHECK(n % d == division.remainder);
    }

    // A frame larger than a page goes through the stack probe, which must grow the stack
    // page by page and leave every register the frame relies on.
    CHECK(largeFrame(3) == 3 * 10);

    // Intrinsics of functions compiled for more than the baseline, run where the processor
    // has them.
    if (cpuHas(1, 2, 9))
        CHECK(shuffled() == 3);
    if (cpuHas(7, 1, 5) && cpuHas(1, 2, 28))
        CHECK(added() == 42);

    std::printf("%d checks failed\n", failures);
    return failures == 0 ? 0 : 1;
}

// Run-time detection through CPUID itself rather than the compiler's own feature test: that
// test needs a helper of the compiler's run-time library that not every Windows build of the
// library links (the builds in Microsoft's ABI have none).
#include "image/cpu_features.h"

#include <atomic>
#include <cstdint>

#if !defined(GIMAGE_PORTABLE) && (defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64))
#define GI_CPU_X86 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#else
#define GI_CPU_X86 0
#endif

namespace gi {

namespace {

struct Features {
    bool sse2 = false;
    bool ssse3 = false;
    bool sse41 = false;
    bool avx2 = false;
};

#if GI_CPU_X86

void cpuid(unsigned leaf, unsigned subleaf, unsigned registers[4])
{
#if defined(_MSC_VER) && !defined(__clang__)
    int values[4];
    __cpuidex(values, static_cast<int>(leaf), static_cast<int>(subleaf));
    for (int i = 0; i < 4; ++i)
        registers[i] = static_cast<unsigned>(values[i]);
#else
    __cpuid_count(leaf, subleaf, registers[0], registers[1], registers[2], registers[3]);
#endif
}

// The register state the system saves (XCR0); read only once CPUID says XGETBV exists.
std::uint64_t savedState()
{
#if defined(_MSC_VER) && !defined(__clang__)
    return _xgetbv(0);
#else
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
#endif
}

Features detect()
{
    Features f;
    unsigned r[4] = {0, 0, 0, 0};
    cpuid(0, 0, r);
    unsigned const highestLeaf = r[0];
    if (highestLeaf < 1)
        return f;
    cpuid(1, 0, r);
    unsigned const ecx = r[2];
    f.sse2 = (r[3] & (1u << 26)) != 0;
    f.ssse3 = (ecx & (1u << 9)) != 0;
    f.sse41 = (ecx & (1u << 19)) != 0;
    bool const osSavesYmm = (ecx & (1u << 27)) != 0 && (ecx & (1u << 28)) != 0 && (savedState() & 0x6u) == 0x6u;
    if (osSavesYmm && highestLeaf >= 7) {
        cpuid(7, 0, r);
        f.avx2 = (r[1] & (1u << 5)) != 0;
    }
    return f;
}

#else

Features detect()
{
    return Features{};
}

#endif

// Tests and benchmarks switch the vector paths off; every thread that samples or decodes
// reads it.
std::atomic<bool> vectorPaths{true};

} // namespace

void setVectorPaths(bool enabled)
{
    vectorPaths.store(enabled);
}

bool cpuHas(CpuFeature feature)
{
    static Features const features = detect();
    if (!vectorPaths.load())
        return false;
    switch (feature) {
    case CpuFeature::Sse2:
        return features.sse2;
    case CpuFeature::Ssse3:
        return features.ssse3;
    case CpuFeature::Sse41:
        return features.sse41;
    case CpuFeature::Avx2:
        return features.avx2;
    }
    return false;
}

} // namespace gi

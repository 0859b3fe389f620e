// The baseline of the readers and writers that move pixels: a memcpy of the same bytes into
// a freshly allocated block of the output's size, so that both sides pay for fresh pages.
// The library asks for transparent huge pages for large blocks, which makes a fresh block far
// cheaper than the plain baseline's; the huge-page baselines ask for them too, so that their
// ratio shows the cost of the codec itself.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// The advice the library gives for a large block: its whole 2 MB pages are to be huge.
inline void adviseHugePages(char* block, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    std::uintptr_t last = (begin + bytes) & ~(kHugePage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// Copies pixelBytes from pixels into a fresh block of outputBytes.
inline void copyBaseline(benchmark::State& state, char const* pixels, std::size_t pixelBytes, std::size_t outputBytes,
    bool hugePages = false)
{
    for (auto _ : state) {
        char* block = new char[outputBytes];
        if (hugePages)
            adviseHugePages(block, outputBytes);
        std::memcpy(block, pixels, pixelBytes);
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
        delete[] block;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(pixelBytes));
}

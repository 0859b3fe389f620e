// The kernels of the sampler's paths: the few functions whose arithmetic each instruction set
// does its own way, with the same bits. A table per path, chosen at run time by what the
// processor has (kernelsFor).
//
// Each instruction set's kernels live in a unit of their own, compiled for it alone with its
// own flags (kernels_sse2.cpp for SSE2, kernels_avx2.cpp for AVX2, the flags in
// src/CMakeLists.txt), beside the portable twin (kernels_portable.cpp); the rest of the
// library is compiled for the baseline, so that it runs on any processor. Such a unit may call
// out to functions of the baseline (storeMeanScalar below); the baseline reaches its code only
// through its table, and only once the processor is known to have the instruction set. For
// that to hold, an inline function or template emitted by such a unit must never be one that
// other units emit too, since the linker keeps one copy of each and might keep the copy built
// for AVX2: the code the units share is in headers of internal linkage (rules.h, lanes.h,
// lanes_sse2.h, sweep.h, exact.h), the shared types (sample.h, footprint.h, segment.h) are
// only read there, the public classes are seen there without their export (a class exported
// from a Windows DLL has all its inline members emitted by every unit), and the test
// sampler_vector_units checks the objects of every flavour for it.
//
// Relies on sample.h and segment.h; kernels_portable.cpp has what the tables do.
#pragma once

#include <cstdint>

#include "G_Color.h"
#include "image/sampler/paths.h"
#include "image/sampler/sample.h"
#include "image/sampler/segment.h"

namespace gi::sampler {

struct Kernels {
    // Converts count pixels to doubles, four per pixel in memory order.
    void (*convert)(G_Color const* from, int count, double* to);
    // Adds count samples, in order, to one pixel's four sums.
    void (*accumulate)(Window const& window, Sample const* samples, int count, double* sums);
    // The exact route for the groups of four of the given footprints (whole groups only):
    // returns those it finished; it leaves the others as they were.
    std::uint64_t (*exact)(Segment const& segment, std::uint64_t footprints);
    // The sweep of the given footprints, sample by sample.
    SweepResult (*sweep)(Segment const& segment, std::uint64_t footprints);
};

// The tables: the portable one always, the others null where their unit was compiled without
// its instruction set (another processor, or a build of the portable twins alone). All are
// constant data, there before any code runs, so that threads may read them at once.
extern Kernels const kPortableKernels;
extern Kernels const* const kSse2Kernels;
extern Kernels const* const kAvx2Kernels;

// The kernels of the path that a request runs on (see chosenAreaPath).
Kernels const& kernelsFor(AreaPath path);

// storeMean of rules.h, compiled for the baseline: the vector units' means call it for the
// rare sums that their registers cannot truncate.
void storeMeanScalar(double const* sums, double factor, G_Color* out);

} // namespace gi::sampler

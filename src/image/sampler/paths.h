// The paths that the sampler's arithmetic runs on, one per instruction set (kernels.h), and
// the choice among them; area_sample.cpp has the choice.
//
// Relies on nothing of the sampler.
#pragma once

namespace gi {

// The sampler's arithmetic runs on one of these paths; all give the same bytes. Automatic
// takes the widest the processor has; a path the processor (or the build) lacks falls back
// to the portable one. Tests and benchmarks name the path.
enum class AreaPath { Automatic, Portable, Sse2, Avx2 };
bool areaPathAvailable(AreaPath path);
// The path that a request runs on: never Automatic.
AreaPath chosenAreaPath(AreaPath path);

} // namespace gi

// The SSE2 path of the sampler's kernels, in a unit of its own compiled for SSE2 (see
// kernels.h), on the lanes and sums of lanes_sse2.h.
//
// Relies on lanes_sse2.h, sweep.h and exact.h. Without SSE2 (another processor, or the build
// of the portable twins alone) the unit holds no kernels, and its table is null.
// A class exported from a Windows DLL has every inline member emitted by each unit that sees
// it, and this unit must emit none built for its instruction set (see kernels.h): it sees the
// public classes as the library's internal static form does, without the export.
#ifndef GIMAGE_STATIC
#define GIMAGE_STATIC
#endif

#include "image/sampler/kernels.h"

#if defined(__SSE2__) && !defined(GIMAGE_PORTABLE)

#include "image/sampler/exact.h"
#include "image/sampler/lanes_sse2.h"
#include "image/sampler/sweep.h"

namespace gi::sampler {
namespace {

Kernels const kTable = {Sse2Ops::convert, accumulateWith<Sse2Ops>, exactWith<Sse2Ops>, sweepWith<Sse2Ops>};

} // namespace

Kernels const* const kSse2Kernels = &kTable;

} // namespace gi::sampler

#else

namespace gi::sampler {

Kernels const* const kSse2Kernels = nullptr;

} // namespace gi::sampler

#endif

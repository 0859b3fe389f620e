// The portable twin of the sampler's kernels (see kernels.h), compiled for the baseline like
// the rest of the library, on the lanes and sums of lanes.h; and the scalar mean that the
// vector units call.
//
// Relies on lanes.h, sweep.h and exact.h.
#include "image/sampler/kernels.h"

#include "image/sampler/exact.h"
#include "image/sampler/lanes.h"
#include "image/sampler/rules.h"
#include "image/sampler/sweep.h"

namespace gi::sampler {

Kernels const kPortableKernels
    = {PortableOps::convert, accumulateWith<PortableOps>, exactWith<PortableOps>, sweepWith<PortableOps>};

void storeMeanScalar(double const* sums, double factor, G_Color* out)
{
    storeMean(sums, factor, out);
}

} // namespace gi::sampler

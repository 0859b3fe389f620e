// Segments: neighbouring footprints of one destination row, handed to the kernels of a path
// (kernels.h) to be taken four at a time, exactly (exact.h) or sample by sample (sweep.h),
// and what those report of each footprint.
//
// Relies on sample.h and footprint.h. The row walk (row_walk.cpp) fills a segment; the
// kernels only read it, and write the means of the footprints they finish.
#pragma once

#include <cstdint>

#include "G_Color.h"
#include "image/sampler/footprint.h"
#include "image/sampler/sample.h"

namespace gi::sampler {

// A count of samples and the factor of its mean, 1 / count stored as a float.
struct LastFactor {
    int count;
    double factor;
};

// Up to kPixels neighbouring footprints of one destination row whose samples lie in one band
// of the source: rows rowLo to rowHi + 1 and columns columnLo to columnHi (the last row or
// column may be the image's height or width, standing for the first), converted once for all
// of them by the sweep. Footprint q is bit q of a mask of footprints; groups of four start at
// the multiples of four.
struct Segment {
    static constexpr int kPixels = 64;
    Source const* source;
    FootprintRow const* row;
    G_Color* out; // the destination pixel of footprint q is out[q]
    double* band; // room for the band's pixels
    int columnLo, columnHi, rowLo, rowHi;
    int pixels;
    // The column edges: footprint q lies between edges q and q + 1. Past the last edge they are
    // copies of it, for the lanes beyond the last footprint.
    float screenX[kPixels + 4];
    float textureU[kPixels + 4];
    // Each footprint's width terms; null for one that has none (it is never handed to a
    // kernel), and for the lanes beyond the last footprint.
    WidthTerms const* terms[kPixels + 3];
    // The factor of the mean of the count that the kernels met last, kept for the next
    // segment of the resampling (see MeanFactors in sweep.h).
    LastFactor* lastFactor;
};

// The exact route (exact.h) takes images up to this many pixels across, where every step of u
// by a multiple of 1/16 is exact.
constexpr int kExactWidth = 524288;

// What the sweep reports of the footprints it was handed: those it finished (their means are
// stored) and those that took no sample. The others had a tap that needed a wrap or fell
// outside the band, and are left as they were.
struct SweepResult {
    std::uint64_t finished, empty;
};

} // namespace gi::sampler

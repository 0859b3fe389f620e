// The triangle scan, the route of areaSample's polygons and of footprints that no faster
// route takes (triangle.cpp).
//
// Relies on sample.h and pixel_sums.h.
#pragma once

#include "image/sampler/pixel_sums.h"
#include "image/sampler/sample.h"

namespace gi::sampler {

// Adds the samples of the triangle (a, b, c) to the sums: the lattice points inside it, the
// points on its top and left edges excluded and those on its bottom and right edges included,
// so that the triangles of a fan never count a point twice. A triangle of no area takes none.
void scanTriangle(Source const& source, ScanVertex const& a, ScanVertex const& b, ScanVertex const& c, PixelSums& sums);

} // namespace gi::sampler

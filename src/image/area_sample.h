// Internal entry points of the area sampler, for the rescaling unit and the tests.
#pragma once

#include "G_Image.h"

namespace gi {

// Brings a finite texture coordinate into [0, size) the way the sampler's wrap does: whole
// sizes are added while it is below 0 and taken away while it is size or more, one
// single-precision step at a time. A coordinate that would need more than kWrapSteps steps
// is brought in at once by the exact remainder; for |coordinate| below 2^24 on an image up
// to 2^24 pixels across every step is exact, so this is the very value the steps would
// reach, and far-away coordinates still take a bounded time.
constexpr int kWrapSteps = 64;
float wrapCoordinate(float coordinate, float size);

// Fills the width x height pixels at destination from source the way copyWithScale does:
// one area sample per destination pixel over its footprint, row after row from the top.
void resample(G_Color* destination, int width, int height, G_Image const& source, float density);

} // namespace gi

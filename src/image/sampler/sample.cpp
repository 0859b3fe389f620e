// The wrap of a texture coordinate into the image (sample.h), for the coordinates that the
// taps' own test finds outside it.
//
// Relies on sample.h.
#include "image/sampler/sample.h"

#include <cmath>

namespace gi::sampler {

float wrapCoordinate(float coordinate, float size)
{
    float u = coordinate;
    for (int step = 0; u < 0.0f; ++step) {
        if (step == kWrapSteps) {
            float remainder = std::fmod(u, size);
            u = remainder < 0.0f ? remainder + size : 0.0f;
            break;
        }
        u += size;
    }
    for (int step = 0; u >= size; ++step) {
        if (step == kWrapSteps) {
            u = std::fmod(u, size);
            break;
        }
        u -= size;
    }
    return u;
}

} // namespace gi::sampler

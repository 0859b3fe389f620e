// Area sampling: the mean colour of an image over a polygon, the image tiling the plane, and
// the choice of the path that does the arithmetic.
//
// The polygon is scaled to the sampling lattice, cut into a fan of triangles, and each
// triangle is scanned row by row with its texture coordinates interpolated across it; every
// lattice point inside takes one bilinear sample with wrap-around. Every float step follows
// the sampler's rules to the bit: each stored quantity is rounded to float once, and terms
// the rules do not name stay in double within their expression. Where a single addition,
// subtraction, multiplication or division of two floats is stored as a float, the code writes
// it in float: forming it in double first and rounding after gives the same float (double
// carries more than twice the bits of float plus two), so the shorter form costs nothing in
// exactness.
//
// The scan state lives in each call's own objects rather than in module-wide storage, so
// calls on different images, or on one image from several threads, do not disturb each
// other. copyWithScale's footprints take faster routes to the same samples (row_walk.cpp).
//
// Relies on triangle.h and pixel_sums.h for the scan, kernels.h for the paths (paths.h).
#include "image/sampler/area_sample.h"

#include "G_Image.h"
#include "image/cpu_features.h"
#include "image/sampler/kernels.h"
#include "image/sampler/pixel_sums.h"
#include "image/sampler/sample.h"
#include "image/sampler/triangle.h"

namespace gi {

bool areaPathAvailable(AreaPath path)
{
    switch (path) {
    case AreaPath::Automatic:
    case AreaPath::Portable:
        return true;
    case AreaPath::Sse2:
        return sampler::kSse2Kernels != nullptr && cpuHas(CpuFeature::Sse2);
    case AreaPath::Avx2:
        return sampler::kAvx2Kernels != nullptr && cpuHas(CpuFeature::Avx2);
    }
    return false;
}

AreaPath chosenAreaPath(AreaPath path)
{
    if (path == AreaPath::Automatic) {
        if (areaPathAvailable(AreaPath::Avx2))
            return AreaPath::Avx2;
        if (areaPathAvailable(AreaPath::Sse2))
            return AreaPath::Sse2;
        return AreaPath::Portable;
    }
    return areaPathAvailable(path) ? path : AreaPath::Portable;
}

namespace sampler {

Kernels const& kernelsFor(AreaPath path)
{
    switch (chosenAreaPath(path)) {
    case AreaPath::Avx2:
        return *kAvx2Kernels;
    case AreaPath::Sse2:
        return *kSse2Kernels;
    default:
        return kPortableKernels;
    }
}

} // namespace sampler

G_Color areaSample(
    AreaPath path, G_Image const& image, float density, int vertexCount, M_Vector2Template<float> const* vertices)
{
    using namespace sampler;
    Source const source(image);
    // No pixels, no size, fewer than three vertices, or a density that is not positive:
    // no samples. A negative density would mirror the lattice and count points by the
    // truncation of negative screen coordinates; a count of samples per pixel below zero has
    // no meaning, so it is taken like 0.
    if (!source.usable() || vertexCount < 3 || vertices == nullptr || !(density > 0.0f))
        return G_Color(0, 0, 0, 0);
    // The fan needs only the first, the previous and the current vertex, so the scan
    // vertices are made as the fan reaches them. A vertex that is not finite, or whose
    // screen coordinates pass the limit, makes the whole polygon give no samples.
    ScanVertex const first = source.vertex(density, vertices[0].x, vertices[0].y);
    ScanVertex previous = source.vertex(density, vertices[1].x, vertices[1].y);
    if (!vertexUsable(first.screenX, first.screenY, first.textureU, first.textureV)
        || !vertexUsable(previous.screenX, previous.screenY, previous.textureU, previous.textureV))
        return G_Color(0, 0, 0, 0);
    for (int i = 2; i < vertexCount; ++i) {
        ScanVertex const current = source.vertex(density, vertices[i].x, vertices[i].y);
        if (!vertexUsable(current.screenX, current.screenY, current.textureU, current.textureV))
            return G_Color(0, 0, 0, 0);
    }
    Workspace workspace;
    PixelSums sums(kernelsFor(path), source, workspace);
    for (int i = 2; i < vertexCount; ++i) {
        ScanVertex const current = source.vertex(density, vertices[i].x, vertices[i].y);
        scanTriangle(source, first, previous, current, sums);
        previous = current;
    }
    G_Color result;
    sums.storeMean(&result);
    return result;
}

} // namespace gi

G_Color G_Image::areaSample(float density, int vertexCount, M_Vector2Template<float>* vertices)
{
    return gi::areaSample(gi::AreaPath::Automatic, *this, density, vertexCount, vertices);
}

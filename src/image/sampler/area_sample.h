// Internal entry points of the area sampler, for the rescaling unit, the tests and the
// benchmarks. The sampler's own files are beside this one: area_sample.cpp has the entry
// points, row_walk.cpp the walk over copyWithScale's footprints and the choice of their
// routes, paths.h and kernels.h the paths of the instruction sets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Image.h"
#include "image/sampler/paths.h"

namespace gi {

// G_Image::areaSample on the given path.
G_Color areaSample(
    AreaPath path, G_Image const& image, float density, int vertexCount, M_Vector2Template<float> const* vertices);

// The routes a footprint of a resampling can take; every route gives the same bytes. The walk
// over a row's footprints chooses each footprint's first route, and what comes after it, in
// one place (row_walk.cpp):
// - Exact: four footprints of one width whose samples all fall on sixteenths of a pixel,
//   summed by rows (the power-of-two scales at densities 1 and 2, mostly);
// - Sweep: four footprints side by side, sample by sample (other small footprints);
// - Rectangle: one footprint as its two triangles take it, without their set-up (footprints
//   too tall for the sweep, and those whose taps left the sweep's band of the source);
// - Triangles: one footprint's two triangles, scanned (footprints of no width or height, and
//   images too large for exact coordinates);
// - Centre: one sample at the footprint's centre, for a footprint that took none.
enum class Route { Exact, Sweep, Rectangle, Triangles, Centre };
constexpr int kRouteCount = 5;

// The footprints each route has finished, over every resampling of the process on every
// thread: a footprint that a route leaves unfinished is counted by the route that finishes it.
// Each resampling counts on its own and adds its counts once at its end, so the counts cost
// nothing that shows, and the tests can tell that a fast route is still taken.
struct RouteCounts {
    std::int64_t finished[kRouteCount];

    std::int64_t operator[](Route route) const { return finished[static_cast<int>(route)]; }
};
RouteCounts routeCounts();

// The stack that a thread running resampleRows asks for. It needs about 128 KB, measured on
// x86-64 on every path (test_area_sample measures it again): some 100 KB for the row walk (its
// table of column edges, the workspace of converted pixels, the cache of width terms) and the
// rest for the sweep's groups and lists of steps. The ask has room for the calls into the C
// library, for the system's own use of a thread's stack and for the larger frames of
// sanitizers.
constexpr std::size_t kResampleStack = 256 * 1024;

// Hands out the destination rows of a resampling to one worker, in increasing order, a block
// [first, end) at a time; false when no rows are left.
struct RowSupplier {
    bool (*next)(void* context, int& first, int& end);
    void* context;
};

// Fills the rows that the supplier hands out of the width x height pixels at destination
// from source, the way copyWithScale does: one area sample per destination pixel over its
// footprint, and for a footprint that receives no sample one bilinear sample at its centre.
// Writes only those rows; reads only the source. When the destination is the source's own
// pixel array, each pixel is written before the next one is sampled.
void resampleRows(
    G_Color* destination, int width, int height, G_Image const& source, float density, AreaPath path, RowSupplier rows);

// The whole resampling, its rows split across up to `threads` threads (0: the count set with
// G_Image::setThreadCount) when it is large enough to gain from them. The caller's thread
// takes part, and every thread is joined before this returns; the bytes are the same for
// every path and thread count.
void resample(G_Color* destination, int width, int height, G_Image const& source, float density,
    AreaPath path = AreaPath::Automatic, int threads = 0);

// The number of threads resample would use for a job of this shape with `threads` allowed:
// 1 below the size where more threads pay for themselves.
int resampleThreads(int width, int height, G_Image const& source, float density, int threads);

// The resampling on exactly `threads` threads (at most one per row), however small the job:
// for the tests and the benchmark of the break-even size.
void resampleOnThreads(
    G_Color* destination, int width, int height, G_Image const& source, float density, AreaPath path, int threads);

} // namespace gi

// The footprint walk of copyWithScale: each destination row's footprints, their edges formed
// as the sums of single-precision steps that the rule names, cut into segments of
// neighbours, and the one place where every footprint's route is chosen (see Route in
// area_sample.h): first from what the footprint is, then from what each route reports.
//
// Relies on footprint.h, segment.h and kernels.h for the sweep and exact routes, rectangle.h
// and triangle.h for the routes that take a footprint alone.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "G_Image.h"
#include "image/sampler/area_sample.h"
#include "image/sampler/footprint.h"
#include "image/sampler/kernels.h"
#include "image/sampler/pixel_sums.h"
#include "image/sampler/rectangle.h"
#include "image/sampler/segment.h"
#include "image/sampler/triangle.h"

namespace gi {

namespace {

// The counts of routeCounts, which every resampling adds its own to at its end.
std::atomic<std::int64_t> finishedCounts[kRouteCount];

} // namespace

RouteCounts routeCounts()
{
    RouteCounts counts;
    for (int k = 0; k < kRouteCount; ++k)
        counts.finished[k] = finishedCounts[k].load(std::memory_order_relaxed);
    return counts;
}

namespace sampler {

namespace {

using Mask = std::uint64_t;

constexpr Mask bit(int q)
{
    return Mask(1) << q;
}

// Footprints first to end - 1.
constexpr Mask footprintsFrom(int first, int end)
{
    return (end - first == 64 ? ~Mask(0) : (Mask(1) << (end - first)) - 1) << first;
}

int lowestFootprint(Mask mask)
{
    return __builtin_ctzll(mask);
}

int highestFootprint(Mask mask)
{
    return 63 - __builtin_clzll(mask);
}

int footprintCount(Mask mask)
{
    mask -= (mask >> 1) & 0x5555555555555555u;
    mask = (mask & 0x3333333333333333u) + ((mask >> 2) & 0x3333333333333333u);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((mask * 0x0101010101010101u) >> 56);
}

// The footprints of a mask, in increasing order.
template <class Take> void eachFootprint(Mask mask, Take take)
{
    for (; mask != 0; mask &= mask - 1)
        take(lowestFootprint(mask));
}

class RowResampler {
public:
    RowResampler(Kernels const& kernels, Source const& source, G_Color* destination, int width, int height,
        float density, bool inOrder)
        : m_kernels(kernels)
        , m_source(source)
        , m_destination(destination)
        , m_width(width)
        , m_density(density)
        , m_rectangles(source.u.exact() && source.v.exact())
        , m_segments(!inOrder && m_rectangles)
        , m_du(static_cast<float>(1.0 / static_cast<double>(width)))
        , m_dv(static_cast<float>(1.0 / static_cast<double>(height)))
        , m_y1(m_dv)
    {
        // As many footprints per segment as keep the band under them within the workspace,
        // judged from their size in source pixels; the band is measured again for each
        // segment, and one that does not fit is taken footprint by footprint. A destination
        // that is the source's own pixel array is read while it is written, pixel after
        // pixel, so there each footprint is finished before the next one is sampled.
        double const across = static_cast<double>(source.width) / width;
        double const down = static_cast<double>(source.height) / height;
        double const bandRows = std::ceil(down) + 3.0;
        double const fit = (Workspace::kWindowPixels / bandRows - 3.0) / (across > 0.25 ? across : 0.25);
        m_segmentPixels
            = inOrder || !(fit >= 1.0) ? 1 : (fit >= Segment::kPixels ? Segment::kPixels : static_cast<int>(fit));
        // The column edges are the same on every row: a destination up to kCachedEdges - 1
        // pixels wide forms them once here, the sums of du taken in order as a row takes them
        // (0 + du is du).
        m_cached = width < kCachedEdges;
        if (m_cached) {
            float x1 = 0.0f;
            for (int k = 0; k <= width; ++k, x1 += m_du)
                formEdge(x1, m_edges[k], m_usable[k]);
            findRuns(m_edges, m_usable, width, m_runs);
        }
    }

    // The rows from first to end; rows come in increasing order.
    void rows(int first, int end)
    {
        // The row edges are sums of single-precision steps of dv, taken in order.
        for (; m_row < first; ++m_row) {
            m_y0 += m_dv;
            m_y1 += m_dv;
        }
        for (; m_row < end; ++m_row) {
            row(m_row);
            m_y0 += m_dv;
            m_y1 += m_dv;
        }
    }

    std::int64_t const* finished() const { return m_finished; }

private:
    struct RowEdges {
        ScanVertex top, bottom;
        FootprintRow row;
    };

    void row(int j);
    void formEdge(float x, ColumnEdge& edge, bool& usable) const
    {
        ScanVertex const vertex = m_source.vertex(m_density, x, 0.0f);
        edge = {vertex.screenX, vertex.textureU};
        usable = vertexUsable(vertex.screenX, 0.0f, vertex.textureU, 0.0f);
    }
    // For each of count footprints with usable edges and a width above 0, how many
    // neighbouring footprints from it on have the same width; 0 for the others.
    static void findRuns(ColumnEdge const* edges, bool const* usable, int count, std::uint16_t* runs)
    {
        for (int q = count - 1; q >= 0; --q) {
            float const w = edges[q + 1].screenX - edges[q].screenX;
            bool const alike = q + 1 < count && runs[q + 1] != 0 && edges[q + 2].screenX - edges[q + 1].screenX == w;
            runs[q] = !(usable[q] && usable[q + 1] && w > 0.0f)
                ? 0
                : static_cast<std::uint16_t>(alike ? runs[q + 1] + 1 : 1);
        }
    }
    // The footprints of out to out + count - 1, between edges[0] and edges[count], a segment at
    // a time.
    void columns(RowEdges const& r, ColumnEdge const* edges, bool const* usable, std::uint16_t const* runs, int count,
        G_Color* out)
    {
        for (int done = 0; done < count;)
            done += segment(r, edges + done, usable + done, runs + done, count - done, out + done);
    }
    int segment(RowEdges const& r, ColumnEdge const* edges, bool const* usable, std::uint16_t const* runs, int count,
        G_Color* out);
    void bandOf(Mask kernel, int rowLo, int rowHi, ColumnEdge const* edges);
    Mask alone(Route route, RowEdges const& r, ColumnEdge const* edges, Mask footprints, G_Color* out);
    void finish(Route route, Mask footprints) { m_finished[static_cast<int>(route)] += footprintCount(footprints); }

    // Room for the column edges of destinations up to 4096 pixels wide, about 45 KB.
    static constexpr int kCachedEdges = 4097;

    Kernels const& m_kernels;
    Source const& m_source;
    G_Color* m_destination;
    int m_width;
    float m_density;
    // Footprint rectangles are taken as such (the rectangle, sweep and exact routes) on images
    // whose coordinates are exact; the sweep and exact routes need segments.
    bool m_rectangles;
    bool m_segments;
    int m_segmentPixels = 1;
    Workspace m_workspace;
    Segment m_segment;
    WidthCache m_widths;
    float m_du, m_dv;
    int m_row = 0;
    float m_y0 = 0.0f, m_y1;
    bool m_cached;
    ColumnEdge m_edges[kCachedEdges];
    bool m_usable[kCachedEdges];
    std::uint16_t m_runs[kCachedEdges];
    std::int64_t m_finished[kRouteCount] = {};
    LastFactor m_lastFactor = {0, 0.0};
};

// The footprint of pixel (i, j) has the corners (x0, y0), (x1, y0), (x1, y1), (x0, y1), the
// edges accumulated by single-precision additions of du and dv. Each pixel's left edge is
// the previous pixel's right edge to the bit (both are the same sums of du), so each column
// edge is turned into screen and texture coordinates once per pixel, and each row edge once
// per row.
void RowResampler::row(int j)
{
    RowEdges r;
    r.top = m_source.vertex(m_density, 0.0f, m_y0);
    r.bottom = m_source.vertex(m_density, 0.0f, m_y1);
    FootprintRow& row = r.row;
    row = {};
    row.usable = vertexUsable(0.0f, r.top.screenY, 0.0f, r.top.textureV)
        && vertexUsable(0.0f, r.bottom.screenY, 0.0f, r.bottom.textureV);
    row.top = r.top.screenY;
    row.bottom = r.bottom.screenY;
    row.topV = r.top.textureV;
    row.bottomV = r.bottom.textureV;
    row.height = r.bottom.screenY - r.top.screenY;
    if (row.usable) {
        row.topRow = static_cast<int>(r.top.screenY);
        row.rows = static_cast<int>(r.bottom.screenY) - row.topRow;
        row.prestep = 1.0f - (r.top.screenY - static_cast<float>(row.topRow));
    }
    m_widths.clear();
    G_Color* out = m_destination + static_cast<std::ptrdiff_t>(j) * m_width;
    // Without the table, each row forms its edges a segment at a time.
    ColumnEdge edges[Segment::kPixels + 1];
    bool usable[Segment::kPixels + 1];
    std::uint16_t runs[Segment::kPixels];
    if (!m_cached)
        formEdge(0.0f, edges[0], usable[0]);
    float x1 = m_du;
    for (int i = 0; i < m_width;) {
        int const count = m_width - i < m_segmentPixels ? m_width - i : m_segmentPixels;
        if (m_cached) {
            columns(r, m_edges + i, m_usable + i, m_runs + i, count, out);
        } else {
            for (int k = 1; k <= count; ++k, x1 += m_du)
                formEdge(x1, edges[k], usable[k]);
            findRuns(edges, usable, count, runs);
            columns(r, edges, usable, runs, count, out);
            edges[0] = edges[count];
            usable[0] = usable[count];
        }
        i += count;
        out += count;
    }
}

// The one place where routes are chosen. A segment's footprints, out to out + count - 1 with
// their column edges edges[0] to edges[count], each get a first route from what they are,
// runs of one width together, by their width terms:
// - no usable lattice (an edge that is not finite or beyond the screen limit): the centre;
// - no width or height, an image too large for exact coordinates, or width terms that are not
//   usable: the triangles;
// - then the sweep where segments are taken (not onto the source itself) and the footprint's
//   sample lines are all kept with its terms and some have samples, and where four of them in
//   a group share their terms, whose lines lie on sixteenths and few enough pixel rows, on an
//   image not too wide, the exact route (see exact.h); else the rectangle.
// Then the routes run in that order, each on the footprints it has at the time, and what one
// leaves goes on: what the exact route does not take to the sweep (or to the rectangle when
// the segment's band is too large for the workspace), what the sweep leaves unfinished to the
// rectangle, and every footprint that took no sample to the centre. Returns the number of
// footprints taken: all of them, unless their widths were more than the width cache holds.
int RowResampler::segment(
    RowEdges const& r, ColumnEdge const* edges, bool const* usable, std::uint16_t const* runs, int count, G_Color* out)
{
    FootprintRow const& row = r.row;
    Segment& s = m_segment;
    s.source = &m_source;
    s.row = &row;
    s.out = out;
    s.band = m_workspace.window;
    s.lastFactor = &m_lastFactor;
    Mask at[kRouteCount] = {};
    // Footprints with usable edges and a width above 0 come in runs of one width, runs[q] of
    // them from q on; on a usable row of some height their terms decide their route.
    bool const rectangles = m_rectangles && row.usable && row.height > 0.0f;
    bool const sweepable = m_segments && rectangles && row.rows <= WidthTerms::kLines;
    int rowLo = 2147483647, rowHi = -1;
    WidthTerms const* terms = nullptr;
    Route byTerms = Route::Rectangle;
    // Whether some footprint of the sweep might take the exact route.
    bool sixteenths = false;
    m_widths.keepFromHere();
    int q = 0;
    while (q < count) {
        if (rectangles && runs[q] != 0) {
            float const w = edges[q + 1].screenX - edges[q].screenX;
            if (terms == nullptr || w != terms->width) {
                terms = m_widths.terms(m_source, row, w);
                // The widths of this segment fill the cache: the footprints from here on make
                // the next segment.
                if (terms == nullptr)
                    break;
                byTerms = !terms->usable ? Route::Triangles
                                         : (sweepable && terms->lineRowHi >= 0 ? Route::Sweep : Route::Rectangle);
                if (byTerms == Route::Sweep) {
                    rowLo = terms->lineRowLo < rowLo ? terms->lineRowLo : rowLo;
                    rowHi = terms->lineRowHi > rowHi ? terms->lineRowHi : rowHi;
                    sixteenths = sixteenths || terms->sixteenths;
                }
            }
            int const end = q + runs[q] < count ? q + runs[q] : count;
            at[static_cast<int>(byTerms)] |= footprintsFrom(q, end);
            WidthTerms const* const held = byTerms == Route::Triangles ? nullptr : terms;
            for (; q < end; ++q)
                s.terms[q] = held;
        } else {
            bool const lattice = row.usable && usable[q] && usable[q + 1];
            at[static_cast<int>(lattice ? Route::Triangles : Route::Centre)] |= bit(q);
            s.terms[q] = nullptr;
            ++q;
        }
    }
    count = q;
    s.pixels = count;
    for (int k = 0; k <= count; ++k) {
        s.screenX[k] = edges[k].screenX;
        s.textureU[k] = edges[k].textureU;
    }
    for (int k = count + 1; k < count + 4; ++k) {
        s.screenX[k] = edges[count].screenX;
        s.textureU[k] = edges[count].textureU;
    }
    for (int k = count; k < count + 3; ++k)
        s.terms[k] = nullptr;
    Mask& exact = at[static_cast<int>(Route::Exact)];
    Mask& sweep = at[static_cast<int>(Route::Sweep)];
    Mask& rectangle = at[static_cast<int>(Route::Rectangle)];
    Mask& centre = at[static_cast<int>(Route::Centre)];
    if (sixteenths && m_source.width <= kExactWidth) {
        for (int g = 0; g + 4 <= count; g += 4) {
            Mask const four = Mask(15) << g;
            WidthTerms const* t = s.terms[g];
            if ((sweep & four) == four && s.terms[g + 1] == t && s.terms[g + 2] == t && s.terms[g + 3] == t
                && t->sixteenths && t->lineRowHi - t->lineRowLo < WidthTerms::kLines)
                exact |= four;
        }
    }
    sweep &= ~exact;
    if ((exact | sweep) != 0)
        bandOf(exact | sweep, rowLo, rowHi, edges);
    bool const bandFits = (exact | sweep) != 0 && s.columnHi > s.columnLo
        && static_cast<std::int64_t>(s.columnHi - s.columnLo + 1) * (rowHi - rowLo + 2) <= Workspace::kWindowPixels;

    if (exact != 0) {
        Mask const finished = m_kernels.exact(s, exact);
        finish(Route::Exact, finished);
        sweep |= exact & ~finished;
    }
    if (!bandFits) {
        rectangle |= sweep;
        sweep = 0;
    }
    if (sweep != 0) {
        SweepResult const result = m_kernels.sweep(s, sweep);
        finish(Route::Sweep, result.finished);
        centre |= result.empty;
        rectangle |= sweep & ~result.finished & ~result.empty;
    }
    Mask const triangles = at[static_cast<int>(Route::Triangles)];
    if (rectangle != 0)
        centre |= alone(Route::Rectangle, r, edges, rectangle, out);
    if (triangles != 0)
        centre |= alone(Route::Triangles, r, edges, triangles, out);
    if (centre != 0)
        alone(Route::Centre, r, edges, centre, out);
    return count;
}

// The band of the footprints that the exact route or the sweep may take: from the first
// one's first sample (0 when that needs a wrap: its taps then fall outside) to the right
// neighbour of the last one's last, which lies at most at u - 0.5 of its right edge; a tap
// beyond either by rounding is caught by the sweep. Rows rowLo to rowHi + 1.
void RowResampler::bandOf(Mask kernel, int rowLo, int rowHi, ColumnEdge const* edges)
{
    Segment& s = m_segment;
    int const first = lowestFootprint(kernel);
    int const last = highestFootprint(kernel);
    float const start = rectangleStart(*s.row, *s.terms[first], edges[first], edges[first + 1]);
    double const end = static_cast<double>(edges[last + 1].textureU) - 0.5;
    s.columnLo = start >= 0.0f && start < static_cast<float>(m_source.width) ? static_cast<int>(start) : 0;
    s.columnHi = !(end < m_source.width - 1) ? m_source.width : (end < 0.0 ? 0 : static_cast<int>(end) + 1);
    s.rowLo = rowLo;
    s.rowHi = rowHi;
}

// The routes that take footprints one by one: each of the mask is taken on the route, its
// mean stored. Returns those that took no sample (and are not already at the centre).
Mask RowResampler::alone(Route route, RowEdges const& r, ColumnEdge const* edges, Mask footprints, G_Color* out)
{
    FootprintRow const& row = r.row;
    Mask empty = 0;
    eachFootprint(footprints, [&](int q) {
        ColumnEdge const& left = edges[q];
        ColumnEdge const& right = edges[q + 1];
        PixelSums sums(m_kernels, m_source, m_workspace);
        switch (route) {
        case Route::Rectangle:
            takeRectangle(m_source, row, *m_segment.terms[q], left, right, sums);
            break;
        case Route::Triangles: {
            ScanVertex const v0 = {left.screenX, r.top.screenY, left.textureU, r.top.textureV};
            ScanVertex const v1 = {right.screenX, r.top.screenY, right.textureU, r.top.textureV};
            ScanVertex const v2 = {right.screenX, r.bottom.screenY, right.textureU, r.bottom.textureV};
            ScanVertex const v3 = {left.screenX, r.bottom.screenY, left.textureU, r.bottom.textureV};
            scanTriangle(m_source, v0, v1, v2, sums);
            scanTriangle(m_source, v0, v2, v3, sums);
            break;
        }
        default: {
            // Where the centre is not finite either, the pixel is transparent black.
            Sample sample;
            if (centreSample(m_source, left, right, row, sample))
                sums.add(sample);
            sums.storeMean(out + q);
            return;
        }
        }
        if (sums.count() == 0)
            empty |= bit(q);
        else
            sums.storeMean(out + q);
    });
    finish(route, footprints & ~empty);
    return empty;
}

} // namespace

} // namespace sampler

void resampleRows(
    G_Color* destination, int width, int height, G_Image const& source, float density, AreaPath path, RowSupplier rows)
{
    using namespace sampler;
    if (destination == nullptr || width <= 0 || height <= 0)
        return;
    Source const image(source);
    int first, end;
    if (!image.usable() || !(density > 0.0f)) {
        // No lattice at all: no pixel receives a sample, and none is mended.
        while (rows.next(rows.context, first, end))
            for (std::int64_t k = static_cast<std::int64_t>(first) * width; k < static_cast<std::int64_t>(end) * width;
                 ++k)
                destination[k] = G_Color(0, 0, 0, 0);
        return;
    }
    bool const inOrder = destination == image.pixels;
    RowResampler resampler(kernelsFor(path), image, destination, width, height, density, inOrder);
    while (rows.next(rows.context, first, end))
        resampler.rows(first, end);
    for (int k = 0; k < kRouteCount; ++k)
        finishedCounts[k].fetch_add(resampler.finished()[k], std::memory_order_relaxed);
}

} // namespace gi

// The segment sweep: the footprints of a segment (segment.h) taken four at a time, each lane
// with the very float and double steps of the rectangle route (rectangle.cpp) for its
// footprint, so that each sum sees its samples in its own order: all rows of the first
// triangles, then all rows of the second. The taps of four footprints are found side by side
// in lane vectors and their sums kept side by side, so that the rounding of one footprint's
// sum after each sample waits on nothing of the others. Also the batch of one pixel's
// samples (accumulate), which the routes that take footprints alone use.
//
// Relies on rules.h, segment.h and a path's Ops (lanes.h, lanes_sse2.h, kernels_avx2.cpp).
// Templates over Ops, instantiated once per path in that path's unit; internal linkage
// throughout, as rules.h says why.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/sampler/rules.h"
#include "image/sampler/segment.h"

// Each kernel (accumulateWith here, sweepWith below, exactWith in exact.h) is one function with
// everything it calls inlined into it, as GCC and Clang do for these, so that the lanes'
// values stay in registers across its loops.
#if defined(__GNUC__) || defined(__clang__)
#define GI_KERNEL __attribute__((flatten))
#else
#define GI_KERNEL
#endif

namespace gi::sampler {
namespace {

// Adds count samples, in order, to one pixel's sums, from a window that holds each sample's
// right and lower neighbours.
template <class Ops> GI_KERNEL void accumulateWith(Window const& window, Sample const* samples, int count, double* sums)
{
    std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(window.columns) * 4;
    typename Ops::Sum sum;
    Ops::load(sum, sums);
    for (int i = 0; i < count; ++i) {
        Sample const& s = samples[i];
        std::ptrdiff_t const offset = (static_cast<std::ptrdiff_t>(s.row - window.originRow) * window.columns
                                          + (s.column - window.originColumn))
            * 4;
        double const* p = window.pixels + offset;
        Ops::add(sum, p, p + stride, s.a, s.b, s.c, s.d);
    }
    Ops::store(sums, sum);
}

// The factor of a mean, 1 / count stored as a float: neighbours mostly share their count, so
// the last one is kept, in registers over a kernel's call and in the segment between calls.
class MeanFactors {
public:
    explicit MeanFactors(Segment const& s)
        : m_last(*s.lastFactor)
        , m_count(m_last.count)
        , m_factor(m_last.factor)
    {
    }
    ~MeanFactors()
    {
        m_last.count = m_count;
        m_last.factor = m_factor;
    }
    MeanFactors(MeanFactors const&) = delete;
    MeanFactors& operator=(MeanFactors const&) = delete;

    double operator()(int count)
    {
        if (count != m_count) {
            m_count = count;
            m_factor = meanFactor(count);
        }
        return m_factor;
    }

private:
    LastFactor& m_last;
    int m_count;
    double m_factor;
};

// What the sweep keeps of four footprints between the rows it takes: their lanes' constants,
// their diagonals, and their sums.
template <class Ops> struct SweepGroup {
    using L = typename Ops::Lanes;
    typename L::F dudx, diagonalStart, diagonal, slope, shared;
    typename L::D textureU, left, dudxWide;
    typename L::I leftColumn, rightColumn, taken, counts, outside;
    bool oneWidth;
    WidthTerms const* lane[4];
    typename Ops::Sum sum[4];
};

// The lane constants of footprints g to g + 3, those of the mask, each formed as the rectangle
// route forms it for its footprint. A lane outside the mask takes no samples; it borrows a
// neighbour's terms for its arithmetic. Returns false when no lane is in the mask.
template <class Ops> bool startGroup(Segment const& s, std::uint64_t footprints, int g, SweepGroup<Ops>& x)
{
    using L = typename Ops::Lanes;
    using F = typename L::F;
    using D = typename L::D;
    unsigned const four = static_cast<unsigned>(footprints >> g) & 15u;
    if (four == 0)
        return false;
    // Every footprint of the mask has terms; one outside it may have terms too, which its lane
    // may as well use.
    WidthTerms const* const* t = s.terms + g;
    WidthTerms const* some = t[0] != nullptr ? t[0] : (t[1] != nullptr ? t[1] : (t[2] != nullptr ? t[2] : t[3]));
    for (int k = 0; k < 4; ++k)
        x.lane[k] = t[k] != nullptr ? t[k] : some;
    x.taken = L::lanes(
        (four & 1u) != 0 ? -1 : 0, (four & 2u) != 0 ? -1 : 0, (four & 4u) != 0 ? -1 : 0, (four & 8u) != 0 ? -1 : 0);
    x.oneWidth = x.lane[1] == x.lane[0] && x.lane[2] == x.lane[0] && x.lane[3] == x.lane[0];
    WidthTerms const* const* lane = x.lane;
    F const left = L::load(s.screenX + g);
    F const right = L::load(s.screenX + g + 1);
    D const uA = L::widen(L::load(s.textureU + g));
    D const uC = L::widen(L::load(s.textureU + g + 1));
    D const inverse = x.oneWidth ? L::splat(lane[0]->inverse)
                                 : L::lanes(lane[0]->inverse, lane[1]->inverse, lane[2]->inverse, lane[3]->inverse);
    x.slope = x.oneWidth ? L::splat(lane[0]->slope)
                         : L::lanes(lane[0]->slope, lane[1]->slope, lane[2]->slope, lane[3]->slope);
    x.dudx = rectangleDudx<L>(L::splat(static_cast<double>(s.row->height)), uA, uC, inverse);
    x.dudxWide = L::widen(x.dudx);
    x.left = L::widen(left);
    x.textureU = uA;
    x.diagonalStart = atFirstRow<L>(x.left, x.slope, L::splat(static_cast<double>(s.row->prestep)));
    x.diagonal = x.diagonalStart;
    x.leftColumn = L::truncate(left);
    x.rightColumn = L::truncate(right);
    // The second triangle's rows start at l, its reference x.
    x.shared = firstCoordinate<L>(uA, x.dudxWide, firstOffset<L>(left, x.leftColumn, x.left));
    x.counts = x.outside = L::splat(std::int32_t(0));
    for (typename Ops::Sum& sum : x.sum)
        Ops::clear(sum);
    return true;
}

// The taps of one step of four lanes: offsets into the band in bytes, and the weights 1 - fu,
// fu, 1 - fv and fv; zero weights in the lanes that take no sample, and offset 0 in those and
// in the lanes whose tap falls outside the band (their footprints are left unfinished).
struct StepTaps {
    alignas(16) double a[4];
    alignas(16) double b[4];
    alignas(16) double c[4];
    alignas(16) double d[4];
    alignas(16) std::int32_t offset[4];
};

// The steps of one group found and not yet summed. A group's samples are found row by row,
// with a count of steps per row that changes from row to row, and summed afterwards in one
// run of steps: so the sums stay in registers over the run, and two groups' runs go side by
// side, eight footprints' sums at once, each waiting only on its own rounding.
struct StepList {
    static constexpr int kSteps = 64;
    int used;
    StepTaps step[kSteps];
};

// What a row of the sweep shares among the groups: the band, and the limits of its taps.
template <class Ops> struct SweepRow {
    using L = typename Ops::Lanes;
    double const* band;
    std::ptrdiff_t stride;
    std::int32_t columns;
    typename L::F zero, width;
    typename L::I below, above, first;
};

// One step's samples added to the four lanes' sums.
template <class Ops> void addStep(typename Ops::Sum* sums, char const* upper, char const* lower, StepTaps const& t)
{
    for (int lane = 0; lane < 4; ++lane)
        Ops::add(sums[lane], reinterpret_cast<double const*>(upper + t.offset[lane]),
            reinterpret_cast<double const*>(lower + t.offset[lane]), t.a[lane], t.b[lane], t.c[lane], t.d[lane]);
}

// Adds steps from to end of the list to the group's sums, each lane's in its order.
template <class Ops> void sumSteps(SweepRow<Ops> const& r, SweepGroup<Ops>& x, StepList const& list, int from, int end)
{
    typename Ops::Sum sum[4];
    for (int lane = 0; lane < 4; ++lane)
        sum[lane] = x.sum[lane];
    char const* const upper = reinterpret_cast<char const*>(r.band);
    char const* const lower = reinterpret_cast<char const*>(r.band + r.stride);
    for (int i = from; i < end; ++i)
        addStep<Ops>(sum, upper, lower, list.step[i]);
    for (int lane = 0; lane < 4; ++lane)
        x.sum[lane] = sum[lane];
}

// Both groups' lists at once as far as the shorter goes, then the rest of the longer; the
// lists are emptied.
template <class Ops>
void sumPair(SweepRow<Ops> const& r, SweepGroup<Ops>& x, StepList& xl, SweepGroup<Ops>& y, StepList& yl)
{
    int const common = xl.used < yl.used ? xl.used : yl.used;
    typename Ops::Sum sx[4], sy[4];
    for (int lane = 0; lane < 4; ++lane) {
        sx[lane] = x.sum[lane];
        sy[lane] = y.sum[lane];
    }
    char const* const upper = reinterpret_cast<char const*>(r.band);
    char const* const lower = reinterpret_cast<char const*>(r.band + r.stride);
    for (int i = 0; i < common; ++i) {
        addStep<Ops>(sx, upper, lower, xl.step[i]);
        addStep<Ops>(sy, upper, lower, yl.step[i]);
    }
    for (int lane = 0; lane < 4; ++lane) {
        x.sum[lane] = sx[lane];
        y.sum[lane] = sy[lane];
    }
    sumSteps<Ops>(r, x, xl, common, xl.used);
    sumSteps<Ops>(r, y, yl, common, yl.used);
    xl.used = yl.used = 0;
}

// Row k of part (0: the first triangles, from the diagonal to r; 1: the second, from l to the
// diagonal) for one group: its steps go to the list, which is summed whenever it is full. A
// step takes one sample of each footprint whose run on the row is that long; the others take
// weights of zero, and a pixel of the band times 0 adds +0 to a sum, which leaves it as it is.
template <class Ops>
void sweepRow(Segment const& s, SweepRow<Ops> const& r, SweepGroup<Ops>& x, int part, int k, StepList& list)
{
    using L = typename Ops::Lanes;
    using F = typename L::F;
    using I = typename L::I;
    using D = typename L::D;
    F const here = x.diagonal;
    I const diagonalColumn = L::truncate(here);
    x.diagonal = L::add(here, x.slope);
    I const zero = L::splat(std::int32_t(0));
    I n = part == 0 ? L::sub(x.rightColumn, diagonalColumn) : L::sub(diagonalColumn, x.leftColumn);
    n = L::bitAnd(L::bitAnd(n, L::greater(n, zero)), x.taken);
    if (!L::any(n))
        return;
    // Each lane's sample line k: its band row, its weights, and whether it has samples.
    D c, d;
    I rowOffsets;
    if (x.oneWidth) {
        Line const& line = x.lane[0]->lines[k];
        if (!line.usable)
            return;
        rowOffsets = L::splat(static_cast<std::int32_t>((line.tap.index - s.rowLo) * r.columns));
        c = L::splat(line.tap.before);
        d = L::splat(line.tap.after);
    } else {
        std::int32_t has[4], o[4];
        double lc[4], ld[4];
        for (int lane = 0; lane < 4; ++lane) {
            Line const& line = x.lane[lane]->lines[k];
            has[lane] = line.usable ? -1 : 0;
            o[lane] = line.usable ? (line.tap.index - s.rowLo) * r.columns : 0;
            lc[lane] = line.tap.before;
            ld[lane] = line.tap.after;
        }
        n = L::bitAnd(n, L::lanes(has[0], has[1], has[2], has[3]));
        rowOffsets = L::lanes(o[0], o[1], o[2], o[3]);
        c = L::lanes(lc[0], lc[1], lc[2], lc[3]);
        d = L::lanes(ld[0], ld[1], ld[2], ld[3]);
    }
    // The first triangle's rows start at the diagonal, its reference x being l.
    F u = part == 0 ? firstCoordinate<L>(x.textureU, x.dudxWide, firstOffset<L>(here, diagonalColumn, x.left))
                    : x.shared;
    std::int32_t const steps = L::greatest(n);
    for (std::int32_t m = 0; m < steps; ++m, u = L::add(u, x.dudx)) {
        if (list.used == StepList::kSteps) {
            sumSteps<Ops>(r, x, list, 0, list.used);
            list.used = 0;
        }
        StepTaps& t = list.step[list.used++];
        I const whole = L::truncate(u);
        F const fraction = L::sub(u, L::toFloat(whole));
        I const good = L::bitAnd(
            L::within(u, r.zero, r.width), L::bitAnd(L::greater(whole, r.below), L::greater(r.above, whole)));
        I const active = L::greater(n, L::splat(m));
        x.outside = L::bitOr(x.outside, L::andNot(good, active));
        // A pixel of the band is four doubles, 32 bytes.
        L::store(
            t.offset, L::shiftLeft(L::bitAnd(L::add(rowOffsets, L::sub(whole, r.first)), L::bitAnd(good, active)), 5));
        L::storeWeights(t.a, t.b, fraction, active);
        L::store(t.c, c);
        L::store(t.d, d);
    }
    x.counts = L::add(x.counts, n);
}

// All rows of both parts for one group, in the order of its footprints' samples.
template <class Ops> void sweepGroup(Segment const& s, SweepRow<Ops> const& r, SweepGroup<Ops>& x, StepList& list)
{
    int const rows = s.row->rows;
    for (int k = 0; k < rows; ++k)
        sweepRow<Ops>(s, r, x, 0, k, list);
    x.diagonal = x.diagonalStart;
    for (int k = 0; k < rows; ++k)
        sweepRow<Ops>(s, r, x, 1, k, list);
}

// The means of the group's footprints that finished, and what the sweep reports of each lane.
template <class Ops>
void finishGroup(Segment const& s, int g, SweepGroup<Ops> const& x, MeanFactors& factor, SweepResult& result)
{
    using L = typename Ops::Lanes;
    unsigned const taken = L::bits(x.taken);
    unsigned const sampled = L::bits(L::greater(x.counts, L::splat(std::int32_t(0))));
    unsigned const finished = taken & sampled & ~L::bits(x.outside);
    result.empty |= static_cast<std::uint64_t>(taken & ~sampled) << g;
    result.finished |= static_cast<std::uint64_t>(finished) << g;
    alignas(16) std::int32_t counts[4];
    L::store(counts, x.counts);
    for (int lane = 0; lane < 4; ++lane)
        if ((finished >> lane & 1u) != 0)
            Ops::storeMean(x.sum[lane], factor(counts[lane]), s.out + g + lane);
}

// The sweep of the given footprints: the band is converted, then the groups are swept two by
// two, and the means stored at the end.
template <class Ops> GI_KERNEL SweepResult sweepWith(Segment const& s, std::uint64_t footprints)
{
    using L = typename Ops::Lanes;
    SweepResult result = {0, 0};
    SweepGroup<Ops> groups[Segment::kPixels / 4];
    int index[Segment::kPixels / 4];
    int live = 0;
    for (int g = 0; g < s.pixels; g += 4)
        if (startGroup<Ops>(s, footprints, g, groups[live]))
            index[live++] = g;
    if (live == 0)
        return result;
    Source const& source = *s.source;
    SweepRow<Ops> r;
    r.band = s.band;
    r.columns = s.columnHi - s.columnLo + 1;
    r.stride = static_cast<std::ptrdiff_t>(r.columns) * 4;
    r.zero = L::splat(0.0f);
    r.width = L::splat(static_cast<float>(source.width));
    r.below = L::splat(static_cast<std::int32_t>(s.columnLo - 1));
    r.above = L::splat(static_cast<std::int32_t>(s.columnHi));
    r.first = L::splat(static_cast<std::int32_t>(s.columnLo));
    convertBand(Ops::convert, source, Band{s.columnLo, s.columnHi, s.rowLo, s.rowHi + 1}, s.band);
    StepList lists[2];
    for (int g = 0; g < live; g += 2) {
        lists[0].used = 0;
        sweepGroup<Ops>(s, r, groups[g], lists[0]);
        if (g + 1 < live) {
            lists[1].used = 0;
            sweepGroup<Ops>(s, r, groups[g + 1], lists[1]);
            sumPair<Ops>(r, groups[g], lists[0], groups[g + 1], lists[1]);
        } else {
            sumSteps<Ops>(r, groups[g], lists[0], 0, lists[0].used);
        }
    }
    MeanFactors factor(s);
    for (int g = 0; g < live; ++g)
        finishGroup<Ops>(s, index[g], groups[g], factor, result);
    return result;
}

} // namespace
} // namespace gi::sampler

// The exact route: four footprints of one width whose samples all fall on sixteenths of a
// pixel, summed by rows instead of sample by sample, to the same bits (the proof is below).
//
// Relies on rules.h, sweep.h (the lane constants of a group) and a path's Ops. A template
// over Ops, instantiated once per path in that path's unit; internal linkage throughout, as
// rules.h says why.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "image/sampler/rules.h"
#include "image/sampler/segment.h"
#include "image/sampler/sweep.h"

namespace gi::sampler {
namespace {

// Footprints whose samples all fall on sixteenths of a pixel sum exactly. With every tap's fu
// and every line's fv a multiple of 1/16, the weights 1 - fu, fu, 1 - fv and fv are too, every
// product and sum of a blend is exact in double, and each sample is a multiple of 1/256 below
// 256 (the weights of a blend add up to 1). A sum of at most 256 such samples is a multiple of
// 1/256 below 2^16, which a float holds exactly, so no rounding of the running sum to a float
// changes it: the sampler's sum is the exact sum of the samples, whatever their order. For four
// footprints of one width that also meet the following, the sum is taken another way:
// - u0 (where the second triangle's rows start) and dudx are multiples of 1/16, u0 from 0, and
//   the image is at most 2^19 pixels across: every single-precision step of u by dudx is
//   exact, so a row's sample at column m from the left lies at u0 + m dudx;
// - the diagonal stays left of r's column or on it, and each row of the first triangle starts
//   at u0 + (its first column - l's column) dudx (checked): it continues the second triangle's
//   row on the same line, and each row's samples are the columns 0 to rc - lc - 1;
// - at most 256 samples.
// The footprint's sum is then the sum over lines k of c_k S(row_k) + d_k S(row_k + 1), where
// S(r) is the sum over columns m of p(x_m, r)(1 - fu_m) + p(x_m + 1, r) fu_m: the horizontal
// blends of each pixel row taken once for all the lines that use it, and taken from the bytes
// in whole sixteenths (16 S(r) is an integer below 2^18 here, the weights whole numbers to
// 16). The row walk hands this route only groups of one width whose lines fall on sixteenths
// and whose pixel rows, with the row below the last, are at most kLines + 1 (the room for
// their horizontal sums), on images up to kExactWidth pixels across; it returns false, having
// stored nothing, where the rest does not hold (or where a sample's right neighbour would wrap
// to the first column).
template <class Ops> bool sweepExact(Segment const& s, SweepGroup<Ops> const& x, int g, MeanFactors& factor)
{
    using L = typename Ops::Lanes;
    using F = typename L::F;
    using I = typename L::I;
    using D = typename L::D;
    constexpr int kColumns = 32;
    WidthTerms const& t = *x.lane[0];
    assert(x.oneWidth && L::all(x.taken) && t.sixteenths && t.lineRowHi - t.lineRowLo < WidthTerms::kLines
        && s.source->width <= kExactWidth);
    F const width = L::splat(static_cast<float>(s.source->width));
    F const sixteen = L::splat(16.0f);
    F const u0 = x.shared;
    F const u0Sixteenths = L::mul(u0, sixteen);
    F const dudxSixteenths = L::mul(x.dudx, sixteen);
    I ok = L::bitAnd(L::equal(L::toFloat(L::truncate(u0Sixteenths)), u0Sixteenths),
        L::equal(L::toFloat(L::truncate(dudxSixteenths)), dudxSixteenths));
    ok = L::bitAnd(ok, L::bitAnd(L::within(u0, L::splat(0.0f), width), L::within(x.dudx, L::splat(0.0625f), width)));
    I const columns = L::sub(x.rightColumn, x.leftColumn);
    I const zero = L::splat(std::int32_t(0));
    ok = L::bitAnd(ok, L::greater(columns, zero));
    // Most footprints whose lines fall on sixteenths step u off them: they are known here,
    // before the rows are looked at.
    if (!L::all(ok))
        return false;
    D const one = L::splat(1.0);
    D const u0Wide = L::widen(u0);
    F diagonal = x.diagonalStart;
    int lines = 0;
    int const rows = s.row->rows;
    for (int k = 0; k < rows; ++k) {
        F const here = diagonal;
        I const diagonalColumn = L::truncate(here);
        diagonal = L::add(here, x.slope);
        ok = L::andNot(L::greater(diagonalColumn, x.rightColumn), ok);
        if (!t.lines[k].usable)
            continue;
        ++lines;
        I const first = L::greater(x.rightColumn, diagonalColumn);
        if (!L::any(first))
            continue;
        F const u1 = firstCoordinate<L>(x.textureU, x.dudxWide, firstOffset<L>(here, diagonalColumn, x.left));
        I const same = L::equal(
            L::widen(u1), L::add(u0Wide, L::mul(L::widen(L::sub(diagonalColumn, x.leftColumn)), x.dudxWide)));
        ok = L::andNot(L::andNot(same, first), ok);
    }
    if (!L::all(ok) || lines == 0)
        return false;
    std::int32_t const widest = L::greatest(columns);
    if (widest > kColumns || lines * widest > 256)
        return false;
    // The taps, the same for every row: each lane's columns and whole weights in sixteenths.
    // A lane past its last column takes its first column with weights 0.
    alignas(16) std::int32_t column[kColumns][4], before[kColumns][4], after[kColumns][4];
    F u = u0;
    I const lastColumn = L::splat(static_cast<std::int32_t>(s.source->width - 1));
    I const firstWhole = L::truncate(u0);
    D const sixteenWide = L::splat(16.0);
    I alike = L::splat(std::int32_t(-1));
    for (std::int32_t m = 0; m < widest; ++m, u = L::add(u, x.dudx)) {
        I const active = L::greater(columns, L::splat(m));
        I const whole = L::truncate(u);
        F const fraction = L::sub(u, L::toFloat(whole));
        // The sample's right neighbour must not wrap: the pixels are read in pairs.
        I const good = L::bitAnd(L::within(u, L::splat(0.0f), width), L::greater(lastColumn, whole));
        if (L::any(L::andNot(good, active)))
            return false;
        alike = L::bitAnd(alike, L::equal(fraction, L::first4(fraction)));
        D const f = L::widen(fraction);
        L::store(column[m], L::bitOr(L::bitAnd(whole, active), L::andNot(active, firstWhole)));
        L::store(before[m], L::bitAnd(L::truncate(L::narrow(L::mul(L::sub(one, f), sixteenWide))), active));
        L::store(after[m], L::bitAnd(L::truncate(L::narrow(L::mul(f, sixteenWide))), active));
        alike = L::bitAnd(alike, active);
    }
    alignas(16) std::int32_t columnCount[4];
    L::store(columnCount, columns);
    bool const sameWeights = L::all(alike);
    // The horizontal sums of each pixel row the lines use, in sixteenths, four footprints at
    // a time. The row after the image's last is its first.
    Source const& source = *s.source;
    int const bandRows = t.lineRowHi - t.lineRowLo + 2;
    alignas(16) std::int32_t horizontal[WidthTerms::kLines + 1][4][4];
    for (int row = 0; row < bandRows; ++row) {
        int const image = t.lineRowLo + row < source.height ? t.lineRowLo + row : 0;
        G_Color const* const line = source.pixels + static_cast<std::ptrdiff_t>(image) * source.width;
        typename L::Whole h[4];
        for (typename L::Whole& sum : h)
            L::clear(sum);
        if (sameWeights) {
            for (int m = 0; m < widest; ++m)
                for (int lane = 0; lane < 4; ++lane)
                    L::addPair(h[lane], line + column[m][lane], before[m][0], after[m][0]);
        } else {
            for (int m = 0; m < widest; ++m)
                for (int lane = 0; lane < 4; ++lane)
                    L::addPair(h[lane], line + column[m][lane], before[m][lane], after[m][lane]);
        }
        for (int lane = 0; lane < 4; ++lane)
            L::store(horizontal[row][lane], h[lane]);
    }
    typename Ops::Sum total[4];
    for (typename Ops::Sum& sum : total)
        Ops::clear(sum);
    for (int k = 0; k < rows; ++k) {
        Line const& line = t.lines[k];
        if (!line.usable)
            continue;
        int const row = line.tap.index - t.lineRowLo;
        for (int lane = 0; lane < 4; ++lane) {
            typename Ops::Sum upper, lower;
            Ops::fromWhole(upper, horizontal[row][lane], 0.0625);
            Ops::fromWhole(lower, horizontal[row + 1][lane], 0.0625);
            Ops::addScaled(total[lane], upper, line.tap.before);
            Ops::addScaled(total[lane], lower, line.tap.after);
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        int const count = lines * columnCount[lane];
        Ops::storeMean(total[lane], factor(count), s.out + g + lane);
    }
    return true;
}

// The exact route for the whole groups of four among the given footprints: the groups it
// finishes, their means stored. A group it cannot take is left as it was.
template <class Ops> GI_KERNEL std::uint64_t exactWith(Segment const& s, std::uint64_t footprints)
{
    std::uint64_t finished = 0;
    MeanFactors factor(s);
    SweepGroup<Ops> group;
    for (int g = 0; g + 4 <= s.pixels; g += 4) {
        std::uint64_t const four = std::uint64_t(15) << g;
        if ((footprints & four) == four && startGroup<Ops>(s, footprints, g, group)
            && sweepExact<Ops>(s, group, g, factor))
            finished |= four;
    }
    return finished;
}

} // namespace
} // namespace gi::sampler

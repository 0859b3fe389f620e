// The float rules that more than one route follows, each written once: in scalar form for
// the routes that take footprints one by one, with its lane twin beside it for the sweep,
// which does the very same operations on four footprints at once (L is a path's lanes, see
// lanes.h). Also the blend of a sample, the mean of a pixel and the conversion of a band of
// the source to doubles.
//
// Relies on sample.h. Everything here has internal linkage: each unit that includes it,
// whatever instruction set it is compiled for, gets its own copy, so no unit can ever run
// another's (see kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "G_Color.h"
#include "colour/colour_rules.h"
#include "image/sampler/sample.h"

namespace gi::sampler {
namespace {

// ---- the first lattice row ----

// A quantity that changes linearly down a triangle, at the first lattice row below its start:
// start + step x prestep, formed in double and stored as a float. The set-up gives every
// edge's x and the row's texture coordinates so, and the diagonal of a footprint rectangle.
inline float atFirstRow(float start, float step, double prestep)
{
    return static_cast<float>(static_cast<double>(start) + static_cast<double>(step) * prestep);
}

template <class L> inline typename L::F atFirstRow(typename L::D start, typename L::F step, typename L::D prestep)
{
    return L::narrow(L::add(start, L::mul(L::widen(step), prestep)));
}

// ---- the first sample of a run ----

// The offset from a triangle's reference x to the first sample of a row, (xl + 1) - reference
// x, taken as the rule spells it, (1 - (left x - xl)) - (reference x - left x), with xl the
// left edge truncated, and stored as a float.
inline float firstOffset(float leftX, std::int64_t xl, float referenceX)
{
    return static_cast<float>((1.0 - (static_cast<double>(leftX) - static_cast<double>(xl)))
        - (static_cast<double>(referenceX) - static_cast<double>(leftX)));
}

template <class L> inline typename L::F firstOffset(typename L::F leftX, typename L::I xl, typename L::D referenceX)
{
    typename L::D const x = L::widen(leftX);
    return L::narrow(L::sub(L::sub(L::splat(1.0), L::sub(x, L::widen(xl))), L::sub(referenceX, x)));
}

// The texture coordinate of that first sample, from the row's coordinate at the reference x,
// moved half a pixel so that pixel (i, j) is centred at (i + 0.5, j + 0.5).
inline float firstCoordinate(float rowCoordinate, float step, float offset)
{
    return static_cast<float>(
        static_cast<double>(rowCoordinate) + static_cast<double>(step) * static_cast<double>(offset) - 0.5);
}

template <class L>
inline typename L::F firstCoordinate(typename L::D rowCoordinate, typename L::D step, typename L::F offset)
{
    return L::narrow(L::sub(L::add(rowCoordinate, L::mul(step, L::widen(offset))), L::splat(0.5)));
}

// ---- the two triangles of a footprint rectangle (see rectangle.h) ----

// du/dx of both triangles, with uA and uC the texture u of the left and right edge, h the
// rectangle's height and inverse its 1 / D.
inline float rectangleDudx(float height, float uA, float uC, double inverse)
{
    double const dh = height;
    return static_cast<float>((dh * static_cast<double>(uC) - dh * static_cast<double>(uA)) * inverse);
}

template <class L>
inline typename L::F rectangleDudx(typename L::D height, typename L::D uA, typename L::D uC, typename L::D inverse)
{
    return L::narrow(L::mul(L::sub(L::mul(height, uC), L::mul(height, uA)), inverse));
}

// ---- a sample and the mean ----

// The bilinear blend of one channel, (p00 (1 - fu) + p10 fu)(1 - fv) + (p01 (1 - fu) + p11 fu) fv,
// in double, and the sum after adding it: formed in double, stored as a float. Each path's
// sum operations (lanes.h and its vector twins) spell the same operations for two or four
// channels at once.
inline double blend(double p00, double p10, double p01, double p11, double a, double b, double c, double d)
{
    return (p00 * a + p10 * b) * c + (p01 * a + p11 * b) * d;
}

inline double addToSum(double sum, double s)
{
    return static_cast<double>(static_cast<float>(sum + s));
}

// The factor of the mean of count samples, count above 0: 1 / count stored as a float.
inline double meanFactor(int count)
{
    return static_cast<double>(static_cast<float>(1.0 / static_cast<double>(count)));
}

// The mean of a pixel's four sums (in memory order: blue, green, red, alpha, as the pixel's
// bytes): each sum times the factor, the product stored as a float and converted by the
// 64-bit truncation. A factor of 0, for no samples, gives transparent black.
inline void storeMean(double const* sums, double factor, G_Color* out)
{
    unsigned char bytes[4];
    for (int k = 0; k < 4; ++k)
        bytes[k] = truncate64(static_cast<double>(static_cast<float>(sums[k] * factor)));
    std::memcpy(static_cast<void*>(out), bytes, sizeof bytes);
}

// ---- bands ----

// Converts the band of the source to doubles at out, row after row, with convert(from,
// count, to) converting count pixels: the band's last column and row may be the image's
// width and height, which hold the first column and row again.
template <class Convert> inline void convertBand(Convert convert, Source const& source, Band const& band, double* out)
{
    std::ptrdiff_t const stride = static_cast<std::ptrdiff_t>(band.columnHi - band.columnLo + 1) * 4;
    int const inside = (band.columnHi < source.width ? band.columnHi : source.width - 1) - band.columnLo + 1;
    for (int row = band.rowLo; row <= band.rowHi; ++row, out += stride) {
        G_Color const* line = source.pixels + static_cast<std::ptrdiff_t>(row < source.height ? row : 0) * source.width;
        convert(line + band.columnLo, inside, out);
        if (band.columnHi == source.width)
            convert(line, 1, out + static_cast<std::ptrdiff_t>(inside) * 4);
    }
}

} // namespace
} // namespace gi::sampler

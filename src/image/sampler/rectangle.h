// The rectangle route: the samples of a footprint rectangle of copyWithScale taken as its two
// triangles take them, without their set-up; and the centre sample of a footprint that took
// none. Also the terms that hang on a footprint's width (WidthCache, footprint.h).
//
// Relies on footprint.h, rules.h and pixel_sums.h.
#pragma once

#include "image/sampler/footprint.h"
#include "image/sampler/pixel_sums.h"
#include "image/sampler/sample.h"

namespace gi::sampler {

// The samples of the footprint rectangle ((l, t), (r, t), (r, b), (l, b)) of copyWithScale,
// with l < r and t < b in screen units, exactly as its fan of two triangles (A, B, C) and
// (A, C, D) takes them, in their order: all rows of the first triangle, then all rows of the
// second. The shortcut rests on what the triangle set-up gives for these vertices (w = r - l
// and h = b - t as floats), each quantity the one the set-up forms, up to the sign of a zero:
// - Neither triangle is rotated (the first vertex has the least y and the third is not above
//   it) and both have D = w h > 0 (the other product has a zero factor), so neither is turned
//   round, and both have the same inverse 1 / D.
// - (A, B, C): V1 has V0's y, so its upper part has no rows and its lower part runs from row
//   trunc(t) to trunc(b) with the left edge A to C (slope w / h, starting at l + slope py) and
//   the right edge B to C (slope 0 / h = 0, so right x stays r).
// - (A, C, D): V1 and V2 share a row, so only the upper part is scanned, over the same rows,
//   with the left edge A to D (slope 0, left x stays l) and the right edge A to C: the same
//   slope and start as the first triangle's diagonal, so both walk the same diagonal.
// - Gradients, with P, Q, M, N the exact double products h uC, h uA, w vA, w vC: du/dx is
//   (P - Q) - 0 uC in the first and (P - 0 uA) - Q in the second triangle, dv/dy is
//   (0 vA - M) + N and (-w vA - 0 vC) + N; removing a zero term changes a sum at most in the
//   sign of a zero, so each pair is equal, and the two triangles share row v. dv/dx is
//   (h vA - h vA) - 0 vC and (h vC - 0 vA) - h vC, du/dy (0 uA - w uC) + w uC and
//   (-w uA - 0 uC) + w uA: zero. So row u stays u of A, and v keeps its value along a row:
//   each row is one sample line.
// - The offset of the second triangle's rows, (1 - (l - trunc(l))) - (l - l), is the same on
//   every row: every row of that triangle starts at the same u and steps alike, so its rows
//   take the same taps.
// Zeros of either sign are only ever added to a coordinate or multiply a weight of a pixel
// blend, and the sign of a zero coordinate or weight changes no sample, so these give the
// triangles' samples bit for bit. The shortcut needs usable width terms (D not 0, its
// inverse finite); the row walk gives the triangles the footprints without them.
void takeRectangle(Source const& source, FootprintRow const& row, WidthTerms const& terms, ColumnEdge const& left,
    ColumnEdge const& right, PixelSums& sums);

// The texture u of the footprint's first sample: where every row of its second triangle
// starts, and so where the band of a segment that begins with it starts.
float rectangleStart(FootprintRow const& row, WidthTerms const& terms, ColumnEdge const& left, ColumnEdge const& right);

// A footprint that receives no sample takes one at its centre. The centre is the point whose
// texture coordinates are the means of the footprint's edges, in the sampler's own stored
// quantities: with uL, uR the texture u of the left and right edge and vT, vB the texture v of
// the top and bottom edge (W x and H y of the corners, each stored as a float, as every scan
// vertex has them), u = ((uL + uR) 0.5 - 0.5) and v = ((vT + vB) 0.5 - 0.5), each formed in
// double and stored as a float, the - 0.5 being the half-pixel move of every sample. The
// sample is then taken as any other: wrapped, blended and summed into a sum of its own, and
// the mean of that one sample is the pixel. False where u or v is not finite: no sample.
bool centreSample(
    Source const& source, ColumnEdge const& left, ColumnEdge const& right, FootprintRow const& row, Sample& sample);

} // namespace gi::sampler

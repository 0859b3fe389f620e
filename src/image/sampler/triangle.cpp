// The triangle scan: a triangle's set-up (its vertices turned so that the first is on top and
// the second's edge lies to the right, its edges and gradients) and the scan of its rows, one
// sample at each lattice point inside, the top and left edges excluded.
//
// Relies on sample.h, rules.h and pixel_sums.h.
#include "image/sampler/triangle.h"

#include <cmath>
#include <cstdint>

#include "image/sampler/rules.h"

namespace gi::sampler {

namespace {

struct ScanState {
    int firstRow, endRow;
    float leftX, rightX, leftSlope, rightSlope;
    float referenceX, rowU, rowV;
    float dudx, dvdx, dudy, dvdy;
};

void scanRows(Source const& source, ScanState& s, PixelSums& sums)
{
    for (int r = s.firstRow; r < s.endRow; ++r) {
        float const leftX = s.leftX;
        float const rightX = s.rightX;
        // A row whose edges are not numbers has no samples.
        if (!std::isnan(leftX) && !std::isnan(rightX)) {
            std::int64_t const xl = truncateEdge(leftX);
            std::int64_t const xr = truncateEdge(rightX);
            if (xl < xr) {
                float const offset = firstOffset(leftX, xl, s.referenceX);
                float u = firstCoordinate(s.rowU, s.dudx, offset);
                float v = firstCoordinate(s.rowV, s.dvdx, offset);
                for (std::int64_t k = xr - xl; k > 0; --k, u += s.dudx, v += s.dvdx) {
                    // A texture position that is not finite has no place in the image: the
                    // sample is left out, neither summed nor counted, and neither coordinate
                    // is wrapped.
                    if (!std::isfinite(u) || !std::isfinite(v))
                        continue;
                    Tap tu, tv;
                    source.u.tap(u, tu);
                    source.v.tap(v, tv);
                    sums.add(makeSample(tu, tv));
                }
            }
        }
        s.leftX += s.leftSlope;
        s.rightX += s.rightSlope;
        s.rowU += s.dudy;
        s.rowV += s.dvdy;
    }
}

} // namespace

void scanTriangle(Source const& source, ScanVertex const& a, ScanVertex const& b, ScanVertex const& c, PixelSums& sums)
{
    ScanVertex const* P = &a;
    ScanVertex const* Q = &b;
    ScanVertex const* R = &c;
    ScanVertex const *V0, *V1, *V2;
    float dx1, dy1, dx2, dy2, dx3, dy3, inverse;
    for (;;) {
        // Rotate, keeping the cyclic order, so that the first vertex has the least screen y.
        V0 = P;
        V1 = Q;
        V2 = R;
        if (Q->screenY < P->screenY) {
            if (R->screenY <= Q->screenY) {
                V0 = R;
                V1 = P;
                V2 = Q;
            } else {
                V0 = Q;
                V1 = R;
                V2 = P;
            }
        }
        if (V2->screenY < V0->screenY) {
            ScanVertex const* third = V2;
            V2 = V1;
            V1 = V0;
            V0 = third;
        }
        dx1 = V1->screenX - V0->screenX;
        dy1 = V1->screenY - V0->screenY;
        dx2 = V2->screenX - V0->screenX;
        dy2 = V2->screenY - V0->screenY;
        dx3 = V2->screenX - V1->screenX;
        dy3 = V2->screenY - V1->screenY;
        // D is a quantity of its own and is stored as a float before its inverse is taken.
        float D = static_cast<float>(
            static_cast<double>(dx1) * static_cast<double>(dy2) - static_cast<double>(dx2) * static_cast<double>(dy1));
        // A triangle of zero area takes no samples; one so thin that the inverse of its D
        // overflows a float takes none either, rather than sampling along infinite gradients.
        if (D == 0.0f)
            return;
        inverse = 1.0f / D;
        if (!std::isfinite(inverse))
            return;
        // Exchanging V1 and V2 keeps V0 on top and gives exactly -D, so this turns at most once.
        if (inverse < 0.0f) {
            P = V0;
            Q = V2;
            R = V1;
            continue;
        }
        break;
    }
    float const x0 = V0->screenX, y0 = V0->screenY;
    float const x1 = V1->screenX, y1 = V1->screenY;
    float const x2 = V2->screenX, y2 = V2->screenY;

    ScanState s;
    // Rows: truncation toward zero, as for every screen coordinate, negative ones included.
    // The screen limit keeps the values within int.
    int const y0i = static_cast<int>(y0);
    int const y1i = static_cast<int>(y1);
    int const y2i = static_cast<int>(y2);
    s.firstRow = y0i;
    s.endRow = y1i < y2i ? y1i : y2i;
    // The prestep is a stored quantity; y0 - y0i is exact.
    float const py = 1.0f - (y0 - static_cast<float>(y0i));

    // An edge of no height never reaches a scanned row (a part has rows only where both its
    // edges descend), so its slope is left at 0 rather than divided by zero.
    s.leftSlope = dy2 == 0.0f ? 0.0f : dx2 / dy2;
    s.rightSlope = dy1 == 0.0f ? 0.0f : dx1 / dy1;
    s.leftX = atFirstRow(x0, s.leftSlope, py);
    s.rightX = atFirstRow(x0, s.rightSlope, py);

    double const u0 = V0->textureU, u1 = V1->textureU, u2 = V2->textureU;
    double const v0 = V0->textureV, v1 = V1->textureV, v2 = V2->textureV;
    double const ddx1 = dx1, ddy1 = dy1, ddx2 = dx2, ddy2 = dy2, ddx3 = dx3, ddy3 = dy3, dinv = inverse;
    s.dudx = static_cast<float>((ddy2 * u1 - ddy3 * u0 - ddy1 * u2) * dinv);
    s.dudy = static_cast<float>((ddx3 * u0 - ddx2 * u1 + ddx1 * u2) * dinv);
    s.dvdx = static_cast<float>((ddy2 * v1 - ddy3 * v0 - ddy1 * v2) * dinv);
    s.dvdy = static_cast<float>((ddx3 * v0 - ddx2 * v1 + ddx1 * v2) * dinv);
    s.referenceX = x0;
    s.rowU = atFirstRow(V0->textureU, s.dudy, py);
    s.rowV = atFirstRow(V0->textureV, s.dvdy, py);

    scanRows(source, s, sums);
    if (y1i == y2i)
        return;
    // The lower part: the edge that ends first is replaced by the third edge. Its prestep
    // 1 - (y - trunc(y)) is not a stored quantity and stays in double.
    if (y2i > y1i) {
        s.rightSlope = dx3 / dy3;
        s.rightX = atFirstRow(x1, s.rightSlope, 1.0 - (static_cast<double>(y1) - static_cast<double>(y1i)));
        s.firstRow = y1i;
        s.endRow = y2i;
    } else {
        s.leftSlope = dx3 / dy3;
        s.leftX = atFirstRow(x2, s.leftSlope, 1.0 - (static_cast<double>(y2) - static_cast<double>(y2i)));
        s.firstRow = y2i;
        s.endRow = y1i;
    }
    scanRows(source, s, sums);
}

} // namespace gi::sampler

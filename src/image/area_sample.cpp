// Area sampling: the mean colour of an image over a polygon, the image tiling the plane.
//
// The polygon is scaled to the sampling lattice, cut into a fan of triangles, and each
// triangle is scanned row by row with its texture coordinates interpolated across it; every
// lattice point inside takes one bilinear sample with wrap-around. Every float step follows
// the sampler's rules to the bit: each stored quantity is rounded to float once, and terms
// the rules do not name stay in double within their expression.
//
// Where a single addition, subtraction, multiplication or division of two floats is stored
// as a float, the code writes it in float: forming it in double first and rounding after
// gives the same float (double carries more than twice the bits of float plus two), so the
// shorter form costs nothing in exactness.
//
// The scan state lives in each call's own sampler object rather than in module-wide storage,
// so calls on different images, or on one image from several threads, do not disturb each
// other.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "G_Image.h"
#include "area_sample.h"
#include "colour/colour_rules.h"

#if !defined(GIMAGE_PORTABLE) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#include <emmintrin.h>
#define GI_AREA_SSE2 1
#else
#define GI_AREA_SSE2 0
#endif

namespace gi {

namespace {

// Vertices whose screen coordinates lie beyond 2^30 lattice units are refused: their row and
// column numbers would no longer fit the int rows of the scan, and no sensible polygon takes
// that many samples.
constexpr float kScreenLimit = 1073741824.0f;

// Images up to 2^24 pixels across hold their width and height exactly as floats, and every
// in-range texture coordinate below them keeps its fraction; they take the fast path.
constexpr int kExactSize = 16777216;

struct ScanVertex {
    float screenX, screenY, textureU, textureV;
};

// The top and bottom edge of a row of copyWithScale footprints, shared by every pixel of the
// destination row.
struct FootprintRow {
    float top, bottom; // screen y
    float topV, bottomV; // texture v
    int topRow, bottomRow; // top and bottom truncated toward zero
    float prestep; // 1 - (top - trunc(top)), as the triangle set-up stores it
};

// The sample line of a row of a footprint rectangle.
struct SampleLine {
    bool usable;
    G_Color const* row0;
    G_Color const* row1;
    double c, d; // 1 - fv and fv
};

struct ScanState {
    int firstRow, endRow;
    float leftX, rightX, leftSlope, rightSlope;
    float referenceX, rowU, rowV;
    float dudx, dvdx, dudy, dvdy;
};

// Truncation toward zero of a row edge. Beyond +-2^61 the value stops there, so no
// conversion overflows; vertices within the screen limit never get near it.
inline std::int64_t truncateEdge(float value)
{
    if (value >= 2305843009213693952.0f)
        return 2305843009213693952LL;
    if (value <= -2305843009213693952.0f)
        return -2305843009213693952LL;
    return static_cast<std::int64_t>(value);
}

inline bool vertexUsable(float screenX, float screenY, float textureU, float textureV)
{
    // A NaN fails every comparison, so it is refused together with the infinities.
    return std::fabs(screenX) <= kScreenLimit && std::fabs(screenY) <= kScreenLimit && std::isfinite(textureU)
        && std::isfinite(textureV);
}

inline std::uint32_t pixelWord(G_Color const* pixel)
{
    std::uint32_t word;
    std::memcpy(&word, pixel, sizeof word);
    return word;
}

// The four channel sums, each a float. Each sample's blend is formed in double and added to
// the sum in double, and the sum is rounded back to float after every sample.
class ChannelSums {
public:
    void clear()
    {
#if GI_AREA_SSE2
        m_blueGreen = _mm_setzero_pd();
        m_redAlpha = _mm_setzero_pd();
#else
        for (double& sum : m_sums)
            sum = 0.0;
#endif
    }

    // Adds the bilinear blend of the four pixels with the weights fu and fv:
    // (p00 (1 - fu) + p10 fu)(1 - fv) + (p01 (1 - fu) + p11 fu) fv, per channel in double,
    // 1 - fu and 1 - fv formed in double. The four channels go through the same operations
    // in the same order, two per SSE2 register.
    void add(G_Color const* p00, G_Color const* p10, G_Color const* p01, G_Color const* p11, float fu, float fv)
    {
        add(p00, p10, p01, p11, 1.0 - static_cast<double>(fu), static_cast<double>(fu), 1.0 - static_cast<double>(fv),
            static_cast<double>(fv));
    }

    // The same blend with the weights a = 1 - fu, b = fu, c = 1 - fv and d = fv at hand.
    void add(G_Color const* p00, G_Color const* p10, G_Color const* p01, G_Color const* p11, double a, double b,
        double c, double d)
    {
#if GI_AREA_SSE2
        __m128i zero = _mm_setzero_si128();
        __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pixelWord(p00))),
                                            _mm_cvtsi32_si128(static_cast<int>(pixelWord(p10)))),
            zero);
        __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pixelWord(p01))),
                                               _mm_cvtsi32_si128(static_cast<int>(pixelWord(p11)))),
            zero);
        __m128i i00 = _mm_unpacklo_epi16(top, zero);
        __m128i i10 = _mm_unpackhi_epi16(top, zero);
        __m128i i01 = _mm_unpacklo_epi16(bottom, zero);
        __m128i i11 = _mm_unpackhi_epi16(bottom, zero);
        __m128d wa = _mm_set1_pd(a), wb = _mm_set1_pd(b), wc = _mm_set1_pd(c), wd = _mm_set1_pd(d);
        m_blueGreen = step(m_blueGreen, _mm_cvtepi32_pd(i00), _mm_cvtepi32_pd(i10), _mm_cvtepi32_pd(i01),
            _mm_cvtepi32_pd(i11), wa, wb, wc, wd);
        m_redAlpha = step(m_redAlpha, _mm_cvtepi32_pd(_mm_unpackhi_epi64(i00, i00)),
            _mm_cvtepi32_pd(_mm_unpackhi_epi64(i10, i10)), _mm_cvtepi32_pd(_mm_unpackhi_epi64(i01, i01)),
            _mm_cvtepi32_pd(_mm_unpackhi_epi64(i11, i11)), wa, wb, wc, wd);
#else
        unsigned char const* q00 = &p00->m_uBlue;
        unsigned char const* q10 = &p10->m_uBlue;
        unsigned char const* q01 = &p01->m_uBlue;
        unsigned char const* q11 = &p11->m_uBlue;
        for (int k = 0; k < 4; ++k) {
            double s = (q00[k] * a + q10[k] * b) * c + (q01[k] * a + q11[k] * b) * d;
            m_sums[k] = static_cast<double>(static_cast<float>(m_sums[k] + s));
        }
#endif
    }

    // The mean: each sum times 1 / count (a float), the product stored as a float and
    // converted by the 64-bit truncation. No samples give transparent black.
    G_Color mean(int count) const
    {
        float factor = count == 0 ? 0.0f : static_cast<float>(1.0 / static_cast<double>(count));
        double sums[4];
#if GI_AREA_SSE2
        _mm_storeu_pd(sums, m_blueGreen);
        _mm_storeu_pd(sums + 2, m_redAlpha);
#else
        for (int k = 0; k < 4; ++k)
            sums[k] = m_sums[k];
#endif
        G_Color result;
        result.m_uBlue = channel(sums[0], factor);
        result.m_uGreen = channel(sums[1], factor);
        result.m_uRed = channel(sums[2], factor);
        result.m_uAlpha = channel(sums[3], factor);
        return result;
    }

private:
    static unsigned char channel(double sum, float factor)
    {
        return truncate64(static_cast<double>(static_cast<float>(sum * static_cast<double>(factor))));
    }

#if GI_AREA_SSE2
    static __m128d step(
        __m128d sum, __m128d p00, __m128d p10, __m128d p01, __m128d p11, __m128d a, __m128d b, __m128d c, __m128d d)
    {
        __m128d upper = _mm_add_pd(_mm_mul_pd(p00, a), _mm_mul_pd(p10, b));
        __m128d lower = _mm_add_pd(_mm_mul_pd(p01, a), _mm_mul_pd(p11, b));
        __m128d s = _mm_add_pd(_mm_mul_pd(upper, c), _mm_mul_pd(lower, d));
        return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(sum, s)));
    }

    __m128d m_blueGreen = _mm_setzero_pd();
    __m128d m_redAlpha = _mm_setzero_pd();
#else
    double m_sums[4] = {0.0, 0.0, 0.0, 0.0};
#endif
};

// The sampler of one call: the image, the sums and the count, and the scan state of the
// triangle being scanned. It allocates nothing.
class AreaSampler {
public:
    AreaSampler(G_Color const* pixels, int width, int height)
        : m_pixels(pixels)
        , m_width(width)
        , m_height(height)
        , m_widthF(static_cast<float>(width))
        , m_heightF(static_cast<float>(height))
        , m_exact(width <= kExactSize && height <= kExactSize)
    {
        m_sums.clear();
    }

    // No samples can be taken from an image without pixels or without size.
    bool usable() const { return m_pixels != nullptr && m_width > 0 && m_height > 0; }

    void clear()
    {
        m_sums.clear();
        m_count = 0;
    }

    // A new row of footprints begins: the kept sample lines belong to the last one.
    void startRow() { m_linesKept = false; }

    G_Color mean() const { return m_sums.mean(m_count); }
    int count() const { return m_count; }

    ScanVertex vertex(float density, float x, float y) const
    {
        // Screen x is formed from W x in double, not from the stored texture u: the product
        // is not one the rules store on the way.
        double wx = static_cast<double>(m_width) * static_cast<double>(x);
        double hy = static_cast<double>(m_height) * static_cast<double>(y);
        ScanVertex v;
        v.screenX = static_cast<float>(static_cast<double>(density) * wx);
        v.screenY = static_cast<float>(static_cast<double>(density) * hy);
        v.textureU = static_cast<float>(wx);
        v.textureV = static_cast<float>(hy);
        return v;
    }

    void triangle(ScanVertex const& a, ScanVertex const& b, ScanVertex const& c);

    // The footprint rectangle of copyWithScale from left to right screen x on the given row,
    // summed exactly as its two fan triangles would be. Returns false, having summed nothing,
    // when the rectangle lies outside what the shortcut covers; the triangles then do it.
    bool rectangle(FootprintRow const& row, float left, float right, float leftU, float rightU);

private:
    void prepareLine(SampleLine& line, float rowV) const;
    void sampleRun(ChannelSums& sums, int& count, SampleLine const& line, float u, float dudx, std::int64_t n) const;
    template <bool Exact> void scanRows(ScanState& s);
    bool wrap(float& u, float& v) const;

    G_Color const* m_pixels;
    int m_width, m_height;
    float m_widthF, m_heightF;
    bool m_exact;
    ChannelSums m_sums;
    int m_count = 0;
    static constexpr int kKeptLines = 16;
    SampleLine m_lines[kKeptLines];
    bool m_linesKept = false;
    float m_linesWidth = 0.0f;
};

void AreaSampler::triangle(ScanVertex const& a, ScanVertex const& b, ScanVertex const& c)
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
    s.leftX = static_cast<float>(static_cast<double>(x0) + static_cast<double>(s.leftSlope) * static_cast<double>(py));
    s.rightX
        = static_cast<float>(static_cast<double>(x0) + static_cast<double>(s.rightSlope) * static_cast<double>(py));

    double const u0 = V0->textureU, u1 = V1->textureU, u2 = V2->textureU;
    double const v0 = V0->textureV, v1 = V1->textureV, v2 = V2->textureV;
    double const ddx1 = dx1, ddy1 = dy1, ddx2 = dx2, ddy2 = dy2, ddx3 = dx3, ddy3 = dy3, dinv = inverse;
    s.dudx = static_cast<float>((ddy2 * u1 - ddy3 * u0 - ddy1 * u2) * dinv);
    s.dudy = static_cast<float>((ddx3 * u0 - ddx2 * u1 + ddx1 * u2) * dinv);
    s.dvdx = static_cast<float>((ddy2 * v1 - ddy3 * v0 - ddy1 * v2) * dinv);
    s.dvdy = static_cast<float>((ddx3 * v0 - ddx2 * v1 + ddx1 * v2) * dinv);
    s.referenceX = x0;
    s.rowU = static_cast<float>(u0 + static_cast<double>(s.dudy) * static_cast<double>(py));
    s.rowV = static_cast<float>(v0 + static_cast<double>(s.dvdy) * static_cast<double>(py));

    if (m_exact)
        scanRows<true>(s);
    else
        scanRows<false>(s);

    if (y1i == y2i)
        return;
    // The lower part: the edge that ends first is replaced by the third edge. Its prestep
    // 1 - (y - trunc(y)) is not a stored quantity and stays in double.
    if (y2i > y1i) {
        s.rightSlope = dx3 / dy3;
        s.rightX = static_cast<float>(static_cast<double>(x1)
            + static_cast<double>(s.rightSlope) * (1.0 - (static_cast<double>(y1) - static_cast<double>(y1i))));
        s.firstRow = y1i;
        s.endRow = y2i;
    } else {
        s.leftSlope = dx3 / dy3;
        s.leftX = static_cast<float>(static_cast<double>(x2)
            + static_cast<double>(s.leftSlope) * (1.0 - (static_cast<double>(y2) - static_cast<double>(y2i))));
        s.firstRow = y2i;
        s.endRow = y1i;
    }
    if (m_exact)
        scanRows<true>(s);
    else
        scanRows<false>(s);
}

// The fan of the footprint (A, B, C, D) = ((l, t), (r, t), (r, b), (l, b)), with l < r and
// t < b in screen units, has the triangles (A, B, C) and (A, C, D). Following the set-up rules
// with these vertices (w = r - l and h = b - t as floats), every quantity below is the one the
// set-up forms, up to the sign of a zero:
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
//   (-w uA - 0 uC) + w uA: zero. So row u stays u of A, and v keeps its value along a row.
// Zeros of either sign are only ever added to a coordinate or multiply a weight of a pixel
// blend, and the sign of a zero coordinate or weight changes no sample, so these give the
// triangles' samples bit for bit. They are taken in the triangles' order, all rows of the
// first triangle, then all rows of the second, so the float sums see the same additions in
// the same order.
bool AreaSampler::rectangle(FootprintRow const& row, float left, float right, float leftU, float rightU)
{
    float const w = right - left;
    float const h = row.bottom - row.top;
    if (!m_exact || !(w > 0.0f) || !(h > 0.0f))
        return false;
    float const D = static_cast<float>(static_cast<double>(w) * static_cast<double>(h));
    if (D == 0.0f)
        return false;
    float const inverse = 1.0f / D;
    if (!std::isfinite(inverse))
        return false;
    double const dinv = inverse;
    double const dw = w, dh = h;
    double const uA = leftU, uC = rightU, vA = row.topV, vC = row.bottomV;
    float const dudx = static_cast<float>((dh * uC - dh * uA) * dinv);
    float const dvdy = static_cast<float>((dw * vC - dw * vA) * dinv);
    double const py = row.prestep;
    float const slope = w / h;
    float const diagonalStart = static_cast<float>(static_cast<double>(left) + static_cast<double>(slope) * py);
    float const rowVStart = static_cast<float>(vA + static_cast<double>(dvdy) * py);
    std::int64_t const leftColumn = truncateEdge(left);
    std::int64_t const rightColumn = truncateEdge(right);

    ChannelSums sums = m_sums;
    int count = m_count;
    // Both triangles have the same sample lines and the same diagonal on them. The lines hang
    // only on the destination row and on w (through dv/dy), so they are kept for the next
    // pixels of the row while w stays the same; equal operands give equal lines.
    int const rows = row.bottomRow - row.topRow;
    bool const keep = rows <= kKeptLines;
    if (keep && !(m_linesKept && w == m_linesWidth)) {
        float rowV = rowVStart;
        for (int k = 0; k < rows; ++k, rowV += dvdy)
            prepareLine(m_lines[k], rowV);
        m_linesKept = true;
        m_linesWidth = w;
    }
    std::int64_t diagonalColumns[kKeptLines];
    float diagonal = diagonalStart;
    float rowV = rowVStart;
    // (A, B, C): from the diagonal to r.
    for (int k = 0; k < rows; ++k) {
        SampleLine line;
        if (keep)
            line = m_lines[k];
        else
            prepareLine(line, rowV);
        std::int64_t const diagonalColumn = truncateEdge(diagonal);
        if (keep)
            diagonalColumns[k] = diagonalColumn;
        if (diagonalColumn < rightColumn && line.usable) {
            float const offset
                = static_cast<float>((1.0 - (static_cast<double>(diagonal) - static_cast<double>(diagonalColumn)))
                    - (static_cast<double>(left) - static_cast<double>(diagonal)));
            float const u = static_cast<float>(uA + static_cast<double>(dudx) * static_cast<double>(offset) - 0.5);
            sampleRun(sums, count, line, u, dudx, rightColumn - diagonalColumn);
        }
        diagonal += slope;
        rowV += dvdy;
    }
    // (A, C, D): from l to the diagonal. Left x is l on every row, so every row starts at the
    // same offset and u.
    float const offset = static_cast<float>((1.0 - (static_cast<double>(left) - static_cast<double>(leftColumn)))
        - (static_cast<double>(left) - static_cast<double>(left)));
    float const u = static_cast<float>(uA + static_cast<double>(dudx) * static_cast<double>(offset) - 0.5);
    diagonal = diagonalStart;
    rowV = rowVStart;
    for (int k = 0; k < rows; ++k) {
        SampleLine line;
        std::int64_t diagonalColumn;
        if (keep) {
            line = m_lines[k];
            diagonalColumn = diagonalColumns[k];
        } else {
            prepareLine(line, rowV);
            diagonalColumn = truncateEdge(diagonal);
        }
        if (leftColumn < diagonalColumn && line.usable)
            sampleRun(sums, count, line, u, dudx, diagonalColumn - leftColumn);
        diagonal += slope;
        rowV += dvdy;
    }
    m_sums = sums;
    m_count = count;
    return true;
}

// The sample line of a row: v moved half a pixel and wrapped, its two pixel rows and weights.
// A v that is not finite leaves the row without samples.
inline void AreaSampler::prepareLine(SampleLine& line, float rowV) const
{
    float v = static_cast<float>(static_cast<double>(rowV) - 0.5);
    line.usable = std::isfinite(v);
    if (!line.usable) {
        line.row0 = line.row1 = m_pixels;
        line.c = line.d = 0.0;
        return;
    }
    if (!(v >= 0.0f && v < m_heightF))
        v = wrapCoordinate(v, m_heightF);
    int const iy = static_cast<int>(v);
    float const fv = v - static_cast<float>(iy);
    int const iy1 = iy + 1 == m_height ? 0 : iy + 1;
    line.row0 = m_pixels + static_cast<std::ptrdiff_t>(iy) * m_width;
    line.row1 = m_pixels + static_cast<std::ptrdiff_t>(iy1) * m_width;
    line.c = 1.0 - static_cast<double>(fv);
    line.d = fv;
}

// n samples along a prepared row from u on, u stepping by dudx.
inline void AreaSampler::sampleRun(
    ChannelSums& sums, int& count, SampleLine const& line, float u, float dudx, std::int64_t n) const
{
    int const W = m_width;
    float const Wf = m_widthF;
    G_Color const* const row0 = line.row0;
    G_Color const* const row1 = line.row1;
    double const c = line.c;
    double const d = line.d;
    for (; n > 0; --n, u += dudx) {
        if (!(u >= 0.0f && u < Wf)) {
            if (!std::isfinite(u))
                continue;
            u = wrapCoordinate(u, Wf);
        }
        int const ix = static_cast<int>(u);
        float const fu = u - static_cast<float>(ix);
        int const ix1 = ix + 1 == W ? 0 : ix + 1;
        sums.add(
            row0 + ix, row0 + ix1, row1 + ix, row1 + ix1, 1.0 - static_cast<double>(fu), static_cast<double>(fu), c, d);
        ++count;
    }
}

// Wraps both texture coordinates into the image. A coordinate that is not finite has no
// place in the image: its sample is left out, neither summed nor counted.
bool AreaSampler::wrap(float& u, float& v) const
{
    if (!std::isfinite(u) || !std::isfinite(v))
        return false;
    u = wrapCoordinate(u, m_widthF);
    v = wrapCoordinate(v, m_heightF);
    return true;
}

template <bool Exact> void AreaSampler::scanRows(ScanState& s)
{
    int const W = m_width;
    int const H = m_height;
    float const Wf = m_widthF;
    float const Hf = m_heightF;
    float const dudx = s.dudx;
    float const dvdx = s.dvdx;
    G_Color const* const pixels = m_pixels;
    // The sums and the count stay in locals (registers) while the rows are scanned.
    ChannelSums sums = m_sums;
    int count = m_count;
    for (int r = s.firstRow; r < s.endRow; ++r) {
        float const leftX = s.leftX;
        float const rightX = s.rightX;
        // A row whose edges are not numbers has no samples.
        if (!std::isnan(leftX) && !std::isnan(rightX)) {
            std::int64_t const xl = truncateEdge(leftX);
            std::int64_t const xr = truncateEdge(rightX);
            if (xl < xr) {
                // The offset to the first sample, (xl + 1) - reference x, taken as the rule
                // spells it and stored as a float.
                float const offset = static_cast<float>((1.0 - (static_cast<double>(leftX) - static_cast<double>(xl)))
                    - (static_cast<double>(s.referenceX) - static_cast<double>(leftX)));
                // The texture position of the first sample, moved half a pixel so that pixel
                // (i, j) is centred at (i + 0.5, j + 0.5).
                float u = static_cast<float>(
                    static_cast<double>(s.rowU) + static_cast<double>(dudx) * static_cast<double>(offset) - 0.5);
                float v = static_cast<float>(
                    static_cast<double>(s.rowV) + static_cast<double>(dvdx) * static_cast<double>(offset) - 0.5);
                for (std::int64_t k = xr - xl; k > 0; --k, u += dudx, v += dvdx) {
                    // One test covers the usual case; the wrap changes u and v themselves,
                    // and the next sample steps on from the wrapped values.
                    if (!(u >= 0.0f && u < Wf && v >= 0.0f && v < Hf) && !wrap(u, v))
                        continue;
                    int ix, ix1, iy, iy1;
                    float fu, fv;
                    if (Exact) {
                        // Here trunc(u) is below W, and trunc(u + 1), taken of the sum in
                        // double, is trunc(u) + 1.
                        ix = static_cast<int>(u);
                        iy = static_cast<int>(v);
                        fu = u - static_cast<float>(ix);
                        fv = v - static_cast<float>(iy);
                        ix1 = ix + 1 == W ? 0 : ix + 1;
                        iy1 = iy + 1 == H ? 0 : iy + 1;
                    } else {
                        // Above 2^24 the width may round up as a float, so trunc(u) can reach
                        // W and is taken modulo W, as is trunc(u + 1) of the sum in double.
                        std::int64_t tu = static_cast<std::int64_t>(u);
                        std::int64_t tv = static_cast<std::int64_t>(v);
                        ix = static_cast<int>(tu % W);
                        iy = static_cast<int>(tv % H);
                        ix1 = static_cast<int>(static_cast<std::int64_t>(static_cast<double>(u) + 1.0) % W);
                        iy1 = static_cast<int>(static_cast<std::int64_t>(static_cast<double>(v) + 1.0) % H);
                        fu = static_cast<float>(static_cast<double>(u) - static_cast<double>(tu));
                        fv = static_cast<float>(static_cast<double>(v) - static_cast<double>(tv));
                    }
                    G_Color const* row0 = pixels + static_cast<std::ptrdiff_t>(iy) * W;
                    G_Color const* row1 = pixels + static_cast<std::ptrdiff_t>(iy1) * W;
                    sums.add(row0 + ix, row0 + ix1, row1 + ix, row1 + ix1, fu, fv);
                    ++count;
                }
            }
        }
        s.leftX += s.leftSlope;
        s.rightX += s.rightSlope;
        s.rowU += s.dudy;
        s.rowV += s.dvdy;
    }
    m_sums = sums;
    m_count = count;
}

} // namespace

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

void resample(G_Color* destination, int width, int height, G_Image const& source, float density)
{
    if (destination == nullptr || width <= 0 || height <= 0)
        return;
    AreaSampler sampler(source.getImageData(), source.width(), source.height());
    float const du = static_cast<float>(1.0 / static_cast<double>(width));
    float const dv = static_cast<float>(1.0 / static_cast<double>(height));
    G_Color* out = destination;
    if (!sampler.usable() || !(density > 0.0f)) {
        for (std::int64_t k = static_cast<std::int64_t>(width) * height; k > 0; --k)
            *out++ = G_Color(0, 0, 0, 0);
        return;
    }
    // The footprint of pixel (i, j) has the corners (x0, y0), (x1, y0), (x1, y1), (x0, y1),
    // the edges accumulated by single-precision additions of du and dv. Each pixel's left
    // edge is the previous pixel's right edge to the bit (both are the same sums of du), so
    // each column edge is turned into screen and texture coordinates once per pixel, and
    // each row edge once per row.
    float y0 = 0.0f, y1 = dv;
    for (int j = 0; j < height; ++j) {
        ScanVertex const top = sampler.vertex(density, 0.0f, y0);
        ScanVertex const bottom = sampler.vertex(density, 0.0f, y1);
        bool const rowUsable = vertexUsable(0.0f, top.screenY, 0.0f, top.textureV)
            && vertexUsable(0.0f, bottom.screenY, 0.0f, bottom.textureV);
        FootprintRow row = {top.screenY, bottom.screenY, top.textureV, bottom.textureV, 0, 0, 0.0f};
        if (rowUsable) {
            row.topRow = static_cast<int>(top.screenY);
            row.bottomRow = static_cast<int>(bottom.screenY);
            row.prestep = 1.0f - (top.screenY - static_cast<float>(row.topRow));
        }
        sampler.startRow();
        float x1 = du;
        ScanVertex left = sampler.vertex(density, 0.0f, 0.0f);
        for (int i = 0; i < width; ++i) {
            ScanVertex const right = sampler.vertex(density, x1, 0.0f);
            sampler.clear();
            if (rowUsable && vertexUsable(left.screenX, 0.0f, left.textureU, 0.0f)
                && vertexUsable(right.screenX, 0.0f, right.textureU, 0.0f)) {
                if (!sampler.rectangle(row, left.screenX, right.screenX, left.textureU, right.textureU)) {
                    ScanVertex const v0 = {left.screenX, top.screenY, left.textureU, top.textureV};
                    ScanVertex const v1 = {right.screenX, top.screenY, right.textureU, top.textureV};
                    ScanVertex const v2 = {right.screenX, bottom.screenY, right.textureU, bottom.textureV};
                    ScanVertex const v3 = {left.screenX, bottom.screenY, left.textureU, bottom.textureV};
                    sampler.triangle(v0, v1, v2);
                    sampler.triangle(v0, v2, v3);
                }
                *out++ = sampler.mean();
            } else {
                *out++ = G_Color(0, 0, 0, 0);
            }
            left = right;
            x1 += du;
        }
        y0 += dv;
        y1 += dv;
    }
}

} // namespace gi

G_Color G_Image::areaSample(float density, int vertexCount, M_Vector2Template<float>* vertices)
{
    gi::AreaSampler sampler(m_pImageData, m_iWidth, m_iHeight);
    // No pixels, no size, fewer than three vertices, or a density that is not positive:
    // no samples. A negative density would mirror the lattice and count points by the
    // truncation of negative screen coordinates; a count of samples per pixel below zero has
    // no meaning, so it is taken like 0.
    if (!sampler.usable() || vertexCount < 3 || vertices == nullptr || !(density > 0.0f))
        return G_Color(0, 0, 0, 0);
    // The fan needs only the first, the previous and the current vertex, so the scan
    // vertices are made as the fan reaches them. A vertex that is not finite, or whose
    // screen coordinates pass the limit, makes the whole polygon give no samples.
    gi::ScanVertex const first = sampler.vertex(density, vertices[0].x, vertices[0].y);
    gi::ScanVertex previous = sampler.vertex(density, vertices[1].x, vertices[1].y);
    if (!gi::vertexUsable(first.screenX, first.screenY, first.textureU, first.textureV)
        || !gi::vertexUsable(previous.screenX, previous.screenY, previous.textureU, previous.textureV))
        return G_Color(0, 0, 0, 0);
    for (int i = 2; i < vertexCount; ++i) {
        gi::ScanVertex const current = sampler.vertex(density, vertices[i].x, vertices[i].y);
        if (!gi::vertexUsable(current.screenX, current.screenY, current.textureU, current.textureV))
            return G_Color(0, 0, 0, 0);
        sampler.triangle(first, previous, current);
        previous = current;
    }
    return sampler.mean();
}

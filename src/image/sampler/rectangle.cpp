// The rectangle route and the centre sample (rectangle.h), and the terms of a footprint's
// width (footprint.h).
//
// Relies on footprint.h, rules.h and pixel_sums.h.
#include "image/sampler/rectangle.h"

#include <cassert>
#include <cmath>
#include <cstdint>

#include "image/sampler/rules.h"

namespace gi::sampler {

namespace {

// The runs of the second triangle all start at one u and step alike, so their taps are found
// once and kept for the rows after the first (as far as the room for them goes).
class SharedTaps {
public:
    void begin(float u, float dudx)
    {
        m_next = u;
        m_dudx = dudx;
        m_found = 0;
        m_ended = false;
    }

    // Calls take(tap) for the first n taps of the run, left out from where u stops being finite.
    template <class Take> void run(Axis const& axis, std::int64_t n, Take take)
    {
        while (m_found < n && m_found < kKept && !m_ended) {
            if (!std::isfinite(m_next)) {
                m_ended = true;
                break;
            }
            axis.tap(m_next, m_taps[m_found++]);
            m_next += m_dudx;
        }
        std::int64_t const kept = n < m_found ? n : m_found;
        for (int i = 0; i < kept; ++i)
            take(m_taps[i]);
        if (n <= kKept || m_ended)
            return;
        float u = m_next;
        for (std::int64_t k = n - kKept; k > 0; --k, u += m_dudx) {
            if (!std::isfinite(u))
                return;
            Tap tap;
            axis.tap(u, tap);
            take(tap);
        }
    }

private:
    static constexpr int kKept = 64;
    Tap m_taps[kKept];
    float m_next = 0.0f, m_dudx = 0.0f;
    int m_found = 0;
    bool m_ended = false;
};

// du/dx of the footprint's two triangles, and the u of the first sample of each row of the
// second, which starts at l, its reference x.
struct RectangleStep {
    float dudx, shared;
};

RectangleStep rectangleStep(
    FootprintRow const& row, WidthTerms const& terms, ColumnEdge const& left, ColumnEdge const& right)
{
    float const dudx = rectangleDudx(row.height, left.textureU, right.textureU, terms.inverse);
    float const offset = firstOffset(left.screenX, truncateEdge(left.screenX), left.screenX);
    return {dudx, firstCoordinate(left.textureU, dudx, offset)};
}

} // namespace

void WidthCache::make(WidthTerms& t, Source const& source, FootprintRow const& row, float width)
{
    t.width = width;
    // D = w h: the other product of the set-up has a zero factor (see takeRectangle).
    float const D = static_cast<float>(static_cast<double>(width) * static_cast<double>(row.height));
    float const inverse = D == 0.0f ? 0.0f : 1.0f / D;
    t.usable = D != 0.0f && std::isfinite(inverse);
    t.inverse = inverse;
    double const dw = width;
    t.dvdy = static_cast<float>((dw * row.bottomV - dw * row.topV) * t.inverse);
    t.slope = width / row.height;
    t.rowV = atFirstRow(row.topV, t.dvdy, row.prestep);
    float rowV = t.rowV;
    int const kept = row.rows < WidthTerms::kLines ? row.rows : WidthTerms::kLines;
    t.lineRowLo = 2147483647;
    t.lineRowHi = -1;
    t.sixteenths = true;
    for (int k = 0; k < kept; ++k, rowV += t.dvdy) {
        Line const line = lineAt(source, rowV);
        t.lines[k] = line;
        if (line.usable) {
            t.lineRowLo = line.tap.index < t.lineRowLo ? line.tap.index : t.lineRowLo;
            t.lineRowHi = line.tap.index > t.lineRowHi ? line.tap.index : t.lineRowHi;
            double const sixteenths = line.tap.after * 16.0;
            t.sixteenths = t.sixteenths && sixteenths == std::floor(sixteenths);
        }
    }
}

void takeRectangle(Source const& source, FootprintRow const& row, WidthTerms const& terms, ColumnEdge const& left,
    ColumnEdge const& right, PixelSums& sums)
{
    assert(terms.usable);
    RectangleStep const step = rectangleStep(row, terms, left, right);
    float const dudx = step.dudx;
    float const diagonalStart = atFirstRow(left.screenX, terms.slope, row.prestep);
    std::int64_t const leftColumn = truncateEdge(left.screenX);
    std::int64_t const rightColumn = truncateEdge(right.screenX);
    int const rows = row.rows;
    auto lineOf = [&](int k, float rowV) { return k < WidthTerms::kLines ? terms.lines[k] : lineAt(source, rowV); };

    // (A, B, C): from the diagonal to r, each row starting at the diagonal.
    float diagonal = diagonalStart;
    float rowV = terms.rowV;
    for (int k = 0; k < rows; ++k, diagonal += terms.slope, rowV += terms.dvdy) {
        std::int64_t const diagonalColumn = truncateEdge(diagonal);
        if (diagonalColumn >= rightColumn)
            continue;
        Line const line = lineOf(k, rowV);
        if (!line.usable)
            continue;
        float const u = firstCoordinate(left.textureU, dudx, firstOffset(diagonal, diagonalColumn, left.screenX));
        sums.run(line.tap, u, dudx, rightColumn - diagonalColumn);
    }
    // (A, C, D): from l to the diagonal, every row from the same u.
    SharedTaps shared;
    shared.begin(step.shared, dudx);
    diagonal = diagonalStart;
    rowV = terms.rowV;
    for (int k = 0; k < rows; ++k, diagonal += terms.slope, rowV += terms.dvdy) {
        std::int64_t const diagonalColumn = truncateEdge(diagonal);
        if (leftColumn >= diagonalColumn)
            continue;
        Line const line = lineOf(k, rowV);
        if (line.usable)
            shared.run(
                source.u, diagonalColumn - leftColumn, [&](Tap const& tap) { sums.add(makeSample(tap, line.tap)); });
    }
}

float rectangleStart(FootprintRow const& row, WidthTerms const& terms, ColumnEdge const& left, ColumnEdge const& right)
{
    return rectangleStep(row, terms, left, right).shared;
}

bool centreSample(
    Source const& source, ColumnEdge const& left, ColumnEdge const& right, FootprintRow const& row, Sample& sample)
{
    float u
        = static_cast<float>((static_cast<double>(left.textureU) + static_cast<double>(right.textureU)) * 0.5 - 0.5);
    float v = static_cast<float>((static_cast<double>(row.topV) + static_cast<double>(row.bottomV)) * 0.5 - 0.5);
    if (!std::isfinite(u) || !std::isfinite(v))
        return false;
    Tap tu, tv;
    source.u.tap(u, tu);
    source.v.tap(v, tv);
    sample = makeSample(tu, tv);
    return true;
}

} // namespace gi::sampler

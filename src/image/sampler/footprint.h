// The footprints of copyWithScale: the top and bottom edge that a destination row's
// footprints share, their column edges, and what hangs only on a footprint's width (its
// sample lines above all), kept for the widths met last on a row.
//
// Relies on sample.h. The row walk (row_walk.cpp) makes these; the rectangle route
// (rectangle.cpp) and the sweep (sweep.h, exact.h) read them.
#pragma once

#include <cmath>
#include <cstdint>

#include "image/sampler/sample.h"

namespace gi::sampler {

// A sample line of a footprint: v moved half a pixel and wrapped, as its tap. A v that is not
// finite leaves the line without samples.
struct Line {
    bool usable;
    Tap tap;
};

inline Line lineAt(Source const& source, float rowV)
{
    Line line;
    float v = static_cast<float>(static_cast<double>(rowV) - 0.5);
    line.usable = std::isfinite(v);
    if (line.usable)
        source.v.tap(v, line.tap);
    else
        line.tap = {0, 0.0, 0.0};
    return line;
}

// The top and bottom edge of a row of footprints, shared by every pixel of the destination
// row.
struct FootprintRow {
    bool usable;
    float top, bottom; // screen y
    float topV, bottomV; // texture v
    float height; // bottom - top
    int topRow; // top truncated toward zero
    int rows; // lattice rows inside: trunc(bottom) - trunc(top)
    float prestep; // 1 - (top - trunc(top)), as the triangle set-up stores it
};

// The column edges of a footprint: screen x and texture u.
struct ColumnEdge {
    float screenX, textureU;
};

// What the two triangles of a footprint rectangle share that hangs only on the destination
// row and on the rectangle's width: its sample lines above all, the same for most pixels of
// a row, so each width's are made once.
struct WidthTerms {
    static constexpr int kLines = 32;
    float width;
    bool usable; // D is not 0 and its inverse is finite
    double inverse;
    float dvdy, slope, rowV;
    Line lines[kLines]; // the first min(rows, kLines) sample lines
    int lineRowLo, lineRowHi; // the least and greatest pixel row of those lines that have samples
    bool sixteenths; // every one of those lines has its weights on sixteenths (see exact.h)
};

// The terms of the widths met last on a destination row. The least recently used entry gives
// way, so the four entries that one group of footprints looks up stay while it uses them; the
// entries looked up since keepFromHere stay until it is called again, for the footprints of
// a segment that have not been taken yet.
class WidthCache {
public:
    void clear() { m_used = 0; }
    void keepFromHere() { m_keepFrom = m_clock + 1; }

    // The terms of footprints of this width on this row; null when every entry is kept.
    WidthTerms const* terms(Source const& source, FootprintRow const& row, float width)
    {
        ++m_clock;
        int slot = 0;
        for (int i = 0; i < m_used; ++i) {
            if (m_entries[i].width == width) {
                m_stamps[i] = m_clock;
                return &m_entries[i];
            }
            if (m_stamps[i] < m_stamps[slot])
                slot = i;
        }
        if (m_used < kEntries)
            slot = m_used++;
        else if (m_stamps[slot] >= m_keepFrom)
            return nullptr;
        m_stamps[slot] = m_clock;
        make(m_entries[slot], source, row, width);
        return &m_entries[slot];
    }

private:
    // Makes the terms of a width met for the first time (in rectangle.cpp).
    static void make(WidthTerms& t, Source const& source, FootprintRow const& row, float width);

    static constexpr int kEntries = 8;
    WidthTerms m_entries[kEntries];
    std::int64_t m_stamps[kEntries] = {};
    std::int64_t m_clock = 0;
    std::int64_t m_keepFrom = 0;
    int m_used = 0;
};

} // namespace gi::sampler

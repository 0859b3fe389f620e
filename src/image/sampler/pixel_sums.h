// The sums of one pixel, or of one polygon: samples taken one by one, gathered in batches,
// each batch converted as one small window of the source where its samples lie close
// together (as four pixels a sample where they do not) and added by the path's accumulate
// kernel. The routes that take a footprint alone (the triangles, the rectangle, the centre
// sample) and areaSample sum this way.
//
// Relies on sample.h and kernels.h.
#pragma once

#include <cmath>
#include <cstdint>

#include "G_Color.h"
#include "image/sampler/kernels.h"
#include "image/sampler/sample.h"

namespace gi::sampler {

// The columns and rows of the top-left pixels of some samples.
struct Bounds {
    int minColumn, maxColumn, minRow, maxRow;

    void clear()
    {
        minColumn = minRow = 2147483647;
        maxColumn = maxRow = -1;
    }
    void addColumn(int column)
    {
        minColumn = column < minColumn ? column : minColumn;
        maxColumn = column > maxColumn ? column : maxColumn;
    }
    void addRow(int row)
    {
        minRow = row < minRow ? row : minRow;
        maxRow = row > maxRow ? row : maxRow;
    }
    // The pixels of the window that holds these samples with their neighbours.
    std::int64_t windowPixels() const
    {
        return (static_cast<std::int64_t>(maxColumn) - minColumn + 2)
            * (static_cast<std::int64_t>(maxRow) - minRow + 2);
    }
};

// Room for the samples and the converted pixels of a batch, on the stack of the thread that
// samples: nothing is allocated. The sweep converts its band into the same room.
struct Workspace {
    static constexpr int kWindowPixels = 1024;
    // A batch of samples spread too far for one window gives each its own four pixels.
    static constexpr int kSamples = kWindowPixels / 4;
    Sample samples[kSamples];
    double window[kWindowPixels * 4];
};

class PixelSums {
public:
    PixelSums(Kernels const& kernels, Source const& source, Workspace& workspace)
        : m_kernels(kernels)
        , m_source(source)
        , m_workspace(workspace)
    {
        m_bounds.clear();
    }

    void add(Sample const& sample)
    {
        m_workspace.samples[m_batch++] = sample;
        m_bounds.addColumn(sample.column);
        m_bounds.addRow(sample.row);
        if (m_batch == Workspace::kSamples)
            flush();
    }

    // Samples along one line of the source, its tap on v given, from u on, u stepping by
    // dudx: a run of a footprint's row.
    void run(Tap const& line, float u, float dudx, std::int64_t n)
    {
        for (; n > 0; --n, u += dudx) {
            // Once u is not finite it stays so: the rest of the run is left out.
            if (!std::isfinite(u))
                return;
            Tap tap;
            m_source.u.tap(u, tap);
            add(makeSample(tap, line));
        }
    }

    int count() const { return m_count + m_batch; }

    // The mean of the samples at out; transparent black for none.
    void storeMean(G_Color* out);

private:
    void flush();

    Kernels const& m_kernels;
    Source const& m_source;
    Workspace& m_workspace;
    Bounds m_bounds;
    double m_sums[4] = {0.0, 0.0, 0.0, 0.0};
    int m_count = 0;
    int m_batch = 0;
};

} // namespace gi::sampler

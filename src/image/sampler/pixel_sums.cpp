// The batches of PixelSums (pixel_sums.h): their windows of converted pixels and the mean.
//
// Relies on rules.h for the band conversion and the mean.
#include "image/sampler/pixel_sums.h"

#include <cstddef>

#include "image/sampler/rules.h"

namespace gi::sampler {

namespace {

// Converts the window that holds the samples of the bounds with their right and lower
// neighbours; its last column may be the image's width and its last row its height, which
// hold the first column and row again.
Window fillWindow(Kernels const& kernels, Source const& source, Bounds const& bounds, double* pixels)
{
    Band const band = {bounds.minColumn, bounds.maxColumn + 1, bounds.minRow, bounds.maxRow + 1};
    convertBand(kernels.convert, source, band, pixels);
    return {pixels, band.columnHi - band.columnLo + 1, bounds.minColumn, bounds.minRow};
}

// Gives each sample a window of its own four pixels, for samples spread too far apart for
// one window: sample i reads rows 2i and 2i + 1 of a window two pixels wide.
Window fillBlocks(Kernels const& kernels, Source const& source, Sample* samples, int count, double* pixels)
{
    for (int i = 0; i < count; ++i) {
        Sample& s = samples[i];
        int const column1 = s.column + 1 == source.width ? 0 : s.column + 1;
        int const row1 = s.row + 1 == source.height ? 0 : s.row + 1;
        G_Color const* line0 = source.pixels + static_cast<std::ptrdiff_t>(s.row) * source.width;
        G_Color const* line1 = source.pixels + static_cast<std::ptrdiff_t>(row1) * source.width;
        double* out = pixels + static_cast<std::ptrdiff_t>(i) * 16;
        if (column1 == s.column + 1) {
            kernels.convert(line0 + s.column, 2, out);
            kernels.convert(line1 + s.column, 2, out + 8);
        } else {
            kernels.convert(line0 + s.column, 1, out);
            kernels.convert(line0 + column1, 1, out + 4);
            kernels.convert(line1 + s.column, 1, out + 8);
            kernels.convert(line1 + column1, 1, out + 12);
        }
        s.column = 0;
        s.row = 2 * i;
    }
    return {pixels, 2, 0, 0};
}

} // namespace

void PixelSums::storeMean(G_Color* out)
{
    flush();
    sampler::storeMean(m_sums, m_count == 0 ? 0.0 : meanFactor(m_count), out);
}

void PixelSums::flush()
{
    if (m_batch == 0)
        return;
    Window const window = m_bounds.windowPixels() <= Workspace::kWindowPixels
        ? fillWindow(m_kernels, m_source, m_bounds, m_workspace.window)
        : fillBlocks(m_kernels, m_source, m_workspace.samples, m_batch, m_workspace.window);
    m_kernels.accumulate(window, m_workspace.samples, m_batch, m_sums);
    m_count += m_batch;
    m_batch = 0;
    m_bounds.clear();
}

} // namespace gi::sampler

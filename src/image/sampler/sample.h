// Where a sample falls: the scan vertex of a polygon's corner, the source image with its two
// axes, and a sample's tap on each axis (the pixel before it and its weights).
//
// Relies on nothing of the sampler; every other file of it builds on these. The types are
// shared by the units of every instruction set, which read their fields only: the inline
// functions here run on the portable units' side (see kernels.h). sample.cpp has the wrap.
#pragma once

#include <cmath>
#include <cstdint>

#include "G_Image.h"

namespace gi::sampler {

// Vertices whose screen coordinates lie beyond 2^30 lattice units are refused: their row and
// column numbers would no longer fit the int rows of the scan, and no sensible polygon takes
// that many samples.
constexpr float kScreenLimit = 1073741824.0f;

// Images up to 2^24 pixels across hold their width and height exactly as floats, and every
// in-range texture coordinate below them keeps its fraction.
constexpr int kExactSize = 16777216;

// Brings a finite texture coordinate into [0, size) the way the sampler's wrap does: whole
// sizes are added while it is below 0 and taken away while it is size or more, one
// single-precision step at a time. A coordinate that would need more than kWrapSteps steps
// is brought in at once by the exact remainder; for |coordinate| below 2^24 on an image up
// to 2^24 pixels across every step is exact, so this is the very value the steps would
// reach, and far-away coordinates still take a bounded time.
constexpr int kWrapSteps = 64;
float wrapCoordinate(float coordinate, float size);

struct ScanVertex {
    float screenX, screenY, textureU, textureV;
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

// A sample's place along one axis: the pixel before it (index) and the one after it
// (index + 1, where the pixel after the last is the first), with their weights 1 - f and f.
struct Tap {
    int index;
    double before, after;
};

// One axis of the source image and the sampler's step along it, the same for u and v and
// for every loop that takes samples one by one.
class Axis {
public:
    explicit Axis(int size)
        : m_size(size)
        , m_sizeF(static_cast<float>(size))
        , m_exact(size <= kExactSize)
    {
    }

    int size() const { return m_size; }
    bool exact() const { return m_exact; }

    // Wraps a finite coordinate in place (the samples after it step on from the wrapped
    // value) and finds its pixels and weights.
    void tap(float& coordinate, Tap& tap) const
    {
        if (!(coordinate >= 0.0f && coordinate < m_sizeF))
            coordinate = wrapCoordinate(coordinate, m_sizeF);
        float fraction;
        if (m_exact) {
            // trunc(c) is below the size here, and c - trunc(c) is exact in float.
            int const whole = static_cast<int>(coordinate);
            tap.index = whole;
            fraction = coordinate - static_cast<float>(whole);
        } else {
            // Above 2^24 the size may round up as a float, so trunc(c) can reach it and is
            // taken modulo the size, as is trunc(c + 1) = trunc(c) + 1.
            std::int64_t const whole = static_cast<std::int64_t>(coordinate);
            tap.index = static_cast<int>(whole % m_size);
            fraction = static_cast<float>(static_cast<double>(coordinate) - static_cast<double>(whole));
        }
        tap.before = 1.0 - static_cast<double>(fraction);
        tap.after = static_cast<double>(fraction);
    }

private:
    int m_size;
    float m_sizeF;
    bool m_exact;
};

// The image being sampled.
struct Source {
    explicit Source(G_Image const& image)
        : pixels(image.getImageData())
        , width(image.width())
        , height(image.height())
        , u(image.width())
        , v(image.height())
    {
    }

    // No samples can be taken from an image without pixels or without size.
    bool usable() const { return pixels != nullptr && width > 0 && height > 0; }

    // The scan vertex of the normalised point (x, y). Screen x is formed from W x in double,
    // not from the stored texture u: the product is not one the rules store on the way.
    ScanVertex vertex(float density, float x, float y) const
    {
        double const wx = static_cast<double>(width) * static_cast<double>(x);
        double const hy = static_cast<double>(height) * static_cast<double>(y);
        ScanVertex scan;
        scan.screenX = static_cast<float>(static_cast<double>(density) * wx);
        scan.screenY = static_cast<float>(static_cast<double>(density) * hy);
        scan.textureU = static_cast<float>(wx);
        scan.textureV = static_cast<float>(hy);
        return scan;
    }

    G_Color const* pixels;
    int width, height;
    Axis u, v;
};

// One sample: the top-left pixel of the four it blends, and the weights 1 - fu, fu, 1 - fv, fv.
struct Sample {
    std::int32_t column, row;
    double a, b, c, d;
};

inline Sample makeSample(Tap const& u, Tap const& v)
{
    return {u.index, v.index, u.before, u.after, v.before, v.after};
}

// A rectangle of the source converted to doubles, four per pixel in memory order: columns
// columnLo to columnHi and rows rowLo to rowHi. The last column may be the image's width and
// the last row its height: they stand for the first column and row, so that the right and
// lower neighbours of every sample inside are inside too and no sum ever wraps.
struct Band {
    int columnLo, columnHi, rowLo, rowHi;
};

// Converted pixels: the pixel of image column c and row r at element
// ((r - originRow) columns + c - originColumn) times 4.
struct Window {
    double const* pixels;
    int columns;
    int originColumn, originRow;
};

} // namespace gi::sampler

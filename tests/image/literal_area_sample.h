// A plain, step-by-step transcription of the area sampler and of the footprint walk of
// copyWithScale, kept slow and obvious on purpose. The tests check the library against it
// byte for byte, and the benchmark uses it as the baseline.
//
// Every step reads like the rule it follows: operands are widened to double, each stored
// quantity is rounded to float once, and intermediate terms that the rules do not name stay
// in double within their expression. Where the rules leave the behaviour open (non-finite
// values, edges of no height, coordinates far outside the image, densities that are not
// positive), this transcription makes the same choices as the library, each marked
// "Library choice".
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "G_Image.h"
#include "colour/colour_rules.h"

namespace literal {

struct ScanVertex {
    float screenX, screenY, textureU, textureV;
};

// The scan state of one triangle (the rules allow it to live per call).
struct ScanState {
    int firstRow, endRow;
    float leftX, rightX, leftSlope, rightSlope;
    float referenceX, rowU, rowV;
    float dudx, dvdx, dudy, dvdy;
};

struct Accumulators {
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    int count = 0;
};

// Truncation toward zero of a float to an integer. Library choice: values beyond +-2^61
// stop there, so that no conversion overflows (finite vertices within the screen limit
// never get near it).
inline std::int64_t truncateTowardZero(float value)
{
    if (value >= 2305843009213693952.0f)
        return 2305843009213693952LL;
    if (value <= -2305843009213693952.0f)
        return -2305843009213693952LL;
    return static_cast<std::int64_t>(value);
}

class Sampler {
public:
    explicit Sampler(G_Image const& image)
        : m_image(image)
    {
    }

    G_Color areaSample(float density, int vertexCount, M_Vector2Template<float> const* vertices)
    {
        // 1. Clear the sums and the count.
        m_sums = Accumulators();
        int W = m_image.width();
        int H = m_image.height();
        // Library choice: no pixels, no size, or a density that is not positive: no samples.
        if (W <= 0 || H <= 0 || m_image.getImageData() == nullptr || !(density > 0.0f) || vertexCount < 3)
            return G_Color(0, 0, 0, 0);
        // 2. Scan vertices.
        std::vector<ScanVertex> scan(static_cast<std::size_t>(vertexCount));
        for (int i = 0; i < vertexCount; ++i) {
            double x = static_cast<double>(vertices[i].x);
            double y = static_cast<double>(vertices[i].y);
            scan[i].screenX = static_cast<float>(static_cast<double>(density) * (static_cast<double>(W) * x));
            scan[i].screenY = static_cast<float>(static_cast<double>(density) * (static_cast<double>(H) * y));
            scan[i].textureU = static_cast<float>(static_cast<double>(W) * x);
            scan[i].textureV = static_cast<float>(static_cast<double>(H) * y);
            // Library choice: a vertex that is not finite, or whose screen coordinates pass
            // 2^30, gives no samples at all.
            if (!std::isfinite(scan[i].screenX) || !std::isfinite(scan[i].screenY) || !std::isfinite(scan[i].textureU)
                || !std::isfinite(scan[i].textureV) || std::fabs(scan[i].screenX) > 1073741824.0f
                || std::fabs(scan[i].screenY) > 1073741824.0f)
                return G_Color(0, 0, 0, 0);
        }
        // 3. A fan of triangles around the first vertex.
        for (int i = 2; i <= vertexCount - 1; ++i)
            scanTriangle(scan[0], scan[i - 1], scan[i]);
        // 4. Average.
        return average();
    }

    // One bilinear sample at texture position (u, v) (after the half-pixel move), averaged
    // alone: the sample of a footprint that received none.
    G_Color singleSample(float u, float v)
    {
        m_sums = Accumulators();
        takeSample(u, v);
        return average();
    }

    int lastCount() const { return m_sums.count; }

private:
    G_Color average() const
    {
        float factor;
        if (m_sums.count == 0)
            factor = 0.0f;
        else
            factor = static_cast<float>(1.0 / static_cast<double>(m_sums.count));
        float red = static_cast<float>(static_cast<double>(m_sums.red) * static_cast<double>(factor));
        float green = static_cast<float>(static_cast<double>(m_sums.green) * static_cast<double>(factor));
        float blue = static_cast<float>(static_cast<double>(m_sums.blue) * static_cast<double>(factor));
        float alpha = static_cast<float>(static_cast<double>(m_sums.alpha) * static_cast<double>(factor));
        return G_Color(gi::truncate64(red), gi::truncate64(green), gi::truncate64(blue), gi::truncate64(alpha));
    }

    static float sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - static_cast<double>(b)); }

    void scanTriangle(ScanVertex A, ScanVertex B, ScanVertex C)
    {
        ScanVertex P = A, Q = B, R = C;
        ScanVertex V0, V1, V2;
        float x0, y0, x1, y1, x2, y2, dx1, dy1, dx2, dy2, dx3, dy3, D, inverse;
        for (;;) {
            // 1. Rotation: the first vertex gets the least screen y.
            V0 = P;
            V1 = Q;
            V2 = R;
            if (Q.screenY < P.screenY) {
                if (R.screenY <= Q.screenY) {
                    V0 = R;
                    V1 = P;
                    V2 = Q;
                } else {
                    V0 = Q;
                    V1 = R;
                    V2 = P;
                }
            }
            if (V2.screenY < V0.screenY) {
                ScanVertex first = V0, second = V1, third = V2;
                V0 = third;
                V1 = first;
                V2 = second;
            }
            x0 = V0.screenX;
            y0 = V0.screenY;
            x1 = V1.screenX;
            y1 = V1.screenY;
            x2 = V2.screenX;
            y2 = V2.screenY;
            // 2. Differences.
            dx1 = sub(x1, x0);
            dy1 = sub(y1, y0);
            dx2 = sub(x2, x0);
            dy2 = sub(y2, y0);
            dx3 = sub(x2, x1);
            dy3 = sub(y2, y1);
            // 3. Orientation. D is a stored quantity.
            D = static_cast<float>(static_cast<double>(dx1) * static_cast<double>(dy2)
                - static_cast<double>(dx2) * static_cast<double>(dy1));
            // Library choice: a triangle of zero area, or one so thin that the inverse does
            // not exist in float, contributes nothing (this also avoids dividing by zero).
            if (D == 0.0f)
                return;
            inverse = static_cast<float>(1.0 / static_cast<double>(D));
            if (!std::isfinite(inverse))
                return;
            if (inverse < 0.0f) {
                // Exchange V1 and V2 and start again.
                P = V0;
                Q = V2;
                R = V1;
                continue;
            }
            break;
        }
        ScanState s;
        // 4. Rows.
        int y0i = static_cast<int>(truncateTowardZero(y0));
        int y1i = static_cast<int>(truncateTowardZero(y1));
        int y2i = static_cast<int>(truncateTowardZero(y2));
        s.firstRow = y0i;
        s.endRow = y1i < y2i ? y1i : y2i;
        float py = static_cast<float>(1.0 - (static_cast<double>(y0) - static_cast<double>(y0i)));
        // 5. Edges of the upper part. Library choice: an edge of no height never reaches a
        // scanned row, so its slope is left at 0 rather than divided by zero.
        s.leftSlope = dy2 == 0.0f ? 0.0f : static_cast<float>(static_cast<double>(dx2) / static_cast<double>(dy2));
        s.rightSlope = dy1 == 0.0f ? 0.0f : static_cast<float>(static_cast<double>(dx1) / static_cast<double>(dy1));
        s.leftX
            = static_cast<float>(static_cast<double>(x0) + static_cast<double>(s.leftSlope) * static_cast<double>(py));
        s.rightX
            = static_cast<float>(static_cast<double>(x0) + static_cast<double>(s.rightSlope) * static_cast<double>(py));
        // 6. Gradients.
        double u0 = V0.textureU, u1 = V1.textureU, u2 = V2.textureU;
        double v0 = V0.textureV, v1 = V1.textureV, v2 = V2.textureV;
        double ddx1 = dx1, ddy1 = dy1, ddx2 = dx2, ddy2 = dy2, ddx3 = dx3, ddy3 = dy3, dinv = inverse;
        s.dudx = static_cast<float>((ddy2 * u1 - ddy3 * u0 - ddy1 * u2) * dinv);
        s.dudy = static_cast<float>((ddx3 * u0 - ddx2 * u1 + ddx1 * u2) * dinv);
        s.dvdx = static_cast<float>((ddy2 * v1 - ddy3 * v0 - ddy1 * v2) * dinv);
        s.dvdy = static_cast<float>((ddx3 * v0 - ddx2 * v1 + ddx1 * v2) * dinv);
        s.referenceX = x0;
        s.rowU = static_cast<float>(u0 + static_cast<double>(s.dudy) * static_cast<double>(py));
        s.rowV = static_cast<float>(v0 + static_cast<double>(s.dvdy) * static_cast<double>(py));
        // 7. The upper part.
        scanRows(s);
        // 8. The lower part.
        if (y1i == y2i)
            return;
        if (y2i > y1i) {
            s.rightSlope = static_cast<float>(static_cast<double>(dx3) / static_cast<double>(dy3));
            s.rightX = static_cast<float>(static_cast<double>(x1)
                + static_cast<double>(s.rightSlope) * (1.0 - (static_cast<double>(y1) - static_cast<double>(y1i))));
            s.firstRow = y1i;
            s.endRow = y2i;
        } else {
            s.leftSlope = static_cast<float>(static_cast<double>(dx3) / static_cast<double>(dy3));
            s.leftX = static_cast<float>(static_cast<double>(x2)
                + static_cast<double>(s.leftSlope) * (1.0 - (static_cast<double>(y2) - static_cast<double>(y2i))));
            s.firstRow = y2i;
            s.endRow = y1i;
        }
        scanRows(s);
    }

    void scanRows(ScanState& s)
    {
        for (int r = s.firstRow; r < s.endRow; ++r) {
            // Library choice: a row whose edges are not numbers has no samples.
            if (!std::isnan(s.leftX) && !std::isnan(s.rightX)) {
                // 1. Truncate the edges.
                std::int64_t xl = truncateTowardZero(s.leftX);
                std::int64_t xr = truncateTowardZero(s.rightX);
                // 2. The offset from the reference x to the first sample.
                float offset = static_cast<float>((1.0 - (static_cast<double>(s.leftX) - static_cast<double>(xl)))
                    - (static_cast<double>(s.referenceX) - static_cast<double>(s.leftX)));
                // 3. Texture coordinates of the first sample, moved half a pixel.
                float u = static_cast<float>(
                    static_cast<double>(s.rowU) + static_cast<double>(s.dudx) * static_cast<double>(offset) - 0.5);
                float v = static_cast<float>(
                    static_cast<double>(s.rowV) + static_cast<double>(s.dvdx) * static_cast<double>(offset) - 0.5);
                // 4. The samples.
                if (xl < xr) {
                    for (std::int64_t k = 0; k < xr - xl; ++k) {
                        takeSample(u, v);
                        u = static_cast<float>(static_cast<double>(u) + static_cast<double>(s.dudx));
                        v = static_cast<float>(static_cast<double>(v) + static_cast<double>(s.dvdx));
                    }
                }
            }
            // 5. Advance the edges and the row's texture coordinates.
            s.leftX = static_cast<float>(static_cast<double>(s.leftX) + static_cast<double>(s.leftSlope));
            s.rightX = static_cast<float>(static_cast<double>(s.rightX) + static_cast<double>(s.rightSlope));
            s.rowU = static_cast<float>(static_cast<double>(s.rowU) + static_cast<double>(s.dudy));
            s.rowV = static_cast<float>(static_cast<double>(s.rowV) + static_cast<double>(s.dvdy));
        }
    }

    void takeSample(float& u, float& v)
    {
        // Library choice: a sample whose texture position is not finite has no place in the
        // image and is left out, neither summed nor counted.
        if (!std::isfinite(u) || !std::isfinite(v))
            return;
        int W = m_image.width();
        int H = m_image.height();
        float Wf = static_cast<float>(W);
        float Hf = static_cast<float>(H);
        // 1. Wrap (the loops change u and v themselves).
        while (u < 0.0f)
            u = static_cast<float>(static_cast<double>(u) + static_cast<double>(Wf));
        while (v < 0.0f)
            v = static_cast<float>(static_cast<double>(v) + static_cast<double>(Hf));
        while (u >= Wf)
            u = static_cast<float>(static_cast<double>(u) - static_cast<double>(Wf));
        while (v >= Hf)
            v = static_cast<float>(static_cast<double>(v) - static_cast<double>(Hf));
        // 2. Pixel columns and rows; trunc(u + 1) is taken of the sum in double.
        std::int64_t tu = static_cast<std::int64_t>(u);
        std::int64_t tv = static_cast<std::int64_t>(v);
        std::int64_t px0 = tu % W;
        std::int64_t px1 = static_cast<std::int64_t>(static_cast<double>(u) + 1.0) % W;
        std::int64_t py0 = tv % H;
        std::int64_t py1 = static_cast<std::int64_t>(static_cast<double>(v) + 1.0) % H;
        // 3. Weights, stored.
        float fu = static_cast<float>(static_cast<double>(u) - static_cast<double>(tu));
        float fv = static_cast<float>(static_cast<double>(v) - static_cast<double>(tv));
        // 4. Blend each channel in double; 1 - fu and 1 - fv stay in double.
        G_Color const* pixels = m_image.getImageData();
        G_Color const& p00 = pixels[py0 * W + px0];
        G_Color const& p10 = pixels[py0 * W + px1];
        G_Color const& p01 = pixels[py1 * W + px0];
        G_Color const& p11 = pixels[py1 * W + px1];
        m_sums.red = accumulate(m_sums.red, p00.m_uRed, p10.m_uRed, p01.m_uRed, p11.m_uRed, fu, fv);
        m_sums.green = accumulate(m_sums.green, p00.m_uGreen, p10.m_uGreen, p01.m_uGreen, p11.m_uGreen, fu, fv);
        m_sums.blue = accumulate(m_sums.blue, p00.m_uBlue, p10.m_uBlue, p01.m_uBlue, p11.m_uBlue, fu, fv);
        m_sums.alpha = accumulate(m_sums.alpha, p00.m_uAlpha, p10.m_uAlpha, p01.m_uAlpha, p11.m_uAlpha, fu, fv);
        // 5. Count it.
        ++m_sums.count;
    }

    static float accumulate(float sum, double p00, double p10, double p01, double p11, float fu, float fv)
    {
        double s
            = (p00 * (1.0 - static_cast<double>(fu)) + p10 * static_cast<double>(fu)) * (1.0 - static_cast<double>(fv))
            + (p01 * (1.0 - static_cast<double>(fu)) + p11 * static_cast<double>(fu)) * static_cast<double>(fv);
        return static_cast<float>(static_cast<double>(sum) + s);
    }

    G_Image const& m_image;
    Accumulators m_sums;
};

inline G_Color areaSample(G_Image const& image, float density, int vertexCount,
    M_Vector2Template<float> const* vertices, int* count = nullptr)
{
    Sampler sampler(image);
    G_Color result = sampler.areaSample(density, vertexCount, vertices);
    if (count != nullptr)
        *count = sampler.lastCount();
    return result;
}

// The footprint walk of copyWithScale onto destination, the literal way. A footprint that
// receives no sample, at a positive density, takes one at its centre: at u = (uL + uR) 0.5 -
// 0.5 and v = (vT + vB) 0.5 - 0.5, where uL and uR are the texture u of its left and right
// edge and vT and vB the texture v of its top and bottom edge, as the scan vertices store
// them; each formed in double and stored as a float. Returns the total number of samples
// taken by the footprints (the centre samples not counted).
inline std::int64_t copyWithScale(G_Image& destination, G_Image const& source, float density)
{
    int w = destination.width();
    int h = destination.height();
    std::int64_t samples = 0;
    if (w <= 0 || h <= 0 || destination.getImageData() == nullptr)
        return 0;
    float du = static_cast<float>(1.0 / static_cast<double>(w));
    float dv = static_cast<float>(1.0 / static_cast<double>(h));
    float x0 = 0.0f, x1 = du, y0 = 0.0f, y1 = dv;
    G_Color* out = destination.getImageData();
    Sampler sampler(source);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            M_Vector2Template<float> footprint[4] = {M_Vector2Template<float>(x0, y0), M_Vector2Template<float>(x1, y0),
                M_Vector2Template<float>(x1, y1), M_Vector2Template<float>(x0, y1)};
            G_Color pixel = sampler.areaSample(density, 4, footprint);
            samples += sampler.lastCount();
            int W = source.width();
            int H = source.height();
            if (sampler.lastCount() == 0 && density > 0.0f && W > 0 && H > 0 && source.getImageData() != nullptr) {
                float uL = static_cast<float>(static_cast<double>(W) * static_cast<double>(x0));
                float uR = static_cast<float>(static_cast<double>(W) * static_cast<double>(x1));
                float vT = static_cast<float>(static_cast<double>(H) * static_cast<double>(y0));
                float vB = static_cast<float>(static_cast<double>(H) * static_cast<double>(y1));
                float u = static_cast<float>((static_cast<double>(uL) + static_cast<double>(uR)) * 0.5 - 0.5);
                float v = static_cast<float>((static_cast<double>(vT) + static_cast<double>(vB)) * 0.5 - 0.5);
                pixel = sampler.singleSample(u, v);
            }
            *out++ = pixel;
            x0 = static_cast<float>(static_cast<double>(x0) + static_cast<double>(du));
            x1 = static_cast<float>(static_cast<double>(x1) + static_cast<double>(du));
        }
        x0 = 0.0f;
        x1 = du;
        y0 = static_cast<float>(static_cast<double>(y0) + static_cast<double>(dv));
        y1 = static_cast<float>(static_cast<double>(y1) + static_cast<double>(dv));
    }
    return samples;
}

} // namespace literal

// The lane operations of the portable path, and its operations on the sums of one pixel.
//
// A path is a pair of these: Lanes, vectors of four footprints' values for the sweep (F holds
// four floats, I four ints, also as lane masks with all bits set or none, D four doubles),
// and Ops, the four sums of one pixel. Each operation is lane by lane, and channel by
// channel, the scalar operation of the same name, so a lane goes through exactly the steps
// of a footprint sampled on its own and every path gives the same bits. The portable form
// loops over the lanes; lanes_sse2.h and kernels_avx2.cpp have the vector forms.
//
// Relies on rules.h. Internal linkage throughout, as rules.h says why.
#pragma once

#include <cstdint>
#include <cstring>

#include "G_Color.h"
#include "image/sampler/rules.h"

namespace gi::sampler {
namespace {

struct PortableLanes {
    struct F {
        float v[4];
    };
    struct I {
        std::int32_t v[4];
    };
    struct D {
        double v[4];
    };

    static F load(float const* from)
    {
        F r;
        std::memcpy(r.v, from, sizeof r.v);
        return r;
    }
    static F splat(float x) { return {{x, x, x, x}}; }
    static I splat(std::int32_t x) { return {{x, x, x, x}}; }
    static D splat(double x) { return {{x, x, x, x}}; }
    static I lanes(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) { return {{a, b, c, d}}; }
    static D lanes(double a, double b, double c, double d) { return {{a, b, c, d}}; }
    static F lanes(float a, float b, float c, float d) { return {{a, b, c, d}}; }

#define GI_LANEWISE(T, name, expression)                                                                               \
    static T name(T x, T y)                                                                                            \
    {                                                                                                                  \
        T r;                                                                                                           \
        for (int k = 0; k < 4; ++k)                                                                                    \
            r.v[k] = expression;                                                                                       \
        return r;                                                                                                      \
    }
    GI_LANEWISE(F, add, x.v[k] + y.v[k])
    GI_LANEWISE(F, sub, x.v[k] - y.v[k])
    GI_LANEWISE(F, mul, x.v[k] * y.v[k])
    GI_LANEWISE(D, add, x.v[k] + y.v[k])
    GI_LANEWISE(D, sub, x.v[k] - y.v[k])
    GI_LANEWISE(D, mul, x.v[k] * y.v[k])
    GI_LANEWISE(D, div, x.v[k] / y.v[k])
    GI_LANEWISE(I, add, x.v[k] + y.v[k])
    GI_LANEWISE(I, sub, x.v[k] - y.v[k])
    GI_LANEWISE(I, bitAnd, x.v[k] & y.v[k])
    GI_LANEWISE(I, bitOr, x.v[k] | y.v[k])
    GI_LANEWISE(I, greater, x.v[k] > y.v[k] ? -1 : 0)
#undef GI_LANEWISE

    // For floats and doubles alike.
    template <class T> static I equal(T x, T y)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = x.v[k] == y.v[k] ? -1 : 0;
        return r;
    }
    static bool all(I mask)
    {
        return (mask.v[0] & mask.v[1] & mask.v[2] & mask.v[3]) == -1;
    }
    // Bit k set where lane k of a mask is set.
    static unsigned bits(I mask)
    {
        return (mask.v[0] != 0 ? 1u : 0u) | (mask.v[1] != 0 ? 2u : 0u) | (mask.v[2] != 0 ? 4u : 0u)
            | (mask.v[3] != 0 ? 8u : 0u);
    }
    static I andNot(I mask, I x)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = ~mask.v[k] & x.v[k];
        return r;
    }
    static I shiftLeft(I x, int bits)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(x.v[k]) << bits);
        return r;
    }
    // Lanes where lo <= x < hi; false for a NaN.
    static I within(F x, F lo, F hi)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = x.v[k] >= lo.v[k] && x.v[k] < hi.v[k] ? -1 : 0;
        return r;
    }
    // Truncation toward zero; a lane beyond int, or a NaN, gives the least int, as the SSE2
    // conversion does.
    static I truncate(F x)
    {
        I r;
        for (int k = 0; k < 4; ++k)
            r.v[k] = x.v[k] > -2147483648.0f && x.v[k] < 2147483648.0f ? static_cast<std::int32_t>(x.v[k])
                                                                       : static_cast<std::int32_t>(-2147483647 - 1);
        return r;
    }
    // Each lane converted: ints and doubles to floats, ints and floats to doubles.
    static F toFloat(I x)
    {
        return floats(x);
    }
    static F narrow(D x)
    {
        return floats(x);
    }
    static D widen(F x)
    {
        return doubles(x);
    }
    static D widen(I x)
    {
        return doubles(x);
    }
    // Whether some lane is not 0.
    static bool any(I x)
    {
        return (x.v[0] | x.v[1] | x.v[2] | x.v[3]) != 0;
    }
    // The weights 1 - f and f of a step's taps, +0 in the lanes outside the mask.
    static void storeWeights(double* a, double* b, F fraction, I mask)
    {
        for (int k = 0; k < 4; ++k) {
            double const f = fraction.v[k];
            a[k] = mask.v[k] != 0 ? 1.0 - f : 0.0;
            b[k] = mask.v[k] != 0 ? f : 0.0;
        }
    }
    static std::int32_t greatest(I x)
    {
        std::int32_t m = x.v[0];
        for (int k = 1; k < 4; ++k)
            m = x.v[k] > m ? x.v[k] : m;
        return m;
    }
    static F first4(F x)
    {
        return {{x.v[0], x.v[0], x.v[0], x.v[0]}};
    }
    static void store(std::int32_t* to, I x)
    {
        std::memcpy(to, x.v, sizeof x.v);
    }
    static void store(double* to, D x)
    {
        std::memcpy(to, x.v, sizeof x.v);
    }

    // Sums of pixels times whole weights, four channels in memory order, for the exact sums
    // of sweepExact: addPair adds p times a and the pixel after p times b.
    struct Whole {
        std::int32_t v[4];
    };
    static void clear(Whole& x)
    {
        x = {{0, 0, 0, 0}};
    }
    static void addPair(Whole& x, G_Color const* p, std::int32_t a, std::int32_t b)
    {
        unsigned char const* q = &p->m_uBlue;
        for (int k = 0; k < 4; ++k)
            x.v[k] += q[k] * a + q[4 + k] * b;
    }
    static void store(std::int32_t* to, Whole const& x)
    {
        std::memcpy(to, x.v, sizeof x.v);
    }

private:
    template <class T> static F floats(T x)
    {
        return {{static_cast<float>(x.v[0]), static_cast<float>(x.v[1]), static_cast<float>(x.v[2]),
            static_cast<float>(x.v[3])}};
    }
    template <class T> static D doubles(T x)
    {
        return {{static_cast<double>(x.v[0]), static_cast<double>(x.v[1]), static_cast<double>(x.v[2]),
            static_cast<double>(x.v[3])}};
    }
};

// Each path's operations on one pixel's four sums (Sum), given pixels converted to doubles,
// four per pixel in memory order: clear, load and store the sums; add the sample whose four
// pixels are at p (p00, with p10 after it) and q (p01, with p11 after it) with the weights
// a = 1 - fu, b = fu, c = 1 - fv and d = fv; store the mean with a factor of meanFactor;
// and convert count pixels to doubles. For sums known to be exact (see exact.h): fromWhole
// sets the sums from whole numbers times a scale and addScaled adds x c, neither rounding to
// float. Sums are handled by reference, so that the shared templates never pass a wide
// register by value.
struct PortableOps {
    using Lanes = PortableLanes;
    struct Sum {
        double s[4];
    };

    static void clear(Sum& sum)
    {
        for (double& s : sum.s)
            s = 0.0;
    }
    static void load(Sum& sum, double const* from) { std::memcpy(sum.s, from, sizeof sum.s); }
    static void store(double* to, Sum const& sum) { std::memcpy(to, sum.s, sizeof sum.s); }

    static void add(Sum& sum, double const* p, double const* q, double a, double b, double c, double d)
    {
        for (int k = 0; k < 4; ++k)
            sum.s[k] = addToSum(sum.s[k], blend(p[k], p[4 + k], q[k], q[4 + k], a, b, c, d));
    }

    static void addScaled(Sum& sum, Sum const& x, double c)
    {
        for (int k = 0; k < 4; ++k)
            sum.s[k] += x.s[k] * c;
    }
    static void fromWhole(Sum& sum, std::int32_t const* whole, double scale)
    {
        for (int k = 0; k < 4; ++k)
            sum.s[k] = whole[k] * scale;
    }

    static void storeMean(Sum const& sum, double factor, G_Color* out) { sampler::storeMean(sum.s, factor, out); }

    static void convert(G_Color const* from, int count, double* to)
    {
        for (int i = 0; i < count; ++i, to += 4) {
            to[0] = from[i].m_uBlue;
            to[1] = from[i].m_uGreen;
            to[2] = from[i].m_uRed;
            to[3] = from[i].m_uAlpha;
        }
    }
};

} // namespace
} // namespace gi::sampler

/*
 * Arithmetic on colours held as four bytes: they are built from bytes or floats, added,
 * subtracted, scaled and blended. Float conversions use truncate32 and scaling by a factor uses
 * truncate64; both drop the fraction and keep the low 8 bits, so out-of-range results wrap, while
 * adding and subtracting colours clamps at 255 and 0. The compound operators hand a per-byte
 * function to one channel walker, and interpolate is built from those operators. Alpha goes
 * through the arithmetic like any other channel.
 */
#include "G_Color.h"

#include "colour_rules.h"

using gi::truncate32;
using gi::truncate64;

G_Color::G_Color()
    : m_uBlue(0)
    , m_uGreen(0)
    , m_uRed(0)
    , m_uAlpha(255)
{
}

G_Color::G_Color(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
    : m_uBlue(blue)
    , m_uGreen(green)
    , m_uRed(red)
    , m_uAlpha(alpha)
{
}

// Components are on the 0 to 255 scale, not 0 to 1: 1.0 becomes 1 and 0.9 becomes 0. Out of range
// they wrap: 256.0 gives 0 and -1.0 gives 255.
G_Color::G_Color(M_Vector3Template<float> const& v)
    : m_uBlue(truncate32(v.z))
    , m_uGreen(truncate32(v.y))
    , m_uRed(truncate32(v.x))
    , m_uAlpha(255)
{
}

G_Color::G_Color(M_Vector4Template<float> const& v)
    : m_uBlue(truncate32(v.z))
    , m_uGreen(truncate32(v.y))
    , m_uRed(truncate32(v.x))
    , m_uAlpha(truncate32(v.w))
{
}

G_Color::G_Color(G_FColor const& c)
    : m_uBlue(truncate32(c.m_fBlue))
    , m_uGreen(truncate32(c.m_fGreen))
    , m_uRed(truncate32(c.m_fRed))
    , m_uAlpha(truncate32(c.m_fAlpha))
{
}

// Keeps the present alpha, unlike construction from the same vector, which makes the colour
// opaque.
G_Color& G_Color::operator=(M_Vector3Template<float> const& v)
{
    m_uRed = truncate32(v.x);
    m_uGreen = truncate32(v.y);
    m_uBlue = truncate32(v.z);
    return *this;
}

G_Color& G_Color::operator=(M_Vector4Template<float> const& v)
{
    m_uRed = truncate32(v.x);
    m_uGreen = truncate32(v.y);
    m_uBlue = truncate32(v.z);
    m_uAlpha = truncate32(v.w);
    return *this;
}

G_Color& G_Color::operator=(G_FColor const& c)
{
    m_uRed = truncate32(c.m_fRed);
    m_uGreen = truncate32(c.m_fGreen);
    m_uBlue = truncate32(c.m_fBlue);
    m_uAlpha = truncate32(c.m_fAlpha);
    return *this;
}

void G_Color::set(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha)
{
    m_uRed = red;
    m_uGreen = green;
    m_uBlue = blue;
    m_uAlpha = alpha;
}

void G_Color::set(unsigned char red, unsigned char green, unsigned char blue)
{
    m_uRed = red;
    m_uGreen = green;
    m_uBlue = blue;
}

void G_Color::setAlpha(unsigned char alpha)
{
    m_uAlpha = alpha;
}

namespace {

unsigned char saturatingAdd(unsigned char c, unsigned char o)
{
    // The sum is formed in int, so 200 + 100 is seen as 300 and clamped to 255 instead of wrapping
    // to 44.
    int sum = c + o;
    return static_cast<unsigned char>(sum > 255 ? 255 : sum);
}

unsigned char saturatingSubtract(unsigned char c, unsigned char o)
{
    int difference = c - o;
    return static_cast<unsigned char>(difference < 0 ? 0 : difference);
}

// c * o taken in double times the float just above 1/255, truncated: exactly c * o / 255
// rounded down for every pair of bytes.
unsigned char product(unsigned char c, unsigned char o)
{
    // With the constant just above 1/255, 255 * 255 lands slightly over 255 and truncates to 255;
    // one just below would give 254.
    double scaled = static_cast<double>(c * o) * static_cast<double>(gi::kInverse255);
    return truncate64(scaled);
}

unsigned char scaled(unsigned char c, double factor)
{
    // No clamping here: 200 times 2.0 is 400, whose low 8 bits are 144.
    return truncate64(static_cast<double>(c) * factor);
}

// Each channel, alpha included, becomes op of itself and the operand's same channel; the
// channels never reach one another.
template <typename Op> G_Color& eachChannel(G_Color& c, G_Color const& o, Op op)
{
    // c and o may be the same object, since each channel is read before it is overwritten and not
    // read again.
    c.m_uRed = op(c.m_uRed, o.m_uRed);
    c.m_uGreen = op(c.m_uGreen, o.m_uGreen);
    c.m_uBlue = op(c.m_uBlue, o.m_uBlue);
    c.m_uAlpha = op(c.m_uAlpha, o.m_uAlpha);
    return c;
}

G_Color& scaleChannels(G_Color& c, double factor)
{
    return eachChannel(c, c, [factor](unsigned char channel, unsigned char) { return scaled(channel, factor); });
}

} // namespace

G_Color& G_Color::operator+=(G_Color const& o)
{
    return eachChannel(*this, o, saturatingAdd);
}

G_Color& G_Color::operator-=(G_Color const& o)
{
    return eachChannel(*this, o, saturatingSubtract);
}

G_Color& G_Color::operator*=(G_Color const& o)
{
    return eachChannel(*this, o, product);
}

G_Color& G_Color::operator*=(float const& t)
{
    return scaleChannels(*this, static_cast<double>(t));
}

G_Color& G_Color::operator/=(float const& t)
{
    // Zero of either sign clears all four channels, alpha included.
    if (t == 0.0f) {
        set(0, 0, 0, 0);
        return *this;
    }
    // The reciprocal is multiplied in, so an exact multiple of t can come out one below the
    // quotient (49 / 49 gives 0); hosts rely on these results.
    return scaleChannels(*this, 1.0 / static_cast<double>(t));
}

// A channel rising from 100 to 200 at t = 0.5 goes 200, 100, 50, 150. result must not be the same
// object as from, which is still read after result is overwritten; it may be the same as to.
void G_Color::interpolate(G_Color& result, G_Color const& from, float t, G_Color const& to)
{
    result = to;
    result -= from;
    result *= t;
    result += from;
}

void G_Color::bilinear(
    G_Color& result, G_Color const& c00, G_Color const& c10, G_Color const& c01, G_Color const& c11, float u, float v)
{
    // result may be c00 itself but none of the other corners, which are copied only after this
    // write.
    result = c00;
    G_Color t10 = c10;
    G_Color t01 = c01;
    G_Color t11 = c11;

    float oneMinusU = static_cast<float>(1.0 - static_cast<double>(u));
    float oneMinusV = static_cast<float>(1.0 - static_cast<double>(v));
    float w00 = static_cast<float>(static_cast<double>(oneMinusU) * static_cast<double>(oneMinusV));
    float w10 = static_cast<float>(static_cast<double>(u) * static_cast<double>(oneMinusV));
    float w01 = static_cast<float>(static_cast<double>(oneMinusU) * static_cast<double>(v));
    float w11 = static_cast<float>(static_cast<double>(u) * static_cast<double>(v));

    result *= w00;
    t10 *= w10;
    t01 *= w01;
    t11 *= w11;

    // Each product was already truncated, so four corners of 255 at u = v = 0.5 give 4 * 63 = 252.
    // With u and v in 0 to 1 the sum stays within a byte.
    result.m_uRed = static_cast<unsigned char>(result.m_uRed + t10.m_uRed + t01.m_uRed + t11.m_uRed);
    result.m_uGreen = static_cast<unsigned char>(result.m_uGreen + t10.m_uGreen + t01.m_uGreen + t11.m_uGreen);
    result.m_uBlue = static_cast<unsigned char>(result.m_uBlue + t10.m_uBlue + t01.m_uBlue + t11.m_uBlue);
    result.m_uAlpha = static_cast<unsigned char>(result.m_uAlpha + t10.m_uAlpha + t01.m_uAlpha + t11.m_uAlpha);
}

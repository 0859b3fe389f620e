// The float colour's conversions between RGB, HSV and YIQ. Every step is written with its
// double-precision intermediate and its single-precision store, so that the results are the
// same bits on every compiler and target. G_FColor::m_clampRange is defined with the
// module's other start-up objects (src/module/module.cpp), which fixes its place among them.
#include "G_FColor.h"

#include <cmath>

#include "colour_rules.h"

namespace {

constexpr float k255 = gi::kInverse255;
constexpr float k60 = gi::kInverse60;

// A 3 by 3 matrix of floats stored row after row, applied to the first three floats of a
// colour taken as a row vector.
struct ColorMatrix {
    float m[3][3];

    constexpr ColorMatrix(
        float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21, float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}}
    {
    }

    constexpr void transpose()
    {
        for (int i = 0; i < 3; ++i) {
            for (int j = i + 1; j < 3; ++j) {
                float swapped = m[i][j];
                m[i][j] = m[j][i];
                m[j][i] = swapped;
            }
        }
    }

    // out[j] = in[0]·m[0][j] + in[1]·m[1][j] + in[2]·m[2][j], summed in this order in double
    // precision and stored in single precision; alpha is not touched.
    void apply(G_FColor& c) const
    {
        double in[3] = {static_cast<double>(c.m_fRed), static_cast<double>(c.m_fGreen), static_cast<double>(c.m_fBlue)};
        float out[3];
        for (int j = 0; j < 3; ++j) {
            double sum = in[0] * static_cast<double>(m[0][j]);
            sum = sum + in[1] * static_cast<double>(m[1][j]);
            sum = sum + in[2] * static_cast<double>(m[2][j]);
            out[j] = static_cast<float>(sum);
        }
        c.m_fRed = out[0];
        c.m_fGreen = out[1];
        c.m_fBlue = out[2];
    }
};

// The tables are written the conventional way, one output per row, and transposed once for
// the row-vector product. They are built and transposed at compile time rather than at the
// first conversion: the values are the same, nothing runs at first use, so no first call can
// race another, and there is nothing to give back at unload.
constexpr ColorMatrix transposed(ColorMatrix matrix)
{
    matrix.transpose();
    return matrix;
}

constexpr ColorMatrix kRgbToYiq = transposed(ColorMatrix( //
    0.299f, 0.587f, 0.114f, //
    0.596f, -0.275f, -0.321f, //
    0.212f, -0.523f, 0.311f));

constexpr ColorMatrix kYiqToRgb = transposed(ColorMatrix( //
    1.0f, 0.956f, 0.62f, //
    1.0f, -0.272f, -0.647f, //
    1.0f, -1.108f, 1.705f));

float times(float value, float factor)
{
    return static_cast<float>(static_cast<double>(value) * static_cast<double>(factor));
}

// Multiplies red, green and blue by factor; alpha is not touched.
void scaleChannels(G_FColor& c, float factor)
{
    c.m_fRed = times(c.m_fRed, factor);
    c.m_fGreen = times(c.m_fGreen, factor);
    c.m_fBlue = times(c.m_fBlue, factor);
}

} // namespace

void G_FColor::RGBtoHSV()
{
    float r = times(m_fRed, k255);
    float g = times(m_fGreen, k255);
    float b = times(m_fBlue, k255);

    float largerGB = g > b ? g : b;
    float maximum = r > largerGB ? r : largerGB;
    float smallerGB = g < b ? g : b;
    float minimum = r < smallerGB ? r : smallerGB;

    m_fBlue = maximum;
    if (!(maximum > 0.0f)) {
        m_fRed = 0.0f;
        m_fGreen = 0.0f;
        return;
    }

    // Only what ends in a channel is stored in single precision. The difference, h and the
    // hue while 360 is added are intermediates in double precision, and the hue is stored
    // once, at the end: that is how a hue a hair below 0 becomes exactly 360.
    double delta = static_cast<double>(maximum) - static_cast<double>(minimum);
    float saturation = static_cast<float>(delta / static_cast<double>(maximum));
    m_fGreen = saturation;
    if (saturation == 0.0f) {
        m_fRed = 0.0f;
        return;
    }

    double h;
    if (r == maximum)
        h = (static_cast<double>(g) - static_cast<double>(b)) / delta;
    else if (g == maximum)
        h = (static_cast<double>(b) - static_cast<double>(r)) / delta + 2.0;
    else if (b == maximum)
        h = (static_cast<double>(r) - static_cast<double>(g)) / delta + 4.0;
    else
        h = 0.0;

    // In double precision |g - b| never exceeds delta, so h lies in -1 to 5 (or is NaN) and
    // the loop adds 360 at most once; a NaN hue leaves it at once.
    double hue = h * 60.0;
    while (hue < 0.0)
        hue = hue + 360.0;
    m_fRed = static_cast<float>(hue);
}

void G_FColor::HSVtoRGB()
{
    float hue = m_fRed;
    float saturation = m_fGreen;
    float value = m_fBlue;

    if (saturation == 0.0f) {
        m_fRed = value;
        m_fGreen = value;
        m_fBlue = value;
        scaleChannels(*this, 255.0f);
        return;
    }

    // Bringing the hue below 360 by subtracting 360 step by step gives exactly the hue's
    // remainder modulo 360 as long as each step is exact, which covers every hue a caller
    // can mean. Beyond that the steps round, and from about 2^33 on a step no longer changes
    // the hue, so the loop would never end (1e30 or infinity). The remainder is therefore
    // taken with fmod, which is exact and equal to the step-by-step result wherever that is
    // exact. An infinite or NaN hue has no remainder (fmod gives NaN) and, like a negative
    // hue, falls in no sector: it gives black.
    // The hue itself stays the single-precision channel value; every reduction is exact, so
    // no precision is lost before x is formed.
    if (hue >= 360.0f)
        hue = static_cast<float>(std::fmod(static_cast<double>(hue), 360.0));

    double x = static_cast<double>(hue) * static_cast<double>(k60);
    double sectorFloor = std::floor(x);
    // The floor is checked before it is converted, so that a huge negative hue does not
    // overflow the integer.
    int sector = sectorFloor >= 0.0 && sectorFloor <= 5.0 ? static_cast<int>(sectorFloor) : -1;

    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    if (sector >= 0) {
        float f = static_cast<float>(static_cast<double>(static_cast<float>(x)) - static_cast<double>(sector));
        double v = static_cast<double>(value);
        double s = static_cast<double>(saturation);
        double fraction = static_cast<double>(f);
        float p = static_cast<float>(v * (1.0 - s));
        float q = static_cast<float>(v * (1.0 - s * fraction));
        float t = static_cast<float>(v * (1.0 - s * (1.0 - fraction)));
        switch (sector) {
        case 0:
            red = value;
            green = t;
            blue = p;
            break;
        case 1:
            red = q;
            green = value;
            blue = p;
            break;
        case 2:
            red = p;
            green = value;
            blue = t;
            break;
        case 3:
            red = p;
            green = q;
            blue = value;
            break;
        case 4:
            red = t;
            green = p;
            blue = value;
            break;
        default:
            red = value;
            green = p;
            blue = q;
            break;
        }
    }
    m_fRed = red;
    m_fGreen = green;
    m_fBlue = blue;
    scaleChannels(*this, 255.0f);
}

void G_FColor::RGBtoYIQ()
{
    kRgbToYiq.apply(*this);
}

void G_FColor::YIQtoRGB()
{
    kYiqToRgb.apply(*this);
}

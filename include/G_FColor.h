// The float colour: four single-precision channels on the 0 to 255 scale.
#pragma once

#include "G_Export.h"
#include "M_Math.h"

// Red, green, blue and alpha, laid out like M_Vector4Template<float>. After RGBtoHSV the
// first three hold hue (degrees), saturation and value (0 to 1); after RGBtoYIQ they hold
// Y, I and Q. The object does not record which form it holds.
class G_API G_FColor {
public:
    float m_fRed;
    float m_fGreen;
    float m_fBlue;
    float m_fAlpha;

    G_FColor()
        : m_fRed(0.0f)
        , m_fGreen(0.0f)
        , m_fBlue(0.0f)
        , m_fAlpha(0.0f)
    {
    }
    G_FColor(float red, float green, float blue, float alpha)
        : m_fRed(red)
        , m_fGreen(green)
        , m_fBlue(blue)
        , m_fAlpha(alpha)
    {
    }

    void RGBtoHSV();
    void HSVtoRGB();
    void RGBtoYIQ();
    void YIQtoRGB();

protected:
    static M_Interval2Template<float> m_clampRange;
};

static_assert(sizeof(G_FColor) == sizeof(M_Vector4Template<float>), "G_FColor is four floats");

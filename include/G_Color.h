// The byte colour: one pixel, blue, green, red and alpha bytes in memory.
#pragma once

#include "G_Export.h"
#include "G_FColor.h"
#include "M_Math.h"

// Read as a little-endian 32-bit word a colour is 0xAARRGGBB, the layout of a 32-bit
// top-down DIB and of 32-bit TGA pixels. Operations that take channels separately take
// them red, green, blue, alpha.
class G_API G_Color {
public:
    unsigned char m_uBlue;
    unsigned char m_uGreen;
    unsigned char m_uRed;
    unsigned char m_uAlpha;

    // Opaque black.
    G_Color();
    G_Color(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha);
    // Red, green and blue by 32-bit truncation; alpha 255.
    G_Color(M_Vector3Template<float> const& v);
    // All four channels by 32-bit truncation.
    G_Color(M_Vector4Template<float> const& v);
    G_Color(G_FColor const& c);

    // Copying is the plain copy of the four bytes.
    G_Color(G_Color const&) = default;
    G_Color& operator=(G_Color const&) = default;

    // Red, green and blue by 32-bit truncation; alpha unchanged.
    G_Color& operator=(M_Vector3Template<float> const& v);
    G_Color& operator=(M_Vector4Template<float> const& v);
    G_Color& operator=(G_FColor const& c);

    void set(unsigned char red, unsigned char green, unsigned char blue, unsigned char alpha);
    void set(unsigned char red, unsigned char green, unsigned char blue);
    void setAlpha(unsigned char alpha);

    // Per channel, alpha included: saturating sum and difference, c * o / 255 rounded down,
    // and scaling by a float with 64-bit truncation (which wraps above 255).
    G_Color& operator+=(G_Color const& o);
    G_Color& operator-=(G_Color const& o);
    G_Color& operator*=(G_Color const& o);
    G_Color& operator*=(float const& t);
    // Multiplies by the reciprocal of t; t equal to zero gives transparent black.
    G_Color& operator/=(float const& t);

    // result = ((to - from) * t) + from with the operators above. result may be to, not from.
    static void interpolate(G_Color& result, G_Color const& from, float t, G_Color const& to);
    // The four corners weighted by (1-u)(1-v), u(1-v), (1-u)v and uv, each term truncated,
    // summed modulo 256. result may be c00, not one of the other corners.
    static void bilinear(G_Color& result, G_Color const& c00, G_Color const& c10, G_Color const& c01,
        G_Color const& c11, float u, float v);
};

static_assert(sizeof(G_Color) == 4, "G_Color is exactly four bytes");

// Pixels as blue, green, red and alpha values, for comparisons of whole images and for
// readable messages when they differ.
#pragma once

#include <ostream>
#include <vector>

#include "G_Image.h"

struct Pixel {
    int b, g, r, a;
    bool operator==(Pixel const& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& out, Pixel const& p)
{
    return out << "(" << p.b << ", " << p.g << ", " << p.r << ", " << p.a << ")";
}

// A pixel from red, green, blue and alpha, in the order colours are usually written.
inline Pixel rgb(int r, int g, int b, int a = 255)
{
    return {b, g, r, a};
}

// The colours that small hand-built files are made of, and the transparent black that
// readers give for what a file leaves out.
Pixel const kBlack = rgb(0, 0, 0);
Pixel const kClear = rgb(0, 0, 0, 0);
Pixel const kWhite = rgb(255, 255, 255);
Pixel const kRed = rgb(255, 0, 0);
Pixel const kGreen = rgb(0, 255, 0);
Pixel const kBlue = rgb(0, 0, 255);

inline std::vector<Pixel> pixelsOf(G_Image const& image)
{
    std::vector<Pixel> result;
    for (int i = 0; i < image.width() * image.height(); ++i) {
        G_Color const& c = image[i];
        result.push_back({c.m_uBlue, c.m_uGreen, c.m_uRed, c.m_uAlpha});
    }
    return result;
}

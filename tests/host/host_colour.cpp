// The colour operations over a fixed table of colours, as fingerprints of their results:
// every flavour must give the bytes and float bits of the Linux build.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "G_Color.h"
#include "G_FColor.h"
#include "common/check.h"
#include "host.h"

namespace {

// The edge values of a channel and a spread of pseudo-random ones (a fixed linear
// congruential sequence, the same everywhere).
std::vector<G_Color> colorTable()
{
    // Holds 36 edge colours and 200 generated ones, 236 in all. The fingerprints depend on both
    // the values and their order, so any change here changes the results compared with the
    // reference.
    std::vector<G_Color> table;
    unsigned char const edges[] = {0, 1, 127, 128, 254, 255};
    for (unsigned char a : edges)
        for (unsigned char b : edges)
            table.push_back(G_Color(a, b, static_cast<unsigned char>(255 - a), b));
    // Unsigned 32-bit arithmetic wraps by definition, which keeps the sequence the same on each
    // platform.
    std::uint32_t state = 12345;
    for (int i = 0; i < 200; ++i) {
        state = state * 1103515245u + 12345u;
        table.push_back(G_Color(static_cast<unsigned char>(state >> 24), static_cast<unsigned char>(state >> 16),
            static_cast<unsigned char>(state >> 8), static_cast<unsigned char>(state >> 4)));
    }
    return table;
}

// Factors around the edges of the rules: zero, fractions, one, past one, negative, large.
float const kFactors[] = {0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 1.5f, 2.75f, -0.5f, -3.25f, 255.0f, 300.5f, 1.0e6f};

// Collects the raw memory of results, so a fingerprint compares exact bits: 0.0f and -0.0f would
// count as different. Suited only to types that can be copied bytewise and have no padding.
class Bytes {
public:
    template <typename T> void add(T const& value)
    {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, &value, sizeof(T));
        m_bytes.insert(m_bytes.end(), raw, raw + sizeof(T));
    }
    std::string fingerprint() const { return host::fingerprint(m_bytes.data(), m_bytes.size()); }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace

GI_TEST(Color_ByteOperationsGiveTheBytesOfTheLinuxBuild)
{
    std::vector<G_Color> const table = colorTable();
    Bytes sums, differences, products, scaled, divided, interpolated, bilinear, converted;
    for (std::size_t i = 0; i < table.size(); ++i) {
        G_Color const& a = table[i];
        // Steps through the table in another order: index 0 pairs with 3, and index 34 with 241 %
        // 236 = 5. As 7 shares no factor with 236, each colour serves once as the right operand,
        // and none meets itself.
        G_Color const& b = table[(i * 7 + 3) % table.size()];
        G_Color c = a;
        sums.add(c += b);
        // The compound operators change c, so it is set back to a before the next one.
        c = a;
        differences.add(c -= b);
        c = a;
        products.add(c *= b);
        for (float t : kFactors) {
            c = a;
            scaled.add(c *= t);
            c = a;
            // The factors include 0.0f, so the outcome of dividing by zero is part of the
            // fingerprint.
            divided.add(c /= t);
            G_Color mixed;
            // Factors below 0 and above 1 also reach interpolate, so its results outside the usual
            // range are recorded as well.
            G_Color::interpolate(mixed, a, t, b);
            interpolated.add(mixed);
        }
        G_Color const& d = table[(i * 13 + 5) % table.size()];
        G_Color const& e = table[(i * 29 + 11) % table.size()];
        for (float u : {0.0f, 0.3f, 0.5f, 1.0f})
            for (float v : {0.0f, 0.7f, 1.0f}) {
                G_Color corner;
                G_Color::bilinear(corner, a, b, d, e, u, v);
                bilinear.add(corner);
            }
    }
    for (float x : kFactors) {
        // Runs past the range of a byte on both sides, with -1.0f and 256.0f, so the fingerprint
        // covers how out-of-range floats become channels.
        for (float y : {0.0f, 17.5f, 255.9f, 256.0f, -1.0f}) {
            converted.add(G_Color(M_Vector3Template<float>(x, y, x + y)));
            converted.add(G_Color(M_Vector4Template<float>(y, x, y - x, x)));
            converted.add(G_Color(G_FColor(x, y, 2.0f * x, y)));
            // Starts from known bytes, so the result is fixed whatever the assignment from three
            // floats does with alpha.
            G_Color c(1, 2, 3, 4);
            converted.add(c = M_Vector3Template<float>(x, y, x));
            converted.add(c = M_Vector4Template<float>(y, y, x, x));
            converted.add(c = G_FColor(y, x, y, x));
        }
    }
    // These names identify the results in the reference file, so renaming one means writing that
    // file again.
    host::result("colour G_Color +=", sums.fingerprint());
    host::result("colour G_Color -=", differences.fingerprint());
    host::result("colour G_Color *= G_Color", products.fingerprint());
    host::result("colour G_Color *= float", scaled.fingerprint());
    host::result("colour G_Color /= float", divided.fingerprint());
    host::result("colour G_Color::interpolate", interpolated.fingerprint());
    host::result("colour G_Color::bilinear", bilinear.fingerprint());
    host::result("colour G_Color from floats", converted.fingerprint());

    // The layout the host reads inline: blue, green, red, alpha.
    G_Color c(10, 20, 30, 40);
    unsigned char raw[4];
    std::memcpy(raw, &c, 4);
    GI_CHECK(raw[0] == 30 && raw[1] == 20 && raw[2] == 10 && raw[3] == 40);
}

GI_TEST(Color_FloatConversionsGiveTheBitsOfTheLinuxBuild)
{
    std::vector<G_Color> const table = colorTable();
    Bytes hsv, fromHsv, yiq, fromYiq;
    for (G_Color const& c : table) {
        // Channels go in as floats from 0 to 255, not scaled to 0 to 1.
        G_FColor f(c.m_uRed, c.m_uGreen, c.m_uBlue, c.m_uAlpha);
        f.RGBtoHSV();
        hsv.add(f);
        // Converts back from the HSV result in place, so this fingerprint includes the rounding of
        // both directions; no return to the original colour is demanded.
        f.HSVtoRGB();
        fromHsv.add(f);
        // A fresh copy of the colour, because f now holds the result of the round trip.
        G_FColor g(c.m_uRed, c.m_uGreen, c.m_uBlue, c.m_uAlpha);
        g.RGBtoYIQ();
        yiq.add(g);
        g.YIQtoRGB();
        fromYiq.add(g);
    }
    host::result("colour G_FColor::RGBtoHSV", hsv.fingerprint());
    host::result("colour G_FColor::HSVtoRGB", fromHsv.fingerprint());
    host::result("colour G_FColor::RGBtoYIQ", yiq.fingerprint());
    host::result("colour G_FColor::YIQtoRGB", fromYiq.fingerprint());
}

// The two float-to-channel conversions, shared by the colour operations and the units that
// convert means and samples to channels.
#pragma once

#include <cmath>
#include <cstdint>

namespace gi {

// Truncates toward zero to a signed 64-bit integer and keeps its low 8 bits; NaN and
// magnitudes of 2^63 or more give 0.
inline unsigned char truncate64(double value)
{
    if (!(std::fabs(value) < 9223372036854775808.0))
        return 0;
    return static_cast<unsigned char>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) & 0xFFu);
}

// Truncates toward zero to a signed 32-bit integer and keeps its low 8 bits; NaN and
// magnitudes of 2^31 or more give 0.
inline unsigned char truncate32(float value)
{
    if (!(std::fabs(value) < 2147483648.0f))
        return 0;
    return static_cast<unsigned char>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) & 0xFFu);
}

// The single-precision value nearest to 1/255 (bit pattern 0x3B808081), just above it.
constexpr float kInverse255 = 0x1.010102p-8f;

// The single-precision value nearest to 1/60 (bit pattern 0x3C888889), just above it.
constexpr float kInverse60 = 0x1.111112p-6f;

} // namespace gi

// DDS video layouts: luma and chroma (YUV) samples, packed with two pixels sharing their
// chroma, one full sample a pixel, or in a luma plane and a plane of chroma pairs; and the
// RGB pairs that share red and blue the same way.
#pragma once

#include "G_Color.h"
#include "codecs/dds_layouts.h"

namespace gi {

enum class DdsVideo : unsigned {
    Yuy2, // pairs of 8-bit Y0 U Y1 V
    Uyvy, // pairs of 8-bit U Y0 V Y1
    Y210, // pairs of 16-bit Y0 U Y1 V (the top 10 bits carry the value, as 16-bit)
    Ayuv, // 8-bit V U Y A a pixel
    Y410, // 10-bit U, Y, V and 2-bit alpha in 32 bits
    Y416, // 16-bit U Y V A a pixel
    Nv12, // an 8-bit luma plane, then U V pairs for each 2 x 2 pixels
    P016, // the same with 16-bit samples (P010's 10 bits are the top ones)
    Nv11, // an 8-bit luma plane, then U V pairs for each 4 x 1 pixels
    R8G8B8G8, // pairs of R G0 B G1
    G8R8G8B8, // pairs of G0 R G1 B
};

// Decodes the layout named by layout.variant.
void decodeDdsVideo(DdsLayout const& layout, DdsSurface const& surface, G_Color* pixels);

} // namespace gi

// What a reader gives back. Each reader is a function from the bytes of a file to one of
// these, gi::decodeXXX(data, size) in codecs/xxx.h, with a row in the table of formats
// (codecs/formats.cpp); the image takes it over in one place (G_Image::adopt, which
// loadBuffer, the memory-file load and the decompressing copy call), so that no reader writes
// the image's fields and every format, reached by name, buffer or memory file, leaves the
// same state.
#pragma once

#include "G_Color.h"
#include "image/image_memory.h"

namespace gi {

struct DecodedImage {
    // width x height pixels, row 0 at the top; null for a DDS file, which is kept raw.
    CountedBlock<G_Color> pixels;
    int width = 0;
    int height = 0;
    // Whether the alpha bytes carry meaning.
    bool alpha = false;
    // The raw bytes of a DDS file, kept unchanged, and their length; null for every other
    // format.
    CountedBlock<char> raw;
    unsigned int rawSize = 0;
};

} // namespace gi

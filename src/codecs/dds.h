// The DDS container. Loading keeps a file's bytes, unchanged, as the image's raw DDS data,
// with the size and the alpha flag of its header; the decompressing copy decodes the
// top-level image of the first surface from raw DDS data into pixels.
#pragma once

#include "codecs/decoded.h"

namespace gi {

// A copy of the DDS file of `size` bytes at `data` as raw DDS data, with its header's size
// and alpha flag; raises G_ImageLoaderException_DDSDecode for bytes without the magic or a
// whole header.
DecodedImage decodeDDS(char const* data, int size);

// The same for a DDS file already copied into a counted block of `size` bytes, which the
// result keeps as its raw DDS data (a load from a memory file); the block goes back when the
// file is refused.
DecodedImage decodeDDS(CountedBlock<char> file, int size);

// The pixels of the raw DDS data of `size` bytes at `raw`; raises
// G_ImageLoaderException_DDSDecode for no data (a null `raw`) and for data too short for its
// header or its top-level image.
DecodedImage decompressDDS(void const* raw, unsigned int size);

} // namespace gi

// The row work of the PNG codec: undoing the filters of stored rows and turning unfiltered
// rows into G_Color pixels for the reader; packing pixels into rows and choosing and
// applying a filter for the writer.
//
// Every operation has a portable form (png_rows.cpp). The vector forms live in one unit per
// instruction set, compiled with that set's flags alone (png_rows_sse2.cpp,
// png_rows_ssse3.cpp), so that nothing else of the library needs the set; each of them
// replaces the entries it has faster forms for in the table below, which a decode or an
// encode builds once from what the processor offers. Every form gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "G_Color.h"

#if !defined(GIMAGE_PORTABLE) && (defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86))
#define GI_PNG_X86 1
#else
#define GI_PNG_X86 0
#endif

namespace gi {
namespace png {

// Which forms a table holds: the best the processor offers, or one named set for tests and
// benchmarks. A set the processor (or the build) does not offer gives the portable forms.
enum class RowPath { Automatic, Portable, Sse2, Ssse3 };

// Undoes one filter of one row in place: row holds the filtered bytes (the filter-type byte
// left out), previous the unfiltered bytes of the row above, zeros above the first row;
// both are bytes long. The bytes per complete pixel (at least 1) are part of the form.
using Unfilter = void (*)(unsigned char* row, unsigned char const* previous, std::size_t bytes);

// How the unfiltered bytes of a row become pixels.
enum class Samples : unsigned {
    Packed, // grey or palette index of 1, 2, 4 or 8 bits, each sample looked up in a table
    Grey16,
    GreyAlpha8,
    GreyAlpha16,
    Rgb8,
    Rgb8Keyed,
    Rgb16,
    Rgba8,
    Rgba16,
};
constexpr unsigned kSampleLayouts = 9;

struct Conversion {
    Samples samples;
    // Bits of one sample of Packed rows: 1, 2, 4 or 8.
    unsigned bitDepth;
    // For Packed rows the pixel of every sample value (palette entries, or grey levels with
    // the tRNS level transparent): 256 entries.
    G_Color const* table;
    // The tRNS colour of Grey16, Rgb8Keyed and Rgb16 rows, at the file's own bit depth (grey
    // in key[0]; red, green, blue): a pixel of exactly that colour gets alpha 0, its colour
    // kept.
    bool keyed;
    std::uint16_t key[3];
};

// Undoes the Paeth filter of two rows that follow each other, in place: first as Unfilter
// does, second with first as the row above it.
using UnfilterPair
    = void (*)(unsigned char* first, unsigned char* second, unsigned char const* previous, std::size_t bytes);

// Converts count pixels of an unfiltered row.
using Convert = void (*)(unsigned char const* row, G_Color* out, std::size_t count, Conversion const& conversion);

// The writer's 8-bit rows: red, green, blue (and alpha) from count pixels.
using Pack = void (*)(G_Color const* pixels, unsigned char* row, std::size_t count);

// Filters one row of the writer with the filter that gives the smallest sum of absolute
// residuals, counted as signed bytes (libpng's default choice; on a tie the lower filter
// type), and writes the filter type and the filtered bytes to out (bytes + 1 long). row and
// previous (zeros above the first row) are bytes long, each preceded by 16 zero bytes, so
// that the pixel left of the first one reads as zero, and followed by 16 bytes of any value
// that vector forms may read; scratch holds 4 x (bytes + 16). The bytes per pixel, 3 or 4,
// are part of the form.
using FilterRow = void (*)(unsigned char const* row, unsigned char const* previous, std::size_t bytes,
    unsigned char* out, unsigned char* scratch);

struct RowKernels {
    // Indexed by the bytes per complete pixel, 1 to 8 (1, 2, 3, 4, 6 and 8 occur).
    Unfilter sub[9];
    Unfilter up;
    Unfilter average[9];
    Unfilter paeth[9];
    // Null where no form of its own is faster than two rows one after the other.
    UnfilterPair paethPair[9];
    Convert convert[kSampleLayouts];
    Pack packRgb;
    Pack packRgba;
    FilterRow filterRgb;
    FilterRow filterRgba;
};

// Whether the forms of a path run here: compiled in, offered by the processor and not
// switched off (setVectorPaths).
bool rowPathAvailable(RowPath path);

// The table of a path: the portable forms, with those of each available instruction set up
// to the path's laid over them.
RowKernels rowKernels(RowPath path = RowPath::Automatic);

// Each unit's forms, laid over a table by rowKernels.
void setPortableRowKernels(RowKernels& kernels);
#if GI_PNG_X86
void setSse2RowKernels(RowKernels& kernels);
void setSsse3RowKernels(RowKernels& kernels);
#endif

} // namespace png
} // namespace gi

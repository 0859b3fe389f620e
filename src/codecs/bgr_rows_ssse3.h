// The SSSE3 path of the blue, green, red row converters (bgr_rows_ssse3.cpp), for the
// portable converters of bgr_rows.cpp, which choose it at run time.
#pragma once

#include <cstddef>

// The vector path is compiled for x86 only, and not at all in the portable build.
#if !defined(GIMAGE_PORTABLE) && (defined(__x86_64__) || defined(__i386__))
#define GI_BGR_ROWS_X86 1
#else
#define GI_BGR_ROWS_X86 0
#endif

#if GI_BGR_ROWS_X86
namespace gi {

// Convert the pixels of count / 16 whole groups of 16, as expandBgr and packBgr do, and
// return how many that is; the caller converts the rest. Only for a processor with SSSE3.
std::size_t expandBgrSsse3(unsigned char const* source, unsigned char* destination, std::size_t count);
std::size_t packBgrSsse3(unsigned char const* source, unsigned char* destination, std::size_t count);

} // namespace gi
#endif

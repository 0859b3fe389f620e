// The AVX2 part of the run time's test: a unit of its own compiled for AVX2 (-mavx2), as the
// library's AVX2 kernels are. In Microsoft's mode clang's <immintrin.h> declares the
// intrinsics of an instruction set beyond the baseline only in a unit compiled for it.
#include <immintrin.h>

int added()
{
    __m256i const a = _mm256_set1_epi32(20);
    __m256i const b = _mm256_set1_epi32(22);
    return _mm256_extract_epi32(_mm256_add_epi32(a, b), 7);
}

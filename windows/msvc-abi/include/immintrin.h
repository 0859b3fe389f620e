// clang's <immintrin.h> with every instruction set declared, as without Microsoft's
// compatibility mode.
//
// With _MSC_VER defined, clang 14's header declares the intrinsics of an instruction set only
// when the whole unit is compiled for it (-mavx2 and so on). Code that compiles its vector
// paths as functions with __attribute__((target("..."))) and chooses among them at run time,
// as libdeflate's x86 code does (the library's own AVX2 kernels are a unit compiled with
// -mavx2), needs the declarations in units compiled for the baseline: the sub-headers are
// included here after the header itself (each has its own guard, so nothing is declared
// twice, and every function in them carries its own target attribute).
#pragma once

#include_next <immintrin.h>

// The order of the header itself: some of them use the types of those before. The half-float
// sets of AVX-512 are left out: clang 14 has no _Float16 on 32-bit x86.
// clang-format off
#include <mmintrin.h>
#include <xmmintrin.h>
#include <emmintrin.h>
#include <pmmintrin.h>
#include <tmmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#include <clflushoptintrin.h>
#include <clwbintrin.h>
#include <avxintrin.h>
#include <avx2intrin.h>
#include <f16cintrin.h>
#include <bmiintrin.h>
#include <bmi2intrin.h>
#include <lzcntintrin.h>
#include <popcntintrin.h>
#include <fmaintrin.h>
#include <avx512fintrin.h>
#include <avx512vlintrin.h>
#include <avx512bwintrin.h>
#include <avx512bitalgintrin.h>
#include <avx512cdintrin.h>
#include <avx512vpopcntdqintrin.h>
#include <avx512vpopcntdqvlintrin.h>
#include <avx512vnniintrin.h>
#include <avx512vlvnniintrin.h>
#include <avxvnniintrin.h>
#include <avx512dqintrin.h>
#include <avx512vlbitalgintrin.h>
#include <avx512vlbwintrin.h>
#include <avx512vlcdintrin.h>
#include <avx512vldqintrin.h>
#include <avx512erintrin.h>
#include <avx512ifmaintrin.h>
#include <avx512ifmavlintrin.h>
#include <avx512vbmiintrin.h>
#include <avx512vbmivlintrin.h>
#include <avx512vbmi2intrin.h>
#include <avx512vlvbmi2intrin.h>
#include <avx512pfintrin.h>
#include <avx512bf16intrin.h>
#include <avx512vlbf16intrin.h>
#include <pkuintrin.h>
#include <vpclmulqdqintrin.h>
#include <vaesintrin.h>
#include <gfniintrin.h>
#include <rtmintrin.h>
#include <xtestintrin.h>
#include <shaintrin.h>
#include <fxsrintrin.h>
#include <xsaveintrin.h>
#include <xsaveoptintrin.h>
#include <xsavecintrin.h>
#include <xsavesintrin.h>
#include <cetintrin.h>
#include <adxintrin.h>
#include <rdseedintrin.h>
#include <wbnoinvdintrin.h>
#include <cldemoteintrin.h>
#include <waitpkgintrin.h>
#include <movdirintrin.h>
#include <pconfigintrin.h>
#include <sgxintrin.h>
#include <ptwriteintrin.h>
#include <invpcidintrin.h>
#include <keylockerintrin.h>
#include <amxintrin.h>
#include <avx512vp2intersectintrin.h>
#include <avx512vlvp2intersectintrin.h>
#include <enqcmdintrin.h>
#include <serializeintrin.h>
#include <tsxldtrkintrin.h>
// clang-format on

// Wine's <math.h> with what libc++'s <cmath> also expects of a C library.
//
// In Microsoft's ABI long double is double, and Microsoft's headers give the long double
// functions inline over the double ones; Wine's header has none of them, nor a few C99
// functions that ucrtbase.dll exports all the same. They are added here in the same way.
#pragma once

#include_next <math.h>

#ifdef __cplusplus
extern "C" {
#endif

// These have to be declared before the wrappers below, several of which call them: erfcl calls
// erfc, fmal calls fma and nexttowardl calls nexttoward.
_ACRTIMP double __cdecl erfc(double);
_ACRTIMP float __cdecl erfcf(float);
_ACRTIMP double __cdecl nexttoward(double, long double);
_ACRTIMP float __cdecl nexttowardf(float, long double);
_ACRTIMP double __cdecl fma(double, double, double);
_ACRTIMP float __cdecl fmaf(float, float, float);

// Pastes an l onto the name, so acos yields acosl, which calls acos. The cast loses nothing
// because both types have the same format here, though C++ still treats them as distinct types.
// Being static inline, each unit gets its own copy and no symbols clash at link time.
#define GI_LONG_DOUBLE_1(f)                                                                                            \
    static inline long double __cdecl f##l(long double x)                                                              \
    {                                                                                                                  \
        return f((double)x);                                                                                           \
    }
#define GI_LONG_DOUBLE_2(f)                                                                                            \
    static inline long double __cdecl f##l(long double x, long double y)                                               \
    {                                                                                                                  \
        return f((double)x, (double)y);                                                                                \
    }
// Only functions whose arguments and result are all long double fit the two macros; those with an
// int, long or pointer in their signature are written out further down. No semicolon follows,
// since each expansion is a complete function definition.
GI_LONG_DOUBLE_1(acos)
GI_LONG_DOUBLE_1(acosh)
GI_LONG_DOUBLE_1(asin)
GI_LONG_DOUBLE_1(asinh)
GI_LONG_DOUBLE_1(atan)
GI_LONG_DOUBLE_2(atan2)
GI_LONG_DOUBLE_1(atanh)
GI_LONG_DOUBLE_1(cbrt)
GI_LONG_DOUBLE_1(ceil)
GI_LONG_DOUBLE_1(cos)
GI_LONG_DOUBLE_1(cosh)
GI_LONG_DOUBLE_1(erf)
GI_LONG_DOUBLE_1(erfc)
GI_LONG_DOUBLE_1(exp)
GI_LONG_DOUBLE_1(exp2)
GI_LONG_DOUBLE_1(expm1)
GI_LONG_DOUBLE_1(fabs)
GI_LONG_DOUBLE_2(fdim)
GI_LONG_DOUBLE_1(floor)
GI_LONG_DOUBLE_2(fmax)
GI_LONG_DOUBLE_2(fmin)
GI_LONG_DOUBLE_2(fmod)
GI_LONG_DOUBLE_2(hypot)
GI_LONG_DOUBLE_1(lgamma)
GI_LONG_DOUBLE_1(log)
GI_LONG_DOUBLE_1(log10)
GI_LONG_DOUBLE_1(log1p)
GI_LONG_DOUBLE_1(log2)
GI_LONG_DOUBLE_1(logb)
GI_LONG_DOUBLE_1(nearbyint)
GI_LONG_DOUBLE_2(nextafter)
GI_LONG_DOUBLE_2(pow)
GI_LONG_DOUBLE_2(remainder)
GI_LONG_DOUBLE_1(rint)
GI_LONG_DOUBLE_1(round)
GI_LONG_DOUBLE_1(sin)
GI_LONG_DOUBLE_1(sinh)
GI_LONG_DOUBLE_1(sqrt)
GI_LONG_DOUBLE_1(tan)
GI_LONG_DOUBLE_1(tanh)
GI_LONG_DOUBLE_1(tgamma)
GI_LONG_DOUBLE_1(trunc)
#undef GI_LONG_DOUBLE_1
#undef GI_LONG_DOUBLE_2

static inline long double __cdecl copysignl(long double x, long double y)
{
    // Goes through the runtime's underscored name for the double version.
    return _copysign((double)x, (double)y);
}
static inline long double __cdecl fmal(long double x, long double y, long double z)
{
    return fma((double)x, (double)y, (double)z);
}
static inline long double __cdecl frexpl(long double x, int* e)
{
    // The exponent goes out through e: 8.0 gives 0.5 with *e = 4, as 0.5 * 2^4 = 8.
    return frexp((double)x, e);
}
static inline int __cdecl ilogbl(long double x)
{
    // Returns the exponent as an int, for example 3 for 8.0.
    return ilogb((double)x);
}
static inline long double __cdecl ldexpl(long double x, int e)
{
    return ldexp((double)x, e);
}
static inline long long __cdecl llrintl(long double x)
{
    // Rounds by the current rounding mode, so 2.5 gives 2 under the default ties-to-even, while
    // llroundl below takes halves away from zero and gives 3.
    return llrint((double)x);
}
static inline long long __cdecl llroundl(long double x)
{
    return llround((double)x);
}
static inline long __cdecl lrintl(long double x)
{
    // long has 32 bits on Windows, so this and lroundl cover a smaller range than the two long
    // long versions above.
    return lrint((double)x);
}
static inline long __cdecl lroundl(long double x)
{
    return lround((double)x);
}
static inline long double __cdecl modfl(long double x, long double* integral)
{
    // modf wants a double*, and a long double* does not convert to it even though the formats
    // match, so the whole part passes through a local. For -3.25 it stores -3 and returns -0.25;
    // both parts keep the sign of x.
    double whole;
    double const fraction = modf((double)x, &whole);
    *integral = whole;
    return fraction;
}
static inline long double __cdecl nexttowardl(long double x, long double y)
{
    // y goes without a cast because nexttoward takes its second argument as long double.
    return nexttoward((double)x, y);
}
static inline long double __cdecl remquol(long double x, long double y, int* quotient)
{
    // The quotient is rounded to nearest, so the remainder can be negative: 5 and 3 give -1 with
    // quotient 2. Only the sign and low bits of the quotient are guaranteed.
    return remquo((double)x, (double)y, quotient);
}
static inline long double __cdecl scalblnl(long double x, long e)
{
    // Takes the exponent as a long, where scalbnl below takes an int; both compute x * 2^e, so 3
    // with e = 2 gives 12.
    return scalbln((double)x, e);
}
static inline long double __cdecl scalbnl(long double x, int e)
{
    return scalbn((double)x, e);
}

#ifdef __cplusplus
}
#endif

// The helpers that the compiler calls for what the processor has no instruction for, as
// Microsoft's static run-time library links them into every module: the stack probe on both
// widths, and on 32-bit x86 the 64-bit multiplication, division and remainder. ntdll.dll
// exports them too, but no module built by Microsoft's toolchain imports them from there,
// and a module that does depends on names Windows keeps for itself.
//
// The names and conventions are Microsoft's: _chkstk (also _alloca_probe) gets the size in
// eax or rax; on x86 it moves the stack pointer down by that size itself, on x64 it only
// touches the pages and the caller moves it. The 64-bit arithmetic helpers of x86 take their
// two operands on the stack, return in edx:eax and remove their operands (stdcall, without
// the decoration of the name).

#if defined(__i386__)

// Touches every page between the stack pointer and the new top of the stack, from the
// top down, so that the guard page below the stack grows it one page at a time, then moves
// the stack pointer to the new top and returns there. Every register but eax, esp and the
// flags is kept; eax is given back as it came.
__asm__(".text\n"
        ".globl __chkstk\n"
        ".globl __alloca_probe\n"
        "__chkstk:\n"
        "__alloca_probe:\n"
        "    pushl %ecx\n"
        "    leal 8(%esp), %ecx\n" // the stack pointer of the caller before its call
        "    cmpl $0x1000, %eax\n"
        "    jb 2f\n"
        "1:  subl $0x1000, %ecx\n"
        "    testl %ecx, (%ecx)\n"
        "    subl $0x1000, %eax\n"
        "    cmpl $0x1000, %eax\n"
        "    ja 1b\n"
        "2:  subl %eax, %ecx\n"
        "    testl %ecx, (%ecx)\n"
        "    leal 4(%esp), %eax\n" // where the return address is
        "    movl %ecx, %esp\n" // the new top of the stack
        "    movl -4(%eax), %ecx\n" // ecx as it came
        "    pushl (%eax)\n" // the return address, on the new top
        "    subl %esp, %eax\n" // eax as it came: the distance between the two return addresses
        "    ret\n");

typedef unsigned long long u64;
typedef long long s64;

// The quotient of n by d and its remainder, in 32-bit steps: the processor divides a 64-bit
// number by a 32-bit one when the quotient fits in 32 bits, and a divisor of more than 32
// bits leaves a quotient of at most 32 bits, found bit by bit. Division by zero faults in the
// processor's divide, as it does in Microsoft's helpers.
static u64 unsignedDivide(u64 n, u64 d, u64* remainder)
{
    unsigned const divisorHigh = (unsigned)(d >> 32);
    unsigned const divisorLow = (unsigned)d;
    unsigned numeratorHigh = (unsigned)(n >> 32);
    unsigned const numeratorLow = (unsigned)n;
    if (divisorHigh == 0) {
        unsigned quotientHigh = 0;
        if (numeratorHigh >= divisorLow) {
            quotientHigh = numeratorHigh / divisorLow;
            numeratorHigh %= divisorLow;
        }
        unsigned quotientLow, rest;
        __asm__("divl %4" : "=a"(quotientLow), "=d"(rest) : "a"(numeratorLow), "d"(numeratorHigh), "rm"(divisorLow));
        *remainder = rest;
        return ((u64)quotientHigh << 32) | quotientLow;
    }
    // The divisor shifted until its top bit is the top bit of 64; the quotient has one bit
    // per step of the shift back.
    int const shift = __builtin_clz(divisorHigh);
    u64 shifted = d << shift;
    unsigned quotient = 0;
    for (int step = 0; step <= shift; ++step) {
        quotient <<= 1;
        if (n >= shifted) {
            n -= shifted;
            quotient |= 1;
        }
        shifted >>= 1;
    }
    *remainder = n;
    return quotient;
}

static u64 magnitude(s64 value)
{
    return value < 0 ? 0 - (u64)value : (u64)value;
}

u64 __stdcall aulldiv(u64 n, u64 d) __asm__("__aulldiv");
u64 __stdcall aulldiv(u64 n, u64 d)
{
    u64 remainder;
    return unsignedDivide(n, d, &remainder);
}

u64 __stdcall aullrem(u64 n, u64 d) __asm__("__aullrem");
u64 __stdcall aullrem(u64 n, u64 d)
{
    u64 remainder;
    unsignedDivide(n, d, &remainder);
    return remainder;
}

// Signed: the quotient truncated toward zero, the remainder with the sign of the dividend.
// The results are formed in unsigned arithmetic, where they wrap as the processor's do.
s64 __stdcall alldiv(s64 n, s64 d) __asm__("__alldiv");
s64 __stdcall alldiv(s64 n, s64 d)
{
    u64 remainder;
    u64 const quotient = unsignedDivide(magnitude(n), magnitude(d), &remainder);
    return (s64)((n < 0) != (d < 0) ? 0 - quotient : quotient);
}

s64 __stdcall allrem(s64 n, s64 d) __asm__("__allrem");
s64 __stdcall allrem(s64 n, s64 d)
{
    u64 remainder;
    unsignedDivide(magnitude(n), magnitude(d), &remainder);
    return (s64)(n < 0 ? 0 - remainder : remainder);
}

// The compiler multiplies 64-bit numbers inline; the helper is here for code that names it.
s64 __stdcall allmul(s64 a, s64 b) __asm__("__allmul");
s64 __stdcall allmul(s64 a, s64 b)
{
    return (s64)((u64)a * (u64)b);
}

#elif defined(__x86_64__)

// Touches every page between the stack pointer and rax bytes below it, from the top down;
// the caller moves the stack pointer. Every register is kept.
__asm__(".text\n"
        ".globl __chkstk\n"
        "__chkstk:\n"
        "    pushq %rcx\n"
        "    pushq %rax\n"
        "    leaq 24(%rsp), %rcx\n" // the stack pointer of the caller before its call
        "    cmpq $0x1000, %rax\n"
        "    jb 2f\n"
        "1:  subq $0x1000, %rcx\n"
        "    testq %rcx, (%rcx)\n"
        "    subq $0x1000, %rax\n"
        "    cmpq $0x1000, %rax\n"
        "    ja 1b\n"
        "2:  subq %rax, %rcx\n"
        "    testq %rcx, (%rcx)\n"
        "    popq %rax\n"
        "    popq %rcx\n"
        "    ret\n");

#endif

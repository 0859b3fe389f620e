// The TLS directory of a module, which makes the loader give every thread its copy of the
// module's thread_local data (Microsoft's static run-time library has it as tlssup).
#include <windows.h>

// The index the loader stores for the module; the compiler reads the module's block at this
// index of the thread's array, which sits at offset 0x2C of the thread environment block on
// x86 (the compiler finds it through __tls_array there) and at 0x58 on x64.
ULONG _tls_index = 0;
#if defined(__i386__)
__asm__(".globl __tls_array\n\t.set __tls_array, 44");
#endif

// The template of the thread data: the compiler's thread_local variables (.tls$) between
// these two bounds.
#pragma section(".tls", read, write)
#pragma section(".tls$ZZZ", read, write)
__declspec(allocate(".tls")) char _tls_start = 0;
__declspec(allocate(".tls$ZZZ")) char _tls_end = 0;

// The callbacks the loader calls for every thread start and end, bracketed like the
// initialiser tables.
#pragma section(".CRT$XLA", long, read)
#pragma section(".CRT$XLZ", long, read)
__declspec(allocate(".CRT$XLA")) PIMAGE_TLS_CALLBACK __xl_a = 0;
__declspec(allocate(".CRT$XLZ")) PIMAGE_TLS_CALLBACK __xl_z = 0;

// The linker points the image's TLS entry at this symbol.
IMAGE_TLS_DIRECTORY const _tls_used
    = {(ULONG_PTR)&_tls_start, (ULONG_PTR)&_tls_end, (ULONG_PTR)&_tls_index, (ULONG_PTR)(&__xl_a + 1), 0, 0};

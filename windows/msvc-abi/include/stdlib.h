// Wine's <stdlib.h> without its declaration of atexit and _onexit as imports from
// ucrtbase.dll, and with getenv_s.
//
// Registered there, a DLL's static destructors would run at the end of the process, long
// after the DLL is gone. As with Microsoft's static run-time library, every module carries its
// own atexit and _onexit (runtime/exit_list.cpp), whose list is run when the module unloads
// (a DLL) or when the process exits (a program).
#ifndef GIMAGE_MSVC_ABI_STDLIB_H
#define GIMAGE_MSVC_ABI_STDLIB_H

#define atexit __wine_ucrtbase_atexit
#define _onexit __wine_ucrtbase_onexit
#include_next <stdlib.h>
#undef atexit
#undef _onexit

#ifdef __cplusplus
extern "C" {
#endif
int __cdecl atexit(void(__cdecl* function)(void));
_onexit_t __cdecl _onexit(_onexit_t function);

// Exported by ucrtbase.dll, declared by Microsoft's header, missing from Wine's.
_ACRTIMP errno_t __cdecl getenv_s(size_t* required, char* buffer, size_t size, char const* name);
#ifdef __cplusplus
}
#endif

#endif

// What every module's start-up does before its entry point and after it, shared by the DLL
// and the program entry (dll_entry.c, program_entry.c).
#pragma once

// Every module carries the load configuration (load_config.c), which nothing refers to by
// name: the linker looks for it, by its C name with the decoration of the width.
#if defined(__i386__)
#define GI_INCLUDE_LOAD_CONFIG _Pragma("comment(linker, \"/include:__load_config_used\")")
#else
#define GI_INCLUDE_LOAD_CONFIG _Pragma("comment(linker, \"/include:_load_config_used\")")
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Makes the module's exit list, then runs the C initialisers and the constructors of the
// static objects, in the order of their sections. Returns 0 on success.
int __cdecl __gimage_start_module(void);

// Runs the exit list (static destructors and atexit functions, the most recent first), then
// the C terminators. Each entry runs once, even when this is called again.
void __cdecl __gimage_finish_module(void);

#ifdef __cplusplus
}
#endif

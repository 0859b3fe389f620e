// What every module's start-up does before its entry point and after it, shared by the DLL
// and the program entry (dll_entry.c, program_entry.c).
#pragma once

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

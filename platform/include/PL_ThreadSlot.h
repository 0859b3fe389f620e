// A slot that holds one pointer for each thread, and is told when a thread ends.
//
// When a thread whose value is not null ends, the system calls the slot's end routine on that
// thread with the value. This does not depend on a module's thread notifications: POSIX
// calls the destructor of a thread-specific key, Windows the callback of a fiber-local slot,
// whether or not a DLL has switched its DLL_THREAD_DETACH calls off. After
// PL_deleteThreadSlot the routine is no longer called for the threads still running (on
// Windows deleting the slot itself calls it for each of them): their values are the caller's
// to give back, before or after.
#pragma once

#include "PL_Export.h"

struct PL_ThreadSlot;

// The system calls the routine with its own calling convention (stdcall on 32-bit Windows).
#if defined(_WIN32)
#define PL_THREAD_END __stdcall
#else
#define PL_THREAD_END
#endif
typedef void(PL_THREAD_END* PL_ThreadEnd)(void* value);

// A new slot, null for every thread; null when the system has no slot left.
extern "C" PL_API PL_ThreadSlot* PL_createThreadSlot(PL_ThreadEnd end);
extern "C" PL_API void PL_deleteThreadSlot(PL_ThreadSlot* slot);

// The calling thread's value, null until it sets one.
extern "C" PL_API void* PL_threadSlotValue(PL_ThreadSlot* slot);
// Sets the calling thread's value; false when the system could not store it.
extern "C" PL_API bool PL_setThreadSlotValue(PL_ThreadSlot* slot, void* value);

// Threads of the host system, for work that one call splits across the processors and
// gathers again before it returns: POSIX threads off Windows, Win32 threads on Windows.
//
// Only what such a call needs: start a thread on a function, wait for it to end, and the
// number of processors. A thread is started and joined by the same caller; nothing here
// keeps threads alive between calls.
#pragma once

#include <stddef.h>

#include "PL_Export.h"

struct PL_Thread;

typedef void (*PL_ThreadEntry)(void* argument);

// Starts a thread that runs entry(argument) on a stack of at least stackBytes (0: the
// system's default, which a host's own settings decide and may make small). Returns null,
// having started nothing, when the system gives no thread; the caller then does the work
// itself.
extern "C" PL_API PL_Thread* PL_startThread(PL_ThreadEntry entry, void* argument, size_t stackBytes);

// Waits until the thread's entry has returned, then gives back everything the thread held.
// Every started thread is joined exactly once.
extern "C" PL_API void PL_joinThread(PL_Thread* thread);

// The number of processors the system runs this process on, at least 1.
extern "C" PL_API int PL_processorCount();

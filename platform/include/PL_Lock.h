// A lock for the short sections that several threads may enter at once: the support
// library's record of each thread's error instances, the GDI stand-ins.
//
// A lock lives in static storage, made by PL_LOCK_INIT before any constructor of any module
// runs, and is never destroyed, so that it can be taken from a static object's constructor
// or destructor in any order. A thread never takes a lock it holds.
#pragma once

#include "PL_Export.h"

#if defined(_WIN32)
// A slim reader-writer lock, taken exclusively; its unlocked state is a null pointer, which
// keeps <windows.h> out of this header.
struct PL_Lock {
    void* state;
};
#define PL_LOCK_INIT                                                                                                   \
    {                                                                                                                  \
        nullptr                                                                                                        \
    }
#else
#include <pthread.h>
struct PL_Lock {
    pthread_mutex_t mutex;
};
#define PL_LOCK_INIT                                                                                                   \
    {                                                                                                                  \
        PTHREAD_MUTEX_INITIALIZER                                                                                      \
    }
#endif

extern "C" PL_API void PL_lock(PL_Lock* lock);
extern "C" PL_API void PL_unlock(PL_Lock* lock);

// True while the process ends (exit, ExitProcess) on Windows, which has then stopped every
// other thread wherever it was, holding whatever lock it held: the module destructors that
// run then must not wait for a lock. Elsewhere the other threads run on, and it is false.
extern "C" PL_API bool PL_processIsEnding();

// Holds a lock from its construction to the end of its scope.
class PL_Locked {
public:
    explicit PL_Locked(PL_Lock& lock)
        : m_lock(lock)
    {
        PL_lock(&m_lock);
    }
    ~PL_Locked() { PL_unlock(&m_lock); }
    PL_Locked(PL_Locked const&) = delete;
    PL_Locked& operator=(PL_Locked const&) = delete;

private:
    PL_Lock& m_lock;
};

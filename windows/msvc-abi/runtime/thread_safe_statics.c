// What the compiler calls to make a function-local static object exactly once when several
// threads reach it at the same time (Microsoft's thread-safe statics).
//
// Each such object has a guard: 0 not made, -1 being made, otherwise the epoch in which it
// was made. The compiler's inline check calls _Init_thread_header only while the guard is
// above the thread's epoch, so once a thread has seen an object made it never takes the lock
// for it again. One lock and one condition for the module, as in Microsoft's library.
#include <limits.h>
#include <windows.h>

int _Init_global_epoch = INT_MIN;
__declspec(thread) int _Init_thread_epoch = INT_MIN;

static SRWLOCK lock = SRWLOCK_INIT;
static CONDITION_VARIABLE madeOrAbandoned = CONDITION_VARIABLE_INIT;

enum { NOT_MADE = 0, BEING_MADE = -1 };

// Leaves the guard at BEING_MADE when the caller is to make the object, or at its epoch when
// another thread has made it.
void __cdecl _Init_thread_header(int volatile* guard)
{
    AcquireSRWLockExclusive(&lock);
    if (*guard == NOT_MADE) {
        *guard = BEING_MADE;
    } else {
        while (*guard == BEING_MADE) {
            SleepConditionVariableSRW(&madeOrAbandoned, &lock, INFINITE, 0);
            // The thread that was making it failed: this one tries.
            if (*guard == NOT_MADE) {
                *guard = BEING_MADE;
                ReleaseSRWLockExclusive(&lock);
                return;
            }
        }
        _Init_thread_epoch = _Init_global_epoch;
    }
    ReleaseSRWLockExclusive(&lock);
}

void __cdecl _Init_thread_footer(int volatile* guard)
{
    AcquireSRWLockExclusive(&lock);
    ++_Init_global_epoch;
    *guard = _Init_global_epoch;
    _Init_thread_epoch = _Init_global_epoch;
    ReleaseSRWLockExclusive(&lock);
    WakeAllConditionVariable(&madeOrAbandoned);
}

// The constructor threw: the object counts as not made, and the next thread to reach it
// tries again.
void __cdecl _Init_thread_abort(int volatile* guard)
{
    AcquireSRWLockExclusive(&lock);
    *guard = NOT_MADE;
    ReleaseSRWLockExclusive(&lock);
    WakeAllConditionVariable(&madeOrAbandoned);
}

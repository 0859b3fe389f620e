// Locks and thread slots through the Win32 calls.
//
// A slot is a fiber-local storage index rather than a thread-local one: Windows calls an
// index's callback when a thread ends, from the thread's own shutdown, for every module and
// whatever the module's thread notifications are. A thread-local index has no such callback,
// and a DLL that switched its DLL_THREAD_DETACH calls off would never hear of the thread's
// end.
#include <new>

#include "PL_Lock.h"
#include "PL_ThreadSlot.h"
#include "PL_Windows.h"

static_assert(sizeof(PL_Lock) == sizeof(SRWLOCK), "PL_Lock holds an SRWLOCK");

struct PL_ThreadSlot {
    DWORD index;
};

namespace {

SRWLOCK* srwLock(PL_Lock* lock)
{
    return reinterpret_cast<SRWLOCK*>(&lock->state);
}

} // namespace

extern "C" void PL_lock(PL_Lock* lock)
{
    AcquireSRWLockExclusive(srwLock(lock));
}

extern "C" void PL_unlock(PL_Lock* lock)
{
    ReleaseSRWLockExclusive(srwLock(lock));
}

extern "C" bool PL_processIsEnding()
{
    // ntdll's own answer, looked up by name: not every import library of ntdll has it.
    using Query = BOOLEAN(WINAPI*)();
    FARPROC const address = GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlDllShutdownInProgress");
    if (address == nullptr)
        return false;
    return reinterpret_cast<Query>(reinterpret_cast<void (*)()>(address))() != FALSE;
}

extern "C" PL_ThreadSlot* PL_createThreadSlot(PL_ThreadEnd end)
{
    PL_ThreadSlot* slot = new (std::nothrow) PL_ThreadSlot;
    if (slot == nullptr)
        return nullptr;
    // The end routine has the calling convention of a fiber-local storage callback.
    slot->index = FlsAlloc(end);
    if (slot->index == FLS_OUT_OF_INDEXES) {
        delete slot;
        return nullptr;
    }
    return slot;
}

extern "C" void PL_deleteThreadSlot(PL_ThreadSlot* slot)
{
    if (slot == nullptr)
        return;
    FlsFree(slot->index);
    delete slot;
}

extern "C" void* PL_threadSlotValue(PL_ThreadSlot* slot)
{
    return FlsGetValue(slot->index);
}

extern "C" bool PL_setThreadSlotValue(PL_ThreadSlot* slot, void* value)
{
    return FlsSetValue(slot->index, value) != FALSE;
}

// Locks and thread slots through POSIX threads.
#include <new>
#include <pthread.h>

#include "PL_Lock.h"
#include "PL_ThreadSlot.h"

struct PL_ThreadSlot {
    pthread_key_t key;
};

extern "C" void PL_lock(PL_Lock* lock)
{
    pthread_mutex_lock(&lock->mutex);
}

extern "C" void PL_unlock(PL_Lock* lock)
{
    pthread_mutex_unlock(&lock->mutex);
}

extern "C" bool PL_processIsEnding()
{
    return false;
}

extern "C" PL_ThreadSlot* PL_createThreadSlot(PL_ThreadEnd end)
{
    PL_ThreadSlot* slot = new (std::nothrow) PL_ThreadSlot;
    if (slot == nullptr)
        return nullptr;
    // A key's destructor is called when a thread with a value other than null ends.
    if (pthread_key_create(&slot->key, end) != 0) {
        delete slot;
        return nullptr;
    }
    return slot;
}

extern "C" void PL_deleteThreadSlot(PL_ThreadSlot* slot)
{
    if (slot == nullptr)
        return;
    pthread_key_delete(slot->key);
    delete slot;
}

extern "C" void* PL_threadSlotValue(PL_ThreadSlot* slot)
{
    return pthread_getspecific(slot->key);
}

extern "C" bool PL_setThreadSlotValue(PL_ThreadSlot* slot, void* value)
{
    return pthread_setspecific(slot->key, value) == 0;
}

// Threads through POSIX threads.
#include "PL_Thread.h"

#include <new>
#include <pthread.h>
#include <unistd.h>

struct PL_Thread {
    pthread_t handle;
    PL_ThreadEntry entry;
    void* argument;
};

namespace {

void* runThread(void* record)
{
    PL_Thread* thread = static_cast<PL_Thread*>(record);
    thread->entry(thread->argument);
    return nullptr;
}

} // namespace

extern "C" PL_Thread* PL_startThread(PL_ThreadEntry entry, void* argument)
{
    PL_Thread* thread = new (std::nothrow) PL_Thread;
    if (thread == nullptr)
        return nullptr;
    // Set before pthread_create, since the new thread may read both fields before that call
    // returns.
    thread->entry = entry;
    thread->argument = argument;
    if (pthread_create(&thread->handle, nullptr, runThread, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

extern "C" void PL_joinThread(PL_Thread* thread)
{
    if (thread == nullptr)
        return;
    pthread_join(thread->handle, nullptr);
    // Freed only after the join, when runThread can no longer read the record; a second join would
    // use freed memory.
    delete thread;
}

extern "C" int PL_processorCount()
{
    long const count = sysconf(_SC_NPROCESSORS_ONLN);
    // A sysconf failure gives -1, which becomes 1; the upper bound keeps the cast within int.
    return count < 1 ? 1 : (count > 65536 ? 65536 : static_cast<int>(count));
}

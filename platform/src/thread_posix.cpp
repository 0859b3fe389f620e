// Threads through POSIX threads.
#include "PL_Thread.h"

#include <climits>
#include <new>
#include <pthread.h>
#include <unistd.h>

// Runs each thread from a heap record that carries the entry and its argument across
// pthread_create's single pointer. PL_startThread allocates the record, runThread reads it on the
// new thread, and PL_joinThread frees it after the thread has ended, so a started thread needs
// exactly one join.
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

extern "C" PL_Thread* PL_startThread(PL_ThreadEntry entry, void* argument, size_t stackBytes)
{
    PL_Thread* thread = new (std::nothrow) PL_Thread;
    if (thread == nullptr)
        return nullptr;
    thread->entry = entry;
    thread->argument = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete thread;
        return nullptr;
    }
    // Some systems take only whole pages, none less than their least stack.
    size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    size_t const least = static_cast<size_t>(PTHREAD_STACK_MIN);
    size_t size = stackBytes < least ? least : stackBytes;
    // Rounds up to whole pages: with 4096-byte pages, a size of 20000 becomes 5 pages, 20480
    // bytes.
    size = (size + page - 1) / page * page;
    // A stackBytes of 0 skips the size call and keeps the system's default stack; a size the
    // system refuses fails the start.
    bool const started = (stackBytes == 0 || pthread_attr_setstacksize(&attributes, size) == 0)
        && pthread_create(&thread->handle, &attributes, runThread, thread) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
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
    // Only after the join, since the thread reads its entry and argument from this record.
    delete thread;
}

extern "C" int PL_processorCount()
{
    long const count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure, which becomes 1 here.
    return count < 1 ? 1 : (count > 65536 ? 65536 : static_cast<int>(count));
}

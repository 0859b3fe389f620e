// Threads through the Win32 calls, which every Windows build has (the builds in Microsoft's
// ABI have no C++ thread library).
#include "PL_Thread.h"

#include <new>

#include "PL_Windows.h"

struct PL_Thread {
    HANDLE handle;
    PL_ThreadEntry entry;
    void* argument;
};

namespace {

// 32-bit Windows starts a thread with its stack aligned to 4 bytes only; the work a thread does
// keeps vector values on the stack, so the entry realigns it.
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define PL_THREAD_ENTRY __attribute__((force_align_arg_pointer))
#else
#define PL_THREAD_ENTRY
#endif

PL_THREAD_ENTRY DWORD WINAPI runThread(LPVOID record)
{
    PL_Thread* thread = static_cast<PL_Thread*>(record);
    thread->entry(thread->argument);
    return 0;
}

} // namespace

extern "C" PL_Thread* PL_startThread(PL_ThreadEntry entry, void* argument, size_t stackBytes)
{
    PL_Thread* thread = new (std::nothrow) PL_Thread;
    if (thread == nullptr)
        return nullptr;
    thread->entry = entry;
    thread->argument = argument;
    // The size is the stack's reservation, as a program's own is; pages are committed as the
    // stack grows into them.
    thread->handle = CreateThread(nullptr, stackBytes, runThread, thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread->handle == nullptr) {
        delete thread;
        return nullptr;
    }
    return thread;
}

extern "C" void PL_joinThread(PL_Thread* thread)
{
    if (thread == nullptr)
        return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

extern "C" int PL_processorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors < 1 ? 1 : static_cast<int>(info.dwNumberOfProcessors);
}

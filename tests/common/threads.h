// Threads for the tests that build in every flavour: std::thread where the C++ library has
// it, Win32 threads on Windows (the builds in Microsoft's ABI have no <thread>).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#include <unistd.h>
#endif

namespace gi_threads {

// A thread that runs body() from its construction; join() waits for its end, as the
// destructor does.
class Thread {
public:
    explicit Thread(std::function<void()> body)
        : m_body(std::move(body))
    {
#if defined(_WIN32)
        m_handle = CreateThread(nullptr, 0, run, this, 0, nullptr);
        if (m_handle == nullptr)
            m_body();
#else
        m_thread = std::thread([this] { m_body(); });
#endif
    }
    ~Thread()
    {
        join();
    }
    Thread(Thread const&) = delete;
    Thread& operator=(Thread const&) = delete;

    void join()
    {
#if defined(_WIN32)
        if (m_handle != nullptr) {
            WaitForSingleObject(m_handle, INFINITE);
            CloseHandle(m_handle);
            m_handle = nullptr;
        }
#else
        if (m_thread.joinable())
            m_thread.join();
#endif
    }

private:
#if defined(_WIN32)
    // 32-bit Windows starts a thread with its stack aligned to 4 bytes only, and the body
    // keeps vector values on the stack.
#if defined(__i386__)
    __attribute__((force_align_arg_pointer))
#endif
    static DWORD WINAPI
    run(LPVOID self)
    {
        static_cast<Thread*>(self)->m_body();
        return 0;
    }
    HANDLE m_handle = nullptr;
#else
    std::thread m_thread;
#endif
    std::function<void()> m_body;
};

// Runs body(index) on count threads at once, index 0 to count - 1, and waits for them all.
// The bodies start together, so that they overlap as much as they can.
inline void runTogether(int count, std::function<void(int)> const& body)
{
    std::atomic<int> ready{0};
    std::vector<std::unique_ptr<Thread>> threads;
    for (int i = 0; i < count; ++i) {
        threads.push_back(std::make_unique<Thread>([&ready, &body, count, i] {
            ready.fetch_add(1);
            while (ready.load() < count) { }
            body(i);
        }));
    }
    for (auto& thread : threads)
        thread->join();
}

// Sleeps about a millisecond, to wait without spinning.
inline void pause()
{
#if defined(_WIN32)
    Sleep(1);
#else
    usleep(1000);
#endif
}

} // namespace gi_threads

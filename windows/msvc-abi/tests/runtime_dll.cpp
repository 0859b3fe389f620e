// A DLL for the run-time test: static objects, a function-local static, an atexit function
// and a thread_local object, each reporting to the program when it is made or given back.
#include <cstdlib>
#include <windows.h>

namespace {

void(__cdecl* report)(char const* event) = nullptr;

void say(char const* event)
{
    if (report != nullptr)
        report(event);
}

struct Reporter {
    char const* made;
    char const* gone;
    Reporter(char const* m, char const* g)
        : made(m)
        , gone(g)
    {
        say(made);
    }
    ~Reporter() { say(gone); }
};

// Made before the program can set the reporter: it counts instead.
int early = 0;
struct Early {
    Early() { ++early; }
    ~Early() { say("dll static gone"); }
} earlyObject;

thread_local Reporter perThread("dll thread_local made", "dll thread_local gone");

} // namespace

extern "C" __declspec(dllexport) int __cdecl runtime_dll_start(void(__cdecl* reporter)(char const*))
{
    report = reporter;
    static Reporter local("dll function static made", "dll function static gone");
    std::atexit([] { say("dll atexit function"); });
    return early;
}

extern "C" __declspec(dllexport) int __cdecl runtime_dll_touch_thread_local()
{
    return perThread.made[0];
}

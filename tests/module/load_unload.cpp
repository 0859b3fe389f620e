// Loads the image library at run time, as a host does, and checks what happens at load and
// unload through the support library's trace. This program must not link the image library:
// unloading really unmaps a module only when nothing else holds it. It links the support
// library instead, which therefore stays loaded and keeps the trace across the unload.
//
// The image library is reached only through the names it exports, found at run time. The
// program uses the small harness of tests/common rather than GoogleTest, so that it builds
// and runs in every flavour, Microsoft's ABI included.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "G_Image.h"
#include "PL_Windows.h"
#include "R_Exception.h"
#include "R_Trace.h"
#include "common/check.h"
#include "common/threads.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <dlfcn.h>

#include <thread>
#endif

namespace {

using Trace = std::vector<std::string>;

std::string show(Trace const& trace)
{
    std::string text;
    for (std::string const& entry : trace)
        text += "\n    " + entry;
    return text;
}

// The trace since the last clear, compared with what is expected.
bool traceIs(Trace const& expected, char const* what)
{
    Trace trace;
    for (int i = 0; i < R_Trace::count(); ++i)
        trace.push_back(R_Trace::entry(i));
    GI_CHECK_EQ(R_Trace::dropped(), 0);
    if (trace == expected)
        return true;
    gi_check::fail(
        __FILE__, __LINE__, std::string(what) + ": the trace" + show(trace) + "\n  instead of" + show(expected));
    return false;
}

// Member functions are called through plain function pointers with the object first; on
// 32-bit Windows they take it in a register (thiscall).
#if defined(_WIN32) && defined(__i386__)
#define GI_MEMBER __attribute__((thiscall))
#else
#define GI_MEMBER
#endif

using DetermineImageFormat = G_Image::Format (*)(char const*);
using ConstructFromBuffer = void(GI_MEMBER*)(void* self, G_Image::Format format, char* data, int size);
using EntryPoint = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

// The names the library exports for them, in the C++ ABI of this build, and the name of its
// stdcall entry point (with the size of its arguments on 32-bit Windows, and in Microsoft's
// ABI the C underscore as well). Microsoft's names tell 64-bit pointers (E) and member
// functions without thiscall (QEAA for QAE) apart.
#if defined(_MSC_VER) && defined(_WIN64)
char const kDetermineImageFormat[] = "?determineImageFormat@G_Image@@SA?AW4Format@1@PEBD@Z";
char const kConstructFromBuffer[] = "??0G_Image@@QEAA@W4Format@0@PEADH@Z";
char const kEntryPoint[] = "DllMain";
#elif defined(_MSC_VER)
char const kDetermineImageFormat[] = "?determineImageFormat@G_Image@@SA?AW4Format@1@PBD@Z";
char const kConstructFromBuffer[] = "??0G_Image@@QAE@W4Format@0@PADH@Z";
char const kEntryPoint[] = "_DllMain@12";
#else
char const kDetermineImageFormat[] = "_ZN7G_Image20determineImageFormatEPKc";
char const kConstructFromBuffer[] = "_ZN7G_ImageC1ENS_6FormatEPci";
#if defined(_WIN32) && defined(__i386__)
char const kEntryPoint[] = "DllMain@12";
#else
char const kEntryPoint[] = "DllMain";
#endif
#endif

// The image library, loaded for the lifetime of the object or until unload().
class Library {
public:
    Library()
    {
#if defined(_WIN32)
        m_handle = LoadLibraryA(GIMAGE_LIBRARY);
#else
        m_handle = dlopen(GIMAGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr)
            std::printf("%s\n", dlerror());
#endif
        if (!GI_CHECK(m_handle != nullptr))
            std::printf("  cannot load %s\n", GIMAGE_LIBRARY);
    }
    ~Library()
    {
        if (m_handle != nullptr)
            unload();
    }
    Library(Library const&) = delete;
    Library& operator=(Library const&) = delete;

    bool loaded() const
    {
        return m_handle != nullptr;
    }

    // Unloads the library and checks that it is really gone from the process.
    void unload()
    {
#if defined(_WIN32)
        GI_CHECK(FreeLibrary(m_handle) != 0);
        GI_CHECK(GetModuleHandleA(GIMAGE_LIBRARY) == nullptr);
#else
        GI_CHECK_EQ(dlclose(m_handle), 0);
        void* again = dlopen(GIMAGE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        GI_CHECK(again == nullptr);
        if (again != nullptr)
            dlclose(again);
#endif
        m_handle = nullptr;
    }

    template <typename F> F find(char const* name) const
    {
#if defined(_WIN32)
        void* address = reinterpret_cast<void*>(GetProcAddress(m_handle, name));
#else
        void* address = dlsym(m_handle, name);
#endif
        if (!GI_CHECK(address != nullptr))
            std::printf("  %s not found\n", name);
        return reinterpret_cast<F>(address);
    }

    EntryPoint entryPoint() const
    {
        return find<EntryPoint>(kEntryPoint);
    }

    // Raises the unknown-format error through determineImageFormat and returns its message.
    std::string raiseUnknownFormat(char const* fileName) const
    {
        auto determine = find<DetermineImageFormat>(kDetermineImageFormat);
        if (determine == nullptr)
            return "";
        try {
            determine(fileName);
        } catch (R_Exception* error) {
            return error->getErrorMessage();
        }
        gi_check::fail(__FILE__, __LINE__, "nothing was raised");
        return "";
    }

    // Raises the TGA decode error by building an image from three bytes that are no TGA
    // file, and returns its message.
    std::string raiseTgaDecode() const
    {
        auto construct = find<ConstructFromBuffer>(kConstructFromBuffer);
        if (construct == nullptr)
            return "";
        alignas(G_Image) unsigned char storage[sizeof(G_Image)];
        char data[3] = {1, 2, 3};
        try {
            // The constructor raises, so there is no image to destroy afterwards.
            construct(storage, G_Image::TGA, data, sizeof data);
        } catch (R_Exception* error) {
            return error->getErrorMessage();
        }
        gi_check::fail(__FILE__, __LINE__, "nothing was raised");
        return "";
    }

    // Where the library is loaded: what a Windows module handle is.
    HINSTANCE base() const
    {
#if defined(_WIN32)
        return m_handle;
#else
        Dl_info info{};
        GI_CHECK(dladdr(reinterpret_cast<void*>(entryPoint()), &info) != 0);
        return static_cast<HINSTANCE>(info.dli_fbase);
#endif
    }

private:
#if defined(_WIN32)
    HMODULE m_handle = nullptr;
#else
    void* m_handle = nullptr;
#endif
};

char const kTgaPrefix[] = "Failed to decode TGA image: \"";
char const kUnknownFormat[] = "Unknown Image format \"x.xyz\"";

std::string givenBack(std::string const& message)
{
    return "R_Exception given back: " + message;
}

Trace const kLoad = {"clamp range made", "R_OrvaneInit made", "M_MathInit made", "DllMain: DLL_PROCESS_ATTACH"};
// Windows refuses to switch the thread calls off for a DLL with static TLS (every MinGW DLL,
// and a DLL in Microsoft's ABI with thread-safe statics), and the entry point reports it.
char const kRefused[] = "DisableThreadLibraryCalls refused";

bool refusedAtLoad()
{
    return R_Trace::count() == static_cast<int>(kLoad.size()) + 1
        && R_Trace::entry(R_Trace::count() - 1) == std::string(kRefused);
}

Trace unloadOf(Trace const& instances)
{
    Trace trace = {"DllMain: DLL_PROCESS_DETACH"};
    trace.insert(trace.end(), instances.begin(), instances.end());
    trace.insert(trace.end(), {"M_MathInit given back", "R_OrvaneInit given back", "clamp range given back"});
    return trace;
}

} // namespace

GI_TEST(ModuleLoad_MakesTheObjectsInOrderThenRunsTheEntryPoint)
{
#if !defined(_WIN32)
    int disabledBefore = PL_disableThreadLibraryCallsCount();
#endif
    R_Trace::clear();
    Library library;
    if (!library.loaded())
        return;
    Trace expected = kLoad;
#if defined(_WIN32)
    if (refusedAtLoad())
        expected.push_back(kRefused);
#else
    // The entry point switched the thread calls off for this very module.
    GI_CHECK_EQ(PL_disableThreadLibraryCallsCount(), disabledBefore + 1);
    GI_CHECK(PL_disableThreadLibraryCallsModule() == library.base());
#endif
    traceIs(expected, "load");
}

GI_TEST(ModuleUnload_WithoutARaiseGivesBackTheSupportObjectsThenTheClampRange)
{
    Library library;
    if (!library.loaded())
        return;
    R_Trace::clear();
    library.unload();
    traceIs(unloadOf({}), "unload");
}

// Each error instance is made at the first raise of its class and given back at unload in
// the reverse order of those first raises, before the support objects. A later raise of a
// class reuses its instance and does not move it.
GI_TEST(ModuleUnload_GivesBackTheErrorInstancesMostRecentlyMadeFirst)
{
    struct Case {
        char const* name;
        char const* raises; // 't' a TGA decode error, 'u' an unknown-format error
        char const* givenBack; // the instances in the order expected at unload
    };
    Case const cases[] = {
        {"TGA then unknown format", "tu", "ut"},
        {"unknown format then TGA", "ut", "tu"},
        {"TGA, unknown format, TGA again", "tut", "ut"},
        {"TGA twice", "tt", "t"},
    };
    for (Case const& c : cases) {
        Library library;
        if (!library.loaded())
            return;
        std::string tgaMessage;
        for (char const* raise = c.raises; *raise != '\0'; ++raise) {
            if (*raise == 't') {
                tgaMessage = library.raiseTgaDecode();
                GI_CHECK_EQ(tgaMessage.compare(0, sizeof kTgaPrefix - 1, kTgaPrefix), 0);
            } else {
                GI_CHECK_EQ(library.raiseUnknownFormat("x.xyz"), std::string(kUnknownFormat));
            }
        }
        R_Trace::clear();
        library.unload();
        Trace instances;
        for (char const* instance = c.givenBack; *instance != '\0'; ++instance)
            instances.push_back(givenBack(*instance == 't' ? tgaMessage : std::string(kUnknownFormat)));
        traceIs(unloadOf(instances), c.name);
    }
}

// The error instances of a thread that still runs at unload go with the module's others, in
// the reverse order of their making whichever thread made them; the thread then ends without
// the module, and nothing of it is left to give back.
GI_TEST(ModuleUnload_GivesBackTheInstancesOfThreadsStillRunning)
{
    Library library;
    if (!library.loaded())
        return;
    std::string const tgaMessage = library.raiseTgaDecode();
    std::atomic<bool> raised{false};
    std::atomic<bool> mayEnd{false};
    std::string unknownMessage;
    gi_threads::Thread thread([&] {
        unknownMessage = library.raiseUnknownFormat("x.xyz");
        raised.store(true);
        while (!mayEnd.load())
            gi_threads::pause();
    });
    while (!raised.load())
        gi_threads::pause();
    GI_CHECK_EQ(unknownMessage, std::string(kUnknownFormat));
    R_Trace::clear();
    library.unload();
    traceIs(unloadOf({givenBack(kUnknownFormat), givenBack(tgaMessage)}), "a thread still running");
    R_Trace::clear();
    mayEnd.store(true);
    thread.join();
    traceIs({}, "the end of that thread");
}

namespace {

#if defined(_WIN32)
unsigned __stdcall doNothing(void*)
{
    return 0;
}
#endif

// Starts a thread and waits for its end.
void runAThread()
{
#if defined(_WIN32)
    uintptr_t thread = _beginthreadex(nullptr, 0, doNothing, nullptr, 0, nullptr);
    if (!GI_CHECK(thread != 0))
        return;
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    GI_CHECK_EQ(WaitForSingleObject(handle, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(handle);
#else
    std::thread([] {}).join();
#endif
}

} // namespace

GI_TEST(ModuleThreads_StartingAndEndingAThreadDoesNotReachTheEntryPoint)
{
    R_Trace::clear();
    Library library;
    if (!library.loaded())
        return;
    bool const refused = refusedAtLoad();
    R_Trace::clear();
    runAThread();
    if (!refused) {
        traceIs({}, "a thread");
    } else {
        // The platform kept the thread calls on; the entry point receives them and does
        // nothing else.
        traceIs({"DllMain: DLL_THREAD_ATTACH", "DllMain: DLL_THREAD_DETACH"}, "a thread");
    }
}

GI_TEST(ModuleEntryPoint_AnswersTrueForEveryReason)
{
    Library library;
    if (!library.loaded())
        return;
    EntryPoint entry = library.entryPoint();
    if (entry == nullptr)
        return;
    struct Case {
        DWORD reason;
        char const* traced;
    };
    Case const cases[] = {
        {DLL_THREAD_ATTACH, "DllMain: DLL_THREAD_ATTACH"},
        {DLL_THREAD_DETACH, "DllMain: DLL_THREAD_DETACH"},
        {DLL_PROCESS_DETACH, "DllMain: DLL_PROCESS_DETACH"},
        {99, "DllMain: other reason"},
    };
    for (Case const& c : cases) {
        R_Trace::clear();
        GI_CHECK_EQ(entry(library.base(), c.reason, nullptr), TRUE);
        // Nothing but the report: the entry point does no work for these reasons.
        traceIs({c.traced}, c.traced);
    }
#if !defined(_WIN32)
    // Attach passes on the handle it is given.
    int disabledBefore = PL_disableThreadLibraryCallsCount();
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&disabledBefore);
    R_Trace::clear();
    GI_CHECK_EQ(entry(handle, DLL_PROCESS_ATTACH, nullptr), TRUE);
    traceIs({"DllMain: DLL_PROCESS_ATTACH"}, "attach");
    GI_CHECK_EQ(PL_disableThreadLibraryCallsCount(), disabledBefore + 1);
    GI_CHECK(PL_disableThreadLibraryCallsModule() == handle);
#endif
}

int main()
{
    return gi_check::runAll();
}

// Loads the image library at run time, as a host does, and checks what happens at load and
// unload through the support library's trace. This program must not link the image library:
// unloading really unmaps a module only when nothing else holds it. It links the support
// library instead, which therefore stays loaded and keeps the trace across the unload.
//
// The image library is reached only through the names it exports, found at run time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "G_Image.h"
#include "PL_Windows.h"
#include "R_Exception.h"
#include "R_Trace.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <dlfcn.h>

#include <thread>
#endif

namespace {

using Trace = std::vector<std::string>;

Trace traceNow()
{
    Trace trace;
    for (int i = 0; i < R_Trace::count(); ++i)
        trace.push_back(R_Trace::entry(i));
    EXPECT_EQ(R_Trace::dropped(), 0);
    return trace;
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
            ADD_FAILURE() << dlerror();
#endif
        EXPECT_NE(m_handle, nullptr) << "cannot load " << GIMAGE_LIBRARY;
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
        EXPECT_NE(FreeLibrary(m_handle), 0);
        EXPECT_EQ(GetModuleHandleA(GIMAGE_LIBRARY), nullptr) << "the library stayed loaded";
#else
        EXPECT_EQ(dlclose(m_handle), 0);
        void* again = dlopen(GIMAGE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(again, nullptr) << "the library stayed loaded";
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
        EXPECT_NE(address, nullptr) << name << " not found";
        return reinterpret_cast<F>(address);
    }

    EntryPoint entryPoint() const
    {
        // A 32-bit Windows DLL exports a stdcall function with the size of its arguments.
#if defined(_WIN32) && defined(__i386__)
        return find<EntryPoint>("DllMain@12");
#else
        return find<EntryPoint>("DllMain");
#endif
    }

    // Raises the unknown-format error through determineImageFormat and returns its message.
    std::string raiseUnknownFormat(char const* fileName) const
    {
        auto determine = find<DetermineImageFormat>("_ZN7G_Image20determineImageFormatEPKc");
        try {
            determine(fileName);
        } catch (R_Exception* error) {
            return error->getErrorMessage();
        }
        ADD_FAILURE() << "nothing was raised";
        return "";
    }

    // Raises the TGA decode error by building an image from three bytes that are no TGA
    // file, and returns its message.
    std::string raiseTgaDecode() const
    {
        auto construct = find<ConstructFromBuffer>("_ZN7G_ImageC1ENS_6FormatEPci");
        alignas(G_Image) unsigned char storage[sizeof(G_Image)];
        char data[3] = {1, 2, 3};
        try {
            // The constructor raises, so there is no image to destroy afterwards.
            construct(storage, G_Image::TGA, data, sizeof data);
        } catch (R_Exception* error) {
            return error->getErrorMessage();
        }
        ADD_FAILURE() << "nothing was raised";
        return "";
    }

    // Where the library is loaded: what a Windows module handle is.
    HINSTANCE base() const
    {
#if defined(_WIN32)
        return m_handle;
#else
        Dl_info info{};
        EXPECT_NE(dladdr(reinterpret_cast<void*>(entryPoint()), &info), 0);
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
char const kUnknownBmp[] = "Unknown Image format \"x.bmp\"";

std::string givenBack(std::string const& message)
{
    return "R_Exception given back: " + message;
}

Trace const kLoad = {"clamp range made", "R_OrvaneInit made", "M_MathInit made", "DllMain: DLL_PROCESS_ATTACH"};
// Windows refuses to switch the thread calls off for a DLL with static TLS (every MinGW DLL),
// and the entry point reports it.
char const kRefused[] = "DisableThreadLibraryCalls refused";

Trace unloadOf(Trace const& instances)
{
    Trace trace = {"DllMain: DLL_PROCESS_DETACH"};
    trace.insert(trace.end(), instances.begin(), instances.end());
    trace.insert(trace.end(), {"M_MathInit given back", "R_OrvaneInit given back", "clamp range given back"});
    return trace;
}

} // namespace

TEST(ModuleLoad, MakesTheObjectsInOrderThenRunsTheEntryPoint)
{
#if !defined(_WIN32)
    int disabledBefore = PL_disableThreadLibraryCallsCount();
#endif
    R_Trace::clear();
    Library library;
    ASSERT_TRUE(library.loaded());

    Trace trace = traceNow();
    Trace expected = kLoad;
#if defined(_WIN32)
    if (trace.size() == kLoad.size() + 1 && trace.back() == kRefused)
        expected.push_back(kRefused);
#else
    // The entry point switched the thread calls off for this very module.
    EXPECT_EQ(PL_disableThreadLibraryCallsCount(), disabledBefore + 1);
    EXPECT_EQ(PL_disableThreadLibraryCallsModule(), library.base());
#endif
    EXPECT_EQ(trace, expected);
}

TEST(ModuleUnload, WithoutARaiseGivesBackTheSupportObjectsThenTheClampRange)
{
    Library library;
    ASSERT_TRUE(library.loaded());
    R_Trace::clear();
    library.unload();
    EXPECT_EQ(traceNow(), unloadOf({}));
}

// Each error instance is made at the first raise of its class and given back at unload in
// the reverse order of those first raises, before the support objects. A later raise of a
// class reuses its instance and does not move it.
TEST(ModuleUnload, GivesBackTheErrorInstancesMostRecentlyMadeFirst)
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
        SCOPED_TRACE(c.name);
        Library library;
        ASSERT_TRUE(library.loaded());
        std::string tgaMessage;
        for (char const* raise = c.raises; *raise != '\0'; ++raise) {
            if (*raise == 't') {
                tgaMessage = library.raiseTgaDecode();
                EXPECT_EQ(tgaMessage.compare(0, sizeof kTgaPrefix - 1, kTgaPrefix), 0) << tgaMessage;
            } else {
                EXPECT_EQ(library.raiseUnknownFormat("x.bmp"), kUnknownBmp);
            }
        }
        R_Trace::clear();
        library.unload();
        Trace instances;
        for (char const* instance = c.givenBack; *instance != '\0'; ++instance)
            instances.push_back(givenBack(*instance == 't' ? tgaMessage : std::string(kUnknownBmp)));
        EXPECT_EQ(traceNow(), unloadOf(instances));
    }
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
    ASSERT_NE(thread, 0u);
    HANDLE handle = reinterpret_cast<HANDLE>(thread);
    EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
    CloseHandle(handle);
#else
    std::thread([] {}).join();
#endif
}

} // namespace

TEST(ModuleThreads, StartingAndEndingAThreadDoesNotReachTheEntryPoint)
{
    R_Trace::clear();
    Library library;
    ASSERT_TRUE(library.loaded());
    Trace load = traceNow();
    bool refused = !load.empty() && load.back() == kRefused;
    R_Trace::clear();
    runAThread();
    if (!refused) {
        EXPECT_EQ(traceNow(), Trace{});
    } else {
        // The platform kept the thread calls on; the entry point receives them and does
        // nothing else.
        EXPECT_EQ(traceNow(), (Trace{"DllMain: DLL_THREAD_ATTACH", "DllMain: DLL_THREAD_DETACH"}));
    }
}

TEST(ModuleEntryPoint, AnswersTrueForEveryReason)
{
    Library library;
    ASSERT_TRUE(library.loaded());
    EntryPoint entry = library.entryPoint();
    ASSERT_NE(entry, nullptr);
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
        SCOPED_TRACE(c.traced);
        R_Trace::clear();
        EXPECT_EQ(entry(library.base(), c.reason, nullptr), TRUE);
        // Nothing but the report: the entry point does no work for these reasons.
        EXPECT_EQ(traceNow(), Trace{c.traced});
    }
#if !defined(_WIN32)
    // Attach passes on the handle it is given.
    int disabledBefore = PL_disableThreadLibraryCallsCount();
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&disabledBefore);
    R_Trace::clear();
    EXPECT_EQ(entry(handle, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(traceNow(), Trace{"DllMain: DLL_PROCESS_ATTACH"});
    EXPECT_EQ(PL_disableThreadLibraryCallsCount(), disabledBefore + 1);
    EXPECT_EQ(PL_disableThreadLibraryCallsModule(), handle);
#endif
}

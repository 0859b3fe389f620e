// The library from several threads at once, as a host that loads its textures on worker
// threads uses it.
//
// What a host may do: any number of threads may use the library at once; different images
// may be used from different threads in every way; one image may be used from several threads
// at once only for reading (nothing changes it meanwhile); each thread catches error objects
// of its own, which the library gives back when the thread ends. What it still must not do:
// change the settings (pixel limit, thread count, JPEG warning routine) while other threads
// load or rescale.
#include <atomic>
#include <string>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_ErrorInstances.h"
#include "R_Trace.h"
#include "common/check.h"
#include "common/stress.h"
#include "common/threads.h"
#include "host.h"

namespace {

std::vector<gi_stress::Sample> samples()
{
    std::vector<gi_stress::Sample> all;
    for (std::string const& name : host::sampleNames()) {
        std::string const path = host::samplesDir() + "/" + name;
        all.push_back({name, path, G_Image::determineImageFormat(name.c_str()), host::readFile(path)});
    }
    return all;
}

// Raises an error of each of three classes on the calling thread, the first with the detail.
void raiseThree(char const* detail)
{
    try {
        G_ImageLoaderException_TGADecode(detail).raise();
    } catch (G_ImageLoaderException_TGADecode*) {
    }
    try {
        G_Image::determineImageFormat("picture.xyz");
    } catch (G_ImageException_UnknownImageFormat*) {
    }
    try {
        G_Image image("no such folder/picture.tga");
    } catch (R_FileException*) {
    }
}

int traced(std::string const& entry)
{
    int found = 0;
    for (int i = 0; i < R_Trace::count(); ++i)
        found += entry == R_Trace::entry(i) ? 1 : 0;
    return found;
}

} // namespace

// Eight threads load, copy, rescale, save and fail at once, and each gets exactly what the
// same work gave alone, the counted blocks included.
GI_TEST(Threads_EveryResultEqualsTheOneAlone)
{
    gi_stress::Workload const workload(samples(), ".");
    gi_stress::Report const report = gi_stress::run(workload, 8, 2);
    GI_CHECK(report.steps > 100);
    GI_CHECK_EQ(static_cast<int>(report.failures.size()), 0);
    for (std::size_t i = 0; i < report.failures.size() && i < 10; ++i)
        std::printf("  %s\n", report.failures[i].c_str());
    // Every block went back, and the threads counted exactly what the same work counts alone.
    GI_CHECK(report.aloneNew > 0);
    GI_CHECK_EQ(report.aloneNew, report.aloneDeleted);
    GI_CHECK_EQ(report.threadsNew, report.aloneNew);
    GI_CHECK_EQ(report.threadsDeleted, report.aloneDeleted);
    // The threads' error instances went with them.
    GI_CHECK_EQ(report.instancesAfter, report.instancesAlone);
}

// A thread's error instances live while it runs and go when it ends: each destroyed (the
// trace shows it, for the instance as for the temporary it was copied from), none left over
// after many short threads.
GI_TEST(Threads_AThreadThatEndsGivesBackItsErrorInstances)
{
    int const before = R_ErrorInstances::count();
    std::atomic<bool> raisedThem{false};
    std::atomic<bool> mayEnd{false};
    R_Trace::clear();
    {
        gi_threads::Thread thread([&] {
            raiseThree("a thread that ends");
            raisedThem.store(true);
            while (!mayEnd.load())
                gi_threads::pause();
        });
        while (!raisedThem.load())
            gi_threads::pause();
        GI_CHECK_EQ(R_ErrorInstances::count(), before + 3);
        std::string const message = "R_Exception given back: Failed to decode TGA image: \"a thread that ends\"";
        GI_CHECK_EQ(traced(message), 1);
        mayEnd.store(true);
        thread.join();
        GI_CHECK_EQ(R_ErrorInstances::count(), before);
        GI_CHECK_EQ(traced(message), 2);
    }
    for (int batch = 0; batch < 25; ++batch)
        gi_threads::runTogether(8, [](int) { raiseThree("one of many threads"); });
    GI_CHECK_EQ(R_ErrorInstances::count(), before);
}

// The first warning of a damaged JPEG goes to the host's routine, or nowhere. (The message
// box, the default, is modal and would wait for a click: not shown here.)
GI_TEST(Threads_TheJpegWarningGoesWhereTheHostChose)
{
    GI_CHECK(G_Image::getJpegWarningRoutine() == &G_Image::showJpegWarningBox);
    std::vector<char> cut;
    for (std::string const& name : host::sampleNames()) {
        if (G_Image::determineImageFormat(name.c_str()) == G_Image::JPG) {
            cut = host::readFile(host::samplesDir() + "/" + name);
            break;
        }
    }
    if (!GI_CHECK(cut.size() > 100))
        return;
    cut.resize(cut.size() / 2);
    static int calls;
    static std::string text;
    calls = 0;
    G_Image::setJpegWarningRoutine([](char const* warning) {
        ++calls;
        text = warning;
    });
    G_Image first(G_Image::JPG, cut.data(), static_cast<int>(cut.size()));
    GI_CHECK_EQ(calls, 1);
    GI_CHECK(!text.empty());
    G_Image::setJpegWarningRoutine(nullptr);
    GI_CHECK(G_Image::getJpegWarningRoutine() == nullptr);
    G_Image second(G_Image::JPG, cut.data(), static_cast<int>(cut.size()));
    GI_CHECK_EQ(calls, 1);
    GI_CHECK_EQ(host::describe(second), host::describe(first));
    G_Image::setJpegWarningRoutine(&G_Image::showJpegWarningBox);
    GI_CHECK(G_Image::getJpegWarningRoutine() == &G_Image::showJpegWarningBox);
}

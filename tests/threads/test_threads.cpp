// The library under threads, with what only the library's own units can see: the budget of
// rescaling threads and the error instances alive. The ThreadSanitizer build of ./test.sh
// runs this program, so every test here is also a test that no two threads race.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_ErrorInstances.h"
#include "common/counters.h"
#include "common/pixel_hash.h"
#include "common/plain_files.h"
#include "common/stress.h"
#include "common/threads.h"
#include "image/rescale_threads.h"

namespace {

std::vector<gi_stress::Sample> samples()
{
    std::string const folder = std::string(GIMAGE_SOURCE_DIR) + "/samples";
    std::vector<std::string> names;
    gi_files::regularFiles(folder, names);
    std::vector<gi_stress::Sample> all;
    for (std::string const& name : names) {
        G_Image::Format format;
        try {
            format = G_Image::determineImageFormat(name.c_str());
        } catch (G_ImageException_UnknownImageFormat*) {
            continue;
        }
        gi_stress::Sample sample{name, folder + "/" + name, format, {}};
        gi_files::readFile(sample.path, sample.bytes);
        all.push_back(std::move(sample));
    }
    return all;
}

// The thread count for the duration of a test.
struct ThreadCount {
    explicit ThreadCount(int count) { G_Image::setThreadCount(count); }
    ~ThreadCount() { G_Image::setThreadCount(0); }
};

G_Image patterned(unsigned width, unsigned height)
{
    G_Image image(width, height);
    for (int i = 0; i < image.width() * image.height(); ++i) {
        unsigned const v = static_cast<unsigned>(i) * 2246822519u + 374761393u;
        image[i].set(static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 3));
    }
    return image;
}

} // namespace

// Eight threads load every sample every way, copy, rescale (on the library's threads too),
// save and raise every error class at once; each step gives what it gave alone, the
// counted blocks balance and equal those of the work alone, the rescalings kept within the
// budget, and the threads' error instances went with them.
TEST(Threads, EveryResultEqualsTheOneAlone)
{
    int const instances = R_ErrorInstances::count();
    gi_stress::Workload const workload(samples(), ".");
    gi::resetRescaleWorkersPeak();
    gi_stress::Report const report = gi_stress::run(workload, 8, 2);
    EXPECT_GT(report.steps, 100);
    EXPECT_TRUE(report.failures.empty()) << report.failures.size() << " steps differ, the first:\n"
                                         << (report.failures.empty() ? std::string() : report.failures[0]);
    EXPECT_GT(report.aloneNew, 0);
    EXPECT_EQ(report.aloneNew, report.aloneDeleted);
    EXPECT_EQ(report.threadsNew, report.aloneNew);
    EXPECT_EQ(report.threadsDeleted, report.aloneDeleted);
    EXPECT_GT(gi::rescaleWorkersPeak(), 0);
    EXPECT_LE(gi::rescaleWorkersPeak(), G_Image::getThreadCount() - 1);
    EXPECT_EQ(gi::rescaleWorkersRunning(), 0);
    // The calling thread raised every class in the run alone; the eight threads' own
    // instances went with them.
    EXPECT_GT(report.instancesAlone, instances);
    EXPECT_EQ(report.instancesAfter, report.instancesAlone);
}

// Rescalings on several host threads at once share one budget of worker threads, the
// setting's count less one, instead of each starting that many; each gives the bytes it
// gives alone. One rescaling alone still takes the whole budget.
TEST(Threads, ConcurrentRescalingsShareOneBudgetOfThreads)
{
    ThreadCount const count(4);
    G_Image const source = patterned(512, 384);
    G_Image alone(const_cast<G_Image&>(source), 256, 192, 2.0f);
    gi::resetRescaleWorkersPeak();
    {
        G_Image again(const_cast<G_Image&>(source), 256, 192, 2.0f);
        EXPECT_EQ(pixelHash(again), pixelHash(alone));
    }
    EXPECT_EQ(gi::rescaleWorkersPeak(), 3);

    gi::resetRescaleWorkersPeak();
    std::vector<int> differing(6, 0);
    gi_threads::runTogether(6, [&](int thread) {
        for (int i = 0; i < 3; ++i) {
            G_Image scaled(const_cast<G_Image&>(source), 256, 192, 2.0f);
            if (pixelHash(scaled) != pixelHash(alone))
                ++differing[static_cast<std::size_t>(thread)];
        }
    });
    EXPECT_EQ(differing, std::vector<int>(6, 0));
    EXPECT_GE(gi::rescaleWorkersPeak(), 1);
    EXPECT_LE(gi::rescaleWorkersPeak(), 3);
    EXPECT_EQ(gi::rescaleWorkersRunning(), 0);
}

// A thread's error instances are made at its first raise of each class and go when it ends;
// many short threads leave none behind.
TEST(Threads, AThreadThatEndsGivesBackItsErrorInstances)
{
    int const before = R_ErrorInstances::count();
    for (int batch = 0; batch < 20; ++batch) {
        gi_threads::runTogether(8, [](int thread) {
            for (int i = 0; i < 3; ++i) {
                std::string const detail = "thread " + std::to_string(thread);
                std::string const message = raisedMessage<G_ImageLoaderException_TGADecode>(
                    [&] { G_ImageLoaderException_TGADecode(detail.c_str()).raise(); });
                if (message != "Failed to decode TGA image: \"" + detail + "\"")
                    ADD_FAILURE() << message;
                raisedMessage<R_MemoryException_Allocation>([] { G_Image huge(70000u, 70000u); });
                raisedMessage<R_FileException>([] { G_Image missing("no such folder/x.tga"); });
            }
        });
        EXPECT_EQ(R_ErrorInstances::count(), before) << "batch " << batch;
    }
}

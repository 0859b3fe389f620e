// The stress test of the library under threads, shared by the host test (every flavour,
// under Wine for Windows) and the tests of the ThreadSanitizer build.
//
// A workload is a list of steps, each of which does what a texture loader does and gives
// everything a host can see of the result as text: loading every sample by name, from a
// buffer and from a memory file, copying, decompressing, rescaling (large enough for the
// library's own threads), saving to a buffer and to a file, the bitmap bridge, colour
// conversions, reading one image that all threads share, and raising every error class, with
// messages that differ from thread to thread and are read again after other work. run() does
// each step alone on the calling thread, then the whole work on several threads at once, and
// compares every step's text on the threads with its text alone, and the counted blocks.
//
// Only the public headers are used, and no harness: the results come back as texts for the
// caller's harness to report.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "G_FColor.h"
#include "G_Image.h"
#include "G_ImageException.h"
#include "R_ErrorInstances.h"
#include "R_Exception.h"
#include "R_Memory.h"
#include "R_MemoryFile.h"
#include "common/pixel_hash.h"
#include "common/threads.h"

namespace gi_stress {

struct Sample {
    std::string name;
    std::string path;
    G_Image::Format format;
    std::vector<char> bytes;
};

// Everything a host can see of an image.
inline std::string describe(G_Image const& image)
{
    char text[160];
    if (image.isDdsFormat()) {
        std::snprintf(text, sizeof text, "%s %dx%d alpha %d dds %u bytes %016llx",
            image.isConstructed() ? "constructed" : "not constructed", image.width(), image.height(),
            image.containsAlphaChannel() ? 1 : 0, image.getDdsFormatSize(),
            static_cast<unsigned long long>(byteHash(image.getDdsFormatData(), image.getDdsFormatSize())));
    } else if (image.getImageData() == nullptr) {
        std::snprintf(text, sizeof text, "%s %dx%d alpha %d no pixels",
            image.isConstructed() ? "constructed" : "not constructed", image.width(), image.height(),
            image.containsAlphaChannel() ? 1 : 0);
    } else {
        std::snprintf(text, sizeof text, "%s %dx%d alpha %d pixels %016llx",
            image.isConstructed() ? "constructed" : "not constructed", image.width(), image.height(),
            image.containsAlphaChannel() ? 1 : 0, static_cast<unsigned long long>(pixelHash(image)));
    }
    return text;
}

inline std::string number(long long value)
{
    return std::to_string(value);
}

// The text of a step that raised instead of giving a result.
inline std::string raised(R_Exception* error)
{
    return std::string("raised ") + error->getErrorMessage();
}

namespace detail {

// The first warning of each JPEG decode of this thread, taken by the host's own routine.
inline thread_local int warningCount = 0;
inline thread_local char warningText[256] = {};

inline void recordWarning(char const* text)
{
    ++warningCount;
    std::snprintf(warningText, sizeof warningText, "%s", text);
}

// Raises through raise, catches the error as E and gives its message, then does other work on
// this thread (a load, a raise of another class) and reads the message again through the same
// pointer, which must still be this thread's own; then raises again through again, which
// must reuse the instance and overwrite its message.
template <typename E, typename Raise, typename Again>
std::string heldMessage(Raise const& raise, std::function<void()> const& otherWork, Again const& again)
{
    E* first = nullptr;
    std::string text;
    try {
        raise();
        return "nothing raised";
    } catch (E* error) {
        first = error;
    } catch (R_Exception* error) {
        return "another class " + raised(error);
    }
    text = first->getErrorMessage();
    otherWork();
    text += std::string(" | after other work: ") + first->getErrorMessage();
    try {
        again();
        return text + " | nothing raised again";
    } catch (E* error) {
        text += std::string(" | again: ") + error->getErrorMessage()
            + (error == first ? " (same instance)" : " (another instance)");
    } catch (R_Exception* error) {
        return text + " | another class again " + raised(error);
    }
    return text;
}

} // namespace detail

class Workload {
public:
    using Step = std::function<std::string(int thread, int round)>;

    // scratch: a folder where each thread may write a file of its own.
    Workload(std::vector<Sample> samples, std::string scratch)
        : m_samples(std::move(samples))
        , m_scratch(std::move(scratch))
    {
        for (std::size_t i = 0; i < m_samples.size(); ++i)
            addSampleSteps(m_samples[i], i % 4 == 0);
        addSharedImageSteps();
        addErrorSteps();
        addColourSteps();
    }

    // The steps hold the addresses of the samples and of the workload itself.
    Workload(Workload const&) = delete;
    Workload& operator=(Workload const&) = delete;

    int stepCount() const { return static_cast<int>(m_steps.size()); }
    std::string const& stepName(int step) const { return m_names[static_cast<std::size_t>(step)]; }
    bool varies(int step) const { return m_varies[static_cast<std::size_t>(step)]; }

    // The step's text; an error that escapes it is part of the text.
    std::string run(int step, int thread, int round) const
    {
        try {
            return m_steps[static_cast<std::size_t>(step)](thread, round);
        } catch (R_Exception* error) {
            return "escaped " + raised(error);
        } catch (...) {
            return "escaped: something that is not an R_Exception";
        }
    }

private:
    // A step whose text is the same for every thread and round.
    void add(std::string name, Step step) { add(std::move(name), std::move(step), false); }
    // A step whose text depends on the thread and the round.
    void addVarying(std::string name, Step step) { add(std::move(name), std::move(step), true); }
    void add(std::string name, Step step, bool varies)
    {
        m_names.push_back(std::move(name));
        m_steps.push_back(std::move(step));
        m_varies.push_back(varies);
    }

    // A sample loaded from its bytes, its DDS data decoded.
    static void loadPixels(G_Image& image, Sample const& sample)
    {
        image.construct(sample.format, const_cast<char*>(sample.bytes.data()), static_cast<int>(sample.bytes.size()));
        if (image.isDdsFormat()) {
            G_Image raw(image);
            image.construct(raw, true);
        }
    }

    std::string scratchFile(int thread) const { return m_scratch + "/stress-thread-" + number(thread) + ".tga"; }

    // With onThreads, the sample is also rescaled large enough for the library to split the
    // work across its own threads (for every fourth sample: that is the dearest step).
    void addSampleSteps(Sample const& sample, bool onThreads)
    {
        Sample const* s = &sample;
        add(sample.name + " by name", [s](int, int) { return describe(G_Image(s->path.c_str())); });
        add(sample.name + " from a buffer", [s](int, int) {
            return describe(G_Image(s->format, const_cast<char*>(s->bytes.data()), static_cast<int>(s->bytes.size())));
        });
        add(sample.name + " from a memory file", [s](int, int) {
            R_MemoryFile file(s->bytes.data(), static_cast<int>(s->bytes.size()));
            G_Image image(s->format, file, static_cast<int>(s->bytes.size()));
            return describe(image) + ", " + number(file.remaining()) + " bytes left";
        });
        add(sample.name + " copied", [s](int, int) {
            G_Image image(s->format, const_cast<char*>(s->bytes.data()), static_cast<int>(s->bytes.size()));
            G_Image copy(image);
            G_Image assigned;
            assigned = copy.isDdsFormat() ? G_Image(copy, true) : copy;
            return describe(copy) + ", " + describe(assigned);
        });
        // Twice the size at density 8 is large enough for the library to split a sample's
        // rescaling across its own threads; at density 2, and the half size, stay on the
        // calling thread.
        add(sample.name + " rescaled", [s, onThreads](int, int) {
            G_Image image;
            loadPixels(image, *s);
            unsigned const w = static_cast<unsigned>(image.width());
            unsigned const h = static_cast<unsigned>(image.height());
            G_Image large(image, 2 * w, 2 * h, onThreads ? 8.0f : 2.0f);
            G_Image small(image, w / 2 + 1, h / 2 + 1, 2.0f);
            G_Image onto(w + 3, h + 1);
            onto.copyWithScale(&image, 3.0f);
            return describe(large) + ", " + describe(small) + ", " + describe(onto);
        });
        add(sample.name + " saved", [this, s](int thread, int) {
            G_Image image;
            loadPixels(image, *s);
            int size = 0;
            char* buffer = image.saveBuffer(G_Image::TGA, size);
            std::string text = "buffer " + number(size) + " bytes "
                + number(static_cast<long long>(byteHash(buffer, static_cast<std::size_t>(size)) >> 1));
            G_Image::releaseMemory(buffer);
            for (G_Image::Format format : {G_Image::BMP, G_Image::PNG}) {
                buffer = image.saveBuffer(format, size);
                text += ", buffer " + number(size) + " bytes "
                    + number(static_cast<long long>(byteHash(buffer, static_cast<std::size_t>(size)) >> 1));
                G_Image::releaseMemory(buffer);
            }
            std::string const file = scratchFile(thread);
            image.save(file.c_str());
            text += ", file read back " + describe(G_Image(file.c_str()));
            std::remove(file.c_str());
            return text;
        });
        add(sample.name + " through a bitmap", [s](int, int) {
            G_Image image;
            loadPixels(image, *s);
            G_Image back(image.getDIB());
            G_Image region(5, 4);
            region.copy(1, 1, &back, 2, 3, 3, 2);
            return describe(back) + ", region " + describe(region);
        });
    }

    // One image that every thread reads at once: allowed, since none of them changes it.
    void addSharedImageSteps()
    {
        m_shared = std::make_unique<G_Image>(71u, 43u);
        for (int i = 0; i < m_shared->width() * m_shared->height(); ++i) {
            unsigned const v = static_cast<unsigned>(i) * 2654435761u;
            (*m_shared)[i].set(static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v));
        }
        G_Image const* shared = m_shared.get();
        addVarying("shared image read", [shared](int thread, int round) {
            G_Image copy(*shared);
            G_Image large(const_cast<G_Image&>(*shared), 150, 90, 6.0f);
            M_Vector2Template<float> corners[4] = {{0.1f, 0.2f}, {0.6f + 0.01f * static_cast<float>(thread), 0.2f},
                {0.6f, 0.7f + 0.01f * static_cast<float>(round)}, {0.1f, 0.8f}};
            G_Color const mean = const_cast<G_Image&>(*shared).areaSample(4.0f, 4, corners);
            int size = 0;
            char* buffer = shared->saveBuffer(G_Image::TGA, size);
            std::string text = describe(copy) + ", " + describe(large) + ", mean " + number(mean.m_uRed) + " "
                + number(mean.m_uGreen) + " " + number(mean.m_uBlue) + " " + number(mean.m_uAlpha) + ", saved "
                + number(static_cast<long long>(byteHash(buffer, static_cast<std::size_t>(size)) >> 1));
            G_Image::releaseMemory(buffer);
            return text;
        });
    }

    Sample const* firstOf(G_Image::Format format) const
    {
        for (Sample const& sample : m_samples) {
            if (sample.format == format)
                return &sample;
        }
        return nullptr;
    }

    void addErrorSteps()
    {
        Sample const* tga = firstOf(G_Image::TGA);
        // Other work between a raise and the second reading of its message: a load and a
        // raise of a class that is not the one held.
        std::function<void()> const otherWork = [tga] {
            if (tga != nullptr)
                G_Image image(tga->format, const_cast<char*>(tga->bytes.data()), static_cast<int>(tga->bytes.size()));
            try {
                G_Image::determineImageFormat("other-work.xyz");
            } catch (G_ImageException_UnknownImageFormat*) {
            }
        };
        std::function<void()> const otherWorkUnknown = [tga] {
            if (tga != nullptr)
                G_Image image(tga->format, const_cast<char*>(tga->bytes.data()), static_cast<int>(tga->bytes.size()));
            try {
                G_Image huge(100000u, 100000u);
            } catch (R_MemoryException_Allocation*) {
            }
        };
        auto tag = [](char const* what, int thread, int round) {
            return std::string(what) + " of thread " + number(thread) + " round " + number(round);
        };
        auto garbage = [](G_Image::Format format) {
            char bytes[] = "XXXX not an image file";
            G_Image image(format, bytes, static_cast<int>(sizeof bytes));
        };

        // Sizes that no image can hold are refused before anything is counted, so that every
        // step leaves the counters balanced.
        add("allocation error", [otherWork](int, int) {
            return detail::heldMessage<R_MemoryException_Allocation>(
                [] { G_Image huge(70000u, 70000u); }, otherWork, [] { G_Image wide(3000000000u, 1u); });
        });
        addVarying("unknown format error", [otherWorkUnknown](int thread, int round) {
            std::string const name = "picture-" + number(thread) + "-" + number(round) + ".xyz";
            return detail::heldMessage<G_ImageException_UnknownImageFormat>(
                [&] { G_Image::determineImageFormat(name.c_str()); }, otherWorkUnknown,
                [&] { G_Image image((name + ".qqq").c_str()); });
        });
        addVarying("DDS error", [otherWork, tag, garbage](int thread, int round) {
            return detail::heldMessage<G_ImageLoaderException_DDSDecode>([&] { garbage(G_Image::DDS); }, otherWork,
                [&] { G_ImageLoaderException_DDSDecode(tag("DDS", thread, round).c_str()).raise(); });
        });
        // libjpeg names the first two bytes, which differ from thread to thread.
        addVarying("JPEG error", [otherWork, tag](int thread, int round) {
            char bytes[8] = {static_cast<char>(0x10 + thread), static_cast<char>(0x40 + round), 1, 2, 3, 4, 5, 6};
            return detail::heldMessage<G_ImageLoaderException_JPGDecode>(
                [&] { G_Image image(G_Image::JPG, bytes, static_cast<int>(sizeof bytes)); }, otherWork,
                [&] { G_ImageLoaderException_JPGDecode(tag("JPEG", thread, round).c_str()).raise(); });
        });
        addVarying("PCX error", [otherWork, tag, garbage](int thread, int round) {
            return detail::heldMessage<G_ImageLoaderException_PCXDecode>([&] { garbage(G_Image::PCX); }, otherWork,
                [&] { G_ImageLoaderException_PCXDecode(tag("PCX", thread, round).c_str()).raise(); });
        });
        addVarying("BMP error", [otherWork, tag, garbage](int thread, int round) {
            return detail::heldMessage<G_ImageLoaderException_BMPDecode>([&] { garbage(G_Image::BMP); }, otherWork,
                [&] { G_ImageLoaderException_BMPDecode(tag("BMP", thread, round).c_str()).raise(); });
        });
        addVarying("PNG error", [otherWork, tag, garbage](int thread, int round) {
            return detail::heldMessage<G_ImageLoaderException_PNGDecode>([&] { garbage(G_Image::PNG); }, otherWork,
                [&] { G_ImageLoaderException_PNGDecode(tag("PNG", thread, round).c_str()).raise(); });
        });
        addVarying("GIF error", [otherWork, tag, garbage](int thread, int round) {
            return detail::heldMessage<G_ImageLoaderException_GIFDecode>([&] { garbage(G_Image::GIF); }, otherWork,
                [&] { G_ImageLoaderException_GIFDecode(tag("GIF", thread, round).c_str()).raise(); });
        });
        add("SCX error", [otherWork, garbage](int, int) {
            return detail::heldMessage<G_ImageLoaderException_SCXDecode>(
                [&] { garbage(G_Image::SCX); }, otherWork, [&] { G_ImageLoaderException_SCXDecode().raise(); });
        });
        // A colour map entry size the reader refuses, in its formatted detail: a different
        // size on every thread.
        addVarying("TGA error", [otherWork, tag](int thread, int round) {
            unsigned char header[18] = {0, 1, 1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0};
            header[7] = static_cast<unsigned char>(thread % 8 + 1 + (round % 2) * 40);
            return detail::heldMessage<G_ImageLoaderException_TGADecode>(
                [&] { G_Image image(G_Image::TGA, reinterpret_cast<char*>(header), 18); }, otherWork,
                [&] { G_ImageLoaderException_TGADecode(tag("TGA", thread, round).c_str()).raise(); });
        });
        addVarying("TGA encode error", [otherWork, tag](int thread, int round) {
            return detail::heldMessage<G_ImageException_TGAEncode>(
                [] {
                    G_Image wide(65536, 1);
                    int size = 0;
                    wide.saveBuffer(G_Image::TGA, size);
                },
                otherWork, [&] { G_ImageException_TGAEncode(tag("TGA encoding", thread, round).c_str()).raise(); });
        });
        addVarying("file error", [otherWork](int thread, int round) {
            std::string const name = "no such folder/picture-" + number(thread) + "-" + number(round) + ".tga";
            return detail::heldMessage<R_FileException>([&] { G_Image image(name.c_str()); }, otherWork,
                [&] {
                    char byte = 0;
                    R_MemoryFile file(&byte, 1);
                    file.read(&byte, 2 + thread);
                });
        });
        // A JPEG cut short: libjpeg completes it and warns once, to the host's routine.
        for (Sample const& sample : m_samples) {
            if (sample.format != G_Image::JPG)
                continue;
            Sample const* s = &sample;
            add(sample.name + " cut short", [s](int, int) {
                detail::warningCount = 0;
                detail::warningText[0] = '\0';
                std::vector<char> cut(s->bytes.begin(), s->bytes.begin() + static_cast<long>(s->bytes.size() * 2 / 3));
                G_Image image(G_Image::JPG, cut.data(), static_cast<int>(cut.size()));
                return describe(image) + ", " + number(detail::warningCount) + " warning: " + detail::warningText;
            });
        }
    }

    void addColourSteps()
    {
        addVarying("colour conversions", [](int thread, int round) {
            G_FColor colour;
            colour.m_fRed = 10.0f + static_cast<float>(thread);
            colour.m_fGreen = 120.5f + static_cast<float>(round);
            colour.m_fBlue = 240.25f;
            colour.m_fAlpha = 77.0f;
            G_FColor yiq = colour;
            yiq.RGBtoYIQ();
            G_FColor back = yiq;
            back.YIQtoRGB();
            G_FColor hsv = colour;
            hsv.RGBtoHSV();
            hsv.HSVtoRGB();
            char text[200];
            std::snprintf(text, sizeof text, "%.9g %.9g %.9g / %.9g %.9g %.9g / %.9g %.9g %.9g",
                static_cast<double>(yiq.m_fRed), static_cast<double>(yiq.m_fGreen), static_cast<double>(yiq.m_fBlue),
                static_cast<double>(back.m_fRed), static_cast<double>(back.m_fGreen), static_cast<double>(back.m_fBlue),
                static_cast<double>(hsv.m_fRed), static_cast<double>(hsv.m_fGreen), static_cast<double>(hsv.m_fBlue));
            return std::string(text);
        });
    }

    std::vector<Sample> m_samples;
    std::string m_scratch;
    std::unique_ptr<G_Image> m_shared;
    std::vector<std::string> m_names;
    std::vector<Step> m_steps;
    std::vector<bool> m_varies;
};

struct Report {
    // Each step whose text on a thread differed from its text alone.
    std::vector<std::string> failures;
    int steps = 0;
    // The counted blocks handed out and given back by the work alone (each step's counts times
    // the times the threads run it) and by the run on threads.
    int aloneNew = 0, aloneDeleted = 0;
    int threadsNew = 0, threadsDeleted = 0;
    // The error instances alive in the process after the run alone and after the threads
    // have ended: the threads' own must have gone with them.
    int instancesAlone = 0, instancesAfter = 0;
};

// Runs every step for every (thread, round) on the calling thread (once for the steps that
// do not depend on them), then on `threads` threads at once, each doing its rounds with the
// steps in an order of its own, and compares.
// The host's JPEG warning routine is installed for the two runs and the previous one put back.
inline Report run(Workload const& workload, int threads, int rounds)
{
    Report report;
    int const steps = workload.stepCount();
    report.steps = steps;
    G_Image::JpegWarningRoutine const previous = G_Image::getJpegWarningRoutine();
    G_Image::setJpegWarningRoutine(detail::recordWarning);

    auto index = [&](int thread, int round, int step) {
        return (static_cast<std::size_t>(thread) * static_cast<std::size_t>(rounds) + static_cast<std::size_t>(round))
            * static_cast<std::size_t>(steps)
            + static_cast<std::size_t>(step);
    };
    std::vector<std::string> alone(
        static_cast<std::size_t>(threads) * static_cast<std::size_t>(rounds) * static_cast<std::size_t>(steps));
    // A step that is the same for every thread and round runs alone once, and its text and
    // its counted blocks stand for every thread and round: the run alone takes no longer than
    // one thread's share of the work.
    for (int step = 0; step < steps; ++step) {
        int const repeats = workload.varies(step) ? 1 : threads * rounds;
        for (int thread = 0; thread < threads; ++thread) {
            for (int round = 0; round < rounds; ++round) {
                if (!workload.varies(step) && (thread != 0 || round != 0)) {
                    alone[index(thread, round, step)] = alone[index(0, 0, step)];
                    continue;
                }
                int const news = R_Memory::sm_iNewCount;
                int const deletes = R_Memory::sm_iDeleteCount;
                alone[index(thread, round, step)] = workload.run(step, thread, round);
                report.aloneNew += (R_Memory::sm_iNewCount - news) * repeats;
                report.aloneDeleted += (R_Memory::sm_iDeleteCount - deletes) * repeats;
            }
        }
    }
    report.instancesAlone = R_ErrorInstances::count();
    // An error step that raises nothing would compare equal and show nothing.
    for (int step = 0; step < steps; ++step) {
        if (alone[index(0, 0, step)].find("nothing raised") != std::string::npos)
            report.failures.push_back(workload.stepName(step) + " raised nothing alone: " + alone[index(0, 0, step)]);
    }

    std::vector<std::vector<std::string>> failures(static_cast<std::size_t>(threads));
    int const news = R_Memory::sm_iNewCount;
    int const deletes = R_Memory::sm_iDeleteCount;
    gi_threads::runTogether(threads, [&](int thread) {
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < steps; ++k) {
                // Each thread starts at another step and walks the other way on odd rounds,
                // so that different steps meet.
                int const offset = (thread * 7 + round * 3) % steps;
                int const step = round % 2 == 0 ? (offset + k) % steps : (offset + steps - k) % steps;
                std::string const got = workload.run(step, thread, round);
                std::string const& expected = alone[index(thread, round, step)];
                if (got != expected)
                    failures[static_cast<std::size_t>(thread)].push_back("thread " + number(thread) + " round "
                        + number(round) + ", " + workload.stepName(step) + ":\n    " + got + "\n  alone:\n    "
                        + expected);
            }
        }
    });
    report.threadsNew = R_Memory::sm_iNewCount - news;
    report.threadsDeleted = R_Memory::sm_iDeleteCount - deletes;
    report.instancesAfter = R_ErrorInstances::count();
    for (auto const& list : failures)
        report.failures.insert(report.failures.end(), list.begin(), list.end());

    G_Image::setJpegWarningRoutine(previous);
    return report;
}

} // namespace gi_stress

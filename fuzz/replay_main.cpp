// Runs the fuzz target without libFuzzer over saved inputs, so that every build replays the
// seeds and the crashers found so far (a crash or an abort fails the run).
//
//   fuzz_replay [--max-memory-mb N] [--samples DIR] [--format F] [--if-present DIR] [FILE | DIR]...
//
// FILE and the files of DIR are fuzz inputs (first byte the format). --samples DIR takes
// the image files of DIR as they are and puts the format of their name in front, which makes
// the seed corpus of the samples without writing it anywhere. --format F (a file ending, or
// "any") fixes the format for the inputs named after it, as a fuzz run with that format
// saved them. --if-present DIR replays DIR when it exists (a corpus that an earlier fuzz run
// left). --max-memory-mb N fails the run
// when the process's peak memory passed N MiB; builds with AddressSanitizer, whose shadow and
// quarantine count as the process's own, do not measure it.
//
// Built with the C library alone (no iostreams, no <filesystem>), so that it runs in every
// flavour of the library, Microsoft's ABI included.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
// K32GetProcessMemoryInfo lives in kernel32 from Windows 7 on; declared here so that psapi
// need not be linked.
extern "C" BOOL WINAPI K32GetProcessMemoryInfo(HANDLE process, void* counters, DWORD size);
#else
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "G_Image.h"
#include "R_Exception.h"
#include "common/plain_files.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);
extern "C" void gimageFuzzFixFormat(char const* format);
extern "C" std::uint8_t gimageFuzzFormatByte(int format);

#if defined(__SANITIZE_ADDRESS__)
#define GI_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GI_REPLAY_ASAN 1
#endif
#endif
#if !defined(GI_REPLAY_ASAN)
#define GI_REPLAY_ASAN 0
#endif

namespace {

// The bytes of an input; an input that cannot be read ends the run, with this message.
bool readInput(std::string const& path, std::vector<std::uint8_t>& input)
{
    if (gi_files::readFile(path, input))
        return true;
    std::fprintf(stderr, "fuzz_replay: %s cannot be read\n", path.c_str());
    return false;
}

// Notes and hidden files beside the inputs are not inputs.
bool isInput(std::string const& name)
{
    if (name.empty() || name[0] == '.')
        return false;
    return name.size() < 3 || name.compare(name.size() - 3, 3, ".md") != 0;
}

bool isFolder(std::string const& path)
{
#if defined(_WIN32)
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

bool exists(std::string const& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
        std::fclose(file);
        return true;
    }
    return isFolder(path);
}

// The inputs a path names: the file itself, or the inputs of the folder.
std::vector<std::string> inputsOf(std::string const& path)
{
    std::vector<std::string> files;
    std::vector<std::string> names;
    if (!gi_files::regularFiles(path, names)) {
        files.push_back(path);
        return files;
    }
    for (std::string const& name : names) {
        if (isInput(name))
            files.push_back(path + "/" + name);
    }
    return files;
}

// The most memory the process has held, in bytes: resident memory on Linux, committed
// private memory on Windows; 0 where it cannot be had.
std::uint64_t peakMemory()
{
#if defined(_WIN32)
    struct {
        DWORD cb;
        DWORD PageFaultCount;
        SIZE_T PeakWorkingSetSize, WorkingSetSize;
        SIZE_T QuotaPeakPagedPoolUsage, QuotaPagedPoolUsage;
        SIZE_T QuotaPeakNonPagedPoolUsage, QuotaNonPagedPoolUsage;
        SIZE_T PagefileUsage, PeakPagefileUsage;
    } counters;
    std::memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.PeakPagefileUsage;
#else
    rusage usage;
    std::memset(&usage, 0, sizeof usage);
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

int replay(std::string const& path, std::vector<std::uint8_t> const& input)
{
    std::printf("%s (%zu bytes)\n", path.c_str(), input.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    long maxMemoryMb = 0;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        if (argument == "--max-memory-mb" && i + 1 < argc) {
            maxMemoryMb = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        if (argument == "--format" && i + 1 < argc) {
            char const* format = argv[++i];
            gimageFuzzFixFormat(std::strcmp(format, "any") == 0 ? nullptr : format);
            continue;
        }
        if (argument == "--samples" && i + 1 < argc) {
            for (std::string const& sample : inputsOf(argv[++i])) {
                G_Image::Format format;
                try {
                    format = G_Image::determineImageFormat(sample.c_str());
                } catch (R_Exception*) {
                    continue; // not an image: the recipes and scripts beside the samples
                }
                std::vector<std::uint8_t> input;
                if (!readInput(sample, input))
                    return 2;
                input.insert(input.begin(), gimageFuzzFormatByte(static_cast<int>(format)));
                count += replay(sample, input);
            }
            continue;
        }
        std::string path = argument;
        if (argument == "--if-present" && i + 1 < argc) {
            path = argv[++i];
            if (!exists(path))
                continue;
        }
        if (!exists(path)) {
            std::fprintf(stderr, "fuzz_replay: %s does not exist\n", path.c_str());
            return 2;
        }
        for (std::string const& file : inputsOf(path)) {
            std::vector<std::uint8_t> input;
            if (!readInput(file, input))
                return 2;
            count += replay(file, input);
        }
    }
    std::uint64_t const peak = peakMemory();
    std::printf("replayed %d inputs, peak memory %.1f MiB\n", count, static_cast<double>(peak) / (1024.0 * 1024.0));
    if (maxMemoryMb > 0 && !GI_REPLAY_ASAN && peak > static_cast<std::uint64_t>(maxMemoryMb) * 1024 * 1024) {
        std::fprintf(stderr, "fuzz_replay: the peak memory passed %ld MiB\n", maxMemoryMb);
        return 1;
    }
    return 0;
}

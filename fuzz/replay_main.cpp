// Runs the fuzz target without libFuzzer over saved inputs, so that every build replays the
// seeds and the crashers found so far (a crash or an abort fails the run).
//
//   fuzz_replay [--samples DIR] [FILE | DIR]...
//
// FILE and the files of DIR are fuzz inputs (first byte the format). --samples DIR takes
// the image files of DIR as they are and puts the format of their name in front, which makes
// the seed corpus of the samples without writing it anywhere.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "G_Image.h"
#include "R_Exception.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Notes and hidden files beside the inputs are not inputs.
bool isInput(fs::path const& path)
{
    std::string name = path.filename().string();
    return !name.empty() && name[0] != '.' && path.extension() != ".md";
}

std::vector<fs::path> filesOf(fs::path const& path)
{
    std::vector<fs::path> files;
    if (fs::is_directory(path)) {
        for (auto const& entry : fs::directory_iterator(path)) {
            if (entry.is_regular_file() && isInput(entry.path()))
                files.push_back(entry.path());
        }
    } else {
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

int replay(fs::path const& path, std::vector<std::uint8_t> const& input)
{
    std::printf("%s (%zu bytes)\n", path.string().c_str(), input.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
            for (fs::path const& sample : filesOf(argv[++i])) {
                G_Image::Format format;
                try {
                    format = G_Image::determineImageFormat(sample.string().c_str());
                } catch (R_Exception*) {
                    continue; // not an image: the recipes and scripts beside the samples
                }
                std::vector<std::uint8_t> input = readFile(sample);
                input.insert(input.begin(), static_cast<std::uint8_t>(format));
                count += replay(sample, input);
            }
            continue;
        }
        if (!fs::exists(argv[i])) {
            std::fprintf(stderr, "fuzz_replay: %s does not exist\n", argv[i]);
            return 2;
        }
        for (fs::path const& file : filesOf(argv[i]))
            count += replay(file, readFile(file));
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}

// The host test: a program that knows the library only through its public headers and its
// DLLs (shared libraries on Linux), built the same way in every flavour, Microsoft's ABI
// included, and run under Wine for the Windows ones.
//
//   host_test [--samples DIR] --reference FILE          runs the cases, compares the results
//   host_test [--samples DIR] --write-reference FILE    runs the cases, writes the results
//
// Results are what the library makes of every sample and of the colour, copy and rescaling
// operations, as sizes and fingerprints of the bytes. The reference file holds the results
// of the Linux build; every build, the Linux one too, must give exactly those. A sample
// added to samples/ has no result in the reference yet, so the Linux run fails until the
// reference is written again (cmake --build build --target host_reference).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "G_Image.h"
#include "G_ImageException.h"
#include "common/check.h"
#include "common/pixel_hash.h"
#include "common/plain_files.h"
#include "host.h"

namespace host {

namespace {

std::string& samplesFolder()
{
    static std::string folder = GIMAGE_SOURCE_DIR "/samples";
    return folder;
}

std::map<std::string, std::string>& results()
{
    static std::map<std::string, std::string> all;
    return all;
}

// Names with spaces are kept whole: the value is everything after the first " = ".
char const kSeparator[] = " = ";

std::map<std::string, std::string> readReference(std::string const& path, bool& found)
{
    std::map<std::string, std::string> reference;
    std::vector<char> text = readFile(path);
    found = !text.empty();
    std::string line;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') {
            line += text[i];
            continue;
        }
        std::size_t at = line.find(kSeparator);
        if (!line.empty() && line[0] != '#' && at != std::string::npos)
            reference[line.substr(0, at)] = line.substr(at + sizeof kSeparator - 1);
        line.clear();
    }
    return reference;
}

int writeReference(std::string const& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::printf("cannot write %s\n", path.c_str());
        return 1;
    }
    std::fprintf(file,
        "# What the Linux build makes of the samples and of the operations of tests/host, as\n"
        "# sizes and FNV-1a fingerprints; every build must give the same. Written by\n"
        "# cmake --build build --target host_reference\n");
    for (auto const& entry : results())
        std::fprintf(file, "%s%s%s\n", entry.first.c_str(), kSeparator, entry.second.c_str());
    bool const written = std::fclose(file) == 0;
    std::printf("%d results written to %s\n", static_cast<int>(results().size()), path.c_str());
    return written ? 0 : 1;
}

// Every result must be in the reference with the same value, and every reference entry
// must have been made: a sample gone from samples/ leaves a stale entry too.
int compareWithReference(std::string const& path)
{
    bool found = false;
    std::map<std::string, std::string> const reference = readReference(path, found);
    if (!found) {
        std::printf("no reference at %s\n", path.c_str());
        return 1;
    }
    int differences = 0;
    for (auto const& entry : results()) {
        auto const expected = reference.find(entry.first);
        if (expected == reference.end()) {
            std::printf("not in the reference: %s%s%s\n", entry.first.c_str(), kSeparator, entry.second.c_str());
            ++differences;
        } else if (expected->second != entry.second) {
            std::printf("differs from the reference: %s\n  this build: %s\n  reference:  %s\n", entry.first.c_str(),
                entry.second.c_str(), expected->second.c_str());
            ++differences;
        }
    }
    for (auto const& entry : reference) {
        if (results().count(entry.first) == 0) {
            std::printf("in the reference but not made: %s\n", entry.first.c_str());
            ++differences;
        }
    }
    std::printf("%d results, %d differ from %s\n", static_cast<int>(results().size()), differences, path.c_str());
    if (differences != 0)
        std::printf("After a change meant to alter them, write the reference again on Linux:\n"
                    "  cmake --build build --target host_reference\n");
    return differences == 0 ? 0 : 1;
}

bool isSample(std::string const& name)
{
    try {
        G_Image::determineImageFormat(name.c_str());
        return true;
    } catch (G_ImageException_UnknownImageFormat*) {
        return false;
    }
}

} // namespace

std::string const& samplesDir()
{
    return samplesFolder();
}

std::vector<std::string> sampleNames()
{
    std::vector<std::string> names;
    gi_files::regularFiles(samplesDir(), names);
    names.erase(
        std::remove_if(names.begin(), names.end(), [](std::string const& n) { return !isSample(n); }), names.end());
    return names;
}

std::vector<char> readFile(std::string const& path)
{
    std::vector<char> bytes;
    gi_files::readFile(path, bytes);
    return bytes;
}

std::string fingerprint(void const* bytes, std::size_t size)
{
    char text[64];
    std::snprintf(text, sizeof text, "%lu bytes %016llx", static_cast<unsigned long>(size),
        static_cast<unsigned long long>(byteHash(bytes, size)));
    return text;
}

std::string describe(G_Image const& image)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s %dx%d alpha %d ", image.isConstructed() ? "constructed" : "not constructed",
        image.width(), image.height(), image.containsAlphaChannel() ? 1 : 0);
    if (image.isDdsFormat())
        return text + ("dds " + fingerprint(image.getDdsFormatData(), image.getDdsFormatSize()));
    if (image.getImageData() == nullptr)
        return text + std::string("no pixels");
    return text
        + ("pixels " + fingerprint(image.getImageData(), static_cast<std::size_t>(image.width() * image.height()) * 4));
}

void result(std::string const& name, std::string const& value)
{
    if (!results().emplace(name, value).second)
        gi_check::fail(__FILE__, __LINE__, "result made twice: " + name);
}

} // namespace host

int main(int argc, char** argv)
{
    std::string reference;
    bool write = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--samples") == 0) {
            host::samplesFolder() = argv[i + 1];
        } else if (std::strcmp(argv[i], "--reference") == 0 || std::strcmp(argv[i], "--write-reference") == 0) {
            reference = argv[i + 1];
            write = std::strcmp(argv[i], "--write-reference") == 0;
        } else {
            break;
        }
    }
    if (reference.empty()) {
        std::printf("usage: host_test [--samples DIR] (--reference | --write-reference) FILE\n");
        return 2;
    }
    int const status = gi_check::runAll();
    if (write)
        return status != 0 ? status : host::writeReference(reference);
    int const compared = host::compareWithReference(reference);
    return status != 0 ? status : compared;
}

// Every sample, loaded the three ways a host can load it, and what rescaling makes of it.
#include <string>
#include <vector>

#include "G_Image.h"
#include "R_Memory.h"
#include "R_MemoryFile.h"
#include "common/check.h"
#include "host.h"

namespace {

// What a load gives, or the message of the error it raised, so that a sample that one build
// refuses shows up as a difference from the reference rather than as a stop.
template <typename Load> std::string loaded(G_Image& image, Load load)
{
    try {
        load(image);
        return host::describe(image);
    } catch (R_Exception* error) {
        return std::string("error ") + error->getErrorMessage();
    }
}

} // namespace

GI_TEST(Samples_LoadAlikeByNameBufferAndMemoryFile)
{
    std::vector<std::string> const names = host::sampleNames();
    GI_CHECK(!names.empty());
    for (std::string const& name : names) {
        std::string const path = host::samplesDir() + "/" + name;
        std::vector<char> bytes = host::readFile(path);
        int const size = static_cast<int>(bytes.size());
        G_Image::Format const format = G_Image::determineImageFormat(name.c_str());
        int const newBefore = R_Memory::sm_iNewCount;
        int const deleteBefore = R_Memory::sm_iDeleteCount;
        {
            G_Image byName;
            G_Image byBuffer;
            G_Image byFile;
            std::string const described = loaded(byName, [&](G_Image& i) { i.construct(path.c_str()); });
            GI_CHECK_EQ(loaded(byBuffer, [&](G_Image& i) { i.construct(format, bytes.data(), size); }), described);
            R_MemoryFile file(bytes.data(), size);
            std::string const fromFile = loaded(byFile, [&](G_Image& i) { i.construct(format, file, size); });
            GI_CHECK_EQ(file.remaining(), 0);
            host::result("sample " + name, described);
            GI_CHECK_EQ(fromFile, described);

            // DDS files load as raw data; the decompressing copy gives their pixels.
            G_Image decoded;
            G_Image* pixels = &byName;
            if (byName.isDdsFormat()) {
                host::result(
                    "sample " + name + " decoded", loaded(decoded, [&](G_Image& i) { i.construct(byName, true); }));
                pixels = &decoded;
            }
            if (pixels->getImageData() != nullptr) {
                int const w = pixels->width();
                int const h = pixels->height();
                G_Image half(*pixels, static_cast<unsigned>(w / 2 + 1), static_cast<unsigned>(h / 2 + 1), 2.0f);
                host::result("sample " + name + " rescaled to half, density 2", host::describe(half));
                G_Image twice(*pixels, static_cast<unsigned>(w * 2), static_cast<unsigned>(h * 2), 1.0f);
                host::result("sample " + name + " rescaled to twice, density 1", host::describe(twice));
            }
        }
        // Every counted block of the loads, the copies and the rescalings went back.
        GI_CHECK_EQ(R_Memory::sm_iNewCount - newBefore, R_Memory::sm_iDeleteCount - deleteBefore);
    }
}

// BMP files as Windows itself reads them: under Wine, every BMP sample is loaded by GDI
// (LoadImage of the file as a DIB section, read back through the library's bitmap bridge)
// and by the library's reader, and the two must give the same colours. Off Windows there is
// no GDI of the platform's own to compare with, and the case does nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "G_Image.h"
#include "PL_Windows.h"
#include "R_Exception.h"
#include "common/check.h"
#include "host.h"

#if defined(_WIN32)
namespace {

bool endsWith(std::string const& name, char const* ending)
{
    std::size_t const n = std::strlen(ending);
    return name.size() >= n && name.compare(name.size() - n, n, ending) == 0;
}

bool isOneOf(std::string const& name, std::initializer_list<char const*> names)
{
    for (char const* n : names)
        if (name == n)
            return true;
    return false;
}

// The samples Wine's GDI does not read as bitmaps: the OS/2 2.x headers, 2 bits a pixel, the
// V2 and V3 headers, which Windows does not define, and JPEG and PNG streams, which GDI
// passes on to printers only.
bool gdiRefuses(std::string const& name)
{
    return isOneOf(name,
        {"rose-8bit-os2v2-16.bmp", "rose-4bit-os2v2-64.bmp", "rose-2bit.bmp", "rose-16bit-v2-52.bmp",
            "logo-32bit-v3-56.bmp", "rose-jpeg.bmp", "logo-png.bmp"});
}

// Samples that Wine's LoadImage reads otherwise than this reader and Pillow, which agree:
// it turns the rows of the top-down file upside down, gives other colours for some indices
// of the OS/2 1.x 4-bit file, and reads compression 6 (Windows CE's) without its masks.
bool gdiDiffers(std::string const& name)
{
    return isOneOf(name, {"rose-24bit-topdown.bmp", "rose-os2-4bit.bmp", "logo-32bit-alphabitfields.bmp"});
}

} // namespace
#endif

GI_TEST(Bmp_SamplesLoadAsWindowsLoadsThem)
{
#if defined(_WIN32)
    for (std::string const& name : host::sampleNames()) {
        if (!endsWith(name, ".bmp"))
            continue;
        std::string const path = host::samplesDir() + "/" + name;
        HANDLE const handle
            = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        if (gdiRefuses(name)) {
            if (!GI_CHECK(handle == nullptr))
                std::printf("  GDI now reads %s\n", name.c_str());
            if (handle != nullptr)
                DeleteObject(handle);
            continue;
        }
        if (gdiDiffers(name)) {
            if (handle != nullptr)
                DeleteObject(handle);
            continue;
        }
        if (!GI_CHECK(handle != nullptr)) {
            std::printf("  GDI refuses %s\n", name.c_str());
            continue;
        }
        G_Image fromGdi(static_cast<HBITMAP>(handle));
        DeleteObject(handle);
        G_Image ours(path.c_str());
        GI_CHECK_EQ(fromGdi.width(), ours.width());
        GI_CHECK_EQ(fromGdi.height(), ours.height());
        if (fromGdi.width() != ours.width() || fromGdi.height() != ours.height())
            continue;
        // Wine's GDI widens channels of fewer than 8 bits by shifting them, this reader to the
        // nearest byte: they may differ by up to 15 levels there (4-bit channels). Alpha is not compared: GDI's
        // 32-bit read gives the fourth byte as stored, alpha or not. Pixels that run-length
        // data leaves out are transparent black here and whatever GDI makes of them there.
        int const tolerance = name.find("16bit") != std::string::npos ? 15 : 0;
        int differences = 0;
        for (int i = 0; i < ours.width() * ours.height(); ++i) {
            G_Color const a = ours[i];
            G_Color const b = fromGdi[i];
            if (a.m_uAlpha == 0 && a.m_uRed == 0 && a.m_uGreen == 0 && a.m_uBlue == 0)
                continue;
            if (std::abs(a.m_uRed - b.m_uRed) > tolerance || std::abs(a.m_uGreen - b.m_uGreen) > tolerance
                || std::abs(a.m_uBlue - b.m_uBlue) > tolerance)
                ++differences;
        }
        if (!GI_CHECK_EQ(differences, 0))
            std::printf("  %s: %d pixels differ from GDI's\n", name.c_str(), differences);
    }
#endif
}

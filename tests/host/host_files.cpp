// File names as Windows keeps them, in UTF-16: a name whose characters no single code page
// holds is saved, loaded and refused through the wide forms, and the errors show it in UTF-8.
#if defined(_WIN32)
#include <cstdio>
#include <string>
#include <wchar.h>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"
#include "common/check.h"

namespace {

// e acute, a CJK ideograph and a Cyrillic letter, and the same in UTF-8.
wchar_t const kWideName[] = L"gimage-host-\u00e9\u4e2d\u0416.tga";
char const kUtf8Name[] = "gimage-host-\xc3\xa9\xe4\xb8\xad\xd0\x96.tga";

template <typename Error, typename Use> std::string messageOf(Use use)
{
    try {
        use();
    } catch (Error* error) {
        return error->getErrorMessage();
    }
    return "nothing raised";
}

} // namespace

GI_TEST(Files_WideNamesOutsideTheCodePage)
{
    G_Image image(3, 2);
    image(2, 1).set(10, 20, 30, 255);
    GI_CHECK_EQ(image.save(kWideName), 1);
    G_Image back(kWideName);
    GI_CHECK_EQ(back.width(), 3);
    GI_CHECK_EQ(back.height(), 2);
    GI_CHECK_EQ(static_cast<int>(back(2, 1).m_uRed), 10);
    GI_CHECK_EQ(static_cast<int>(back(2, 1).m_uBlue), 30);
    back.construct(kWideName);
    GI_CHECK(back.isConstructed());
    GI_CHECK_EQ(_wremove(kWideName), 0);

    // The same name, gone: the support library's error names it in UTF-8.
    std::string const missing = messageOf<R_FileException>([] { G_Image gone(kWideName); });
    GI_CHECK_EQ(missing.compare(0, 18 + sizeof kUtf8Name, std::string("Cannot open file \"") + kUtf8Name + "\""), 0);
    // A name without a known ending: the format error shows the whole name in UTF-8.
    GI_CHECK_EQ(messageOf<G_ImageException_UnknownImageFormat>([] { G_Image(L"\u00e9t\u00e9.xyz"); }),
        std::string("Unknown Image format \"\xc3\xa9t\xc3\xa9.xyz\""));
    GI_CHECK_EQ(messageOf<G_ImageException_UnknownImageFormat>([] { G_Image(3, 2).save(L"\u4e2d.jpg"); }),
        std::string("Unknown Image format \"!=TGA(G_Image::saveBuffer())\""));
    // A file name too long for any message still finds its ending.
    std::wstring longName(3000, L'\u4e2d');
    longName += L".tga";
    std::string const tooLong = messageOf<R_FileException>([&] { G_Image(longName.c_str()); });
    GI_CHECK_EQ(tooLong.compare(0, 21, "Cannot open file \"\xe4\xb8\xad"), 0);
    GI_CHECK(tooLong.size() < R_Exception::MESSAGE_CAPACITY);
}
#endif

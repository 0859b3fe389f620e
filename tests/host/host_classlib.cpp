// A host built with Microsoft's class library: that library's header comes first, as it asks
// (here a stand-in with its guard and class names, classlib/afx.h), then the image library's.
// Its own CObject, CException and CRuntimeClass keep their names and meaning, its own errors
// work as before, and the image library's errors are caught as R_Exception* or any class
// below it, never as the class library's CException*.
#include "classlib/afx.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"
#include "common/check.h"

namespace {

// m_pNextClass is a member of the class library's record only.
static_assert(std::is_same<decltype(&CRuntimeClass::m_pNextClass), CRuntimeClass * CRuntimeClass::*>::value,
    "CRuntimeClass is the class library's");
static_assert(!std::is_base_of<CException, R_Exception>::value && !std::is_base_of<CObject, R_Exception>::value,
    "the library's errors are not the class library's");
static_assert(std::is_base_of<gi_classlib::CException, G_ImageException_UnknownImageFormat>::value,
    "the library's errors derive from its own roots");

// An error of the host's own, made and let go as the class library has it.
class HostError : public CException {
public:
    static bool& gone()
    {
        static bool flag = false;
        return flag;
    }
    ~HostError() override { gone() = true; }
};

} // namespace

GI_TEST(ClassLibrary_TheHostsOwnErrorsWorkBeside)
{
    HostError::gone() = false;
    try {
        throw new HostError;
    } catch (CException* error) {
        error->Delete();
    }
    GI_CHECK(HostError::gone());
}

GI_TEST(ClassLibrary_TheLibrarysErrorsAreCaughtAsItsOwnClasses)
{
    char const* takenBy = "nothing";
    R_Exception* first = nullptr;
    try {
        G_Image::determineImageFormat("picture.xyz");
    } catch (CException*) {
        takenBy = "the class library's CException";
    } catch (G_ImageException* error) {
        takenBy = "G_ImageException";
        first = error;
    }
    GI_CHECK_EQ(std::string(takenBy), std::string("G_ImageException"));
    if (!GI_CHECK(first != nullptr))
        return;
    GI_CHECK_EQ(std::string(first->getErrorMessage()), std::string("Unknown Image format \"picture.xyz\""));
    char text[16];
    GI_CHECK_EQ(first->GetErrorMessage(text, sizeof text), 1);
    GI_CHECK_EQ(std::string(text), std::string("Unknown Image f"));
    GI_CHECK_EQ(std::string(first->GetRuntimeClass()->m_lpszClassName), std::string("R_Exception"));

    // The class library's habit: let go with Delete(), which leaves the library's instance,
    // so the next error of the class arrives in it.
    first->Delete();
    try {
        G_Image image(G_Image::Format(1), nullptr, 0);
    } catch (R_Exception* error) {
        GI_CHECK(error == first);
        GI_CHECK_EQ(std::string(error->getErrorMessage()), std::string("Unknown Image format \"\""));
    }

    // A decoder error from the image library's DLL and a file error from the support
    // library's, each caught as the root of the tree.
    std::string messages;
    char bytes[3] = {1, 2, 3};
    try {
        G_Image image(G_Image::TGA, bytes, 3);
    } catch (R_Exception* error) {
        messages += error->getErrorMessage();
    }
    try {
        G_Image image("no such folder/picture.tga");
    } catch (R_FileException* error) {
        messages += "; ";
        messages += error->getErrorMessage();
    }
    GI_CHECK_EQ(messages.compare(0, 29, "Failed to decode TGA image: \""), 0);
    GI_CHECK(messages.find("; Cannot open file \"no such folder/picture.tga\": ") != std::string::npos);
}

int main()
{
    return gi_check::runAll();
}

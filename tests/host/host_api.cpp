// Every function and static member that the public headers declare, reached by the host:
// the other cases call most of them; this one takes the address of each, the protected
// members through a derived class as a host's own image class would. The host program thus
// imports the whole interface, and the import check of the Windows builds (check-imports.sh)
// finds each import in the export tables of the DLLs.
#include "G_Color.h"
#include "G_FColor.h"
#include "G_Image.h"
#include "G_ImageException.h"
#include "PL_ClassLib.h"
#include "PL_Text.h"
#include "R_ErrorInstances.h"
#include "R_Exception.h"
#include "R_File.h"
#include "R_Init.h"
#include "R_Memory.h"
#include "R_MemoryFile.h"
#include "R_STR.h"
#include "R_Trace.h"
#include "common/check.h"

#include <new>
#include <string>

namespace {

// Raised once per reach() call, from the test below and from the reachProtected() helpers alike.
// The first test compares it with a minimum at its end, so a run that skipped a block of calls
// would show.
int reached = 0;

// The address is stored where the compiler must keep it, so that the reference to the
// imported name stays in the program (a test against null would be folded away: no
// function has a null address).
template <typename T> void reach(T address)
{
    // Each distinct type T gets its own slot, so two functions of the same signature share one and
    // the later address overwrites the earlier. That does no harm, because the slot is never read
    // back; maybe_unused keeps the compiler quiet about it.
    [[maybe_unused]] static T volatile kept;
    // A write to a volatile object counts as a visible effect, so the compiler may not drop it
    // even though a later call overwrites the value.
    kept = address;
    ++reached;
}

// The protected members, named through a class of the host's own.
struct HostImage : G_Image {
    // C++ lets a derived class form a pointer to a protected member only through its own name, so
    // &G_Image::loadTGA would be refused here while &HostImage::loadTGA compiles. The function is
    // static, so no HostImage has to be built to call it.
    static void reachProtected()
    {
        reach(&HostImage::initializeMembers);
        reach(&HostImage::loadBuffer);
        reach(&HostImage::loadTGA);
        reach(&HostImage::saveBufferTGA);
        reach(&HostImage::loadPCX);
        reach(&HostImage::loadSCX);
        reach(&HostImage::loadJPG);
        // loadDDS has two overloads, and the cast picks one by its exact signature. The cast names
        // G_Image although the member is found through HostImage, because a pointer to an
        // inherited member keeps the type of the class that declares it.
        reach(static_cast<void (G_Image::*)(char*, int)>(&HostImage::loadDDS));
        reach(static_cast<void (G_Image::*)(R_MemoryFile&, int)>(&HostImage::loadDDS));
        reach(&HostImage::loadPNG);
        reach(&HostImage::saveBufferPNG);
        reach(&HostImage::loadBMP);
        reach(&HostImage::saveBufferBMP);
        reach(&HostImage::loadGIF);
        reach(&HostImage::decompressDDS);
        reach(&HostImage::makeDIB);
    }
};

struct HostColor : G_FColor {
    static void reachProtected() { reach(&HostColor::m_clampRange); }
};

struct HostError : R_Exception {
    static void reachProtected()
    {
        reach(&HostError::setError);
        // Operators new and delete of a class are static members even without the keyword, so
        // their addresses are plain function pointers and not pointers to members. The cast
        // selects the form that takes just the size.
        reach(static_cast<void* (*)(std::size_t)>(&HostError::operator new));
        reach(static_cast<void* (*)(std::size_t)>(&HostError::operator new[]));
        reach(static_cast<void (*)(void*)>(&HostError::operator delete));
        reach(static_cast<void (*)(void*)>(&HostError::operator delete[]));
    }
};

} // namespace

// Works mostly at build time: a declaration that is renamed, removed or given other parameters
// stops this test from compiling or linking. At run time it checks the count of calls, then builds
// and destroys a few objects, since constructors and destructors have no address to take.
GI_TEST(Api_EveryDeclarationIsReachable)
{
    // G_Color.h
    reach(static_cast<void (G_Color::*)(unsigned char, unsigned char, unsigned char, unsigned char)>(&G_Color::set));
    reach(static_cast<void (G_Color::*)(unsigned char, unsigned char, unsigned char)>(&G_Color::set));
    reach(&G_Color::setAlpha);
    // A name passed without a cast must have a single overload, or T cannot be deduced. If a
    // second overload is added to such a member, its line here needs a cast, and the new overload
    // needs a line of its own.
    reach(&G_Color::operator+=);
    reach(&G_Color::operator-=);
    reach(static_cast<G_Color& (G_Color::*)(G_Color const&)>(&G_Color::operator*=));
    reach(static_cast<G_Color& (G_Color::*)(float const&)>(&G_Color::operator*=));
    reach(&G_Color::operator/=);
    reach(static_cast<G_Color& (G_Color::*)(G_Color const&)>(&G_Color::operator=));
    reach(static_cast<G_Color& (G_Color::*)(M_Vector3Template<float> const&)>(&G_Color::operator=));
    reach(static_cast<G_Color& (G_Color::*)(M_Vector4Template<float> const&)>(&G_Color::operator=));
    reach(static_cast<G_Color& (G_Color::*)(G_FColor const&)>(&G_Color::operator=));
    reach(&G_Color::interpolate);
    reach(&G_Color::bilinear);

    // G_FColor.h
    reach(&G_FColor::RGBtoHSV);
    reach(&G_FColor::HSVtoRGB);
    reach(&G_FColor::RGBtoYIQ);
    reach(&G_FColor::YIQtoRGB);
    HostColor::reachProtected();

    // G_Image.h
    reach(&G_Image::operator=);
    // Default arguments are not part of a function's type, so each cast has to spell out the full
    // parameter list, as in the pair that differs only by the trailing bool.
    reach(static_cast<void (G_Image::*)()>(&G_Image::construct));
    reach(static_cast<void (G_Image::*)(unsigned, unsigned)>(&G_Image::construct));
    reach(static_cast<void (G_Image::*)(G_Image const&)>(&G_Image::construct));
    reach(static_cast<void (G_Image::*)(char const*)>(&G_Image::construct));
    reach(static_cast<void (G_Image::*)(G_Image::Format, char*, int)>(&G_Image::construct));
    reach(static_cast<void (G_Image::*)(G_Image::Format, R_MemoryFile&, int)>(&G_Image::construct));
    reach(static_cast<void (G_Image::*)(G_Image const&, bool)>(&G_Image::construct));
    reach(static_cast<void (G_Image::*)(HBITMAP)>(&G_Image::construct));
    reach(static_cast<void (G_Image::*)(G_Image&, unsigned, unsigned, float)>(&G_Image::construct));
    reach(&G_Image::destruct);
    reach(&G_Image::clear);
    reach(&G_Image::isConstructed);
    reach(&G_Image::width);
    reach(&G_Image::height);
    reach(&G_Image::containsAlphaChannel);
    reach(&G_Image::getImageData);
    reach(&G_Image::operator G_Color*);
    reach(&G_Image::operator[]);
    reach(&G_Image::operator());
    reach(&G_Image::getDdsFormatData);
    reach(&G_Image::getDdsFormatSize);
    reach(&G_Image::isDdsFormat);
    reach(&G_Image::allocateImageData);
    reach(&G_Image::allocateMemory);
    reach(&G_Image::releaseMemory);
    reach(&G_Image::determineImageFormat);
    reach(&G_Image::saveBuffer);
    // The const belongs to the member's type: without it in the cast, no overload of save would
    // match.
    reach(static_cast<int (G_Image::*)(char const*) const>(&G_Image::save));
#if defined(_WIN32)
    reach(static_cast<void (G_Image::*)(wchar_t const*)>(&G_Image::construct));
    reach(static_cast<int (G_Image::*)(wchar_t const*) const>(&G_Image::save));
#endif
    reach(static_cast<void* (*)(std::size_t)>(&G_Image::operator new));
    reach(static_cast<void* (*)(std::size_t)>(&G_Image::operator new[]));
    // From C++17 on, noexcept is part of a function's type, so these casts also demand that the
    // operators are declared noexcept. The casts in HostError leave it out and would accept either
    // kind.
    reach(static_cast<void* (*)(std::size_t, std::nothrow_t const&) noexcept>(&G_Image::operator new));
    reach(static_cast<void* (*)(std::size_t, std::nothrow_t const&) noexcept>(&G_Image::operator new[]));
    reach(static_cast<void (*)(void*) noexcept>(&G_Image::operator delete));
    reach(static_cast<void (*)(void*) noexcept>(&G_Image::operator delete[]));
    // The nothrow forms of delete are what the compiler calls when a constructor throws inside a
    // new (std::nothrow) expression.
    reach(static_cast<void (*)(void*, std::nothrow_t const&) noexcept>(&G_Image::operator delete));
    reach(static_cast<void (*)(void*, std::nothrow_t const&) noexcept>(&G_Image::operator delete[]));
    reach(&G_Image::getDIB);
    reach(&G_Image::copy);
    reach(&G_Image::copyWithScale);
    reach(&G_Image::areaSample);
    reach(&G_Image::setJpegWarningRoutine);
    reach(&G_Image::getJpegWarningRoutine);
    reach(&G_Image::showJpegWarningBox);
    HostImage::reachProtected();

    // G_ImageException.h
    reach(&R_MemoryException_Allocation::raise);
    reach(&G_ImageException_UnknownImageFormat::raise);
    reach(&G_ImageLoaderException_DDSDecode::raise);
    reach(&G_ImageLoaderException_JPGDecode::raise);
    reach(&G_ImageLoaderException_PCXDecode::raise);
    reach(&G_ImageLoaderException_SCXDecode::raise);
    reach(&G_ImageLoaderException_TGADecode::raise);
    reach(&G_ImageLoaderException_PNGDecode::raise);
    reach(&G_ImageException_TGAEncode::raise);

    // PL_ClassLib.h and R_Exception.h
    reach(&CRuntimeClass::IsDerivedFrom);
    reach(&CObject::GetRuntimeClass);
    reach(&CObject::Serialize);
    reach(&CObject::AssertValid);
    reach(&CObject::Dump);
    reach(&CObject::IsKindOf);
    reach(&CObject::classCObject);
    reach(&CException::GetRuntimeClass);
    reach(&CException::GetErrorMessage);
    reach(&CException::ReportError);
    reach(&CException::Delete);
    reach(&CException::classCException);
    reach(&R_Exception::operator=);
    reach(&R_Exception::GetRuntimeClass);
    reach(&R_Exception::GetErrorMessage);
    reach(&R_Exception::getErrorMessage);
    reach(&R_Exception::classR_Exception);
    reach(&R_FileException::raise);
    HostError::reachProtected();
    reach(&R_ErrorInstances::instance);
    reach(&R_ErrorInstances::count);

    // The support library's other headers.
    reach(static_cast<unsigned (R_File::*)(char const*)>(&R_File::size));
    reach(static_cast<char* (R_File::*)(char const*, unsigned)>(&R_File::load));
    reach(&R_File::free);
    reach(static_cast<int (R_File::*)(char const*, void const*, unsigned)>(&R_File::save));
#if defined(_WIN32)
    reach(static_cast<unsigned (R_File::*)(wchar_t const*)>(&R_File::size));
    reach(static_cast<char* (R_File::*)(wchar_t const*, unsigned)>(&R_File::load));
    reach(static_cast<int (R_File::*)(wchar_t const*, void const*, unsigned)>(&R_File::save));
    reach(&R_File::sizeWide);
    reach(&R_File::loadWide);
    reach(&R_File::saveWide);
    reach(&PL_toUtf8);
#endif
    reach(&File);
    reach(&R_Memory::copy);
    reach(&R_Memory::set);
    reach(&R_Memory::sm_iNewCount);
    reach(&R_Memory::sm_iDeleteCount);
    reach(&R_MemoryFile::read);
    reach(&R_MemoryFile::size);
    reach(&R_MemoryFile::position);
    reach(&R_MemoryFile::remaining);
    reach(&R_STR);
    reach(&R_Trace::record);
    reach(&R_Trace::clear);
    reach(&R_Trace::count);
    reach(&R_Trace::entry);
    reach(&R_Trace::dropped);
    // A lower bound and not the exact number, because the Windows branches add calls: 132 are made
    // elsewhere and 141 on Windows. Adding a declaration therefore needs no change here.
    GI_CHECK(reached > 100);

    // What cannot have its address taken is called: the constructors and destructors.
    {
        // The block ends the lives of these objects before the test goes on, in reverse order of
        // declaration, which is how their destructors are called. The orvane object is built first
        // and destroyed last, around all the others.
        R_OrvaneInit orvane;
        M_MathInit math;
        // Declared before the memory file that is given its address, so the byte outlives that
        // file.
        char byte = 7;
        R_MemoryFile file(&byte, 1);
        GI_CHECK_EQ(file.size(), 1);
        R_File files;
        // A local R_File must be a different object from the one that File refers to.
        GI_CHECK(&files != File);
        R_ErrorInstances instances;
    }
    // The copy fills indexes 0 to 2 and index 3 holds the zero that ends the text; without it
    // std::string would read past the four bytes.
    char copied[4] = {};
    R_Memory::copy(copied, "abc", 3);
    R_Memory::set(copied + 3, 0, 1);
    GI_CHECK_EQ(std::string(copied), std::string(R_STR("%s", "abc")));
}

namespace {

// Uses setError() as a host's own error class would, from its constructor; the format and its
// argument give the message "host 7".
struct HostException : R_Exception {
    HostException() { setError("host %d", 7); }
};

// Returns a std::string and not the library's own result, so the text still stands after the
// temporary error object passed in is gone.
template <typename E> std::string messageOf(E const& error)
{
    return error.getErrorMessage();
}

} // namespace

// Every constructor of the public classes, called by the host.
GI_TEST(Api_EveryConstructorIsCallable)
{
    G_Image empty;
    G_Image sized(3, 2);
    G_Image copied(sized);
    // The 18 bytes of a TGA header followed by four bytes of pixels, one for each pixel of the 2
    // by 2 image that the checks below expect.
    char tga[18 + 4] = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0, 1, 2, 3, 4};
    G_Image fromBuffer(G_Image::TGA, tga, static_cast<int>(sizeof tga));
    // Reads the same 22 bytes as the buffer constructor above, so both ways in are tried on equal
    // input.
    R_MemoryFile file(tga, static_cast<int>(sizeof tga));
    G_Image fromFile(G_Image::TGA, file, static_cast<int>(sizeof tga));
    G_Image notDecompressed(fromBuffer, false);
    // Doubles both sides of the 3 by 2 source, so a width of 6 tells a scaled image from a plain
    // copy.
    G_Image scaled(sized, 6, 4, 1.0f);
    // A round trip through a bitmap handle: the width of 3 has to survive the way out and back.
    G_Image fromBitmap(sized.getDIB());
    GI_CHECK_EQ(fromBuffer.width(), 2);
    GI_CHECK_EQ(fromFile.height(), 2);
    GI_CHECK_EQ(notDecompressed.width(), 2);
    GI_CHECK_EQ(scaled.width(), 6);
    GI_CHECK_EQ(fromBitmap.width(), 3);
    // An empty image may report either state, but one that calls itself constructed must have no
    // pixel data.
    GI_CHECK(!empty.isConstructed() || empty.getImageData() == nullptr);
    GI_CHECK_EQ(copied.height(), 2);

    G_Color colors[] = {G_Color(), G_Color(1, 2, 3, 4), G_Color(M_Vector3Template<float>(1.5f, 2.5f, 3.5f)),
        G_Color(M_Vector4Template<float>(1.5f, 2.5f, 3.5f, 4.5f)), G_Color(G_FColor(9.0f, 8.0f, 7.0f, 6.0f))};
    // Index 4 is the colour made from G_FColor. Its red of 9.0f must arrive as 9, so the
    // conversion does not stretch a 0 to 1 range over the byte.
    GI_CHECK_EQ(colors[4].m_uRed, 9);

    // The message each constructor gives its object.
    struct Made {
        // An owned copy, while the expected text beside it is a literal that lives as long as the
        // program.
        std::string message;
        char const* expected;
    };
    // The errors are built and never thrown. A constructor given a name puts it in quotes in the
    // message. Among those called without arguments, the allocation, JPG and SCX errors still
    // carry a text, and the others must give an empty one.
    Made const made[] = {
        {messageOf(R_MemoryException_Allocation()), "Out of system memory resources"},
        {messageOf(G_ImageException_UnknownImageFormat("a")), "Unknown Image format \"a\""},
        {messageOf(G_ImageLoaderException_DDSDecode("b")), "Failed to decode DDS image: \"b\""},
        {messageOf(G_ImageLoaderException_JPGDecode("c")), "Failed to decode JPG image: \"c\""},
        {messageOf(G_ImageLoaderException_PCXDecode("d")), "Failed to decode PCX image: \"d\""},
        {messageOf(G_ImageLoaderException_TGADecode("e")), "Failed to decode TGA image: \"e\""},
        {messageOf(G_ImageLoaderException_PNGDecode("g")), "Failed to decode PNG image: \"g\""},
        {messageOf(G_ImageException_TGAEncode("f")), "Failed to encode TGA image: \"f\""},
        {messageOf(R_FileException("Cannot", "x", "y")), "Cannot \"x\": y"},
        {messageOf(G_ImageLoaderException_JPGDecode()), "Failed to decode JPG image"},
        {messageOf(G_ImageLoaderException_SCXDecode()), "Failed to decode SCX image"},
        {messageOf(G_ImageException_UnknownImageFormat()), ""},
        {messageOf(G_ImageLoaderException_DDSDecode()), ""},
        {messageOf(G_ImageLoaderException_PCXDecode()), ""},
        {messageOf(G_ImageLoaderException_TGADecode()), ""},
        {messageOf(G_ImageLoaderException_PNGDecode()), ""},
        {messageOf(G_ImageException_TGAEncode()), ""},
        {messageOf(R_FileException()), ""},
    };
    // The literal is wrapped in std::string so that the check compares two strings of the same
    // type by their contents.
    for (Made const& m : made)
        GI_CHECK_EQ(m.message, std::string(m.expected));
    HostException own;
    GI_CHECK_EQ(messageOf(own), std::string("host 7"));
    // The message must survive the copy constructor and then the assignment over an object that
    // already holds one; the check after both sees the final state.
    HostException copy(own);
    copy = own;
    GI_CHECK_EQ(messageOf(copy), std::string("host 7"));
}

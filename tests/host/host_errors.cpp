// Every error class raised inside the DLLs and caught by the host as a pointer to the class
// and to each of its bases, with the virtual operations called through the base.
#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "G_Image.h"
#include "G_ImageException.h"
#include "R_Exception.h"
#include "R_MemoryFile.h"
#include "common/check.h"

namespace {

// Whether the operator that delete, or new, of a T calls is open to a host: never for the
// error classes, whose instances belong to the library.
template <typename T, typename = void> struct Deletable : std::false_type {
};
template <typename T> struct Deletable<T, decltype(T::operator delete(static_cast<void*>(nullptr)))> : std::true_type {
};
template <typename T, typename = void> struct Newable : std::false_type {
};
template <typename T> struct Newable<T, decltype(void(T::operator new(std::size_t(1))))> : std::true_type {
};

static_assert(!Deletable<R_Exception>::value && !Deletable<R_FileException>::value
        && !Deletable<G_ImageException>::value && !Deletable<G_ImageLoaderException_TGADecode>::value
        && !Deletable<R_MemoryException_Allocation>::value,
    "delete of a caught error does not compile");
static_assert(!Newable<R_FileException>::value && !Newable<G_ImageLoaderException_SCXDecode>::value,
    "an error is never made with new");
static_assert(Deletable<G_Image>::value && Newable<G_Image>::value, "images are made with new and deleted");

// What a raise, caught as a pointer to T, gave: the pointer, or null when the catch did not
// take it (the error then went on to the catch-all behind).
template <typename T> void const* caughtAs(void (*raise)())
{
    try {
        raise();
    } catch (T* error) {
        return error;
    } catch (...) {
    }
    return nullptr;
}

// Catches as T and as every other class of the tree: exactly T and the bases of E take it,
// always the same object, the library's one instance of E.
template <typename E, typename T> void checkCatch(void (*raise)(), void const* instance, char const* type)
{
    void const* caught = caughtAs<T>(raise);
    if (std::is_base_of<T, E>::value || std::is_same<T, void>::value) {
        if (!GI_CHECK(caught == instance))
            std::printf("  %s as %s\n", typeid(E).name(), type);
    } else if (!GI_CHECK(caught == nullptr)) {
        std::printf("  %s taken by a catch of %s\n", typeid(E).name(), type);
    }
}

template <typename E> void checkRaise(void (*raise)(), char const* expectedMessage)
{
    E* instance = nullptr;
    try {
        raise();
    } catch (E* error) {
        instance = error;
    }
    if (!GI_CHECK(instance != nullptr))
        return;

    // The virtual operations, called through the root of the tree.
    R_Exception* error = instance;
    std::string const message = error->getErrorMessage();
    if (!GI_CHECK_EQ(message.compare(0, std::strlen(expectedMessage), expectedMessage), 0))
        std::printf("  message \"%s\"\n", message.c_str());
    char cut[8];
    GI_CHECK_EQ(static_cast<CException*>(error)->GetErrorMessage(cut, sizeof cut, nullptr), 1);
    GI_CHECK_EQ(std::string(cut), message.substr(0, sizeof cut - 1));
    GI_CHECK_EQ(std::string(error->GetRuntimeClass()->m_lpszClassName), std::string("R_Exception"));
    GI_CHECK(error->IsKindOf(&CException::classCException));
    GI_CHECK(dynamic_cast<E*>(static_cast<CObject*>(error)) == instance);
    GI_CHECK(typeid(*static_cast<CObject*>(error)) == typeid(E));

    // The class library's way of letting go does nothing: the instance stays, and the next
    // raise of the class arrives in it.
    instance->Delete();
    GI_CHECK(caughtAs<E>(raise) == instance);
    GI_CHECK_EQ(std::string(instance->getErrorMessage()), message);

    checkCatch<E, E>(raise, instance, "itself");
    checkCatch<E, G_ImageLoaderException>(raise, instance, "G_ImageLoaderException");
    checkCatch<E, G_ImageException>(raise, instance, "G_ImageException");
    checkCatch<E, R_MemoryException>(raise, instance, "R_MemoryException");
    checkCatch<E, R_FileException>(raise, instance, "R_FileException");
    checkCatch<E, R_Exception>(raise, instance, "R_Exception");
    checkCatch<E, CException>(raise, instance, "CException");
    checkCatch<E, CObject>(raise, instance, "CObject");
    checkCatch<E, void>(raise, instance, "void");
    checkCatch<E, G_ImageLoaderException_TGADecode>(raise, instance, "G_ImageLoaderException_TGADecode");
    checkCatch<E, G_ImageException_UnknownImageFormat>(raise, instance, "G_ImageException_UnknownImageFormat");
}

// Loads bytes that are not a file of the format.
template <G_Image::Format format> void loadGarbage()
{
    char bytes[] = "XXXX not an image file";
    G_Image image(format, bytes, static_cast<int>(sizeof bytes));
}

} // namespace

GI_TEST(Errors_CaughtAsTheirClassAndEveryBase)
{
    checkRaise<R_MemoryException_Allocation>([] { G_Image::allocateImageData(-1); }, "Out of system memory resources");
    checkRaise<G_ImageException_UnknownImageFormat>(
        [] { G_Image::determineImageFormat("picture.xyz"); }, "Unknown Image format \"picture.xyz\"");
    checkRaise<G_ImageLoaderException_DDSDecode>(loadGarbage<G_Image::DDS>, "Failed to decode DDS image: \"");
    checkRaise<G_ImageLoaderException_JPGDecode>(loadGarbage<G_Image::JPG>, "Failed to decode JPG image");
    checkRaise<G_ImageLoaderException_PCXDecode>(loadGarbage<G_Image::PCX>, "Failed to decode PCX image: \"");
    checkRaise<G_ImageLoaderException_BMPDecode>(loadGarbage<G_Image::BMP>, "Failed to decode BMP image: \"");
    checkRaise<G_ImageLoaderException_GIFDecode>(loadGarbage<G_Image::GIF>, "Failed to decode GIF image: \"");
    checkRaise<G_ImageLoaderException_SCXDecode>(loadGarbage<G_Image::SCX>, "Failed to decode SCX image");
    checkRaise<G_ImageLoaderException_PNGDecode>(loadGarbage<G_Image::PNG>, "Failed to decode PNG image: \"");
    checkRaise<G_ImageLoaderException_TGADecode>(
        [] {
            char bytes[3] = {1, 2, 3};
            G_Image image(G_Image::TGA, bytes, 3);
        },
        "Failed to decode TGA image: \"");
    checkRaise<G_ImageException_TGAEncode>(
        [] {
            G_Image wide(65536, 1);
            int size = 0;
            wide.saveBuffer(G_Image::TGA, size);
        },
        "Failed to encode TGA image: \"");
    // The support library's file error, from its own DLL.
    checkRaise<R_FileException>(
        [] { G_Image image("no such folder/picture.tga"); }, "Cannot open file \"no such folder/picture.tga\": ");
    checkRaise<R_FileException>(
        [] {
            char byte = 0;
            R_MemoryFile file(&byte, 1);
            file.read(&byte, 2);
        },
        "");
}

// A host may build an error itself and raise it through the library's raise, which throws
// the library's instance.
GI_TEST(Errors_BuiltByTheHostAndRaisedByTheLibrary)
{
    checkRaise<G_ImageLoaderException_PCXDecode>([] { G_ImageLoaderException_PCXDecode("from the host").raise(); },
        "Failed to decode PCX image: \"from the host\"");
    checkRaise<G_ImageException_TGAEncode>([] { G_ImageException_TGAEncode().raise(); }, "");
    checkRaise<R_FileException>(
        [] { R_FileException("Cannot frob", "x.tga", "No reason").raise(); }, "Cannot frob \"x.tga\": No reason");
}

// A failed load leaves the image not constructed, and the next raise of the same class
// overwrites the message in the same instance.
GI_TEST(Errors_LeaveTheImageNotConstructedAndReuseTheInstance)
{
    G_Image image(4, 4);
    R_Exception* first = nullptr;
    try {
        image.construct("first.xyz");
    } catch (G_ImageException_UnknownImageFormat* error) {
        first = error;
    }
    GI_CHECK(first != nullptr);
    GI_CHECK(!image.isConstructed());
    GI_CHECK(image.getImageData() == nullptr);
    try {
        G_Image::determineImageFormat("second.xyz");
    } catch (G_ImageException_UnknownImageFormat* error) {
        GI_CHECK(error == first);
        GI_CHECK_EQ(std::string(error->getErrorMessage()), std::string("Unknown Image format \"second.xyz\""));
    }
}

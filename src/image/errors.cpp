// Each raisable class keeps one instance per thread, built at the first raise of the class on
// that thread and given back when the thread ends (R_ErrorInstances.h). The module's record of
// them is a function-local static made at the module's first raise: at unload it gives back
// the instances of the threads still running, in the reverse order of their first raises,
// where the module's instances have always gone, before the module's earlier static objects.
#include "G_ImageException.h"
#include "R_ErrorInstances.h"

namespace {

R_ErrorInstances& errorInstances()
{
    static R_ErrorInstances instances;
    return instances;
}

// The error thrown, as it stands, when a thread's instance of a class cannot be had: that
// memory ran out. Made only then and never written again, so that any thread may read it.
R_MemoryException_Allocation& outOfMemory()
{
    static R_MemoryException_Allocation error;
    return error;
}

} // namespace

// The raise of a class: one line for every class, a new one included.
#define G_DEFINE_RAISE(Class)                                                                                          \
    void Class::raise()                                                                                                \
    {                                                                                                                  \
        R_raiseOnThisThread(errorInstances(), *this, outOfMemory);                                                     \
    }

R_MemoryException_Allocation::R_MemoryException_Allocation()
{
    setError("Out of system memory resources");
}
G_DEFINE_RAISE(R_MemoryException_Allocation)

G_ImageException_UnknownImageFormat::G_ImageException_UnknownImageFormat() = default;
G_ImageException_UnknownImageFormat::G_ImageException_UnknownImageFormat(char const* detail)
{
    setError("Unknown Image format \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageException_UnknownImageFormat)

G_ImageLoaderException_DDSDecode::G_ImageLoaderException_DDSDecode() = default;
G_ImageLoaderException_DDSDecode::G_ImageLoaderException_DDSDecode(char const* detail)
{
    setError("Failed to decode DDS image: \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageLoaderException_DDSDecode)

G_ImageLoaderException_JPGDecode::G_ImageLoaderException_JPGDecode()
{
    setError("Failed to decode JPG image");
}
G_ImageLoaderException_JPGDecode::G_ImageLoaderException_JPGDecode(char const* detail)
{
    setError("Failed to decode JPG image: \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageLoaderException_JPGDecode)

G_ImageLoaderException_PCXDecode::G_ImageLoaderException_PCXDecode() = default;
G_ImageLoaderException_PCXDecode::G_ImageLoaderException_PCXDecode(char const* detail)
{
    setError("Failed to decode PCX image: \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageLoaderException_PCXDecode)

G_ImageLoaderException_SCXDecode::G_ImageLoaderException_SCXDecode()
{
    setError("Failed to decode SCX image");
}
G_DEFINE_RAISE(G_ImageLoaderException_SCXDecode)

G_ImageLoaderException_TGADecode::G_ImageLoaderException_TGADecode() = default;
G_ImageLoaderException_TGADecode::G_ImageLoaderException_TGADecode(char const* detail)
{
    setError("Failed to decode TGA image: \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageLoaderException_TGADecode)

G_ImageLoaderException_BMPDecode::G_ImageLoaderException_BMPDecode() = default;
G_ImageLoaderException_BMPDecode::G_ImageLoaderException_BMPDecode(char const* detail)
{
    setError("Failed to decode BMP image: \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageLoaderException_BMPDecode)

G_ImageLoaderException_GIFDecode::G_ImageLoaderException_GIFDecode() = default;
G_ImageLoaderException_GIFDecode::G_ImageLoaderException_GIFDecode(char const* detail)
{
    setError("Failed to decode GIF image: \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageLoaderException_GIFDecode)

G_ImageLoaderException_PNGDecode::G_ImageLoaderException_PNGDecode() = default;
G_ImageLoaderException_PNGDecode::G_ImageLoaderException_PNGDecode(char const* detail)
{
    setError("Failed to decode PNG image: \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageLoaderException_PNGDecode)

G_ImageException_TGAEncode::G_ImageException_TGAEncode() = default;
G_ImageException_TGAEncode::G_ImageException_TGAEncode(char const* detail)
{
    setError("Failed to encode TGA image: \"%s\"", detail);
}
G_DEFINE_RAISE(G_ImageException_TGAEncode)

// G_Image: the image of the library, a rectangle of 32-bit G_Color pixels.
#pragma once

#include <cstddef>
#include <new>

#include "G_Color.h"
#include "G_Export.h"
#include "G_FColor.h"
#include "M_Math.h"
#include "PL_Windows.h"
#include "R_Exception.h"
#include "R_Memory.h"
#include "R_MemoryFile.h"

namespace gi {
struct DecodedImage;
}

// An image holds either a pixel array (width x height pixels, row 0 at the top, pixel
// (x, y) at element y * width + x) or the raw bytes of a DDS file, never both. Every
// constructor has a construct operation with the same arguments that rebuilds the image in
// place; a failed load leaves it not constructed. Errors arrive as pointers to the
// library's error objects (G_ImageException.h).
//
// Threads: any number of host threads may use the library at once, and each gets exactly
// what it would get alone. Different images may be used from different threads in every
// way. One image may be used from several threads at once only for reading: its accessors
// and pixels, copies, rescalings and decompressions made from it, saving it, areaSample; not
// while any thread changes it (construct, destruct, clear, writing pixels, copy or
// copyWithScale into it, getDIB, which makes and keeps its bitmap). Each thread catches its
// own error objects. The module-wide settings (setPixelLimit, setThreadCount,
// setJpegWarningRoutine) are read whole by every thread, but a host sets them at start-up
// and must not change them while other threads load or rescale: a call under way may follow
// the old setting or the new one.
//
// The members are packed with no gaps, as hosts built against the library rely on.
#pragma pack(push, 1)
class G_API G_Image {
public:
    // File formats; the values 1 and 6 are unassigned. Passed as a 32-bit value: the fixed
    // underlying type makes every int a valid Format, so a host's unassigned value reaches
    // the library's refusal instead of being undefined.
    enum Format : int { TGA = 0, SCX = 2, PCX = 3, JPG = 4, DDS = 5, PNG = 6, BMP = 7, GIF = 8 };

    // ---- store and lifecycle ----
    G_Image();
    G_Image(unsigned int width, unsigned int height);
    G_Image(G_Image const& source);
    virtual ~G_Image();

    G_Image& operator=(G_Image const& source);

    // A constructed empty image.
    void construct();
    // width x height opaque black pixels.
    void construct(unsigned int width, unsigned int height);
    // A deep copy: pixels or raw DDS data, and the alpha flag; never the bitmap.
    void construct(G_Image const& source);

    // Gives back everything; the image is then empty and not constructed.
    void destruct();
    // Sets every byte of the pixel array to 0 (transparent black).
    void clear();

    bool isConstructed() const { return m_bConstructed; }
    int width() const { return m_iWidth; }
    int height() const { return m_iHeight; }
    bool containsAlphaChannel() const { return m_bAlphaChannel; }
    G_Color* getImageData() const { return m_pImageData; }
    operator G_Color*() const { return m_pImageData; }
    // Neither checks the index nor the presence of a pixel array.
    G_Color& operator[](int i) const { return m_pImageData[i]; }
    G_Color& operator()(int x, int y) const { return m_pImageData[y * m_iWidth + x]; }
    void* getDdsFormatData() const { return m_pDdsFormatData; }
    unsigned int getDdsFormatSize() const { return m_uDdsFormatSize; }
    bool isDdsFormat() const { return m_pDdsFormatData != nullptr; }

    // The counted memory of the library: pixel arrays (every pixel opaque black) and byte
    // buffers, counted in R_Memory::sm_iNewCount and sm_iDeleteCount. A count below zero, or
    // one whose bytes do not fit the address range, is refused with
    // R_MemoryException_Allocation, as is a block that cannot be had. Give every block back
    // with releaseMemory (null does nothing), once: a buffer from saveBuffer too.
    static G_Color* allocateImageData(int count);
    static char* allocateMemory(int count);
    static void releaseMemory(void* block);

    // An image made with new comes from the library's heap and goes back to it, whatever C
    // run time the host has (one built against another, or any debug build, has a heap of
    // its own): delete runs the library's destructor, which frees the block where it was
    // made. The placement forms use the caller's memory, as the global ones do.
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void* operator new(std::size_t size, std::nothrow_t const&) noexcept;
    static void* operator new[](std::size_t size, std::nothrow_t const&) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete[](void* block) noexcept;
    static void operator delete(void* block, std::nothrow_t const&) noexcept;
    static void operator delete[](void* block, std::nothrow_t const&) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void* operator new[](std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept { }
    static void operator delete[](void*, void*) noexcept { }

    // The most pixels that any one load, decompression, bitmap import or scaled construction
    // may allocate, so that a small file from anywhere cannot ask for gigabytes. Each of
    // them tests its size from the header before it allocates anything; a size above the
    // limit is refused with R_MemoryException_Allocation, as an allocation that cannot be
    // had is, and the image is left as after any failed allocation. By default the limit
    // is the largest count an image can hold (2^31 - 1), so nothing is refused that could be
    // allocated; a negative limit counts as 0. Under a lowered limit libjpeg's own buffers
    // are held to 2 bytes per pixel of the limit plus 16 MB as well, which a progressive
    // colour JPEG close to the limit can pass. Set it once at start-up, before any image is
    // loaded, and never while another thread loads.
    static void setPixelLimit(int limit);
    static int getPixelLimit();

protected:
    // Sets the empty state without giving anything back.
    void initializeMembers();

    // ---- format selection, loading and saving ----
public:
    G_Image(char const* fileName);
    G_Image(Format format, char* data, int size);
    G_Image(Format format, R_MemoryFile& file, int size);

    void construct(char const* fileName);
    void construct(Format format, char* data, int size);
    void construct(Format format, R_MemoryFile& file, int size);

    // The format named by the last three characters of the file name, in any letter case.
    static Format determineImageFormat(char const* fileName);

    // A new buffer holding the image as a file of the format (TGA, PNG or BMP), and its length; a
    // null buffer and size 0 for an image without pixels. Give it back with releaseMemory.
    // BMP files have 24 bits a pixel, or 32 with alpha when the image's alpha flag is set.
    char* saveBuffer(Format format, int& size) const;
    // Writes the image as a file of the format its name ends with (TGA, PNG or BMP). Returns 1.
    int save(char const* fileName) const;

#if defined(_WIN32)
    // The same for names as Windows keeps them, in UTF-16, which may hold characters outside
    // the host's code page: the format from the name's ending, the file through the support
    // library's file calls, errors with the name in UTF-8.
    G_Image(wchar_t const* fileName);
    void construct(wchar_t const* fileName);
    int save(wchar_t const* fileName) const;
#endif

protected:
    void loadBuffer(Format format, char* data, int size);

    // ---- readers and writer ----
    void loadTGA(char* data, int size);
    char* saveBufferTGA(int& size) const;
    void loadPCX(char* data, int size);
    void loadSCX(char* data, int size);
    void loadJPG(char* data, int size);
    void loadDDS(char* data, int size);
    void loadDDS(R_MemoryFile& file, int size);
    void loadBMP(char* data, int size);
    char* saveBufferBMP(int& size) const;
    void loadGIF(char* data, int size);
    void loadPNG(char* data, int size);
    // 8-bit RGB, or RGBA when the alpha flag is set.
    char* saveBufferPNG(int& size) const;

    // ---- JPEG warnings ----
public:
    // What receives the first warning of each JPEG decode: libjpeg's text for a damaged or
    // truncated stream, which it completes and goes on decoding. The routine runs on the
    // loading thread, inside the load, and must not throw (an exception it lets out is
    // dropped).
    typedef void (*JpegWarningRoutine)(char const* text);
    // By default, and after setJpegWarningRoutine(showJpegWarningBox), the warning is shown
    // in the message box; a null routine drops it; a host's own routine receives it instead.
    static void setJpegWarningRoutine(JpegWarningRoutine routine);
    static JpegWarningRoutine getJpegWarningRoutine();
    // A message box titled "JPEG Error" with the text, owned by the active window. It is
    // modal on the calling thread: the load waits until someone closes it.
    static void showJpegWarningBox(char const* text);

private:
    // Takes over what a reader or the decompressing copy decoded: the one place where a load
    // sets the image's fields, so that every format, reached by any entry point, leaves the
    // same state. The image holds nothing when it is called.
    void adopt(gi::DecodedImage&& decoded);

    // ---- DDS decompression ----
public:
    G_Image(G_Image const& source, bool decompress);
    // With decompress true, decodes the source's raw DDS data into pixels.
    void construct(G_Image const& source, bool decompress);

protected:
    void decompressDDS(G_Image const& source);

    // ---- Windows bitmap bridge ----
public:
    G_Image(HBITMAP source);
    void construct(HBITMAP source);
    // The image's 32-bit top-down DIB section, made from the pixels on the first call and
    // owned by the image until its next destruct.
    HBITMAP getDIB();

protected:
    HBITMAP makeDIB();

    // ---- region copy, rescaling and area sampling ----
public:
    G_Image(G_Image& source, unsigned int width, unsigned int height, float density);
    void construct(G_Image& source, unsigned int width, unsigned int height, float density);
    void copy(int destinationX, int destinationY, G_Image* source, int sourceX, int sourceY, int width, int height);
    void copyWithScale(G_Image* source, float density);
    // The mean colour over a polygon in normalised coordinates, the image tiling the plane.
    G_Color areaSample(float density, int vertexCount, M_Vector2Template<float>* vertices);

    // The most threads that one copyWithScale or scaled construction uses, the calling
    // thread included. A large rescaling splits its destination rows across that many
    // threads and waits for all of them before it returns; small ones, where threads would
    // cost more than they save, stay on the calling thread. The bytes are the same whatever
    // the count. By default, and after a count of 0 or less, it is the number of processors;
    // 1 keeps every rescaling on the calling thread; counts above 256 count as 256. The
    // threads that rescalings start are shared by the whole process: however many host
    // threads rescale at once, together they start at most this count less one, and a
    // rescaling that finds them all busy does its rows on its own thread, with the same
    // bytes. Set it before rescaling, never while another thread rescales.
    static void setThreadCount(int count);
    static int getThreadCount();

protected:
    bool m_bConstructed;
    G_Color* m_pImageData;
    void* m_pDIBBits;
    HBITMAP m_hDIB;
    void* m_pDdsFormatData;
    unsigned int m_uDdsFormatSize;
    int m_iWidth;
    int m_iHeight;
    bool m_bAlphaChannel;
};
#pragma pack(pop)

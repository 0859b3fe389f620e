// The Windows types, constants and calls that the image library uses.
//
// On Windows this is the real <windows.h>, as the host configures it: the library's headers
// define none of its macros (WIN32_LEAN_AND_MEAN, NOMINMAX, STRICT), so a host gets the
// Windows headers it asked for whether it includes them before or after these, and the
// headers use no name that those macros change (min and max among them). Elsewhere it
// declares small stand-ins with the same names and layouts, so that the library's sources
// build unchanged on both.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#else

#include <cstdint>

#include "PL_Export.h"

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef unsigned int UINT;
typedef void* LPVOID;
typedef void* HANDLE;

// Handles are opaque pointers to distinct incomplete types, as with STRICT on Windows, so
// that one kind of handle cannot be passed where another is expected.
struct HBITMAP__;
struct HDC__;
struct HWND__;
struct HINSTANCE__;
struct HGDIOBJ__;
typedef HBITMAP__* HBITMAP;
typedef HDC__* HDC;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define MB_OK 0x00000000L
#define IDOK 1

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes on Windows");
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO is 44 bytes on Windows");

// GDI (gdi.cpp).
extern "C" PL_API HBITMAP CreateDIBSection(
    HDC dc, BITMAPINFO const* info, UINT usage, void** bits, HANDLE section, DWORD offset);
extern "C" PL_API int GetDIBits(
    HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);
extern "C" PL_API BOOL DeleteObject(HGDIOBJ object);
extern "C" PL_API HDC GetDC(HWND window);
extern "C" PL_API int ReleaseDC(HWND window, HDC dc);
// Not Win32: what the GDI stand-ins hold at the moment, so that tests can tell whether every
// bitmap was deleted and every lent device context given back.
extern "C" PL_API int PL_GdiBitmapCount();
extern "C" PL_API int PL_GdiLentDCCount();

// USER (user.cpp). There is no window system: GetActiveWindow gives no window, and
// MessageBoxA writes one line "<caption>: <text>" to standard error and returns IDOK at once.
extern "C" PL_API HWND GetActiveWindow();
extern "C" PL_API int MessageBoxA(HWND owner, char const* text, char const* caption, UINT type);

// For tests, which watch what a message box would show. While a capture routine is
// installed, MessageBoxA hands it its four arguments instead of writing the line, and still
// returns IDOK. The routine may be called from inside a C library's frames: it must not
// throw. Installing null goes back to standard error; the routine installed before is
// returned, so that a test can put it back.
typedef void (*PL_MessageBoxCapture)(HWND owner, char const* text, char const* caption, UINT type);
extern "C" PL_API PL_MessageBoxCapture PL_SetMessageBoxCapture(PL_MessageBoxCapture capture);

// KERNEL (kernel.cpp).
// The calling convention of the module entry point; there is only one here.
#ifndef WINAPI
#define WINAPI
#endif
// Off Windows no platform sends thread notifications, so the call only records that it was
// made (and with which handle) and succeeds.
extern "C" PL_API BOOL DisableThreadLibraryCalls(HMODULE module);
// How many times DisableThreadLibraryCalls has been called in this process, and the handle
// of the latest call (null before the first); for tests.
extern "C" PL_API int PL_disableThreadLibraryCallsCount();
extern "C" PL_API HMODULE PL_disableThreadLibraryCallsModule();

#endif

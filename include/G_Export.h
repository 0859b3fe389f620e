// Export macro of the image library: only the public classes leave the module.
//
// A host defines nothing and imports the classes from the DLL. GIMAGE_BUILD is the library's
// own build; GIMAGE_STATIC its internal static form, linked straight into the library's
// tests, benchmarks and fuzz targets, where nothing is imported.
#pragma once

#if defined(GIMAGE_STATIC)
#define G_API
#elif defined(_WIN32)
#if defined(GIMAGE_BUILD)
#define G_API __declspec(dllexport)
#else
#define G_API __declspec(dllimport)
#endif
#else
#define G_API __attribute__((visibility("default")))
#endif

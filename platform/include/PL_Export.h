// Export macro of the platform stand-in library.
#pragma once

#if defined(_WIN32)
#if defined(GIMAGE_PLATFORM_BUILD)
#define PL_API __declspec(dllexport)
#else
#define PL_API __declspec(dllimport)
#endif
#else
#define PL_API __attribute__((visibility("default")))
#endif

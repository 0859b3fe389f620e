// Export macro of the support library.
#pragma once

#if defined(_WIN32)
#if defined(GIMAGE_SUPPORT_BUILD)
#define R_API __declspec(dllexport)
#else
#define R_API __declspec(dllimport)
#endif
#else
#define R_API __attribute__((visibility("default")))
#endif

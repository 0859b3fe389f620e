// Export macro of the image library: only the public classes leave the module.
#pragma once

#if defined(_WIN32)
#if defined(GIMAGE_BUILD)
#define G_API __declspec(dllexport)
#else
#define G_API __declspec(dllimport)
#endif
#else
#define G_API __attribute__((visibility("default")))
#endif

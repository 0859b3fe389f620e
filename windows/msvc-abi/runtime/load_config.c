// Two symbols every module of Microsoft's ABI expects from the static run-time library.
#include <windows.h>

// Referenced by every unit that uses floating point.
int _fltused = 0x9875;

#if defined(__i386__)
// The load configuration: through it the loader finds the table of the module's safe
// exception handlers, which the linker builds (/safeseh) and names by these two symbols.
// Without it the table would be in the image but unknown to the loader.
extern void* __safe_se_handler_table[];
extern BYTE __safe_se_handler_count;

IMAGE_LOAD_CONFIG_DIRECTORY32 const _load_config_used = {sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32), 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, (DWORD)__safe_se_handler_table, (DWORD)&__safe_se_handler_count};
#else
// On x64 exceptions are unwound from the tables of the image (.pdata), which need no list
// of handlers; the load configuration is the one of every module all the same, empty.
IMAGE_LOAD_CONFIG_DIRECTORY64 const _load_config_used = {.Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64)};
#endif

// KERNEL stand-ins.
#include "PL_Windows.h"

extern "C" BOOL DisableThreadLibraryCalls(HMODULE)
{
    return TRUE;
}

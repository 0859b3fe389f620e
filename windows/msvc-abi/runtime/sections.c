// The bounds of the initialiser and terminator tables.
//
// The compiler puts a pointer to each unit's initialisation function into .CRT$XCU (.CRT$XC
// and a number for init_priority, which sorts before XCU), C initialisers into .CRT$XI*,
// terminators into .CRT$XP* and .CRT$XT*. The linker sorts the pieces of .CRT by the name
// after the dollar sign, so a null entry in the A and Z pieces brackets every table.
// Microsoft's static run-time library defines these same bounds.
#include <corecrt_startup.h>

#include "startup.h"

// ucrtbase.dll's table runners, which Wine's headers do not declare.
_ACRTIMP void __cdecl _initterm(_PVFV* first, _PVFV* last);
_ACRTIMP int __cdecl _initterm_e(_PIFV* first, _PIFV* last);

#pragma section(".CRT$XIA", long, read)
#pragma section(".CRT$XIZ", long, read)
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)
#pragma section(".CRT$XPA", long, read)
#pragma section(".CRT$XPZ", long, read)
#pragma section(".CRT$XTA", long, read)
#pragma section(".CRT$XTZ", long, read)

__declspec(allocate(".CRT$XIA")) _PIFV __xi_a[] = {0};
__declspec(allocate(".CRT$XIZ")) _PIFV __xi_z[] = {0};
__declspec(allocate(".CRT$XCA")) _PVFV __xc_a[] = {0};
__declspec(allocate(".CRT$XCZ")) _PVFV __xc_z[] = {0};
__declspec(allocate(".CRT$XPA")) _PVFV __xp_a[] = {0};
__declspec(allocate(".CRT$XPZ")) _PVFV __xp_z[] = {0};
__declspec(allocate(".CRT$XTA")) _PVFV __xt_a[] = {0};
__declspec(allocate(".CRT$XTZ")) _PVFV __xt_z[] = {0};

// The module's own exit list (see exit_list.c).
extern _onexit_table_t __gimage_exit_list;

int __cdecl __gimage_start_module(void)
{
    if (_initialize_onexit_table(&__gimage_exit_list) != 0)
        return 1;
    // _initterm and _initterm_e skip the null bounds.
    if (_initterm_e(__xi_a, __xi_z) != 0)
        return 1;
    _initterm(__xc_a, __xc_z);
    return 0;
}

void __cdecl __gimage_finish_module(void)
{
    // _execute_onexit_table empties the list, so a second call runs nothing twice.
    _execute_onexit_table(&__gimage_exit_list);
    static int terminated = 0;
    if (terminated)
        return;
    terminated = 1;
    _initterm(__xp_a, __xp_z);
    _initterm(__xt_a, __xt_z);
}

// atexit and _onexit of a module: they add to the module's own list, which its start-up code
// runs when the DLL unloads or the program ends (see stdlib.h among the header shims).
//
// The compiler registers the destructor of every static object through atexit, so this is
// where a DLL's static objects are given back at unload rather than at the end of the process.
#include <corecrt_startup.h>
#include <stdlib.h>

_onexit_table_t __gimage_exit_list;

_onexit_t __cdecl _onexit(_onexit_t function)
{
    return _register_onexit_function(&__gimage_exit_list, function) == 0 ? function : 0;
}

int __cdecl atexit(void(__cdecl* function)(void))
{
    return _onexit((_onexit_t)(void*)function) != 0 ? 0 : -1;
}

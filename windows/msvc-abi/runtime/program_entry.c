// The entry point of a console program (the linker's /entry): ucrtbase.dll's argument and
// environment set-up, the module's static objects, main, and exit with main's result.
//
// The program's exit list runs from ucrtbase's own, so its static objects are given back
// when exit is called, from main's return or from anywhere else, and before the DLLs that
// the program loaded are detached.
#include <corecrt_startup.h>
#include <stdlib.h>

#include "startup.h"

int __cdecl main(int argc, char** argv, char** envp);

GI_INCLUDE_LOAD_CONFIG

int __cdecl mainCRTStartup(void)
{
    _set_app_type(_crt_console_app);
    if (_configure_narrow_argv(_crt_argv_unexpanded_arguments) != 0 || _initialize_narrow_environment() != 0)
        _exit(255);
    if (_crt_atexit(__gimage_finish_module) != 0 || __gimage_start_module() != 0)
        _exit(255);
    exit(main(*__p___argc(), *__p___argv(), _get_initial_narrow_environment()));
}

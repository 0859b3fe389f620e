// The per-module pieces of type_info (see vcruntime_typeinfo.h among the header shims).
//
// Every type descriptor the compiler emits points at type_info's vtable, whose only entry is
// the deleting destructor; descriptors are never destroyed, so the entry does nothing. Only
// the address matters: type identity is decided by the decorated names, across modules too.
// The readable names that type_info::name() makes are kept on a list of the module and
// given back when it unloads, as Microsoft's static run-time library does.
#include <corecrt_startup.h>
#include <windows.h>

// A member function: thiscall on x86; x64 has one convention.
#if defined(__i386__)
#define GI_MEMBER __attribute__((thiscall))
#else
#define GI_MEMBER
#endif

static void* GI_MEMBER deletingDestructor(void* self, unsigned int flags)
{
    (void)flags;
    return self;
}

void* const typeInfoVtable[1] __asm__("??_7type_info@@6B@") = {(void*)deletingDestructor};

struct __type_info_node {
    SLIST_HEADER header;
};
struct __type_info_node __type_info_root_node;

__declspec(dllimport) void __cdecl __std_type_info_destroy_list(struct __type_info_node* root);

static void __cdecl destroyNames(void)
{
    __std_type_info_destroy_list(&__type_info_root_node);
}

#pragma section(".CRT$XTY", long, read)
__declspec(allocate(".CRT$XTY")) _PVFV const destroyNamesAtUnload = destroyNames;

// What the compiler calls for thread_local objects with a constructor or a destructor
// (Microsoft's static run-time library has it as tlsdyn and tlsdtor). A module that has only
// plain thread_local data needs none of it, only the directory (tls.c).
#include <corecrt_startup.h>
#include <stdlib.h>
#include <windows.h>

// ---- with a constructor ----

// The compiler puts the initialiser of every such object into .CRT$XDU. A thread runs them
// when it starts, or, for a thread that began before the module was loaded, at its first use
// of such an object; __tls_guard tells whether this thread has run them.
#pragma section(".CRT$XDA", long, read)
#pragma section(".CRT$XDZ", long, read)
__declspec(allocate(".CRT$XDA")) _PVFV __xd_a = 0;
__declspec(allocate(".CRT$XDZ")) _PVFV __xd_z = 0;

__declspec(thread) char __tls_guard = 0;

// The compiler makes every unit with such objects ask the linker for this callback by name.
void NTAPI __dyn_tls_init(PVOID module, DWORD reason, PVOID reserved)
{
    (void)module;
    (void)reserved;
    if (reason != DLL_THREAD_ATTACH || __tls_guard)
        return;
    __tls_guard = 1;
    for (_PVFV const* entry = &__xd_a + 1; entry != &__xd_z; ++entry) {
        if (*entry != 0)
            (**entry)();
    }
}

void __cdecl __dyn_tls_on_demand_init(void)
{
    __dyn_tls_init(0, DLL_THREAD_ATTACH, 0);
}

#pragma section(".CRT$XLC", long, read)
__declspec(allocate(".CRT$XLC")) PIMAGE_TLS_CALLBACK __xl_c = __dyn_tls_init;

// ---- with a destructor ----

// The compiler registers each destructor with __tlregdtor when the thread has made the
// object; they run, the most recent first, when the thread ends or the module unloads. The
// first nodes live in the thread's own data, so a thread needs the heap only beyond them.
enum { DESTRUCTORS_PER_NODE = 30 };
typedef struct DestructorNode {
    int count;
    struct DestructorNode* next;
    _PVFV destructors[DESTRUCTORS_PER_NODE];
} DestructorNode;

static __declspec(thread) DestructorNode* destructorList;
static __declspec(thread) DestructorNode destructorListHead;

int __cdecl __tlregdtor(_PVFV destructor)
{
    if (destructorList == 0) {
        destructorList = &destructorListHead;
    } else if (destructorList->count == DESTRUCTORS_PER_NODE) {
        DestructorNode* node = (DestructorNode*)calloc(1, sizeof(DestructorNode));
        if (node == 0)
            return -1;
        node->next = destructorList;
        destructorList = node;
    }
    destructorList->destructors[destructorList->count++] = destructor;
    return 0;
}

void NTAPI __dyn_tls_dtor(PVOID module, DWORD reason, PVOID reserved)
{
    (void)module;
    (void)reserved;
    if (reason != DLL_THREAD_DETACH && reason != DLL_PROCESS_DETACH)
        return;
    while (destructorList != 0) {
        DestructorNode* node = destructorList;
        // A destructor may make and register another thread_local object: take each entry
        // off the list before running it.
        while (node->count > 0) {
            _PVFV destructor = node->destructors[--node->count];
            destructor();
        }
        if (destructorList != node)
            continue;
        destructorList = node->next;
        if (node != &destructorListHead)
            free(node);
    }
}

#pragma section(".CRT$XLD", long, read)
__declspec(allocate(".CRT$XLD")) PIMAGE_TLS_CALLBACK __xl_d = __dyn_tls_dtor;

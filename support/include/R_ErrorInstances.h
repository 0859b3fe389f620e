// Each thread's own instance of each error class: what every raise() throws a pointer to.
//
// A raise copies the error it is called on into the calling thread's instance of the class
// and throws a pointer to that instance. The instance belongs to the library: it is made at
// the first raise of its class on the thread, the next raise of the class on the same thread
// overwrites its message, and the catcher never frees it. It is given back when the thread
// ends, whether or not the module hears of thread ends (a DLL that has switched its thread
// notifications off does not), or, for the threads still running, when the module that
// raised it unloads. So the error a thread catches is its own, whatever other threads raise
// meanwhile, and many short threads leave nothing behind.
//
// Each module that raises errors keeps one R_ErrorInstances, as a function-local static made
// at the module's first raise: at unload it gives back the module's instances of every
// thread, the most recently made first, at the place where the module's first instance
// would have gone, before the module's earlier static objects. A class's raise is one line:
//
//     void MyError::raise() { R_raiseOnThisThread(moduleErrorInstances(), *this, outOfMemory); }
//
// where outOfMemory() gives the error thrown, as it stands, when not even the few bytes of a
// new instance can be had; it is called only then.
#pragma once

#include <new>

#include "R_Exception.h"
#include "R_Export.h"

class R_API R_ErrorInstances {
public:
    R_ErrorInstances();
    // Gives back this module's instances of every thread, the most recently made first.
    ~R_ErrorInstances();
    R_ErrorInstances(R_ErrorInstances const&) = delete;
    R_ErrorInstances& operator=(R_ErrorInstances const&) = delete;

    // Builds an instance of a class in the storage given.
    typedef R_Exception* (*Make)(void* storage);

    // The calling thread's instance of the class that key stands for (an address of the
    // module's own, one per class), made with make in size bytes at the thread's first call
    // for it. Null when there is no memory for it: the next call tries again.
    R_Exception* instance(void const* key, unsigned int size, Make make);

    // How many instances are alive in the process, of every module and thread.
    static int count();
};

// Copies error into the calling thread's instance of its class and throws a pointer to that
// instance; throws a pointer to outOfMemory() instead when the instance cannot be made.
template <typename E, typename OutOfMemory>
[[noreturn]] void R_raiseOnThisThread(R_ErrorInstances& instances, E const& error, OutOfMemory& (*outOfMemory)())
{
    // One writable object per class: its address is the class's key, and the linker never
    // folds writable data into another's.
    static char key;
    // The global placement new: a class's own operator new would hide it.
    R_Exception* made
        = instances.instance(&key, sizeof(E), [](void* storage) -> R_Exception* { return ::new (storage) E(); });
    if (made == nullptr)
        throw &outOfMemory();
    E* own = static_cast<E*>(made);
    *own = error;
    throw own;
}

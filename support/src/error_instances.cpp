// The record of every thread's error instances.
//
// Each thread that has raised an error has a record, found through a thread slot of the
// platform, holding its instances of every module, the most recently made first. When the
// thread ends the platform calls threadEnded with the record, which gives back its instances
// and the record itself. A module's R_ErrorInstances gives back its own instances of every
// thread when the module unloads; the support library, which every such module depends on
// and so outlives them, gives back the records and the slot when it unloads itself.
//
// One lock guards all of it. A raise takes it for a few list steps; nothing under it waits for
// anything else (R_Exception's destructor reports to the trace, which takes no lock).
#include "R_ErrorInstances.h"

#include <cstddef>
#include <cstdlib>

#include "PL_Lock.h"
#include "PL_ThreadSlot.h"

namespace {

struct Node {
    Node* older;
    R_ErrorInstances const* owner;
    void const* key;
    R_Exception* instance;
    // When it was made, counted over the process: a module unloads its instances in the
    // reverse order of their making, whichever threads made them.
    unsigned long long made;
};

// The instance's storage follows its node, at an offset that keeps malloc's alignment, which
// serves error classes (pointers and characters) as it serves any object.
constexpr std::size_t kNodeBytes = (sizeof(Node) + 15) / 16 * 16;
static_assert(alignof(R_Exception) <= alignof(double), "malloc's alignment serves an error object");

struct ThreadRecord {
    ThreadRecord* older;
    ThreadRecord* newer;
    Node* newest;
};

PL_Lock lock = PL_LOCK_INIT;
PL_ThreadSlot* slot = nullptr;
ThreadRecord* newestRecord = nullptr;
int liveInstances = 0;
unsigned long long madeInstances = 0;
// Set when the support library unloads: nothing is made or given back after that.
bool closed = false;

void unlink(ThreadRecord* record)
{
    if (record->newer != nullptr)
        record->newer->older = record->older;
    else
        newestRecord = record->older;
    if (record->older != nullptr)
        record->older->newer = record->newer;
}

// Destroys the instance and frees its node; the lock is held.
void giveBack(Node* node)
{
    node->instance->~R_Exception();
    std::free(node);
    --liveInstances;
}

bool isLive(void const* value)
{
    for (ThreadRecord* record = newestRecord; record != nullptr; record = record->older) {
        if (record == value)
            return true;
    }
    return false;
}

// Called by the platform on a thread that ends with a record. The record is looked for among
// the live ones first: deleting the slot at unload calls this on the unloading thread for
// every thread's value too (on Windows), and those records are given back by then.
void PL_THREAD_END threadEnded(void* value)
{
    PL_Locked locked(lock);
    if (!isLive(value))
        return;
    ThreadRecord* record = static_cast<ThreadRecord*>(value);
    unlink(record);
    while (Node* node = record->newest) {
        record->newest = node->older;
        giveBack(node);
    }
    std::free(record);
}

// The calling thread's record, made on its first raise; null without memory or a slot.
ThreadRecord* threadRecord()
{
    if (slot == nullptr) {
        slot = PL_createThreadSlot(threadEnded);
        if (slot == nullptr)
            return nullptr;
    }
    ThreadRecord* record = static_cast<ThreadRecord*>(PL_threadSlotValue(slot));
    if (record != nullptr)
        return record;
    record = static_cast<ThreadRecord*>(std::calloc(1, sizeof(ThreadRecord)));
    if (record == nullptr)
        return nullptr;
    if (!PL_setThreadSlotValue(slot, record)) {
        std::free(record);
        return nullptr;
    }
    record->older = newestRecord;
    if (newestRecord != nullptr)
        newestRecord->newer = record;
    newestRecord = record;
    return record;
}

// At the support library's unload every module that raised through it has unloaded and
// given back its instances: what is left are the records of the threads still running.
struct SupportUnload {
    SupportUnload() = default;
    ~SupportUnload()
    {
        // At the end of the process the memory goes with it; a thread stopped there may hold
        // the lock.
        if (PL_processIsEnding())
            return;
        PL_ThreadSlot* deleted = nullptr;
        {
            PL_Locked locked(lock);
            closed = true;
            while (ThreadRecord* record = newestRecord) {
                unlink(record);
                while (Node* node = record->newest) {
                    record->newest = node->older;
                    giveBack(node);
                }
                std::free(record);
            }
            deleted = slot;
            slot = nullptr;
        }
        // Outside the lock: on Windows deleting the slot calls threadEnded for the values
        // of the threads still running, which takes the lock (and finds nothing).
        PL_deleteThreadSlot(deleted);
    }
    SupportUnload(SupportUnload const&) = delete;
    SupportUnload& operator=(SupportUnload const&) = delete;
};

SupportUnload supportUnload;

} // namespace

R_ErrorInstances::R_ErrorInstances() = default;

R_ErrorInstances::~R_ErrorInstances()
{
    // At the end of the process on Windows the other threads are stopped, perhaps holding the
    // lock, and everything goes with the process: the instances are left to it.
    if (PL_processIsEnding())
        return;
    PL_Locked locked(lock);
    // The most recently made of this module's instances, over every thread, goes first. A
    // module has a handful of classes and a host a few threads, so a search for each is cheap.
    for (;;) {
        Node** latest = nullptr;
        for (ThreadRecord* record = newestRecord; record != nullptr; record = record->older) {
            for (Node** link = &record->newest; *link != nullptr; link = &(*link)->older) {
                if ((*link)->owner == this && (latest == nullptr || (*link)->made > (*latest)->made))
                    latest = link;
            }
        }
        if (latest == nullptr)
            return;
        Node* node = *latest;
        *latest = node->older;
        giveBack(node);
    }
}

R_Exception* R_ErrorInstances::instance(void const* key, unsigned int size, Make make)
{
    {
        PL_Locked locked(lock);
        if (closed)
            return nullptr;
        ThreadRecord* record = threadRecord();
        if (record == nullptr)
            return nullptr;
        for (Node* node = record->newest; node != nullptr; node = node->older) {
            if (node->owner == this && node->key == key)
                return node->instance;
        }
    }
    // Only this thread adds to its record, so the instance can be built outside the lock, where
    // a constructor that raised (none of the library's does) would not find it taken. If it
    // does raise, the node goes back and the next raise builds the instance again.
    Node* node = static_cast<Node*>(std::malloc(kNodeBytes + size));
    if (node == nullptr)
        return nullptr;
    try {
        node->instance = make(reinterpret_cast<unsigned char*>(node) + kNodeBytes);
    } catch (...) {
        std::free(node);
        throw;
    }
    node->owner = this;
    node->key = key;
    PL_Locked locked(lock);
    // The support library cannot have unloaded meanwhile while this module still runs, but
    // the record may have gone with the end of the process.
    ThreadRecord* record = closed ? nullptr : threadRecord();
    if (record == nullptr) {
        node->instance->~R_Exception();
        std::free(node);
        return nullptr;
    }
    node->older = record->newest;
    node->made = ++madeInstances;
    record->newest = node;
    ++liveInstances;
    return node->instance;
}

int R_ErrorInstances::count()
{
    PL_Locked locked(lock);
    return liveInstances;
}

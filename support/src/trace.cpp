#include "R_Trace.h"

#include <atomic>
#include <cstring>

namespace {

// Static storage made before the first constructor of any module runs, usable after the last
// destructor has run (atomics of integers are constant-initialised and trivially destroyed).
//
// Every raise of every thread reports here, so the record takes no lock: a report claims its
// entry by raising the count of claimed entries, which never passes the capacity, writes it,
// and then marks it written. No two reports share an entry, none runs past the end, and a
// reader sees an entry only once it is whole. (A lock would also be left held by a thread that
// Windows stops at the end of the process in the middle of a report, and the module
// destructors that report after it would wait for it forever.)
char entries[R_Trace::CAPACITY][R_Trace::ENTRY_CAPACITY];
std::atomic<bool> written[R_Trace::CAPACITY];
std::atomic<int> claimed{0};
std::atomic<int> droppedCount{0};

// Appends text to the entry at position, cutting it at the end of the entry; returns the
// new position.
std::size_t append(char* entry, std::size_t position, char const* text)
{
    std::size_t room = R_Trace::ENTRY_CAPACITY - 1 - position;
    std::size_t length = std::strlen(text);
    if (length > room)
        length = room;
    std::memcpy(entry + position, text, length);
    return position + length;
}

} // namespace

void R_Trace::record(char const* event, char const* detail)
{
    int index = claimed.load();
    do {
        if (index >= CAPACITY) {
            droppedCount.fetch_add(1);
            return;
        }
    } while (!claimed.compare_exchange_weak(index, index + 1));
    char* entry = entries[index];
    std::size_t position = append(entry, 0, event != nullptr ? event : "");
    if (detail != nullptr) {
        position = append(entry, position, ": ");
        position = append(entry, position, detail);
    }
    entry[position] = '\0';
    written[index].store(true, std::memory_order_release);
}

void R_Trace::clear()
{
    for (std::atomic<bool>& mark : written)
        mark.store(false);
    claimed.store(0);
    droppedCount.store(0);
}

int R_Trace::count()
{
    return claimed.load();
}

char const* R_Trace::entry(int index)
{
    if (index < 0 || index >= claimed.load() || !written[index].load(std::memory_order_acquire))
        return "";
    return entries[index];
}

int R_Trace::dropped()
{
    return droppedCount.load();
}

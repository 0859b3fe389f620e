#include "R_Trace.h"

#include <cstring>

#include "PL_Lock.h"

namespace {

// Static storage made before the first constructor of any module runs, usable after the last
// destructor has run. The lock makes the capacity test and the append one step, so that
// threads raising at once neither share an entry nor run past the end; an entry, once
// written, stays as it is until clear().
PL_Lock lock = PL_LOCK_INIT;
char entries[R_Trace::CAPACITY][R_Trace::ENTRY_CAPACITY];
int entryCount = 0;
int droppedCount = 0;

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
    PL_Locked locked(lock);
    if (entryCount == CAPACITY) {
        ++droppedCount;
        return;
    }
    char* entry = entries[entryCount++];
    std::size_t position = append(entry, 0, event != nullptr ? event : "");
    if (detail != nullptr) {
        position = append(entry, position, ": ");
        position = append(entry, position, detail);
    }
    entry[position] = '\0';
}

void R_Trace::clear()
{
    PL_Locked locked(lock);
    entryCount = 0;
    droppedCount = 0;
}

int R_Trace::count()
{
    PL_Locked locked(lock);
    return entryCount;
}

char const* R_Trace::entry(int index)
{
    PL_Locked locked(lock);
    if (index < 0 || index >= entryCount)
        return "";
    return entries[index];
}

int R_Trace::dropped()
{
    PL_Locked locked(lock);
    return droppedCount;
}

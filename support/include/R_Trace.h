// A small record of the moments at which module-wide objects are made and given back.
//
// The support library's two initialisation objects, R_Exception's destructor and the image
// library's start-up and shutdown code report here, so that a test can see the order in
// which a module builds and tears down its objects. The record lives in the support
// library, which stays loaded after the image library is unloaded, and it is plain static
// storage without a constructor or destructor: it can be written before any static object
// of a module is made and after every one of them is gone.
//
// Reporting never allocates, never fails, never waits and never changes what the reporter
// does. Any thread may report at any time; the entries are kept in the order in which the
// reports claimed them, and an entry still being written reads as "". An entry's text stays
// valid until the next clear(), which a test calls while nothing reports.
#pragma once

#include "R_Export.h"

class R_API R_Trace {
public:
    // The record keeps the first CAPACITY reports after a clear(); later ones are counted
    // as dropped. Each entry keeps at most ENTRY_CAPACITY - 1 characters.
    enum { CAPACITY = 64, ENTRY_CAPACITY = 160 };

    // Appends "event" or, with a detail, "event: detail".
    static void record(char const* event, char const* detail = nullptr);

    // Forgets every entry and the count of dropped reports.
    static void clear();

    static int count();
    // The entry at index (0 is the oldest), or "" for an index outside the record.
    static char const* entry(int index);
    // Reports that arrived while the record was full.
    static int dropped();
};

// Wine's <time.h> with struct timespec, which ucrt's header has and libc++'s thread
// support declarations name.
#pragma once

#include_next <time.h>

#ifndef _TIMESPEC_DEFINED
#define _TIMESPEC_DEFINED
struct timespec {
    time_t tv_sec;
    long tv_nsec;
};
#endif

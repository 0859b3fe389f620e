// Marks a library-internal function that the tests call directly. Such functions are
// declared only in headers under src/, never in the public headers.
#pragma once

#include "G_Export.h"

#define GI_INTERNAL G_API

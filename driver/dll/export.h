#pragma once

#include "support/export.h"

// The runtime looks up what YUB_EXPORT marks by name. The entry point is called by the C library's start-up code under
// Windows, and looked up by the platform layer's loader elsewhere.
#if defined(_WIN32)
#define YUB_ENTRY_POINT extern "C"
#else
#define YUB_ENTRY_POINT YUB_EXPORT
#endif

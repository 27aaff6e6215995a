#pragma once

// YUB_EXPORT marks what the runtime looks up by name. The entry point is called by the C library's start-up code under
// Windows, and looked up by the platform layer's loader elsewhere.
#if defined(_WIN32)
#define YUB_EXPORT extern "C" __declspec(dllexport)
#define YUB_ENTRY_POINT extern "C"
#else
#define YUB_EXPORT extern "C" __attribute__((visibility("default")))
#define YUB_ENTRY_POINT YUB_EXPORT
#endif

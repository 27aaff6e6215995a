#pragma once

// YUB_EXPORT marks a function of a library or program that others look up by name.
#if defined(_WIN32)
#define YUB_EXPORT extern "C" __declspec(dllexport)
#else
#define YUB_EXPORT extern "C" __attribute__((visibility("default")))
#endif

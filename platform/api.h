#pragma once

// Marks what the platform layer gives other modules. Where the layer is a Windows library of its own, as in the
// Windows test build, these are its exports; elsewhere every module sees the layer's symbols as they are.
#if defined(_WIN32) && defined(YUB_PLATFORM_EXPORTS)
#define YUB_PLATFORM_API __declspec(dllexport)
#else
#define YUB_PLATFORM_API
#endif

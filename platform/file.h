#pragma once

#include <cstddef>
#include <span>

#include "platform/api.h"

namespace yub::platform {

// An open, unbuffered file that nobody else can open meanwhile.
struct File;

enum class FileAccess { Read, Write, ReadWrite };
enum class FileDisposition { OpenExisting, OpenOrCreate, CreateOrTruncate };

// Null on failure.
YUB_PLATFORM_API File* OpenExclusiveFile(const char* path, FileAccess access, FileDisposition disposition);
YUB_PLATFORM_API void CloseFile(File* file);

YUB_PLATFORM_API bool SeekToEnd(File* file);

// The result is the number of bytes moved.
YUB_PLATFORM_API size_t ReadFromFile(File* file, std::span<std::byte> buffer);
YUB_PLATFORM_API size_t WriteToFile(File* file, std::span<const std::byte> data);

}  // namespace yub::platform

#pragma once

#include <cstddef>
#include <span>

namespace yub::platform {

// An open, unbuffered file that nobody else can open meanwhile.
struct File;

enum class FileAccess { Read, Write, ReadWrite };
enum class FileDisposition { OpenExisting, OpenOrCreate, CreateOrTruncate };

// Null on failure.
File* OpenExclusiveFile(const char* path, FileAccess access, FileDisposition disposition);
void CloseFile(File* file);

bool SeekToEnd(File* file);

// The result is the number of bytes moved.
size_t ReadFromFile(File* file, std::span<std::byte> buffer);
size_t WriteToFile(File* file, std::span<const std::byte> data);

}  // namespace yub::platform

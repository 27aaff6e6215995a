#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/core/hwl_status.h"
#include "platform/file.h"
#include "support/flag_set.h"

// The two kinds of file behind the callbacks that the driver hands to the shader compiler.
namespace yub {

enum class FileOpenFlag : uint32_t { Read = 1 << 0, Write = 1 << 1, Append = 1 << 2 };

// Read alone wants an existing file and Write alone starts an empty one; both together, or Append with anything, keep
// what is there. Null on failure.
platform::File* OpenFileWithDisposition(const char* path, FlagSet<FileOpenFlag> mode);

// A buffered file of the C library, which others may have open too.
class CFile {
public:
    enum class Mode : uint32_t { Read = 1, Write = 2, WriteAndRead = 3, Append = 4, AppendAndRead = 5, ReadBinary = 9 };

    CFile() = default;
    ~CFile() { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    [[nodiscard]] HwlStatus Open(const char* path, Mode mode);
    void Close();

    // FileError unless all the bytes were moved; `count` gets how many were.
    HwlStatus Write(const void* data, size_t size, size_t* count = nullptr);
    HwlStatus Read(void* buffer, size_t size, size_t* count = nullptr);

private:
    std::FILE* file_ = nullptr;
};

}  // namespace yub

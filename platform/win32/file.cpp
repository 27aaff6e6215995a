/*
 * Opens, reads, writes and closes files through system handles, which callers hold as opaque File
 * pointers. A failed open gives null, while reads and writes report only how many bytes they
 * moved.
 */
#include "platform/file.h"

#include <windows.h>

namespace yub::platform {

File* OpenExclusiveFile(const char* path, FileAccess access, FileDisposition disposition) {
    const DWORD rights =
        (access != FileAccess::Write ? GENERIC_READ : 0) | (access != FileAccess::Read ? GENERIC_WRITE : 0);
    const DWORD creation = disposition == FileDisposition::OpenExisting   ? OPEN_EXISTING
                           : disposition == FileDisposition::OpenOrCreate ? OPEN_ALWAYS
                                                                          : CREATE_ALWAYS;
    // Sharing mode 0 keeps everyone else from opening the file until it is closed, and makes this
    // call fail while another handle is open.
    HANDLE file = CreateFileA(path, rights, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : static_cast<File*>(file);
}

void CloseFile(File* file) {
    CloseHandle(file);
}

bool SeekToEnd(File* file) {
    return SetFilePointerEx(file, {}, nullptr, FILE_END);
}

size_t ReadFromFile(File* file, std::span<std::byte> buffer) {
    DWORD count = 0;
    // The count stays 0 when the call fails, so a failed read looks the same as the end of the
    // file.
    ReadFile(file, buffer.data(), buffer.size(), &count, nullptr);
    return count;
}

size_t WriteToFile(File* file, std::span<const std::byte> data) {
    DWORD count = 0;
    WriteFile(file, data.data(), data.size(), &count, nullptr);
    return count;
}

}  // namespace yub::platform

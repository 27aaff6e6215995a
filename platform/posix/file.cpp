#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace yub::platform {

struct File {
    ~File() {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }

    int descriptor = -1;
};

namespace {

// Repeats `move`, which is read or write, until all is moved or it gets no further.
template <typename Byte, typename Move>
size_t Transfer(File* file, std::span<Byte> bytes, Move move) {
    size_t done = 0;
    while (file && done < bytes.size()) {
        const ssize_t count = move(file->descriptor, bytes.data() + done, bytes.size() - done);
        if (count > 0) {
            done += count;
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

}  // namespace

File* OpenExclusiveFile(const char* path, FileAccess access, FileDisposition disposition) {
    const int rights = access == FileAccess::Read ? O_RDONLY : access == FileAccess::Write ? O_WRONLY : O_RDWR;
    const int creation = disposition == FileDisposition::OpenExisting ? 0 : O_CREAT;
    std::unique_ptr<File> file(new (std::nothrow) File);
    if (!file) {
        return nullptr;
    }
    file->descriptor = open(path, rights | creation | O_CLOEXEC, 0666);
    // The lock comes first, so that a file which somebody else has open is not truncated.
    if (file->descriptor < 0 || flock(file->descriptor, LOCK_EX | LOCK_NB) != 0 ||
        (disposition == FileDisposition::CreateOrTruncate && ftruncate(file->descriptor, 0) != 0)) {
        return nullptr;
    }
    return file.release();
}

void CloseFile(File* file) {
    delete file;
}

bool SeekToEnd(File* file) {
    return lseek(file->descriptor, 0, SEEK_END) >= 0;
}

size_t ReadFromFile(File* file, std::span<std::byte> buffer) {
    return Transfer(file, buffer, read);
}

size_t WriteToFile(File* file, std::span<const std::byte> data) {
    return Transfer(file, data, write);
}

}  // namespace yub::platform

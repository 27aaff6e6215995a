#include "driver/core/system/files.h"

#include <optional>
#include <utility>

namespace yub {
namespace {

using platform::FileAccess;
using platform::FileDisposition;

std::optional<FileDisposition> DispositionOf(FlagSet<FileOpenFlag> mode) {
    using enum FileOpenFlag;
    if (mode.Has(Append) || mode == FlagSet{Read, Write}) {
        return FileDisposition::OpenOrCreate;
    }
    if (mode == Read) {
        return FileDisposition::OpenExisting;
    }
    if (mode == Write) {
        return FileDisposition::CreateOrTruncate;
    }
    return std::nullopt;
}

FileAccess AccessOf(FlagSet<FileOpenFlag> mode) {
    if (!mode.Has(FileOpenFlag::Read)) {
        return FileAccess::Write;
    }
    return mode.HasAny({FileOpenFlag::Write, FileOpenFlag::Append}) ? FileAccess::ReadWrite : FileAccess::Read;
}

const char* ModeText(CFile::Mode mode) {
    switch (mode) {
    case CFile::Mode::Read: return "r";
    case CFile::Mode::Write: return "w";
    case CFile::Mode::WriteAndRead: return "w+";
    case CFile::Mode::Append: return "a";
    case CFile::Mode::AppendAndRead: return "a+";
    case CFile::Mode::ReadBinary: return "rb";
    }
    return nullptr;
}

HwlStatus ReportTransfer(size_t moved, size_t wanted, size_t* count) {
    if (count) {
        *count = moved;
    }
    return moved == wanted ? HwlStatus::Ok : HwlStatus::FileError;
}

}  // namespace

platform::File* OpenFileWithDisposition(const char* path, FlagSet<FileOpenFlag> mode) {
    const std::optional<FileDisposition> disposition = DispositionOf(mode);
    platform::File* file = path && disposition ? OpenExclusiveFile(path, AccessOf(mode), *disposition) : nullptr;
    if (file && mode.Has(FileOpenFlag::Append)) {
        SeekToEnd(file);
    }
    return file;
}

HwlStatus CFile::Open(const char* path, Mode mode) {
    if (file_) {
        return HwlStatus::Unavailable;
    }
    if (!path) {
        return HwlStatus::NullPointer;
    }
    const char* modeText = ModeText(mode);
    if (!modeText) {
        return HwlStatus::InvalidValue;
    }
    file_ = std::fopen(path, modeText);
    return file_ ? HwlStatus::Ok : HwlStatus::FileError;
}

void CFile::Close() {
    if (file_) {
        std::fclose(std::exchange(file_, nullptr));
    }
}

HwlStatus CFile::Write(const void* data, size_t size, size_t* count) {
    if (!file_) {
        return HwlStatus::Unavailable;
    }
    if (!data) {
        return HwlStatus::NullPointer;
    }
    return size == 0 ? HwlStatus::MissingData : ReportTransfer(std::fwrite(data, 1, size, file_), size, count);
}

HwlStatus CFile::Read(void* buffer, size_t size, size_t* count) {
    if (!file_) {
        return HwlStatus::Unavailable;
    }
    return !buffer ? HwlStatus::NullPointer : ReportTransfer(std::fread(buffer, 1, size, file_), size, count);
}

}  // namespace yub

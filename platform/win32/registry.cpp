/*
 * Reads subkeys and values of a key under HKEY_LOCAL_MACHINE, opened in the constructor and closed
 * in the destructor. Callers enumerate by index and supply the buffers, and the results are views
 * into those buffers.
 */
#include "platform/registry.h"

#include <windows.h>

namespace yub::platform {
namespace {

HKEY AsKey(void* native) {
    return static_cast<HKEY>(native);
}

}  // namespace

RegistryKey::RegistryKey(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // A key that is missing or can't be read leaves native_ as it was, and nothing is thrown.
        native_ = reinterpret_cast<Native*>(key);
    }
}

RegistryKey::~RegistryKey() {
    if (IsOpen()) {
        RegCloseKey(AsKey(native_));
    }
}

uint32_t RegistryKey::SubkeyCount() const {
    DWORD count = 0;
    const LSTATUS status = RegQueryInfoKeyA(AsKey(native_), nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    // A key that can't be queried counts as having no subkeys.
    return status == ERROR_SUCCESS ? count : 0;
}

std::optional<std::string_view> RegistryKey::SubkeyName(uint32_t index, std::span<char> buffer) const {
    // Goes in as the room in the buffer, terminator included, and comes out as the name's length
    // without it. A name that doesn't fit gives nullopt, just as the end of the list does.
    DWORD length = buffer.size();
    if (RegEnumKeyExA(AsKey(native_), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::string_view(buffer.data(), length);
}

RegistryKey::Result RegistryKey::ReadValue(uint32_t index, std::span<char> nameBuffer, std::span<std::byte> dataBuffer,
                                           RegistryValue& value) const {
    DWORD nameLength = nameBuffer.size();
    DWORD dataSize = dataBuffer.size();
    DWORD type = 0;
    switch (RegEnumValueA(AsKey(native_), index, nameBuffer.data(), &nameLength, nullptr, &type,
                          reinterpret_cast<BYTE*>(dataBuffer.data()), &dataSize)) {
    case ERROR_SUCCESS:
        // The value refers to the caller's buffers, so it holds only until they are used again.
        // The data is passed on as stored, and a string in it need not be terminated.
        value = {{nameBuffer.data(), nameLength}, dataBuffer.first(dataSize), static_cast<RegistryType>(type)};
        return Result::Read;
    case ERROR_NO_MORE_ITEMS:
    // Every later index would give these again.
    case ERROR_KEY_DELETED:
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED: return Result::NoMoreValues;
    // Concerns this index alone, for instance a name or data too large for its buffer; the caller
    // can go on with the next one.
    default: return Result::Unreadable;
    }
}

}  // namespace yub::platform

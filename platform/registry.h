#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/api.h"

namespace yub::platform {

enum class RegistryType : uint32_t { String = 1, ExpandString = 2, Binary = 3, Dword = 4, MultiString = 7, Qword = 11 };

struct RegistryValue {
    // Both lie in the caller's buffers. Nothing guarantees that the data of a string is terminated.
    std::string_view name;
    std::span<const std::byte> data;
    RegistryType type{};
};

// A key below HKEY_LOCAL_MACHINE, open for reading.
class YUB_PLATFORM_API RegistryKey {
public:
    enum class Result { Read, Unreadable, NoMoreValues };

    explicit RegistryKey(const char* path);
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool IsOpen() const { return native_ != nullptr; }

    uint32_t SubkeyCount() const;
    std::optional<std::string_view> SubkeyName(uint32_t index, std::span<char> buffer) const;

    // A value whose data, or whose name and a terminator, do not fit is Unreadable.
    Result ReadValue(uint32_t index, std::span<char> nameBuffer, std::span<std::byte> dataBuffer,
                     RegistryValue& value) const;

private:
    struct Native;
    Native* native_ = nullptr;
};

}  // namespace yub::platform

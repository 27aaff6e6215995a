#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "driver/core/heap_vector.h"
#include "platform/ddi/hresult.h"

namespace yub {

// The subkeys of a GPU's registry key that hold the settings of the driver and of its hardware layer.
constexpr std::string_view kDriverSettingsSubkey = "NUV";
constexpr std::string_view kHwlSettingsSubkey = "ZUF";

enum class SettingScope { OverrideThenBase, OverrideOnly };

// Values whose names end like this are never loaded.
bool IsReservedSettingSuffix(std::string_view name);

// The text values of one registry key, in the order in which the registry gave them.
class SettingsList {
public:
    // Names and texts have at most 255 characters; values that are longer or hold no text are skipped.
    HResult LoadKeyValues(const char* keyPath);

    // The text of the first value of that name, in any letter case, or null.
    const char* FindString(std::string_view name) const;

private:
    struct Entry {
        std::array<char, 256> name;
        std::array<char, 256> text;
    };

    HeapVector<Entry> entries_;
};

// A GPU's registry settings: the values of its key (the base list) and of one subkey (the override list). It is
// filled once and then only read, by any thread. A store that is not open, or failed to open, finds nothing.
class SettingsStore {
public:
    // The path is the kernel-mode driver's, and counts from its first "SYSTEM" on. That there is no such key is no
    // failure. The subkey's name must match in case.
    HResult Open(std::string_view registryPath, std::string_view overrideSubkey);

    const char* FindString(std::string_view name, SettingScope scope) const;

    // False, with `value` untouched, when the name is not found. Text that does not parse gives 0. A boolean is a
    // decimal number; the integers may also be hexadecimal or octal, and saturate.
    bool ReadValue(std::string_view name, bool& value, SettingScope scope) const;
    bool ReadValue(std::string_view name, int32_t& value, SettingScope scope) const;
    bool ReadValue(std::string_view name, uint32_t& value, SettingScope scope) const;
    bool ReadValue(std::string_view name, float& value, SettingScope scope) const;

private:
    SettingsList base_;
    SettingsList overrides_;
};

}  // namespace yub

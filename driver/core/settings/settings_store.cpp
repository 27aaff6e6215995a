#include "driver/core/settings/settings_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "driver/core/settings/ascii.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace yub {
namespace {

using platform::RegistryKey;
using platform::RegistryType;

using KeyPath = std::array<char, 512>;
using ValueData = std::array<std::byte, 256>;

// False when the pieces and a terminator do not fit.
bool JoinInto(std::span<char> buffer, std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) {
        if (piece.size() >= buffer.size()) {
            return false;
        }
        buffer = buffer.subspan(piece.copy(buffer.data(), piece.size()));
    }
    buffer[0] = 0;
    return true;
}

bool ReadUtf16Text(std::span<const std::byte> data, std::span<char> text) {
    std::array<char16_t, sizeof(ValueData) / sizeof(char16_t)> units{};
    if (data.size() > sizeof(units) - sizeof(char16_t)) {
        return false;
    }
    std::memcpy(units.data(), data.data(), data.size());
    return platform::NarrowText(units.data(), text).has_value();
}

bool ReadText(const platform::RegistryValue& value, std::span<char> text) {
    if (value.type == RegistryType::String) {
        const std::string_view data(reinterpret_cast<const char*>(value.data.data()), value.data.size());
        return JoinInto(text, {data.substr(0, data.find('\0'))});
    }
    return value.type == RegistryType::Binary && ReadUtf16Text(value.data, text);
}

// Opening a key ignores case, so the spelling has to be checked by enumeration.
bool HasSubkey(const RegistryKey& key, std::string_view name) {
    KeyPath buffer;
    for (uint32_t index = 0, count = key.SubkeyCount(); index < count; ++index) {
        if (key.SubkeyName(index, buffer) == name) {
            return true;
        }
    }
    return false;
}

template <typename Value, typename Parse>
bool Convert(const char* text, Value& value, Parse parse) {
    if (text) {
        value = static_cast<Value>(parse(text));
    }
    return text != nullptr;
}

}  // namespace

bool IsReservedSettingSuffix(std::string_view name) {
    constexpr std::string_view kSuffixes[] = {"_DEF", "_SET", "_TBL", "_NA"};
    return std::ranges::any_of(kSuffixes,
                               [&](std::string_view suffix) { return name.ends_with(suffix) && name != suffix; });
}

HResult SettingsList::LoadKeyValues(const char* keyPath) {
    const RegistryKey key(keyPath);
    if (!key.IsOpen()) {
        return kFail;
    }
    for (uint32_t index = 0;; ++index) {
        Entry entry{};
        ValueData data;
        platform::RegistryValue value;
        const RegistryKey::Result result = key.ReadValue(index, entry.name, data, value);
        if (result == RegistryKey::Result::NoMoreValues) {
            return kOk;
        }
        const bool usable =
            result == RegistryKey::Result::Read && !IsReservedSettingSuffix(value.name) && ReadText(value, entry.text);
        if (usable && !entries_.PushBack(entry)) {
            return kOutOfMemory;
        }
    }
}

const char* SettingsList::FindString(std::string_view name) const {
    for (const Entry& entry : entries_) {
        if (EqualsIgnoringCase(entry.name.data(), name)) {
            return entry.text.data();
        }
    }
    return nullptr;
}

HResult SettingsStore::Open(std::string_view registryPath, std::string_view overrideSubkey) {
    *this = {};
    const size_t start = registryPath.find("SYSTEM");
    KeyPath path;
    if (start == std::string_view::npos || !JoinInto(path, {registryPath.substr(start)})) {
        return kOk;
    }
    const RegistryKey key(path.data());
    if (!key.IsOpen()) {
        return kOk;
    }
    SettingsStore loaded;
    YUB_RETURN_IF_FAILED(loaded.base_.LoadKeyValues(path.data()));
    KeyPath subkeyPath;
    if (HasSubkey(key, overrideSubkey) && JoinInto(subkeyPath, {path.data(), "\\", overrideSubkey})) {
        YUB_RETURN_IF_FAILED(loaded.overrides_.LoadKeyValues(subkeyPath.data()));
    }
    *this = std::move(loaded);
    return kOk;
}

const char* SettingsStore::FindString(std::string_view name, SettingScope scope) const {
    const char* text = overrides_.FindString(name);
    return text || scope == SettingScope::OverrideOnly ? text : base_.FindString(name);
}

// The integers are parsed in 64 bits and then limited, so that they do not depend on the width of a long.

bool SettingsStore::ReadValue(std::string_view name, bool& value, SettingScope scope) const {
    return Convert(FindString(name, scope), value,
                   [](const char* text) { return std::strtoll(text, nullptr, 10) != 0; });
}

bool SettingsStore::ReadValue(std::string_view name, int32_t& value, SettingScope scope) const {
    return Convert(FindString(name, scope), value, [](const char* text) {
        return std::clamp<int64_t>(std::strtoll(text, nullptr, 0), INT32_MIN, INT32_MAX);
    });
}

bool SettingsStore::ReadValue(std::string_view name, uint32_t& value, SettingScope scope) const {
    return Convert(FindString(name, scope), value, [](const char* text) {
        constexpr int64_t kLargest = UINT32_MAX;
        const int64_t number = std::strtoll(text, nullptr, 0);
        return number < -kLargest || number > kLargest ? kLargest : number;
    });
}

bool SettingsStore::ReadValue(std::string_view name, float& value, SettingScope scope) const {
    return Convert(FindString(name, scope), value, [](const char* text) { return std::strtod(text, nullptr); });
}

}  // namespace yub

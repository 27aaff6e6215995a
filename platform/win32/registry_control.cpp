#include "platform/registry_control.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/sync.h"

namespace yub::platform {
namespace {

// What host programs have put into the system's registry, so that clearing takes out that and nothing else: the keys
// they made, whose own parents existed before, and the values they set in keys that existed before. The record lies
// in the registry itself, as the names of values of its own volatile key, so that a program also clears what an
// earlier one left behind when it stopped without clearing.
constexpr const char* kRecord = "SOFTWARE\\YubHostRegistryRecord";
// Between the path of a key and the name of a value in it, in the record's names; no key name holds it.
constexpr char kPathEnd = '\\';
// A value set in an existing key is recorded as its path, kPathEnd and its name; a made key as its path alone, with
// this type.
constexpr DWORD kMadeKey = REG_NONE;
constexpr DWORD kSetValue = REG_BINARY;

CriticalSection section;

// Opens the key at `path` for writing, making it and its parents as needed. Made keys are volatile: they vanish with
// the system's registry service.
HKEY CreateKey(std::string_view path, std::vector<std::string>* madeKeys, bool& existed) {
    HKEY key = HKEY_LOCAL_MACHINE;
    std::string walked;
    existed = true;
    while (!path.empty()) {
        const size_t length = std::min(path.find('\\'), path.size());
        const std::string name(path.substr(0, length));
        path.remove_prefix(std::min(length + 1, path.size()));
        walked += (walked.empty() ? "" : "\\") + name;
        HKEY child = nullptr;
        DWORD disposition = 0;
        const LSTATUS status = RegCreateKeyExA(key, name.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                               nullptr, &child, &disposition);
        if (key != HKEY_LOCAL_MACHINE) {
            RegCloseKey(key);
        }
        if (status != ERROR_SUCCESS) {
            return nullptr;
        }
        if (disposition == REG_CREATED_NEW_KEY && existed && madeKeys) {
            madeKeys->push_back(walked);
        }
        existed &= disposition == REG_OPENED_EXISTING_KEY;
        key = child;
    }
    return key;
}

void Record(const std::string& entry, DWORD kind) {
    bool existed = false;
    const HKEY record = CreateKey(kRecord, nullptr, existed);
    if (record) {
        RegSetValueExA(record, entry.c_str(), 0, kind, nullptr, 0);
        RegCloseKey(record);
    }
}

}  // namespace

void SetRegistryValue(std::string_view path, std::string_view name, RegistryType type,
                      std::span<const std::byte> data) {
    CriticalSectionHold hold(section);
    std::vector<std::string> madeKeys;
    bool existed = false;
    const HKEY key = CreateKey(path, &madeKeys, existed);
    if (!key) {
        return;
    }
    for (const std::string& made : madeKeys) {
        Record(made, kMadeKey);
    }
    const std::string terminatedName(name);
    if (existed) {
        Record(std::string(path) + kPathEnd + terminatedName, kSetValue);
    }
    RegSetValueExA(key, terminatedName.c_str(), 0, static_cast<DWORD>(type), reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size()));
    if (key != HKEY_LOCAL_MACHINE) {
        RegCloseKey(key);
    }
}

void SetRegistryString(std::string_view path, std::string_view name, std::string_view text) {
    const std::string terminated = std::string(text) + '\0';
    SetRegistryValue(path, name, RegistryType::String, std::as_bytes(std::span(terminated)));
}

void ClearRegistry() {
    CriticalSectionHold hold(section);
    HKEY record = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecord, 0, KEY_READ, &record) != ERROR_SUCCESS) {
        return;
    }
    std::vector<std::pair<std::string, DWORD>> entries;
    char name[MAX_PATH * 2];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        DWORD kind = 0;
        const LSTATUS status = RegEnumValueA(record, index, name, &length, nullptr, &kind, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status == ERROR_SUCCESS) {
            entries.emplace_back(std::string(name, length), kind);
        }
    }
    RegCloseKey(record);
    for (const auto& [entry, kind] : entries) {
        if (kind == kMadeKey) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, entry.c_str());
        } else {
            const size_t end = entry.rfind(kPathEnd);
            RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, entry.substr(0, end).c_str(), entry.substr(end + 1).c_str());
        }
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRecord);
}

}  // namespace yub::platform

#include "platform/registry_control.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace yub::platform {
namespace {

// What the host program has put into the system's registry, so that clearing takes out that and nothing else: the
// keys it made, whose own parents existed before, and the values it set in keys that existed before.
struct Changes {
    std::vector<std::string> keys;
    std::vector<std::pair<std::string, std::string>> values;
};

std::mutex mutex;
Changes changes;

// Opens the key at `path` for writing, making it and its parents as needed. Made keys are volatile: they vanish with
// the system's registry service, so that a host program that stops early leaves nothing behind.
HKEY CreateKey(std::string_view path, bool& existed) {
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
        if (disposition == REG_CREATED_NEW_KEY && existed) {
            changes.keys.push_back(walked);
        }
        existed &= disposition == REG_OPENED_EXISTING_KEY;
        key = child;
    }
    return key;
}

}  // namespace

void SetRegistryValue(std::string_view path, std::string_view name, RegistryType type,
                      std::span<const std::byte> data) {
    std::lock_guard lock(mutex);
    bool existed = false;
    const HKEY key = CreateKey(path, existed);
    if (!key) {
        return;
    }
    const std::string terminatedName(name);
    RegSetValueExA(key, terminatedName.c_str(), 0, static_cast<DWORD>(type), reinterpret_cast<const BYTE*>(data.data()),
                   static_cast<DWORD>(data.size()));
    if (existed) {
        changes.values.emplace_back(path, terminatedName);
    }
    if (key != HKEY_LOCAL_MACHINE) {
        RegCloseKey(key);
    }
}

void SetRegistryString(std::string_view path, std::string_view name, std::string_view text) {
    const std::string terminated = std::string(text) + '\0';
    SetRegistryValue(path, name, RegistryType::String, std::as_bytes(std::span(terminated)));
}

void ClearRegistry() {
    std::lock_guard lock(mutex);
    for (const auto& [path, name] : changes.values) {
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, path.c_str(), name.c_str());
    }
    for (const std::string& path : changes.keys) {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
    }
    changes = {};
}

}  // namespace yub::platform

#include "platform/registry.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry_control.h"

namespace yub::platform {
namespace {

struct Value {
    std::string name;
    RegistryType type{};
    std::vector<std::byte> data;
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<Key> subkeys;
};

std::mutex mutex;
Key root;

template <typename Item>
Item* Find(std::vector<Item>& items, const std::string& name) {
    auto found =
        std::ranges::find_if(items, [&](Item& item) { return strcasecmp(item.name.c_str(), name.c_str()) == 0; });
    return found == items.end() ? nullptr : &*found;
}

template <typename Item>
Item& FindOrAdd(std::vector<Item>& items, const std::string& name) {
    Item* item = Find(items, name);
    return item ? *item : items.emplace_back(Item{name});
}

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> names;
    while (!path.empty()) {
        const size_t length = std::min(path.find('\\'), path.size());
        names.emplace_back(path.substr(0, length));
        path.remove_prefix(std::min(length + 1, path.size()));
    }
    return names;
}

std::optional<std::string_view> CopyName(const std::string& name, std::span<char> buffer) {
    if (name.size() >= buffer.size()) {
        return std::nullopt;
    }
    std::copy_n(name.c_str(), name.size() + 1, buffer.begin());
    return std::string_view(buffer.data(), name.size());
}

}  // namespace

// An open key is a copy, so that reading it needs no lock.
struct RegistryKey::Native : Key {};

RegistryKey::RegistryKey(const char* path) {
    std::lock_guard lock(mutex);
    Key* key = &root;
    for (const std::string& name : SplitPath(path)) {
        key = Find(key->subkeys, name);
        if (!key) {
            return;
        }
    }
    native_ = new Native{*key};
}

RegistryKey::~RegistryKey() {
    delete native_;
}

uint32_t RegistryKey::SubkeyCount() const {
    return IsOpen() ? native_->subkeys.size() : 0;
}

std::optional<std::string_view> RegistryKey::SubkeyName(uint32_t index, std::span<char> buffer) const {
    return index < SubkeyCount() ? CopyName(native_->subkeys[index].name, buffer) : std::nullopt;
}

RegistryKey::Result RegistryKey::ReadValue(uint32_t index, std::span<char> nameBuffer, std::span<std::byte> dataBuffer,
                                           RegistryValue& value) const {
    if (!IsOpen() || index >= native_->values.size()) {
        return Result::NoMoreValues;
    }
    const Value& stored = native_->values[index];
    const std::optional<std::string_view> name = CopyName(stored.name, nameBuffer);
    if (!name || stored.data.size() > dataBuffer.size()) {
        return Result::Unreadable;
    }
    std::ranges::copy(stored.data, dataBuffer.begin());
    value = {*name, dataBuffer.first(stored.data.size()), stored.type};
    return Result::Read;
}

void SetRegistryValue(std::string_view path, std::string_view name, RegistryType type,
                      std::span<const std::byte> data) {
    std::lock_guard lock(mutex);
    Key* key = &root;
    for (const std::string& keyName : SplitPath(path)) {
        key = &FindOrAdd(key->subkeys, keyName);
    }
    Value& value = FindOrAdd(key->values, std::string(name));
    value.type = type;
    value.data.assign(data.begin(), data.end());
}

void SetRegistryString(std::string_view path, std::string_view name, std::string_view text) {
    const std::string terminated = std::string(text) + '\0';
    SetRegistryValue(path, name, RegistryType::String, std::as_bytes(std::span(terminated)));
}

void ClearRegistry() {
    std::lock_guard lock(mutex);
    root = {};
}

}  // namespace yub::platform

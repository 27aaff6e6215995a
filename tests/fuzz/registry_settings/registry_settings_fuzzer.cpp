// Whatever the name, type and data of a registry value in a GPU's key or its override subkey, the settings store opens
// or refuses to, finds at most a terminated text of at most 255 characters, and the driver's settings read from it;
// everything is given back. An input is a byte of type and place, a byte of name length, the name, then the data.

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "driver/core/settings/driver_settings.h"
#include "driver/core/settings/settings_store.h"
#include "platform/heap_control.h"
#include "platform/registry_control.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr BitField<0, 4> kType;
constexpr BitFlag<4> kInOverrides;
constexpr std::string_view kDeviceKey = "SYSTEM\\Video\\0000";
constexpr std::string_view kKernelPath = "\\REGISTRY\\MACHINE\\SYSTEM\\Video\\0000";

bool ReadsSoundly(uint8_t choices, std::string_view name, std::span<const std::byte> data) {
    constexpr platform::RegistryType kTypes[] = {
        platform::RegistryType::String, platform::RegistryType::ExpandString, platform::RegistryType::Binary,
        platform::RegistryType::Dword,  platform::RegistryType::MultiString,  platform::RegistryType::Qword};
    platform::ClearRegistry();
    const std::string key = kInOverrides.Get(choices) ? std::string(kDeviceKey) + "\\NUV" : std::string(kDeviceKey);
    platform::SetRegistryValue(key, name, kTypes[kType.Get(choices) % std::size(kTypes)], data);

    SettingsStore store;
    const HResult opened = store.Open(kKernelPath, kDriverSettingsSubkey);
    if (opened != kOk && opened != kOutOfMemory) {
        return false;
    }
    for (SettingScope scope : {SettingScope::OverrideThenBase, SettingScope::OverrideOnly}) {
        if (const char* text = store.FindString(name, scope); text && std::strlen(text) > 255) {
            return false;
        }
        bool flag = false;
        int32_t signedValue = 0;
        uint32_t unsignedValue = 0;
        float real = 0;
        store.ReadValue(name, flag, scope);
        store.ReadValue(name, signedValue, scope);
        store.ReadValue(name, unsignedValue, scope);
        store.ReadValue(name, real, scope);
    }
    DriverSettings settings;
    InitDriverSettingsDefaults(settings);
    ReadDriverSettings(store, settings);
    return true;
}

}  // namespace
}  // namespace yub

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size < size_t{2} + data[1]) {
        return 0;
    }
    const std::string_view name(reinterpret_cast<const char*>(data + 2), data[1]);
    const size_t blocks = yub::platform::TakeHeapCensus().liveBlocks;
    bool sound = false;
    { sound = yub::ReadsSoundly(data[0], name, std::as_bytes(std::span(data + 2 + data[1], size - 2 - data[1]))); }
    yub::platform::ClearRegistry();
    if (!sound || yub::platform::TakeHeapCensus().liveBlocks != blocks) {
        std::abort();
    }
    return 0;
}

#pragma once

#include <optional>

#include "driver/core/profile/app_profile.h"
#include "driver/core/settings/driver_settings.h"

namespace yub {

class Adapter;

// Holds an adapter's settings and its application profile. The hardware layer derives from it, to keep settings of its
// own and to have a say after each stage of loading.
class ChipBase {
public:
    // These win over every other source, from the next load on.
    struct Overrides {
        bool reserved159 = false;
        std::optional<uint32_t> videoMemoryBudgetPercent;
        // Only where there is a limit at all.
        std::optional<uint32_t> maxFramesInFlight;
    };

    explicit ChipBase(const Adapter& adapter) : adapter_(adapter) {}
    virtual ~ChipBase() = default;

    // Starts from the defaults each time. Fails only when the first load cannot make the profile.
    HResult LoadDriverSettings(const SettingsStore& store);

    virtual DriverSettings& Settings() = 0;
    virtual const DriverSettings& Settings() const = 0;
    AppProfile& Profile() { return *profile_; }
    const AppProfile& Profile() const { return *profile_; }

    void SetOverrides(const Overrides& overrides) { overrides_ = overrides; }
    // As the last load left it.
    bool PrefersLocalDynamicBuffers() const { return prefersLocalDynamicBuffers_; }

protected:
    const Adapter& Owner() const { return adapter_; }

private:
    // The hooks, in the order of a load: after the defaults, the profile, the registry and the fix-ups.
    virtual void Init() = 0;
    virtual void ApplyProfileOverrides() {}
    virtual void ReadSettings(const SettingsStore&) {}
    virtual void Resolve() {}

    void ApplyProfileSwitch(const SettingsStore& store);
    HResult EnsureProfile();
    void ApplyAdapterInfo();
    void ApplyProfileProperties();
    void ApplyPlatformProperties();
    void ApplySettingsFixups();
    void ApplyChipOverrides();

    const Adapter& adapter_;
    uint32_t profileSwitch_ = 1;
    bool prefersLocalDynamicBuffers_ = false;
    UniquePtr<AppProfile> profile_;
    Overrides overrides_;
};

}  // namespace yub

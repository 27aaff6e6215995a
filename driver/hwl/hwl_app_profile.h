#pragma once

#include "driver/core/profile/app_profile.h"
#include "support/bits.h"

namespace yub {

// Keeps the entries of a profile that are for the driver itself or for this hardware layer, and drops those for others.
class HwlAppProfile final : public AppProfile {
public:
    bool FiltersProperties() const override { return true; }
    bool FiltersRules() const override { return true; }

private:
    static constexpr uint32_t kFirstHardwareKey = 0x40000000;
    static constexpr uint32_t kOwnProperties = 0x40000800;
    static constexpr uint32_t kOwnRules = 0x40000A00;
    static constexpr uint32_t kOwnKeyCount = 0x200;

    static bool Handles(uint32_t key, uint32_t firstOwnKey) {
        return key < kFirstHardwareKey || key - firstOwnKey < kOwnKeyCount;
    }

    bool AcceptProperty(const ProfileProperty& property) const override {
        return Handles(ToUnderlying(property.key), kOwnProperties);
    }
    bool AcceptRule(const ResourceTraits&, const RuleEntry& entry) const override {
        return Handles(ToUnderlying(entry.key), kOwnRules);
    }
};

}  // namespace yub

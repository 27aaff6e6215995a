#include "driver/device/adapter/interface_level.h"

#include <bit>
#include <iterator>
#include <utility>

#include "platform/ddi/adapter.h"

namespace yub {
namespace {

using enum InterfaceLevel;

constexpr std::pair<uint32_t, InterfaceLevel> kVersions[] = {
    {0xA0001, Version10_0}, {0xA0003, Version10_0}, {0xA0006, Version10_0}, {0xA0002, Version10_1},
    {0xA0004, Version10_1}, {0xA0007, Version10_1}, {0xB0009, Version11_0}, {0xB000A, Version11_0},
    {0xB000B, Version11_0}, {0xB000F, Version11_1}, {0xB0010, Version11_2}, {ddi::kInterfaceVersion12, Version12},
};

// The tier by the code that the create flags hold in their two tier fields; other codes ask for the lowest tier.
constexpr FeatureTier kTiersByCode[] = {FeatureTier::Level10_0, FeatureTier::Level10_1, FeatureTier::Level11_0,
                                        FeatureTier::Level11_1};

FeatureTier TierInFlags(uint32_t flags) {
    using Args = ddi::CreateDeviceArgs;
    // The high field holds the bits of the code above the low field's.
    constexpr unsigned kTierLowBits = std::popcount(Args::kTierLow.kMask);
    const uint32_t code = Args::kTierHigh.Get(flags) << kTierLowBits | Args::kTierLow.Get(flags);
    return code < std::size(kTiersByCode) ? kTiersByCode[code] : FeatureTier::Level10_0;
}

}  // namespace

HResult MapDdiVersion(uint32_t interfaceVersion, InterfaceLevel& level) {
    for (const auto& [version, itsLevel] : kVersions) {
        if (version == interfaceVersion) {
            level = itsLevel;
            return kOk;
        }
    }
    level = Version10_0;
    return kNotImpl;
}

FeatureTier MapDeviceTier(uint32_t createFlags, InterfaceLevel level) {
    switch (level) {
    case Version10_0: return FeatureTier::Level10_0;
    case Version10_1: return FeatureTier::Level10_1;
    case Version12: return FeatureTier::Level11_1;
    default: return TierInFlags(createFlags);
    }
}

}  // namespace yub

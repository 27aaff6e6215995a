#pragma once

#include <cstdint>
#include <span>

#include "platform/ddi/hresult.h"

namespace yub {

// The generation of the runtime that a device serves.
enum class InterfaceLevel : uint32_t { Version10_0 = 1, Version10_1, Version11_0, Version11_1, Version11_2, Version12 };

// The features that the application asked for.
enum class FeatureTier : uint32_t { Level10_0 = 1, Level10_1, Level11_0, Level11_1 };

// What a hardware layer can serve.
struct InterfaceOffer {
    std::span<const InterfaceLevel> levels;
    // Nothing acts on this.
    bool firstFeature = false;
    // Compute shaders below FeatureTier::Level11_0.
    bool computeOnLowerTiers = false;
};

// An unknown version gives kNotImpl, and the lowest level.
HResult MapDdiVersion(uint32_t interfaceVersion, InterfaceLevel& level);

FeatureTier MapDeviceTier(uint32_t createFlags, InterfaceLevel level);

}  // namespace yub

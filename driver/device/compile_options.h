#pragma once

#include <array>
#include <cstdint>

#include "driver/core/system/cpu_topology.h"
#include "support/bits.h"

namespace yub {

class Adapter;

// What the options of shader compiles depend on, of a device.
struct CompilingDevice {
    // Of `createFlags`.
    static constexpr BitFlag<21> kFirstOption{};
    static constexpr BitFlag<22> kSecondOption{};

    const Adapter& adapter;
    bool isSecondary = false;
    bool locks = false;
    bool allowsWorkers = false;
    uint32_t createFlags = 0;
};

// How a shader-compile context works.
struct CompileOptions {
    uint32_t family = 0;
    uint32_t revision = 0;
    bool compilingDisabled = false;
    WorkerThreadConfig workers;
    // Counts when there are no workers.
    bool usesFixedPoolSize = false;
    uint32_t fixedPoolSize = 0;
    bool keepNoIdleCompiler = false;

    // From the settings, for the hardware layer's compile requests.
    std::array<uint32_t, 5> requestSwitches{};
    uint32_t anisoDegree = 0;
    // The bits of the compiler's option words that the masks name are forced to these values.
    std::array<uint32_t, 6> optionValues{};
    std::array<uint32_t, 6> optionMasks{};
};

// Without a device the settings are the defaults.
void FillCompileContextOptions(CompileOptions& options, const CompilingDevice* device, uint32_t family,
                               uint32_t revision);

}  // namespace yub

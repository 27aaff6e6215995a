#pragma once

#include <cstdint>

#include "driver/hwl/chip/chip_table.h"

namespace yub {

namespace ddi {
struct ChipConfiguration;
}

// How one GPU is built, as the pipeline code needs it. The flags choose register numbers and packet forms.
struct HwlGpuConfig {
    uint32_t engineCount = 0;
    uint32_t arraysPerEngine = 0;
    uint32_t constantA = 0;
    uint32_t constantB = 0;
    uint32_t constantC = 0;
    // The most set bits in any first, and any second, per-array unit mask.
    uint32_t firstUnitBits = 0;
    uint32_t secondUnitBits = 0;
    uint32_t constantD = 0;
    uint32_t constantE = 0;
    uint32_t constantF = 0;
    // F0 family 110, F2 families 120 to 135, F4 families 130 and 135.
    bool f0 = false, f1 = false, f2 = false, f3 = false, f4 = false, f5 = false, f6 = false, f7 = false, f8 = false;
    uint32_t derivedLimit1 = 0;
    uint32_t derivedLimit2 = 0;
    uint32_t constant102 = 0;
    uint32_t constant256 = 0;
    uint32_t constant16 = 0;
    uint32_t constant64 = 0;
    uint32_t constant4 = 0;
    uint32_t constant4096 = 0;
    uint32_t item20 = 0;
    uint32_t registerNumber = 0;
    uint32_t engineCountLog2 = 0;
    uint32_t item23 = 0;
    uint32_t configurationOverride = 0;
};

// A chip that matches no row keeps its words and flags at 0.
HwlGpuConfig InitGpuConfig(ChipId chip, const ddi::ChipConfiguration* configuration);

}  // namespace yub

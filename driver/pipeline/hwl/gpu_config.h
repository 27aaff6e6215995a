#pragma once

#include <cstdint>

#include "driver/hwl/chip/chip_table.h"

namespace yub {

namespace ddi {
struct ChipConfiguration;
}

// How one GPU is built, as the pipeline code needs it. The flags choose register numbers and packet forms. The
// members keep their order: the built-in pipeline cache keys on them in this order. The chip's constants B, C and E,
// the flags F1, F3 and F6 to F8 and the constants 102 and 16 are read by nothing but that key.
struct HwlGpuConfig {
    uint32_t engineCount = 0;
    uint32_t arraysPerEngine = 0;
    // Scales the sizes of the rings between the geometry stages, by engine.
    uint32_t geometryRingScale = 0;
    uint32_t constantB = 0;
    uint32_t constantC = 0;
    // The most set bits in any first, and any second, per-array unit mask.
    uint32_t firstUnitBits = 0;
    uint32_t secondUnitBits = 0;
    // Bounds offChipRingLimitOfUnits, by unit.
    uint32_t constantD = 0;
    uint32_t constantE = 0;
    // Added to the wave's lanes in the geometry ring count.
    uint32_t geometryRingCountExtra = 0;
    // The chip generations: family 110, families 120 to 135, families 130 and 135. They choose register numbers and
    // packet forms.
    bool gen110 = false;
    bool f1 = false;
    bool gen120OrLater = false;
    bool f3 = false;
    bool gen130OrLater = false;
    // With gen120OrLater: program addresses take their high dwords too.
    bool highAddressPackets = false;
    bool f6 = false, f7 = false, f8 = false;
    // The off-chip ring's limit, from the engines, and that limit bounded again by the units.
    uint32_t offChipRingLimit = 0;
    uint32_t offChipRingLimitOfUnits = 0;
    uint32_t constant102 = 0;
    // The vector registers that the waves of one unit share, for the limit of waves.
    uint32_t vectorRegisterBudget = 0;
    uint32_t constant16 = 0;
    // The lanes of a wave.
    uint32_t waveLanes = 0;
    // Scales the export-to-geometry ring besides geometryRingScale.
    uint32_t exportRingScale = 0;
    // The tessellation-factor ring's dwords, by engine.
    uint32_t tessFactorDwordsPerEngine = 0;
    // How far a constant buffer's size in bytes is shifted for its descriptor's record count.
    uint32_t constantBufferSizeShift = 0;
    // The register that takes the primitive type.
    uint32_t primitiveTypeRegister = 0;
    uint32_t engineCountLog2 = 0;
    // How far the pipeline-statistics control value is shifted right.
    uint32_t statsControlShift = 0;
    uint32_t configurationOverride = 0;
};

// A chip that matches no row keeps its words and flags at 0.
HwlGpuConfig InitGpuConfig(ChipId chip, const ddi::ChipConfiguration* configuration);

}  // namespace yub

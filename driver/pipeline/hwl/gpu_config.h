#pragma once

#include <cstdint>

#include "driver/hwl/chip/chip_table.h"

namespace yub {

namespace ddi {
struct ChipConfiguration;
}

// How one GPU is built, as the pipeline code needs it. The flags choose register numbers and packet forms. The
// members keep their order: the built-in pipeline cache keys on them in this order. A member named like a column or
// trait of the chip table (ChipDescription) holds that column's value, or whether the chip has that trait. The reserved
// values, gen120, hullInfoOption, partialWaveThreshold and the register counts are read by nothing but that key.
struct HwlGpuConfig {
    uint32_t engineCount = 0;
    uint32_t arraysPerEngine = 0;
    // Scales the sizes of the rings between the geometry stages, by engine.
    uint32_t geometryRingScale = 0;
    uint32_t reserved465 = 0, reserved466 = 0;
    // The most set bits in any first, and any second, per-array unit mask.
    uint32_t firstUnitBits = 0;
    uint32_t secondUnitBits = 0;
    // The most compute units of any array, whatever the configuration enables: bounds offChipRingLimitOfUnits.
    uint32_t maxUnitsPerArray = 0;
    uint32_t partialWaveThreshold = 0;
    // Added to the wave's lanes in the geometry ring count.
    uint32_t geometryRingCountExtra = 0;
    // The chip generations: family 110, families 120 to 135, families 120 and 125, families 130 and 135. All but
    // gen120 choose register numbers and packet forms.
    bool gen110 = false;
    bool reserved486 = false;
    bool gen120OrLater = false;
    bool gen120 = false;
    bool gen130OrLater = false;
    // With gen120OrLater: program addresses take their high dwords too.
    bool highAddressPackets = false;
    // hullInfoOption and reserved427 mark the same chips.
    bool hullInfoOption = false, reserved427 = false, reserved498 = false;
    // The off-chip ring's limit, from the engines, and that limit bounded again by the units.
    uint32_t offChipRingLimit = 0;
    uint32_t offChipRingLimitOfUnits = 0;
    uint32_t scalarRegisterCount = 0;
    // The vector registers that the waves of one unit share, for the limit of waves.
    uint32_t vectorRegisterBudget = 0;
    uint32_t userDataRegisterCount = 0;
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

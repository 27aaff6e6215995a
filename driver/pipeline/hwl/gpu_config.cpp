/*
 * Builds the configuration words of one GPU from its chip id by looking up a constant table row,
 * copying its columns and turning its generation and traits into flags. The ring limits and unit
 * counts are then derived from those values, so the lookup has to come first. Values that do not
 * depend on the chip, such as the register counts, are filled in for a chip without a row too. The
 * result is a plain value that shares no state with the table.
 */
#include "driver/pipeline/hwl/gpu_config.h"

#include <algorithm>
#include <bit>

#include "driver/hwl/packets/registers.h"
#include "platform/ddi/adapter_info.h"

namespace yub {
namespace {

// The chip's generation and traits are those of the hardware layer's chip table; the other columns are this
// table's own, and it keeps its own rows: they differ from the chip table's in places.
using enum ChipGeneration;
using enum ChipTrait;

// Rows are filled by position, so the ten numbers of a row must stay in the order in which the
// members are declared. As they are all uint32_t, swapping two members would still compile and
// would put the values in the wrong columns.
struct ConfigRow {
    ChipRange chips;
    ChipGeneration generation;
    FlagSet<ChipTrait> traits;
    // The factor makes offChipRingLimit from the engines.
    uint32_t engines, arrays, geometryRingScale, reserved465, reserved466, maxUnitsPerArray, partialWaveThreshold,
        geometryRingCountExtra, factor, statsControlShift;
};

// The first row that matches applies.
// clang-format off
constexpr ConfigRow kRows[] = {
    {{110, 0, 19},   Gen110, {},                                                     2, 2, 32, 6, 12, 8, 0, 1792, 64, 0},
    {{110, 20, 39},  Gen110, {},                                                     2, 2, 32, 4, 8, 5, 0, 1792, 64, 0},
    {{110, 40, 59},  Gen110, {},                                                     1, 2, 32, 2, 4, 5, 0, 1792, 64, 0},
    {{110, 60, 69},  Gen110, Reserved486,                                            1, 1, 16, 2, 4, 6, 16, 768, 64, 0},
    {{110, 70},      Gen110, Reserved486,                                            1, 1, 16, 1, 2, 5, 16, 768, 64, 0},
    {{120, 0, 19},   Gen120, {},                                                     4, 1, 32, 4, 8, 7, 0, 1792, 64, 0},
    {{120, 20, 39},  Gen120, {},                                                     2, 1, 32, 2, 4, 7, 0, 1792, 128, 3},
    {{120, 40, 59},  Gen120, {},                                                     4, 1, 32, 8, 16, 11, 0, 1792, 128, 0},
    {{125, 129, 254}, Gen120, {HighAddressRegisters, HullInfoOption, Reserved427},   1, 1, 16, 1, 2, 2, 16, 256, 64, 0},
    {{125},          Gen120, {HighAddressRegisters, Reserved498},                    1, 1, 16, 2, 4, 8, 16, 768, 64, 3},
    {{130, 20, 39},  Gen130, {},                                                     4, 1, 32, 0, 16, 8, 32, 1792, 128, 0},
    {{130, 60, 79},  Gen130, {},                                                     4, 1, 32, 8, 16, 16, 32, 1792, 128, 0},
    {{130, 0, 19},   Gen130, {},                                                     1, 1, 16, 1, 2, 6, 16, 768, 128, 0},
    {{135, 1, 32},   Gen130, HighAddressRegisters,                                   1, 1, 16, 2, 4, 8, 16, 768, 64, 0},
};
// clang-format on

}  // namespace

HwlGpuConfig InitGpuConfig(ChipId chip, const ddi::ChipConfiguration* configuration) {
    HwlGpuConfig c;
    c.exportRingScale = 4;
    c.statsControlShift = 0;
    uint32_t factor = 0;
    ChipGeneration generation = Unknown;
    // The order of the rows matters for family 125: revisions 129 to 254 have a row of their own
    // ahead of the row for the family, which would otherwise take them first.
    if (const auto row = std::ranges::find_if(kRows, [&](const ConfigRow& r) { return r.chips.Contains(chip); });
        row != std::end(kRows)) {
        c.engineCount = row->engines;
        c.arraysPerEngine = row->arrays;
        c.geometryRingScale = row->geometryRingScale;
        c.reserved465 = row->reserved465;
        c.reserved466 = row->reserved466;
        c.maxUnitsPerArray = row->maxUnitsPerArray;
        c.partialWaveThreshold = row->partialWaveThreshold;
        c.geometryRingCountExtra = row->geometryRingCountExtra;
        factor = row->factor;
        c.statsControlShift = row->statsControlShift;
        generation = row->generation;
        c.gen110 = row->generation == Gen110;
        // The ordered comparisons rely on the enumerators of ChipGeneration rising with the
        // generation. A Gen130 row sets gen120OrLater and gen130OrLater but not gen120.
        c.gen120OrLater = row->generation >= Gen120;
        c.gen120 = row->generation == Gen120;
        c.gen130OrLater = row->generation >= Gen130;
        c.reserved486 = row->traits.Has(Reserved486);
        c.highAddressPackets = row->traits.Has(HighAddressRegisters);
        c.hullInfoOption = row->traits.Has(HullInfoOption);
        c.reserved427 = row->traits.Has(Reserved427);
        c.reserved498 = row->traits.Has(Reserved498);
    }

    // Without a row these calls get the generation Unknown and zeros for the counts and the
    // factor.
    c.offChipRingLimit = OffchipBufferLimit(generation, c.engineCount, factor);
    c.offChipRingLimitOfUnits =
        OffchipBufferLimitOfUnits(generation, c.engineCount, c.arraysPerEngine, c.maxUnitsPerArray, factor);
    // The unit masks come from the adapter's configuration, not from the table. Without one, both
    // bit counts stay 0.
    if (configuration) {
        c.firstUnitBits =
            MostUnitsPerArray(generation, c.engineCount, c.arraysPerEngine, configuration->activeUnitMasks);
        c.secondUnitBits =
            MostUnitsPerArray(generation, c.engineCount, c.arraysPerEngine, configuration->secondUnitMasks);
    }

    // A chip without a row has its generation flags false, so it takes the shift of 4 and the
    // second primitive-type register.
    c.constantBufferSizeShift = c.gen130OrLater ? 0 : 4;
    c.primitiveTypeRegister = c.gen110 ? packets::kFirstPrimitiveTypeRegister : packets::kSecondPrimitiveTypeRegister;
    c.scalarRegisterCount = kScalarRegisterCount;
    c.vectorRegisterBudget = kVectorRegisterCount;
    c.userDataRegisterCount = kUserDataRegisterCount;
    c.waveLanes = kWaveSize;
    c.tessFactorDwordsPerEngine = 4096;
    // Rounded down: 4 engines have a bit width of 3 and give 2. The test keeps a count of 0, whose
    // bit width is 0, from wrapping to a huge number.
    c.engineCountLog2 = c.engineCount < 2 ? 0 : std::bit_width(c.engineCount) - 1;
    return c;
}

}  // namespace yub

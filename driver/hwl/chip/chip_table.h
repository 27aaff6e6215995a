#pragma once

#include <cstdint>
#include <span>

#include "support/flag_set.h"

namespace yub {

struct ChipId {
    uint32_t family = 0;
    uint32_t revision = 0;
};

// The revisions of a family, both bounds included.
struct ChipRange {
    constexpr bool Contains(ChipId chip) const {
        return chip.family == family && chip.revision >= firstRevision && chip.revision <= lastRevision;
    }

    uint32_t family;
    uint32_t firstRevision = 0;
    uint32_t lastRevision = UINT32_MAX;
};

constexpr ChipRange kChipF110Rev70Up = {110, 70};
constexpr ChipRange kChipF120Rev20to39 = {120, 20, 39};
constexpr ChipRange kChipF120Rev40to59 = {120, 40, 59};
constexpr ChipRange kChipF125 = {125};
constexpr ChipRange kChipF125Rev129to254 = {125, 129, 254};
constexpr ChipRange kChipF125Rev161to254 = {125, 161, 254};
constexpr ChipRange kChipF130 = {130};
constexpr ChipRange kChipF130Rev0to19 = {130, 0, 19};
constexpr ChipRange kChipF130Rev20to39 = {130, 20, 39};
constexpr ChipRange kChipF130Rev60to79 = {130, 60, 79};
constexpr ChipRange kChipF135Rev1to32 = {135, 1, 32};
constexpr ChipRange kChipF135Rev33to64 = {135, 33, 64};

// Gen120 is the families 120 and 125, Gen130 the families 130 and 135. They differ in registers and packets.
enum class ChipGeneration : uint32_t { Unknown, Gen110, Gen120, Gen130 };

enum class ChipTrait : uint32_t {
    // With the device class of Gen120, the addresses of programs and of the border colours need their high bits
    // written.
    HighAddressRegisters = 1 << 0,
    HullInfoOption = 1 << 1,
    // Only recorded, in the settings of these numbers.
    Reserved427 = 1 << 2,
    Reserved486 = 1 << 3,
    Reserved498 = 1 << 4,
};

// What every chip has.
constexpr uint32_t kWaveSize = 64;
constexpr uint32_t kVectorRegisterCount = 256;
constexpr uint32_t kScalarRegisterCount = 102;
constexpr uint32_t kUserDataRegisterCount = 16;

// What the hardware layer's settings and the pipeline layer's configuration both derive from how a chip is built.
// The off-chip ring's limit: the buffers of each engine, at most 126 on Gen110 and 508 on the later chips.
uint32_t OffchipBufferLimit(ChipGeneration generation, uint32_t engines, uint32_t buffersPerEngine);
// That limit bounded again by four buffers for each compute unit; 0 before Gen120.
uint32_t OffchipBufferLimitOfUnits(ChipGeneration generation, uint32_t engines, uint32_t arrays, uint32_t unitsPerArray,
                                   uint32_t buffersPerEngine);
// The most set bits in the unit mask of any array. Gen110 has a mask for each array, the later chips one for each
// engine that all its arrays share; an array past the masks counts none.
uint32_t MostUnitsPerArray(ChipGeneration generation, uint32_t engines, uint32_t arrays,
                           std::span<const uint32_t> masks);

// How a range of chips is built.
struct ChipDescription {
    uint32_t MaxOffchipBuffers() const;
    // 0 on Gen110.
    uint32_t DefaultOffchipBuffers() const;
    // The most compute units that any array has in these masks of the chip's configuration.
    uint32_t CountUnitsPerArray(std::span<const uint32_t> masks) const;

    ChipRange chips;
    ChipGeneration generation;
    uint32_t engineCount;
    uint32_t arraysPerEngine;
    uint32_t maxUnitsPerArray;
    uint32_t geometryRingFactor;
    uint32_t partialWaveThreshold;  // 0 where the default holds.
    uint32_t geometryPrimitiveLimit;
    uint32_t offchipBuffersPerEngine;
    uint32_t reserved465;  // 0 where the default holds.
    uint32_t reserved466;
    FlagSet<ChipTrait> traits;
};

// Null for a chip that the driver does not know.
const ChipDescription* FindChip(ChipId chip);

bool IsChipF110DeviceListed(ChipId chip, uint32_t deviceId);

}  // namespace yub

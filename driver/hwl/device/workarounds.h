#pragma once

#include <array>
#include <cstdint>

#include "driver/hwl/chip/chip_table.h"

namespace yub {

struct HwlSettingsBlock;

// The chip revisions that the later device classes and the pipeline code tell apart.
bool IsChipF130Rev0to19(uint32_t family, uint32_t revision);
bool IsChipF130Rev20to39(uint32_t family, uint32_t revision);
bool IsChipF130Rev60to79(uint32_t family, uint32_t revision);
bool IsChipF135Rev1to32(uint32_t family, uint32_t revision);
bool IsChipF135Rev33to64(uint32_t family, uint32_t revision);
bool IsChipF120Rev20to39(uint32_t family, uint32_t revision);
bool IsChipF120Rev40to59(uint32_t family, uint32_t revision);
bool IsChipF125Rev129to254(uint32_t family, uint32_t revision);

// Each bit switches one chip-specific behaviour of a later device class.
struct HwlWorkaroundWords {
    std::array<uint32_t, 4> words{};

    bool Has(uint32_t word, uint32_t bit) const { return (words[word] >> bit) & 1; }
    bool operator==(const HwlWorkaroundWords&) const = default;
};

// The rules of the three later device classes: of families 130 and 135, of 120 and 125, and of 110.
HwlWorkaroundWords DeriveWorkaroundsA(ChipId chip);
HwlWorkaroundWords DeriveWorkaroundsB(ChipId chip);
HwlWorkaroundWords DeriveWorkaroundsC(ChipId chip);
// The settings' overrides replace whole words: word 0, 2, 1 and 3 in this order.
void ApplyWorkaroundOverrides(HwlWorkaroundWords& workarounds, const HwlSettingsBlock& settings);

// The compile-request flags that a family-110 chip's workarounds ask for.
struct CompileWorkaroundFlags {
    uint32_t first = 0;
    uint32_t second = 0;
};
void SetCompileFlagsFromWorkaroundsC(uint32_t family, uint32_t revision, CompileWorkaroundFlags& flags);

}  // namespace yub

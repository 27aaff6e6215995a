#include "driver/hwl/device/workarounds.h"

#include "driver/hwl/chip/chip_settings.h"

namespace yub {

bool IsChipF130Rev0to19(uint32_t family, uint32_t revision) {
    return kChipF130Rev0to19.Contains({family, revision});
}

bool IsChipF130Rev20to39(uint32_t family, uint32_t revision) {
    return kChipF130Rev20to39.Contains({family, revision});
}

bool IsChipF130Rev60to79(uint32_t family, uint32_t revision) {
    return kChipF130Rev60to79.Contains({family, revision});
}

bool IsChipF135Rev1to32(uint32_t family, uint32_t revision) {
    return kChipF135Rev1to32.Contains({family, revision});
}

bool IsChipF135Rev33to64(uint32_t family, uint32_t revision) {
    return kChipF135Rev33to64.Contains({family, revision});
}

bool IsChipF120Rev20to39(uint32_t family, uint32_t revision) {
    return kChipF120Rev20to39.Contains({family, revision});
}

bool IsChipF120Rev40to59(uint32_t family, uint32_t revision) {
    return kChipF120Rev40to59.Contains({family, revision});
}

bool IsChipF125Rev129to254(uint32_t family, uint32_t revision) {
    return kChipF125Rev129to254.Contains({family, revision});
}

HwlWorkaroundWords DeriveWorkaroundsA(ChipId chip) {
    HwlWorkaroundWords w;
    w.words[3] |= 0x10;
    if (chip.family == 130) {
        if (chip.revision <= 39) {
            w.words[2] |= 0xC;
            w.words[3] |= 0x100;
        } else if (IsChipF130Rev60to79(chip.family, chip.revision)) {
            w.words[3] |= 0x100;
        }
    } else if (IsChipF135Rev1to32(chip.family, chip.revision) || IsChipF135Rev33to64(chip.family, chip.revision)) {
        w.words[3] |= 0x100;
    }
    return w;
}

HwlWorkaroundWords DeriveWorkaroundsB(ChipId chip) {
    struct Row {
        ChipRange chips;
        uint32_t word0;
        uint32_t word3;
    };
    static constexpr Row kRows[] = {
        {{120, 20, 20}, 0x3E0, 0x58}, {{120, 21, 39}, 0x3C0, 0x58},   {{120, 40, 59}, 0x500, 0xB0},
        {{120}, 0x100, 0x10},         {{125, 129, 160}, 0x3E0, 0x10}, {{125, 161, 254}, 0x1E0, 0x10},
        {{125}, 0x1C0, 0x50},
    };
    HwlWorkaroundWords w;
    w.words = {0x100, 0, 0, 0x10};
    for (const Row& row : kRows) {
        if (row.chips.Contains(chip)) {
            w.words[0] = row.word0;
            w.words[3] = row.word3;
            break;
        }
    }
    return w;
}

HwlWorkaroundWords DeriveWorkaroundsC(ChipId chip) {
    HwlWorkaroundWords w;
    w.words = {0x109, 0, 3, 7};
    if (chip.family != 110) {
        return w;
    }
    const uint32_t r = chip.revision;
    if (r <= 19) {
        w.words[0] = r == 1 ? 0x31F : 0x30D;
        w.words[3] = 15;
    } else if (r <= 39) {
        w.words[0] = r == 20 ? 0x31D : 0x30D;
        w.words[3] = 15;
    } else if (r <= 59) {
        w.words[0] = r == 40 ? 0x31F : 0x30D;
        w.words[3] = 7;
    } else {
        w.words[0] = 0x309;
        w.words[3] = 7;
    }
    return w;
}

void ApplyWorkaroundOverrides(HwlWorkaroundWords& workarounds, const HwlSettingsBlock& settings) {
    const std::pair<uint32_t, uint32_t> overrides[] = {{0, settings.workaround0Override},
                                                       {2, settings.workaround2Override},
                                                       {1, settings.workaround1Override},
                                                       {3, settings.workaround3Override}};
    for (const auto& [word, value] : overrides) {
        if (value != kNoOverride) {
            workarounds.words[word] = value;
        }
    }
}

void SetCompileFlagsFromWorkaroundsC(uint32_t family, uint32_t revision, CompileWorkaroundFlags& flags) {
    const HwlWorkaroundWords w = DeriveWorkaroundsC({family, revision});
    constexpr std::pair<uint32_t, uint32_t> kFirst[] = {{0, 0x200000}, {1, 0x800000}, {2, 0x1000000}, {3, 0x8000000}};
    for (const auto& [bit, flag] : kFirst) {
        if (w.Has(0, bit)) {
            flags.first |= flag;
        }
    }
    if (w.Has(0, 8)) {
        flags.second |= 0x100;
    }
}

}  // namespace yub

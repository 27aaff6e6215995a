#pragma once

#include <array>
#include <cstdint>

#include "driver/hwl/chip/chip_table.h"

namespace yub {

struct HwlSettingsBlock;

// Whether a chip lies in one range of the chip table.
template <const ChipRange& kRange>
constexpr bool IsChipIn(uint32_t family, uint32_t revision) {
    return kRange.Contains({family, revision});
}

// The chip revisions that the later device classes and the pipeline code tell apart.
inline constexpr auto IsChipF130Rev0to19 = IsChipIn<kChipF130Rev0to19>;
inline constexpr auto IsChipF130Rev20to39 = IsChipIn<kChipF130Rev20to39>;
inline constexpr auto IsChipF130Rev60to79 = IsChipIn<kChipF130Rev60to79>;
inline constexpr auto IsChipF135Rev1to32 = IsChipIn<kChipF135Rev1to32>;
inline constexpr auto IsChipF135Rev33to64 = IsChipIn<kChipF135Rev33to64>;
inline constexpr auto IsChipF120Rev20to39 = IsChipIn<kChipF120Rev20to39>;
inline constexpr auto IsChipF120Rev40to59 = IsChipIn<kChipF120Rev40to59>;
inline constexpr auto IsChipF125Rev129to254 = IsChipIn<kChipF125Rev129to254>;

// One bit of the workaround words.
struct WorkaroundBit {
    uint32_t word;
    uint32_t bit;

    constexpr uint32_t Mask() const { return 1u << bit; }
};

// The bits in use, by the behaviour that each switches.
namespace workaround {
// Word 0. Bits 0 to 3 and 8 also become compiler options on family 110 (SetCompileFlagsFromWorkaroundsC).
inline constexpr WorkaroundBit kByteShortWrite{0, 0};
inline constexpr WorkaroundBit kNullWave{0, 1};  // Also the single-count draw limit that the settings choose.
inline constexpr WorkaroundBit kDepthExport{0, 2};
inline constexpr WorkaroundBit kReadlaneScalarRead{0, 3};
inline constexpr WorkaroundBit kClearRegisterBeforeDraw{0, 4};
inline constexpr WorkaroundBit kMultiWaveMinimum{0, 5};
inline constexpr WorkaroundBit kStoreCoalesce{0, 6};
// The local stage's program word is written again around a write of its wave mask.
inline constexpr WorkaroundBit kRepeatLocalProgramWord{0, 7};
inline constexpr WorkaroundBit kVcczClobber{0, 8};
inline constexpr WorkaroundBit kFlushAroundLargeGroups{0, 9};
inline constexpr WorkaroundBit kCopyRasterizerFurtherWord{0, 10};
// Word 2.
inline constexpr WorkaroundBit kDepthOverrideByMode{2, 0};
inline constexpr WorkaroundBit kSampleControlFlag{2, 1};
inline constexpr WorkaroundBit kSyncOnPipelineFlag{2, 2};
inline constexpr WorkaroundBit kClampKind4Count{2, 3};
// Word 3.
inline constexpr WorkaroundBit kPadLastSubresource{3, 0};
inline constexpr WorkaroundBit kForceMode2{3, 1};
inline constexpr WorkaroundBit kLimitCountByWave{3, 2};
// A draw with both tessellation and geometry marks the pixel stage's viewport-index word.
inline constexpr WorkaroundBit kMarkTessellatedGeometry{3, 3};
inline constexpr WorkaroundBit kIndexTypeAtDraw{3, 4};
inline constexpr WorkaroundBit kDrawEvent{3, 5};
inline constexpr WorkaroundBit kWorkaround3Bit6{3, 6};
inline constexpr WorkaroundBit kCheckAgainstLimit{3, 7};
inline constexpr WorkaroundBit kCollapsePrimitives{3, 8};
}  // namespace workaround

// Each bit switches one chip-specific behaviour of a later device class.
struct HwlWorkaroundWords {
    std::array<uint32_t, 4> words{};

    constexpr bool Has(WorkaroundBit b) const { return (words[b.word] & b.Mask()) != 0; }
    constexpr bool operator==(const HwlWorkaroundWords&) const = default;
};

// The words with the given bits set, each in its own word.
template <typename... Bits>
constexpr HwlWorkaroundWords WorkaroundWordsOf(Bits... bits) {
    HwlWorkaroundWords w;
    ((w.words[bits.word] |= bits.Mask()), ...);
    return w;
}

constexpr HwlWorkaroundWords operator|(HwlWorkaroundWords a, const HwlWorkaroundWords& b) {
    for (uint32_t i = 0; i < a.words.size(); ++i) {
        a.words[i] |= b.words[i];
    }
    return a;
}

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

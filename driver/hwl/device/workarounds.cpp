#include "driver/hwl/device/workarounds.h"

#include "compiler/include/client_options.h"
#include "driver/hwl/chip/chip_settings.h"

namespace yub {

namespace {

using namespace workaround;

// The mask of bits that lie in one word.
template <typename... Bits>
constexpr uint32_t Mask(Bits... bits) {
    return (bits.Mask() | ...);
}

constexpr uint32_t kFamily110 = 110;
constexpr uint32_t kFamily130 = 130;

// Of the B rule: the words of a chip that no row names, and the rows, first match taken.
constexpr uint32_t kBWord0 = Mask(kVcczClobber);
constexpr uint32_t kBWord3 = Mask(kIndexTypeAtDraw);
struct BRow {
    ChipRange chips;
    uint32_t word0;
    uint32_t word3;
};
constexpr BRow kBRows[] = {
    {{120, 20, 20},
     Mask(kMultiWaveMinimum, kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber, kFlushAroundLargeGroups),
     Mask(kMarkTessellatedGeometry, kIndexTypeAtDraw, kWorkaround3Bit6)},
    {{120, 21, 39},
     Mask(kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber, kFlushAroundLargeGroups),
     Mask(kMarkTessellatedGeometry, kIndexTypeAtDraw, kWorkaround3Bit6)},
    {kChipF120Rev40to59, Mask(kVcczClobber, kCopyRasterizerFurtherWord),
     Mask(kIndexTypeAtDraw, kDrawEvent, kCheckAgainstLimit)},
    {{120}, kBWord0, kBWord3},
    {{125, 129, 160},
     Mask(kMultiWaveMinimum, kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber, kFlushAroundLargeGroups),
     kBWord3},
    {kChipF125Rev161to254, Mask(kMultiWaveMinimum, kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber), kBWord3},
    {kChipF125, Mask(kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber), Mask(kIndexTypeAtDraw, kWorkaround3Bit6)},
};

// Of the C rule: the words of every chip, then what family 110 changes, by ranges of revisions up to `lastRevision`;
// one revision of each range sets more of word 0. Revisions past the last range keep `kC110Word0`.
constexpr HwlWorkaroundWords kCWords = {{Mask(kByteShortWrite, kReadlaneScalarRead, kVcczClobber), 0,
                                         Mask(kDepthOverrideByMode, kSampleControlFlag),
                                         Mask(kPadLastSubresource, kForceMode2, kLimitCountByWave)}};
constexpr uint32_t kC110Word0 = Mask(kByteShortWrite, kReadlaneScalarRead, kVcczClobber, kFlushAroundLargeGroups);
constexpr uint32_t kC110Word0Early = kC110Word0 | Mask(kDepthExport);
constexpr uint32_t kC110Word0First = kC110Word0Early | Mask(kNullWave, kClearRegisterBeforeDraw);
constexpr uint32_t kC110Word0Rev20 = kC110Word0Early | Mask(kClearRegisterBeforeDraw);
constexpr uint32_t kC110Word3Early = kCWords.words[3] | Mask(kMarkTessellatedGeometry);
struct CRow {
    uint32_t lastRevision;
    uint32_t firstRevision;  // Of the range; it takes `firstWord0`.
    uint32_t firstWord0;
    uint32_t word0;
    uint32_t word3;
};
constexpr CRow kC110Rows[] = {
    {19, 1, kC110Word0First, kC110Word0Early, kC110Word3Early},
    {39, 20, kC110Word0Rev20, kC110Word0Early, kC110Word3Early},
    {59, 40, kC110Word0First, kC110Word0Early, kCWords.words[3]},
};

// Which workaround bit asks for which compiler option. The first flag word is option word 2, the second word 3.
struct CompileOptionRow {
    WorkaroundBit workaround;
    sc::ScOption option;
};
constexpr CompileOptionRow kCompileOptions[] = {
    {kByteShortWrite, sc::SCOption_PERIN_BYTE_SHORT_WRITE_WORKAROUND_BUG317611},
    {kNullWave, sc::SCOption_PERIN_SPI_NULL_WAVE_WORKAROUND_BUG335260},
    {kDepthExport, sc::SCOption_PERIN_ZEXP_BUG337892},
    {kReadlaneScalarRead, sc::SCOption_PERIN_READLANE_SMRD_WORKAROUND_BUG343479},
    {kVcczClobber, sc::SCOption_PERINTAVIK_VCCZ_CLOBBER_WORKAROUND_BUG457939},
};
constexpr uint32_t kFirstFlagWord = 2;
constexpr uint32_t kSecondFlagWord = 3;

}  // namespace

HwlWorkaroundWords DeriveWorkaroundsA(ChipId chip) {
    HwlWorkaroundWords w;
    w.words[3] |= Mask(kIndexTypeAtDraw);
    if (chip.family == kFamily130) {
        if (kChipF130Rev0to19.Contains(chip) || kChipF130Rev20to39.Contains(chip)) {
            w.words[2] |= Mask(kSyncOnPipelineFlag, kClampKind4Count);
            w.words[3] |= Mask(kCollapsePrimitives);
        } else if (kChipF130Rev60to79.Contains(chip)) {
            w.words[3] |= Mask(kCollapsePrimitives);
        }
    } else if (kChipF135Rev1to32.Contains(chip) || kChipF135Rev33to64.Contains(chip)) {
        w.words[3] |= Mask(kCollapsePrimitives);
    }
    return w;
}

HwlWorkaroundWords DeriveWorkaroundsB(ChipId chip) {
    HwlWorkaroundWords w;
    w.words = {kBWord0, 0, 0, kBWord3};
    for (const BRow& row : kBRows) {
        if (row.chips.Contains(chip)) {
            w.words[0] = row.word0;
            w.words[3] = row.word3;
            break;
        }
    }
    return w;
}

HwlWorkaroundWords DeriveWorkaroundsC(ChipId chip) {
    HwlWorkaroundWords w = kCWords;
    if (chip.family != kFamily110) {
        return w;
    }
    w.words[0] = kC110Word0;
    for (const CRow& row : kC110Rows) {
        if (chip.revision <= row.lastRevision) {
            w.words[0] = chip.revision == row.firstRevision ? row.firstWord0 : row.word0;
            w.words[3] = row.word3;
            break;
        }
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
    for (const auto& [workaround, option] : kCompileOptions) {
        if (!w.Has(workaround)) {
            continue;
        }
        const uint32_t bit = 1u << (option % 32);
        if (option / 32 == kFirstFlagWord) {
            flags.first |= bit;
        } else if (option / 32 == kSecondFlagWord) {
            flags.second |= bit;
        }
    }
}

}  // namespace yub

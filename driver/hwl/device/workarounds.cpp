/*
 * Turns a chip's family and revision into four words of workaround bits by one of three rules, and
 * some of those bits into shader compiler flags. Rule A is a set of branches; rules B and C search
 * constant tables in which the order of the rows decides the result. The settings' overrides are a
 * separate step that has to follow the derivation. The compiler flags come straight from rule C
 * and do not see the overrides.
 */
#include "driver/hwl/device/workarounds.h"

#include "compiler/include/client_options.h"
#include "driver/hwl/chip/chip_settings.h"

namespace yub {

namespace {

using namespace workaround;

constexpr uint32_t kFamily110 = 110;
constexpr uint32_t kFamily130 = 130;

// Builds a row's words at compile time, each bit going to the word it names. Words(kVcczClobber,
// kIndexTypeAtDraw) has 1 << 8 = 0x100 in word 0, 1 << 4 = 0x10 in word 3, and zero in words 1 and
// 2.
constexpr auto Words = [](auto... bits) { return WorkaroundWordsOf(bits...); };

// Of the B rule: the words of a chip that no row names, and the rows, first match taken.
constexpr HwlWorkaroundWords kBWords = Words(kVcczClobber, kIndexTypeAtDraw);
struct BRow {
    ChipRange chips;
    HwlWorkaroundWords words;
};
// DeriveWorkaroundsB stops at the first match, so a wide range has to stand after the narrower
// ones that it includes; placed before them, it would keep their rows from being reached.
constexpr BRow kBRows[] = {
    {{120, 20, 20},
     Words(kMultiWaveMinimum, kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber, kFlushAroundLargeGroups,
           kMarkTessellatedGeometry, kIndexTypeAtDraw, kWorkaround3Bit6)},
    {{120, 21, 39},
     Words(kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber, kFlushAroundLargeGroups, kMarkTessellatedGeometry,
           kIndexTypeAtDraw, kWorkaround3Bit6)},
    {kChipF120Rev40to59,
     Words(kVcczClobber, kCopyRasterizerFurtherWord, kIndexTypeAtDraw, kDrawEvent, kCheckAgainstLimit)},
    {{120}, kBWords},
    {{125, 129, 160},
     Words(kMultiWaveMinimum, kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber, kFlushAroundLargeGroups,
           kIndexTypeAtDraw)},
    {kChipF125Rev161to254,
     Words(kMultiWaveMinimum, kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber, kIndexTypeAtDraw)},
    {kChipF125, Words(kStoreCoalesce, kRepeatLocalProgramWord, kVcczClobber, kIndexTypeAtDraw, kWorkaround3Bit6)},
};

// Of the C rule: the words of every chip, then those of family 110, by ranges of revisions up to `lastRevision`;
// one revision of each range sets more. Revisions past the last range keep `kC110Words`.
constexpr HwlWorkaroundWords kCWords = Words(kByteShortWrite, kReadlaneScalarRead, kVcczClobber, kDepthOverrideByMode,
                                             kSampleControlFlag, kPadLastSubresource, kForceMode2, kLimitCountByWave);
constexpr HwlWorkaroundWords kC110Words = kCWords | Words(kFlushAroundLargeGroups);
constexpr HwlWorkaroundWords kC110Early = kC110Words | Words(kDepthExport);
constexpr HwlWorkaroundWords kC110EarlyTessellated = kC110Early | Words(kMarkTessellatedGeometry);
// The second range does not use this pair: its first revision, 20, gets kClearRegisterBeforeDraw
// but not kNullWave.
constexpr HwlWorkaroundWords kFirstOfRange = Words(kNullWave, kClearRegisterBeforeDraw);
struct CRow {
    uint32_t lastRevision;
    uint32_t firstRevision;  // Of the range; it takes `firstWords`.
    HwlWorkaroundWords firstWords;
    HwlWorkaroundWords words;
};
// The search tests only the upper bound, so the rows have to stay in ascending order of
// `lastRevision`. In the first range the special revision is 1, so revision 0 takes the plain
// words.
constexpr CRow kC110Rows[] = {
    {19, 1, kC110EarlyTessellated | kFirstOfRange, kC110EarlyTessellated},
    {39, 20, kC110EarlyTessellated | Words(kClearRegisterBeforeDraw), kC110EarlyTessellated},
    {59, 40, kC110Early | kFirstOfRange, kC110Early},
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
constexpr uint32_t kOptionsPerWord = 32;

}  // namespace

HwlWorkaroundWords DeriveWorkaroundsA(ChipId chip) {
    // A chip in none of the ranges tested below keeps just this bit.
    HwlWorkaroundWords w = Words(kIndexTypeAtDraw);
    if (chip.family == kFamily130) {
        if (kChipF130Rev0to19.Contains(chip) || kChipF130Rev20to39.Contains(chip)) {
            w = w | Words(kSyncOnPipelineFlag, kClampKind4Count, kCollapsePrimitives);
        } else if (kChipF130Rev60to79.Contains(chip)) {
            w = w | Words(kCollapsePrimitives);
        }
    } else if (kChipF135Rev1to32.Contains(chip) || kChipF135Rev33to64.Contains(chip)) {
        w = w | Words(kCollapsePrimitives);
    }
    return w;
}

HwlWorkaroundWords DeriveWorkaroundsB(ChipId chip) {
    for (const BRow& row : kBRows) {
        if (row.chips.Contains(chip)) {
            return row.words;
        }
    }
    return kBWords;
}

HwlWorkaroundWords DeriveWorkaroundsC(ChipId chip) {
    if (chip.family != kFamily110) {
        return kCWords;
    }
    for (const CRow& row : kC110Rows) {
        if (chip.revision <= row.lastRevision) {
            // Revision 20 passes over the row that ends at 19 and is the first of the next, so it
            // takes `firstWords`; revision 21 takes `words` of the same row. Revision 60 matches
            // no row and leaves the loop.
            return chip.revision == row.firstRevision ? row.firstWords : row.words;
        }
    }
    return kC110Words;
}

void ApplyWorkaroundOverrides(HwlWorkaroundWords& workarounds, const HwlSettingsBlock& settings) {
    const std::pair<uint32_t, uint32_t> overrides[] = {{0, settings.workaround0Override},
                                                       {2, settings.workaround2Override},
                                                       {1, settings.workaround1Override},
                                                       {3, settings.workaround3Override}};
    for (const auto& [word, value] : overrides) {
        // A value replaces the derived word instead of adding to it, so derived bits that it lacks
        // are switched off. The four entries name different words, so none undoes another.
        if (value != kNoOverride) {
            workarounds.words[word] = value;
        }
    }
}

// Only ORs into `flags`, so bits set by the caller stay. The family is not tested here: one other
// than 110 still gets the options for the bits in kCWords.
void SetCompileFlagsFromWorkaroundsC(uint32_t family, uint32_t revision, CompileWorkaroundFlags& flags) {
    const HwlWorkaroundWords w = DeriveWorkaroundsC({family, revision});
    for (const auto& [workaround, option] : kCompileOptions) {
        if (!w.Has(workaround)) {
            continue;
        }
        // The option number splits into a word and a bit: an option numbered 70 would be bit 70 %
        // 32 = 6 of word 70 / 32 = 2 and go to `flags.first`. An option in a word other than 2 or
        // 3 sets nothing.
        const uint32_t bit = 1u << (option % kOptionsPerWord);
        if (option / kOptionsPerWord == kFirstFlagWord) {
            flags.first |= bit;
        } else if (option / kOptionsPerWord == kSecondFlagWord) {
            flags.second |= bit;
        }
    }
}

}  // namespace yub

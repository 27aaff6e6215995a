#include <gtest/gtest.h>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/workarounds.h"

namespace yub {
namespace {

struct Case {
    HwlWorkaroundWords (*rule)(ChipId);
    ChipId chip;
    std::array<uint32_t, 4> words;
};

TEST(WorkaroundsTest, EachRuleGivesTheWordsOfItsRevisions) {
    const Case cases[] = {
        {DeriveWorkaroundsA, {130, 20}, {0, 0, 0xC, 0x110}},   {DeriveWorkaroundsA, {130, 45}, {0, 0, 0, 0x10}},
        {DeriveWorkaroundsA, {130, 60}, {0, 0, 0, 0x110}},     {DeriveWorkaroundsA, {135, 64}, {0, 0, 0, 0x110}},
        {DeriveWorkaroundsA, {135, 65}, {0, 0, 0, 0x10}},      {DeriveWorkaroundsB, {120, 20}, {0x3E0, 0, 0, 0x58}},
        {DeriveWorkaroundsB, {120, 21}, {0x3C0, 0, 0, 0x58}},  {DeriveWorkaroundsB, {120, 40}, {0x500, 0, 0, 0xB0}},
        {DeriveWorkaroundsB, {120, 1}, {0x100, 0, 0, 0x10}},   {DeriveWorkaroundsB, {125, 129}, {0x3E0, 0, 0, 0x10}},
        {DeriveWorkaroundsB, {125, 200}, {0x1E0, 0, 0, 0x10}}, {DeriveWorkaroundsB, {125, 255}, {0x1C0, 0, 0, 0x50}},
        {DeriveWorkaroundsB, {125, 128}, {0x1C0, 0, 0, 0x50}}, {DeriveWorkaroundsB, {130, 20}, {0x100, 0, 0, 0x10}},
        {DeriveWorkaroundsC, {110, 1}, {0x31F, 0, 3, 15}},     {DeriveWorkaroundsC, {110, 2}, {0x30D, 0, 3, 15}},
        {DeriveWorkaroundsC, {110, 20}, {0x31D, 0, 3, 15}},    {DeriveWorkaroundsC, {110, 40}, {0x31F, 0, 3, 7}},
        {DeriveWorkaroundsC, {110, 59}, {0x30D, 0, 3, 7}},     {DeriveWorkaroundsC, {110, 60}, {0x309, 0, 3, 7}},
        {DeriveWorkaroundsC, {110, 200}, {0x309, 0, 3, 7}},    {DeriveWorkaroundsC, {130, 20}, {0x109, 0, 3, 7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rule(c.chip).words, c.words) << c.chip.family << "/" << c.chip.revision;
    }
}

TEST(WorkaroundsTest, AnOverrideReplacesItsWordWholeAndTheMarkerLeavesIt) {
    HwlSettingsBlock settings;
    settings.workaround2Override = 0x77;  // Each override is named for the word it replaces.
    settings.workaround3Override = 0;
    HwlWorkaroundWords words = DeriveWorkaroundsC({110, 1});
    ApplyWorkaroundOverrides(words, settings);
    EXPECT_EQ(words.words, (std::array<uint32_t, 4>{0x31F, 0, 0x77, 0}));
}

TEST(WorkaroundsTest, TheFamily110WordsBecomeCompileFlags) {
    CompileWorkaroundFlags flags;
    SetCompileFlagsFromWorkaroundsC(110, 1, flags);  // Word 0 is 0x31F.
    EXPECT_EQ(flags.first, 0x200000u | 0x800000u | 0x1000000u | 0x8000000u);
    EXPECT_EQ(flags.second, 0x100u);
}

}  // namespace
}  // namespace yub

/*
 * Checks the chip workaround words at two levels. The plain tests call the derivation, override
 * and compile-flag functions directly and compare whole results. The fixture tests open a
 * simulated device, call one hook and read its effect from the packets that the device traced.
 * Each fixture test runs twice, once with the bit that the chip's own rule sets and once with an
 * override that clears it, and the override is written before the device opens.
 */
#include <gtest/gtest.h>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device_late.h"
#include "driver/hwl/device/workarounds.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/initial_state.h"
#include "tests/driver/hwl/traced_device_fixture.h"

namespace yub {
namespace {

struct Case {
    // A plain function pointer, so that one table can drive all three derivation functions.
    HwlWorkaroundWords (*rule)(ChipId);
    ChipId chip;
    std::array<uint32_t, 4> words;
};

TEST(WorkaroundsTest, EachRuleGivesTheWordsOfItsRevisions) {
    // Neighbouring revisions pin where a rule changes: 135/64 gives 0x110 in word 3 and 135/65
    // gives 0x10. Chip 130/20 stands under all three rules, with different words under each.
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
    // These words start as {0x31F, 0, 3, 15}. Word 3 going from 15 to 0 proves replacement, since
    // merging bits would keep 15, and shows that zero counts as an override. Words 0 and 1 have no
    // override set here and stay.
    HwlWorkaroundWords words = DeriveWorkaroundsC({110, 1});
    ApplyWorkaroundOverrides(words, settings);
    EXPECT_EQ(words.words, (std::array<uint32_t, 4>{0x31F, 0, 0x77, 0}));
}

TEST(WorkaroundsTest, TheFamily110WordsBecomeCompileFlags) {
    CompileWorkaroundFlags flags;
    SetCompileFlagsFromWorkaroundsC(110, 1, flags);  // Word 0 is 0x31F.
    // Equality, not a bit test: a further flag set by mistake fails too.
    EXPECT_EQ(flags.first, 0x200000u | 0x800000u | 0x1000000u | 0x8000000u);
    EXPECT_EQ(flags.second, 0x100u);
}

using packets::Opcode;

class WorkaroundHooksTest : public test::HwlTracedDeviceTest {
protected:
    // The writes of the local stage's second program word and of its wave mask, in the order that they ran.
    std::vector<std::vector<uint32_t>> LocalStageWrites() {
        // The packet body names a register by its offset from the shader base, so the addresses
        // are rebased before they are compared.
        const uint32_t program = packets::kLocalStage.programWords + 1 - packets::kShaderRegBase;
        const uint32_t mask = packets::kLocalStage.limitWord - packets::kShaderRegBase;
        std::vector<std::vector<uint32_t>> writes;
        for (const std::vector<uint32_t>& body : test::Bodies(Run(), Opcode::SetShaderReg)) {
            // Two words are one offset and one value; a packet that writes a run of registers is
            // passed over.
            if (body.size() == 2 && (body[0] == program || body[0] == mask)) {
                writes.push_back(body);
            }
        }
        return writes;
    }
};

// Word 0 bit 7 writes the program word again around the wave mask that the start sequence gave the stage.
TEST_F(WorkaroundHooksTest, TheLocalProgramWordIsWrittenAgainAroundTheWaveMaskUnderWord0Bit7) {
    constexpr std::string_view kWord0Override = "65f1e56f1d95710fb3f667a35106653f0a242cd9";
    const uint32_t program = packets::kLocalStage.programWords + 1 - packets::kShaderRegBase;
    const uint32_t mask = packets::kLocalStage.limitWord - packets::kShaderRegBase;
    for (const bool repeated : {true, false}) {
        // Drops settings left by an earlier pass or test, so the first pass sees the chip's own
        // word.
        platform::ClearRegistry();
        if (!repeated) {
            SetSetting("NUV", kWord0Override, "0x100");  // The B rule's word for a chip that no row names.
        }
        HwlDevice& device = OpenTraced(sim::kAdapterModels[2]);  // 120/20: word 0 is 0x3E0.
        // Runs what opening the device recorded and drops the result, so the start sequence's own
        // writes don't count below.
        LocalStageWrites();
        // The hook hands back the value it was given, whether or not it repeats the write.
        EXPECT_EQ(device.EmitLocalProgramWord(0x1234), 0x1234u);
        const uint32_t waveMask = dynamic_cast<HwlDeviceLateB&>(device).InitialState()->LocalStageMask();
        const std::vector<std::vector<uint32_t>> expected =
            repeated ? std::vector<std::vector<uint32_t>>{{program, 0x1234}, {mask, waveMask}, {program, 0x1234}}
                     : std::vector<std::vector<uint32_t>>{{program, 0x1234}};
        EXPECT_EQ(LocalStageWrites(), expected) << repeated;
    }
}

// Word 2 bit 2: a pipeline whose flag drops from 1 to 0 waits for the caches, once for each drop.
TEST_F(WorkaroundHooksTest, APipelineFlagThatDropsSyncsTheCachesUnderWord2Bit2) {
    constexpr std::string_view kWord2Override = "fe9a620cb64f67ef4a98029993bee37bb127014f";
    constexpr uint32_t kActions = 0x04004000;
    for (const bool tracked : {true, false}) {
        platform::ClearRegistry();
        if (!tracked) {
            SetSetting("NUV", kWord2Override, "0");
        }
        auto& device = dynamic_cast<HwlDeviceLateA&>(OpenTraced(sim::kAdapterModels[0]));  // 130/20: word 2 is 0xC.
        // Takes the start sequence's packets out of the trace before syncs are counted.
        Run();
        // The flag drops at the third value and at the last, hence two syncs. The repeated 1, the
        // empty value between the zeros and the repeated 0 add none.
        for (const std::optional<uint32_t> flag : {std::optional<uint32_t>{1}, {1}, {0}, {}, {0}, {1}, {0}}) {
            device.TrackPipelineFlag(flag);
        }
        size_t syncs = 0;
        for (const std::vector<uint32_t>& body : test::Bodies(Run(), Opcode::SurfaceSync)) {
            // Only syncs with exactly these actions and the engine bit count; others may occur in
            // the trace.
            syncs += body[0] == packets::kSyncEngine.With(kActions, true) ? 1 : 0;
        }
        EXPECT_EQ(syncs, tracked ? 2u : 0u);
    }
}

}  // namespace
}  // namespace yub

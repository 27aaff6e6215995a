/*
 * Checks how the hardware layer turns blend, rasterizer, depth-stencil, stream-out, geometry,
 * compute, multisample and shader compile descriptions into register words and request fields. The
 * plain tests call static or free functions with tables of inputs and expected words, picked
 * around the limits where results change. The StateObjectTest cases run once per simulated adapter
 * model: they make state objects, emit them directly or bind them through the device layer and
 * validate, then submit the commands and compare the simulated registers. Submission has to come
 * before a register is read, since the registers change when the simulator runs the command
 * stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "driver/device/base/element_layout.h"
#include "driver/device/base/state_objects.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/hwl_format_table.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/shader/hwl_compile_context.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/bound_state.h"
#include "driver/hwl/state/target_helpers.h"
#include "platform/ddi/records/states.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

namespace yub {
namespace {

using packets::Opcode;

// Hardware factor codes.
constexpr uint32_t kZero = 0, kOne = 1, kInverseSourceAlpha = 5, kDestinationAlpha = 6, kDestinationColour = 8;

TEST(BlendPatternTest, EquationsThatReadTheDestinationInOneWayGetTheirClass) {
    struct Case {
        // Read a row as source colour, destination colour, source alpha and destination alpha
        // factor, then two flags. The second flag is true in the rows whose alpha factors take
        // part; where it is false they are left at 0.
        DecodedBlendTarget target;
        uint32_t additive;
        uint32_t multiplicative;
    };
    const Case cases[] = {
        // Source over: one and inverse source alpha, with or without alpha that keeps the destination's.
        {{kOne, kInverseSourceAlpha, 0, 0, true, false}, 4, 0},
        {{kOne, kInverseSourceAlpha, kZero, kOne, true, true}, 4, 0},
        // Adding: the destination is kept whole.
        {{kOne, kOne, 0, 0, true, false}, 3, 0},
        // A destination factor that the additive form does not know makes the pattern invalid.
        {{kOne, kDestinationColour, 0, 0, true, false}, 0, 0},
        // Modulation: destination colour times the source, the destination dropped.
        {{kDestinationColour, kZero, kDestinationAlpha, kZero, true, true}, 0, 7},
        // Modulation of the colour alone: the destination factor zero is no additive form.
        {{kDestinationColour, kZero, 0, 0, true, false}, 0, 6},
    };
    // Both classifiers see the same target, and no row expects a class from both: a pattern is
    // additive, multiplicative or neither, with 0 standing for no class.
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyAdditiveBlend(c.target), c.additive);
        EXPECT_EQ(ClassifyMultiplicativeBlend(c.target), c.multiplicative);
    }
    // Two different non-zero entries in one group, 1 and 2, cannot be merged into one class and
    // give 0. The second half leaves a single entry, 1, but clears valid, so it shows that the
    // flag alone is enough to force 0.
    BlendPattern mixed;
    InitBlendPattern(mixed);
    mixed.groupA = {1, 2, 0, 0};
    EXPECT_EQ(ClassifyBlendPattern(mixed), 0u);
    mixed.valid = 0;
    mixed.groupA = {1, 0, 0, 0};
    EXPECT_EQ(ClassifyBlendPattern(mixed), 0u);
}

// The runtime numbers its factors from 1 to 19 and leaves 12 and 13 unused; the hardware counts from 0 in the same
// order, and whatever names no factor takes code 0.
TEST(BlendFactorTest, RuntimeFactorsTakeTheHardwareCodeBelowThemAndOtherNumbersNone) {
    // The pairs sit on both sides of the gaps: 11 becomes 10 and 14 becomes 13, so the subtraction
    // stays one even past the unused 12 and 13. Factor 1 also has code 0, so a result of 0 cannot
    // tell that factor from a number that names none.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},  {1, 0},   {2, 1},   {11, 10}, {12, 0},
                                                   {13, 0}, {14, 13}, {19, 18}, {20, 0},  {0xFFFFFFFF, 0}};
    for (const auto& [runtime, hardware] : cases) {
        EXPECT_EQ(packets::BlendFactorOf(runtime), hardware) << runtime;
    }
}

TEST(ExportFormatTest, TheFirstMatchingRuleChoosesTheFormat) {
    // Adds an operator that returns a copy with more format bits, so that a table row can put the
    // swap on top of what the lambda below builds.
    struct Target : HwlPixelShader::Target {
        Target operator|(uint32_t bits) const {
            Target copy = *this;
            copy.formatWord |= bits;
            return copy;
        }
    };
    // Builds a bound target from number type, format kind and widest channel in bits. Type and
    // kind are packed into the format word as the hardware register holds them, because the
    // function under test reads them back from there.
    auto target = [](sc::HwNumberFormat type, uint32_t kind, uint32_t widest) {
        Target t;
        t.bound = true;
        t.formatWord = packets::kTargetNumberType(ToUnderlying(type)) | packets::kTargetFormat(kind);
        t.widestChannel = widest;
        return t;
    };
    struct Case {
        Target target;
        bool blend;
        uint32_t dualSource;
        sc::ColourExportFormat expected;
    };
    using enum sc::HwNumberFormat;
    using enum sc::ColourExportFormat;
    constexpr uint32_t kSwapped = packets::kTargetSwap(packets::kSwapAlternateReversed);
    // Rows with the same number type differ in one input at a time, which shows the order of the
    // rules. For 16-bit uint, a second source overrides the compact Uint16 export and asks for
    // 32-bit channels; the format kind and the swap then decide how many channels are exported.
    const Case cases[] = {
        {target(Unorm, 10, 8), false, 0, Float16},               // 8-bit unorm
        {target(Uint, 10, 16), false, 0, Uint16},                // 16-bit uint
        {target(Uint, 10, 16), false, 1, All32},                 // ... with a second source
        {target(Uint, 1, 16), false, 1, Red32},                  // ... of a one-channel format, not all written
        {target(Uint, 1, 16) | kSwapped, false, 1, RedAlpha32},  // ... swapped
        {target(Snorm, 10, 16), false, 0, Snorm16},              // 16-bit snorm, blend off
        {target(Snorm, 10, 16), true, 0, All32},                 // ... blend on
        {target(Unorm, 10, 16), false, 0, Unorm16},              // 16-bit unorm, blend off
        {target(Sint, 10, 16), false, 0, Sint16},                // 16-bit sint
        {target(Float, 10, 32), false, 0, All32},                // 32-bit float
        {target(Float, 1, 32), false, 0, Red32},                 // ... one channel, not all written
        {target(Uscaled, 21, 8), false, 0, All32},               // a special kind
        {target(Uscaled, 10, 8), false, 0, None},
    };
    // The third and fourth arguments stay false in all rows, so the table covers blending and the
    // second source but not those two inputs. The format word and channel width are printed to
    // identify a failing row.
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseExportFormat(c.target, c.blend, false, false, c.dualSource), ToUnderlying(c.expected))
            << c.target.formatWord << " " << c.target.widestChannel;
    }
    // The result depends on format and swap together: kinds 3 and 2 give a code with the swaps
    // used here, while kind 12 gives 0.
    EXPECT_EQ(SmallFormatExportCode(packets::kTargetFormat(3) | packets::kTargetSwap(packets::kSwapAlternate)), 3u);
    EXPECT_EQ(SmallFormatExportCode(packets::kTargetFormat(2) | kSwapped), 2u);
    EXPECT_EQ(SmallFormatExportCode(packets::kTargetFormat(12)), 0u);
}

TEST(StreamOutTest, GapsCountByTheHighestMaskBitAndEntriesByTheirBits) {
    // Mask 5 is binary 101. As a gap it spans up to bit 2 and so skips three components; as a real
    // entry it writes its two set bits, hence 2.
    EXPECT_EQ(StreamOutComponents({.registerIndex = HwlStreamOutEntry::kGap, .componentMask = 5}), 3u);
    EXPECT_EQ(StreamOutComponents({.registerIndex = 0, .componentMask = 5}), 2u);
    // Offsets run separately for each output buffer, the second field. In buffer 0 the first entry
    // takes four dwords, so the gap starts at 4; the gap takes two, so the last entry starts at 6.
    // The third entry goes to buffer 1 and starts again at 0.
    const HwlStreamOutEntry entries[] = {
        {0, 0, 1, 0xF}, {0, 0, HwlStreamOutEntry::kGap, 0x3}, {0, 1, 2, 0x1}, {0, 0, 3, 0x3}};
    sc::ScClientHwInfo record;
    FillStreamOutDecl({.entries = entries, .rasterizedStream = 0, .strides = {0x410, 8, 0, 0}}, record);
    EXPECT_TRUE(record.flags.Has(sc::ShaderFlag::StreamOut));
    ASSERT_EQ(record.streamOut.entryCount, 4u);
    EXPECT_EQ(record.streamOut.entries[1].dwordOffset, 4u);
    EXPECT_EQ(record.streamOut.entries[2].dwordOffset, 0u);
    EXPECT_EQ(record.streamOut.entries[3].dwordOffset, 6u);
    // The stride 0x410 comes out as 0x10: bit 10 does not fit the record's field and is dropped.
    EXPECT_EQ(record.streamOut.strides[0], 0x10u);
    // Clearing has to undo both the flag and the count, or a record used again for a shader
    // without stream output would still describe the old entries.
    ClearStreamOutDecl(record);
    EXPECT_FALSE(record.flags.Has(sc::ShaderFlag::StreamOut));
    EXPECT_EQ(record.streamOut.entryCount, 0u);
}

TEST(GeometryModeTest, CutModesFollowTheMaximumOfOutputVertices) {
    // The limits are inclusive: up to 128 vertices gives 3, up to 256 gives 2, up to 512 gives 1,
    // and anything above gives 0. Larger outputs therefore get smaller mode numbers.
    for (const auto& [vertices, mode] :
         {std::pair{1u, 3u}, {128u, 3u}, {129u, 2u}, {256u, 2u}, {512u, 1u}, {513u, 0u}}) {
        EXPECT_EQ(HwlGeometryShader::CutModeOf(vertices), mode) << vertices;
    }
}

TEST(GeometryModeTest, TheRingAndTheChipChooseTheModeAndTheOverrideFixesTheCutMode) {
    struct Case {
        bool onChip;
        bool option;
        uint32_t override;
        uint32_t vertices;
        uint32_t mode;
    };
    // The cut mode sits at bit 4 and the low two bits are set in all rows. On chip the upper bits
    // are 0x600000 whatever the option says; off chip they are 0x180000, or zero with the option
    // on. An override of 0 leaves the choice to the vertex count, and n fixes cut mode n - 1:
    // override 4 with 1024 vertices gives 3, where the count alone would give 0.
    const Case cases[] = {
        {true, false, 0, 128, 0x600033},  {true, true, 0, 513, 0x600003},  {false, false, 0, 129, 0x180023},
        {false, true, 0, 256, 0x000023},  {false, false, 1, 16, 0x180003}, {false, true, 4, 1024, 0x000033},
        {true, false, 2, 1024, 0x600013},
    };
    for (const Case& c : cases) {
        HwlSettingsBlock chip;
        chip.geometryOption = c.option;
        chip.geometryCutModeOverride = c.override;
        EXPECT_EQ(HwlGeometryShader::ModeOf(c.onChip, chip, c.vertices), c.mode)
            << c.onChip << c.option << c.override << " " << c.vertices;
    }
}

TEST(ComputeLimitsTest, TheChipsLimitsStayWithinTheirFields) {
    HwlSettingsBlock chip;
    // With default settings the limits contribute nothing, so the word shows just bit 22, which
    // depends on the thread count: clear for 192, set for 256.
    EXPECT_EQ(HwlComputeShader::ResourceLimitsOf(chip, 192), 0u);
    EXPECT_EQ(HwlComputeShader::ResourceLimitsOf(chip, 256), 1u << 22);
    chip.computeWaveLimit = 40;
    chip.computeLockThreshold = 9;
    chip.computeUnitField = 0x17;
    // The wave limit starts at bit 0, the lock threshold at bit 12 and the unit field at bit 16.
    // The unit field loses its two low bits, so 0x17 becomes 0x14.
    EXPECT_EQ(HwlComputeShader::ResourceLimitsOf(chip, 64), 40u | 9u << 12 | 0x14u << 16);
    chip.computeWaveLimit = 1000;
    chip.computeLockThreshold = 99;
    chip.computeUnitField = 0xFF;
    chip.computeDistributionMode = 2;
    // Values too large are clamped, not cut to their low bits: 1000 becomes 63 and 99 becomes 15,
    // where masking would give 40 and 3. Distribution mode 2 also keeps bit 22 clear although 256
    // threads would set it.
    EXPECT_EQ(HwlComputeShader::ResourceLimitsOf(chip, 256), 63u | 15u << 12 | 0x3Cu << 16);
    chip.computeDistributionMode = 1;
    // Mode 1 sets the bit even for 64 threads, which is a single wave.
    EXPECT_EQ(HwlComputeShader::ResourceLimitsOf(chip, 64) >> 22, 1u);
}

TEST(ComputeLimitsTest, FourWavesSpreadTheGroupsUnlessTheModeForbids) {
    // The first argument is the distribution mode. Mode 0 decides by size, with 256 threads as
    // four waves of 64 and 192 as three; mode 2 refuses and mode 1 spreads regardless of size.
    EXPECT_TRUE(HwlComputeShader::SpreadsGroups(0, 256));
    EXPECT_FALSE(HwlComputeShader::SpreadsGroups(0, 192));
    EXPECT_FALSE(HwlComputeShader::SpreadsGroups(2, 256));
    EXPECT_TRUE(HwlComputeShader::SpreadsGroups(1, 192));
}

TEST(SamplePositionsTest, FiveToEightSamplesHaveNoDefaultPositions) {
    std::array<uint32_t, 6> positions{};
    // The eight-sample call has to come first, while the array is still zero, because the
    // four-sample call fills it.
    HwlMultisampleState::DefaultSamplePositions(8, positions);
    EXPECT_EQ(positions, (std::array<uint32_t, 6>{}));
    HwlMultisampleState::DefaultSamplePositions(4, positions);
    EXPECT_EQ(positions, (std::array<uint32_t, 6>{1, 1, 1, 1, 1, 69}));
}

TEST(SamplePositionsTest, OnlyTheChipsModeWordOfOneGivesTwoToEightSamplesModesOfTheirOwn) {
    struct Case {
        uint32_t word;
        uint32_t samples;
        uint32_t mode;
    };
    // With word 1, two samples give mode 5, and four and eight share mode 17. Counts such as 0, 3
    // and 16 fall back to mode 1, as does any count tried with a word other than 1.
    for (const Case& c : {Case{1, 1, 1}, Case{1, 2, 5}, Case{1, 3, 1}, Case{1, 4, 17}, Case{1, 8, 17}, Case{1, 16, 1},
                          Case{1, 0, 1}, Case{0, 2, 1}, Case{2, 4, 1}}) {
        EXPECT_EQ(HwlMultisampleState::ModeForSampleCount(c.word, c.samples), c.mode) << c.word << ", " << c.samples;
    }
}

// Opens one adapter model per test and creates a device on it, so each test starts with its own
// registers and bound state.
class StateObjectTest : public test::HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override {
        OpenHwl(GetParam());
        device_ = &HardwareOf(CreateDevice(kOk));
    }
    // Submits what has been recorded and waits for it, so that register reads afterwards see the
    // result. A command stream that the simulated kernel rejects shows up here as a fault text,
    // even if the registers happen to match.
    void Run() {
        device_->FlushAndWaitIdle();
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    }
    HwlDevice* device_ = nullptr;
};

// The generator names each instance after its adapter model. googletest needs these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, StateObjectTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(StateObjectTest, BlendStateProgramsTheBlendersAndReplicatesTheSampleMask) {
    HwlBlendState blend(*device_);
    HwlBlendState::Desc desc;
    // Source over on target 0; minimum on target 1, whose factors become one.
    desc.targets[0] = {.blendEnable = 1,
                       .sourceColour = 2,
                       .destinationColour = 6,
                       .colourOp = 1,
                       .sourceAlpha = 2,
                       .destinationAlpha = 2,
                       .alphaOp = 1,
                       .writeMask = 0xF};
    desc.targets[1] = {.blendEnable = 1,
                       .sourceColour = 5,
                       .destinationColour = 6,
                       .colourOp = 4,
                       .sourceAlpha = 2,
                       .destinationAlpha = 1,
                       .alphaOp = 1,
                       .writeMask = 0x7};
    EXPECT_EQ(blend.Init(desc), 0u);
    // The factors are the runtime's less one: source colour 2 becomes 1 at bit 0, destination
    // colour 6 becomes 5 at bit 8, and both alpha factors 2 become 1 at bits 16 and 24.
    EXPECT_EQ(blend.BlendControl()[0], 1u << 30 | 1u << 29 | 1 | 5 << 8 | 1 << 16 | 1 << 24);
    // Converted as usual, factors 5 and 6 would read 0x0504. Minimum ignores factors, so both
    // fields are forced to 1, which gives 0x0101.
    EXPECT_EQ(blend.BlendControl()[1] & 0x1F1F, 0x0101u);
    // Each target owns four bits: 0xF for target 0 and 0x7 shifted left by four for target 1 make
    // 0x7F. Targets without a description add nothing.
    EXPECT_EQ(blend.TargetMask(), 0x7Fu);
    EXPECT_EQ(blend.PatternCodes()[0], 4u);
    EXPECT_FALSE(blend.DualSource());

    // With four samples the low four bits are the pattern, repeated eight times to fill the word:
    // 0xB becomes 0xBBBBBBBB. The mask is set before Emit because Emit writes it along with the
    // blend controls.
    blend.SetSampleMask(0xB, 4);
    EXPECT_EQ(blend.SampleMask()[0], 0xBBBBBBBBu);
    blend.Emit(device_->Primary());
    Run();
    EXPECT_EQ(Register(packets::kBlendControls), blend.BlendControl()[0]);
    EXPECT_EQ(Register(packets::kBlendControls + 7), blend.BlendControl()[7]);
    EXPECT_EQ(Register(packets::kAntiAliasMask + 1), 0xBBBBBBBBu);
    EXPECT_EQ(Register(packets::kColourWriteMask), 0x7Fu);
}

TEST_P(StateObjectTest, RasterizerAndDepthStencilStatesProgramTheirRegisters) {
    HwlRasterizerState rasterizer(*device_);
    rasterizer.Init({.fillMode = ddi::kFillSolid,
                     .cullMode = ddi::kCullBack,
                     .depthBias = 2,
                     .slopeScaledDepthBias = 0.5f,
                     .flags = HwlRasterizerState::LineRasterA});
    // Back-face culling sets bit 1, and solid fill puts 2 into the three-bit fields at bits 5 and
    // 8. The wireframe state in the next test has bit 0 for front faces and puts 1 into both
    // fields.
    EXPECT_EQ(rasterizer.ModeWord() & 0x7FF, 1u << 1 | 1u << 2 | 1u << 6 | 1u << 9);
    // DepthClip is not among the flags, so the whole clip-off field must be set, not just one of
    // its bits.
    EXPECT_EQ(packets::kDepthClipOff.Get(rasterizer.ClipWord()), packets::kDepthClipOff.kMax);
    EXPECT_EQ(rasterizer.LineStipple(), 11u);

    HwlDepthStencilState depth(*device_);
    depth.Init({.depthEnable = true,
                .depthWriteMask = 1,
                .depthFunction = 1,
                .stencilEnable = true,
                .readMask = 0x0F,
                .writeMask = 0xF0,
                .front = {.failOp = 3, .passOp = 8}});
    // The comparison function is the runtime's number less one, so 1 becomes 0.
    EXPECT_EQ(packets::kDepthFunction.Get(depth.DepthControl()), 0u);
    // The fail operation is in the low four bits and the pass operation in the next four.
    // Operation 3 stays 3 but 8 becomes 9, so these codes come from a mapping and not from a fixed
    // offset as the comparison function does.
    EXPECT_EQ(depth.StencilControl() & 0xFF, 3u | 9u << 4);

    rasterizer.Emit(device_->Primary());
    // The stencil reference and the depth bounds are arguments of Emit and not part of the state
    // object, so one object can be written again with other values.
    depth.Emit(device_->Primary(), 0x42, HwlDepthStencilState::DepthBounds{1, 2});
    Run();
    EXPECT_EQ(Register(packets::kPrimitiveMode), rasterizer.ModeWord());
    // The slope-scaled bias is stored as a float multiplied by 16: 0.5 becomes 8.0.
    EXPECT_EQ(Register(packets::kDepthBias + 1), std::bit_cast<uint32_t>(8.0f));
    // From the low byte up, the word holds the reference 0x42, the read mask 0x0F and the write
    // mask 0xF0.
    EXPECT_EQ(Register(packets::kFrontStencilWord), 0x01F00F42u);
    EXPECT_EQ(Register(packets::kDepthControl).value_or(0) & 0x8, 0x8u);
    EXPECT_EQ(Register(packets::kDepthBounds + 1), 2u);
}

// The device layer's state objects come from the factory as the hardware ones; bound through the device layer, the
// next validation writes their registers.
TEST_P(StateObjectTest, StateBoundThroughTheDeviceLayerReachesTheRegisters) {
    DeviceBase& base = *device_;
    const RasterizerStateDesc rasterizerDesc = {.fillMode = ddi::kFillWireframe,
                                                .cullMode = ddi::kCullFront,
                                                .depthBias = 3,
                                                .depthBiasClamp = 0.25f,
                                                .slopeScaledDepthBias = 1.0f,
                                                .further = 0,
                                                .flags = HwlRasterizerState::DepthClip};
    RasterizerState* rasterizer = CreateRasterizerState(base, rasterizerDesc, {});
    BlendStateDesc blendDesc{};
    // Source over on target 0 writing all channels; target 1 without blending writes red and green.
    blendDesc.targets[0] = {.blendEnable = 1,
                            .source = 2,
                            .destination = 6,
                            .operation = 1,
                            .alphaSource = 2,
                            .alphaDestination = 2,
                            .alphaOperation = 1,
                            .unread = {0, 0, 0xF}};
    // The third byte of unread carries the channel write mask, so this target has a mask of 0x3
    // and blending left at 0.
    blendDesc.targets[1] = {.unread = {0, 0, 0x3}};
    BlendState* blend = CreateBlendState(base, blendDesc, {});
    DepthStencilStateDesc depthDesc{};
    depthDesc.depthEnable = 1;
    depthDesc.depthWriteMask = 1;
    depthDesc.depthFunction = 4;
    depthDesc.stencilEnable = 1;
    // The low byte is the read mask and the high byte the write mask, 0x0F and 0xF0.
    depthDesc.stencilMasks = 0xF00F;
    depthDesc.front = {.fail = 1, .depthFail = 1, .pass = 3, .function = 8};
    depthDesc.back = {.fail = 2, .depthFail = 1, .pass = 1, .function = 3};
    DepthStencilState* depth = CreateDepthStencilState(base, depthDesc, {});
    ASSERT_NE(rasterizer, nullptr);
    ASSERT_NE(blend, nullptr);
    ASSERT_NE(depth, nullptr);
    // The device layer's summary is still made.
    EXPECT_TRUE(depth->SummaryBits() & DepthStencilState::WritesDepth);

    base.SetRasterizerState(rasterizer);
    const std::array<float, 4> factor = {0.5f, 0.25f, 1.0f, 0.0f};
    base.SetBlendState(blend, factor.data(), 0x5);
    base.SetDepthStencilState(depth, 0x33);
    // Binding only records the objects and marks them dirty; validation writes the registers and
    // clears the dirty word. It must come before Run, or the submitted commands would lack the new
    // state.
    device_->ValidateState();
    EXPECT_EQ(device_->DirtyWord(), 0u);
    Run();

    // The cast relies on the factory having made the hardware type behind the device layer's
    // pointer.
    const auto& hwRasterizer = static_cast<const HwlRasterizerState&>(*rasterizer);
    EXPECT_EQ(Register(packets::kPrimitiveMode), hwRasterizer.ModeWord());
    // Front faces culled, wireframe.
    EXPECT_EQ(hwRasterizer.ModeWord() & 0x7FF, 1u | 1u << 2 | 1u << 3 | 1u << 5 | 1u << 8);
    // The clamp comes first in this register group and the constant bias third, where the integer
    // 3 is stored as the float 3.0.
    EXPECT_EQ(Register(packets::kDepthBias), std::bit_cast<uint32_t>(0.25f));
    EXPECT_EQ(Register(packets::kDepthBias + 2), std::bit_cast<uint32_t>(3.0f));
    // Depth clip on: the clip word's two disable bits are clear.
    EXPECT_EQ(packets::kDepthClipOff.Get(Register(packets::kClipperControl).value_or(~0u)), 0u);

    const auto& hwBlend = static_cast<const HwlBlendState&>(*blend);
    EXPECT_EQ(Register(packets::kBlendControls), hwBlend.BlendControl()[0]);
    EXPECT_TRUE(packets::kBlendEnable.Get(hwBlend.BlendControl()[0]));
    EXPECT_FALSE(packets::kBlendEnable.Get(hwBlend.BlendControl()[1]));
    // Mask 0xF for target 0 and 0x3 for target 1, four bits further up, give 0x3F.
    EXPECT_EQ(Register(packets::kColourWriteMask), 0x3Fu);
    EXPECT_EQ(Register(packets::kBlendConstant), std::bit_cast<uint32_t>(0.5f));
    EXPECT_EQ(Register(packets::kBlendConstant + 2), std::bit_cast<uint32_t>(1.0f));
    // One sample: bit 0 of the mask fills both halves of both words.
    EXPECT_EQ(Register(packets::kAntiAliasMask), 0xFFFFFFFFu);

    // The reference as bound, read mask 0x0F and write mask 0xF0.
    EXPECT_EQ(Register(packets::kFrontStencilWord), 0x01F00F33u);
    // The description has one pair of masks and the bind call one reference, so the front and back
    // words are equal although the faces' operations differ.
    EXPECT_EQ(Register(packets::kBackStencilWord), 0x01F00F33u);
    const auto& hwDepth = static_cast<const HwlDepthStencilState&>(*depth);
    EXPECT_EQ(Register(packets::kDepthControl), hwDepth.DepthControl());
    EXPECT_EQ(Register(packets::kStencilControl), hwDepth.StencilControl());

    // Only the reference changes: the depth-stencil state is written again with it, the blenders are left alone.
    base.SetDepthStencilState(depth, 0x07);
    // This has to be read before the validation, which clears the dirty word and would hide a
    // needless blend update.
    EXPECT_EQ(device_->DirtyWord() & dirty::kBlend, 0u);
    device_->ValidateState();
    Run();
    EXPECT_EQ(Register(packets::kFrontStencilWord), 0x01F00F07u);

    // Unbound with null, which the device layer does not announce, and destroyed: after a trim, which marks the
    // whole state dirty, the validation finds nothing bound to write.
    base.SetRasterizerState(nullptr);
    base.SetBlendState(nullptr, nullptr, ~0u);
    base.SetDepthStencilState(nullptr, 0);
    Delete(rasterizer);
    Delete(blend);
    Delete(depth);
    // The hardware layer must have dropped its pointers as well, because the objects are already
    // destroyed and the validation after the trim would otherwise read freed memory.
    EXPECT_EQ(device_->Bound().rasterizer, nullptr);
    EXPECT_EQ(device_->Bound().blend, nullptr);
    EXPECT_EQ(device_->Bound().depthStencil, nullptr);
    base.TrimMemory();
    EXPECT_NE(device_->DirtyWord() & dirty::kRasterizer, 0u);
    device_->ValidateState();
    Run();
}

// The device layer's element layout is what the fetch programs read: binding it shows it to the hardware layer.
TEST_P(StateObjectTest, ElementLayoutsBoundThroughTheDeviceLayerReachTheHardwareBindings) {
    DeviceBase& base = *device_;
    // The first fields are deliberately out of order, 1 then 0, so Order() has to put the element
    // at index 1 first.
    const std::array<VertexElement, 2> elements = {VertexElement{1, 0, 0, 0, 0, 0}, VertexElement{0, 12, 0, 0, 0, 0}};
    ElementLayout* layout = ElementLayout::Create(base, {.count = 2, .elements = elements.data()}, {});
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->Order()[0], 1u);
    base.SetInputLayout(layout);
    EXPECT_EQ(device_->Bound().inputLayout, layout);
    // A new layout has to mark the vertex inputs dirty, since the fetch programs depend on it.
    EXPECT_NE(device_->DirtyWord() & dirty::kVertexInputs, 0u);
    // Unbinding comes before the delete so that the bindings do not keep a pointer to a destroyed
    // layout.
    base.SetInputLayout(nullptr);
    EXPECT_EQ(device_->Bound().inputLayout, nullptr);
    Delete(layout);
}

TEST_P(StateObjectTest, UnbindingTheLastColourTargetOpensTheScissor) {
    // The last argument is the mask of bound targets and the result is that mask without the
    // removed one: 0b101 less target 2 leaves 0b001. The caller passes it on to the next call.
    uint32_t bound = UnbindColorTarget(*device_, 2, 0b101);
    EXPECT_EQ(bound, 0b001u);
    Run();
    EXPECT_EQ(Register(packets::kColourTarget0.info + 2 * packets::kColourTargetStride), 0u);
    // Target 0 is still bound, so the scissor must not have been written at all; an empty optional
    // shows that, where a value of 0 would not.
    EXPECT_FALSE(Register(packets::kGenericScissor + 1).has_value());
    bound = UnbindColorTarget(*device_, 0, bound);
    Run();
    EXPECT_EQ(Register(packets::kGenericScissor), 0u);
    // The lower right corner packs two 16-bit halves of 0x4000, so the scissor opens to 16384 in
    // both directions.
    EXPECT_EQ(Register(packets::kGenericScissor + 1), 0x40004000u);
}

TEST_P(StateObjectTest, RegisterWritesByRangeAndWaitsOnRegisterBitsReachTheCommandProcessor) {
    // The two chip families place these registers at different numbers, so both the privileged
    // window's end and the plain register are chosen by family.
    const bool gen110 = GetParam().family == 110;
    // Tracing has to be on before the commands run, because the order of packets is checked and
    // register values alone would not show it.
    runtimeAdapter->Kernel().KeepTrace(true);
    // The last register of the privileged window, and a register of the plain packet's space past it.
    WriteRegisterByRange(device_->Primary(), gen110 ? 3071 : 40959, 7);
    WriteRegisterByRange(device_->Primary(),
                         gen110 ? packets::kFirstRegisterMap.esGsRingSize : packets::kSecondRegisterMap.esGsRingSize,
                         9);
    WaitRegisterBits(device_->Primary(), packets::kCpBusyRegister, false, 1);
    Run();
    std::vector<Opcode> opcodes;
    for (const sim::DecodedPacket& packet : runtimeAdapter->Kernel().TakeTrace()) {
        // Keeps the packets that write or wait on registers and drops the rest, so that padding
        // and other traffic do not shift the positions checked below.
        if (packet.opcode == Opcode::CopyData || packet.opcode == Opcode::SetConfigReg ||
            packet.opcode == Opcode::SetUConfigReg || packet.opcode == Opcode::SetContextReg ||
            packet.opcode == Opcode::WaitRegMem) {
            opcodes.push_back(packet.opcode);
        }
    }
    runtimeAdapter->Kernel().KeepTrace(false);
    // What the chunk carries from the one before comes first.
    opcodes.erase(opcodes.begin(), std::ranges::find(opcodes, Opcode::CopyData));
    // If no CopyData was found, the erase above has emptied the list; this assertion stops the
    // test before it indexes past the end.
    ASSERT_GE(opcodes.size(), 3u);
    EXPECT_EQ(opcodes[0], Opcode::CopyData);
    // The plain packet's opcode depends on the chip family, so the test asks only that it is not
    // the privileged path.
    EXPECT_NE(opcodes[1], Opcode::CopyData);
    EXPECT_EQ(opcodes[2], Opcode::WaitRegMem);
}

// The compile request's budgets and option words, from the chip's compile settings.
TEST_P(StateObjectTest, CompileRequestsTakeTheBudgetsAndForcedOptionBits) {
    auto& context = static_cast<HwlShaderCompileContext&>(*device_->CompileContext());
    HwlCompileSettings& settings = context.MutableSettings();
    // The settings are a live reference into the device's compile context, so the test saves them
    // and puts them back at the end. The checks between are non-fatal ones, since a fatal
    // assertion would return early and skip the restore.
    const HwlCompileSettings saved = settings;
    HwlPixelStage stage(*device_);
    stage.SetFlags(StageFlag::Trap);
    HwlCompileRequest request;

    context.InitCompileRequest(3, {}, request, &stage);
    // With the Trap flag on the stage, the budget comes out four registers below the chip's
    // setting.
    EXPECT_EQ(request.scalarBudget, settings.scalarRegisters - 4);
    EXPECT_TRUE(request.input.options.Has(sc::SCOption_C0));
    EXPECT_TRUE(request.input.options.Has(sc::SCOption_C4));
    EXPECT_EQ(request.layoutWords, HwlCompileRequest::kLayoutWords);
    // Serves as the baseline for telling forced option bits from those the request sets by itself.
    const std::array<uint32_t, 6> plain = request.OptionWords();

    stage.SetScalarBudgetOverride(40);
    // A value bit counts only where its mask bit is set. Word 0 has an all-ones value but a zero
    // mask and keeps its baseline; word 1 has a full mask and is replaced by 0x1234.
    settings.optionMasks = {0, ~0u, 0, 0, 0, 0};
    settings.optionValues = {~0u, 0x1234, 0, 0, 0, 0};
    context.InitCompileRequest(3, {}, request, &stage);
    // The stage's override is taken as it stands: the four registers are not taken off again
    // although the Trap flag is still set.
    EXPECT_EQ(request.scalarBudget, 40u);
    EXPECT_EQ(request.OptionWords()[0], plain[0]);
    EXPECT_EQ(request.OptionWords()[1], 0x1234u);

    // A budget setting wins over the stage's override.
    settings.scalarRegisterLimit = 60;
    // The stage may be null, and kind 1 must come out as the vertex shader kind.
    context.InitCompileRequest(1, {}, request, nullptr);
    EXPECT_EQ(request.scalarBudget, 60u);
    EXPECT_EQ(request.shaderKind, HwlCompileRequest::kVertexShaderKind);
    settings = saved;
}

// The first three switches act on 1 alone, the fourth on any value, the fifth only on a value past 1.
TEST_P(StateObjectTest, CompileRequestSwitchesActOnTheirOwnValues) {
    auto& context = static_cast<HwlShaderCompileContext&>(*device_->CompileContext());
    HwlCompileSettings& settings = context.MutableSettings();
    const HwlCompileSettings saved = settings;
    // The order matters: option i belongs to request switch i and to column i of the expected
    // values.
    const sc::ScOption options[] = {sc::SCOption_IGNORE_CONSERVATIVE_DEPTH_CLAMP, sc::SCOption_DISABLE_LOOP_UNROLLING,
                                    sc::SCOption_DISABLE_SCRATCH_TO_ARRAY, sc::SCOption_USE_NONIEEE_OP,
                                    sc::SCOption_PERIN_ANISO_CONTROL_FILTERING};
    struct Case {
        uint32_t value;
        std::array<bool, 5> set;
    };
    const Case cases[] = {{0, {false, false, false, false, false}},
                          {1, {true, true, true, true, false}},
                          {2, {false, false, false, true, true}}};
    for (const Case& c : cases) {
        // The masks are cleared so that forced option bits cannot cover up what the switches do.
        settings.optionMasks = {};
        settings.requestSwitches.fill(c.value);
        // A new request for each value keeps option bits set by an earlier value from showing up
        // in a later check.
        HwlCompileRequest request;
        context.InitCompileRequest(3, {}, request, nullptr);
        for (size_t i = 0; i < std::size(options); ++i) {
            EXPECT_EQ(request.input.options.Has(options[i]), c.set[i]) << "switch " << i << " value " << c.value;
        }
    }
    settings = saved;
}

}  // namespace
}  // namespace yub

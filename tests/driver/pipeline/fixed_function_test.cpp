#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "driver/pipeline/hwl/gfx_stage_builds.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "driver/pipeline/pipeline_shader.h"
#include "driver/pipeline/states/fixed_function.h"
#include "platform/ddi/records/states.h"

namespace yub {
namespace {

TEST(FixedFunctionTest, TheSampleMaskIsCutToTheSampleCountAndRepeated) {
    struct Case {
        uint32_t mask, samples, word;
    };
    for (const Case& c : {Case{1, 1, 0xFFFFFFFF}, Case{0xFFFFFFFE, 1, 0}, Case{0x5, 4, 0x55555555},
                          Case{0xF5, 4, 0x55555555}, Case{0x81, 8, 0x81818181}, Case{0x1234, 16, 0x12341234}}) {
        EXPECT_EQ(packets::AntiAliasMaskWord(c.mask, c.samples), c.word) << c.mask << " " << c.samples;
    }
}

TEST(FixedFunctionTest, TheGeometryModeFollowsTheOutputVertices) {
    for (auto [vertices, mode] : {std::pair{1u, 0x180033u},
                                  {128u, 0x180033u},
                                  {129u, 0x180023u},
                                  {256u, 0x180023u},
                                  {257u, 0x180013u},
                                  {512u, 0x180013u},
                                  {513u, 0x180003u}}) {
        EXPECT_EQ(GeometryModeWord(vertices), mode) << vertices;
    }
}

TEST(FixedFunctionTest, RasterizerWordsFollowFillCullAndFaces) {
    RasterizerStateBlock solid{
        .fillMode = ddi::kFillSolid, .cullMode = ddi::kCullNone, .flags = RasterizerStateBlock::DepthClip};
    HwlRasterizerWords r = TranslateRasterizer(solid);
    EXPECT_EQ(r[kRasterClipperControl], 0x01080000u);
    EXPECT_EQ(r[kRasterPrimitiveMode], 0x00201800u | 1u << 2 | 2u << 5 | 2u << 8);  // Clockwise front, no culling.
    RasterizerStateBlock wire{.fillMode = ddi::kFillWireframe,
                              .cullMode = ddi::kCullBack,
                              .depthBias = -2,
                              .slopeScaledDepthBias = 0.5f,
                              .flags = RasterizerStateBlock::FrontCounterClockwise |
                                       RasterizerStateBlock::MultisampleRaster |
                                       RasterizerStateBlock::RasterizerDiscard};
    r = TranslateRasterizer(wire);
    EXPECT_EQ(r[kRasterClipperControl], 0x01080000u | 1u << 22 | 3u << 26);
    EXPECT_EQ(r[kRasterPrimitiveMode], 0x00201800u | 2u | 1u << 3 | 1u << 5 | 1u << 8);
    EXPECT_EQ(r[kRasterMultisampleControl], 3u);
    EXPECT_EQ(r[kRasterLineControl], 0x1200u);
    EXPECT_EQ(r[kRasterPointAndLine], 0xBu);
    EXPECT_EQ(r[kRasterFrontSlopeScale], std::bit_cast<uint32_t>(8.0f));
    EXPECT_EQ(r[kRasterBackSlopeScale], std::bit_cast<uint32_t>(8.0f));
    EXPECT_EQ(r[kRasterFrontOffset], std::bit_cast<uint32_t>(-2.0f));
    EXPECT_EQ(r[kRasterBackOffset], std::bit_cast<uint32_t>(-2.0f));
}

TEST(FixedFunctionTest, BlendWordsTakeFactorsOperationsAndMasks) {
    BlendStateBlock blend{};
    blend.dualSource = 1;
    blend.alphaToCoverage = 1;
    // Maximum ignores its factors: both become "one".
    blend.targets[0] = {.blendEnable = 1,
                        .sourceColour = 5,
                        .destinationColour = 6,
                        .colourOp = 5,
                        .sourceAlpha = 2,
                        .destinationAlpha = 1,
                        .alphaOp = 1,
                        .writeMask = 0xF};
    blend.targets[3] = {.sourceColour = 14, .destinationColour = 12, .colourOp = 3, .alphaOp = 2, .writeMask = 0x3};
    const HwlBlendWords b = TranslateBlend(blend);
    EXPECT_EQ(b[0], 1u << 30 | 1u << 29 | 1u | 3u << 5 | 1u << 8 | 1u << 16 | 0u << 24);
    EXPECT_EQ(b[3], 1u << 29 | 13u | 4u << 5 | 0u << 8 | 1u << 21);
    EXPECT_EQ(b[packets::kDualSourceBlendTarget] & 1u << 30, 1u << 30);  // The second source.
    EXPECT_EQ(b[kBlendExtra], 0x18701u);
    EXPECT_EQ(b[kBlendWriteMasks], 0x300Fu);
    EXPECT_EQ(b[kBlendSampleMasks], 0xFFFFFFFFu);
    EXPECT_EQ(b[kBlendSampleMasks + 1], 0xFFFFFFFFu);
}

TEST(FixedFunctionTest, AlphaBlendingHasAnOptimisationCodeAndDualSourceNone) {
    BlendStateBlock blend{};
    // Source alpha and its inverse on colour, one and the inverse on alpha: the destination reads as alpha.
    blend.targets[2] = {.blendEnable = 1,
                        .sourceColour = 5,
                        .destinationColour = 6,
                        .colourOp = 1,
                        .sourceAlpha = 2,
                        .destinationAlpha = 6,
                        .alphaOp = 1,
                        .writeMask = 0xF};
    blend.targets[5] = {.blendEnable = 1, .sourceColour = 2, .destinationColour = 1, .colourOp = 1, .writeMask = 0xF};
    EXPECT_EQ(BlendOptimisationCodes(blend), uint64_t{2} << 8);
    blend.dualSource = 1;
    EXPECT_EQ(BlendOptimisationCodes(blend), 0u);
}

TEST(FixedFunctionTest, MultisampleWordsHoldPatternsOnlyForSeveralSamples) {
    const HwlMultisampleWords one = TranslateMultisample(1, 0, 0);
    for (uint32_t i = kCentroidOrderWords; i < one.size(); ++i) {
        EXPECT_EQ(one[i], 0u) << i;
    }
    const HwlMultisampleWords four = TranslateMultisample(4, 0, 0);
    EXPECT_EQ(four[kSampleConfigWord] & 7, 2u);
    EXPECT_EQ((four[kSampleConfigWord] >> 13) & 0xF, 6u);
    EXPECT_EQ(four[kCentroidOrderWords], 0x32103210u);
    EXPECT_EQ(four[kCentroidOrderWords + 1], 0x32103210u);
    // Sample 0 of the standard pattern is (-2, -6); every pixel of the quad has the same positions.
    EXPECT_EQ(four[kSampleLocationWords] & 0xFF, 0xAEu);
    EXPECT_EQ(four[kSampleLocationWords], four[kSampleLocationWords + 4]);
    const HwlMultisampleWords sixteen = TranslateMultisample(16, 0, 0);
    EXPECT_EQ(sixteen[kCentroidOrderWords], 0xB9F26CD7u);
    const HwlMultisampleWords forced = TranslateMultisample(1, 0, 8);
    EXPECT_EQ((forced[kSampleControlWord] >> 24) & 7, 3u);
}

// The limits count bytes, so that a store at the index beyond the buffer that the compiled program gives the lanes
// without room falls outside it.
TEST(FixedFunctionTest, StreamOutLimitsDependOnTheStrides) {
    StreamOutTable table;
    table.strides = {6, 0, 4, 0};
    ASSERT_TRUE(table.entries.PushBack({.stream = 1, .outputSlot = 2}));
    HwlGpuConfig config{};
    config.waveLanes = 64;
    config.gen130OrLater = true;
    HwlStreamOutWords words = TranslateStreamOut(&table, config);
    EXPECT_EQ(words.bufferEnables, 1u << 6);
    // 24-byte vertices: the last whole one ends at 0xFFFFFFF0, and a wave of 64 ends 63 x 24 = 0x5E8 bytes before.
    EXPECT_EQ(words.limits[0], 0xFFFFFA08u);
    EXPECT_EQ(words.limits[1], words.limits[0]);
    // 16-byte vertices: 2^32 less a wave of them.
    EXPECT_EQ(words.limits[2], 0xFFFFFC00u);
    config.gen130OrLater = false;
    words = TranslateStreamOut(&table, config);
    EXPECT_EQ(words.limits[3], 0u - 64);
}

TEST(FixedFunctionTest, TessellationSizesPatchGroupsByTheirLocalData) {
    const HwlTessInputs in = {.inputPoints = 3,
                              .outputPoints = 3,
                              .storedPoints = 3,
                              .outputStride = 32,
                              .patchConstants = 4,
                              .factorBytes = 16,
                              .domain = sc::TessDomain::Triangle,
                              .maxFactor = std::nanf(""),
                              .cullFactorRegister = 5,
                              .localStride = 32};
    HwlGpuConfig config{};
    const HwlTessState s = TranslateTessellation(in, config);
    // 256 bytes a patch: 96 of inputs, 64 of patch constants, 96 of outputs.
    EXPECT_EQ(s.patchesPerGroup, 16u);
    EXPECT_EQ(s.ldsUnits, 8u);
    EXPECT_EQ(s.words[0], std::bit_cast<uint32_t>(64.0f));
    EXPECT_EQ(s.multiStageWord, 15u);
    EXPECT_EQ(s.configWord, 16u | 3u << 8 | 3u << 14);
    const std::array<uint32_t, 9> constants = {32, 32, 16, 1536, 64, 3072, 96, std::bit_cast<uint32_t>(-INFINITY), 5};
    EXPECT_EQ(s.constants, constants);
    // A hull shader without counts divides by nothing.
    EXPECT_EQ(TranslateTessellation({}, config).patchesPerGroup, 16u);
}

TEST(FixedFunctionTest, DepthStencilWordsTakeComparisonsAndStencilOperations) {
    const DepthStencilStateBlock block{.depthEnable = 1,
                                       .depthWriteMask = 0x100,  // Only the low byte counts.
                                       .depthFunc = 4,
                                       .stencilEnable = 1,
                                       .front = {.failOp = 1, .depthFailOp = 8, .passOp = 3, .func = 8},
                                       .back = {.failOp = 4, .depthFailOp = 2, .passOp = 7, .func = 1}};
    const HwlDepthStencilWords words = TranslateDepthStencil(block);
    EXPECT_EQ(words.depthControl, 1u | 1u << 1 | 3u << 4 | 1u << 7 | 7u << 8 | 0u << 20);
    EXPECT_EQ(words.stencilControl, 0u | 3u << 4 | 9u << 8 | 5u << 12 | 8u << 16 | 1u << 20);
}

// A solid blend of source alpha over nothing classifies only as the destination-scaled kind, and only for addition.
TEST(FixedFunctionTest, AnAddedBlendThatFailsTheFirstClassificationTriesTheSecond) {
    BlendStateBlock blend{};
    blend.targets[1] = {.blendEnable = 1,
                        .sourceColour = 9,
                        .destinationColour = 1,
                        .colourOp = 1,
                        .sourceAlpha = 7,
                        .destinationAlpha = 1,
                        .alphaOp = 1,
                        .writeMask = 0xF};
    EXPECT_EQ(BlendOptimisationCodes(blend), uint64_t{7} << 4);
    blend.targets[1].colourOp = 3;  // Reverse subtraction takes the first classification alone.
    EXPECT_EQ(BlendOptimisationCodes(blend), 0u);
}

TEST(FixedFunctionTest, ColourControlFollowsTheWritersAndTheInternalOperation) {
    BlendStateBlock logic{};
    logic.targets[0] = {.logicOpEnable = 1, .logicOp = 0x66, .writeMask = 0xF};
    struct Case {
        const BlendStateBlock* blend;
        uint32_t writeMasks;
        bool writesColour;
        uint32_t mode;
        uint32_t word;
    };
    const BlendStateBlock plain{};
    for (const Case& c : {Case{&plain, 0xF, true, 0, 0x00CC0010}, Case{&logic, 0xF, true, 0, 0x00660010},
                          Case{&plain, 0, true, 0, 0x00AA0000}, Case{&plain, 0xF, false, 0, 0x00AA0000},
                          Case{&plain, 0xF, true, 1, 0x00CC0030}, Case{&plain, 0xF, true, 2, 0x00CC0020},
                          Case{&plain, 0xF, true, 3, 0x00CC0050}, Case{&plain, 0xF, true, 4, 0x00CC0060},
                          Case{&plain, 0xF, true, 5, 0x00CC0010},
                          // A resolve and the expansions draw without a pixel program that writes colour: the
                          // colour mode does their work, so it is kept.
                          Case{&plain, 0xF, false, 1, 0x00CC0030}, Case{&plain, 0xF, false, 4, 0x00CC0060},
                          Case{&plain, 0, false, 1, 0x00AA0000}}) {
        EXPECT_EQ(ColourControlWord(*c.blend, c.writeMasks, c.writesColour, c.mode), c.word)
            << c.mode << " " << c.writesColour << " " << c.writeMasks;
    }
}

TEST(FixedFunctionTest, PrimitiveKindsAndStageEnablesFollowTheTopologyAndStages) {
    for (auto [type, kind] : {std::pair{0u, 0u}, {1u, 1u}, {2u, 2u}, {3u, 3u}, {4u, 7u}, {5u, 4u}, {6u, 0u}}) {
        EXPECT_EQ(PrimitiveKindOf(type, 7), kind) << type;
    }
    EXPECT_EQ(StageEnablesWord(false, true, 1), 0x145u);
    EXPECT_EQ(StageEnablesWord(true, true, 2), 0x1ADu);
    EXPECT_EQ(StageEnablesWord(true, false, 2), 0xB0u);
}

// Off chip the group is bounded by the shifted local data (one patch less in the dynamic mode when the last one
// would leave no room) and by the factor ring; the dynamic mode also sets the buffering and the buffer limit.
TEST(FixedFunctionTest, OffChipTessellationBoundsPatchesByTheShiftedLocalData) {
    HwlTessInputs in = {.inputPoints = 3,
                        .outputPoints = 3,
                        .storedPoints = 3,
                        .outputStride = 32,
                        .patchConstants = 4,
                        .factorBytes = 16,
                        .domain = sc::TessDomain::Triangle,
                        .maxFactor = 8.0f,
                        .cullFactorRegister = 5,
                        .localStride = 32,
                        .readsPrimitiveId = true,
                        .mode = 2,
                        .ldsShift = 3,
                        .buffering = 3,
                        .scale = 2.0f};
    HwlGpuConfig config{};
    HwlTessState s = TranslateTessellation(in, config);
    // 4096 bytes hold sixteen 256-byte patches, with no 4 bytes to spare.
    EXPECT_EQ(s.patchesPerGroup, 15u);
    EXPECT_EQ(s.ldsUnits, 8u);  // (3840 + 1) / 4 dwords.
    EXPECT_EQ(s.words[0], std::bit_cast<uint32_t>(8.0f));
    EXPECT_EQ(s.words[2], 1u | 3u << 10);
    EXPECT_EQ(s.multiStageWord, 14u | 3u << 18);
    const std::array<uint32_t, 9> dynamic = {32, 32, 15, 1440, 64, 2880, 96, std::bit_cast<uint32_t>(120.0f), 5};
    EXPECT_EQ(s.constants, dynamic);

    // Off chip with an output stride, a patch keeps only its inputs in local data.
    in.mode = 1;
    in.ldsShift = 0;
    config.gen110 = true;
    s = TranslateTessellation(in, config);
    EXPECT_EQ(s.patchesPerGroup, 16u);
    EXPECT_EQ(s.ldsUnits, 6u);  // 384 dwords in units of 64.
    EXPECT_EQ(s.words[2], 1u);
    EXPECT_EQ(s.constants[7], std::bit_cast<uint32_t>(-INFINITY));
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

// Vector registers in fours less one, scalar registers (or the reserve of 94) in eights, the float mode, the
// clamp bit and the IEEE mode.
TEST(StageProgramWordTest, PacksTheRegisterCountsAndModes) {
    sc::ScProgram program;
    program.totalVectorRegisters = 9;
    program.totalScalarRegisters = 20;
    program.floatMode = 0xC0;
    program.ieeeMode = true;
    EXPECT_EQ(ProgramResourceWord(program, nullptr), 2u | 2u << 6 | 0xC0u << 12 | 1u << 21 | 1u << 23);
    HwlShaderSettings reserve;
    reserve.reserveScalarRegisters = true;
    EXPECT_EQ(ProgramResourceWord(program, &reserve) & 0x3C0, 0xBu << 6);  // (94 + 1) / 8
    program.totalVectorRegisters = 0;
    program.ieeeMode = false;
    EXPECT_EQ(ProgramResourceWord(program, nullptr) & 0x80003F, 0u);
}

// The waves that the vertex stage may start before the pixel stage has room: the smaller of what its scalar and its
// vector registers allow, on as many units as the chip has, less two, within the chip's own limit.
TEST(LateAllocationTest, FollowsTheRegistersAndTheUnits) {
    HwlGpuConfig config;
    config.firstUnitBits = 16;  // 64 waves, a limit of 56.
    config.secondUnitBits = 1;  // 4 waves.
    config.vectorRegisterBudget = 256;
    struct Case {
        HwlLateAllocInputs in;
        bool enabled;
        bool alternative;
        uint32_t value;
    };
    const Case cases[] = {
        {{16, 8, 0, 0}, false, false, 0},
        {{16, 8, 0, 0}, true, false, 55},    // min(512 / 24, 256 / 8) x 64 is past the limit.
        {{200, 8, 0, 0}, true, true, 6},     // min(512 / 208, 256 / 8) x 4 - 2.
        {{16, 8, 1, 1}, true, true, 2},      // Both with scratch: no more than the 4 waves.
        {{200, 200, 0, 0}, true, true, 2},   // min(512 / 208, 256 / 200) x 4 - 2.
        {{16, 1000, 0, 0}, true, false, 0},  // No wave fits.
        {{0, 8, 0, 0}, true, false, 0},      // Without scalar registers nothing is computed.
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LateAllocationWord(c.in, config, c.enabled, c.alternative), c.value)
            << c.in.scalarRegisters << " " << c.in.vectorRegisters << " " << c.alternative;
    }
}

}  // namespace
}  // namespace yub

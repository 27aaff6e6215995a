/*
 * Checks what the register layouts of compute, vertex, domain, hull, geometry and pixel shaders
 * report to the client. A test fills in the configuration and hardware info of a HandMadeShader,
 * calls SetUp, adjusts the layout that results and calls Build, which writes words and tables into
 * s.output. The order matters: input that SetUp reads must be in place before it, and values
 * written straight into the layout come after it. Tests of values that SetUp derives itself stop
 * before Build. Where a compile is expected to fail, RunGuarded turns its end into a status. Each
 * case makes its own shader, so no state passes from one to the next.
 */
#include "compiler/containers/keyed_multimap.h"
#include "compiler/mc/isa/state_words.h"
#include "compiler/mc/mc_hw_info.h"
#include "tests/compiler/lower/lowering_fixture.h"

namespace yub::sc {
namespace {

using enum InterfaceUsage;

// One shader exercises scratch, group shape, group id and group memory together, because all but
// the shape end up as fields of the one program word or in the scratch size beside it.
TEST(RegLayout, ComputeShadersReportTheirGroupsAndMemory) {
    // The same 516 bytes of group memory give a different count for each generation. The counts
    // fit rounding up to units of 256 bytes for 13 (516 is just over 512, so 3) and of 512 bytes
    // for 14 (so 2).
    for (const auto& [generation, ldsUnits] : {std::pair(13u, 3u), {14, 2}}) {
        HandMadeShader s(ShaderStage::Compute, generation);
        s.cfg.threadGroup.groupDim = {8, 0, 4};
        s.cfg.threadGroup.tgsmRegionBytes = 516;
        // Configured scratch buffers are counted in elements of four words: 3 + 5 elements take 32
        // words, so a region added later starts at word 32.
        s.cfg.scratchBuffers.At(0).size = 3;
        s.cfg.scratchBuffers.At(1).size = 5;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        ComputeRegLayout& layout = s.Layout<ComputeRegLayout>();
        EXPECT_EQ(layout.ArrayBase(layout.AddScratchRegion(10, 1)), 32u);
        // The 0 in y counts as 1, so the product is 8 * 1 * 4 = 32 and not 0.
        EXPECT_EQ(layout.ThreadsPerGroup(), 32u);
        layout.loadsGroupId[1] = true;
        layout.Build(s.output);
        // The region of 10 words ends at 32 + 10 = 42, which is rounded up to a multiple of four:
        // 44.
        EXPECT_EQ(s.output.scratchWords, 44u);
        // Bit 0 is set because scratch is in use, bit 8 because the y component of the group id is
        // loaded, and the group memory units start at bit 15. The user data count in bits 1 to 5
        // stays 0, as no entry was added.
        EXPECT_EQ(s.output.programWord, 1u | 1u << 8 | ldsUnits << 15);
    }
}

TEST(RegLayout, AGroupShapeGivenAsOneCountIsOneRow) {
    for (const bool shaped : {false, true}) {
        HandMadeShader s(ShaderStage::Compute);
        // The count is set in both cases and differs from the product of the shape, 8 * 2 * 2 =
        // 32, so the test shows that a shape takes precedence and the count serves only when the
        // shape is all zero.
        s.cfg.threadGroup.groupSize = 64;
        s.cfg.threadGroup.groupDim = shaped ? std::array{8, 2, 2} : std::array{0, 0, 0};
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        const ComputeRegLayout& layout = s.Layout<ComputeRegLayout>();
        // The count goes into x, while y and z stay 0 and are not raised to 1. Code that
        // multiplies the three must therefore treat 0 in y or z as 1, as ThreadsPerGroup does.
        const std::array<uint32_t, 3> expected = shaped ? std::array{8u, 2u, 2u} : std::array{64u, 0u, 0u};
        EXPECT_EQ(layout.groupSize, expected);
    }
}

TEST(RegLayout, TheCompilersOwnUserDataIsReportedInRegisterOrder) {
    HandMadeShader s(ShaderStage::Compute);
    // The rows belong to the caller and Build writes into them, so they must live until the last
    // Build. Their number limits how many entries can be reported.
    std::array<UserDataEntry, 2> rows;
    s.hwInfo.userDataFlags = UserDataFlag::TableAddressesInRegisters;
    s.hwInfo.userData = rows;
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    const UserDataEntry first = Entry(UserDataKind::InternalTable, 0, 0, 2);
    const UserDataEntry second = Entry(UserDataKind::Sampler, 1, 4, 4);
    // Entries are added out of register order on purpose, the one at register 4 before the one at
    // register 0, so the expected order can come only from sorting in the layout.
    s.Layout().AddUserDataEntry(second, true);
    // The false keeps this entry out of the reported table, yet its registers still count towards
    // the user data of the program word.
    s.Layout().AddUserDataEntry(Entry(UserDataKind::Uav, 0, 8, 4), false);
    s.Layout().AddUserDataEntry(first, true);
    s.Layout().Build(s.output);
    EXPECT_TRUE(std::ranges::equal(s.output.userData, std::array{first, second}));
    // The five bits above bit 0 hold the user data register count. The unreported entry covers
    // registers 8 to 11, so the count is 8 + 4 = 12, where the reported entries alone would end at
    // 8.
    EXPECT_EQ(s.output.programWord >> 1 & 31, 12u);
}

// Bindings at the same registers are reported in the order in which they were placed.
TEST(RegLayout, UserDataAtTheSameRegistersKeepsItsOrder) {
    HandMadeShader s(ShaderStage::Compute);
    std::array<UserDataEntry, 3> rows;
    s.hwInfo.userDataFlags = UserDataFlag::TableAddressesInRegisters;
    s.hwInfo.userData = rows;
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    const UserDataEntry sampler = Entry(UserDataKind::Sampler, 1, 4, 4);
    const UserDataEntry view = Entry(UserDataKind::Uav, 2, 4, 4);
    const UserDataEntry table = Entry(UserDataKind::InternalTable, 0, 0, 2);
    // The sampler and the view both start at register 4, and the table at 0 is added last. The
    // table must move to the front without swapping the other two, which calls for a stable sort
    // on the register alone.
    for (const UserDataEntry& entry : {sampler, view, table}) {
        s.Layout().AddUserDataEntry(entry, true);
    }
    s.Layout().Build(s.output);
    EXPECT_TRUE(std::ranges::equal(s.output.userData, std::array{table, sampler, view}));

    // A fourth that the client's table has no row for ends the compile, where it would be written past the table.
    s.Layout().AddUserDataEntry(Entry(UserDataKind::Resource, 3, 8, 4), true);
    EXPECT_EQ(s.compiler.RunGuarded([&] { s.Layout().Build(s.output); }), ScStatus::UserDataDoesNotFit);
}

// The wave starts with the denormal modes that the options ask for, NaNs clamped and IEEE mode off.
TEST(RegLayout, TheFloatModeFollowsTheDenormalOptions) {
    // The expected modes show two independent fields: bits 4 and 5 for single precision, bits 6
    // and 7 for the other widths. With both options on they combine to 0x30 | 0xC0 = 0xF0.
    const struct {
        bool singles, others;
        uint8_t mode;
    } cases[] = {{false, false, 0x00}, {true, false, 0x30}, {false, true, 0xC0}, {true, true, 0xF0}};
    for (const auto& [singles, others, mode] : cases) {
        HandMadeShader s(ShaderStage::Pixel);
        // Both options are set or cleared explicitly, so the expected mode does not depend on
        // their defaults. This has to happen before SetUp.
        singles ? s.compiler.SetEnabledFlag(Option::KeepF32Denormals)
                : s.compiler.ClearEnabledFlag(Option::KeepF32Denormals);
        others ? s.compiler.SetEnabledFlag(Option::KeepF64Denormals)
               : s.compiler.ClearEnabledFlag(Option::KeepF64Denormals);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        s.Layout().Build(s.output);
        EXPECT_EQ(s.output.floatMode, mode) << singles << others;
        EXPECT_TRUE(s.output.clampNanToZero);
        EXPECT_FALSE(s.output.ieeeMode);
    }
}

// Flat scratch under the bounds workaround takes four words more, before the size is rounded to four.
TEST(RegLayout, FlatScratchUnderTheWorkaroundTakesFourWordsMore) {
    // All eight combinations are tried, since the extra words need the workaround and flat scratch
    // together; either one alone must leave the size as it was.
    for (const bool workaround : {false, true}) {
        for (const bool flat : {false, true}) {
            for (const uint32_t regionWords : {0u, 5u}) {
                HandMadeShader s(ShaderStage::Compute);
                if (workaround) {
                    s.compiler.SetEnabledFlag(Option::FlatScratchBoundsWorkaround);
                }
                ASSERT_EQ(s.SetUp(), ScStatus::Ok);
                if (flat) {
                    s.compiler.GetHwInfo().MarkFlatScratchUsed();
                }
                // With no region at all the extra words still count, so the size is 4 and not 0
                // when both conditions hold.
                if (regionWords > 0) {
                    s.Layout().AddScratchRegion(regionWords, 1);
                }
                s.Layout().Build(s.output);
                const uint32_t padded = workaround && flat ? 4 : 0;
                // Five words alone round up to 8; with the extra four they make 9, which rounds up
                // to 12.
                EXPECT_EQ(s.output.scratchWords, (regionWords + padded + 3) / 4 * 4)
                    << workaround << flat << regionWords;
            }
        }
    }
}

// A count of 0 in y or z stands for 1; in x, for a group whose size is not known.
TEST(RegLayout, ThreadsPerGroupOfEachShape) {
    const std::pair<std::array<uint32_t, 3>, uint32_t> shapes[] = {
        {{8, 0, 0}, 8}, {{0, 4, 4}, 0}, {{8, 2, 4}, 64}, {{4, 0, 4}, 16}};
    for (const auto& [shape, threads] : shapes) {
        HandMadeShader s(ShaderStage::Compute);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        auto& layout = s.Layout<ComputeRegLayout>();
        // The shape is written into the layout after SetUp, which replaces what the configuration
        // gave and tests the product by itself.
        layout.groupSize = shape;
        EXPECT_EQ(layout.ThreadsPerGroup(), threads) << shape[0] << shape[1] << shape[2];
    }
    // Stages without thread groups answer 0 through the same call on the base layout, the same
    // answer as for a compute group of unknown size.
    for (const ShaderStage stage : {ShaderStage::Hull, ShaderStage::Domain}) {
        HandMadeShader s(stage);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        EXPECT_EQ(s.Layout().ThreadsPerGroup(), 0u);
    }
}

// Without memory for the scratch offsets the compile ends as out of memory.
TEST(RegLayout, TheScratchOffsetsWithoutMemoryEndTheCompile) {
    HandMadeShader s(ShaderStage::Compute);
    // Debug information is what makes Build allocate the table of scratch offsets. Without this
    // flag there would be no allocation to fail here.
    s.hwInfo.flags.Set(ShaderFlag::DebugInfo);
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    s.Layout().AddScratchRegion(3, 4);
    // Failures start only now, after SetUp and AddScratchRegion have made their own allocations,
    // so the one that fails belongs to Build.
    s.client.FailAfter(0);
    EXPECT_EQ(s.compiler.RunGuarded([&] { s.Layout().Build(s.output); }), ScStatus::OutOfMemory);
    // Allocation is restored before the shader goes out of scope, so anything that still asks the
    // client for memory is served again.
    s.client.FailAfter(test::TestClient::kNever);
}

TEST(RegLayout, VertexOutputsAreSortedAndDistancesShareTheirVector) {
    HandMadeShader s(ShaderStage::Vertex);
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    ShaderRegLayout& layout = s.Layout();
    // The two distance slots share register 0 with disjoint masks: clip in the low two components,
    // cull in the high two. They are declared first, and must still come after the generic
    // outputs.
    layout.DeclareInterfaceSlot({.usage = CullDistance, .reg = 0, .componentMask = 0b1100});
    layout.DeclareInterfaceSlot({.usage = ClipDistance, .reg = 0, .componentMask = 0b0011});
    layout.DeclareInterfaceSlot({.usage = Generic, .usageIndex = 3, .reg = 1});
    layout.DeclareInterfaceSlot({.usage = Generic, .usageIndex = 1, .reg = 2});
    s.Layout<VertexRegLayout>().paramSlotCount = 3;
    layout.Build(s.output);

    const ScVertexOutput& vertex = s.output.vertex;
    // The registers identify the rows: generic 1 is at register 2 and generic 3 at register 1,
    // followed by the two distance rows at register 0. The order follows usage and usage index,
    // not the register or the order of declaration.
    EXPECT_TRUE(std::ranges::equal(vertex.outputs.Rows(), std::array{2, 1, 0, 0}, {}, &ScOutputSlot::outputRegister));
    // Each nibble is the format of one position export. Two are set, the position and a single
    // vector for both distances; a vector for each would give a third nibble.
    EXPECT_EQ(vertex.positionFormatWord, 0x44u);
    // The field from bit 1 holds the index of the last parameter, one less than the slot count: 3
    // - 1 = 2.
    EXPECT_EQ(vertex.outputConfigWord, 2u << 1);

    // One row beyond the limit is enough to end the compile. An output table that is too long
    // gives the same TooManyInputs status as its name suggests for inputs.
    layout.outputs.Resize(kMaxInterfaceRows + 1);
    EXPECT_EQ(s.compiler.RunGuarded([&] { layout.Build(s.output); }), ScStatus::TooManyInputs);
}

TEST(RegLayout, VertexInputsTakeTheClientsNamesAndTrackedShadersReportNoOutputs) {
    for (const bool tracked : {false, true}) {
        HandMadeShader s(ShaderStage::Vertex);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        if (tracked) {
            s.compiler.SetEnabledFlag(Option::DispatchDraw);
        }
        // The client's input table is read and written by the same Build: it supplies names on
        // entry and receives the reported rows on return, so its count goes from 5 to 2.
        auto& given = s.output.vertex.inputs;
        given.count = 5;
        given.rows[4] = {.usage = Fog, .usageIndex = 0};
        ShaderRegLayout& layout = s.Layout();
        // The usage index of an input selects the row of the client's table that names it. Index 4
        // finds the Fog row; index 7 lies beyond the count of 5.
        layout.inputs.PushBack({.usage = Generic, .usageIndex = 4, .reg = 1, .componentMask = 0x13});
        layout.inputs.PushBack({.usage = Generic, .usageIndex = 7, .reg = 2, .componentMask = 0x1});
        layout.DeclareInterfaceSlot({.usage = Generic, .reg = 1});
        layout.Build(s.output);

        const auto rows = s.output.vertex.inputs.Rows();
        ASSERT_EQ(rows.size(), 2u);
        // Only the low four bits of the mask are component bits, so 0x13 is reported as 0x3. The
        // last component is the highest bit set in that result, here 1.
        EXPECT_EQ(std::tuple(rows[0].usage, rows[0].usageIndex, rows[0].inputRegister, rows[0].componentMask,
                             rows[0].lastComponent),
                  std::tuple(Fog, 0, 1, 0x3, 1));
        // An input that the client's table does not reach keeps its own name.
        EXPECT_EQ(rows[1].usageIndex, 7u);
        // The client's name goes into the reported row alone; the layout's own input keeps index
        // 4, so looking it up in the table stays possible.
        EXPECT_EQ(layout.inputs[0].usageIndex, 4u);
        EXPECT_EQ(s.output.vertex.outputs.count, tracked ? 0u : 1u);
    }
}

TEST(RegLayout, TheVertexFamilyReportsWhatItsNextStageReads) {
    struct Case {
        ShaderStage stage;
        HwStage hwStage;
        bool parametersInMemory;
        uint32_t lastParam;  // Of the output configuration; 0 where the rasteriser is not next.
        bool rasterised;
    };
    // The hardware stage decides, not the shader stage: a domain shader appears both as Export,
    // where another stage reads its results, and as Vertex, where the rasteriser does.
    for (const Case& c : {Case{ShaderStage::Vertex, HwStage::Export, false, 0, false},
                          Case{ShaderStage::Domain, HwStage::Export, false, 0, false},
                          Case{ShaderStage::Domain, HwStage::Vertex, false, 2, true},
                          Case{ShaderStage::Domain, HwStage::Vertex, true, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "stage " << static_cast<int>(c.stage) << ", in memory "
                                        << c.parametersInMemory);
        HandMadeShader s(c.stage);
        s.hwInfo.stage = c.hwStage;
        s.cfg.tessellation.tessDomain = IlTessDomain::Triangle;
        if (c.parametersInMemory) {
            s.hwInfo.flags.Set(ShaderFlag::ParametersInMemory);
        }
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        auto& layout = s.Layout<VertexRegLayout>();
        // The parameter count, ring stride and clip mask are given in every case, so a zero in the
        // output means that Build left the value out, not that there was none.
        layout.paramSlotCount = 3;
        layout.onChipRingStride = 7;
        layout.systemOutputs.clipMask = 1;
        layout.Build(s.output);

        const ScVertexOutput& vertex = s.output.vertex;
        // Three slots give a last index of 2, but with the parameters in memory the field is 1 for
        // the same three slots.
        EXPECT_EQ(vertex.outputConfigWord, c.lastParam << 1);
        EXPECT_EQ(vertex.clipControlWord != 0, c.rasterised);
        // The stride matters to a following stage that reads the ring, so it is reported as 0 when
        // the rasteriser is next.
        EXPECT_EQ(vertex.onChipRingStride, c.rasterised ? 0u : 7u);
    }
}

// A vertex shader that streams out enables stream 0 and names the rasterised stream as the client does: by its number
// (none: one past the last stream), or by a mask of streams.
TEST(RegLayout, AVertexShaderThatStreamsOutNamesTheRasterisedStreamAsTheClientDoes) {
    namespace word = stream_out_config_word;
    struct Case {
        RasterisedStreamMode mode;
        int32_t select;
        uint32_t stream, mask;
    };
    // A select of -1 means no stream and becomes 4, one past stream 3. In mask mode 0 already
    // means none and needs no such number.
    for (const Case& c : {Case{RasterisedStreamMode::Index, 0, 0, 0}, Case{RasterisedStreamMode::Index, -1, 4, 0},
                          Case{RasterisedStreamMode::Mask, 0b0001, 0, 1}, Case{RasterisedStreamMode::Mask, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << ", select " << c.select);
        HandMadeShader s(ShaderStage::Vertex);
        s.hwInfo.stage = HwStage::Vertex;
        s.hwInfo.flags.Set(ShaderFlag::StreamOut);
        s.hwInfo.streamOut.rasterisedMode = c.mode;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        auto& layout = s.Layout<VertexRegLayout>();
        layout.paramSlotCount = 1;
        layout.streamSelect = c.select;
        layout.Build(s.output);

        const uint32_t setup = s.output.vertex.streamOutConfigWord;
        EXPECT_EQ(word::kEnabledStreams.Get(setup), 1u);
        // This bit alone separates two of the cases: index 0 and an empty mask both leave the
        // stream and mask fields at 0, yet the first rasterises stream 0 and the second nothing.
        EXPECT_EQ(word::kRasterisedByMask.Get(setup), c.mode == RasterisedStreamMode::Mask);
        EXPECT_EQ(word::kRasterisedStream.Get(setup), c.stream);
        EXPECT_EQ(word::kRasterisedMask.Get(setup), c.mask);
    }
}

TEST(RegLayout, PixelExportFormatsFollowWhatIsExported) {
    struct Case {
        bool depth, stencil, coverage;
        uint32_t format;
    };
    // The cases show a precedence: coverage gives 9 whatever else is exported, otherwise stencil
    // gives 2 with or without depth, and depth alone gives 1.
    for (const Case& c : {Case{false, false, false, 0}, Case{true, false, false, 1}, Case{true, true, false, 2},
                          Case{false, true, false, 2}, Case{true, false, true, 9}, Case{false, false, true, 9},
                          Case{true, true, true, 9}}) {
        HandMadeShader s(ShaderStage::Pixel);
        s.hwInfo.colourExportFormats[0] = ColourExportFormat::RedAlpha32;
        s.hwInfo.colourExportFormats[1] = ColourExportFormat::Float16;
        s.hwInfo.colourExportFormats[2] = ColourExportFormat::RedGreen32;
        s.hwInfo.flags.Set(ShaderFlag::ParametersInMemory);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        auto& layout = s.Layout<PixelRegLayout>();
        layout.depthControl.exportsDepth = c.depth;
        layout.depthControl.exportsStencilValue = c.stencil;
        layout.depthControl.exportsCoverage = c.coverage;
        // One bit per colour target, so targets 0 and 1 are written and target 2 is not, although
        // it has a format.
        layout.colourTargetMask = 0b011;
        layout.maxInputIndex = 5;
        layout.Build(s.output);

        const ScPixelOutput& pixel = s.output.pixel;
        EXPECT_EQ(pixel.depthExportFormatWord, c.format);
        // The control word says that the coverage comes with the depth export; its format then has every channel.
        EXPECT_EQ(depth_control_word::kCoverageExport.Get(pixel.depthControlWord), c.coverage);
        // Target 2 is not written, whatever its format.
        EXPECT_EQ(pixel.colourChannelMask, 0xF9u);
        // With the parameters in memory the input count is 1, even though the highest input index
        // is 5.
        EXPECT_EQ(input_control_word::kInputCount.Get(pixel.inputControlWord), 1u);
    }
}

TEST(RegLayout, OnlyAssembledAccessesCountAsUsage) {
    HandMadeShader s(ShaderStage::Hull);
    s.cfg.tessellation.tessDomain = IlTessDomain::Quad;
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    KeyedMultimap& records = s.Layout().instRecords;
    const auto input = static_cast<uint32_t>(ElementAccess::InputPoint);
    // Two accesses to the same point and register must merge into one usage row with their masks
    // joined: 0x3 | 0x4 = 7.
    records.AddRecord(1, input, 2, 5, 0x3);
    records.AddRecord(1, input, 2, 5, 0x4);
    // Control points run from 0 to 31, so point 32 stands for an index not known at compile time.
    // It sets the dynamic flag and adds no row.
    records.AddRecord(1, static_cast<uint32_t>(ElementAccess::OutputPoint), 32, 0, 0xF);
    records.AddRecord(2, input, 0, 0, 0xF);
    // Marking applies to the records that exist under key 1, so it follows the additions. The
    // record under key 2 stays unmarked; if it counted, the input usage would have a second row.
    records.MarkAll(1);
    s.Layout().Build(s.output);

    const ScHullOutput& hull = s.output.hull;
    ASSERT_EQ(hull.inputUsage.count, 1u);
    const auto [point, reg, mask] = hull.inputUsage.rows[0];
    EXPECT_EQ(std::tuple(point, reg, mask), std::tuple(2, 5, 7));
    EXPECT_TRUE(hull.outputUsage.dynamic && hull.outputUsage.count == 0 && !hull.inputUsage.dynamic);
    // A quad has four edge factors and two inside factors, six floats of four bytes each.
    EXPECT_EQ(hull.tessFactorBytes, 24u);
}

TEST(RegLayout, PixelInputsAreSortedStablyAndColoursFollowTheShadingMode) {
    HandMadeShader s(ShaderStage::Pixel);
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    ShaderRegLayout& layout = s.Layout();
    // The mask has a bit above the four components, which must be gone from the reported row; this
    // slot sorts last, so it is checked as rows[3].
    layout.DeclareInterfaceSlot({.usage = Generic, .usageIndex = 3, .reg = 0, .componentMask = 0x1F});
    layout.DeclareInterfaceSlot({.usage = Generic, .usageIndex = 1, .reg = 1});
    layout.DeclareInterfaceSlot({.usage = Colour, .reg = 2});
    layout.DeclareInterfaceSlot({.usage = Generic, .usageIndex = 1, .reg = 3});
    // For a pixel shader a declared slot is an input, whereas the same call on a vertex shader
    // adds an output.
    EXPECT_TRUE(layout.outputs.Empty());
    layout.Build(s.output);

    const auto rows = s.output.pixel.inputs.Rows();
    ASSERT_EQ(rows.size(), 4u);
    // Colours sort before generic inputs; equal keys keep the order in which they were declared.
    EXPECT_TRUE(std::ranges::equal(rows, std::array{2, 1, 3, 0}, {}, &ScPixelInput::inputRegister));
    // No slot asks for flat shading when it is declared; the colour row gets it in Build, and the
    // generic row after it does not.
    EXPECT_TRUE(rows[0].flatShaded);
    EXPECT_FALSE(rows[1].flatShaded);
    EXPECT_EQ(rows[3].componentMask, 0xFu);
}

TEST(RegLayout, ComputeShadersDeclareNoInterfaceSlots) {
    HandMadeShader s(ShaderStage::Compute);
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    ShaderRegLayout& layout = s.Layout();
    layout.DeclareInterfaceSlot({.usage = Generic, .reg = 5});
    EXPECT_TRUE(layout.inputs.Empty());
    EXPECT_TRUE(layout.outputs.Empty());
    // The highest output register must stay 0 too: a declaration at register 5 that merely skipped
    // the tables could still have raised it.
    EXPECT_EQ(layout.maxOutputRegister, 0u);
}

TEST(RegLayout, ScratchRegionsAreReportedByTheirStartsWithDebugInformation) {
    for (const bool debug : {false, true}) {
        HandMadeShader s(ShaderStage::Compute);
        if (debug) {
            s.hwInfo.flags.Set(ShaderFlag::DebugInfo);
        }
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        ShaderRegLayout& layout = s.Layout();
        // This first Build runs with no regions, and even with debug information it must report no
        // blob. A null name is how that shows.
        layout.Build(s.output);
        EXPECT_EQ(s.output.scratchWords, 0u);
        EXPECT_EQ(s.output.scratchBlob.name, nullptr);

        layout.AddScratchRegion(3, 4);
        layout.AddScratchRegion(5, 4);
        // The regions take 3 * 4 = 12 and 5 * 4 = 20 words and follow each other without a gap,
        // ending at 32, which needs no rounding.
        EXPECT_EQ(layout.ScratchEnd(), 32u);
        layout.Build(s.output);
        EXPECT_EQ(s.output.scratchWords, 32u);
        if (!debug) {
            EXPECT_EQ(s.output.scratchBlob.name, nullptr);
            continue;
        }
        ASSERT_NE(s.output.scratchBlob.name, nullptr);
        EXPECT_STREQ(s.output.scratchBlob.name, "scratch_offset");
        // The blob holds one 32-bit start per region, so two regions make 8 bytes. The starts are
        // in words: 0 and 12.
        ASSERT_EQ(s.output.scratchBlob.buffer.size, 8u);
        const auto* starts = static_cast<const uint32_t*>(s.output.scratchBlob.buffer.data);
        EXPECT_EQ(starts[0], 0u);
        EXPECT_EQ(starts[1], 12u);
    }
}

TEST(RegLayout, ColourExportsArePatchedForTheirFormatsWhereTheyFit) {
    HandMadeShader s(ShaderStage::Pixel, 13);
    s.hwInfo.colourExportFormats = {ColourExportFormat::RedAlpha32, ColourExportFormat::Float16,
                                    ColourExportFormat::All32};
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    PixelRegLayout& layout = s.Layout<PixelRegLayout>();
    // The layout refers to this array and Build patches it in place, so its seven words also set
    // the limit for what fits.
    std::array<uint32_t, 7> code{};
    layout.code = code;
    layout.colourTargetMask = 0b011;
    layout.colourPatches.targets[0].codeWord = 1;
    // Variants are chosen by the target's export format, so the words are stored under the format
    // that target 0 was given above.
    layout.colourPatches.targets[0].variants[static_cast<int>(ColourExportFormat::RedAlpha32)] = {1, 2, 3, 4, 5, 6};
    // Target 1 has an all-zero variant. Writing it from word 4 would clear the 4 that target 0
    // puts there, which makes a wrongly applied patch visible.
    layout.colourPatches.targets[1].codeWord = 4;
    layout.Build(s.output);
    // Four of the six variant words are placed, in words 1 to 4. Four words from word 4 would
    // reach word 7, past the last word 6, so the patch of target 1 is left out whole.
    EXPECT_EQ(code, (std::array<uint32_t, 7>{0, 1, 2, 3, 4, 0, 0}));
    // Target 1 still counts with all its channels, although its patch did not fit.
    EXPECT_EQ(s.output.pixel.colourChannelMask, 0xF9u);
}

TEST(RegLayout, StreamsFollowEachOtherInTheRing) {
    HandMadeShader s(ShaderStage::Geometry);
    s.cfg.flags.Set(CfgFlag::MultipleStreams);
    s.cfg.geometry.chainLimit = 3;
    // Streams 0 and 2 are used and stream 1 is skipped, to show that an unused stream takes no
    // room.
    for (uint32_t stream : {0, 2}) {
        s.Facts().streams[stream].used = true;
        s.Facts().streams[stream].AddReg(1);
    }
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    // Highest register 1 means two registers of 16 bytes for each of three vertices: 96 bytes per
    // stream.
    constexpr uint32_t kStreamBytes = 2 * 16 * 3;
    // Each offset is the sum of the streams before it. Stream 1 is empty, so stream 2 starts at
    // the same 96 bytes, and the offset after it is 192. The ring stride counts dwords instead:
    // 192 / 4 = 48.
    EXPECT_EQ(s.lowering->outputs.streamOffsets, (std::array{0u, kStreamBytes, kStreamBytes, 2 * kStreamBytes}));
    EXPECT_EQ(s.Layout<GeometryRegLayout>().onChipRingStride, 2 * kStreamBytes / 4);
}

// Where the rings lie in LDS, the option that avoids bank conflicts makes the ring stride odd, so that the threads of
// a wave do not all start in one bank; the vertex shader that feeds the geometry stage takes the same stride rule.
TEST(RegLayout, RingStridesAreOddOnlyWhereTheyAvoidBankConflictsInLds) {
    for (const bool inLds : {false, true}) {
        for (const bool avoids : {false, true}) {
            SCOPED_TRACE(testing::Message() << inLds << avoids);
            // The flags are applied through one helper, before SetUp in both shaders, because
            // SetUp already computes the stride; the two stages are thus compared under the same
            // conditions.
            const auto configure = [&](HandMadeShader& s) {
                if (inLds) {
                    s.hwInfo.flags.Set(ShaderFlag::OnChipGeometry);
                }
                if (avoids) {
                    s.compiler.SetSupportedFlag(Option::AvoidGeometryBankConflicts);
                    s.compiler.SetEnabledFlag(Option::AvoidGeometryBankConflicts);
                }
            };
            // Both plain strides, 24 and 12, are even, so the OR adds exactly one dword: 25 and
            // 13. An odd stride shares no factor with a power-of-two bank count, so successive
            // threads start in different banks.
            const uint32_t odd = inLds && avoids ? 1 : 0;

            HandMadeShader geometry(ShaderStage::Geometry);
            geometry.cfg.geometry.chainLimit = 3;
            geometry.Facts().maxOutputReg = 1;
            configure(geometry);
            ASSERT_EQ(geometry.SetUp(), ScStatus::Ok);
            // Two output registers of four dwords for each of three vertices.
            EXPECT_EQ(geometry.Layout<GeometryRegLayout>().onChipRingStride, 24 | odd);

            HandMadeShader vertex(ShaderStage::Vertex);
            vertex.hwInfo.stage = HwStage::Export;
            vertex.cfg.io.exportCounter = 2;
            configure(vertex);
            ASSERT_EQ(vertex.SetUp(), ScStatus::Ok);
            // Three exports of four dwords.
            EXPECT_EQ(vertex.Layout<VertexRegLayout>().onChipRingStride, 12 | odd);
        }
    }
}

}  // namespace
}  // namespace yub::sc

#include <cstring>
#include <map>

#include "compiler/lower/copy/slot_allocator.h"
#include "compiler/mc/isa/operand_codes.h"
#include "compiler/mc/isa/state_words.h"
#include "compiler/mc/mc_hw_info.h"
#include "sim/gpu/isa/disassembler.h"
#include "sim/gpu/shader_core.h"
#include "tests/compiler/lower/lowering_fixture.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::sc {
namespace {

using enum InterfaceUsage;

constexpr uint32_t kLanes = 64;

// What the geometry shader left in the ring for component c of location l of lane i.
uint32_t RingValue(uint32_t location, uint32_t c, uint32_t lane) {
    return 0x1000 * (location + 1) + 0x100 * c + lane;
}

// A geometry shader whose outputs are given, and the copy shader made for it, run on the simulated core with a ring in
// memory or in LDS that holds RingValue.
class CopyShader {
public:
    explicit CopyShader(uint32_t generation = 15, FlagSet<ShaderFlag> flags = {})
        : s(ShaderStage::Geometry, generation) {
        s.hwInfo.stage = HwStage::Geometry;
        s.hwInfo.flags = flags;
        s.hwInfo.userDataFlags = UserDataFlag::ClientLayout;
        s.hwInfo.copyShaderUserData = entries_;
        s.hwInfo.tableEntries = {};
    }

    GeometryRegLayout& Layout() { return s.Layout<GeometryRegLayout>(); }

    // The user data that the client placed; the ring table in s0-s1 and the LDS ring base in s2.
    void PlaceUserData(std::initializer_list<UserDataEntry> entries) {
        std::ranges::copy(entries, entries_.begin());
        s.hwInfo.copyShaderUserData = std::span(entries_).first(entries.size());
    }

    // Without `streams`, the outputs are those of the one stream, which is rasterised.
    ScStatus Build(std::initializer_list<InterfaceSlot> outputs, uint32_t maxVertices = 4,
                   const std::function<void(SlotAllocator&)>& streams = {}) {
        if (const ScStatus status = s.SetUp(); status != ScStatus::Ok) {
            return status;
        }
        s.hwInfo.userDataFlags = copyUserDataFlags;
        GeometryRegLayout& layout = Layout();
        if (prepare) {
            prepare(layout);
        }
        layout.maxOutputVertices = maxVertices;
        layout.streamOutBuffers = streamOutBuffers;
        for (const InterfaceSlot& output : outputs) {
            layout.outputs.PushBack(output);
            maxLocation_ = std::max(maxLocation_, output.reg);
        }
        if (throughLayout) {
            return s.compiler.RunGuarded([&] {
                layout.BuildCopyShader(out);
                words.assign(static_cast<const uint32_t*>(out.code),
                             static_cast<const uint32_t*>(out.code) + out.codeSize / 4);
                program.vectorRegisters = out.asmVectorRegisters;
                program.scalarRegisters = out.asmScalarRegisters;
            });
        }
        return s.compiler.RunGuarded([&] {
            SlotAllocator copy(s.compiler, layout);
            copy.ReserveInputs(out);
            copy.EmitPrologue();
            const ArenaVector<InterfaceSlot> declared = layout.outputs;
            layout.outputs.Clear();
            if (streams) {
                streams(copy);
            } else {
                copy.EmitStream(declared, 0, true);
            }
            program = copy.Finish();
            words.assign(program.words.begin(), program.words.end());
        });
    }

    std::string Text() const { return sim::DisassembleProgram(Generation(), words); }
    McGeneration Generation() const { return s.compiler.GetHwInfo().Generation(); }

    // v0 is each lane's vertex.
    sim::WaveResult Run() {
        sim::ShaderCore core(Generation(), memory);
        sim::WaveStart start;
        const bool onChip = s.hwInfo.flags.Has(ShaderFlag::OnChipGeometry);
        const uint32_t componentBytes = 4 * kLanes * Layout().maxOutputVertices;
        // In LDS a vertex has four dwords for each location, and v0 is where they begin, in dwords.
        const uint32_t vertexDwords = 4 * (maxLocation_ + 1);
        sim::LaneWords vertex{};
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            vertex[lane] = onChip ? lane * vertexDwords : lane;
        }
        start.vgprs[0] = vertex;
        if (onChip) {
            std::span<std::byte> lds = core.Lds();
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                for (uint32_t location = 0; location <= maxLocation_; ++location) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        const uint32_t value = RingValue(location, c, lane);
                        const uint32_t dword = lane * vertexDwords + 4 * location + c;
                        std::memcpy(&lds[kLdsRingBase + 4 * dword], &value, 4);
                    }
                }
            }
            start.sgprs = {0, 0, kLdsRingBase};
        } else {
            std::vector<uint32_t> ring(componentBytes / 4 * 4 * (maxLocation_ + 1));
            for (uint32_t location = 0; location <= maxLocation_; ++location) {
                for (uint32_t c = 0; c < 4; ++c) {
                    for (uint32_t lane = 0; lane < kLanes; ++lane) {
                        ring[(4 * location + c) * componentBytes / 4 + lane] = RingValue(location, c, lane);
                    }
                }
            }
            std::vector<uint32_t> table(64);
            const auto descriptor = test::RawBuffer(memory.Upload(ring), static_cast<uint32_t>(4 * ring.size()));
            std::ranges::copy(descriptor.words, table.begin() + 32);
            const uint64_t address = memory.Upload(table);
            start.sgprs = {static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32), 0, configWord};
        }
        return core.RunWave({.codeAddress = memory.Upload(words),
                             .sgprCount = std::max(program.scalarRegisters, 3u),
                             .vgprCount = program.vectorRegisters,
                             .ldsBytes = onChip ? 0x4000u : 0u},
                            start);
    }

    static constexpr uint32_t kLdsRingBase = 0x100;

    std::array<uint32_t, kStreamCount> streamOutBuffers{};
    uint32_t configWord = 0;  // The stream of the wave is in the top byte.
    std::function<void(GeometryRegLayout&)> prepare;
    bool throughLayout = false;  // The layout makes the whole program, as in a compile.
    // Those of the geometry shader are the fixture's.
    FlagSet<UserDataFlag> copyUserDataFlags = UserDataFlag::ClientLayout;
    HandMadeShader s;
    ScCopyShader out;
    SlotAllocator::Program program;
    std::vector<uint32_t> words;
    sim::GpuMemory memory;

private:
    std::array<UserDataEntry, 4> entries_{Entry(UserDataKind::InternalTable, 0, 0, 2),
                                          Entry(UserDataKind::LdsRingBase, 0, 2, 1)};
    uint32_t maxLocation_ = 0;
};

const sim::Export* FindExport(const sim::WaveResult& result, uint32_t target) {
    const auto found = std::ranges::find(result.exports, target, &sim::Export::target);
    return found == result.exports.end() ? nullptr : &*found;
}

// The components of an export in lane 5.
std::array<uint32_t, 4> InLane5(const sim::Export& exported) {
    return {exported.channels[0][5], exported.channels[1][5], exported.channels[2][5], exported.channels[3][5]};
}

std::array<uint32_t, 4> RingVector(uint32_t location, uint32_t lane = 5) {
    return {RingValue(location, 0, lane), RingValue(location, 1, lane), RingValue(location, 2, lane),
            RingValue(location, 3, lane)};
}

constexpr uint32_t kOne = 0x3F800000;

TEST(CopyShader, ReadsTheRingBackAndExportsPositionAndParameters) {
    struct Case {
        uint32_t generation;
        FlagSet<ShaderFlag> flags;
        uint32_t maxVertices;
    };
    // 64 vertices put the later components beyond the buffer instructions' offset field.
    const Case cases[] = {{13, {}, 4}, {14, {}, 4}, {15, {}, 64}, {16, {}, 4}, {15, ShaderFlag::OnChipGeometry, 4}};
    for (const Case& shader : cases) {
        SCOPED_TRACE(std::to_string(shader.generation) + " " + std::to_string(shader.maxVertices));
        CopyShader c(shader.generation, shader.flags);
        ASSERT_EQ(c.Build({{.usage = Generic, .usageIndex = 3, .reg = 2, .componentMask = 0b0011},
                           {.usage = Position, .reg = 0, .componentMask = 0xF},
                           {.usage = Generic, .usageIndex = 1, .reg = 1, .componentMask = 0xF}},
                          shader.maxVertices),
                  ScStatus::Ok);
        const sim::WaveResult result = c.Run();
        const sim::Export* position = FindExport(result, kPositionExportTarget);
        ASSERT_TRUE(position) << c.Text();
        EXPECT_EQ(InLane5(*position), RingVector(0)) << c.Text();
        EXPECT_TRUE(position->done);
        // Parameters in the order of their locations; a component that the ring does not hold is 0.
        const sim::Export* first = FindExport(result, kParamExportTarget);
        const sim::Export* second = FindExport(result, kParamExportTarget + 1);
        ASSERT_TRUE(first && second) << c.Text();
        EXPECT_EQ(InLane5(*first), RingVector(1));
        EXPECT_EQ(InLane5(*second), (std::array{RingValue(2, 0, 5), RingValue(2, 1, 5), 0u, 0u}));

        const GeometryRegLayout& layout = c.Layout();
        ASSERT_EQ(layout.outputs.Size(), 2u);
        EXPECT_EQ(layout.outputs[0].usageIndex, 1u);
        EXPECT_EQ(layout.outputs[1].reg, 1u);
        EXPECT_EQ(layout.outputs[1].componentMask, 0b0011u);
        EXPECT_EQ(layout.paramSlotCount, 2u);
        if (shader.maxVertices == 64) {
            EXPECT_NE(c.Text().find("s_add_i32"), std::string::npos) << c.Text();
        }
        if (shader.flags.Has(ShaderFlag::OnChipGeometry)) {
            EXPECT_NE(c.Text().find("ds_read2_b32"), std::string::npos);
        }
    }
}

// In output-buffer mode each vertex's outputs go to its own place, which the first parameter tells the next stage.
// The layout gives each vertex as many slots as the highest index of its generic outputs asks for.
TEST(CopyShader, RingSizesGoOnlyToTheStreamsThatAreRead) {
    for (const int32_t rasterised : {0, 2, VertexRegLayout::kNoStream}) {
        SCOPED_TRACE(testing::Message() << "rasterised stream " << rasterised);
        CopyShader c;
        ASSERT_EQ(c.s.SetUp(), ScStatus::Ok);
        c.s.hwInfo.userDataFlags = c.copyUserDataFlags;
        GeometryRegLayout& layout = c.Layout();
        layout.maxOutputVertices = 4;
        layout.DeclareInterfaceSlot({.usage = InterfaceUsage::Position, .reg = 0});
        layout.DeclareInterfaceSlot({.usage = InterfaceUsage::Generic, .reg = 2});
        layout.streamSelect = rasterised;
        ASSERT_EQ(c.s.compiler.RunGuarded([&] { layout.Build(c.s.output); }), ScStatus::Ok);

        std::array<uint32_t, kStreamCount> expected{};
        if (rasterised != VertexRegLayout::kNoStream) {
            expected[rasterised] = 4 * 3;
        }
        EXPECT_EQ(c.s.output.geometry.streamItemSizes, expected);
    }
}

TEST(CopyShader, NumbersTheVerticesOfTheOutputBuffer) {
    for (uint32_t slots : {1u, 3u}) {
        SCOPED_TRACE(slots);
        CopyShader c(15, ShaderFlag::ParametersInMemory);
        c.throughLayout = true;
        ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                           {.usage = Generic, .usageIndex = slots - 1, .reg = 1, .componentMask = 0xF},
                           {.usage = Generic, .usageIndex = 0, .reg = 2, .componentMask = 0xF}}),
                  ScStatus::Ok);
        const std::string text = c.Text();
        EXPECT_NE(text.find("s_load_dwordx4 s[8:11], s[0:1], 0xb0"), std::string::npos) << text;
        EXPECT_NE(text.find("s_getreg_b32"), std::string::npos) << text;
        EXPECT_EQ(text.find("v_mul_i32_i24") != std::string::npos, slots != 1) << text;
        const sim::WaveResult result = c.Run();
        const sim::Export* index = FindExport(result, kParamExportTarget);
        ASSERT_TRUE(index) << text;
        for (uint32_t lane : {0u, 5u, 63u}) {
            // The ring offset of the lane's vertex; the simulated unit runs the wave in its first half.
            EXPECT_EQ(index->channels[0][lane], 4 * lane * slots) << lane;
        }
    }
    // Without output-buffer mode the layout computes no index.
    CopyShader plain;
    plain.throughLayout = true;
    ASSERT_EQ(plain.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                           {.usage = Generic, .usageIndex = 2, .reg = 1, .componentMask = 0xF}}),
              ScStatus::Ok);
    EXPECT_EQ(plain.Text().find("s_getreg_b32"), std::string::npos) << plain.Text();
    EXPECT_EQ(plain.Text().find("v_mul_i32_i24"), std::string::npos) << plain.Text();
}

// Where the client names the rasterised streams by a mask, the one stream of a shader without per-stream outputs is
// rasterised when its bit is set, and the stream set-up carries the mask itself.
TEST(CopyShader, AMaskOfRasterisedStreamsRasterisesTheOneStreamByItsBit) {
    for (const int32_t mask : {0b0001, 0b0010}) {
        SCOPED_TRACE(mask);
        CopyShader c;
        c.throughLayout = true;
        c.s.hwInfo.streamOut.rasterisedMode = RasterisedStreamMode::Mask;
        c.prepare = [&](GeometryRegLayout& layout) { layout.streamSelect = mask; };
        ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                           {.usage = Generic, .reg = 1, .componentMask = 0xF}}),
                  ScStatus::Ok);
        const sim::WaveResult result = c.Run();
        EXPECT_EQ(FindExport(result, kPositionExportTarget) != nullptr, mask == 0b0001) << c.Text();
        const uint32_t setup = c.out.vertex.streamOutConfigWord;
        EXPECT_EQ(stream_out_config_word::kRasterisedMask.Get(setup), static_cast<uint32_t>(mask));
        EXPECT_TRUE(stream_out_config_word::kRasterisedByMask.Get(setup));
    }
}

TEST(CopyShader, FillsInTheOutputsThatTheStreamLacks) {
    CopyShader onlyParameters;
    ASSERT_EQ(onlyParameters.Build({{.usage = Generic, .reg = 0, .componentMask = 0xF}}), ScStatus::Ok);
    sim::WaveResult result = onlyParameters.Run();
    ASSERT_TRUE(FindExport(result, kPositionExportTarget));
    EXPECT_EQ(InLane5(*FindExport(result, kPositionExportTarget)), (std::array{0u, 0u, 0u, kOne}));
    EXPECT_EQ(InLane5(*FindExport(result, kParamExportTarget)), RingVector(0));

    CopyShader onlyPosition;
    ASSERT_EQ(onlyPosition.Build({{.usage = Position, .reg = 0, .componentMask = 0xF}}), ScStatus::Ok);
    result = onlyPosition.Run();
    EXPECT_EQ(InLane5(*FindExport(result, kParamExportTarget)), (std::array{0u, 0u, 0u, 0u}));
    EXPECT_EQ(onlyPosition.Layout().paramSlotCount, 1u);
}

TEST(CopyShader, PutsPointSizeLayerAndViewportIntoOneVectorAndClipDistancesAfterIt) {
    CopyShader c;
    ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                       {.usage = ClipDistance, .reg = 1, .componentMask = 0xF},
                       {.usage = PointSize, .reg = 2, .componentMask = 0b0001},
                       {.usage = RenderTargetArrayIndex, .reg = 2, .componentMask = 0b0010},
                       {.usage = ViewportArrayIndex, .reg = 2, .componentMask = 0b0100}}),
              ScStatus::Ok);
    const sim::WaveResult result = c.Run();
    const sim::Export* misc = FindExport(result, kPositionExportTarget + 1);
    const sim::Export* clip = FindExport(result, kPositionExportTarget + 2);
    ASSERT_TRUE(misc && clip) << c.Text();
    EXPECT_EQ(InLane5(*misc), (std::array{RingValue(2, 0, 5), 0u, RingValue(2, 1, 5), RingValue(2, 2, 5)}));
    EXPECT_EQ(InLane5(*clip), RingVector(1));
    // The clip distances also go to a parameter, and only the last position export is marked done.
    EXPECT_EQ(InLane5(*FindExport(result, kParamExportTarget)), RingVector(1));
    EXPECT_EQ(std::ranges::count(result.exports, true, &sim::Export::done), 1);
    const VertexOutputState& state = c.Layout().systemOutputs;
    EXPECT_TRUE(state.miscVector && state.renderTargetIndex && state.viewportIndex);
    EXPECT_EQ(state.clipMask, 0xFu);
}

// Clip and cull distances that share a register go out in one position vector and one parameter, yet each enables
// its own components: the clip distances were once left out, the register's exports acting on its last slot only.
// Those of a second register shift by four.
TEST(CopyShader, DistancesThatShareARegisterEachEnableTheirOwnComponents) {
    CopyShader c;
    ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                       {.usage = ClipDistance, .reg = 1, .componentMask = 0b0011},
                       {.usage = CullDistance, .reg = 1, .componentMask = 0b0100},
                       {.usage = ClipDistance, .reg = 2, .componentMask = 0b0001}}),
              ScStatus::Ok);
    const sim::WaveResult result = c.Run();
    const sim::Export* shared = FindExport(result, kPositionExportTarget + 1);
    ASSERT_TRUE(shared && FindExport(result, kPositionExportTarget + 2)) << c.Text();
    EXPECT_EQ(InLane5(*shared), (std::array{RingValue(1, 0, 5), RingValue(1, 1, 5), RingValue(1, 2, 5), 0u}));
    EXPECT_EQ(InLane5(*FindExport(result, kParamExportTarget)),
              (std::array{RingValue(1, 0, 5), RingValue(1, 1, 5), RingValue(1, 2, 5), 0u}));
    const VertexOutputState& state = c.Layout().systemOutputs;
    EXPECT_EQ(state.clipMask, 0b0001'0011u);
    EXPECT_EQ(state.cullMask, 0b0100u);
    // Each keeps a record of its own components, both in the register's one parameter.
    const ArenaVector<InterfaceSlot>& records = c.Layout().outputs;
    ASSERT_EQ(records.Size(), 3u);
    EXPECT_EQ(records[0].usage, ClipDistance);
    EXPECT_EQ(records[0].componentMask, 0b0011u);
    EXPECT_EQ(records[1].usage, CullDistance);
    EXPECT_EQ(records[1].componentMask, 0b0100u);
    EXPECT_EQ(records[0].reg, records[1].reg);
    EXPECT_NE(records[2].reg, records[0].reg);
}

// A clip or cull vector of 16-bit values goes to its parameter as the ring's dwords, which its record must not call
// packed, however the output was declared.
TEST(CopyShader, TheParameterOfAClipVectorIsNeverPacked) {
    CopyShader c;
    ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                       {.usage = CullDistance, .reg = 1, .componentMask = 0b0011, .halfPrecision = true},
                       {.usage = Generic, .usageIndex = 2, .reg = 2, .componentMask = 0xF, .halfPrecision = true}}),
              ScStatus::Ok);
    const sim::WaveResult result = c.Run();
    EXPECT_EQ(InLane5(*FindExport(result, kParamExportTarget)),
              (std::array{RingValue(1, 0, 5), RingValue(1, 1, 5), 0u, 0u}));
    const ArenaVector<InterfaceSlot>& records = c.Layout().outputs;
    ASSERT_EQ(records.Size(), 2u);
    EXPECT_EQ(records[0].usage, CullDistance);
    EXPECT_FALSE(records[0].halfPrecision || records[0].packed);
    // The 16-bit generic output keeps what it was declared as.
    EXPECT_TRUE(records[1].halfPrecision);
    EXPECT_EQ(c.Layout().systemOutputs.cullMask, 0b0011u);
}

TEST(CopyShader, PacksTwoHalfPrecisionOutputsIntoOneParameter) {
    CopyShader c;
    ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                       {.usage = Generic, .usageIndex = 4, .reg = 1, .componentMask = 0xF, .halfPrecision = true},
                       {.usage = Generic, .usageIndex = 7, .reg = 2, .componentMask = 0xF, .halfPrecision = true}}),
              ScStatus::Ok);
    const sim::WaveResult result = c.Run();
    const sim::Export* packed = FindExport(result, kParamExportTarget);
    ASSERT_TRUE(packed);
    EXPECT_FALSE(FindExport(result, kParamExportTarget + 1));
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(packed->channels[i][5], (RingValue(1, i, 5) & 0xFFFF) | (RingValue(2, i, 5) & 0xFFFF) << 16);
    }
    const InterfaceSlot& record = c.Layout().outputs[0];
    EXPECT_TRUE(record.packed);
    EXPECT_EQ(record.usageIndex, 4u);
    EXPECT_EQ(record.packedUsageIndex, 7u);
}

// The client's pairs of half-precision outputs are packed together, each pair in the next two places at the start of
// the packed outputs; what stood there takes the place that the pair's output left. Without a pair, neighbouring
// locations are packed.
TEST(CopyShader, TheClientsOutputPairsArePackedTogether) {
    struct Case {
        std::vector<ScOutputPair> pairs;
        // Per parameter, the locations in the low and the high halves.
        std::vector<std::pair<uint32_t, uint32_t>> packed;
    };
    const Case cases[] = {
        {{}, {{1, 2}, {3, 4}}},
        {{{.valid = false, .first = 4, .second = 1}}, {{1, 2}, {3, 4}}},
        // The second of the pair stands at the first place, its first beyond the second place.
        {{{.valid = true, .first = 4, .second = 1}}, {{4, 1}, {3, 2}}},
        {{{.valid = true, .first = 2, .second = 4}, {.valid = true, .first = 3, .second = 1}}, {{2, 4}, {3, 1}}},
    };
    for (const Case& pairing : cases) {
        SCOPED_TRACE(testing::Message() << pairing.packed[0].first << pairing.packed[0].second);
        CopyShader c;
        c.s.hwInfo.outputPairs = pairing.pairs;
        const auto half = [](uint32_t location) {
            return InterfaceSlot{.usage = Generic,
                                 .usageIndex = 10 + location,
                                 .reg = location,
                                 .componentMask = 0xF,
                                 .halfPrecision = true};
        };
        ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF}, half(1), half(2), half(3), half(4)}),
                  ScStatus::Ok);
        const sim::WaveResult result = c.Run();
        ASSERT_EQ(c.Layout().outputs.Size(), pairing.packed.size());
        for (uint32_t p = 0; p < pairing.packed.size(); ++p) {
            const auto [low, high] = pairing.packed[p];
            const InterfaceSlot& record = c.Layout().outputs[p];
            EXPECT_EQ((std::pair{record.usageIndex, record.packedUsageIndex}), (std::pair{10 + low, 10 + high})) << p;
            const sim::Export* exported = FindExport(result, kParamExportTarget + p);
            ASSERT_TRUE(exported) << c.Text();
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(exported->channels[i][5], (RingValue(low, i, 5) & 0xFFFF) | (RingValue(high, i, 5) & 0xFFFF)
                                                                                          << 16)
                    << p << " " << i;
            }
        }
    }
}

TEST(CopyShader, StoresStreamOutDeclarationsOfOneLocationTogether) {
    CopyShader c(15, ShaderFlag::StreamOut);
    c.PlaceUserData({Entry(UserDataKind::InternalTable, 0, 0, 2), Entry(UserDataKind::StreamOutTable, 0, 2, 2)});
    ScStreamOut& streamOut = c.s.hwInfo.streamOut;
    streamOut.entryCount = 3;
    streamOut.entries[0] = {.outputRegister = 1, .dwordOffset = 0, .buffer = 1, .componentMask = 0b0001};
    streamOut.entries[1] = {.outputRegister = 1, .dwordOffset = 1, .buffer = 1, .componentMask = 0b0010};
    streamOut.entries[2] = {.outputRegister = 1, .dwordOffset = 4, .buffer = 1, .componentMask = 0b1000};
    c.streamOutBuffers[0] = 0b10;
    ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                       {.usage = Generic, .reg = 1, .componentMask = 0xF}}),
              ScStatus::Ok);
    const std::string text = c.Text();
    EXPECT_NE(text.find("tbuffer_store_format_xy "), std::string::npos) << text;
    EXPECT_NE(text.find("tbuffer_store_format_x "), std::string::npos) << text;
    EXPECT_NE(text.find("s_and_saveexec_b64"), std::string::npos) << text;
    // Only buffer 1's descriptor is loaded, from 16 bytes into the stream-out table; its offset comes after the
    // stream-out configuration and index, which follow the four registers of user data.
    EXPECT_NE(text.find("s_lshl_b32 s6, s6, 2"), std::string::npos) << text;
    EXPECT_EQ(c.program.userRegisters, 4u);
}

// The client's rows of stream output name a stream and a buffer; one outside the four of each fails the compile.
TEST(CopyShader, AStreamOutRowBeyondTheStreamsOrBuffersFailsTheCompile) {
    for (const auto& [stream, buffer] : {std::pair{4u, 0u}, {0u, 4u}, {3u, 3u}}) {
        SCOPED_TRACE(testing::Message() << "stream " << stream << ", buffer " << buffer);
        CopyShader c(15, ShaderFlag::StreamOut);
        c.throughLayout = true;
        c.PlaceUserData({Entry(UserDataKind::InternalTable, 0, 0, 2), Entry(UserDataKind::StreamOutTable, 0, 2, 2)});
        ScStreamOut& streamOut = c.s.hwInfo.streamOut;
        streamOut.entryCount = 1;
        streamOut.entries[0] = {.outputRegister = 1, .buffer = buffer, .componentMask = 0b0001, .stream = stream};
        const bool valid = stream < kStreamCount && buffer < kStreamOutBufferCount;
        EXPECT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                           {.usage = Generic, .reg = 1, .componentMask = 0xF}}),
                  valid ? ScStatus::Ok : ScStatus::InvalidProgram);
        if (valid) {
            EXPECT_EQ(c.Layout().streamOutBuffers[stream], 1u << buffer);
        }
    }
}

TEST(CopyShader, RunsTheCodeOfTheWavesStreamOnly) {
    for (uint32_t stream : {0u, 1u}) {
        CopyShader c;
        const InterfaceSlot parameter{.usage = Generic, .reg = 0, .componentMask = 0xF};
        c.prepare = [&](GeometryRegLayout& layout) {
            layout.perStreamOutputs = true;
            layout.enabledStreams = 0b11;
            layout.streams[0].outputs.PushBack(parameter);
            layout.streams[1].outputs.PushBack(parameter);
        };
        ASSERT_EQ(c.Build({}, 4,
                          [&](SlotAllocator& copy) {
                              copy.EmitStream(c.Layout().streams[0].outputs, 0, false);
                              copy.EmitStream(c.Layout().streams[1].outputs, 1, true);
                          }),
                  ScStatus::Ok);
        c.configWord = stream << 24;
        const sim::WaveResult result = c.Run();
        // Only the rasterised stream exports, and it has no position of its own.
        ASSERT_EQ(result.exports.size(), stream == 1 ? 2u : 0u) << c.Text();
        if (stream == 1) {
            EXPECT_EQ(InLane5(*FindExport(result, kParamExportTarget)), RingVector(0));
            EXPECT_TRUE(FindExport(result, kPositionExportTarget)->done);
        }
    }
}

// In output-buffer mode a rasterised stream other than 0 writes its outputs past those of the streams before it, at an
// address that it computes in a register above all the others; the program's register count takes that one in.
TEST(CopyShader, AnOutputBufferAddressOfALaterStreamIsARegisterOfTheProgram) {
    CopyShader c(15, ShaderFlag::ParametersInMemory);
    c.throughLayout = true;
    c.prepare = [&](GeometryRegLayout& layout) {
        layout.perStreamOutputs = true;
        layout.enabledStreams = 0b11;
        layout.streamSelect = 1;
        layout.streams[0].outputs.PushBack({.usage = Generic, .reg = 0, .componentMask = 0xF});
    };
    ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF},
                       {.usage = Generic, .reg = 1, .componentMask = 0xF}}),
              ScStatus::Ok);
    c.configWord = 1u << 24;
    const sim::WaveResult result = c.Run();
    ASSERT_TRUE(FindExport(result, kPositionExportTarget)) << c.Text();
    EXPECT_EQ(InLane5(*FindExport(result, kPositionExportTarget)), RingVector(0));
}

TEST(CopyShader, UserDataThatTheClientPlacedBadlyFailsTheCompile) {
    CopyShader tooSmall;
    tooSmall.PlaceUserData({Entry(UserDataKind::InternalTable, 0, 0, 1)});
    EXPECT_EQ(tooSmall.Build({{.usage = Position, .reg = 0, .componentMask = 0xF}}), ScStatus::UserDataDoesNotFit);

    CopyShader missing;
    missing.PlaceUserData({Entry(UserDataKind::StreamOutTable, 0, 0, 2)});
    EXPECT_EQ(missing.Build({{.usage = Position, .reg = 0, .componentMask = 0xF}}), ScStatus::UserDataDoesNotFit);
}

TEST(CopyShader, PlacesItsOwnUserDataInRequestOrder) {
    CopyShader c(15, ShaderFlag::StreamOut);
    c.copyUserDataFlags = {};
    c.streamOutBuffers[0] = 0b1;
    ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF}}), ScStatus::Ok);
    ASSERT_EQ(c.out.userData.size(), 2u);
    EXPECT_EQ(c.out.userData[0].kind, UserDataKind::InternalTable);
    EXPECT_EQ(c.out.userData[0].offset, 0u);
    EXPECT_EQ(c.out.userData[1].kind, UserDataKind::StreamOutTable);
    EXPECT_EQ(c.out.userData[1].offset, 2u);
    EXPECT_EQ(c.program.userRegisters, 4u);
}

// A table address that the client gives in one register, or in an odd pair, is copied into an aligned pair before it
// is read; one in a table of the client's is loaded from it.
TEST(CopyShader, ReachesTheRingTableThroughAnAlignedPair) {
    const struct {
        const char* name;
        std::vector<UserDataEntry> userData;
        std::vector<UserDataEntry> tableEntries;
        std::vector<std::string> expected;
    } cases[] = {
        {"one register",
         {Entry(UserDataKind::InternalTable, 0, 1, 1)},
         {},
         {"s_mov_b32 s2, s1", "s_mov_b32 s3, 0x1234", "s_load_dwordx4 s[4:7], s[2:3], 0x80"}},
        {"an odd pair",
         {Entry(UserDataKind::InternalTable, 0, 1, 2)},
         {},
         {"s_mov_b32 s4, s1", "s_mov_b32 s5, s2", "s_load_dwordx4 s[8:11], s[4:5], 0x80"}},
        {"an aligned pair", {Entry(UserDataKind::InternalTable, 0, 2, 2)}, {}, {"s_load_dwordx4 s[4:7], s[2:3], 0x80"}},
        {"a table slot",
         {Entry(UserDataKind::Table, 3, 0, 2)},
         {Entry(UserDataKind::InternalTable, 0, 6, 2, 3)},
         {"s_load_dwordx2 s[2:3], s[0:1], 0x18", "s_load_dwordx4 s[4:7], s[2:3], 0x80"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        CopyShader c;
        c.copyUserDataFlags = UserDataFlag::DescriptorLayout;
        c.PlaceUserData({});
        c.s.hwInfo.copyShaderUserData =
            std::span(const_cast<UserDataEntry*>(test.userData.data()), test.userData.size());
        c.s.hwInfo.tableEntries =
            std::span(const_cast<UserDataEntry*>(test.tableEntries.data()), test.tableEntries.size());
        c.s.hwInfo.tableAddressHigh = 0x1234;
        ASSERT_EQ(c.Build({{.usage = Position, .reg = 0, .componentMask = 0xF}}), ScStatus::Ok);
        const std::string text = c.Text();
        for (const std::string& line : test.expected) {
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        }
    }
    // A table slot that does not hold a pair fails the compile.
    CopyShader wrongSlot;
    wrongSlot.copyUserDataFlags = UserDataFlag::DescriptorLayout;
    const std::vector<UserDataEntry> userData = {Entry(UserDataKind::Table, 3, 0, 2)};
    const std::vector<UserDataEntry> slots = {Entry(UserDataKind::InternalTable, 0, 6, 1, 3)};
    wrongSlot.s.hwInfo.copyShaderUserData = std::span(const_cast<UserDataEntry*>(userData.data()), userData.size());
    wrongSlot.s.hwInfo.tableEntries = std::span(const_cast<UserDataEntry*>(slots.data()), slots.size());
    EXPECT_EQ(wrongSlot.Build({{.usage = Position, .reg = 0, .componentMask = 0xF}}), ScStatus::UserDataDoesNotFit);
}

}  // namespace
}  // namespace yub::sc

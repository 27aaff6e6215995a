/*
 * Checks what the compiler's target objects answer for hardware generations between 1 and 16, and
 * what two rewrites of translated code do to a small block. Most tests walk a table of cases: a
 * case starts a compile, adjusts the client's hardware info or the options, and then questions the
 * target. Some tests change that info while they already hold the target, so those answers must
 * follow the current info. State that belongs to one shader, such as the mask, the late flag and
 * the literal registers, must be gone after BeginShader. The last tests share a fixture that puts
 * instructions into the exit block and examines the moves left there.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <tuple>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/translation_rewrites.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

using test::RunningCompile;

TEST(TargetTest, GenerationsDifferWhereTheyShould) {
    // Generation 14 separates two steps: the shift of 2 and the larger LDS are there from 14 on,
    // while the later forms start with 15. Without its row the table could not tell the two apart.
    const struct {
        uint32_t generation, ringShift;
        int32_t ldsDwords;
        bool laterForms;  // Saturated byte arithmetic, and buffer sizes in bytes.
    } cases[] = {{13, 8, 0x2000, false}, {14, 2, 0x4000, false}, {15, 2, 0x4000, true}, {16, 2, 0x4000, true}};
    for (const auto& c : cases) {
        RunningCompile run(c.generation, ShaderStage::Geometry);
        run.hwInfo.flags.Set(ShaderFlag::OnChipGeometry);
        TargetRoot& target = run.compiler.Target();
        EXPECT_EQ(target.RingIndexShift(), c.ringShift);
        EXPECT_EQ(target.SharedStorageDwords(), c.ldsDwords);
        EXPECT_EQ(target.CanSaturate(IrOp::AddI8), c.laterForms);
        EXPECT_EQ(target.BufferSizesAreInBytes(), c.laterForms);
        // AddI32 saturates and ShrU32 does not on all four generations, so AddI8 above is the
        // opcode whose answer depends on the generation.
        EXPECT_TRUE(target.CanSaturate(IrOp::AddI32) && !target.CanSaturate(IrOp::ShrU32));
        // The two predicates are not alike: the first holds for 14 alone, the second for 15 and
        // also for 16.
        EXPECT_EQ(target.IsGen14Target(), c.generation == 14);
        EXPECT_EQ(target.IsGen15Target(), c.generation >= 15);
        EXPECT_EQ(target.DefaultWaveSize(), 32);
        EXPECT_EQ(target.MaxGprCount(), 256);
        // Without the rings in LDS every generation shifts by eight.
        run.hwInfo.flags.Set(ShaderFlag::OnChipGeometry, false);
        // The target was fetched before the flag was cleared, so the shift must be worked out from
        // the flags as they stand at the call.
        EXPECT_EQ(target.RingIndexShift(), 8u);
    }
}

// The rows that answer alike on every lineage or differ only on the machine targets, against each lineage's column:
// the first VLIW lineage, the second, and the three machine targets, with the geometry rings in LDS and without.
TEST(TargetTest, ConstantRowsAnswerByTheirLineage) {
    // The group size is the column where the rings count. Generation 14 drops from 8 to 2 once
    // they are in LDS, while 13 keeps 8 in both of its rows. The system inputs are -1 on the VLIW
    // rows and 0 on the machine rows.
    const struct {
        uint32_t generation;
        bool ringsInLds;
        int32_t sysInput;  // Of GetSysInputRegH to GetSysInputChanI.
        bool featureA;
        int32_t groupSize;
    } cases[] = {{1, false, -1, false, 2}, {5, true, -1, false, 2}, {13, false, 0, true, 8}, {13, true, 0, true, 8},
                 {14, false, 0, true, 8},  {14, true, 0, true, 2},  {15, false, 0, true, 8}, {16, true, 0, true, 2}};
    for (const auto& c : cases) {
        RunningCompile run(c.generation, ShaderStage::Geometry);
        run.hwInfo.flags.Set(ShaderFlag::OnChipGeometry, c.ringsInLds);
        TargetRoot& target = run.compiler.Target();
        // Generations 13 and 14 appear twice, so a failure message needs the ring setting as well
        // as the number.
        const std::string where = std::to_string(c.generation) + (c.ringsInLds ? " in LDS" : "");
        for (int32_t answer : {target.GetSysInputRegH(), target.GetSysInputChanH(), target.GetSysInputRegI(),
                               target.GetSysInputChanI()}) {
            EXPECT_EQ(answer, c.sysInput) << where;
        }
        EXPECT_EQ(target.SupportsFeatureA(), c.featureA) << where;
        EXPECT_EQ(target.GetGroupSize(), c.groupSize) << where;
        for (bool answer : {target.SupportsFeatureB(), target.FalseA(), target.FalseB(), target.FalseC(),
                            target.FalseE(1, 2), target.FalseF(), target.FalseG(), target.FalseH()}) {
            EXPECT_FALSE(answer) << where;
        }
        for (int32_t answer : {target.ZeroA(1, 2, 3), target.ZeroB(1, 2), target.ZeroC(1, 2), target.ZeroD()}) {
            EXPECT_EQ(answer, 0) << where;
        }
        // AsMachine is asked for only behind this test, because the rows for generations 1 and 5
        // belong to the VLIW lineages.
        if (target.UsesMachineBackEnd()) {
            McTarget& machine = target.AsMachine();
            EXPECT_TRUE(machine.TrueMcA() && !machine.McFalseA(1)) << where;
            EXPECT_EQ(machine.GetTwoMc(1), 2) << where;
            EXPECT_EQ(machine.GetZeroMc(1), 0) << where;
        }
    }
}

// The shader's mask takes the numbers 0 to 31, on either lineage, and the next shader starts without them.
TEST(TargetTest, TheMaskBitsOfAShaderTakeTheNumbersBelowThirtyTwo) {
    for (uint32_t generation : {4u, 15u}) {
        RunningCompile run(generation);
        TargetRoot& target = run.compiler.Target();
        // Bits 0, 5 and 31 make 0x80000021. The other four numbers must leave no trace. Of these,
        // 40 tells the most: taken modulo 32 it would set bit 8, whereas 32, -1 and -32 would land
        // on bits 0 and 31, which are set anyway.
        for (int32_t n : {0, 5, 31, 32, 40, -1, -32}) {
            target.MarkMaskBit(n);
        }
        EXPECT_EQ(target.UsedMask(), 0x80000021u) << generation;
        target.BeginShader();
        EXPECT_EQ(target.UsedMask(), 0u) << generation;
    }
}

// The late flag holds until the next shader begins.
// The resource number of a sampling token is its byte 2; its sampler is the low four bits of byte 3 where the opcode
// names one, and the resource's number where it does not. So on every target of both lineages.
TEST(TargetTest, SamplingTokensGiveTheirResourceAndSampler) {
    // Byte 2 is 0xA5 and byte 3 is 0xF7. The high half of byte 3 is filled on purpose of the
    // check: the sampler must come out as 7, and 0xF7 would show that the upper four bits were not
    // cut off. Mode 0 gives the resource number, modes 1 and 2 give the sampler.
    constexpr uint32_t kToken = 0xF7A50123;
    for (uint32_t generation : {1u, 5u, 13u, 14u, 15u}) {
        RunningCompile run(generation);
        const TargetRoot& target = run.compiler.Target();
        EXPECT_EQ(target.GetRecordByte2(9, kToken), 0xA5u) << generation;
        EXPECT_EQ(target.GetRecordFieldByMode(0, kToken), 0xA5u) << generation;
        EXPECT_EQ(target.GetRecordFieldByMode(1, kToken), 7u) << generation;
        EXPECT_EQ(target.GetRecordFieldByMode(2, kToken), 7u) << generation;
    }
}

// A fresh target starts with the flag clear, so the flag is set and seen to be set before
// BeginShader. Otherwise the last check would pass without anything having been cleared.
TEST(TargetTest, TheLateFlagLastsForOneShader) {
    RunningCompile run(14);
    McTarget& target = run.compiler.Target().AsMachine();
    EXPECT_FALSE(target.GetLateFlag());
    target.SetLateFlag();
    EXPECT_TRUE(target.GetLateFlag());
    target.BeginShader();
    EXPECT_FALSE(target.GetLateFlag());
}

// Every entry of the client's stream output below its count names its register, whatever its stream.
TEST(TargetTest, StreamOutputRegistersAreThoseOfTheClientsEntries) {
    RunningCompile run(15, ShaderStage::Geometry);
    ScStreamOut& out = run.hwInfo.streamOut;
    // Three of the four entries count. Register 9 stands in the entry just past the count and must
    // not be found, although its slot is filled in. The entry with ~0u lies within the count but
    // names none of the registers asked about below.
    out.entries[0] = {.outputRegister = 3, .stream = 0};
    out.entries[1] = {.outputRegister = ~0u, .stream = 1};
    out.entries[2] = {.outputRegister = 7, .stream = 2};
    out.entries[3] = {.outputRegister = 9, .stream = 1};
    out.entryCount = 3;
    const McTarget& target = run.compiler.Target().AsMachine();
    // Registers 3 and 7 belong to streams 0 and 2, so a lookup confined to one stream would miss
    // one of them. Registers 0 and 4 appear in no entry.
    for (auto [reg, named] : {std::pair{3u, true}, {7u, true}, {9u, false}, {0u, false}, {4u, false}}) {
        EXPECT_EQ(target.HasStreamOutRegister(reg), named) << reg;
    }
}

TEST(TargetTest, MakingTheTargetsAgainGivesTheOldOneBack) {
    test::TestCompiler host(13);
    // The count is taken when the first set of targets already exists. An equal count after
    // CreateTargets means that the new set takes as many blocks as the old one gave back; a set
    // that stayed behind would raise it.
    const size_t blocks = host.client.LiveBlocks();
    host.compiler.CreateTargets();
    EXPECT_TRUE(host.compiler.Target().UsesMachineBackEnd());
    EXPECT_EQ(host.client.LiveBlocks(), blocks);
}

TEST(TargetTest, RegisterTypesAndOutputsDependOnTheStage) {
    // Vertex appears twice with different hardware stages, which shows that the rasteriser answer
    // follows the hardware stage: true for HwStage::Vertex, false for HwStage::Local. The output
    // kind is the same in both rows and so follows the shader stage.
    const struct {
        ShaderStage stage;
        HwStage hwStage;
        OperandKind output;
        bool rasterised;
        IrOp opcode;
    } cases[] = {{ShaderStage::Vertex, HwStage::Vertex, OperandKind::Varying, true, IrOp::Export},
                 {ShaderStage::Vertex, HwStage::Local, OperandKind::Varying, false, IrOp::Export},
                 {ShaderStage::Domain, HwStage::Export, OperandKind::Varying, false, IrOp::StoreGeometryOutput},
                 {ShaderStage::Geometry, HwStage::Geometry, OperandKind::GeometryOutput, false, IrOp::Export},
                 {ShaderStage::Pixel, HwStage::Pixel, OperandKind::ColorExport, false, IrOp::Export}};
    for (const auto& c : cases) {
        RunningCompile run(15, c.stage);
        // The hardware stage is set after the compile was started and before the target is
        // questioned, so it replaces whatever stage the compile began with.
        run.hwInfo.stage = c.hwStage;
        TargetRoot& target = run.compiler.Target();
        EXPECT_EQ(target.KindOfIlRegType(IlRegType::Output), c.output);
        // The result is optional. A pixel shader has no operand kind for the instance id, and the
        // other stages in the table have one.
        EXPECT_EQ(target.KindOfIlRegType(IlRegType::InstanceId).has_value(), c.stage != ShaderStage::Pixel);
        EXPECT_EQ(target.FeedsRasterizer(), c.rasterised);
        EXPECT_EQ(target.InterfaceOpcode(), c.opcode);
    }
}

TEST(TargetTest, LiteralRegistersRunOutAndComeBackWithTheNextShader) {
    RunningCompile run;
    TargetRoot& target = run.compiler.Target();
    // The -1 leaves the choice of the number to the target; the request for 77 below names its
    // own. The last argument decides what happens when no number is left: -1 comes back if failure
    // is allowed, otherwise the compile ends with an error.
    auto take = [&](bool mayFail) { return target.AllocConstantRegister(OperandKind::IntLiteral, 0, -1, mayFail); };
    EXPECT_EQ(target.AllocConstantRegister(OperandKind::Literal, ToUnderlying(LiteralType::Float), 77, false), 77);
    // The numbers handed out run from 2 to 127, 126 in all. The count passes through 77 as well,
    // so the float literal that asked for 77 by number has not used it up for the integer
    // literals. ASSERT stops at the first gap, since all later numbers would be off too.
    for (int32_t expected = 2; expected < 128; ++expected) {
        ASSERT_EQ(take(false), expected);
    }
    EXPECT_EQ(take(true), -1);
    // With failure not allowed the allocation does not return normally. RunGuarded catches the
    // abandoned compile and turns it into the status compared here.
    EXPECT_EQ(run.compiler.RunGuarded([&] { take(false); }), ScStatus::OutOfConstantRegisters);
    target.BeginShader();
    EXPECT_EQ(take(false), 2);
}

TEST(TargetTest, StreamsTakeTheirRegistersFromTheClient) {
    RunningCompile run(15, ShaderStage::Geometry);
    run.hwInfo.flags.Set(ShaderFlag::StreamOut);
    run.hwInfo.streamOut.entryCount = 2;
    run.hwInfo.streamOut.entries[0] = {.outputRegister = 5, .stream = 2};
    // An entry may carry ~0u for its register. It must not enter the count: the highest real
    // register of stream 2 is 5, so the count is 5 + 1 = 6, and adding one to ~0u would wrap round
    // to 0.
    run.hwInfo.streamOut.entries[1] = {.outputRegister = ~0u, .stream = 2};
    McTarget& target = run.compiler.Target().AsMachine();
    target.BeginShader();
    run.compiler.GetCfg().flags.Set(CfgFlag::MultipleStreams);
    EXPECT_EQ(target.StreamRegCount(2), 6);
    EXPECT_EQ(target.StreamRegCount(0), 0);
    // With one stream marked, its number is the answer. Marking a second one makes the answer -1,
    // which therefore means that there is no single stream to name.
    target.MarkStreamUsed(2);
    EXPECT_EQ(target.SingleUsedStream(), 2);
    target.MarkStreamUsed(0);
    EXPECT_EQ(target.SingleUsedStream(), -1);
}

TEST(TargetTest, EachShaderStartsWithCountsOfItsWaveSizeAndAnEmptyQueueOfFlags) {
    // Compared with 32 lanes, a wave of 16 differs only in the fifth count, 2 instead of 1, and a
    // wave of 64 only in the first, third and fourth, 4 instead of 8.
    const struct {
        int32_t waveSize;
        std::array<int32_t, 8> counts;
    } cases[] = {{16, {8, 1, 8, 8, 2, 2, 2, 0}}, {32, {8, 1, 8, 8, 1, 2, 2, 0}}, {64, {4, 1, 4, 4, 1, 2, 2, 0}}};
    for (const auto& c : cases) {
        RunningCompile run;
        run.hwInfo.waveSize = c.waveSize;
        McTarget& target = run.compiler.Target().AsMachine();
        // A bit left over from an earlier shader is imitated here, so that the check for 0 below
        // proves that BeginShader clears the queue.
        target.shader.pendingBits = 0b10;
        target.BeginShader();
        EXPECT_EQ(target.shader.waveCounts, c.counts) << c.waveSize;
        EXPECT_EQ(target.shader.pendingBits, 0u);
        EXPECT_TRUE(target.shader.words.Empty());
        // The queue answers whether each flag in turn was clear.
        target.shader.pendingBits = 0b10;
        // Bits leave from the low end. With 0b10 the first is clear and gives true, the second is
        // set and gives false, and the emptied queue then reads as clear and gives true again.
        EXPECT_TRUE(target.PopFlagBit());
        EXPECT_FALSE(target.PopFlagBit());
        EXPECT_TRUE(target.PopFlagBit());
    }
}

TEST(TargetTest, DriverBuffersHaveFixedNumbersOnlyWithADescriptorLayout) {
    for (bool layout : {false, true}) {
        RunningCompile run(14);
        // The client's numbers are all different, so an accessor that returned its neighbour's
        // buffer would be noticed.
        run.hwInfo.internalBuffers = {.constantFile = 21,
                                      .immediateConstants = 22,
                                      .tessellation = 23,
                                      .resourceInfo = 24,
                                      .samplePositions = 25,
                                      .dispatchInfo = 26};
        run.hwInfo.userDataFlags.Set(UserDataFlag::DescriptorLayout, layout);
        McTarget& target = run.compiler.Target().AsMachine();
        // With a descriptor layout the five driver buffers take consecutive numbers from 0x1004 to
        // 0x1008 and the client's numbers are ignored. The resource table also moves: it starts at
        // offset 0 of its fixed buffer, but at 0x80 of the client's.
        EXPECT_EQ(target.ResourceInfoTable().buffer, layout ? 0x1004 : 24);
        EXPECT_EQ(target.ResourceInfoTable().offset, layout ? 0 : 0x80);
        EXPECT_EQ(target.SamplePositionBuffer(), layout ? 0x1005 : 25);
        EXPECT_EQ(target.ImmediateConstBuffer(), layout ? 0x1006 : 22);
        EXPECT_EQ(target.TessParamBuffer(), layout ? 0x1007 : 23);
        EXPECT_EQ(target.DispatchConstantBuffer(), layout ? 0x1008 : 26);
        // The constant file stays outside the scheme: it keeps the client's number 21 even with a
        // layout.
        EXPECT_EQ(target.ConstFileBuffer(), 21);
        // These have their numbers either way.
        EXPECT_EQ(target.ConstBufferSlotCount(), 0x1000);
        EXPECT_EQ(target.FunctionTableBuffer(), 0x1002);
        EXPECT_EQ(target.ThisBuffer(), 0x1003);
    }
}

TEST(TargetTest, TessellationParametersLieAtTheirRowsAndChannels) {
    // Eight parameters fill two rows of four channels without a gap. In the order listed, the row
    // is the position divided by four and the channel is the remainder: PatchAreaBase at position
    // 5 lies in row 1, channel Y.
    const struct {
        TessParam param;
        RegChannel location;
    } cases[] = {{TessParam::InputCpStride, {0, kChannelX}},   {TessParam::OutputCpStride, {0, kChannelY}},
                 {TessParam::PatchesPerGroup, {0, kChannelZ}}, {TessParam::CpAreaBase, {0, kChannelW}},
                 {TessParam::PatchBytes, {1, kChannelX}},      {TessParam::PatchAreaBase, {1, kChannelY}},
                 {TessParam::CpBytesPerPatch, {1, kChannelZ}}, {TessParam::OffchipThreshold, {1, kChannelW}}};
    RunningCompile run(13, ShaderStage::Hull);
    for (const auto& c : cases) {
        EXPECT_EQ(run.compiler.Target().LocateTessParam(c.param), c.location) << static_cast<int>(c.param);
    }

    // The dynamic choice wins over always leaving the chip.
    const struct {
        FlagSet<ShaderFlag> flags;
        uint32_t mode;
    } modes[] = {{{}, 0},
                 {ShaderFlag::DynamicOffChipTessellation, 1},
                 {ShaderFlag::OffChipTessellation, 2},
                 {{ShaderFlag::DynamicOffChipTessellation, ShaderFlag::OffChipTessellation}, 1}};
    for (const auto& m : modes) {
        // The whole set is replaced and not added to, so no flag of the previous case is left when
        // the next mode is asked for.
        run.hwInfo.flags = m.flags;
        EXPECT_EQ(ToUnderlying(run.compiler.Target().OffchipMode()), m.mode);
    }
}

TEST(TargetTest, SystemValuesLieWhereTheHardwarePutsThemForEachStage) {
    // The same value moves with the stage: the primitive id is in channel X for a hull shader, W
    // for a domain shader and Z for a geometry shader. A location has to be looked up for the
    // stage being compiled and cannot be shared.
    const struct {
        ShaderStage stage;
        SystemValue value;
        RegChannel location;
    } cases[] = {
        {ShaderStage::Hull, SystemValue::PrimitiveId, {0, kChannelX}},
        {ShaderStage::Domain, SystemValue::PrimitiveId, {0, kChannelW}},
        {ShaderStage::Geometry, SystemValue::PrimitiveId, {0, kChannelZ}},
        {ShaderStage::Geometry, SystemValue::InstanceId, {1, kChannelW}},
        {ShaderStage::Vertex, SystemValue::InstanceId, {0, kChannelW}},
        {ShaderStage::Vertex, SystemValue::VertexId, {0, kChannelX}},
        {ShaderStage::Hull, SystemValue::OutputControlPointId, {0, kChannelZ}},
        {ShaderStage::Hull, SystemValue::PatchIndex, {0, kChannelY}},
        {ShaderStage::Domain, SystemValue::PatchIndex, {0, kChannelZ}},
        {ShaderStage::Domain, SystemValue::DomainLocation, {0, kChannelY}},
    };
    for (const auto& c : cases) {
        // Locating a value also records that the shader uses it, as the two checks on primitive
        // and vertex id show. Each case starts its own compile so that a record from an earlier
        // case cannot answer for it.
        RunningCompile run(15, c.stage);
        TargetRoot& target = run.compiler.Target();
        EXPECT_EQ(target.LocateSystemValue(c.value), c.location)
            << static_cast<int>(c.stage) << " " << static_cast<int>(c.value);
        EXPECT_EQ(target.AsMachine().shader.usesPrimitiveId, c.value == SystemValue::PrimitiveId);
        EXPECT_EQ(target.UsesVertexId(), c.value == SystemValue::VertexId);
    }

    RunningCompile run;
    TargetRoot& target = run.compiler.Target();
    // Both ids within the group share register 0, and the group id and the absolute id share
    // register 1.
    EXPECT_EQ(target.ThreadIdRegister(OperandKind::ThreadIdInGroup), 0);
    EXPECT_EQ(target.ThreadIdRegister(OperandKind::FlatThreadIdInGroup), 0);
    EXPECT_EQ(target.ThreadIdRegister(OperandKind::GroupId), 1);
    EXPECT_EQ(target.ThreadIdRegister(OperandKind::AbsoluteThreadId), 1);
    // The byte offsets of the six input vertices of a geometry shader, around the primitive id.
    const RegChannel offsets[] = {{0, kChannelX}, {0, kChannelY}, {0, kChannelW},
                                  {1, kChannelX}, {1, kChannelY}, {1, kChannelZ}};
    // Together with the geometry rows above, the offsets use up registers 0 and 1: the primitive
    // id sits in channel Z of register 0 and the instance id in channel W of register 1. That is
    // why vertex 2 skips from Y to W.
    for (uint32_t vertex = 0; vertex < std::size(offsets); ++vertex) {
        EXPECT_EQ(TargetRoot::LocateVertexOffset(vertex), offsets[vertex]) << vertex;
    }
}

TEST(TargetTest, ComparesAndAddressLoadsUseTheMachineOpcodes) {
    // By relation: not equal, equal, greater or equal, greater, less or equal, less.
    constexpr uint16_t kFloat[] = {185, 182, 184, 183, 184, 183};
    // The last two entries repeat the third and fourth. There are no separate opcodes for less or
    // equal and less: a <= b is asked as b >= a, with opcode 205, and a < b as b > a, with 204.
    constexpr uint16_t kInteger[] = {208, 203, 205, 204, 205, 204};
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        RunningCompile run(generation);
        TargetRoot& target = run.compiler.Target();
        for (uint8_t relation = 0; relation < 6; ++relation) {
            for (bool integer : {false, true}) {
                const CompareOpcode compare = target.SelectCompareOpcode(static_cast<IlRelation>(relation), integer);
                EXPECT_EQ(ToUnderlying(compare.opcode), (integer ? kInteger : kFloat)[relation]);
                // Relations 4 and 5 are the two that borrow an opcode, so their sources must be
                // exchanged. Without the exchange a < b would be answered as a > b.
                EXPECT_EQ(compare.swapSources, relation >= 4);
            }
        }
        EXPECT_TRUE(target.HasFlag(TargetFlag::FlexibleAddressing) && target.HasFlag(TargetFlag::ScratchMasks));
        EXPECT_EQ(ToUnderlying(target.AddressLoadOpcode()), 190);
        // The flag is set last because it changes the opcode for address loads from 190 to 189 on
        // this target.
        target.SetFlags(TargetFlag::FloatAddressing);
        EXPECT_EQ(ToUnderlying(target.AddressLoadOpcode()), 189);
    }
}

// A typed store writes the whole texel unless it masks its channels; other stores write what their data swizzle
// reads. An exchange that compares moves two values, and 64-bit data takes two channels for each value.
TEST(TargetTest, AStoreReadsTheChannelsOfItsDataThatReachMemory) {
    constexpr uint32_t kSlot = 2;
    // The order of the rows isolates one cause at a time. Rows four and five give declaration and
    // access opposite layouts, and the access wins when it is flagged as indexed. The atomic rows
    // count values times channels: a compare exchange on 64-bit data moves 2 x 2 = 4 channels,
    // hence 0b1111.
    const struct {
        IrOp opcode;
        ResourceLayout declared;            // Of the view's declaration.
        std::optional<ResourceLayout> own;  // The description that an indexed access carries.
        FlagSet<ResourceFlag> flags;
        uint32_t read;
    } cases[] = {
        {IrOp::UavStore, ResourceLayout::Typed, {}, {}, 0b1111},
        {IrOp::UavStore, ResourceLayout::Typed, {}, ResourceFlag::MaskedTypedStore, 0b0101},
        {IrOp::UavStore, ResourceLayout::Raw, {}, {}, 0b0101},
        {IrOp::UavStore, ResourceLayout::Raw, ResourceLayout::Typed, ResourceFlag::Indexed, 0b1111},
        {IrOp::UavStore, ResourceLayout::Typed, ResourceLayout::Raw, ResourceFlag::Indexed, 0b0101},
        {IrOp::UavCompareExchange, ResourceLayout::Raw, {}, {}, 0b0011},
        {IrOp::UavCompareExchange, ResourceLayout::Raw, {}, ResourceFlag::Data64, 0b1111},
        {IrOp::UavCompareExchangeFloat, ResourceLayout::Raw, {}, {}, 0b0011},
        {IrOp::UavAdd, ResourceLayout::Raw, {}, {}, 0b0001},
        {IrOp::UavAdd, ResourceLayout::Raw, {}, ResourceFlag::Data64, 0b0011},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << NameOf(c.opcode) << " " << c.flags.Bits());
        RunningCompile run(15, ShaderStage::Compute);
        ScCfg& cfg = run.compiler.GetCfg();
        cfg.Initialize();
        // The slot declared here is the one named in the instruction's payload below; a store
        // without its own description finds its layout through that number.
        cfg.uavDecls.At(kSlot) = {.layout = c.declared};
        ScInst* store = ScInst::Create(c.opcode, &run.compiler);
        store->EditPayload().resource.number = kSlot;
        store->EditPayload().resource.flags = c.flags;
        // Undeclared marks an access that carries no description of its own, which leaves the
        // declaration to decide.
        store->EditPayload().resource.layout = c.own.value_or(ResourceLayout::Undeclared);
        store->SetOperandNumKind(1, 0, OperandKind::Temp);
        // The swizzle reads x and z, bits 0 and 2, which gives 0b0101. The gap at y matters: the
        // atomic rows expect 0b0011 or 0b0001, so their channels are counted from x and not taken
        // from the swizzle.
        store->SetSrcSwizzle(1, "x_z_");
        cfg.exitBlock->AppendInst(store);
        EXPECT_EQ(run.compiler.Target().ChannelsReadByStore(*store), c.read);
    }
}

TEST(TargetTest, FoldedDoublesLoseTheirDenormalsUnlessTheOptionKeepsThem) {
    RunningCompile run;
    const TargetRoot& target = run.compiler.Target();
    const double smallest = std::numeric_limits<double>::denorm_min();
    const double normal = std::numeric_limits<double>::min();
    for (bool keep : {false, true}) {
        if (keep) {
            run.compiler.SetEnabledFlag(Option::KeepF64Denormals);
        } else {
            run.compiler.ClearEnabledFlag(Option::KeepF64Denormals);
        }
        // Half of the smallest normal number is a denormal as well, so both a tiny and a large
        // denormal are tried.
        for (double denormal : {smallest, -smallest, -normal / 2}) {
            const double folded = target.FlushDenormF64(denormal);
            // The bits are compared because 0.0 and -0.0 are equal as doubles. A flushed denormal
            // must become positive zero even if it was negative.
            EXPECT_EQ(std::bit_cast<uint64_t>(folded), std::bit_cast<uint64_t>(keep ? denormal : 0.0)) << denormal;
        }
        // A negative zero is no denormal and keeps its sign under both settings, unlike the
        // negative denormals above.
        EXPECT_TRUE(std::signbit(target.FlushDenormF64(-0.0)));
        EXPECT_EQ(target.FlushDenormF64(normal), normal);
    }
    // Past the end of the opcode table nothing is mapped.
    EXPECT_TRUE(target.SupportsOpcode(IrOp::Mov));
    EXPECT_FALSE(target.SupportsOpcode(static_cast<IrOp>(kIrOpCount)));
}

// An output scale halves, doubles or quadruples; it flushes denormals, so it is refused where they are kept, and a
// fused multiply-add or an integer result takes none.
TEST(TargetTest, OutputScalesAreTakenOnlyWhereTheyKeepTheResult) {
    RunningCompile run;
    ScCompiler& compiler = run.compiler;
    const TargetRoot& target = compiler.Target();
    for (Option option :
         {Option::KeepF32Denormals, Option::KeepF64Denormals, Option::KeepF16Denormals, Option::UseFmaForMad}) {
        // These options decide the answers below, so all four are cleared to give the first checks
        // a known start.
        compiler.ClearEnabledFlag(option);
    }
    const auto accepted = [&](IrOp opcode) {
        std::vector<int32_t> shifts;
        // The range reaches past the accepted shifts on both sides, so -2 and 3 are seen to be
        // refused.
        for (int32_t shift = -3; shift <= 3; ++shift) {
            if (target.AcceptsOutShift(shift, opcode)) {
                shifts.push_back(shift);
            }
        }
        return shifts;
    };
    // A shift s scales by two to the power s: -1 halves, 0 leaves the result alone, 1 doubles and
    // 2 quadruples. Where an opcode is refused, the list is empty, so even the shift 0 is turned
    // down.
    const std::vector<int32_t> all{-1, 0, 1, 2};
    EXPECT_EQ(accepted(IrOp::AddF32), all);
    EXPECT_EQ(accepted(IrOp::MadLegacyF32), all);
    EXPECT_TRUE(accepted(IrOp::FmaF32).empty());
    EXPECT_TRUE(accepted(IrOp::AddI32).empty());

    // With this option the multiply-add is carried out as a fused one and falls under the same
    // refusal as FmaF32.
    compiler.SetEnabledFlag(Option::UseFmaForMad);
    EXPECT_TRUE(accepted(IrOp::MadLegacyF32).empty());

    const struct {
        Option keep;
        IrOp refused, kept;
    } denormals[] = {{Option::KeepF32Denormals, IrOp::AddF32, IrOp::AddF64},
                     {Option::KeepF64Denormals, IrOp::AddF64, IrOp::AddF32}};
    // The two widths are independent: keeping 32-bit denormals refuses AddF32 and leaves AddF64
    // its scales, and the reverse. The option is cleared at the end of each round, or the second
    // round would find its kept opcode refused.
    for (const auto& [keep, refused, kept] : denormals) {
        compiler.SetEnabledFlag(keep);
        EXPECT_TRUE(accepted(refused).empty()) << NameOf(refused);
        EXPECT_EQ(accepted(kept), all) << NameOf(kept);
        compiler.ClearEnabledFlag(keep);
    }
}

// A literal whose used channels hold one of 0.0, 1.0 and 1.5 takes that constant's code; any other mix is a general
// literal, which keeps its value only where all of them agree. The unused channels take the common value.
TEST(TargetTest, LiteralsAreClassedByTheChannelsThatAreRead) {
    RunningCompile run;
    const TargetRoot& target = run.compiler.Target();
    // The first two are the bit patterns of 1.0 and 1.5 as 32-bit floats. The integer 5 matches
    // none of the three constants and stands for a general literal.
    constexpr uint32_t kOne = 0x3F800000, kOneHalf = 0x3FC00000, kFive = 5;
    const struct {
        std::array<uint32_t, 2> read;
        int32_t code;
        uint32_t common;
    } cases[] = {
        {{kOne, kOne}, 1, kOne},
        {{0, 0}, 0, 0},
        {{kOneHalf, kOneHalf}, 2, kOneHalf},
        {{kFive, kFive}, 4, kFive},
        {{0, kOne}, 4, 0},
        {{kOne, kFive}, 1, kOne},
        {{kFive, kOne}, 4, 0},
        {{kFive, kFive + 1}, 4, 0},
    };
    for (const auto& [read, code, common] : cases) {
        // The sevens are in channels that the swizzle does not read. They must neither influence
        // the code nor survive, since the common value is written over them.
        LiteralVec4 literal = LiteralVec4::FromBits(read[0], read[1], 7, 7);
        // An unread channel may be unknown without spoiling the match, and it counts as known once
        // it has been filled.
        literal.known[kChannelZ] = false;
        int32_t classCode = -1;
        ASSERT_TRUE(target.MatchLiteralChannels(literal, classCode, "xy__")) << read[0] << " " << read[1];
        EXPECT_EQ(classCode, code) << read[0] << " " << read[1];
        EXPECT_EQ(literal.bits, (std::array<uint32_t, 4>{read[0], read[1], common, common}));
        EXPECT_TRUE(literal.known[kChannelZ]);
    }
    int32_t classCode = -1;
    // Here the unknown channel is one that is read, so there is no value to class and the match
    // fails. It also fails when no channel is read.
    LiteralVec4 partly = LiteralVec4::Splat(kOne);
    partly.known[kChannelY] = false;
    EXPECT_FALSE(target.MatchLiteralChannels(partly, classCode, "xy__"));
    EXPECT_FALSE(target.MatchLiteralChannels(partly, classCode, "____"));
}

// Colour exports to targets 2 and 5 become exports 0 and 1, unless the client keeps the numbers.
TEST(TargetTest, ColourExportsAreNumberedInTheirOrder) {
    for (bool keep : {false, true}) {
        RunningCompile run(15, ShaderStage::Pixel);
        ScCfg& cfg = run.compiler.GetCfg();
        cfg.Initialize();
        if (keep) {
            run.compiler.SetEnabledFlag(Option::KeepRenderTargetNumbers);
        }
        std::vector<ScInst*> exports;
        // The targets have a gap before and between them, so numbering in order changes both: 2
        // becomes 0 and 5 becomes 1.
        for (int32_t target : {2, 5}) {
            ScInst* color = ScInst::Create(IrOp::Export, &run.compiler);
            color->SetOperandNumKind(0, target, OperandKind::ColorExport);
            color->EditPayload().io.declaredKind = OperandKind::ColorExport;
            color->EditPayload().io.declaredNumber = target;
            for (int c : kAllChannels) {
                color->SetChannelTag(c, Semantic::Generic, target);
            }
            cfg.exitBlock->AppendInst(color);
            // Each export is reported before the compaction runs, which has to know all of them to
            // give out the numbers.
            run.compiler.Target().NoteColorExport(*color);
            exports.push_back(color);
        }
        run.compiler.Target().CompactColorExports(cfg);
        for (size_t i = 0; i < exports.size(); ++i) {
            // When the numbers are kept this yields 3 x 0 + 2 = 2 and 3 x 1 + 2 = 5, the targets
            // used above. The destination, the declared number and the channel tags must agree on
            // the result.
            const int32_t number = keep ? 3 * static_cast<int32_t>(i) + 2 : static_cast<int32_t>(i);
            EXPECT_EQ(exports[i]->DstNumber(), number) << keep;
            EXPECT_EQ(exports[i]->Payload().io.declaredNumber, number) << keep;
            EXPECT_EQ(exports[i]->Payload().io.tags[kChannelW].number, static_cast<uint32_t>(number)) << keep;
            EXPECT_EQ(exports[i]->Payload().io.tags[kChannelW].semantic, Semantic::Generic);
        }
        // The first export is recorded in the graph by the compaction; with the numbers kept the
        // field stays null.
        EXPECT_EQ(cfg.exports.colorExportInst, keep ? nullptr : exports[0]);
    }
}

// Gives each rewrite test a running compile with an initialised graph. The tests append accesses
// to the exit block, run one rewrite over the graph and then collect the moves from that block.
class TranslationRewriteTest : public testing::Test, public RunningCompile {
protected:
    TranslationRewriteTest() { cfg.Initialize(); }

    // Appends an access whose source 1 is the buffer or array for a load, or the data for a store,
    // and whose source 2 is the literal index. The operands are bound once the instruction stands
    // in its block, and the tests can then follow a source to its definition.
    ScInst* Access(IrOp opcode, ScOperand* dst, ScOperand* src, uint32_t index) {
        ScInst* inst = ScInst::CreateWith1Src(opcode, dst, kWriteAll, src, kIdentitySwizzle, &compiler);
        inst->SetSrcIntLiteral(2, index);
        cfg.exitBlock->AppendInst(inst);
        inst->BindOperands();
        return inst;
    }

    // Returns the moves in block order, which lets the tests check positions as well as contents.
    std::vector<ScInst*> Moves() {
        std::vector<ScInst*> moves;
        for (ScInst* inst : cfg.exitBlock->Insts()) {
            if (inst->Is(IrOp::Mov)) {
                moves.push_back(inst);
            }
        }
        return moves;
    }

    // Bound to the graph of the compiler in the base class, which is constructed first, so the
    // reference is valid by the time the constructor body uses it.
    ScCfg& cfg = compiler.GetCfg();
};

// Each entry of the row goes right after the load, so that of a later entry comes first.
TEST_F(TranslationRewriteTest, KnownConstantsOverrideOneChannelOfTheirLoad) {
    // The load reads buffer 1, row 3. The first and last entries match it; the second has another
    // row and the third another buffer, so two moves are expected and not four.
    const LiteralConstRecord known[] = {{.buffer = 1, .row = 3, .component = 2, .value = 42},
                                        {.buffer = 1, .row = 4},
                                        {.buffer = 0, .row = 3},
                                        {.buffer = 1, .row = 3, .component = 0, .value = 7}};
    input.literalConstants = known;
    ScInst* load =
        Access(IrOp::LoadConstant, cfg.NewTemp(), cfg.valueTable->GetOrCreate(OperandKind::ConstBuffer, 1), 3);
    SubstituteClientConstants(cfg);

    const std::vector<ScInst*> moves = Moves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], load->next);
    for (const auto& [move, channel, value] : {std::tuple{moves[0], kChannelX, 7u}, {moves[1], kChannelZ, 42u}}) {
        EXPECT_EQ(move->GetDst(), load->GetDst());
        EXPECT_EQ(move->writeMask, WriteMask::Only(channel));
        // The literal is read through the move's own swizzle, because the channel of the constant
        // that holds the value need not be the channel written.
        EXPECT_EQ(move->SrcValue(1)->FirstDef()->LiteralBits(move->GetSrcSwizzleComp(1, channel)), value);
    }
}

TEST_F(TranslationRewriteTest, AnIndexThatNamesAScratchElementIsNoKnownRow) {
    const LiteralConstRecord known[] = {{.buffer = 1, .row = 3, .component = 2, .value = 42}};
    input.literalConstants = known;
    ScInst* load =
        Access(IrOp::LoadConstant, cfg.NewTemp(), cfg.valueTable->GetOrCreate(OperandKind::ConstBuffer, 1), 3);
    ScInst* index = load->SrcValue(2)->FirstDef();
    ASSERT_NE(index, nullptr);
    // The number of the index operand stays the same and only its kind changes. The entry for row
    // 3 would still fit by number, but the row is now known only when the shader runs, so no
    // constant may replace the load.
    index->SetOperandNumKind(0, index->DstNumber(), OperandKind::ScratchSlot);
    SubstituteClientConstants(cfg);
    EXPECT_TRUE(Moves().empty());
}

TEST_F(TranslationRewriteTest, ArraysWithOnlyLiteralIndicesBecomeRegisters) {
    compiler.SetEnabledFlag(Option::SplitSharedMemoryAccesses);
    ScOperand* direct = cfg.valueTable->GetOrCreate(OperandKind::Scratch, 0);
    ScOperand* indexed = cfg.valueTable->GetOrCreate(OperandKind::Scratch, 1);
    // Array 1 is marked as relatively addressed, so its elements cannot become separate registers
    // even though the load below uses a literal index. It has nine rows in which only x and y are
    // written.
    cfg.scratchBuffers.At(1) = {.used = true, .relativelyAddressed = true, .size = 9, .writtenChannels = "xy"};
    // Array 0 is accessed at literal indices alone. The store and the first load share element 2,
    // while the second load names element 3, which has to get a register of its own.
    Access(IrOp::StoreIndexed, direct, cfg.NewTemp(), 2);
    Access(IrOp::LoadIndexed, cfg.NewTemp(), direct, 2);
    Access(IrOp::LoadIndexed, cfg.NewTemp(), direct, 3);
    ScInst* kept = Access(IrOp::LoadIndexed, cfg.NewTemp(), indexed, 2);
    SplitSharedMemoryAccesses(cfg);

    std::vector<ScInst*> moves = Moves();
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[1]->SrcValue(1), moves[0]->GetDst());
    EXPECT_NE(moves[2]->SrcValue(1), moves[0]->GetDst());
    // The moves stand where the accesses were, and the load from array 1 is still there right
    // behind the last of them.
    EXPECT_EQ(moves[2]->next, kept);
    // The array that stays is made smaller: nine rows of two channels are 18 channels, which at
    // four to a row need five rows.
    EXPECT_EQ(cfg.scratchBuffers.Get(1).size, 5);
}

}  // namespace
}  // namespace yub::sc

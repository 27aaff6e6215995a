#include "compiler/ir/il_register_kinds.h"
#include "compiler/ir/values/interface_values.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using enum ShaderStage;

IlInstruction WithControl(IlOp op, uint32_t control) {
    return IlInstruction(op).Control(control);
}

IlDstOperand Output(uint32_t number, uint32_t mask = 0b1111) {
    return IlDstOperand(IlRegType::Output, number).Masked(mask);
}

IlDstOperand Input(uint32_t number, uint32_t mask = 0b1111) {
    return IlDstOperand(IlRegType::Input, number).Masked(mask);
}

TEST(Declarations, LimitsAndConflicts) {
    const IlLine semaphore = WithControl(IlOp::DclSemaphore, 5);
    const IlLine literal = IlLiteralDeclaration(9, {1, 2, 3, 0});
    const auto constant = [](uint32_t y) {
        return IlInstruction(IlOp::DefineConstant, IlDstOperand(IlRegType::ConstInt, 3)).AddTrailingWords({1, y, 0, 0});
    };
    const struct {
        ShaderStage stage;
        IlLines lines;
        ScStatus status;
    } cases[] = {
        {Compute, {IlDclRawBuffer(177)}, ScStatus::Ok},
        {Compute, {IlDclRawBuffer(178)}, ScStatus::TooManyResources},
        {Compute, {literal, literal}, ScStatus::Ok},
        {Compute, {literal, IlLiteralDeclaration(9, {1, 2, 3, 5})}, ScStatus::ConflictingLiteral},
        {Compute, {constant(2), constant(2)}, ScStatus::Ok},
        {Compute, {constant(2), constant(5)}, ScStatus::Unsupported},
        {Compute, {IlDclLds(0, 65536), IlDclLds(0, 65536)}, ScStatus::Ok},
        {Compute, {IlDclLds(0, 65532), IlDclLds(1, 4)}, ScStatus::OutOfSharedMemory},
        {Compute, {IlDclStructuredLds(0, 1u << 16, 1u << 16)}, ScStatus::OutOfSharedMemory},
        {Compute, {semaphore, WithControl(IlOp::DclSemaphore, 6)}, ScStatus::Ok},
        {Compute, {semaphore, WithControl(IlOp::DclSemaphore, 5 | 1 << 10)}, ScStatus::InvalidProgram},
        {Compute, {WithControl(IlOp::DclWaveSize, 32)}, ScStatus::WaveSizeMismatch},
        {Vertex, {IlDclOutput(Output(0), static_cast<IlUsage>(26))}, ScStatus::Unsupported},
        {Vertex, {WithControl(IlOp::DclStream, 0)}, ScStatus::Unsupported},
        {Geometry, {WithControl(IlOp::DclStream, 3)}, ScStatus::Ok},
        {Geometry, {WithControl(IlOp::DclStream, 4)}, ScStatus::Unsupported},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Translation(test.lines, test.stage).status, test.status) << "case " << &test - cases;
    }
}

TEST(Declarations, AnArrayThatIsDeclaredAgainGetsTheLargestSize) {
    const Translation translation({IlDclIndexedTemp(1, 2), IlDclIndexedTemp(1, 7), IlDclIndexedTemp(1, 3)});
    ScCfg& cfg = translation.Cfg();
    EXPECT_EQ(cfg.scratchBuffers.Get(1).size, 7);
    EXPECT_EQ(cfg.valueTable->Find(OperandKind::Scratch, 1)->DefCount(), 1u);
}

TEST(Declarations, StoragePerThreadIsSizedInEitherOrder) {
    const IlLine group = IlDclThreadGroup(8, 4, 1);
    const IlLine perThread = WithControl(IlOp::DclLdsPerThread, 3);
    const IlLine region = IlDclLds(5, 64);
    // Each of the 32 threads takes its three words rounded up to a vector.
    for (const IlLines& lines : {IlLines{group, perThread}, IlLines{perThread, group}}) {
        EXPECT_EQ(Translation(lines).Cfg().threadGroup.tgsmRegionBytes, 32 * 4 * 4);
    }
    // A region declared between the two must not take the place of the threads' storage.
    for (const IlLines& lines :
         {IlLines{group, perThread, region}, IlLines{perThread, region, group}, IlLines{perThread, group, region}}) {
        EXPECT_EQ(Translation(lines).Cfg().threadGroup.tgsmRegionBytes, 32 * 4 * 4 + 64) << &lines;
    }
    // A thread total rounded up to whole waves sizes it too: 70 threads are two waves of 64.
    const IlLine total = IlInstruction(IlOp::DclMaxThreadGroupSize).AddTrailingWords({70});
    for (const IlLines& lines : {IlLines{total, perThread, region}, IlLines{perThread, total, region}}) {
        const Translation translation(lines);
        EXPECT_EQ(translation.Cfg().threadGroup.groupSize, 128);
        EXPECT_EQ(translation.Cfg().threadGroup.tgsmRegionBytes, 128 * 4 * 4 + 64) << &lines;
    }
}

TEST(Declarations, AnOutputTopologyAppliesToTheOpenStreamOrToAll) {
    using enum IlOutputTopology;
    const Translation translation(
        {IlDclOutputTopology(LineStrip), WithControl(IlOp::DclStream, 2), IlDclOutputTopology(PointList)}, Geometry);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    EXPECT_EQ(translation.Cfg().geometry.outputTopology,
              (std::array<IlOutputTopology, 4>{LineStrip, LineStrip, PointList, LineStrip}));
}

TEST(Declarations, SystemOutputsGetExportsOfTheirOwn) {
    const Translation translation(
        {IlDclOutput(Output(1), IlUsage::Position), IlDclOutput(Output(2, 0b0011), IlUsage::ClipDistance),
         IlDclOutput(Output(2, 0b0100), IlUsage::CullDistance), IlDclOutput(Output(3, 0b0001), IlUsage::CullDistance),
         IlDclOutput(Output(4, 0b0010), IlUsage::ViewportArrayIndex)},
        Vertex);
    ScCfg& cfg = translation.Cfg();
    EXPECT_EQ(cfg.exports.positionExportInst->payload.io.declaredNumber, 1);
    EXPECT_EQ(cfg.exports.vpaOutInst->writeMask, WriteMask("y"));
    const ScInst* first = cfg.valueTable->Find(OperandKind::ClipDistance, 0)->FirstDef();
    EXPECT_EQ(first->writeMask, WriteMask("xyz"));
    EXPECT_EQ(first->payload.io.tags[kChannelY].semantic, Semantic::ClipDistance);
    EXPECT_EQ(first->payload.io.tags[kChannelZ].semantic, Semantic::CullDistance);
    EXPECT_EQ(cfg.valueTable->Find(OperandKind::ClipDistance, 1)->FirstDef()->writeMask, WriteMask("x"));
}

TEST(Declarations, ChannelsOfAPixelInputKeepTheirOwnInterpolation) {
    const Translation translation(
        {IlDclInput(Input(1, 0b0011), IlUsage::Generic, IlInterpolation::NoPerspectiveCentroid),
         IlDclInput(Input(1, 0b0100), IlUsage::IsFrontFace, IlInterpolation::Constant)},
        Pixel);
    const auto& input = static_cast<ScInputValue&>(*translation.Cfg().valueTable->Find(OperandKind::Varying, 1));
    EXPECT_EQ(input.componentFlags[kChannelY], FlagSet(InterpFlag::NoPerspective));
    EXPECT_TRUE(input.componentFlags[kChannelZ].Has(InterpFlag::Constant));
    EXPECT_EQ(input.declInst->payload.io.tags[kChannelZ].semantic, Semantic::IsFrontFace);
    EXPECT_EQ(input.declInst->payload.io.tags[kChannelW].mode, ChannelMode::Unused);
}

TEST(Declarations, EachStreamHoldsTheInputsThatAreDeclaredForIt) {
    const Translation translation({WithControl(IlOp::DclStream, 0), IlDclInput(Input(1)), IlDclInput(Input(2)),
                                   WithControl(IlOp::DclStream, 2), IlDclInput(Input(1))},
                                  Pixel);
    const auto& blocks = translation.Cfg().geometry.streamBlocks;
    EXPECT_EQ(std::ranges::distance(blocks[0]->Insts()), 2);
    EXPECT_EQ(std::ranges::distance(blocks[2]->Insts()), 1);
}

// The client's values of constant registers reach the registers that the program reads, from the tables of the
// stage's class: integers as literals, booleans as branches decided while the program is read. Registers that the
// program does not read get no value.
TEST(ClientConstants, ReadRegistersTakeTheValuesOfTheStagesClass) {
    using Vector = IrMachine::Vector;
    const std::array<Vector, 2> ints[] = {{{{1, 2, 3, 4}, {5, 6, 7, 8}}}, {{{11, 12, 13, 14}, {15, 16, 17, 18}}}};
    const uint32_t bools[][3] = {{0, 1, 1}, {1, 0, 0}};
    const IlLines program = {
        IlInstruction(IlOp::Mov, IlDstOperand::Temp(0), {IlSrcOperand(IlRegType::ConstInt, 1)}),
        IlInstruction(IlOp::Mov, IlDstOperand::Temp(1), {IlSrcOperand::Literal(0)}),
        IlInstruction(IlOp::IfBool, {IlSrcOperand(IlRegType::ConstBool, 1)}),
        IlInstruction(IlOp::Mov, IlDstOperand::Temp(1), {IlSrcOperand(IlRegType::ConstInt, 1)}),
        IlInstruction(IlOp::EndIf),
    };
    for (const auto& [stage, constantClass] :
         {std::pair(Vertex, ConstantClass::Vertex), std::pair(Geometry, ConstantClass::Vertex),
          std::pair(Compute, ConstantClass::Pixel), std::pair(Pixel, ConstantClass::Pixel)}) {
        SCOPED_TRACE(ToUnderlying(stage));
        const auto c = ToUnderlying(constantClass);
        const Translation translation(
            {IlLiteralDeclaration(0, {0, 0, 0, 0}), program[0], program[1], program[2], program[3], program[4]}, stage,
            [&](ScCompileInput& input) {
                for (uint32_t other = 0; other < 2; ++other) {
                    input.knownConstants[other] = {.bools = bools[other], .ints = ints[other]};
                }
            });
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.Run();
        for (int channel : kAllChannels) {
            EXPECT_EQ(machine.Temp(0, channel), ints[c][1][channel]);
            EXPECT_EQ(machine.Temp(1, channel), bools[c][1] ? ints[c][1][channel] : 0);
        }
        EXPECT_EQ(translation.Find(IrOp::IfBool).size(), 0u);
        EXPECT_EQ(translation.Cfg().valueTable->Find(TargetRegTypeForIlType(translation.Cfg(), IlRegType::ConstInt), 0),
                  nullptr);
    }
}

}  // namespace
}  // namespace yub::test

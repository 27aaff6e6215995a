/*
 * Builds small IL programs, translates them and checks what comes out. Some tests look for
 * opcodes, masks, swizzles and flags in the translation; some load registers into an IrMachine,
 * run the translated graph and compare the results bit by bit; others drive a compiler by hand to
 * reach the steps that place machine instructions and trace their channels. The last two tests
 * append the unsigned division expansion to an empty program and check its values against host
 * arithmetic and its opcodes against a fixed list.
 */
#include <random>

#include "compiler/core/debug_info_tracker.h"
#include "compiler/il/special/value_loads.h"
#include "compiler/il/udiv_expansion.h"
#include "compiler/mc/block.h"
#include "compiler/mc/func.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using enum IlSelect;
using Vector = IrMachine::Vector;

// Source and destination name the same temporary on purpose: a translation that writes a channel
// before its last read then gives a wrong value instead of passing by luck.
const IlSrcOperand kR0 = IlSrcOperand::Temp(0);
const IlDstOperand kToR0 = IlDstOperand::Temp(0);

// The vector holds the bit patterns, so comparing two of them is exact: a result that is off by
// one unit in the last place, or has the other sign of zero, fails.
Vector Floats(float x, float y, float z, float w) {
    return std::bit_cast<Vector>(std::array{x, y, z, w});
}

// Stands first in the programs of the tests that mark channels as precise, before the instruction
// under test.
IlInstruction AllowRefactoring() {
    return IlInstruction(IlOp::DclGlobalFlags).Set(il::dcl_global_flags::kRefactoringAllowed, true);
}

// Walks the whole opcode table rather than a list kept here, so an opcode added with a Direct or
// PerChannel row is tested without a change to this test. Rows of other classes are skipped, since
// their translation need not give the row's IR opcode.
TEST(DirectTranslation, TheIlSuppliesEverySourceOfTheIrOpcode) {
    for (unsigned number = 0; number < kIlOpCount; ++number) {
        const auto op = static_cast<IlOp>(number);
        const IlOpcodeRow& row = IlOpcodeTable::Machine()[op];
        if (row.translation != IlClass::Direct && row.translation != IlClass::PerChannel) {
            continue;
        }
        SCOPED_TRACE(IlOpName(op));
        IlInstruction instruction(op, kToR0);
        // The shape says how many sources the IL opcode takes; r0 fills all of them, as the values
        // play no part here.
        for (unsigned i = 0; i < GetIlOpShape(op).srcCount; ++i) {
            instruction.AddSource(kR0);
        }
        const Translation translation({instruction});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        // If the translation holds no instruction of the row's IR opcode, at throws and the test
        // fails here. Where several were made, the first one stands for them.
        const ScInst* inst = translation.Find(row.irOp).at(0);
        // Equal counts show that the row's IR opcode needs no operand that the IL instruction
        // can't supply, and that none of the IL sources is dropped.
        EXPECT_EQ(inst->NumSrcs(), GetIlOpShape(op).srcCount);
        EXPECT_TRUE(inst->HasDst());
    }
}

// The 24-bit integer multiplies are operations of the machine targets only.
TEST(DirectTranslation, TheMultipliesOf24BitIntegersFailOnTheVliwTargets) {
    for (const IlOp op : {IlOp::MadI24, IlOp::MulI24, IlOp::MulHiI24}) {
        SCOPED_TRACE(IlOpName(op));
        IlInstruction instruction(op, kToR0);
        for (unsigned i = 0; i < GetIlOpShape(op).srcCount; ++i) {
            instruction.AddSource(kR0);
        }
        // Generation 5 is a VLIW target and 15 a machine target. The same instruction goes to
        // both, so the status depends on the target alone.
        for (const uint32_t generation : {5u, 15u}) {
            const Translation translation({instruction}, ShaderStage::Compute, {}, generation);
            EXPECT_EQ(translation.status, generation == 15 ? ScStatus::Ok : ScStatus::Unsupported) << generation;
        }
    }
}

// An instruction that asks for IEEE rules gets them only where the program's arithmetic must be exact.
TEST(DirectTranslation, IeeeFormsReplaceTheLegacyOnesWhenAskedAndExact) {
    // Each row ties an IL opcode to the two IR opcodes it may become.
    const struct {
        IlOp il;
        IrOp legacy;
        IrOp ieee;
    } forms[] = {
        {IlOp::Dot3F32, IrOp::Dot3LegacyF32, IrOp::Dot3F32}, {IlOp::Dot4F32, IrOp::Dot4LegacyF32, IrOp::Dot4F32},
        {IlOp::MadF32, IrOp::MadLegacyF32, IrOp::MadF32},    {IlOp::MaxF32, IrOp::MaxLegacyF32, IrOp::MaxF32},
        {IlOp::MinF32, IrOp::MinLegacyF32, IrOp::MinF32},    {IlOp::MulF32, IrOp::MulLegacyF32, IrOp::MulF32},
    };
    for (const auto& [il, legacy, ieee] : forms) {
        SCOPED_TRACE(IlOpName(il));
        for (const bool asked : {false, true}) {
            // Of the four combinations, only asked and exact together may give the IEEE opcode.
            // The other three guard against a translator that looks at just one of the two
            // conditions.
            for (const bool exact : {false, true}) {
                IlInstruction instruction(il, kToR0);
                for (unsigned i = 0; i < GetIlOpShape(il).srcCount; ++i) {
                    instruction.AddSource(kR0);
                }
                instruction.Set(il::alu::kIeee, asked);
                // The program counts as exact when the option list is empty; AllowNonIeee is what
                // lifts the demand.
                const Translation translation(
                    {instruction}, ShaderStage::Compute,
                    exact ? std::initializer_list<Option>{} : std::initializer_list<Option>{Option::AllowNonIeee});
                ASSERT_EQ(translation.status, ScStatus::Ok);
                const IrOp expected = asked && exact ? ieee : legacy;
                // One instruction must cover all four channels, and the check after it makes sure
                // that the other form was not made beside it.
                EXPECT_EQ(translation.Find(expected).size(), 1u) << asked << exact;
                EXPECT_TRUE(translation.Find(expected == ieee ? legacy : ieee).empty()) << asked << exact;
            }
        }
    }
}

// The group id has no w: a select of it reads the nearest component before it that exists.
TEST(DirectTranslation, ReadsOfTheGroupIdRepeatAComponentForW) {
    const IlSrcOperand groupId(IlRegType::GroupId, 0);
    // In xyzw the last select repeats the z before it, giving xyzz. In yww the two w selects both
    // repeat y, giving yyyx. In wzyw the first select has nothing before it and falls back to x,
    // while the last one repeats y, giving xzyy.
    const std::pair<IlSrcOperand, Swizzle> cases[] = {
        {groupId.Swizzled(X, Y, Z, W), Swizzle("xyzz")},
        {groupId.Swizzled(W, Z, Y, W), Swizzle("xzyy")},
        {groupId.Swizzled(Y, W, W, X), Swizzle("yyyx")},
    };
    for (const auto& [source, expected] : cases) {
        const Translation translation({IlInstruction(IlOp::Mov, kToR0, {source})});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        // The translation may make other moves on the way to the group id, so the last one is
        // taken as the move that carries the IL source's swizzle.
        const auto moves = translation.Find(IrOp::Mov);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves.back()->GetSrcSwizzle(1), expected);
    }
}

// Each case reads r0 in an order or number of channels that goes wrong if r0 is overwritten too
// early. With r0 = (1, 2, 4, 8), the reversed reciprocal reads x for its w: had x already become
// 0.125, w would be 8 instead of 1.
TEST(DirectTranslation, AResultNeverOverwritesASourceThatIsStillNeeded) {
    const IlSrcOperand reversed = kR0.Swizzled(W, Z, Y, X);
    // The dot product is 1 + 4 + 16 + 64 = 85 in x, y and w, while the masked z keeps 4. The sum
    // is precise in x and y only, so it may be split in two; if the first part went straight to
    // r0, w would add 9 to 8 and give 17 instead of 9.
    const std::pair<IlInstruction, Vector> cases[] = {
        {IlInstruction(IlOp::RcpF32, kToR0, {reversed}), Floats(0.125, 0.25, 0.5, 1)},
        {IlInstruction(IlOp::RcpF32, kToR0.Masked(0b0010), {reversed}), Floats(1, 0.25, 4, 8)},
        {IlInstruction(IlOp::Dot4F32, kToR0.Masked(0b1011), {kR0, kR0}), Floats(85, 85, 4, 85)},
        {IlInstruction(IlOp::AddF32, kToR0, {kR0, reversed}).Precise(0b0011), Floats(9, 6, 6, 9)},
    };
    for (const auto& [instruction, expected] : cases) {
        SCOPED_TRACE(IlOpName(instruction.Op()));
        const Translation translation({AllowRefactoring(), instruction});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        // These powers of two have exact reciprocals, so the expected vectors can be compared by
        // their bits.
        machine.SetTemp(0, Floats(1, 2, 4, 8));
        machine.Run();
        // All four channels are read back, not just the written ones, which also shows that a
        // masked instruction leaves the rest of r0 alone.
        EXPECT_EQ((Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)}), expected);
    }
}

// Covers what happens between the computed value and the register: a channel can be written, kept,
// or set to 0 or 1, and the result can be scaled or clamped.
TEST(DirectTranslation, EveryChannelTakesTheDestinationModifiers) {
    using enum IlWriteMode;
    // Takes one mode for each channel in the order x, y, z, w. Write stores the result, Keep
    // leaves the old value, and Zero and One store the constant whatever the instruction computes.
    const auto modes = [](IlWriteMode x, IlWriteMode y, IlWriteMode z, IlWriteMode w) {
        return kToR0.WithModifier(il::dst_modifier::WriteModes(x, y, z, w));
    };
    // The first two rows write no computed channel at all, yet their constants must still arrive.
    // In the scaled row, r0 = (1, 2, 4, 8) gives reciprocals 1, 0.5 and 0.125 in x, y and w, times
    // 4 is 4, 2 and 0.5, and z keeps 4. In the last row the roots 1, 1.41 and 2 are clamped to 1
    // and w keeps 8.
    const std::pair<IlInstruction, Vector> cases[] = {
        {IlInstruction(IlOp::RcpF32, modes(Keep, One, Keep, Keep), {kR0}), Floats(1, 1, 4, 8)},
        {IlInstruction(IlOp::RcpF32, modes(Keep, Keep, Zero, Keep), {kR0}), Floats(1, 2, 0, 8)},
        {IlInstruction(IlOp::RcpF32, modes(Write, Zero, Keep, One), {kR0}), Floats(1, 0, 4, 1)},
        {IlInstruction(IlOp::AddF32, modes(Zero, Write, Keep, Keep), {kR0, kR0}), Floats(0, 4, 4, 8)},
        {IlInstruction(IlOp::RcpF32,
                       kToR0.Masked(0b1011).WithModifier(
                           il::dst_modifier::kScale.With(kToR0.Masked(0b1011).Modifier(), IlOutputScale::Times4)),
                       {kR0}),
         Floats(4, 2, 4, 0.5)},
        {IlInstruction(IlOp::SqrtF32, kToR0.Masked(0b0111).Saturated(), {kR0}), Floats(1, 1, 1, 8)},
    };
    for (const auto& [instruction, expected] : cases) {
        SCOPED_TRACE(IlOpName(instruction.Op()));
        const Translation translation({instruction});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.SetTemp(0, Floats(1, 2, 4, 8));
        machine.Run();
        EXPECT_EQ((Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)}), expected);
    }
}

// An instruction carries one precise flag for all the channels it writes, so an IL instruction
// with mixed precision has to become separate IR instructions. The test collects the channels on
// both sides of that split.
TEST(DirectTranslation, ExactlyTheChannelsAskedForArePrecise) {
    for (auto [il, ir] : {std::pair(IlOp::FractF32, IrOp::FractF32), std::pair(IlOp::SqrtF32, IrOp::SqrtF32)}) {
        // The destination mask is xyz. The value 0b1000 asks for precision in w alone, which is
        // not written, so no instruction may be precise then.
        for (uint32_t asked : {0b0001, 0b0101, 0b1000, 0b1111}) {
            const Translation translation(
                {AllowRefactoring(), IlInstruction(il, kToR0.Masked(0b0111), {kR0}).Precise(asked)});
            std::array<ChannelFlags, 2> byPrecision;
            for (const ScInst* inst : translation.Find(ir)) {
                // The flag picks the entry, false or true, and the masks are united, so it doesn't
                // matter over how many instructions a group of channels is spread.
                byPrecision[inst->HasFlag(InstFlag::Precise)] |= inst->writeMask.Written();
            }
            // For asked = 0b0101, x and z must be precise and the other group must be exactly y,
            // 0b0010. Checking both groups catches channels that were lost as well as ones that
            // were marked too freely.
            EXPECT_EQ(byPrecision[true].Bits(), asked & 0b0111);
            EXPECT_EQ(byPrecision[false].Bits(), ~asked & 0b0111);
        }
    }
}

// A double fills two channels, here z and w. Per-channel splitting would make two conversions with
// half a result each, so the test wants a single instruction whose mask holds both.
TEST(DirectTranslation, BothHalvesOfADoubleComeFromOneInstruction) {
    const Translation translation({IlInstruction(IlOp::CvtI32ToF64, kToR0.Masked(0b1100), {kR0})});
    const auto conversions = translation.Find(IrOp::CvtI32ToF64);
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0]->writeMask, WriteMask("zw"));
}

// With the block's head marker before it and its tail marker after it, no other instruction shares
// the block with the timer read.
TEST(DirectTranslation, ATimerReadStandsAloneInItsBlock) {
    const Translation translation({IlInstruction(IlOp::Mov, kToR0.Masked(0b11), {IlSrcOperand(IlRegType::Timer)})});
    const ScInst* read = translation.Find(IrOp::ReadTimer).at(0);
    EXPECT_EQ(read->prev, read->block->headMarker);
    EXPECT_EQ(read->next, read->block->tailMarker);
    // The move that the IL asked for takes the value the read produced, from a block of its own.
    EXPECT_EQ(translation.Find(IrOp::Mov).at(0)->SrcValue(1), read->GetDst());
}

// The machine targets export the stencil operation, y of the stencil register, on its own; the reference in x stays.
TEST(DirectTranslation, TheStencilOperationIsExportedOnItsOwn) {
    // Each row lists the exports in the order they must appear. On generation 15 the two written
    // channels x and y become two exports, and each one appears alone when only its channel is
    // written; on generation 5 one export serves both.
    const struct {
        uint32_t generation;
        uint32_t mask;
        std::vector<OperandKind> exports;
    } cases[] = {
        {15, 0b0011, {OperandKind::StencilExport, OperandKind::StencilOpExport}},
        {15, 0b0010, {OperandKind::StencilOpExport}},
        {15, 0b0001, {OperandKind::StencilExport}},
        {5, 0b0011, {OperandKind::StencilExport}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "generation " << c.generation << ", mask " << c.mask);
        const IlDstOperand stencil = IlDstOperand(IlRegType::Stencil, 0).Masked(c.mask);
        const Translation translation({IlInstruction(IlOp::Mov, stencil, {kR0})}, ShaderStage::Pixel, {}, c.generation);
        ASSERT_EQ(translation.status, ScStatus::Ok);
        // The kinds are gathered in program order and compared as a whole, so an extra, absent or
        // swapped export fails.
        std::vector<OperandKind> exports;
        for (const ScInst* inst : translation.Find(IrOp::Export)) {
            exports.push_back(inst->DstKind());
        }
        EXPECT_EQ(exports, c.exports);
    }
}

TEST(DirectTranslation, ALiteralMoveReachesAnIndexableTemporary) {
    // The declaration gives the array two elements, and the test uses the second one: a
    // translation that ignored the index and used element 0 for both instructions would still
    // pass, but one that dropped it on one side would not.
    const IlIndex element = IlIndex::Immediate(1);
    const Translation translation({
        IlDclIndexedTemp(0, 2),
        IlInstruction(IlOp::MovLiteral, IlDstOperand(IlRegType::IndexedTemp, 0, element))
            .AddTrailingWords({5, 6, 7, 8}),
        IlInstruction(IlOp::Mov, kToR0, {IlSrcOperand(IlRegType::IndexedTemp, 0, element)}),
    });
    IrMachine machine(translation.Cfg());
    machine.Run();
    // The literals 5, 6, 7, 8 go to x, y, z, w, so z reads back as 7 after passing through the
    // indexable array.
    EXPECT_EQ(machine.Temp(0, kChannelZ), 7u);
}

// A compile attempt that translates straight to machine code: the literal move becomes one merge of four immediates
// in the body of an empty machine function, and the channels it writes are traced like those of an IR instruction.
TEST(DirectTranslation, ALiteralMoveIsOneMachineMergeInTheBody) {
    // Two forms of the same move: the first writes all of r3, the second only x. Only the whole
    // one can become a single merge.
    const IlInstruction move = IlInstruction(IlOp::MovLiteral, IlDstOperand::Temp(3)).AddTrailingWords({5, 6, 7, 8});
    const IlInstruction partial =
        IlInstruction(IlOp::MovLiteral, IlDstOperand::Temp(3).Masked(0b0001)).AddTrailingWords({5, 6, 7, 8});
    for (const bool whole : {true, false}) {
        TestCompiler host(15, ShaderStage::Compute);
        // Channel records are kept for programs compiled with this flag, and the checks at the end
        // of the loop need them.
        host.hwInfo.flags |= ShaderFlag::DebugInfo;
        ScCompiler& compiler = host.Begin();
        compiler.AttemptRow().directTranslation = true;
        McBlock* body = BuildEmptyMachineFunction(compiler);
        const std::vector<uint32_t> program = IlProgram({whole ? move : partial});
        // A translation that gives up inside the guarded call comes back as a status, which is how
        // the partial move's failure is seen below.
        const ScStatus status = compiler.RunGuarded([&] {
            compiler.GetCfg().Initialize();
            IlReader reader(compiler, program);
            IlTranslator translator(compiler, reader);
            translator.StartSimpleBlock();
            // The translator works on the instruction the reader stands at, so the reader has to
            // be moved to the literal move first. A failing ASSERT here leaves only the lambda,
            // not the test.
            ASSERT_TRUE(reader.NextInst());
            TranslateLiteralMove(translator);
        });
        // Writing x alone can't be expressed as one merge of four immediates, so the direct
        // attempt has to fail with its own status rather than produce wrong code.
        if (!whole) {
            EXPECT_EQ(status, ScStatus::DirectTranslationFailed);
            continue;
        }
        ASSERT_EQ(status, ScStatus::Ok);
        ASSERT_NE(body->FirstInst(), nullptr);
        // First and last being the same instruction means that the body holds exactly one.
        EXPECT_EQ(body->FirstInst(), body->LastInst());
        EXPECT_TRUE(compiler.GetCfg().entryBlock->GetSucc(0)->IsEmpty()) << "no IR instruction is made";
        const McInst& merge = *body->FirstInst();
        EXPECT_TRUE(merge.Is(McOp::Merge));
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(merge.SrcImm(i), 5 + i);
        }
        // The merge's destination still knows its IR value, and that value's number is the IL
        // register r3.
        EXPECT_EQ(merge.GetDst(0)->irValue->number, 3);
        ScDebugInfoTracker& tracker = *compiler.GetCfg().debugInfoTracker;
        const auto id = static_cast<int32_t>(merge.Id());
        for (int channel : kAllChannels) {
            // FindFirst gives the record of the lowest channel left. Dropping the channel just
            // checked brings up the next one, so the loop sees x, y, z, w in turn and nothing may
            // remain after it.
            const ScDebugRecord* record = tracker.FindFirst(id);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->ilRegister, 3);
            EXPECT_EQ(record->channel, channel);
            tracker.DropChannels(id, 1u << channel);
        }
        EXPECT_FALSE(tracker.HasRecords(id));
    }
}

// A machine instruction goes to the end of the body, of the entry block, or of the entry block's first successor,
// which is the body; only the channels that its destination holds are traced, and only for IL temporaries.
TEST(DirectTranslation, MachineInstructionsGoWhereTheyAreAskedFor) {
    TestCompiler host(15, ShaderStage::Compute);
    host.hwInfo.flags |= ShaderFlag::DebugInfo;
    ScCompiler& compiler = host.Begin();
    compiler.AttemptRow().directTranslation = true;
    McBlock* body = BuildEmptyMachineFunction(compiler);
    McBlock* entry = compiler.GetMcFunc().EntryBlock();
    const std::vector<uint32_t> program = IlProgram({});
    const ScStatus status = compiler.RunGuarded([&] {
        compiler.GetCfg().Initialize();
        IlReader reader(compiler, program);
        IlTranslator translator(compiler, reader);
        // The second flag picks the successor of the entry block and is tried together with the
        // first. The first and last rows must end in the same block, reached in two different
        // ways.
        const struct {
            bool toEntry;
            bool toEntrySucc;
            McBlock* block;
        } rows[] = {{false, false, body}, {true, false, entry}, {true, true, body}};
        ScOperand* temp = compiler.GetCfg().valueTable->GetOrCreate(OperandKind::Temp, 2);
        for (const auto& row : rows) {
            McInst* inst = CreateMcInst(compiler, McOp::Merge);
            // The destination refers to an IR temporary; placing the instruction must make it the
            // definition of that machine operand, which is checked below.
            inst->SetDstChannelRef(0, temp);
            translator.PlaceMachineInst(*inst, row.toEntry, row.toEntrySucc);
            EXPECT_EQ(inst->Block(), row.block);
            // Being last in the block shows that placement appends, so the order of calls is the
            // order of the code.
            EXPECT_EQ(row.block->LastInst(), inst);
            EXPECT_EQ(inst->GetDst(0)->def, inst);
        }
        // One taken out of its block is live again once placed.
        McInst* moved = body->LastInst();
        body->Remove(moved);
        ASSERT_FALSE(moved->IsLive());
        translator.PlaceMachineInst(*moved);
        EXPECT_TRUE(moved->IsLive());
        EXPECT_EQ(body->LastInst(), moved);
        // The IR's passes read the value's lists as IR instructions: no machine instruction may stand in them.
        EXPECT_EQ(temp->DefCount(), 0u);
        EXPECT_TRUE(temp->users.Empty());
        McInst* half = CreateMcInst(compiler, McOp::Merge);
        // Eight bytes from offset 0 hold two channels, x and y, so only these two of r4 may get
        // records.
        half->SetDst(0, McOperandKind::ChannelRef, 0, 8)->irValue =
            compiler.GetCfg().valueTable->GetOrCreate(OperandKind::Temp, 4);
        translator.PlaceMachineInst(*half);
        McInst* output = CreateMcInst(compiler, McOp::Merge);
        // This value is a new temporary of the compiler rather than an IL register, so it has
        // nothing to be traced to and must have no record.
        output->SetDstChannelRef(0, compiler.GetCfg().valueTable->NewTemp());
        translator.PlaceMachineInst(*output);

        ScDebugInfoTracker& tracker = *compiler.GetCfg().debugInfoTracker;
        const auto id = static_cast<int32_t>(half->Id());
        for (int channel : {kChannelX, kChannelY}) {
            const ScDebugRecord* record = tracker.FindFirst(id);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->ilRegister, 4);
            EXPECT_EQ(record->channel, channel);
            tracker.DropChannels(id, 1u << channel);
        }
        EXPECT_FALSE(tracker.HasRecords(id));
        EXPECT_FALSE(tracker.HasRecords(static_cast<int32_t>(output->Id())));
    });
    EXPECT_EQ(status, ScStatus::Ok);
}

// Each channel that an instruction writes of an IL temporary is traced to the first byte of its IL instruction.
TEST(DebugPositions, NameTheWrittenChannelsOfIlTemporaries) {
    const IlInstruction first(IlOp::Mov, IlDstOperand::Temp(1), {IlSrcOperand::Temp(2)});
    const IlInstruction second(IlOp::Mov, IlDstOperand::Temp(5).Masked(0b0101), {IlSrcOperand::Temp(1)});
    // Emitting the first instruction by itself gives its length in words, and four times that is
    // the byte at which the second one starts.
    IlTokenVector before;
    first.EmitTokens(before);
    const auto secondAt = static_cast<int32_t>(sizeof(uint32_t) * before.Words().size());

    const std::vector<uint32_t> program = IlProgram({first, second});
    const Translation translation(program, ShaderStage::Compute, {}, ShaderFlag::DebugInfo);
    ASSERT_EQ(translation.status, ScStatus::Ok);
    ScDebugInfoTracker& tracker = *translation.Cfg().debugInfoTracker;
    int traced = 0;
    for (const ScInst* inst : translation.Find(IrOp::Mov)) {
        const auto id = static_cast<int32_t>(inst->id);
        // Moves to other registers are passed over, but none of them may carry the number 5 under
        // another operand kind, which would mean that r5 was written in some other form.
        if (inst->DstKind() != OperandKind::Temp || inst->DstNumber() != 5) {
            EXPECT_NE(inst->DstNumber(), 5);
            continue;
        }
        ++traced;
        // The mask 0b0101 writes x and z; y and w must leave no record, which the check after the
        // loop confirms.
        for (int channel : {kChannelX, kChannelZ}) {
            const ScDebugRecord* record = tracker.FindFirst(id);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->ilRegister, 5);
            EXPECT_EQ(record->channel, channel);
            EXPECT_EQ(record->ilPosition, secondAt);
            tracker.DropChannels(id, 1u << channel);
        }
        EXPECT_FALSE(tracker.HasRecords(id));
    }
    // Without this count the test would also pass if no move to r5 had been found.
    EXPECT_EQ(traced, 1);

    // The same program without the debug flag must leave no records for its moves.
    const Translation untraced(program, ShaderStage::Compute, {});
    for (const ScInst* inst : untraced.Find(IrOp::Mov)) {
        EXPECT_FALSE(untraced.Cfg().debugInfoTracker->HasRecords(static_cast<int32_t>(inst->id)));
    }
}

TEST(DivisionExpansion, AgreesWithTheHostAndGivesAllOnesForZero) {
    const Translation translation({});
    ScCfg& cfg = translation.Cfg();
    const auto temp = [&](int32_t number) { return cfg.valueTable->GetOrCreate(OperandKind::Temp, number); };
    // Both expansions read the numerator from r0.x and the denominator from r0.y. The quotient
    // goes to r2.z and the remainder to r2.w, so one run gives both without either disturbing the
    // operands.
    IlEmitUDivRuntime(cfg, temp(2), "z", temp(0), "xxxx", temp(0), "yyyy", true, cfg.entryBlock);
    IlEmitUDivRuntime(cfg, temp(2), "w", temp(0), "xxxx", temp(0), "yyyy", false, cfg.entryBlock);

    // Values at the edges of the algorithm: 0 and 1, both sides of the sign bit, the top of the
    // range, and 0x1000001, which is 2^24 + 1 and can't be held exactly by a float.
    std::vector<uint32_t> values = {0, 1, 2, 3, 6, 0xFFFF, 0x1000001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    // The generator has its default seed, so every run tests the same values. The shift grows with
    // the list from 11 to 23, giving numbers of at most 21 bits down to 9, so that large and small
    // operands meet.
    for (std::mt19937 random; values.size() < 24;) {
        values.push_back(static_cast<uint32_t>(random()) >> values.size());
    }
    for (uint32_t n : values) {
        for (uint32_t d : values) {
            // A new machine for each pair keeps results of the last pair from hiding a channel
            // that was not written.
            IrMachine machine(cfg);
            machine.SetTemp(0, {n, d});
            machine.Run();
            // Division by zero is part of the contract: both the quotient and the remainder are
            // then all ones.
            ASSERT_EQ(machine.Temp(2, kChannelZ), d ? n / d : ~0u) << n << " / " << d;
            ASSERT_EQ(machine.Temp(2, kChannelW), d ? n % d : ~0u) << n << " % " << d;
        }
    }
}

// A fixed sequence of 41 instructions on the VLIW targets; the machine targets test the two values for zero with
// compares of their own, and there the reciprocal goes through a float, which takes nine instructions more. Where the
// simplifier may fold it, the result comes with the operands, in the opcode of the division; otherwise it is copied,
// after the same copy of the numerator.
// Quotient and remainder part only after the first estimate of the remainder.
TEST(DivisionExpansion, IsAFixedSequenceOfInstructions) {
    // Expands one division into an empty block and returns the opcodes in order. It also checks
    // that the last instruction writes the result, z of r2.
    const auto expand = [](uint32_t generation, std::initializer_list<Option> options, bool quotient) {
        const Translation translation({}, ShaderStage::Compute, options, generation);
        ScCfg& cfg = translation.Cfg();
        const auto temp = [&](int32_t number) { return cfg.valueTable->GetOrCreate(OperandKind::Temp, number); };
        // The expansion goes into the entry block's successor, which is empty, so that what the
        // block holds afterwards is the expansion and nothing else.
        ScBlock* block = cfg.entryBlock->GetSucc(0);
        EXPECT_TRUE(block->IsEmpty());
        IlEmitUDivRuntime(cfg, temp(2), "z", temp(0), "zzzz", temp(1), "xxxx", quotient, block);
        std::vector<IrOp> opcodes;
        for (const ScInst* inst : block->Insts()) {
            opcodes.push_back(inst->Opcode());
        }
        const ScInst* last = block->LastInst();
        EXPECT_EQ(last->DstNumber(), 2);
        EXPECT_EQ(last->writeMask, WriteMask("z"));
        return opcodes;
    };
    using enum IrOp;
    const std::vector<IrOp> quotient = expand(5, {Option::SimplifyAlgebra}, true);
    ASSERT_EQ(quotient.size(), 41u);
    EXPECT_EQ(std::vector(quotient.begin(), quotient.begin() + 4), std::vector(4, RcpU32));
    EXPECT_EQ(quotient.back(), ExpandedDivU32);

    const std::vector<IrOp> remainder = expand(5, {Option::SimplifyAlgebra}, false);
    ASSERT_EQ(remainder.size(), 41u);
    EXPECT_EQ(std::vector(quotient.begin(), quotient.begin() + 31),
              std::vector(remainder.begin(), remainder.begin() + 31));
    EXPECT_EQ(remainder.back(), ExpandedModU32);

    const std::vector<IrOp> copied = expand(5, {}, true);
    // One less than with the simplifier: the numerator's copy is followed by a plain move of the
    // result instead of a second copy and the division opcode. The first 39 instructions are the
    // same.
    ASSERT_EQ(copied.size(), 40u);
    EXPECT_EQ(copied.back(), Mov);
    EXPECT_EQ(std::vector(copied.begin(), copied.begin() + 39), std::vector(quotient.begin(), quotient.begin() + 39));

    const std::vector<IrOp> machine = expand(15, {Option::SimplifyAlgebra}, true);
    // The 41 of the VLIW form and two compares make 43. The reciprocal through a float takes 13
    // instructions where the VLIW one takes 4, which adds the other 9.
    ASSERT_EQ(machine.size(), 43u + 9);
    const std::vector<IrOp> reciprocal = {CvtU32ToF32, CvtU32ToF32, CvtU32ToF32, CvtU32ToF32, RcpF32,
                                          RcpF32,      RcpF32,      RcpF32,      MulF32,      CvtF32ToU32,
                                          CvtF32ToU32, CvtF32ToU32, CvtF32ToU32};
    EXPECT_EQ(std::vector(machine.begin(), machine.begin() + 13), reciprocal);
    // Both compares belong to the machine form alone; the VLIW form feeds the tested values
    // straight to its selects.
    EXPECT_EQ(std::ranges::count(machine, CmpNeI32), 2);
    EXPECT_EQ(std::ranges::count(quotient, CmpNeI32), 0);

    // The order: the refinement negates the low product before the machine targets test the high one, and each
    // correction makes its raised value first and its lowered one after the first select.
    const auto channels = [](IrOp op) { return std::vector(4, op); };
    // These parts add up to 4 + 4 + 4 + 2 + 4 + 3 + 4 + 4 + 2 = 31 instructions, the stretch that
    // quotient and remainder share. Six of correction and four of ending bring it to 41.
    std::vector<IrOp> steps;
    for (const std::vector<IrOp>& part :
         {channels(RcpU32), channels(MulLoU32), channels(MulHiU32), std::vector{SubI32, SelectEqI32},
          channels(MulHiU32), std::vector{SubI32, AddI32, SelectEqI32}, channels(MulHiU32), channels(MulLoU32),
          std::vector{SubI32, CmpGeU32}}) {
        steps.insert(steps.end(), part.begin(), part.end());
    }
    // The two corrections differ in their first opcode: the quotient is raised by an addition, the
    // remainder reduced by a subtraction.
    const std::vector<IrOp> correction = {AddI32, CmpGeU32, And, SelectEqI32, AddI32, SelectEqI32};
    const std::vector<IrOp> remainderCorrection = {SubI32, CmpGeU32, And, SelectEqI32, AddI32, SelectEqI32};
    const std::vector<IrOp> ending = {SelectEqI32, Mov, Mov, ExpandedDivU32};
    EXPECT_EQ(std::vector(quotient.begin(), quotient.begin() + 31), steps);
    EXPECT_EQ(std::vector(quotient.begin() + 31, quotient.begin() + 37), correction);
    EXPECT_EQ(std::vector(quotient.begin() + 37, quotient.end()), ending);
    EXPECT_EQ(std::vector(remainder.begin() + 31, remainder.begin() + 37), remainderCorrection);
    // The machine form runs 9 instructions behind after its longer reciprocal, so the SubI32 at
    // index 12 of the shared steps stands at 21 here, with the first compare pushed in between it
    // and its select.
    EXPECT_EQ(std::vector(machine.begin() + 21, machine.begin() + 25),
              (std::vector{SubI32, CmpNeI32, SelectEqI32, MulHiU32}));
    // The second compare sits right before the last select, ahead of the two copies and the
    // division opcode that end the sequence.
    EXPECT_EQ(std::vector(machine.end() - 5, machine.end() - 3), (std::vector{CmpNeI32, SelectEqI32}));
}

}  // namespace
}  // namespace yub::test

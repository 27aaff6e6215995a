/*
 * Builds short instruction sequences in a one-block cfg, runs the target's legalization on them
 * and checks the rewritten operands, masks and swizzles. Some tests legalize a single instruction
 * through the fixture's Legalize; the others mark a reader as root and walk the whole shader with
 * LegalizeShader. Instructions are rewritten in place, so the pointers a test took beforehand are
 * what it inspects afterwards.
 */
#include <gtest/gtest.h>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/groups/source_moves.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

// The VliwFixture base is constructed before the members, so compiler is ready when the cfg
// reference is bound. Initialize has to run before exitBlock and entryBlock are used to wire
// entry, body and exit in a line.
class LegalizeTest : public testing::Test, public VliwFixture {
protected:
    LegalizeTest() : cfg(compiler->GetCfg()) {
        cfg.Initialize();
        body = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, body);
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked, CfgFlag::UseListsKept});
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
    }

    // Appends at the end of body. A nested Emit in an argument list runs before the outer one
    // appends, so operands stand ahead of the instruction that reads them.
    ScInst* Emit(ScInst* inst) {
        body->AppendInst(inst);
        return inst;
    }
    // The result is true when the instruction was rewritten; a second call on the same instruction
    // is expected to give false.
    bool Legalize(ScInst* inst) { return Checker().LegalizeInst(*inst); }
    // The source reads a move of `value` that stands right before the instruction's own place.
    static bool ReadsMoveOf(const ScInst& inst, int src, const ScInst* value) {
        // Operand 0 is the destination, so the moved value is operand 1 of the Mov. A source with
        // no defining instruction gives false.
        const ScInst* move = inst.GetOperandDef(src);
        return move && move->Is(IrOp::Mov) && move->GetOperandDef(1) == value && move->block == inst.block;
    }

    ScCfg& cfg;
    ScBlock* body;
};

TEST_F(LegalizeTest, ConstantsBeyondAnInstructionsPortsAreMoved) {
    ScInst* first = Emit(ConstReg(0));
    ScInst* second = Emit(ConstReg(1));
    // Two different constant registers are read here: the first stays a direct operand, the second
    // has to come through a move.
    ScInst* cube = Emit(Op(IrOp::CubeCoords, WriteMask("xyzw"), {{first}, {second}}));
    Legalize(cube);
    EXPECT_EQ(cube->GetOperandDef(1), first);
    EXPECT_TRUE(ReadsMoveOf(*cube, 2, second));
    // Four components of one register fit.
    ScInst* add = Emit(Op(IrOp::AddF32, WriteMask("xyzw"), {{first}, {Emit(Reg())}}));
    Legalize(add);
    EXPECT_EQ(add->GetOperandDef(1), first);
}

TEST_F(LegalizeTest, AnIndexedLoadTakesASmallConstantIndex) {
    // 0x1FFF is the largest index that stays a literal operand; one more, 0x2000, must be replaced
    // by another definition.
    for (auto [index, kept] : {std::pair(0x1FFFu, true), std::pair(0x2000u, false)}) {
        ScInst* literal = Emit(Literal(index, LiteralType::Int));
        ScInst* load =
            Emit(Op(IrOp::LoadIndexed, WriteMask("xyzw"), {{Emit(Reg())}, {literal, Swizzle::Broadcast(kChannelX)}}));
        Legalize(load);
        EXPECT_EQ(load->GetOperandDef(2) == literal, kept) << index;
    }
}

TEST_F(LegalizeTest, AnIndexedLoadReadsItsIndexFromComponentX) {
    ScInst* literal = Emit(Literal(0));
    literal->EditPayload().literal.components[kChannelY] = LiteralComponent::Int(7);
    // The swizzle reads y in its first place and 4, no component, in the rest. Afterwards the
    // index must be read as xxxx from a literal whose x holds the 7 that was in y.
    ScInst* load = Emit(Op(IrOp::LoadIndexed, WriteMask("xyzw"), {{Emit(Reg())}, {literal, Swizzle(1, 4, 4, 4)}}));
    Legalize(load);
    EXPECT_EQ(load->GetSrcSwizzle(2), Swizzle::Broadcast(kChannelX));
    uint32_t bits = 0;
    const ScInst* index = load->GetOperandDef(2);
    ASSERT_TRUE(index && index->IsLiteralChannel(kChannelX));
    bits = index->LiteralBits(kChannelX);
    EXPECT_EQ(bits, 7u);

    // A constant load takes any replicated component.
    ScInst* constants =
        Emit(Op(IrOp::LoadConstant, WriteMask("xyzw"), {{Emit(Reg())}, {literal, Swizzle::Broadcast(kChannelY)}}));
    Legalize(constants);
    EXPECT_EQ(constants->GetSrcSwizzle(2), Swizzle::Broadcast(kChannelY));
}

TEST_F(LegalizeTest, LdsOperationsLoseTheirSourceModifiers) {
    ScInst* data = Emit(Reg());
    ScInst* lds = Emit(Op(IrOp::LdsAdd, WriteMask("x"), {{Emit(Reg())}, {data}}));
    // The negation must end up on the move's own source: the operation then reads a plain value
    // and the result stays the same.
    lds->SetSrcNegate(2);
    EXPECT_TRUE(Legalize(lds));
    EXPECT_TRUE(ReadsMoveOf(*lds, 2, data));
    EXPECT_FALSE(lds->SrcNegate(2));
    EXPECT_TRUE(lds->GetOperandDef(2)->SrcNegate(1));
    EXPECT_FALSE(Legalize(lds));
}

TEST_F(LegalizeTest, TheShaderWalkSplitsScalarOperationsOfSeveralChannels) {
    ScInst* rcp = Emit(Op(IrOp::RcpF32, WriteMask("xz"), {{Emit(Reg())}}));
    // The root reader uses both channels, so neither half of the split is without a use.
    Emit(Op(IrOp::Mov, WriteMask("xz"), {{rcp}}))->MakeRoot();
    Checker().LegalizeShader(cfg);
    // The original object keeps the last channel, z; the new instruction for x is placed directly
    // before it.
    EXPECT_EQ(rcp->writeMask, WriteMask("z"));
    ASSERT_TRUE(rcp->prev && rcp->prev->Is(IrOp::RcpF32));
    EXPECT_EQ(rcp->prev->writeMask, WriteMask("x"));
}

TEST_F(LegalizeTest, TheShaderWalkWidensDotProducts) {
    ScInst* dot = Emit(Op(IrOp::Dot3F32, WriteMask("x"), {{Emit(Reg())}, {Emit(Reg())}}));
    Emit(Op(IrOp::Mov, WriteMask("x"), {{dot}}))->MakeRoot();
    Checker().LegalizeShader(cfg);
    // The opcode changes on the same object, so the Mov reading it needs no new operand.
    EXPECT_TRUE(dot->Is(IrOp::Dot4SplitF32));
    EXPECT_EQ(dot->block, body);
}

// A plain copy of an undefined value writes nothing; one with a modifier is written, since the modifier fixes part of
// what it gives: the sign of -|v|, the range of a saturation.
TEST_F(LegalizeTest, OnlyAPlainCopyOfAnUndefinedValueWritesNothing) {
    ScInst* undefined = Emit(Op(IrOp::Undefined, WriteMask("xyzw"), {}));
    ScInst* plain = Emit(Op(IrOp::Mov, WriteMask("x"), {{undefined}}));
    ScInst* negatedAbs = Emit(Op(IrOp::Mov, WriteMask("y"), {{undefined}}));
    negatedAbs->SetSrcNegate(1);
    negatedAbs->SetSrcAbs(1);
    ScInst* saturated = Emit(Op(IrOp::Mov, WriteMask("z"), {{undefined}}));
    saturated->SetFlag(InstFlag::Saturate);
    // Every copy gets a root reader of its own, so an empty write mask can only come from the
    // undefined source and not from a copy that nobody reads.
    for (ScInst* copy : {plain, negatedAbs, saturated}) {
        Emit(Op(IrOp::AddF32, WriteMask("x"), {{copy}, {copy}}))->MakeRoot();
    }
    Checker().LegalizeShader(cfg);
    EXPECT_EQ(plain->writeMask, kWriteNone);
    EXPECT_EQ(negatedAbs->writeMask, WriteMask("y"));
    EXPECT_EQ(saturated->writeMask, WriteMask("z"));
}

// The fetch's own object becomes the clamping move, so its readers read the clamped value; the fetch proper, a new
// object right before it, no longer clamps.
TEST_F(LegalizeTest, AClampedFetchIsFollowedByAClampingMove) {
    ScInst* coords = Emit(Reg());
    // The mask leaves out z so that the move's swizzle shows the gap: 0, 1, 4, 3, where 4 stands
    // for the channel the fetch does not write.
    ScInst* sample = Emit(Op(IrOp::Sample, WriteMask("xyw"), {{coords}}));
    sample->SetFlag(InstFlag::Saturate);
    ScInst* reader = Emit(Op(IrOp::AddF32, WriteMask("xyzw"), {{sample}, {sample}}));
    reader->MakeRoot();
    EXPECT_TRUE(Legalize(sample));
    ASSERT_TRUE(sample->Is(IrOp::Mov));
    EXPECT_TRUE(sample->Saturates());
    EXPECT_EQ(sample->writeMask, WriteMask("xyw"));
    EXPECT_EQ(sample->GetSrcSwizzle(1), Swizzle(0, 1, 4, 3));
    ScInst* fetch = sample->GetOperandDef(1);
    ASSERT_TRUE(fetch && fetch->Is(IrOp::Sample));
    EXPECT_FALSE(fetch->Saturates());
    EXPECT_EQ(fetch->writeMask, WriteMask("xyw"));
    EXPECT_EQ(fetch->GetOperandDef(1), coords);
    EXPECT_EQ(fetch->next, sample);
    EXPECT_EQ(fetch->block, body);
    EXPECT_EQ(reader->GetOperandDef(1), sample);
    // The reader names the clamped value twice, but through the move, which leaves the fetch with
    // a single use.
    EXPECT_EQ(fetch->UseCount(), 1);
    // Done once: the move is no fetch.
    EXPECT_FALSE(Legalize(sample));
}

// Where the client allows it, the copy before a colour export that writes all four channels takes the export's
// swizzle, and the export reads the copy in place.
TEST_F(LegalizeTest, TheCopyBeforeAColourExportTakesTheExportsSwizzleWhereAllowed) {
    // One case folds; each of the others drops one condition: the client's permission, the full
    // mask, or a swizzle that differs from identity.
    const struct {
        uint32_t folds;
        WriteMask mask;
        Swizzle swizzle;
        bool folded;
    } cases[] = {
        {1, WriteMask("xyzw"), Swizzle(3, 2, 0, 1), true},
        {0, WriteMask("xyzw"), Swizzle(3, 2, 0, 1), false},
        {1, WriteMask("xy"), Swizzle(1, 0, 4, 4), false},
        {1, WriteMask("xyzw"), kIdentitySwizzle, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "folds " << c.folds << ", swizzle " << c.swizzle[0] << c.swizzle[1]);
        // Set anew for each case, since all of them share one compiler and one body, where the
        // instructions of earlier cases remain.
        compile.hwInfo.vliw.foldsExportCopySwizzle = c.folds;
        ScInst* value = Emit(Reg());
        ScInst* copy = Emit(Op(IrOp::ExportCopy, WriteMask("xyzw"), {{value, Swizzle(1, 2, 3, 0)}}));
        ScInst* colour = Emit(Op(IrOp::Export, c.mask, {{copy, c.swizzle}}));
        colour->SetOperandNumKind(0, 0, OperandKind::ColorExport);
        colour->MakeRoot();
        Legalize(colour);
        EXPECT_EQ(colour->GetOperandDef(1), copy);
        if (c.folded) {
            // The export read copy channels 3, 2, 0, 1, and the copy read value channels 1, 2, 3,
            // 0. Export channel 0 thus got copy channel 3, which is value channel 0; the others
            // follow as 3, 1 and 2, giving the copy's new swizzle 0, 3, 1, 2.
            EXPECT_EQ(colour->GetSrcSwizzle(1), kIdentitySwizzle);
            // Channel c of the copy is what the export read in channel c.
            EXPECT_EQ(copy->GetSrcSwizzle(1), Swizzle(0, 3, 1, 2));
        } else {
            // Without the fold both swizzles must stay as built, since changing just one would
            // alter the exported colour.
            EXPECT_EQ(colour->GetSrcSwizzle(1), c.swizzle);
            EXPECT_EQ(copy->GetSrcSwizzle(1), Swizzle(1, 2, 3, 0));
        }
    }
}

}  // namespace
}  // namespace yub::sc

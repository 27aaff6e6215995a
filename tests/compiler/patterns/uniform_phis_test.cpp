// Phis that are the same in every lane take scalar registers for the peephole matching, and are repaired after it:
// here with a library of no patterns, so that the promotion and the repair alone act.

#include <gtest/gtest.h>

#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// The fixture's program with a second way from the entry to the exit, through `side`.
struct Diamond : test::McProgram {
    Diamond() {
        entry->AddEdge(side);
        side->AddEdge(exit);
        side->region = main;
    }

    void RunPass() {
        PeepholeLibrary library(compiler, compiler.GetFunctionArena());
        library.Build([](uint32_t, const void*) { return false; });
        RunPeephole(func, library);
        EXPECT_EQ(VerifyMc(func), "");
    }

    McBlock* side = func.AppendBlock();
};

McOperandKind KindOf(const McInst* phi) {
    return phi->GetDst(0)->kind;
}

TEST(UniformPhis, ScalarSourcesKeepThePromotionWithinTheBlocksBudget) {
    Diamond p;
    const McValue uniform = p.Input(McDst::Scalar(16));
    const McValue divergent = p.Input(McDst::Vector(16));
    McBuilder exit = McBuilder::AtEnd(p.exit);
    // A divergent phi first: it is not promoted and does not count.
    McInst* first = exit.Phi(McDst::Vector(16), {divergent, divergent});
    std::vector<McInst*> phis;
    for (int i = 0; i < 8; ++i) {
        phis.push_back(exit.Phi(McDst::Vector(16), {uniform, uniform}));
    }
    for (McInst* phi : phis) {
        p.func.MarkInst(exit.Emit(VMovB32, McValue(phi).Lo()).Def());
    }
    p.func.MarkInst(exit.Emit(VMovB32, McValue(first).Lo()).Def());
    p.RunPass();
    // Half of the scalar registers, counted against bytes.
    const uint32_t budget = p.isa.MaxSgprs() / 2;
    EXPECT_EQ(KindOf(first), McOperandKind::VirtualVector);
    for (uint32_t i = 0; i < phis.size(); ++i) {
        EXPECT_EQ(KindOf(phis[i]), 16 * (i + 1) <= budget ? McOperandKind::VirtualScalar : McOperandKind::VirtualVector)
            << "phi " << i << " of a budget of " << budget;
    }
}

TEST(UniformPhis, APhiWhereTheWaysOfALaneBranchMeetStaysVector) {
    // The execution-mask lowering runs both ways of such a branch, whatever its mask holds, and a scalar register
    // would keep what the way that runs last gave it.
    Diamond p;
    const McValue uniform = p.Input(McDst::Scalar(4));
    McBuilder::AtEnd(p.entry).If(
        IfThBit1, {McBuilder::AtEnd(p.entry).EmitTo(McDst::LaneMask(), SMovB64, McValue::Imm64(~uint64_t{0}))});
    McInst* phi = McBuilder::AtEnd(p.exit).Phi(McDst::Vector(4), {uniform, uniform});
    p.func.MarkInst(McBuilder::AtEnd(p.exit).Emit(VMovB32, McValue(phi)).Def());
    p.RunPass();
    EXPECT_EQ(KindOf(phi), McOperandKind::VirtualVector) << PrintMc(p.func);
}

TEST(UniformPhis, APhiOfVectorValuesGoesBackAndItsScalarReadersShareConversions) {
    Diamond p;
    const McValue a = McBuilder::AtEnd(p.body).Emit(VMovB32, 7);
    const McValue b = McBuilder::AtEnd(p.side).Emit(VMovB32, 9);
    McBuilder exit = McBuilder::AtEnd(p.exit);
    const McValue wide = McBuilder::AtEnd(p.body).Merge({a, a});
    const McValue wideSide = McBuilder::AtEnd(p.side).Merge({b, b});
    McInst* phi = exit.Phi(McDst::Vector(8), {wide, wideSide});
    McInst* low1 = exit.EmitInst(SMovB32, {McDst::Scalar(4)}, {McValue(phi).Lo()});
    McInst* low2 = exit.EmitInst(SMovB32, {McDst::Scalar(4)}, {McValue(phi).Lo()});
    McInst* high = exit.EmitInst(SMovB32, {McDst::Scalar(4)}, {McValue(phi).Hi()});
    McInst* vector = exit.EmitInst(VMovB32, {McDst::Vector(4)}, {McValue(phi).Lo()});
    for (McInst* reader : {low1, low2, high, vector}) {
        p.func.MarkInst(reader);
    }
    p.RunPass();
    EXPECT_EQ(KindOf(phi), McOperandKind::VirtualVector) << PrintMc(p.func);
    EXPECT_EQ(vector->GetSrc(0), phi->GetDst(0)) << "a vector reader keeps the vector value";
    ASSERT_NE(low1->GetSrc(0), phi->GetDst(0)) << PrintMc(p.func);
    EXPECT_EQ(low1->GetSrc(0), low2->GetSrc(0)) << "one conversion for the dword";
    EXPECT_NE(high->GetSrc(0), low1->GetSrc(0));
    EXPECT_TRUE(low1->GetSrc(0)->def->Is(VReadfirstlaneB32));
    EXPECT_EQ(low1->GetSrc(0)->def->Block(), p.exit);
}

TEST(UniformPhis, MixedSourcesStayScalarOnlyForAScalarReader) {
    for (const bool scalarReader : {true, false}) {
        Diamond p;
        const McValue vector = McBuilder::AtEnd(p.body).Emit(VMovB32, 7);
        const McValue scalar = p.Input(McDst::Scalar(4));
        McBuilder exit = McBuilder::AtEnd(p.exit);
        McInst* phi = exit.Phi(McDst::Vector(4), {vector, scalar});
        p.func.MarkInst(scalarReader ? exit.EmitInst(SMovB32, {McDst::Scalar(4)}, {McValue(phi)})
                                     : exit.EmitInst(VMovB32, {McDst::Vector(4)}, {McValue(phi)}));
        p.RunPass();
        if (scalarReader) {
            EXPECT_EQ(KindOf(phi), McOperandKind::VirtualScalar) << PrintMc(p.func);
            // The vector source is read from the first lane at the end of the block it comes from.
            ASSERT_NE(phi->GetSrc(0), vector.operand);
            EXPECT_TRUE(phi->GetSrc(0)->def->Is(VReadfirstlaneB32));
            EXPECT_EQ(phi->GetSrc(0)->def->Block(), p.body);
            EXPECT_EQ(phi->GetSrc(1), scalar.operand);
        } else {
            EXPECT_EQ(KindOf(phi), McOperandKind::VirtualVector) << PrintMc(p.func);
            EXPECT_EQ(phi->GetSrc(0), vector.operand) << "no conversion";
        }
    }
}

TEST(UniformPhis, AScalarPhiThatReadsOneWhichGoesBackReadsItsFirstLane) {
    Diamond p;
    // The phi of `side` goes back to a vector register after the exit's phi, which reads it, was looked at; a phi
    // with a scalar register is a scalar reader.
    McInst* inner = McBuilder::AtEnd(p.side).Phi(McDst::Vector(4), {McBuilder::AtEnd(p.entry).Emit(VMovB32, 7)});
    McInst* outer = McBuilder::AtEnd(p.exit).Phi(McDst::Vector(4), {p.Input(McDst::Scalar(4)), McValue(inner)});
    p.func.MarkInst(McBuilder::AtEnd(p.exit).Emit(VMovB32, McValue(outer)).Def());
    p.RunPass();
    EXPECT_EQ(KindOf(inner), McOperandKind::VirtualVector) << PrintMc(p.func);
    EXPECT_EQ(KindOf(outer), McOperandKind::VirtualScalar);
    ASSERT_TRUE(outer->SrcDef(1)->Is(VReadfirstlaneB32)) << PrintMc(p.func);
    EXPECT_EQ(outer->SrcDef(1)->GetSrc(0), inner->GetDst(0));
    EXPECT_EQ(outer->SrcDef(1)->Block(), p.side) << "right after the phis of the block that gives the value";
}

}  // namespace
}  // namespace yub::sc

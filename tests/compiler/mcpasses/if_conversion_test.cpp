#include <gtest/gtest.h>

#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

// An if on a lane mask whose arms each compute a value that a phi of the end block joins.
struct SmallIf {
    // A uniform condition is a mask of all lanes, which gives each lane the same bit.
    explicit SmallIf(uint32_t thenAdds = 1, McDst phiDst = McDst::Vector(), uint32_t elseMuls = 1,
                     bool uniform = false) {
        const McValue condition = uniform ? p.b.EmitTo(McDst::LaneMask(), McOp::SMovB64, McValue::Imm64(~uint64_t{0}))
                                          : p.Input(McDst::LaneMask());
        const McValue x = p.Input(phiDst);
        region = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBuilder::AtEnd(region->head).If(McOp::IfThBit1, {condition});
        thenArm = region->head->GetSucc(0);
        elseArm = region->head->GetSucc(1);
        McBuilder inThen = McBuilder::AtEnd(thenArm);
        McValue value = x;
        for (uint32_t i = 0; i < thenAdds; ++i) {
            value = phiDst.size == 8 ? inThen.Move(value) : inThen.AddF32(value, 1.0f);
        }
        McBuilder inElse = McBuilder::AtEnd(elseArm);
        McValue other = x;
        for (uint32_t i = 0; i < elseMuls; ++i) {
            other = phiDst.size == 8 ? inElse.Move(other) : inElse.MulF32(other, 2.0f);
        }
        // The end block's first predecessor is the else arm.
        phi = McBuilder::AtEnd(region->end).Phi(phiDst, {other, value});
        p.func.MarkInst(phi);
    }

    uint32_t CountInBody(McOp opcode) const {
        uint32_t count = 0;
        for (const McBlock* block : p.func.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                count += inst->Is(opcode);
            }
        }
        return count;
    }

    test::McProgram p;
    McIfRegion* region = nullptr;
    McBlock* thenArm = nullptr;
    McBlock* elseArm = nullptr;
    McInst* phi = nullptr;
};

TEST(IfConversion, ACheapIfBecomesSelectsOnItsCondition) {
    SmallIf s;
    EXPECT_TRUE(s.p.func.ConvertIfsToSelects());
    EXPECT_EQ(s.CountInBody(McOp::IfThBit1), 0u);
    EXPECT_EQ(s.CountInBody(McOp::Phi), 0u);
    ASSERT_EQ(s.CountInBody(McOp::VCndmaskB32), 1u);
    for (const McInst* inst : s.p.func.MarkedInsts()) {
        if (inst->Is(McOp::VCndmaskB32)) {
            // The then arm's value is taken where the condition's bit is set.
            EXPECT_TRUE(inst->SrcDef(2)->Is(McOp::VAddF32)) << PrintMc(*inst);
            EXPECT_TRUE(inst->SrcDef(1)->Is(McOp::VMulF32)) << PrintMc(*inst);
        }
    }
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

TEST(IfConversion, AWideValueTakesASelectPerDwordAndAMerge) {
    SmallIf s(1, McDst::Vector(8));
    EXPECT_TRUE(s.p.func.ConvertIfsToSelects());
    EXPECT_EQ(s.CountInBody(McOp::VCndmaskB32), 2u);
    bool mergeMarked = false;
    for (const McInst* inst : s.p.func.MarkedInsts()) {
        mergeMarked |= inst->Is(McOp::Merge);
    }
    EXPECT_TRUE(mergeMarked);
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

// Both arms run: a divergent if runs them both anyway and pays for the selects alone, a uniform one also pays half of
// the arm that would not have run.
TEST(IfConversion, TheArmsCostIsWeighedByWhetherTheBranchIsDivergent) {
    const struct {
        uint32_t thenCost;
        uint32_t elseCost;
        bool uniform;
        bool converted;
    } cases[] = {
        {2, 2, true, true},    // 1 + 4 <= (0 + 4) x 0.5 + 5
        {5, 5, true, false},   // 1 + 10 > (0 + 10) x 0.5 + 5
        {5, 5, false, true},   // 1 + 10 <= 10 + 4 + 0
        {8, 0, false, true},   // an empty arm costs nothing; 8 is the longest arm that is converted
        {9, 0, false, false},  // an arm of 9 is too long whatever the sum
    };
    for (const auto& c : cases) {
        SmallIf s(c.thenCost, McDst::Vector(), c.elseCost, c.uniform);
        uint32_t cost = 0;
        for (const McBlock* arm : {s.thenArm, s.elseArm}) {
            for (const McInst* inst : arm->Insts()) {
                cost += inst->Cost();
            }
        }
        ASSERT_EQ(cost, c.thenCost + c.elseCost);
        EXPECT_EQ(s.p.func.ConvertIfsToSelects(), c.converted)
            << c.thenCost << " and " << c.elseCost << (c.uniform ? ", uniform" : ", divergent");
        EXPECT_EQ(VerifyMc(s.p.func), "");
    }
}

// Stores and reads of other lanes never run for lanes that would not have run them, and long arms stay arms.
TEST(IfConversion, LeavesArmsWithSideEffectsCrossLaneReadsOrTooMuchWork) {
    const auto store = [](SmallIf& s) {
        const McValue descriptor = s.p.Input(McDst::Scalar(16));
        McBuilder::AtEnd(s.thenArm).EmitInst(McOp::BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                                             {s.phi->Src(1), McValue(0u), s.phi->Src(1), descriptor});
    };
    const auto firstLane = [](SmallIf& s) { McBuilder::AtEnd(s.thenArm).ReadFirstLane(s.phi->Src(1)); };
    const auto keepSkip = [](SmallIf& s) { s.region->keepSkip = true; };
    for (const auto& arrange : std::initializer_list<void (*)(SmallIf&)>{+store, +firstLane, +keepSkip}) {
        SmallIf s;
        arrange(s);
        EXPECT_FALSE(s.p.func.ConvertIfsToSelects());
        EXPECT_EQ(s.CountInBody(McOp::IfThBit1), 1u);
    }
    SmallIf tooLong(9);
    EXPECT_FALSE(tooLong.p.func.ConvertIfsToSelects());
}

// Without an else arm the end block follows the then arm, and the lanes that skipped the arm keep the value from
// before the if.
TEST(IfConversion, AnIfWithoutAnElseArmSelectsTheValueFromBeforeIt) {
    SmallIf s;
    McBlock* head = s.region->head;
    McBlock* join = s.region->end;
    const McValue fromThen = s.phi->Src(1);
    const McValue before(fromThen.Def()->GetSrc(0));
    head->RemoveEdge(s.elseArm);
    s.elseArm->RemoveEdge(join);
    s.p.func.RemoveBlock(s.elseArm);
    head->AddEdge(join);
    s.phi->RemoveAndDestroy();
    // The end block's first predecessor is now the then arm, its second the head.
    s.phi = McBuilder::AtEnd(join).Phi(McDst::Vector(), {fromThen, before});
    s.p.func.MarkInst(s.phi);
    ASSERT_EQ(VerifyMc(s.p.func), "");

    EXPECT_TRUE(s.p.func.ConvertIfsToSelects());
    EXPECT_EQ(s.CountInBody(McOp::IfThBit1), 0u);
    EXPECT_EQ(s.CountInBody(McOp::Phi), 0u);
    ASSERT_EQ(s.CountInBody(McOp::VCndmaskB32), 1u);
    for (const McInst* inst : s.p.func.MarkedInsts()) {
        if (inst->Is(McOp::VCndmaskB32)) {
            EXPECT_EQ(inst->GetSrc(2), fromThen.operand) << PrintMc(*inst);
            EXPECT_EQ(inst->GetSrc(1), before.operand) << PrintMc(*inst);
        }
    }
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

// A kill of the header under the if's own condition, whose result the end block's phi takes from the then arm, stands
// for the phi; a kill under another condition keeps the if.
TEST(IfConversion, AKillUnderTheIfsConditionStandsForTheLiveMaskPhi) {
    for (const bool sameCondition : {true, false}) {
        test::McProgram p;
        const McDst liveDst = McDst::Fixed(McOperandKind::LiveMask);
        const McValue condition = p.Input(McDst::LaneMask());
        const McValue other = p.Input(McDst::LaneMask());
        const McValue live = p.Input(liveDst);
        McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBlock* join = region->end;
        McBlock* elseArm = region->head->GetSucc(1);
        // The then arm becomes the end block's first predecessor.
        elseArm->RemoveEdge(join);
        elseArm->AddEdge(join);
        McInst* kill =
            McBuilder::AtEnd(region->head).EmitInst(McOp::Killnz, {liveDst}, {sameCondition ? condition : other, live});
        McBuilder::AtEnd(region->head).If(McOp::IfThBit1, {condition});
        McInst* phi = McBuilder::AtEnd(join).Phi(liveDst, {McValue(kill->GetDst()), live});
        McOperand* merged = phi->GetDst();
        p.func.MarkInst(phi);
        ASSERT_EQ(VerifyMc(p.func), "");

        EXPECT_EQ(p.func.ConvertIfsToSelects(), sameCondition);
        if (sameCondition) {
            EXPECT_EQ(kill->GetDst(), merged);
            for (const McBlock* block : p.func.Blocks()) {
                for (const McInst* inst : block->Insts()) {
                    EXPECT_FALSE(inst->Is(McOp::Phi, McOp::IfThBit1)) << PrintMc(p.func);
                }
            }
        }
        EXPECT_EQ(VerifyMc(p.func), "") << PrintMc(p.func);
    }
}

}  // namespace
}  // namespace yub::sc

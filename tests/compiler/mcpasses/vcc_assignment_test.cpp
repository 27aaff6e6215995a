#include <gtest/gtest.h>

#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

// A compare, an add and a select on the compare's mask, all in one block.
struct CompareAndSelect {
    explicit CompareAndSelect(McOp between = McOp::ScOpUnknown) {
        mask = p.b.CompareF32(McCond::Less, x, y);
        if (between != McOp::ScOpUnknown) {
            p.b.EmitInst(between, {McDst::Vector()}, {x, y});
        }
        sum = p.b.AddF32(x, y);
        select = p.b.Select(mask, x, sum).Def();
        p.func.MarkInst(select);
    }

    bool MaskInVcc() const { return mask.operand->Is(McOperandKind::Vcc); }

    test::McProgram p;
    McValue x = p.Input();
    McValue y = p.Input();
    McValue mask;
    McValue sum;
    McInst* select = nullptr;
};

TEST(VccAssignment, TheMaskOfACompareAndASelectInOneBlockGoesToVcc) {
    CompareAndSelect s;
    EXPECT_TRUE(s.p.func.AllocateVcc());
    EXPECT_TRUE(s.MaskInVcc());
    EXPECT_EQ(s.select->GetSrc(0), s.mask.operand);
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

// A carry that has no register of its own goes through VCC, and so does the condition of v_div_fmas.
TEST(VccAssignment, AWriteOfVccThatOnlyTheEncoderMakesDropsTheCandidate) {
    CompareAndSelect s(McOp::VAddCoU32);
    s.p.func.AllocateVcc();
    EXPECT_FALSE(s.MaskInVcc());
}

// A compare that writes VCC itself, between a candidate's definition and its read, ends the candidate; its own mask
// keeps VCC until its read.
TEST(VccAssignment, AnExplicitWriteOfVccBeforeTheLastReadDropsTheCandidate) {
    CompareAndSelect s;
    McInst* inVcc =
        McBuilder::Before(s.select).EmitInst(McOp::VCmpF32, {McDst::Fixed(McOperandKind::Vcc, 0, 8)}, {s.x, s.y});
    inVcc->SetConditionCode(McCond::Greater);
    s.p.func.MarkInst(McBuilder::Before(s.select).Select(McValue(inVcc), s.x, s.y).Def());
    s.p.func.AllocateVcc();
    EXPECT_FALSE(s.MaskInVcc());
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

// The callee writes VCC as it pleases, and nothing saves it around the call.
TEST(VccAssignment, AMaskLiveAcrossACallStaysVirtual) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue mask = p.b.CompareF32(McCond::Less, x, y);
    McBlock* head = p.func.AppendBlock();
    McBlock* end = p.func.AppendBlock();
    auto* routine = p.func.GetArena().New<McRoutine>(head, end);
    head->region = end->region = routine;
    head->AddEdge(end);
    p.func.routines.PushBack(routine);
    McInst* call = p.b.EmitInst(McOp::Call, {McDst::Scalar(8)}, {McValue(0), McValue(0)});
    call->SetSrcBlockRef(0, head);
    p.body->LinkCallSite(routine);
    const McValue result = McBuilder::Before(call).Define(call, 1, McDst::Vector());
    p.func.MarkInst(p.b.Select(mask, x, result).Def());
    p.func.AllocateVcc();
    EXPECT_FALSE(mask.operand->Is(McOperandKind::Vcc));
}

TEST(VccAssignment, AMaskReadInAnotherChainStaysVirtual) {
    CompareAndSelect s;
    McBuilder other = McBuilder::AtEnd(s.p.func.BuildIfElseSkeleton(s.p.body, nullptr)->end);
    s.p.func.MarkInst(other.Select(s.mask, s.x, s.y).Def());
    s.p.func.AllocateVcc();
    EXPECT_FALSE(s.MaskInVcc());
}

// Of two masks of equal score, the one read nearer its definition goes to VCC; at equal distance the later one does,
// and the other, passed over, stays virtual. A value in VCC is never displaced before its last read.
TEST(VccAssignment, OfTwoEqualMasksTheNearerOrTheLaterOneGoesToVcc) {
    const struct {
        const char* what;
        bool firstReadFirst;
    } cases[] = {
        {"the second is read between the first's definition and read", false},
        {"both are read as far from their definitions", true},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const McValue x = p.Input();
        const McValue y = p.Input();
        const McValue first = p.b.CompareF32(McCond::Less, x, y);
        const McValue second = p.b.CompareF32(McCond::Greater, x, y);
        const McValue a = c.firstReadFirst ? first : second;
        const McValue b = c.firstReadFirst ? second : first;
        p.func.MarkInst(p.b.Select(a, x, y).Def());
        p.func.MarkInst(p.b.Select(b, y, x).Def());

        EXPECT_TRUE(p.func.AllocateVcc()) << c.what;
        EXPECT_FALSE(first.operand->Is(McOperandKind::Vcc)) << c.what;
        EXPECT_TRUE(second.operand->Is(McOperandKind::Vcc)) << c.what;
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
    }
}

}  // namespace
}  // namespace yub::sc

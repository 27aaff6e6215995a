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

TEST(VccAssignment, AMaskReadInAnotherChainStaysVirtual) {
    CompareAndSelect s;
    McBuilder other = McBuilder::AtEnd(s.p.func.BuildIfElseSkeleton(s.p.body, nullptr)->end);
    s.p.func.MarkInst(other.Select(s.mask, s.x, s.y).Def());
    s.p.func.AllocateVcc();
    EXPECT_FALSE(s.MaskInVcc());
}

}  // namespace
}  // namespace yub::sc

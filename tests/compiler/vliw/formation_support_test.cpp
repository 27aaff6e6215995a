#include <gtest/gtest.h>

#include <array>

#include "compiler/include/client_hw_info.h"
#include "compiler/vliw/groups/clause_tracker.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

TEST(PressureModelTest, TablesAreIndexedFromOneAndClamped) {
    EXPECT_FALSE(VliwPressureModel(0, 0, 0, 0));
    EXPECT_FALSE(VliwPressureModel(-5, -5, -5, -5));
    // Many registers live at once, across many groups: relieve.
    EXPECT_TRUE(VliwPressureModel(20, 1, 150, 10));
    // T1[24] and T1[25] differ: 244 and 245 fall on either side.
    const auto score = [](int32_t a3) { return VliwPressureModel(1, 100, a3, 8); };
    EXPECT_NE(score(244), score(245));
    EXPECT_EQ(score(245), score(1000));
}

class FormationSupportTest : public testing::Test, public VliwFixture {};

TEST_F(FormationSupportTest, SeparatorsByKind) {
    VliwAluGroupChecker& checker = Checker();
    ScInst* exclusive = checker.NewGroupSeparator(nullptr, true, false, false);
    EXPECT_TRUE(exclusive->Is(IrOp::ExclusiveMovF32));
    EXPECT_EQ(exclusive->Payload().literal.present.Bits(), 1u);
    ScInst* plain = checker.NewGroupSeparator(nullptr, false, false, false);
    EXPECT_TRUE(plain->Is(IrOp::GroupSeparator));
    EXPECT_EQ(checker.NewGroupSeparator(plain, false, true, true), plain);
    EXPECT_TRUE(plain->Is(IrOp::ExclusiveMovI32));
    EXPECT_TRUE(checker.NewGroupSeparator(nullptr, false, true, false)->Is(IrOp::ExclusiveMovI32));
}

// The alternate scalar separator is the address-register load of the generation: from a float on the first three.
TEST(SeparatorTest, AlternateScalarSeparatorFollowsTheAddressing) {
    struct Case {
        uint32_t generation;
        IrOp alternate;
    };
    for (const Case c : {Case{1, IrOp::Reserved189}, Case{2, IrOp::Reserved189}, Case{3, IrOp::Reserved189},
                         Case{4, IrOp::ExclusiveMovI32}, Case{6, IrOp::ExclusiveMovI32}}) {
        VliwFixture fixture(c.generation);
        VliwAluGroupChecker& checker = fixture.Checker();
        ScInst* separator = checker.NewGroupSeparator(nullptr, true, true, true);
        EXPECT_TRUE(separator->Is(c.alternate)) << c.generation;
        EXPECT_EQ(separator->Payload().literal.present.Bits(), 1u);
        EXPECT_TRUE(checker.NewGroupSeparator(nullptr, true, true, false)->Is(IrOp::ExclusiveMovI32));
    }
}

TEST_F(FormationSupportTest, WindowSharingComesFromTheClient) {
    VliwAluGroupChecker& checker = Checker();
    EXPECT_FALSE(checker.SharesKcacheWindows());
    EXPECT_FALSE(checker.KcacheBanksMayShare(0, 1));
    const std::array<uint32_t, 3> table{1, 0b100, 0};
    compile.hwInfo.vliw.kcacheSharing = table;
    EXPECT_TRUE(checker.SharesKcacheWindows());
    EXPECT_TRUE(checker.KcacheBanksMayShare(0, 2));
    EXPECT_FALSE(checker.KcacheBanksMayShare(1, 2));
    EXPECT_FALSE(checker.KcacheBanksMayShare(5, 2));
}

TEST_F(FormationSupportTest, FetchClausesStartWhereTheyMust) {
    VliwClauseTracker& tracker = Target().ClauseTracker();
    tracker.Reset();
    const auto fetch = [&] { return Op(IrOp::Sample, WriteMask("xyzw"), {{Reg()}}); };
    ScInst* first = fetch();
    tracker.MarkClauseStart(*first, 3, {});
    EXPECT_TRUE(first->HasFlag(InstFlag::GroupStart));
    EXPECT_EQ(tracker.ClauseStartCycle(), 3);
    // A fetch whose producer lies in an earlier clause goes on; one whose producer lies in this clause starts anew.
    ScInst* second = fetch();
    const int32_t earlier[] = {2};
    tracker.MarkClauseStart(*second, 4, earlier);
    EXPECT_FALSE(second->HasFlag(InstFlag::GroupStart));
    ScInst* third = fetch();
    const int32_t same[] = {4};
    tracker.MarkClauseStart(*third, 5, same);
    EXPECT_TRUE(third->HasFlag(InstFlag::GroupStart));
    EXPECT_EQ(tracker.ClauseStartCycle(), 5);
    // The clause has a length limit.
    ScInst* late = fetch();
    tracker.MarkClauseStart(*late, 5 + VliwClauseTracker::kClauseLengthLimit, earlier);
    EXPECT_TRUE(late->HasFlag(InstFlag::GroupStart));
    // The first ALU instruction after it moves the start without a mark.
    ScInst* alu = Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}});
    tracker.MarkClauseStart(*alu, 20, {});
    EXPECT_FALSE(alu->HasFlag(InstFlag::GroupStart));
    EXPECT_EQ(tracker.ClauseStartCycle(), 20);
    // A timer read opens a clause of its own; a fence of counter 0 does not.
    ScInst* timer = Op(IrOp::ReadTimer, WriteMask("xy"), {});
    ASSERT_NE(timer->DstNumber(), 0);
    tracker.MarkClauseStart(*timer, 21, {});
    EXPECT_TRUE(timer->HasFlag(InstFlag::GroupStart));
    ScInst* fence = ScInst::Create(IrOp::Fence, compiler);
    fence->SetOperandNumKind(0, 0, OperandKind::Fence);
    EXPECT_FALSE(VliwClauseTracker::ForcesClauseStart(*fence));
}

}  // namespace
}  // namespace yub::sc

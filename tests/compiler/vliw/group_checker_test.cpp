#include <gtest/gtest.h>

#include "compiler/core/compiler.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class GroupCheckerTest : public testing::Test, public VliwFixture {
protected:
    GroupCheckerTest() { Checker().ResetGroup(); }

    // A per-channel float operation of two register sources.
    ScInst* Add(WriteMask mask) { return Op(IrOp::AddF32, mask, {{Reg()}, {Reg()}}); }
    // One register read: three of them fit the read ports of one channel.
    ScInst* Fract(WriteMask mask) { return Op(IrOp::FractF32, mask, {{Reg()}}); }
};

TEST_F(GroupCheckerTest, InstructionsThatTakeNoSlotOrTheWholeGroup) {
    VliwAluGroupChecker& checker = Checker();
    ScInst* marker = Op(IrOp::Mov, WriteMask("x"), {{Reg()}});
    marker->SetFlag(InstFlag::NoIssue);
    EXPECT_TRUE(checker.CanAdd(*marker));
    checker.Add(*marker);
    EXPECT_TRUE(checker.IsGroupEmpty());

    ScInst* whole = Op(IrOp::Mov, WriteMask("x"), {{Reg()}});
    whole->SetFlag(InstFlag::ExternalDst);
    ASSERT_TRUE(checker.CanAdd(*whole));
    checker.Add(*whole);
    EXPECT_TRUE(checker.IsGroupFull());
    checker.CloseGroup();
    checker.Add(*Add(WriteMask("y")));
    EXPECT_FALSE(checker.CanAdd(*whole));
}

TEST_F(GroupCheckerTest, ABusyChannelSendsAOneChannelOperationToTheScalarSlot) {
    VliwAluGroupChecker& checker = Checker();
    checker.Add(*Add(WriteMask("y")));
    // A fourth register read through channel y does not fit.
    EXPECT_FALSE(checker.CanAdd(*Add(WriteMask("y"))));
    ScInst* second = Fract(WriteMask("y"));
    ASSERT_TRUE(checker.CanAdd(*second));
    EXPECT_TRUE(second->HasFlag(InstFlag::ScalarSlot));
    checker.Add(*second);
    EXPECT_EQ(checker.Slot(VliwAluGroupChecker::kScalarSlot), second);
    // Nothing is left for a third, and two channels never fit the scalar slot.
    EXPECT_FALSE(checker.CanAdd(*Fract(WriteMask("y"))));
    EXPECT_FALSE(checker.CanAdd(*Fract(WriteMask("xy"))));
    EXPECT_TRUE(checker.CanAdd(*Fract(WriteMask("xzw"))));
}

// While single-precision denormals are kept, a float operation stays out of the scalar slot; an integer one does not.
TEST_F(GroupCheckerTest, KeptDenormalsKeepFloatOperationsOutOfTheScalarSlot) {
    compiler->SetSupportedFlag(Option::KeepF32Denormals);
    ScInst* fract = Fract(WriteMask("x"));
    ScInst* integer = Op(IrOp::AddI32, WriteMask("x"), {{Reg()}, {Reg()}});
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        keep ? compiler->SetEnabledFlag(Option::KeepF32Denormals)
             : compiler->ClearEnabledFlag(Option::KeepF32Denormals);
        EXPECT_EQ(Checker().CanIssueInScalarSlot(*fract), !keep);
        EXPECT_TRUE(Checker().CanIssueInScalarSlot(*integer));
        // With channel x taken, the float operation goes to the scalar slot or waits for the next group.
        VliwAluGroupChecker& checker = Checker();
        checker.ResetGroup();
        checker.Add(*Add(WriteMask("x")));
        EXPECT_EQ(checker.CanAdd(*Fract(WriteMask("x"))), !keep);
    }
}

TEST_F(GroupCheckerTest, ScalarOnlyOperationsTakeTheScalarSlot) {
    VliwAluGroupChecker& checker = Checker();
    ScInst* rcp = Op(IrOp::RcpF32, WriteMask("x"), {{Reg()}});
    EXPECT_EQ(checker.InstUnitClass(*rcp), VliwUnitUse::ScalarOnly);
    ASSERT_TRUE(checker.CanAdd(*rcp));
    checker.Add(*rcp);
    EXPECT_EQ(checker.Slot(VliwAluGroupChecker::kScalarSlot), rcp);
    EXPECT_EQ(checker.Slot(kChannelX), nullptr);
    EXPECT_FALSE(checker.CanAdd(*Op(IrOp::SqrtF32, WriteMask("x"), {{Reg()}})));
    // Its words of two channels would overwrite each other in the scalar slot.
    checker.ResetGroup();
    EXPECT_FALSE(checker.CanAdd(*Op(IrOp::RcpF32, WriteMask("xy"), {{Reg()}})));
}

TEST_F(GroupCheckerTest, ChannelPairsAndFourSlotOperations) {
    VliwAluGroupChecker& checker = Checker();
    ScInst* zw = Op(IrOp::AddF64, WriteMask("zw"), {{Reg()}, {Reg()}});
    ASSERT_EQ(checker.InstUnitClass(*zw), VliwUnitUse::ChannelPair);
    ASSERT_TRUE(checker.CanAdd(*zw));
    checker.Add(*zw);
    EXPECT_EQ(checker.Slot(kChannelZ), zw);
    EXPECT_EQ(checker.Slot(kChannelW), zw);
    EXPECT_EQ(checker.Slot(kChannelY), nullptr);
    checker.CloseGroup();

    ScInst* xw = Op(IrOp::AddF64, WriteMask("xw"), {{Reg()}, {Reg()}});
    checker.Add(*xw);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(checker.Slot(c), xw);
    }
    checker.CloseGroup();

    ScInst* dot = Op(IrOp::Dot4F32, WriteMask("x"), {{Reg()}, {Reg()}});
    EXPECT_EQ(checker.InstUnitClass(*dot), VliwUnitUse::FourSlots);
    checker.Add(*dot);
    ScInst* w = Fract(WriteMask("w"));
    EXPECT_TRUE(checker.CanAdd(*w));
    EXPECT_TRUE(w->HasFlag(InstFlag::ScalarSlot));
}

TEST_F(GroupCheckerTest, TwoKindsOfIndexingDoNotShareAGroup) {
    VliwAluGroupChecker& checker = Checker();
    ScInst* viaAddress = Op(IrOp::Mov, WriteMask("x"), {{OfKind(OperandKind::AddressReg, 0)}});
    ScInst* indexedConst = Op(IrOp::Mov, WriteMask("y"), {{OfKind(OperandKind::ConstIndexed, 3)}});
    ASSERT_TRUE(checker.CanAdd(*viaAddress));
    checker.Add(*viaAddress);
    EXPECT_FALSE(checker.CanAdd(*indexedConst));
    EXPECT_TRUE(checker.CanAdd(*Add(WriteMask("y"))));
}

TEST_F(GroupCheckerTest, ClauseRoomCountsQueuedLdsResultsTwice) {
    VliwAluGroupChecker& checker = Checker();
    checker.AddSlots(120);
    EXPECT_TRUE(checker.HasRoomFor(8));
    EXPECT_FALSE(checker.HasRoomFor(9));
    // A read of the data share that queues its result counts two slots more, and takes room for 8 to join.
    ScInst* read = Op(IrOp::LdsRead, "x", {{Reg()}});
    read->SetOperandNumKind(0, 900, OperandKind::LdsQueue);
    ASSERT_TRUE(checker.CanAdd(*read));
    checker.Add(*read);
    EXPECT_EQ(checker.LdsQueueDepth(), 1);
    EXPECT_FALSE(checker.HasRoomFor(8));
    EXPECT_TRUE(checker.HasRoomFor(6));
    EXPECT_FALSE(checker.CanAdd(*Op(IrOp::LdsRead, "x", {{Reg()}})));
}

// The clause's 128 slots hold the slots counted so far, two for each queued read of the data share, and the ones
// asked for.
TEST_F(GroupCheckerTest, ClauseRoomAtTheEdgeOfTheClause) {
    const struct {
        int32_t slots;
        int32_t queuedReads;
        int32_t asked;
        bool fits;
    } cases[] = {{0, 0, 128, true},  {0, 0, 129, false}, {120, 4, 0, true},
                 {120, 4, 1, false}, {126, 1, 0, true},  {127, 1, 0, false}};
    for (const auto& [slots, queuedReads, asked, fits] : cases) {
        VliwAluGroupChecker& checker = Checker();
        checker.ResetGroup();
        for (int32_t i = 0; i < queuedReads; ++i) {
            ScInst* read = Op(IrOp::LdsRead, "x", {{Reg()}});
            read->SetOperandNumKind(0, 900 + i, OperandKind::LdsQueue);
            ASSERT_TRUE(checker.CanAdd(*read));
            checker.Add(*read);
            checker.CloseGroup();
        }
        ASSERT_EQ(checker.LdsQueueDepth(), queuedReads);
        checker.AddSlots(slots - checker.ClauseSlotCount());
        EXPECT_EQ(checker.HasRoomFor(asked), fits) << slots << " slots, " << queuedReads << " reads, " << asked;
    }
}

// With the empty slots filled, a group takes all five slot words, and its literal words still follow them.
TEST_F(GroupCheckerTest, LiteralsTakeASlotForEachTwoDwords) {
    const struct {
        bool filled;
        int literals;
        int32_t expected;
    } cases[] = {{false, 1, 5}, {false, 3, 6}, {false, 0, 4}, {true, 1, 6}, {true, 3, 7}, {true, 0, 5}};
    for (const auto& [filled, literals, expected] : cases) {
        filled ? compiler->SetEnabledFlag(Option::FillEmptySlotsWithTrunc)
               : compiler->ClearEnabledFlag(Option::FillEmptySlotsWithTrunc);
        VliwAluGroupChecker& checker = Checker();
        checker.ResetGroup();
        const float values[] = {3.0f, 5.0f, 7.0f};
        for (int c = 0; c < 4; ++c) {
            ScInst* source = c < literals ? FloatLiteral(values[c]) : Reg();
            ScInst* add = Op(IrOp::AddF32, WriteMask::Only(c), {{Reg()}, {source}});
            ASSERT_TRUE(checker.CanAdd(*add));
            checker.Add(*add);
        }
        checker.CloseGroup();
        EXPECT_EQ(checker.ClauseSlotCount(), expected) << filled << " " << literals;
    }
}

TEST_F(GroupCheckerTest, FourSlotResultsAreForwardedFromSlotXOnly) {
    VliwAluGroupChecker& checker = Checker();
    ScInst* dot = Op(IrOp::Dot4F32, WriteMask("xyzw"), {{Reg()}, {Reg()}});
    checker.Add(*dot);
    checker.CloseGroup();
    EXPECT_EQ(checker.PreviousVector(kChannelX), dot);
    EXPECT_EQ(checker.PreviousVector(kChannelY), nullptr);

    ScInst* cube = Op(IrOp::CubeCoords, WriteMask("xyzw"), {{Reg()}, {Reg()}});
    checker.Add(*cube);
    checker.CloseGroup();
    EXPECT_EQ(checker.PreviousVector(kChannelY), cube);
    EXPECT_EQ(checker.PreviousVector(kChannelW), cube);
}

TEST_F(GroupCheckerTest, WorkThatIsNoAluEndsTheClause) {
    VliwAluGroupChecker& checker = Checker();
    checker.Add(*Add(WriteMask("x")));
    checker.CloseGroup();
    EXPECT_GT(checker.ClauseSlotCount(), 0);
    ScInst* fetch = Op(IrOp::Sample, WriteMask("xyzw"), {{Reg()}});
    checker.Add(*fetch);
    checker.CloseGroup();
    EXPECT_EQ(checker.ClauseSlotCount(), 0);
    EXPECT_EQ(checker.PreviousVector(kChannelX), nullptr);
}

TEST_F(GroupCheckerTest, TheFirstAluGroupOfAClauseIsMarked) {
    VliwAluGroupChecker& checker = Checker();
    ScInst* first = Add(WriteMask("x"));
    checker.Add(*first);
    ScInst* beside = Add(WriteMask("y"));
    checker.Add(*beside);
    checker.CloseGroup();
    ScInst* next = Add(WriteMask("x"));
    checker.Add(*next);
    EXPECT_TRUE(first->HasFlag(InstFlag::GroupStart));
    EXPECT_FALSE(beside->HasFlag(InstFlag::GroupStart));
    EXPECT_FALSE(next->HasFlag(InstFlag::GroupStart));
}

TEST_F(GroupCheckerTest, TheTargetAsksTheCheckerAboutALinkedGroup) {
    ScInst* a = Fract(WriteMask("x"));
    ScInst* b = Fract(WriteMask("x"));
    ScInst* c = Fract(WriteMask("x"));
    a->next = b;
    b->next = c;
    a->SetFlag(InstFlag::ChainedToNext);
    EXPECT_TRUE(Target().CanIssueAsOneGroup(*a));  // x and the scalar slot.
    b->SetFlag(InstFlag::ChainedToNext);
    EXPECT_FALSE(Target().CanIssueAsOneGroup(*a));
}

// A trial of a linked group that fails leaves each member in the slot it had: the first member here had the scalar
// slot, where the second cannot go.
TEST_F(GroupCheckerTest, AFailedTrialOfALinkedGroupLeavesItsMembersWhereTheyWere) {
    ScInst* a = Fract(WriteMask("x"));
    ScInst* b = Op(IrOp::CountBits, WriteMask("x"), {{Reg()}});
    ASSERT_FALSE(Checker().CanIssueInScalarSlot(*b));
    a->SetFlag(InstFlag::ScalarSlot);
    a->next = b;
    a->SetFlag(InstFlag::ChainedToNext);
    Target().CanIssueAsOneGroup(*a);
    EXPECT_TRUE(a->HasFlag(InstFlag::ScalarSlot));
    EXPECT_FALSE(b->HasFlag(InstFlag::ScalarSlot));
}

TEST_F(GroupCheckerTest, TheSummaryTellsWhatIsFree) {
    VliwAluGroupChecker& checker = Checker();
    checker.Add(*Add(WriteMask("z")));
    VliwGroupSummary summary;
    EXPECT_TRUE(checker.GetGroupSummary(summary));
    EXPECT_TRUE(summary.vectorFree[kChannelX] && !summary.vectorFree[kChannelZ] && summary.scalarFree);
    EXPECT_TRUE(summary.allScalarCapable);
    // A constant register read with no known value cannot become a literal.
    checker.Add(*Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {ConstReg(4)}}));
    EXPECT_FALSE(checker.GetGroupSummary(summary));
}

// Known constants count against the four literals of a group only where their value is not among them yet.
TEST_F(GroupCheckerTest, TheSummaryCountsEachLiteralValueOnce) {
    VliwAluGroupChecker& checker = Checker();
    ScInst* literals = Op(IrOp::AddF32, WriteMask("x"), {{FloatLiteral(2.0f)}, {FloatLiteral(3.0f)}});
    ScInst* known = Op(IrOp::AddF32, WriteMask("y"), {{KnownConst(1, 2.0f)}, {KnownConst(2, 5.0f)}});
    ScInst* more = Op(IrOp::AddF32, WriteMask("z"), {{KnownConst(3, 6.0f)}, {Reg()}});
    for (ScInst* inst : {literals, known, more}) {
        ASSERT_TRUE(checker.CanAdd(*inst));
        checker.Add(*inst);
    }
    ASSERT_EQ(checker.Constants().literalCount, 2);
    ASSERT_EQ(checker.Constants().readCount, 3);
    VliwGroupSummary summary;
    // 2.0 is one of the literals already: 5.0 and 6.0 take the last two.
    EXPECT_TRUE(checker.GetGroupSummary(summary));
    ScInst* fifth = Op(IrOp::AddF32, WriteMask("w"), {{KnownConst(4, 7.0f)}, {Reg()}});
    ASSERT_TRUE(checker.CanAdd(*fifth));
    checker.Add(*fifth);
    EXPECT_FALSE(checker.GetGroupSummary(summary));
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

TEST(GroupCheckerCountsTest, ClauseTables) {
    EXPECT_TRUE(VliwAluGroupChecker::FitsClauseTable(50, 10, 20));
    EXPECT_FALSE(VliwAluGroupChecker::FitsClauseTable(50, 5, 1));
    EXPECT_FALSE(VliwAluGroupChecker::FitsClauseTable(50, 5, 0));
    EXPECT_TRUE(VliwAluGroupChecker::FitsClauseTable(14, 3, 1));
    EXPECT_FALSE(VliwAluGroupChecker::FitsClauseTable(14, 4, 1));
}

TEST_F(GroupCheckerTest, CountsEstimateTheCyclesOfBothUnits) {
    VliwAluGroupChecker& checker = Checker();
    // Eight vector operations beside one scalar one are bound by the vector unit.
    for (int i = 0; i < 8; ++i) {
        checker.CountInst(*Op(IrOp::Dot4F32, WriteMask("x"), {{Reg()}, {Reg()}}));
    }
    checker.CountInst(*Op(IrOp::RcpF32, WriteMask("x"), {{Reg()}}));
    EXPECT_EQ(checker.Counts().vector, 8);
    EXPECT_EQ(checker.Counts().scalar, 1);
    EXPECT_EQ(checker.EstimateCycles(), 8);
    // A flexible operation writing three channels counts three.
    ScInst* flexible = Fract(WriteMask("xyz"));
    ASSERT_TRUE(checker.IsFlexibleUnit(*flexible));
    checker.CountInst(*flexible);
    EXPECT_EQ(checker.Counts().either, 3);
    EXPECT_EQ(checker.Counts().channel[kChannelZ], 1);
    checker.CountInst(*flexible, -1);
    EXPECT_EQ(checker.Counts().either, 0);
    // Bound by the vector unit, vector work has the priority of the vector count.
    ScInst* add = Add(WriteMask("x"));
    EXPECT_EQ(checker.NodeUnitPriority(*add), 8);
    EXPECT_EQ(checker.RemainingCycles(10, 3, 5), 15);
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

TEST_F(GroupCheckerTest, ARunOfSlotsForAnInstructionWhoseChannelIsBusy) {
    VliwAluGroupChecker& checker = Checker();
    checker.Add(*Fract(WriteMask("y")));
    ScInst* y = Fract(WriteMask("y"));
    EXPECT_EQ(checker.FindSlotRun(*y, {false, true, true, true}), kChannelZ);
    EXPECT_EQ(checker.FindSlotRun(*y, {true, true, true, true}), kChannelX);
    EXPECT_FALSE(y->HasFlag(InstFlag::ScalarSlot));
    // With no vector slot allowed it ends in the scalar slot, under its own channel.
    EXPECT_EQ(checker.FindSlotRun(*y, {false, false, false, false}), kChannelY);
    EXPECT_TRUE(y->HasFlag(InstFlag::ScalarSlot));
    // Two channels are tried at x and z only.
    checker.Add(*Fract(WriteMask("w")));
    ScInst* zw = Fract(WriteMask("zw"));
    EXPECT_EQ(checker.FindSlotRun(*zw, {true, true, true, true}), -1);
    ScInst* xy = Fract(WriteMask("zw"));
    checker.ResetGroup();
    checker.Add(*Fract(WriteMask("z")));
    EXPECT_EQ(checker.FindSlotRun(*xy, {true, true, true, true}), kChannelX);
}

TEST_F(GroupCheckerTest, DotProductsShortenByTheirTrailingPairs) {
    ScInst* dot = Op(IrOp::Dot4SplitLegacyF32, WriteMask("x"), {});
    // Pair k reads the component that its swizzle selects at position k: its own unless `component` says otherwise.
    const auto setPair = [&](int pair, ScInst* second, int component = -1) {
        dot->SetOperandDef(2 * pair + 1, Reg());
        dot->SetOperandDef(2 * pair + 2, second);
        dot->SetOperandNumKind(2 * pair + 2, second->DstNumber(), second->DstKind());
        for (int record : {2 * pair + 1, 2 * pair + 2}) {
            Swizzle swizzle = kUnusedSwizzle;
            swizzle[pair] = static_cast<uint8_t>(component < 0 ? pair : component);
            dot->SetSrcSwizzle(record, swizzle);
        }
    };
    const auto inlineConst = [&](float value) {
        return Literal(std::bit_cast<uint32_t>(value), LiteralType::Float, OperandKind::InlineConst);
    };
    for (int k = 0; k < 4; ++k) {
        setPair(k, Reg());
    }
    dot->srcCount = 8;
    EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*dot), 3);
    setPair(3, inlineConst(1.0f));
    EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*dot), 2);
    // A factor of -1.0 is no addend.
    dot->SetSrcNegate(8, true);
    EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*dot), 3);
    dot->SetSrcNegate(8, false);
    // The literal (1.5, 3.0, 0.0, 0.0) read at w through its y multiplies by 3.0; through its z, by 0.0.
    ScInst* distinct = inlineConst(0.0f);
    distinct->EditPayload().literal.Set(kChannelX, {LiteralType::Float, std::bit_cast<uint32_t>(1.5f)});
    distinct->EditPayload().literal.Set(kChannelY, {LiteralType::Float, std::bit_cast<uint32_t>(3.0f)});
    setPair(3, distinct, kChannelY);
    EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*dot), 3);
    setPair(3, distinct, kChannelZ);
    EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*dot), 2);
    setPair(3, inlineConst(0.0f));
    setPair(2, inlineConst(0.0f));
    EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*dot), 1);
    dot->SetSrcAbs(1);
    EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*dot), 0);
    EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*Op(IrOp::Dot4LegacyF32, WriteMask("x"), {{Reg()}, {Reg()}})), 3);
}

TEST_F(GroupCheckerTest, TheClientsFormationLimitsHaveDefaults) {
    EXPECT_EQ(Checker().GetQueueDepth(), 4);
    EXPECT_EQ(Checker().GetQueueLimit(), 60);
    compile.hwInfo.vliw.groupLookahead = 9;
    EXPECT_EQ(Checker().GetQueueDepth(), 9);
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// The shares of the client's register budget, and the two answers that are the same whatever the group holds.
TEST(GroupCheckerAnswersTest, BudgetShareAndConstantAnswers) {
    const struct {
        uint32_t budget;  // 0 leaves all 128 registers.
        int32_t share;
    } cases[] = {{0, 10}, {100, 8}, {24, 2}, {11, 0}};
    for (const uint32_t generation : {1u, 5u}) {
        for (const auto& c : cases) {
            VliwFixture f(generation);
            f.compile.hwInfo.vliw.registerBudget = c.budget;
            EXPECT_EQ(f.Checker().RegisterBudgetShare(), c.share) << generation << " " << c.budget;
        }
    }
    static_assert(!VliwAluGroupChecker::IsOverBudget());
    int32_t out = 5;
    EXPECT_EQ(&VliwAluGroupChecker::ClearOut(1, 2, 3, out, 4), &out);
    EXPECT_EQ(out, 0);
}

// A target whose hazard tests name instructions, where the chips' name none: a fract added under the formation's word
// 7 makes a hazard, and a multiply takes on the hazard of a group before it.
class HazardTarget final : public VliwTarget {
public:
    using VliwTarget::VliwTarget;
    bool ScalarHazardTest(const ScInst& inst, uint32_t modeWord) const override {
        return inst.Is(IrOp::FractF32) && modeWord == 7;
    }
    bool ScalarHazardFollowTest(const ScInst& inst) const override { return inst.Is(IrOp::MulF32); }
};

TEST_F(GroupCheckerTest, AHazardCostsTwoClauseSlotsAndTheForwardingOfItsGroup) {
    // The chips report no hazard, whatever the word.
    for (const uint32_t generation : {1u, 5u}) {
        VliwFixture f(generation);
        VliwAluGroupChecker& checker = f.Checker();
        checker.ResetGroup();
        checker.SetModeWord(7);
        ScInst* fract = f.Op(IrOp::FractF32, WriteMask("x"), {{f.Reg()}});
        checker.Add(*fract);
        EXPECT_FALSE(checker.GetFlagByte());
        checker.CloseGroup();
        EXPECT_EQ(checker.ClauseSlotCount(), 1);
        EXPECT_EQ(checker.PreviousVector(kChannelX), fract);
    }

    HazardTarget target(*compiler);
    VliwAluGroupChecker checker(*compiler, target);
    EXPECT_EQ(checker.SetModeWord(7), 7u);
    checker.Add(*Fract(WriteMask("x")));
    EXPECT_TRUE(checker.GetFlagByte());
    checker.CloseGroup();
    EXPECT_EQ(checker.ClauseSlotCount(), 3);
    EXPECT_EQ(checker.PreviousVector(kChannelX), nullptr);
    EXPECT_FALSE(checker.GetFlagByte());
    // A group without a hazard forwards its result, and the hazard before waits for an instruction that takes it on.
    ScInst* add = Add(WriteMask("x"));
    checker.Add(*add);
    EXPECT_FALSE(checker.GetFlagByte());
    checker.CloseGroup();
    EXPECT_EQ(checker.ClauseSlotCount(), 4);
    EXPECT_EQ(checker.PreviousVector(kChannelX), add);
    checker.Add(*Op(IrOp::MulF32, WriteMask("y"), {{Reg()}, {Reg()}}));
    EXPECT_TRUE(checker.GetFlagByte());
    checker.CloseGroup();
    EXPECT_EQ(checker.ClauseSlotCount(), 7);
    EXPECT_EQ(checker.PreviousVector(kChannelY), nullptr);
    // Under another word the fract makes none.
    checker.SetModeWord(0);
    ScInst* fract = Fract(WriteMask("z"));
    checker.Add(*fract);
    EXPECT_FALSE(checker.GetFlagByte());
    checker.CloseGroup();
    EXPECT_EQ(checker.ClauseSlotCount(), 8);
    EXPECT_EQ(checker.PreviousVector(kChannelZ), fract);
}

TEST_F(GroupCheckerTest, PressureReliefOfAComputeShader) {
    VliwAluGroupChecker& checker = Checker();
    EXPECT_FALSE(checker.PrefersPressureRelief(10, 0, 90, 7, 0));
    EXPECT_TRUE(checker.PrefersPressureRelief(10, 0, 91, 7, 0));
    EXPECT_TRUE(checker.PrefersPressureRelief(10, 0, 90, 8, 0));
    // An attempt that favours fewer registers always relieves; one for fewer instructions never does.
    compiler->AttemptRow().favourFewerRegisters = true;
    EXPECT_TRUE(checker.PrefersPressureRelief(0, 0, 0, 0, 0));
    compiler->AttemptRow().favourFewerInstructions = true;
    EXPECT_FALSE(checker.PrefersPressureRelief(99, 99, 999, 99, 99));
}

// A pixel shader relieves pressure for a long block of many plain fetches, and otherwise, under a budget of 90 or
// more, when its widest level or its long path leave too few registers; under a smaller budget the pressure model
// decides. A geometry shader has the second test alone, whatever its budget.
TEST(VliwPressureRelief, PixelAndGeometryShaders) {
    struct Case {
        const char* name;
        ShaderStage stage;
        uint32_t budget;
        int32_t widest, longestPath, resourceBound, outsideWriters, plainFetches;
        bool relieves;
    };
    const Case cases[] = {
        {"pixel: room left", ShaderStage::Pixel, 128, 10, 20, 120, 0, 0, false},
        {"pixel: widest level of 19 registers", ShaderStage::Pixel, 128, 19, 20, 120, 0, 0, true},
        {"pixel: bound past six long paths", ShaderStage::Pixel, 128, 10, 20, 121, 0, 0, true},
        {"pixel: a short path bounds nothing", ShaderStage::Pixel, 128, 10, 15, 500, 0, 0, false},
        {"pixel: many plain fetches", ShaderStage::Pixel, 128, 0, 20, 40, 0, 11, true},
        {"pixel: plain fetches in a block of 32", ShaderStage::Pixel, 128, 0, 20, 32, 0, 100, false},
        {"pixel: budget 90 leaves the model out", ShaderStage::Pixel, 90, 1, 20, 120, 10, 0, false},
        {"pixel: the model relieves where there is room", ShaderStage::Pixel, 80, 1, 20, 120, 10, 0, true},
        {"pixel: the model keeps a short bound", ShaderStage::Pixel, 80, 12, 20, 10, 1, 0, false},
        {"geometry: room left", ShaderStage::Geometry, 128, 18, 20, 120, 0, 0, false},
        {"geometry: widest level of 19 registers", ShaderStage::Geometry, 128, 19, 20, 120, 0, 0, true},
        {"geometry: plain fetches count for nothing", ShaderStage::Geometry, 128, 0, 20, 40, 0, 11, false},
        {"geometry: no model under a small budget", ShaderStage::Geometry, 80, 1, 20, 120, 10, 0, false},
        {"geometry: a small budget for the widest level", ShaderStage::Geometry, 80, 12, 20, 10, 1, 0, true},
    };
    for (const Case& c : cases) {
        VliwFixture f(5, c.stage);
        f.compile.hwInfo.vliw.registerBudget = c.budget;
        EXPECT_EQ(f.Checker().PrefersPressureRelief(c.widest, c.longestPath, c.resourceBound, c.outsideWriters,
                                                    c.plainFetches),
                  c.relieves)
            << c.name;
    }
}

}  // namespace
}  // namespace yub::sc

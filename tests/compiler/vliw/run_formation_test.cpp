// Run formation on groups laid out by hand: cutting at the slot limit, runs of their own for fetches, queue entries
// left at a run's end, index registers loaded again in a new run, and clause temporaries read outside their run.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/regalloc/run_formation.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class RunFormationTest : public testing::Test, public VliwFixture {
protected:
    RunFormationTest() : cfg(compiler->GetCfg()) {
        block = OneBlockProgram();
        value = Reg();
    }

    // Appends the instructions as one group; returns its first.
    ScInst* Group(std::initializer_list<ScInst*> members) {
        ScInst* previous = nullptr;
        for (ScInst* inst : members) {
            block->AppendInst(inst);
            if (previous) {
                previous->SetFlag(InstFlag::ChainedToNext);
            }
            previous = inst;
        }
        return *members.begin();
    }
    ScInst* Add(WriteMask mask) { return Op(IrOp::AddF32, mask, {{value}, {value}}); }
    // A group of four one-slot additions.
    ScInst* FourSlots() { return Group({Add("x"), Add("y"), Add("z"), Add("w")}); }
    static ScInst* Before(ScInst* inst) {
        ScInst* prev = inst->prev;
        while (prev && !prev->IsLinked()) {
            prev = prev->prev;
        }
        return prev;
    }
    int32_t FormRuns() { return Target().FormRuns(cfg, nullptr); }

    // 30 groups of four slots, a phi copy, a group that passes the limit and a reader of a clause temporary of
    // the first run. Where the colouring works on representatives (allocation mode 2), the cut takes the phi copy
    // into the new run, and no value is renumbered.
    void CutAfterPhiCopy(int32_t mode) {
        compiler->SetAllocationMode(mode);
        std::vector<ScInst*> groups;
        for (int i = 0; i < 30; ++i) {
            groups.push_back(FourSlots());
        }
        ScInst* phiCopy = Group({Add("x")});
        phiCopy->SetFlag(InstFlag::PhiCopy);
        ScInst* passing = FourSlots();
        ScInst* temp = groups[29];
        ScInst* reader = Group({Op(IrOp::MulF32, "x", {{temp, Swizzle::Broadcast(0)}, {value}})});
        cfg.InitRegNumbering();
        cfg.NumberAllocationCandidates(false);
        const int32_t old = temp->DstNumber();
        cfg.numberClass[static_cast<size_t>(old)] = 2;
        EXPECT_EQ(FormRuns(), mode == 2 ? 0 : 1);
        EXPECT_EQ(temp->DstNumber() == old, mode == 2);
        EXPECT_EQ(phiCopy->GroupHasStartMark(), mode == 2);
        EXPECT_EQ(passing->GroupHasStartMark(), mode != 2);
        EXPECT_FALSE(reader->GroupHasStartMark());
    }

    ScCfg& cfg;
    ScBlock* block;
    ScInst* value;
};

TEST_F(RunFormationTest, RunsAreCutBeforeTheGroupThatPassesTheLimit) {
    std::vector<ScInst*> groups;
    for (int i = 0; i < 70; ++i) {
        groups.push_back(FourSlots());
    }
    EXPECT_EQ(FormRuns(), 0);
    EXPECT_TRUE(cfg.flags.Has(CfgFlag::RunsFormed));
    // 30 groups make 120 slots; the 31st would leave less than the margin of 5, so it starts the next run.
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(groups[static_cast<size_t>(i)]->GroupHasStartMark(), i == 30 || i == 60) << i;
    }
    // The mark is on the group's first member only.
    EXPECT_FALSE(groups[30]->next->HasFlag(InstFlag::GroupStart));
}

TEST_F(RunFormationTest, ACutTakesNoPhiCopyAndAClauseTemporaryReadLaterIsRenumbered) {
    CutAfterPhiCopy(0);
}

TEST_F(RunFormationTest, InRepresentativeModeACutTakesThePhiCopiesBeforeItAndNumbersStay) {
    CutAfterPhiCopy(2);
}

TEST_F(RunFormationTest, AFetchHasARunOfItsOwn) {
    ScInst* before = FourSlots();
    ScInst* fetch = Group({Op(IrOp::LoadConstant, "xyzw", {{value}, {value}})});
    ScInst* after = FourSlots();
    ScInst* later = FourSlots();
    FormRuns();
    EXPECT_FALSE(before->GroupHasStartMark());
    EXPECT_TRUE(fetch->GroupHasStartMark());
    EXPECT_TRUE(after->GroupHasStartMark());
    EXPECT_FALSE(later->GroupHasStartMark());
    // A group that already starts a run keeps its mark, and the run length starts again there.
    std::vector<ScInst*> groups;
    for (int i = 0; i < 31; ++i) {
        groups.push_back(FourSlots());
    }
    groups[2]->SetFlag(InstFlag::GroupStart);
    FormRuns();
    EXPECT_TRUE(groups[2]->GroupHasStartMark());
    EXPECT_FALSE(groups[30]->GroupHasStartMark());
}

TEST_F(RunFormationTest, QueueEntriesLeftAtARunEndArePoppedThere) {
    ScInst* address = Reg();
    ScInst* read = Op(IrOp::LdsRead64, "x", {{address}});
    read->SetOperandNumKind(0, 900, OperandKind::LdsQueue);
    ScInst* producer = Group({read});
    // The next run starts with a move that pops the entry and an addition that reads it.
    ScInst* pop = Op(IrOp::Mov, "x", {{read, Swizzle::Broadcast(0)}});
    ScInst* boundary = Group({pop, Add("y")});
    boundary->SetFlag(InstFlag::GroupStart);
    FormRuns();
    EXPECT_EQ(Before(pop), producer);
    EXPECT_TRUE(boundary->next->GroupHasStartMark());
    EXPECT_FALSE(pop->HasFlag(InstFlag::ChainedToNext));

    // A reader that is no move gets a pop move of its own at the end of the run before it.
    ScInst* read2 = Op(IrOp::LdsRead64, "x", {{address}});
    read2->SetOperandNumKind(0, 901, OperandKind::LdsQueue);
    Group({read2});
    ScInst* reader = Op(IrOp::AddF32, "xy", {{read2, Swizzle::Broadcast(0)}, {value}});
    ScInst* other = Add("z");
    ScInst* second = Group({reader, other});
    second->SetFlag(InstFlag::GroupStart);
    cfg.InitRegNumbering();
    EXPECT_EQ(FormRuns(), 1);
    ScInst* copy = reader->GetOperandDef(1);
    ASSERT_NE(copy, read2);
    EXPECT_TRUE(copy->Is(IrOp::Mov));
    EXPECT_EQ(copy->GetOperandDef(1), read2);
    EXPECT_EQ(copy->writeMask, WriteMask("x"));
    EXPECT_EQ(Before(copy), read2);
    EXPECT_TRUE(reader->GroupHasStartMark());
}

// The trial of whether a reader's group can still issue once its read of the queue goes through a pop move leaves
// the group's marks as they were: a group inside the next run does not begin a run (and a clause) of its own.
TEST_F(RunFormationTest, AReaderInsideTheNextRunStaysInsideIt) {
    ScInst* address = Reg();
    ScInst* read = Op(IrOp::LdsRead64, "x", {{address}});
    read->SetOperandNumKind(0, 900, OperandKind::LdsQueue);
    Group({read});
    ScInst* boundary = FourSlots();
    boundary->SetFlag(InstFlag::GroupStart);
    // The second group of the next run reads the entry, and the result of the group before it.
    ScInst* sum = boundary->next;
    ScInst* reader = Op(IrOp::AddF32, "x", {{read, Swizzle::Broadcast(0)}, {value}});
    ScInst* follower = Op(IrOp::AddF32, "y", {{sum}, {value}});
    ScInst* inside = Group({reader, follower});
    ScInst* later = FourSlots();
    cfg.InitRegNumbering();
    FormRuns();
    ScInst* copy = reader->GetOperandDef(1);
    ASSERT_NE(copy, read);
    EXPECT_TRUE(copy->Is(IrOp::Mov));
    EXPECT_EQ(Before(copy), read);
    EXPECT_TRUE(boundary->GroupHasStartMark());
    EXPECT_FALSE(inside->GroupHasStartMark());
    EXPECT_FALSE(reader->HasFlag(InstFlag::GroupStart) || follower->HasFlag(InstFlag::GroupStart));
    EXPECT_FALSE(later->GroupHasStartMark());
    EXPECT_EQ(reader->GroupFirst(), inside);
}

// A group reads the head of the queue and takes it off once it has run: the pops moved to a run's end keep one group
// for each entry, in the order the entries came, whatever the groups they came from could issue together.
TEST_F(RunFormationTest, PopsMovedToARunEndKeepAGroupForEachEntry) {
    ScInst* address = Reg();
    ScInst* single = Op(IrOp::LdsRead, "x", {{address}});
    single->SetOperandNumKind(0, 900, OperandKind::LdsQueue);
    ScInst* pair = Op(IrOp::LdsReadPair, "xy", {{address}, {address}});
    pair->SetOperandNumKind(0, 901, OperandKind::LdsQueue);
    Group({single});
    ScInst* last = Group({pair});
    // The next run reads the single entry in its first group and both channels of the pair in its second.
    ScInst* first = Op(IrOp::Mov, "z", {{single, Swizzle::Broadcast(0)}});
    Group({first, Add("x")})->SetFlag(InstFlag::GroupStart);
    ScInst* pairX = Op(IrOp::Mov, "y", {{pair, Swizzle::Broadcast(0)}});
    ScInst* pairY = Op(IrOp::Mov, "z", {{pair, Swizzle::Broadcast(1)}});
    Group({pairX, pairY, Add("x")});
    FormRuns();
    EXPECT_EQ(Before(first), last);
    EXPECT_EQ(Before(pairX), first);
    EXPECT_EQ(Before(pairY), pairX);
    EXPECT_FALSE(first->HasFlag(InstFlag::ChainedToNext));
    EXPECT_TRUE(pairX->HasFlag(InstFlag::ChainedToNext));
    EXPECT_FALSE(pairY->HasFlag(InstFlag::ChainedToNext));
    EXPECT_FALSE(pairX->GroupHasStartMark());
}

TEST_F(RunFormationTest, ANewRunLoadsTheIndexRegisterAgain) {
    ScInst* load = Op(IrOp::ExclusiveMovF32, "x", {{value}});
    load->SetOperandNumKind(0, 0, OperandKind::AddressReg);
    ScInst* index = Op(IrOp::Project, "x", {{load}});
    index->SetOperandNumKind(0, 0, OperandKind::AddressReg);
    Group({load});
    ScInst* early = Op(IrOp::AddF32, "x", {{index}, {value}});
    Group({index, early});
    // Read again in a later run, twice.
    ScInst* late = Op(IrOp::AddF32, "x", {{index}, {value}});
    ScInst* cut = Group({late});
    cut->SetFlag(InstFlag::GroupStart);
    ScInst* later = Op(IrOp::AddF32, "y", {{index}, {value}});
    Group({later});
    FormRuns();
    EXPECT_EQ(early->GetOperandDef(1), index);
    ScInst* lateIndex = late->GetOperandDef(1);
    ASSERT_NE(lateIndex, index);
    EXPECT_TRUE(lateIndex->Is(IrOp::Project));
    ScInst* reload = lateIndex->GetOperandDef(1);
    ASSERT_NE(reload, load);
    EXPECT_TRUE(reload->Is(IrOp::ExclusiveMovF32));
    EXPECT_EQ(reload->GetOperandDef(1), value);
    // The reload opens the run in the reading group.
    EXPECT_TRUE(reload->HasFlag(InstFlag::GroupStart));
    EXPECT_FALSE(late->HasFlag(InstFlag::GroupStart));
    EXPECT_TRUE(ScInst::GroupContains(late, reload));
    EXPECT_EQ(ScInst::LastOfTiedRun(reload), lateIndex);
    // The second reader in the run reads the reloaded register.
    EXPECT_EQ(later->GetOperandDef(1)->GetOperandDef(1), reload);
    EXPECT_EQ(ScInst::FindLaterChannelWriter(reload, reload->DstNumber(), 0), reload);
    EXPECT_EQ(ScInst::FindLaterChannelWriter(reload, reload->DstNumber(), 1), nullptr);
}

// A group that already holds an instruction of the kind that loads takes the reload after it, keeping its start.
TEST_F(RunFormationTest, AReloadJoinsAGroupThatLeadsWithALoadingInstruction) {
    ScInst* load = Op(IrOp::ExclusiveMovF32, "x", {{value}});
    load->SetOperandNumKind(0, 0, OperandKind::AddressReg);
    ScInst* index = Op(IrOp::Project, "x", {{load}});
    index->SetOperandNumKind(0, 0, OperandKind::AddressReg);
    Group({load});
    Group({index});
    ScInst* leader = Op(IrOp::ExclusiveMovF32, "y", {{value}});
    ScInst* late = Op(IrOp::AddF32, "x", {{index}, {value}});
    Group({leader, late})->SetFlag(InstFlag::GroupStart);
    FormRuns();
    ScInst* lateIndex = late->GetOperandDef(1);
    ASSERT_NE(lateIndex, index);
    ScInst* reload = lateIndex->GetOperandDef(1);
    ASSERT_NE(reload, load);
    EXPECT_EQ(leader->next, reload);
    EXPECT_TRUE(leader->HasFlag(InstFlag::GroupStart));
    EXPECT_FALSE(reload->HasFlag(InstFlag::GroupStart));
    EXPECT_TRUE(ScInst::GroupContains(late, reload));
    EXPECT_TRUE(ScInst::GroupContains(late, lateIndex));
}

TEST_F(RunFormationTest, AClauseTemporaryReadInTheNextRunGetsANumberOfItsOwn) {
    ScInst* temp = Add("x");
    ScInst* kept = Add("y");
    Group({temp, kept});
    ScInst* inRun = Op(IrOp::MulF32, "x", {{kept, Swizzle::Broadcast(1)}, {value}});
    Group({inRun});
    ScInst* next = Op(IrOp::MulF32, "x", {{temp, Swizzle::Broadcast(0)}, {value}});
    Group({next})->SetFlag(InstFlag::GroupStart);
    cfg.InitRegNumbering();
    cfg.NumberAllocationCandidates(false);
    const int32_t old = temp->DstNumber();
    cfg.numberClass[static_cast<size_t>(old)] = 2;
    cfg.numberClass[static_cast<size_t>(kept->DstNumber())] = 2;
    const int32_t keptNumber = kept->DstNumber();
    EXPECT_EQ(FormRuns(), 1);
    EXPECT_NE(temp->DstNumber(), old);
    EXPECT_EQ(cfg.numberClass[static_cast<size_t>(temp->DstNumber())], 0);
    EXPECT_EQ(kept->DstNumber(), keptNumber);  // Read in its own run only.
}

TEST_F(RunFormationTest, ANewRunSetsUpItsOwnConstantCacheReads) {
    ScInst* bank = ScInst::Create(IrOp::DeclareResource, compiler);
    bank->SetOperandNumKind(0, 1, OperandKind::ConstCacheBank);
    bank->dstIndex = 8;
    ScInst* read = Op(IrOp::Project, "xyzw", {{bank}});
    read->SetOperandNumKind(0, 0, OperandKind::ConstCache);
    read->dstIndex = 10;
    Group({bank});
    Group({read});
    ScInst* early = Op(IrOp::AddF32, "x", {{read}, {value}});
    Group({early});
    ScInst* late = Op(IrOp::AddF32, "x", {{read}, {value}});
    ScInst* lateAgain = Op(IrOp::AddF32, "y", {{read}, {value}});
    ScInst* cut = Group({late, lateAgain});
    cut->SetFlag(InstFlag::GroupStart);
    // A run whose bank set-up nothing reads loses it.
    ScInst* unused = bank->Clone();
    ScInst* last = Group({unused});
    last->SetFlag(InstFlag::GroupStart);
    Group({Add("x")});
    FormRuns();
    EXPECT_EQ(early->GetOperandDef(1), read);
    ScInst* lateRead = late->GetOperandDef(1);
    ASSERT_NE(lateRead, read);
    EXPECT_EQ(lateAgain->GetOperandDef(1), lateRead);  // One read a line of a run.
    EXPECT_EQ(lateRead->dstIndex, 10);
    ScInst* lateBank = lateRead->GetOperandDef(1);
    ASSERT_NE(lateBank, bank);
    EXPECT_EQ(lateBank->DstNumber(), 1);
    // The set-up and the read open the run, in that order.
    EXPECT_TRUE(lateBank->HasFlag(InstFlag::GroupStart));
    EXPECT_EQ(lateBank->next, lateRead);
    EXPECT_EQ(lateRead->next, late);
    EXPECT_FALSE(late->GroupHasStartMark());
    EXPECT_TRUE(bank->IsLinked());
    EXPECT_FALSE(unused->IsLinked());
}

TEST(VliwCountQueueReads, EachChannelOfAGroupPopsOneEntry) {
    test::RunningCompile compile(5);
    ScCompiler& compiler = compile.compiler;
    ScInst* reader = ScInst::Create(IrOp::AddF32, &compiler);
    reader->srcCount = 2;
    reader->SetSrcSwizzle(1, Swizzle{0, 0, 1, 4});
    reader->SetSrcSwizzle(2, Swizzle{1, 2, 4, 4});
    int32_t pending = 3;
    std::array<int, 4> counters{};
    VliwCountQueueReads(pending, counters, *reader, 1);
    EXPECT_EQ(pending, 1);
    VliwCountQueueReads(pending, counters, *reader, 2);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(counters, (std::array<int, 4>{1, 2, 1, 0}));
}

}  // namespace
}  // namespace yub::sc

// Slot counting, forwarded reads, full runs and redundant moves of the VLIW groups, on groups laid out by hand.

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/regalloc/group_forwarding.h"
#include "compiler/vliw/target/vliw_target.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class GroupForwardingTest : public testing::Test, public VliwFixture {
protected:
    GroupForwardingTest() : cfg(compiler->GetCfg()) { block = OneBlockProgram(); }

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
    ScInst* Add(WriteMask mask, ScInst* a, ScInst* b, Swizzle sa = kIdentitySwizzle, Swizzle sb = kIdentitySwizzle) {
        return Op(IrOp::AddF32, mask, {{a, sa}, {b, sb}});
    }
    int32_t Slots(ScInst* group) { return VliwGroupSlotCount(*compiler, group, true); }

    ScCfg& cfg;
    ScBlock* block;
};

TEST_F(GroupForwardingTest, LiteralsShareSlotsAndInlineConstantsTakeNone) {
    ScInst* r = Reg();
    // Three one-channel instructions and two distinct literals: one slot for the pair.
    ScInst* two = FloatLiteral(2.0f);
    ScInst* three = FloatLiteral(3.0f);
    EXPECT_EQ(Slots(Group({Add("x", r, two), Add("y", r, three), Add("z", r, two)})), 3 + 1);

    struct Case {
        float value;
        int32_t literalSlots;
    };
    const Case cases[] = {{1.0f, 0}, {0.5f, 0}, {0.0f, 0}, {-0.0f, 0}, {-1.0f, 0}, {-0.5f, 0}, {7.0f, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Slots(Group({Add("x", r, FloatLiteral(c.value))})), 1 + c.literalSlots) << c.value;
    }
    // Five distinct literals count as four: two slots.
    ScInst* five =
        Group({Add("x", r, FloatLiteral(2.0f)), Add("y", r, FloatLiteral(3.0f)), Add("z", r, FloatLiteral(4.0f)),
               Add("w", r, FloatLiteral(5.0f)), Add("x", r, FloatLiteral(6.0f))});
    EXPECT_EQ(Slots(five), 5 + 2);
    // Integer operations know 0, 1 and -1 as inline constants.
    ScInst* integer = Group({Op(IrOp::AddI32, "x", {{r}, {Literal(0xFFFFFFFFu, LiteralType::Int)}}),
                             Op(IrOp::AddI32, "y", {{r}, {Literal(9, LiteralType::Int)}})});
    EXPECT_EQ(Slots(integer), 2 + 1);
}

TEST_F(GroupForwardingTest, WideOperationsTakeTheirSlots) {
    ScInst* r = Reg();
    EXPECT_EQ(VliwInstSlotCount(*compiler, *Op(IrOp::MulF64, "xyzw", {{r}, {r}})), 4);
    EXPECT_EQ(VliwInstSlotCount(*compiler, *Add("xyz", r, r)), 3);
    ScInst* low = Op(IrOp::CountBits64, "xy", {{r}});
    EXPECT_EQ(VliwInstSlotCount(*compiler, *low), 2);
    low->writeMask = WriteMask("x_z_");
    EXPECT_EQ(VliwInstSlotCount(*compiler, *low), 4);
    // Pseudo members and those outside the ALU take none.
    ScInst* pseudo = Add("x", r, r);
    pseudo->SetFlag(InstFlag::Pseudo);
    EXPECT_EQ(Slots(Group({pseudo, Add("y", r, r)})), 1);
}

// A target of the same tables that does not count in slots.
class VectorSlotTarget final : public VliwTarget {
public:
    explicit VectorSlotTarget(ScCompiler& compiler) : VliwTarget(compiler, false) {}
    bool IsVliwSlotModel() const override { return false; }
};

TEST_F(GroupForwardingTest, OperationsOfTheScalarSlotTakeOneSlotOnlyWhereTheTargetCountsInSlots) {
    ScInst* r = Reg();
    const VectorSlotTarget vectorSlots(*compiler);
    const struct {
        IrOp op;
        WriteMask mask;
        int32_t slots, vectorSlotCount;
    } cases[] = {
        {IrOp::RcpF32, "x", 1, 3},   {IrOp::RcpF32, "w", 1, 4},   {IrOp::SqrtF32, "z", 1, 3},
        {IrOp::MulLoI32, "x", 1, 4}, {IrOp::MulHiU32, "y", 1, 4}, {IrOp::AddF32, "xyz", 3, 3},
    };
    for (const auto& c : cases) {
        const ScInst* inst = Op(c.op, c.mask, {{r}, {r}});
        ASSERT_EQ(VliwRowOf(*inst).Has(VliwRowFlag::ScalarSlotOnly), c.slots != c.vectorSlotCount)
            << ToUnderlying(c.op);
        EXPECT_EQ(VliwInstSlotCount(*compiler, *inst), c.slots) << ToUnderlying(c.op);
        EXPECT_EQ(VliwInstSlotCount(vectorSlots, *inst), c.vectorSlotCount) << ToUnderlying(c.op);
    }
}

// A target of the same tables on which an addition takes two slots more than its channels.
class ExtraSlotTarget final : public VliwTarget {
public:
    explicit ExtraSlotTarget(ScCompiler& compiler) : VliwTarget(compiler, false) {}
    bool NeedsExtraSlots(const ScInst& inst) const override { return inst.Is(IrOp::AddF32); }
};

TEST_F(GroupForwardingTest, AnInstructionTheTargetGivesExtraSlotsTakesTwoMore) {
    ScInst* r = Reg();
    const ExtraSlotTarget extraSlots(*compiler);
    EXPECT_EQ(VliwInstSlotCount(extraSlots, *Add("xy", r, r)), 2 + 2);
    EXPECT_EQ(VliwInstSlotCount(extraSlots, *Op(IrOp::MulF64, "xyzw", {{r}, {r}})), 4);
    EXPECT_EQ(VliwInstSlotCount(*compiler, *Add("xy", r, r)), 2);
}

TEST_F(GroupForwardingTest, ReadsOfOneResultOfTheGroupBeforeAreForwarded) {
    ScInst* r = Reg();
    ScInst* a = Add("x", r, r);
    ScInst* b = Add("y", r, r);
    ScInst* tied = Add("z", r, r);
    tied->SetTiedDef(a, false);
    Group({a, b, tied});
    ScInst* split = Op(IrOp::MulF32, "x", {{a, Swizzle{0, 4, 4, 4}}, {b, Swizzle{1, 4, 4, 4}}});
    ScInst* pair = Op(IrOp::MulF32, "x", {{b, Swizzle{1, 4, 4, 4}}, {r}});
    // x from a and z from the partial write that continues a.
    ScInst* both = Op(IrOp::MulF32, "x_z_", {{tied}, {r}});
    ScInst* second = Group({split, pair, both});
    Target().MarkForwardedSources(*second, cfg);
    EXPECT_TRUE(split->Src(1).forwarded);
    EXPECT_TRUE(split->Src(2).forwarded);
    EXPECT_TRUE(pair->Src(1).forwarded);
    EXPECT_FALSE(pair->Src(2).forwarded);  // r is in no group.
    EXPECT_TRUE(both->Src(1).forwarded);
    EXPECT_TRUE(second->GroupHasForwardedReads());
    // Each forwarding reader costs a slot where forwarded reads are counted.
    EXPECT_EQ(VliwGroupSlotCount(*compiler, second, true), 4 + 3);
    EXPECT_EQ(VliwGroupSlotCount(*compiler, second, false), 4);

    // A source whose channels come from a and b, distinct and untied, is not marked; from a and the one tied to it is.
    ScInst* across = Op(IrOp::FractF32, "xy", {{r}});
    ScInst* x = Add("x", r, r);
    ScInst* y = Add("y", r, r);
    Group({x, y});
    ScInst* gather = Op(IrOp::Mov, "y", {{y, Swizzle{4, 1, 4, 4}}});
    gather->SetTiedDef(x, false);
    gather->ClearFlag(InstFlag::Linked);  // A copy that coalescing took out: the read goes through it.
    across->SetOperandDef(1, gather);
    across->SetSrcSwizzle(1, Swizzle{0, 1, 4, 4});
    Group({across});
    Target().MarkForwardedSources(*across, cfg);
    EXPECT_FALSE(across->Src(1).forwarded);
    EXPECT_FALSE(across->HasFlag(InstFlag::ForwardedReads));

    // A group that starts a run reads nothing forwarded.
    ScInst* reader = Op(IrOp::FractF32, "x", {{y, Swizzle{1, 4, 4, 4}}});
    Group({reader});
    reader->SetFlag(InstFlag::GroupStart);
    Target().MarkForwardedSources(*reader, cfg);
    EXPECT_FALSE(reader->Src(1).forwarded);
}

TEST_F(GroupForwardingTest, ForwardedReadsBecomeCopiesBeforeTheGroup) {
    ScInst* r = Reg();
    ScInst* a = Add("xy", r, r);
    Group({a});
    ScInst* first = Op(IrOp::MulF32, "x", {{a, Swizzle{1, 4, 4, 4}}, {r}});
    ScInst* second = Op(IrOp::MulF32, "y", {{a, Swizzle{4, 1, 4, 4}}, {r}});
    Group({first, second});
    first->SetFlag(InstFlag::GroupStart);
    Target().MarkForwardedSources(*first, cfg);
    EXPECT_FALSE(first->Src(1).forwarded);  // The run starts here.
    first->ClearFlag(InstFlag::GroupStart);
    Target().MarkForwardedSources(*first, cfg);
    ASSERT_TRUE(first->Src(1).forwarded && second->Src(1).forwarded);
    first->SetFlag(InstFlag::GroupStart);

    VliwMaterializeForwardedReads(first, *compiler);
    // One copy of channel y serves both readers; it takes the run start and forms a group of its own.
    ScInst* copy = first->prev;
    ASSERT_TRUE(copy->Is(IrOp::Mov));
    EXPECT_EQ(copy->GetOperandDef(1), a);
    EXPECT_EQ(copy->writeMask, WriteMask("_y__"));
    EXPECT_EQ(copy->DstNumber(), a->DstNumber());
    EXPECT_EQ(first->GetOperandDef(1), copy);
    EXPECT_EQ(second->GetOperandDef(1), copy);
    EXPECT_TRUE(copy->HasFlag(InstFlag::GroupStart));
    EXPECT_FALSE(first->HasFlag(InstFlag::GroupStart));
    EXPECT_TRUE(copy->HasFlag(InstFlag::ForwardCopyGroup));
    EXPECT_FALSE(copy->HasFlag(InstFlag::ChainedToNext));
    EXPECT_EQ(cfg.forwardCopyCount, 1);
}

// Readers of a fetched value want the channels that they name: a second reader whose channels an earlier copy holds in
// part gets a copy of the rest only, since two writes of one register channel cannot share a group.
TEST_F(GroupForwardingTest, ACopyWritesOnlyTheChannelsThatNoEarlierCopyWrites) {
    ScInst* r = Reg();
    ScInst* fetched = Op(IrOp::LoadIndexed, "xyzw", {{r}, {r, Swizzle{0, 4, 4, 4}}});
    ASSERT_TRUE(fetched->HasOpFlag(OpFlag::Fetch));
    Group({fetched});
    ScInst* first = Op(IrOp::MulF32, "xy", {{fetched, Swizzle{0, 1, 4, 4}}, {r}});
    ScInst* second = Op(IrOp::MulF32, "zw", {{fetched, Swizzle{4, 4, 1, 3}}, {r}});
    ScInst* group = Group({first, second});
    for (ScInst* reader : {first, second}) {
        reader->SetFlag(InstFlag::ForwardedReads);
        reader->SetSrcForwarded(1);
    }

    VliwMaterializeForwardedReads(group, *compiler);
    std::vector<ScInst*> copies;
    for (ScInst* inst = fetched->next; inst != group; inst = inst->next) {
        copies.push_back(inst);
    }
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0]->writeMask, WriteMask("xy__"));
    EXPECT_EQ(copies[1]->writeMask, WriteMask("___w"));
    for (ScInst* copy : copies) {
        EXPECT_EQ(copy->GetOperandDef(1), fetched);
        EXPECT_EQ(copy->DstNumber(), fetched->DstNumber());
    }
    EXPECT_EQ(first->GetOperandDef(1), copies[0]);
    EXPECT_EQ(second->GetOperandDef(1), fetched);  // Its register, which the two copies fill.
}

// Forwarded reads of channels that the definition continues from an earlier one get a copy of each definition, in one
// group, whichever reader comes first: a copy made for a reader of fewer channels does not cover the others, and one
// copy of the later definition serves both readers.
class ContinuedChannelsTest : public GroupForwardingTest, public testing::WithParamInterface<bool> {};

TEST_P(ContinuedChannelsTest, ForwardedReadsCopyEachDefinition) {
    const bool narrowFirst = GetParam();
    ScInst* r = Reg();
    ScInst* early = Add("z", r, r);
    ScInst* later = Add("y", r, r);
    later->SetTiedDef(early, false);
    Group({early, later});
    ScInst* both = Op(IrOp::MulF32, "_yz_", {{later, Swizzle{4, 1, 2, 4}}, {r}});
    ScInst* one = Op(IrOp::MulF32, "y", {{later, Swizzle{4, 1, 4, 4}}, {r}});
    ScInst* group = narrowFirst ? Group({one, both}) : Group({both, one});
    for (ScInst* reader : {both, one}) {
        reader->SetFlag(InstFlag::ForwardedReads);
        reader->SetSrcForwarded(1);
    }

    VliwMaterializeForwardedReads(group, *compiler);
    std::vector<ScInst*> copies;
    for (ScInst* inst = early->next->next; inst != group; inst = inst->next) {
        copies.push_back(inst);
    }
    ASSERT_EQ(copies.size(), 2u);
    ScInst* ofEarly = copies[0]->GetOperandDef(1) == early ? copies[0] : copies[1];
    ScInst* ofLater = ofEarly == copies[0] ? copies[1] : copies[0];
    ASSERT_TRUE(ofEarly->Is(IrOp::Mov) && ofLater->Is(IrOp::Mov));
    EXPECT_EQ(ofEarly->GetOperandDef(1), early);
    EXPECT_EQ(ofEarly->writeMask, WriteMask("__z_"));
    EXPECT_EQ(ofLater->GetOperandDef(1), later);
    EXPECT_EQ(ofLater->writeMask, WriteMask("_y__"));
    // The reader of both channels reads the later definition, through which its z comes from the register of the
    // earlier one, which the copy wrote again: the two need not share a register.
    EXPECT_EQ(both->GetOperandDef(1), later);
    int channel = 2;
    EXPECT_EQ(ScInst::FindDefThroughCopies(both->GetOperandDef(1), channel), early);
    EXPECT_EQ(one->GetOperandDef(1), ofLater);
    EXPECT_TRUE(copies[0]->HasFlag(InstFlag::ChainedToNext));
    EXPECT_FALSE(copies[1]->HasFlag(InstFlag::ChainedToNext));
    EXPECT_TRUE(copies[0]->HasFlag(InstFlag::ForwardCopyGroup) && copies[1]->HasFlag(InstFlag::ForwardCopyGroup));
    EXPECT_EQ(cfg.forwardCopyCount, 2);
}

INSTANTIATE_TEST_SUITE_P(ReaderOrder, ContinuedChannelsTest, testing::Bool());

// A reader of the channels that a definition continues from an earlier one, and none of its own, gets copies of the
// earlier one only: a copy of the channel it does not read would write that channel beside another reader's copy.
TEST_F(GroupForwardingTest, NoCopyOfAChannelThatTheReaderDoesNotRead) {
    ScInst* r = Reg();
    ScInst* early = Add("xyz", r, r);
    ScInst* later = Add("w", r, r);
    later->SetTiedDef(early, false);
    ScInst* other = Add("w", r, r);
    Group({early, later});
    ScInst* three = Op(IrOp::MulF32, "xyz", {{later, Swizzle{0, 1, 2, 4}}, {r}});
    ScInst* one = Op(IrOp::MulF32, "w", {{other, Swizzle{4, 4, 4, 3}}, {r}});
    ScInst* group = Group({three, one});
    for (ScInst* reader : {three, one}) {
        reader->SetFlag(InstFlag::ForwardedReads);
        reader->SetSrcForwarded(1);
    }

    VliwMaterializeForwardedReads(group, *compiler);
    std::vector<ScInst*> copies;
    for (ScInst* inst = later->next; inst != group; inst = inst->next) {
        copies.push_back(inst);
    }
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0]->GetOperandDef(1), early);
    EXPECT_EQ(copies[0]->writeMask, WriteMask("xyz_"));
    EXPECT_EQ(copies[1]->GetOperandDef(1), other);
    EXPECT_EQ(copies[1]->writeMask, WriteMask("___w"));
    EXPECT_EQ(three->GetOperandDef(1), later);  // Its register, which the copy of the earlier one fills.
    EXPECT_EQ(one->GetOperandDef(1), copies[1]);
}

TEST_F(GroupForwardingTest, RunsAreFullAt128Instructions) {
    ScInst* r = Reg();
    std::vector<ScInst*> insts;
    for (int i = 0; i < 130; ++i) {
        insts.push_back(Group({Add("x", r, r)}));
    }
    insts[0]->SetFlag(InstFlag::GroupStart);
    // From insts[k] back to the run start, k + 1 instructions are counted, the marked one excluded.
    EXPECT_FALSE(Target().IsRunFull(*insts[127]));
    EXPECT_TRUE(Target().IsRunFull(*insts[128]));
    insts[60]->SetFlag(InstFlag::GroupStart);
    EXPECT_FALSE(Target().IsRunFull(*insts[128]));
    // Without a mark, the walk stops at the block's start.
    insts[0]->ClearFlag(InstFlag::GroupStart);
    insts[60]->ClearFlag(InstFlag::GroupStart);
    EXPECT_TRUE(Target().IsRunFull(*insts[129]));
    EXPECT_FALSE(Target().IsRunFull(*insts[126]));
}

TEST_F(GroupForwardingTest, AMoveIsRedundantWhereItsSourceHasItsRegister) {
    ScInst* a = Add("xy", Reg(), Reg());
    ScInst* move = Op(IrOp::Mov, "xy", {{a}});
    Group({a});
    Group({move});
    cfg.flags.Set(CfgFlag::RegistersAssigned);
    cfg.numberReg =
        cfg.arena.NewArray<int32_t>(static_cast<size_t>(std::max(a->DstNumber(), move->DstNumber())) + 1, -1);
    cfg.numberReg[static_cast<size_t>(a->DstNumber())] = 3;
    cfg.numberReg[static_cast<size_t>(move->DstNumber())] = 3;
    EXPECT_TRUE(Target().IsRedundantMove(*move, cfg));
    cfg.numberReg[static_cast<size_t>(move->DstNumber())] = 4;
    EXPECT_FALSE(Target().IsRedundantMove(*move, cfg));
    cfg.numberReg[static_cast<size_t>(move->DstNumber())] = 3;
    move->SetSrcNegate(1, true);
    EXPECT_FALSE(Target().IsRedundantMove(*move, cfg));
}

// A move that the next group reads directly costs that group a register read once coalescing takes it out: there
// channel z reads the move's result and three registers, which the port of z can read only while the move's result is
// forwarded.
TEST_F(GroupForwardingTest, TakingOutAForwardedMoveNeedsAReadPortInTheNextGroup) {
    const Swizzle zs = Swizzle::Broadcast(kChannelZ);
    ScInst* a = Reg();
    ScInst* b = Reg();
    ScInst* c = Reg();
    struct Case {
        ScInst* secondOfY;
        bool startsClause;
        bool fits;
    };
    const Case cases[] = {{c, false, false}, {b, false, true}, {c, true, true}};
    for (const Case& k : cases) {
        ScInst* move = Op(IrOp::Mov, "zw", {{Reg()}});
        ScInst* other = Add("x", a, a);
        Group({move, other});
        ScInst* reader = Group({Add("x", move, a, zs, zs), Add("y", b, k.secondOfY, zs, zs)});
        // A group that starts a clause reads nothing directly: taking the move out changes none of its reads.
        reader->SetFlag(InstFlag::GroupStart, k.startsClause);
        EXPECT_EQ(Checker().ReadsFitWithoutForwarding(*reader, *move), k.fits) << k.startsClause;
        EXPECT_TRUE(Checker().ReadsFitWithoutForwarding(*reader, *other));
    }
}

}  // namespace
}  // namespace yub::sc

/*
 * Checks the copy forwarding pass on small programs whose values already sit in fixed scalar and
 * vector registers. A test emits a few instructions through a shared fixture, runs
 * ForwardRegisterCopies over the function, then looks at the operands that later readers name and,
 * in most cases, at whether the moves are still there. An instruction whose Block() is null has
 * been removed. Since several definitions can write one register, the checks compare operands,
 * which tell the definitions apart, and not register numbers.
 */
#include <gtest/gtest.h>

#include "compiler/core/debug_info_tracker.h"
#include "compiler/mcpasses/cleanup/copy_forwarding.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

McDst Sgpr(int32_t n) {
    return McDst::Fixed(McOperandKind::ScalarReg, n, 4);
}

McDst Vgpr(int32_t n) {
    return McDst::Fixed(McOperandKind::VectorReg, n, 4);
}

// Builds instructions at the program's builder. Read marks what it emits and Move does not, so a
// test uses Read for the consumers it inspects afterwards and Move for the copies the pass may
// delete. The inputs must stay declared below p, because their initialisers call it and members
// are initialised in order of declaration.
struct Physical {
    McInst* Move(McOp opcode, const McDst& dst, const McValue& src) { return p.b.EmitInst(opcode, {dst}, {src}); }
    McInst* Read(McOp opcode, const McDst& dst, std::initializer_list<McValue> srcs) {
        McInst* reader = p.b.EmitInst(opcode, {dst}, std::span(srcs.begin(), srcs.size()));
        p.func.MarkInst(reader);
        return reader;
    }

    test::McProgram p;
    McValue v1 = p.Input(Vgpr(1));
    McValue v3 = p.Input(Vgpr(3));
    McValue s3 = p.Input(Sgpr(3));
};

TEST(CopyForwarding, ASelfCopyGoesOnlyWhereTheRegisterWasWrittenInTheStretch) {
    Physical x;
    // s3 arrives as an input and nothing in the stretch writes it, so this self copy has to stay.
    // The one on s5 follows a load of 7 into s5, so it goes and the reader takes the load's
    // result.
    McInst* firstSelf = x.Move(McOp::SMovB32, Sgpr(3), x.s3);
    McInst* load = x.Move(McOp::SMovB32, Sgpr(5), 7u);
    McInst* self = x.Move(McOp::SMovB32, Sgpr(5), McValue(load));
    const McInst* reader = x.Read(McOp::SAddU32, Sgpr(6), {McValue(self), McValue(firstSelf)});

    EXPECT_GE(ForwardRegisterCopies(x.p.func), 1u);
    EXPECT_FALSE(self->Block());
    EXPECT_TRUE(firstSelf->Block());
    EXPECT_EQ(reader->GetSrc(0), load->GetDst());
    EXPECT_EQ(VerifyMc(x.p.func), "");
}

// The second load of a constant goes when the first was read; the first goes when nothing read it.
TEST(CopyForwarding, RepeatedConstantsAndUnreadMoves) {
    for (const bool readBetween : {true, false}) {
        Physical x;
        McInst* first = x.Move(McOp::SMovB32, Sgpr(5), 7u);
        if (readBetween) {
            x.Read(McOp::SAddU32, Sgpr(6), {McValue(first), 1u});
        }
        McInst* second = x.Move(McOp::SMovB32, Sgpr(5), 7u);
        const McInst* reader = x.Read(McOp::SAddU32, Sgpr(7), {McValue(second), 2u});
        ForwardRegisterCopies(x.p.func);
        EXPECT_EQ(first->Block() != nullptr, readBetween);
        EXPECT_EQ(second->Block() != nullptr, !readBetween);
        // Both moves write 7 to s5, so only the operand shows which one the reader depends on.
        EXPECT_EQ(reader->GetSrc(0), (readBetween ? first : second)->GetDst());
        EXPECT_EQ(VerifyMc(x.p.func), "");
    }
}

TEST(CopyForwarding, AMergeOfAnOverwrittenMoveReadsAnUndefinedValue) {
    Physical x;
    McInst* unread = x.Move(McOp::VMovB32, Vgpr(5), x.v3);
    // The merge names v5 but does not count as a real read. The next move overwrites v5, so the
    // first move goes, and the merge's source needs another definition in its place.
    McInst* merge = x.p.b.EmitInst(McOp::Merge, {Vgpr(5)}, {McValue(unread)});
    x.Move(McOp::VMovB32, Vgpr(5), x.v1);
    EXPECT_GE(ForwardRegisterCopies(x.p.func), 1u);
    EXPECT_FALSE(unread->Block());
    ASSERT_TRUE(merge->SrcDef(0));
    EXPECT_TRUE(merge->SrcDef(0)->Is(McOp::Undefined));
}

// A copy is read through its source while that keeps its value, and only by readers of the active lanes.
TEST(CopyForwarding, ReadersOfACopyReadItsSource) {
    enum class Between { Nothing, SourceRedefined, ExecWritten };
    for (const Between between : {Between::Nothing, Between::SourceRedefined, Between::ExecWritten}) {
        Physical x;
        McInst* copy = x.Move(McOp::VMovB32, Vgpr(5), x.v3);
        if (between == Between::SourceRedefined) {
            // Overwrites v3 while v5 still holds the old value, so the add must go on reading v5.
            x.Read(McOp::VAddF32, Vgpr(3), {x.v1, x.v1});
        } else if (between == Between::ExecWritten) {
            // The copy wrote only the lanes active at that time. After exec changes, v5 and v3 may
            // differ in lanes that have become active.
            x.p.b.EmitInst(McOp::SMovB64, {McDst::Fixed(McOperandKind::Exec)}, {McValue::Imm64(1)});
        }
        const McInst* add = x.Read(McOp::VAddF32, Vgpr(6), {McValue(copy), x.v1});
        // A readlane ignores exec and may pick a lane the copy never wrote, so it reads v5 in all
        // three cases. That also keeps the copy alive.
        const McInst* lane = x.Read(McOp::VReadlaneB32, Sgpr(8), {McValue(copy), 0u});
        ForwardRegisterCopies(x.p.func);
        EXPECT_EQ(add->GetSrc(0) == x.v3.operand, between == Between::Nothing);
        EXPECT_EQ(lane->GetSrc(0), copy->GetDst());
        EXPECT_TRUE(copy->Block());
        EXPECT_EQ(VerifyMc(x.p.func), "");
    }
}

// A stretch runs on into a block that only the one before leads into, unless that block enters a routine; a call
// or a trap forgets every copy.
TEST(CopyForwarding, CopiesAreKnownOnlyWithinTheirStretch) {
    enum class Between { Nothing, Trap, Call, IfHead, SecondWayIn, RoutineEntry };
    const struct {
        Between between;
        bool forwarded;
    } cases[] = {{Between::Nothing, true}, {Between::Trap, false},        {Between::Call, false},
                 {Between::IfHead, true},  {Between::SecondWayIn, false}, {Between::RoutineEntry, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.between));
        Physical x;
        McInst* copy = x.Move(McOp::VMovB32, Vgpr(5), x.v3);
        McBlock* readAt = x.p.body;
        switch (c.between) {
        case Between::Nothing: break;
        case Between::Trap: x.p.b.EmitInst(McOp::STrap, {}, {0u}); break;
        case Between::Call: x.p.b.EmitInst(McOp::Callrtn, {}, {}); break;
        case Between::IfHead:
        case Between::SecondWayIn:
        case Between::RoutineEntry: readAt = x.p.exit; break;
        }
        if (c.between == Between::IfHead) {
            auto* branch = x.p.func.GetArena().New<McIfRegion>(x.p.exit, x.p.exit);
            branch->parent = x.p.main;
            x.p.exit->region = branch;
        } else if (c.between == Between::SecondWayIn) {
            // The new edge reaches the exit from the entry block without passing the copy, so v5
            // need not equal v3 there.
            x.p.entry->AddEdge(x.p.exit);
        } else if (c.between == Between::RoutineEntry) {
            x.p.exit->region = x.p.func.GetArena().New<McRoutine>(x.p.exit, x.p.exit);
        }
        McBuilder at = McBuilder::AtEnd(readAt);
        McInst* add = at.EmitInst(McOp::VAddF32, {Vgpr(6)}, {McValue(copy), x.v1});
        x.p.func.MarkInst(add);
        ForwardRegisterCopies(x.p.func);
        EXPECT_EQ(add->GetSrc(0) == x.v3.operand, c.forwarded);
    }
}

// A move that is no plain copy reads the register it names.
TEST(CopyForwarding, AMoveWithAModifierReadsTheCopyItself) {
    Physical x;
    McInst* copy = x.Move(McOp::VMovB32, Vgpr(5), x.v3);
    McInst* negated = x.Read(McOp::VMovB32, Vgpr(6), {McValue(copy)});
    // With the negation v6 receives the negated value, so this move is an ordinary reader of v5
    // and the copy must remain.
    negated->SetSrcNegated(0, true);
    ForwardRegisterCopies(x.p.func);
    EXPECT_EQ(negated->GetSrc(0), copy->GetDst());
    EXPECT_TRUE(copy->Block());
}

// The mac takes over the mad's debug records.
TEST(CopyForwarding, AMadIntoItsOwnAddendBecomesAMac) {
    Physical x;
    x.p.hwInfo.flags.Set(ShaderFlag::DebugInfo);
    // The layout is created after the debug flag is set, and the tracker taken from it must be
    // enabled for the records below to count.
    x.p.compiler.backEnd.layout = ShaderRegLayout::Create(x.p.compiler);
    ScDebugInfoTracker& tracker = x.p.compiler.GetLayout().debugTracker;
    ASSERT_TRUE(tracker.IsEnabled());
    McValue acc = x.p.Input(Vgpr(2));
    // Computes v2 = v1 * v3 + v2. Destination and addend share a register, which is the form a mac
    // requires. The later mad writes v7 with its addend in v2, so it stays a mad.
    McInst* mad = x.Read(McOp::VMadF32, Vgpr(2), {x.v1, x.v3, acc});
    // The id is saved before the pass replaces the mad. Afterwards the mac is found through the
    // reader's source.
    const auto madId = static_cast<int32_t>(mad->Id());
    tracker.Record(madId, 7, 1, 12);
    const McInst* reader = x.Read(McOp::VAddF32, Vgpr(4), {McValue(mad), x.v1});
    McInst* other = x.Read(McOp::VMadF32, Vgpr(7), {x.v1, x.v3, acc});
    ForwardRegisterCopies(x.p.func);
    ASSERT_TRUE(reader->SrcDef(0));
    const McInst& mac = *reader->SrcDef(0);
    EXPECT_TRUE(mac.Is(McOp::VMacF32));
    EXPECT_EQ(mac.GetSrc(2), acc.operand);
    EXPECT_TRUE(other->Is(McOp::VMadF32) && other->Block());
    const ScDebugRecord* moved = tracker.FindFirst(static_cast<int32_t>(mac.Id()));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (ScDebugRecord{.ilRegister = 7, .channel = 1, .ilPosition = 12}));
    // The records are moved to the mac's id, not duplicated, so the old id has none left.
    EXPECT_FALSE(tracker.HasRecords(madId));
}

}  // namespace
}  // namespace yub::sc

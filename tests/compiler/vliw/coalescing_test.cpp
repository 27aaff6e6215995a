// Coalescing of the VLIW allocation on hand-made blocks: which moves it takes out of the code, where their group
// marks go, and the gather copy of a source whose channels cannot share a register.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class CoalescedProgram : public VliwFixture {
public:
    CoalescedProgram() : cfg(compiler->GetCfg()) { body = OneBlockProgram(); }

    ScInst* Put(ScInst* inst, ScBlock* block = nullptr) {
        (block ? block : body)->AppendInst(inst);
        return inst;
    }
    // A value that an ALU operation computes, so that it is an ordinary member of its group.
    ScInst* Computed() {
        ScInst* source = Put(Reg());
        return Put(Op(IrOp::AddF32, "xyzw", {{source}, {source}}));
    }

    // Liveness, then the target's coalescing over the body, as an allocation attempt runs them.
    RaGraph& Coalesce(bool buildOnly = false) {
        uint32_t highest = 0;
        for (ScBlock* block : cfg.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                highest = std::max(highest, inst->id);
            }
        }
        cfg.InitRegNumbering();
        cfg.numberCount = static_cast<int32_t>(highest) + 1;
        cfg.firstNumber = 0;
        cfg.EnsureRegNumberCapacity(cfg.numberCount);
        cfg.coalescingRoundLimit = 5;
        RaGraph& graph = *arena.New<RaGraph>(cfg, *compiler, arena);
        Target().ComputeLiveness(graph, cfg, false);
        ScBlock* order[] = {body};
        Target().Coalesce(graph, cfg, false, phiMoves, otherMoves, order, buildOnly);
        return graph;
    }
    static uint32_t N(const ScInst* inst) { return static_cast<uint32_t>(inst->DstNumber()); }
    static bool Prefers(RaGraph& graph, uint32_t number, uint32_t partner) {
        return std::ranges::any_of(graph.Node(number).members,
                                   [&](const RaNode* member) { return member->index == partner; });
    }

    ScCfg& cfg;
    ScBlock* body = nullptr;
    Arena arena{*compiler};
    ArenaVector<ScInst*> phiMoves{arena};
    ArenaVector<ScInst*> otherMoves{arena};
};

// A plain move whose source dies goes, into the list of its kind. A move that reorders or modifies its channels, one
// into or out of a shared register, one past the limit of removed moves and every move of a build-only attempt stays
// in the code and is not looked at further; one that must be kept stays and records its source as the preferred
// partner of its destination.
TEST(VliwCoalescingTest, OnlyPlainMovesGo) {
    struct Case {
        const char* name;
        std::function<void(CoalescedProgram&, ScInst* move)> prepare;
        bool removed;
        bool prefers = false;
        bool buildOnly = false;
        bool phiCopy = false;
        bool sharedSource = false;
    };
    const Case cases[] = {
        {"plain", {}, true},
        {"made by phi elimination", [](CoalescedProgram&, ScInst* move) { move->SetFlag(InstFlag::PhiCopy); }, true,
         false, false, true},
        {"reordering", [](CoalescedProgram&, ScInst* move) { move->SetSrcSwizzle(1, "yxzw"); }, false},
        {"negating", [](CoalescedProgram&, ScInst* move) { move->SetSrcNegate(1); }, false},
        {"with an absolute value", [](CoalescedProgram&, ScInst* move) { move->SetSrcAbs(1); }, false},
        {"kept", [](CoalescedProgram&, ScInst* move) { move->SetFlag(InstFlag::KeepCopy); }, false, true},
        {"into a shared register",
         [](CoalescedProgram&, ScInst* move) { move->SetOperandNumKind(0, 2, OperandKind::SharedReg); }, false},
        {"out of a shared register", {}, false, false, false, false, true},
        {"past the limit",
         [](CoalescedProgram& p, ScInst*) { p.cfg.coalescedMoves = p.compiler->Limits().coalescedMoves; }, false},
        {"build only", {}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoalescedProgram p;
        ScInst* source = c.sharedSource ? p.Put(p.OfKind(OperandKind::SharedReg, 2)) : p.Computed();
        ScInst* move = p.Put(p.Op(IrOp::Mov, "xyzw", {{source}}));
        // Not read by the group right after it, which could not spare a read port for its register.
        p.Computed();
        p.Put(p.Op(IrOp::AddF32, "xyzw", {{move}, {move}}));
        if (c.prepare) {
            c.prepare(p, move);
        }
        const int32_t movesBefore = p.cfg.coalescedMoves;
        RaGraph& graph = p.Coalesce(c.buildOnly);

        EXPECT_EQ(move->IsLinked(), !c.removed);
        EXPECT_EQ(p.cfg.coalescedMoves - movesBefore, c.removed ? 1 : 0);
        EXPECT_EQ(p.phiMoves.Size(), c.removed && c.phiCopy ? 1u : 0u);
        EXPECT_EQ(p.otherMoves.Size(), c.removed && !c.phiCopy ? 1u : 0u);
        if (!c.sharedSource && move->DstKind() == OperandKind::Temp) {
            EXPECT_EQ(graph.Find(CoalescedProgram::N(move), true) == graph.Find(CoalescedProgram::N(source), true),
                      c.removed);
            EXPECT_EQ(CoalescedProgram::Prefers(graph, CoalescedProgram::N(move), CoalescedProgram::N(source)),
                      c.prefers);
        }
        if (c.buildOnly) {
            EXPECT_EQ(p.cfg.coalescingRoundLimit, 0);
            EXPECT_EQ(p.cfg.coalescingRound, 0);
        } else {
            // The round that merged is followed by one that finds nothing more.
            EXPECT_EQ(p.cfg.coalescingRound, c.removed ? 2 : 1);
        }
        EXPECT_EQ(p.cfg.allocationStage, 5);
    }
}

// A removed move that opened its group passes the mark on to the next ordinary member of the block, or, when none
// follows, to the blocks after it.
TEST(VliwCoalescingTest, ARemovedMovesGroupMarkPassesOn) {
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "last in its block" : "followed by a group");
        CoalescedProgram p;
        ScInst* source = p.Computed();
        ScInst* move = p.Put(p.Op(IrOp::Mov, "xyzw", {{source}}));
        move->SetFlag(InstFlag::GroupStart);
        ScInst* next = last ? nullptr : p.Computed();
        p.Put(p.Op(IrOp::AddF32, "xyzw", {{move}, {move}}), last ? p.cfg.exitBlock : nullptr);
        if (next) {
            ASSERT_FALSE(next->HasFlag(InstFlag::GroupStart));
        }
        p.Coalesce();
        ASSERT_FALSE(move->IsLinked());
        if (next) {
            EXPECT_TRUE(next->HasFlag(InstFlag::GroupStart));
        }
        EXPECT_EQ(p.cfg.exitBlock->HasFlag(BlockFlag::StartsGroup), last);
    }
}

// A fetch reads its coordinate as one register. Channel x of the coordinate comes from one write and y from a later
// one, and the first is still read in y after the second: they interfere, so a copy gathers x and y into a fresh
// number before the fetch, and the channels that nothing writes are neither written nor read by the copy.
TEST(VliwCoalescingTest, ASourceWhoseChannelsCannotShareARegisterReadsAGatherCopy) {
    CoalescedProgram p;
    ScInst* a = p.Computed();
    ScInst* b = p.Computed();
    ScInst* first = p.Put(p.Op(IrOp::Mov, "xy", {{a}}));
    ScInst* second = p.Put(p.Op(IrOp::Mov, "y", {{b}}));
    second->SetTiedDef(first);
    ScInst* fetch = p.Put(p.Op(IrOp::Sample, "xyzw", {{second}}));
    p.Put(p.Op(IrOp::AddF32, "xyzw", {{fetch}, {first, "yyyy"}}));
    const int32_t numbers = p.cfg.numberCount;
    RaGraph& graph = p.Coalesce();

    EXPECT_EQ(p.cfg.gatherCopies, 1);
    ScInst* copy = fetch->GetOperandDef(1);
    ASSERT_NE(copy, second);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Is(IrOp::Mov));
    EXPECT_EQ(copy->GetOperandDef(1), second);
    EXPECT_EQ(copy->writeMask.Written(), ChannelFlags("xy"));
    EXPECT_EQ(copy->GetSrcSwizzle(1), Swizzle("xy__"));
    EXPECT_TRUE(copy->HasFlag(InstFlag::CoalescerCopy));
    EXPECT_TRUE(copy->HasFlag(InstFlag::NoSpill));
    EXPECT_EQ(copy->next, fetch);
    EXPECT_GE(copy->DstNumber(), numbers);
    EXPECT_NE(graph.Find(CoalescedProgram::N(first), true), graph.Find(CoalescedProgram::N(second), true));
}

}  // namespace
}  // namespace yub::sc

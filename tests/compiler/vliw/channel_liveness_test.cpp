// Channel liveness of the VLIW allocation on hand-made blocks: which channels of which numbers a block reads before it
// writes them, what it writes, and how merged numbers share their bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

// Values defined in the entry block reach the body; the exit block's reads are what is live after the body.
class ChannelLiveness : public VliwFixture {
public:
    ChannelLiveness() : cfg(compiler->GetCfg()) { body = OneBlockProgram(); }

    ScInst* Early() {
        ScInst* value = Reg();
        value->SetFlag(InstFlag::HasDst);
        cfg.entryBlock->AppendInst(value);
        return value;
    }
    ScInst* Put(ScInst* inst, ScBlock* block = nullptr) {
        (block ? block : body)->AppendInst(inst);
        return inst;
    }
    // One group of the given members, in order.
    static void Group(std::initializer_list<ScInst*> members) {
        for (ScInst* member : members) {
            member->SetFlag(InstFlag::ChainedToNext, member != *std::rbegin(members));
        }
    }

    // A graph over numbers for every instruction made so far, with no merges.
    RaGraph& Graph() {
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
        return *arena.New<RaGraph>(cfg, *compiler, arena);
    }

    // The channels of `inst`'s number that are set in `set`, as a mask.
    static uint32_t Channels(const BitVector* set, const ScInst* inst) { return Channels(set, Number(inst)); }
    static uint32_t Channels(const BitVector* set, uint32_t number) {
        uint32_t mask = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            mask |= set->TestBit(size_t{number} * 4 + c) ? 1u << c : 0u;
        }
        return mask;
    }
    static uint32_t Number(const ScInst* inst) { return static_cast<uint32_t>(inst->DstNumber()); }

    ScCfg& cfg;
    ScBlock* body = nullptr;
    Arena arena{*compiler};
};

// A group takes its uses before any member's definitions: a member's value read by a later member of its group is no
// use of the group, nor is it one in the next group (the block defines it), but it is live out of the block when a
// later block reads it.
TEST(ChannelLivenessTest, AGroupsOwnValuesAreNoUsesOfIt) {
    ChannelLiveness p;
    ScInst* early = p.Early();
    ScInst* first = p.Put(p.Op(IrOp::Mov, "xyzw", {{early}}));
    ScInst* second = p.Put(p.Op(IrOp::AddF32, "xy", {{first}, {early, "zzzz"}}));
    p.Group({first, second});
    p.Put(p.Op(IrOp::AddF32, "x", {{second}, {first, "wwww"}}));
    p.Put(p.Op(IrOp::Mov, "x", {{second, "yyyy"}}), p.cfg.exitBlock);
    RaGraph& graph = p.Graph();
    p.Target().ComputeLiveness(graph, p.cfg, false);

    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, early), 0b1111u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, first), 0u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, second), 0u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelDefs, first), 0b1111u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelDefs, second), 0b0011u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveOut, second), 0b0010u);
    EXPECT_EQ(ChannelLiveness::Channels(p.cfg.entryBlock->channelLiveOut, early), 0b1111u);
    EXPECT_TRUE(p.cfg.HasFlag(CfgFlag::ChannelLivenessDone));
}

// A read names the representative of the number that holds the channel: with a flat parent array by one lookup, and
// with a chain of parents only when the caller asks for the full find.
TEST(ChannelLivenessTest, MergedNumbersShareTheirBits) {
    for (const bool chained : {false, true}) {
        SCOPED_TRACE(chained ? "a chain of parents" : "flat parents");
        ChannelLiveness p;
        ScInst* root = p.Early();
        ScInst* middle = p.Early();
        ScInst* leaf = p.Early();
        p.Put(p.Op(IrOp::Mov, "x", {{leaf, "yyyy"}}));
        RaGraph& graph = p.Graph();
        const uint32_t a = ChannelLiveness::Number(root);
        const uint32_t b = ChannelLiveness::Number(middle);
        const uint32_t c = ChannelLiveness::Number(leaf);
        ASSERT_LT(a, b);
        ASSERT_LT(b, c);
        if (chained) {
            ASSERT_TRUE(graph.Union(b, c));
            ASSERT_TRUE(graph.Union(a, b));
        } else {
            ASSERT_TRUE(graph.Union(a, c));
        }
        p.Target().ComputeLiveness(graph, p.cfg, chained);
        EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, a), 0b0010u);
        EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, b), 0u);
        EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, c), 0u);
        // The full find leaves the parents flat.
        EXPECT_EQ(graph.Parents()[c], static_cast<int32_t>(a));
    }
}

// A read through a copy that coalescing took out reads the copy's source at the channel the copy's swizzle names.
TEST(ChannelLivenessTest, AReadThroughARemovedCopyReadsTheCopysSource) {
    ChannelLiveness p;
    ScInst* source = p.Early();
    ScInst* copy = p.Put(p.Op(IrOp::Mov, "xyzw", {{source, "zyxw"}}));
    p.Put(p.Reg());
    p.Put(p.Op(IrOp::Mov, "x", {{copy, "xxxx"}}));
    copy->ClearFlag(InstFlag::Linked);
    RaGraph& graph = p.Graph();
    p.Target().ComputeLiveness(graph, p.cfg, false);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, source), 0b0100u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, copy), 0u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelDefs, copy), 0u);
}

// A partial write defines the channels it writes and nothing else; its tied previous value is no use of it.
TEST(ChannelLivenessTest, APartialWriteKillsOnlyTheChannelsItWrites) {
    ChannelLiveness p;
    ScInst* kept = p.Early();
    ScInst* other = p.Early();
    ScInst* partial = p.Put(p.Op(IrOp::Mov, "x", {{other}}));
    partial->SetTiedDef(kept);
    // The tied source reads every channel of the previous value: only the rule on tied sources keeps it from a use.
    partial->SetSrcSwizzle(partial->srcCount, kIdentitySwizzle);
    RaGraph& graph = p.Graph();
    p.Target().ComputeLiveness(graph, p.cfg, false);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelDefs, partial), 0b0001u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, kept), 0u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, other), 0b0001u);
}

// Declarations and markers, opcodes that head or end a block, and every member of a group that a phi leads are not
// scanned; the same reads from an ordinary instruction are.
TEST(ChannelLivenessTest, WhatTheScanLeavesOutReadsAndWritesNothing) {
    struct Case {
        const char* name;
        bool scanned;
        std::function<void(ChannelLiveness&, ScInst* reader, ScInst* source)> make;
    };
    const Case cases[] = {
        {"an ordinary reader", true, [](ChannelLiveness& p, ScInst* reader, ScInst*) { p.Put(reader); }},
        {"a marker", false,
         [](ChannelLiveness& p, ScInst* reader, ScInst*) {
             reader->SetFlag(InstFlag::Pseudo);
             p.Put(reader);
         }},
        {"a block-end opcode", false,
         [](ChannelLiveness& p, ScInst* reader, ScInst*) {
             reader->SetOpcode(IrOp::BlockTail);
             reader->ClearFlag(InstFlag::Pseudo);
             p.Put(reader);
         }},
        {"a group led by a phi", false,
         [](ChannelLiveness& p, ScInst* reader, ScInst* source) {
             ScInst* phi = p.Put(p.Op(IrOp::Phi, "xyzw", {{source}}));
             p.Put(reader);
             ChannelLiveness::Group({phi, reader});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelLiveness p;
        ScInst* source = p.Early();
        ScInst* reader = p.Op(IrOp::AddF32, "xy", {{source}, {source}});
        c.make(p, reader, source);
        RaGraph& graph = p.Graph();
        p.Target().ComputeLiveness(graph, p.cfg, false);
        EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, source), c.scanned ? 0b0011u : 0u);
        EXPECT_EQ(ChannelLiveness::Channels(p.body->channelDefs, reader), c.scanned ? 0b0011u : 0u);
    }
}

// A second call starts from nothing and gives the same sets.
TEST(ChannelLivenessTest, ASecondCallGivesTheSameSets) {
    ChannelLiveness p;
    ScInst* early = p.Early();
    ScInst* sum = p.Put(p.Op(IrOp::AddF32, "xz", {{early, "wwww"}, {early, "yyyy"}}));
    p.Put(p.Op(IrOp::Mov, "x", {{sum, "zzzz"}}), p.cfg.exitBlock);
    RaGraph& graph = p.Graph();
    p.Target().ComputeLiveness(graph, p.cfg, false);
    std::vector<uint32_t> first;
    for (ScBlock* block : p.cfg.Blocks()) {
        first.push_back(ChannelLiveness::Channels(block->channelLiveIn, early));
        first.push_back(ChannelLiveness::Channels(block->channelLiveOut, sum));
    }
    p.Target().ComputeLiveness(graph, p.cfg, false);
    std::vector<uint32_t> second;
    for (ScBlock* block : p.cfg.Blocks()) {
        second.push_back(ChannelLiveness::Channels(block->channelLiveIn, early));
        second.push_back(ChannelLiveness::Channels(block->channelLiveOut, sum));
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveIn, early), 0b1010u);
    EXPECT_EQ(ChannelLiveness::Channels(p.body->channelLiveOut, sum), 0b0100u);
}

}  // namespace
}  // namespace yub::sc

#include <gtest/gtest.h>

#include <bit>
#include <list>
#include <string>

#include "compiler/containers/bit_vector.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/vliw/sched/scheduler.h"
#include "tests/compiler/vliw/vliw_fixture.h"
#include "tests/support/vliw/group_verifier.h"

namespace yub::sc {
namespace {

class SchedulerTest : public testing::Test, public VliwFixture {
protected:
    explicit SchedulerTest(ShaderStage stage = ShaderStage::Compute, uint32_t generation = 5)
        : VliwFixture(generation, stage), cfg(compiler->GetCfg()) {
        cfg.Initialize();
        cfg.flags.Set({CfgFlag::Translated, CfgFlag::Ssa, CfgFlag::DefLinked});
    }

    // The entry block, one body block and the exit block, joined in a line.
    ScBlock* Line() {
        ScBlock* body = Block();
        ScBlock::AddEdge(cfg.entryBlock, body);
        ScBlock::AddEdge(body, cfg.exitBlock);
        return body;
    }
    ScBlock* Block() {
        ScBlock* block = ScBlock::Create(compiler);
        cfg.InsertBlockBefore(cfg.exitBlock, block);
        return block;
    }
    static ScInst* Put(ScBlock* block, ScInst* inst) {
        block->AppendInst(inst);
        return inst;
    }
    // A body block that keeps its instructions in program order, for checking the schedule against.
    struct RecordedLine {
        ScBlock* body;
        std::vector<const ScInst*> original;
        ScInst* Put(ScInst* inst) {
            original.push_back(SchedulerTest::Put(body, inst));
            return inst;
        }
    };
    RecordedLine RecordLine() { return {Line(), {}}; }
    std::string VerifySchedule(const RecordedLine& line) {
        return VerifyScheduledBlock(*line.body, line.original, Target().MicrocodeGeneration());
    }
    // On `line`, a writer of an indexed register of `kind` for each component, each indexed by that component of
    // `index` and read by a kept move.
    std::vector<ScInst*> PutIndexedWriters(RecordedLine& line, ScInst* index, std::initializer_list<int> components,
                                           OperandKind kind) {
        std::vector<ScInst*> writers;
        for (const int component : components) {
            ScInst* writer = Op(IrOp::Project, WriteMask("x"), {{index, Swizzle::Broadcast(component)}});
            writer->SetOperandNumKind(0, writer->DstNumber(), kind);
            writers.push_back(line.Put(writer));
            line.Put(Mov(WriteMask("x"), writer))->SetFlag(InstFlag::Root);
        }
        return writers;
    }
    // The writes of the index register in the line's block, in order.
    static std::vector<const ScInst*> IndexWrites(const RecordedLine& line) {
        std::vector<const ScInst*> writes;
        for (const ScInst* inst : line.body->Insts()) {
            if (inst->DstKind() == OperandKind::Address) {
                writes.push_back(inst);
            }
        }
        return writes;
    }
    // A read of the local data share at channel x of `address`, into channel x.
    ScInst* LdsRead(ScInst* address) {
        return Op(IrOp::LdsRead, WriteMask("x"), {{address, Swizzle::Broadcast(kChannelX)}});
    }
    ScInst* Mov(WriteMask mask, ScInst* src, Swizzle swizzle = kIdentitySwizzle) {
        return Op(IrOp::Mov, mask, {{src, swizzle}});
    }
    // Writes the channels of `mask` and takes the others from `tied`.
    ScInst* Partial(WriteMask mask, ScInst* src, ScInst* tied) {
        ScInst* inst = Mov(mask, src);
        inst->SetTiedDef(tied, false);
        return inst;
    }
    std::vector<const SchedEdge*> EdgesBetween(const SchedNode* from, const SchedNode* to) const {
        std::vector<const SchedEdge*> edges;
        for (const SchedEdge* edge : *from->outEdges) {
            if (edge->to == to) {
                edges.push_back(edge);
            }
        }
        return edges;
    }
    int CountKind(SchedEdgeKind kind) {
        int count = 0;
        for (SchedNode* node : scheduler.BlockNodes()) {
            for (const SchedEdge* edge : *node->outEdges) {
                count += edge->kind == kind;
            }
        }
        return count;
    }
    SchedNode* NodeOf(const ScInst* inst) {
        const int32_t index = scheduler.NodeIndexOf(*inst);
        return index < 0 ? nullptr : scheduler.BlockNodes()[index];
    }
    // Builds the graph of the block, in which a root reads the partial write `second` whole, with `first` and
    // `second` the writes of one register group and the schedule keeping register numbers (and, unless told
    // otherwise, choosing the channels of tied writes).
    void ScheduleGroupOfTwo(ScBlock* body, ScInst* first, ScInst* second, SchedRegGroup& group,
                            bool chooseChannels = true) {
        Put(body, Mov(WriteMask("xyzw"), second))->SetFlag(InstFlag::Root);
        chooseChannels ? compiler->SetEnabledFlag(Option::ChooseChannelsOfTiedWrites)
                       : compiler->ClearEnabledFlag(Option::ChooseChannelsOfTiedWrites);
        compiler->AttemptRow().schedulerAssignsRegisters = true;
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        group.channels = ChannelFlags("xy");
        for (ScInst* inst : {first, second}) {
            NodeOf(inst)->regGroup = &group;
        }
    }

    ScCfg& cfg;
    VliwScheduler scheduler;
};

TEST(SchedRecordsTest, RemovingAMemberClearsTheChannelsWithoutMembers) {
    struct Case {
        ChannelFlags mask;
        std::array<int32_t, 4> before;
        std::array<int32_t, 4> after;
        ChannelFlags channels;
    };
    const Case cases[] = {
        {"xy", {1, 2, 0, 1}, {0, 1, 0, 1}, "yw"},
        // An empty mask still lowers the count and drops the channels that already had no member.
        {{}, {1, 0, 1, 0}, {1, 0, 1, 0}, "xz"},
        {"w", {0, 0, 0, 1}, {0, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        SchedRegGroup group;
        group.channels = kAllChannels;
        group.membersPerChannel = c.before;
        group.members = 3;
        group.RemoveMember(c.mask);
        EXPECT_EQ(group.members, 2);
        EXPECT_EQ(group.membersPerChannel, c.after);
        EXPECT_EQ(group.channels, c.channels);
    }
}

TEST_F(SchedulerTest, AGroupContainsOnlyItsSlotsAndItsList) {
    scheduler.Begin(cfg);
    SchedGroup& group = *scheduler.CurrentGroup();
    SchedNode x(Reg(), 0), t(Reg(), 1), extra(Reg(), 2), other(Reg(), 3);
    group.slots[0] = &x;
    group.slots[4] = &t;
    group.others.PushBack(&extra);
    EXPECT_TRUE(group.Contains(&x));
    EXPECT_TRUE(group.Contains(&t));
    EXPECT_TRUE(group.Contains(&extra));
    EXPECT_FALSE(group.Contains(&other));
    EXPECT_FALSE(group.Contains(nullptr));
}

TEST_F(SchedulerTest, APlacedNodeEntersTheSlotOfItsKindOrChannel) {
    scheduler.Begin(cfg);
    SchedGroup& group = *scheduler.CurrentGroup();
    ScInst* value = Reg();
    std::list<SchedNode> nodes;
    const auto where = [&](const SchedNode* n) {
        for (int slot = 0; slot < kVliwSlotCount; ++slot) {
            if (group.slots[static_cast<size_t>(slot)] == n) {
                return slot;
            }
        }
        return group.others.IndexOf(const_cast<SchedNode*>(n)) >= 0 ? -1 : -2;
    };
    const auto enter = [&](ScInst* inst) {
        SchedNode& n = nodes.emplace_back(inst, 0);
        Checker().InsertIntoGroupList(n, group);
        return &n;
    };

    // A result of one channel takes that channel's slot; a second writer of it takes the scalar slot, marked there.
    SchedNode* z = enter(Op(IrOp::Mov, WriteMask("z"), {{value}}));
    EXPECT_EQ(where(z), 2);
    ScInst* again = Op(IrOp::Mov, WriteMask("z"), {{value}});
    EXPECT_EQ(where(enter(again)), VliwAluGroupChecker::kScalarSlot);
    EXPECT_TRUE(again->HasFlag(InstFlag::ScalarSlot));
    // With the scalar slot taken too, a third writer joins the members without a slot rather than replace it.
    EXPECT_EQ(where(enter(Op(IrOp::Mov, WriteMask("z"), {{value}}))), -1);

    // Beside a four-slot instruction every channel is taken, whichever one it writes.
    group.Clear();
    SchedNode* dot = enter(Op(IrOp::Dot4F32, WriteMask("y"), {{value}, {value}}));
    EXPECT_EQ(where(dot), 1);
    ScInst* w = Op(IrOp::Mov, WriteMask("w"), {{value}});
    EXPECT_EQ(where(enter(w)), VliwAluGroupChecker::kScalarSlot);
    EXPECT_TRUE(w->HasFlag(InstFlag::ScalarSlot));

    // Scalar-only work takes the scalar slot; an instruction that writes no channel takes none and stays in the
    // program; a data-share read takes slot x; work of no unit goes onto the members.
    group.Clear();
    ScInst* rcp = Op(IrOp::RcpU32, WriteMask("y"), {{value}});
    EXPECT_EQ(where(enter(rcp)), VliwAluGroupChecker::kScalarSlot);
    EXPECT_TRUE(rcp->HasFlag(InstFlag::ScalarSlot));
    ScInst* nothing = Op(IrOp::Mov, kWriteNone, {{value}});
    EXPECT_EQ(where(enter(nothing)), -1);
    EXPECT_FALSE(nothing->HasFlag(InstFlag::Pseudo));
    EXPECT_EQ(where(enter(Op(IrOp::LdsRead, WriteMask("x"), {{value}}))), 0);
    ScInst* marker = Op(IrOp::Mov, WriteMask("x"), {{value}});
    marker->SetFlag(InstFlag::NoIssue);
    EXPECT_EQ(where(enter(marker)), -1);
}

TEST_F(SchedulerTest, TheEntryFoldsIntoItsOnlySuccessorAndKeepsTheOrder) {
    ScBlock* body = Line();
    ScInst* first = Put(cfg.entryBlock, Op(IrOp::Mov, WriteMask("x"), {{Reg()}}));
    ScInst* second = Put(cfg.entryBlock, Op(IrOp::Mov, WriteMask("x"), {{first}}));
    ScInst* own = Put(body, Op(IrOp::Mov, WriteMask("x"), {{second}}));
    ScInst* fence = Put(cfg.exitBlock, ScInst::Create(IrOp::Fence, compiler));
    ScInst* late = Put(cfg.exitBlock, Op(IrOp::Mov, WriteMask("x"), {{own}}));
    ASSERT_TRUE(fence->HasOpFlag(OpFlag::FenceOrTimer));
    scheduler.Begin(cfg);
    scheduler.FoldEntryAndExit();
    EXPECT_TRUE(cfg.entryBlock->IsEmpty());
    EXPECT_EQ(static_cast<ScEntryBlock*>(cfg.entryBlock)->declPoint, cfg.entryBlock->headMarker);
    std::vector<ScInst*> order;
    for (ScInst* inst : body->Insts()) {
        order.push_back(inst);
    }
    EXPECT_EQ(order, (std::vector<ScInst*>{first, second, own, late}));
    EXPECT_EQ(first->block, body);
    EXPECT_EQ(fence->block, cfg.exitBlock);
}

// A block with nothing between its markers is passed over; one instruction is enough to be scheduled.
TEST_F(SchedulerTest, OnlyBlocksWithInstructionsAreScheduled) {
    ScBlock* empty = Block();
    ScBlock* single = Block();
    ScBlock::AddEdge(cfg.entryBlock, empty);
    ScBlock::AddEdge(empty, single);
    ScBlock::AddEdge(single, cfg.exitBlock);
    Put(single, Mov(WriteMask("x"), Reg()))->SetFlag(InstFlag::Root);
    scheduler.Run(cfg);
    // Every block was reached by the walks before, with an older epoch.
    EXPECT_EQ(single->visitMark, cfg.markEpoch);
    EXPECT_NE(empty->visitMark, cfg.markEpoch);
    EXPECT_TRUE(empty->IsEmpty());
}

TEST_F(SchedulerTest, AnEntryWithTwoSuccessorsOrOnlyTheExitKeepsItsInstructions) {
    ScInst* inst = Put(cfg.entryBlock, Op(IrOp::Mov, WriteMask("x"), {{Reg()}}));
    ScBlock::AddEdge(cfg.entryBlock, cfg.exitBlock);
    scheduler.Begin(cfg);
    scheduler.FoldEntryAndExit();
    EXPECT_EQ(inst->block, cfg.entryBlock);

    ScBlock* left = Block();
    ScBlock::AddEdge(cfg.entryBlock, left);
    scheduler.FoldEntryAndExit();
    EXPECT_EQ(inst->block, cfg.entryBlock);
}

TEST_F(SchedulerTest, OnlyUsedRegistersAndTheForwardingClassAreReserved) {
    Line();
    const std::array<int32_t, 4> sizes = Target().GetRegClassCounts();
    const int32_t total = sizes[0] + sizes[1] + sizes[2] + sizes[3];
    for (bool assigns : {false, true}) {
        cfg.freeRegs = BitVector::Create(compiler->GetIrArena(), static_cast<size_t>(total));
        cfg.freeRegs->SetAll();
        compiler->AttemptRow().schedulerAssignsRegisters = assigns;
        scheduler.Begin(cfg);
        scheduler.highestClass0Late = 3;
        scheduler.ReserveRegisters();
        EXPECT_EQ(scheduler.highestClass0, 3);
        for (int32_t r = 0; r < sizes[0]; ++r) {
            EXPECT_EQ(cfg.freeRegs->TestBit(r), !(assigns && r <= 3)) << r;
        }
        for (int32_t r = sizes[0] + sizes[1] + sizes[2]; r < total; ++r) {
            EXPECT_FALSE(cfg.freeRegs->TestBit(r)) << r;
        }
        EXPECT_TRUE(cfg.flags.Has(CfgFlag::RegisterTaken));
    }
}

TEST_F(SchedulerTest, ProgramOrderChainsTheNodesAndLaterDefinitionsGiveNoEdge) {
    ScBlock* body = Line();
    ScInst* outside = Put(cfg.entryBlock, Op(IrOp::Mov, WriteMask("xyzw"), {{Reg()}}));
    ScInst* a = Put(body, Mov(WriteMask("x"), outside));
    ScInst* b = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{a}, {outside}}));
    ScInst* later = Mov(WriteMask("x"), outside);
    ScInst* c = Put(body, Mov(WriteMask("x"), later));
    Put(body, later);
    compiler->ClearEnabledFlag(Option::ReorderInstructions);
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    ASSERT_EQ(scheduler.BlockNodes().Size(), 4u);
    EXPECT_EQ(CountKind(SchedEdgeKind::Order), 3);
    // One outside node stands for the value that two instructions read.
    ASSERT_EQ(scheduler.OutsideNodes().Size(), 1u);
    EXPECT_EQ(scheduler.OutsideNodes()[0]->inst, outside);
    EXPECT_EQ(scheduler.OutsideNodes()[0]->placedCycle, 0);
    ASSERT_EQ(EdgesBetween(NodeOf(a), NodeOf(b)).size(), 2u);
    EXPECT_EQ(EdgesBetween(NodeOf(c), NodeOf(later)).size(), 1u);  // Only the order edge.
    for (const SchedEdge* edge : *NodeOf(c)->inEdges) {
        EXPECT_NE(edge->kind, SchedEdgeKind::Data);
    }
}

TEST_F(SchedulerTest, ABlockOfUnscheduledInstructionsHasNoNodes) {
    ScBlock* body = Line();
    ScInst* phi = Put(body, ScInst::Create(IrOp::Phi, compiler));
    phi->SetFreshTempDst();
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    EXPECT_TRUE(scheduler.BlockNodes().Empty());
    EXPECT_EQ(scheduler.NodeIndexOf(*phi), -1);
}

TEST_F(SchedulerTest, AReadThroughPartialWritersTakesAnEdgePerSupplyingWriter) {
    ScBlock* body = Line();
    ScInst* base = Put(body, Mov(WriteMask("xyzw"), Reg()));
    ScInst* zw = Put(body, Partial(WriteMask("zw"), Reg(), base));
    ScInst* w = Put(body, Partial(WriteMask("w"), Reg(), zw));
    ScInst* reader = Put(body, Op(IrOp::AddF32, WriteMask("xyzw"), {{w, Swizzle("xxzw")}, {w, Swizzle("wwww")}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);

    // The writer's tied previous value: one edge with the writer's own channels.
    const auto tied = EdgesBetween(NodeOf(base), NodeOf(zw));
    ASSERT_GE(tied.size(), 1u);
    EXPECT_EQ(tied[0]->kind, SchedEdgeKind::PartialWrite);
    EXPECT_EQ(tied[0]->channels, ChannelFlags("zw"));

    std::vector<std::pair<const ScInst*, ChannelFlags>> data;
    for (const SchedEdge* edge : *NodeOf(reader)->inEdges) {
        if (edge->kind == SchedEdgeKind::Data && edge->srcIndex == 1) {
            data.emplace_back(edge->from->inst, edge->channels);
        }
    }
    const std::vector<std::pair<const ScInst*, ChannelFlags>> expected{
        {w, ChannelFlags("w")}, {zw, ChannelFlags("z")}, {base, ChannelFlags("x")}};
    EXPECT_EQ(data, expected);
    // Source 2 reads only w, all from the last writer; the walk stops there.
    int second = 0;
    for (const SchedEdge* edge : *NodeOf(reader)->inEdges) {
        second += edge->kind == SchedEdgeKind::Data && edge->srcIndex == 2;
    }
    EXPECT_EQ(second, 1);
    // The writers that overlap are ordered among themselves, the later first in the walk.
    bool overlap = false;
    for (const SchedEdge* edge : EdgesBetween(NodeOf(zw), NodeOf(w))) {
        overlap = overlap || (edge->kind == SchedEdgeKind::PartialWrite && edge->channels == ChannelFlags("w"));
    }
    EXPECT_TRUE(overlap);
}

// The writers whose channels one operand reads together form one register group; a writer alone keeps none.
TEST_F(SchedulerTest, WritersReadTogetherByOneOperandShareARegisterGroup) {
    ScBlock* body = Line();
    ScInst* base = Put(body, Mov(WriteMask("xy"), Reg()));
    ScInst* zw = Put(body, Partial(WriteMask("zw"), Reg(), base));
    ScInst* alone = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* reader = Put(body, Op(IrOp::AddF32, WriteMask("xyzw"), {{zw, Swizzle("xyzw")}, {alone}}));
    reader->SetFlag(InstFlag::Root);
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    scheduler.FormRegisterGroups();
    const SchedRegGroup* group = NodeOf(base)->regGroup;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(NodeOf(zw)->regGroup, group);
    EXPECT_EQ(group->members, 2);
    EXPECT_EQ(group->channels, kAllChannels);
    EXPECT_EQ(group->membersPerChannel, (std::array<int32_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(NodeOf(alone)->regGroup, nullptr);
    EXPECT_EQ(NodeOf(reader)->regGroup, nullptr);
    scheduler.ReleaseBlockNodes();
    EXPECT_EQ(group->members, 0);
    EXPECT_EQ(scheduler.NodeIndexOf(*base), -1);
}

TEST_F(SchedulerTest, AFixedRegisterWriterIsOrderedAfterThePreviousWriterUnlessItReadsIt) {
    ScBlock* body = Line();
    compiler->SetEnabledFlag(Option::ReorderInstructions);
    if (!compiler->IsFlagOn(Option::ReorderInstructions)) {
        GTEST_SKIP() << "the generation does not reorder";
    }
    auto fixed = [&](ScInst* inst) {
        inst->SetFlag(InstFlag::FixedRegister);
        inst->SetOperandNumKind(0, 5, OperandKind::Temp);
        return Put(body, inst);
    };
    ScInst* first = fixed(Mov(WriteMask("x"), Reg()));
    ScInst* second = fixed(Mov(WriteMask("x"), Reg()));
    ScInst* third = fixed(Mov(WriteMask("x"), second));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    auto orderEdges = [&](const ScInst* from, const ScInst* to) {
        int count = 0;
        for (const SchedEdge* edge : EdgesBetween(NodeOf(from), NodeOf(to))) {
            count += edge->kind == SchedEdgeKind::Order;
        }
        return count;
    };
    EXPECT_EQ(orderEdges(first, second), 1);
    EXPECT_EQ(orderEdges(second, third), 0);
    EXPECT_EQ(EdgesBetween(NodeOf(second), NodeOf(third)).size(), 1u);  // The data edge.
}

TEST_F(SchedulerTest, LargeBlocksAreCutIntoWindowsOfFixedSize) {
    compiler->SetEnabledFlag(Option::ReorderInstructions);
    if (!compiler->IsFlagOn(Option::ReorderInstructions)) {
        GTEST_SKIP() << "the generation does not reorder";
    }
    for (auto [count, fences] : {std::pair(5119, 0), std::pair(5120, 1)}) {
        ScBlock* body = Block();
        ScInst* value = Reg();
        for (int i = 0; i < count; ++i) {
            Put(body, Mov(WriteMask("x"), value));
        }
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        ASSERT_EQ(scheduler.BlockNodes().Size(), static_cast<uint32_t>(count + fences)) << count;
        if (fences == 1) {
            SchedNode* fence = scheduler.BlockNodes()[count];
            EXPECT_TRUE(fence->inst->Is(IrOp::Undefined));
            EXPECT_EQ(fence->inEdges->Size(), 4096u);
            // The nodes after the last full window are tied to no fence.
            EXPECT_EQ(scheduler.BlockNodes()[4096]->inEdges->Size(), 1u);
            EXPECT_TRUE(scheduler.BlockNodes()[count - 1]->outEdges->Empty());
        }
    }
}

TEST_F(SchedulerTest, NewNodesAndDataEdgesKeepTheCounts) {
    ScBlock* body = Line();
    ScInst* outside = Put(cfg.entryBlock, Mov(WriteMask("xyzw"), Reg()));
    ScInst* a = Put(body, Mov(WriteMask("xyzw"), Reg()));
    ScInst* b = Put(body, Mov(WriteMask("x"), a));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    SchedNode* na = NodeOf(a);
    na->height = 7;
    na->depth = 3;
    ScInst* added = Put(body, Mov(WriteMask("xyzw"), a, Swizzle("yyww")));
    SchedNode* node = scheduler.AddNode(added, *na, 4);
    EXPECT_EQ(node->index, 2);
    EXPECT_EQ(scheduler.NodeIndexOf(*added), 2);
    EXPECT_EQ(node->height, 7);
    EXPECT_EQ(node->depth, 3);
    EXPECT_EQ(node->topDownDepth, 1);
    EXPECT_EQ(node->earliestCycle, 4);

    scheduler.AddDataEdge(NodeOf(b), node, 1, 0, "yw");
    EXPECT_EQ(NodeOf(b)->readers, (std::array<int32_t, 4>{0, 1, 0, 1}));
    EXPECT_EQ(node->unplacedPreds, 1);

    // The first source's definer is placed: the edge is made but already satisfied.
    na->placedCycle = 2;
    scheduler.LinkFirstSource(node);
    EXPECT_EQ(node->unplacedPreds, 1);
    EXPECT_EQ(na->readers, (std::array<int32_t, 4>{0, 1, 0, 1}));
    EXPECT_EQ(na->LatestReaderCycle(1), 2);
    node->placedCycle = 5;
    EXPECT_EQ(na->LatestReaderCycle(1), 5);
    EXPECT_EQ(na->LatestReaderCycle(0), 2);

    // A definer outside the block gives no edge.
    ScInst* fromOutside = Put(body, Mov(WriteMask("x"), outside));
    SchedNode* other = scheduler.AddNode(fromOutside, *na, 0);
    scheduler.LinkFirstSource(other);
    EXPECT_TRUE(other->inEdges->Empty());
    EXPECT_EQ(other->unplacedPreds, 0);
    SchedNode lone(Reg(), 0);
    EXPECT_EQ(lone.LatestReaderCycle(0), -1);
}

TEST_F(SchedulerTest, SpecialDependencesFixTheLatencyOfADataEdge) {
    // Index loads write the register of the given kind; one reads the data share through its first source.
    auto indexLoad = [&](OperandKind kind, ScInst* source) {
        ScInst* load = Op(IrOp::Project, WriteMask("x"), {{source}});
        load->SetOperandNumKind(0, 0, kind);
        return load;
    };
    struct Case {
        const char* name;
        ScInst* producer;
        IrOp consumer;
        int32_t latency;
    };
    const Case cases[] = {
        {"address load read by a buffer select", indexLoad(OperandKind::AddressReg, Reg()), IrOp::SetBufferIndex, 1},
        {"address load read by arithmetic", indexLoad(OperandKind::AddressReg, Reg()), IrOp::AddF32, 5},
        {"indexed temporary load", indexLoad(OperandKind::TempIndexed, Reg()), IrOp::SetBufferIndex, 5},
        {"indexed constant load", indexLoad(OperandKind::ConstIndexed, Reg()), IrOp::AddF32, 5},
        {"data-share read", LdsRead(Reg()), IrOp::AddF32, 5},
        {"load from the data share", indexLoad(OperandKind::Temp, OfKind(OperandKind::Lds, 0)), IrOp::AddF32, 5},
        {"return-buffer load", indexLoad(OperandKind::ReturnBuffer, Reg()), IrOp::AddF32, 4},
        {"plain load", indexLoad(OperandKind::Temp, Reg()), IrOp::AddF32, 1},
        {"arithmetic", Mov(WriteMask("x"), Reg()), IrOp::AddF32, 1},
    };
    for (const Case& c : cases) {
        ScInst* consumer = Op(c.consumer, WriteMask("x"), {{c.producer}, {Reg()}});
        EXPECT_EQ(scheduler.EdgeLatency(*c.producer, *consumer, 1, SchedEdgeKind::Data), c.latency) << c.name;
    }
    // The buffer select's code is written but holds nothing apart; a pair without a special dependence keeps it.
    VliwDependence code = VliwDependence::ReturnBuffer;
    EXPECT_FALSE(VliwAluGroupChecker::SpecialDependencyCode(
        *cases[0].producer, *Op(IrOp::SetBufferIndex, WriteMask("x"), {{Reg()}}), code));
    EXPECT_EQ(code, VliwDependence::BufferSelect);
    EXPECT_FALSE(VliwAluGroupChecker::SpecialDependencyCode(*cases[7].producer,
                                                            *Op(IrOp::AddF32, WriteMask("x"), {{Reg()}}), code));
    EXPECT_EQ(code, VliwDependence::BufferSelect);
}

TEST_F(SchedulerTest, ThePriorityIsAntisymmetricAndFollowsItsRules) {
    Line();
    scheduler.Begin(cfg);
    ScInst* inst = Mov(WriteMask("x"), Reg());
    auto node = [&](int32_t height, int32_t depth, int32_t gain, int32_t order, bool sink, bool sameCycle) {
        SchedNode n(inst, 0);
        n.height = height;
        n.depth = depth;
        n.pressureGain = gain;
        n.orderIndex = order;
        n.sink = sink;
        n.sameCycleRead = sameCycle;
        return n;
    };
    struct Case {
        bool window, critical;
        SchedNode a, b;
        int sign;  // Of the comparison of a with b.
    };
    const Case cases[] = {
        {false, false, node(1, 9, 9, 0, true, false), node(9, 1, 1, 0, false, false), 1},
        {false, false, node(5, 1, 0, 0, false, false), node(4, 9, 0, 0, false, false), 1},
        {false, false, node(5, 1, 0, 0, false, true), node(5, 1, 0, 0, false, false), -1},
        {false, false, node(5, 2, 0, 3, false, false), node(5, 1, 0, 0, false, false), 1},
        {false, false, node(5, 2, 0, 3, false, false), node(5, 2, 0, 1, false, false), -1},
        {false, true, node(1, 5, 0, 0, false, false), node(9, 4, 0, 0, false, false), 1},
        {false, true, node(6, 5, 0, 0, false, true), node(5, 5, 0, 0, false, false), 1},
        {true, false, node(1, 1, 3, 5, true, false), node(9, 9, 2, 0, false, false), 1},
        {true, false, node(1, 1, 2, 5, false, false), node(9, 9, 2, 4, true, false), -1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        scheduler.boundedWindow = c.window;
        scheduler.criticalPath = c.critical;
        const int32_t ab = scheduler.ComparePriority(c.a, c.b);
        EXPECT_EQ((ab > 0) - (ab < 0), c.sign) << i;
        EXPECT_EQ(scheduler.ComparePriority(c.b, c.a), -ab) << i;
        EXPECT_EQ(scheduler.ComparePriority(c.a, c.a), 0) << i;
    }
}

TEST_F(SchedulerTest, MovingANodeRewritesItsMaskAndTheSwizzlesOfBothSides) {
    ScBlock* body = Line();
    ScInst* a = Put(body, Mov(WriteMask("xyzw"), Reg()));
    ScInst* add = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{a, Swizzle("yyyy")}, {a, Swizzle("xxxx")}}));
    ScInst* reader = Put(body, Op(IrOp::MulF32, WriteMask("xy"), {{add, Swizzle("xxxx")}, {a, Swizzle("xyzw")}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    SchedNode& node = *NodeOf(add);
    SchedRegGroup group;
    group.channels = "x";
    group.membersPerChannel = {1, 0, 0, 0};
    node.regGroup = &group;
    Checker().MoveNodeToChannel(node, 2);
    EXPECT_EQ(add->writeMask.Written(), ChannelFlags("z"));
    EXPECT_EQ(add->GetSrcSwizzle(1), Swizzle(4, 4, 1, 4));
    EXPECT_EQ(add->GetSrcSwizzle(2), Swizzle(4, 4, 0, 4));
    EXPECT_EQ(reader->GetSrcSwizzle(1), Swizzle(2, 2, 4, 4));
    EXPECT_EQ(reader->GetSrcSwizzle(2), Swizzle(0, 1, 4, 4));  // Another value's source is left alone.
    EXPECT_EQ(node.readers, (std::array<int32_t, 4>{0, 0, 1, 0}));
    EXPECT_EQ(group.channels, ChannelFlags("z"));
    EXPECT_EQ(Checker().ChannelCounts(), (std::array<int32_t, 4>{-1, 0, 1, 0}));
    // A node already in its channel is left as it is.
    Checker().MoveNodeToChannel(node, 2);
    EXPECT_EQ(reader->GetSrcSwizzle(1), Swizzle(2, 2, 4, 4));
}

TEST_F(SchedulerTest, ReadersDecideWhetherANodeMayMoveAndWhere) {
    ScBlock* body = Line();
    ScInst* a = Put(body, Op(IrOp::AddF32, WriteMask("y"), {{Reg()}, {Reg()}}));
    ScInst* b = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* stored = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    // Three factors of the dot product read component y of `a`.
    ScInst* dot = Put(body, Op(IrOp::Dot4SplitF32, WriteMask("x"),
                               {{a, Swizzle("yyyy")}, {b}, {a, Swizzle("yyyy")}, {b}, {a, Swizzle("yyyy")}, {b}}));
    Put(body, Op(IrOp::StoreIndexed, WriteMask("x"), {{stored}, {Reg()}}));
    ASSERT_EQ(dot->srcCount, 8);
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    std::array<bool, 4> allowed{true, true, true, true};
    VliwAluGroupChecker::RestrictChannels(*NodeOf(a), allowed);
    EXPECT_EQ(allowed, (std::array<bool, 4>{true, false, true, true}));
    allowed = {true, true, true, true};
    VliwAluGroupChecker::RestrictChannels(*NodeOf(b), allowed);
    EXPECT_EQ(allowed, (std::array<bool, 4>{true, false, true, true}));  // The pairs read y of `a` as well.
    allowed = {true, true, true, true};
    VliwAluGroupChecker::RestrictChannels(*NodeOf(stored), allowed);
    EXPECT_EQ(allowed, (std::array<bool, 4>{true, true, true, true}));

    EXPECT_EQ(Checker().CanRelocateNode(*NodeOf(a)), Checker().IsFlexibleUnit(*a));
    EXPECT_FALSE(Checker().CanRelocateNode(*NodeOf(stored)));
    SchedRegGroup full;
    full.channels = kAllChannels;
    NodeOf(a)->regGroup = &full;
    EXPECT_FALSE(Checker().CanRelocateNode(*NodeOf(a)));
}

TEST_F(SchedulerTest, ANodeTakesItsOwnChannelUnlessItMayMove) {
    ScBlock* body = Line();
    ScInst* add = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* reader = Put(body, Op(IrOp::MulF32, WriteMask("x"), {{add}, {add}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    SchedNode& node = *NodeOf(add);
    Checker().ResetGroup();
    // Where the node may not move, its own free channel is taken whatever is allowed.
    compiler->AttemptRow().favourFewerRegisters = true;
    EXPECT_EQ(Checker().ChooseChannel(node, {false, true, true, true}), 0);
    EXPECT_EQ(Checker().PlaceNode(node, {false, true, true, true}), &node);
    EXPECT_EQ(add->writeMask.Written(), ChannelFlags("x"));
    compiler->AttemptRow().favourFewerRegisters = false;
    if (!compiler->IsFlagOn(Option::LookAheadForLds) || !Checker().IsFlexibleUnit(*add)) {
        return;
    }
    EXPECT_EQ(Checker().ChooseChannel(node, {false, true, true, true}), 1);
    EXPECT_EQ(Checker().PlaceNode(node, {false, false, true, true}), &node);
    EXPECT_EQ(add->writeMask.Written(), ChannelFlags("z"));
    EXPECT_EQ(reader->GetSrcSwizzle(1)[0], 2);
}

// A node that a trial found a place for in the scalar slot of one group, and that waits for a later group, goes where
// the later group has room: into its channel, and so out of the scalar slot.
TEST_F(SchedulerTest, ANodePlacedInAChannelLeavesTheScalarSlotOfAnEarlierTrial) {
    ScBlock* body = Line();
    ScInst* busy = Put(body, Op(IrOp::FractF32, WriteMask("x"), {{Reg()}}));
    ScInst* fract = Put(body, Op(IrOp::FractF32, WriteMask("x"), {{Reg()}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    for (const bool mayMove : {false, true}) {
        SCOPED_TRACE(mayMove);
        compiler->AttemptRow().favourFewerRegisters = !mayMove;
        Checker().ResetGroup();
        Checker().Add(*busy);
        ASSERT_TRUE(Checker().CanAdd(*fract));
        ASSERT_TRUE(fract->HasFlag(InstFlag::ScalarSlot));
        Checker().ResetGroup();
        ASSERT_EQ(Checker().PlaceNode(*NodeOf(fract), {true, true, true, true}), NodeOf(fract));
        EXPECT_FALSE(fract->HasFlag(InstFlag::ScalarSlot));
        Checker().Add(*fract);
        EXPECT_EQ(Checker().Slot(VliwAluGroupChecker::kScalarSlot), nullptr);
    }
}

// A node whose channels do not follow each other is placed whole only where each of its channels is free.
TEST_F(SchedulerTest, ANodeIsPlacedWholeOnlyWhereEachOfItsChannelsIsFree) {
    ScBlock* body = Line();
    ScInst* busy = Put(body, Op(IrOp::FractF32, WriteMask("w"), {{Reg()}}));
    ScInst* add = Put(body, Op(IrOp::AddF32, WriteMask("yw"), {{Reg()}, {Reg()}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    Checker().ResetGroup();
    Checker().Add(*busy);
    // y and z are free, w is not.
    const SchedNode* placed = Checker().PlaceNodeSplitting(*NodeOf(add), scheduler);
    if (placed == NodeOf(add)) {
        EXPECT_FALSE(add->writeMask.Written().Has(kChannelW));
    }
}

TEST_F(SchedulerTest, ANodeIsPlacedInAGivenChannelOnlyWhereItMayGo) {
    ScBlock* body = Line();
    ScInst* add = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* other = Put(body, Op(IrOp::AddF32, WriteMask("y"), {{Reg()}, {Reg()}}));
    ScInst* reader = Put(body, Op(IrOp::MulF32, WriteMask("x"), {{add}, {add}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    SchedNode& node = *NodeOf(add);
    ASSERT_TRUE(Checker().CanRelocateNode(node));
    Checker().ResetGroup();
    Checker().Add(*other);
    // A node of a register record stays in its own channel.
    SchedRegGroup group;
    group.channels = "x";
    group.membersPerChannel = {1, 0, 0, 0};
    node.regGroup = &group;
    EXPECT_FALSE(Checker().TryPlaceInChannel(node, 2));
    EXPECT_EQ(add->writeMask.Written(), ChannelFlags("x"));
    EXPECT_TRUE(Checker().TryPlaceInChannel(node, 0));
    node.regGroup = nullptr;
    // A busy slot refuses it; a free one takes it, and the reader follows.
    EXPECT_FALSE(Checker().TryPlaceInChannel(node, 1));
    EXPECT_EQ(add->writeMask.Written(), ChannelFlags("x"));
    EXPECT_TRUE(Checker().TryPlaceInChannel(node, 3));
    EXPECT_EQ(add->writeMask.Written(), ChannelFlags("w"));
    EXPECT_EQ(reader->GetSrcSwizzle(1)[0], 3);
}

TEST_F(SchedulerTest, AChannelThatADotProductsReadersRefuseIsNotTaken) {
    ScBlock* body = Line();
    ScInst* a = Put(body, Op(IrOp::AddF32, WriteMask("y"), {{Reg()}, {Reg()}}));
    ScInst* b = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    Put(body, Op(IrOp::Dot4SplitF32, WriteMask("x"),
                 {{a, Swizzle("yyyy")}, {b}, {a, Swizzle("yyyy")}, {b}, {a, Swizzle("yyyy")}, {b}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    Checker().ResetGroup();
    EXPECT_FALSE(Checker().TryPlaceInChannel(*NodeOf(a), 1));
    EXPECT_EQ(Checker().TryPlaceInChannel(*NodeOf(a), 2), Checker().CanRelocateNode(*NodeOf(a)));
}

TEST_F(SchedulerTest, TwoReadsOfTheDataShareBecomeOneReadOfTwoWords) {
    ScBlock* body = Line();
    ScInst* order = Put(body, Mov(WriteMask("x"), Reg()));
    ScInst* address1 = Put(body, Mov(WriteMask("x"), Reg()));
    ScInst* address2 = Put(body, Mov(WriteMask("x"), Reg()));
    ScInst* a = Put(body, Op(IrOp::LdsRead, WriteMask("x"), {{address1}, {order}}));
    ScInst* b = Put(body, Op(IrOp::LdsRead, WriteMask("x"), {{address2}, {order}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    Checker().ResetGroup();
    // With the clause full, the first read stays as it is.
    Checker().AddSlots(VliwAluGroupChecker::kClauseSlots - 7);
    const int32_t depth = Checker().LdsQueueDepth();
    EXPECT_FALSE(Checker().TryFuseLdsRead(*NodeOf(a), *NodeOf(b)));
    EXPECT_TRUE(a->Is(IrOp::LdsRead));
    EXPECT_EQ(a->srcCount, 2);
    EXPECT_EQ(Checker().LdsQueueDepth(), depth);

    Checker().ResetGroup();
    Checker().Add(*a);
    const int32_t before = Checker().LdsQueueDepth();
    ASSERT_TRUE(Checker().TryFuseLdsRead(*NodeOf(a), *NodeOf(b)));
    EXPECT_TRUE(a->Is(IrOp::LdsReadPair));
    ASSERT_EQ(a->srcCount, 3);
    EXPECT_EQ(a->GetOperandDef(1), address1);
    EXPECT_EQ(a->GetOperandDef(2), address2);
    EXPECT_EQ(a->GetOperandDef(3), order);
    EXPECT_EQ(a->writeMask.Written(), ChannelFlags("xy"));
    EXPECT_EQ(Checker().LdsQueueDepth(), before + 1);
}

TEST_F(SchedulerTest, AssignedChannelsSpreadOverTheLeastUsedChannels) {
    ScBlock* body = Line();
    std::array<ScInst*, 4> adds{};
    for (ScInst*& add : adds) {
        add = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    }
    ScInst* pinned = Put(body, Op(IrOp::AddF32, WriteMask("y"), {{Reg()}, {Reg()}}));
    ScInst* sum = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{adds[0]}, {adds[1]}}));
    Put(body, Op(IrOp::StoreIndexed, WriteMask("x"), {{pinned}, {Reg()}}));
    Put(body, Op(IrOp::MulF32, WriteMask("x"), {{sum}, {adds[2]}}));
    Put(body, Op(IrOp::MulF32, WriteMask("x"), {{adds[3]}, {adds[3]}}));
    compiler->ClearEnabledFlag(Option::ForwardWithinGroup);
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    Checker().ResetGroup();
    for (ScInst* add : adds) {
        Checker().AssignChannel(*NodeOf(add));
    }
    EXPECT_EQ(adds[0]->writeMask.Written(), ChannelFlags("x"));
    EXPECT_EQ(adds[1]->writeMask.Written(), ChannelFlags("y"));
    EXPECT_EQ(adds[2]->writeMask.Written(), ChannelFlags("z"));
    EXPECT_EQ(adds[3]->writeMask.Written(), ChannelFlags("w"));
    EXPECT_EQ(sum->GetSrcSwizzle(2)[0], 1);
    EXPECT_EQ(Checker().ChannelCounts(), (std::array<int32_t, 4>{1, 1, 1, 1}));
    // A result that an indexed store reads keeps its channel and is not counted.
    Checker().AssignChannel(*NodeOf(pinned));
    EXPECT_EQ(pinned->writeMask.Written(), ChannelFlags("y"));
    EXPECT_EQ(Checker().ChannelCounts(), (std::array<int32_t, 4>{1, 1, 1, 1}));
}

TEST_F(SchedulerTest, AForwardedProductTakesTheSideThatItsReaderLeavesFree) {
    ScBlock* body = Line();
    ScInst* product = Put(body, Op(IrOp::MulF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* negated = Put(body, Op(IrOp::MulF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    Put(body, Op(IrOp::AddF32, WriteMask("y"), {{product, Swizzle("xxxx")}, {Reg()}}))->SetFlag(InstFlag::Root);
    ScInst* reader = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{negated}, {Reg()}}));
    reader->SetFlag(InstFlag::Root);
    reader->SetSrcNegate(1);
    // Without an ordering edge between them: only the data edge counts.
    for (const Option option : {Option::ForwardWithinGroup, Option::ReorderInstructions}) {
        compiler->SetSupportedFlag(option);
        compiler->SetEnabledFlag(option);
    }
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    Checker().ResetGroup();
    Checker().AssignChannel(*NodeOf(product));
    EXPECT_EQ(product->writeMask.Written(), ChannelFlags("w"));  // Beside its reader in y.
    // A negated read does not forward: the cheapest channel is taken.
    Checker().AssignChannel(*NodeOf(negated));
    EXPECT_EQ(negated->writeMask.Written(), ChannelFlags("x"));
}

// The walk over a block's nodes that sets their priorities gives each free result its channel, the last node first:
// single-channel results of one channel spread over the four.
TEST_F(SchedulerTest, PrioritiesSpreadFreeResultsOverTheChannels) {
    ScBlock* body = Line();
    std::array<ScInst*, 4> adds{};
    for (ScInst*& add : adds) {
        add = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    }
    std::array<ScInst*, 4> readers{};
    for (size_t i = 0; i < adds.size(); ++i) {
        readers[i] = Put(body, Op(IrOp::MulF32, WriteMask("x"), {{adds[i]}, {Reg()}}));
        readers[i]->SetFlag(InstFlag::Root);
    }
    compiler->ClearEnabledFlag(Option::ForwardWithinGroup);
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    scheduler.ComputePriorities(0);
    ChannelFlags taken;
    for (size_t i = 0; i < adds.size(); ++i) {
        const ChannelFlags written = adds[i]->writeMask.Written();
        ASSERT_EQ(written.Count(), 1);
        taken |= written;
        EXPECT_EQ(readers[i]->GetSrcSwizzleComp(1, readers[i]->writeMask.Written().First()), written.First());
        EXPECT_EQ(NodeOf(adds[i])->readers[written.First()], 1);
    }
    EXPECT_EQ(taken, kAllChannels);
}

// An edge through a definer's own source stands for the definer's read of the node: the reader's swizzle reads the
// definer, and stays as it is when the node moves.
TEST_F(SchedulerTest, AMovedNodeLeavesTheSwizzleOfAReadThroughAnotherDefinition) {
    ScBlock* body = Line();
    ScInst* add = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* other = Put(body, Mov(WriteMask("x"), Reg()));
    ScInst* reader = Put(body, Op(IrOp::MulF32, WriteMask("x"), {{other, Swizzle("xxxx")}, {Reg()}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    scheduler.AddDataEdge(NodeOf(add), NodeOf(reader), 1, 1, ChannelFlags("x"));
    const Swizzle before = reader->GetSrcSwizzle(1);
    ASSERT_EQ(before[0], kChannelX);
    Checker().MoveNodeToChannel(*NodeOf(add), 2);
    EXPECT_EQ(add->writeMask.Written(), ChannelFlags("z"));
    EXPECT_EQ(reader->GetSrcSwizzle(1), before);
    const std::vector<const SchedEdge*> edges = EdgesBetween(NodeOf(add), NodeOf(reader));
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0]->channels, ChannelFlags("z"));
}

TEST_F(SchedulerTest, ValuesReadElsewhereCrossBlocksWithTheirCopyClass) {
    ScBlock* body = Line();
    ScInst* value = Put(cfg.entryBlock, Mov(WriteMask("x"), Reg()));
    ScInst* copy = Put(cfg.entryBlock, Mov(WriteMask("x"), value));
    ScInst* constant = Put(cfg.entryBlock, ConstReg(3));
    ScInst* fromConstant = Put(cfg.entryBlock, Mov(WriteMask("x"), constant));
    ScInst* local = Put(cfg.entryBlock, Mov(WriteMask("x"), fromConstant));
    Put(body, Mov(WriteMask("x"), copy));
    Put(body, Mov(WriteMask("x"), constant));
    scheduler.Begin(cfg);
    scheduler.PrepareInsts();
    EXPECT_TRUE(copy->HasFlag(InstFlag::CrossesBlocks));
    EXPECT_TRUE(value->HasFlag(InstFlag::CrossesBlocks));
    EXPECT_TRUE(constant->HasFlag(InstFlag::CrossesBlocks));
    EXPECT_FALSE(fromConstant->HasFlag(InstFlag::CrossesBlocks));
    EXPECT_FALSE(local->HasFlag(InstFlag::CrossesBlocks));
}

class VertexSchedulerTest : public SchedulerTest {
protected:
    VertexSchedulerTest() : SchedulerTest(ShaderStage::Vertex) {}
};

// A value that an export streams out keeps its channel, since the stream-out write copies the register as it stands.
// The schedule comes before the code generator takes the stream-out list, so the scheduler asks the client's.
TEST_F(VertexSchedulerTest, AValueThatIsStreamedOutKeepsItsChannel) {
    ScBlock* body = Line();
    ScInst* value = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* output = Put(body, Op(IrOp::Export, WriteMask("x"), {{value}}));
    output->MakeDeclaration(OperandKind::Slot, 1);
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    const SchedNode& node = *NodeOf(value);
    ScStreamOut& streamOut = compiler->ClientHwInfo().streamOut;
    EXPECT_TRUE(Checker().CanRelocateNode(node));
    streamOut.entries[0] = {.outputRegister = 2, .componentMask = 0x1};
    streamOut.entryCount = 1;
    EXPECT_TRUE(Checker().CanRelocateNode(node));
    streamOut.entries[1] = {.outputRegister = 1, .componentMask = 0x1};
    streamOut.entryCount = 2;
    EXPECT_FALSE(Checker().CanRelocateNode(node));
    output->EditPayload().io.outputFlags.Set(OutputFlag::NoStreamOut);
    EXPECT_TRUE(Checker().CanRelocateNode(node));
}

class PixelSchedulerTest : public SchedulerTest {
protected:
    PixelSchedulerTest() : SchedulerTest(ShaderStage::Pixel) {}
};

// In a pixel shader within the fetch budget the writes of declared registers wait until nothing else is ready and
// every one of them is. A memory export's slot write reads its address write, so it is ready only once that one is
// placed: the held writes go when nothing else can be placed, and none is lost.
TEST_F(PixelSchedulerTest, AHeldWriteThatReadsAnotherHeldWriteIsPlaced) {
    compiler->SetEnabledFlag(Option::ReorderInstructions);
    compiler->ClearEnabledFlag(Option::PackBoundNodes);
    RecordedLine line = RecordLine();
    ScInst* value = line.Put(Op(IrOp::AddF32, WriteMask("xyzw"), {{Reg()}, {Reg()}}));
    ScInst* output = line.Put(Op(IrOp::Export, WriteMask("xyzw"), {{value}}));
    output->MakeDeclaration(OperandKind::ColorExport, 0);
    ScInst* address = line.Put(Op(IrOp::Mov, WriteMask("x"), {{value}}));
    address->MakeDeclaration(OperandKind::ExportAddress, 0);
    ScInst* slot = line.Put(Op(IrOp::Mov, WriteMask("xyzw"), {{value}, {address}}));
    slot->MakeDeclaration(OperandKind::Memory, 0);
    for (ScInst* write : {output, slot}) {
        write->SetFlag(InstFlag::Root);
    }
    line.Put(Op(IrOp::AddF32, WriteMask("x"), {{value}, {value}}))->SetFlag(InstFlag::Root);
    scheduler.Run(cfg);
    EXPECT_EQ(VerifySchedule(line), "");
}

// A fetch whose coordinates come from another fetch, and one whose coordinates nothing else reads.
struct DependentFetches {
    std::vector<ScInst*> addressCone;
    std::vector<ScInst*> rest;
};
DependentFetches PutDependentFetches(VliwFixture& fixture, ScBlock* body) {
    const auto put = [&](ScInst* inst) {
        body->AppendInst(inst);
        return inst;
    };
    ScInst* coords = put(fixture.Op(IrOp::Mov, WriteMask("xy"), {{fixture.Reg()}}));
    ScInst* first = put(fixture.Op(IrOp::Sample, WriteMask("xyzw"), {{coords}}));
    ScInst* scale = put(fixture.Op(IrOp::Mov, WriteMask("xy"), {{fixture.Reg()}}));
    ScInst* scaled = put(fixture.Op(IrOp::MulF32, WriteMask("xy"), {{first}, {scale}}));
    ScInst* second = put(fixture.Op(IrOp::Sample, WriteMask("xyzw"), {{scaled}}));
    ScInst* other = put(fixture.Op(IrOp::Mov, WriteMask("xy"), {{fixture.Reg()}}));
    ScInst* sum = put(fixture.Op(IrOp::AddF32, WriteMask("x"), {{other}, {second}}));
    return {{coords, first, scale, scaled}, {second, other, sum}};
}

// What a fetch address is computed from is marked, fetches included; a fetch that no address reads is not.
TEST_F(PixelSchedulerTest, WhatFetchAddressesDependOnIsMarked) {
    compiler->SetEnabledFlag(Option::MarkPixelFetches);
    const DependentFetches fetches = PutDependentFetches(*this, Line());
    scheduler.Begin(cfg);
    scheduler.PrepareInsts();
    for (const ScInst* inst : fetches.addressCone) {
        EXPECT_TRUE(inst->HasFlag(InstFlag::FeedsFetch)) << inst->id;
    }
    for (const ScInst* inst : fetches.rest) {
        EXPECT_FALSE(inst->HasFlag(InstFlag::FeedsFetch)) << inst->id;
    }
}

// Only pixel shaders have pixels that run to help with derivatives.
TEST_F(SchedulerTest, FetchAddressesAreMarkedInPixelShadersOnly) {
    compiler->SetEnabledFlag(Option::MarkPixelFetches);
    const DependentFetches fetches = PutDependentFetches(*this, Line());
    scheduler.Begin(cfg);
    scheduler.PrepareInsts();
    EXPECT_FALSE(fetches.addressCone[0]->HasFlag(InstFlag::FeedsFetch));
}

// The value of one channel of an instruction, over literals, moves and the products and sums that splits make and
// leave. Small whole numbers keep every sum exact, whatever its order.
float ValueOf(const ScInst& inst, int channel) {
    if (inst.IsLiteralDef()) {
        return std::bit_cast<float>(inst.LiteralBits(channel));
    }
    const auto src = [&](int index, int position) {
        const float value = ValueOf(*inst.GetOperandDef(index), inst.GetSrcSwizzle(index)[position]);
        return inst.SrcNegate(index) ? -value : value;
    };
    const auto dot = [&](int pairs, bool addend) {
        float sum = 0.0f;
        for (int c = 0; c < pairs; ++c) {
            sum += src(1, c) * src(2, c);
        }
        return addend ? sum + src(3, pairs) : sum;
    };
    switch (inst.Opcode()) {
    case IrOp::Mov: return src(1, channel);
    case IrOp::AddF32: return src(1, channel) + src(2, channel);
    case IrOp::MulLegacyF32:
    case IrOp::MulF32: return src(1, channel) * src(2, channel);
    case IrOp::MadLegacyF32:
    case IrOp::MadF32: return src(1, channel) * src(2, channel) + src(3, channel);
    case IrOp::Dot3LegacyF32: return dot(3, false);
    case IrOp::Dot4LegacyF32: return dot(4, false);
    case IrOp::Dot2AddLegacyF32: return dot(2, true);
    case IrOp::Dot3AddLegacyF32: return dot(3, true);
    case IrOp::Dot4SplitLegacyF32:
    case IrOp::Dot4SplitF32: {
        float sum = 0.0f;
        for (int pair = 0; pair < 4; ++pair) {
            sum += src(2 * pair + 1, pair) * src(2 * pair + 2, pair);
        }
        return sum;
    }
    default: ADD_FAILURE() << "no value for opcode " << static_cast<int>(inst.Opcode()); return 0.0f;
    }
}

// A product or a pair split off fills a free slot; what is left adds it in, so the value stays, split after split,
// until nothing more splits. The split part waits for nothing that the rest waited for, and the rest waits for it.
TEST_F(SchedulerTest, SplittingProductsKeepsTheValue) {
    struct Case {
        IrOp op;
        bool widen;
        std::vector<IrOp> rests;  // What the instruction is after each split.
    };
    const Case cases[] = {
        {IrOp::Dot4LegacyF32, false, {IrOp::Dot3AddLegacyF32, IrOp::Dot2AddLegacyF32, IrOp::MadLegacyF32}},
        {IrOp::Dot3LegacyF32, false, {IrOp::Dot2AddLegacyF32, IrOp::MadLegacyF32}},
        {IrOp::Dot2AddLegacyF32, false, {IrOp::MadLegacyF32}},
        {IrOp::Dot3AddLegacyF32, false, {IrOp::Dot2AddLegacyF32, IrOp::MadLegacyF32}},
        {IrOp::Dot4LegacyF32, true, {IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitLegacyF32, IrOp::MadLegacyF32}},
        {IrOp::Dot3LegacyF32, true, {IrOp::Dot4SplitLegacyF32, IrOp::MadLegacyF32}},
        {IrOp::Dot2AddLegacyF32, true, {IrOp::MadLegacyF32}},
        {IrOp::Dot4F32, true, {IrOp::Dot4SplitF32, IrOp::Dot4SplitF32, IrOp::MadF32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        ScBlock* body = Line();
        const auto vector = [&](float base) {
            ScInst* literal = Literal(0);
            for (int k = 0; k < 4; ++k) {
                literal->EditPayload().literal.Set(k, LiteralComponent::Float(base + static_cast<float>(k)));
            }
            return Put(body, Mov(WriteMask("xyzw"), literal));
        };
        ScInst* a = vector(2.0f);
        ScInst* b = vector(6.0f);
        ScInst* addend = vector(20.0f);
        ScInst* inst = Put(body, Op(c.op, WriteMask("y"), {{a, Swizzle(3, 2, 1, 0)}, {b}, {addend}}));
        inst->srcCount = inst->NumSrcs();
        inst->SetSrcNegate(2);
        if (c.widen) {
            Checker().WidenDotProduct(*inst);
        }
        const float expected = ValueOf(*inst, kChannelY);
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        SchedNode* node = NodeOf(inst);
        ASSERT_TRUE(node);
        for (const IrOp rest : c.rests) {
            const int kind = VliwAluGroupChecker::ReductionExtent(*inst);
            ASSERT_GE(kind, 1);
            const int waitedFor = node->unplacedPreds;
            SchedNode* part = scheduler.SplitToFillSlots(node, kind);
            ASSERT_TRUE(part);
            EXPECT_EQ(inst->Opcode(), rest);
            EXPECT_EQ(ValueOf(*inst, kChannelY), expected);
            EXPECT_EQ(part->unplacedPreds, 0);
            EXPECT_EQ(node->unplacedPreds, waitedFor + 1);
            ASSERT_FALSE(part->outEdges->Empty());
            EXPECT_EQ(part->outEdges->Back()->to, node);
            EXPECT_EQ(part->inst->writeMask.Written().Count(), 1);
            // The part is placed before the rest is: it stands for an earlier group.
            part->placedCycle = 0;
            --node->unplacedPreds;
        }
        EXPECT_EQ(VliwAluGroupChecker::ReductionExtent(*inst), 0);
    }
}

// A channel handed to a split part takes its readers along; one that reads the channel through a partial writer's
// tied value still reads the partial writer.
TEST_F(SchedulerTest, AChannelSplitLeavesReadersThroughATiedValueAlone) {
    ScBlock* body = Line();
    ScInst* sum = Put(body, Op(IrOp::AddI32, WriteMask("xz"), {{Reg()}, {Reg()}}));
    ScInst* partial = Put(body, Partial(WriteMask("xyw"), Reg(), sum));
    ScInst* store = Put(body, Mov(WriteMask("xyzw"), partial));
    ScInst* direct = Put(body, Mov(WriteMask("x"), sum, Swizzle::Broadcast(kChannelZ)));
    store->MakeRoot();
    direct->MakeRoot();
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    ScInst* copy = sum->Clone();
    copy->SetFreshTempDst();
    copy->writeMask = WriteMask("z");
    SchedNode* node = NodeOf(sum);
    SchedNode* part = scheduler.AddNode(copy, *node, 0);
    scheduler.MoveChannelToSplit(node, part, kChannelZ);
    EXPECT_EQ(sum->writeMask, WriteMask("x"));
    EXPECT_EQ(direct->GetOperandDef(1), copy);
    EXPECT_EQ(store->GetOperandDef(1), partial);
    EXPECT_EQ(partial->GetTiedDef(), sum);
}

// A node whose channel may move takes a free slot of another channel; one of several channels that does not fit whole
// hands a channel that does fit to a copy of its own, with that channel's readers.
TEST_F(SchedulerTest, AMovableNodeIsPlacedInAFreeChannelOrSplit) {
    ScBlock* body = Line();
    // Each reads one register, so that the reads of every channel fit the ports.
    ScInst* first = Reg();
    ScInst* second = Reg();
    ScInst* third = Reg();
    ScInst* taken = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{first}, {first}}));
    ScInst* single = Put(body, Op(IrOp::MulF32, WriteMask("x"), {{second}, {second}}));
    ScInst* wide = Put(body, Op(IrOp::AddF32, WriteMask("xyw"), {{third}, {third}}));
    ScInst* readsW = Put(body, Mov(WriteMask("x"), wide, Swizzle::Broadcast(kChannelW)));
    ScInst* readsX = Put(body, Mov(WriteMask("x"), single));
    readsW->MakeRoot();
    readsX->MakeRoot();
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    VliwAluGroupChecker& checker = Checker();
    ASSERT_TRUE(checker.IsFlexibleUnit(*single) && checker.IsFlexibleUnit(*wide));
    checker.ResetGroup();
    ASSERT_TRUE(checker.CanAdd(*taken));
    checker.Add(*taken);

    // Its register's other writer took channel y in this cycle.
    SchedRegGroup group;
    group.representative = NodeOf(taken);
    group.representative->placedCycle = scheduler.currentCycle;
    group.writtenThisCycle = ChannelFlags("xzw");
    NodeOf(single)->regGroup = &group;
    EXPECT_EQ(checker.PlaceNodeSplitting(*NodeOf(single), scheduler), NodeOf(single));
    EXPECT_EQ(single->writeMask, WriteMask("z"));
    EXPECT_EQ(readsX->GetSrcSwizzle(1)[kChannelX], kChannelZ);
    NodeOf(single)->regGroup = nullptr;
    ASSERT_TRUE(checker.CanAdd(*single));
    checker.Add(*single);

    // x and z are taken: the three channels do not fit, but w does, alone.
    const size_t nodes = scheduler.BlockNodes().Size();
    SchedNode* part = checker.PlaceNodeSplitting(*NodeOf(wide), scheduler);
    ASSERT_TRUE(part && part != NodeOf(wide));
    EXPECT_EQ(scheduler.BlockNodes().Size(), nodes + 1);
    EXPECT_EQ(part->inst->writeMask.Written().Count(), 1);
    EXPECT_EQ(wide->writeMask, WriteMask("xy"));
    EXPECT_EQ(readsW->GetOperandDef(1), part->inst);
    EXPECT_EQ(readsW->GetSrcSwizzle(1)[kChannelX], part->inst->writeMask.Written().First());
}

// A channel split off an instruction whose result was placed in its channels keeps out of them: it takes a free
// slot that none of the instruction's channels holds.
TEST_F(SchedulerTest, ASplitChannelKeepsOutOfTheChannelsWhereItsResultWasPlaced) {
    ScBlock* body = Line();
    ScInst* value = Put(body, Mov(WriteMask("x"), Reg()));
    ScInst* taken = Put(body, Op(IrOp::AddF32, WriteMask("z"), {{value}, {value}}));
    ScInst* wide = Put(body, Op(IrOp::AddF32, WriteMask("xyz"), {{value}, {value}}));
    Put(body, Mov(WriteMask("xyz"), wide))->MakeRoot();
    wide->placedChannels = ChannelFlags("xyz");
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    VliwAluGroupChecker& checker = Checker();
    checker.ResetGroup();
    ASSERT_TRUE(checker.CanAdd(*taken));
    checker.Add(*taken);
    SchedNode* part = checker.PlaceNodeSplitting(*NodeOf(wide), scheduler);
    ASSERT_TRUE(part && part != NodeOf(wide));
    EXPECT_EQ(part->inst->writeMask, WriteMask("w"));
    EXPECT_EQ(part->inst->placedChannels, ChannelFlags("w"));
    EXPECT_EQ(wide->writeMask, WriteMask("xy"));
    EXPECT_EQ(wide->placedChannels, ChannelFlags("xy"));
}

// A channel of a register has one writer: a member of a register group moves only to a channel that no other member
// writes, and a copy split off a node keeps out of the channels that the node still writes.
TEST_F(SchedulerTest, ANodeOrItsCopyMovesOnlyToAChannelThatNoOtherWriterHolds) {
    ScBlock* body = Line();
    // Each reads one register, so that the reads of every channel fit the ports.
    ScInst* first = Reg();
    ScInst* second = Reg();
    ScInst* taken = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{first}, {first}}));
    ScInst* member = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{second}, {second}}));
    ScInst* other = Put(body, Op(IrOp::AddF32, WriteMask("y"), {{Reg()}, {Reg()}}));
    Put(body, Mov(WriteMask("x"), member))->MakeRoot();
    Put(body, Mov(WriteMask("x"), other, Swizzle::Broadcast(kChannelY)))->MakeRoot();
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    VliwAluGroupChecker& checker = Checker();
    SchedRegGroup group;
    group.channels = ChannelFlags("xy");
    group.membersPerChannel = {1, 1, 0, 0};
    group.members = 2;
    NodeOf(member)->regGroup = NodeOf(other)->regGroup = &group;
    checker.ResetGroup();
    ASSERT_TRUE(checker.CanAdd(*taken));
    checker.Add(*taken);
    // x is taken and y is the other member's: z is the first channel free for the register.
    EXPECT_EQ(checker.PlaceNodeSplitting(*NodeOf(member), scheduler), NodeOf(member));
    EXPECT_EQ(member->writeMask, WriteMask("z"));
    EXPECT_EQ(other->writeMask, WriteMask("y"));
}

TEST_F(SchedulerTest, ACopySplitOffANodeKeepsOutOfTheChannelsTheNodeStillWrites) {
    ScBlock* body = Line();
    ScInst* value = Reg();
    ScInst* inX = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{value}, {value}}));
    ScInst* inZ = Put(body, Op(IrOp::MulF32, WriteMask("z"), {{value}, {value}}));
    ScInst* wide = Put(body, Op(IrOp::AddF32, WriteMask("yz"), {{value}, {value}}));
    Put(body, Mov(WriteMask("yz"), wide))->MakeRoot();
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    VliwAluGroupChecker& checker = Checker();
    checker.ResetGroup();
    for (ScInst* inst : {inX, inZ}) {
        ASSERT_TRUE(checker.CanAdd(*inst));
        checker.Add(*inst);
    }
    // z does not fit: its copy takes w, the one free slot that the node does not keep for y.
    SchedNode* part = checker.PlaceNodeSplitting(*NodeOf(wide), scheduler);
    ASSERT_TRUE(part && part != NodeOf(wide));
    EXPECT_EQ(part->inst->writeMask, WriteMask("w"));
    EXPECT_EQ(wide->writeMask, WriteMask("y"));
}

// A result that an indexed store reads stays in its channel: the store takes its data where it is.
TEST_F(SchedulerTest, ANodeThatAPinningReaderReadsIsPlacedOnlyInItsOwnChannel) {
    ScBlock* body = Line();
    ScInst* first = Reg();
    ScInst* second = Reg();
    ScInst* taken = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{first}, {first}}));
    ScInst* pinned = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{second}, {second}}));
    Put(body, Op(IrOp::StoreIndexed, WriteMask("x"), {{pinned}, {Reg()}}))->MakeRoot();
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    VliwAluGroupChecker& checker = Checker();
    ASSERT_TRUE(checker.IsFlexibleUnit(*pinned));
    checker.ResetGroup();
    ASSERT_TRUE(checker.CanAdd(*taken));
    checker.Add(*taken);
    const SchedNode* placed = checker.PlaceNodeSplitting(*NodeOf(pinned), scheduler);
    EXPECT_EQ(pinned->writeMask, WriteMask("x"));
    if (placed) {
        EXPECT_TRUE(pinned->HasFlag(InstFlag::ScalarSlot));
    }
}

// A target that packs the channels of a group takes a ready node that its own channels do not fit into other free
// channels, or a copy of part of it, when its channels may move; otherwise the node waits for the next group.
TEST_F(SchedulerTest, ANodeThatItsOwnChannelsDoNotFitTakesFreeChannelsOrWaits) {
    ASSERT_TRUE(Target().HasFlag(TargetFlag::PacksChannels));
    for (const bool sameCycleReads : {true, false}) {
        sameCycleReads ? compiler->SetEnabledFlag(Option::SameCycleReads)
                       : compiler->ClearEnabledFlag(Option::SameCycleReads);
        VliwScheduler pass;
        ScBlock* body = Line();
        // The value in x crosses blocks, so that its channel stays where it is.
        ScInst* taken = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
        taken->SetFlag(InstFlag::CrossesBlocks);
        ScInst* wide = Put(body, Op(IrOp::AddF32, WriteMask("xy"), {{Reg()}, {Reg()}}));
        Put(body, Mov(WriteMask("xy"), wide))->MakeRoot();
        pass.Begin(cfg);
        pass.BuildDag(body);
        pass.ComputePriorities(0);
        VliwAluGroupChecker& checker = Checker();
        checker.ResetGroup();
        ASSERT_TRUE(checker.CanAdd(*taken));
        checker.Add(*taken);
        ASSERT_FALSE(checker.CanAdd(*wide));
        SchedNode* node = pass.BlockNodes()[pass.NodeIndexOf(*wide)];
        pass.AddToReadyList(node);
        ASSERT_TRUE(pass.AluReadyList().Contains(node));
        // No fetch is ready: the group comes from the ALU clause.
        pass.ChooseClauseKind(0, 0, 0);
        ASSERT_EQ(pass.CurrentClauseKind(), 0);
        SchedNode* chosen = pass.SelectNode(0x7FFFFFFF);
        if (sameCycleReads) {
            // y goes to a copy in a free channel; the node keeps x and stays ready for the next group.
            ASSERT_TRUE(chosen && chosen != node);
            EXPECT_EQ(chosen->inst->writeMask.Written().Count(), 1);
            EXPECT_FALSE(chosen->inst->writeMask.Written().Has(kChannelX));
            EXPECT_EQ(wide->writeMask, WriteMask("x"));
            EXPECT_TRUE(pass.AluReadyList().Contains(node));
        } else {
            EXPECT_EQ(chosen, nullptr);
            EXPECT_EQ(wide->writeMask, WriteMask("xy"));
            EXPECT_FALSE(pass.AluReadyList().Contains(node));
            EXPECT_TRUE(pass.SetAsideList().Contains(node));
        }
    }
}

// After each group an ALU clause goes on or gives way to the fetch work that is ready: at once where that work reads
// four channels or more, and once the clause has run for eight cycles, not before while the path below is long; with
// fixed clause lengths it goes on within its limit, unless it runs dry.
TEST_F(SchedulerTest, AnAluClauseGivesWayToReadyFetchWorkByTheClauseRules) {
    struct Case {
        const char* name;
        bool fixedLengths;
        int32_t cycles;
        int32_t channels;
        bool aluReady;
        int32_t kind;
        bool ldsRead = false;
    };
    const Case cases[] = {
        {"just begun", false, 0, 0, true, 0},
        {"four channels read", false, 0, 4, true, 1},
        {"seven cycles", false, 7, 0, true, 0},
        {"eight cycles", false, 8, 0, true, 1},
        {"fixed lengths", true, 8, 4, true, 0},
        {"fixed lengths, nothing ready", true, 0, 0, false, 1},
        // While a read of the local data share is in flight its result comes back to the ALU clause: no rule
        // switches, however strong.
        {"a data share read in flight, four channels read", false, 0, 4, true, 0, true},
        {"a data share read in flight, eight cycles", false, 8, 0, true, 0, true},
        {"a data share read in flight, fixed lengths, nothing ready", true, 0, 0, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compiler->AttemptRow().fixedClauseLengths = c.fixedLengths;
        ScBlock* body = Line();
        ScInst* fetch = Put(body, Op(IrOp::BufferLoadFormat, WriteMask("x"), {{Reg()}}));
        Put(body, Op(IrOp::AddF32, WriteMask("x"), {{fetch}, {Reg()}}))->SetFlag(InstFlag::Root);
        ScInst* ldsRead = c.ldsRead ? Put(body, LdsRead(Put(body, Mov(WriteMask("x"), Reg())))) : nullptr;
        if (ldsRead) {
            Put(body, Mov(WriteMask("x"), ldsRead))->SetFlag(InstFlag::Root);
        }
        // A chain of twelve, so that the path below the clause is longer than the cycles it has run.
        ScInst* first = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
        ScInst* last = first;
        for (int i = 1; i < 12; ++i) {
            last = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{last}, {Reg()}}));
        }
        last->SetFlag(InstFlag::Root);
        VliwScheduler pass;
        pass.Begin(cfg);
        pass.BuildDag(body);
        pass.ComputePriorities(0);
        ASSERT_FALSE(pass.boundedWindow);
        pass.currentCycle = 1;
        if (c.aluReady) {
            pass.AddToReadyList(pass.BlockNodes()[pass.NodeIndexOf(*first)]);
            ASSERT_FALSE(pass.AluReadyList().Empty());
        }
        // The block's first clause has no fetch work: an ALU clause begins in cycle 1.
        pass.ChooseClauseKind(0, 0, 0);
        ASSERT_EQ(pass.CurrentClauseKind(), 0);
        if (ldsRead) {
            pass.PlaceNode(pass.BlockNodes()[pass.NodeIndexOf(*ldsRead)]);
        }
        pass.AddToReadyList(pass.BlockNodes()[pass.NodeIndexOf(*fetch)]);
        pass.currentCycle = 1 + c.cycles;
        pass.ChooseClauseKind(1, c.channels, 0);
        EXPECT_EQ(pass.CurrentClauseKind(), c.kind);
    }
}

// The group checker's register-pressure decision sets the bounded window of a block: in a compute shader a short
// block keeps the full view unless its fetches side by side and the registers written outside it reach 18, and the
// window then brings the fetch-clause limit down to four. An attempt for fewer instructions never bounds it.
TEST_F(SchedulerTest, TheCheckersPressureDecisionBoundsTheWindowOfAShortBlock) {
    struct Case {
        const char* name;
        int fetches;
        int32_t outsideWriters;
        bool fewerInstructions;
        bool window;
    };
    const Case cases[] = {
        {"17 outside writers", 0, 17, false, false},
        {"18 outside writers", 0, 18, false, true},
        {"10 fetches and 7 outside writers", 10, 7, false, false},
        {"10 fetches and 8 outside writers", 10, 8, false, true},
        {"18 outside writers, an attempt for fewer instructions", 0, 18, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compiler->AttemptRow().favourFewerInstructions = c.fewerInstructions;
        ScBlock* body = Line();
        for (int i = 0; i < c.fetches; ++i) {
            Put(body, Op(IrOp::BufferLoadFormat, WriteMask("x"), {{Reg()}}))->SetFlag(InstFlag::Root);
        }
        Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}))->SetFlag(InstFlag::Root);
        VliwScheduler pass;
        pass.Begin(cfg);
        pass.BuildDag(body);
        pass.ComputePriorities(c.outsideWriters);
        EXPECT_EQ(pass.boundedWindow, c.window);
        EXPECT_EQ(pass.FetchClauseLimit(), c.window ? 4 : 8);
    }
}

// No word reads a result of its own group: with results forwarded within groups, an add that reads a product placed
// in the group being built waits for the next group, although the group has room for it.
TEST_F(SchedulerTest, AReaderOfAProductPlacedInTheGroupBeingBuiltWaits) {
    compiler->SetSupportedFlag(Option::ForwardWithinGroup);
    compiler->SetEnabledFlag(Option::ForwardWithinGroup);
    ScBlock* body = Line();
    ScInst* product = Put(body, Op(IrOp::MulF32, WriteMask("z"), {{Reg()}, {Reg()}}));
    ScInst* sum = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{product, Swizzle::Broadcast(kChannelZ)}, {Reg()}}));
    sum->MakeRoot();
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    scheduler.ComputePriorities(0);
    VliwAluGroupChecker& checker = Checker();
    checker.ResetGroup();
    ASSERT_TRUE(checker.CanAdd(*product));
    checker.Add(*product);
    SchedNode* producer = NodeOf(product);
    producer->placedCycle = scheduler.currentCycle;
    ASSERT_EQ(producer->slotClass, 1);
    ASSERT_TRUE(checker.CanAdd(*sum));
    SchedNode* reader = NodeOf(sum);
    reader->unplacedPreds = 0;
    scheduler.AddToReadyList(reader);
    scheduler.ChooseClauseKind(0, 0, 0);
    ASSERT_EQ(scheduler.CurrentClauseKind(), 0);
    EXPECT_EQ(scheduler.SelectNode(0x7FFFFFFF), nullptr);
    EXPECT_TRUE(scheduler.SetAsideList().Contains(reader));
}

TEST_F(SchedulerTest, LocalDataShareReadsGoThroughTheReturnQueue) {
    ScBlock* body = Line();
    ScInst* address = Put(body, Mov(WriteMask("x"), Reg()));
    ScInst* read = Put(body, Op(IrOp::LdsRead, WriteMask("yw"), {{address, Swizzle::Broadcast(kChannelX)}}));
    ASSERT_TRUE(read->HasOpFlag(OpFlag::LdsRead));
    scheduler.Begin(cfg);
    scheduler.PrepareInsts();
    ScInst* queue = read->prev;
    ASSERT_TRUE(queue && queue->Is(IrOp::LdsRead));
    EXPECT_EQ(queue->DstKind(), OperandKind::LdsQueue);
    EXPECT_EQ(queue->DstNumber(), static_cast<int32_t>(queue->id));
    EXPECT_EQ(queue->writeMask.Written(), ChannelFlags("x"));
    EXPECT_EQ(queue->GetOperandDef(1), address);
    EXPECT_TRUE(read->Is(IrOp::Mov));
    EXPECT_EQ(read->srcCount, 1);
    EXPECT_EQ(read->GetOperandDef(1), queue);
    EXPECT_EQ(read->GetSrcSwizzle(1), Swizzle(4, 0, 4, 0));
    EXPECT_TRUE(SrcQueueMark(*read, 1));
    EXPECT_EQ(queue->prev, address);
}

// The move out of the queue keeps its tie only where the tie is no edge of the graph: the schedule then chooses the
// channels of the tied writes. Otherwise a temporary takes the value, so that the move depends on the queue alone: a
// move tied to the move of an earlier read could wait for a read that the full queue holds back.
TEST_F(SchedulerTest, APartialLocalDataShareReadTakesATemporaryOnlyWhenItMust) {
    struct Case {
        bool crosses;
        bool choosesChannels;
        bool temporary;
    };
    for (const Case& c : {Case{false, true, false}, Case{true, true, true}, Case{false, false, true}}) {
        SCOPED_TRACE(testing::Message() << "crosses " << c.crosses << ", chooses channels " << c.choosesChannels);
        ScBlock* body = Line();
        ScInst* address = Put(body, Mov(WriteMask("x"), Put(body, Reg())));
        ScInst* before = Put(body, Mov(WriteMask("xyzw"), Put(body, Reg())));
        ScInst* read = Put(body, Op(IrOp::LdsRead, WriteMask("y"), {{address, Swizzle::Broadcast(kChannelX)}}));
        read->SetTiedDef(before, false);
        if (c.crosses) {
            Put(cfg.exitBlock, Mov(WriteMask("y"), read));
        }
        compiler->AttemptRow().schedulerAssignsRegisters = true;
        if (c.choosesChannels) {
            compiler->SetEnabledFlag(Option::ChooseChannelsOfTiedWrites);
        } else {
            compiler->ClearEnabledFlag(Option::ChooseChannelsOfTiedWrites);
        }
        scheduler.Begin(cfg);
        scheduler.PrepareInsts();
        EXPECT_TRUE(read->HasTiedSrc());
        EXPECT_EQ(read->GetTiedDef(), before);
        ScInst* feeding = read->GetOperandDef(1);
        if (!c.temporary) {
            EXPECT_EQ(feeding->DstKind(), OperandKind::LdsQueue);
            EXPECT_EQ(feeding, read->prev);
            continue;
        }
        // The queue, a temporary that takes the value from it, and the partial write of the temporary.
        ASSERT_TRUE(feeding->Is(IrOp::Mov));
        EXPECT_EQ(feeding->DstKind(), OperandKind::Temp);
        EXPECT_EQ(feeding, read->prev);
        EXPECT_EQ(read->GetSrcSwizzle(1), Swizzle(4, 1, 4, 4));
        EXPECT_FALSE(SrcQueueMark(*read, 1));
        EXPECT_TRUE(SrcQueueMark(*feeding, 1));
        EXPECT_EQ(feeding->GetOperandDef(1)->DstKind(), OperandKind::LdsQueue);
        EXPECT_EQ(feeding->GetOperandDef(1), feeding->prev);
    }
}

TEST_F(SchedulerTest, FixedRegistersAreLiveWhereTheyAreRead) {
    // entry -> top -> (left | right) -> join -> exit
    ScBlock* top = Block();
    ScBlock* left = Block();
    ScBlock* right = Block();
    ScBlock* join = Block();
    ScBlock::AddEdge(cfg.entryBlock, top);
    ScBlock::AddEdge(top, left);
    ScBlock::AddEdge(top, right);
    ScBlock::AddEdge(left, join);
    ScBlock::AddEdge(right, join);
    ScBlock::AddEdge(join, cfg.exitBlock);
    auto fixed = [&](ScBlock* block, int32_t reg) {
        ScInst* inst = Put(block, Mov(WriteMask("xyzw"), Reg()));
        inst->SetFlag(InstFlag::FixedRegister);
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        return inst;
    };
    ScInst* r2 = fixed(top, 2);
    ScInst* r4 = fixed(right, 4);
    ScInst* r6 = fixed(top, 6);
    // A partial writer in front of r6 supplies every channel that is read.
    ScInst* cover = Put(left, Partial(WriteMask("xy"), Reg(), r6));
    Put(join, Mov(WriteMask("x"), r2));
    Put(join, Mov(WriteMask("xy"), cover));
    ScInst* phi = Put(join, ScInst::Create(IrOp::Phi, compiler));
    phi->SetFreshTempDst();
    phi->SetOperandDef(1, r2);
    phi->SetOperandDef(2, r4);
    phi->srcCount = 2;
    scheduler.Begin(cfg);
    scheduler.PrepareInsts();
    scheduler.ComputeRegLiveness();
    auto live = [&](BitVector* set) {
        std::vector<int> regs;
        for (int r = 0; r < 8; ++r) {
            if (set->TestBit(r)) {
                regs.push_back(r);
            }
        }
        return regs;
    };
    EXPECT_EQ(live(scheduler.LiveInRegs(*join)), (std::vector<int>{2}));
    // The phi's second source is live out of the second predecessor only.
    EXPECT_EQ(live(scheduler.LiveOutRegs(*right)), (std::vector<int>{2, 4}));
    EXPECT_EQ(live(scheduler.LiveOutRegs(*left)), (std::vector<int>{2}));
    EXPECT_EQ(live(scheduler.LiveInRegs(*top)), (std::vector<int>{2, 4}));
}

TEST_F(SchedulerTest, AnIndexedOutputWriteMarksTheFixedRegisterWritesItContinues) {
    ScBlock* body = Line();
    auto fixed = [&](ScInst* inst, int32_t reg) {
        inst->SetFlag(InstFlag::FixedRegister);
        inst->SetOperandNumKind(0, reg, OperandKind::Temp);
        return Put(body, inst);
    };
    ScInst* index = Put(body, OfKind(OperandKind::OutputIndexed, 0));
    ScInst* base = fixed(Mov(WriteMask("xyzw"), Put(body, Reg())), 3);
    ScInst* plain = Put(body, Partial(WriteMask("x"), Put(body, Reg()), base));
    ScInst* write = Op(IrOp::Project, WriteMask("y"), {{index}});
    write->SetTiedDef(plain, false);
    fixed(write, 3);
    ASSERT_TRUE(write->HasOpFlag(OpFlag::Project));
    scheduler.Begin(cfg);
    scheduler.PrepareInsts();
    scheduler.ComputeRegLiveness();
    EXPECT_TRUE(base->HasFlag(InstFlag::IndexedChain));
    EXPECT_FALSE(plain->HasFlag(InstFlag::IndexedChain));  // Not a fixed register.
    EXPECT_FALSE(write->HasFlag(InstFlag::IndexedChain));
}

// Where the schedule chooses the channels of tied writes, a tie gives no edge of the graph; a write tied to what an
// indexed output write left in a register is still ordered after that write, which may write the same channels.
TEST_F(SchedulerTest, AWriteTiedToAnIndexedOutputWriteIsOrderedAfterIt) {
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed output write" : "plain write");
        ScBlock* body = Line();
        ScInst* index = Put(body, OfKind(OperandKind::OutputIndexed, 0));
        ScInst* earlier = indexed ? Op(IrOp::Project, WriteMask("yzw"), {{index}}) : Mov(WriteMask("yzw"), Reg());
        Put(body, earlier);
        ScInst* later = Put(body, Partial(WriteMask("x"), Reg(), earlier));
        Put(body, Mov(WriteMask("xyzw"), later))->SetFlag(InstFlag::Root);
        compiler->SetEnabledFlag(Option::ChooseChannelsOfTiedWrites);
        compiler->AttemptRow().schedulerAssignsRegisters = true;
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        int partialWrites = 0;
        for (const SchedEdge* edge : EdgesBetween(NodeOf(earlier), NodeOf(later))) {
            partialWrites += edge->kind == SchedEdgeKind::PartialWrite;
        }
        EXPECT_EQ(partialWrites, indexed ? 1 : 0);
    }
}

// Moves that break register conflicts.

TEST_F(SchedulerTest, AnInstructionOfThreeRegisterReadsReadsTheFirstThroughAClauseTemporary) {
    ScBlock* body = Line();
    ScInst* a = Put(body, Mov(WriteMask("xyzw"), Reg()));
    ScInst* b = Put(body, Mov(WriteMask("xyzw"), Reg()));
    ScInst* c = Put(body, Mov(WriteMask("xyzw"), Reg()));
    ScInst* mad = Put(body, Op(IrOp::MadF32, WriteMask("y"), {{a}, {b}, {c}}));
    ScInst* legacy = Put(body, Op(IrOp::MadLegacyF32, WriteMask("y"), {{a}, {b}, {c}}));
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    const int32_t preds = NodeOf(mad)->unplacedPreds;
    SchedNode* move = scheduler.RelieveReadPorts(NodeOf(mad));
    ASSERT_NE(move, nullptr);
    EXPECT_TRUE(move->inst->Is(IrOp::Mov));
    EXPECT_EQ(move->inst->GetOperandDef(1), a);
    EXPECT_EQ(move->inst->DstKind(), OperandKind::ClauseTemp);
    EXPECT_EQ(move->inst->writeMask.Written(), ChannelFlags("y"));
    EXPECT_TRUE(move->portRelief);
    EXPECT_EQ(mad->GetOperandDef(1), move->inst);
    EXPECT_EQ(NodeOf(mad)->unplacedPreds, preds + 1);
    EXPECT_EQ(EdgesBetween(move, NodeOf(mad)).size(), 1u);
    // The legacy multiply-add reads its three registers as they are, and no clause temporary is in the way.
    EXPECT_EQ(scheduler.RelieveReadPorts(NodeOf(legacy)), nullptr);
}

TEST_F(SchedulerTest, ARedirectedNodeHandsItsReadersAndItsTiedValueToTheMove) {
    ScBlock* body = Line();
    ScInst* base = Put(body, Mov(WriteMask("xyzw"), Reg()));
    ScInst* zw = Put(body, Partial(WriteMask("zw"), Reg(), base));
    ScInst* reader = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{zw, Swizzle("zzzz")}, {Reg()}}));
    reader->SetFlag(InstFlag::Root);
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    scheduler.ComputePriorities(0);
    SchedNode* node = NodeOf(zw);
    scheduler.RedirectThroughMove(node);
    SchedNode* move = scheduler.BlockNodes()[scheduler.BlockNodes().Size() - 1];
    EXPECT_EQ(move->inst->GetOperandDef(1), zw);
    EXPECT_EQ(move->inst->GetTiedDef(), base);
    EXPECT_FALSE(zw->HasTiedSrc());
    EXPECT_EQ(reader->GetOperandDef(1), move->inst);
    EXPECT_FALSE(EdgesBetween(move, NodeOf(reader)).empty());
    EXPECT_TRUE(EdgesBetween(node, NodeOf(reader)).empty());
    EXPECT_EQ(move->readers[kChannelZ], 1);
    // Only the move reads the node now.
    EXPECT_EQ(node->readers[kChannelZ], 1);
    EXPECT_EQ(EdgesBetween(node, move).size(), 1u);
}

// A node whose group blocks it takes a group of its own: a producer of the group that is not placed follows it, and
// the readers of a placed fixed-register producer read that one through a single move of every channel they read.
TEST_F(SchedulerTest, ANodeLeavesItsGroupWithItsUnplacedProducersAndOneMoveOfAFixedOne) {
    ScBlock* body = Line();
    ScInst* fixed = Put(cfg.entryBlock, Mov(WriteMask("xy"), Reg()));
    fixed->SetFlag(InstFlag::FixedRegister);
    ScInst* w = Put(body, Partial(WriteMask("w"), Reg(), fixed));
    ScInst* z = Put(body, Partial(WriteMask("z"), Reg(), w));
    ScInst* readsXz = Put(body, Mov(WriteMask("xz"), z));
    ScInst* readsYz = Put(body, Mov(WriteMask("yz"), z));
    ScInst* readsZw = Put(body, Mov(WriteMask("zw"), z));
    for (ScInst* reader : {readsXz, readsYz, readsZw}) {
        reader->SetFlag(InstFlag::Root);
    }
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    scheduler.FormRegisterGroups();
    scheduler.ComputePriorities(0);
    SchedNode* node = NodeOf(z);
    const SchedRegGroup* old = node->regGroup;
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(NodeOf(w)->regGroup, old);
    const SchedNode* producer = nullptr;
    for (const SchedEdge* edge : *NodeOf(readsXz)->inEdges) {
        producer = edge->from->inst == fixed ? edge->from : producer;
    }
    ASSERT_NE(producer, nullptr);
    ASSERT_EQ(producer->regGroup, old);
    ASSERT_EQ(producer->readers, (std::array<int32_t, 4>{1, 1, 0, 0}));
    const uint32_t nodes = scheduler.BlockNodes().Size();
    scheduler.AddToReadyList(node);
    Checker().ResetGroup();
    // No fetch is ready: the group comes from the ALU clause.
    scheduler.ChooseClauseKind(0, 0, 0);
    ASSERT_EQ(scheduler.CurrentClauseKind(), 0);

    EXPECT_EQ(scheduler.SplitRegisterGroup(0x7FFFFFFF), node);
    EXPECT_FALSE(scheduler.AluReadyList().Contains(node));
    const SchedRegGroup* group = node->regGroup;
    EXPECT_NE(group, old);
    EXPECT_EQ(NodeOf(w)->regGroup, group);
    ASSERT_EQ(scheduler.BlockNodes().Size(), nodes + 1);
    const SchedNode* move = scheduler.BlockNodes()[nodes];
    EXPECT_EQ(move->inst->GetOperandDef(1), fixed);
    EXPECT_EQ(move->inst->writeMask, WriteMask("xy"));
    EXPECT_EQ(move->inst->GetTiedDef(), z);
    EXPECT_EQ(move->regGroup, group);
    EXPECT_EQ(move->readers, (std::array<int32_t, 4>{1, 1, 0, 0}));
    // Of the fixed producer, only the move reads x and y now.
    EXPECT_EQ(producer->readers, (std::array<int32_t, 4>{1, 1, 0, 0}));
    EXPECT_EQ(EdgesBetween(move, NodeOf(readsXz)).size(), 1u);
    EXPECT_EQ(EdgesBetween(move, NodeOf(readsYz)).size(), 1u);
    EXPECT_TRUE(EdgesBetween(producer, NodeOf(readsXz)).empty());
    EXPECT_TRUE(EdgesBetween(producer, NodeOf(readsYz)).empty());
    EXPECT_EQ(EdgesBetween(producer, move).size(), 1u);
}

// The schedule may place the writes of one register group against the order of their ties. The later write, placed
// first, then already reaches the earlier one through its chain: the earlier one moves to the head of the chain, and
// the chain keeps every write once, without a loop.
TEST_F(SchedulerTest, AWritePlacedAfterALaterWriteOfItsGroupMovesToTheHeadOfTheChain) {
    ScBlock* body = Line();
    ScInst* base = Put(body, Mov(WriteMask("xyzw"), Reg()));
    ScInst* first = Put(body, Partial(WriteMask("x"), Reg(), base));
    ScInst* second = Put(body, Partial(WriteMask("y"), Reg(), first));
    SchedRegGroup group;
    ScheduleGroupOfTwo(body, first, second, group);
    SchedNode* late = NodeOf(second);
    late->placedCycle = scheduler.currentCycle;
    group.representative = late;
    SchedNode* early = NodeOf(first);
    early->placedCycle = scheduler.currentCycle + 1;
    scheduler.CommitNode(early);
    EXPECT_EQ(first->GetTiedDef(), second);
    EXPECT_EQ(second->GetTiedDef(), base);
    EXPECT_EQ(group.representative, early);
    std::vector<ScInst*> chain;
    for (ScInst* at = first; at && chain.size() < 8; at = at->GetTiedDef()) {
        chain.push_back(at);
    }
    EXPECT_EQ(chain, (std::vector<ScInst*>{first, second, base}));
}

// The first write of a group that the schedule places starts the group's chain, whose register is chosen for the
// group's writes alone. Where the schedule chooses the channels of tied writes, the block's other writes of its chain
// come after it in any order, and tied to one of them it would share that write's register and be overwritten by it.
// Where the ties keep the program's order, the write of the block before it in the chain is no member of the group
// (the group's writes overwrote its channels); tied to it, it would give it the group's register while its own
// readers still read it. A value from outside the block that supplies channels no write of the block gives stays
// its tied value.
TEST_F(SchedulerTest, TheFirstPlacedWriteOfAGroupIsTiedOnlyToAValueFromOutsideTheBlock) {
    for (bool chooseChannels : {true, false}) {
        for (bool outside : {false, true}) {
            SCOPED_TRACE(std::string(outside ? "outside value" : "block value") +
                         (chooseChannels ? ", channels chosen" : ", program order"));
            ScBlock* body = Line();
            ScInst* earlier = Put(outside ? cfg.entryBlock : body, Mov(WriteMask("xyzw"), Reg()));
            ScInst* base = Put(body, Partial(WriteMask("x"), Reg(), earlier));
            ScInst* first = Put(body, Partial(WriteMask("y"), Reg(), base));
            ScInst* second = Put(body, Partial(WriteMask("x"), Reg(), first));
            SchedRegGroup group;
            ScheduleGroupOfTwo(body, first, second, group, chooseChannels);
            ScInst* placed = chooseChannels ? second : first;
            SchedNode* node = NodeOf(placed);
            node->placedCycle = scheduler.currentCycle;
            scheduler.CommitNode(node);
            EXPECT_EQ(group.representative, node);
            EXPECT_EQ(placed->GetTiedDef(), outside ? earlier : nullptr);
            if (!chooseChannels) {
                EXPECT_EQ(second->GetTiedDef(), first);
            }
        }
    }
}

// Where the ties keep the program's order, a write of the block between two writes of a group in their chain is no
// member of the group when the later write overwrites its channels; it keeps its own register for its own readers.
// The later write is tied past it to the group's earlier write, so that the group's register never reaches it.
TEST_F(SchedulerTest, AWriteOfAGroupIsTiedPastAWriteOfTheBlockOutsideTheGroup) {
    ScBlock* body = Line();
    ScInst* first = Put(body, Mov(WriteMask("x"), Reg()));
    ScInst* between = Put(body, Partial(WriteMask("y"), Reg(), first));
    Put(body, Mov(WriteMask("y"), between, Swizzle("yyyy")))->SetFlag(InstFlag::Root);
    ScInst* second = Put(body, Partial(WriteMask("y"), Reg(), between));
    SchedRegGroup group;
    ScheduleGroupOfTwo(body, first, second, group, false);
    ASSERT_EQ(NodeOf(between)->regGroup, nullptr);
    for (ScInst* inst : {first, between, second}) {
        SchedNode* node = NodeOf(inst);
        node->placedCycle = scheduler.currentCycle;
        scheduler.CommitNode(node);
    }
    EXPECT_EQ(second->GetTiedDef(), first);
    EXPECT_EQ(between->GetTiedDef(), first);
    EXPECT_EQ(group.representative, NodeOf(second));
}

// Where the ties keep the program's order, two writes of a group that are tied to one earlier write of it (as the
// moves that gather a group into its register are) line up: the later one placed is tied behind the group's newest
// write, so that the chain from the newest write reaches every write of the group.
TEST_F(SchedulerTest, WritesOfAGroupTiedToOneEarlierWriteLineUpBehindTheNewest) {
    ScBlock* body = Line();
    ScInst* base = Put(body, Mov(WriteMask("x"), Reg()));
    ScInst* first = Put(body, Partial(WriteMask("y"), Reg(), base));
    ScInst* second = Put(body, Partial(WriteMask("z"), Reg(), base));
    SchedRegGroup group;
    ScheduleGroupOfTwo(body, first, second, group, false);
    NodeOf(base)->regGroup = &group;
    for (ScInst* inst : {base, first, second}) {
        SchedNode* node = NodeOf(inst);
        node->placedCycle = scheduler.currentCycle;
        scheduler.CommitNode(node);
    }
    EXPECT_EQ(first->GetTiedDef(), base);
    EXPECT_EQ(second->GetTiedDef(), first);
    EXPECT_EQ(group.representative, NodeOf(second));
}

// An operation that only the scalar unit computes is read back from the scalar slot's forwarding register, so that
// it does not alias a vector result of the same group.
TEST_F(SchedulerTest, AScalarOnlyResultIsForwardedThroughTheScalarSlot) {
    ScBlock* body = Line();
    ScInst* vector = Put(body, Op(IrOp::AddI32, WriteMask("y"), {{Reg()}, {Reg()}}));
    ScInst* scalar = Put(body, Op(IrOp::MulLoI32, WriteMask("y"), {{Reg()}, {Reg()}}));
    ASSERT_EQ(Checker().InstUnitClass(*scalar), VliwUnitUse::ScalarOnly);
    scheduler.Begin(cfg);
    const int32_t total = compiler->Target().TotalRegisterCount();
    EXPECT_EQ(scheduler.ForwardingRegisterOf(*vector), total - 2);
    EXPECT_EQ(scheduler.ForwardingRegisterOf(*scalar), total - 1);
    vector->SetFlag(InstFlag::ScalarSlot);
    EXPECT_EQ(scheduler.ForwardingRegisterOf(*vector), total - 1);
}

// A three-source word has no write bit: given a forwarding register, it would write a register of the file.
TEST_F(SchedulerTest, AThreeSourceResultIsNotForwarded) {
    ScInst* mad = Op(IrOp::MadF32, WriteMask("x"), {{Reg()}, {Reg()}, {Reg()}});
    ScInst* add = Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}});
    EXPECT_TRUE(Checker().BlocksForwarding(*mad));
    EXPECT_FALSE(Checker().BlocksForwarding(*add));
}

// The registers that the schedule keeps.

TEST_F(SchedulerTest, AFinishedValueTakesTheRegisterWhoseLastUseEndedLatestBeforeIt) {
    scheduler.Begin(cfg);
    for (size_t r = 0; r < 12; ++r) {
        scheduler.BlockFreeRegs()->SetBit(r);
        scheduler.Reservation(kChannelX, static_cast<int32_t>(r)) = r < 8 ? 0x7FFFFFFF : 0;
    }
    scheduler.highestClass0Late = 7;
    scheduler.currentCycle = 9;
    scheduler.Reservation(kChannelX, 0) = 5;
    scheduler.Reservation(kChannelX, 1) = 4;
    scheduler.Reservation(kChannelX, 2) = 2;
    // A value made at cycle 4: register 0 is still taken at 5, register 2 has more room than it needs.
    EXPECT_EQ(scheduler.FindRegisterSpan("x", 4, 0), 1);
    EXPECT_EQ(scheduler.Reservation(kChannelX, 1), 9);
    EXPECT_EQ(scheduler.FindRegisterSpan("x", 4, 0), 2);
    // With every register up to the high-water mark taken, the next one above it.
    EXPECT_EQ(scheduler.FindRegisterSpan("x", 4, 0), 8);
    EXPECT_EQ(scheduler.highestClass0Late, 8);
    // A register that the block does not have free is passed over.
    scheduler.BlockFreeRegs()->ClearBit(9);
    EXPECT_EQ(scheduler.FindRegisterSpan("x", 4, 0), 10);
}

TEST_F(SchedulerTest, AClauseTemporaryAboveTheMarkIsTakenAtOnceAndBelowItTheClosestFit) {
    scheduler.Begin(cfg);
    for (size_t r = 0; r < 8; ++r) {
        scheduler.BlockFreeRegs()->SetBit(r);
    }
    scheduler.highestClass0 = 3;
    SchedNode writer(Reg(), 0);
    writer.readers[kChannelZ] = 1;
    // Register 1 has channel z in use: of the free channels it leaves only w unasked for.
    scheduler.LastWriter(kChannelZ, 1) = &writer;
    EXPECT_EQ(scheduler.FindFreeClauseTemp(OperandKind::Temp, "xy"), 1);
    // A register whose asked-for channel is in use does not qualify.
    EXPECT_EQ(scheduler.FindFreeClauseTemp(OperandKind::Temp, "xz"), 0);
    // Nothing below the mark is free: the first free register above it.
    for (size_t r = 0; r < 4; ++r) {
        scheduler.BlockFreeRegs()->ClearBit(r);
    }
    EXPECT_EQ(scheduler.FindFreeClauseTemp(OperandKind::Temp, "xy"), 4);
    EXPECT_EQ(scheduler.highestClass0, 4);
}

TEST_F(SchedulerTest, EachBlockStartsWithEveryClauseTemporaryFree) {
    ScBlock* body = Line();
    Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}))->SetFlag(InstFlag::Root);
    compile.hwInfo.vliw.clauseTempCount = 4;
    scheduler.Begin(cfg);
    ASSERT_TRUE(scheduler.HasClauseTempTables());
    scheduler.PrepareInsts();
    scheduler.ComputeRegLiveness();
    // Left taken until a late cycle by the block scheduled before.
    scheduler.ClauseTempReservation(kChannelY, 1) = 50;
    scheduler.ScheduleBlock(body);
    EXPECT_EQ(scheduler.ClauseTempReservation(kChannelY, 1), 0);
}

// A constant-bank instruction goes before the slot instructions of its group, and outside the entry block takes the
// source position of the instruction it follows when it has none of its own.
TEST_F(SchedulerTest, AConstantBankInstructionTakesThePositionOfTheInstructionBeforeIt) {
    ScBlock* body = Line();
    ScInst* before = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    before->srcPos = {7, 28};
    ScInst* bank = ScInst::Create(IrOp::DeclareResource, compiler);
    bank->SetOperandNumKind(0, 1, OperandKind::ConstCacheBank);
    ScInst* positioned = ScInst::Create(IrOp::DeclareResource, compiler);
    positioned->SetOperandNumKind(0, 2, OperandKind::ConstCacheBank);
    positioned->srcPos = {3, 4};
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    SchedNode bankNode(bank, 0), positionedNode(positioned, 1);
    scheduler.CurrentGroup()->others.PushBack(&bankNode);
    scheduler.CurrentGroup()->others.PushBack(&positionedNode);
    EXPECT_EQ(scheduler.EmitGroup(), positioned);
    EXPECT_EQ(bank->prev, before);
    EXPECT_EQ(positioned->prev, bank);
    EXPECT_EQ(bank->srcPos, before->srcPos);
    EXPECT_EQ(positioned->srcPos, (SourcePos{3, 4}));
}

// Placing a node adds the channels it writes and frees those of its inputs whose last reader it is; the counts it
// lowers to find out are given back.
TEST_F(SchedulerTest, ThePressureOfANodeCountsTheChannelsItEndsAndStarts) {
    ScBlock* body = Line();
    ScInst* a = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* b = Put(body, Op(IrOp::AddF32, WriteMask("xy"), {{Reg()}, {Reg()}}));
    ScInst* both = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{a, Swizzle::Broadcast(kChannelX)}, {b}}));
    ScInst* other = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{b, Swizzle::Broadcast(kChannelY)}, {Reg()}}));
    for (ScInst* root : {both, other}) {
        root->SetFlag(InstFlag::Root);
    }
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    SchedNode* reader = NodeOf(both);
    // The counts as the priorities leave them: one unplaced reader of each channel read.
    const std::array<int32_t, 4> readersOfA{1, 0, 0, 0};
    const std::array<int32_t, 4> readersOfB{1, 1, 0, 0};
    NodeOf(a)->readers = readersOfA;
    NodeOf(b)->readers = readersOfB;
    // Its one channel starts; the last reads of a.x and b.x end two. b.y is still read by the other node.
    EXPECT_EQ(scheduler.PressureDelta(reader), -1);
    EXPECT_EQ(scheduler.PressureDelta(NodeOf(other)), 0);
    EXPECT_EQ(NodeOf(a)->readers, readersOfA);
    EXPECT_EQ(NodeOf(b)->readers, readersOfB);
}

// A free register written outside the block becomes reusable from the cycle its last reader is placed in; one that
// the block does not have free keeps its value.
TEST_F(SchedulerTest, AValueFromOutsideTheBlockGivesUpOnlyAFreeRegister) {
    scheduler.Begin(cfg);
    scheduler.currentCycle = 6;
    for (const bool free : {true, false}) {
        ScInst* value = Reg();
        value->SetOperandNumKind(0, 3, OperandKind::Temp);
        value->writeMask = WriteMask("xy");
        SchedNode outside(value, 0);
        outside.placedCycle = 0;
        free ? scheduler.BlockFreeRegs()->SetBit(3) : scheduler.BlockFreeRegs()->ClearBit(3);
        scheduler.Reservation(kChannelX, 3) = scheduler.Reservation(kChannelY, 3) = 0x7FFFFFFF;
        scheduler.AssignValueRegister(&outside);
        EXPECT_EQ(value->DstNumber(), 3);
        EXPECT_EQ(scheduler.Reservation(kChannelX, 3), free ? 6 : 0x7FFFFFFF);
        EXPECT_EQ(scheduler.Reservation(kChannelY, 3), free ? 6 : 0x7FFFFFFF);
        EXPECT_EQ(scheduler.Reservation(kChannelZ, 3), 0);
    }
}

// A buffer fetch kept in its clause is marked by the nearest other fetch after it, an image fetch marking it and a
// buffer load not; with none after it, by the nearest one before it; with neither, it is marked.
TEST_F(SchedulerTest, BufferFetchesAreKeptWithTheImageFetchesAroundThem) {
    ScBlock* body = Line();
    const auto fetch = [&](IrOp opcode) { return Put(body, Op(opcode, WriteMask("x"), {{Reg()}})); };
    scheduler.Begin(cfg);
    ScInst* kept = fetch(IrOp::BufferLoadFormat);
    ScInst* image = fetch(IrOp::Sample);
    scheduler.MarkFetchesKeptTogether(image, true, false);
    EXPECT_TRUE(kept->followMark);
    EXPECT_FALSE(image->followMark);

    ScInst* before = fetch(IrOp::LoadStageInput);
    ScInst* alone = fetch(IrOp::BufferLoadFormat);
    before->SetFlag(InstFlag::GroupStart);
    scheduler.MarkFetchesKeptTogether(alone, true, false);
    EXPECT_FALSE(alone->followMark);
    ASSERT_TRUE(before->HasOpFlag(OpFlag::BufferLoad));

    ScInst* last = fetch(IrOp::BufferLoadFormat);
    last->SetFlag(InstFlag::GroupStart);
    scheduler.MarkFetchesKeptTogether(last, true, false);
    EXPECT_TRUE(last->followMark);
    // Without the option of those fetches nothing is kept.
    ScInst* other = fetch(IrOp::BufferLoadFormat);
    other->SetFlag(InstFlag::GroupStart);
    scheduler.MarkFetchesKeptTogether(other, false, false);
    EXPECT_FALSE(other->followMark);
}

TEST_F(SchedulerTest, BoundNodesAreTheWritesOfDeclaredRegisters) {
    ScBlock* body = Line();
    ScInst* a = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{Reg()}, {Reg()}}));
    ScInst* b = Put(body, Op(IrOp::AddF32, WriteMask("y"), {{Reg()}, {Reg()}}));
    ScInst* free = Put(body, Op(IrOp::AddF32, WriteMask("z"), {{Reg()}, {Reg()}}));
    // Each writes a register where a declaration put it.
    for (ScInst* inst : {a, b}) {
        inst->SetFlag(InstFlag::ExternalDst);
    }
    // Issuing in one group with the instruction before it does not bind a node.
    free->SetFlag(InstFlag::JoinedToGroup);
    compiler->SetEnabledFlag(Option::ReorderInstructions);
    scheduler.Begin(cfg);
    scheduler.BuildDag(body);
    scheduler.PackBoundNodes();
    // A write of a declared register takes a whole group: it packs with nobody and is scheduled as any other node.
    for (ScInst* inst : {a, b, free}) {
        EXPECT_FALSE(NodeOf(inst)->held);
    }
    scheduler.HoldBoundNodes();
    EXPECT_TRUE(NodeOf(a)->held);
    EXPECT_TRUE(NodeOf(b)->held);
    EXPECT_FALSE(NodeOf(free)->held);
}

// Reads of the local data share go through its return queue, in order, and their moves from the queue follow them.
TEST_F(SchedulerTest, ReadsOfTheLocalDataShareAreScheduledInQueueOrder) {
    compiler->SetEnabledFlag(Option::SameCycleReads);
    enum class Second { Later, Ready, ReadyAndTied };
    for (const bool reorder : {false, true}) {
        for (const Second kind : {Second::Later, Second::Ready, Second::ReadyAndTied}) {
            SCOPED_TRACE(testing::Message() << reorder << " " << static_cast<int>(kind));
            RecordedLine line = RecordLine();
            ScInst* address = line.Put(Mov(WriteMask("x"), Reg()));
            ScInst* first = line.Put(LdsRead(address));
            // Unless its address is ready when the first read is placed, the second read is a read of its own.
            ScInst* later = kind != Second::Later ? address : line.Put(Mov(WriteMask("x"), first));
            ScInst* second = line.Put(LdsRead(later));
            ScInst* sum = line.Put(Op(IrOp::AddF32, WriteMask("x"), {{first}, {second}}));
            sum->SetFlag(InstFlag::Root);
            if (kind == Second::ReadyAndTied) {
                // A partial write that takes channel x from the second read's value keeps that value in x.
                line.Put(Partial(WriteMask("y"), Reg(), second))->SetFlag(InstFlag::Root);
            }
            reorder ? compiler->SetEnabledFlag(Option::ReorderInstructions)
                    : compiler->ClearEnabledFlag(Option::ReorderInstructions);
            scheduler.Run(cfg);
            std::vector<const ScInst*> queueReads;
            for (const ScInst* inst : line.body->Insts()) {
                line.original.push_back(inst);
                if (inst->HasOpFlag(OpFlag::LdsRead)) {
                    queueReads.push_back(inst);
                }
            }
            EXPECT_EQ(VerifySchedule(line), "");
            // The queue's values are taken off in the order of the reads: the first read's move is in the group of
            // the second's or in one before it (an entry leaves the queue after the group that reads it).
            int firstMove = -1;
            int secondMove = -1;
            int group = 0;
            for (const ScInst* inst : line.body->Insts()) {
                firstMove = inst == first ? group : firstMove;
                secondMove = inst == second ? group : secondMove;
                group += inst->HasFlag(InstFlag::ChainedToNext) ? 0 : 1;
            }
            EXPECT_LE(firstMove, secondMove);
            EXPECT_GE(firstMove, 0);
            // In program order the second read waits for the first.
            if (kind != Second::Ready || !reorder) {
                ASSERT_EQ(queueReads.size(), 2u);
                EXPECT_EQ(first->GetOperandDef(1), queueReads[0]);
                EXPECT_EQ(second->GetOperandDef(1), queueReads[1]);
                continue;
            }
            // Two reads ready in one cycle are one read of two words: the second read's value is channel y of its
            // queue entry.
            ASSERT_EQ(queueReads.size(), 1u);
            EXPECT_TRUE(queueReads[0]->Is(IrOp::LdsReadPair));
            EXPECT_EQ(queueReads[0]->writeMask.Written(), ChannelFlags("xy"));
            EXPECT_EQ(first->GetOperandDef(1), queueReads[0]);
            EXPECT_EQ(first->GetSrcSwizzleComp(1, first->writeMask.Written().First()), kChannelX);
            EXPECT_EQ(second->GetOperandDef(1), queueReads[0]);
            // Its reader moved to a channel of the group that the first read's reader left free.
            EXPECT_NE(second->writeMask.Written(), first->writeMask.Written());
            EXPECT_EQ(second->GetSrcSwizzleComp(1, second->writeMask.Written().First()), kChannelY);
        }
    }
}

// Under the option, a move from the queue with one reader is folded into the reader, which then reads the queue.
TEST_F(SchedulerTest, AMoveFromTheQueueFoldsIntoItsOnlyReader) {
    compiler->SetEnabledFlag(Option::FoldLdsQueueMoves);
    compiler->SetEnabledFlag(Option::ReorderInstructions);
    RecordedLine line = RecordLine();
    ScInst* address = line.Put(Mov(WriteMask("x"), Reg()));
    ScInst* read = line.Put(LdsRead(address));
    ScInst* sum = line.Put(Op(IrOp::AddF32, WriteMask("x"), {{read}, {Reg()}}));
    sum->SetFlag(InstFlag::Root);
    scheduler.Run(cfg);
    const ScInst* queue = nullptr;
    for (const ScInst* inst : line.body->Insts()) {
        queue = inst->Is(IrOp::LdsRead) ? inst : queue;
    }
    ASSERT_NE(queue, nullptr);
    EXPECT_FALSE(read->IsLinked());
    EXPECT_EQ(sum->GetOperandDef(1), queue);
    EXPECT_TRUE(SrcQueueMark(*sum, 1));
    line.original.erase(std::ranges::find(line.original, read));
    EXPECT_EQ(VerifySchedule(line), "");
}

// A plain copy of an undefined value writes nothing once legalized, so no reader takes a channel of it and it leaves
// the program unread. An ALU word, a fetch and a memory write that read it all read the undefined value instead, and
// the program stays whole.
TEST_F(SchedulerTest, TheReadersOfACopyOfAnUndefinedValueReadTheValueItself) {
    ScBlock* body = Line();
    ScInst* memory = Put(body, ScInst::Create(IrOp::DeclareResource, compiler));
    memory->SetOperandNumKind(0, 0, OperandKind::GlobalMemory);
    ScInst* undefined = Put(body, Op(IrOp::Undefined, WriteMask("xyzw"), {}));
    ScInst* copy = Put(body, Mov(WriteMask("x"), undefined));
    ScInst* other = Put(body, Reg());
    const Src read{copy, Swizzle::Broadcast(kChannelX)};
    ScInst* sum = Put(body, Op(IrOp::AddF32, WriteMask("x"), {read, {other}}));
    ScInst* fetch = Put(body, Op(IrOp::BufferLoadFormat, WriteMask("x"), {read}));
    ScInst* store =
        Put(body, Op(IrOp::StoreIndexed, WriteMask("x"), {{copy}, {other, Swizzle::Broadcast(kChannelX)}, {memory}}));
    store->SetOperandNumKind(0, 0, OperandKind::GlobalMemory);
    store->SetFlag(InstFlag::ExternalDst);
    ScInst* const readers[] = {sum, fetch, store};
    for (ScInst* reader : readers) {
        reader->MakeRoot();
    }
    scheduler.Run(cfg);
    EXPECT_FALSE(copy->IsLinked());
    for (const ScInst* reader : readers) {
        EXPECT_TRUE(reader->IsLinked()) << reader->opInfo->Name();
        EXPECT_EQ(reader->GetOperandDef(1), undefined) << reader->opInfo->Name();
    }
    EXPECT_EQ(VerifyIr(cfg), "");
}

// Members of one group that read one another: a partial writer in slot x and the value it is tied to in slot w, and
// an export and the resource value it reads, both among the further members. The group is emitted in slot order, yet
// each definition comes first in the list, which every later pass reads in order.
TEST_F(SchedulerTest, ADefinitionInTheGroupOfItsReaderComesBeforeIt) {
    for (const bool tied : {true, false}) {
        ScBlock* body = Line();
        ScInst* first = Put(body, Reg());
        ScInst* second = Put(body, Reg());
        ScInst* def = nullptr;
        ScInst* reader = nullptr;
        if (tied) {
            def = Put(body, Mov(WriteMask("w"), first));
            reader = Put(body, Partial(WriteMask("x"), second, def));
        } else {
            def = Put(body, ScInst::Create(IrOp::PositionResource, compiler));
            def->SetFreshTempDst();
            ASSERT_TRUE(def->HasOpFlag(OpFlag::ExportResource));
            reader = Put(body, Op(IrOp::Export, WriteMask("xyzw"), {{first}, {def}}));
        }
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        // The values read have no node and stay at the head of the block.
        ASSERT_EQ(NodeOf(first), nullptr);
        def->RemoveFromList();
        reader->RemoveFromList();
        SchedGroup& group = *scheduler.CurrentGroup();
        if (tied) {
            group.slots[0] = NodeOf(reader);
            group.slots[3] = NodeOf(def);
        } else {
            group.others.PushBack(NodeOf(reader));
            group.others.PushBack(NodeOf(def));
        }
        EXPECT_EQ(scheduler.EmitGroup(), reader) << tied;
        EXPECT_EQ(second->next, def) << tied;
        EXPECT_EQ(def->next, reader) << tied;
        EXPECT_TRUE(def->HasFlag(InstFlag::ChainedToNext)) << tied;
        EXPECT_FALSE(reader->HasFlag(InstFlag::ChainedToNext)) << tied;
        EXPECT_EQ(VerifyIr(cfg), "") << tied;
        group.Clear();
    }
}

// With the positions last, the other exports come before the positions' resource; with more parameters than the
// target exports at once, the positions come before the parameters' resource.
TEST_F(SchedulerTest, ExportsComeBeforeTheResourceThatMustFollowThem) {
    compiler->SetEnabledFlag(Option::ReorderInstructions);
    const struct {
        bool positionLast;
        OperandKind exported;
        int32_t parameters;
        bool beforePositions;
        bool beforeParameters;
    } cases[] = {
        {true, OperandKind::Slot, 1, true, false},
        {true, OperandKind::PositionExport, 1, false, false},
        {false, OperandKind::Slot, 10, false, false},
        {false, OperandKind::PositionExport, 10, false, true},
        {false, OperandKind::PositionExport, 9, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.positionLast << " " << static_cast<int>(c.exported) << " "
                                        << c.parameters);
        c.positionLast ? compiler->SetEnabledFlag(Option::ExportPositionLast)
                       : compiler->ClearEnabledFlag(Option::ExportPositionLast);
        ScBlock* body = Line();
        ScInst* value = Put(body, Reg());
        ScInst* positions = Put(body, ScInst::Create(IrOp::PositionResource, compiler));
        ScInst* parameters = Put(body, ScInst::Create(IrOp::ParameterResource, compiler));
        for (ScInst* resource : {positions, parameters}) {
            resource->SetFreshTempDst();
        }
        parameters->EditPayload().immediate = c.parameters - 1;
        cfg.exports.pResourceInst = positions;
        cfg.exports.icResourceInst = parameters;
        ScInst* output = Put(body, Op(IrOp::Export, WriteMask("xyzw"),
                                      {{value}, {c.exported == OperandKind::Slot ? parameters : positions}}));
        output->SetOperandNumKind(0, 0, c.exported);
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        const auto anti = [&](const ScInst* resource) {
            return std::ranges::count_if(EdgesBetween(NodeOf(output), NodeOf(resource)),
                                         [](const SchedEdge* e) { return e->kind == SchedEdgeKind::Anti; });
        };
        EXPECT_EQ(anti(positions), c.beforePositions ? 1 : 0);
        EXPECT_EQ(anti(parameters), c.beforeParameters ? 1 : 0);
    }
}

// A write of an indexed temporary through register 3 on one generation.
class IndexedTempWrite : public SchedulerTest {
public:
    explicit IndexedTempWrite(uint32_t generation) : SchedulerTest(ShaderStage::Compute, generation) {}
    void TestBody() override {}

    // Whether the write leaves its register free for the block.
    bool LeavesItsRegisterFree() {
        ScBlock* body = Line();
        ScInst* write = Put(body, Op(IrOp::Project, WriteMask("x"), {{Reg()}}));
        write->SetOperandNumKind(0, 3, OperandKind::TempIndexed);
        write->SetFlag(InstFlag::Root);
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        EXPECT_NE(NodeOf(write), nullptr);
        scheduler.BlockFreeRegs()->SetBit(3);
        scheduler.ComputePriorities(0);
        return scheduler.BlockFreeRegs()->TestBit(3);
    }
};

// The register stays free only where the address register is loaded from an integer.
TEST(SchedulerPrioritiesTest, AnIndexedTempWriteTakesItsRegisterWhereTheAddressNeedsOne) {
    EXPECT_FALSE(IndexedTempWrite(1).LeavesItsRegisterFree());
    EXPECT_FALSE(IndexedTempWrite(3).LeavesItsRegisterFree());
    EXPECT_TRUE(IndexedTempWrite(5).LeavesItsRegisterFree());
}

// With few fetch levels allowed, the clause size spreads the widest level over the levels left.
TEST(SchedulerPrioritiesTest, AShallowFetchDepthLimitSharesTheLevelsOut) {
    const struct {
        std::array<int32_t, 4> levels;
        int32_t deepest, limit, expected;
    } cases[] = {
        // Two levels left besides the one in use: 9 / 3 = 3, and 2 x 2 is not above 9.
        {{9, 2, 0, 0}, 1, 4, 3},
        // Levels are sorted first; 2 x 5 is above 9, so the half of 9, rounded up, bounds it.
        {{5, 9, 0, 0}, 1, 4, 5},
        {{10, 6, 1, 0}, 1, 4, 5},
        // No level left over: the widest level whole.
        {{4, 7, 2, 1}, 3, 4, 7},
        // One left: 9 / 2 = 4, and 2 x 4 is below 9.
        {{9, 1, 0, 0}, 2, 4, 5},
    };
    for (const auto& c : cases) {
        std::array<int32_t, 4> levels = c.levels;
        EXPECT_EQ(VliwScheduler::ShallowFetchClauseLimit(levels, c.deepest, c.limit), c.expected)
            << c.levels[0] << " " << c.levels[1] << " deepest " << c.deepest;
    }
}

// Index-register writers that read one value through one component share the index write of their clause; a
// writer that reads another component of it takes another channel of the index register.
TEST_F(SchedulerTest, IndexRegisterWritersOfOneValueShareAnIndexWrite) {
    const struct {
        int secondComponent;
        size_t indexWrites;
    } cases[] = {{kChannelX, 1}, {kChannelY, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondComponent);
        RecordedLine line = RecordLine();
        ScInst* index = line.Put(Mov(WriteMask("xy"), Reg()));
        const std::vector<ScInst*> writers =
            PutIndexedWriters(line, index, {kChannelX, c.secondComponent}, OperandKind::TempIndexed);
        scheduler.Run(cfg);
        const std::vector<const ScInst*> indexWrites = IndexWrites(line);
        ASSERT_EQ(indexWrites.size(), c.indexWrites);
        for (const ScInst* writer : writers) {
            EXPECT_EQ(writer->GetOperandDef(1)->DstKind(), OperandKind::Address);
        }
        EXPECT_EQ(writers[0]->GetOperandDef(1) == writers[1]->GetOperandDef(1), c.indexWrites == 1);
    }
}

// A target that does not pack a group's channels widens the index write of a value to the next channel of the same
// register for a writer of another component; one that packs them makes a second index write.
TEST_F(SchedulerTest, WithoutChannelPackingAnIndexWriteOfTheSameValueIsWidened) {
    for (const bool packs : {true, false}) {
        SCOPED_TRACE(packs);
        packs ? Target().SetFlags(TargetFlag::PacksChannels) : Target().ClearFlags(TargetFlag::PacksChannels);
        RecordedLine line = RecordLine();
        ScInst* index = line.Put(Mov(WriteMask("xy"), Reg()));
        const std::vector<ScInst*> writers =
            PutIndexedWriters(line, index, {kChannelX, kChannelY}, OperandKind::ConstIndexed);
        scheduler.Run(cfg);
        const std::vector<const ScInst*> indexWrites = IndexWrites(line);
        ASSERT_EQ(indexWrites.size(), packs ? 2u : 1u);
        if (!packs) {
            const ScInst& write = *indexWrites[0];
            EXPECT_EQ(write.writeMask, WriteMask("xy"));
            EXPECT_EQ(write.GetSrcSwizzle(1)[kChannelX], kChannelX);
            EXPECT_EQ(write.GetSrcSwizzle(1)[kChannelY], kChannelY);
            EXPECT_EQ(writers[0]->GetOperandDef(1), &write);
            EXPECT_EQ(writers[1]->GetOperandDef(1), &write);
            EXPECT_EQ(writers[1]->GetSrcSwizzle(1), Swizzle::Broadcast(kChannelY));
        }
    }
    Target().SetFlags(TargetFlag::PacksChannels);
}

// Reads of constants that wait for a bank are counted by the buffer whose window serves them: when the waiting reads
// are all of one buffer, the next clause binds its windows, and no read is copied into an earlier group for them.
TEST_F(SchedulerTest, ConstantReadsWaitingForABankAreCountedByBuffer) {
    compiler->SetEnabledFlag(Option::RecordFreeSlots);
    ScBlock* body = Line();
    const auto read = [&](int32_t index) {
        ScInst* declaration = OfKind(OperandKind::ConstBuffer, 1);
        ScInst* inst = ScInst::Create(IrOp::Project, compiler);
        inst->SetOperandNumKind(0, static_cast<int32_t>(inst->id), OperandKind::ConstCache);
        inst->SetFlag(InstFlag::HasDst);
        inst->dstIndex = index;
        inst->SetOperandDef(1, declaration);
        inst->SetOperandNumKind(1, 1, OperandKind::ConstBuffer);
        inst->srcCount = 1;
        return Put(body, inst);
    };
    // The sum takes both banks of the clause; the product reads a constant that one of them serves and two that need
    // another window.
    Put(body, Op(IrOp::AddF32, WriteMask("x"), {{read(0)}, {read(40)}}))->SetFlag(InstFlag::Root);
    ScInst* product = Put(body, Op(IrOp::MadF32, WriteMask("x"), {{read(5)}, {read(80)}, {read(81)}}));
    product->SetFlag(InstFlag::Root);
    scheduler.Run(cfg);
    for (int s = 1; s <= 3; ++s) {
        EXPECT_EQ(product->GetOperandDef(s)->DstKind(), OperandKind::ConstCache) << s;
    }
}

// A read of a constant whose buffer an index chooses waits for the next clause when the read was not ready as the
// clause began; a read of a named buffer takes a bank whenever one fits.
TEST_F(SchedulerTest, AConstantReadOfAnIndexedBufferWaitsForTheNextClauseWhenItCameLate) {
    const struct {
        bool indexed;
        int32_t earliest;
        bool ready;
    } cases[] = {{true, 0, true}, {true, 3, false}, {false, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.indexed << " " << c.earliest);
        ScBlock* body = Line();
        ScInst* buffer = c.indexed ? Put(body, Op(IrOp::SetBufferIndex, WriteMask("x"), {{Reg()}}))
                                   : OfKind(OperandKind::ConstBuffer, 1);
        ScInst* read = ScInst::Create(IrOp::Project, compiler);
        read->SetOperandNumKind(0, static_cast<int32_t>(read->id), OperandKind::ConstCache);
        read->SetFlag(InstFlag::HasDst);
        read->dstIndex = 4;
        read->SetOperandDef(1, buffer);
        read->SetOperandNumKind(1, c.indexed ? buffer->DstNumber() : 1, buffer->DstKind());
        read->srcCount = 1;
        Put(body, read);
        ScInst* reader = Put(body, Op(IrOp::AddF32, WriteMask("x"), {{read}, {Reg()}}));
        reader->SetFlag(InstFlag::Root);
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        NodeOf(read)->earliestCycle = c.earliest;
        EXPECT_EQ(scheduler.ConstantIndexReady(NodeOf(reader)), c.ready);
    }
}

TEST_F(SchedulerTest, AnImageAccessOfResource256AbandonsTheCompile) {
    for (const int32_t resource : {255, 256}) {
        ScBlock* body = Line();
        ScInst* sample = Put(body, Op(IrOp::Sample, WriteMask("xyzw"), {{Reg()}}));
        sample->EditPayload().resource.number = resource;
        sample->SetFlag(InstFlag::Root);
        scheduler.Begin(cfg);
        scheduler.BuildDag(body);
        EXPECT_EQ(compiler->RunGuarded([&] { scheduler.ComputePriorities(0); }),
                  resource < 256 ? ScStatus::Ok : ScStatus::TooManyResources)
            << resource;
    }
}

}  // namespace
}  // namespace yub::sc

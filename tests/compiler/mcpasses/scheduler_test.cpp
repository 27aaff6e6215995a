#include <gtest/gtest.h>

#include <vector>

#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/reg_live_numbering.h"
#include "compiler/mcpasses/sched/sched_graph.h"
#include "compiler/mcpasses/sched/scheduler.h"
#include "compiler/mcpasses/scratch_promotion_estimate.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

const McDst kUavToken = McDst::Fixed(McOperandKind::UavToken);

struct Loads {
    McInst* Load(const McValue& at) {
        McInst* load = p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {at, 0u, resource});
        return load;
    }
    McInst* Use(McInst* load, float constant = 1.0f) {
        McInst* use = p.b.AddF32(McValue(load), constant).Def();
        p.func.MarkInst(use);
        return use;
    }
    McInst* Store(const McValue& value, const McValue& state) {
        McInst* store = p.b.EmitInst(BufferStoreDword, {kUavToken}, {address, 0u, value, resource, state});
        p.func.MarkInst(store);
        return store;
    }
    std::vector<McInst*> Order() const {
        std::vector<McInst*> order;
        for (McInst* inst : p.body->Insts()) {
            order.push_back(inst);
        }
        return order;
    }
    size_t Position(McInst* inst) const {
        std::vector<McInst*> order = Order();
        return std::ranges::find(order, inst) - order.begin();
    }

    test::McProgram p;
    McValue address = p.Input();
    McValue other = p.Input();
    McValue resource = p.Input(McDst::Scalar(16));
    McValue token = p.Input(kUavToken);
};

// Graph of the body block, built as the scheduler builds it.
McSchedRegion& BuildBody(test::McProgram& p) {
    auto* region = p.compiler.GetPassArena().New<McSchedRegion>(p.compiler, *p.body, false, false, 104, 128);
    region->issueModel = p.compiler.GetPassArena().New<McIssueModel>(p.compiler);
    region->ResetQueues();
    p.body->SetInfo(region);
    region->BuildGraph();
    return *region;
}

const McSchedEdge* EdgeBetween(const McInst* from, const McInst* to) {
    for (const McSchedEdge& edge : from->Info<McSchedNode>()->succs) {
        if (edge.node->inst == to) {
            return &edge;
        }
    }
    return nullptr;
}

// A load's result is late: the scheduler issues both loads before the first reader waits for one.
TEST(Scheduler, IndependentLoadsIssueBeforeTheirReaders) {
    Loads s;
    McInst* first = s.Load(s.address);
    McInst* firstUse = s.Use(first);
    McInst* second = s.Load(s.other);
    McInst* secondUse = s.Use(second, 2.0f);
    ScheduleBeforeAllocation(s.p.compiler);
    // The pass arena that held the run's scheduler is gone with the run; so is the compiler's pointer to it.
    EXPECT_EQ(s.p.compiler.backEnd.scheduler, nullptr);
    EXPECT_LT(s.Position(second), s.Position(firstUse));
    EXPECT_LT(s.Position(first), s.Position(firstUse));
    EXPECT_LT(s.Position(second), s.Position(secondUse));
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

// What passes through a memory token keeps its order: a load after a store of the same memory stays after it.
TEST(Scheduler, MemoryTokensOrderAccesses) {
    Loads s;
    McInst* store = s.Store(s.other, s.token);
    McInst* load = s.p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {s.address, 0u, s.resource, McValue(store)});
    McInst* use = s.Use(load);
    McInst* store2 = s.Store(McValue(use), McValue(store));
    McSchedRegion& region = BuildBody(s.p);
    const McSchedEdge* throughToken = EdgeBetween(store, load);
    ASSERT_TRUE(throughToken);
    EXPECT_EQ(throughToken->kind, McDepKind::Data);
    // The second store writes the token that the load read.
    const McSchedEdge* anti = EdgeBetween(load, store2);
    ASSERT_TRUE(anti);
    EXPECT_EQ(region.count, 4u);
    ScheduleBeforeAllocation(s.p.compiler);
    EXPECT_LT(s.Position(store), s.Position(load));
    EXPECT_LT(s.Position(load), s.Position(store2));
}

TEST(Scheduler, EdgeLatencies) {
    Loads s;
    McInst* load = s.Load(s.address);
    McInst* use = s.Use(load);
    McInst* ds = s.p.b.EmitInst(
        DsReadB32, {McDst::Vector()},
        {s.address, s.p.Input(McDst::Fixed(McOperandKind::LdsToken)), s.p.Input(McDst::Fixed(McOperandKind::M0))});
    McInst* dsUse = s.Use(ds);
    McInst* merge = s.p.b.EmitInst(MemMerge, {kUavToken}, {McValue(load)});
    BuildBody(s.p);
    struct Case {
        McInst* from;
        McInst* to;
        uint32_t latency;
    };
    for (const Case& c : {Case{load, use, 80}, Case{ds, dsUse, 5}, Case{load, merge, 0}}) {
        const McSchedEdge* edge = EdgeBetween(c.from, c.to);
        ASSERT_TRUE(edge) << Mnemonic(c.to->Opcode());
        EXPECT_EQ(edge->latency, c.latency) << Mnemonic(c.to->Opcode());
    }
    // The same edge in both lists, a dependence added twice once.
    McSchedNode* from = load->Info<McSchedNode>();
    McSchedNode* to = use->Info<McSchedNode>();
    uint32_t before = from->succs.Size();
    McScheduler::AddDependence(from, to, McDepKind::Data, false);
    McScheduler::AddDependence(from, from, McDepKind::Data, false);
    EXPECT_EQ(from->succs.Size(), before);
    EXPECT_TRUE(std::ranges::any_of(to->preds, [&](const McSchedEdge& e) { return e.node == from; }));
}

// Registers and tokens are tracked, one tracker for each register number of the numbered files and one for each of
// the single registers and tokens; virtual values, export targets and objects are not, so no dependence goes through
// them. Clearing the table forgets every writer and reader.
TEST(DependenceGraph, TrackersCoverTheRegistersAndTokensOnly) {
    test::McProgram p;
    McRegTrackerTable table(p.compiler.GetPassArena());
    using enum McOperandKind;
    for (McOperandKind kind : {VectorReg, ScalarReg, M0, Exec, Vcc, Scc, FlatScratch, LdsToken, GdsToken, UavToken,
                               RingToken, GlobalToken, ScratchToken, TessFactorToken, ResourceToken, LiveMask}) {
        McRegTracker* tracker = table.Lookup(3, kind);
        ASSERT_NE(tracker, nullptr) << ToUnderlying(kind);
        EXPECT_EQ(table.Lookup(3, kind), tracker);
        const bool numbered = kind == VectorReg || kind == ScalarReg || kind == ScratchToken;
        EXPECT_EQ(table.Lookup(4, kind) != tracker, numbered) << ToUnderlying(kind);
    }
    for (McOperandKind kind : {HwReg, VirtualVector, VirtualScalar, VirtualLaneMask, VirtualM0, Attribute,
                               PositionTarget, ParameterTarget, StackObject}) {
        EXPECT_EQ(table.Lookup(0, kind), nullptr) << ToUnderlying(kind);
    }
    McInst* inst = p.b.Move(1).Def();
    for (McOperandKind kind : {VectorReg, FlatScratch, ResourceToken}) {
        McRegTracker* tracker = table.Lookup(2, kind);
        tracker->writer = inst;
        tracker->AddReader(inst);
        tracker->AddReader(inst);
        EXPECT_EQ(tracker->readers.Size(), 1u);
    }
    table.Clear();
    for (McOperandKind kind : {VectorReg, FlatScratch, ResourceToken}) {
        EXPECT_EQ(table.Lookup(2, kind)->writer, nullptr) << ToUnderlying(kind);
        EXPECT_TRUE(table.Lookup(2, kind)->readers.Empty()) << ToUnderlying(kind);
    }
}

// A copy onto its own register costs nothing. A fence waits for the memory whose token it orders: data shares only for
// a group wider than a wave or when asked to, the other memories also for a fence of all memory; private memory never.
// Of two tokens the longer wait counts.
TEST(Scheduler, EdgeLatenciesOfIdentityCopiesAndFences) {
    using Kind = McOperandKind;
    struct Row {
        const char* name;
        uint32_t groupSize;  // 0: not known before the dispatch, so wider than a wave.
        bool ldsOption;
        bool sharesOnly;
        uint32_t lds, uav, scratch, both;
    };
    const Row rows[] = {
        {"wide", 0, false, false, 5, 80, 1, 80},
        {"one wave", 64, false, false, 1, 80, 1, 80},
        {"one wave, asked to", 64, true, false, 5, 80, 1, 80},
        {"one wave, shares only", 64, false, true, 1, 1, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Loads s;
        s.p.compiler.GetLayout().As<ComputeRegLayout>().groupSize = {row.groupSize, 1, 1};
        if (row.ldsOption) {
            s.p.compiler.SetEnabledFlag(Option::WaitAtLdsFences);
        }
        const McValue m0 = s.p.Input(McDst::M0());
        McInst* lds = s.p.b.EmitInst(DsWriteB32, {McDst::Fixed(Kind::LdsToken)},
                                     {s.address, s.other, s.p.Input(McDst::Fixed(Kind::LdsToken)), m0});
        McInst* uav = s.Store(s.other, s.token);
        McInst* scratch =
            s.p.b.EmitInst(BufferStoreDword, {McDst::Fixed(Kind::ScratchToken)},
                           {s.address, 0u, s.other, s.resource, s.p.Input(McDst::Fixed(Kind::ScratchToken))});
        McInst* both =
            s.p.b.EmitInst(BufferStoreDword, {McDst::Fixed(Kind::GdsToken, 1), McDst::Fixed(Kind::UavToken, 1)},
                           {s.address, 0u, s.other, s.resource, s.token});
        auto* fence = s.p.b.EmitAs<McFenceInst>(
            Fence, {McDst::Fixed(Kind::FenceToken)},
            {McValue(lds), McValue(uav), McValue(scratch), McValue(both->GetDst(0)), McValue(both->GetDst(1))});
        fence->notGlobal = row.sharesOnly;
        s.p.func.MarkInst(fence);
        BuildBody(s.p);
        const auto latency = [&](const McInst* from, const McInst* to) {
            return McScheduler::EdgeLatency(s.p.compiler, *from->Info<McSchedNode>(), *to->Info<McSchedNode>());
        };
        EXPECT_EQ(latency(lds, fence), row.lds);
        EXPECT_EQ(latency(uav, fence), row.uav);
        EXPECT_EQ(latency(scratch, fence), row.scratch);
        EXPECT_EQ(latency(both, fence), row.both);
    }

    Loads s;
    const McDst reg3 = McDst::Fixed(Kind::VectorReg, 3);
    const McValue held = s.p.Input(reg3);
    McInst* identity = s.p.b.EmitInst(VMovB32, {reg3}, {held});
    identity->flags.Set(McFlag::IdentityCopy);
    McInst* moved = s.p.b.EmitInst(VMovB32, {McDst::Fixed(Kind::VectorReg, 4)}, {McValue(identity)});
    McInst* identityReader = s.Load(McValue(identity));
    McInst* movedReader = s.Load(McValue(moved));
    BuildBody(s.p);
    const auto latency = [&](const McInst* from, const McInst* to) {
        return McScheduler::EdgeLatency(s.p.compiler, *from->Info<McSchedNode>(), *to->Info<McSchedNode>());
    };
    EXPECT_EQ(latency(identity, identityReader), 0u);
    EXPECT_EQ(latency(moved, movedReader), s.p.compiler.GetHwInfo().ValuToVmemLatency() + 1);
}

// The terminator is placed last and depends on everything; the leading pseudo-operations come first.
TEST(Scheduler, TerminatorStaysLastAndPseudoOperationsFirst) {
    Loads s;
    McInst* phi = s.p.Create(Phi);
    phi->SetDstDefaultSize(0, McOperandKind::VirtualVector, NewRegNumber(s.p.compiler, McOperandKind::VirtualVector));
    phi->SetSrc(0, s.address.operand);
    s.p.body->Prepend(phi);
    McInst* load = s.Load(McValue(phi));
    s.Use(load);
    McInst* branch = s.p.b.EmitInst(SBranch, {}, {});
    McSchedRegion& region = BuildBody(s.p);
    EXPECT_EQ(branch->Info<McSchedNode>()->index, static_cast<int32_t>(region.count - 1));
    for (McSchedNode* node : region.nodes) {
        if (node->inst != branch) {
            EXPECT_TRUE(node->HasSuccEdge(branch->Info<McSchedNode>(), McDepKind::BlockFrame));
        }
    }
    EXPECT_TRUE(EdgeBetween(phi, load));
    ScheduleBeforeAllocation(s.p.compiler);
    EXPECT_EQ(s.p.body->FirstInst(), phi);
    EXPECT_EQ(s.p.body->LastInst(), branch);
}

McSchedRegion& BuildGraphOf(test::McProgram& p, McBlock& block) {
    auto* region = p.compiler.GetPassArena().New<McSchedRegion>(p.compiler, block, false, false, 104, 128);
    region->issueModel = p.compiler.GetPassArena().New<McIssueModel>(p.compiler);
    region->ResetQueues();
    block.SetInfo(region);
    region->BuildGraph();
    return *region;
}

bool HasEdge(const McInst* from, const McInst* to, McDepKind kind) {
    return from->Info<McSchedNode>()->HasSuccEdge(to->Info<McSchedNode>(), kind);
}

// A mode setting stays after the float instructions before it and before those after it; a second setting follows the
// first. An integer instruction is free of both.
TEST(DependenceGraph, ModeSettingsKeepFloatInstructionsOnTheirSide) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue mode = p.Input(McDst::Scalar());
    const auto setMode = [&] {
        return p.b.EmitInst(SSetregB32, {McDst::Fixed(McOperandKind::HwReg, 1)}, {McIsa::ModeRegFieldCode(8, 0), mode});
    };
    McInst* before = p.b.AddF32(x, 1.0f).Def();
    McInst* integer = p.b.EmitTo(McDst::Vector(), VAddU32, x, x).Def();
    McInst* first = setMode();
    McInst* after = p.b.AddF32(x, 2.0f).Def();
    McInst* second = setMode();
    McInst* last = p.b.AddF32(x, 3.0f).Def();
    BuildGraphOf(p, *p.body);

    EXPECT_TRUE(HasEdge(before, first, McDepKind::Anti));
    EXPECT_TRUE(HasEdge(first, after, McDepKind::Data));
    EXPECT_TRUE(HasEdge(after, second, McDepKind::Anti));
    EXPECT_TRUE(HasEdge(first, second, McDepKind::Output));
    EXPECT_TRUE(HasEdge(second, last, McDepKind::Data));
    EXPECT_FALSE(HasEdge(first, last, McDepKind::Data)) << "only the last setting counts";
    EXPECT_FALSE(HasEdge(integer, first, McDepKind::Anti));
}

// A kill writes the execution mask: later vector instructions and kills follow it, and it follows the readers of the
// mask before it. Pixel exports follow the mask's writer but not each other. In the exit block of a routine the exit
// instructions follow the last writer of the mask.
TEST(DependenceGraph, KillsAndExportsFollowTheWriterOfTheExecutionMask) {
    test::McProgram p(15, ShaderStage::Pixel);
    const McValue x = p.Input();
    const McDst liveDst = McDst::Fixed(McOperandKind::LiveMask);
    const McValue live = p.Input(liveDst);
    McInst* reader = p.b.AddF32(x, 1.0f).Def();
    McInst* kill = p.b.EmitInst(Killnz, {liveDst}, {p.b.CompareU32(McCond::Greater, x, 3), live});
    McInst* later = p.b.AddF32(x, 2.0f).Def();
    McInst* secondKill = p.b.EmitInst(Killnz, {liveDst}, {p.b.CompareU32(McCond::Less, x, 9), McValue(kill)});
    McInst* colour = p.b.EmitInst(Exp, {McDst::Fixed(McOperandKind::ColorTarget, 0)}, {x, x, x, x});
    McInst* depth = p.b.EmitInst(Exp, {McDst::Fixed(McOperandKind::ColorTarget, 1)}, {x, x, x, x});
    BuildGraphOf(p, *p.body);

    EXPECT_TRUE(HasEdge(reader, kill, McDepKind::Anti));
    EXPECT_TRUE(HasEdge(kill, later, McDepKind::ExecRead));
    EXPECT_TRUE(HasEdge(kill, secondKill, McDepKind::Data));
    EXPECT_TRUE(HasEdge(later, secondKill, McDepKind::Anti));
    EXPECT_TRUE(HasEdge(secondKill, colour, McDepKind::Data));
    EXPECT_TRUE(HasEdge(secondKill, depth, McDepKind::Data));
    EXPECT_FALSE(HasEdge(colour, depth, McDepKind::Anti));

    McBuilder end = McBuilder::AtEnd(p.exit);
    McInst* restore = end.EmitInst(SMovB64, {McDst::Fixed(McOperandKind::Exec)}, {p.Input(McDst::LaneMask())});
    McInst* other = end.EmitTo(McDst::Scalar(), SMovB32, 1).Def();
    McInst* endProgram = end.EmitInst(SEndpgm, {});
    BuildGraphOf(p, *p.exit);
    EXPECT_TRUE(HasEdge(restore, endProgram, McDepKind::ExitOrder));
    EXPECT_FALSE(HasEdge(other, endProgram, McDepKind::ExitOrder));
}

// A carry that goes to VCC without a destination of its own is a write of VCC: a later writer of VCC follows it, and
// it follows the readers of VCC before it.
TEST(DependenceGraph, AnImplicitCarryIntoVccOrdersWithTheOtherUsesOfVcc) {
    test::McProgram p;
    const McValue x = p.Input();
    McInst* compare = p.b.EmitTo(McDst::Fixed(McOperandKind::Vcc), VCmpU32, x, x).Def();
    compare->SetConditionCode(McCond::Equal);
    McInst* select = p.b.EmitTo(McDst::Vector(), VCndmaskB32, McValue(compare->GetDst()), x, x).Def();
    McInst* carry = p.b.EmitTo(McDst::Vector(), VAddCoU32, x, x).Def();
    ASSERT_TRUE(carry->Row().flags.Has(McOpFlag::SecondDst) && carry->WideDstIndex() < 0);
    McInst* next = p.b.EmitTo(McDst::Fixed(McOperandKind::Vcc), VCmpU32, x, x).Def();
    next->SetConditionCode(McCond::Less);
    BuildGraphOf(p, *p.body);

    EXPECT_TRUE(HasEdge(compare, carry, McDepKind::Output));
    EXPECT_TRUE(HasEdge(select, carry, McDepKind::Anti));
    EXPECT_TRUE(HasEdge(carry, next, McDepKind::Output));
}

// Where the hardware fault is worked around, a scalar memory access before the write of VCC that a VCC branch reads
// stays before it, also when the branch is in the block that this one falls through to.
TEST(DependenceGraph, ScalarMemoryStaysAheadOfTheConditionOfAVccBranch) {
    for (const bool workaround : {false, true}) {
        for (const bool fallsThrough : {false, true}) {
            SCOPED_TRACE(testing::Message() << workaround << fallsThrough);
            test::McProgram p;
            if (workaround) {
                p.compiler.SetEnabledFlag(Option::VccZeroClobberWorkaround);
                p.compiler.SetSupportedFlag(Option::VccZeroClobberWorkaround);
            }
            const McValue x = p.Input();
            McInst* load = p.b.EmitInst(SLoadDwordx, {McDst::Scalar()}, {p.Input(McDst::Scalar(8)), 16});
            McInst* compare = p.b.EmitTo(McDst::Fixed(McOperandKind::Vcc), VCmpU32, x, x).Def();
            compare->SetConditionCode(McCond::Equal);
            McBuilder branchAt = fallsThrough ? McBuilder::AtEnd(p.exit) : p.b;
            branchAt.Branch(SCbranchVccz, p.exit);
            BuildGraphOf(p, *p.body);
            EXPECT_EQ(HasEdge(load, compare, McDepKind::Output), workaround);
        }
    }
}

// Of two loads from one base that are equally urgent, the priority order issues the lower offset first, whatever
// their order in the block.
TEST(Scheduler, PriorityIssuesLoadsOfOneBaseByOffset) {
    Loads s;
    McInst* high = s.Load(s.address);
    high->As<McBufferInst>()->offset = 16;
    McInst* low = s.Load(s.address);
    McInst* sum = s.p.b.AddF32(McValue(high), McValue(low)).Def();
    s.p.func.MarkInst(sum);
    McSchedRegion& region = BuildBody(s.p);
    region.BeginSchedule(0, 0);
    region.ScheduleByPriority(false);
    auto at = [&](const McInst* inst) { return std::ranges::find(region.schedule, inst->Info<McSchedNode>()); };
    EXPECT_LT(at(low), at(high));
    EXPECT_LT(at(high), at(sum));
}

// A merge that only assembles the data of the block's last store is emitted just before it, so that its pieces stay
// apart while the rest of the block runs.
TEST(Scheduler, AMergeIsEmittedJustBeforeItsReader) {
    Loads s;
    McValue first = s.p.b.AddF32(s.address, 1.0f);
    McValue second = s.p.b.AddF32(s.other, 2.0f);
    McInst* merge = s.p.b.Merge({first, second}).Def();
    McValue work = s.p.b.MulF32(s.address, s.other);
    s.p.func.MarkInst(s.p.b.MulF32(work, work).Def());
    McInst* store =
        s.p.b.EmitInst(BufferStoreDwordx2, {kUavToken}, {s.address, 0u, McValue(merge), s.resource, s.token});
    s.p.func.MarkInst(store);
    ScheduleBeforeAllocation(s.p.compiler);
    EXPECT_EQ(merge->Next(), store);
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

// Costs: stalls count less with more waves, and vector registers beyond the limit cost much more.
TEST(Scheduler, ScheduleCost) {
    test::McProgram p;
    McSchedStats stats{.valuCycles = 100, .stallCycles = 400};
    EXPECT_DOUBLE_EQ(stats.Cost(p.compiler, false, 4, 0, 0), 100 + 400 / 4.0);
    EXPECT_DOUBLE_EQ(stats.Cost(p.compiler, false, 1, 0, 0), 500);
    McSchedStats wide = stats;
    wide.maxVector = p.isa.VgprsForWaves(4) + 10;
    EXPECT_DOUBLE_EQ(wide.Cost(p.compiler, false, 4, 0, 0), 100 + (400 + 200 * 10) / 4.0);
    // The global cost spreads the work of the units over the waves.
    McSchedStats units{.valuCycles = 90, .vmemCycles = 30, .scalarCycles = 30};
    EXPECT_DOUBLE_EQ(units.Cost(p.compiler, true, 2, 104, 256), 90);
    EXPECT_DOUBLE_EQ(units.Cost(p.compiler, true, 1, 104, 256), 150 * 1.05);
}

// The global cost: work that the busiest unit cannot hold is shared out over the waves, one cycle more for the first
// lanes of what does not divide evenly; vector pressure near the limit adds a share of the vector work, and scalar
// pressure near its limit a share of the scalar loads' extra readers.
TEST(Scheduler, GlobalCostSharesWorkAndPressureOverTheWaves) {
    test::McProgram p;
    struct Case {
        McSchedStats stats;
        uint32_t waves;
        double cost;
    };
    const Case cases[] = {
        // Lanes 100 | 90, then 31: 10 fills the second lane, 21 is shared as 10 each and 1 for the first.
        {{.valuCycles = 100, .vmemCycles = 31, .scalarCycles = 90, .stallCycles = 10}, 2, 111 + 10 / 2.0},
        // 36 of 40 vector registers: a margin of 12, 8 of it used, so (100 + 20) * (8 / 12)^2 = 53 more vector cycles.
        {{.valuCycles = 100,
          .vmemCycles = 20,
          .scalarCycles = 50,
          .otherCycles = 7,
          .branchCycles = 8,
          .maxVector = 36,
          .stallCycles = 30},
         3,
         153 + 30 / 3.0},
        // And 95 of 100 scalar registers: a margin of 12, 7 of it used: 3 extra readers a load * (7 / 12)^2 * 4.
        {{.valuCycles = 100,
          .vmemCycles = 20,
          .scalarCycles = 50,
          .otherCycles = 7,
          .branchCycles = 8,
          .smemCount = 2,
          .smemExtra = 6,
          .maxVector = 36,
          .maxScalar = 95,
          .stallCycles = 30},
         3,
         153 + (30 + 3 * (49 / 144.0) * 4) / 3.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.stats.Cost(p.compiler, true, c.waves, 100, 40), c.cost)
            << c.waves << " " << c.stats.maxScalar;
    }
}

// Occupancy is what the registers allow, and no more than the local data share holds groups for when a group takes
// less than a quarter of it. A compute group counts its waves when it is declared by its dimensions (a y or z that is
// not 0) and its x is known; any other group counts as 16 waves. Never below one wave.
TEST(Scheduler, OccupancyOfRegistersAndLocalDataShare) {
    struct Case {
        uint32_t ldsBytes;
        std::array<uint32_t, 3> groupSize;
        uint32_t waves;  // 0: what the registers allow
    };
    const Case cases[] = {
        {0, {64, 1, 1}, 0},      {32768, {64, 1, 1}, 0},  // a quarter of the share or more: no limit from it
        {16384, {64, 1, 1}, 1},                           // 4 groups of 1 wave over 4 SIMDs
        {16384, {256, 1, 1}, 4},                          // 4 groups of 4 waves
        {16384, {64, 0, 1}, 1},                           // a 0 in y stands for 1
        {16384, {256, 0, 0}, 0},                          // a largest total alone: 16 waves a group, 16 a SIMD
        {8192, {32, 2, 2}, 4},                            // 128 threads: 8 groups of 2 waves
        {16384, {0, 4, 4}, 0},                            // size not known: 16 waves a group, 16 a SIMD
        {30000, {64, 1, 1}, 1},                           // 2 groups of 1 wave leave half a wave a SIMD: still one
    };
    for (const Case& c : cases) {
        test::McProgram p(15);
        auto& layout = p.compiler.GetLayout().As<ComputeRegLayout>();
        layout.ldsBytes = c.ldsBytes;
        layout.groupSize = c.groupSize;
        const McSchedStats stats{.maxVector = 24, .maxScalar = 16};
        const uint32_t byRegisters = std::min(p.isa.WavesPerSimdForSgprs(16), p.isa.WavesPerSimdForVgprs(24));
        ASSERT_GT(byRegisters, 4u);
        EXPECT_EQ(stats.Occupancy(p.compiler, 0, 0, 0, 0), c.waves == 0 ? byRegisters : c.waves)
            << c.ldsBytes << " " << c.groupSize[0] << "x" << c.groupSize[1] << "x" << c.groupSize[2];
    }
}

// The simulation charges a change of the float mode at one scalar and two vector cycles, except at the first
// instruction that depends on the mode, which the block's entry can set up for.
TEST(Scheduler, SimulationChargesEveryFloatModeChangeButTheFirst) {
    using enum McRounding;
    struct Case {
        std::vector<McRounding> roundings;
        uint32_t charged;
    };
    const Case cases[] = {
        {{TowardZero}, 0},
        {{TowardZero, TowardZero, NearestEven, TowardZero}, 2},
        {{NearestEven, TowardZero}, 1},
    };
    const auto simulate = [](const std::vector<McRounding>& roundings, bool asked) {
        test::McProgram p;
        const McValue x = p.Input();
        for (McRounding rounding : roundings) {
            McInst* add = p.b.EmitTo(McDst::Vector(), VAddF32, x, x).Def();
            add->AsVectorAlu()->roundMode = asked ? rounding : Any;
            p.func.MarkInst(add);
        }
        McSchedRegion& region = BuildBody(p);
        region.BeginSchedule(0, 0);
        region.ScheduleInOrder(false);
        return region.Simulate(false);
    };
    for (const Case& c : cases) {
        const McSchedStats plain = simulate(c.roundings, false);
        const McSchedStats moded = simulate(c.roundings, true);
        EXPECT_EQ(moded.scalarCycles - plain.scalarCycles, c.charged) << c.roundings.size();
        EXPECT_EQ(moded.valuCycles - plain.valuCycles, 2 * c.charged) << c.roundings.size();
    }
}

// The simulated vector-memory counter holds fifteen loads: the sixteenth issues when the oldest has its result, and a
// reader waits for its own load and the older ones, not for the loads behind it.
TEST(Scheduler, SimulatedCounterHoldsFifteenLoads) {
    Loads s;
    std::vector<McInst*> loads;
    for (int i = 0; i < 16; ++i) {
        loads.push_back(s.Load(s.address));
    }
    std::vector<McInst*> uses;
    for (McInst* load : loads) {
        uses.push_back(s.Use(load));
    }
    McSchedRegion& region = BuildBody(s.p);
    region.BeginSchedule(0, 0);
    region.ScheduleInOrder(false);
    McSchedStats stats = region.Simulate(false);
    auto cycleOf = [](const McInst* inst) { return inst->Info<McSchedNode>()->issueCycle; };
    for (uint32_t i = 0; i < 15; ++i) {
        EXPECT_EQ(cycleOf(loads[i]), i) << i;
    }
    EXPECT_EQ(cycleOf(loads[15]), 80u);
    // Load 0 left the counter when load 15 issued; load 1's reader waits for load 1 only.
    EXPECT_EQ(cycleOf(uses[0]), 81u);
    EXPECT_EQ(cycleOf(uses[1]), 82u);
    EXPECT_EQ(cycleOf(uses[15]), 160u);
    EXPECT_EQ(stats.vmemCycles, 16u);
    EXPECT_EQ(stats.stallCycles, 80u - 15u + 160u - 96u);
}

// The LDS-and-scalar counter cannot tell its kinds apart: a reader of the third of five LDS reads waits for the three
// oldest, but with a scalar load queued among them it waits for all five.
TEST(Scheduler, SimulatedCounterDrainsWhenKindsMix) {
    for (bool mixed : {false, true}) {
        Loads s;
        McValue token = s.p.Input(McDst::Fixed(McOperandKind::LdsToken));
        McValue m0 = s.p.Input(McDst::Fixed(McOperandKind::M0));
        std::vector<McInst*> reads;
        for (int i = 0; i < 5; ++i) {
            if (mixed && i == 1) {
                s.p.b.EmitInst(SLoadDwordx, {McDst::Scalar(4)}, {s.resource, 0u, 0u});
            }
            reads.push_back(s.p.b.EmitInst(DsReadB32, {McDst::Vector()}, {s.address, token, m0}));
        }
        McInst* reader = s.Use(reads[2]);
        for (McInst* read : {reads[0], reads[1], reads[3], reads[4]}) {
            s.Use(read);
        }
        McSchedRegion& region = BuildBody(s.p);
        region.BeginSchedule(0, 0);
        region.ScheduleInOrder(false);
        region.Simulate(false);
        auto cycleOf = [](const McInst* inst) { return inst->Info<McSchedNode>()->issueCycle; };
        // A read's result is 5 cycles after its issue.
        uint32_t expected = cycleOf(reads[mixed ? 4 : 2]) + 5;
        EXPECT_EQ(cycleOf(reader), expected) << mixed;
    }
}

// A scalar write of m0 holds back, by two cycles, a data-share access that reads m0 and would issue with it: from
// generation 15 on when the access is a global one; a plain access is never held back.
TEST(Scheduler, SimulatedM0WriteHoldsBackGlobalDataShare) {
    struct Case {
        uint32_t generation;
        bool gds;
        uint32_t wait;
    };
    const Case cases[] = {{13, true, 0}, {14, true, 0}, {15, true, 2}, {16, true, 2}, {15, false, 0}, {16, false, 0}};
    for (const Case& c : cases) {
        test::McProgram p(c.generation);
        McValue address = p.Input();
        McValue token = p.Input(McDst::Fixed(c.gds ? McOperandKind::GdsToken : McOperandKind::LdsToken));
        McValue m0 = p.Input(McDst::M0());
        McInst* write = p.b.EmitInst(SMovB32, {McDst::M0()}, {0u});
        McInst* access = p.b.EmitInst(DsReadB32, {McDst::Vector()}, {address, token, m0});
        access->As<McDsInst>()->gds = c.gds;
        McSchedRegion& region = BuildBody(p);
        // The access reads another m0 value, so no edge orders the two; a write that costs nothing would leave the
        // access to issue in its cycle.
        ASSERT_EQ(EdgeBetween(write, access), nullptr);
        write->Info<McSchedNode>()->cost = 0;
        region.BeginSchedule(0, 0);
        region.ScheduleInOrder(false);
        region.Simulate(false);
        EXPECT_EQ(access->Info<McSchedNode>()->issueCycle - write->Info<McSchedNode>()->issueCycle, c.wait)
            << c.generation << " " << c.gds;
    }
}

// After allocation a block whose present order is no worse stays as it is.
TEST(Scheduler, AfterAllocationKeepsAnOrderThatIsNoWorse) {
    Loads s;
    McInst* first = s.p.b.AddF32(s.address, 1.0f).Def();
    McInst* second = s.p.b.AddF32(s.other, 2.0f).Def();
    s.p.func.MarkInst(first);
    s.p.func.MarkInst(second);
    ScheduleAfterAllocation(s.p.compiler);
    EXPECT_EQ(s.p.compiler.backEnd.scheduler, nullptr);
    EXPECT_EQ(s.p.body->FirstInst(), first);
    EXPECT_EQ(first->Next(), second);
}

// A vertex shader's first block joins the block after it, and a vertex or domain shader's last block the one before
// it; the other stages keep both. Nothing moves past a fence at the head of the last block.
TEST(Scheduler, VertexAndDomainShadersMergeTheEndBlocksOfTheMainProgram) {
    struct Case {
        ShaderStage stage;
        bool fenceFirst;
        bool entryMerged;
        bool exitMerged;
    };
    const Case cases[] = {
        {ShaderStage::Vertex, false, true, true},  {ShaderStage::Domain, false, false, true},
        {ShaderStage::Pixel, false, false, false}, {ShaderStage::Compute, false, false, false},
        {ShaderStage::Vertex, true, true, false},
    };
    for (const Case& c : cases) {
        test::McProgram p(15, c.stage);
        const McValue input = p.Input();
        McInst* early = McBuilder::AtEnd(p.entry).AddF32(input, 1.0f).Def();
        McInst* work = p.b.AddF32(McValue(early), 2.0f).Def();
        McBuilder atExit = McBuilder::AtEnd(p.exit);
        if (c.fenceFirst) {
            p.func.MarkInst(atExit.EmitAs<McFenceInst>(Fence, {McDst::Fixed(McOperandKind::FenceToken)}, {}));
        }
        McInst* late = atExit.AddF32(McValue(work), 3.0f).Def();
        for (McInst* inst : {early, work, late}) {
            p.func.MarkInst(inst);
        }
        ScheduleBeforeAllocation(p.compiler);
        const int stage = static_cast<int>(c.stage);
        EXPECT_EQ(early->Block() == p.body, c.entryMerged) << stage << " " << c.fenceFirst;
        EXPECT_EQ(late->Block() == p.body, c.exitMerged) << stage << " " << c.fenceFirst;
        if (c.entryMerged) {
            EXPECT_EQ(p.body->FirstInst(), early) << stage;
        }
        EXPECT_EQ(VerifyMc(p.func), "") << stage;
    }
}

// Region mode: of three readers of a value, the shallowest (the later on a tie) continues its chain, and the other two
// are ordered before it.
TEST(Scheduler, RegionModeChainsAValueToItsShallowestReader) {
    Loads s;
    s.p.compiler.SetEnabledFlag(Option::ScheduleForMinimumRegisters);
    McInst* load = s.Load(s.address);
    McInst* deep = s.Use(load, 1.0f);
    McInst* deeper = s.p.b.MulF32(McValue(deep), McValue(deep)).Def();
    s.p.func.MarkInst(deeper);
    McInst* other = s.Use(load, 2.0f);
    McInst* last = s.Use(load, 3.0f);
    ScheduleBeforeAllocation(s.p.compiler);
    EXPECT_EQ(s.Order().size(), 5u);
    EXPECT_LT(s.Position(deep), s.Position(last));
    EXPECT_LT(s.Position(other), s.Position(last));
    EXPECT_LT(s.Position(load), s.Position(deep));
    EXPECT_LT(s.Position(deep), s.Position(deeper));
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

// The plan's choice of level: the lowest cost, a higher level within a thousandth of the best so far preferred. The
// first level that keeps room for the promotion is taken whatever it costs; a considered level without a fitting
// trial is passed over; a range without levels chooses none.
TEST(Scheduler, GlobalPlanChoosesTheCheapestLevelAndAHigherOneOnANearTie) {
    struct Case {
        const char* name;
        std::vector<McLevelCost> levels;
        McLevelChoice expected;
    };
    const auto plain = [](uint32_t level, double cost) { return McLevelCost{level, cost, 0, false, false}; };
    const auto kept = [](uint32_t level, double cost) { return McLevelCost{level, 0, cost, true, true}; };
    const Case cases[] = {
        {"near tie", {plain(4, 100), plain(5, 100.05), plain(6, 101)}, {5, false}},
        {"cheapest", {plain(4, 90), plain(5, 100), plain(6, 101)}, {4, false}},
        {"equal cost goes higher", {plain(4, 100), plain(5, 100)}, {5, false}},
        {"first with room", {plain(3, 50), kept(4, 200), kept(5, 150)}, {5, true}},
        {"room costs more", {kept(4, 100), plain(5, 100.2), kept(6, 100.1)}, {6, true}},
        {"considered without a fit", {plain(4, 100), {5, 1, 0, true, false}}, {4, false}},
        {"none", {}, {0, false}},
    };
    for (const Case& c : cases) {
        const McLevelChoice choice = ChooseOccupancyLevel(c.levels);
        EXPECT_EQ(choice.level, c.expected.level) << c.name;
        EXPECT_EQ(choice.promoted, c.expected.promoted) << c.name;
    }
}

// Region mode: only chains of one register file interfere. A scalar chain whose middle is read by a compare that heads
// a chain of the condition code (no register file) shares colour 0 with that chain, so one scalar colour is used.
TEST(Scheduler, RegionModeChainsOfNoRegisterFileInterfereWithNone) {
    test::McProgram p;
    McValue in = p.Input(McDst::Scalar());
    McInst* a = p.b.EmitInst(SAddU32, {McDst::Scalar()}, {in, 1u});
    McInst* b = p.b.EmitInst(SAddU32, {McDst::Scalar()}, {McValue(a), 2u});
    McInst* compare = p.b.EmitInst(SCmpU32, {McDst::Fixed(McOperandKind::Scc)}, {McValue(b), 0u});
    McInst* c = p.b.EmitInst(SAddU32, {McDst::Scalar()}, {McValue(b), 3u});
    McInst* select = p.b.EmitInst(SCselectB32, {McDst::Scalar()}, {in, 7u, McValue(compare)});
    for (McInst* inst : {c, select}) {
        p.func.MarkInst(inst);
    }
    auto* region = p.compiler.GetPassArena().New<McSchedRegion>(p.compiler, *p.body, false, false, 104, 128, true);
    region->issueModel = p.compiler.GetPassArena().New<McIssueModel>(p.compiler);
    region->ResetQueues();
    p.body->SetInfo(region);
    region->BuildGraph();
    ASSERT_NE(EdgeBetween(b, compare), nullptr);
    Arena& arena = p.compiler.GetPassArena();
    auto chainOf = [&](std::initializer_list<McInst*> members) {
        const uint32_t chain = region->chainCount++;
        auto* list = arena.New<ArenaVector<McSchedNode*>>(arena);
        for (McInst* inst : members) {
            list->PushBack(inst->Info<McSchedNode>());
        }
        for (uint32_t k = 0; k + 1 < list->Size(); ++k) {
            (*list)[k]->chain = static_cast<int32_t>(chain);
        }
        region->chains.At(chain) = list;
    };
    chainOf({compare, select});
    chainOf({a, b, c});
    region->ColourValueChains();
    EXPECT_EQ(a->Info<McSchedNode>()->colour, 0);
    EXPECT_EQ(compare->Info<McSchedNode>()->colour, 0);
    EXPECT_EQ(region->scalarColours, 1);
    EXPECT_EQ(region->vectorColours, 0);
}

// The global plan writes the limits of the level it chose into the layout, and the routine's planned registers.
TEST(Scheduler, GlobalPlanLeavesRegisterLimits) {
    Loads s;
    s.p.compiler.SetEnabledFlag(Option::ScheduleByLiveness);
    McInst* first = s.Load(s.address);
    s.Use(first);
    McInst* second = s.Load(s.other);
    s.Use(second);
    ScheduleBeforeAllocation(s.p.compiler);
    const ShaderRegLayout& layout = s.p.compiler.GetLayout();
    uint32_t waves = s.p.isa.WavesPerSimd(layout.scalarRegisterLimit, layout.vectorRegisterLimit);
    EXPECT_GT(layout.vectorRegisterLimit, 0u);
    EXPECT_EQ(layout.vectorRegisterLimit, s.p.isa.VgprsForWaves(waves));
    EXPECT_EQ(layout.scalarRegisterLimit, s.p.isa.SgprsForWaves(waves));
    ASSERT_TRUE(s.p.main->signature);
    EXPECT_GE(s.p.main->signature->plannedVectorRegs, 2u);
    EXPECT_EQ(VerifyMc(s.p.func), "");
}

TEST(RegLiveNumbering, LiveInValuesComeAfterThePhysicalRegisters) {
    test::McProgram p;
    McValue across = p.Input();
    McValue wide = p.Input(McDst::Vector(8));
    McValue m0 = p.Input(McDst::Fixed(McOperandKind::M0));
    McValue local = p.b.AddF32(across, 1.0f);
    p.b.AddF32(local, McValue(wide).Lo());
    p.b.EmitInst(DsReadB32, {McDst::Vector()}, {local, p.Input(McDst::Fixed(McOperandKind::LdsToken)), m0});
    Arena& arena = p.compiler.GetPassArena();
    RegLiveNumbering vectors(arena, *p.body, RegLiveClass::Vector);
    vectors.Build();
    EXPECT_EQ(vectors.highestPhysical, 0);
    EXPECT_EQ(vectors.liveInDwords, 3);
    EXPECT_EQ(vectors.IndexOf(across.operand), 1);
    EXPECT_EQ(vectors.IndexOf(wide.operand), 2);
    EXPECT_GE(vectors.IndexOf(local.operand), 4);
    EXPECT_EQ(vectors.IndexOf(m0.operand), -1);
    RegLiveNumbering scalars(arena, *p.body, RegLiveClass::Scalar);
    scalars.Build();
    EXPECT_TRUE(scalars.Tracks(*m0.operand));
    EXPECT_FALSE(scalars.Tracks(*across.operand));
    scalars.SetPhiCursor(p.entry, 0);
    EXPECT_EQ(scalars.cursorBlock, p.entry);
    EXPECT_EQ(scalars.phiCount, 0u);
}

TEST(ScratchPromotionEstimate, AcceptsDwordAccessesOfPrivateMemory) {
    const McDst kScratchToken = McDst::Fixed(McOperandKind::ScratchToken);
    struct Case {
        McOp store;
        bool withM0;
        bool answer;
        uint32_t sgprs;
    };
    for (const Case& c : {Case{BufferStoreDword, false, true, 7}, Case{BufferStoreDword, true, true, 8},
                          Case{BufferStoreDwordx4, false, false, 0}}) {
        test::McProgram p;
        uint32_t s = 0, v = 0;
        EXPECT_FALSE(EstimateScratchPromotion(p.compiler, s, v));
        p.compiler.GetLayout().AddScratchRegion(4, 1);
        McValue resource = p.Input(McDst::Scalar(16));
        McValue data = p.Input(McDst::Vector(c.store == BufferStoreDword ? 4 : 16));
        McValue token = p.Input(kScratchToken);
        McInst* store = p.b.EmitInst(c.store, {kScratchToken}, {0u, 0u, data, resource, token});
        p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {0u, 0u, resource, McValue(store)});
        if (c.withM0) {
            p.b.EmitInst(SMovB32, {McDst::Fixed(McOperandKind::M0)}, {0u});
        }
        EXPECT_EQ(EstimateScratchPromotion(p.compiler, s, v), c.answer) << Mnemonic(c.store);
        EXPECT_EQ(s, c.sgprs);
        EXPECT_EQ(v, c.answer ? 5u : 0u);
    }
}

// Private memory ending two registers short of the vector budget, a scalar budget of 8, a wide load whose token lies
// beyond an empty source position, a fence or a call that reads the private memory, an atomic that writes it: each
// leaves no room or no way for the promotion. Vector-memory work of its own keeps the answer but asks for no
// registers, and a dword load of another class than buffers is taken.
TEST(ScratchPromotionEstimate, LeavesNoRoomWhereThePromotionCannotFitOrPay) {
    enum class Shape { DwordLoad, WideLoadPastAGap, OtherClassLoad, FenceReadsIt, CallReadsIt, AtomicWritesIt };
    struct Case {
        const char* name;
        uint32_t dwordsBelowVectorBudget;  // 0: four dwords.
        bool scalarBudgetOfEight;
        Shape shape;
        uint32_t otherLoads;
        bool answer;
        bool asks;  // For registers: the private dwords and one more.
    };
    constexpr Case kCases[] = {
        {"EndsTwoShortOfTheBudget", 2, false, Shape::DwordLoad, 0, false, false},
        {"EndsThreeShortOfTheBudget", 3, false, Shape::DwordLoad, 0, true, true},
        {"ScalarBudgetOfEight", 0, true, Shape::DwordLoad, 0, false, false},
        {"WideLoadPastAGap", 0, false, Shape::WideLoadPastAGap, 0, false, false},
        {"OtherClassLoad", 0, false, Shape::OtherClassLoad, 0, true, true},
        {"FenceReadsIt", 0, false, Shape::FenceReadsIt, 0, false, false},
        {"CallReadsIt", 0, false, Shape::CallReadsIt, 0, false, false},
        {"AtomicWritesIt", 0, false, Shape::AtomicWritesIt, 0, false, false},
        {"ManyOtherLoads", 0, false, Shape::DwordLoad, 40, true, false},
    };
    const McDst kScratchToken = McDst::Fixed(McOperandKind::ScratchToken);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        test::McProgram p;
        if (c.scalarBudgetOfEight) {
            p.hwInfo.scalarRegisterLimit = p.hwInfo.scalarRegisterLimit - p.isa.MaxSgprs() + 8;
            ASSERT_EQ(p.isa.MaxSgprs(), 8u);
        }
        const uint32_t dwords = c.dwordsBelowVectorBudget ? p.isa.MaxVgprs() - c.dwordsBelowVectorBudget : 4;
        p.compiler.GetLayout().AddScratchRegion(dwords, 1);
        McValue resource = p.Input(McDst::Scalar(16));
        McValue token = p.Input(kScratchToken);
        McValue uav = p.Input(McDst::Fixed(McOperandKind::UavToken));
        switch (c.shape) {
        case Shape::DwordLoad: p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {0u, 0u, resource, token}); break;
        case Shape::WideLoadPastAGap:
            p.b.EmitInst(BufferLoadDwordx4, {McDst::Vector(16)}, {0u, 0u, resource})->AssignSrc(4, token);
            break;
        case Shape::OtherClassLoad:
            p.b.EmitInst(ScratchLoadDword, {McDst::Vector()}, {p.Input(McDst::Vector()), token});
            break;
        case Shape::FenceReadsIt: p.b.EmitInst(Fence, {McDst::Empty()}, {token}); break;
        case Shape::CallReadsIt: p.b.EmitInst(Call, {McDst::Empty()}, {token}); break;
        case Shape::AtomicWritesIt:
            p.b.EmitInst(BufferAtomicF32, {McDst::Vector(), kScratchToken},
                         {0u, 0u, p.Input(McDst::Vector()), resource, token});
            break;
        }
        for (uint32_t i = 0; i < c.otherLoads; ++i) {
            p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {0u, 0u, resource, uav});
        }
        for (uint32_t i = 0; i < 100; ++i) {
            p.b.EmitTo(McDst::Vector(), VAddU32, 1u, 2u);
        }
        uint32_t s = 1, v = 1;
        EXPECT_EQ(EstimateScratchPromotion(p.compiler, s, v), c.answer);
        EXPECT_EQ(s, c.asks ? 7u : 0u);
        EXPECT_EQ(v, c.asks ? dwords + 1 : 0u);
    }
}

}  // namespace
}  // namespace yub::sc

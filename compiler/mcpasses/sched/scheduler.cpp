// The instruction scheduler. It reorders the instructions inside each block and nowhere else.
//
// Before register allocation, on virtual registers, it tries several list schedules of each block (the present
// order, a priority order by critical path, and seven settings of a scheduler that batches memory loads) and keeps
// the one whose simulated cost, which weighs cycles, stalls, register pressure and the occupancy that the pressure
// allows, is lowest. After allocation it compares the present order with a latency-driven one and keeps the cheaper.
//
// Needs: every instruction in a block, terminators last; memory tokens on the accesses whose order matters. Keeps:
// every dependence through registers, special registers, memory tokens and the mode register; the order of kills and
// exports. A block with a relative register move keeps its order.

#include "compiler/mcpasses/sched/scheduler.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/sched/sched_graph.h"

namespace yub::sc {
namespace {

using enum McOp;

// vmemBatch, vmemOutstandingMax, smemBatch and smemOutstandingMax of the attempts by class.
struct BatchRow {
    uint32_t vmemBatch;
    uint32_t vmemOutstandingMax;
    uint32_t smemBatch;
    uint32_t smemOutstandingMax;
};

constexpr BatchRow kBatchRows[] = {
    {4, 16, 1, 48}, {4, 16, 4, 48}, {8, 32, 1, 48}, {8, 32, 4, 48}, {6, 24, 1, 48}, {4, 32, 1, 48}, {2, 8, 1, 24},
};

constexpr uint32_t kRegionModeMaxInsts = 10000;

bool IsRelativeMove(const McInst& inst) {
    return inst.Is(VMovreldB32, VMovrelsdB32, VMovrelsB32);
}

bool HasRelativeMove(const McBlock& block) {
    return std::ranges::any_of(block.Insts(), [](const McInst* inst) { return IsRelativeMove(*inst); });
}

McSchedRegion* RegionOf(const McBlock& block) {
    return block.Info<McSchedRegion>();
}

// The rows set only how vector-memory loads and scalar loads are batched, and the settings for a kind of load that a
// block does not hold leave its schedule as it is.
struct LoadKinds {
    bool vectorMemory = false;
    bool scalar = false;
};

LoadKinds LoadKindsOf(const McSchedRegion& region) {
    LoadKinds kinds;
    for (const McSchedNode* node : region.nodes) {
        const McReadyClass cls = node->ClassOf();
        kinds.vectorMemory |= cls == McReadyClass::VectorMemoryLoad;
        kinds.scalar |= cls == McReadyClass::ScalarLoad;
    }
    return kinds;
}

bool SameSchedule(const BatchRow& a, const BatchRow& b, LoadKinds kinds) {
    const bool vectorMemory = a.vmemBatch == b.vmemBatch && a.vmemOutstandingMax == b.vmemOutstandingMax;
    const bool scalar = a.smemBatch == b.smemBatch && a.smemOutstandingMax == b.smemOutstandingMax;
    return (vectorMemory || !kinds.vectorMemory) && (scalar || !kinds.scalar);
}

// A row is left out where it would only make again the schedule of a row before it, which it would then tie with and
// not displace. Where every row gives one schedule, only the last is made: it meets the same best as the first would
// have. The last row, which commits, is always made.
bool Repeats(uint32_t row, LoadKinds kinds) {
    if (row + 1 == std::size(kBatchRows)) {
        return false;
    }
    if (!kinds.vectorMemory && !kinds.scalar) {
        return true;
    }
    for (uint32_t earlier = 0; earlier < row; ++earlier) {
        if (SameSchedule(kBatchRows[earlier], kBatchRows[row], kinds)) {
            return true;
        }
    }
    return false;
}

void ApplyRow(McSchedParams& params, const BatchRow& row) {
    params.vmemBatch = row.vmemBatch;
    params.vmemOutstandingMax = row.vmemOutstandingMax;
    params.smemBatch = row.smemBatch;
    params.smemOutstandingMax = row.smemOutstandingMax;
}

}  // namespace

McScheduler::McScheduler(ScCompiler& compiler)
    : compiler_(compiler), globalPressure_(compiler.IsFlagOn(Option::ScheduleByLiveness)) {
    const ScTuning& tuning = compiler.ClientHwInfo().tuning;
    const McHwInfo& hw = compiler.GetHwInfo();
    sgprLimit_ = tuning.scalarLimitOverride != 0 ? tuning.scalarLimitOverride : hw.MaxSgprs();
    vgprLimit_ = tuning.vectorLimitOverride != 0 ? tuning.vectorLimitOverride : std::min(hw.MaxVgprs(), 128u);
}

void McScheduler::AttachUseCounts() {
    McFunc& func = compiler_.GetMcFunc();
    Arena& arena = compiler_.GetPassArena();
    // Records of earlier passes may hang on operands that no instruction defines.
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (const McSrcEntry& entry : inst->Srcs()) {
                if (entry.operand) {
                    entry.operand->SetInfo(nullptr);
                }
            }
        }
    }
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (McOperand* dst : inst->Dsts()) {
                if (dst) {
                    dst->SetInfo(arena.New<McUseCount>());
                }
            }
        }
    }
    CountUses();
}

void McScheduler::CountUses() {
    McFunc& func = compiler_.GetMcFunc();
    func.NextEpoch();
    for (McBlock* block : func.Blocks()) {
        if (block->IsMarkCurrent()) {
            continue;
        }
        block->Mark();
        for (McInst* inst : block->Insts()) {
            for (const McSrcEntry& entry : inst->Srcs()) {
                McOperand* src = entry.operand;
                if (src && (src->IsVectorKind() || src->IsScalarKind())) {
                    if (McUseCount* use = src->Info<McUseCount>()) {
                        ++use->committedUses;
                        ++use->workingUses;
                    }
                }
            }
        }
    }
}

// A vertex-like shader's last block often holds only its exports, and its first only its inputs: the code at the
// other side of the edge joins them, where it can be scheduled with the rest. Code moves only over an edge that is the
// only one out of its block and the only one into the other, and never past a phi, a fence or an exit operation.
void McScheduler::MergeExitBlock() {
    McRoutine* main = compiler_.GetMcFunc().MainRoutine();
    McBlock* exit = main ? main->end : nullptr;
    if (!exit || exit->NumPreds() != 1 || exit->GetPred(0)->NumSuccs() != 1 || exit->GetPred(0) == exit) {
        return;
    }
    McBlock* pred = exit->GetPred(0);
    for (McInst* inst = exit->FirstInst(); inst && !inst->Is(Fence) && !inst->IsPhi() && !inst->IsTerminator();) {
        McInst* next = inst->Next();
        if (!inst->Is(TermOpnd, RetValues)) {
            exit->Remove(inst);
            pred->InsertInstBeforeExitOps(inst);
        }
        inst = next;
    }
}

void McScheduler::MergeEntryBlock() {
    McFunc& func = compiler_.GetMcFunc();
    McRoutine* main = func.MainRoutine();
    McBlock* entry = main ? main->head : nullptr;
    if (!entry || entry->NumSuccs() != 1 || entry->GetSucc(0)->NumPreds() != 1 || entry->GetSucc(0) == entry) {
        return;
    }
    McBlock* succ = entry->GetSucc(0);
    McInst* scratch = func.ScratchRsrcInst();
    McInst* scratchSource = scratch && scratch->NumSrcs() > 0 ? scratch->SrcDef(0) : nullptr;
    for (McInst* inst = entry->LastInst(); inst;) {
        McInst* prev = inst->Prev();
        bool stays = inst->IsProloguePseudoOp() || inst->IsExitOp() || inst->Is(StackAlloc, StackDealloc) ||
                     inst == scratch || inst == scratchSource;
        if (!stays) {
            entry->Remove(inst);
            succ->InsertInstAtTop(inst);
        }
        inst = prev;
    }
}

void McScheduler::RunPreRa() {
    YUB_ASSERT(compiler_.backEnd.scheduler == this);
    McFunc& func = compiler_.GetMcFunc();
    Arena& arena = compiler_.GetPassArena();
    func.NextEpoch();
    AttachUseCounts();
    ShaderStage stage = compiler_.Stage();
    if (stage == ShaderStage::Vertex || stage == ShaderStage::Domain) {
        MergeExitBlock();
    }
    if (stage == ShaderStage::Vertex) {
        MergeEntryBlock();
    }

    bool regionMode = IsRegionMode(compiler_);
    bool anyRelativeMove = false;
    for (McBlock* block : func.Blocks()) {
        auto* region =
            arena.New<McSchedRegion>(compiler_, *block, globalPressure_, false, static_cast<int32_t>(sgprLimit_),
                                     static_cast<int32_t>(vgprLimit_), regionMode);
        region->issueModel = arena.New<McIssueModel>(compiler_);
        block->SetInfo(region);
        region->ResetQueues();
        for (McInst* inst : block->Insts()) {
            inst->SetInfo(nullptr);
        }
        anyRelativeMove |= HasRelativeMove(*block);
        region->BuildGraph();
    }

    uint32_t occupancy = 0;
    if (!anyRelativeMove && globalPressure_) {
        Plan plan = PlanGlobalPressure();
        occupancy = compiler_.GetHwInfo().WavesPerSimd(plan.scalarBudget, plan.vectorBudget);
        auto less = [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; };
        uint32_t vectorLimit = less(plan.vectorBudget, plan.reservedVector);
        uint32_t scalarLimit = less(plan.scalarBudget, plan.reservedScalar);
        ShaderRegLayout& layout = compiler_.GetLayout();
        layout.vectorRegisterLimit = vectorLimit;
        layout.scalarRegisterLimit = scalarLimit;
        McRoutine* main = func.MainRoutine();
        for (McBlock* block : func.Blocks()) {
            McSchedRegion* region = RegionOf(*block);
            region->scalarLimit = static_cast<int32_t>(scalarLimit);
            region->vectorLimit = static_cast<int32_t>(vectorLimit);
            if (main && block == main->end) {
                break;
            }
        }
    }

    func.NextEpoch();
    for (McBlock* block : func.Blocks()) {
        McSchedRegion* region = RegionOf(*block);
        if (block->IsMarkCurrent() || !region) {
            continue;
        }
        block->Mark();
        region->ResetQueues();
        if (regionMode) {
            if (region->count > 2 && region->count <= kRegionModeMaxInsts && region->ScheduleRegionMode() &&
                region->schedule.Size() == region->count) {
                Rebuild(*region, region->schedule);
            }
            continue;
        }
        ScheduleBlock(*region, occupancy);
    }
}

void McScheduler::ScheduleBlock(McSchedRegion& region, uint32_t occupancy) {
    region.ResetQueues();
    if (region.count == 0) {
        return;
    }
    Arena& arena = compiler_.GetPassArena();
    const ScTuning& tuning = compiler_.ClientHwInfo().tuning;
    double bestScore = -1.0;
    uint32_t bestOccupancy = 0;
    int32_t best[4] = {-1, -1, -1, -1};  // curScalar, curVector, maxScalar, maxVector.
    ArenaVector<McSchedNode*> bestSchedule(arena);

    auto begin = [&] {
        if (region.globalPressure) {
            region.BeginSchedule(region.liveInScalar, region.liveInVector);
        } else {
            region.BeginSchedule(curScalar_, curVector_);
            region.maxScalar = maxScalar_, region.maxVector = maxVector_;
        }
    };
    // The orders of the trials replayed so far. A trial that remakes one of them would get that one's score and
    // occupancy, which were already held against the best, and ties keep the earlier trial: it cannot be kept, so
    // it only gets its use counts put back, or, where it is the trial that commits them, committed. Nothing reads
    // the issue cycles that the replay of a schedule leaves.
    ArenaVector<ArenaVector<McSchedNode*>*> replayed(arena);
    const auto remakes = [&] {
        return std::ranges::any_of(replayed, [&](const ArenaVector<McSchedNode*>* order) {
            return order->Size() == region.schedule.Size() &&
                   std::equal(order->begin(), order->end(), region.schedule.begin());
        });
    };
    auto judge = [&](bool commit) {
        if (remakes()) {
            region.SettleUseCounts(commit);
            return;
        }
        if (!commit) {
            replayed.PushBack(arena.New<ArenaVector<McSchedNode*>>(region.schedule));
        }
        McSchedStats stats;
        double score = region.Evaluate(occupancy, stats, commit);
        uint32_t waves =
            occupancy != 0 ? occupancy : compiler_.GetHwInfo().WavesPerSimd(stats.maxScalar, stats.maxVector);
        bool better = bestScore == -1.0 || score < bestScore || (score == bestScore && waves > bestOccupancy);
        if (better) {
            bestScore = score;
            bestOccupancy = waves;
            best[0] = region.curScalar, best[1] = region.curVector;
            best[2] = region.maxScalar, best[3] = region.maxVector;
            bestSchedule.Swap(region.schedule);
        }
    };

    McSchedParams& params = *region.params;
    bool fromRecord = tuning.vectorMemoryBatch != 0 && tuning.scalarMemoryBatch != 0 && tuning.ldsBatch != 0 &&
                      tuning.vectorMemoryOutstanding != 0 && tuning.scalarMemoryOutstanding != 0 &&
                      tuning.ldsOutstanding != 0;
    if (fromRecord) {
        params.vmemBatch = tuning.vectorMemoryBatch;
        params.smemBatch = tuning.scalarMemoryBatch;
        params.ldsBatch = tuning.ldsBatch;
        params.vmemOutstandingMax = tuning.vectorMemoryOutstanding;
        params.smemOutstandingMax = tuning.scalarMemoryOutstanding;
        params.ldsOutstandingMax = tuning.ldsOutstanding;
        params.fromRecord = true;
        begin();
        params.ClearCounters();
        region.ScheduleByClass(region.globalPressure);
        judge(true);
    } else if (compiler_.IsFlagOn(Option::ScheduleByPriorityOnly) || tuning.schedulerMode == SchedulerMode::Priority) {
        begin();
        region.ScheduleByPriority(region.globalPressure);
        judge(false);
    } else {
        begin();
        region.ScheduleInOrder(region.globalPressure);
        judge(false);
        begin();
        region.ScheduleByPriority(region.globalPressure);
        judge(false);
        const LoadKinds kinds = LoadKindsOf(region);
        for (uint32_t row = 0; row < std::size(kBatchRows); ++row) {
            if (Repeats(row, kinds)) {
                continue;
            }
            ApplyRow(params, kBatchRows[row]);
            begin();
            params.ClearCounters();
            region.ScheduleByClass(region.globalPressure);
            judge(row + 1 == std::size(kBatchRows));
        }
    }
    region.schedule.Swap(bestSchedule);
    region.curScalar = best[0], region.curVector = best[1];
    curScalar_ = best[0], curVector_ = best[1];
    maxScalar_ = best[2], maxVector_ = best[3];
    Rebuild(region, region.schedule);
}

void McScheduler::Rebuild(McSchedRegion& region, const ArenaVector<McSchedNode*>& order) {
    if (order.Empty()) {
        return;
    }
    ArenaVector<McSchedNode*> emitted(compiler_.GetPassArena());
    SinkMerges(order, emitted);
    McBlock& block = *region.block;
    bool changed = false;
    McInst* at = block.FirstInst();
    for (McSchedNode* node : emitted) {
        changed |= node->inst != at;
        at = at ? at->Next() : nullptr;
    }
    if (changed) {
        for (McSchedNode* node : emitted) {
            block.Remove(node->inst);
        }
        for (McSchedNode* node : emitted) {
            block.Append(node->inst);
        }
    }
    lastCycle_ = emitted.Back()->issueCycle;
}

void McScheduler::RunPostRa() {
    YUB_ASSERT(compiler_.backEnd.scheduler == this);
    McFunc& func = compiler_.GetMcFunc();
    Arena& arena = compiler_.GetPassArena();
    func.NextEpoch();
    AttachUseCounts();
    func.NextEpoch();
    bool frozen = false;
    for (McBlock* block : func.Blocks()) {
        if (block->IsMarkCurrent()) {
            continue;
        }
        block->Mark();
        auto* region = arena.New<McSchedRegion>(compiler_, *block, false, true, 0, 0);
        region->issueModel = arena.New<McIssueModel>(compiler_);
        block->SetInfo(region);
        region->ResetQueues();
        if (block->Empty()) {
            continue;
        }
        for (McInst* inst : block->Insts()) {
            inst->SetInfo(nullptr);
            frozen |= IsRelativeMove(*inst);
        }
        if (frozen) {
            continue;
        }
        region->BuildGraph();
        region->ScheduleInOrder(false);
        double keep = region->Simulate(true).Cost(compiler_, false, 2, 0, 0);
        ArenaVector<McSchedNode*> present(arena);
        present.Swap(region->schedule);
        region->ClearScheduled();
        region->ResetQueues();
        region->lastScheduled = nullptr;
        region->ScheduleByLatency();
        double reordered = region->Simulate(true).Cost(compiler_, false, 2, 0, 0);
        if (reordered < keep && region->schedule.Size() == region->count) {
            for (McSchedNode* node : region->schedule) {
                block->Remove(node->inst);
            }
            for (McSchedNode* node : region->schedule) {
                block->Append(node->inst);
            }
        }
    }
}

McScheduler& McHwInfo::CreateScheduler() const {
    return *compiler_.GetPassArena().New<McScheduler>(compiler_);
}

namespace {

// The compiler holds the scheduler of the running pass for as long as the run lasts: the pass arena that holds the
// object is released right after it.
void RunScheduler(ScCompiler& compiler, void (McScheduler::*run)()) {
    McScheduler& scheduler = compiler.GetHwInfo().CreateScheduler();
    compiler.backEnd.scheduler = &scheduler;
    (scheduler.*run)();
    compiler.backEnd.scheduler = nullptr;
}

}  // namespace

void ScheduleBeforeAllocation(ScCompiler& compiler) {
    RunScheduler(compiler, &McScheduler::RunPreRa);
}

void ScheduleAfterAllocation(ScCompiler& compiler) {
    RunScheduler(compiler, &McScheduler::RunPostRa);
}

}  // namespace yub::sc

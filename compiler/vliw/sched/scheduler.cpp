// The scheduling pass: its set-up and wind-up, and the graph updates and priority that the block scheduling uses.

#include "compiler/vliw/sched/scheduler.h"

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

// Runs the scheduling pass over a whole configuration and keeps the tables that its other methods
// share. Begin has to come first, since it binds the target's checker and tracker and allocates
// the tables in the pass arena. Run then folds the outer blocks, legalizes and prepares the
// instructions, schedules each non-empty block and finally reserves the registers taken. The graph
// helpers work on the current block: nodeIndex_ leads from an instruction's id to its position in
// blockNodes_, and edges added later keep the reader and predecessor counts in step.
VliwScheduler::~VliwScheduler() {
    for (SchedNodeList* list : {&fetchReady_, &aluReady_, &waiting_, &setAside_, &heldList_}) {
        list->Reset();
    }
    for (SchedNodeList& list : splitLists_) {
        list.Reset();
    }
}

Arena& VliwScheduler::PassArena() const {
    return compiler_->GetPassArena();
}

void VliwScheduler::Begin(ScCfg& cfg) {
    cfg_ = &cfg;
    compiler_ = &cfg.compiler;
    auto& target = static_cast<VliwTarget&>(compiler_->Target());
    checker_ = &target.GroupChecker();
    tracker_ = &target.ClauseTracker();
    Arena& arena = PassArena();
    outsideNodes_.Init(arena);
    blockNodes_.Init(arena);
    ldsOrder_.Init(arena);
    outsideNodes_.Reserve(2);
    blockNodes_.Reserve(2);
    ldsOrder_.Reserve(2);
    group_ = arena.New<SchedGroup>();
    group_->others.Init(arena);
    nodeIndex_.Init(arena);
    blockRegs_.Init(arena);

    const std::array<int32_t, 4> sizes = target.GetRegClassCounts();
    cfg.SetRegClasses(sizes);
    // Classes 0 and 1 share one numbering here: sizes of 10 and 4 give tables of 14 entries per
    // channel, with class 1 starting at 10.
    regCount_ = sizes[0] + sizes[1];
    freeRegs_ = BitVector::Create(arena, static_cast<size_t>(regCount_));
    const int32_t m = sizes[2];
    for (int c = 0; c < 4; ++c) {
        lastWriters_[c] = arena.NewArray<SchedNode*>(static_cast<size_t>(regCount_)).data();
        reservations_[c] = arena.NewArray<int32_t>(static_cast<size_t>(regCount_)).data();
        // Null when class 2 is empty, which is what HasClauseTempTables tests.
        clauseTemps_[c] = m > 0 ? arena.NewArray<intptr_t>(static_cast<size_t>(m)).data() : nullptr;
    }
    pressureUnit_ = checker_->PressureUnit();
    totalGroups = fetchTotal_ = fetchTotalFlagged_ = splitCount_ = sameCycleForwards_ = 0;
    // -1 stands for no register taken, so that register 0 still counts as a use in
    // ReserveRegisters.
    highestClass0 = highestClass1 = highestClass0Late = highestClass2 = -1;
    indexWrite_ = nullptr;
    indexWriteMode_ = -1;
}

void VliwScheduler::FoldEntryAndExit() {
    ScBlock* entry = cfg_->entryBlock;
    if (entry->NumSuccs() == 1 && entry->GetSucc(0) != cfg_->exitBlock) {
        ScBlock* succ = entry->GetSucc(0);
        // Walking backwards while inserting at the head keeps the order: of a, b, first b goes in,
        // then a in front of it.
        for (ScInst* inst = entry->tailMarker->prev; inst && inst != entry->headMarker;) {
            // Read before the move, because unlinking and reinserting the instruction changes its
            // links.
            ScInst* before = inst->prev;
            if (!inst->HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail)) {
                inst->RemoveFromList();
                succ->InsertInstAfter(succ->headMarker, inst);
            }
            inst = before;
        }
        // The declaration point goes back to the head marker, so that it cannot name an
        // instruction that now lives in the successor.
        if (auto* entryBlock = static_cast<ScEntryBlock*>(entry); entry->IsEntry()) {
            entryBlock->declPoint = entry->headMarker;
        }
    }
    ScBlock* exit = cfg_->exitBlock;
    if (exit->NumPreds() == 1) {
        ScBlock* pred = exit->GetPred(0);
        // Here the walk runs forwards, since appending one after another keeps the order.
        for (ScInst* inst = exit->headMarker->next; inst && inst != exit->tailMarker;) {
            ScInst* after = inst->next;
            // Besides the block markers, fences and timers stay behind in the exit block.
            if (!inst->HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail, OpFlag::FenceOrTimer)) {
                inst->RemoveFromList();
                pred->AppendInst(inst);
            }
            inst = after;
        }
    }
}

void VliwScheduler::ReserveRegisters() {
    const int32_t lo1 = cfg_->RegClassEnd(0);
    const int32_t lo2 = cfg_->RegClassEnd(1);
    const int32_t lo3 = cfg_->RegClassEnd(2);
    const int32_t end = cfg_->RegClassEnd(3);
    // Both ends are inclusive. Numbers beyond the free set's bits are skipped, and without a free
    // set nothing is reserved.
    auto reserve = [&](int32_t first, int32_t last) {
        for (int32_t r = std::max(first, 0); cfg_->freeRegs && r <= last; ++r) {
            if (static_cast<size_t>(r) < cfg_->freeRegs->BitCount()) {
                cfg_->ReserveRegNumber(r);
            }
        }
    };
    // The late figure replaces whatever highestClass0 held, even when class 0 is not reserved
    // below.
    highestClass0 = highestClass0Late;
    if (compiler_->AttemptRow().schedulerAssignsRegisters && highestClass0 >= 0) {
        reserve(0, highestClass0);
    }
    // The highest numbers are relative to their class: with class 0 ending at 10, a highestClass1
    // of 2 reserves 10 to 12.
    if (highestClass1 >= 0) {
        reserve(lo1, lo1 + highestClass1);
    }
    if (highestClass2 >= 0) {
        reserve(lo2, lo2 + highestClass2);
    }
    // The last class is reserved whole, whatever the schedule used.
    reserve(lo3, end - 1);
}

void VliwScheduler::Run(ScCfg& cfg) {
    Begin(cfg);
    FoldEntryAndExit();
    // Every instruction must be encodable on its own before the groups are formed, in the block it is scheduled in.
    checker_->LegalizeShader(cfg);
    PrepareInsts();
    ComputeRegLiveness();
    constantLines_ = PassArena().NewArray<int32_t>(static_cast<size_t>(constantLineCount_));
    for (ScBlock* block : cfg.Blocks()) {
        if (block->FirstInst() == nullptr) {
            continue;
        }
        ScheduleBlock(block);
        totalGroups += currentCycle;
        block->visitMark = cfg.markEpoch;
    }
    ReserveRegisters();
    cfg.flags.Clear(CfgFlag::OutputDependencesMarked);
    cfg.flags.Set(CfgFlag::SparseSchedule);
    // The live sets are dropped here, so LiveInRegs and LiveOutRegs return null after the run.
    for (BlockRegs& regs : blockRegs_) {
        regs = {};
    }
    group_->others.Clear();
}

int32_t VliwScheduler::NodeIndexOf(const ScInst& inst) const {
    return inst.id < nodeIndex_.Size() ? nodeIndex_[inst.id] : -1;
}

// An index in range is not enough: the node found there must also belong to this very instruction,
// or the result is null.
SchedNode* VliwScheduler::BlockNodeOf(const ScInst& inst) const {
    const int32_t at = NodeIndexOf(inst);
    if (at < 0 || static_cast<uint32_t>(at) >= blockNodes_.Size() || blockNodes_[at]->inst != &inst) {
        return nullptr;
    }
    return blockNodes_[at];
}

void VliwScheduler::SetNodeIndex(const ScInst& inst, int32_t index) {
    // Gaps are filled with -1: setting id 5 in a table of two entries adds ids 2 to 5 first.
    while (nodeIndex_.Size() <= inst.id) {
        nodeIndex_.PushBack(-1);
    }
    nodeIndex_[inst.id] = index;
}

VliwScheduler::BlockRegs& VliwScheduler::RegsOf(const ScBlock& block) {
    while (blockRegs_.Size() <= block.id) {
        blockRegs_.PushBack({});
    }
    return blockRegs_[block.id];
}

BitVector* VliwScheduler::LiveInRegs(const ScBlock& block) const {
    return block.id < blockRegs_.Size() ? blockRegs_[block.id].liveIn : nullptr;
}

BitVector* VliwScheduler::LiveOutRegs(const ScBlock& block) const {
    return block.id < blockRegs_.Size() ? blockRegs_[block.id].liveOut : nullptr;
}

// Graph updates.

SchedNode* VliwScheduler::AddNode(ScInst* inst, const SchedNode& model, int32_t earliestCycle) {
    // The index is the size before the push below, so nothing may be added to blockNodes_ in
    // between.
    const auto index = static_cast<int32_t>(blockNodes_.Size());
    SetNodeIndex(*inst, index);
    SchedNode* node = NewNode(inst, index);
    node->slotClass = static_cast<int32_t>(checker_->UnitKind(*inst));
    node->placedCycle = -1;
    // Starts without predecessors; the caller links the edges, and each one raises the count.
    node->unplacedPreds = 0;
    node->earliestCycle = earliestCycle;
    // The ranking values come from the model, so the new node competes as the model does.
    node->depth = model.depth;
    node->orderIndex = model.orderIndex;
    node->height = model.height;
    node->reach = model.reach;
    blockNodes_.PushBack(node);
    checker_->CountInst(*inst);
    return node;
}

void VliwScheduler::AddDataEdge(SchedNode* from, SchedNode* to, int srcIndex, int secondIndex, ChannelFlags channels) {
    SchedEdge* edge =
        NewEdge(from, to, SchedEdgeKind::Data, EdgeLatency(*from->inst, *to->inst, srcIndex, SchedEdgeKind::Data));
    edge->srcIndex = srcIndex;
    edge->secondIndex = secondIndex;
    edge->fromFetch = IsSchedFetchClass(*from->inst);
    edge->channels = channels;
    Link(edge);
    // One count per channel read: an edge for x and y raises two counters.
    for (int c : channels) {
        ++from->readers[c];
    }
    ++to->unplacedPreds;
}

void VliwScheduler::LinkFirstSource(SchedNode* node) {
    ScInst* def = node->inst->GetOperandDef(1);
    if (!def) {
        return;
    }
    const int32_t index = NodeIndexOf(*def);
    if (index < 0 || static_cast<uint32_t>(index) >= blockNodes_.Size() || blockNodes_[index]->inst != def) {
        return;
    }
    SchedNode* producer = blockNodes_[index];
    AddDataEdge(producer, node, 1, 0, SwizzleChannelsRead(node->inst->GetSrcSwizzle(1)));
    // AddDataEdge counted the producer as pending. One that is already placed is taken off again,
    // or the node would go on counting a predecessor that is done.
    if (producer->IsPlaced()) {
        --node->unplacedPreds;
    }
}

// A positive result ranks `a` above `b`. Criteria are tried in turn, and the first difference
// decides.
int32_t VliwScheduler::ComparePriority(const SchedNode& a, const SchedNode& b) const {
    // A bounded window looks at register pressure and original order alone.
    if (boundedWindow) {
        if (a.pressureGain != b.pressureGain) {
            return a.pressureGain - b.pressureGain;
        }
        return b.orderIndex - a.orderIndex;
    }
    if (a.sink != b.sink) {
        return a.sink ? 1 : -1;
    }
    const int32_t unitA = checker_->NodeUnitPriority(*a.inst);
    const int32_t unitB = checker_->NodeUnitPriority(*b.inst);
    // Without criticalPath, height leads and unit priority and depth follow; with it, unit and
    // depth come before height and sameCycleRead is not consulted.
    if (!criticalPath) {
        if (a.height != b.height) {
            return a.height - b.height;
        }
        if (a.sameCycleRead != b.sameCycleRead) {
            // The node without a same-cycle read ranks higher.
            return b.sameCycleRead ? 1 : -1;
        }
        if (unitA != unitB) {
            return unitA - unitB;
        }
        if (a.depth != b.depth) {
            return a.depth - b.depth;
        }
    } else {
        if (unitA != unitB) {
            return unitA - unitB;
        }
        if (a.depth != b.depth) {
            return a.depth - b.depth;
        }
        if (a.height != b.height) {
            return a.height - b.height;
        }
    }
    if (a.pressureGain != b.pressureGain) {
        return a.pressureGain - b.pressureGain;
    }
    // The earlier instruction wins: order 3 against 7 gives 4. Zero remains possible, because
    // AddNode copies the model's order index.
    return b.orderIndex - a.orderIndex;
}

}  // namespace yub::sc

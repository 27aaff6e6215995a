// The dependence graph of one block: a node for each instruction and the edges that every schedule must respect.
//
// Virtual registers lead to their defining instruction; physical registers, special registers and memory tokens go
// through trackers of the last writer and the readers since. Further rules keep the pseudo-operations first, the
// terminator last, the mode register's settings in place, kills and exports in order, and scalar memory ahead of the
// compare that feeds a VCC branch.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/float_mode.h"
#include "compiler/mcpasses/sched/sched_graph.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McOperandKind;

// BuildGraph stores the node in the instruction's info slot as its walk reaches it, with the
// terminator's set ahead of the walk. A null instruction gives a null node, which AddDependence
// drops.
McSchedNode* NodeOf(const McInst* inst) {
    return inst ? inst->Info<McSchedNode>() : nullptr;
}

// The dwords that a source reads: one for the single-register kinds, else its access from where its slice starts.
std::pair<int32_t, uint32_t> SrcDwords(const McInst& inst, uint32_t i) {
    const McOperand* operand = inst.GetSrc(i);
    uint32_t offset = inst.GetSrcByteOffset(i) / 4;
    if (operand->Is(Exec) || operand->Is(Vcc) || operand->Is(FlatScratch)) {
        return {operand->number + static_cast<int32_t>(offset), 1};
    }
    // Rounds up, so a 2-byte access still counts as one dword: (2 + 3) / 4 = 1.
    uint32_t dwords = (inst.GetSrcAccessSize(i) + 3u) / 4;
    // An access as large as the operand starts at the operand's own number, and the offset is
    // ignored. A slice moves the start: a 4-byte access at byte 8 of a 16-byte operand at register
    // 4 gives {6, 1}.
    bool whole = operand->size == inst.GetSrcAccessSize(i);
    return {operand->number + (whole ? 0 : static_cast<int32_t>(offset)), dwords};
}

// Exec, VCC, flat scratch and the live mask each have one tracker whatever the number, so stepping
// through further dwords would meet the same tracker again.
uint32_t DstDwords(const McOperand& operand) {
    using enum McOperandKind;
    bool single = operand.Is(Exec) || operand.Is(Vcc) || operand.Is(FlatScratch) || operand.Is(ScratchToken) ||
                  operand.Is(LiveMask);
    return single ? 1 : operand.Dwords();
}

bool IsRelevantToMode(const McInst& inst, const McIsa& isa) {
    return NeedsFloatMode(inst, isa);
}

}  // namespace

McSchedNode::McSchedNode(McSchedRegion& owner, McInst& instruction, Arena& arena)
    : region(&owner), inst(&instruction), succs(arena), preds(arena), cost(instruction.Row().cost) {
    // The reach sets need one bit per instruction of the region, so they are made just where
    // AddDependence will propagate reach, which tests the same flag.
    if (owner.regionMode) {
        ancestors = BitVector::Create(arena, owner.count);
        descendants = BitVector::Create(arena, owner.count);
    } else if (instruction.NumDsts() > 0 && instruction.GetDst(0)) {
        dstDwords = instruction.GetDst(0)->Dwords();
    }
}

// Matches on the kind as well as the target, so a pair may be joined by, say, a Data and an Output
// edge at once, but not by two Data edges.
bool McSchedNode::HasSuccEdge(const McSchedNode* other, McDepKind kind) const {
    return std::ranges::any_of(
        succs, [&](const McSchedEdge& edge) { return edge.kind == kind && edge.node->inst == other->inst; });
}

// True for a node without predecessors, so such a node is ready from the start.
bool McSchedNode::AllPredsScheduled() const {
    return std::ranges::all_of(preds, [](const McSchedEdge& edge) { return edge.node->scheduled; });
}

bool McSchedNode::WritesScalar() const {
    bool writesScalar =
        std::ranges::any_of(inst->Dsts(), [](const McOperand* dst) { return dst && dst->IsScalarKind(); });
    // An operation with the SecondDst flag and a negative WideDstIndex counts as a scalar write
    // even if no scalar operand is among its destinations. BuildGraph likewise orders the flagged
    // operations against VCC without looking for an operand.
    return writesScalar || (inst->Row().flags.Has(McOpFlag::SecondDst) && inst->WideDstIndex() < 0);
}

// An instruction that reads one register through two sources is listed once, which spares the next
// writer a repeated attempt at the same Anti edge.
void McRegTracker::AddReader(McInst* inst) {
    if (!readers.Contains(inst)) {
        readers.PushBack(inst);
    }
}

McRegTrackerTable::McRegTrackerTable(Arena& arena)
    : arena_(arena),
      perRegister_{ArenaVector<McRegTracker*>(arena), ArenaVector<McRegTracker*>(arena),
                   ArenaVector<McRegTracker*>(arena)} {}

// Makes trackers on first use. A null result means that the operand takes no part in register
// ordering: its kind is untracked, or its number is negative for a kind that is tracked per
// register. Callers then stop going through its dwords.
McRegTracker* McRegTrackerTable::Lookup(int32_t reg, McOperandKind kind) {
    int perRegister = kind == VectorReg ? 0 : kind == ScalarReg ? 1 : kind == ScratchToken ? 2 : -1;
    if (perRegister >= 0) {
        if (reg < 0) {
            return nullptr;
        }
        McRegTracker*& tracker = perRegister_[perRegister].At(static_cast<uint32_t>(reg));
        if (!tracker) {
            tracker = arena_.New<McRegTracker>(arena_);
        }
        return tracker;
    }
    // Relies on the order of the McOperandKind enumerators: a kind inserted inside either range
    // becomes tracked here, with one tracker for all its numbers, and needs a slot in single_.
    bool single =
        (kind >= M0 && kind <= FlatScratch) || (kind >= LdsToken && kind <= ResourceToken) || kind == LiveMask;
    if (!single) {
        return nullptr;
    }
    McRegTracker*& tracker = single_[ToUnderlying(kind)];
    if (!tracker) {
        tracker = arena_.New<McRegTracker>(arena_);
    }
    return tracker;
}

// Empties the trackers but keeps the objects, so a table can serve another graph without
// allocating them again. Slots that no lookup has filled are still null and are skipped.
void McRegTrackerTable::Clear() {
    auto clear = [](McRegTracker* tracker) {
        if (tracker) {
            tracker->writer = nullptr;
            tracker->readers.Clear();
        }
    };
    for (ArenaVector<McRegTracker*>& trackers : perRegister_) {
        std::ranges::for_each(trackers, clear);
    }
    std::ranges::for_each(single_, clear);
}

McSchedRegion::McSchedRegion(ScCompiler& owner, McBlock& forBlock, bool global, bool afterAllocation, int32_t scalar,
                             int32_t vector, bool chained)
    : compiler(owner),
      block(&forBlock),
      nodes(owner.GetPassArena()),
      roots(owner.GetPassArena()),
      scalarLimit(scalar),
      vectorLimit(vector),
      schedule(owner.GetPassArena()),
      globalPressure(global),
      postRa(afterAllocation),
      regionMode(chained),
      chains(owner.GetPassArena()) {
    for ([[maybe_unused]] McInst* inst : forBlock.Insts()) {
        ++count;
    }
    // Sized before any node exists because PlaceNode writes by index, and the terminator goes into
    // the last slot first.
    nodes.Resize(count);
}

void McSchedRegion::ResetQueues() {
    Arena& arena = compiler.GetPassArena();
    queues = arena.New<McReadyQueues>();
    params = arena.New<McSchedParams>();
}

// With five instructions, the terminator takes index 4 and the others take 0 to 3 in program
// order. Each instruction may be placed just once, since every placement at the front advances
// frontIndex and the array has exactly one slot per instruction.
void McSchedRegion::PlaceNode(McSchedNode* node, bool atEnd) {
    uint32_t index = atEnd ? count - 1 : frontIndex++;
    node->index = static_cast<int32_t>(index);
    nodes[index] = node;
}

// Resets what AllPredsScheduled reads while leaving the edges alone, so the same graph can be
// scheduled again.
void McSchedRegion::ClearScheduled() {
    for (McSchedNode* node : nodes) {
        node->scheduled = false;
    }
}

void McSchedNode::AddSuccEdge(McSchedNode* other, McDepKind kind, bool markLoad, uint16_t latency) {
    succs.PushBack({other, kind, markLoad && inst->IsLoad(), false, latency});
}

// Here the producer is the other node, while in AddSuccEdge it is this one. Both test the producer
// for being a load, so the two copies of an edge carry the same mark.
void McSchedNode::AddPredEdge(McSchedNode* other, McDepKind kind, bool markLoad, uint16_t latency) {
    preds.PushBack({other, kind, markLoad && other->inst->IsLoad(), false, latency});
}

// Callers may pass whatever they have: a missing node (a block without a terminator), the same
// instruction twice (one that reads and writes a register), a pair from different blocks or a
// repeated pair is dropped here. For a repeated kind the first edge stays, with its own load mark.
void McScheduler::AddDependence(McSchedNode* from, McSchedNode* to, McDepKind kind, bool markLoad) {
    if (!from || !to || from->inst == to->inst || from->inst->Block() != to->inst->Block() ||
        from->HasSuccEdge(to, kind)) {
        return;
    }
    // The edge holds 16 bits, so a larger latency is clamped rather than wrapped to a small one.
    const auto latency =
        static_cast<uint16_t>(std::min<uint32_t>(EdgeLatency(from->region->compiler, *from, *to), UINT16_MAX));
    from->AddSuccEdge(to, kind, markLoad, latency);
    to->AddPredEdge(from, kind, markLoad, latency);
    if (from->region->regionMode) {
        PropagateReach(*from, *to);
    }
}

// Kills take part whatever the options say. Exports do so for the position and point size targets
// alone, and not at all under LatePositionExport.
bool OrdersWithExports(ScCompiler& compiler, const McInst& inst) {
    if (inst.IsKill()) {
        return true;
    }
    if (!inst.IsExport() || compiler.IsFlagOn(Option::LatePositionExport)) {
        return false;
    }
    McOperandKind target = inst.GetDstKind(0);
    return target == PositionTarget || target == PointSizeTarget;
}

// Walks the block once in program order. For each instruction the sources come before the
// destinations: if an instruction both reads and writes a register, the read must still see the
// earlier writer, which the instruction then replaces in the tracker.
void McSchedRegion::BuildGraph() {
    Arena& arena = compiler.GetPassArena();
    const McIsa& isa = compiler.GetHwInfo();
    ShaderStage stage = compiler.Stage();
    McInst* terminator = block->Empty() || !block->LastInst()->IsTerminator() ? nullptr : block->LastInst();
    if (!trackers) {
        trackers = arena.New<McRegTrackerTable>(arena);
    }
    trackers->Clear();
    ArenaVector<McInst*> pendingVcc(arena);
    ArenaVector<McSchedNode*> exports(arena);
    McSchedNode* terminatorNode = nullptr;
    // The terminator's node must exist before the walk, because every other instruction gets an
    // edge to it as soon as its own node is made.
    if (terminator) {
        terminatorNode = arena.New<McSchedNode>(*this, *terminator, arena);
        terminator->SetInfo(terminatorNode);
        PlaceNode(terminatorNode, true);
    }
    McRegTracker* exec = trackers->Lookup(0, Exec);
    McRegTracker* vcc = trackers->Lookup(0, Vcc);
    McInst* modeSetter = nullptr;
    bool markLoads = postRa;

    for (McInst* inst : block->Insts()) {
        McSchedNode* node = terminatorNode;
        if (inst != terminator) {
            node = arena.New<McSchedNode>(*this, *inst, arena);
            inst->SetInfo(node);
            PlaceNode(node, false);
            McScheduler::AddDependence(node, terminatorNode, McDepKind::BlockFrame, false);
        }
        // In region mode the list stays empty, so AddExportOrder, which renumbers the nodes, does
        // not run.
        if (!regionMode && OrdersWithExports(compiler, *inst)) {
            exports.PushBack(node);
        }

        if (!inst->IsProloguePseudoOp()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                const McOperand* src = inst->GetSrc(i);
                if (!src || src->Is(Attribute) || src->Is(Immediate)) {
                    continue;
                }
                if (src->IsVirtual()) {
                    // A value defined in another block is outside this graph and adds no edge.
                    if (src->def && src->def->Block() == block) {
                        McScheduler::AddDependence(NodeOf(src->def), node, McDepKind::Data, false);
                    }
                    continue;
                }
                auto [first, dwords] = SrcDwords(*inst, i);
                // Each dword has its own tracker, so a 64-bit read of registers 4 and 5 depends on
                // both writers when two separate instructions filled the halves.
                for (uint32_t d = 0; d < dwords; ++d) {
                    McRegTracker* tracker = trackers->Lookup(first + static_cast<int32_t>(d), src->kind);
                    if (!tracker) {
                        break;
                    }
                    // A kill's read of what an earlier kill wrote adds no edge at this point. If
                    // that kill is still the last writer of exec, the exec step further down links
                    // the two.
                    if (tracker->writer && !(inst->IsKill() && tracker->writer->IsKill())) {
                        McScheduler::AddDependence(NodeOf(tracker->writer), node, McDepKind::Data, markLoads);
                    }
                    tracker->AddReader(inst);
                }
            }
        }

        // These read exec without naming it as a source. Recording them as readers is what keeps a
        // later write of exec behind them.
        if (inst->IsVectorUnit() || inst->Is(SSendmsg)) {
            if (exec->writer) {
                McScheduler::AddDependence(NodeOf(exec->writer), node, McDepKind::ExecRead, false);
            }
            exec->AddReader(inst);
        }

        for (uint32_t i = 0; i < inst->NumDsts(); ++i) {
            const McOperand* dst = inst->Dsts()[i];
            if (!dst) {
                continue;
            }
            if (!node->firstDst) {
                node->firstDst = const_cast<McOperand*>(dst);
            }
            if (dst->IsVirtual()) {
                continue;
            }
            uint32_t dwords = DstDwords(*dst);
            for (uint32_t d = 0; d < dwords; ++d) {
                McRegTracker* tracker = trackers->Lookup(dst->number + static_cast<int32_t>(d), dst->kind);
                if (!tracker) {
                    break;
                }
                if (tracker->writer) {
                    McScheduler::AddDependence(NodeOf(tracker->writer), node, McDepKind::Output, false);
                }
                for (McInst* reader : tracker->readers) {
                    McScheduler::AddDependence(NodeOf(reader), node, McDepKind::Anti, false);
                }
                // Dropping the old readers loses no ordering, since the new writer already follows
                // them. For write A, read B, write C, write D of one register, C gets edges from A
                // and B, and D needs just the one from C.
                tracker->writer = inst;
                tracker->readers.Clear();
            }
            // An explicit VCC write must also follow the SecondDst operations collected since the
            // last one, which the tracker does not know as writers.
            if (dst->Is(Vcc)) {
                for (McInst* writer : pendingVcc) {
                    McScheduler::AddDependence(NodeOf(writer), node, McDepKind::Output, false);
                }
                pendingVcc.Clear();
            }
        }

        // Such an operation goes behind the last VCC writer and its readers but does not become
        // the tracker's writer. Two of them in a row therefore get no VCC edge between them and
        // may change places; the next explicit write waits for both.
        if (inst->Row().flags.Has(McOpFlag::SecondDst)) {
            if (vcc->writer) {
                McScheduler::AddDependence(NodeOf(vcc->writer), node, McDepKind::Output, false);
            }
            for (McInst* reader : vcc->readers) {
                McScheduler::AddDependence(NodeOf(reader), node, McDepKind::Anti, false);
            }
            pendingVcc.PushBack(inst);
        }

        if (modeSetter && IsRelevantToMode(*inst, isa)) {
            McScheduler::AddDependence(NodeOf(modeSetter), node, McDepKind::Data, markLoads);
        } else if (inst->Is(SSetregB32, SSetregImm32B32)) {
            // A new setting must wait for whatever ran under the old one: the mode-dependent
            // instructions since the previous setter, or since the start of the block if there was
            // none. For add1, setA, add2, setB, add3 this gives setA after add1, and setB after
            // add2 and setA, while add3 follows setB.
            McInst* from = modeSetter ? modeSetter->Next() : block->FirstInst();
            for (McInst* other = from; other && other != inst; other = other->Next()) {
                if (IsRelevantToMode(*other, isa)) {
                    McScheduler::AddDependence(NodeOf(other), node, McDepKind::Anti, false);
                }
            }
            if (modeSetter) {
                McScheduler::AddDependence(NodeOf(modeSetter), node, McDepKind::Output, false);
            }
            modeSetter = inst;
        }

        // Kills, and exports in pixel shaders, wait for the last exec writer and for the
        // instructions that have read exec since. Two exports are not ordered by this. A kill then
        // becomes exec's writer, so that later vector instructions stay behind it through their
        // ExecRead edge; an export leaves the tracker as it is.
        if (inst->IsKill() || (inst->IsExport() && stage == ShaderStage::Pixel)) {
            if (exec->writer) {
                McScheduler::AddDependence(NodeOf(exec->writer), node, McDepKind::Data, markLoads);
            }
            for (McInst* reader : exec->readers) {
                if (!(reader->IsExport() && inst->IsExport())) {
                    McScheduler::AddDependence(NodeOf(reader), node, McDepKind::Anti, false);
                }
            }
            if (!inst->IsExport()) {
                exec->writer = inst;
                exec->readers.Clear();
            }
        }

        // Has to come before the prologue edges below are added: an instruction that waits for
        // nothing but the leading pseudo-operations still counts as a root.
        if (node->preds.Empty()) {
            AddRoot(node);
        }
        if (!inst->IsProloguePseudoOp()) {
            for (McInst* lead = block->FirstInst(); lead && lead->IsProloguePseudoOp(); lead = lead->Next()) {
                McScheduler::AddDependence(NodeOf(lead), node, McDepKind::BlockFrame, false);
            }
        }
    }

    // Where the routine ends in this block, its terminator and return operations must see the
    // final exec, though they need not name it as a source.
    if (exec->writer && block->IsRoutineExit()) {
        for (McInst* inst : block->InstsReversed()) {
            if (inst->IsTerminator() || inst->Is(TermOpnd, Ret, RetValues)) {
                McScheduler::AddDependence(NodeOf(exec->writer), NodeOf(inst), McDepKind::ExitOrder, false);
            }
        }
    }
    if (!exports.Empty()) {
        AddExportOrder(exports);
    }
    if (compiler.IsFlagOn(Option::VccZeroClobberWorkaround)) {
        AddVccBranchOrder();
    }
}

// What leads to an export or a kill goes first, in its order; the rest follows them. Loads that no export needs
// wait behind the exports, and loads behind a kill stay behind it.
void McSchedRegion::AddExportOrder(ArenaVector<McSchedNode*>& exports) {
    Arena& arena = compiler.GetPassArena();
    std::span<bool> leads = arena.NewArray<bool>(count);
    ShaderStage stage = compiler.Stage();
    bool memoryLeads = stage == ShaderStage::Vertex || stage == ShaderStage::Domain;
    ArenaVector<McSchedNode*> leading(arena);
    ArenaVector<McSchedNode*> trailing(arena);
    // Goes backwards because a node leads if any successor leads, and the edges built so far run
    // from lower to higher indices, so the successors are already decided. In vertex and domain
    // shaders, vector memory accesses lead even when no export depends on them.
    for (int32_t i = static_cast<int32_t>(count) - 1; i >= 0; --i) {
        McSchedNode* node = nodes[static_cast<uint32_t>(i)];
        const McInst& inst = *node->inst;
        bool marked =
            OrdersWithExports(compiler, inst) || (memoryLeads && inst.IsVectorUnit() && inst.IsMemoryAccess()) ||
            std::ranges::any_of(
                node->succs, [&](const McSchedEdge& edge) { return leads[static_cast<uint32_t>(edge.node->index)]; });
        bool isLoad = inst.IsLoad() && inst.IsMemoryAccess();
        if (marked) {
            leads[static_cast<uint32_t>(i)] = true;
            leading.PushBack(node);
        } else {
            trailing.PushBack(node);
        }
        if (isLoad) {
            for (McSchedNode* exp : exports) {
                // An unmarked load has no marked successor, and exports and kills are all marked,
                // so an edge from them to the load cannot close a cycle. A marked load may feed an
                // export, so it is tied just to kills that already stood before it.
                if (!marked || (exp->index < node->index && exp->inst->IsKill())) {
                    McScheduler::AddDependence(exp, node, McDepKind::Anti, false);
                }
            }
        }
    }
    // Both lists were filled from the last node to the first, so reading them backwards restores
    // program order within each. Take scalar load A, ALU operation B feeding export E, and
    // terminator T: B and E lead, A and T trail, and the new order is B, E, A, T. The index must
    // be rewritten with the slot, as the two have to agree.
    uint32_t position = 0;
    for (uint32_t i = leading.Size(); i-- > 0;) {
        nodes[position] = leading[i];
        leading[i]->index = static_cast<int32_t>(position++);
    }
    for (uint32_t i = trailing.Size(); i-- > 0;) {
        nodes[position] = trailing[i];
        trailing[i]->index = static_cast<int32_t>(position++);
    }
}

// Scalar memory issued after the VCC write of a block that ends in a VCC branch, or falls through to one, would
// clobber the condition on hardware with the fault: keep it before.
void McSchedRegion::AddVccBranchOrder() {
    McInst* terminator = block->GetTerminator();
    if (terminator) {
        if (terminator->IsVccBranch()) {
            ApplyVccBranchRule(terminator);
        }
        return;
    }
    McFunc& func = block->Func();
    // Starts a fresh set of marks, so that the walk along the single-successor chain stops on
    // meeting a block twice.
    func.NextEpoch();
    for (McBlock* current = block; current->NumSuccs() == 1 && current->auxSuccs.Empty();) {
        McBlock* next = current->GetSucc(0);
        if (next == current || next->IsLoopHead() || next->IsMarkCurrent()) {
            return;
        }
        next->Mark();
        for (McInst* inst : next->Insts()) {
            if (inst->IsScalarUnit() && inst->IsMemoryAccess()) {
                return;
            }
            // Copying VCC onto itself leaves the condition unchanged, so the search goes on. This
            // test must stay ahead of WritesCondition, which could otherwise end the search here.
            if (inst->Is(SMovB64) && inst->SrcKind(0) == Vcc && inst->GetDstKind(0) == Vcc) {
                continue;
            }
            if (inst->Is(SCbranchVccz, SCbranchVccnz, IfWvVccz, IfWvVccnz)) {
                return ApplyVccBranchRule(nullptr);
            }
            // A branch further on would test this newer condition, not the one from the block
            // being scheduled.
            if (inst->WritesCondition()) {
                return;
            }
        }
        current = next;
    }
}

// Going backwards, vccWriter is the nearest condition write after the current instruction. For
// load1, cmp1, load2, cmp2, branch, load2 is tied ahead of cmp2 and load1 ahead of cmp1. The
// memory test precedes the update so that an instruction is compared with a later write, not with
// itself. A null terminator means that the branch lies in a following block.
void McSchedRegion::ApplyVccBranchRule(McInst* terminator) {
    McSchedNode* vccWriter = nullptr;
    for (McInst* inst : block->InstsReversed()) {
        if (inst == terminator) {
            continue;
        }
        McSchedNode* node = NodeOf(inst);
        if (vccWriter && inst->IsScalarUnit() && inst->IsMemoryAccess()) {
            McScheduler::AddDependence(node, vccWriter, McDepKind::Output, false);
        }
        if (inst->WritesCondition()) {
            vccWriter = node;
        }
    }
}

// Tells whether a copy leaves its registers as they are, in which case EdgeLatency charges nothing
// for waiting on it. A Merge qualifies when its sources lie end to end over the destination: for
// registers 4 to 6, sources 4, 5, 6 move next from 4 to 7, which equals end. Sources 4, 6 fail at
// the second, and 4, 5 alone fail the final comparison.
bool IsIdentityCopy(const McInst& inst) {
    const McOperand* dst = inst.NumDsts() > 0 ? inst.GetDst(0) : nullptr;
    if (!dst || !dst->IsRegisterKind()) {
        return false;
    }
    if (!inst.Is(Merge)) {
        const McOperand* src = inst.NumSrcs() > 0 ? inst.GetSrc(0) : nullptr;
        return inst.Has(McFlag::IdentityCopy) && src && src->kind == dst->kind &&
               src->number + static_cast<int32_t>(inst.GetSrcByteOffset(0) / 4) == dst->number;
    }
    int32_t next = dst->number;
    int32_t end = dst->number + static_cast<int32_t>(dst->Dwords());
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperand* src = inst.GetSrc(i);
        if (!src || src->kind != dst->kind) {
            return false;
        }
        auto [first, dwords] = SrcDwords(inst, i);
        if (first != next) {
            return false;
        }
        next += static_cast<int32_t>(dwords);
    }
    return next == end;
}

// Estimates the wait from the two instructions alone. The dependence kind is not passed in, so
// edges of different kinds between the same pair get the same latency. Pairs that match no case
// below keep 1.
uint32_t McScheduler::EdgeLatency(ScCompiler& compiler, const McSchedNode& producer, const McSchedNode& consumer) {
    const McInst& p = *producer.inst;
    const McInst& c = *consumer.inst;
    const McIsa& isa = compiler.GetHwInfo();
    if (IsIdentityCopy(p)) {
        return 0;
    }
    auto readsDefinitionOf = [&](bool scalar) {
        for (uint32_t i = 0; i < c.NumSrcs(); ++i) {
            const McOperand* src = c.GetSrc(i);
            if (src && src->def == &p && (scalar ? src->IsScalarKind() : src->IsVectorKind())) {
                return true;
            }
        }
        return false;
    };
    auto writes = [&](auto test) {
        return std::ranges::any_of(p.Dsts(), [&](const McOperand* d) { return d && test(*d); });
    };
    bool readsM0 = std::ranges::any_of(
        c.Srcs(), [](const McSrcEntry& e) { return e.operand && (e.operand->Is(M0) || e.operand->Is(VirtualM0)); });
    uint32_t lat = 1;
    if (p.IsVectorUnit()) {
        if (p.IsLoad()) {
            lat = p.IsDs() ? 5 : 80;
        } else if (p.IsAlu()) {
            // A vector ALU operation with a scalar destination is judged by that one, even if it
            // also writes a vector register. The longer waits apply when the consumer really reads
            // the result, except for exports, where any vector result counts.
            if (writes([](const McOperand& d) { return d.IsScalarKind(); })) {
                if (c.IsVectorUnit() && c.IsMemoryAccess() && readsDefinitionOf(true)) {
                    lat = 5;
                } else if ((c.IsScalarAlu() || (c.IsScalarUnit() && c.IsMemoryAccess())) && readsDefinitionOf(true)) {
                    lat = 4;
                }
            } else if (writes([](const McOperand& d) { return d.IsVectorKind(); })) {
                if (c.IsVectorUnit() && c.IsMemoryAccess() && readsDefinitionOf(false)) {
                    lat = isa.ValuToVmemLatency() + 1;
                } else if (c.IsExport()) {
                    lat = isa.ValuToExportLatency() + 1;
                }
            }
        }
    } else if (p.IsScalarUnit()) {
        const McDsInst* ds = c.IsDs() ? c.As<McDsInst>() : nullptr;
        bool writesM0 = writes([](const McOperand& d) { return d.Is(M0) || d.Is(VirtualM0); });
        if (p.IsLoad()) {
            lat = 5;
        } else if (isa.HasM0ReadHazard() && p.IsAlu() && writesM0 && readsM0 && ((ds && ds->gds) || c.Is(SSendmsg))) {
            // The workaround concerns the second source alone: the same producer feeding the first
            // source of a two-source operation keeps 1.
            lat = 2;
        } else if (compiler.IsFlagOn(Option::ScalarForwardingWorkaround) && p.IsAlu() && c.IsScalarAlu() &&
                   c.NumSrcs() == 2 && c.SrcDef(1) == &p) {
            lat = 2;
        }
    }

    // Returns before the fence rules, which concern other consumers. A scalar set up by a prologue
    // pseudo-operation is charged 5 here, as that producer may have no latency of its own above.
    if (c.IsVectorUnit() && c.IsLoad()) {
        return producer.WritesScalar() && p.IsProloguePseudoOp() ? 5 : lat;
    }
    if (c.Is(MemMerge)) {
        return 0;
    }
    if (c.Is(Fence)) {
        const McFenceInst* fence = c.TryAs<McFenceInst>();
        uint32_t threads = compiler.GetLayout().ThreadsPerGroup();
        // A thread group that fits in one wave is not wide: 32 threads at wave size 32 are not, 64
        // are. A count of 0 is treated as wide, the more cautious choice.
        bool wide = threads == 0 || threads > compiler.GetHwInfo().WaveSize();
        // A Fence that is not a McFenceInst has no notGlobal to read and is treated like one where
        // it is unset, which gives the longer waits.
        bool narrow = !fence || !fence->notGlobal;
        auto tokenLatency = [&](McOperandKind kind) -> uint32_t {
            switch (kind) {
            case LdsToken: return wide || compiler.IsFlagOn(Option::WaitAtLdsFences) ? 5 : 0;
            case GdsToken: return wide || narrow ? 12 : 0;
            case UavToken:
            case RingToken:
            case GlobalToken:
            case TessFactorToken: return wide || narrow ? 80 : 0;
            default: return 0;
            }
        };
        auto fenceHas = [&](const McOperand& token, bool asSource) {
            if (asSource) {
                return std::ranges::any_of(c.Srcs(), [&](const McSrcEntry& e) {
                    return e.operand && e.operand->kind == token.kind && e.operand->number == token.number;
                });
            }
            return std::ranges::any_of(
                c.Dsts(), [&](const McOperand* d) { return d && d->kind == token.kind && d->number == token.number; });
        };
        // A store or atomic hands its token on to the fence, so its destinations are matched with
        // the fence's sources. A load merely reads the token that the fence then redefines, so its
        // sources are matched with the fence's destinations. Taking the maximum means a fence can
        // raise the wait but not shorten it: a UAV store at 1 goes to 80, while a load already at
        // 80 stays there.
        if (p.IsStore() || p.IsAtomic()) {
            for (const McOperand* dst : p.Dsts()) {
                if (dst && dst->IsMemoryToken() && fenceHas(*dst, true)) {
                    lat = std::max(lat, tokenLatency(dst->kind));
                }
            }
        } else if (p.IsLoad()) {
            for (const McSrcEntry& entry : p.Srcs()) {
                if (entry.operand && entry.operand->IsMemoryToken() && fenceHas(*entry.operand, false)) {
                    lat = std::max(lat, tokenLatency(entry.operand->kind));
                }
            }
        }
    }
    return lat;
}

}  // namespace yub::sc

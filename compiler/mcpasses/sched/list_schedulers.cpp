// The list schedulers that turn a block's dependence graph into an order, and the merge sinking that turns a chosen
// order into the one emitted.
//
// In order: the node index order. By class: eight ready queues kept in index order, memory loads issued in batches
// under limits on their unconsumed data and on register pressure. By priority: one queue ordered by critical-path
// height and a few tie-breaks, with a pick that keeps a carry with its reader. By latency (after allocation): the same
// queue, taking the first node whose operands are ready. All of them count register pressure with the use counts.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcpasses/sched/sched_graph.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McReadyClass;

constexpr uint32_t kFarAhead = 100;  // Index distance at which waiting ALU work no longer holds a batch back.

bool IsLoadOf(const McInst& inst) {
    return inst.IsLoad();
}

// Null stands for both a missing operand and one that carries no use count, so callers test the
// result once before touching any counter.
McUseCount* UseOf(const McOperand* operand) {
    return operand ? operand->Info<McUseCount>() : nullptr;
}

bool IsRegisterValueKind(McOperandKind kind) {
    return IsVectorKind(kind) || IsScalarKind(kind);
}

// Whether `a` reads a wide vector that the merge of `b` builds for several readers.
bool WaitsFor(const McSchedNode& a, const McSchedNode& b) {
    // A merge is exempt from waiting, so two wide merges are compared by the later tie-breaks
    // instead of holding each other back.
    if (!IsWideMergeFanOut(b) || a.inst->Is(Merge)) {
        return false;
    }
    const McOperand* dst = a.inst->NumDsts() > 0 ? a.inst->GetDst(0) : nullptr;
    const McOperand* merged = b.inst->GetDst(0);
    // The match goes by shape: the result must be a virtual vector of more than two dwords and of
    // another width than the merge's. With a merge of four dwords, a three-dword result can wait,
    // while a four-dword or a two-dword one does not.
    if (!dst || !dst->Is(McOperandKind::VirtualVector) || dst->Dwords() <= 2 || dst->Dwords() == merged->Dwords()) {
        return false;
    }
    return std::ranges::any_of(a.inst->Srcs(), [](const McSrcEntry& entry) {
        return entry.operand && entry.operand->Is(McOperandKind::VirtualVector) && entry.operand->Dwords() > 2;
    });
}

// Immediates match by their bits, so two separate operands holding the same constant count as
// equal. Other operands must be the very same object, read with the same size at the same byte
// offset.
bool SameSource(const McInst& a, const McInst& b, uint32_t i) {
    const McOperand* x = a.GetSrc(i);
    const McOperand* y = b.GetSrc(i);
    if (!x || !y || x->kind != y->kind) {
        return false;
    }
    if (x->IsImmediate()) {
        return x->bits == y->bits;
    }
    // An operand of an immediate kind that fails the test above has no bits to compare here, so it
    // is taken as different.
    if (x->IsImmediateKind()) {
        return false;
    }
    return x == y && a.GetSrcAccessSize(i) == b.GetSrcAccessSize(i) && a.GetSrcByteOffset(i) == b.GetSrcByteOffset(i);
}

// The offsets of two accesses from one base: -1 when they have none to compare.
std::pair<int64_t, int64_t> SameBaseOffsets(const McInst& n, const McInst& q) {
    if (n.Opcode() != q.Opcode()) {
        return {-1, -1};
    }
    if (n.IsBuffer() && q.IsBuffer() && (n.IsLoad() || n.IsStore())) {
        const auto& x = *n.As<McBufferInst>();
        const auto& y = *q.As<McBufferInst>();
        // Offsets are comparable only if the addressing mode and the cache flags agree; otherwise
        // equal resource and address sources would still not mean one base.
        bool sameFlags = x.indexEnable == y.indexEnable && x.offsetEnable == y.offsetEnable && x.addr64 == y.addr64 &&
                         x.privateAccess == y.privateAccess && x.glc == y.glc && x.slc == y.slc;
        if (sameFlags && SameSource(n, q, 0) && SameSource(n, q, 1)) {
            return {x.offset, y.offset};
        }
        return {-1, -1};
    }
    if (n.IsScalarUnit() && n.IsMemoryAccess() && n.IsLoad() && n.SrcIsImm(1) && q.SrcIsImm(1) && SameSource(n, q, 0)) {
        return {n.SrcImm(1), q.SrcImm(1)};
    }
    return {-1, -1};
}

// Whether N goes before Q in a queue kept by priority.
bool GoesBefore(const McSchedNode& n, const McSchedNode& q, McReadyClass cls) {
    // The tests run from strongest to weakest and the first that separates the pair decides. Phis
    // come first, ahead of height, so that a tall ordinary node cannot be put before them.
    if (n.inst->IsPhi() != q.inst->IsPhi()) {
        return n.inst->IsPhi();
    }
    // The two directions of the wide-merge test stand before height: a waiting reader stays behind
    // the merge even if its own critical path is the longer one.
    if (WaitsFor(n, q)) {
        return false;
    }
    if (WaitsFor(q, n)) {
        return true;
    }
    if (n.height != q.height) {
        return n.height > q.height;
    }
    if (n.inst->IsKill() != q.inst->IsKill()) {
        return n.inst->IsKill();
    }
    // Accesses from one base are ordered by ascending offset, so loads at 16, 0 and 8 with equal
    // heights line up as 0, 8, 16. The pair of -1 fails the first condition and falls through, as
    // do equal offsets.
    if (auto [a, b] = SameBaseOffsets(*n.inst, *q.inst); a >= 0 && a != b) {
        return a < b;
    }
    bool nLoad = IsLoadOf(*n.inst);
    bool qLoad = IsLoadOf(*q.inst);
    bool sameKind = (!nLoad && !qLoad) || (nLoad && qLoad && (n.inst->IsVectorUnit() == q.inst->IsVectorUnit()));
    // Block order settles the tie for two nodes of the same kind. In the Other queue a non-load
    // with index 3 does not pass a load with index 7 this way; the mixed pair goes on to the tests
    // below, which favour the load.
    if (q.index >= n.index && (cls != Other || sameKind)) {
        return true;
    }
    if (nLoad && !qLoad) {
        return true;
    }
    return nLoad && qLoad && n.inst->IsVectorUnit() && !q.inst->IsVectorUnit();
}

}  // namespace

// True for a merge wider than two dwords with several outgoing edges, each of whose predecessors
// has no other successor. GoesBefore holds wide readers behind such a merge, and SinkMerges leaves
// it at its scheduled place rather than deferring it.
bool IsWideMergeFanOut(const McSchedNode& node) {
    const McInst& inst = *node.inst;
    if (!inst.Is(Merge) || node.succs.Size() <= 1 || inst.NumDsts() != 1) {
        return false;
    }
    const McOperand* dst = inst.GetDst(0);
    if (!dst || !dst->Is(McOperandKind::VirtualVector) || dst->Dwords() <= 2) {
        return false;
    }
    return std::ranges::all_of(node.preds, [](const McSchedEdge& edge) { return edge.node->succs.Size() <= 1; });
}

namespace {

// The order of the tests matters: kills and exports are set apart before the unit is looked at,
// and data-share operations before general memory ones. The result is never None, which ClassOf
// relies on for its cache.
McReadyClass ReadyClassOf(const McInst& i) {
    if (i.IsKill() || i.IsExport()) {
        return KillOrExport;
    }
    if (!i.IsVectorUnit()) {
        return i.IsScalarUnit() && i.IsLoad() ? ScalarLoad : Other;
    }
    // An atomic that returns a vector value is queued with the loads, since its result has to be
    // waited for; one without such a result is queued with the stores.
    bool atomicLoads = i.IsAtomic() && IsVectorKind(i.GetDstKind(0));
    if (i.IsLoad() || atomicLoads) {
        return i.IsDs() ? DsLoad : i.IsMemoryAccess() ? VectorMemoryLoad : Other;
    }
    if (i.IsStore() || i.IsAtomic()) {
        return i.IsDs() ? DsStore : i.IsMemoryAccess() ? VectorMemoryStore : Other;
    }
    return Other;
}

}  // namespace

McReadyClass McSchedNode::ClassOf() const {
    // None doubles as the mark for a class not worked out yet, so the instruction is classified
    // once and later calls return the stored value.
    if (readyClass == None) {
        readyClass = ReadyClassOf(*inst);
    }
    return readyClass;
}

// The result is the latest, over all predecessors, of issue cycle plus edge latency, and 0 without
// predecessors. It means something only once the predecessors have issued. With a predecessor
// issued at cycle 4 over a long-latency edge of 3, the answer is 7, or 34 when loads are
// stretched.
uint32_t McSchedNode::EarliestStart(bool stretchLoads) const {
    uint32_t start = 0;
    for (const McSchedEdge& edge : preds) {
        uint32_t latency = edge.latency * (stretchLoads && edge.longLatency ? 10u : 1u);
        start = std::max(start, edge.node->issueCycle + latency);
    }
    return start;
}

void McSchedRegion::InsertReady(McSchedNode* node, bool byPriority, McReadyClass cls) {
    // A node may be offered more than once, for instance through parallel edges; the second
    // insertion would corrupt the links, so it is ignored.
    if (node->queued || node->scheduled) {
        return;
    }
    McSchedNode*& head = queues->heads[ToUnderlying(cls)];
    McSchedNode* prev = nullptr;
    McSchedNode* at = head;
    // The walk stops at the first entry the node goes before and leaves the rest of the queue
    // alone. Without priority the comparison is strict on the block index, so the queue stays in
    // ascending index order.
    for (; at; prev = at, at = at->queueNext) {
        bool before = byPriority ? GoesBefore(*node, *at, cls) : node->index < at->index;
        if (before) {
            break;
        }
    }
    node->queuePrev = prev;
    node->queueNext = at;
    (prev ? prev->queueNext : head) = node;
    if (at) {
        at->queuePrev = node;
    }
    node->queued = true;
    node->queuedIn = cls;
    ++queues->lengths[ToUnderlying(cls)];
}

// The class passed must be the one the node was queued under: it selects the head to rewrite when
// the node is first, while the length is taken down by the class recorded at insertion.
void McSchedRegion::Unqueue(McSchedNode* node, McReadyClass cls) {
    McSchedNode*& head = queues->heads[ToUnderlying(cls)];
    (node->queuePrev ? node->queuePrev->queueNext : head) = node->queueNext;
    if (node->queueNext) {
        node->queueNext->queuePrev = node->queuePrev;
    }
    // The links are cleared here, so a caller walking the queue must not step on from this node
    // afterwards.
    node->queuePrev = node->queueNext = nullptr;
    node->queued = false;
    --queues->lengths[ToUnderlying(node->queuedIn)];
}

uint32_t McSchedRegion::QueueLength(McReadyClass cls) const {
    return queues->lengths[ToUnderlying(cls)];
}

bool McSchedRegion::ReleaseSuccessors(bool byPriority) {
    bool released = false;
    // The node just issued must already be marked as scheduled, or its successors would still seem
    // to be waiting for it. In priority mode everything goes into the Other queue, whatever its
    // class, because the pickers of that mode look at that queue alone.
    for (const McSchedEdge& edge : lastScheduled->succs) {
        McSchedNode* succ = edge.node;
        if (!succ->scheduled && !succ->queued && succ->AllPredsScheduled()) {
            InsertReady(succ, byPriority, byPriority ? Other : succ->ClassOf());
            released = true;
        }
    }
    return released;
}

// Adds one instruction's net effect to the running totals and consumes its uses, so it must run
// once per issued node and in issue order. Results are added and last uses subtracted together: an
// instruction that defines two dwords and ends a value of one raises the total by one, with no
// peak counted in between.
void McSchedRegion::UpdatePressure(int32_t& scalar, int32_t& vector, const McInst& inst) {
    McSchedParams& p = *params;
    int32_t defScalar = 0, defVector = 0, killScalar = 0, killVector = 0;
    for (const McOperand* dst : inst.Dsts()) {
        McUseCount* use = UseOf(dst);
        if (!dst || !use) {
            continue;
        }
        auto dwords = static_cast<int32_t>(dst->Dwords());
        if (dst->IsScalarKind()) {
            // A result nobody reads takes no room in the pressure count and is not marked live, so
            // no later kill can subtract it.
            if (use->workingUses != 0) {
                defScalar += dwords;
                use->liveWorking = true;
            }
            if (inst.IsScalarUnit() && inst.IsLoad()) {
                p.smemOutstanding += dwords;
            }
        } else if (dst->IsVectorKind()) {
            if (use->workingUses != 0) {
                defVector += dwords;
                use->liveWorking = true;
            }
            if (inst.IsVectorUnit() && inst.IsLoad()) {
                (inst.IsDs() ? p.ldsOutstanding : p.vmemOutstanding) += dwords;
            }
        }
    }
    // For a call whose second source is an object reference with a known signature, the registers
    // planned for the callee count as if the call defined them.
    if (inst.Is(Call) && inst.NumSrcs() > 1 && inst.SrcKind(1) == McOperandKind::ObjectRef) {
        if (const McFuncSignature* callee = inst.GetSrc(1)->signature) {
            defScalar += static_cast<int32_t>(callee->plannedScalarRegs);
            defVector += static_cast<int32_t>(callee->plannedVectorRegs);
        }
    }
    for (const McSrcEntry& entry : inst.Srcs()) {
        const McOperand* src = entry.operand;
        McUseCount* use = UseOf(src);
        if (!src || !use || !IsRegisterValueKind(src->kind) || use->workingUses == 0) {
            continue;
        }
        // Each source entry takes one use, so a value with two uses left that appears twice in one
        // instruction drops to 1 and then 0, and is released on the second entry.
        uint32_t left = --use->workingUses;
        // Phis are the exception: their source is released while further uses are still left,
        // provided the value is live. Any other instruction releases at the last use.
        bool released = inst.IsPhi() ? use->liveWorking && left != 0 : left == 0;
        if (!released || !src->def) {
            continue;
        }
        auto dwords = static_cast<int32_t>(src->Dwords());
        // The killed mark keeps a value from being subtracted twice, which could otherwise happen
        // when a phi releases it early and its last use comes later.
        if (use->liveWorking && !use->killedWorking) {
            (src->IsScalarKind() ? killScalar : killVector) += dwords;
            use->killedWorking = true;
        }
        if (left == 0) {
            // The counters are unsigned, so the subtraction is capped at the current value; with 2
            // outstanding and a value of 4 dwords the counter stops at 0 instead of wrapping.
            auto lower = [&](uint32_t& counter) { counter -= std::min<uint32_t>(counter, dwords); };
            const McInst& def = *src->def;
            if (def.IsScalarUnit() && def.IsLoad()) {
                lower(p.smemOutstanding);
            } else if (def.IsVectorUnit() && def.IsLoad()) {
                lower(def.IsDs() ? p.ldsOutstanding : p.vmemOutstanding);
            }
        }
    }
    scalar += defScalar - killScalar;
    vector += defVector - killVector;
}

// Walks the graph with an explicit stack and sets a node's height once all its successors have
// theirs. The visit mark stops a second push and the height mark stops a second computation across
// roots.
void McSchedRegion::ComputeHeights() {
    uint32_t epoch = block->Func().NextEpoch();
    ++heightEpoch;
    ArenaVector<std::pair<McSchedNode*, uint32_t>> stack(compiler.GetPassArena());
    int32_t highestRoot = 0;
    for (McSchedNode* root : roots) {
        if (root->heightMark != heightEpoch) {
            stack.PushBack({root, 0});
            root->visitMark = epoch;
        }
        while (!stack.Empty()) {
            auto& [node, next] = stack.Back();
            if (const McSchedEdge* edge = node->SuccAt(next)) {
                // The position is advanced before the push, because the references into the top
                // entry must not be used once the stack has grown.
                ++next;
                McSchedNode* succ = edge->node;
                if (succ->visitMark != epoch && succ->heightMark != heightEpoch) {
                    succ->visitMark = epoch;
                    stack.PushBack({succ, 0});
                }
                continue;
            }
            int32_t height = 1;
            for (const McSchedEdge& edge : node->succs) {
                // Execution-mask reads and block-frame edges order nodes but add nothing to the
                // critical path, so they are left out of the height.
                if (edge.kind == McDepKind::ExecRead || edge.kind == McDepKind::BlockFrame) {
                    continue;
                }
                // A long-latency edge counts tenfold. Successors at latency 2 and height 5, and at
                // long latency 3 and height 1, give 7 and 31, so the node gets 31; a node without
                // successors gets 1.
                auto latency = static_cast<int32_t>(edge.latency * (edge.longLatency ? 10 : 1));
                height = std::max(height, latency + edge.node->height);
            }
            node->height = height;
            node->heightMark = heightEpoch;
            stack.PopBack();
        }
        highestRoot = std::max(highestRoot, root->height);
    }
    // This has to wait until every root has its height: prologue pseudo-operations are lifted
    // level with the tallest root, so that no other root outranks them by height.
    for (McSchedNode* root : roots) {
        if (root->inst->IsProloguePseudoOp()) {
            root->height = highestRoot;
        }
    }
}

McSchedNode* McSchedRegion::PickCarryChain() {
    McSchedNode* last = lastScheduled;
    if (!last) {
        return nullptr;
    }
    // A removable copy issued right after the carry writer does not break the pair: the search
    // steps back over that one node and goes on from the writer.
    if (last->inst->Is(VMovB32) && last->inst->Has(McFlag::RemovableCopy) && schedule.Size() >= 2) {
        McSchedNode* before = schedule[schedule.Size() - 2];
        if (before->inst->IsVectorAlu() && before->inst->WideDstIndex() >= 0) {
            last = before;
        }
    }
    int carryIndex = last->inst->IsVectorAlu() ? last->inst->WideDstIndex() : -1;
    if (carryIndex < 0) {
        return nullptr;
    }
    const McOperand* carry = last->inst->GetDst(static_cast<uint32_t>(carryIndex));
    McSchedNode* reader = nullptr;
    for (const McSchedEdge& edge : last->succs) {
        // Besides the data edge, the reader must really name the carry among its sources, since
        // the edge may stand for the writer's other result. Two different readers leave no single
        // node to keep next to the writer, so the pick is given up.
        bool reads = edge.kind == McDepKind::Data && edge.latency < 2 &&
                     std::ranges::any_of(edge.node->inst->Srcs(),
                                         [&](const McSrcEntry& entry) { return entry.operand == carry; });
        if (reads) {
            if (reader && reader != edge.node) {
                return nullptr;
            }
            reader = edge.node;
        }
    }
    if (!reader) {
        return nullptr;
    }
    McSchedNode* pick = nullptr;
    for (const McSchedEdge& edge : reader->preds) {
        McSchedNode* pred = edge.node;
        if (pred->scheduled) {
            continue;
        }
        // The reader may still lack one input if that comes from a single plain move which is
        // itself ready; the move is then picked in the reader's place. Anything else outstanding
        // ends the attempt.
        bool movable = pred->inst->Is(VMovB32) && !pred->inst->Has(McFlag::RemovableCopy) && pred->AllPredsScheduled();
        if (!movable || (pick && pick != pred)) {
            return nullptr;
        }
        pick = pred;
    }
    pick = pick ? pick : reader;
    // A node that is not in the queue cannot be unlinked, so the normal pick takes over.
    if (!pick->queued) {
        return nullptr;
    }
    Unqueue(pick, Other);
    return pick;
}

// Takes the head of a load queue, which must not be empty, and sets how many more of that class
// may follow. The remaining length is read after the head is gone: with a batch size of 4 and
// three loads queued, one is taken and two are left to follow.
McSchedNode* McSchedRegion::OpenBatch(McReadyClass cls) {
    McSchedParams& p = *params;
    McSchedNode* node = Head(cls);
    Unqueue(node, cls);
    uint32_t left = QueueLength(cls);
    p.ClearBatches();
    switch (cls) {
    case VectorMemoryLoad: p.vmemBatchLeft = std::min(p.vmemBatch - 1, left); break;
    case DsLoad: p.ldsBatchLeft = std::min(p.ldsBatch - 1, left); break;
    default: p.smemBatchLeft = std::min(p.smemBatch - 1, left); break;
    }
    return node;
}

McSchedNode* McSchedRegion::PickByClass(bool global) {
    McSchedParams& p = *params;
    auto take = [&](McReadyClass cls) {
        McSchedNode* node = Head(cls);
        Unqueue(node, cls);
        return node;
    };
    if (Head(KillOrExport)) {
        return take(KillOrExport);
    }
    // An open batch goes on before stores and ALU work are looked at, but only while unconsumed
    // load data stays below its maximum; the limit is tested again for each load.
    if (Head(VectorMemoryLoad) && p.vmemOutstanding < p.vmemOutstandingMax && p.vmemBatchLeft > 0) {
        --p.vmemBatchLeft;
        return take(VectorMemoryLoad);
    }
    if (Head(DsLoad) && p.ldsOutstanding < p.ldsOutstandingMax && p.ldsBatchLeft > 0) {
        --p.ldsBatchLeft;
        return take(DsLoad);
    }
    if (Head(ScalarLoad) && p.smemOutstanding < p.smemOutstandingMax && p.smemBatchLeft > 0) {
        --p.smemBatchLeft;
        return take(ScalarLoad);
    }
    if (Head(VectorMemoryStore)) {
        return take(VectorMemoryStore);
    }
    if (Head(DsStore)) {
        return take(DsStore);
    }
    // Eight registers are kept in reserve in both files: with a limit of 100, a pressure of 91
    // still leaves room and 92 does not. Without room the choice falls to block order at the end.
    bool roomLeft = curScalar < scalarLimit - 8 && curVector < vectorLimit - 8;
    if (global || p.fromRecord || roomLeft) {
        McSchedNode* alu = Head(Other);
        // Compares the oldest waiting ALU node with the oldest load of the class. The head of that
        // class must exist, which the conditions at each call test first.
        auto farBehind = [&](McReadyClass cls) {
            return alu && alu->index >= Head(cls)->index + static_cast<int32_t>(kFarAhead);
        };
        bool vmemReady = Head(VectorMemoryLoad) && p.vmemOutstanding < p.vmemOutstandingMax;
        bool ldsIdle = !Head(DsLoad) || p.ldsOutstanding >= p.ldsOutstandingMax;
        bool smemIdle = !Head(ScalarLoad) || p.smemOutstanding >= p.smemOutstandingMax;
        // A vector memory batch opens if nothing else can run, or if the queue is full enough or
        // old enough and the required gap since the last such load has passed. Data-share and
        // scalar batches below have no gap to keep.
        if (vmemReady && ((ldsIdle && smemIdle && !alu) ||
                          ((QueueLength(VectorMemoryLoad) >= p.vmemBatch || farBehind(VectorMemoryLoad)) &&
                           p.sinceVmemLoad >= p.vmemGap))) {
            return OpenBatch(VectorMemoryLoad);
        }
        if (Head(DsLoad) && p.ldsOutstanding < p.ldsOutstandingMax &&
            ((smemIdle && !alu) || QueueLength(DsLoad) >= p.ldsBatch || farBehind(DsLoad))) {
            return OpenBatch(DsLoad);
        }
        if (Head(ScalarLoad) && p.smemOutstanding < p.smemOutstandingMax &&
            (!alu || QueueLength(ScalarLoad) >= p.smemBatch || farBehind(ScalarLoad))) {
            return OpenBatch(ScalarLoad);
        }
        if (alu) {
            McSchedNode* node = PickCarryChain();
            p.ClearBatches();
            return node ? node : take(Other);
        }
    }
    // Reached when pressure is tight, or when nothing but loads over their limits is waiting. The
    // oldest node is taken regardless of those limits, so the scheduler cannot stall with work
    // left. Stores are missing from the list as they were taken above.
    p.ClearBatches();
    McReadyClass best = None;
    for (McReadyClass cls : {KillOrExport, VectorMemoryLoad, DsLoad, ScalarLoad, Other}) {
        if (Head(cls) && (best == None || Head(cls)->index < Head(best)->index)) {
            best = cls;
        }
    }
    if (best == None) {
        return nullptr;
    }
    if (best == VectorMemoryLoad || best == DsLoad || best == ScalarLoad) {
        return OpenBatch(best);
    }
    return take(best);
}

McSchedNode* McSchedRegion::PickEarliest() {
    McSchedNode* best = nullptr;
    uint32_t bestStart = 0;
    // The queue is in priority order, so the first node that can start now is also the preferred
    // one. If none can, the smallest start wins and a tie keeps the earlier entry: at cycle 5,
    // starts of 9, 7 and 7 give the second node.
    for (McSchedNode* node = Head(Other); node; node = node->queueNext) {
        uint32_t start = node->EarliestStart(postRa);
        if (start <= cycle) {
            best = node;
            break;
        }
        if (!best || start < bestStart) {
            best = node;
            bestStart = start;
        }
    }
    if (best) {
        Unqueue(best, Other);
    }
    return best;
}

bool McSchedRegion::RunListScheduler(Picker picker, bool global) {
    issueModel->Reset();
    // A global run starts from the values live into the region, any other from the pressure
    // already reached. The maxima are not reset here, so they only grow.
    int32_t scalar = global ? liveInScalar : curScalar;
    int32_t vector = global ? liveInVector : curVector;
    if (count == 0) {
        return true;
    }
    if (picker == Picker::InOrder) {
        for (McSchedNode* node : nodes) {
            schedule.PushBack(node);
            lastScheduled = node;
            node->scheduled = true;
            UpdatePressure(scalar, vector, *node->inst);
            curScalar = scalar, curVector = vector;
            maxScalar = std::max(maxScalar, scalar), maxVector = std::max(maxVector, vector);
        }
        return true;
    }
    bool byClass = picker == Picker::ByClass;
    // Heights must exist before the first insertion, as GoesBefore compares them while the queue
    // is being built.
    if (!byClass) {
        ComputeHeights();
    }
    for (McSchedNode* root : roots) {
        if (root->preds.Empty()) {
            InsertReady(root, !byClass, byClass ? root->ClassOf() : Other);
        }
    }
    cycle = 0;
    while (McSchedNode* node = picker == Picker::ByClass     ? PickByClass(global)
                               : picker == Picker::ByLatency ? PickEarliest()
                                                             : [&] {
                                                                   McSchedNode* pick = PickCarryChain();
                                                                   if (!pick && Head(Other)) {
                                                                       pick = Head(Other);
                                                                       Unqueue(pick, Other);
                                                                   }
                                                                   return pick;
                                                               }()) {
        if (node->scheduled) {
            continue;
        }
        schedule.PushBack(node);
        lastScheduled = node;
        node->scheduled = true;
        UpdatePressure(scalar, vector, *node->inst);
        // The members are refreshed after each node because PickByClass tests them against the
        // register limits on the next pick.
        curScalar = scalar, curVector = vector;
        maxScalar = std::max(maxScalar, scalar), maxVector = std::max(maxVector, vector);
        // The clock moves on plain latencies; stretched ones steer only the choice in
        // PickEarliest. The issue cycle is stored before later nodes ask for their earliest start.
        cycle = std::max(cycle, node->EarliestStart(false));
        node->issueCycle = cycle;
        ReleaseSuccessors(!byClass);
        cycle += byClass ? node->cost : 1;
        if (byClass) {
            bool vmemLoad = node->inst->IsVectorUnit() && node->inst->IsMemoryAccess() && node->inst->IsLoad();
            params->sinceVmemLoad = vmemLoad ? 0 : params->sinceVmemLoad + 1;
        }
    }
    return true;
}

bool McSchedRegion::ScheduleInOrder(bool global) {
    return RunListScheduler(Picker::InOrder, global);
}

bool McSchedRegion::ScheduleByClass(bool global) {
    return RunListScheduler(Picker::ByClass, global);
}

bool McSchedRegion::ScheduleByPriority(bool global) {
    return RunListScheduler(Picker::ByPriority, global);
}

bool McSchedRegion::ScheduleByLatency() {
    return RunListScheduler(Picker::ByLatency, false);
}

// Merges that only assemble a value are emitted just before their first reader, so that the pieces they take stay
// apart for as long as they can.
void McScheduler::SinkMerges(const ArenaVector<McSchedNode*>& schedule, ArenaVector<McSchedNode*>& out) {
    // The scheduled flag is used again here to mean emitted, so it has to be cleared for the whole
    // order first. Each node has it set again by the end.
    for (McSchedNode* node : schedule) {
        node->scheduled = false;
    }
    Arena& arena = compiler_.GetPassArena();
    ArenaVector<McSchedNode*> deferred(arena);
    ArenaVector<std::pair<McSchedNode*, uint32_t>> stack(arena);
    auto emit = [&](McSchedNode* node) {
        node->scheduled = true;
        out.PushBack(node);
    };
    // A deferred merge with, first, what it waits for.
    auto emitWithPreds = [&](McSchedNode* merge) {
        stack.PushBack({merge, 0});
        while (!stack.Empty()) {
            auto& [node, next] = stack.Back();
            // Predecessors are finished before the node itself, so a deferred merge that reads
            // another deferred merge comes out after it. The order was valid to begin with, so
            // what is still unemitted at this point is other deferred merges.
            if (next < node->preds.Size()) {
                McSchedNode* pred = node->preds[next++].node;
                if (!pred->scheduled) {
                    stack.PushBack({pred, 0});
                }
                continue;
            }
            if (!node->scheduled) {
                emit(node);
            }
            stack.PopBack();
        }
    };
    for (McSchedNode* node : schedule) {
        // For an order of a, b, merge of a and b, c, reader of the merge, the result is a, b, c,
        // merge, reader.
        if (node->inst->Is(Merge) && !IsWideMergeFanOut(*node)) {
            deferred.PushBack(node);
            continue;
        }
        if (!deferred.Empty()) {
            for (const McSchedEdge& edge : node->preds) {
                // Any kind of dependence on a deferred merge brings it out here, not just a read
                // of its value, so the emitted order still respects all edges.
                if (!edge.node->scheduled && edge.node->inst->Is(Merge)) {
                    emitWithPreds(edge.node);
                }
            }
            deferred.RemoveIf([](McSchedNode* merge) { return merge->scheduled; });
        }
        if (!node->scheduled) {
            emit(node);
        }
    }
    // Merges that no later node in this order depends on are still held at the end and have to be
    // emitted, again with their predecessors first.
    for (McSchedNode* merge : deferred) {
        if (!merge->scheduled) {
            emitWithPreds(merge);
        }
    }
}

}  // namespace yub::sc

// Judging a candidate schedule: the schedule is replayed through a small model of the machine (three in-order queues
// of outstanding operations, one per wait counter, and the last writers of special registers), which gives every
// instruction an issue cycle; the cycles of each unit, the stalls, the register pressure and the occupancy that the
// pressure allows become one number, lower being better.
//
// The latencies here are the scheduler's model of the hardware. They are tuned for ordinary shaders of a few hundred
// instructions a block, whose vector-memory loads the model takes to complete in 80 cycles.

#include <algorithm>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/float_mode.h"
#include "compiler/mcpasses/sched/sched_graph.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

// Simulate adds this tail after the last vector-memory load. The latencies between dependent
// instructions come from the graph's edges, not from here.
constexpr uint32_t kVmemLatency = 80;
constexpr uint32_t kBranchCycles = 8;
// Entry types are separate bits so that WaitFor can OR them together and notice a mixture. Only
// the third queue receives more than one type: scalar memory, data share and messages.
constexpr uint32_t kVmemType = 1, kExportType = 2, kDsType = 4, kSmemType = 8, kMessageType = 16;

bool IsVmem(const McInst& inst) {
    return inst.IsVectorUnit() && inst.IsMemoryAccess();
}

bool IsGdsFlagged(const McInst& inst) {
    return inst.IsDs() && inst.As<McDsInst>()->gds;
}

// Where the hardware counts stores on the export counter, a vector-memory store or atomic takes a
// slot in two queues, the vector-memory one and the export one.
bool CountsOnExport(ScCompiler& compiler, const McInst& inst) {
    return inst.IsExport() || IsGdsFlagged(inst) ||
           (compiler.GetHwInfo().StoresCountOnExport() && IsVmem(inst) && (inst.IsStore() || inst.IsAtomic()));
}

// Both the physical and the virtual form of M0 are tested, and entries without an operand are
// skipped.
bool ReadsM0(const McInst& inst) {
    return std::ranges::any_of(inst.Srcs(), [](const McSrcEntry& entry) {
        return entry.operand && (entry.operand->Is(M0) || entry.operand->Is(VirtualM0));
    });
}

// What the model asks of an instruction, as bits.
enum Units : uint32_t {
    // Set for every instruction, so that a cached value of 0 in a node can only mean that the
    // units have not been worked out yet.
    kKnown = 1,
    kVmem = 2,            // A vector-memory access.
    kWaitsOnExport = 4,   // An export or a global data-share access, which a reader waits for on that counter.
    kCountsOnExport = 8,  // It enters the export counter's queue.
    kScalarMemory = 16,   // It enters the third counter's queue as a scalar-memory access,
    kDataShare = 32,      // as a data-share access,
    kMessage = 64,        // or as a message.
    kScalarWork = 128,    // Scalar ALU work or a scalar-memory access.
    kVmemLoad = 256,
    kIdentityCopy = 512,  // A copy of a register onto itself, which costs nothing.
    kFloatModed = 1024,   // A vector ALU instruction that needs a float mode.
    // Messages are left out: they fill a slot of the third queue, but a dependence on one does not
    // wait for that queue.
    kWaitsOnLgkm = kScalarMemory | kDataShare,
};

uint32_t UnitsOfInst(ScCompiler& compiler, const McInst& inst) {
    uint32_t units = kKnown;
    const bool scalarMemory = inst.IsScalarUnit() && inst.IsMemoryAccess();
    if (IsVmem(inst)) {
        units |= kVmem | (inst.IsLoad() ? kVmemLoad : 0u);
    }
    if (inst.IsExport() || IsGdsFlagged(inst)) {
        units |= kWaitsOnExport;
    }
    if (CountsOnExport(compiler, inst)) {
        units |= kCountsOnExport;
    }
    // The cases exclude one another, so an instruction enters the third queue at most once and
    // with a single type.
    if (scalarMemory) {
        units |= kScalarMemory;
    } else if (inst.IsDs()) {
        units |= kDataShare;
    } else if (inst.Is(McOp::SSendmsg)) {
        units |= kMessage;
    }
    if (inst.IsScalarUnit() && (inst.IsScalarAlu() || inst.IsMemoryAccess())) {
        units |= kScalarWork;
    }
    if (IsIdentityCopy(inst)) {
        units |= kIdentityCopy;
    }
    if (inst.IsVectorAlu() && NeedsFloatMode(inst, compiler.GetHwInfo())) {
        units |= kFloatModed;
    }
    return units;
}

// The bits are cached in the node at the first request, so an instruction whose kind changes later
// would keep its old units. The highest bit, 1024, fits the 16-bit field.
uint32_t UnitsOf(ScCompiler& compiler, const McSchedNode& node) {
    if (node.issueUnits == 0) {
        node.issueUnits = static_cast<uint16_t>(UnitsOfInst(compiler, *node.inst));
    }
    return node.issueUnits;
}

// Callers widen to 64 bits before they subtract, so a negative difference arrives as such and
// becomes 0 instead of wrapping to a huge count.
uint32_t Positive(int64_t value) {
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

// The limits must not exceed the 63, 15 and 15 entries of the arrays behind the queues, because
// Push checks against the limit alone.
McIssueModel::McIssueModel(ScCompiler& compiler) : compiler_(compiler) {
    const McIsa& isa = compiler.GetHwInfo();
    limits_ = {static_cast<uint8_t>(isa.MaxWaitCount(McWaitCounter::VectorMemory)),
               static_cast<uint8_t>(isa.MaxWaitCount(McWaitCounter::Export)),
               static_cast<uint8_t>(isa.MaxWaitCount(McWaitCounter::LdsAndScalar))};
}

// Must run before a replay: it is what ties the queues to their arrays and limits. Old entries
// stay in the arrays but are out of reach once the counts are 0.
void McIssueModel::Reset() {
    queues_[kVmemQueue] = {limits_[0], entries0_.data(), 0};
    queues_[kExportQueue] = {limits_[1], entries1_.data(), 0};
    queues_[kLgkmQueue] = {limits_[2], entries2_.data(), 0};
    lastValuExecWriter = lastValuSgprWriter = lastSaluExecWriter = lastSaluSgprWriter = lastSaluM0Writer = nullptr;
    acc = {};
    lastVmemLoadCycle = lastExportCounterCycle = 0;
}

// Returns the cycle at which the node's operation is done and retires what that wait covers, so it
// changes the queue. Operations count down in order, so older entries are waited for too: with
// entries ready at 40, 90 and 60, waiting for the third gives 90 and removes all three. A node
// that is not in the queue, perhaps retired by an earlier wait, gives 0.
uint32_t McIssueModel::WaitFor(uint32_t index, const McSchedNode* node) {
    Queue& queue = queues_[index];
    uint32_t found = queue.count;
    for (uint32_t i = 0; i < queue.count; ++i) {
        if (queue.entries[i].node == node) {
            found = i;
            break;
        }
    }
    if (found == queue.count) {
        return 0;
    }
    uint32_t ready = 0;
    uint32_t types = 0;
    for (uint32_t i = 0; i <= found; ++i) {
        ready = std::max(ready, queue.entries[i].readyCycle);
        types |= queue.entries[i].typeBits;
    }
    uint32_t gone = found + 1;
    // Only the entries up to the found one are compared. With scalar memory ready at 20, data
    // share at 70 and scalar memory at 50, waiting for the first gives 20 and removes one entry;
    // waiting for the second sees types 8 and 4 mixed, gives 70 and empties the queue.
    if (types != queue.entries[found].typeBits) {
        // The counter cannot tell the kinds apart: the wait has to drain it.
        for (uint32_t i = 0; i < queue.count; ++i) {
            ready = std::max(ready, queue.entries[i].readyCycle);
        }
        gone = queue.count;
    }
    // The survivors slide to the front in their order, which keeps entry 0 the oldest. The ranges
    // may overlap, since the move goes towards lower addresses.
    std::move(queue.entries + gone, queue.entries + queue.count, queue.entries);
    queue.count -= gone;
    return ready;
}

// Chooses the queues by the producer's units and retires entries through WaitFor, so a second
// reader of the same producer finds nothing left there and depends on the edge latency alone.
uint32_t McIssueModel::DependenceReady(const McSchedNode* producer) {
    // An empty queue has nothing to wait for, whatever the producer is.
    if (queues_[kVmemQueue].count == 0 && queues_[kExportQueue].count == 0 && queues_[kLgkmQueue].count == 0) {
        return 0;
    }
    const uint32_t units = UnitsOf(compiler_, *producer);
    uint32_t ready = 0;
    if (queues_[kVmemQueue].count != 0 && (units & kVmem) != 0) {
        ready = std::max(ready, WaitFor(kVmemQueue, producer));
    }
    // A global data-share access sits in the export queue and in the third one, so both are asked
    // and the later cycle counts.
    if (queues_[kExportQueue].count != 0 && (units & kWaitsOnExport) != 0) {
        ready = std::max(ready, WaitFor(kExportQueue, producer));
    }
    if (queues_[kLgkmQueue].count != 0 && (units & kWaitsOnLgkm) != 0) {
        ready = std::max(ready, WaitFor(kLgkmQueue, producer));
    }
    return ready;
}

// CounterReady and RecordIssue both go through this mapping, so the queue checked for a free slot
// is the one that the entry then enters.
template <typename F>
void McIssueModel::ForEachQueueOf(uint32_t units, F&& f) const {
    if ((units & kVmem) != 0) {
        f(kVmemQueue, kVmemType);
    }
    if ((units & kCountsOnExport) != 0) {
        f(kExportQueue, kExportType);
    }
    if ((units & kScalarMemory) != 0) {
        f(kLgkmQueue, kSmemType);
    } else if ((units & kDataShare) != 0) {
        f(kLgkmQueue, kDsType);
    } else if ((units & kMessage) != 0) {
        f(kLgkmQueue, kMessageType);
    }
}

// Gives the cycle at which every queue that the node will enter has a free slot. Queues that are
// not full impose no wait.
uint32_t McIssueModel::CounterReady(const McSchedNode* node) {
    uint32_t ready = 0;
    if (queues_[kVmemQueue].count == 0 && queues_[kExportQueue].count == 0 && queues_[kLgkmQueue].count == 0) {
        return ready;
    }
    ForEachQueueOf(UnitsOf(compiler_, *node), [&](uint32_t index, uint32_t) {
        Queue& queue = queues_[index];
        if (queue.count == queue.limit && queue.count > 0) {
            // Waiting for the oldest entry retires exactly that one: the search stops at index 0,
            // so no second type is gathered and the queue is not drained.
            ready = std::max(ready, WaitFor(index, queue.entries[0].node));
        }
    });
    return ready;
}

void McIssueModel::Push(uint32_t index, McSchedNode* node, uint32_t ready, uint32_t type) {
    Queue& queue = queues_[index];
    // IssueCycle has normally made room through CounterReady. A node that skipped that check, as
    // MemMerge does, pushes the oldest entry out without a wait.
    if (queue.count == queue.limit) {
        std::move(queue.entries + 1, queue.entries + queue.count, queue.entries);
        --queue.count;
    }
    queue.entries[queue.count++] = {node, ready, type};
}

void McIssueModel::RecordIssue(McSchedNode* node, uint32_t completion) {
    ForEachQueueOf(UnitsOf(compiler_, *node),
                   [&](uint32_t index, uint32_t type) { Push(index, node, completion, type); });
}

// Starts from `current` and only ever raises it, once for each constraint, then records the node
// as writer and queue entry for those that follow. Predecessors must come earlier in the schedule,
// because their issueCycle would otherwise be left over from a former replay.
uint32_t McSchedRegion::IssueCycle(McSchedNode* node, uint32_t current) {
    McIssueModel& model = *issueModel;
    const McInst& inst = *node->inst;
    const McIsa& isa = compiler.GetHwInfo();
    bool isMemMerge = inst.Is(McOp::MemMerge);
    uint32_t t = current;
    for (const McSchedEdge& edge : node->preds) {
        // A producer issued at 10 over an edge of latency 4 allows cycle 14; if its queue entry is
        // ready at 90, the reader waits until 90. MemMerge does not ask the queues, so the entries
        // of its producers remain for later readers.
        uint32_t ready = edge.node->issueCycle + edge.latency;
        if (!isMemMerge) {
            ready = std::max(ready, model.DependenceReady(edge.node));
        }
        t = std::max(t, ready);
    }
    if (model.lastExportCounterCycle != 0 && inst.GetDstKind(0) == VirtualVector) {
        t = std::max(t, model.lastExportCounterCycle + 4);
    }
    const uint32_t units = UnitsOf(compiler, *node);
    const bool scalarWork = (units & kScalarWork) != 0;
    const bool vectorAccess = (units & kVmem) != 0 || inst.IsDs();
    // After a vector ALU write of EXEC at cycle 20, scalar work may issue from 24, and memory
    // accesses, data-share accesses and exports from 25.
    if (model.lastValuExecWriter) {
        if (scalarWork) {
            t = std::max(t, model.lastValuExecWriter->issueCycle + 4);
        } else if (vectorAccess || inst.IsExport()) {
            t = std::max(t, model.lastValuExecWriter->issueCycle + 5);
        }
    }
    if (model.lastValuSgprWriter && scalarWork) {
        t = std::max(t, model.lastValuSgprWriter->issueCycle + 4);
    }
    if (model.lastSaluExecWriter && vectorAccess) {
        t = std::max(t, model.lastSaluExecWriter->issueCycle + 1);
    }
    if (model.lastSaluSgprWriter && (units & kVmem) != 0) {
        t = std::max(t, model.lastSaluSgprWriter->issueCycle + 1);
    }
    if (McSchedNode* m0 = model.lastSaluM0Writer; m0 && t <= m0->issueCycle && ReadsM0(inst)) {
        const bool gdsHazard = isa.HasM0ReadHazard() && (IsGdsFlagged(inst) || inst.Is(McOp::SSendmsg));
        const bool ldsHazard = isa.M0HazardForLds() && inst.IsDs() && !IsGdsFlagged(inst);
        if (gdsHazard || ldsHazard) {
            t = m0->issueCycle + 2;
        }
    }
    // The writers are updated after the checks above. Done earlier, an instruction that both reads
    // and writes such a register would be held back by itself, through an issueCycle not yet set
    // for this replay.
    for (const McOperand* dst : inst.Dsts()) {
        if (!dst) {
            continue;
        }
        if (inst.IsVectorAlu()) {
            if (dst->IsScalarKind()) {
                model.lastValuSgprWriter = node;
            } else if (dst->Is(Exec)) {
                model.lastValuExecWriter = node;
            }
        } else if (inst.IsScalarAlu()) {
            if (dst->IsScalarKind()) {
                model.lastSaluSgprWriter = node;
            } else if (dst->Is(M0) || dst->Is(VirtualM0)) {
                model.lastSaluM0Writer = node;
            } else if (dst->Is(Exec)) {
                model.lastSaluExecWriter = node;
            }
        }
    }
    // Asked last among the constraints, because the dependence waits above may already have
    // retired entries and freed the slot.
    if (!isMemMerge) {
        t = std::max(t, model.CounterReady(node));
    }
    node->issueCycle = t;
    if ((units & kVmemLoad) != 0) {
        model.lastVmemLoadCycle = t;
    }
    if ((units & kCountsOnExport) != 0) {
        model.lastExportCounterCycle = t;
    }
    // A queue entry has a single completion cycle, so the longest successor latency stands for it:
    // issued at 12 with edges of 4 and 80, the node completes at 92. Without successors it
    // completes at its issue cycle.
    uint32_t longest = 0;
    for (const McSchedEdge& edge : node->succs) {
        longest = std::max<uint32_t>(longest, edge.latency);
    }
    model.RecordIssue(node, t + longest);
    return t;
}

namespace {

// A replay either commits the use counts that its schedule left, or puts the committed ones back for the next trial.
void SyncUseCounts(const McInst& inst, bool commit) {
    for (const McSrcEntry& entry : inst.Srcs()) {
        McUseCount* use = entry.operand ? entry.operand->Info<McUseCount>() : nullptr;
        if (!use || !(entry.operand->IsVectorKind() || entry.operand->IsScalarKind())) {
            continue;
        }
        if (commit) {
            use->committedUses = use->workingUses, use->killedCommitted = use->killedWorking;
        } else {
            use->workingUses = use->committedUses, use->killedWorking = use->killedCommitted;
        }
    }
    for (const McOperand* dst : inst.Dsts()) {
        McUseCount* use = dst ? dst->Info<McUseCount>() : nullptr;
        if (use && (dst->IsVectorKind() || dst->IsScalarKind())) {
            (commit ? use->liveCommitted : use->liveWorking) = commit ? use->liveWorking : use->liveCommitted;
        }
    }
}

}  // namespace

// Reaches only the operands of instructions in `schedule`, so it has to run while the trial's
// schedule is still in place.
void McSchedRegion::SettleUseCounts(bool commit) {
    for (const McSchedNode* node : schedule) {
        SyncUseCounts(*node->inst, commit);
    }
}

// `cur` is the first cycle at which the next instruction could issue, and each gap up to its real
// issue is a stall. With cur 10, issue at 14 and a cost of 4, the stall grows by 4 and cur becomes
// 18.
McSchedStats McSchedRegion::Simulate(bool commit) {
    McIssueModel& model = *issueModel;
    const McIsa& isa = compiler.GetHwInfo();
    model.Reset();
    uint32_t cur = 0;
    uint32_t stall = 0;
    FloatMode mode = FloatMode::Initial(compiler.GetLayout());
    uint32_t modeSeen = 0;
    McSchedStats& acc = model.acc;
    for (McSchedNode* node : schedule) {
        const McInst& inst = *node->inst;
        SyncUseCounts(inst, commit);
        uint32_t t = IssueCycle(node, cur);
        const uint32_t units = UnitsOf(compiler, *node);
        if ((units & kFloatModed) != 0) {
            // Apply stands first in the condition so that the mode is carried forward even for the
            // first such instruction, which is not charged.
            if (mode.Apply(inst, isa) && modeSeen != 0) {
                acc.scalarCycles += 1;
                acc.valuCycles += 2;
            }
            ++modeSeen;
        }
        stall += t - cur;
        uint32_t c = (units & kIdentityCopy) != 0 ? 0 : node->cost;
        if (inst.IsVectorUnit()) {
            if (inst.IsVectorAlu()) {
                acc.valuCycles += c;
            } else if (IsVmem(inst)) {
                acc.vmemCycles += c;
            } else if (inst.IsDs()) {
                (IsGdsFlagged(inst) ? acc.exportCycles : acc.ldsCycles) += c;
            } else {
                (inst.IsExport() ? acc.exportCycles : acc.otherCycles) += c;
            }
        } else if (inst.IsScalarUnit()) {
            if (inst.IsScalarAlu()) {
                acc.scalarCycles += c;
            } else if (inst.IsMemoryAccess()) {
                acc.scalarCycles += c;
                acc.smemCount += 1;
                if (inst.IsLoad()) {
                    uint32_t readers = 0;
                    for (const McSchedEdge& edge : node->succs) {
                        readers += edge.kind == McDepKind::Data;
                    }
                    // A loaded value weighs by its readers beyond the first: 4 dwords with three
                    // data readers add 4 * 2 = 8. Edges that only order instructions do not count
                    // as readers.
                    acc.smemExtra += node->dstDwords * (readers > 1 ? readers - 1 : 0);
                }
            } else {
                acc.otherCycles += c;
            }
        } else if (inst.IsTerminator()) {
            acc.branchCycles += kBranchCycles;
        }
        cur = t + c;
    }
    // A load still under way at the end of the block stalls for its remainder: issued at 50 in a
    // block that ends at 70, it adds 50 + 80 - 70 = 60 cycles.
    if (model.lastVmemLoadCycle != 0 && cur < model.lastVmemLoadCycle + kVmemLatency) {
        stall += model.lastVmemLoadCycle + kVmemLatency - cur;
    }
    McSchedStats stats = acc;
    // The replay does not measure pressure. These peaks were left in the region when the schedule
    // was built, so they must belong to the same trial.
    stats.maxVector = Positive(maxVector);
    stats.maxScalar = Positive(maxScalar);
    stats.stallCycles = stall;
    return stats;
}

double McSchedStats::Cost(ScCompiler& compiler, bool global, uint32_t o, uint32_t scalarAvail,
                          uint32_t vectorAvail) const {
    const McHwInfo& hw = compiler.GetHwInfo();
    // The block-local formula. Given register counts are reduced by 16 as a reserve, so 100
    // available registers make a limit of 84; the occupancy's own counts are used unreduced.
    // Branch cycles play no part here.
    if (!global) {
        int64_t vLimit = vectorAvail != 0 ? int64_t{vectorAvail} - 16 : hw.VgprsForWaves(o);
        int64_t sLimit = scalarAvail != 0 ? int64_t{scalarAvail} - 16 : hw.SgprsForWaves(o);
        double vectorWork = double(valuCycles) + vmemCycles + ldsCycles + exportCycles;
        double scalarWork = double(scalarCycles) + otherCycles;
        if (int64_t over = int64_t{maxScalar} - sLimit; over > 0) {
            scalarWork += 8.0 * double(over);
        }
        double penalty = 0;
        if (int64_t over = int64_t{maxVector} - vLimit; over > 0) {
            // Vector registers over the limit cost far more than scalar ones, 200 against 8 each.
            // Six over add 1200, which an occupancy of 4 divides to 300.
            penalty = 200.0 * double(over);
        }
        // With several waves, vector and scalar work overlap and stalls are shared. Vector work
        // 100, scalar work 60 and stalls 40 cost 100 + 40 / 4 = 110 at occupancy 4, but 200 at
        // occupancy 1.
        if (o > 1) {
            return std::max(vectorWork, scalarWork) + (double(stallCycles) + penalty) / o;
        }
        return vectorWork + scalarWork + stallCycles + penalty;
    }
    uint32_t vAvail = vectorAvail != 0 ? vectorAvail : hw.VgprsForWaves(o);
    uint32_t sAvail = scalarAvail != 0 ? scalarAvail : hw.SgprsForWaves(o);
    // The margin is the headroom below which pressure starts to cost even though it still fits:
    // half the peak but at most 12, and no less than a tenth of the available registers.
    uint32_t vMargin = std::max(std::min(maxVector / 2, 12u), vAvail / 10);
    uint32_t sMargin = std::max(std::min(maxScalar / 2, 12u), sAvail / 10);
    uint32_t vOver = Positive(int64_t{maxVector} - vAvail);
    uint32_t sOver = Positive(int64_t{maxScalar} - sAvail);
    uint64_t a = valuCycles;
    if (vMargin != 0) {
        // With 64 registers available, a peak of 58 and a margin of 12, the headroom is 6 and the
        // share 6 / 12. Its square adds a quarter of the vector, vector-memory and data-share
        // cycles. At or over the limit the share is 1.
        uint32_t h = Positive(int64_t{vAvail} - maxVector);
        uint32_t g = Positive(int64_t{vMargin} - h);
        double share = double(g) / vMargin;
        a += static_cast<uint64_t>(std::trunc((double(valuCycles) + vmemCycles + ldsCycles) * share * share));
    }
    double extra = 200.0 * vOver + stallCycles;
    // The test of smemCount also guards the division by it below.
    if (sMargin != 0 && smemCount != 0) {
        uint32_t hs = Positive(int64_t{sAvail} - maxScalar);
        uint32_t gs = Positive(int64_t{sMargin} - hs);
        double share = double(gs) / sMargin;
        extra += (double(smemExtra) / smemCount) * share * share * 4;
    }
    std::array<uint64_t, 7> work{};
    uint32_t n = 0;
    for (uint64_t value : {a + uint64_t{8} * sOver, uint64_t{vmemCycles}, uint64_t{ldsCycles}, uint64_t{exportCycles},
                           uint64_t{scalarCycles}, uint64_t{otherCycles}, uint64_t{branchCycles}}) {
        if (value != 0) {
            work[n++] = value;
        }
    }
    // The longest unit must come first: it is put whole on lane 0, so the cost cannot fall below
    // it. A longer one met later could be split over the lanes.
    std::sort(work.begin(), work.begin() + n, std::greater<>());
    // The lanes stand for waves that run side by side, and 10 is the size of the array below.
    uint32_t lanes = std::clamp(o, 1u, 10u);
    std::array<uint64_t, 10> s{};
    if (n > 0) {
        s[0] = work[0];
    }
    // Each further unit first fills the lanes up to lane 0, then spreads what is left evenly. With
    // two lanes and work of 100, 70 and 50, lane 1 takes 70, then 30, and the last 20 raise both
    // lanes to 110. A single lane simply sums everything.
    for (uint32_t k = 1; k < n; ++k) {
        uint64_t v = work[k];
        for (uint32_t j = 1; j < lanes && v > 0; ++j) {
            uint64_t move = std::min(v, s[0] - s[j]);
            s[j] += move;
            v -= move;
        }
        if (v > 0) {
            uint64_t each = v / lanes;
            for (uint32_t j = lanes; j-- > 0;) {
                s[j] += each;
                v -= each;
            }
            // The remainder goes to the lowest lanes, so lane 0 stays the longest. The subtraction
            // s[0] - s[j] and the final cost both rely on that.
            for (uint32_t j = 0; j < v; ++j) {
                s[j] += 1;
            }
        }
    }
    double cost = double(s[0]) + extra / lanes;
    return lanes == 1 ? cost * 1.05 : cost;
}

// The minimums are floors for the peaks and the extras come on top. The scarcer register file
// decides, then local data share may lower the result further.
uint32_t McSchedStats::Occupancy(ScCompiler& compiler, uint32_t extraVector, uint32_t minVector, uint32_t extraScalar,
                                 uint32_t minScalar) const {
    const McHwInfo& hw = compiler.GetHwInfo();
    uint32_t s = std::max(minScalar, maxScalar) + extraScalar;
    uint32_t v = std::max(minVector, maxVector) + extraVector;
    uint32_t o = std::min(hw.WavesPerSimdForSgprs(s), hw.WavesPerSimdForVgprs(v));
    ShaderRegLayout& layout = compiler.GetLayout();
    uint32_t bytes = layout.ldsBytes;
    if (bytes != 0 && bytes < McIsa::SimdsPerCu() * 8192) {
        uint32_t wavesPerGroup = 16;
        if (compiler.Stage() == ShaderStage::Compute) {
            // Only a group declared by its dimensions counts its own waves. One declared by a largest total alone
            // (y and z 0) counts as 16, and so does one whose x is known only at run time, which would count as none.
            const std::array<uint32_t, 3>& size = layout.As<ComputeRegLayout>().groupSize;
            if (size[0] != 0 && (size[1] != 0 || size[2] != 0)) {
                // Rounds up, since a partly filled wave still takes a slot: 65 threads in waves of
                // 64 make 2.
                wavesPerGroup = (layout.ThreadsPerGroup() + hw.WaveSize() - 1) / hw.WaveSize();
            }
        }
        // Whole groups that fit, times their waves, spread over the SIMDs. For example, 65536
        // bytes of memory hold 3 groups of 20000 bytes; at 4 waves each on 4 SIMDs that allows 3
        // waves.
        o = std::min(o, (hw.LdsSizeBytes() / bytes) * wavesPerGroup / McIsa::SimdsPerCu());
    }
    // At least 1, so the result can serve as a divisor and differs from the 0 by which Evaluate's
    // callers leave the occupancy open.
    return std::max(o, 1u);
}

double McSchedRegion::Evaluate(uint32_t occupancy, McSchedStats& stats, bool commit) {
    // Runs first because an open occupancy is derived from the pressures it returns.
    stats = Simulate(commit);
    if (occupancy == 0) {
        occupancy = stats.Occupancy(compiler, 0, 0, 0, 0);
    }
    if (!globalPressure) {
        // Rounds to steps of 8 scalar and 4 vector registers, never to 0, which would break the
        // divisions. Peaks of 100 and 50 become 104 and 52, and 512 / 104 and 256 / 52 both cap
        // the occupancy at 4.
        uint32_t scalarRounded = std::max(8u, (stats.maxScalar + 7) & ~7u);
        uint32_t vectorRounded = std::max(4u, (stats.maxVector + 3) & ~3u);
        occupancy = std::max(1u, std::min({occupancy, 512 / scalarRounded, 256 / vectorRounded}));
    }
    // A limit of 0 or below is passed as 0, which makes Cost take the registers of the occupancy
    // instead.
    return stats.Cost(compiler, globalPressure, occupancy, Positive(scalarLimit), Positive(vectorLimit));
}

}  // namespace yub::sc

// The scheduler's register plan for the whole shader. Liveness gives every block its live-in pressure; every block
// is scheduled six ways and each trial is simulated and costed; from the highest and lowest pressures that the trials
// reach, with reserves and margins, the plan bounds the occupancy levels worth weighing, sums the best trial of every
// block at each level (weighted by loop depth), and takes the level of lowest total cost, a higher one on near-ties.
// It also decides whether to keep room for the later promotion of private memory into vector registers.
//
// It leaves in every region its live-in pressures and trial statistics, in every routine's signature the registers
// that a call of it adds to its caller's pressure, and the use counts as they were before it.

#include <algorithm>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/reg_live_numbering.h"
#include "compiler/mcpasses/sched/sched_graph.h"
#include "compiler/mcpasses/scratch_promotion_estimate.h"

namespace yub::sc {
namespace {

// Highest occupancy level. Arrays indexed by level have kLevels + 1 entries, so that a level is
// its own index; the loops over levels start at 1.
constexpr uint32_t kLevels = McIsa::MaxWavesPerSimd();
// Trial 0 keeps the instruction order, trial 1 goes by priority and trials 2 to 5 go by class. The
// trial number also indexes trialStats and kTrialRows, so these must change together.
constexpr uint32_t kTrials = 6;
// The rows of the batching table that the trials by class take.
constexpr uint32_t kTrialRows[kTrials] = {0, 0, 0, 2, 4, 6};
// Added to the simulated peaks of every trial in a routine other than main, before the trial is
// costed. A subroutine block that peaks at 14 scalars is recorded as 34, and its signature and the
// level bounds see the raised figure.
constexpr uint32_t kSubroutineExtraScalars = 20;
constexpr uint32_t kSubroutineExtraVectors = 10;
constexpr uint32_t kPlanScalarReserve = 6;
// Factor by which a later level may cost more than the best so far and still be taken.
constexpr double kNearTie = 1.001;

struct PlanRow {
    uint32_t vmemBatch;
    uint32_t vmemOutstandingMax;
    uint32_t smemBatch;
    uint32_t smemOutstandingMax;
};
// Trials pick rows through kTrialRows: trials 0 to 2 run on row 0, trial 3 on row 2, trial 4 on
// row 4 and trial 5 on row 6. Reordering the rows changes what the trials explore.
constexpr PlanRow kRows[] = {
    {4, 16, 1, 48}, {4, 16, 4, 48}, {8, 32, 1, 48}, {8, 32, 4, 48}, {6, 24, 1, 48}, {4, 32, 1, 48}, {2, 8, 1, 24},
};

// Slack on top of a pressure: half of it while small, a flat 12 in the middle, a tenth once that
// is more. In whole numbers, 10 gives 5, anything from 24 to 129 gives 12, and 200 gives 20.
uint32_t Margin(uint32_t x) {
    return std::max(std::min(x / 2, 12u), x / 10);
}

}  // namespace

// Liveness of one routine and one register class, over the numbering of RegLiveNumbering.
class McLiveSets {
public:
    McLiveSets(Arena& arena, McBlock& entry, bool scalar)
        : numbering_(arena, entry, scalar ? RegLiveClass::Scalar : RegLiveClass::Vector), scalar_(scalar) {}

    void Solve();
    // Register numbers count from zero, so a highest physical register of 7 means at least 8
    // registers. Read it after Solve, which builds the numbering.
    uint32_t MinRegs() const { return static_cast<uint32_t>(numbering_.highestPhysical + 1); }
    const McBlockList& PostOrder() const { return numbering_.blocks; }
    SparseBitSet* LiveIn(const McBlock& block) { return Sets(block, 0); }
    SparseBitSet* LiveOut(const McBlock& block) { return Sets(block, 1); }
    SparseBitSet* Defined(const McBlock& block) { return Sets(block, 2); }

private:
    // Index 0 is live-in, 1 live-out and 2 defined. The result is null for a block without sets,
    // so a caller that may hold such a block has to test it.
    SparseBitSet* Sets(const McBlock& block, uint32_t which) {
        RegLiveBlockSets* sets = numbering_.BlockSets(block);
        return sets ? sets->sets[which] : nullptr;
    }
    // The slots of an operand that the sets hold.
    template <typename F>
    void ForSlots(const McOperand* operand, uint32_t byteOffset, uint32_t bytes, F&& f) {
        // A negative index marks an operand that this numbering does not track, and it adds
        // nothing to the sets.
        int32_t first = numbering_.IndexOf(operand);
        if (first < 0) {
            return;
        }
        uint32_t limit = numbering_.LiveInUniverse();
        // A slot covers four bytes. With first 10, an offset of 8 and 6 bytes, start is 12 and the
        // size rounds up to two slots, so 12 and 13 are visited. Slots at or past the live-in
        // universe are cut off.
        uint32_t start = static_cast<uint32_t>(first) + byteOffset / 4;
        for (uint32_t slot = start; slot < start + (bytes + 3) / 4 && slot < limit; ++slot) {
            f(slot);
        }
    }
    void MergeIntoJoins(McBlock& block);

    RegLiveNumbering numbering_;
    bool scalar_;
};

// Works in two stages: one walk over each block finds what it reads before writing and what it
// writes, then live-in sets are propagated backwards until none grows. Vector liveness gets a last
// step for whole-quad blocks.
void McLiveSets::Solve() {
    numbering_.Build();
    for (McBlock* block : numbering_.blocks) {
        numbering_.MakeBlockSets(*block);
    }
    for (McBlock* block : numbering_.blocks) {
        SparseBitSet& in = *LiveIn(*block);
        SparseBitSet& defined = *Defined(*block);
        // Sources are handled before destinations, so an instruction that reads and overwrites the
        // same register still makes it live into the block.
        for (McInst* inst : block->Insts()) {
            if (!inst->IsLive()) {
                continue;
            }
            // A phi reads its sources on the incoming edges, not in its own block, so they are
            // charged to the predecessors below. Its destination still counts as defined here.
            if (!inst->IsPhi()) {
                for (const McSrcEntry& entry : inst->Srcs()) {
                    ForSlots(entry.operand, entry.byteOffset, entry.accessSize, [&](uint32_t slot) {
                        if (!defined.Contains(slot)) {
                            in.Insert(slot);
                        }
                    });
                }
            }
            for (const McOperand* dst : inst->Dsts()) {
                ForSlots(dst, 0, dst ? dst->size : 0, [&](uint32_t slot) { defined.Insert(slot); });
            }
        }
        // The phi sources for this edge are read at the end of this block. This must follow the
        // instruction walk, when the defined set is complete, or values made in the block would
        // look live-in. The loop relies on phis standing first in the successor, and a negative
        // position skips it.
        if (block->NumSuccs() == 1) {
            McBlock* succ = block->GetSucc(0);
            int position = succ->IndexOfPred(block);
            for (McInst* phi = succ->FirstInst(); phi && phi->IsPhi() && position >= 0; phi = phi->Next()) {
                auto k = static_cast<uint32_t>(position);
                ForSlots(phi->GetSrc(k), phi->GetSrcByteOffset(k), phi->GetSrcAccessSize(k), [&](uint32_t slot) {
                    if (!defined.Contains(slot)) {
                        in.Insert(slot);
                    }
                });
            }
        }
    }
    // Scalars and vectors use different block orders, and only scalars follow the auxiliary
    // successors as well.
    const McBlockList& order = scalar_ ? numbering_.blocks : numbering_.blocksB;
    // Numbers of the blocks whose live-in grew on their latest visit. After the first round only
    // these are merged again, which spares unions that could add nothing.
    ArenaUnorderedSet<uint32_t> changed(numbering_.blocks.GetArena());
    // The first round merges every successor, because the sets from the local walk are not
    // recorded as changes. Sets only grow and the universe is finite, so the loop ends.
    for (bool first = true, grew = true; grew; first = false) {
        grew = false;
        for (McBlock* block : order) {
            // An exit takes nothing from successors; its live-in stays what the local walk found.
            if (block->IsRoutineExit()) {
                changed.erase(block->Number());
                continue;
            }
            SparseBitSet& out = *LiveOut(*block);
            bool merged = false;
            auto mergeFrom = [&](McBlock* succ) {
                SparseBitSet* in = LiveIn(*succ);
                if (in && (first || changed.contains(succ->Number()))) {
                    out.UnionSorted(*in);
                    merged = true;
                }
            };
            for (McBlock* succ : block->succs) {
                mergeFrom(succ);
            }
            if (scalar_) {
                for (McBlock* succ : block->auxSuccs) {
                    mergeFrom(succ);
                }
            }
            // Live-in gains whatever is live-out and not defined here. If no successor was merged,
            // live-out is unchanged and the step is skipped.
            bool inGrew = merged && out.OrAndNotInto(*LiveIn(*block), *Defined(*block));
            grew |= inGrew;
            if (inGrew) {
                changed.insert(block->Number());
            } else {
                changed.erase(block->Number());
            }
        }
    }
    // Runs after the propagation has settled, so what is added to a join is not carried on to the
    // join's predecessors.
    if (!scalar_) {
        for (McBlock* block : order) {
            if (block->flags.Has(McBlockFlag::WholeQuad)) {
                MergeIntoJoins(*block);
            }
        }
    }
}

// A block that runs for whole quads keeps what it reads and writes live up to the joins of the branches that it lies
// on the second path of, since the lanes of the other path run it too.
void McLiveSets::MergeIntoJoins(McBlock& block) {
    bool onSecondArm = false;
    const McBlock* at = &block;
    // Climbs from the block through each enclosing branch head. The call also reports through
    // onSecondArm which path the current block lies on, so the flag belongs to the head just
    // returned.
    for (McBlock* head = at->EnclosingBranchHead(onSecondArm); head; head = at->EnclosingBranchHead(onSecondArm)) {
        McBlock* join = head->region ? head->region->end : nullptr;
        if (onSecondArm && join && LiveIn(*join)) {
            for (SparseBitSet* target : {LiveIn(*join), LiveOut(*join)}) {
                target->UnionSorted(*LiveIn(block));
                target->UnionSorted(*Defined(block));
            }
        }
        at = head;
    }
}

// Must run before every trial, as the previous one leaves its schedule, queue links and scheduled
// marks behind. The peaks start at the live-in pressure, so a region that never rises above it
// still reports it.
void McSchedRegion::BeginSchedule(int32_t scalar, int32_t vector) {
    schedule = ArenaVector<McSchedNode*>(compiler.GetPassArena());
    curScalar = maxScalar = scalar;
    curVector = maxVector = vector;
    lastScheduled = nullptr;
    ClearScheduled();
    for (McSchedNode* node : nodes) {
        node->queued = false;
        node->queuePrev = node->queueNext = nullptr;
    }
    *queues = {};
}

// Clears the counts of all destinations first and recounts afterwards, so that nothing the trial
// schedules did to them survives.
void McScheduler::ResetUseCounts() {
    for (McBlock* block : compiler_.GetMcFunc().Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (McOperand* dst : inst->Dsts()) {
                if (McUseCount* use = dst ? dst->Info<McUseCount>() : nullptr) {
                    *use = McUseCount{};
                }
            }
        }
    }
    CountUses();
}

// Walks the levels in the order given. The preference for higher occupancy on near-ties therefore
// depends on the caller listing them in ascending order.
McLevelChoice ChooseOccupancyLevel(std::span<const McLevelCost> levels) {
    double best = 1e99;
    McLevelChoice choice;
    const auto weigh = [&](uint32_t level, double cost) {
        if (cost <= best) {
            best = cost;
            choice.level = level;
        } else if (best * kNearTie >= cost) {
            // The level moves but best does not, so near-ties are measured against the lowest cost
            // and cannot creep upwards. For costs 1000, 1000.8 and 1001.5 the limit stays 1001:
            // the second level is taken, the third refused.
            choice.level = level;
        }
    };
    for (const McLevelCost& entry : levels) {
        // The first level that can hold the reservation replaces the best so far even if that was
        // cheaper, so room for promotion outranks cost at this point.
        if (entry.withReservation && !choice.promoted) {
            best = entry.costWithReservation;
            choice.level = entry.level;
            choice.promoted = true;
        } else if (entry.withReservation) {
            weigh(entry.level, entry.costWithReservation);
        } else if (!entry.considered) {
            weigh(entry.level, entry.cost);
        }
    }
    return choice;
}

// The first loop fills each region's trialStats, and the later loops only reread those figures. No
// trial schedule is kept as the final one; the result is a pair of budgets and a reservation.
McScheduler::Plan McScheduler::PlanGlobalPressure() {
    McFunc& func = compiler_.GetMcFunc();
    const McHwInfo& hw = compiler_.GetHwInfo();
    const ScClientHwInfo& client = compiler_.ClientHwInfo();
    Arena& arena = compiler_.GetPassArena();
    const uint32_t vBudget = hw.MaxVgprs();
    const uint32_t sBudget = hw.MaxSgprs();

    uint32_t minScalar = 0, minVector = 0;
    uint32_t funcMaxScalar = 0, funcMaxVector = 0, funcLowScalar = 0, funcLowVector = 0;
    // Goes from last to first, so a routine's planned registers are already in its signature when
    // routines of lower index are simulated.
    for (uint32_t r = func.routines.Size(); r-- > 0;) {
        McRoutine& routine = *func.routines[r];
        if (routine.isMain && !routine.signature) {
            routine.signature = func.NewSignature();
            routine.signature->status = McFuncSignature::Status::Main;
        }
        uint32_t extraScalar = routine.isMain ? 0 : kSubroutineExtraScalars;
        uint32_t extraVector = routine.isMain ? 0 : kSubroutineExtraVectors;
        McLiveSets scalars(arena, *routine.head, true);
        McLiveSets vectors(arena, *routine.head, false);
        scalars.Solve();
        vectors.Solve();
        minScalar = scalars.MinRegs();
        minVector = vectors.MinRegs();
        uint32_t routineMaxScalar = 0, routineMaxVector = 0, routineLowScalar = 0, routineLowVector = 0;
        const McBlockList& order = scalars.PostOrder();
        for (uint32_t b = order.Size(); b-- > 0;) {
            McBlock& block = *order[b];
            McSchedRegion* region = block.Info<McSchedRegion>();
            if (!region) {
                continue;
            }
            bool mainEntry = routine.isMain && &block == routine.head;
            // The entry block of main starts from zero pressure whatever its live-in set holds,
            // and a block without a set also counts as zero.
            auto countOf = [&](SparseBitSet* set) { return set && !mainEntry ? set->Count() : 0u; };
            auto inScalar = static_cast<int32_t>(countOf(scalars.LiveIn(block)));
            auto inVector = static_cast<int32_t>(countOf(vectors.LiveIn(block)));
            // Starting from the budget caps the result: if every trial needs more than the
            // hardware has, the low figure is the budget itself. The two minimums may come from
            // different trials.
            uint32_t lowScalar = sBudget, lowVector = vBudget;
            std::array<double, kTrials> cost{};
            McSchedParams& params = *region->params;
            for (uint32_t k = 0; k < kTrials; ++k) {
                region->BeginSchedule(inScalar, inVector);
                region->liveInScalar = inScalar;
                region->liveInVector = inVector;
                const PlanRow& row = kRows[kTrialRows[k]];
                params.vmemBatch = row.vmemBatch;
                params.vmemOutstandingMax = row.vmemOutstandingMax;
                params.smemBatch = row.smemBatch;
                params.smemOutstandingMax = row.smemOutstandingMax;
                if (k == 0) {
                    region->ScheduleInOrder(true);
                } else if (k == 1) {
                    region->ScheduleByPriority(true);
                } else {
                    region->ScheduleByClass(true);
                }
                McSchedStats& stats = region->trialStats[k];
                stats = region->Simulate(k + 1 == kTrials);
                // Goes into the stored statistics, so that the cost here and the later choice of
                // levels both include the extra. Simulate has just overwritten the entry, so it is
                // added once.
                stats.maxScalar += extraScalar;
                stats.maxVector += extraVector;
                // Each trial is costed at the occupancy that its own peaks would allow, so one
                // with lower pressure gets credit for the waves it makes possible.
                uint32_t occupancy = hw.WavesPerSimd(stats.maxScalar, stats.maxVector);
                cost[k] = stats.Cost(compiler_, globalPressure_, occupancy, 0, 0);
                lowScalar = std::min(lowScalar, stats.maxScalar);
                lowVector = std::min(lowVector, stats.maxVector);
            }
            // Puts the limits of row 0 back, as the last trial would otherwise leave those of row
            // 6 in the region's parameters.
            const PlanRow& first = kRows[0];
            params.vmemBatch = first.vmemBatch;
            params.vmemOutstandingMax = first.vmemOutstandingMax;
            params.smemBatch = first.smemBatch;
            params.smemOutstandingMax = first.smemOutstandingMax;
            uint32_t best = 0;
            for (uint32_t k = 1; k < kTrials; ++k) {
                // Equal costs go to the trial with fewer vector registers, and a full tie to the
                // earlier trial.
                bool lower = cost[k] < cost[best] || (cost[k] == cost[best] && region->trialStats[k].maxVector <
                                                                                   region->trialStats[best].maxVector);
                best = lower ? k : best;
            }
            // Two maximums over the blocks: the peak of the cheapest trial and the lowest peak of
            // any trial. If one block has 40 and 30 and another 36 and 34, the routine gets a
            // maximum of 40 and a low of 34.
            routineMaxScalar = std::max(routineMaxScalar, region->trialStats[best].maxScalar);
            routineMaxVector = std::max(routineMaxVector, region->trialStats[best].maxVector);
            routineLowScalar = std::max(routineLowScalar, lowScalar);
            routineLowVector = std::max(routineLowVector, lowVector);
            region->ClearScheduled();
        }
        // Main was given a signature above if it lacked one; another routine may have none.
        if (routine.signature) {
            routine.signature->plannedScalarRegs = routineMaxScalar;
            routine.signature->plannedVectorRegs = routineMaxVector;
        }
        funcMaxScalar = std::max(funcMaxScalar, routineMaxScalar);
        funcMaxVector = std::max(funcMaxVector, routineMaxVector);
        funcLowScalar = std::max(funcLowScalar, routineLowScalar);
        funcLowVector = std::max(funcLowVector, routineLowVector);
    }

    // Bounds of the registers worth planning for, with what the plan keeps back besides.
    uint32_t hiScalar = std::max(funcMaxScalar, minScalar), hiVector = std::max(funcMaxVector, minVector);
    uint32_t loScalar = std::max(funcLowScalar, minScalar), loVector = std::max(funcLowVector, minVector);
    const uint32_t V = vBudget, S = sBudget;
    uint32_t reserveVector = (hiVector > V ? 2 : 0) + client.reservedVectorRegisters;
    uint32_t reserveScalar = hw.ReservedSgprs() + kPlanScalarReserve + client.reservedScalarRegisters;
    // With a low pressure of 40 and no reserve, the margin of 12 gives 52, cut to the budget if
    // that is smaller.
    uint32_t vLo = std::min(V, loVector + reserveVector + Margin(loVector));
    uint32_t sLo = std::min(S, loScalar + reserveScalar + Margin(loScalar));
    uint32_t vHi = std::min(V, hiVector + reserveVector + Margin(loVector));
    uint32_t sHi = std::min(S, hiScalar + reserveScalar + Margin(loScalar));
    // With three waves or fewer, padding must not cost a wave. If the bare pressure allows 3 waves
    // and the padded one only 2, both classes are set to the limits for 3 waves instead.
    if (uint32_t o = hw.WavesPerSimd(loScalar, loVector); o <= 3 && o > hw.WavesPerSimd(sLo, vLo)) {
        vLo = hw.VgprsForWaves(o), sLo = hw.SgprsForWaves(o);
    }
    if (uint32_t o = hw.WavesPerSimd(hiScalar, hiVector); o <= 3 && o > hw.WavesPerSimd(sHi, vHi)) {
        vHi = hw.VgprsForWaves(o), sHi = hw.SgprsForWaves(o);
    }
    // Subtraction that stops at zero. A capped total can lie below the bare pressure, and an
    // unsigned difference would wrap to a huge value.
    auto less = [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; };
    uint32_t extraScalarLo = less(sLo, loScalar), extraVectorLo = less(vLo, loVector);
    uint32_t extraScalarHi = less(sHi, hiScalar), extraVectorHi = less(vHi, hiVector);

    // The levels worth weighing.
    uint32_t worstMin = kLevels, worstBest = kLevels;
    for (McBlock* block : func.Blocks()) {
        McSchedRegion* region = block->Info<McSchedRegion>();
        if (!region) {
            continue;
        }
        // Lowest and highest occupancy that this block's trials reach. The whole shader is held
        // back by its weakest block, so the minimum of each is kept: blocks reaching 4 to 8 and 3
        // to 6 give 3 and 6.
        uint32_t smallest = kLevels, largest = 0;
        for (const McSchedStats& stats : region->trialStats) {
            uint32_t o = stats.Occupancy(compiler_, extraVectorLo, minVector, extraScalarLo, minScalar);
            smallest = std::min(smallest, o), largest = std::max(largest, o);
        }
        worstMin = std::min(worstMin, smallest);
        worstBest = std::min(worstBest, largest);
    }
    auto o = static_cast<int32_t>(hw.WavesPerSimd(S, V));
    int32_t levelHi = std::max(static_cast<int32_t>(worstBest), o);
    // One level below the worst trial is weighed too, but none below what the full register budget
    // gives. The arithmetic is signed so that subtracting one from zero cannot wrap.
    int32_t levelLo = std::max(o, static_cast<int32_t>(worstMin) - 1);

    // Room for the promotion of private memory after allocation.
    Plan plan;
    EstimateScratchPromotion(compiler_, plan.reservedScalar, plan.reservedVector);
    std::array<bool, kLevels + 1> consider{};
    consider.fill(plan.reservedVector != 0);
    if (plan.reservedVector != 0) {
        // If even the low plan cannot hold the reservation within the hardware budget, promotion
        // is given up at every level.
        if (extraVectorLo + plan.reservedVector + loVector > V || plan.reservedScalar + extraScalarLo + loScalar > S) {
            plan.reservedScalar = plan.reservedVector = 0;
            consider.fill(false);
        } else {
            auto waves = [&](uint32_t s, uint32_t v) {
                return static_cast<int32_t>(std::max(1u, hw.WavesPerSimd(s, v)));
            };
            // Holding the reservation may lower occupancy, so the range is extended down to the
            // level at which the low plan and the reservation fit together.
            levelLo = std::min(levelLo, waves(plan.reservedScalar + extraScalarLo + loScalar,
                                              extraVectorLo + plan.reservedVector + loVector));
            if (plan.reservedVector + extraVectorHi + hiVector <= V &&
                plan.reservedScalar + extraScalarHi + hiScalar <= S) {
                levelHi = std::min(levelHi, waves(plan.reservedScalar + extraScalarHi + hiScalar,
                                                  plan.reservedVector + extraVectorHi + hiVector));
            }
        }
    }

    // The best trial of every block at each level, weighted by loop depth.
    std::array<McSchedStats, kLevels + 1> sumA{}, sumB{};
    std::array<bool, kLevels + 1> fitsB{};
    auto add = [](McSchedStats& sum, const McSchedStats& stats, uint32_t w) {
        sum.valuCycles += w * stats.valuCycles;
        sum.vmemCycles += w * stats.vmemCycles;
        sum.ldsCycles += w * stats.ldsCycles;
        sum.exportCycles += w * stats.exportCycles;
        sum.scalarCycles += w * stats.scalarCycles;
        sum.otherCycles += w * stats.otherCycles;
        sum.branchCycles += w * stats.branchCycles;
        sum.smemCount += w * stats.smemCount;
        sum.smemExtra += w * stats.smemExtra;
        // Blocks do not hold their registers at the same time, so peaks combine as a maximum while
        // cycles add up.
        sum.maxVector = std::max(sum.maxVector, stats.maxVector);
        sum.maxScalar = std::max(sum.maxScalar, stats.maxScalar);
        sum.reserved += stats.reserved;
        sum.stallCycles += stats.stallCycles;
    };
    for (McBlock* block : func.Blocks()) {
        McSchedRegion* region = block->Info<McSchedRegion>();
        if (!region) {
            continue;
        }
        // Each loop level counts as ten runs, so depth 3 weighs 1000. The added 0.1 keeps a power
        // that comes out just under a whole number from being truncated to one less.
        auto w = static_cast<uint32_t>(std::trunc(std::pow(10.0, block->LoopDepth()) + 0.1));
        for (int32_t level = std::max(levelLo, 1); level <= levelHi; ++level) {
            auto L = static_cast<uint32_t>(level);
            uint32_t vL = hw.VgprsForWaves(L), sL = hw.SgprsForWaves(L);
            // kA is the cheapest trial without the reservation, and kB the cheapest that leaves
            // room for it. kB stays -1 while no trial fits.
            uint32_t kA = 0;
            double costA = 0;
            int32_t kB = -1;
            double costB = 0;
            for (uint32_t k = 0; k < kTrials; ++k) {
                const McSchedStats& stats = region->trialStats[k];
                double c = stats.Cost(compiler_, globalPressure_, L, sL, vL);
                if (k == 0 || c < costA) {
                    kA = k, costA = c;
                }
                if (plan.reservedVector != 0) {
                    // With a limit of 64 vectors, a reservation of 16 and an extra of 12, a trial
                    // peaking at 36 just fits and one at 40 does not. Both register classes must
                    // fit.
                    bool fits = std::max(stats.maxVector, minVector) + plan.reservedVector + extraVectorLo <= vL &&
                                std::max(stats.maxScalar, minScalar) + plan.reservedScalar + extraScalarLo <= sL;
                    double cb = stats.Cost(compiler_, globalPressure_, L, less(sL, plan.reservedScalar),
                                           less(vL, plan.reservedVector));
                    if (fits && (kB < 0 || cb < costB)) {
                        kB = static_cast<int32_t>(k), costB = cb;
                    }
                }
            }
            add(sumA[L], region->trialStats[kA], w);
            if (plan.reservedVector != 0) {
                // One block without a fitting trial rules the reservation out at this level for
                // the whole shader, and later blocks cannot bring it back.
                consider[L] = consider[L] && kB >= 0;
                if (kB >= 0) {
                    add(sumB[L], region->trialStats[static_cast<uint32_t>(kB)], w);
                    fitsB[L] = true;
                }
            }
        }
    }

    // The level of lowest cost, preferring a higher one within a thousandth of the best so far.
    ArenaVector<McLevelCost> levels(arena);
    for (int32_t level = std::max(levelLo, 1); level <= levelHi; ++level) {
        auto L = static_cast<uint32_t>(level);
        uint32_t vL = hw.VgprsForWaves(L), sL = hw.SgprsForWaves(L);
        McLevelCost entry;
        entry.level = L;
        entry.cost = sumA[L].Cost(compiler_, globalPressure_, L, sL, vL);
        entry.considered = consider[L];
        // sumB covers every region only where consider stayed true, so its cost is used at those
        // levels alone.
        entry.withReservation = consider[L] && fitsB[L];
        if (entry.withReservation) {
            entry.costWithReservation = sumB[L].Cost(compiler_, globalPressure_, L, less(sL, plan.reservedScalar),
                                                     less(vL, plan.reservedVector));
        }
        levels.PushBack(entry);
    }
    const McLevelChoice choice = ChooseOccupancyLevel(std::span(levels.Data(), levels.Size()));
    const uint32_t chosen = choice.level;
    const bool promoted = choice.promoted;
    // Without promotion the reservation is zeroed, so that the plan does not ask for room that
    // nothing will use.
    if (!promoted) {
        plan.reservedScalar = plan.reservedVector = 0;
    }
    ResetUseCounts();
    // The budgets are the full limits of the chosen level. The reservation is not subtracted from
    // them but travels beside them in the plan.
    plan.scalarBudget = hw.SgprsForWaves(chosen);
    plan.vectorBudget = hw.VgprsForWaves(chosen);
    return plan;
}

}  // namespace yub::sc

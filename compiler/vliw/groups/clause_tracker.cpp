/*
 * Decides which placed instructions open a new clause and remembers the cycle at which the current
 * one began. An instruction that forces a start leaves no mode set, so the fetch or ALU
 * instruction after it begins a clause of its own. Fetches also split on dependences and on
 * length.
 */
#include "compiler/vliw/groups/clause_tracker.h"

#include "compiler/ir/inst.h"

namespace yub::sc {

bool VliwClauseTracker::SetsMarkCycle(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::FetchClause) || inst.Is(IrOp::LoadConstant);
}

bool VliwClauseTracker::ForcesClauseStart(const ScInst& inst) {
    // A fence or timer read that names a counter of its own opens a clause too.
    return inst.HasOpFlag(OpFlag::StartsClause, OpFlag::Export, OpFlag::GeometryOutput) ||
           (inst.HasOpFlag(OpFlag::FenceOrTimer) && inst.DstNumber() != 0);
}

void VliwClauseTracker::StartClause(ScInst& inst, int32_t cycle) {
    inst.SetFlag(InstFlag::GroupStart);
    clauseStartCycle_ = cycle;
}

void VliwClauseTracker::MarkClauseStart(ScInst& inst, int32_t cycle, std::span<const int32_t> linkedCycles) {
    if (ForcesClauseStart(inst)) {
        StartClause(inst, cycle);
        mode_ = Mode::None;
        return;
    }
    if (SetsMarkCycle(inst)) {
        markCycle_ = cycle;
    }
    if (inst.HasOpFlag(OpFlag::Fetch)) {
        if (mode_ != Mode::Fetch) {
            StartClause(inst, cycle);
            mode_ = Mode::Fetch;
            return;
        }
        // A linked node that is unscheduled, or lies at or after the clause start, may share this
        // clause, so the fetch opens a new one. With a start at 5, links at 0 or 6 split and 4
        // does not.
        for (int32_t linked : linkedCycles) {
            if (linked < 1 || linked >= clauseStartCycle_) {
                StartClause(inst, cycle);
                return;
            }
        }
        // A clause begun at cycle 5 takes cycles 5 to 12; a fetch at 13 opens the next.
        if (cycle - clauseStartCycle_ >= kClauseLengthLimit) {
            StartClause(inst, cycle);
        }
    } else if (inst.HasOpFlag(OpFlag::Alu)) {
        if (mode_ != Mode::Alu) {
            clauseStartCycle_ = cycle;
            mode_ = Mode::Alu;
        } else if (inst.HasFlag(InstFlag::GroupStart)) {
            clauseStartCycle_ = cycle;
        }
    }
}

}  // namespace yub::sc

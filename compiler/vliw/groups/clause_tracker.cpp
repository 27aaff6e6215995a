#include "compiler/vliw/groups/clause_tracker.h"

#include "compiler/ir/inst.h"

namespace yub::sc {

bool VliwClauseTracker::SetsMarkCycle(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Fetch);
}

void VliwClauseTracker::Note(ScInst& inst, int32_t cycle, bool forcesClause, int32_t producerCycle) {
    if (SetsMarkCycle(inst)) {
        markCycle_ = cycle;
    }
    if (forcesClause && clauseStartCycle_ <= producerCycle) {
        inst.SetFlag(InstFlag::GroupStart);
        clauseStartCycle_ = cycle;
    }
}

}  // namespace yub::sc

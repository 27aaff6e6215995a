// A lane read whose lane may be inactive, or whose substitute a mask selects: the read gets a register of its own,
// and a select after it takes over the result.

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {

bool ExpandReceiveLaneSelect(McExpandVisitor&, McInst& inst) {
    using Receive = McReceiveLaneInst;
    auto& receive = *inst.As<Receive>();
    const McValue maskSrc = receive.Src(Receive::kSubstituteMaskSrc);
    const bool hasMask = maskSrc && !maskSrc.IsImmediate(0);
    if (receive.skipsActiveTest && !hasMask) {
        receive.AssignSrc(Receive::kSubstituteSrc, 0u);
        return false;
    }
    McInst* laneActive = receive.skipsActiveTest ? nullptr : receive.BuildLaneActiveBefore();
    const McValue mask = hasMask ? receive.BuildMaskOrNotBefore(laneActive) : McValue();
    receive.BuildCndMaskAfter(laneActive, mask);
    return true;
}

}  // namespace yub::sc

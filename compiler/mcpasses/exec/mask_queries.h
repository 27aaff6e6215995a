#pragma once

#include <algorithm>

#include "compiler/mc/block.h"
#include "compiler/mc/inst.h"

namespace yub::sc {

// -1 if it has none.
inline int FindSrcOfKind(const McInst& inst, McOperandKind kind) {
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (inst.SrcKind(i) == kind) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

inline McOperand* FindDstOfKind(const McInst& inst, McOperandKind kind) {
    const auto found = std::ranges::find_if(inst.Dsts(), [&](const McOperand* dst) { return dst && dst->Is(kind); });
    return found == inst.Dsts().end() ? nullptr : *found;
}

inline bool ReadsExec(const McInst& inst) {
    return FindSrcOfKind(inst, McOperandKind::Exec) >= 0;
}

inline bool WritesExec(const McInst& inst) {
    return FindDstOfKind(inst, McOperandKind::Exec);
}

inline bool IsDivergentIf(const McInst& inst) {
    return inst.Is(McOp::IfThBit0, McOp::IfThBit1);
}

// Keeps those lanes of a mask for which a divergent if holds.
inline McOp NarrowingOpcode(const McInst& test) {
    return test.Is(McOp::IfThBit1) ? McOp::SAndB64 : McOp::SAndn2B64;
}

// The only block from which the wave comes to this one, if it goes nowhere else from there.
inline McBlock* StraightPred(const McBlock& block) {
    McBlock* pred = block.NumPreds() == 1 && block.auxPreds.Empty() ? block.GetPred(0) : nullptr;
    return pred && pred->NumSuccs() == 1 && pred->auxSuccs.Empty() ? pred : nullptr;
}

}  // namespace yub::sc

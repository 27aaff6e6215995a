// The live mask of a pixel shader is one value for the whole program: every instruction that writes it writes the
// same pair of scalar registers, the lowest even pair that nothing else has taken.

#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {

void AssignLiveMaskRegisters(McRegAllocator& ra) {
    if (ra.liveMaskWriters.Empty()) {
        return;
    }
    BitVector& used = *ra.used.scalar;
    const int64_t pair = TakeAlignedRange(used, 2, 2);
    if (pair < 0) {
        ra.FailOutOfRegisters();
    }
    for (McInst* writer : ra.liveMaskWriters) {
        for (uint32_t d = 0; d < writer->NumDsts(); ++d) {
            if (McOperand* dst = writer->Dsts()[d]; dst && dst->Is(McOperandKind::LiveMask)) {
                writer->SetDst(d, McOperandKind::ScalarReg, static_cast<int32_t>(pair), dst->size);
                break;
            }
        }
    }
}

}  // namespace yub::sc

// The live mask of a pixel shader is one value for the whole program: every instruction that writes it writes the
// same pair of scalar registers, the lowest even pair that nothing else has taken and that no call may change.

#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/shared_registers.h"

namespace yub::sc {

void AssignLiveMaskRegisters(McRegAllocator& ra) {
    if (ra.liveMaskWriters.Empty()) {
        return;
    }
    const int32_t pair = SharedRegisters(ra).Take(RegFile::Scalar, 2, 2);
    for (McInst* writer : ra.liveMaskWriters) {
        for (uint32_t d = 0; d < writer->NumDsts(); ++d) {
            if (McOperand* dst = writer->Dsts()[d]; dst && dst->Is(McOperandKind::LiveMask)) {
                writer->SetDst(d, McOperandKind::ScalarReg, pair, dst->size);
                break;
            }
        }
    }
}

}  // namespace yub::sc

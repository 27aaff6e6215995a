// A quick look, before allocation, at whether the shader's private memory is worth promoting into vector registers,
// so that the scheduler's register plan can keep room for it. It takes private-memory loads and stores of any class
// that move a dword, and looks neither at addresses nor at slot ranges.

#include "compiler/mcpasses/scratch_promotion_estimate.h"

#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

constexpr uint32_t kPromotedAccessBytes = 4;
constexpr uint32_t kMinScalarBudget = 9;
// The vector-memory work apart from private memory, as a share of all work, below which promotion pays.
constexpr double kOtherMemoryShare = 0.05;
constexpr uint32_t kIndexingSgprs = 7;

bool BlocksPromotion(const McInst& inst) {
    return inst.Is(McOp::Call, McOp::Fence, McOp::STrap, McOp::TermOpnd);
}

}  // namespace

bool EstimateScratchPromotion(ScCompiler& compiler, uint32_t& sgprsNeeded, uint32_t& vgprsNeeded) {
    sgprsNeeded = vgprsNeeded = 0;
    const McHwInfo& hw = compiler.GetHwInfo();
    uint32_t slotEnd = compiler.GetLayout().ScratchEnd();
    if (slotEnd == 0 || slotEnd + 2 >= hw.MaxVgprs() || hw.MaxSgprs() < kMinScalarBudget) {
        return false;
    }
    double scratchW = 0, totalW = 0, vmemW = 0;
    bool m0Used = false;
    for (McBlock* block : compiler.GetMcFunc().Blocks()) {
        double w = std::pow(10.0, block->LoopDepth());
        bool fits = true;
        for (McInst* inst : block->Insts()) {
            // An empty position ends nothing: the token may lie beyond it.
            for (const McSrcEntry& entry : inst->Srcs()) {
                const McOperand* src = entry.operand;
                if (!fits) {
                    break;
                }
                if (!src) {
                    continue;
                }
                m0Used |= src->Is(M0) || src->Is(VirtualM0);
                if (!src->Is(ScratchToken)) {
                    continue;
                }
                if (inst->IsLoad()) {
                    fits = inst->Row().loadBytes == kPromotedAccessBytes;
                    scratchW += fits ? w : 0;
                } else {
                    fits = !BlocksPromotion(*inst);
                }
            }
            for (const McOperand* dst : inst->Dsts()) {
                if (!fits) {
                    break;
                }
                if (!dst) {
                    continue;
                }
                m0Used |= dst->Is(M0) || dst->Is(VirtualM0);
                if (!dst->Is(ScratchToken)) {
                    continue;
                }
                if (inst->IsStore()) {
                    fits = inst->Row().storeBytes == kPromotedAccessBytes;
                    scratchW += fits ? w : 0;
                } else {
                    fits = !inst->IsAtomic() && !BlocksPromotion(*inst);
                }
            }
            totalW += inst->IsPhi() ? 0 : w;
            vmemW += inst->IsMemoryAccess() && inst->IsVectorUnit() ? w : 0;
        }
        if (!fits) {
            return false;
        }
    }
    if (kOtherMemoryShare * totalW >= vmemW - scratchW) {
        sgprsNeeded = m0Used ? kIndexingSgprs + 1 : kIndexingSgprs;
        vgprsNeeded = slotEnd + 1;
    }
    return true;
}

}  // namespace yub::sc

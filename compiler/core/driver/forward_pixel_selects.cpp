#include "compiler/core/driver/forward_pixel_selects.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {
namespace {

bool IsInput(const ScInst* def) {
    return def && def->HasOpFlag(OpFlag::Input);
}

bool IsLiteral(const ScInst* def) {
    return def && def->IsLiteralDef();
}

// The input that the instruction multiplies by a literal or moves with an output modifier; null for anything else.
ScInst* ModifiedInput(const ScInst& inst) {
    ScInst* first = inst.GetOperandDef(1);
    if (inst.Is(IrOp::MulLegacyF32)) {
        ScInst* second = inst.GetOperandDef(2);
        if (IsInput(first) && IsLiteral(second)) {
            return first;
        }
        return IsLiteral(first) && IsInput(second) ? second : nullptr;
    }
    const bool modifies = inst.HasOpFlag(OpFlag::Move) && (inst.outShift != 0 || inst.Saturates());
    return modifies && IsInput(first) ? first : nullptr;
}

// Each replacement takes one entry off the user list, which is why the walk runs backwards.
void RedirectUsers(ScInst& inst, ScInst* replacement) {
    for (size_t i = inst.users.Size(); i-- > 0;) {
        ScInst* user = inst.users[i];
        for (int src : user->SrcIndices()) {
            if (user->GetOperandDef(src) == &inst) {
                user->ReplaceOperandDef(src, replacement, true);
                break;
            }
        }
    }
}

}  // namespace

void ForwardPixelSelects(ScCfg& cfg) {
    if (cfg.compiler.Stage() != ShaderStage::Pixel) {
        return;
    }
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (ScInst* input = ModifiedInput(*inst)) {
                RedirectUsers(*inst, input);
            }
        }
    }
}

}  // namespace yub::sc

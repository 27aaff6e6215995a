#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/setup/setup_steps.h"

namespace yub::sc {
namespace {

bool WritesOnePair(const ScInst& phi) {
    const ChannelFlags written = phi.writeMask.Written();
    return written == ChannelFlags("xy") || written == ChannelFlags("zw");
}

bool ReadsHalves(const ScInst& phi) {
    return std::ranges::any_of(phi.Srcs(), [](const OperandRecord& src) {
        return src.def && (src.def->payload.phi.twoComponents || src.def->opInfo->GetCategory() == OpCategory::Float16);
    });
}

}  // namespace

void MarkPairPhis(ScCfg& cfg) {
    for (bool changed = true; changed;) {
        changed = false;
        for (ScBlock* block : cfg.Blocks()) {
            if (block->IsSubrEntry()) {
                continue;
            }
            for (ScInst* inst : block->Insts()) {
                if (inst->IsPhi() && !inst->payload.phi.twoComponents && WritesOnePair(*inst) && ReadsHalves(*inst)) {
                    inst->payload.phi.twoComponents = changed = true;
                }
            }
        }
    }
}

}  // namespace yub::sc

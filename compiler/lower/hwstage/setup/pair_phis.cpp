#include <algorithm>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/setup/setup_steps.h"

namespace yub::sc {
namespace {

bool WritesOnePair(const ScInst& phi) {
    const ChannelFlags written = phi.writeMask.Written();
    return written == ChannelFlags("xy") || written == ChannelFlags("zw");
}

// A 16-bit result, or a phi of such results. A register that holds two of them keeps only the low 16 bits of each
// channel, so any other value would lose its upper half on the way through.
bool HoldsHalves(const ScInst* def) {
    return def && (def->IsPhi() ? def->payload.phi.twoComponents : def->opInfo->GetCategory() == OpCategory::Float16);
}

bool ReadsOnlyHalves(const ScInst& phi) {
    return std::ranges::all_of(phi.Srcs(), [](const OperandRecord& src) { return HoldsHalves(src.def); });
}

template <typename Visit>
void ForEachPhi(ScCfg& cfg, Visit visit) {
    for (ScBlock* block : cfg.Blocks()) {
        if (block->IsSubrEntry()) {
            continue;
        }
        for (ScInst* inst : block->Insts()) {
            if (inst->IsPhi()) {
                visit(*inst);
            }
        }
    }
}

}  // namespace

// Every phi of one pair is marked at first, and a mark goes when a source is neither a 16-bit result nor a marked
// phi, until no mark goes: phis that carry halves round a loop keep theirs, and a phi that joins a half with a whole
// 32-bit value loses it.
void MarkPairPhis(ScCfg& cfg) {
    ForEachPhi(cfg, [](ScInst& phi) { phi.payload.phi.twoComponents = WritesOnePair(phi); });
    for (bool changed = true; changed;) {
        changed = false;
        ForEachPhi(cfg, [&](ScInst& phi) {
            if (phi.payload.phi.twoComponents && !ReadsOnlyHalves(phi)) {
                phi.payload.phi.twoComponents = false;
                changed = true;
            }
        });
    }
}

}  // namespace yub::sc

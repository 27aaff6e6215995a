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
    return def && (def->IsPhi() ? def->Payload().phi.twoComponents : def->opInfo->GetCategory() == OpCategory::Float16);
}

// What channel `channel` of `def`'s register holds: `def`'s result, or, where a partial write leaves the channel
// alone, the value of its tied source.
const ScInst* SupplierOf(const ScInst* def, int channel) {
    while (def && !def->writeMask.Writes(channel)) {
        def = def->GetTiedDef();
    }
    return def;
}

// Each channel that the phi writes is checked where it comes from: a 16-bit write of one channel keeps the other
// channels of its register, which may be whole 32-bit values.
bool ReadsOnlyHalves(const ScInst& phi) {
    for (int src : phi.SrcIndices()) {
        const ScInst* def = phi.GetOperandDef(src);
        for (int c : phi.writeMask.Written()) {
            const int read = phi.GetSrcSwizzleComp(src, c);
            if (!HoldsHalves(read < kNumChannels ? SupplierOf(def, read) : def)) {
                return false;
            }
        }
    }
    return true;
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

// Every phi of one pair is marked at first, and a mark goes when a channel that it reads comes from neither a 16-bit
// result nor a marked phi, until no mark goes: phis that carry halves round a loop keep theirs, and a phi that joins a
// half with a whole 32-bit value loses it.
void MarkPairPhis(ScCfg& cfg) {
    ForEachPhi(cfg, [](ScInst& phi) { phi.EditPayload().phi.twoComponents = WritesOnePair(phi); });
    for (bool changed = true; changed;) {
        changed = false;
        ForEachPhi(cfg, [&](ScInst& phi) {
            if (phi.Payload().phi.twoComponents && !ReadsOnlyHalves(phi)) {
                phi.EditPayload().phi.twoComponents = false;
                changed = true;
            }
        });
    }
}

}  // namespace yub::sc

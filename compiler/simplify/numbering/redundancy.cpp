/*
 * Retires an instruction whose values an earlier key already holds. The surviving key is first
 * pushed onto the later destination if that is a phi's or takes a key, so that readers find the
 * survivor; only then is the instruction unlinked or marked. Phis go whatever their flags, while
 * immovable and root instructions stay. A separate test tells whether an indexed output still
 * holds the earlier write.
 */
#include "compiler/simplify/numbering/redundancy.h"

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/numbering/vn_tables.h"

namespace yub::sc {
namespace {

bool MustStay(const ScInst& inst) {
    return inst.flags.HasAny({InstFlag::Immovable, InstFlag::Root});
}

void StandIn(ScVnKey& survivor, ScInst& redundant) {
    if (redundant.IsPhi() || redundant.DstTakesKey()) {
        redundant.block->PushVnKey(redundant.GetDst(), &survivor);
    }
    if (redundant.HasOpFlag(OpFlag::Exclusive)) {
        survivor.inst->SetFlag(InstFlag::Reused);
    }
}

}  // namespace

bool IsNeverMerged(const ScInst& inst) {
    const std::optional<ScSamplerState>& sampler = inst.Payload().resource.sampler;
    return inst.HasOpFlag(OpFlag::TextureUnit) && sampler && sampler->neverMerged;
}

bool RemoveRedundantInst(ScVnKey& survivor, ScInst& redundant) {
    if (!redundant.IsPhi() && (MustStay(redundant) || IsNeverMerged(redundant))) {
        return false;
    }
    // Has to come before the unlinking, as it works on the block and destination of the redundant
    // instruction.
    StandIn(survivor, redundant);
    redundant.UnlinkDeep(true);
    ++(redundant.IsPhi() ? survivor.Tables().redundantPhisRemoved : survivor.Tables().redundantInstsRemoved);
    return true;
}

bool RemoveRedundantPhiOrMark(ScVnKey& survivor, ScInst& redundant) {
    if (redundant.IsPhi()) {
        return RemoveRedundantInst(survivor, redundant);
    }
    if (!MustStay(redundant) && survivor.Tables().FindEquivalent(survivor)) {
        StandIn(survivor, redundant);
        redundant.SetFlag(InstFlag::Redundant);
    }
    return false;
}

bool IsCurrentKeyOfDst(const ScVnKey& key, const ScVnKey& earlier) {
    const ScOperand& output = *key.inst->GetDst();
    if (output.TopVnKey() == &earlier) {
        return true;
    }
    const ScInst* indexMove = key.SrcDef(2);
    const ScInst* index = indexMove ? indexMove->GetOperandDef(1) : nullptr;
    // With a literal index of 3, the stack is asked about element 3. An index that is not a known
    // literal could be any element, so the answer is no.
    return index && index->IsLiteralChannel(kChannelX) && output.CheckVnStack(index->LiteralBits(kChannelX), &earlier);
}

}  // namespace yub::sc

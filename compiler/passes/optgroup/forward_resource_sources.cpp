// A memory access that reads its address through partial writes which write none of the channels it reads, or through
// plain copies, can read the instruction under them instead: the channels are the same, and the access no longer waits
// for writes it does not need. Runs after the loop transformations, which leave such chains behind; the swizzles stay
// as they are.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

// The source of an access through which it reads its address, or 0 for an instruction of another kind.
int AddressSourceToForward(const ScInst& inst) {
    if (inst.HasOpFlag(OpFlag::UavLoad) || inst.Is(IrOp::UavStore)) {
        return 2;
    }
    return inst.HasOpFlag(OpFlag::LdsSingleRead) ? 1 : 0;
}

// A plain copy of one register into another passes on the `read` channels of its source unchanged.
bool CopiesChannels(const ScInst& inst, ChannelFlags read) {
    const ScInst* src = inst.GetOperandDef(1);
    if (!inst.Is(IrOp::Mov) || !inst.IsPlainMove() || !src || !src->WritesPlainRegister() ||
        !inst.writeMask.Written().Contains(read)) {
        return false;
    }
    const Swizzle swizzle = inst.GetSrcSwizzle(1);
    for (int c : read) {
        if (swizzle[c] != c) {
            return false;
        }
    }
    return true;
}

// The instruction that supplies the `read` channels in place of `def`: down the tied sources of partial writes that
// write none of them, and through plain copies of them. Null when `def` itself supplies them.
ScInst* FindChannelSupplier(ScInst* def, ChannelFlags read) {
    ScInst* supplier = def;
    while (supplier) {
        if (supplier->HasTiedSrc() && !supplier->writeMask.Written().Meets(read)) {
            supplier = supplier->GetTiedDef();
        } else if (CopiesChannels(*supplier, read)) {
            supplier = supplier->GetOperandDef(1);
        } else {
            break;
        }
    }
    return supplier != def ? supplier : nullptr;
}

}  // namespace

int32_t ForwardResourceSources(ScCfg& cfg) {
    const bool track = cfg.KeepsUseLists();
    int32_t forwarded = 0;
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->InstsReversed()) {
            const int src = AddressSourceToForward(*inst);
            if (src == 0 || !inst->IsLinked()) {
                continue;
            }
            const ChannelFlags read = SwizzleChannelsRead(inst->GetSrcSwizzle(src));
            ScInst* def = inst->GetOperandDef(src);
            if (ScInst* supplier = FindChannelSupplier(def, read)) {
                inst->ReplaceOperandDef(src, supplier, track);
                // Without user lists the counts still follow, so that nothing removes the supplier as unread.
                if (!track) {
                    supplier->AddUse();
                    def->DropUse();
                }
                ++forwarded;
            }
        }
    }
    return forwarded;
}

}  // namespace yub::sc

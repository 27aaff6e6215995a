// Plain copies disappear while the renaming walk numbers values: a folded copy's destination stands for what it
// copied, and a source may read through copies of constants and inputs to what they copy.

#include "compiler/passes/ssa/copy_folding.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/ir/operand.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {
namespace {

// Nothing pins a register yet but the fixed register of a destination, so such a copy always stays.
bool IsPinnedDst(const ScInst& inst) {
    return inst.HasFlag(InstFlag::FixedRegister);
}

// The key would stand for the copy channel by channel, so the copy must not move channels around.
bool CopiesInPlace(const ScInst& inst) {
    for (int c : inst.writeMask.Written()) {
        if (inst.GetSrcSwizzleComp(1, c) != c) {
            return false;
        }
    }
    return true;
}

ScVnKey* CopiedKey(ScInst& inst) {
    if (ScInst* def = inst.GetOperandDef(1)) {
        return def->IsLinked() ? def->GetVnKey() : nullptr;
    }
    ScOperand* value = inst.SrcValue(1);
    return value ? value->GetReachingVnKey(*inst.block) : nullptr;
}

bool IsCopyToReadThrough(const ScInst& copy, const ScInst& reader) {
    if (!copy.HasOpFlag(OpFlag::Move) || copy.HasOutputModifiers() || IsPinnedDst(copy)) {
        return false;
    }
    if (copy.HasDst() && (!IsRegisterKind(copy.DstKind()) || KindInfo(copy.DstKind()).indexRole != IndexRole::None)) {
        return false;
    }
    if (!HasKindFlag(copy.SrcKind(1), KindFlag::Constant) && !copy.Src1HasInputKind()) {
        return false;
    }
    const IndexRole role = KindInfo(copy.SrcKind(1)).indexRole;
    return role == IndexRole::None || (role == IndexRole::LoopCounter && copy.block == reader.block);
}

// The components of the source's value that the instruction reads.
ChannelFlags ComponentsRead(const ScVnKey& key, int index) {
    ChannelFlags components;
    for (int c : key.readChannels.ValueAt(index)) {
        const int select = key.inst->GetSrcSwizzleComp(index, c);
        if (select < kSelectNone) {
            components.Add(select);
        }
    }
    return components;
}

}  // namespace

bool FoldCopy(ScInst& inst) {
    ScCfg& cfg = *inst.Cfg();
    if (!inst.compiler->IsFlagOn(Option::SimplifyAlgebra) || !inst.IsPlainMove() || !CopiesInPlace(inst) ||
        inst.IsRoot() || !IsRegisterKind(inst.DstKind()) || HasKindFlag(inst.SrcKind(1), KindFlag::Uniform) ||
        IsPinnedDst(inst) || cfg.copiesFolded >= inst.compiler->Limits().copyFolds || !inst.GetDst()) {
        return false;
    }
    // A partial write keeps the other channels of what the destination held, which the copied key knows nothing of.
    const ScVnKey* previous = inst.GetDst()->TopVnKey();
    if (inst.AnyDstChannelSkipped() && previous && previous->inst->block->scopeRoot == inst.block->scopeRoot) {
        return false;
    }
    ScVnKey* copied = CopiedKey(inst);
    if (!copied) {
        return false;
    }
    // A subroutine's reads of a register see only definitions of its own, and take any other as the value that came in
    // from the callers: a constant of the program's entry stays copied there.
    if (copied->inst->block->scopeRoot != inst.block->scopeRoot && inst.GetDst()->TracksReachingDefs()) {
        return false;
    }
    inst.block->PushVnKey(inst.GetDst(), copied);
    // What a position-like output depended on through the copy, it now depends on directly.
    if (inst.HasFlag(InstFlag::FeedsOutput)) {
        cfg.AddDependenceRoot(copied->inst);
        copied->inst->SetFlag(InstFlag::FeedsOutput);
    }
    inst.UnlinkDeep(true);
    ++cfg.copiesFolded;
    return true;
}

void PropagateCopies(ScVnKey& key) {
    ScInst& inst = *key.inst;
    ScCfg& cfg = *inst.Cfg();
    const TargetRoot& target = inst.compiler->Target();
    if (!inst.compiler->IsFlagOn(Option::SimplifyAlgebra)) {
        return;
    }
    for (int i : inst.OwnSrcIndices()) {
        ScInst* copy = key.SrcDef(i);
        const ChannelFlags read = ComponentsRead(key, i);
        for (int steps = 0;; ++steps) {
            if (!copy || !IsCopyToReadThrough(*copy, inst)) {
                copy = nullptr;
                break;
            }
            const bool copyAbs = copy->SrcAbs(1);
            const SrcModifiers modifiers =
                inst.SrcAbs(i) ? SrcModifiers{.negate = copyAbs, .abs = true}
                               : SrcModifiers{.negate = inst.SrcNegate(i) != copy->SrcNegate(1), .abs = copyAbs};
            ScInst* through = copy->GetOperandDef(1);
            if (through && !target.IsLegalSrc(inst, i, *through, modifiers.abs, modifiers.negate)) {
                return;
            }
            const ChannelFlags written = copy->writeMask.Written();
            if (written.Contains(read)) {
                break;
            }
            if (!copy->HasTiedSrc() || steps >= 4 || written.Meets(read)) {
                return;
            }
            copy = copy->GetTiedDef();
        }
        if (!copy) {
            continue;
        }
        // A one-channel opcode reads fixed components, so the unread ones stay as they are.
        const ChannelFlags readChannels = key.readChannels.ValueAt(i);
        Swizzle swizzle = inst.GetSrcSwizzle(i);
        if (!target.GetOpcodeTable().IsOneChannel(inst.Opcode())) {
            swizzle = SwizzleApplyMask(swizzle, readChannels);
        }
        for (int c : readChannels) {
            if (swizzle[c] < kSelectNone) {
                swizzle[c] = copy->GetSrcSwizzleComp(1, swizzle[c]);
            }
        }
        ScInst* through = copy->GetOperandDef(1);
        if (!target.IsLegalSrcSwizzle(inst, i, swizzle)) {
            return;
        }
        ++cfg.copiesPropagated;
        if (!inst.SrcAbs(i)) {
            inst.SetSrcAbs(i, copy->SrcAbs(1));
            inst.SetSrcNegate(i, inst.SrcNegate(i) != copy->SrcNegate(1));
        }
        inst.SetSrcSwizzle(i, swizzle);
        if (inst.GetOperandDef(i)) {
            inst.SetOperandDef(i, through);
        } else {
            inst.SetOperand(i, copy->SrcValue(1));
        }
        if (ScOperand* value = copy->SrcValue(1)) {
            value->AddUser(i, &inst);
        }
        key.srcDefs[i] = through;
    }
}

}  // namespace yub::sc

// An add or multiply of values that another add or multiply already combines reuses that instruction: (a + b) + c
// becomes (a + c) + b where a + c is computed anyway, and an add computed twice is computed once. Float operations
// regroup only where the instruction is not strict, as regrouping changes the rounding.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/rewrite_support.h"

namespace yub::sc {
namespace {

bool IsRegroupable(const ScInst& inst) {
    return inst.Is(IrOp::AddF32, IrOp::MulLegacyF32) && inst.IsLinked() && inst.NumUntiedSrcs() == 2 &&
           !inst.HasOutputModifiers() && !inst.HasTiedSrc() && !inst.IsRoot() && !inst.HasFlag(InstFlag::Immovable) &&
           !inst.HasFlag(InstFlag::FeedsOutput) && !inst.WritesSpecialChannels();
}

// Two sources read the same value in the channels of `channels`.
bool SameOperand(const OperandRecord& a, const OperandRecord& b, ChannelFlags channels) {
    return a.def && a.def == b.def && a.negate == b.negate && a.abs == b.abs &&
           SwizzleApplyMask(a.swizzle, channels) == SwizzleApplyMask(b.swizzle, channels);
}

// `other` computes `inst`'s value in every channel that `inst` writes: the same operation on the same operands, in
// either order.
bool ComputesSameIn(const ScInst& other, IrOp opcode, const OperandRecord& p, const OperandRecord& q,
                    ChannelFlags channels) {
    if (!IsRegroupable(other) || !other.Is(opcode)) {
        return false;
    }
    for (int c : channels) {
        if (!other.writeMask.WritesResult(c)) {
            return false;
        }
    }
    return (SameOperand(other.Src(1), p, channels) && SameOperand(other.Src(2), q, channels)) ||
           (SameOperand(other.Src(1), q, channels) && SameOperand(other.Src(2), p, channels));
}

// An instruction of `opcode` on `p` and `q`, computed before `inst` in its block, found among the readers of p.
ScInst* FindEarlierSame(const ScInst& inst, IrOp opcode, const OperandRecord& p, const OperandRecord& q,
                        ChannelFlags channels) {
    if (!p.def) {
        return nullptr;
    }
    for (ScInst* other : p.def->users) {
        if (other != &inst && other->block == inst.block && other->Dominates(&inst) &&
            ComputesSameIn(*other, opcode, p, q, channels) && ScInst::PrecisionCompatible(other, &inst)) {
            return other;
        }
    }
    return nullptr;
}

void ReplaceUses(ScInst& from, ScInst& by) {
    ArenaVector<ScInst*> readers = from.users;
    for (ScInst* reader : readers) {
        for (int i : reader->SrcIndices()) {
            if (reader->GetOperandDef(i) == &from) {
                reader->RedirectSrc(i, &by);
            }
        }
    }
}

}  // namespace

bool ScExpand::ReuseCommonOperation(ScInst& inst, ScCfg& cfg) {
    if (!cfg.KeepsUseLists() || !IsRegroupable(inst) || !inst.HasDst()) {
        return false;
    }
    const OperandRecord& a = inst.Src(1);
    const OperandRecord& b = inst.Src(2);
    if (!a.def || !b.def || a.def->UseCount() < 2 || b.def->UseCount() < 2) {
        return false;
    }
    ScInst* earlier = FindEarlierSame(inst, inst.Opcode(), a, b, inst.writeMask.Written());
    // Only the channels that both compute can stand for each other: the earlier one must write what is read.
    if (!earlier || earlier->writeMask.Written() != inst.writeMask.Written()) {
        return false;
    }
    ++cfg.expandStatistics.operationsReused;
    ReplaceUses(inst, *earlier);
    inst.RemoveIfUnused();
    return true;
}

bool ScExpand::RegroupOperations(ScInst& inst, ScCfg& cfg) {
    if (!cfg.KeepsUseLists() || !IsRegroupable(inst) || expand::IsStrictFloat(inst)) {
        return false;
    }
    const IrOp opcode = inst.Opcode();
    const ChannelFlags channels = inst.writeMask.Written();
    for (int k : {1, 2}) {
        ScInst* inner = inst.GetOperandDef(k);
        // The inner operation is read as it is, in place, in the channels it computes.
        if (!inner || inner == &inst || !IsRegroupable(*inner) || !inner->Is(opcode) || expand::IsStrictFloat(*inner) ||
            inst.SrcHasModifier(k) || !inst.SrcSwizzleIsXyz(k) || !expand::DefWritesRead(inst, k) ||
            !ScInst::PrecisionCompatible(&inst, inner)) {
            continue;
        }
        const OperandRecord outer = inst.Src(3 - k);
        for (int keep : {1, 2}) {
            // (keep op moved) op outer becomes (keep op outer) op moved, with keep op outer computed already.
            const OperandRecord kept = inner->Src(keep);
            const OperandRecord moved = inner->Src(3 - keep);
            ScInst* existing = FindEarlierSame(inst, opcode, kept, outer, channels);
            if (!existing || existing == inner || !moved.def) {
                continue;
            }
            ++cfg.expandStatistics.operationsRegrouped;
            inst.RedirectSrc(k, existing);
            OperandRecord& first = inst.Src(k);
            first.swizzle = kIdentitySwizzle;
            first.negate = false;
            first.abs = false;
            inst.RedirectSrc(3 - k, moved.def);
            OperandRecord& second = inst.Src(3 - k);
            second.value = moved.value;
            second.kind = moved.kind;
            second.number = moved.number;
            second.swizzle = moved.swizzle;
            second.negate = moved.negate;
            second.abs = moved.abs;
            inner->RemoveIfUnused();
            ReuseCommonOperation(inst, cfg);
            return true;
        }
    }
    return false;
}

}  // namespace yub::sc

// The VLIW targets' answers to the middle passes' requests to rewrite single instructions: the descriptors' hooks,
// and the move, copy and constant-cache rules that follow them.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/rewrite_support.h"
#include "compiler/vliw/target/opcode_chains.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

// A hook that asks to run again is run again, this often at most.
constexpr int kMaxHookRuns = 16;

// The constants of one buffer.
constexpr uint32_t kBufferConstants = 4096;

bool IsMoveLike(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Move);
}

// Runs the descriptor's hook until it stops asking for another run; the last answer, and whether any run made
// progress.
RewriteResult RunHook(ScInst* user, int srcIndex, ScInst& inst, bool& changed) {
    RewriteResult result{};
    for (int run = 0; run < kMaxHookRuns && inst.IsLinked(); ++run) {
        result = inst.opInfo->RewriteHook(user, srcIndex, inst, *inst.compiler);
        changed = changed || result.progress || result.callAgain;
        if (!result.callAgain) {
            break;
        }
    }
    return result;
}

bool IsCompare(const ScInst& inst) {
    using enum IrOp;
    return inst.Is(CmpEqF32, CmpGtF32, CmpGeF32, CmpNeF32, CmpEqI32, CmpGtI32, CmpGeI32, CmpGtU32, CmpGeU32, CmpNeI32);
}

// The float orderings tell a NaN apart from their mirrored forms; equality does not.
bool MirrorIsExact(const ScInst& compare) {
    return !compare.Is(IrOp::CmpGtF32, IrOp::CmpGeF32) || !expand::IsStrictFloat(compare);
}

// The constant-cache reads: each reader outside the read's block gets a copy of its own.
bool IsConstantCacheRead(const ScInst& inst) {
    return inst.WritesKcKind();
}

// A constant read that the constant cache can serve: an element named by a literal of a buffer below the reserved
// ones, with the element replicated from one channel of the literal.
bool ReadsCacheableConstant(const ScInst& inst) {
    const ScInst* buffer = inst.GetOperandDef(1);
    const ScInst* index = inst.GetOperandDef(2);
    if (!buffer || !index || !index->IsLiteralDef() || SwizzleReplicatedChannel(inst.GetSrcSwizzle(2)) < 0) {
        return false;
    }
    if (index->DstKind() != OperandKind::Literal && index->DstKind() != OperandKind::InlineConst) {
        return false;
    }
    // The element is the literal's bits, whatever their type. One past the buffer's end, or past the constants that
    // its declaration names, stays a memory read: the cache has no bound to keep it inside the buffer.
    const uint32_t element = index->LiteralBits(SwizzleReplicatedChannel(inst.GetSrcSwizzle(2)));
    if (element >= kBufferConstants ||
        (buffer->Payload().immediate > 0 && element >= static_cast<uint32_t>(buffer->Payload().immediate))) {
        return false;
    }
    // A buffer selected at run time locks an indexed window, which the clause words do not give yet: such reads stay
    // memory reads.
    return buffer->DstKind() == OperandKind::ConstBuffer && buffer->DstNumber() >= 0 &&
           buffer->DstNumber() < VliwTarget::GetReservedRegBase();
}

}  // namespace

void VliwTarget::MakeConstantCacheRead(ScInst& inst) {
    const ScInst& literal = *inst.GetOperandDef(2);
    const auto index = static_cast<int32_t>(literal.LiteralBits(SwizzleReplicatedChannel(inst.GetSrcSwizzle(2))));
    // The read takes the place of the load: its readers are unchanged, and it reads the buffer alone. Like every
    // projection it takes no slot and no clause of its own: its readers name the cache.
    expand::ChangeOpcode(inst, IrOp::Project);
    inst.SetFlag({InstFlag::NoIssue, InstFlag::Pseudo});
    inst.SetOperandNumKind(0, static_cast<int32_t>(inst.id), OperandKind::ConstCache);
    inst.dstIndex = index;
    inst.SetSrcSwizzle(1, kIdentitySwizzle);
}

void VliwTarget::VliwPreRewriteInst(ScInst& inst) {
    if (inst.IsLinked()) {
        inst.opInfo->VliwPreRewrite(inst, *inst.compiler);
    }
}

void VliwTarget::ApplyInstRewrites(ScInst& inst, ScCfg& cfg) {
    if (!inst.IsLinked()) {
        return;
    }
    bool changed = false;
    RunHook(nullptr, 0, inst, changed);
    if (Compiler().OptimisationLevel() == 0 || !Compiler().IsFlagOn(Option::RegroupOperations) || !inst.IsLinked()) {
        return;
    }
    ScExpand::RegroupOperations(inst, cfg);
    if (inst.IsLinked() && cfg.KeepsUseLists()) {
        VliwCollapseOpcodeChain(inst);
    }
}

bool VliwTarget::SimplifyUse(ScInst* user, int srcIndex, ScInst& start, ScCfg& cfg) {
    ScInst* inst = &start;
    ScCompiler& compiler = Compiler();
    if (user && inst->opInfo->UsesSourceDef(*inst, compiler)) {
        // Without the definition there is nothing to rewrite, and the use counts as dealt with.
        if (srcIndex < 1 || srcIndex > user->srcCount || !user->GetOperandDef(srcIndex)) {
            return true;
        }
        inst = user->GetOperandDef(srcIndex);
    }
    bool changed = false;
    RewriteResult result = RunHook(user, srcIndex, *inst, changed);
    if (user && compiler.IsFlagOn(Option::CompactFetches) && !IsMoveLike(*user) &&
        ScExpand::CompactFetchForUse(*user, srcIndex, cfg)) {
        changed = true;
    }
    // After a change the user's source is looked at again: it may read another instruction now.
    const auto reread = [&]() -> bool {
        if (!user) {
            return inst->IsLinked();
        }
        if (srcIndex > user->srcCount || !user->GetOperandDef(srcIndex)) {
            return false;
        }
        inst = user->GetOperandDef(srcIndex);
        return true;
    };
    if (compiler.IsFlagOn(Option::FoldMoveChains) && result.allowFollowUps && inst->IsLinked()) {
        if (IsMoveLike(*inst) && ScExpand::MergeTiedPartialWrite(*inst, cfg)) {
            changed = true;
        }
        if (ScExpand::FoldMoveChain(*inst, cfg)) {
            changed = true;
            if (!reread()) {
                return true;
            }
            result = RunHook(user, srcIndex, *inst, changed);
        }
        if (user && inst->IsLinked() && ScExpand::ForwardMoveIntoUse(*user, srcIndex, *inst, cfg)) {
            changed = true;
            if (!reread()) {
                return true;
            }
            result = RunHook(user, srcIndex, *inst, changed);
        }
    }
    if (!inst->IsLinked()) {
        return changed;
    }
    if (compiler.IsFlagOn(Option::PushScalesDown) && inst->Is(IrOp::AddF32, IrOp::MulLegacyF32, IrOp::MadLegacyF32) &&
        ScExpand::PushScalesDown(*inst, cfg)) {
        changed = true;
    }
    if (compiler.IsFlagOn(Option::MergeTiedWrites) && !compiler.IsFlagOn(Option::SplitIntoScalars) &&
        inst->IsLinked() && ScExpand::MergeTiedPartialWrite(*inst, cfg)) {
        changed = true;
    }
    if (compiler.IsFlagOn(Option::UseConstantCache) && inst->Is(IrOp::LoadConstant) && ReadsCacheableConstant(*inst)) {
        MakeConstantCacheRead(*inst);
        changed = true;
    }
    if (!inst->IsLinked() || !IsConstantCacheRead(*inst)) {
        return changed;
    }
    // A partial write keeps the other channels of the register it is tied to, which the cache is not.
    const bool tied = user && !user->IsPhi() && user->HasTiedSrc() && srcIndex == user->srcCount;
    if (user && (user->IsPhi() || tied)) {
        // The phi, or the partial write, reads a move of the value, placed where the value is read.
        ScInst::SplitDefThroughMove(user, srcIndex, inst);
        return true;
    }
    if (user && user->block != inst->block) {
        ScInst* copy = inst->Clone();
        // The copy is a read of the same constant: its number is its own, its kind stays.
        copy->SetOperandNumKind(0, static_cast<int32_t>(copy->id), inst->DstKind());
        user->block->InsertInstBefore(user, copy);
        copy->RegisterAsUser();
        if (!cfg.KeepsUseLists()) {
            for (const OperandRecord& src : copy->Srcs()) {
                if (src.def) {
                    src.def->AddUse();
                }
            }
        }
        expand::Repoint(*user, srcIndex, copy);
        inst->RemoveIfUnused();
    }
    return true;
}

bool VliwTarget::FoldBranchCondition(ScInst& branch, ScCfg&) {
    using enum IrOp;
    if (!branch.Is(IfValue)) {
        return false;
    }
    ScInst* d = branch.GetOperandDef(1);
    if (!d) {
        return false;
    }
    // Through a phi only the question is answered: the branch must keep reading the phi.
    const bool throughPhi = d->IsPhi();
    if (throughPhi) {
        d = d->GetOperandDef(2);
        if (!d) {
            return false;
        }
    }
    bool folded = false;
    if (!throughPhi && d->Is(CmpEqI32, CmpNeI32)) {
        const uint32_t v = d->Is(CmpEqI32) ? 0 : 0xFFFFFFFF;
        const auto holds = [&](int index) {
            LiteralComponent constant;
            return d->GetSrcScalarConstant(index, d->writeMask, constant) && constant.bits == v &&
                   (constant.type == LiteralType::Int || v == 0);
        };
        if (holds(2)) {
            folded = true;
        } else if (holds(1)) {
            d->SwapOperands(1, 2);
            folded = true;
        }
    }
    if (!throughPhi && (d->Is(Not) || folded)) {
        ScInst* e = d->GetOperandDef(1);
        // The compare is changed in place: nothing else may read it or the instruction over it.
        if (e && IsCompare(*e) && MirrorIsExact(*e) && e->HasOneUse() && d->HasOneUse() && !d->SrcHasModifier(1) &&
            !e->HasTiedSrc() && !d->HasTiedSrc()) {
            const Swizzle through = SwizzleCompose(d->GetSrcSwizzle(1), branch.GetSrcSwizzle(1));
            expand::Repoint(branch, 1, e);
            branch.SetSrcSwizzle(1, through);
            d->RemoveIfUnused();
            e->SwapOperands(1, 2);
            e->MirrorCompareOpcode();
            return true;
        }
        if (d->Is(Not)) {
            return false;
        }
    }
    return IsCompare(*d) ||
           d->Is(SetEqF32, SetGtF32, SetGeF32, SetNeF32, VliwCmpEqF32, VliwCmpGtF32, VliwCmpGeF32, VliwCmpNeF32) ||
           d->Is(AddF32, VliwAddF32, AddI32);
}

}  // namespace yub::sc

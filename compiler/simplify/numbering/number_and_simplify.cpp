// The visit of one instruction: it is broken up as the target needs, simplified, numbered, and removed when its
// destination would hold what an earlier instruction's does.

#include "compiler/simplify/numbering/number_and_simplify.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/ssa/copy_folding.h"
#include "compiler/simplify/channel_splitting.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/redundancy.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {
namespace {

bool IsAvailableAt(const ScVnKey& earlier, const ScInst& inst) {
    const ScBlock& home = *earlier.inst->block;
    // The scoped tables hold only what dominates the block that the walk is in.
    return home.scopeRoot == inst.block->scopeRoot && (!inst.Cfg()->IsDefLinked() || home.Dominates(inst.block));
}

bool IsExcludedFromExpressions(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::UnaryKill, OpFlag::CompareKill, OpFlag::Export, OpFlag::GeometryOutput,
                          OpFlag::Project, OpFlag::Merge, OpFlag::FenceOrTimer) ||
           inst.DstKind() == OperandKind::OutputIndexed || inst.Is(IrOp::CallReturn, IrOp::Reserved172) ||
           (inst.IsPhi() && !inst.AllSrcsHaveDefs());
}

// So that a + b and b + a have one key.
void OrderCommutativeSources(ScVnKey& key) {
    const ScInst& inst = *key.inst;
    if (!inst.compiler->Target().GetOpcodeTable().IsCommutative(inst.Opcode()) ||
        inst.Is(IrOp::LoadIndexed, IrOp::StoreIndexed)) {
        return;
    }
    for (int c : key.readChannels.ValueAt(1)) {
        if (key.SrcNumber(1, c) != key.SrcNumber(2, c)) {
            if (key.SrcNumber(2, c) < key.SrcNumber(1, c)) {
                key.SwapSources12();
                key.Recompute();
            }
            return;
        }
    }
}

bool RemoveUselessInst(ScInst& inst) {
    ScCfg& cfg = *inst.Cfg();
    const bool testsNothing = inst.Is(IrOp::TexKill) && inst.writeMask == kWriteNone;
    const bool neverLoaded =
        inst.HasFlag(InstFlag::ExternalDst) && inst.DstKind() == OperandKind::Scratch && !cfg.hasIndexedLoad;
    if (!testsNothing && !neverLoaded) {
        return false;
    }
    cfg.WorkSetRemove(&inst);
    inst.UnlinkDeep(true);
    return true;
}

// Answers the earlier instruction that computes the same, if there is one.
ScVnKey* NumberInst(ScVnKey& key) {
    ScVnKey* equivalent = LookupExpression(key, true);
    key.NumberCarriedChannels();
    key.NumberDstChannels();
    return equivalent;
}

bool HasReplaceableDst(const ScInst& inst) {
    return inst.WritesPlainRegister() || inst.DstKind() == OperandKind::TempIndexed ||
           inst.DstKind() == OperandKind::OutputIndexed;
}

// `key` becomes `survivor` if `remove` takes the instruction away.
bool GiveWayTo(ScVnKey& survivor, ScVnKey*& key, bool (*remove)(ScVnKey&, ScInst&)) {
    if ((key->inst->IsMoveToOri() && !IsCurrentKeyOfDst(*key, survivor)) || !remove(survivor, *key->inst)) {
        return false;
    }
    key = &survivor;
    if (!survivor.inst->HasOpFlag(OpFlag::Move)) {
        survivor.inst->AddUse();
    }
    return true;
}

// Makes the instruction a move of what `def` writes; `matches` counts the replacements of its kind.
bool MoveFrom(ScVnKey& key, ScInst* def, int32_t& matches) {
    ScCfg& cfg = *key.inst->Cfg();
    if (cfg.rewriteCount >= cfg.compiler.Limits().rewrites || !def || !def->IsLinked() || key.inst->IsPhi() ||
        key.inst->flags.HasAny({InstFlag::Immovable, InstFlag::Root}) ||
        !WriteMaskToChannelFlags(def->writeMask).Contains(key.inst->writeMask.Written())) {
        return false;
    }
    ++cfg.rewriteCount;
    ++matches;
    MoveFromDef(key, def, kIdentitySwizzle, false);
    return true;
}

bool MoveFromEquivalent(ScVnKey& key, const ScVnKey& equivalent) {
    return MoveFrom(key, equivalent.inst, key.Tables().expressionMatches);
}

// A holder that was folded away has handed its destination on to the instruction of the value's current key, when
// that still holds the same, is another one and is available here.
ScInst* HolderInst(const ScVnKey& holder, const ScInst& inst) {
    if (holder.inst->IsLinked()) {
        return holder.inst;
    }
    const ScVnKey* current = holder.inst->GetDst() ? holder.inst->GetDst()->TopVnKey() : nullptr;
    const bool usable = current && current->inst != &inst && current->inst->IsLinked() && current->DstEquals(holder) &&
                        IsAvailableAt(*current, inst);
    return usable ? current->inst : nullptr;
}

// Looks for a destination that holds the written channels, whatever it holds besides.
bool MatchByValues(ScVnKey& key) {
    const ChannelFlags written = key.inst->writeMask.Written();
    if (written.Empty()) {
        return false;
    }
    const VnChannelTable numbers = key.dst;
    for (int c : ~written) {
        key.dst[c].number = kAnyNumber;
    }
    const ScVnKey* holder = key.Tables().FindByValue(key);
    key.dst = numbers;
    return holder && IsAvailableAt(*holder, *key.inst) &&
           MoveFrom(key, HolderInst(*holder, *key.inst), key.Tables().destinationMatches);
}

// Without the simplifier nothing changes an instruction between the making of its key and its numbering.
bool NumberOnly(ScVnKey*& key) {
    ScInst& inst = *key->inst;
    PrepareChannels(*key, true);
    // Without the simplifier, only conditions that the value ranges decide are settled, and a division that was
    // expanded already takes the cheaper form that its divisor allows, or the general result it carries.
    SimplifyState result;
    switch (inst.Opcode()) {
    case IrOp::IfValue:
        if (!ScSimplifier::FoldIfByRange(*key, result)) {
            ScSimplifier::RecordBranchFacts(*key);
        }
        break;
    case IrOp::IfCompare: ScSimplifier::FoldCondByRange(*key, result); break;
    case IrOp::ExpandedDivU32:
    case IrOp::ExpandedModU32: {
        ScCompiler& compiler = *inst.compiler;
        if (compiler.GetOpInfo(inst.Opcode())->Simplify(*key, result, compiler) != SimplifyResult::Done) {
            key->Recompute();
        }
        break;
    }
    default: break;
    }
    NumberInst(*key);
    if (!HasReplaceableDst(inst)) {
        return false;
    }
    if (ScVnKey* holder = key->Tables().FindByValue(*key)) {
        return IsAvailableAt(*holder, inst) && GiveWayTo(*holder, key, RemoveRedundantPhiOrMark);
    }
    if (!inst.IsExportLike()) {
        key->Tables().InsertByValue(key);
    }
    return false;
}

}  // namespace

bool IsListedExpression(const ScInst& inst) {
    return (inst.DstTakesKey() || inst.Is(IrOp::UavStore)) && !IsExcludedFromExpressions(inst);
}

ScVnKey* LookupExpression(ScVnKey& key, bool insert, bool anywhere) {
    const ScInst& inst = *key.inst;
    const bool listed = IsListedExpression(inst);
    ScVnKey* found = listed ? key.Tables().FindExpression(key) : nullptr;
    const bool available =
        found && (anywhere ? found->inst->block->scopeRoot == inst.block->scopeRoot : IsAvailableAt(*found, inst));
    if (available && (!inst.IsPhi() || found->inst->block == inst.block)) {
        key.result = found->result;
        return found;
    }
    if (insert) {
        key.NumberResultChannels();
        if (listed) {
            key.Tables().InsertExpression(&key);
        }
    }
    return nullptr;
}

bool NumberAndSimplify(ScCfg& cfg, ScVnKey*& key) {
    if (!cfg.compiler.IsFlagOn(Option::SimplifyAlgebra)) {
        return NumberOnly(key);
    }
    ScInst& inst = *key->inst;
    PrepareChannels(*key, false);
    OrderCommutativeSources(*key);
    if (!inst.IsPhi()) {
        ScSimplifier::Run(*key);
        if (FoldCopy(inst)) {
            return true;
        }
    }
    if (RemoveUselessInst(inst)) {
        return true;
    }
    OrderCommutativeSources(*key);
    const ScVnKey* equivalent = NumberInst(*key);
    if (!HasReplaceableDst(inst) || IsNeverMerged(inst)) {
        return false;
    }
    if (ScVnKey* holder = key->Tables().FindByValue(*key); holder && IsAvailableAt(*holder, inst)) {
        return GiveWayTo(*holder, key, RemoveRedundantInst);
    }
    if (inst.IsExportLike()) {
        return false;
    }
    if (!inst.HasOpFlag(OpFlag::Move) && !inst.Src1IsCounterKind() &&
        ((equivalent && MoveFromEquivalent(*key, *equivalent)) || MatchByValues(*key)) && FoldCopy(inst)) {
        return true;
    }
    key->Tables().InsertByValue(key);
    return false;
}

}  // namespace yub::sc

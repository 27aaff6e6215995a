#include "compiler/passes/ssa/rename_block.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/ssa/copy_folding.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/number_and_simplify.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "compiler/simplify/sample_derivatives.h"
#include "compiler/simplify/simplifier.h"

namespace yub::sc {
namespace {

void NoteEffects(const ScInst& inst) {
    ScBlock& block = *inst.block;
    if (inst.HasOpFlag(OpFlag::Fetch)) {
        block.SetFlag(BlockFlag::HasMemoryAccess);
    }
    switch (inst.DstKind()) {
    case OperandKind::GlobalMemory: return block.SetFlag(BlockFlag::WritesGlobalMemory);
    case OperandKind::Kill: return block.SetFlag(BlockFlag::HasKill);
    case OperandKind::TexKill: return block.SetFlag(BlockFlag::HasTexKill);
    default: return;
    }
}

// A colour input that the shader writes is an ordinary register from then on.
bool OverwritesColorInput(const ScInst& inst, const ScOperand& value) {
    return value.IsInput() && HasKindFlag(value.kind, KindFlag::Color) && !inst.IsExportLike() &&
           !inst.HasOpFlag(OpFlag::Literal, OpFlag::Input, OpFlag::VertexInput, OpFlag::ResourceDeclaration,
                           OpFlag::Undefined);
}

void NameDestination(ScInst& inst) {
    const ScOperand* value = inst.GetDst();
    if (!value || !IsRegisterKind(inst.DstKind())) {
        return;
    }
    if (value->HasFixedRegister()) {
        inst.SetOperandNumKind(0, value->index, OperandKind::Temp);
        inst.SetFlag(InstFlag::FixedRegister);
    } else if (value->IsTemp() || OverwritesColorInput(inst, *value)) {
        inst.SetFreshTempDst();
    }
}

void FoldModifiersIntoLiteral(ScInst& inst, int index) {
    LiteralVec4 folded;
    if (inst.SrcHasModifier(index) &&
        inst.GetSrcConstantVector(index, kWriteAll, folded, false, inst.SrcFloatBytes())) {
        SetSrcIntLiteralKeyed(inst, index, folded);
        inst.SetSrcNegate(index, false);
        inst.SetSrcAbs(index, false);
    }
}

// Fewer than two sources, or every source defined, and by one and the same instruction.
bool AllSrcsShareDef(const ScInst& inst) {
    const ScInst* first = inst.srcCount > 0 ? inst.GetOperandDef(1) : nullptr;
    return inst.srcCount < 2 ||
           std::ranges::all_of(inst.SrcIndices(), [&](int i) { return first && inst.GetOperandDef(i) == first; });
}

// The first source, if all those that count have its definition; else 0. Once the ways into a footer are known, one
// without a definition is a way that is never taken.
int SoleSource(const ScInst& phi) {
    if (!phi.block->IsIfFooter() && !phi.block->IsPostLoopFooter()) {
        return phi.srcCount > 0 && phi.GetOperandDef(1) && AllSrcsShareDef(phi) ? 1 : 0;
    }
    int sole = 0;
    for (int i : phi.SrcIndices()) {
        const ScInst* def = phi.GetOperandDef(i);
        if (def && sole != 0 && def != phi.GetOperandDef(sole)) {
            return 0;
        }
        sole = def && sole == 0 ? i : sole;
    }
    return sole;
}

// A channel that is constant when it goes round the loop is written anew, so that what computed it need not be kept.
void RestateConstantChannel(ScInst& phi, int index, ScBlock& from, int c, uint32_t bits) {
    ScBlock* pred = from.IsLoopFooter() && from.NumPreds() == 1 ? from.GetPred(0) : nullptr;
    ScInst* incoming = phi.GetOperandDef(index);
    ScInst* copy = ScInst::Create(IrOp::Mov, phi.compiler);
    copy->SetOperandNumKind(0, static_cast<int32_t>(copy->id), incoming->DstKind());
    copy->writeMask = WriteMask::Only(c);
    copy->SetOperandDef(1, incoming);
    copy->SetSrcSwizzle(1, IdentitySwizzleForMask(copy->writeMask));
    (pred && !pred->IsContinue() ? *pred : from).AppendInst(copy);

    ScVnKey* key = ScVnKey::Create(copy);
    if (ScInst* move = ReplaceByConstant(*key, LiteralVec4::Splat(bits))) {
        move->ReplaceOperandDef(1, key->SrcDef(1), false);
        move->SetTiedDef(incoming);
        phi.ReplaceOperandDef(index, move);
    } else {
        copy->UnlinkDeep(false);
    }
}

void RestateConstantChannels(ScInst& phi, int index, ScBlock& from, const ScVnKey& reaching) {
    for (int c : kAllChannels) {
        int channel = c;
        const ScInst* writer = ScInst::FindDefThroughCopies(reaching.inst, channel);
        const std::optional<uint32_t> bits = reaching.Tables().BitsOf(reaching.dst[c].number);
        if (bits && !(writer && writer->IsLiteralDef())) {
            RestateConstantChannel(phi, index, from, c, *bits);
        }
    }
}

}  // namespace

BlockRenamer::BlockRenamer(ScCfg& cfg) : cfg_(cfg), simplifies_(cfg.compiler.IsFlagOn(Option::SimplifyAlgebra)) {}

void BlockRenamer::RenameInsts(ScBlock& block) {
    for (ScInst* inst : block.Insts()) {
        // What was declared on demand ahead of the walk is done already.
        if (!inst->GetVnKey()) {
            Rename(*inst);
        }
    }
}

void BlockRenamer::Rename(ScInst& inst) {
    NoteEffects(inst);
    NameDestination(inst);
    if (inst.IsPhi() ? RemoveTrivialPhi(inst) : simplifies_ && FoldCopy(inst)) {
        return;
    }
    ScVnKey* key = ScVnKey::Create(&inst);
    if (!inst.IsPhi()) {
        key->ResolveSrcDefs();
        if (simplifies_) {
            PropagateCopies(*key);
        }
        if (simplifies_ && inst.HasOpFlag(OpFlag::Gradients)) {
            SimplifySampleDerivatives(*key);
            key->ResolveSrcDefs();
        }
    }
    if (NumberAndSimplify(cfg_, key)) {
        return;
    }
    if (!inst.IsPhi()) {
        LinkSources(*key);
    }
    if (inst.HasDst() && inst.GetDst() && !inst.HasFlag(InstFlag::Redundant)) {
        inst.block->PushVnKey(inst.GetDst(), key);
    }
    if (inst.HasRenamableDst()) {
        inst.Dst().number = static_cast<int32_t>(inst.id);
    }
}

bool BlockRenamer::RemoveTrivialPhi(ScInst& phi) {
    const int sole = cfg_.trivialMergesRemoved[0] < cfg_.compiler.Limits().trivialMerges ? SoleSource(phi) : 0;
    if (sole == 0 || phi.GetOperandDef(sole)->block->scopeRoot != phi.block->scopeRoot) {
        return false;
    }
    // The key of the way in may hold what is only known on that way.
    phi.block->PushVnKey(phi.GetDst(), phi.GetOperandDef(sole)->GetVnKey());
    phi.UnlinkDeep(true);
    ++cfg_.trivialMergesRemoved[0];
    ++cfg_.trivialMergesRemoved[1];
    return true;
}

void BlockRenamer::LinkSources(ScVnKey& key) {
    ScInst& inst = *key.inst;
    for (int i : inst.SrcIndices()) {
        ScInst* def = key.SrcDef(i);
        inst.SetOperandDef(i, def);
        FoldModifiersIntoLiteral(inst, i);
        cfg_.hasIndexedLoad |= def && def->HasOpFlag(OpFlag::IndexedLoad);
    }
}

void BlockRenamer::FillPhis(ScBlock& join, int index, ScBlock& from) {
    for (ScInst* phi : join.Insts()) {
        ScOperand* value = phi->GetDst();
        ScVnKey* reaching = phi->IsPhi() ? value->GetReachingVnKey(from) : nullptr;
        if (!reaching) {
            continue;
        }
        phi->SetOperandDef(index, reaching->inst);
        phi->SetVnKey(index, reaching);
        if (!value->IsTemp() || value->HasFixedRegister()) {
            continue;
        }
        phi->Dst().number = static_cast<int32_t>(phi->id);
        if (simplifies_ && join.IsLoopHeader() && !reaching->inst->HasFlag(InstFlag::FixedRegister)) {
            RestateConstantChannels(*phi, index, from, *reaching);
        }
    }
}

}  // namespace yub::sc

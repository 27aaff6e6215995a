// A pixel shader's EXEC can hold lanes that only help their quad, or that have been killed. Instructions with visible
// effects name the mask of the others as an extra source, which becomes arithmetic on EXEC here.

#include "compiler/mcpasses/exec/lowering_pass.h"
#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

// Whether EXEC at `user` is what it was at `def`: both stand in one block, with no write of EXEC between them.
bool HoldsExecUpTo(const McInst& def, const McInst& user) {
    if (def.Block() != user.Block()) {
        return false;
    }
    for (const McInst* inst = def.Next(); inst && inst != &user; inst = inst->Next()) {
        if (WritesExec(*inst)) {
            return false;
        }
    }
    return true;
}

// Whether the value can hold only the lanes active at `user`. A vector compare leaves out the lanes that were not
// active where it ran, which may be active there; but an if or loop between it and `user` can take lanes that it
// holds out of EXEC.
bool IsMaskWithinExec(const McValue& mask, const McInst& user) {
    const McInst* def = mask.Def();
    if (!def || !mask.IsScalar() || mask.operand->size != 8) {
        return mask.Kind() == McOperandKind::Exec;
    }
    if (!HoldsExecUpTo(*def, user)) {
        return false;
    }
    switch (def->Opcode()) {
    case McOp::SOrB64: return IsMaskWithinExec(def->Src(0), *def) && IsMaskWithinExec(def->Src(1), *def);
    case McOp::SAndB64: return IsMaskWithinExec(def->Src(0), *def) || IsMaskWithinExec(def->Src(1), *def);
    default: return def->IsVectorUnit() && def->IsCompare();
    }
}

}  // namespace

// The live mask starts as the lanes that the wave starts with.
void ExecMaskLoweringPass::StartLiveMask(McInst* liveMask, McInst* prologueEnd) {
    if (hasHelperLanes_) {
        McBuilder b = McBuilder::After(prologueEnd);
        b.EmitInst(McOp::SMovB64, {}, {Exec()})->SetDstOperand(0, liveMask->GetDst());
        if (wholeQuadMode_) {
            execDef_ = NewWqmExec(b);
        }
    }
    liveMask->RemoveAndDestroy();
}

void ExecMaskLoweringPass::LowerLiveMaskUses(McBlock* block) {
    constexpr uint32_t kLaneCountLiveMaskSrc = 2;
    const bool atTopLevel = block->region->head->IsMainEntry();
    bool restricted = false;
    const McOperand* restrictedTo = nullptr;
    // Inside ifs and loops, EXEC as it was before the restriction. Widening would wake lanes of the other arm, and
    // keeping the restriction to the region's end would leave the helper lanes, which wake there, without what the
    // rest of the region computes for their quads' derivatives; so the restriction ends with the accesses.
    McInst* unrestricted = nullptr;
    const auto restrict = [&](McBuilder& b, const McValue& mask) {
        if (!atTopLevel && !unrestricted) {
            unrestricted = NewExecSave(b);
        }
        return b.EmitTo(ExecDst(), McOp::SAndB64, Exec(), mask);
    };
    const auto endRestriction = [&](McBuilder b) {
        if (unrestricted) {
            NewExecRestore(b, unrestricted);
            unrestricted = nullptr;
            restricted = false;
        }
    };

    for (McInst* inst : block->Insts()) {
        McBuilder b = McBuilder::Before(inst);
        const int maskSrc = FindSrcOfKind(*inst, McOperandKind::LiveMask);
        if (inst->IsKill()) {
            endRestriction(b);
            LowerKill(inst);
            restricted = false;
        } else if (maskSrc >= 0 && inst->IsVectorUnit() && (inst->IsStore() || inst->IsAtomic())) {
            McOperand* mask = inst->GetSrc(maskSrc);
            inst->RemoveSrc(maskSrc);
            if (restricted && (!restrictedTo || restrictedTo == mask)) {
                continue;
            }
            endRestriction(b);
            if (restricted && wholeQuadMode_) {
                NewWqmExec(b);
            }
            restrict(b, mask);
            restricted = true;
            restrictedTo = mask;
        } else if (inst->Is(McOp::VMbcntHiU32B32, McOp::VMbcntLoU32B32) && inst->SrcKind(0) == McOperandKind::Exec &&
                   maskSrc == kLaneCountLiveMaskSrc) {
            if (!restricted) {
                const McValue live = restrict(b, inst->GetSrc(maskSrc));
                inst->ReplaceSrcKeepSlice(0, live.operand);
            }
            inst->RemoveSrc(maskSrc);
            restricted = true;
        } else if (unrestricted && !inst->IsPhi()) {
            endRestriction(b);
        } else if (restricted && wholeQuadMode_ && atTopLevel) {
            NewWqmExec(b);
            restricted = false;
        }
    }
    // The block may fall into the next one, or into the code that the region lowering puts at its end, such as the
    // EXEC save in front of a loop: the helper lanes must wake before either.
    if (restricted && wholeQuadMode_ && atTopLevel) {
        NewWqmExec(McBuilder::BeforeExitOps(block));
    }
    endRestriction(McBuilder::BeforeExitOps(block));
}

// Leaves a killnz whose mask holds only active lanes.
void ExecMaskLoweringPass::LowerKill(McInst* kill) const {
    McBuilder b = McBuilder::Before(kill);
    const McValue mask = kill->Src(0);
    if (kill->Is(McOp::Killz)) {
        kill->AssignSrc(0, mask.IsImmediate(0) ? Exec() : b.MaskAndNot(Exec(), mask));
        kill->SetOpcode(McOp::Killnz);
    } else if (!mask.IsImmediate(0) && !IsMaskWithinExec(mask, *kill)) {
        kill->AssignSrc(0, mask.IsImmediate(~uint64_t{0}) ? Exec() : b.MaskAnd(Exec(), mask));
    }
}

// Without helper lanes, EXEC is the live mask.
void ExecMaskLoweringPass::DropLiveMaskUses(McBlock* block) {
    for (McInst* inst : block->Insts()) {
        if (inst->IsPhi() && inst->GetDstKind() == McOperandKind::LiveMask) {
            inst->RemoveAndDestroy();
        } else if (const int src = FindSrcOfKind(*inst, McOperandKind::LiveMask); src >= 0) {
            inst->RemoveSrc(src);
        }
    }
}

}  // namespace yub::sc

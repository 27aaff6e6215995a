// Once a file of a subroutine has its registers, the callee-saved registers that the subroutine really changes are
// known: those that its results take, those that its callees clobber, and the vector registers that hold spilled
// scalars. Only they are saved and restored; the pinned values of all others go, with the save and restore
// pseudo-instructions of the file.

#include "compiler/mc/inst_kinds.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

bool IsSaveCode(const McInst* inst, McOp opcode) {
    return inst && inst->Is(opcode) && inst->Info() && RaInfo(*inst).Has(RaFlag::CalleeSaveCode);
}

// The vector save follows the offset of its mask bracket, the vector restore precedes the bracket's end. A save
// without operands is known only by its place.
RegFile FileOfSaveOp(const McInst& inst) {
    if (inst.Is(McOp::CalleeSave)) {
        if (inst.NumSrcs() != 0) {
            return FileOf(inst.SrcKind(0));
        }
        return IsSaveCode(inst.Prev(), McOp::SAddU32) ? RegFile::Vector : RegFile::Scalar;
    }
    if (inst.NumDsts() != 0 && inst.GetDst()) {
        return FileOf(inst.GetDstKind());
    }
    return IsSaveCode(inst.Next(), McOp::SMovB64) ? RegFile::Vector : RegFile::Scalar;
}

class Materialization {
public:
    explicit Materialization(McRegAllocator& ra)
        : ra_(ra),
          file_(ra.file),
          saved_(RegistersOf(ra.unit->Signature().calleeSavedRegs, ra.file)),
          changed_(ra.scratchArena, ra.budget.physical[ra.file]),
          lanes_(ra.scratchArena, ra.budget.physical[ra.file]) {}

    bool Run() {
        for (McBlock* block : ra_.unit->blocks[file_]) {
            for (McInst* inst : block->Insts()) {
                if (inst->IsLive()) {
                    Scan(*inst);
                }
            }
        }
        const bool usesLanes = !lanes_.IsEmpty();
        changed_.Or(lanes_);
        if (file_ == RegFile::Vector && !usesLanes) {
            DropMaskBracket(entryMaskRestore_);
            DropMaskBracket(exitMaskRestore_);
        }
        if (!changed_.IsEmpty()) {
            return NOT_BUILT("the save and restore code of callee-saved registers");
        }
        DropPseudoOps();
        return false;
    }

private:
    void Scan(McInst& inst) {
        const McRaInstInfo& info = RaInfo(inst);
        if (const auto* input = inst.TryAs<McInitInst>(); input && input->role == InputRole::CalleeSaved) {
            return;
        }
        if (inst.Is(McOp::CalleeSave, McOp::CalleeRestore)) {
            if (FileOfSaveOp(inst) == file_) {
                (inst.Is(McOp::CalleeSave) ? save_ : restore_) = &inst;
            }
            return;
        }
        if (info.Has(RaFlag::CalleeSaveCode) && !inst.Is(McOp::VWritelaneB32)) {
            if (inst.Is(McOp::SMovB64)) {
                (inst.Block()->IsRoutineEntry() ? entryMaskRestore_ : exitMaskRestore_) = &inst;
            }
            return;
        }
        if (McFuncSignature* callee = CalleeOf(inst)) {
            for (uint32_t reg : RegistersOf(callee->givenRegs, file_)) {
                if (reg < saved_.BitCount() && saved_.TestBit(reg) && reg < changed_.BitCount()) {
                    changed_.SetBit(reg);
                }
            }
        }
        if (!info.HasFileOperands(file_) || info.Has(RaFlag::NoRegisterDst)) {
            return;
        }
        for (const McOperand* dst : inst.Dsts()) {
            if (!dst || FileOf(dst->kind) != file_ || dst->kind == McOperandKind::LiveMask) {
                continue;
            }
            for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                const int32_t reg = IsPhysicalReg(dst->kind) ? dst->number + static_cast<int32_t>(k)
                                                             : ra_.registerMap[file_].ValueAt(dst->number + k).reg;
                if (reg < 0 || static_cast<uint32_t>(reg) >= changed_.BitCount()) {
                    continue;
                }
                if (static_cast<uint32_t>(reg) < saved_.BitCount() && saved_.TestBit(reg)) {
                    changed_.SetBit(reg);
                }
                if (inst.Is(McOp::VWritelaneB32)) {
                    lanes_.SetBit(reg);
                }
            }
        }
    }

    // Without lanes to keep there is nothing to save with every lane on.
    static void DropMaskBracket(McInst* maskRestore) {
        if (!maskRestore) {
            return;
        }
        McInst* maskSave = maskRestore->SrcDef(0);
        maskRestore->RemoveAndDestroy();
        if (maskSave && maskSave->Block()) {
            maskSave->RemoveAndDestroy();
        }
    }

    void DropPseudoOps() {
        if (restore_) {
            for (McInst* inst : restore_->Block()->Insts()) {
                if (inst->Is(McOp::TermOpnd) && inst->SrcDef(0) == restore_) {
                    inst->RemoveAndDestroy();
                }
            }
            restore_->RemoveAndDestroy();
        }
        if (save_) {
            for (uint32_t s = 0; s < save_->NumSrcs(); ++s) {
                if (McInst* value = save_->SrcDef(s); value && !IsImmediateKind(save_->SrcKind(s))) {
                    value->RemoveAndDestroy();
                }
            }
            save_->RemoveAndDestroy();
        }
    }

    McRegAllocator& ra_;
    RegFile file_;
    const BitVector& saved_;
    BitVector changed_;  // Callee-saved registers that the unit changes, and the registers that hold lanes.
    BitVector lanes_;
    McInst* save_ = nullptr;
    McInst* restore_ = nullptr;
    McInst* entryMaskRestore_ = nullptr;
    McInst* exitMaskRestore_ = nullptr;
};

}  // namespace

bool MaterializeCalleeSaves(McRegAllocator& ra) {
    const McFuncSignature& signature = ra.unit->Signature();
    if (!ra.func.ScratchRsrcInst() || signature.status == McFuncSignature::Status::Main || ra.unit->routine.isMain) {
        return false;
    }
    return Materialization(ra).Run();
}

}  // namespace yub::sc

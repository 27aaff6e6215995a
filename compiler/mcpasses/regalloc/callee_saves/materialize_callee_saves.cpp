// Once a file of a subroutine has its registers, the callee-saved registers that the subroutine really changes are
// known: those that its results take, those that its callees clobber, and the vector registers that hold spilled
// scalars. Only they are saved, where the file's callee_save stands, and restored, where its callee_restore stands, by
// the code that also spills the file: scalars go into lanes (or scalar scratch memory), vectors into scratch memory.
// The pinned values of all others go, with the save and restore pseudo-instructions of the file.

#include "compiler/containers/arena_std.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/spill/spill_writer.h"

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

McInst* Placeholder(ScCompiler& compiler, McOp opcode) {
    McInst* inst = CreateMcInst(compiler, opcode);
    inst->SetDstDefaultSize(0, McOperandKind::None, 0);
    return inst;
}

// The routine's stack value at its exit: the copy that the release of the stack reads, after the restores. The value
// that the entry made may sit in a callee-saved register, which the scalar restores have given back by then.
McOperand* ExitStackValue(const McInst& restore) {
    for (const McInst* inst = restore.Next(); inst; inst = inst->Next()) {
        if (inst->Is(McOp::StackDealloc)) {
            const McInst* value = inst->SrcDef(0);
            return value && value->Info() && RaInfo(*value).Has(RaFlag::StackValue) ? inst->GetSrc(0) : nullptr;
        }
    }
    return nullptr;
}

// The entry and exit halves of a piece of the vector save sequence.
struct EntryExit {
    McInst* entry = nullptr;
    McInst* exit = nullptr;

    McInst*& At(const McInst& inst) { return inst.Block()->IsRoutineEntry() ? entry : exit; }
};

class Materialization {
public:
    explicit Materialization(McRegAllocator& ra)
        : ra_(ra),
          file_(ra.file),
          saved_(RegistersOf(ra.unit->Signature().calleeSavedRegs, ra.file)),
          changed_(ra.scratchArena, ra.budget.physical[ra.file]),
          lanes_(ra.scratchArena, ra.budget.physical[ra.file]),
          clobbered_(ra.scratchArena, ra.budget.physical[ra.file]) {}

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
            DropMaskBracket(maskRestores_.entry);
            DropMaskBracket(maskRestores_.exit);
        }
        if (usesLanes) {
            ra_.func.spillRegisterSetUsed = true;
        }
        const bool saves = !changed_.IsEmpty() && save_ && restore_;
        if (saves) {
            WriteSaveCode();
        } else if (file_ == RegFile::Vector) {
            // Nothing moves the spill area for saves that are not made.
            DropOffset(offsets_.entry);
            DropOffset(offsets_.exit);
        }
        McBlock* saveBlock = save_ ? save_->Block() : nullptr;
        DropPseudoOps();
        if (saves) {
            writer_->Finish(*saveBlock);
            ra_.spillCodeWritten[file_] = true;
            ra_.func.spillCodeEmitted = true;
        }
        return saves;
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
                maskRestores_.At(inst) = &inst;
            } else if (inst.Is(McOp::SAddU32)) {
                offsets_.At(inst) = &inst;
            }
            return;
        }
        if (McFuncSignature* callee = CalleeOf(inst)) {
            // The callee-saved registers that the callee may change.
            clobbered_.Assign(RegistersOf(callee->givenRegs, file_));
            clobbered_.AndAssign(saved_);
            changed_.Or(clobbered_);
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

    // Scalars go where the file's own spills go; the saved vectors take slots past the vector spills, in an area that
    // the offsets of the save sequence move when the immediate offsets cannot reach it.
    McRaSpillWriter& MakeWriter() {
        constexpr bool kFromSaveSequence = true;
        if (file_ == RegFile::Scalar && !ra_.spillsScalarsToMemory) {
            return *ra_.arena.New<McRaLaneSpillWriter>(ra_, file_, kFromSaveSequence);
        }
        if (file_ == RegFile::Scalar) {
            auto* memory = ra_.arena.New<McRaScalarMemorySpillWriter>(ra_, file_, kFromSaveSequence);
            FindRestoreOperands(*memory);
            return *memory;
        }
        auto* scratch = ra_.arena.New<McRaScratchSpillWriter>(ra_, file_, kFromSaveSequence);
        FindRestoreOperands(*scratch);
        YUB_ASSERT(offsets_.entry && offsets_.exit);
        scratch->RebaseIfFull(*offsets_.entry, *offsets_.exit, static_cast<uint32_t>(changed_.Count()));
        return *scratch;
    }

    // The restores address the save area from the stack value that is still held at the exit.
    void FindRestoreOperands(McRaMemorySpillWriter& writer) const {
        FindScratchOperands(writer, ra_.prologueMerge);
        if (McOperand* value = ra_.hasStackFrames && restore_ ? ExitStackValue(*restore_) : nullptr) {
            writer.alternateOffsetB = value;
        }
    }

    void WriteSaveCode() {
        // Where each pinned register's incoming value is read by the save.
        ArenaMap<uint32_t, uint32_t> positions(ra_.arena);
        for (uint32_t n = 0; n < save_->NumSrcs(); ++n) {
            const McInst* input = save_->SrcDef(n);
            const McRaDstConstraint& constraint = RaInfo(*input).Constraint(0);
            positions.emplace(constraint.kind == McRaDstConstraint::Kind::FixedRegister ? constraint.reg : 0, n);
        }
        writer_ = &MakeWriter();
        for (uint32_t reg : changed_) {
            auto found = positions.find(reg);
            if (found == positions.end()) {
                found = positions.emplace(reg, PinRegister(reg)).first;
            }
            const uint32_t n = found->second;
            writer_->SpillRange(*save_->SrcDef(n), 0, 0, 1, save_, McRaSpillWriter::kNoGroup,
                                static_cast<int32_t>(reg));
            RaInfo(*writer_->StoredBy(reg)->store).flags.Set(RaFlag::CalleeSaveCode);
            McInst* reload = writer_->EmitReload(reg, 1, *restore_->Block(), restore_, static_cast<int32_t>(reg),
                                                 restore_->GetDst(n));
            RaInfo(*reload).flags.Set(RaFlag::CalleeSaveCode);
            save_->SetSrcImm(n, 0);
        }
    }

    // A register without a pinned value (one that holds lanes) gets one now, in the register itself: read at the save,
    // defined again at the restore and kept to the end of the exit. Returns the position of its value.
    uint32_t PinRegister(uint32_t reg) {
        ScCompiler& compiler = ra_.compiler;
        const McOperandKind kind = PhysicalKind(file_);
        const auto number = static_cast<int32_t>(reg);
        const uint32_t n = save_->NumSrcs();

        auto* incoming = CreateMcInst(compiler, McOp::InitOpnd)->As<McInitInst>();
        incoming->role = InputRole::CalleeSaved;
        incoming->SetDstDefaultSize(0, kind, number);
        save_->Block()->Prepend(incoming);
        NewInstInfo(compiler, *incoming);
        save_->AppendSrc(incoming->GetDst());

        McOperand* restored = restore_->SetDstDefaultSize(n, kind, number);
        McInst* keep = Placeholder(compiler, McOp::TermOpnd);
        keep->AppendSrc(restored);
        // Before the terminator, which would drop it.
        McBlock& exit = *restore_->Block();
        McInst* last = exit.LastInst();
        exit.InsertBefore(last && last->IsTerminator() ? last : nullptr, keep);
        ra_.func.MarkInst(keep);
        NewInstInfo(compiler, *keep).flags.Set(RaFlag::Kept);
        RaInfo(*restore_).DescribeDst(n, *restored);
        return n;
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

    static void DropOffset(McInst* offset) {
        if (offset && offset->Block()) {
            offset->RemoveAndDestroy();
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
    BitVector clobbered_;
    McInst* save_ = nullptr;
    McInst* restore_ = nullptr;
    EntryExit maskRestores_;
    EntryExit offsets_;
    McRaSpillWriter* writer_ = nullptr;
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

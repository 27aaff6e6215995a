// A subroutine hands the registers of its callee-save sets back as it found them. Each of them becomes a value pinned
// to its register: defined at the top of the entry by an input, read by a callee_save near the entry, and defined again
// by a callee_restore near the exit, from where it lives to the end. In between the register is free for other values.
// Vector registers are saved with every lane on, so their save and restore are bracketed by a change of the mask.

#include "compiler/mc/builder.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

struct SavePoints {
    McInst* save;
    McInst* restore;
    // Where the scalar save and restore go: after the first, before the second.
    McInst* entryPosition;
    McInst* exitPosition;
};

bool IsStackOp(const McInst& inst) {
    return inst.Is(McOp::StackAlloc, McOp::StackDealloc);
}

McInst* LastStackOp(const McBlock& block) {
    McInst* last = nullptr;
    for (McInst* inst : block.Insts()) {
        last = IsStackOp(*inst) ? inst : last;
    }
    return last;
}

McInst* FirstStackOp(const McBlock& block) {
    for (McInst* inst : block.Insts()) {
        if (IsStackOp(*inst)) {
            return inst;
        }
    }
    return nullptr;
}

// The value that the main program's entry gives the mask, or nothing.
McValue EntryExec(const McFunc& func) {
    for (McInst* inst : func.EntryBlock()->Insts()) {
        if (inst->GetDstKind() == McOperandKind::Exec) {
            return inst->GetDst();
        }
    }
    return {};
}

McInst* Placeholder(ScCompiler& compiler, McOp opcode) {
    McInst* inst = CreateMcInst(compiler, opcode);
    inst->SetDstDefaultSize(0, McOperandKind::None, 0);
    return inst;
}

McInst* NewCode(ScCompiler& compiler, McInst* inst) {
    NewInstInfo(compiler, *inst).flags.Set(RaFlag::CalleeSaveCode);
    return inst;
}

// Turns every lane on around a vector save and turns the old mask back on after it.
class MaskBracket {
public:
    explicit MaskBracket(const McFunc& func) : exec_(EntryExec(func)) {}

    // All lanes on, saving the mask.
    McInst* MakeSave(McBuilder b) const {
        const McDst execDst = McDst::Fixed(McOperandKind::Exec);
        McInst* save = b.Create(McOp::SOrSaveexecB64);
        b.Define(save, 0, McDst::Scalar(8));
        b.Define(save, 1, execDst);
        save->AppendSrc(McValue::Imm64(~uint64_t{0}));
        if (exec_) {
            save->AppendSrc(exec_);
        }
        return save;
    }

    McInst* MakeOffset(McBuilder b) const {
        McInst* offset = b.Create(McOp::SAddU32);
        b.Define(offset, 0, McDst::Scalar());
        offset->AppendSrc(0);
        offset->AppendSrc(0);
        return offset;
    }

    McInst* MakeRestore(McBuilder b, McInst* save) const {
        McInst* restore = b.Create(McOp::SMovB64);
        b.Define(restore, 0, McDst::Fixed(McOperandKind::Exec));
        restore->AppendSrc(save->GetDst(0));
        return restore;
    }

private:
    McValue exec_;
};

SavePoints BuildVectorSaveSequence(McRegAllocator& ra, McInst* entryStack, McInst* exitStack) {
    ScCompiler& compiler = ra.compiler;
    McBlock& entry = *ra.unit->routine.head;
    McBlock& exit = *ra.unit->routine.end;
    const MaskBracket bracket(ra.func);
    const McBuilder atEntry = McBuilder::AtEnd(&entry);

    McInst* entrySave = NewCode(compiler, bracket.MakeSave(atEntry));
    McInst* entryOffset = NewCode(compiler, bracket.MakeOffset(atEntry));
    McInst* save = Placeholder(compiler, McOp::CalleeSave);
    McInst* entryRestore = NewCode(compiler, bracket.MakeRestore(atEntry, entrySave));
    if (entryStack) {
        InsertInstAfter(entryStack, entrySave);
    } else {
        entry.InsertInstAfterPseudoOps(entrySave);
    }
    InsertInstAfter(entrySave, entryOffset);
    InsertInstAfter(entryOffset, save);
    InsertInstAfter(save, entryRestore);

    McInst* exitSave = NewCode(compiler, bracket.MakeSave(atEntry));
    McInst* exitOffset = NewCode(compiler, bracket.MakeOffset(atEntry));
    McInst* restore = CreateMcInst(compiler, McOp::CalleeRestore);
    McInst* exitRestore = NewCode(compiler, bracket.MakeRestore(atEntry, exitSave));
    if (exitStack) {
        InsertInstBefore(exitStack, exitRestore);
    } else {
        exit.InsertInstBeforeExitOps(exitRestore);
    }
    InsertInstBefore(exitRestore, restore);
    InsertInstBefore(restore, exitOffset);
    InsertInstBefore(exitOffset, exitSave);
    for (McInst* offset : {entryOffset, exitOffset}) {
        RaInfo(*offset).flags.Set(RaFlag::Kept);
    }
    return {save, restore, entryRestore, exitSave};
}

void AddCalleeSaveOperands(McRegAllocator& ra, RegFile file, McInst& save, McInst& restore, const BitVector& set) {
    ScCompiler& compiler = ra.compiler;
    McBlock& entry = *ra.unit->routine.head;
    McBlock& exit = *ra.unit->routine.end;
    const uint32_t limit = ra.budget.Limit(file);
    const McOperandKind kind = VirtualKind(file);
    ArenaVector<uint32_t> registers(ra.arena);
    for (uint32_t reg : set) {
        if (reg >= limit) {
            break;
        }
        auto* incoming = CreateMcInst(compiler, McOp::InitOpnd)->As<McInitInst>();
        incoming->role = InputRole::CalleeSaved;
        incoming->SetDst(0, kind, NewRegNumber(compiler, kind), 4);
        entry.Prepend(incoming);
        McRaInstInfo& info = NewInstInfo(compiler, *incoming);
        info.Constraint().FixTo(file, reg);
        info.flags.Set(RaFlag::Pinned);

        save.AppendSrc(incoming->GetDst());
        const uint32_t dst = registers.Size();
        restore.SetDst(dst, kind, NewRegNumber(compiler, kind), 4);
        registers.PushBack(reg);

        McInst* keep = Placeholder(compiler, McOp::TermOpnd);
        keep->AppendSrc(restore.GetDst(dst));
        McInst* last = exit.LastInst();
        exit.InsertBefore(last && last->IsTerminator() ? last : nullptr, keep);
        NewInstInfo(compiler, *keep).flags.Set(RaFlag::Kept);
    }
    NewInstInfo(compiler, restore);
    NewInstInfo(compiler, save);
    for (uint32_t i = 0; i < registers.Size(); ++i) {
        RaInfo(restore).Constraint(i).FixTo(file, registers[i]);
    }
}

}  // namespace

void InsertCalleeSaves(McRegAllocator& ra) {
    McFuncSignature& signature = ra.unit->Signature();
    if (!ra.func.ScratchRsrcInst() || signature.status == McFuncSignature::Status::Main || ra.unit->routine.isMain) {
        return;
    }
    McBlock& entry = *ra.unit->routine.head;
    McBlock& exit = *ra.unit->routine.end;
    McInst* entryStack = ra.hasStackFrames ? LastStackOp(entry) : nullptr;
    McInst* exitStack = ra.hasStackFrames ? FirstStackOp(exit) : nullptr;

    const SavePoints vector = BuildVectorSaveSequence(ra, entryStack, exitStack);
    McInst* save = Placeholder(ra.compiler, McOp::CalleeSave);
    McInst* restore = CreateMcInst(ra.compiler, McOp::CalleeRestore);
    InsertInstAfter(vector.entryPosition, save);
    InsertInstBefore(vector.exitPosition, restore);

    AddCalleeSaveOperands(ra, RegFile::Scalar, *save, *restore, signature.calleeSavedRegs.scalar);
    AddCalleeSaveOperands(ra, RegFile::Vector, *vector.save, *vector.restore, signature.calleeSavedRegs.vector);
}

}  // namespace yub::sc

// Brings the function into the form that the allocation works on. Afterwards only inputs and the arrays of indexed
// moves lie in physical registers, every value that crosses a routine's boundary or enters a phi does so through a
// copy of its own, and each instruction's record says what it asks of its registers.

#include "compiler/mc/builder.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/copies.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/prepare/constraints.h"
#include "compiler/mcpasses/regalloc/prepare/phis.h"
#include "compiler/mcpasses/regalloc/prepare/routine_ends.h"

namespace yub::sc {
namespace {

void Pin(const McInst& inst) {
    RaInfo(inst).flags.Set(RaFlag::Pinned);
}

McInst* TopPointOf(const McBlock& block) {
    McInst* first = block.FirstNonPhi();
    return !first ? block.LastInst() : first->GetDstKind() == McOperandKind::Exec ? first : first->Prev();
}

class OperandRewriter {
public:
    explicit OperandRewriter(McRegAllocator& ra) : ra_(ra), inputCopies_(ra.arena), sharedInputs_(ra.arena) {
        if (NeedsScratchSetup(ra.compiler)) {
            descriptor_ = ra.func.ScratchRsrcInst();
            offset_ = ra.func.ScratchOffsetInst();
        }
        if (McInst* def = descriptor_ ? descriptor_->SrcDef(0) : nullptr; def && def->Is(McOp::Merge)) {
            tableAddress_ = def;
        }
    }

    void Run() {
        for (McBlock* block : ra_.func.BlocksReversed()) {
            RewriteBlock(*block);
        }
        if (descriptor_ && offset_) {
            BuildPrologueMerge();
        }
        if (const McInst* terminal = ra_.func.TerminalOperand()) {
            RaInfo(*terminal->SrcDef(0)).flags.Set({RaFlag::Pinned, RaFlag::NoRegisterDst, RaFlag::Kept});
        }
    }

private:
    void RewriteBlock(McBlock& block) {
        inputCopies_.Clear();
        sharedInputs_.Clear();
        if (block.IsMainEntry()) {
            FindInputsOfSharedRegisters(block);
        }
        // The copies that are made on the way need no rewriting.
        ArenaVector<McInst*> insts(ra_.arena);
        for (McInst* inst : block.Insts()) {
            insts.PushBack(inst);
        }
        for (McInst* inst : insts) {
            Rewrite(*inst);
        }
        if (block.IsMainEntry()) {
            CopyInputsOfSharedRegisters();
            OrderHeaderPrologue(ra_, block, inputCopies_);
        }
        JoinBranchValues(ra_, block);
        PlaceStackOps(ra_, block);
        RaInfo(block).topPoint = TopPointOf(block);
    }

    void Rewrite(McInst& inst) {
        McRaInstInfo& info = RaInfo(inst);
        if (ra_.IsLateMode()) {
            CarryM0Value(inst);
        }
        if (ra_.func.IsMarked(&inst)) {
            info.flags.Set(RaFlag::Kept);
        }
        RewriteBoundary(inst);
        if (inst.NumDsts() == 0 || info.Has(RaFlag::NoRegisterDst)) {
            return;
        }
        if (inst.IsPhi()) {
            LowerPhi(ra_, inst, ValueNumbering::Function);
        }
        for (uint32_t i = 0; i < inst.NumDsts(); ++i) {
            if (IsPhysicalReg(inst.GetDstKind(i))) {
                FreePhysicalDst(inst, i);
            }
        }
        ApplyConstraints(ra_, inst);
        if (inst.Is(McOp::Merge)) {
            ListMerge(inst);
        }
    }

    // What m0 is loaded from has to live up to the reader, in case it must be loaded again there.
    void CarryM0Value(McInst& inst) {
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            if (inst.SrcKind(i) != McOperandKind::VirtualM0) {
                continue;
            }
            const McInst& move = *inst.SrcDef(i);
            if (inst.Is(McOp::Call) || inst.IsPhi()) {
                inst.CopySrcFrom(i, move, 0);
            } else {
                RaInfo(inst).m0ValueSrc = inst.NumSrcs();
                inst.CopySrcFrom(inst.NumSrcs(), move, 0);
                break;
            }
        }
        RaInfo(inst).BuildSrcMarks(inst);
    }

    void RewriteBoundary(McInst& inst) {
        McRaInstInfo& info = RaInfo(inst);
        switch (inst.Opcode()) {
        case McOp::Ret:
            if (McInst* address = inst.SrcDef(0)) {
                address->flags.Set(McFlag::KeepCopy);
            }
            [[fallthrough]];
        case McOp::RetValues: return CopyReturnedValues(inst);
        case McOp::InitArgs:
        case McOp::InitRetAddr: return CopyIncomingValues(inst);
        case McOp::Break:
        case McOp::Continue:
            if (const McInst* def = inst.SrcDef(1)) {
                Pin(*def);
            }
            return;
        case McOp::StackAlloc:
        case McOp::StackDealloc:
            if (inst.As<McStackInst>()->role == StackRole::Frame) {
                info.flags.Set(RaFlag::NoRegisterDst);
            }
            return;
        case McOp::InitOpnd: return NoteSharedInput(*inst.As<McInitInst>());
        case McOp::DivStepU32:
            for (uint32_t i : {0u, 1u}) {
                if (IsScalarKind(inst.SrcKind(i))) {
                    info.MarkKeepThroughDef(i);
                }
            }
            [[fallthrough]];
        case McOp::Call: return Pin(inst);
        default: return;
        }
    }

    // Such an input gets its register with the prologue's.
    static bool IsSharedInput(const McInitInst& input) {
        using enum InputRole;
        return input.role == StackPointer || input.role == ScratchResource || input.role == ScratchOffset;
    }

    void NoteSharedInput(const McInitInst& input) {
        if (IsSharedInput(input)) {
            RaInfo(input).flags.Set(RaFlag::NoRegisterDst);
            ra_.hasScratchInputs |= ra_.hasStackFrames;
        }
    }

    // An input whose registers it takes for itself, and copies out.
    bool TakesInputRegisters(const McInst& inst) const {
        const auto* input = inst.TryAs<McInitInst>();
        const bool shared = input && IsSharedInput(*input);
        return inst.Is(McOp::InitOpnd, McOp::SysInput) && inst.NumSrcs() == 0 && inst.NumDsts() == 1 && inst.GetDst() &&
               IsPhysicalReg(inst.GetDstKind()) && !shared && &inst != descriptor_ && &inst != offset_ &&
               !RaInfo(inst).Has(RaFlag::NoRegisterDst);
    }

    static bool Holds(const McInst& outer, const McInst& inner) {
        const McOperand& a = *outer.GetDst();
        const McOperand& b = *inner.GetDst();
        return a.kind == b.kind && a.number <= b.number && b.number + b.Dwords() <= a.number + a.Dwords();
    }

    // Inputs of the entry that name the same registers hold the same value, what the wave starts with. Each keeps the
    // registers for itself, though, and its copy is read below all inputs: one input there would redefine what
    // another's copy still reads. So only the widest of them (of equals, the first) takes its registers; each of the
    // others takes none, and its readers read a copy of its part of the widest.
    void FindInputsOfSharedRegisters(const McBlock& entry) {
        ArenaVector<McInst*> inputs(ra_.arena);
        for (McInst* inst : entry.Insts()) {
            if (TakesInputRegisters(*inst)) {
                inputs.PushBack(inst);
            }
        }
        for (uint32_t i = 0; i < inputs.Size(); ++i) {
            McInst* input = inputs[i];
            uint32_t owner = i;
            for (uint32_t j = 0; j < inputs.Size(); ++j) {
                const uint32_t widest = inputs[owner]->GetDst()->Dwords();
                if (j != i && Holds(*inputs[j], *input) && (owner == i || inputs[j]->GetDst()->Dwords() > widest)) {
                    owner = j;
                }
            }
            if (owner != i && (inputs[owner]->GetDst()->Dwords() > input->GetDst()->Dwords() || owner < i)) {
                RaInfo(*input).flags.Set(RaFlag::NoRegisterDst);
                sharedInputs_.PushBack({input, inputs[owner]});
            }
        }
    }

    // After the inputs that take registers have been copied out: their registers are on the inputs themselves.
    void CopyInputsOfSharedRegisters() {
        for (const auto& [input, owner] : sharedInputs_) {
            const McOperand reg = *input->GetDst();
            McOperand* value = DetachDst(*input, 0, reg.kind, reg.number, 4 * reg.Dwords());
            MakeVirtual(*value);
            const auto byteOffset = static_cast<uint32_t>(4 * (reg.number - owner->GetDst()->number));
            inputCopies_.PushBack(InsertCopyInto(ra_, value, owner->GetDst(), input, CopySide::After, byteOffset));
        }
    }

    void CopyIncomingValues(McInst& inst) {
        for (uint32_t i = 0; i < inst.NumDsts(); ++i) {
            if (IsVirtualReg(inst.GetDstKind(i))) {
                McInst* merge = SplitDstIntoMerge(ra_, inst, i);
                inst.Block()->InsertInstAfterPseudoOps(merge);
                ListMerge(*merge);
            }
        }
        Pin(inst);
    }

    void CopyReturnedValues(McInst& inst) {
        const McFuncSignature& signature = RaInfo(*inst.Block()).unit->Signature();
        McInst* firstExitOp = &inst;
        while (firstExitOp->Prev() && firstExitOp->Prev()->IsExitOp()) {
            firstExitOp = firstExitOp->Prev();
        }
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            const McArgRecord* slot = inst.Is(McOp::RetValues) ? signature.rets.ValueAt(i)
                                      : i == 0                 ? signature.retAddr
                                                               : nullptr;
            if (!slot || FileOf(slot->place) == RegFile::None || inst.SrcKind(i) == McOperandKind::StackObject) {
                continue;
            }
            const McDst dst{VirtualKind(FileOf(slot->place)), inst.GetSrcAccessSize(i), {}};
            McInst* merge = McBuilder::Before(firstExitOp).EmitInst(McOp::Merge, {dst}, {inst.Src(i)});
            NewInstInfo(ra_.compiler, *merge);
            ListMerge(*merge);
            inst.SetSrc(i, merge->GetDst());
        }
        Pin(inst);
        RaInfo(inst).BuildSrcMarks(inst);
    }

    void MakeVirtual(McOperand& value) const {
        value.kind = VirtualFormOf(value.kind);
        value.number = NewRegNumber(ra_.compiler, value.kind);
        value.size = static_cast<uint16_t>(4 * value.Dwords());
    }

    void FreePhysicalDst(McInst& inst, uint32_t i) {
        McOperand& value = *inst.GetDst(i);
        const BitVector& indexed = *ra_.indexed[FileOf(value.kind)];
        if (inst.NumSrcs() == 0) {
            CopyOutInput(inst, i);
        } else if (static_cast<size_t>(value.number) < indexed.BitCount() && indexed.TestBit(value.number)) {
            Pin(inst);
        } else {
            MakeVirtual(value);
            RaInfo(inst).DescribeDst(i, value);
        }
    }

    // The address of the internal table has its copy already: the merge that widens it.
    void CopyOutInput(McInst& input, uint32_t i) {
        McInst* copy = tableAddress_;
        if (!copy || !input.Is(McOp::InitOpnd) || input.As<McInitInst>()->inputKind != UserDataKind::InternalTable) {
            const McOperand reg = *input.GetDst(i);
            McOperand* value = DetachDst(input, i, reg.kind, reg.number, 4 * reg.Dwords());
            MakeVirtual(*value);
            copy = InsertCopyInto(ra_, value, input.GetDst(i), &input, CopySide::After);
        }
        inputCopies_.PushBack(copy);
        if ((&input == descriptor_ || &input == offset_) && ra_.spillsScalarsToMemory) {
            Pin(*copy);
        }
    }

    // Nothing before it may be spilled to memory, which it makes accessible.
    void BuildPrologueMerge() {
        McBlock& entry = *descriptor_->Block();
        McInst* last = entry.LastInst();
        while (last != descriptor_ && last != offset_) {
            last = last->Prev();
        }
        McBuilder b = last->IsProloguePseudoOp() ? McBuilder::AfterPseudoOps(&entry) : McBuilder::After(last);
        McInst* merge = b.EmitInst(McOp::Merge,
                                   {McDst::Scalar(descriptor_->GetDst()->size), McDst::Scalar(offset_->GetDst()->size)},
                                   {descriptor_, offset_});
        NewInstInfo(ra_.compiler, *merge).flags.Set(RaFlag::NoRegisterDst);
        ListMerge(*merge);
        ra_.prologueMerge = merge;

        // Scalar spill code that goes to memory reads the set-up; lanes need none of it.
        for (const McInst* source : {descriptor_, offset_}) {
            RaInfo(*source).flags.Set(RaFlag::Kept);
            if (ra_.spillsScalarsToMemory) {
                Pin(*source);
            }
        }
        // Scalars that go to lanes may leave their registers here.
        for (const McInst* inst = entry.FirstInst(); inst != merge; inst = inst->Next()) {
            McRaInstInfo& info = RaInfo(*inst);
            if (info.Has(RaFlag::ScalarOperands) && ra_.spillsScalarsToMemory) {
                Pin(*inst);
            } else if (info.Has(RaFlag::VectorOperands)) {
                info.flags.Set(RaFlag::PinnedInVectorFile);
            }
        }
    }

    McRegAllocator& ra_;
    // The scratch set-up, where it is needed.
    McInst* descriptor_ = nullptr;
    McInst* offset_ = nullptr;
    McInst* tableAddress_ = nullptr;
    ArenaVector<McInst*> inputCopies_;  // Of the block being rewritten.
    struct SharedInput {
        McInst* input;
        McInst* owner;  // The input that takes the registers.
    };
    ArenaVector<SharedInput> sharedInputs_;  // Of the main entry.
};

}  // namespace

void RewriteOperands(McRegAllocator& ra) {
    OperandRewriter(ra).Run();
}

}  // namespace yub::sc

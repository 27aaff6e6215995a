/*
 * Builds machine instructions and links them into a block in front of one insertion point, so they
 * end up in the order of the calls. An emission goes through Create, which stamps the current
 * source position and flags, then gets its operands and goes through Insert, which records it in
 * last_. Later steps lean on that record: setting a condition or handing over a destination has to
 * come right after the emission it concerns.
 */
#include "compiler/mc/builder.h"

#include <algorithm>

#include "compiler/mc/func.h"

namespace yub::sc {

McDst McDst::Like(const McOperand& operand) {
    return {operand.kind, operand.size, operand.IsVirtual() ? std::nullopt : std::optional(operand.number)};
}

ScCompiler& McBuilder::Compiler() const {
    return block_->Func().Compiler();
}

McBuilder& McBuilder::WithSourcePos(McSourcePos pos) {
    sourcePos_ = pos;
    return *this;
}

McBuilder& McBuilder::WithFlags(FlagSet<McFlag> flags) {
    flags_ = flags;
    return *this;
}

McInst* McBuilder::Create(McOp opcode) const {
    McInst* inst = CreateMcInst(Compiler(), opcode);
    inst->sourcePos = sourcePos_;
    inst->flags |= flags_;
    return inst;
}

McInst* McBuilder::Insert(McInst* inst) {
    block_->InsertBefore(before_, inst);
    return last_ = inst;
}

McOperand* McBuilder::Define(McInst* inst, uint32_t i, const McDst& dst) const {
    // A given number wins; without one, a virtual kind gets a new register and the rest get 0. A
    // size of 0 falls back to the opcode's own, so Vector() on an opcode that writes 8 bytes makes
    // an 8-byte register.
    int32_t number = dst.number ? *dst.number : IsVirtualKind(dst.kind) ? NewRegNumber(Compiler(), dst.kind) : 0;
    return inst->SetDst(i, dst.kind, number, dst.size ? dst.size : inst->DefaultDstSize(i));
}

McDst McBuilder::NaturalDst(const McInst& inst) {
    if (inst.Row().dstType == McDataType::LaneMask && inst.Row().dstSize == 8) {
        return McDst::LaneMask();
    }
    // The two lane reads are vector opcodes that write a scalar register, so they are named one by
    // one.
    bool scalar = inst.IsScalarUnit() || inst.Is(McOp::VReadfirstlaneB32, McOp::VReadlaneB32);
    return scalar ? McDst::Scalar() : McDst::Vector();
}

McInst* McBuilder::EmitInst(McOp opcode, std::initializer_list<McDst> dsts, std::span<const McValue> srcs) {
    McInst* inst = Create(opcode);
    for (const McDst& dst : dsts) {
        Define(inst, inst->NumDsts(), dst);
    }
    for (const McValue& src : srcs) {
        inst->AppendSrc(src);
    }
    return Insert(inst);
}

McInst* McBuilder::EmitInto(McOperand* dst, McOp opcode, Srcs srcs) {
    McInst* inst = Create(opcode);
    inst->SetDstOperand(0, dst);
    for (const McValue& src : srcs) {
        inst->AppendSrc(src);
    }
    return Insert(inst);
}

McValue McBuilder::EmitNatural(McOp opcode, Srcs srcs) {
    // The destination comes after the insertion because its kind is read from the instruction
    // itself.
    McInst* inst = EmitInst(opcode, {}, srcs);
    return Define(inst, 0, NaturalDst(*inst));
}

McInst* McBuilder::TakeOverDst(McInst* inst, uint32_t i, const McValue& value) {
    McOperand* dst = inst->GetDst(i);
    // Taking over would lose a negation or a partial read, and must not change the register's
    // width or file, so anything but the whole, plain result of last_ gets a move. For `-%v5`,
    // MoveTo emits one and last_ then names the instruction that writes the moved value.
    bool isLastResult = last_ && last_ != inst && value.operand == last_->GetDst() && value.operand &&
                        value.IsWhole() && !value.HasModifiers() && value.operand->Dwords() == dst->Dwords() &&
                        value.IsVector() == dst->IsVectorKind();
    if (!isLastResult) {
        MoveTo({dst->kind, dst->size, dst->number}, value);
    }
    last_->SetDstOperand(0, dst);
    last_->sourcePos = inst->sourcePos;
    return last_;
}

McInst* McBuilder::Replace(McInst* inst, const McValue& value) {
    McInst* replacement = TakeOverDst(inst, 0, value);
    McFunc& func = block_->Func();
    if (func.IsMarked(inst)) {
        func.MarkInst(replacement);
    }
    // A builder made by Before(inst) stands on the instruction that is about to be destroyed, so
    // it steps to the next one, or to the block's end if that is null.
    if (before_ == inst) {
        before_ = inst->Next();
    }
    inst->RemoveAndDestroy();
    return replacement;
}

McValue McBuilder::MoveTo(McDst dst, const McValue& a) {
    dst.size = dst.size ? dst.size : std::max<uint32_t>(a.size, 4);
    if (dst.size > 8) {
        return MergeTo(dst, {a});
    }
    if (IsVectorKind(dst.kind)) {
        return EmitTo(dst, dst.size == 8 ? McOp::VMovB64 : McOp::VMovB32, a);
    }
    if (!a.IsVector()) {
        return EmitTo(dst, dst.size == 8 ? McOp::SMovB64 : McOp::SMovB32, a);
    }
    // The value is the same in all lanes, or it could not be in a scalar register.
    if (dst.size == 8) {
        // v_readfirstlane_b32 reads 4 bytes, so an 8-byte value goes in halves, the low one first.
        return MergeTo(dst, {ReadFirstLane(a.Lo()), ReadFirstLane(a.Hi())});
    }
    return EmitTo(dst, McOp::VReadfirstlaneB32, a);
}

McValue McBuilder::Merge(std::span<const McValue> parts) {
    return MergeTo(std::ranges::any_of(parts, &McValue::IsVector) ? McDst::Vector() : McDst::Scalar(), parts);
}

McValue McBuilder::MergeTo(McDst dst, std::span<const McValue> parts) {
    if (dst.size == 0) {
        for (const McValue& part : parts) {
            dst.size += part.size;
        }
    }
    return EmitInst(McOp::Merge, {dst}, parts);
}

McInst* McBuilder::Phi(const McDst& dst, Srcs srcs) {
    // A separate builder does the work, so Last() on this one does not return the phi.
    return AtTop(block_).WithSourcePos(sourcePos_).WithFlags(flags_).EmitInst(McOp::Phi, {dst}, srcs);
}

McValue McBuilder::Compare(McOp opcode, McCond cond, const McValue& a, const McValue& b) {
    McValue mask = EmitTo(McDst::LaneMask(), opcode, a, b);
    last_->SetConditionCode(cond);
    return mask;
}

McValue McBuilder::ScalarSelect(McOp opcode, McCond cond, const McValue& a, const McValue& b, const McValue& ifTrue,
                                const McValue& ifFalse) {
    McValue result = Emit(opcode, a, b, ifTrue, ifFalse);
    last_->SetConditionCode(cond);
    return result;
}

McControlInst* McBuilder::If(McOp opcode, Srcs srcs, McCond cond) {
    auto* branch = EmitAs<McControlInst>(opcode, {McDst::Empty()}, srcs);
    branch->cond = cond;
    block_->Func().MarkInst(branch);
    return branch;
}

McInst* McBuilder::Branch(McOp opcode, McBlock* target, const McValue& tested) {
    McInst* branch = EmitInst(opcode, {McDst::Empty()});
    branch->SetSrcBlockRef(0, target);
    if (tested) {
        // Appended behind the block reference, which has to be source 0 already.
        branch->AppendSrc(tested);
    }
    block_->Func().MarkInst(branch);
    return branch;
}

}  // namespace yub::sc

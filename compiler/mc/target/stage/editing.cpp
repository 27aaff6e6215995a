/*
 * Edits instructions that are already bound to values, keeping the values' user lists in step. A
 * cursor moves to each instruction it places, so successive emits come out in program order. The
 * free functions change or remove sources and instructions in place.
 */
#include "compiler/mc/target/stage/editing.h"

#include <algorithm>

namespace yub::sc {

ScInst* InstCursor::Make(IrOp opcode, const IrDst& dst, IrBuilder::Srcs srcs) const {
    return IrBuilder(Cfg(), last_->block).Make(opcode, dst, srcs);
}

ScInst* InstCursor::Place(ScInst* inst) {
    // The operands may have added declarations right here, and those must stay ahead of their reader.
    if (const auto* entry = last_->block->As<ScEntryBlock>()) {
        // Moves the cursor only if declPoint lies ahead with nothing but sourceless instructions
        // in between.
        for (const ScInst* ahead = last_->next; ahead && ahead->srcCount == 0; ahead = ahead->next) {
            last_ = ahead == entry->declPoint ? entry->declPoint : last_;
        }
    } else if (position_.line >= 0) {
        inst->srcPos = position_;
    }
    last_->block->InsertInstAfter(last_, inst);
    inst->BindOperands();
    return last_ = inst;
}

IrChannel InstCursor::Compute(IrOp opcode, IrBuilder::Srcs srcs) {
    const IrChannel result = NewTemp().X();
    Emit(opcode, result, srcs);
    return result;
}

void RebindSrc(ScInst& inst, int index, const IrSrc& src) {
    ScOperand* old = inst.SrcValue(index);
    src.StoreIn(inst, index);
    // The user entry goes only when no other source of the instruction still reads the old value.
    if (old && std::ranges::none_of(inst.SrcIndices(), [&](int i) { return inst.SrcValue(i) == old; })) {
        old->RemoveUser(&inst);
    }
    inst.SrcValue(index)->AddUser(index, &inst);
}

void PushBoundSrc(ScInst& inst, ScOperand* value) {
    if (!inst.IsPhi()) {
        inst.PushSrc(value);
        inst.SetSrcSwizzle(inst.NumUntiedSrcs(), kIdentitySwizzle);
        value->AddUser(inst.NumUntiedSrcs(), &inst);
    }
}

void EraseInst(ScInst& inst) {
    // Taken off the work set first, so that no deleted instruction is left there.
    inst.Cfg()->WorkSetRemove(&inst);
    inst.Delete();
}

}  // namespace yub::sc

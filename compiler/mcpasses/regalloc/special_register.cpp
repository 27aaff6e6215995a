// There is only one m0, so its values are not allocated: a reader that may find another value there is preceded by a
// new instance of the instruction that makes its own. A call of a routine that writes m0, or calls one that does,
// counts as a write of it, and so does a call of code that the function does not hold.

#include <algorithm>
#include <unordered_set>

#include "compiler/mc/builder.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

bool IsM0(McOperandKind kind) {
    return kind == McOperandKind::M0 || kind == McOperandKind::VirtualM0;
}

void PlaceInM0(McOperand& value) {
    value.kind = McOperandKind::M0;
    value.number = 0;
}

McOperand* RemakeBefore(McRegAllocator& ra, McInst& reader, uint32_t src) {
    McInst* writer;
    McOperand* value;
    if (const auto carried = RaInfo(reader).m0ValueSrc) {
        writer = McBuilder::Before(&reader).EmitInst(McOp::SMovB32, {McDst::M0()}, {reader.Src(*carried)});
        value = writer->GetDst();
    } else {
        writer = reader.SrcDef(src)->CloneWithFreshRegs(ra.compiler);
        value = writer->GetDst(SrcDefIndex(reader, src));
        InsertInstBefore(&reader, writer);
    }
    PlaceInM0(*value);
    NewInstInfo(ra.compiler, *writer);
    return value;
}

bool WritesM0(const McInst& inst) {
    return std::ranges::any_of(inst.Dsts(), [](const McOperand* dst) { return dst && IsM0(dst->kind); });
}

// The routine that a call enters: its block's callee, or the routine whose entry it names directly or through the
// address it branches to.
const McRoutine* CalledRoutine(const McInst& call) {
    if (const McRoutine* callee = call.Block()->Callee()) {
        return callee;
    }
    const McOperand* target = call.NumSrcs() > 0 ? call.GetSrc(0) : nullptr;
    if (target && target->kind != McOperandKind::BlockRef && call.SrcDef(0) && call.SrcDef(0)->Is(McOp::LabelAddrOf)) {
        target = call.SrcDef(0)->GetSrc(0);
    }
    const McBlock* entry = target && target->kind == McOperandKind::BlockRef ? target->block : nullptr;
    return entry && entry->IsRoutineEntry() ? entry->Routine() : nullptr;
}

// The routines that write m0 themselves or through the routines they call.
class M0Writers {
public:
    explicit M0Writers(const McFunc& func) {
        for (const McBlock* block : func.Blocks()) {
            if (std::ranges::any_of(block->Insts(), [](const McInst* inst) { return WritesM0(*inst); })) {
                routines_.insert(block->Routine());
            }
        }
        for (bool grew = true; grew;) {
            grew = false;
            for (const McBlock* block : func.Blocks()) {
                if (std::ranges::any_of(block->Insts(), [&](const McInst* inst) { return IsCallWritingM0(*inst); })) {
                    grew |= routines_.insert(block->Routine()).second;
                }
            }
        }
    }

    // A callee that the function does not hold may write anything.
    bool IsCallWritingM0(const McInst& inst) const {
        if (!inst.Is(McOp::Call)) {
            return false;
        }
        const McRoutine* callee = CalledRoutine(inst);
        return !callee || routines_.contains(callee);
    }

    // Whether a call that ends a block that leads here may have changed m0.
    bool AfterCallWritingM0(const McBlock& block) const {
        return std::ranges::any_of(
            block.preds, [&](const McBlock* pred) { return pred->LastInst() && IsCallWritingM0(*pred->LastInst()); });
    }

private:
    std::unordered_set<const McRoutine*> routines_;
};

// `onEntry` is the value that m0 is known to hold at the top of the block, or null.
void PlaceInBlock(McRegAllocator& ra, McBlock& block, McOperand* onEntry, const M0Writers& writers) {
    const McOperand* held = onEntry;
    McOperand* instance = onEntry;
    for (McInst* inst : block.Insts()) {
        for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
            // A phi only orders its sources, and a register that nothing defines is read as it is.
            if (!IsM0(inst->SrcKind(i)) || inst->IsPhi() || !inst->SrcDef(i) ||
                inst->SrcDef(i)->Is(McOp::ScOpndTable)) {
                continue;
            }
            if (inst->GetSrc(i) != held) {
                held = inst->GetSrc(i);
                instance = RemakeBefore(ra, *inst, i);
            }
            inst->ReplaceSrcKeepSlice(i, instance);
        }
        if (inst->Info()) {
            if (const auto carried = std::exchange(RaInfo(*inst).m0ValueSrc, std::nullopt)) {
                inst->RemoveSrc(*carried);
            }
        }
        for (McOperand* dst : inst->Dsts()) {
            if (dst && IsM0(dst->kind)) {
                PlaceInM0(*dst);
                held = instance = dst;
            }
        }
        if (writers.IsCallWritingM0(*inst)) {
            held = instance = nullptr;
        }
    }
}

}  // namespace

void AllocateSpecialRegister(McRegAllocator& ra) {
    uint32_t writeCount = 0;
    McOperand* virtualValue = nullptr;
    for (const McBlock* block : ra.func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            for (McOperand* dst : inst->Dsts()) {
                writeCount += dst && IsM0(dst->kind);
                virtualValue = dst && dst->Is(McOperandKind::VirtualM0) ? dst : virtualValue;
            }
        }
    }
    if (!virtualValue) {
        return;
    }
    const M0Writers writers(ra.func);
    for (McBlock* block : ra.func.Blocks()) {
        const bool keepsSingleValue = writeCount == 1 && !writers.AfterCallWritingM0(*block);
        PlaceInBlock(ra, *block, keepsSingleValue ? virtualValue : nullptr, writers);
    }
}

}  // namespace yub::sc

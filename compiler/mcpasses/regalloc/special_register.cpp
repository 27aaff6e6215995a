// There is only one m0, so its values are not allocated: a reader that may find another value there is preceded by a
// new instance of the instruction that makes its own.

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

// `onEntry` is the value that m0 is known to hold at the top of the block, or null.
void PlaceInBlock(McRegAllocator& ra, McBlock& block, McOperand* onEntry) {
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
    for (McBlock* block : ra.func.Blocks()) {
        PlaceInBlock(ra, *block, writeCount == 1 ? virtualValue : nullptr);
    }
}

}  // namespace yub::sc

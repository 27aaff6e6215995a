// Once both files of a unit fit, every virtual destination of a file becomes the register that it was given; its
// readers share the operand and follow. The unit's signature learns which registers it uses, and which of them its
// callers must take as changed.

#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

void SetIfInside(BitVector& set, uint32_t reg) {
    if (reg < set.BitCount()) {
        set.SetBit(reg);
    }
}

// Lanes are decided before any destination is rewritten: a reader may come before its writer in the walk.
void PlaceLanes(McRegAllocator& ra) {
    const ArenaVector<RegLocation>& map = ra.registerMap.vector;
    for (McBlock* block : ra.unit->blocks.scalar) {
        for (McInst* inst : block->Insts()) {
            if (inst->IsLive() && inst->Is(McOp::VWritelaneB32) && inst->GetDstKind() == McOperandKind::VirtualVector) {
                const RegLocation location = map.ValueAt(inst->GetDst()->number);
                if (location.lane != 0) {
                    inst->SetSrcImm(1, location.lane - 1);
                }
            }
        }
    }
    for (McBlock* block : ra.unit->blocks.scalar) {
        for (McInst* inst : block->Insts()) {
            if (!inst->IsLive() || !inst->Is(McOp::VReadlaneB32) || !inst->Info() || !RaInfo(*inst).spill) {
                continue;
            }
            const McInst* writer = inst->SrcDef(0);
            if (writer && writer->IsPhi()) {
                writer = writer->SrcDef(0);
            }
            if (writer && writer->Is(McOp::VWritelaneB32) && writer->SrcIsImm(1)) {
                inst->SetSrcImm(1, writer->SrcImm(1));
            }
        }
    }
}

}  // namespace

void RewriteToPhysical(McRegAllocator& ra, RegFile file) {
    LoadUnitUsedRegs(ra, file);
    if (file == RegFile::Vector) {
        PlaceLanes(ra);
    }
    McFuncSignature& signature = ra.unit->Signature();
    const BitVector& calleeSaved = RegistersOf(signature.calleeSavedRegs, file);
    BitVector& clobbered = RegistersOf(signature.givenRegs, file);
    BitVector& unitUsed = RegistersOf(signature.usedRegs, file);
    const ArenaVector<RegLocation>& map = ra.registerMap[file];
    // The scalar list holds every block of the unit, also those that only auxiliary edges reach.
    const ArenaVector<McBlock*>& blocks = ra.unit->blocks.scalar;
    for (uint32_t i = blocks.Size(); i-- > 0;) {
        for (McInst* inst : blocks[i]->Insts()) {
            if (!inst->IsLive() || RaInfo(*inst).Has(RaFlag::NoRegisterDst)) {
                continue;
            }
            for (McOperand* dst : inst->Dsts()) {
                if (!dst || (dst->kind != VirtualKind(file) && dst->kind != PhysicalKind(file))) {
                    continue;
                }
                if (dst->kind == VirtualKind(file)) {
                    const RegLocation location = map.ValueAt(dst->number);
                    if (!location.IsAssigned()) {
                        ra.FailOutOfRegisters();
                    }
                    dst->kind = PhysicalKind(file);
                    dst->number = location.reg;
                }
                for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                    const uint32_t reg = dst->number + k;
                    SetIfInside(*ra.used[file], reg);
                    const bool preserved = reg < calleeSaved.BitCount() && calleeSaved.TestBit(reg);
                    if (!preserved && !signature.clobbersFinal) {
                        SetIfInside(clobbered, reg);
                    }
                    SetIfInside(unitUsed, reg);
                }
            }
        }
    }
}

}  // namespace yub::sc

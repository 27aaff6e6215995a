// Once both files of a unit fit, every virtual destination becomes the register that it was given; its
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

// Both files are rewritten in one walk: each destination belongs to one of them, and what the walk learns of a file
// goes only into that file's sets.
void RewriteToPhysical(McRegAllocator& ra) {
    struct FileSets {
        const BitVector& calleeSaved;
        BitVector& clobbered;
        BitVector& unitUsed;
        const ArenaVector<RegLocation>& map;
    };
    McFuncSignature& signature = ra.unit->Signature();
    const auto setsOf = [&](RegFile file) {
        return FileSets{RegistersOf(signature.calleeSavedRegs, file), RegistersOf(signature.givenRegs, file),
                        RegistersOf(signature.usedRegs, file), ra.registerMap[file]};
    };
    for (RegFile file : kRegFiles) {
        LoadUnitUsedRegs(ra, file);
    }
    PlaceLanes(ra);
    PerFile<FileSets> sets{setsOf(RegFile::Scalar), setsOf(RegFile::Vector)};
    // The scalar list holds every block of the unit, also those that only auxiliary edges reach.
    const ArenaVector<McBlock*>& blocks = ra.unit->blocks.scalar;
    for (uint32_t i = blocks.Size(); i-- > 0;) {
        for (McInst* inst : blocks[i]->Insts()) {
            if (!inst->IsLive() || RaInfo(*inst).Has(RaFlag::NoRegisterDst)) {
                continue;
            }
            for (McOperand* dst : inst->Dsts()) {
                if (!dst || (!IsVirtualReg(dst->kind) && !IsPhysicalReg(dst->kind))) {
                    continue;
                }
                const RegFile file = FileOf(dst->kind);
                FileSets& of = sets[file];
                if (dst->kind == VirtualKind(file)) {
                    const RegLocation location = of.map.ValueAt(dst->number);
                    if (!location.IsAssigned()) {
                        ra.FailOutOfRegisters();
                    }
                    dst->kind = PhysicalKind(file);
                    dst->number = location.reg;
                }
                for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                    const uint32_t reg = dst->number + k;
                    SetIfInside(*ra.used[file], reg);
                    const bool preserved = reg < of.calleeSaved.BitCount() && of.calleeSaved.TestBit(reg);
                    if (!preserved && !signature.clobbersFinal) {
                        SetIfInside(of.clobbered, reg);
                    }
                    SetIfInside(of.unitUsed, reg);
                }
            }
        }
    }
}

}  // namespace yub::sc

// Memory accesses and exports read plain registers, and write them without modifiers.

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/lower/hwstage/setup/setup_steps.h"

namespace yub::sc {
namespace {

constexpr int kAddressSrc = 2;

bool NeedsRegisterSources(const ScInst& inst) {
    if (inst.Is(IrOp::LoadConstant, IrOp::GdsAppend, IrOp::GdsConsume) || IsLdsCounterOp(inst.Opcode())) {
        return false;
    }
    return inst.HasOpFlag(OpFlag::Fetch, OpFlag::UavWrite, OpFlag::Export, OpFlag::GeometryOutput);
}

// A constant address becomes the offset of an array access, or makes a scalar load of a view that nothing writes.
bool TakesConstantAddress(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::IndexedLoad, OpFlag::IndexedStore) ||
           (inst.HasOpFlag(OpFlag::UavLoad) && inst.UavDecl().accessMode == kReadOnlyUav);
}

void LegaliseSources(ScInst& inst) {
    for (int i : inst.OwnSrcIndices()) {
        const bool needsMove =
            inst.SrcIsConstantKind(i) ? i != kAddressSrc || !TakesConstantAddress(inst) : inst.SrcHasModifier(i);
        if (needsMove && inst.GetOperandDef(i)) {
            inst.CopySrcToMove(i);
        }
    }
}

// Leaves `inst` as a move of a copy of itself, which is returned. The move keeps the destination, the tied source (of
// a write of part of the register; a whole write has none) and the saturation.
ScInst& SplitOffMove(ScInst& inst) {
    ScInst* operation = inst.Clone();
    inst.block->InsertInstBefore(&inst, operation);
    inst.Cfg()->WorkSetRemove(operation);
    if (operation->HasTiedSrc()) {
        operation->RemoveTiedSrc(false);
    }
    operation->SetFreshTempDst();
    operation->dstIndex = 0;
    operation->ClearFlag({InstFlag::ExternalDst, InstFlag::FixedRegister, InstFlag::Saturate});

    inst.TrimVarSrcs();
    inst.ChangeOpcode(IrOp::Mov);
    inst.Src(1) = {.def = operation, .swizzle = IdentitySwizzleForMask(inst.writeMask)};
    inst.outShift = 0;
    return *operation;
}

}  // namespace

ScInst& LegaliseOperands(ScInst& inst) {
    const bool usesRegisters = NeedsRegisterSources(inst);
    if (usesRegisters) {
        LegaliseSources(inst);
    }
    const bool indexedByLoop =
        inst.DstKind() == OperandKind::OutputLoopIndexed && !inst.HasOpFlag(OpFlag::Move, OpFlag::LoopIndex);
    const bool cannotSaturate = usesRegisters && inst.Saturates() && inst.WritesPlainRegister();
    return indexedByLoop || cannotSaturate ? SplitOffMove(inst) : inst;
}

}  // namespace yub::sc

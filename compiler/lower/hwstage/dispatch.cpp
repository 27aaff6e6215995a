// Hands each instruction of a block to its lowering.

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/alu/alu.h"
#include "compiler/lower/hwstage/alu/extra_results.h"
#include "compiler/lower/hwstage/alu/indexed_registers.h"
#include "compiler/lower/hwstage/alu/scalar_ops.h"
#include "compiler/lower/hwstage/data_share.h"
#include "compiler/lower/hwstage/descriptors/resource_operands.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/inputs/declarations.h"
#include "compiler/lower/hwstage/inputs/hardware_values.h"
#include "compiler/lower/hwstage/inputs/interpolation.h"
#include "compiler/lower/hwstage/memory/stage_memory.h"
#include "compiler/lower/hwstage/outputs/outputs.h"
#include "compiler/lower/hwstage/wave_control.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Only the type of the first component is looked at, and it is tested before the destination kind.
// A typed literal whose destination is Literal or IntLiteral makes no instruction here.
void LowerLiteral(HwStageLowering& lowering, const ScInst& inst) {
    if (!inst.IsLiteralDef()) {
        return;
    }
    // A plain number becomes a constant of each instruction that reads it.
    if (inst.Payload().literal.components[0].type == LiteralType::Untyped) {
        LowerConstantBufferRef(lowering, inst);
    } else if (inst.DstKind() != OperandKind::Literal && inst.DstKind() != OperandKind::IntLiteral) {
        LowerSpecialRegisterRead(lowering, inst);
    }
}

// The loop depth is that of the machine block being filled, while the header test looks at the IR
// block that holds the instruction.
void LowerLoopIndex(HwStageLowering& lowering, const ScInst& inst) {
    if (lowering.currentBlock->LoopDepth() == 0) {
        lowering.compiler.Abort(ScStatus::LoopIndexOutsideLoop);
    }
    // Those of a header have to wait for its counter.
    if (!inst.block->IsLoopHeader()) {
        LowerLoopIndexedRead(lowering, inst);
    }
}

void LowerByFamily(HwStageLowering& lowering, ScInst& inst) {
    // Accept gets the lowering itself, the class whose Emit methods here and in
    // dispatch_memory.cpp take one instruction each.
    inst.opInfo->Accept(inst, lowering);
    // Adds one for an ALU instruction and nothing for others. Opcodes that have a case of their
    // own in LowerInst do not come through here and are not counted.
    lowering.cfg.loweredInstCount += inst.HasOpFlag(OpFlag::Alu);
}

// A case here takes precedence over the family of the opcode, which is asked only in the default.
// An opcode that needs special handling regardless of its family therefore belongs in this switch.
void LowerInst(HwStageLowering& lowering, ScInst& inst) {
    using enum IrOp;
    switch (inst.Opcode()) {
    case DeclareResource: return LowerResourceDecl(lowering, inst);
    case Literal: return LowerLiteral(lowering, inst);
    case ImmediateConstants: return StoreImmediateConstants(lowering, inst);
    case Input: return LowerInputDecl(lowering, inst);
    case VertexInput: return LowerVertexInputDecl(lowering, inst);
    case SystemValue: return LowerSystemValueDecl(lowering, inst);
    case Undefined: return LowerUndefined(lowering, inst);
    case Phi: return LowerPhi(lowering, inst);
    case Project: return LowerExtraResult(lowering, inst);
    case LoopIndex: return LowerLoopIndex(lowering, inst);
    case Merge: return LowerRegisterGather(lowering, inst);
    case StoreTessFactor: return LowerTessFactorStore(lowering, inst);
    case ReadTimer:
    case ReadRealTime: return LowerTimerRead(lowering, inst);
    case SetBufferIndex:
    case SelectConstBuffer: return LowerResourceIndexRead(lowering, inst);
    case ReadAccessStatus: return LowerAccessStatus(lowering, inst);
    case Ballot: return LowerLaneMaskCompareZero(lowering, inst);
    case ReadFirstLane:
    case ScalarPoisonMov: return LowerScalarUnary(lowering, inst);
    case ScalarLoad: return LowerScalarLoad(lowering, inst);
    // Without debug code the loop marker makes no instruction; void() just gives both arms the
    // same type.
    case EndlessLoop: return lowering.compiler.WantsDebugCode() ? LowerDebugNop(lowering) : void();
    case LoadDescriptor:
    case MoveDescriptor: return;  // Lowered where they are used.
    case ReadEntryPointer:
    case PackedInputField:
    case HwUnitId:
    case HwWaveSlot:
    case HwSimdSlot:
    case HwIdFields3To4:
    case HwIdField4:
    case HwIdField5:
    case HwIdField7:
    case HwIdField8: return LowerHardwareValue(lowering, inst);
    default: return LowerByFamily(lowering, inst);
    }
}

// To what has been appended since `lastBefore` was the last instruction of `block`.
void PassSourcePos(const HwStageLowering& lowering, SourcePos pos, McBlock* block, const McInst* lastBefore) {
    // The walk follows the block list from `block` to the current block, so the current block has
    // to be `block` itself or come after it.
    for (; block != lowering.currentBlock->Next(); block = block->Next()) {
        // `lastBefore` can be met only in the first block, so later blocks are covered up to their
        // start. If lowering one instruction goes from block A on to B and C, this takes the end
        // of A and all of B and C. A null `lastBefore` means that A was empty, and all of it is
        // covered too.
        for (McInst* inst = block->LastInst(); inst && inst != lastBefore; inst = inst->Prev()) {
            // This also replaces the generated position that the descriptor loads appended in this
            // range were given.
            inst->sourcePos = LowerSourcePos(pos);
        }
    }
}

void LowerByClass(HwStageLowering& lowering, ScInst& inst) {
    // The class comes from the target's opcode table and not from the IR opcode alone.
    switch (lowering.target.GetOpcodeTable().LowerClassOf(inst.Opcode())) {
    case LowerClass::Ordinary:
    case LowerClass::Transcendental: return LowerAluInst(lowering, inst);
    case LowerClass::DotProduct: return LowerDotF16(lowering, inst);
    case LowerClass::Message: return LowerScalarMessage(lowering, inst);
    // InterpolateXy, InterpolateZw and InterpolateConstant do not get this far, because EmitAlu
    // takes them by opcode first.
    case LowerClass::Interpolation:
    case LowerClass::Wide:
    case LowerClass::WideTranscendental: return LowerWideInst(lowering, inst);
    }
}

// The first test that fits decides: an Lds instruction with a loop-indexed output as its
// destination goes to the data share. Kill needs both the flag and the destination kind, so a
// flagged instruction with another destination falls through to the later tests.
void LowerByDestination(HwStageLowering& lowering, ScInst& inst) {
    if (inst.HasOpFlag(OpFlag::Kill) && inst.DstKind() == OperandKind::Kill) {
        LowerKill(lowering, inst);
    } else if (inst.HasOpFlag(OpFlag::Lds)) {
        LowerDataShareInst(lowering, inst);
    } else if (inst.IsMoveToOri()) {
        LowerIndexedWrite(lowering, inst);
    } else if (inst.DstKind() == OperandKind::OutputLoopIndexed) {
        LowerLoopIndexedWrite(lowering, inst);
    } else {
        LowerByClass(lowering, inst);
    }
}

}  // namespace

void HwStageLowering::EmitInsts(ScBlock& block) {
    for (ScInst* inst : block.Insts()) {
        // Both positions are taken before the lowering, which may append instructions and move
        // currentBlock to a new block.
        McBlock* firstBlock = currentBlock;
        const McInst* lastBefore = currentBlock->LastInst();
        LowerInst(*this, *inst);
        // An instruction without a position leaves its machine instructions with the positions
        // that their lowering set.
        if (inst->srcPos.IsSet()) {
            PassSourcePos(*this, inst->srcPos, firstBlock, lastBefore);
        }
    }
}

// ALU instructions are sorted in three steps: by opcode here, then by destination in
// LowerByDestination, and last by the target's class in LowerByClass. An opcode listed here skips
// the kill, data share and indexed-write tests of the second step.
void HwStageLowering::EmitAlu(ScInst& inst) {
    using enum IrOp;
    switch (inst.Opcode()) {
    case InterpolateXy:
    case InterpolateZw: return LowerInterpolation(*this, inst);
    case InterpolateConstant: return LowerConstantInterpolation(*this, inst);
    case CubeCoords: return LowerCubeCoords(*this, inst);
    case SelectEqF32:
    case SelectGeF32:
    case SelectGtF32:
    case SetEqF32:
    case SetGtF32:
    case SetGeF32:
    case SetNeF32: return LowerCompareSelect(*this, inst);
    case ReceiveLane: return LowerReceiveLane(*this, inst);
    case CountLowerLanes:
    case CountBits64: return LowerBitCount64(*this, inst);
    case MovF64: return LowerDoubleMove(*this, inst);
    case AddCarry:
    case SubBorrow: return LowerCarryOut(*this, inst);
    case SinF16:
    case CosF16:
    case CosSignedF16:
    case SinSignedF16:
    case CosF16Paired:
    case SinF16Paired: return LowerTrigF16(*this, inst);
    default: return LowerByDestination(*this, inst);
    }
}

// Ends in the same lowering as the Lds instructions that LowerByDestination finds among the ALU
// instructions.
void HwStageLowering::EmitGds(ScInst& inst) {
    LowerDataShareInst(*this, inst);
}

void HwStageLowering::EmitExport(ScInst& inst) {
    LowerStageOutput(*this, inst);
}

void HwStageLowering::EmitGeometryOutput(ScInst& inst) {
    LowerOutputToMemory(*this, inst);
}

}  // namespace yub::sc

// The operations that the target's table gives a machine opcode.

#include <optional>

#include "compiler/lower/hwstage/alu/alu.h"
#include "compiler/lower/hwstage/alu/fract.h"
#include "compiler/lower/hwstage/alu/packed.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

int SourceCount(const ScInst& inst) {
    return inst.IsPhi() ? inst.srcCount : inst.NumSrcs();
}

bool ReadsOnlyCompareMasks(HwStageLowering& lowering, const ScInst& inst) {
    for (int src : inst.OwnSrcIndices()) {
        for (int c : inst.writeMask.Written()) {
            const McValue value = LocateSrc(lowering, inst, src, c);
            if (value.Kind() != McOperandKind::VirtualLaneMask || IsCarryMask(value) || inst.SrcHasModifier(src)) {
                return false;
            }
        }
    }
    return true;
}

// Logic on the results of compares is done on their lane masks.
std::optional<McOp> PickMaskLogicOpcode(HwStageLowering& lowering, const ScInst& inst) {
    if (!inst.Is(IrOp::And, IrOp::Or, IrOp::Xor, IrOp::Not) || !ReadsOnlyCompareMasks(lowering, inst)) {
        return std::nullopt;
    }
    switch (inst.Opcode()) {
    case IrOp::And: return McOp::SAndB64;
    case IrOp::Or: return McOp::SOrB64;
    case IrOp::Xor: return McOp::SXorB64;
    default: return McOp::SNotB64;
    }
}

bool UsesLegacyOpcode(const HwStageLowering& lowering, McOp legacy) {
    return lowering.HwInfo().IsOpcodeAvailable(legacy) && (!IsOneOf(legacy, McOp::VLogLegacyF32, McOp::VExpLegacyF32) ||
                                                           lowering.compiler.IsFlagOn(Option::UseLegacyLogExp));
}

bool CopiesHalfMove(HwStageLowering& lowering, const ScInst& inst, int channel) {
    const McInst* def = LocateSrc(lowering, inst, 1, channel).Def();
    return def && def->Is(McOp::VMovB16);
}

// For the select that `inst` became, whose mask is a constant.
void ReduceToMove(McInst& select) {
    const McValue chosen = select.Src(select.SrcImm64(0) != 0 ? 2 : 1);
    select.RemoveSrc(2);
    select.RemoveSrc(1);
    select.SetOpcode(McOp::VMovB32);
    select.AssignSrc(0, chosen);
}

void CompleteOperands(const ScInst& inst, McInst& lowered) {
    switch (inst.Opcode()) {
    case IrOp::CvtF32ToF16:  // The upper half,
    case IrOp::CountBits:    // and what the count is added to.
        return lowered.SetSrcImm(1, 0);
    case IrOp::CvtF32ToF16Nearest: lowered.AsVectorAlu()->roundMode = McRounding::NearestEven; return;
    case IrOp::CvtF32ToF16Down: lowered.AsVectorAlu()->roundMode = McRounding::TowardNegative; return;
    case IrOp::CvtF32ToF16Up: lowered.AsVectorAlu()->roundMode = McRounding::TowardPositive; return;
    default: break;
    }
    if (lowered.Is(McOp::VCndmaskB32) && lowered.SrcIsImm(0)) {
        ReduceToMove(lowered);
    } else if (lowered.Is(McOp::VMovB16) && lowered.Src(0).IsScalar()) {
        lowered.SetSrcAccessSize(0, 2);
    }
}

// False when a source has not been lowered yet.
bool LowerChannel(HwStageLowering& lowering, const ScInst& inst, McOp opcode, int channel) {
    const bool isHalfCopy = opcode == McOp::VMovB32 && CopiesHalfMove(lowering, inst, channel);
    McInst& lowered = CreateLike(lowering, inst, isHalfCopy ? McOp::VMovB16 : opcode);
    LowerDst(lowering, inst, lowered, channel);
    bool complete = true;
    for (int src = 1; src <= SourceCount(inst); ++src) {
        LowerSrc(lowering, inst, src, lowered, src - 1, channel);
        complete &= lowered.GetSrc(src - 1) != nullptr;
    }
    CompleteOperands(inst, lowered);
    lowering.Builder().Insert(&lowered);
    if (opcode == McOp::VFractF32) {
        BindChannel(lowering, inst, channel, CorrectFract(lowering, *lowered.AsVectorAlu()).operand);
    }
    return complete;
}

void LowerChannels(HwStageLowering& lowering, ScInst& inst, McOp opcode) {
    bool complete = true;
    for (int c : inst.writeMask.Written()) {
        complete &= LowerChannel(lowering, inst, opcode, c);
        // One phi joins the state of a memory.
        if (inst.IsPhi() && IsResourceKind(inst.DstKind())) {
            lowering.values.SetLoweredDst(inst, lowering.values.GetLoweredDst(inst, c).operand);
            break;
        }
    }
    if (!complete) {
        lowering.pendingSources.PushBack(&inst);
    }
}

}  // namespace

void LowerAluInst(HwStageLowering& lowering, ScInst& inst) {
    if (const std::optional<McOp> maskLogic = PickMaskLogicOpcode(lowering, inst)) {
        return LowerChannels(lowering, inst, *maskLogic);
    }
    const TargetOpcode& row = lowering.target.GetOpcodeTable()[inst.Opcode()];
    if (row.props.Has(OpProperty::LegacyAlternative) && UsesLegacyOpcode(lowering, *row.mcOpcodeAlt)) {
        LowerChannels(lowering, inst, *row.mcOpcodeAlt);
    } else if (row.IsPackedOnly()) {
        LowerPackedBytes(lowering, inst, *row.mcOpcodeAlt);
    } else if (row.props.Has(OpProperty::PackedAlternative) && PacksHalves(lowering, inst, *row.mcOpcodeAlt)) {
        LowerPackedHalves(lowering, inst, *row.mcOpcodeAlt);
    } else {
        LowerChannels(lowering, inst, MachineOpcodeOf(lowering, inst));
    }
}

void LowerWideInst(HwStageLowering& lowering, const ScInst& inst) {
    McInst& lowered = CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst));
    LowerDst(lowering, inst, lowered);
    for (int src : inst.OwnSrcIndices()) {
        LowerNextSrc(lowering, inst, src, lowered);
    }
    lowering.Builder().Insert(&lowered);
    CopyInterfaceRecords(lowering, inst, lowered);
    if (lowered.Is(McOp::VFractF64)) {
        lowering.values.SetLoweredDst(inst, CorrectFract(lowering, *lowered.AsVectorAlu()).operand);
    }
}

void LowerPhi(HwStageLowering& lowering, ScInst& phi) {
    if (!phi.Payload().phi.twoComponents) {
        return LowerAluInst(lowering, phi);
    }
    for (int c : phi.writeMask.Written() & "xz") {
        McInst& lowered = CreateLike(lowering, phi, McOp::Phi);
        McOperand* pair = LowerDst(lowering, phi, lowered, c);
        lowering.values.SetLoweredDst(phi, pair, c, 2, 0);
        lowering.values.SetLoweredDst(phi, pair, c + 1, 2, 2);
        lowering.Builder().Insert(&lowered);
    }
    lowering.pendingPairPhis.PushBack(&phi);
}

}  // namespace yub::sc

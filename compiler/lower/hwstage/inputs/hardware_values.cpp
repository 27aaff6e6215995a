// Values that the shader reads from the hardware: fields of the wave's hardware id, the registers that the stage is
// started with, and the immediate constant buffer, which the client loads.

#include "compiler/lower/hwstage/inputs/hardware_values.h"

#include <algorithm>

#include "compiler/ir/cfg.h"
#include "compiler/ir/code_generator.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

// The bits of the hardware-id register from field `first` to field `last`.
uint32_t IdFieldsCode(const McHwInfo& hw, uint32_t first, uint32_t last) {
    uint32_t width = 0;
    for (uint32_t field = first; field <= last; ++field) {
        width += hw.IdField(field).width;
    }
    return McIsa::HwRegFieldCode(width, hw.IdField(first).offset);
}

McValue ReadIdFields(McBuilder& b, const McHwInfo& hw, uint32_t first, uint32_t last) {
    return b.EmitTo(McDst::Scalar(4), McOp::SGetregB32, IdFieldsCode(hw, first, last));
}

// The wave's slot, counted over the units below it: the units (fields 2-4) scaled by the slots that one of them has,
// and the place within it (`low` to `lowLast`).
McValue ReadIdSlot(McBuilder& b, const McHwInfo& hw, uint32_t shift, uint32_t low, uint32_t lowLast) {
    const McValue units = ReadIdFields(b, hw, 2, 4);
    const McValue scaled = b.EmitTo(McDst::Scalar(4), McOp::SLshlB32, units, shift);
    const McValue place = ReadIdFields(b, hw, low, lowLast);
    return b.EmitTo(McDst::Scalar(4), McOp::SAddI32, scaled, place);
}

McValue LowerIdRead(HwStageLowering& lowering, IrOp opcode) {
    const McHwInfo& hw = lowering.HwInfo();
    McBuilder b = lowering.Builder();
    switch (opcode) {
    case IrOp::HwUnitId: return ReadIdFields(b, hw, 2, 4);
    case IrOp::HwIdFields3To4: return ReadIdFields(b, hw, 3, 4);
    case IrOp::HwIdField4: return ReadIdFields(b, hw, 4, 4);
    case IrOp::HwIdField5: return ReadIdFields(b, hw, 5, 5);
    case IrOp::HwIdField7: return ReadIdFields(b, hw, 7, 7);
    case IrOp::HwIdField8: return ReadIdFields(b, hw, 8, 8);
    case IrOp::HwWaveSlot: return ReadIdSlot(b, hw, 6, 0, 1);
    case IrOp::HwSimdSlot: return ReadIdSlot(b, hw, 2, 1, 1);
    default: lowering.compiler.Abort(ScStatus::Unsupported);
    }
}

// What the stage receives in its first two scalar registers.
McInst* EntryPointer(HwStageLowering& lowering) {
    McInst*& input = lowering.inputs.entryPointer;
    if (!input) {
        input = McBuilder::AfterPseudoOps(lowering.Func().EntryBlock())
                    .EmitInst(McOp::SysInput, {McDst::Fixed(McOperandKind::ScalarReg, 0, 8)});
    }
    return input;
}

// The value with the stream-out configuration, whose top bits give the stream of the wave.
McInst* PackedStageInput(HwStageLowering& lowering) {
    if (!lowering.inputs.waveConfig) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    return lowering.inputs.waveConfig;
}

// As an operand of s_bfe: the `width` bits from bit `offset`.
constexpr uint32_t BitFieldCode(uint32_t offset, uint32_t width) {
    return width << 16 | offset;
}

// The second word of a pixel shader's primitive mask, which the move into m0 reads.
McValue PrimitiveInfo(const HwStageLowering& lowering) {
    const McInst* move = lowering.inputs.primitiveMaskM0;
    if (!move) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    return move->Src(0);
}

}  // namespace

McInst* EntryInput(HwStageLowering& lowering) {
    return EntryPointer(lowering);
}

void LowerHardwareValue(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    McValue result;
    switch (inst.Opcode()) {
    case IrOp::ReadEntryPointer: result = b.ScalarMove(McValue(EntryPointer(lowering)).Lo()); break;
    case IrOp::PackedInputField:
        result = b.EmitTo(McDst::Scalar(4), McOp::SBfeU32, PackedStageInput(lowering), BitFieldCode(24, 2));
        break;
    default: result = LowerIdRead(lowering, inst.Opcode()); break;
    }
    BindChannel(lowering, inst, kWholeDst, result.operand);
}

void LowerLaneMaskCompareZero(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    const McValue mask = b.WithFlags(McFlag::Ballot).CompareU32(McCond::NotEqual, SrcValue(lowering, inst, 1, 0), 0);
    BindChannel(lowering, inst, kWholeDst, mask.operand);
}

void LowerSpecialRegisterRead(HwStageLowering& lowering, const ScInst& inst) {
    if (inst.DstKind() != OperandKind::Literal && inst.DstKind() != OperandKind::IntLiteral) {
        RecordInstLiterals(inst);
    }
    McBuilder b = lowering.Builder();
    switch (inst.DstKind()) {
    case OperandKind::ActiveMask: {
        McInst*& input = lowering.inputs.activeMask;
        if (input) {
            return BindChannel(lowering, inst, kWholeDst, input->GetDst());
        }
        input = &CreateLike(lowering, inst, McOp::SysInput);
        LowerDst(lowering, inst, *input, kWholeDst);
        lowering.currentBlock->Prepend(input);
        return;
    }
    case OperandKind::LdsParameterBase: {
        McInst& extract = CreateLike(lowering, inst, McOp::SBfeU32);
        b.Define(&extract, 0, McDst::Scalar(4));
        extract.AppendSrc(PrimitiveInfo(lowering));
        extract.AppendSrc(BitFieldCode(2, 14));
        b.Insert(&extract);
        return BindChannel(lowering, inst, kWholeDst, extract.GetDst());
    }
    case OperandKind::NewPrimMaskQuad: {
        McInst*& mask = lowering.shared.newPrimitiveMask;
        if (!mask) {
            const McValue bits =
                b.EmitTo(McDst::Scalar(4), McOp::SBfeU32, PrimitiveInfo(lowering), BitFieldCode(15, 16));
            McInst& withFirst = CreateLike(lowering, inst, McOp::SOrB32);
            b.Define(&withFirst, 0, McDst::Scalar(4));
            withFirst.AppendSrc(bits);
            withFirst.AppendSrc(1u);
            mask = b.Insert(&withFirst);
        }
        return BindChannel(lowering, inst, kWholeDst, mask->GetDst());
    }
    default: return;
    }
}

void StoreImmediateConstants(HwStageLowering& lowering, const ScInst& inst) {
    const ScCfg& cfg = lowering.cfg;
    const std::span<const uint32_t> words = inst.Payload().inlineData == cfg.immediateConstBuffer.data()
                                                ? cfg.immediateConstBuffer
                                                : std::span<const uint32_t>{};
    if (words.empty()) {
        return;
    }
    std::span<uint32_t>& buffer = lowering.Layout().constantData;
    if (buffer.empty()) {
        ScCompiler& compiler = lowering.compiler;
        const auto bytes = static_cast<uint32_t>(words.size_bytes());
        auto* memory = static_cast<uint32_t*>(compiler.AllocateOutput(bytes, compiler.Output().constantDataDescriptor));
        buffer = {memory, words.size()};
    }
    // The buffer has the size of the first block that was stored.
    if (words.size() > buffer.size()) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    std::ranges::copy(words, buffer.begin());
}

void LowerDebugNop(HwStageLowering& lowering) {
    if (lowering.compiler.nopSuppression == 0) {
        lowering.Builder().EmitInst(McOp::SNop, {McDst::Empty()}, {0u});
    }
}

}  // namespace yub::sc

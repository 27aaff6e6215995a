// The instructions that carry a number, have two results, or take several IL instructions. Of two results the first
// waits in a temporary, since its destination may be a source of the second.

#include <bit>

#include "driver/shaderxlate/instruction.h"

namespace yub {
namespace {

class DxbcSpecialInstruction final : public DxbcGenericInstruction {
public:
    using DxbcGenericInstruction::DxbcGenericInstruction;

    void Translate() override;

private:
    IlOp Multiply(IlOp full, IlOp narrow) const {
        return owner_.HasFlag(TranslationFlag::Multiply24Bit) ? narrow : full;
    }
    uint32_t CaseValue() const;
    void TranslateMultiplyAdd(IlOp op);
    void TranslateCounter();
    void TranslateTwoResults(IlOp first, IlOp second, IlSources sources);
    void TranslateTwoResults(IlOp first, IlOp second) {
        TranslateTwoResults(first, second, {TranslateSrc(2), TranslateSrc(3)});
    }
    void TranslateSubtractWithBorrow();
    void TranslateEvalSnapped();
    void TranslateSwap();
};

void DxbcSpecialInstruction::Translate() {
    using enum dxbc::Opcode;
    switch (opcode_) {
    case Call: return EmitPrecise(IlCall(Operand(0).ImmediateIndex(0)));
    case Label: return EmitPrecise(IlLabel(Operand(0).ImmediateIndex(0)));
    case Switch: return EmitPrecise(IlInstruction(IlOp::Switch, {TranslateSrc(0)}));
    case Case: return EmitPrecise(IlCase(CaseValue()));
    case HsForkPhase:
    case HsJoinPhase: return EmitPrecise(WithCount(Info().ilOp, owner_.PhaseInstanceCount()));
    case EmitStream:
    case CutStream:
    case EmitThenCutStream: return EmitPrecise(WithCount(Info().ilOp, Operand(0).ImmediateIndex(0)));
    case IMad: return TranslateMultiplyAdd(Multiply(IlOp::MadI32, IlOp::MadI24));
    case UMad: return TranslateMultiplyAdd(Multiply(IlOp::MadU32, IlOp::MadU24));
    case IMul:
        return TranslateTwoResults(Multiply(IlOp::MulHiI32, IlOp::MulHiI24), Multiply(IlOp::MulLoI32, IlOp::MulI24));
    case UMul:
        return TranslateTwoResults(Multiply(IlOp::MulHiU32, IlOp::MulHiU24), Multiply(IlOp::MulLoU32, IlOp::MulU24));
    case UDiv: return TranslateTwoResults(IlOp::DivU32, IlOp::ModU32);
    case UAddC: return TranslateTwoResults(IlOp::AddI32, IlOp::AddCarry);
    case SinCos: return TranslateTwoResults(IlOp::SinF32, IlOp::CosF32, {TranslateSrc(2)});
    case USubB: return TranslateSubtractWithBorrow();
    case SwapC: return TranslateSwap();
    case ImmAtomicAlloc:
    case ImmAtomicConsume: return TranslateCounter();
    case EvalSnapped: return TranslateEvalSnapped();
    default: return;  // hs_decls is only a heading.
    }
}

uint32_t DxbcSpecialInstruction::CaseValue() const {
    const DxbcOperand& value = Operand(0);
    const bool isScalar = value.Is(dxbc::OperandType::Immediate32) && value.componentCount == dxbc::ComponentCount::One;
    return isScalar ? value.immediates[0] : 0;
}

void DxbcSpecialInstruction::TranslateMultiplyAdd(IlOp op) {
    const IlDstOperand dst = TranslateDst(0);
    EmitPrecise({op, dst, {TranslateSrc(1), TranslateSrc(2), TranslateSrc(3)}});
}

void DxbcSpecialInstruction::TranslateCounter() {
    const IlDstOperand dst = TranslateDst(0);
    const DxbcOperand& uav = Operand(1);
    const uint32_t id = owner_.RegisterNumber(uav);
    if (!uav.Is(dxbc::OperandType::Uav)) {
        owner_.Fail(TranslateStatus::Malformed);
    } else if (owner_.UsesRangeBinding()) {
        IlMemoryInstruction counter = IlIndexedUavCounter(Info().ilOp, id, dst, owner_.ResourceIndexOperand(uav));
        if (uav.nonUniform) {
            counter.AddFlags(il::memory::uav_flags::kNonUniform(true));
        }
        Emit(counter.Precise(preciseMask_));
    } else {
        EmitPrecise(IlUavCounter(Info().ilOp, id, dst));
    }
}

void DxbcSpecialInstruction::TranslateTwoResults(IlOp first, IlOp second, IlSources sources) {
    const bool wantsFirst = !Operand(0).IsNull();
    const bool wantsSecond = !Operand(1).IsNull();
    if (wantsFirst && wantsSecond) {
        const IlDstOperand firstDst = TranslateResult();
        const IlDstOperand secondDst = TranslateDst(1);
        const uint32_t temp = owner_.NewTemp();
        EmitPrecise({first, IlDstOperand::Temp(temp), sources});
        EmitResult({second, secondDst, sources});
        EmitResult({IlOp::Mov, firstDst, {IlSrcOperand::Temp(temp)}});
    } else if (wantsFirst) {
        EmitResult({first, TranslateDst(0), sources});
    } else if (wantsSecond) {
        EmitResult({second, TranslateDst(1), sources});
    }
}

void DxbcSpecialInstruction::TranslateSubtractWithBorrow() {
    const IlDstOperand dst = TranslateResult();
    const IlSrcOperand minuend = TranslateSrc(2);
    const IlSrcOperand subtrahend = TranslateSrc(3);
    const uint32_t negated = owner_.NewTemp();
    const uint32_t difference = owner_.NewTemp();
    Emit(IlInstruction(IlOp::NegI32, IlDstOperand::Temp(negated), {subtrahend}).Precise(PreciseAll()));
    EmitPrecise({IlOp::AddI32, IlDstOperand::Temp(difference), {minuend, IlSrcOperand::Temp(negated)}});
    if (!Operand(1).IsNull()) {
        EmitPrecise({IlOp::SubBorrow, TranslateDst(1), {minuend, subtrahend}});
    }
    EmitPrecise({IlOp::Mov, dst, {IlSrcOperand::Temp(difference)}});
}

// The offsets are signed 4-bit numbers of sixteenths of a pixel; IL wants them as floats.
void DxbcSpecialInstruction::TranslateEvalSnapped() {
    constexpr uint32_t kBitsAboveOffset = 28;
    constexpr auto kStepsPerPixel = std::bit_cast<uint32_t>(16.0f);
    const IlDstOperand dst = TranslateDst(0);
    const IlSrcOperand input = TranslateSrc(1);
    const IlSrcOperand snapped = TranslateSrc(2);
    const IlSrcOperand offset = IlSrcOperand::Temp(owner_.NewTemp());
    const auto step = [&](IlOp op, IlSources sources) {
        Emit(IlInstruction(op, IlDstOperand::Temp(offset.Number()), sources).Precise(PreciseAll()));
    };
    const IlSrcOperand shift = owner_.DeclareLiteral({kBitsAboveOffset, kBitsAboveOffset, 0, 0});
    step(IlOp::Shl, {snapped, shift});
    step(IlOp::ShrI32, {offset, shift});
    step(IlOp::CvtI32ToF32, {offset});
    step(IlOp::DivF32, {offset, owner_.DeclareLiteral({kStepsPerPixel, kStepsPerPixel, 0, 0})});
    EmitPrecise({IlOp::EvalAtOffset, dst, {input, offset}});
}

void DxbcSpecialInstruction::TranslateSwap() {
    const IlDstOperand firstDst = TranslateResult();
    const IlDstOperand secondDst = TranslateDst(1);
    const IlSrcOperand swaps = TranslateSrc(2);
    const IlSrcOperand first = TranslateSrc(3);
    const IlSrcOperand second = TranslateSrc(4);
    const uint32_t temp = owner_.NewTemp();
    EmitPrecise({IlOp::Select, IlDstOperand::Temp(temp).Masked(Operand(0).WriteMask()), {swaps, second, first}});
    EmitSelect(Operand(1), secondDst, 2, {swaps, first, second});
    EmitPrecise({Operand(0).IsHalf() ? IlOp::CvtF32ToF16 : IlOp::Mov, firstDst, {IlSrcOperand::Temp(temp)}});
}

}  // namespace

UniquePtr<DxbcInstruction> CreateSpecialInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    return New<DxbcSpecialInstruction>(owner, opcode);
}

}  // namespace yub

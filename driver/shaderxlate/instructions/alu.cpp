// The instructions that map onto one IL instruction, with conversions where 16-bit floats meet 32-bit ones.

#include "driver/shaderxlate/instruction.h"

namespace yub {
namespace {

using dxbc::OperandType;

// No value means there is no 16-bit form, and the caller keeps the IL opcode of the table.
std::optional<IlOp> HalfPrecisionIlOpcode(dxbc::Opcode opcode) {
    using enum dxbc::Opcode;
    switch (opcode) {
    case Add: return IlOp::AddF16;
    case Div: return IlOp::DivF16;
    case Dp3: return IlOp::Dot3F16;
    case Dp4: return IlOp::Dot4F16;
    case Eq: return IlOp::CmpEqF16;
    case Exp: return IlOp::Exp2F16;
    case Frc: return IlOp::FractF16;
    case Ge: return IlOp::CmpGeF16;
    case Log: return IlOp::Log2F16;
    case Lt: return IlOp::CmpLtF16;
    case Mad: return IlOp::MadF16;
    case Min: return IlOp::MinF16;
    case Max: return IlOp::MaxF16;
    case Mul: return IlOp::MulF16;
    case Ne: return IlOp::CmpNeF16;
    case RoundNe: return IlOp::RoundEvenF16;
    case RoundNi: return IlOp::FloorF16;
    case RoundPi: return IlOp::CeilF16;
    case RoundZ: return IlOp::TruncF16;
    case Rsq: return IlOp::RsqF16;
    case Sqrt: return IlOp::SqrtF16;
    case Rcp: return IlOp::RcpF16;
    default: return std::nullopt;
    }
}

uint32_t ControlOf(dxbc::Opcode opcode) {
    using enum dxbc::Opcode;
    using namespace il::alu;
    // The field makers give bits at their place in the instruction token, while Control() takes
    // the control field alone, so it is cut out here.
    const auto bits = [](uint32_t token) { return il::inst::kControl.Get(token); };
    switch (opcode) {
    case Div: return bits(kZeroOp(sc::IlZeroOp::Infinity));
    case Dp2:
    case Dp3:
    case Dp4:
    case Mad:
    case Min:
    case Max:
    case Mul: return bits(kIeee(true));
    case FirstBitHi: return bits(kFirstBit(sc::IlFirstBit::High));
    case FirstBitShi: return bits(kFirstBit(sc::IlFirstBit::SignedHigh));
    case DerivRtxFine:
    case DerivRtyFine: return bits(kFineDerivative(true));
    default: return 0;
    }
}

bool IsConstant(const DxbcOperand& operand) {
    return operand.Is(OperandType::ConstantBuffer) || operand.Is(OperandType::ImmediateConstantBuffer);
}

// Translates the destination first, then branches. Moves, integer conversions and selects choose
// their own IL, since the precision of source and destination decides how many steps they need.
// Everything else becomes one instruction with its sources in operand order, in a 16-bit form if
// HalfOpcode finds one.
class DxbcAluInstruction final : public DxbcGenericInstruction {
public:
    using DxbcGenericInstruction::DxbcGenericInstruction;

    void Translate() override;

private:
    std::optional<IlOp> HalfOpcode() const;
    IlSrcOperand TranslateNarrowed(unsigned position);
    IlSrcOperand TranslateHalfBits(unsigned position);
    IlOp MoveOpcode() const;
    void TranslateMove(const IlDstOperand& dst);
    void TranslateIntegerToFloat(const IlDstOperand& dst);
    void EmitThenConvert(IlOp op, const IlSrcOperand& source, IlOp conversion, const IlDstOperand& dst);
};

void DxbcAluInstruction::Translate() {
    // Without operands there is no Operand(0), so this must come before the result is translated.
    if (OperandCount() == 0) {
        return EmitPrecise(IlInstruction(Info().ilOp));
    }
    const IlDstOperand dst = TranslateResult();
    switch (opcode_) {
    case dxbc::Opcode::Mov: return TranslateMove(dst);
    case dxbc::Opcode::ItoF:
    case dxbc::Opcode::UtoF: return TranslateIntegerToFloat(dst);
    // A braced list is evaluated from left to right, so the three translations may write IL and
    // take temporaries in a defined order.
    case dxbc::Opcode::MovC: return EmitSelect(Operand(0), dst, 1, {TranslateSrc(1), TranslateSrc(2), TranslateSrc(3)});
    case dxbc::Opcode::EvalSampleIndex:
        // The sample lies where the rasteriser's pattern puts it, which the pipeline gives a shader that asks for the
        // rasteriser's samples.
        owner_.AddUsage(ShaderUsage::SampleInfo);
        // Only the usage is special; the instruction itself is built below like the rest.
        break;
    default: break;
    }
    // One decision for the whole instruction: with a 16-bit opcode, each source that is held in 32
    // bits is narrowed first.
    const std::optional<IlOp> half = HalfOpcode();
    IlInstruction instruction(half.value_or(Info().ilOp), dst);
    for (unsigned position = 1; position < OperandCount(); ++position) {
        if (half) {
            instruction.AddSource(TranslateNarrowed(position));
        } else if (opcode_ == dxbc::Opcode::F16ToF32) {
            instruction.AddSource(TranslateHalfBits(position));
        } else {
            instruction.AddSource(TranslateSrc(position));
        }
    }
    EmitResult(instruction.Control(ControlOf(opcode_)));
}

// A comparison has no 16-bit result, so the first source of a binary operation counts too.
std::optional<IlOp> DxbcAluInstruction::HalfOpcode() const {
    // With three operands, lt r0.x, r1.x, r2.x becomes CmpLtF16 if r1 is a 16-bit float, although
    // r0 is not. A constant in that place does not count. Instructions with two or four operands,
    // such as sqrt and mad, go by the destination alone.
    const bool half = Operand(0).IsHalf() || (OperandCount() == 3 && Operand(1).IsHalf() && !IsConstant(Operand(1)));
    return half ? HalfPrecisionIlOpcode(opcode_) : std::nullopt;
}

IlSrcOperand DxbcAluInstruction::TranslateNarrowed(unsigned position) {
    const IlSrcOperand source = TranslateSrc(position);
    if (!Operand(position).IsHeldIn32Bits()) {
        return source;
    }
    const uint32_t temp = owner_.NewTemp();
    // The 16-bit opcodes take 16-bit floats, so the value is converted into a temporary of its
    // own. The source's modifiers are applied by this move, and the temporary is then read
    // plainly.
    EmitNarrowingMove(source, IlDstOperand::Temp(temp));
    return IlSrcOperand::Temp(temp);
}

// f16tof32 reads the low half of an integer, so a negated source is the integer's two's complement. The IL
// conversion would flip the sign of the half instead, which is what a negated 16-bit float move needs.
IlSrcOperand DxbcAluInstruction::TranslateHalfBits(unsigned position) {
    const IlSrcOperand source = TranslateSrc(position);
    if (!Operand(position).negate) {
        return source;
    }
    const uint32_t temp = owner_.NewTemp();
    // The integer 0x00003C00 negates to 0xFFFFC400, whose low half is -4.0 as a 16-bit float.
    // Flipping the sign of the half would give -1.0.
    Emit({IlOp::NegI32, IlDstOperand::Temp(temp), {source.Negated()}});
    return IlSrcOperand::Temp(temp);
}

IlOp DxbcAluInstruction::MoveOpcode() const {
    const DxbcOperand& source = Operand(1);
    // Vertex inputs and the first pixel input arrive in 32 bits, whatever their precision.
    const bool wideInput = source.Is(OperandType::Input) &&
                           (owner_.IsProgramType(dxbc::ProgramType::Vertex) ||
                            (owner_.IsProgramType(dxbc::ProgramType::Pixel) && source.ImmediateIndex(0) == 0));
    // An input that arrives wide counts as 32-bit even if it is declared half, so a move to a half
    // register converts it and a move to a full one is a plain Mov.
    const bool halfSource = source.IsHalf() && !wideInput;
    if (Operand(0).IsHalf()) {
        // Bits are copied unchanged only between two 16-bit floats. A constant bound for a half
        // register is converted from 32 bits, even if its operand is marked half.
        return halfSource && !IsConstant(source) ? IlOp::Mov16 : IlOp::CvtF32ToF16;
    }
    return halfSource ? IlOp::CvtF16ToF32 : IlOp::Mov;
}

void DxbcAluInstruction::TranslateMove(const IlDstOperand& dst) {
    const IlSrcOperand source = TranslateSrc(1);
    const IlOp op = MoveOpcode();
    // A 32-bit value bound for a 16-bit register is clamped before it is converted: 1.5 becomes
    // 1.0 in the temporary, and that is narrowed.
    if (saturate_ && op != IlOp::Mov) {
        EmitThenConvert(IlOp::Mov, source, op, dst);
    } else {
        EmitResult({op, dst, {source}});
    }
}

void DxbcAluInstruction::TranslateIntegerToFloat(const IlDstOperand& dst) {
    using enum dxbc::MinPrecision;
    const IlSrcOperand source = TranslateSrc(1);
    const dxbc::MinPrecision precision = Operand(1).minPrecision;
    // A full-width integer becomes a 32-bit float first and is then narrowed.
    if (Operand(0).IsHalf() && precision == Default) {
        EmitThenConvert(Info().ilOp, source, IlOp::CvtF32ToF16, dst);
    } else if (Operand(0).IsHalf() && (precision == Sint16 || precision == Uint16)) {
        // A 16-bit integer converts in one step. Whether it is read as signed follows the opcode,
        // not the declared precision.
        EmitResult({opcode_ == dxbc::Opcode::ItoF ? IlOp::CvtI16ToF16 : IlOp::CvtU16ToF16, dst, {source}});
    } else {
        EmitResult({Info().ilOp, dst, {source}});
    }
}

void DxbcAluInstruction::EmitThenConvert(IlOp op, const IlSrcOperand& source, IlOp conversion,
                                         const IlDstOperand& dst) {
    const uint32_t temp = owner_.NewTemp();
    // The temporary takes the destination's write mask, so its components line up with those the
    // conversion reads. Saturation is applied here only; the second step is just precise.
    EmitResult({op, IlDstOperand::Temp(temp).Masked(Operand(0).WriteMask()), {source}});
    EmitPrecise({conversion, dst, {IlSrcOperand::Temp(temp)}});
}

}  // namespace

UniquePtr<DxbcInstruction> CreateAluInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    return New<DxbcAluInstruction>(owner, opcode);
}

}  // namespace yub

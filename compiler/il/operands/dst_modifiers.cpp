/*
 * Applies a destination token's write modes, scale, clamp and other output modifiers.
 * LowerDstModifiers emits instructions for those that the current instruction cannot carry: they
 * work in one temporary, and the last of them writes the register that the token named. It also
 * strips from the token what it has dealt with. ApplyDstModifier then puts what the token still
 * asks for on the instruction itself, so lowering has to come first.
 */
#include "compiler/il/operands/dst_modifiers.h"

#include <bit>
#include <cmath>

#include "compiler/il/operands/addressing.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

namespace mod = il::dst_modifier;

ChannelWrite ChannelWriteOf(IlWriteMode mode) {
    // Indexed by the value of the mode, so the order must match IlWriteMode.
    constexpr ChannelWrite kByMode[] = {ChannelWrite::Skip, ChannelWrite::Result, ChannelWrite::Zero,
                                        ChannelWrite::One};
    return kByMode[ToUnderlying(mode)];
}

ChannelFlags ChannelsWithMode(IlToken token, IlWriteMode mode) {
    return ChannelFlags::Where([&](int c) { return token.WriteMode(c) == mode; });
}

// The result serves as a power of two: Scale multiplies by ldexp(1, shift), so a scale of 4 needs
// shift 2 and a half needs -1. A scale beyond Eighth counts as none.
int16_t ShiftOf(IlOutputScale scale) {
    constexpr float kScales[] = {1.0f, 2.0f, 4.0f, 8.0f, 0.5f, 0.25f, 0.125f};
    return scale <= IlOutputScale::Eighth ? ScaleToShift(kScales[ToUnderlying(scale)]) : 0;
}

IrSrc DoubleLiteral(double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    const auto low = static_cast<uint32_t>(bits);
    const auto high = static_cast<uint32_t>(bits >> 32);
    // A double takes two channels, low half first. Both pairs hold the same value: 1.0 gives 0,
    // 0x3FF00000, 0, 0x3FF00000.
    return IrSrc::Ints(low, high, low, high);
}

bool HasDoubleResult(const IlTranslator& t, IrOp opcode) {
    using enum IrOp;
    const LowerClass lowerClass = t.target.GetOpcodeTable().LowerClassOf(opcode);
    // The class covers opcodes that merely read doubles. Conversions such as CvtF64ToI32 leave a
    // 32-bit result, which must not be scaled as a double.
    return (lowerClass == LowerClass::Wide || lowerClass == LowerClass::WideTranscendental) &&
           !IsOneOf(opcode, CvtF64ToF32, FrexpExponentF64, CvtF64ToI32, CvtF64ToU32, Reserved682, Reserved683);
}

IrReg NewLoopIndexedOutput(IlTranslator& t, IrReg base) {
    t.cfg.io.varyingKind = base.kind;
    return NewIndexedValue(t, OperandKind::OutputLoopIndexed, base.number);
}

// Works on a temporary that is made when the first step needs it.
class ModifierLowering {
public:
    ModifierLowering(IlTranslator& translator, IrBuilder b, IlToken token)
        : t_(translator), b_(b), token_(token), opcode_(translator.Row().irOp) {}

    void Scale();
    void FillConstants();
    void Clamp();
    void WriteDestination();

private:
    // The first step reads this temporary before any step has written it. That works because
    // WriteDestination makes the current instruction write it.
    IrReg Result() { return result_ ? result_ : result_ = b_.NewTemp(); }
    void Update(IrOp opcode, IrBuilder::Srcs srcs) { last_ = b_.Emit(opcode, Result(), srcs); }

    IlTranslator& t_;
    IrBuilder b_;
    IlToken token_;
    IrOp opcode_;  // None when the instruction becomes a sequence.
    IrReg result_;
    // Stays null while no step has emitted an Update, which tells WriteDestination to leave the
    // token alone.
    ScInst* last_ = nullptr;
};

void ModifierLowering::Scale() {
    const int shift = ShiftOf(token_.OutputScale());
    // A scale that the opcode accepts stays in the token for ApplyOutputModifiers.
    if (shift == 0 || (opcode_ != IrOp::None && t_.target.AcceptsOutShift(shift, opcode_))) {
        return;
    }
    if (HasDoubleResult(t_, opcode_)) {
        Update(IrOp::MulF64, {Result(), DoubleLiteral(std::ldexp(1.0, shift))});
    } else {
        Update(IrOp::MulLegacyF32, {Result(), std::ldexp(1.0f, shift)});
    }
    // Otherwise the instruction would apply the scale a second time.
    mod::kScale.Set(token_.Modifier(), IlOutputScale::None);
}

void ModifierLowering::FillConstants() {
    if (!IlDstWritesConstant(token_)) {
        return;
    }
    for (const auto& [mode, value] : {std::pair(IlWriteMode::Zero, 0.0f), std::pair(IlWriteMode::One, 1.0f)}) {
        if (const ChannelFlags channels = ChannelsWithMode(token_, mode); !channels.Empty()) {
            b_.Mov(Result().Write(WriteMask(channels)), value);
        }
    }
    // The moves above write only the constant channels. WriteDestination redirects the last
    // instruction, so that one has to carry all channels.
    Update(IrOp::Mov, {Result()});
}

void ModifierLowering::Clamp() {
    if (!token_.Saturates()) {
        return;
    }
    const bool isDouble = t_.Inst().WritesDouble();
    if (opcode_ != IrOp::None && t_.target.CanSaturate(opcode_)) {
        // With no earlier step the token keeps its flag and the instruction clamps. After a scale
        // the clamp must move to the last step: 0.4 times 4 has to end as 1, not as 1.6.
        if (last_) {
            last_->SetFlag(InstFlag::Saturate);
        }
    } else if (isDouble && !t_.IsMachine()) {
        Update(IrOp::MaxF64, {Result(), 0});
        Update(IrOp::MinF64, {DoubleLiteral(1.0), Result()});
    } else {
        Update(isDouble ? IrOp::MovF64 : IrOp::Mov, {Result()});
        last_->SetFlag(InstFlag::Saturate);
    }
}

void ModifierLowering::WriteDestination() {
    if (!last_) {
        return;
    }
    // Read now, because RewriteToTemp replaces the type and number below.
    const IrReg named(t_.KindOf(token_.GetRegType()), token_.GetRegNumber());
    const IrReg reg = token_.AddressMode() == IlAddressMode::Indexed ? NewLoopIndexedOutput(t_, named) : named;
    // SinCos yields only x and y, so a mask of xyzw writes just xy.
    const ChannelFlags computed = t_.Inst().Op() == IlOp::SinCos ? ChannelFlags("xy") : kAllChannels;
    reg.Write(WriteMask(WriteMaskOf(token_).Written() & computed)).StoreIn(*last_);

    RewriteToTemp(token_, result_.number);
    mod::kSaturate.Set(token_.Modifier(), false);
    // The mask has moved to the last step. The instruction itself fills the whole temporary.
    mod::kWriteModes.Set(token_.Modifier(), mod::kWriteAll);
}

void ApplyOutputModifiers(ScInst& inst, IlToken token) {
    if (token.Saturates()) {
        inst.SetFlag(InstFlag::Saturate);
    }
    if (token.OutputScale() != IlOutputScale::None) {
        inst.outShift = ShiftOf(token.OutputScale());
    }
    // Zero keeps the instruction's own setting, whereas the two fields below are overwritten in
    // every case.
    if (token.OutputFieldC() != 0) {
        inst.outHalfOverflow = static_cast<uint8_t>(token.OutputFieldC());
    }
    inst.outRounding = static_cast<uint8_t>(mod::kOutputFieldA.Get(token.DstModifier()));
    inst.outDenormals = static_cast<uint8_t>(mod::kOutputFieldB.Get(token.DstModifier()));
}

}  // namespace

WriteMask WriteMaskOf(IlToken token) {
    WriteMask mask;
    for (int c : kAllChannels) {
        mask[c] = ChannelWriteOf(token.WriteMode(c));
    }
    return mask;
}

ChannelFlags ResultChannelsOf(IlToken token) {
    return ChannelsWithMode(token, IlWriteMode::Write);
}

bool IlDstWritesConstant(IlToken token) {
    // Written channels include the constant ones. With x as result and w as one, xw differs from
    // x.
    return WriteMaskOf(token).Written() != ResultChannelsOf(token);
}

void ApplyDstModifier(IlTranslator& t, ScInst& inst, IlToken token, WriteMask overrides) {
    inst.writeMask = token ? WriteMaskOf(token) : kWriteAll;
    for (int c : kAllChannels) {
        if (!overrides.WritesResult(c)) {
            inst.writeMask[c] = overrides[c];
        }
    }
    // The overrides hold without a token too, so this return comes after them.
    if (!token) {
        return;
    }
    if (token.AddressMode() == IlAddressMode::Indexed && t.Stage() == ShaderStage::Vertex) {
        t.cfg.io.ioFlags.Set(IoFlag::VaryingsLoopIndexed);
        inst.SetDst(NewLoopIndexedOutput(t, IrReg::Of(inst.Dst())).value);
    }
    ApplyOutputModifiers(inst, token);
}

void LowerDstModifiers(IlTranslator& translator, IrBuilder b, IlToken token) {
    ModifierLowering lowering(translator, b, token);
    lowering.Scale();
    // Filled after scaling, so that a constant one stays 1.
    lowering.FillConstants();
    lowering.Clamp();
    lowering.WriteDestination();
}

}  // namespace yub::sc

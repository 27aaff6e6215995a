/*
 * Lowers the modifiers of a source token to instructions queued before the current one.
 * LowerSrcModifiers runs the steps in a fixed order on one ModifierLowering; a step that applies
 * writes a new temporary and points the token at it, so the next step reads that result. A step
 * whose modifier is absent emits nothing. What is left in the modifier word at the end is what a
 * source record can express by itself.
 */
#include "compiler/il/operands/source_modifiers.h"

#include "compiler/il/operands/addressing.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

namespace mod = il::src_modifier;

// Each step reads what the token names, and leaves the token naming the step's result.
class ModifierLowering {
public:
    ModifierLowering(IlTranslator& translator, IlToken token)
        : t_(translator), b_(translator.Before()), token_(token) {}

    void SelectConstants();
    void Invert();
    void BiasAndDouble();
    void TakeSign();
    void Divide();
    void IntegerAbs(unsigned srcIndex);
    void Negate(unsigned srcIndex);
    void Clamp();

private:
    bool Has(auto flag) const { return flag.Get(token_.Modifier()); }

    // Through the selects alone: the absolute value and the negation come last.
    IrSrc Selected() const {
        const IrSrc src = t_.SourceOf(token_);
        return {src.reg, src.swizzle};
    }
    // The instruction that wrote `result` has already applied the swizzle, so a swizzle left on
    // the token would be applied twice. Call this only after the last read of the old operand.
    void ContinueWith(IrReg result) {
        RewriteToTemp(token_, result.number);
        token_.ResetSwizzle();
    }
    ScInst* Apply(IrOp opcode, IrBuilder::Srcs srcs) {
        const IrReg result = b_.NewTemp();
        ScInst* inst = b_.Emit(opcode, result, srcs);
        ContinueWith(result);
        return inst;
    }

    IlTranslator& t_;
    IrBuilder b_;
    IlToken token_;
};

void ModifierLowering::SelectConstants() {
    auto where = [this](auto holds) { return ChannelFlags::Where([&](int c) { return holds(token_.Select(c)); }); };
    // Selects are ordered: the channels, then Zero, then One. Anything above One is rejected.
    if (!where([](IlSelect select) { return select > IlSelect::One; }).Empty()) {
        t_.compiler.Abort(ScStatus::InvalidProgram);
    }
    ChannelFlags constants = where([](IlSelect select) { return select >= IlSelect::Zero; });
    if (constants.Empty()) {
        return;
    }
    if (token_.GetRegType() == IlRegType::GroupId) {
        constants.Add(kChannelW);
    }

    // With the selects X, Zero, Y, One, the constant channels are Y and W: the first move puts the
    // operand's X and Y into X and Z, the second writes 0 into Y and 1 into W. If all four are
    // constant, the operand is not read at all.
    const IrReg result = b_.NewTemp();
    if (constants != kAllChannels) {
        IrSrc src = Selected();
        src.swizzle = SwizzleFillUnused(SwizzleApplyMask(src.swizzle, ~constants));
        b_.Mov(result, src);
    }
    auto value = [this](int c) { return token_.Select(c) == IlSelect::One ? 1.0f : 0.0f; };
    b_.Mov(result.Write(WriteMask(constants)),
           IrSrc::Floats(value(kChannelX), value(kChannelY), value(kChannelZ), value(kChannelW)));
    ContinueWith(result);
}

void ModifierLowering::Invert() {
    if (Has(mod::kInvert)) {
        Apply(IrOp::AddF32, {Selected().Negated(), 1.0f});
    }
}

// Both flags together give 2x - 1 in one instruction, so 0.75 becomes 0.5. Bias alone gives x -
// 0.5.
void ModifierLowering::BiasAndDouble() {
    if (Has(mod::kBias) && Has(mod::kTimesTwo)) {
        Apply(IrOp::MadLegacyF32, {Selected(), 2.0f, IrSrc(1.0f).Negated()});
    } else if (Has(mod::kBias)) {
        Apply(IrOp::AddF32, {Selected(), IrSrc(0.5f).Negated()});
    } else if (Has(mod::kTimesTwo)) {
        Apply(IrOp::MulLegacyF32, {Selected(), 2.0f});
    }
}

// The first select turns positive values into 1 and keeps the rest; the second keeps what is at
// least 0 and turns the rest into -1. So 0.2 gives 1, 0 stays 0, and -3 passes the first step and
// becomes -1 in the second.
void ModifierLowering::TakeSign() {
    if (Has(mod::kSign)) {
        Apply(IrOp::SelectGtF32, {Selected(), 1.0f, Selected()});
        Apply(IrOp::SelectGeF32, {Selected(), Selected(), IrSrc(1.0f).Negated()});
    }
}

void ModifierLowering::Divide() {
    const IlDivideBy divideBy = mod::kDivideBy.Get(token_.Modifier());
    if (divideBy == IlDivideBy::None || divideBy > IlDivideBy::W) {
        return;
    }
    // The enum value is both the index of the divisor's channel and the number of channels before
    // it, which are the ones divided. Dividing by Z gives 2: X and Y are divided, Z and W are
    // copied.
    const int divisor = ToUnderlying(divideBy);
    const ChannelFlags divided = ChannelFlags::FirstN(divisor);
    const IrReg result = b_.NewTemp();
    // W can hold the reciprocal for a while, since at most X, Y and Z are divided. The copy that
    // overwrites W must therefore come after the multiplication.
    b_.Emit(IrOp::RcpF32, result.W(), {Selected().At(divisor)});
    b_.Emit(IrOp::MulLegacyF32, result.Write(WriteMask(divided)), {Selected(), result.W()});
    b_.Mov(result.Write(WriteMask(~divided)), Selected());
    ContinueWith(result);
}

// The absolute value of an integer source is worked out before its negation: the modifier of a source record does
// nothing to an integer.
void ModifierLowering::IntegerAbs(unsigned srcIndex) {
    const IlInst& inst = t_.Inst();
    const bool narrow = inst.HasNarrowIntegerSrcs();
    if (token_.ModAbs() && (inst.IsIntegerSrc(srcIndex) || narrow)) {
        // The larger of x and 0 - x: for -5, max(-5, 5) = 5. The flag is then cleared, so that the
        // absolute value is not taken again after a negation.
        const IrReg negated = b_.NewTemp();
        b_.Emit(narrow ? IrOp::SubI16 : IrOp::SubI32, negated, {0, Selected()});
        Apply(narrow ? IrOp::MaxI16 : IrOp::MaxI32, {Selected(), negated});
        token_.ClearAbs();
    }
}

void ModifierLowering::Negate(unsigned srcIndex) {
    const IlInst& inst = t_.Inst();
    // The sign of a double is in its upper half.
    if (inst.IsDoubleSrc(srcIndex)) {
        // The flag of Y decides for the whole operand: if set, it is widened to all channels,
        // otherwise every negation is dropped.
        const uint32_t negates = token_.Negates(kChannelY) ? mod::kNegateAll : 0;
        token_.ClearNegates();
        token_.Modifier() |= negates;
    }
    const bool integer = inst.IsIntegerSrc(srcIndex) || inst.HasNarrowIntegerSrcs();
    // A source record can negate a float in all channels, so only a partial negation or one of an
    // integer needs instructions.
    if (!token_.AnyNegate() || (token_.NegatesAll() && !integer)) {
        return;
    }

    const IrReg result = b_.NewTemp();
    const IrSrc src = token_.ModAbs() ? Selected().Abs() : Selected();
    const IrDst negated = result.Write(WriteMask(ChannelFlags::Where([this](int c) { return token_.Negates(c); })));
    if (!token_.NegatesAll()) {
        b_.Mov(result, src);
    }
    if (integer) {
        // The bits of 0.0f are those of the integer 0, so this is 0 - x. An absolute value was
        // already worked out by IntegerAbs.
        b_.Emit(inst.HasNarrowIntegerSrcs() ? IrOp::SubI16 : IrOp::SubI32, negated, {0.0f, Selected()});
    } else {
        b_.Mov(negated, src.Negated());
        // The move has taken the absolute value before negating. Left on the token, it would undo
        // the negation.
        token_.ClearAbs();
    }
    token_.ClearNegates();
    ContinueWith(result);
}

void ModifierLowering::Clamp() {
    if (token_.ModClamp()) {
        // The remaining negation and absolute value go into the move, because they come before the
        // clamp: 1.5 negated clamps to 0, whereas negating afterwards would give -1.
        Apply(IrOp::Mov, {t_.SourceOf(token_)})->SetFlag(InstFlag::Saturate);
        token_.ClearNegates();
        token_.ClearAbs();
    }
}

}  // namespace

void LowerSrcModifiers(IlTranslator& translator, IlToken token, int index) {
    if (!token.HasModifier()) {
        return;
    }
    ModifierLowering lowering(translator, token);
    lowering.SelectConstants();
    lowering.Invert();
    lowering.BiasAndDouble();
    lowering.TakeSign();
    lowering.Divide();
    // The queries about the instruction's sources count from 0, hence the - 1.
    lowering.IntegerAbs(index - 1);
    lowering.Negate(index - 1);
    lowering.Clamp();
    token.Modifier() &= mod::kSelectMask | mod::kNegateAll | mod::kAbs.kMask | mod::kDataSize.kMask;
}

}  // namespace yub::sc

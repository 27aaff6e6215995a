// Queries that follow sources to their definitions.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/target.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Such a move passes the value on unchanged. Source modifiers are acceptable just when the caller
// collects them, or they would be lost with the move.
bool IsTransparentMove(const ScInst& inst, bool allowModifiers) {
    return inst.Is(IrOp::Mov) && !inst.Saturates() && inst.outShift == 0 && (allowModifiers || !inst.SrcHasModifier(1));
}

// The definition of a source, or what it copies when that can be read in its place.
ScInst* DefThroughCopies(const OperandRecord& src) {
    // The swizzle has to come out as it went in: the caller receives a definition without a
    // swizzle and could not tell that other channels are meant. Failing that, the source's own
    // definition stands.
    Swizzle swizzle = src.swizzle;
    ScInst* origin = src.def ? ScInst::SkipMovesWithSwizzle(src.def, swizzle) : nullptr;
    return origin && swizzle == src.swizzle && origin->WritesPlainRegister() ? origin : src.def;
}

// One channel of an instruction's result.
struct ResultChannel {
    // `inst` may be null and `channel` may be a selector that names no channel. FindWriter rules
    // out both, and has to succeed before the other methods are called.
    const ScInst* inst;
    int channel;

    // Steps back to the partial write that supplies the channel; false when there is none.
    bool FindWriter() {
        while (inst && channel < kNumChannels && !inst->writeMask.Writes(channel)) {
            inst = inst->GetTiedDef();
        }
        return inst && channel < kNumChannels;
    }
    ResultChannel Src(int index) const { return {inst->GetOperandDef(index), inst->GetSrcSwizzleComp(index, channel)}; }
    std::optional<uint32_t> Constant(int index) const {
        LiteralVec4 constant;
        // The vector is in the order of this instruction's channels, with the swizzle already
        // applied, so `channel` indexes it directly.
        if (!inst->GetSrcConstantVector(index, inst->writeMask, constant)) {
            return std::nullopt;
        }
        return constant.bits[channel];
    }
    // Compared in 64 bits: 0xFFFFFFFF counts as 4294967295 and not as -1, and no constant meets a
    // negative limit.
    bool ConstantAtMost(int index, int64_t limit) const {
        const auto constant = Constant(index);
        return constant && *constant <= limit;
    }
    // A shift reads only the low five bits of its amount: by 32 it shifts by 0.
    bool ShiftAtLeast(int index, int64_t limit) const {
        constexpr uint32_t kShiftAmountMask = 31;
        const auto constant = Constant(index);
        return constant && (*constant & kShiftAmountMask) >= limit;
    }
};

// A compute wave finds its thread and group ids in these registers; the wave of another stage holds its own inputs
// there, or nothing the hardware loads.
bool IsThreadIdRegister(const ScInst& inst) {
    const TargetRoot& target = inst.compiler->Target();
    return inst.compiler->Stage() == ShaderStage::Compute && inst.HasFlag(InstFlag::FixedRegister) &&
           (inst.DstNumber() == target.ThreadIdRegister(OperandKind::ThreadIdInGroup) ||
            inst.DstNumber() == target.ThreadIdRegister(OperandKind::GroupId));
}

bool FitsUnsigned(ResultChannel value, int bits);

// A shift or extract by an unknown amount is no larger than its value, but only a value that is not negative stays
// small under a logical shift or an unsigned extract. An arithmetic shift of a 24-bit value fits any width above that.
bool FitsSigned(ResultChannel value, int bits) {
    constexpr int kShiftedValueBits = 24;
    // False means that no rule below applies, not that the value is large. The width shrinks
    // through additions, so it can reach 0 here, where no signed value fits.
    if (bits <= 0 || !value.FindWriter()) {
        return false;
    }
    const ScInst& inst = *value.inst;
    const auto fits = [&](int src, int width) { return FitsSigned(value.Src(src), width); };
    const auto fitsAsPositive = [&](int src) { return FitsUnsigned(value.Src(src), bits - 1); };
    const uint32_t largest = LowMask(bits - 1);
    switch (inst.Opcode()) {
    case IrOp::Mov: return fits(1, bits);
    case IrOp::Literal: {
        // A negative number is tested through its complement. For 8 bits `largest` is 127, and
        // 0xFFFFFF80, which is -128, has the complement 0x7F and just fits.
        const uint32_t pattern = inst.LiteralBits(value.channel);
        return inst.IsLiteralChannel(value.channel) && (pattern <= largest || ~pattern <= largest);
    }
    case IrOp::SystemValue: return IsThreadIdRegister(inst);
    // One small constant that is not negative bounds the result, whatever the other source holds.
    case IrOp::And:
        return value.ConstantAtMost(1, largest) || value.ConstantAtMost(2, largest) || (fits(1, bits) && fits(2, bits));
    case IrOp::Or:
    case IrOp::Xor:
    case IrOp::MaxI32:
    case IrOp::MinI32: return fits(1, bits) && fits(2, bits);
    // A sum can need one bit more than its terms: two 7-bit values from -64 to 63 add up to
    // between -128 and 126, which 8 bits hold.
    case IrOp::AddI32: return fits(1, bits - 1) && fits(2, bits - 1);
    case IrOp::BitExtractI32: return value.ConstantAtMost(3, bits) || fits(1, bits);
    case IrOp::BitExtractU32: return value.ConstantAtMost(3, bits - 1) || fitsAsPositive(1);
    case IrOp::ShrI32: return value.ShiftAtLeast(2, 32 - bits) || fits(1, std::min(bits, kShiftedValueBits));
    // Needs one bit more than the arithmetic shift. For 8 bits, a shift by 25 leaves at most 127,
    // while one by 24 could leave 255, which is outside the signed range.
    case IrOp::ShrU32: return value.ShiftAtLeast(2, 33 - bits) || fitsAsPositive(1);
    // Source 1 is the condition and has no say in the size: the result is source 2 or source 3.
    case IrOp::SelectEqI32:
    case IrOp::SelectGtI32:
    case IrOp::SelectGeI32: return fits(2, bits) && fits(3, bits);
    default: return IsMaskCompareOp(inst.Opcode()) || IsInRange(inst.Opcode(), IrOp::SetEqF32, IrOp::SetNeF32);
    }
}

bool FitsUnsigned(ResultChannel value, int bits) {
    // Zero bits are allowed here, unlike in FitsSigned, and then a literal has to be 0.
    if (bits < 0 || !value.FindWriter()) {
        return false;
    }
    const ScInst& inst = *value.inst;
    const auto fits = [&](int src, int width) { return FitsUnsigned(value.Src(src), width); };
    const uint32_t largest = LowMask(bits);
    switch (inst.Opcode()) {
    case IrOp::Mov: return fits(1, bits);
    case IrOp::Literal: return inst.IsLiteralChannel(value.channel) && inst.LiteralBits(value.channel) <= largest;
    case IrOp::SystemValue: return IsThreadIdRegister(inst);
    case IrOp::And:
        return value.ConstantAtMost(1, largest) || value.ConstantAtMost(2, largest) || (fits(1, bits) && fits(2, bits));
    case IrOp::Or:
    case IrOp::Xor:
    case IrOp::MaxU32:
    case IrOp::MinU32: return fits(1, bits) && fits(2, bits);
    // For 8 bits both terms must fit 7, and 127 + 127 = 254 stays below 256.
    case IrOp::AddI32: return fits(1, bits - 1) && fits(2, bits - 1);
    case IrOp::BitExtractU32: return value.ConstantAtMost(3, bits) || fits(1, bits);
    case IrOp::ShrU32: return value.ShiftAtLeast(2, 32 - bits) || fits(1, bits);
    case IrOp::SelectEqI32:
    case IrOp::SelectGtI32:
    case IrOp::SelectGeI32: return fits(2, bits) && fits(3, bits);
    default: return false;
    }
}

// Computes a double; the conversions from doubles and the extractions of their parts do not.
bool IsDoubleOperation(const ScInst& inst) {
    return inst.opInfo->GetCategory() == OpCategory::Float64 &&
           !inst.Is(IrOp::FrexpF64, IrOp::CvtF64ToF32, IrOp::FrexpExponentF64, IrOp::CvtF64ToI32, IrOp::CvtF64ToU32,
                    IrOp::Reserved682, IrOp::Reserved683);
}

bool IsPreciseFloatOperation(const ScInst& inst) {
    return inst.compiler->RequiresIeeeFor(inst) && inst.HasOpFlag(OpFlag::FloatResult);
}

}  // namespace

// `swizzle` comes in as what the reader selects and goes out as what it has to select from the
// returned definition. Without `modifiers`, a move with source modifiers ends the walk; with it,
// they are gathered for the reader to apply. The result is null when the last move copies
// something without a definition.
ScInst* ScInst::SkipMovesWithSwizzle(ScInst* inst, Swizzle& swizzle, SrcModifiers* modifiers) {
    if (modifiers) {
        *modifiers = {};
    }
    // The move must write every channel that is read, or part of the value would come from the
    // definition it is tied to.
    while (inst && inst->writeMask.Written().Contains(SwizzleChannelsRead(swizzle)) &&
           IsTransparentMove(*inst, modifiers != nullptr)) {
        // Whatever lies under an absolute value has no effect on the sign.
        if (modifiers && !modifiers->abs) {
            // The walk runs from the outermost move inwards. A negating move over one that takes
            // the absolute value gives -|v|, and a negation found further in is ignored.
            modifiers->negate ^= inst->SrcNegate(1);
            modifiers->abs = inst->SrcAbs(1);
        }
        // A reader of x behind a move with the source swizzle yzwx now reads y. This has to happen
        // while `inst` is still the move.
        swizzle = SwizzleCompose(inst->GetSrcSwizzle(1), swizzle);
        inst = inst->GetOperandDef(1);
    }
    return inst;
}

// Take a write of x that is tied to a write of yz. A reader of y goes on to the tied write. A
// reader of xy stays at the first, because the nearest writer supplies x alone and no single one
// supplies both. `inst` must not be null.
ScInst* ScInst::ResolveReadDef(ScInst* inst, Swizzle& swizzle, SrcModifiers* modifiers) {
    const ChannelFlags read = SwizzleChannelsRead(swizzle);
    const auto supplied = [&](const ScInst* writer) { return read & WriteMaskToChannelFlags(writer->writeMask); };
    if (supplied(inst).Empty() && !inst->HasTiedSrc()) {
        return inst;
    }
    ScInst* writer = inst;
    while (writer && supplied(writer).Empty()) {
        writer = writer->GetTiedDef();
    }
    return SkipMovesWithSwizzle(writer && supplied(writer) == read ? writer : inst, swizzle, modifiers);
}

// Each instruction from the start to the match has to be an acceptable logarithm, since the check
// comes before the channel test. One partial write of another kind, a negated source or saturation
// ends the search with null.
ScInst* ScInst::FindSingleChannelDef(ScInst* inst, int channel) {
    for (; inst; inst = inst->GetTiedDef()) {
        const bool isLogarithm =
            inst->Is(IrOp::Log2ClampF32) || (inst->Is(IrOp::Log2F32) && !inst->compiler->RequiresIeeeFor(*inst));
        if (!isLogarithm || inst->SrcNegate(1) || inst->Saturates()) {
            return nullptr;
        }
        if (WriteMaskSingleChannel(inst->writeMask) == channel) {
            return inst;
        }
    }
    return nullptr;
}

// Steps over moves that are no longer linked and keeps `channel` in line with their swizzles. A
// linked instruction that writes the channel is the answer, even if it is a move itself; an
// unlinked one of another kind gives null.
ScInst* ScInst::FindDefThroughCopies(ScInst* inst, int& channel) {
    constexpr int kPreviousStateSrc = 3;
    while (inst && channel < kNumChannels) {
        if (!inst->writeMask.WritesResult(channel)) {
            // An indexed store takes the channels it does not write from the state before it,
            // which is source 3 and not a tied source.
            inst = inst->HasOpFlag(OpFlag::IndexedStore) ? inst->GetOperandDef(kPreviousStateSrc) : inst->GetTiedDef();
        } else if (inst->IsLinked()) {
            return inst;
        } else if (inst->HasOpFlag(OpFlag::Move)) {
            channel = inst->GetSrcSwizzleComp(1, channel);
            inst = inst->GetOperandDef(1);
        } else {
            break;
        }
    }
    return nullptr;
}

// Sources that copy one value count as one, and those without a definition or leading back to this
// instruction are passed over. Sources v, a plain move of v and the instruction itself therefore
// yield v. Null stands for no definition as well as for several.
ScInst* ScInst::UniqueSrcDef() const {
    ScInst* unique = nullptr;
    for (const OperandRecord& src : Srcs()) {
        ScInst* def = DefThroughCopies(src);
        if (!def || def == this) {
            continue;
        }
        if (unique && def != unique) {
            return nullptr;
        }
        unique = def;
    }
    return unique;
}

bool ScInst::FitsSignedBits(int channel, int bits) const {
    return FitsSigned({this, channel}, bits);
}

bool ScInst::FitsUnsignedBits(int channel, int bits) const {
    return FitsUnsigned({this, channel}, bits);
}

bool ScInst::SrcIsZeroConstant(int index) const {
    // A floating-point zero may have either sign, so the top bit is masked off and 0x80000000,
    // which is -0.0, passes. An integer comparison needs all 32 bits to be zero. The test relies
    // on the integer conditions standing from IntEqual on in the enumeration.
    const bool integer = Is(IrOp::IfCompare) && Payload().condition >= CompareCondition::IntEqual;
    const uint32_t significant = LowMask(integer ? 32 : 31);
    for (int c : writeMask.Written()) {
        ResultChannel value = ResultChannel{this, c}.Src(index);
        // Each channel is traced separately, because partial moves can take the channels from
        // different literals.
        while (value.inst && value.channel < kNumChannels && value.inst->HasOpFlag(OpFlag::Move)) {
            value = value.inst->writeMask.Writes(value.channel)
                        ? value.Src(1)
                        : ResultChannel{value.inst->GetTiedDef(), value.channel};
        }
        if (!value.inst || !value.inst->IsLiteralChannel(value.channel) ||
            (value.inst->LiteralBits(value.channel) & significant) != 0) {
            return false;
        }
    }
    return true;
}

// The test is one-sided: a precise `kept` can stand in for a `merged` that has no such demand, but
// not the other way round. When both are precise, they must also agree on whether they compute
// doubles.
bool ScInst::PrecisionCompatible(const ScInst* kept, const ScInst* merged) {
    return !IsPreciseFloatOperation(*merged) ||
           (IsPreciseFloatOperation(*kept) && IsDoubleOperation(*kept) == IsDoubleOperation(*merged));
}

}  // namespace yub::sc

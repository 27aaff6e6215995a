// Packed forms that the machine does not have, from packed 16-bit operations: the division by a reciprocal, the
// absolute values as the maximum of a value and its negation, and the byte forms on bytes moved into 16-bit lanes.
// An add, subtract, minimum or maximum works on bytes in the high byte of each lane, whose low byte is 0, so that a
// saturating 16-bit operation saturates the byte; a multiply works on bytes widened into the lanes and keeps the low
// byte of each product, held in the byte's range when the instruction clamps.

#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;

// Bytes 0 of the two sources into the high bytes of the two halves, zeros elsewhere.
constexpr uint32_t kBytesToHighBytes = 0x000c040c;
// The high byte of each of the four halves, the second source's first.
constexpr uint32_t kHighBytesOfHalves = 0x07050301;
// The low byte of each of the four halves, the second source's first.
constexpr uint32_t kLowBytesOfHalves = 0x06040200;

// Lane bounds of a clamped byte product, as the low and high half of a word: 127 and -128, or 255 and 0.
constexpr uint32_t kSignedByteBounds = 0xff80007f;
constexpr uint32_t kUnsignedByteBounds = 0x000000ff;

McValue ByteOf(const McInst& inst, uint32_t entry, McExtension how) {
    return inst.Src(entry).WithoutModifiers().Slice(0, 1, how);
}

McValue HalfOf(const McValue& value, uint32_t index, McExtension how) {
    return value.Slice(2 * index, 2, how);
}

McValue EmitPacked(McBuilder& b, McOp op, std::initializer_list<McValue> srcs) {
    return b.EmitInst(op, {McDst::Vector(4)}, srcs);
}

// Bytes j and j + 1 of an operand whose byte lanes start at source `first`, each in the high byte of a half.
McValue BytePairToHighBytes(McBuilder& b, const McInst& inst, uint32_t first) {
    constexpr McExtension kZero = McExtension::Zero;
    return b.Emit(VPermB32, ByteOf(inst, first, kZero), ByteOf(inst, first + 1, kZero), kBytesToHighBytes);
}

// Each half of `value` subtracted from 0.
McValue NegateHalves(McBuilder& b, const McValue& value) {
    constexpr McExtension kZero = McExtension::Zero;
    const McValue zero = McValue::Imm16(0);
    return EmitPacked(b, VPkSubI16, {zero, zero, HalfOf(value, 0, kZero), HalfOf(value, 1, kZero)});
}

McValue MaxWithNegation(McBuilder& b, const McValue& value, const McValue& negated) {
    constexpr McExtension kZero = McExtension::Zero;
    return EmitPacked(
        b, VPkMaxI16,
        {HalfOf(value, 0, kZero), HalfOf(value, 1, kZero), HalfOf(negated, 0, kZero), HalfOf(negated, 1, kZero)});
}

bool CloseWithPerm(McBuilder& b, McInst& inst, const McValue& high, const McValue& low, uint32_t selector) {
    return CloseWith(inst, *b.EmitInto(inst.GetDst(), VPermB32, {high, low, selector}));
}

bool ExpandPkMulBytes(McExpandVisitor& visitor, McInst& inst, bool isSigned) {
    const McExtension how = isSigned ? McExtension::Sign : McExtension::Zero;
    const McOp multiply = isSigned ? VPkMulLoI16 : VPkMulLoU16;
    McBuilder b = McBuilder::Before(&inst);
    const auto bytes = [&](uint32_t j) {
        return EmitPacked(
            b, multiply,
            {ByteOf(inst, j, how), ByteOf(inst, j + 1, how), ByteOf(inst, 4 + j, how), ByteOf(inst, 5 + j, how)});
    };
    McValue low = bytes(0);
    McValue high = bytes(2);
    if (inst.AsVectorAlu()->clamp) {
        const uint32_t bounds = isSigned ? kSignedByteBounds : kUnsignedByteBounds;
        const McValue limits =
            visitor.hwInfo.HasFeature(McFeature::SubDwordScalarSources) ? b.ScalarMove(bounds) : b.Move(bounds);
        const McOp median = isSigned ? VPkMed3I16 : VPkMed3U16;
        const auto clamp = [&](const McValue& products) {
            const McValue upper = HalfOf(limits, 0, how), lower = HalfOf(limits, 1, how);
            return EmitPacked(b, median,
                              {HalfOf(products, 0, how), HalfOf(products, 1, how), upper, upper, lower, lower});
        };
        low = clamp(low);
        high = clamp(high);
    }
    return CloseWithPerm(b, inst, high, low, kLowBytesOfHalves);
}

}  // namespace

bool ExpandPkDivF16(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue reciprocal = EmitPacked(b, VPkRcpF16, {inst.Src(2), inst.Src(3)});
    inst.SetOpcode(VPkMulF16);
    inst.AssignSrc(2, HalfOf(reciprocal, 0, McExtension::Zero));
    inst.AssignSrc(3, HalfOf(reciprocal, 1, McExtension::Zero));
    return false;
}

bool ExpandPkAbsI16(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue zero = McValue::Imm16(0);
    const McValue negated = EmitPacked(b, VPkSubI16, {zero, zero, inst.Src(0), inst.Src(1)});
    inst.SetOpcode(VPkMaxI16);
    inst.AssignSrc(2, HalfOf(negated, 0, McExtension::Zero));
    inst.AssignSrc(3, HalfOf(negated, 1, McExtension::Zero));
    return false;
}

bool ExpandPkAbsI8(McExpandVisitor&, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue low = BytePairToHighBytes(b, inst, 0);
    const McValue high = BytePairToHighBytes(b, inst, 2);
    const McValue lowNegated = NegateHalves(b, low);
    const McValue highNegated = NegateHalves(b, high);
    const McValue lowAbs = MaxWithNegation(b, low, lowNegated);
    const McValue highAbs = MaxWithNegation(b, high, highNegated);
    return CloseWithPerm(b, inst, highAbs, lowAbs, kHighBytesOfHalves);
}

bool ExpandPkByteOp(McExpandVisitor&, McInst& inst, McOp packed, bool copyClamp) {
    constexpr McExtension kZero = McExtension::Zero;
    McBuilder b = McBuilder::Before(&inst);
    const McValue aLow = BytePairToHighBytes(b, inst, 0);
    const McValue bLow = BytePairToHighBytes(b, inst, 4);
    const McValue aHigh = BytePairToHighBytes(b, inst, 2);
    const McValue bHigh = BytePairToHighBytes(b, inst, 6);
    const auto operate = [&](const McValue& x, const McValue& y) {
        const McValue result =
            EmitPacked(b, packed, {HalfOf(x, 0, kZero), HalfOf(x, 1, kZero), HalfOf(y, 0, kZero), HalfOf(y, 1, kZero)});
        if (copyClamp) {
            b.LastVop()->clamp = inst.AsVectorAlu()->clamp;
        }
        return result;
    };
    const McValue low = operate(aLow, bLow);
    const McValue high = operate(aHigh, bHigh);
    return CloseWithPerm(b, inst, high, low, kHighBytesOfHalves);
}

bool ExpandPkMulI8(McExpandVisitor& visitor, McInst& inst) {
    return ExpandPkMulBytes(visitor, inst, true);
}

bool ExpandPkMulU8(McExpandVisitor& visitor, McInst& inst) {
    return ExpandPkMulBytes(visitor, inst, false);
}

}  // namespace yub::sc

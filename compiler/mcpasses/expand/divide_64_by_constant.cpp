// 64-bit division by the immediates 0, 1 and powers of two, without control flow. Other divisors are declined, and
// the caller builds the general division.

#include <bit>

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

constexpr uint32_t kAllOnes = 0xffffffff;

bool IsPowerOfTwo(uint64_t c) {
    return std::has_single_bit(c);
}

uint32_t Log2(uint64_t c) {
    return static_cast<uint32_t>(std::countr_zero(c));
}

bool IsNegative(uint64_t c) {
    return (c >> 63) != 0;
}

// The instruction that `b` made last takes over the result, after a visit of its own where `revisit` asks.
bool CloseInto(McExpandVisitor& visitor, McInst& inst, McInst& closing, bool revisit) {
    if (revisit) {
        Revisit(visitor, closing);
    }
    return CloseWith(inst, closing);
}

}  // namespace

bool ExpandVDivU64ByConst(McExpandVisitor& visitor, McInst& inst, uint64_t c) {
    McBuilder b = McBuilder::Before(&inst);
    McOperand* result = inst.GetDst();
    if (c == 0) {
        const uint64_t high = inst.Row().dstType == McDataType::Signed ? 0x7fffffff : kAllOnes;
        return CloseWith(inst, *b.EmitInto(result, VMovB64, {McValue::Imm64(high << 32 | kAllOnes)}));
    }
    if (c == 1) {
        return CloseWith(inst, *b.EmitInto(result, VMovB64, {inst.Src(0)}));
    }
    if (!IsPowerOfTwo(c)) {
        return false;
    }
    return CloseInto(visitor, inst, *b.EmitInto(result, VLshrB64, {inst.Src(0), Log2(c)}), true);
}

bool ExpandSDivU64ByConst(McExpandVisitor&, McInst& inst, uint64_t c) {
    McBuilder b = McBuilder::Before(&inst);
    McOperand* result = inst.GetDst();
    if (c == 0) {
        return CloseWith(inst, *b.EmitInto(result, SMovB64, {McValue::Imm64(~uint64_t{0})}));
    }
    if (c == 1) {
        return CloseWith(inst, *b.EmitInto(result, SMovB64, {inst.Src(0)}));
    }
    if (!IsPowerOfTwo(c)) {
        return false;
    }
    return CloseWith(inst, *b.EmitInto(result, SLshrB64, {inst.Src(0), Log2(c)}));
}

bool ExpandDivI64ByConst(McExpandVisitor& visitor, McInst& inst, uint64_t c) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    if (c == 0) {
        const McValue negative = b.Compare(VCmpI64, Less, dividend, McValue::Imm64(0));
        const McValue hi = b.Select(negative, 0x80000000u, 0x7fffffffu);
        return CloseWithMerge(b, inst, b.Select(negative, 0u, kAllOnes), hi);
    }
    if (c == 1) {
        return CloseWith(inst, *b.EmitInto(inst.GetDst(), VMovB64, {dividend}));
    }
    if (IsNegative(c) || !IsPowerOfTwo(c)) {
        return false;
    }
    // A negative dividend is biased by c - 1 so that the arithmetic shift rounds toward zero.
    const McValue bias = McValue::Imm64(c - 1);
    const McCarried biasedLo = b.AddCarry(bias.Lo(), dividend.Lo());
    const McValue biasedHi = b.Emit(VAddcCoU32, bias.Hi(), dividend.Hi(), biasedLo.carry);
    const McValue negative = b.Compare(VCmpI64, Less, dividend, McValue::Imm64(0));
    const McValue lo = b.Select(negative, biasedLo.value, dividend.Lo());
    const McValue hi = b.Select(negative, biasedHi, dividend.Hi());
    const McValue rounded = b.MergeTo(McDst::Vector(8), {lo, hi});
    return CloseInto(visitor, inst, *b.EmitInto(inst.GetDst(), VAshrI64, {rounded, Log2(c)}), true);
}

bool ExpandSDivI64ByConst(McExpandVisitor&, McInst& inst, uint64_t c) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    const McValue dividendHi = dividend.Hi();
    if (c == 0) {
        const McValue hi = b.ScalarSelect(SCmpselI32, Less, dividendHi, 0, 0x80000000u, 0x7fffffffu);
        return CloseWithMerge(b, inst, b.ScalarSelect(SCmpselI32, Less, dividendHi, 0, 0, kAllOnes), hi);
    }
    if (c == 1) {
        return CloseWith(inst, *b.EmitInto(inst.GetDst(), SMovB64, {dividend}));
    }
    if (IsNegative(c) || !IsPowerOfTwo(c)) {
        return false;
    }
    const McValue biased = b.EmitTo(McDst::Scalar(8), SAddU64, McValue::Imm64(c - 1), dividend);
    const McValue lo = b.ScalarSelect(SCmpselI32, Less, dividendHi, 0, biased.Lo(), dividend.Lo());
    const McValue hi = b.ScalarSelect(SCmpselI32, Less, dividendHi, 0, biased.Hi(), dividendHi);
    const McValue rounded = b.MergeTo(McDst::Scalar(8), {lo, hi});
    return CloseWith(inst, *b.EmitInto(inst.GetDst(), SAshrI64, {rounded, Log2(c)}));
}

}  // namespace yub::sc

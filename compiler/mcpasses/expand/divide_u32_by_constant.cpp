// Vector 32-bit division and remainder by an immediate: special divisors become one instruction, powers of two
// shifts and masks, and other divisors a multiply-high by a multiplier chosen at compile time.

#include <bit>

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

bool IsPowerOfTwo(uint32_t c) {
    return std::has_single_bit(c);
}

// The quotient through the high half of the product with `multiplier`. With `addForm` the multiplier has 33 bits, of
// which the top one is added back as (n - h) / 2 + h.
bool EmitVDivU32MulHi(McInst& inst, uint64_t multiplier, bool addForm, uint32_t log2, uint32_t preShift,
                      uint32_t postShift) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    // Bit 32 of a 33-bit multiplier is dropped here; the add form makes up for it.
    const auto low = static_cast<uint32_t>(multiplier);
    if (addForm) {
        const McValue high = b.MulHiU32(dividend, low);
        // The quotient is (n + h) >> log2, but n + h can pass 32 bits. Halving n - h before adding
        // h cannot, and it uses up one bit of the shift, hence log2 - 1. For c = 7 the multiplier
        // is 0x124924925 and log2 is 3: n = 7 gives h = 1, rest = 6, sum = 3 + 1 = 4, and 4 >> 2 =
        // 1.
        const McValue rest = b.Emit(VSubCoU32, dividend, high);
        const McValue sum = b.AddU32(b.ShrRev(1, rest), high);
        RewriteInPlace(inst, VLshrrevB32, {log2 - 1, sum});
        return false;
    }
    const McValue shifted = preShift != 0 ? b.ShrRev(preShift, dividend) : dividend;
    if (postShift != 0) {
        const McValue high = b.MulHiU32(shifted, low);
        RewriteInPlace(inst, VLshrrevB32, {postShift, high});
        return false;
    }
    McInst* high = b.EmitInto(inst.GetDst(), VMulHiU32, {shifted, low});
    return CloseWith(inst, *high, false);
}

}  // namespace

bool ExpandVDivU32ByConst(McExpandVisitor& visitor, McInst& inst, uint32_t c) {
    // The signed maximum of -1 and -1 is all ones, the same result that a zero divisor in a
    // register gives.
    if (c == 0) {
        RewriteInPlace(inst, VMaxI32, {0xffffffffu, 0xffffffffu});
        return false;
    }
    // A divisor of 1 ends here as a shift by zero, so the multiplier below is only chosen for c of
    // 3 or more.
    if (IsPowerOfTwo(c)) {
        RewriteInPlace(inst, VLshrB32, {inst.Src(0), static_cast<uint32_t>(std::countr_zero(c))});
        Revisit(visitor, inst);
        return false;
    }
    DivMultiplier choice = ChooseDivMultiplier(c, 32);
    uint32_t preShift = 0;
    bool addForm = false;
    if (choice.multiplier > (uint64_t{1} << 32)) {
        if (c % 2 == 0) {
            // Dividing out the factors of two first leaves a multiplier that fits.
            preShift = CeilLog2(c & (0u - c));
            // The shifted dividend has only 32 - preShift significant bits, so less precision is
            // enough. For c = 14 the lowest set bit is 2, preShift is 1, and the choice is made
            // for 7 over 31-bit dividends.
            choice = ChooseDivMultiplier(c >> preShift, 32 - preShift);
        } else {
            addForm = true;
        }
    }
    return EmitVDivU32MulHi(inst, choice.multiplier, addForm, choice.log2, preShift, choice.postShift);
}

bool ExpandVModU32ByConst(McExpandVisitor& visitor, McInst& inst, uint32_t c) {
    McBuilder b = McBuilder::Before(&inst);
    if (c == 0 || c == 1) {
        return Close(b, inst, b.Move(c == 0 ? 0xffffffffu : 0u));
    }
    if (IsPowerOfTwo(c)) {
        RewriteInPlace(inst, VAndB32, {inst.Src(0), c - 1});
        return false;
    }
    // The remainder is n - (n / c) * c: for 23 and 7 the quotient is 3, the product 21 and the
    // result 2.
    McInst* quotient = b.Emit(VDivU32, inst.Src(0), inst.Src(1)).Def();
    const McValue product = b.MulLoU32(inst.Src(1), quotient);
    RewriteInPlace(inst, VSubCoU32, {inst.Src(0), product});
    // The quotient is expanded last, once the product reads it, because the expansion may rewrite
    // or close that instruction.
    ExpandVDivU32(visitor, *quotient);
    return false;
}

bool ExpandVDivI32ByConst(McExpandVisitor& visitor, McInst& inst, int32_t c) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    // This comes before the tests on c, so the fold also receives c = 0 and kIntMin / -1.
    if (inst.SrcIsImm(0)) {
        return Close(b, inst, b.Move(FoldDivI32(static_cast<int32_t>(inst.SrcImm(0)), c)));
    }
    if (c > 0 && IsPowerOfTwo(static_cast<uint32_t>(c))) {
        // A negative dividend is biased by c - 1 so that the arithmetic shift rounds toward zero.
        const McValue biased = b.AddU32(static_cast<uint32_t>(c - 1), dividend);
        // With c = 4, -7 is biased to -4 and shifts to -1, where -7 itself would shift to -2. A
        // dividend of 5 must stay unbiased, or 8 >> 2 would give 2.
        const McValue negative = b.CompareI32(Less, dividend, 0);
        const McValue rounded = b.Select(negative, biased, dividend);
        RewriteInPlace(inst, VAshrI32, {rounded, static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(c)))});
        Revisit(visitor, inst);
        return false;
    }
    if (c == 0) {
        const McValue negative = b.CompareI32(Less, dividend, 0);
        return Close(b, inst, b.Select(negative, kIntMin, kIntMax));
    }
    // Negating kIntMin wraps back to kIntMin, so that one dividend gets kIntMax instead.
    if (c == -1) {
        const McValue negated = b.Emit(VSubCoU32, 0, dividend);
        const McValue overflows = b.CompareI32(Equal, dividend, kIntMin);
        return Close(b, inst, b.Select(overflows, kIntMax, negated));
    }
    const McValue negative = b.CompareI32(Less, dividend, 0);
    const McValue magnitude = b.MaxI32(dividend, b.Emit(VSubCoU32, 0, dividend));
    // Negating as unsigned keeps c = kIntMin defined: its magnitude is 0x80000000.
    const uint32_t divisorMagnitude = c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
    // Both operands are unsigned magnitudes despite the signed opcode, and a dividend of kIntMin
    // stays 2^31. The direct call to the unsigned expansion below matters, since a signed one
    // would read that value as negative.
    McInst* inner = b.Emit(VDivI32, magnitude, divisorMagnitude).Def();
    const McValue negated = b.Emit(VSubCoU32, 0, inner);
    // The quotient is negative where exactly one of dividend and divisor is.
    Close(b, inst, c > 0 ? b.Select(negative, negated, inner) : b.Select(negative, inner, negated));
    ExpandVDivU32(visitor, *inner);
    return true;
}

bool ExpandVModI32ByConst(McExpandVisitor& visitor, McInst& inst, int32_t c) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    if (inst.SrcIsImm(0)) {
        return Close(b, inst, b.Move(FoldModI32(static_cast<int32_t>(inst.SrcImm(0)), c)));
    }
    const McValue negative = b.CompareI32(Less, dividend, 0);
    // As in the division, a zero divisor gives a limit chosen by the dividend's sign, and 0 % 0
    // gives kIntMax.
    if (c == 0) {
        return Close(b, inst, b.Select(negative, kIntMin, kIntMax));
    }
    const McValue magnitude = b.MaxI32(dividend, b.Emit(VSubCoU32, 0, dividend));
    const uint32_t divisorMagnitude = c < 0 ? 0u - static_cast<uint32_t>(c) : static_cast<uint32_t>(c);
    McInst* inner = b.Emit(VModI32, magnitude, divisorMagnitude).Def();
    const McValue negated = b.Emit(VSubCoU32, 0, inner);
    // Only the dividend decides the sign: -7 by 3 and -7 by -3 both take 7 % 3 = 1 and give -1.
    Close(b, inst, b.Select(negative, negated, inner));
    ExpandVModU32(visitor, *inner);
    return true;
}

}  // namespace yub::sc

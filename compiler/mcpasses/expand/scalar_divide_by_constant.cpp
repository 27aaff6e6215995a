// Scalar 32-bit unsigned division and remainder by an immediate, in straight-line code: the high half of the product
// with a multiplier chosen at compile time. Where the generation has no scalar multiply-high, the product is put
// together from 16-bit pieces.

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kTop15 = 0x7fff;
constexpr uint32_t kBit15 = 0x8000;
constexpr uint32_t kLowHalfField = 0x100000;  // Width 16 at offset 0, as s_bfe_u32 reads its field.

// PlanDivision fills this in, and both expansions read it. An add form never has a preShift; it
// shifts by log2 - 1 at the end and ignores postShift.
struct ScalarDivPlan {
    uint32_t multiplier = 0;  // The low 32 bits.
    bool addForm = false;     // The multiplier has a 33rd bit, which is added back as (n - h) / 2 + h.
    uint32_t log2 = 0;
    uint32_t preShift = 0;
    uint32_t postShift = 0;
};

// c must be neither 0 nor a power of two; ExpandScalarDivU32Const settles those before it asks for
// a plan.
ScalarDivPlan PlanDivision(uint32_t c) {
    DivMultiplier choice = ChooseDivMultiplier(c, 32);
    ScalarDivPlan plan{.log2 = choice.log2};
    if (choice.multiplier > (uint64_t{1} << 32)) {
        if (c % 2 != 0) {
            plan.addForm = true;
        } else {
            // c & -c isolates the lowest set bit, so preShift counts the trailing zeros: c = 14
            // gives 2, hence a shift of 1, and leaves 7. The shifted dividend has only 32 -
            // preShift bits, and for that narrower range the multiplier fits in 32 bits.
            plan.preShift = CeilLog2(c & (0u - c));
            choice = ChooseDivMultiplier(c >> plan.preShift, 32 - plan.preShift);
        }
    }
    plan.multiplier = static_cast<uint32_t>(choice.multiplier);
    plan.postShift = choice.postShift;
    return plan;
}

bool ExpandScalarDivU32MulHi(McInst& inst, const ScalarDivPlan& plan) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    if (plan.addForm) {
        // The 33rd bit makes the wanted sum n + h, which can carry out of 32 bits. As h is at most
        // n, (n - h) / 2 + h gives half of that sum without a carry or a borrow, and one shift
        // less remains. For c = 7, with multiplier 0x24924925 and log2 3, n = 100 gives h = 14,
        // then 86 / 2 + 14 = 57, and 57 >> 2 = 14.
        const McValue high = b.ScalarMulHi(dividend, plan.multiplier);
        const McValue rest = b.ScalarSubI32(dividend, high);
        const McValue sum = b.ScalarAddI32(b.ScalarShr(rest, 1), high);
        RewriteInPlace(inst, SLshrB32, {sum, plan.log2 - 1});
        return false;
    }
    const McValue shifted = plan.preShift != 0 ? b.ScalarShr(dividend, plan.preShift) : dividend;
    if (plan.postShift == 0) {
        return CloseWith(inst, *b.EmitInto(inst.GetDst(), SMulHiU32, {shifted, plan.multiplier}));
    }
    McInst* high = b.ScalarMulHi(shifted, plan.multiplier).Def();
    MoveDebugRecords(inst, *high);
    RewriteInPlace(inst, SLshrB32, {high, plan.postShift});
    return false;
}

// v * k, or the immediate 0 for k = 0.
McValue EmitScalarMulByConst(McBuilder& b, const McValue& v, uint32_t k) {
    if (k == 0) {
        return 0u;
    }
    if (k == 1) {
        return v;
    }
    if (std::has_single_bit(k)) {
        return b.ScalarShl(v, static_cast<uint32_t>(std::countr_zero(k)));
    }
    return b.ScalarMul(v, k);
}

// The high half of (sum + 2^15 * the halves whose multiplier pieces lost their bit 15) / 2^16.
McValue EmitMulHiTopBitFixup(McBuilder& b, const McValue& sum, uint32_t mH, uint32_t mL, const McValue& xL,
                             const McValue& xH) {
    // A lost bit 15 of mH leaves out xL * 2^15, and one of mL leaves out xH * 2^15.
    const bool highBit = (mH & kBit15) != 0;
    const bool lowBit = (mL & kBit15) != 0;
    if (!highBit && !lowBit) {
        return b.ScalarShr(sum, 16);
    }
    // Adding at a scale of 2^15 keeps the sum within 32 bits, and the last shift by 1 completes
    // the division by 2^16. For multiplier 0xaaaaaaab and x = 7, sum is 76458 and top is 2; both
    // bits are set, so 2 + 0 + 7 = 9, and 9 >> 1 = 4.
    const McValue top = b.ScalarShr(sum, 15);
    McValue added = top;
    if (highBit && lowBit) {
        added = b.ScalarAdd(b.ScalarAdd(top, xH), xL);
    } else {
        added = b.ScalarAdd(top, highBit ? xL : xH);
    }
    return b.ScalarShr(added, 1);
}

bool ExpandScalarDivU32Pieces(McInst& inst, const ScalarDivPlan& plan) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividend = inst.Src(0);
    const McValue x = !plan.addForm && plan.preShift != 0 ? b.ScalarShr(dividend, plan.preShift) : dividend;
    const uint32_t mL = plan.multiplier & 0xffff;
    const uint32_t mH = plan.multiplier >> 16;
    const McValue xL = b.ScalarBfeU32(x, b.ScalarMove(kLowHalfField));
    const McValue xH = b.ScalarShr(x, 16);
    const McValue lowLow = EmitScalarMulByConst(b, xL, mL);
    // Without bit 15 the two cross products cannot carry out of 32 bits.
    const McValue lowHigh = EmitScalarMulByConst(b, xL, mH & kTop15);
    const McValue highLow = EmitScalarMulByConst(b, xH, mL & kTop15);
    // The full mH is used here, since a product of two 16-bit values fits in 32 bits.
    const McValue highHigh = EmitScalarMulByConst(b, xH, mH);
    const McValue cross = b.ScalarAdd(lowHigh, highLow);
    // At most 0xfffe + 2 * 0xffff * 0x7fff = 0xfffe0000, so this sum cannot wrap either.
    const McValue middle = b.ScalarAdd(b.ScalarShr(lowLow, 16), cross);
    const McValue carried = EmitMulHiTopBitFixup(b, middle, mH, mL, xL, xH);
    if (plan.addForm) {
        const McValue high = b.ScalarAdd(carried, highHigh);
        const McValue rest = b.ScalarSubI32(dividend, high);
        const McValue sum = b.ScalarAddI32(b.ScalarShr(rest, 1), high);
        RewriteInPlace(inst, SLshrB32, {sum, plan.log2 - 1});
    } else if (plan.postShift != 0) {
        RewriteInPlace(inst, SLshrB32, {b.ScalarAdd(carried, highHigh), plan.postShift});
    } else {
        // With no shift left to do, the last addition itself becomes the result.
        RewriteInPlace(inst, SAddU32, {carried, highHigh});
    }
    return false;
}

}  // namespace

bool ExpandScalarDivU32Const(McExpandVisitor& visitor, McInst& inst, uint32_t c) {
    // The maximum of two equal immediates is a constant: a zero divisor gives all ones.
    if (c == 0) {
        RewriteInPlace(inst, SMaxI32, {0xffffffffu, 0xffffffffu});
        return false;
    }
    // This also takes c = 1, as a shift by 0.
    if (std::has_single_bit(c)) {
        RewriteInPlace(inst, SLshrB32, {inst.Src(0), static_cast<uint32_t>(std::countr_zero(c))});
        return false;
    }
    const ScalarDivPlan plan = PlanDivision(c);
    if (visitor.hwInfo.IsOpcodeAvailable(SMulHiU32)) {
        return ExpandScalarDivU32MulHi(inst, plan);
    }
    return ExpandScalarDivU32Pieces(inst, plan);
}

// The remainder is n - (n / c) * c, so Src(1) must be the immediate c: the inner division reads
// its divisor from there.
bool ExpandScalarModU32Const(McExpandVisitor& visitor, McInst& inst, uint32_t c) {
    if (c == 0) {
        RewriteInPlace(inst, SMaxI32, {0xffffffffu, 0xffffffffu});
        return false;
    }
    // For c = 1 the mask is 0, and so is the remainder.
    if (std::has_single_bit(c)) {
        RewriteInPlace(inst, SAndB32, {inst.Src(0), c - 1});
        return false;
    }
    McBuilder b = McBuilder::Before(&inst);
    McInst* quotient = b.Emit(SDivU32, inst.Src(0), inst.Src(1)).Def();
    const McValue product = b.ScalarMul(quotient, inst.Src(1));
    RewriteInPlace(inst, SSubU32, {inst.Src(0), product});
    // The division was put in before inst, where the walk has already passed, so it has to be
    // expanded here.
    ExpandScalarDivU32(visitor, *quotient);
    return false;
}

}  // namespace yub::sc

// 64-bit integer multiply, add and subtract from 32-bit halves. The product is taken modulo 2^64, which is the same
// for signed and unsigned operands; a constant factor first tries a move, a shift or fewer multiplies. The scalar
// unit has no high product, so its sequence builds the high word of the low product from 16-bit pieces.

#include <bit>

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;

// A merge whose high part is the constant 0.
bool HasZeroHighHalf(const McValue& value) {
    const McInst* def = value.Def();
    return def && def->Is(Merge) && def->NumSrcs() >= 2 && def->Src(1).IsImmediate(0);
}

bool CloseWithInst(McBuilder& b, McInst& inst, McOp opcode, std::initializer_list<McValue> srcs) {
    return CloseWith(inst, *b.EmitInto(inst.GetDst(), opcode, srcs));
}

}  // namespace

bool ExpandVMulU64ByConst(McExpandVisitor& visitor, McInst& inst, uint32_t lo, uint32_t hi) {
    const uint64_t factor = uint64_t{hi} << 32 | lo;
    McBuilder b = McBuilder::Before(&inst);
    const McValue x = inst.Src(0);
    if (factor == 0) {
        return CloseWithInst(b, inst, VMovB64, {McValue::Imm64(0)});
    }
    if (factor == 1) {
        return CloseWithInst(b, inst, VMovB64, {x});
    }
    if (std::has_single_bit(factor)) {
        McInst* shift = b.EmitInto(inst.GetDst(), VLshlB64, {x, static_cast<uint32_t>(std::countr_zero(factor))});
        CloseWith(inst, *shift);
        // The walk would not see it, and the generation may need the reversed form.
        Revisit(visitor, *shift);
        return true;
    }
    if (lo == 0) {
        const McValue high = b.MulLoU32(x.Lo(), hi);
        const McValue low = b.Move(0u);
        return CloseWithMerge(b, inst, low, high);
    }
    if (hi != 0) {
        return false;
    }
    const McValue factorLo = inst.Src(1).Lo();
    McValue high = b.MulHiU32(x.Lo(), factorLo);
    if (x.IsImmediate() || !HasZeroHighHalf(x)) {
        const McValue cross = b.MulLoU32(x.Hi(), factorLo);
        high = b.AddU32(cross, high);
    }
    const McValue low = b.MulLoU32(x.Lo(), factorLo);
    return CloseWithMerge(b, inst, low, high);
}

bool ExpandVMulU64(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        const uint64_t factor = inst.Src(1).bits;
        if (ExpandVMulU64ByConst(visitor, inst, static_cast<uint32_t>(factor), static_cast<uint32_t>(factor >> 32))) {
            return true;
        }
    }
    McBuilder b = McBuilder::Before(&inst);
    const McValue x = inst.Src(0), y = inst.Src(1);
    const McValue crossA = b.MulLoU32(x.Lo(), y.Hi());
    const McValue crossB = b.MulLoU32(x.Hi(), y.Lo());
    const McValue cross = b.AddU32(crossA, crossB);
    const McValue carried = b.MulHiU32(x.Lo(), y.Lo());
    const McValue high = b.AddU32(cross, carried);
    const McValue low = b.MulLoU32(x.Lo(), y.Lo());
    return CloseWithMerge(b, inst, low, high);
}

// The carry of the low half feeds the high half; a carry-out destination takes the carry of the whole.
bool ExpandVAddSubCoU64(McExpandVisitor&, McInst& inst) {
    const bool add = inst.Is(VAddCoU64);
    McBuilder b = McBuilder::Before(&inst);
    const McValue x = inst.Src(0), y = inst.Src(1);
    const McCarried low = add ? b.AddCarry(x.Lo(), y.Lo()) : b.SubBorrow(x.Lo(), y.Lo());
    McInst* highInst = b.EmitInst(add ? VAddcCoU32 : VSubbCoU32, {McDst::Vector()}, {x.Hi(), y.Hi(), low.carry});
    if (inst.NumDsts() > 1 && inst.GetDst(1)) {
        highInst->SetDstOperand(1, inst.GetDst(1));
    }
    return CloseWithMerge(b, inst, low.value, highInst);
}

bool ExpandSMulU64ByConst(McExpandVisitor&, McInst& inst, uint32_t lo, uint32_t hi) {
    const uint64_t factor = uint64_t{hi} << 32 | lo;
    McBuilder b = McBuilder::Before(&inst);
    const McValue x = inst.Src(0);
    if (factor == 0) {
        return CloseWithInst(b, inst, SMovB64, {McValue::Imm64(0)});
    }
    if (factor == 1) {
        return CloseWithInst(b, inst, SMovB64, {x});
    }
    if (std::has_single_bit(factor)) {
        return CloseWithInst(b, inst, SLshlB64, {x, static_cast<uint32_t>(std::countr_zero(factor))});
    }
    if (lo != 0) {
        return false;
    }
    const McValue high = b.ScalarMul(x.Lo(), hi);
    const McValue low = b.ScalarMove(0u);
    return CloseWithMerge(b, inst, low, high);
}

bool ExpandSMulU64(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        const uint64_t factor = inst.Src(1).bits;
        if (ExpandSMulU64ByConst(visitor, inst, static_cast<uint32_t>(factor), static_cast<uint32_t>(factor >> 32))) {
            return true;
        }
    }
    constexpr uint32_t kLowHalfField = 16u << 16;  // Width 16 from bit 0.
    McBuilder b = McBuilder::Before(&inst);
    const McValue x = inst.Src(0), y = inst.Src(1);
    const auto widen = [&](const McValue& word) { return b.MergeTo(McDst::Scalar(8), {word, 0u}); };

    const McValue crossA = b.ScalarMul(x.Lo(), y.Hi());
    const McValue crossB = b.ScalarMul(x.Hi(), y.Lo());
    const McValue cross = b.ScalarAddI32(crossA, crossB);
    const McValue xHigh = b.ScalarShr(x.Lo(), 16);
    const McValue xLow = b.ScalarBfeU32(x.Lo(), kLowHalfField);
    const McValue yHigh = b.ScalarShr(y.Lo(), 16);
    const McValue yLow = b.ScalarBfeU32(y.Lo(), kLowHalfField);
    const McValue lowLow = b.ScalarMul(xLow, yLow);
    const McValue lowLowTop = b.ScalarShr(lowLow, 16);
    const McValue lowHigh = b.ScalarMul(xLow, yHigh);
    const McValue highLow = b.ScalarMul(xHigh, yLow);
    // The two middle products can pass 32 bits together.
    const McValue lowHighWide = widen(lowHigh);
    const McValue highLowWide = widen(highLow);
    const McValue middle = b.Emit(SAddU64, lowHighWide, highLowWide);
    const McValue lowLowTopWide = widen(lowLowTop);
    const McValue middleSum = b.Emit(SAddU64, lowLowTopWide, middle);
    const McValue middleCarry = b.Emit(SLshrB64, middleSum, 16);
    const McValue highHigh = b.ScalarMul(xHigh, yHigh);
    const McValue carried = b.ScalarAdd(highHigh, middleCarry.Lo());
    const McValue high = b.ScalarAddI32(cross, carried);
    const McValue low = b.ScalarMul(x.Lo(), y.Lo());
    return CloseWithMerge(b, inst, low, high);
}

}  // namespace yub::sc

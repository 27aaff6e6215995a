// Signed 64-bit division and remainder: the unsigned expansion divides the absolute values through an inner
// instruction that keeps the signed opcode, which makes a zero divisor give the largest signed value; lane-wise selects
// then give the result its sign. The scalar divisions first try the constant forms and otherwise take these.

#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

// |x| of source i, where |INT64_MIN| stays 2^63.
McValue EmitAbs64(McBuilder& b, const McInst& inst, uint32_t i) {
    const McValue x = inst.Src(i);
    const McCarried negatedLo = b.SubBorrow(0, x.Lo());
    const McValue negatedHi = b.Emit(VSubbCoU32, 0, x.Hi(), negatedLo.carry);
    const McValue negative = b.Compare(VCmpI64, Less, x, McValue::Imm64(0));
    const McValue lo = b.Select(negative, negatedLo.value, x.Lo());
    const McValue hi = b.Select(negative, negatedHi, x.Hi());
    return b.MergeTo(McDst::Vector(8), {lo, hi});
}

// -r where the mask holds; the low word of a negated zero-divisor value stays 0.
struct Signed {
    McValue lo;
    McValue hi;
};

Signed ApplySign(McBuilder& b, const McValue& negative, const McValue& divisorZero, const McValue& magnitude) {
    const McCarried negatedLo = b.SubBorrow(0, magnitude.Lo());
    const McValue negatedHi = b.Emit(VSubbCoU32, 0, magnitude.Hi(), negatedLo.carry);
    const McValue lowOrZero = b.Select(divisorZero, 0, negatedLo.value);
    const McValue lo = b.Select(negative, lowOrZero, magnitude.Lo());
    return {lo, b.Select(negative, negatedHi, magnitude.Hi())};
}

}  // namespace

bool ExpandDivI64(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1) && ExpandDivI64ByConst(visitor, inst, inst.SrcImm64(1))) {
        return true;
    }
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividendAbs = EmitAbs64(b, inst, 0);
    const McValue divisorAbs = EmitAbs64(b, inst, 1);
    McInst* inner = b.EmitTo(McDst::Vector(8), VDivI64, dividendAbs, divisorAbs).Def();
    const McValue signs = b.Xor(inst.Src(0).Hi(), inst.Src(1).Hi());
    const McValue negative = b.CompareI32(Less, signs, 0);
    const McValue divisorZero = b.Compare(VCmpI64, Equal, inst.Src(1), McValue::Imm64(0));
    const Signed result = ApplySign(b, negative, divisorZero, McValue(inner));
    if (inst.GetDst()->IsScalarKind()) {
        const McValue lo = b.ReadFirstLane(result.lo);
        CloseWithMerge(b, inst, lo, b.ReadFirstLane(result.hi));
    } else {
        CloseWithMerge(b, inst, result.lo, result.hi);
    }
    return ExpandDivU64(visitor, *inner);
}

bool ExpandVModI64(McExpandVisitor& visitor, McInst& inst) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue dividendAbs = EmitAbs64(b, inst, 0);
    const McValue divisorAbs = EmitAbs64(b, inst, 1);
    McInst* inner = b.EmitTo(McDst::Vector(8), VModI64, dividendAbs, divisorAbs).Def();
    // The remainder takes the sign of the dividend.
    const McValue negative = b.CompareI32(Less, inst.Src(0).Hi(), 0);
    const McValue divisorZero = b.Compare(VCmpI64, Equal, inst.Src(1), McValue::Imm64(0));
    const Signed result = ApplySign(b, negative, divisorZero, McValue(inner));
    CloseWithMerge(b, inst, result.lo, result.hi);
    return ExpandVModU64(visitor, *inner);
}

bool ExpandSDivU64(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1) && ExpandSDivU64ByConst(visitor, inst, inst.SrcImm64(1))) {
        return true;
    }
    return ExpandDivU64(visitor, inst);
}

bool ExpandSDivI64(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1) && ExpandSDivI64ByConst(visitor, inst, inst.SrcImm64(1))) {
        return true;
    }
    return ExpandDivI64(visitor, inst);
}

}  // namespace yub::sc

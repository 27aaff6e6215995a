// Whether a 32-bit value certainly fits n bits, signed or unsigned, judged from the instruction that defines it.
// Shift amounts count modulo 32, as the shifts take them; constants by their low 32 bits.

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Deeper chains are judged as not fitting, which is always safe.
constexpr uint32_t kMaxDepth = 16;

bool FitsSigned(const McOperand* operand, uint32_t n, uint32_t depth);
bool FitsUnsigned(const McOperand* operand, uint32_t n, uint32_t depth);

bool ResultFitsSigned(const McInst& inst, uint32_t n, uint32_t depth);
bool ResultFitsUnsigned(const McInst& inst, uint32_t n, uint32_t depth);

bool ImmFitsSigned(uint32_t value, uint32_t n) {
    const int32_t v = static_cast<int32_t>(value);
    const int64_t limit = int64_t{1} << (n - 1);
    return v >= -limit && v < limit;
}

bool ImmFitsUnsigned(uint32_t value, uint32_t n) {
    return (uint64_t{value} >> n) == 0;
}

bool FitsSigned(const McOperand* operand, uint32_t n, uint32_t depth) {
    if (n >= 32) {
        return true;
    }
    if (n == 0 || !operand) {
        return false;
    }
    if (operand->IsImmediate()) {
        return ImmFitsSigned(static_cast<uint32_t>(operand->bits), n);
    }
    return !operand->IsImmediateKind() && operand->def && depth < kMaxDepth &&
           ResultFitsSigned(*operand->def, n, depth + 1);
}

bool FitsUnsigned(const McOperand* operand, uint32_t n, uint32_t depth) {
    if (n >= 32) {
        return true;
    }
    if (!operand) {
        return false;
    }
    if (operand->IsImmediate()) {
        return ImmFitsUnsigned(static_cast<uint32_t>(operand->bits), n);
    }
    return !operand->IsImmediateKind() && operand->def && depth < kMaxDepth &&
           ResultFitsUnsigned(*operand->def, n, depth + 1);
}

// A source of the instruction, read whole and without modifiers; null for any other reading.
const McOperand* Plain(const McInst& inst, uint32_t i) {
    const McOperand* operand = inst.GetSrc(i);
    if (!operand || inst.SrcNegated(i) || inst.SrcAbs(i) || inst.GetSrcByteOffset(i) != 0 ||
        inst.GetSrcAccessSize(i) != 4) {
        return nullptr;
    }
    return operand;
}

// The shift amount of a source that is a constant, modulo 32; -1 for one that is not.
int32_t Amount(const McInst& inst, uint32_t i) {
    return inst.SrcIsImm(i) ? static_cast<int32_t>(inst.SrcImm(i) & 31) : -1;
}

bool ResultFitsSigned(const McInst& inst, uint32_t n, uint32_t depth) {
    using enum McOp;
    const auto s = [&](uint32_t i, uint32_t bits) { return FitsSigned(Plain(inst, i), bits, depth); };
    const auto u = [&](uint32_t i, uint32_t bits) { return FitsUnsigned(Plain(inst, i), bits, depth); };
    if (n >= 32) {
        return true;
    }
    if (inst.NumDsts() != 1 || (inst.AsVectorAlu() && inst.AsVectorAlu()->HasOutputModifiers())) {
        return false;
    }
    switch (inst.Opcode()) {
    case DsReadI16: return n >= 16;
    case DsReadI8: return n >= 8;
    case DsReadU16: return n >= 17;
    case DsReadU8: return n >= 9;
    case SAddI32:
    case VAddU32: return s(0, n - 1) && s(1, n - 1);
    // Both in range, or one a non-negative value that masks the other into range.
    case SAndB32:
    case VAndB32: return (s(0, n) && s(1, n)) || u(0, n - 1) || u(1, n - 1);
    case SOrB32:
    case VOrB32:
    case SXorB32:
    case VXorB32:
    case SMaxI32:
    case VMaxI32:
    case SMinI32:
    case VMinI32: return s(0, n) && s(1, n);
    case SMaxU32:
    case VMaxU32:
    case SMinU32:
    case VMinU32: return u(0, n - 1) && u(1, n - 1);
    case VCndmaskB32: return s(1, n) && s(2, n);
    case SMovB32:
    case VMovB32: return s(0, n);
    case SAshrI32:
    case VAshrI32: return Amount(inst, 1) >= 0 ? s(0, n + Amount(inst, 1)) : s(0, n);
    case VAshrrevI32: return Amount(inst, 0) >= 0 ? s(1, n + Amount(inst, 0)) : s(1, n);
    // A logical shift right by k leaves 32 - k bits, and a non-negative value.
    case SLshrB32:
    case VLshrB32: {
        const int32_t k = Amount(inst, 1);
        return k > 0 ? 32u - k <= n - 1 || u(0, n - 1 + k) : u(0, n - 1);
    }
    case VLshrrevB32: {
        const int32_t k = Amount(inst, 0);
        return k > 0 ? 32u - k <= n - 1 || u(1, n - 1 + k) : u(1, n - 1);
    }
    // A signed field wider than n of a value that fits is not judged from the value: where offset and width pass
    // bit 31, the field takes no sign from it.
    case VBfeI32: return Amount(inst, 2) >= 0 && static_cast<uint32_t>(Amount(inst, 2)) <= n;
    // An unsigned field is never more than the value shifted down.
    case VBfeU32: return (Amount(inst, 2) >= 0 && static_cast<uint32_t>(Amount(inst, 2)) <= n - 1) || u(0, n - 1);
    default: return false;
    }
}

bool ResultFitsUnsigned(const McInst& inst, uint32_t n, uint32_t depth) {
    using enum McOp;
    const auto u = [&](uint32_t i, uint32_t bits) { return FitsUnsigned(Plain(inst, i), bits, depth); };
    if (n >= 32) {
        return true;
    }
    if (inst.NumDsts() != 1 || (inst.AsVectorAlu() && inst.AsVectorAlu()->HasOutputModifiers())) {
        return false;
    }
    switch (inst.Opcode()) {
    case DsReadI16:
    case DsReadI8: return false;
    case DsReadU16: return n >= 16;
    case DsReadU8: return n >= 8;
    case SAddI32:
    case VAddU32: return n >= 1 && u(0, n - 1) && u(1, n - 1);
    case SAndB32:
    case VAndB32: return u(0, n) || u(1, n);
    case SOrB32:
    case VOrB32:
    case SXorB32:
    case VXorB32:
    case SMaxI32:
    case VMaxI32:
    case SMinI32:
    case VMinI32:
    case SMaxU32:
    case VMaxU32:
    case SMinU32:
    case VMinU32: return u(0, n) && u(1, n);
    case VCndmaskB32: return u(1, n) && u(2, n);
    case SMovB32:
    case VMovB32: return u(0, n);
    // A non-negative value shifted right; a negative one keeps its high bits set.
    case SAshrI32:
    case VAshrI32: return u(0, std::min<uint32_t>(n + std::max(Amount(inst, 1), 0), 31));
    case VAshrrevI32: return u(1, std::min<uint32_t>(n + std::max(Amount(inst, 0), 0), 31));
    case SLshrB32:
    case VLshrB32: {
        const int32_t k = Amount(inst, 1);
        return k > 0 ? 32u - k <= n || u(0, n + k) : u(0, n);
    }
    case VLshrrevB32: {
        const int32_t k = Amount(inst, 0);
        return k > 0 ? 32u - k <= n || u(1, n + k) : u(1, n);
    }
    // A signed field wider than n of a value below 2^n takes a zero sign.
    case VBfeI32: return Amount(inst, 2) >= static_cast<int32_t>(n + 1) && u(0, n);
    case VBfeU32: return (Amount(inst, 2) >= 0 && static_cast<uint32_t>(Amount(inst, 2)) <= n) || u(0, n);
    default: return false;
    }
}

}  // namespace

bool OperandFitsSigned(const McOperand* operand, uint32_t n) {
    return FitsSigned(operand, n, 0);
}

bool OperandFitsUnsigned(const McOperand* operand, uint32_t n) {
    return FitsUnsigned(operand, n, 0);
}

bool InstResultFitsSigned(const McInst& inst, uint32_t n) {
    return ResultFitsSigned(inst, n, 0);
}

bool InstResultFitsUnsigned(const McInst& inst, uint32_t n) {
    return ResultFitsUnsigned(inst, n, 0);
}

}  // namespace yub::sc

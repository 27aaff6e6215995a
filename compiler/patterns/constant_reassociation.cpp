#include "compiler/patterns/constant_reassociation.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The constant of the add (source node 0) and that of the root (source node 1).
uint64_t AddConstant(const PatternMatch& match) {
    return match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1));
}

uint64_t RootConstant(const PatternMatch& match) {
    return match.SrcInst(1)->SrcImm64(match.MapOperand(1, 1));
}

// The low n bits, extended as the narrow multiplies read their operands.
uint32_t SignExtend(uint32_t value, uint32_t n) {
    const uint32_t shift = 32 - n;
    return static_cast<uint32_t>(static_cast<int32_t>(value << shift) >> shift);
}

uint32_t ZeroExtend(uint32_t value, uint32_t n) {
    return value & ((uint32_t{1} << n) - 1);
}

bool IsScalarReg(McOperandKind kind) {
    return kind == McOperandKind::VirtualScalar || kind == McOperandKind::ScalarReg;
}

uint32_t MultiplyWidth(const McInst& multiply) {
    return multiply.Is(McOp::VMulI32I24, McOp::VMulU32U24) ? 24 : 16;
}

}  // namespace

bool CheckHighMaskAdd(PatternMatch& match) {
    const uint32_t low = ~static_cast<uint32_t>(RootConstant(match));
    return (low & (low + 1)) == 0 && (static_cast<uint32_t>(AddConstant(match)) & low) == 0;
}

void ApplyShlAddConst(PatternMatch& match) {
    const uint32_t k1 = static_cast<uint32_t>(AddConstant(match));
    match.DstInst(1)->SetSrcImm(1, k1 << (RootConstant(match) & 31));
}

void ApplyShlAddConst64(PatternMatch& match) {
    match.DstInst(1)->SetSrcImm64(1, AddConstant(match) << (RootConstant(match) & 63));
}

bool CheckZextAddNoWrap(PatternMatch& match) {
    // The new 64-bit add takes over the extension's result, which must be of its unit.
    const McOperand* result = match.SrcInst(1)->GetDst(0);
    const bool wantsScalar = match.pattern->dst.back()->inst->IsScalarUnit();
    if (!result || (IsScalarReg(result->kind) != wantsScalar)) {
        return false;
    }
    const McInst& add = *match.SrcInst(0);
    const McOperand* a = add.GetSrc(match.MapOperand(0, 0));
    const bool small = a->IsImmediate() ? (static_cast<uint32_t>(a->bits) >> 31) == 0 : OperandFitsUnsigned(a, 31);
    return small && static_cast<uint32_t>(AddConstant(match)) < 0x80000000u;
}

void ApplyZextAddConst(PatternMatch& match) {
    // A 32-bit add reads the low half of its constant.
    match.DstInst(1)->SetSrcImm64(1, static_cast<uint32_t>(AddConstant(match)));
}

void ApplyMulAddConst(PatternMatch& match) {
    const uint32_t product = static_cast<uint32_t>(AddConstant(match)) * static_cast<uint32_t>(RootConstant(match));
    match.DstInst(1)->SetSrcImm(1, product);
}

bool CheckMulAddFits(PatternMatch& match) {
    // The narrow multiply reads the low bits of a + K1: the rewrite holds where a and the sum both fit them.
    const McInst& add = *match.SrcInst(0);
    const McInst& multiply = *match.SrcInst(1);
    const uint32_t n = MultiplyWidth(multiply);
    const McOperand* a = add.GetSrc(match.MapOperand(0, 0));
    const bool isSigned = multiply.Is(McOp::VMulI32I24, McOp::VMulI32I16);
    return isSigned ? OperandFitsSigned(a, n) && InstResultFitsSigned(add, n)
                    : OperandFitsUnsigned(a, n) && InstResultFitsUnsigned(add, n);
}

void ApplyMulAddConstSigned(PatternMatch& match) {
    const uint32_t k2 = SignExtend(static_cast<uint32_t>(RootConstant(match)), MultiplyWidth(*match.SrcInst(1)));
    match.DstInst(1)->SetSrcImm(1, static_cast<uint32_t>(AddConstant(match)) * k2);
}

void ApplyMulAddConstUnsigned(PatternMatch& match) {
    const uint32_t k2 = ZeroExtend(static_cast<uint32_t>(RootConstant(match)), MultiplyWidth(*match.SrcInst(1)));
    match.DstInst(1)->SetSrcImm(1, static_cast<uint32_t>(AddConstant(match)) * k2);
}

}  // namespace yub::sc

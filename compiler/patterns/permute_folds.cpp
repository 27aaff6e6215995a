/*
 * Composes nested byte permutes into one and recognises permutes and packs that reproduce a whole
 * dword. The checks refuse selector bytes that cannot be renumbered; the applies then look up the
 * outer selector's bytes in the inner selectors, or exchange the two sources' ranges, and store
 * the result as the target's selector.
 */
#include "compiler/patterns/permute_folds.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Selector bytes: 0-3 take a byte of the second source, 4-7 one of the first, 12 the byte 0x00.
constexpr uint32_t kZeroByte = 12;

uint32_t Selector(const PatternMatch& match, uint32_t node) {
    return match.SrcInst(node)->SrcImm(2);
}

uint32_t Byte(uint32_t value, uint32_t i) {
    return (value >> (8 * i)) & 0xFF;
}

// A byte that names a byte of a source, or the zero byte.
bool IsPlainByte(uint32_t b) {
    return b < 8 || b == kZeroByte;
}

bool AllPlain(uint32_t selector) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (!IsPlainByte(Byte(selector, i))) {
            return false;
        }
    }
    return true;
}

void SetSelector(PatternMatch& match, const uint32_t (&bytes)[4]) {
    uint32_t selector = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        selector |= bytes[i] << (8 * i);
    }
    match.DstInst(0)->SetSrcImm(2, selector);
}

// Whether the instruction's sources i and j read one register, j at `distance` bytes past i.
bool ReadsOneRegisterAt(const McInst& inst, uint32_t i, uint32_t j, uint32_t distance) {
    // Operands are compared by address; a missing one or an immediate does not match.
    const McOperand* operand = inst.GetSrc(i);
    return operand && !operand->IsImmediateKind() && operand == inst.GetSrc(j) &&
           inst.GetSrcByteOffset(j) == inst.GetSrcByteOffset(i) + distance;
}

}  // namespace

bool ComposedPermCheck(PatternMatch& match) {
    const uint32_t inner = Selector(match, 0), outer = Selector(match, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = Byte(outer, i);
        if (v < 4 || v == kZeroByte) {
            continue;
        }
        // Inner bytes are tested just where the outer selector reads them, so an unread sign byte
        // does not block the fold.
        if (v >= 8 || !IsPlainByte(Byte(inner, v - 4))) {
            return false;
        }
    }
    return true;
}

void ComposedPermApply(PatternMatch& match) {
    const uint32_t inner = Selector(match, 0), outer = Selector(match, 1);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = Byte(outer, i);
        // Bytes 0 to 3 of either selector end up naming the new second source, so the fold relies
        // on both permutes sharing that operand. Inner 0x0C0C0605 under outer 0x01000504 gives
        // 0x01000605.
        bytes[i] = v < 4 || v == kZeroByte ? v : Byte(inner, v - 4);
    }
    SetSelector(match, bytes);
}

bool AdjacentDwordsPermCheck(PatternMatch& match) {
    return ReadsOneRegisterAt(*match.SrcInst(0), 0, 1, 4) && AllPlain(Selector(match, 0));
}

void AdjacentDwordsPermApply(PatternMatch& match) {
    const uint32_t s = Selector(match, 0);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = Byte(s, i);
        // After the exchange 0 to 3 name the lower dword and 4 to 7 the upper one: 0x07060100
        // becomes 0x03020504.
        bytes[i] = v < 4 ? v + 4 : v <= 7 ? v - 4 : v;
    }
    SetSelector(match, bytes);
}

bool TwoComposedPermsCheck(PatternMatch& match) {
    // Stricter than ComposedPermCheck: a byte that is not plain refuses the fold even if the outer
    // selector does not read it.
    return AllPlain(Selector(match, 0)) && AllPlain(Selector(match, 1)) && AllPlain(Selector(match, 2));
}

void TwoComposedPermsApply(PatternMatch& match) {
    const uint32_t first = Selector(match, 0), second = Selector(match, 1), outer = Selector(match, 2);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = Byte(outer, i);
        // Node 0 feeds the outer permute's first source and node 1 its second. Their bytes are
        // copied unchanged, so both must read the same operands in the same order.
        bytes[i] = v < 4 ? Byte(second, v) : v <= 7 ? Byte(first, v - 4) : v;
    }
    SetSelector(match, bytes);
}

bool WholeDwordPermCheck(PatternMatch& match) {
    const uint32_t s = Selector(match, 0);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t v = Byte(s, i);
        // A byte has to keep its position but may come from either source: 0x07020104 passes,
        // 0x07060404 does not. The sources are not compared here, and a mixed selector is a copy
        // only if they hold the same value.
        if (v != i && v != i + 4) {
            return false;
        }
    }
    return true;
}

bool WholeDwordPackCheck(PatternMatch& match) {
    const McInst& pack = *match.SrcInst(0);
    const McVopInst* vop = pack.AsVectorAlu();
    const uint32_t low = pack.GetSrcByteOffset(0), high = pack.GetSrcByteOffset(1);
    // The low half must start a dword: offsets 4 and 6 pass, while 2 and 4 straddle two dwords and
    // fail. Mask bits 0 and 1 are the modifiers of the two sources.
    return ReadsOneRegisterAt(pack, 0, 1, 2) && low % 4 == 0 && high % 4 == 2 && pack.GetSrcAccessSize(0) >= 2 &&
           pack.GetSrcAccessSize(1) >= 2 && (!vop || ((vop->negMask | vop->absMask) & 0x3) == 0);
}

}  // namespace yub::sc

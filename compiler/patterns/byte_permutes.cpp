#include "compiler/patterns/byte_permutes.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Selector bytes of a byte permute: 0-3 take a byte of its second source, 4-7 one of its first, 8-11 a byte made
// from byte 1 or 3 of the second (8, 9) or first (10, 11) source, 12 the byte 0x00.
constexpr uint32_t kZeroByte = 12;

uint32_t Const(const PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm(match.MapOperand(node, k));
}

uint32_t Byte(uint32_t value, uint32_t i) {
    return (value >> (8 * i)) & 0xFF;
}

// Whether the shift moves whole bytes, and by how many.
bool WholeByteShift(uint32_t amount) {
    return amount < 32 && amount % 8 == 0;
}

bool AllBytes(uint32_t value, bool (*test)(uint32_t)) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (!test(Byte(value, i))) {
            return false;
        }
    }
    return true;
}

bool IsByteMask(uint32_t mask) {
    return AllBytes(mask, [](uint32_t b) { return b == 0x00 || b == 0xFF; });
}

bool NoSignBytes(uint32_t selector) {
    return AllBytes(selector, [](uint32_t b) { return b < 8 || b > 11; });
}

// Whether source i of the instruction matched by node p and source k of that of node q read the same value, so
// that the new permute can take both from its second source.
bool SameSourceRead(const PatternMatch& match, uint32_t p, uint32_t i, uint32_t q, uint32_t k) {
    const McInst& a = *match.SrcInst(p);
    const McInst& b = *match.SrcInst(q);
    const uint32_t x = match.MapOperand(p, i), y = match.MapOperand(q, k);
    const McOperand* operand = a.GetSrc(x);
    return operand && !operand->IsImmediateKind() && operand == b.GetSrc(y) &&
           a.GetSrcAccessSize(x) == b.GetSrcAccessSize(y) && a.GetSrcByteOffset(x) == b.GetSrcByteOffset(y) &&
           a.SrcPartialReadKind(x) == b.SrcPartialReadKind(y);
}

void SetSelector(PatternMatch& match, const uint32_t (&bytes)[4]) {
    uint32_t selector = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        selector |= bytes[i] << (8 * i);
    }
    match.DstInst(0)->SetSrcImm(2, selector);
}

// A byte of a shuffle of one value, as a selector of the new permute that reads that value as its first source
// (`first`) or as its second.
uint32_t ShuffledByte(uint32_t y, bool first) {
    if (first) {
        return y < 4 ? y + 4 : y;
    }
    return y >= 4 && y < 8 ? y - 4 : y;
}

// The byte mask of a value shifted left and then logically right by whole bytes.
uint32_t ShiftedBytes(uint32_t left, uint32_t right) {
    return (0xFFFFFFFFu << left) >> right;
}

// The selector that keeps the bytes of a permute's second source in place, moved as the shift chain moves them.
uint32_t ShiftedSelector(uint32_t left, uint32_t right) {
    return (0x03020100u << left) >> right;
}

constexpr uint32_t kZeroSelectors = 0x0C0C0C0C;
constexpr uint32_t kFirstSourceOffset = 0x04040404;

// A shift chain's amounts: nodes `left` and `right`, their source 1.
bool WholeByteChain(const PatternMatch& match, uint32_t left, uint32_t right) {
    return WholeByteShift(Const(match, left, 1)) && WholeByteShift(Const(match, right, 1));
}

bool BothScalar(const PatternMatch& match, uint32_t p, uint32_t i, uint32_t q, uint32_t k) {
    const McOperand* a = match.SrcInst(p)->GetSrc(match.MapOperand(p, i));
    const McOperand* b = match.SrcInst(q)->GetSrc(match.MapOperand(q, k));
    return a && b && a->IsScalarKind() && b->IsScalarKind();
}

// Whether the two sources name the same operand at the same byte offset, whatever they read of it.
bool SameOperandAt(const PatternMatch& match, uint32_t p, uint32_t i, uint32_t q, uint32_t k) {
    const McInst& a = *match.SrcInst(p);
    const McInst& b = *match.SrcInst(q);
    const uint32_t x = match.MapOperand(p, i), y = match.MapOperand(q, k);
    return a.GetSrc(x) == b.GetSrc(y) && a.GetSrcByteOffset(x) == b.GetSrcByteOffset(y);
}

}  // namespace

void ShiftInsertToPermApply(PatternMatch& match) {
    const uint32_t n = Const(match, 0, 1) / 8;
    const uint32_t mask = Const(match, 1, 0);
    const bool same = SameSourceRead(match, 0, 0, 1, 1);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        if (Byte(mask, i) == 0xFF) {
            bytes[i] = same ? i : i + 4;
        } else {
            bytes[i] = i < n ? kZeroByte : i - n;
        }
    }
    SetSelector(match, bytes);
}

bool PermOfShiftedFirstCheck(PatternMatch& match) {
    const uint32_t amount = Const(match, 0, 1);
    if (!WholeByteShift(amount)) {
        return false;
    }
    // Bytes 10 and 11 are made from bytes of the shifted value; only an empty shift leaves them where they were.
    return amount == 0 || AllBytes(Const(match, 1, 2), [](uint32_t b) { return b != 10 && b != 11; });
}

void PermOfShiftedFirstApply(PatternMatch& match) {
    const uint32_t n = Const(match, 0, 1) / 8;
    const uint32_t selector = Const(match, 1, 2);
    const bool same = SameSourceRead(match, 0, 0, 1, 1);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(selector, i);
        if (x >= 4 && x < 8) {
            bytes[i] = x < n + 4 ? kZeroByte : same ? x - n - 4 : x - n;
        } else {
            bytes[i] = x;
        }
    }
    SetSelector(match, bytes);
}

bool PermOfShiftedSecondCheck(PatternMatch& match) {
    const uint32_t amount = Const(match, 0, 1);
    if (!WholeByteShift(amount)) {
        return false;
    }
    const uint32_t n = amount / 8;
    const uint32_t selector = Const(match, 1, 2);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(selector, i);
        // Bytes 1 and 3 of the shifted value that came from no byte 1 or 3 of the value.
        if ((x == 8 && n == 1) || (x == 9 && (n == 1 || n == 3))) {
            return false;
        }
    }
    return true;
}

void PermOfShiftedSecondApply(PatternMatch& match) {
    const uint32_t n = Const(match, 0, 1) / 8;
    const uint32_t selector = Const(match, 1, 2);
    const bool same = SameSourceRead(match, 0, 0, 1, 0);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(selector, i);
        if (x < 4) {
            bytes[i] = x >= n ? x - n : kZeroByte;
        } else if (x < 8) {
            bytes[i] = same ? x - 4 : x;
        } else if (x < 10) {
            bytes[i] = n == 0 ? x : (n == 2 && x == 9) ? 8 : kZeroByte;
        } else if (x < 12) {
            bytes[i] = same ? x - 2 : x;
        } else {
            bytes[i] = x;
        }
    }
    SetSelector(match, bytes);
}

bool PermOfShuffleFirstCheck(PatternMatch& match) {
    return NoSignBytes(Const(match, 0, 2)) &&
           AllBytes(Const(match, 1, 2), [](uint32_t b) { return b != 10 && b != 11; });
}

void PermOfShuffleFirstApply(PatternMatch& match) {
    const uint32_t shuffle = Const(match, 0, 2);
    const uint32_t selector = Const(match, 1, 2);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(selector, i);
        bytes[i] = x >= 4 && x < 8 ? ShuffledByte(Byte(shuffle, x - 4), true) : x;
    }
    SetSelector(match, bytes);
}

bool PermOfShuffleSecondCheck(PatternMatch& match) {
    const auto plain = [](uint32_t b) { return b < 8 || b == kZeroByte; };
    return AllBytes(Const(match, 0, 2), plain) && AllBytes(Const(match, 1, 2), plain);
}

void PermOfShuffleSecondApply(PatternMatch& match) {
    const uint32_t shuffle = Const(match, 0, 2);
    const uint32_t selector = Const(match, 1, 2);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(selector, i);
        bytes[i] = x < 4 ? ShuffledByte(Byte(shuffle, x), false) : x;
    }
    SetSelector(match, bytes);
}

bool ShufflesInsertCheck(PatternMatch& match) {
    return IsByteMask(Const(match, 2, 0)) && NoSignBytes(Const(match, 0, 2)) && NoSignBytes(Const(match, 1, 2));
}

void ShufflesInsertApply(PatternMatch& match) {
    const uint32_t first = Const(match, 0, 2), second = Const(match, 1, 2);
    const uint32_t mask = Const(match, 2, 0);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        bytes[i] = Byte(mask, i) != 0 ? ShuffledByte(Byte(first, i), true) : ShuffledByte(Byte(second, i), false);
    }
    SetSelector(match, bytes);
}

bool ShufflesOrCheck(PatternMatch& match) {
    const uint32_t first = Const(match, 0, 2), second = Const(match, 1, 2);
    for (uint32_t i = 0; i < 4; ++i) {
        if (Byte(first, i) != kZeroByte && Byte(second, i) != kZeroByte) {
            return false;
        }
    }
    return NoSignBytes(first) && NoSignBytes(second);
}

void ShufflesOrApply(PatternMatch& match) {
    const uint32_t first = Const(match, 0, 2), second = Const(match, 1, 2);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        bytes[i] =
            Byte(first, i) != kZeroByte ? ShuffledByte(Byte(first, i), true) : ShuffledByte(Byte(second, i), false);
    }
    SetSelector(match, bytes);
}

bool ShiftChainsToPermCheck(PatternMatch& match) {
    if (BothScalar(match, 0, 0, 2, 0) || !WholeByteChain(match, 0, 1) || !WholeByteChain(match, 2, 3)) {
        return false;
    }
    const uint32_t ma = ShiftedBytes(Const(match, 0, 1), Const(match, 1, 1));
    const uint32_t mb = ShiftedBytes(Const(match, 2, 1), Const(match, 3, 1));
    return (ma & mb) == 0;
}

void ShiftChainsToPermApply(PatternMatch& match) {
    const uint32_t k0 = Const(match, 0, 1), k1 = Const(match, 1, 1), k2 = Const(match, 2, 1), k3 = Const(match, 3, 1);
    const uint32_t ma = ShiftedBytes(k0, k1), mb = ShiftedBytes(k2, k3);
    const uint32_t off = SameSourceRead(match, 0, 0, 2, 0) ? 0 : kFirstSourceOffset;
    const uint32_t selector =
        ((ShiftedSelector(k0, k1) + off) & ma) | (ShiftedSelector(k2, k3) & mb) | (~(ma | mb) & kZeroSelectors);
    match.DstInst(0)->SetSrcImm(2, selector);
}

bool ShiftChainAndMaskToPermCheck(PatternMatch& match) {
    if (BothScalar(match, 0, 0, 2, 0) || !WholeByteChain(match, 0, 1)) {
        return false;
    }
    const uint32_t ma = ShiftedBytes(Const(match, 0, 1), Const(match, 1, 1));
    const uint32_t m = Const(match, 2, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t mask = Byte(m, i);
        if (Byte(ma, i) != 0 ? mask != 0x00 : mask != 0x00 && mask != 0xFF) {
            return false;
        }
    }
    return true;
}

void ShiftChainAndMaskToPermApply(PatternMatch& match) {
    const uint32_t k0 = Const(match, 0, 1), k1 = Const(match, 1, 1);
    const uint32_t ma = ShiftedBytes(k0, k1);
    const uint32_t m = Const(match, 2, 1);
    const uint32_t off = SameSourceRead(match, 0, 0, 2, 0) ? 0 : kFirstSourceOffset;
    const uint32_t selector =
        (((m & 0x03020100u) + off) & m) | (ShiftedSelector(k0, k1) & ma) | (~(m | ma) & kZeroSelectors);
    match.DstInst(0)->SetSrcImm(2, selector);
}

namespace {

// A permute's bytes, all from one of its sources (`first`), or'ed with a masked value c: each byte either comes
// from the permute and is masked off in c, or is a zero of the permute and c's byte is kept or cleared whole.
bool PermAndMaskFits(PatternMatch& match, bool first) {
    const uint32_t s = Const(match, 0, 2), m = Const(match, 1, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(s, i), mask = Byte(m, i);
        const bool fromSource = first ? x >= 4 && x <= 7 : x <= 3;
        if (!(fromSource && mask == 0x00) && !(x == kZeroByte && (mask == 0x00 || mask == 0xFF))) {
            return false;
        }
    }
    return true;
}

void PermAndMaskSelector(PatternMatch& match, bool first) {
    const uint32_t s = Const(match, 0, 2), m = Const(match, 1, 1);
    const uint32_t off = SameSourceRead(match, 0, first ? 0 : 1, 1, 0) ? 0 : 4;
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(s, i);
        if (first ? x >= 4 && x <= 7 : x <= 3) {
            bytes[i] = first ? x - 4 : x;
        } else {
            bytes[i] = Byte(m, i) != 0 ? off + i : kZeroByte;
        }
    }
    SetSelector(match, bytes);
}

}  // namespace

bool PermSecondAndMaskCheck(PatternMatch& match) {
    return PermAndMaskFits(match, false);
}

void PermSecondAndMaskApply(PatternMatch& match) {
    PermAndMaskSelector(match, false);
}

bool PermFirstAndMaskCheck(PatternMatch& match) {
    return PermAndMaskFits(match, true);
}

void PermFirstAndMaskApply(PatternMatch& match) {
    PermAndMaskSelector(match, true);
}

bool PermsOrCheck(PatternMatch& match) {
    const uint32_t s1 = Const(match, 0, 2), s2 = Const(match, 1, 2);
    // The first permute's first source may be read only where it is the second permute's second, and the second's
    // first only where it is the first's second.
    const bool firstIsE = SameOperandAt(match, 0, 0, 1, 1);
    const bool secondIsB = SameOperandAt(match, 1, 0, 0, 1);
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(s1, i), y = Byte(s2, i);
        const bool xReads = x <= 3 || (firstIsE && x <= 7);
        const bool yReads = y <= 3 || (secondIsB && y <= 7);
        if (!(xReads && y == kZeroByte) && !(yReads && x == kZeroByte) && !(x == kZeroByte && y == kZeroByte)) {
            return false;
        }
    }
    return true;
}

void PermsOrApply(PatternMatch& match) {
    const uint32_t s1 = Const(match, 0, 2), s2 = Const(match, 1, 2);
    const bool sameSecond = SameOperandAt(match, 0, 1, 1, 1);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x = Byte(s1, i), y = Byte(s2, i);
        if (x <= 3) {
            bytes[i] = x + 4;
        } else if (x <= 7) {
            bytes[i] = x - 4;
        } else if (y <= 7) {
            bytes[i] = y;
        } else {
            bytes[i] = kZeroByte;
        }
        if (sameSecond && bytes[i] >= 4 && bytes[i] <= 7) {
            bytes[i] -= 4;
        }
    }
    SetSelector(match, bytes);
}

namespace {

// Byte i of a permute of x (first) and y (second) by the selector s.
uint32_t PermutedByte(uint32_t x, uint32_t y, uint32_t s, uint32_t i) {
    const uint32_t b = Byte(s, i);
    if (b <= 3) {
        return Byte(y, b);
    }
    if (b <= 7) {
        return Byte(x, b - 4);
    }
    if (b <= 11) {
        const uint32_t from = b <= 9 ? y : x;
        return (from >> (b % 2 == 0 ? 15 : 31)) & 1 ? 0xFF : 0x00;
    }
    return b == kZeroByte ? 0x00 : 0xFF;
}

// A shift by whole bytes that moves something: 8, 16 or 24.
bool MovesWholeBytes(uint32_t amount) {
    return amount != 0 && WholeByteShift(amount);
}

bool ReadsOnlyBytesOrZeros(uint32_t selector) {
    return AllBytes(selector, [](uint32_t b) { return b < 8 || b == kZeroByte; });
}

}  // namespace

void FoldConstantPermApply(PatternMatch& match) {
    const McInst& perm = *match.SrcInst(0);
    const uint32_t x = perm.SrcImm(0), y = perm.SrcImm(1), s = perm.SrcImm(2);
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        value |= PermutedByte(x, y, s, i) << (8 * i);
    }
    match.DstInst(0)->SetSrcImm(0, value);
}

bool ZeroConstantBytesCheck(PatternMatch& match) {
    const uint32_t n = Const(match, 0, 0), s = Const(match, 0, 2);
    bool readsConstant = false;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t b = Byte(s, i);
        if ((b >= 8 && b <= 11) || b > kZeroByte) {
            return false;
        }
        if (b >= 4 && b <= 7) {
            if (Byte(n, b - 4) != 0) {
                return false;
            }
            readsConstant = true;
        }
    }
    return readsConstant;
}

void ZeroConstantBytesApply(PatternMatch& match) {
    const uint32_t s = Const(match, 0, 2);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t b = Byte(s, i);
        bytes[i] = b >= 4 && b <= 7 ? kZeroByte : b;
    }
    SetSelector(match, bytes);
}

bool ShiftedFirstSourceCheck(PatternMatch& match) {
    return MovesWholeBytes(Const(match, 0, 1)) && ReadsOnlyBytesOrZeros(Const(match, 1, 2));
}

void ShiftedFirstSourceApply(PatternMatch& match) {
    const uint32_t shift = Const(match, 0, 1) / 8, s = Const(match, 1, 2);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t b = Byte(s, i);
        if (b >= 4 && b <= 7) {
            const uint32_t t = b - 4 + shift;
            bytes[i] = t < 4 ? t : kZeroByte;
        } else {
            bytes[i] = b;
        }
    }
    SetSelector(match, bytes);
}

namespace {

// The selector byte for byte t of a 64-bit value, read as the permute's two sources: zero past its end.
uint32_t ByteOfPair(uint32_t t) {
    return t < 8 ? t : kZeroByte;
}

}  // namespace

void ShiftedPairFirstSourceApply(PatternMatch& match) {
    const uint32_t shift = Const(match, 0, 1) / 8, s = Const(match, 1, 2);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t b = Byte(s, i);
        bytes[i] = b >= 4 && b <= 7 ? ByteOfPair(b - 4 + shift) : b;
    }
    SetSelector(match, bytes);
}

bool ShiftedPairBothSourcesCheck(PatternMatch& match) {
    return MovesWholeBytes(Const(match, 0, 1)) && MovesWholeBytes(Const(match, 1, 1)) &&
           ReadsOnlyBytesOrZeros(Const(match, 2, 2));
}

void ShiftedPairBothSourcesApply(PatternMatch& match) {
    const uint32_t first = Const(match, 0, 1) / 8, second = Const(match, 1, 1) / 8, s = Const(match, 2, 2);
    uint32_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t b = Byte(s, i);
        bytes[i] = b < 4 ? ByteOfPair(b + second) : b <= 7 ? ByteOfPair(b - 4 + first) : b;
    }
    SetSelector(match, bytes);
}

}  // namespace yub::sc

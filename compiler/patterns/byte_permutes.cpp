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

}  // namespace

bool ShiftInsertToPermCheck(PatternMatch& match) {
    return WholeByteShift(Const(match, 0, 1)) && IsByteMask(Const(match, 1, 0));
}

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

}  // namespace yub::sc

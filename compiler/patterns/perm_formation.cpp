/*
 * Rewrites bytewise combinations of shifts, masks, bit-field inserts and align operations as one
 * byte permute. Selector byte i picks result byte i, lowest first: 0 to 3 name bytes of the second
 * source, 4 to 7 bytes of the first, and 12 gives a zero byte. A check accepts constants that move
 * or clear whole bytes; its apply derives the selector from the same constants without testing
 * them again, so the check must have passed first. One pair starts from a permute instead and
 * widens its narrow reads.
 */
#include "compiler/patterns/perm_formation.h"

#include "compiler/patterns/match.h"
#include "compiler/patterns/slices.h"

namespace yub::sc {
namespace {

constexpr uint32_t kZeroByte = 12;

uint32_t ByteOf(uint32_t value, uint32_t i) {
    return (value >> (8 * i)) & 0xFF;
}

// The new byte must not exceed 0xFF, or it would spill into the higher selector bytes.
uint32_t WithByte(uint32_t value, uint32_t i, uint32_t byte) {
    return (value & ~(0xFFu << (8 * i))) | (byte << (8 * i));
}

// A permute keeps or clears whole bytes, so 0x00FF00FF qualifies and 0x00000FF0 does not.
bool IsByteMask(uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        if (ByteOf(value, i) != 0 && ByteOf(value, i) != 0xFF) {
            return false;
        }
    }
    return true;
}

bool IsScalarRegister(const McOperand* operand) {
    return operand->Is(McOperandKind::ScalarReg) || operand->Is(McOperandKind::VirtualScalar) ||
           operand->Is(McOperandKind::VirtualLaneMask);
}

// The operand that a matched node reads at pattern source k.
const McOperand* Operand(PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->GetSrc(match.MapOperand(node, k));
}

// One scalar register read by both nodes also counts as two scalar reads and is refused.
bool NotBothScalar(PatternMatch& match, uint32_t nodeA, uint32_t srcA, uint32_t nodeB, uint32_t srcB) {
    return !(IsScalarRegister(Operand(match, nodeA, srcA)) && IsScalarRegister(Operand(match, nodeB, srcB)));
}

// Whether two source entries read the same bytes of one operand in the same way.
bool SameRead(PatternMatch& match, uint32_t nodeA, uint32_t srcA, uint32_t nodeB, uint32_t srcB) {
    const McInst& a = *match.SrcInst(nodeA);
    const McInst& b = *match.SrcInst(nodeB);
    const uint32_t i = match.MapOperand(nodeA, srcA), j = match.MapOperand(nodeB, srcB);
    // The same operand is not enough: reads at offsets 0 and 2 of one register deliver different
    // bytes.
    return a.GetSrc(i) == b.GetSrc(j) && a.GetSrcAccessSize(i) == b.GetSrcAccessSize(j) &&
           a.GetSrcByteOffset(i) == b.GetSrcByteOffset(j) && a.SrcPartialReadKind(i) == b.SrcPartialReadKind(j);
}

// A byte or an aligned half-word.
bool IsByteField(uint32_t value, uint32_t* shift, uint32_t* width) {
    // 0x0000FF00 passes with width 8 at shift 8. 0x00FFFF00 is contiguous too, but its half-word
    // starts at bit 8, so it fails.
    return IsContiguousMask64(value, 0, shift, width) &&
           ((*width == 8 && (*shift & 7) == 0) || (*width == 16 && (*shift & 15) == 0));
}

bool IsWholeByteShift(uint32_t amount) {
    return amount < 32 && (amount & 7) == 0;
}

// A narrow read of a register that a permute can make by selecting the bytes of the whole register.
bool PermSourceFoldable(const McInst& perm, uint32_t k) {
    const uint32_t width = perm.GetSrcWidth(k), size = perm.GetSrcAccessSize(k);
    const uint32_t offset = perm.GetSrcByteOffset(k);
    const bool partial = size < width || (width < 4 && size < 4 && (offset & 3) != 0);
    // Sign extension is ruled out because FoldIntoSelector fills the bytes beyond the read with
    // zero. The last term keeps the read inside one dword: offset 3 with size 2 fails.
    return perm.SrcPartialReadKind(k) != McExtension::Sign && width <= 4 && partial &&
           !perm.GetSrc(k)->IsImmediateKind() && !perm.SrcNegated(k) && !perm.SrcAbs(k) && size < 4 &&
           (offset & 3) + (size & 3) <= 4;
}

// Rewrites the selector bytes that name the source's bytes to name those of the whole register.
uint32_t FoldIntoSelector(const McInst& perm, uint32_t k, uint32_t selector, McInst& target) {
    const uint32_t size = perm.GetSrcAccessSize(k), offset = perm.GetSrcByteOffset(k) & 3;
    const uint32_t first = k == 0 ? 4 : 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t c = ByteOf(selector, i);
        if (c < first || c > first + 3) {
            continue;
        }
        const uint32_t j = c - first;
        // Bytes inside the read move up by its offset; those beyond it become zero, as the narrow
        // read had them. For source 1 read with size 2 at offset 2, selector 0x0C020100 becomes
        // 0x0C0C0302.
        selector = WithByte(selector, i, j < size && j + offset < 4 ? c + offset : kZeroByte);
    }
    target.SetSrcPartialMark(k, McExtension::None);
    target.SetSrcAccessSize(k, 4);
    // The read is aligned down to its dword, the base from which the rewritten selector bytes
    // count.
    target.SetSrcByteOffset(k, perm.GetSrcByteOffset(k) & 0xFFFC);
    return selector;
}

void SetSelector(PatternMatch& match, uint32_t selector) {
    match.DstInst(0)->SetSrcImm(2, selector);
}

// A value above 0xFF returned by the rule would spill into the neighbouring selector bytes.
template <typename ByteRule>
uint32_t SelectorOf(ByteRule rule) {
    uint32_t selector = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        selector |= rule(i) << (8 * i);
    }
    return selector;
}

}  // namespace

bool CheckPermPartialSource(PatternMatch& match) {
    const McInst& perm = *match.SrcInst(0);
    if (!PermSourceFoldable(perm, 0) && !PermSourceFoldable(perm, 1)) {
        return false;
    }
    const uint32_t selector = PatternConst(match, 0, 2);
    // FoldIntoSelector passes bytes 8 to 11 through unchanged, yet they take signs from the source
    // as it is read, which widening would alter.
    for (uint32_t i = 0; i < 4; ++i) {
        if (ByteOf(selector, i) >= 8 && ByteOf(selector, i) <= 11) {
            return false;
        }
    }
    return true;
}

void ApplyFoldPermPartialSources(PatternMatch& match) {
    const McInst& perm = *match.SrcInst(0);
    McInst& target = *match.DstInst(0);
    uint32_t selector = PatternConst(match, 0, 2);
    // The two folds do not disturb each other: source 0 maps 4 to 7 into that range or to 12, and
    // source 1 does the same with 0 to 3.
    for (const uint32_t k : {0u, 1u}) {
        if (PermSourceFoldable(perm, k)) {
            selector = FoldIntoSelector(perm, k, selector, target);
        }
    }
    SetSelector(match, selector);
}

bool CheckAndOrAndToPerm(PatternMatch& match) {
    uint32_t shiftA = 0, widthA = 0, shiftB = 0, widthB = 0;
    const uint32_t maskA = PatternConst(match, 0, 1), maskB = PatternConst(match, 1, 1);
    // The masks must be disjoint because a permute takes one byte for each position and cannot OR
    // two.
    return NotBothScalar(match, 0, 0, 1, 0) && IsByteField(maskA, &shiftA, &widthA) &&
           IsByteField(maskB, &shiftB, &widthB) && (maskA & maskB) == 0;
}

void ApplyAndOrAndToPerm(PatternMatch& match) {
    uint32_t shiftA = 0, widthA = 0, shiftB = 0, widthB = 0;
    IsContiguousMask64(PatternConst(match, 0, 1), 0, &shiftA, &widthA);
    IsContiguousMask64(PatternConst(match, 1, 1), 0, &shiftB, &widthB);
    SetSelector(match, PermSelectorForMasks(shiftA, widthA, shiftB, widthB));
}

bool CheckShiftPairToPerm(PatternMatch& match) {
    const uint32_t first = PatternConst(match, 0, 1), second = PatternConst(match, 1, 1);
    // These terms leave two pairs of amounts, 16 with 16 and 24 with 8, for which the shifted
    // values fill the dword without overlapping.
    return NotBothScalar(match, 0, 0, 1, 0) && (first & 7) == 0 && (second & 7) == 0 &&
           (first & 31) + (second & 31) == 32 && (first & 31) >= (second & 31);
}

// With a from node 0 and b from node 1, 0x01000706 is (a >> 16) | (b << 16) and 0x02010007 is (a
// >> 24) | (b << 8).
void ApplyShrOrShlToPerm(PatternMatch& match) {
    const bool halves = (PatternConst(match, 0, 1) & 31) == (PatternConst(match, 1, 1) & 31);
    SetSelector(match, halves ? 0x01000706 : 0x02010007);
}

// Here node 0 shifts left: 0x05040302 is (a << 16) | (b >> 16), and 0x04030201 is (a << 24) | (b
// >> 8).
void ApplyShlOrShrToPerm(PatternMatch& match) {
    const bool halves = (PatternConst(match, 0, 1) & 31) == (PatternConst(match, 1, 1) & 31);
    SetSelector(match, halves ? 0x05040302 : 0x04030201);
}

bool CheckShlOrAndToPerm(PatternMatch& match) {
    uint32_t shift = 0, width = 0;
    // The shift by 24 fills result byte 3, so the mask on the other operand may keep byte 0, 1 or
    // 2 but not 3.
    return NotBothScalar(match, 0, 0, 1, 0) && (PatternConst(match, 0, 1) & 31) == 24 &&
           IsContiguousMask64(PatternConst(match, 1, 1), 0, &shift, &width) && width == 8 &&
           (shift == 0 || shift == 8 || shift == 16);
}

void ApplyShlOrAndToPerm(PatternMatch& match) {
    const uint32_t mask = PatternConst(match, 1, 1);
    uint32_t shift = 0, width = 0;
    IsContiguousMask64(mask, 0, &shift, &width);
    // The base 0x040C0C0C puts the lowest byte of the shifted operand above three zero bytes; the
    // kept byte's number then replaces one of them. Mask 0x0000FF00 gives 0x040C010C.
    SetSelector(match, ((shift / 8) << shift) | (~mask & 0x040C0C0C));
}

bool CheckShlOrPermToPerm(PatternMatch& match) {
    const uint32_t amount = PatternConst(match, 0, 1), inner = PatternConst(match, 1, 2);
    if (!IsWholeByteShift(amount)) {
        return false;
    }
    // From this byte upwards the shifted value fills the result, so the inner permute must give
    // zero there for the OR to leave it intact.
    for (uint32_t i = amount / 8; i < 4; ++i) {
        if (ByteOf(inner, i) != kZeroByte) {
            return false;
        }
    }
    return true;
}

void ApplyShlOrPermToPerm(PatternMatch& match) {
    const uint32_t k = PatternConst(match, 0, 1) / 8, inner = PatternConst(match, 1, 2);
    // Amount 16 with inner selector 0x0C0C0504 gives 0x05040100.
    SetSelector(match, SelectorOf([&](uint32_t i) {
                    if (i >= k) {
                        return i - k + 4;
                    }
                    // Both inner sources are b, the new second source: bytes and signs of the first become those of
                    // the second.
                    const uint32_t c = ByteOf(inner, i);
                    return c >= 4 && c <= 7 ? c - 4 : c == 10 || c == 11 ? c - 2 : c;
                }));
}

bool CheckAndAlignbitToPerm(PatternMatch& match) {
    return IsWholeByteShift(PatternConst(match, 1, 2)) && IsByteMask(PatternConst(match, 0, 1));
}

namespace {

// The align operation acts as a rotation of the masked value, so result byte i comes from byte (k
// + i) mod 4, and the mask is looked up at that place. Mask 0x00FFFFFF with k = 1 gives
// 0x000C0201.
uint32_t RotatedMaskSelector(uint32_t mask, uint32_t k) {
    return SelectorOf([&](uint32_t i) {
        const uint32_t j = (k + i) & 3;
        return ByteOf(mask, j) != 0 ? j : kZeroByte;
    });
}

}  // namespace

void ApplyAndAlignbitToPerm(PatternMatch& match) {
    SetSelector(match, RotatedMaskSelector(PatternConst(match, 0, 1), PatternConst(match, 1, 2) / 8));
}

bool CheckAndAlignbyteToPerm(PatternMatch& match) {
    // This amount already counts bytes, unlike the bit count of the variant above, hence the bound
    // of 4 and no division in the apply.
    return PatternConst(match, 1, 2) < 4 && IsByteMask(PatternConst(match, 0, 1));
}

void ApplyAndAlignbyteToPerm(PatternMatch& match) {
    SetSelector(match, RotatedMaskSelector(PatternConst(match, 0, 1), PatternConst(match, 1, 2)));
}

bool CheckAndOrShlToPerm(PatternMatch& match) {
    const uint32_t mask = PatternConst(match, 0, 1), amount = PatternConst(match, 1, 1);
    // IsWholeByteShift has to come before the shift of 0xFFFFFFFF, which is undefined for amounts
    // of 32 or more. The mask may not reach the bytes that the shifted operand fills.
    return NotBothScalar(match, 0, 0, 1, 0) && amount > 0 && IsWholeByteShift(amount) &&
           (mask & (0xFFFFFFFFu << amount)) == 0 && IsByteMask(mask);
}

void ApplyAndOrShlToPerm(PatternMatch& match) {
    const uint32_t mask = PatternConst(match, 0, 1), k = PatternConst(match, 1, 1) / 8;
    // The masked operand is the second source and the shifted one the first. Mask 0x0000FFFF with
    // amount 16 gives 0x05040100, or 0x01000100 when both reads are the same and the second source
    // serves for both.
    const bool same = SameRead(match, 0, 0, 1, 0);
    SetSelector(match, SelectorOf([&](uint32_t i) {
                    if (i < k) {
                        return ByteOf(mask, i) != 0 ? i : kZeroByte;
                    }
                    return same ? i - k : i - k + 4;
                }));
}

bool CheckBfiOfAndToPerm(PatternMatch& match) {
    return IsByteMask(PatternConst(match, 0, 1)) && IsByteMask(PatternConst(match, 1, 0));
}

void ApplyBfiOfAndToPerm(PatternMatch& match) {
    const uint32_t mask = PatternConst(match, 0, 1), insert = PatternConst(match, 1, 0);
    const bool same = SameRead(match, 0, 0, 1, 1);
    // Bytes set in the insert mask come from the insert's own operand, the others from the masked
    // one. Insert 0x000000FF with mask 0x00FFFFFF gives 0x0C020104, or 0x0C020100 when both reads
    // are the same.
    SetSelector(match, SelectorOf([&](uint32_t i) {
                    if (ByteOf(insert, i) != 0) {
                        return same ? i : i + 4;
                    }
                    return ByteOf(mask, i) != 0 ? i : kZeroByte;
                }));
}

bool CheckShrAlignbitToPerm(PatternMatch& match) {
    return IsWholeByteShift(PatternConst(match, 0, 1)) && IsWholeByteShift(PatternConst(match, 1, 2));
}

void ApplyShrAlignbitToPerm(PatternMatch& match) {
    const uint32_t m = PatternConst(match, 0, 1) / 8, k = PatternConst(match, 1, 2) / 8;
    // Bytes that stay within the low word are taken directly; the rest come from the word already
    // shifted right by m bytes and are zero past its top. Both parts use numbers 0 to 3, which
    // relies on one operand behind them. With m = 1 and k = 2 the selector is 0x02010302.
    SetSelector(match, SelectorOf([&](uint32_t i) {
                    if (i + k < 4) {
                        return i + k;
                    }
                    return i + k + m < 8 ? i + k + m - 4 : kZeroByte;
                }));
}

bool CheckShlAndToPerm(PatternMatch& match) {
    const McInst& shift = *match.SrcInst(0);
    const McInst& mask = *match.SrcInst(1);
    // The selector counts bytes of a full dword, so a narrower read on either node is refused.
    return !IsScalarRegister(Operand(match, 0, 0)) && shift.GetSrcAccessSize(match.MapOperand(0, 0)) == 4 &&
           mask.GetSrcAccessSize(match.MapOperand(1, 0)) == 4 && IsWholeByteShift(PatternConst(match, 0, 1)) &&
           IsByteMask(PatternConst(match, 1, 1));
}

void ApplyShlAndToPerm(PatternMatch& match) {
    const uint32_t k = PatternConst(match, 0, 1) / 8, mask = PatternConst(match, 1, 1);
    // The mask acts after the shift and is therefore indexed by result byte. Shifting by 8 under
    // mask 0x00FFFFFF gives 0x0C01000C.
    SetSelector(match, SelectorOf([&](uint32_t i) { return ByteOf(mask, i) == 0 || i < k ? kZeroByte : i - k; }));
}

bool CheckShrAndToPerm(PatternMatch& match) {
    return !IsScalarRegister(Operand(match, 0, 0)) && IsWholeByteShift(PatternConst(match, 0, 1)) &&
           IsByteMask(PatternConst(match, 1, 1));
}

void ApplyShrAndToPerm(PatternMatch& match) {
    const uint32_t k = PatternConst(match, 0, 1) / 8, mask = PatternConst(match, 1, 1);
    // Positions past the top of the operand are zero even where the mask keeps them. Shifting by
    // 16 under mask 0x000000FF gives 0x0C0C0C02.
    SetSelector(match, SelectorOf([&](uint32_t i) { return ByteOf(mask, i) == 0 || i + k >= 4 ? kZeroByte : i + k; }));
}

bool CheckBfiOfShlToPerm(PatternMatch& match) {
    return IsWholeByteShift(PatternConst(match, 0, 1)) && IsByteMask(PatternConst(match, 1, 0));
}

void ApplyBfiOfShlToPerm(PatternMatch& match) {
    const uint32_t k = PatternConst(match, 0, 1) / 8, insert = PatternConst(match, 1, 0);
    const bool same = SameRead(match, 0, 0, 1, 2);
    // Where the insert mask is clear, the byte comes from the insert's last operand; elsewhere it
    // comes from the shifted one, whose lowest k bytes are zero. A shift by 8 with insert
    // 0xFFFFFF00 gives 0x06050400.
    SetSelector(match, SelectorOf([&](uint32_t i) {
                    if (ByteOf(insert, i) == 0) {
                        return i;
                    }
                    if (i < k) {
                        return kZeroByte;
                    }
                    return same ? i - k : i - k + 4;
                }));
}

}  // namespace yub::sc

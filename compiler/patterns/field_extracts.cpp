/*
 * Decides when a sequence of shifts, masks and bit-field extracts amounts to a single extract or
 * mask, and writes the offset, width or opcode of the result. Source node 0 is the inner operation
 * and node 1 the outer one. The checks only read the match, and the apply functions derive their
 * values again from the same constants. In a target extract, operand 1 is the offset and operand 2
 * the width.
 */
#include "compiler/patterns/field_extracts.h"

#include "compiler/patterns/match.h"
#include "compiler/patterns/slices.h"

namespace yub::sc {
namespace {

// The low 32 bits of 2^w - 1.
uint32_t Low(uint32_t w) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case. Widths from 32 up all
    // come out as 0xFFFFFFFF.
    return static_cast<uint32_t>(w >= 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1);
}

// The bits of the field at offset o and width w, by the counts the checks use.
uint32_t FieldMask(uint32_t offset, uint32_t width) {
    // Offset 8 and width 8 give 0xFF00; field bits above bit 31 are dropped by the cast.
    return static_cast<uint32_t>(uint64_t{Low(width & 63)} << (offset & 31));
}

bool IsRun(uint32_t value, uint32_t* shift, uint32_t* width) {
    return IsContiguousMask64(value, 0, shift, width);
}

// An extract reads its width by five bits, so a width of 32 or more is not the whole value that the checks take it
// for.
bool WidthBelow32(uint32_t width) {
    return (width & 63) < 32;
}

}  // namespace

bool CheckShiftAndToBfe(PatternMatch& match) {
    uint32_t shift = 0, width = 0;
    // (a >> 8) & 0xFF is the field of width 8 at offset 8, which ends at 16; a field ending past
    // 32 would reach beyond the source.
    return IsRun(PatternConst(match, 1, 1), &shift, &width) && shift == 0 && width < 32 &&
           (PatternConst(match, 0, 1) & 31) + width <= 32;
}

void ApplyShiftAndToBfe(PatternMatch& match) {
    uint32_t shift = 0, width = 0;
    IsRun(PatternConst(match, 1, 1), &shift, &width);
    match.DstInst(0)->SetSrcImm(2, width);
}

bool CheckAndShiftToBfe(PatternMatch& match) {
    uint32_t shift = 0, width = 0;
    return IsRun(PatternConst(match, 0, 1), &shift, &width) && shift == (PatternConst(match, 1, 1) & 31) && width < 32;
}

void ApplyAndShiftToBfe(PatternMatch& match) {
    const uint32_t mask = PatternConst(match, 0, 1);
    uint32_t shift = 0, width = 0;
    IsRun(mask, &shift, &width);
    McInst& extract = *match.DstInst(0);
    extract.SetSrcImm(2, width);
    // With bit 31 cleared by the mask the value is not negative, so even an arithmetic shift fills
    // with zeros, as the unsigned extract does.
    if ((mask >> 31) == 0) {
        extract.SetOpcode(McOp::VBfeU32);
    }
}

bool CheckShlShrToBfe(PatternMatch& match) {
    const uint32_t left = PatternConst(match, 0, 1) & 31, right = PatternConst(match, 1, 1) & 31;
    // Left 8 and right 24 give offset 16 and width 8. A right shift of 0 would need width 32,
    // which five bits cannot hold.
    return right >= left && right != 0;
}

void ApplyShlShrToBfe(PatternMatch& match) {
    const uint32_t left = PatternConst(match, 0, 1) & 31, right = PatternConst(match, 1, 1) & 31;
    McInst& extract = *match.DstInst(0);
    extract.SetSrcImm(1, right - left);
    extract.SetSrcImm(2, 32 - right);
}

bool CheckBfeOfAndIsAnd(PatternMatch& match) {
    const uint32_t mask = PatternConst(match, 0, 1);
    const uint32_t offset = PatternConst(match, 1, 1), width = PatternConst(match, 1, 2);
    if (offset != 0 || !WidthBelow32(width) || (mask & ~Low(width & 63)) != 0) {
        return false;
    }
    // A signed extract also needs the top bit of its field cleared by the mask: for width 8, 0x7F
    // passes and 0xFF does not.
    return !match.SrcInst(1)->Is(McOp::VBfeI32) || ((mask >> (((width & 31) - 1) & 31)) & 1) == 0;
}

bool CheckAndKeepsBfeField(PatternMatch& match) {
    const uint32_t width = PatternConst(match, 1, 2);
    return WidthBelow32(width) && (FieldMask(PatternConst(match, 1, 1), width) & ~PatternConst(match, 0, 1)) == 0;
}

bool CheckAndClearsBfeField(PatternMatch& match) {
    return (FieldMask(PatternConst(match, 1, 1), PatternConst(match, 1, 2)) & PatternConst(match, 0, 1)) == 0;
}

bool CheckBfeLowKeepsAndMask(PatternMatch& match) {
    const uint32_t width = PatternConst(match, 0, 2);
    return WidthBelow32(width) && (PatternConst(match, 1, 1) & ~Low(width & 63)) == 0;
}

bool CheckAndKeepsBfeResult(PatternMatch& match) {
    const uint32_t width = PatternConst(match, 0, 2);
    if (!WidthBelow32(width)) {
        return false;
    }
    const uint32_t m = Low(width & 63), mask = PatternConst(match, 1, 1);
    // An unsigned extract is already zero above its width, so further mask bits change nothing.
    // For a signed one the mask must remove exactly the sign copies.
    return match.SrcInst(0)->Is(McOp::VBfeU32) ? (mask & m) == m : mask == m;
}

void ApplyBfeAndToUnsigned(PatternMatch& match) {
    if ((PatternConst(match, 1, 1) >> 31) == 0) {
        match.DstInst(0)->SetOpcode(McOp::VBfeU32);
    }
}

bool CheckShrBfeFits(PatternMatch& match) {
    return (PatternConst(match, 0, 1) & 31) + (PatternConst(match, 1, 1) & 31) + (PatternConst(match, 1, 2) & 31) <= 32;
}

void ApplyShrBfeOffset(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, (PatternConst(match, 0, 1) & 31) + (PatternConst(match, 1, 1) & 31));
}

bool CheckShlBfeOffset(PatternMatch& match) {
    // The field must end inside the shifted value: bits it takes from above bit 31 are zeros there, not bits of a.
    const uint32_t shift = PatternConst(match, 0, 1) & 31;
    const uint32_t offset = PatternConst(match, 1, 1) & 31, width = PatternConst(match, 1, 2) & 31;
    // Shift 8 and offset 12 become offset 4; an offset below the shift would take in zeros that
    // the shift brought in.
    return offset >= shift && offset + width <= 32;
}

void ApplyShlBfeOffset(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, (PatternConst(match, 1, 1) & 31) - (PatternConst(match, 0, 1) & 31));
}

bool CheckBfeShrInWidth(PatternMatch& match) {
    // The new offset must still be one the extract can read.
    const uint32_t offset = PatternConst(match, 0, 1) & 31, width = PatternConst(match, 0, 2) & 31;
    const uint32_t shift = PatternConst(match, 1, 1) & 31;
    // Offset 4, width 12 and shift 4 become offset 8 and width 8. A shift by the whole width would
    // leave no field.
    return shift < width && offset + shift < 32;
}

void ApplyBfeShrNarrow(PatternMatch& match) {
    const uint32_t offset = PatternConst(match, 0, 1) & 31, width = PatternConst(match, 0, 2) & 31;
    const uint32_t shift = PatternConst(match, 1, 1) & 31;
    McInst& extract = *match.DstInst(0);
    extract.SetSrcImm(1, offset + shift);
    extract.SetSrcImm(2, width - shift);
}

}  // namespace yub::sc

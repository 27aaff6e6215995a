/*
 * Merges neighbouring extracts, shifts and masks by computing one constant from those of the
 * matched nodes. The checks compare widths, offsets or masks without changing anything; the apply
 * functions write the merged constant into the target nodes.
 */
#include "compiler/patterns/field_masks.h"

#include "compiler/patterns/match.h"
#include "compiler/patterns/slices.h"

namespace yub::sc {
namespace {

// The bits of the field at offset o and width w, each by its five bits.
uint32_t FieldInPlace(uint32_t offset, uint32_t width) {
    // Offset 4 and width 8 give 0xFF0. A width of 32 reads as 0 and gives an empty mask.
    return static_cast<uint32_t>(((uint64_t{1} << (width & 31)) - 1) << (offset & 31));
}

}  // namespace

bool CheckSignedFieldCovered(PatternMatch& match) {
    // The outer field must reach the sign bit of the inner one: width 16 over 8 passes, 4 over 8
    // does not.
    return (PatternConst(match, 1, 2) & 31) >= (PatternConst(match, 0, 2) & 31);
}

void ApplyNarrowerWidth(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(2, std::min(PatternConst(match, 0, 2) & 31, PatternConst(match, 1, 2) & 31));
}

bool CheckScalarFieldReextract(PatternMatch& match) {
    // The 64-bit extracts read their offset by six bits.
    const uint32_t inner = PatternConst(match, 0, 1), outer = PatternConst(match, 1, 1);
    const bool wide = match.SrcInst(1)->Is(McOp::SBfeI64, McOp::SBfeU64);
    // The offset sits in the low bits and the width from bit 16 up: inner 0x80004 and outer
    // 0x80000 both have width 8, and the outer offset is 0.
    return ((inner >> 16) & 0x7F) == ((outer >> 16) & 0x7F) && (outer & (wide ? 63 : 31)) == 0;
}

bool CheckShiftEqualsOffset(PatternMatch& match) {
    return (PatternConst(match, 0, 1) & 31) == (PatternConst(match, 1, 1) & 31);
}

void ApplyFieldMaskInPlace(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, FieldInPlace(PatternConst(match, 0, 1), PatternConst(match, 0, 2)));
}

void ApplyMaskAnd(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, PatternConst(match, 0, 1) & PatternConst(match, 1, 1));
}

void ApplyMaskOr(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, PatternConst(match, 0, 1) | PatternConst(match, 1, 1));
}

bool CheckMasksDisjoint(PatternMatch& match) {
    return (PatternConst(match, 0, 1) & PatternConst(match, 1, 1)) == 0;
}

void ApplyFieldMaskOrMask(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(
        1, FieldInPlace(PatternConst(match, 0, 1), PatternConst(match, 0, 2)) | PatternConst(match, 2, 1));
}

void ApplyShiftedMask(PatternMatch& match) {
    const uint32_t shift = PatternConst(match, 1, 1);
    match.DstInst(0)->SetSrcImm(1, shift);
    // The shift now comes first, so the inner mask moves with it: 0xFF shifted by 4 and masked by
    // 0xF0 leaves 0xF0.
    match.DstInst(1)->SetSrcImm(1, (PatternConst(match, 0, 1) << (shift & 31)) & PatternConst(match, 2, 1));
}

bool CheckMasksComplementary(PatternMatch& match) {
    return PatternConst(match, 1, 1) == ~PatternConst(match, 0, 1);
}

}  // namespace yub::sc

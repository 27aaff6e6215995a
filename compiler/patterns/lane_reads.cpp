#include "compiler/patterns/lane_reads.h"

#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The low 32 bits of source k of the instruction matched by the node, counted as the pattern writes it.
uint32_t Imm(const PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm(match.MapOperand(node, k));
}

void SetSwizzle(PatternMatch& match, uint32_t pattern) {
    match.DstInst(0)->As<McDsInst>()->offset0 = pattern;
}

// A swizzle's and-mask must keep the half of the wave and clear nothing above it; an or- or xor-value must leave that
// half alone.
bool KeepsHalf(uint32_t andMask) {
    return andMask >= 32 && andMask <= 63;
}

bool InHalf(uint32_t value) {
    return value <= 31;
}

// The bit-mask form of a swizzle: and-mask, or-value, xor-value.
uint32_t BitMaskSwizzle(uint32_t andMask, uint32_t orValue, uint32_t xorValue) {
    return xorValue << 10 | orValue << 5 | (andMask & 31);
}

constexpr uint32_t kQuadPermuteForm = 0x8000;

uint32_t QuadPermute(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3) {
    return kQuadPermuteForm | s3 << 6 | s2 << 4 | s1 << 2 | s0;
}

bool IsQuadPosition(uint32_t value) {
    return value <= 3;
}

// A row shift or rotation by 1 to 15 lanes.
bool IsRowDistance(uint32_t amount) {
    return amount - 1 <= 14;
}

void SetLanePattern(PatternMatch& match, LaneShuffleMode pattern) {
    match.DstInst(0)->As<McLaneOtherInst>()->pattern = pattern;
}

// The new move takes the lane pattern, shift and bound flag of the matched one.
void CopyLanePattern(PatternMatch& match, uint32_t node) {
    const McLaneOtherInst& from = *match.SrcInst(node)->As<McLaneOtherInst>();
    McLaneOtherInst& to = *match.DstInst(0)->As<McLaneOtherInst>();
    to.pattern = from.pattern;
    to.shift = from.shift;
    to.boundCtrl = from.boundCtrl;
}

}  // namespace

// Lane reads to swizzles (562-567, 573): nodes 1 to 3 are the and, or and xor that make the lane number.

bool AndOrXorSwizzleCheck(PatternMatch& match) {
    return KeepsHalf(Imm(match, 1, 1)) && InHalf(Imm(match, 2, 1)) && InHalf(Imm(match, 3, 1));
}

void AndOrXorSwizzleApply(PatternMatch& match) {
    SetSwizzle(match, BitMaskSwizzle(Imm(match, 1, 1), Imm(match, 2, 1), Imm(match, 3, 1)));
}

bool AndThenOrXorSwizzleCheck(PatternMatch& match) {
    return KeepsHalf(Imm(match, 1, 1)) && InHalf(Imm(match, 2, 1));
}

void AndOrSwizzleApply(PatternMatch& match) {
    SetSwizzle(match, BitMaskSwizzle(Imm(match, 1, 1), Imm(match, 2, 1), 0));
}

// v_and_or_b32(n, #k, #m): the and-mask may stand on either side of the and; the or-value is source 2.
bool AndOrThenXorSwizzleCheck(PatternMatch& match) {
    return KeepsHalf(Imm(match, 1, 1)) && InHalf(Imm(match, 1, 2)) && InHalf(Imm(match, 2, 1));
}

void AndOrThenXorSwizzleApply(PatternMatch& match) {
    SetSwizzle(match, BitMaskSwizzle(Imm(match, 1, 1), Imm(match, 1, 2), Imm(match, 2, 1)));
}

bool AndOrSwizzleCheck(PatternMatch& match) {
    return KeepsHalf(Imm(match, 1, 1)) && InHalf(Imm(match, 1, 2));
}

void MaskedOrSwizzleApply(PatternMatch& match) {
    SetSwizzle(match, BitMaskSwizzle(Imm(match, 1, 1), Imm(match, 1, 2), 0));
}

void AndXorSwizzleApply(PatternMatch& match) {
    SetSwizzle(match, BitMaskSwizzle(Imm(match, 1, 1), 0, Imm(match, 2, 1)));
}

bool AndSwizzleCheck(PatternMatch& match) {
    return KeepsHalf(Imm(match, 1, 1));
}

void AndSwizzleApply(PatternMatch& match) {
    SetSwizzle(match, BitMaskSwizzle(Imm(match, 1, 1), 0, 0));
}

bool XorSwizzleCheck(PatternMatch& match) {
    return InHalf(Imm(match, 1, 1));
}

void XorSwizzleApply(PatternMatch& match) {
    SetSwizzle(match, BitMaskSwizzle(31, 0, Imm(match, 1, 1)));
}

// Lane reads to lane-pattern moves (580, 581).

bool RowMirrorCheck(PatternMatch& match) {
    const uint32_t k = Imm(match, 1, 1), m = match.SrcInst(2)->SrcImm(0);
    return k == m && (k == 7 || k == 15);
}

void RowMirrorApply(PatternMatch& match) {
    SetLanePattern(match, Imm(match, 1, 1) == 7 ? LaneShuffleMode::RowHalfMirror : LaneShuffleMode::RowMirror);
}

bool RowBroadcastCheck(PatternMatch& match) {
    const uint32_t k = Imm(match, 1, 1);
    return k == 32 || k == 48;
}

void RowBroadcastApply(PatternMatch& match) {
    SetLanePattern(match, Imm(match, 1, 1) == 48 ? LaneShuffleMode::RowBroadcast15 : LaneShuffleMode::RowBroadcast31);
}

// Quad permutes (582-585): the positions that the lanes of a quad read, from the selects' constants.

bool QuadFourSelectCheck(PatternMatch& match) {
    return IsQuadPosition(Imm(match, 5, 1)) && IsQuadPosition(Imm(match, 5, 2)) && IsQuadPosition(Imm(match, 6, 1)) &&
           IsQuadPosition(Imm(match, 7, 1));
}

void QuadFourSelectApply(PatternMatch& match) {
    SetSwizzle(match, QuadPermute(Imm(match, 5, 1), Imm(match, 5, 2), Imm(match, 6, 1), Imm(match, 7, 1)));
}

bool QuadTwoSelectCheck(PatternMatch& match) {
    const uint32_t i = Imm(match, 2, 1), j = Imm(match, 3, 1);
    return IsQuadPosition(i) && IsQuadPosition(j) && i != j && IsQuadPosition(Imm(match, 4, 1)) &&
           IsQuadPosition(Imm(match, 4, 2)) && IsQuadPosition(Imm(match, 5, 1));
}

void QuadTwoSelectApply(PatternMatch& match) {
    const uint32_t i = Imm(match, 2, 1), j = Imm(match, 3, 1);
    const uint32_t p = Imm(match, 4, 1), q = Imm(match, 4, 2), r = Imm(match, 5, 1);
    uint32_t s[4];
    for (uint32_t position = 0; position < 4; ++position) {
        s[position] = position == i ? q : position == j ? r : p;
    }
    SetSwizzle(match, QuadPermute(s[0], s[1], s[2], s[3]));
}

bool QuadOneSelectCheck(PatternMatch& match) {
    return IsQuadPosition(Imm(match, 2, 1)) && IsQuadPosition(Imm(match, 3, 1)) && IsQuadPosition(Imm(match, 3, 2));
}

void QuadOneSelectApply(PatternMatch& match) {
    const uint32_t i = Imm(match, 2, 1), p = Imm(match, 3, 1), q = Imm(match, 3, 2);
    uint32_t s[4];
    for (uint32_t position = 0; position < 4; ++position) {
        s[position] = position == i ? q : p;
    }
    SetSwizzle(match, QuadPermute(s[0], s[1], s[2], s[3]));
}

bool QuadBroadcastCheck(PatternMatch& match) {
    return IsQuadPosition(Imm(match, 1, 1));
}

void QuadBroadcastApply(PatternMatch& match) {
    const uint32_t k = Imm(match, 1, 1);
    SetSwizzle(match, QuadPermute(k, k, k, k));
}

// Row shifts (586-590): node 1 adds or subtracts the distance; in 586 and 587 node 4 compares the position in the row
// with the first position whose lane would leave it.

bool RowShiftUpCheck(PatternMatch& match) {
    const uint32_t k = Imm(match, 1, 1);
    return IsRowDistance(k) && Imm(match, 4, 1) + k == 16;
}

bool RowShiftDownCheck(PatternMatch& match) {
    return IsRowDistance(Imm(match, 1, 1));
}

void RowShiftApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(3, Imm(match, 1, 1));
}

// Rotations inside the lanes that a mask picks (591, 592).

bool RotateSwizzleCheck(PatternMatch& match) {
    const uint32_t k = Imm(match, 1, 1), m = match.SrcInst(2)->SrcImm(0);
    return k >= 1 && k <= 31 && m >= 1 && m <= 31 && match.Isa().SupportsSwizzleMode(8);
}

void RotateUpSwizzleApply(PatternMatch& match) {
    const uint32_t k = Imm(match, 1, 1), m = match.SrcInst(2)->SrcImm(0);
    SetSwizzle(match, 0xC000 | k << 5 | (~m & 31));
}

void RotateDownSwizzleApply(PatternMatch& match) {
    const uint32_t k = Imm(match, 1, 1), m = match.SrcInst(2)->SrcImm(0);
    SetSwizzle(match, 0xC400 | k << 5 | (~m & 31));
}

// The first active lane (593): the compare is the lowering's mask of the active lanes.
bool ActiveLanesMaskCheck(PatternMatch& match) {
    return match.SrcInst(0)->flags.Has(McFlag::Ballot);
}

// Lane-move simplifications (594-599).

bool QuadSwizzleToMoveCheck(PatternMatch& match) {
    const McInst& swizzle = *match.SrcInst(0);
    const McOperand* value = swizzle.GetSrc(0);
    return (swizzle.As<McDsInst>()->offset0 & 0xFF00) == kQuadPermuteForm && value &&
           (value->kind == McOperandKind::VectorReg || value->kind == McOperandKind::VirtualVector);
}

void QuadSwizzleToMoveApply(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(3, match.SrcInst(0)->As<McDsInst>()->offset0 & 0xFF);
}

void CopySwizzleOffsetApply(PatternMatch& match) {
    const McDsInst& from = *match.SrcInst(1)->As<McDsInst>();
    McDsInst& to = *match.DstInst(0)->As<McDsInst>();
    to.offset0 = from.offset0;
    to.quadSwizzle = from.quadSwizzle;
}

void CopyLanePatternFrom1Apply(PatternMatch& match) {
    CopyLanePattern(match, 1);
}

void CopyLanePatternFrom2Apply(PatternMatch& match) {
    CopyLanePattern(match, 2);
}

// The edge lane that the select clears (63 for a shift towards higher lanes, 0 for one towards lower) must be one the
// move has no source lane for: a shift of the wave or of its rows, whose missing lanes get 0.
bool EdgeLaneShiftCheck(PatternMatch& match) {
    const LaneShuffleMode pattern = match.SrcInst(4)->As<McLaneOtherInst>()->pattern;
    return pattern == LaneShuffleMode::WaveShift || pattern == LaneShuffleMode::RowShift;
}

void CopyLanePatternFrom4Apply(PatternMatch& match) {
    CopyLanePattern(match, 4);
}

}  // namespace yub::sc

/*
 * Folds the constant part of a data-share address into the instruction's offset, be it a constant
 * added to the address or an address that is wholly constant. The folding checks and their apply
 * steps read the constant through the same helpers, and the apply steps write the new offsets
 * without testing them, so they must run after a check that passed. The last pair handles a
 * shifted address instead and copies the offset unchanged.
 */
#include "compiler/patterns/lds_offsets.h"

#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// One past the largest offset that folds: a sum of 0xFFFF passes and 0x10000 does not.
constexpr uint32_t kDsOffsetEnd = 0x10000;

// The constant added to the address (source node 0), by its low 32 bits.
uint32_t AddedConstant(const PatternMatch& match) {
    return static_cast<uint32_t>(match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1)));
}

// The constant address of the root (source node 0).
uint32_t ConstantAddress(const PatternMatch& match) {
    return static_cast<uint32_t>(match.SrcInst(0)->SrcImm64(match.MapOperand(0, 0)));
}

const McOperand* AddressBeforeAdd(const PatternMatch& match) {
    return match.SrcInst(0)->GetSrc(match.MapOperand(0, 0));
}

// The sum is taken modulo 2^32: a negative constant folds where the offset makes up for it, on the generations that
// add address and offset so.
bool OffsetTakes(const PatternMatch& match, const McInst& root, uint32_t k) {
    const uint32_t offset = root.As<McDsInst>()->offset0;
    // An offset of 0x20 with k 0xFFFFFFF0 (-16) sums to 0x10; that is below k, so the addition
    // wrapped and DsOffsetMayWrap decides.
    const uint32_t sum = offset + k;
    return sum < kDsOffsetEnd && (sum >= k || match.DsOffsetMayWrap(root));
}

// The opcodes of the atomic class whose offset is no byte offset of a single address.
bool KeepsItsOffset(const McInst& root) {
    using enum McOp;
    return root.Is(DsAppend, DsConsume, DsOrderedCount, DsSwizzleB32) || root.IsLdsPairOp();
}

void SetOffsetFrom(const McInst& root, McInst& target, uint32_t k) {
    const McDsInst& from = *root.As<McDsInst>();
    McDsInst& to = *target.As<McDsInst>();
    to.offset0 = from.offset0 + k;
    to.gds = from.gds;
    to.atomicOp = from.atomicOp;
}

// Pair offsets count units of 1 << code bytes, so k is added in bytes and the sum is scaled back:
// with code 2, offset0 3 and k 8, (12 + 8) >> 2 gives 5.
void SetPairOffsetsFrom(const McInst& root, McInst& target, uint32_t k) {
    const McDsInst& from = *root.As<McDsInst>();
    McDsInst& to = *target.As<McDsInst>();
    const uint32_t code = LdsPairUnitCode(root);
    to.offset0 = ((from.offset0 << code) + k) >> code;
    to.offset1 = ((from.offset1 << code) + k) >> code;
    to.gds = from.gds;
}

}  // namespace

bool CheckDsAddFold(PatternMatch& match) {
    const McInst& root = *match.SrcInst(1);
    return match.MemOffsetFoldOk(root, AddressBeforeAdd(match)) && OffsetTakes(match, root, AddedConstant(match));
}

void ApplyDsAddFold(PatternMatch& match) {
    SetOffsetFrom(*match.SrcInst(1), *match.DstInst(0), AddedConstant(match));
}

bool CheckDsConstAddress(PatternMatch& match) {
    const McInst& root = *match.SrcInst(0);
    const uint32_t k = ConstantAddress(match);
    // A zero address leaves nothing to move into the offset.
    return k != 0 && match.MemOffsetFoldOk(root, nullptr) && OffsetTakes(match, root, k);
}

void ApplyDsConstAddress(PatternMatch& match) {
    SetOffsetFrom(*match.SrcInst(0), *match.DstInst(0), ConstantAddress(match));
}

bool CheckDsAtomicAddFold(PatternMatch& match) {
    const McInst& root = *match.SrcInst(1);
    // Opcodes that keep their offset are turned away before the fold treats offset0 as a byte
    // offset.
    return !KeepsItsOffset(root) && CheckDsAddFold(match);
}

bool CheckDsAtomicConstAddress(PatternMatch& match) {
    return !KeepsItsOffset(*match.SrcInst(0)) && CheckDsConstAddress(match);
}

bool CheckDsPairAddFold(PatternMatch& match) {
    return match.LdsOffsetsFit(*match.SrcInst(1), AddressBeforeAdd(match), AddedConstant(match));
}

void ApplyDsPairAddFold(PatternMatch& match) {
    SetPairOffsetsFrom(*match.SrcInst(1), *match.DstInst(0), AddedConstant(match));
}

bool CheckDsPairConstAddress(PatternMatch& match) {
    const uint32_t k = ConstantAddress(match);
    return k != 0 && match.LdsOffsetsFit(*match.SrcInst(0), nullptr, k);
}

void ApplyDsPairConstAddress(PatternMatch& match) {
    SetPairOffsetsFrom(*match.SrcInst(0), *match.DstInst(0), ConstantAddress(match));
}

bool CheckDsNarrowShiftAddress(PatternMatch& match) {
    const McInst& merge = *match.SrcInst(0);
    const McInst& shift = *match.SrcInst(1);
    const uint32_t amount = static_cast<uint32_t>(shift.SrcImm64(match.MapOperand(1, 1)));
    // The amount counts modulo 64: 3 and 67 pass, 40 does not. No use may read the upper four
    // bytes of the shift's result.
    return amount % 64 < 32 && merge.GetSrcAccessSize(0) == 4 && merge.GetSrcAccessSize(1) == 4 &&
           match.NoUseInByteRange(shift.GetDst(0), 4, 8);
}

void ApplyDsNarrowShiftAddress(PatternMatch& match) {
    const McDsInst& from = *match.SrcInst(2)->As<McDsInst>();
    McDsInst& to = *match.DstInst(1)->As<McDsInst>();
    to.offset0 = from.offset0;
    to.gds = from.gds;
}

}  // namespace yub::sc

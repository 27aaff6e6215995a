/*
 * Evaluates shifts whose value and amount are both constants and writes the result as source 0 of
 * the replacement instruction. The two constants are sources 0 and 1 of matched node 0.
 */
#include "compiler/patterns/shift_folds.h"

#include "compiler/patterns/match.h"
#include "compiler/patterns/slices.h"

namespace yub::sc {
namespace {

// The value shifted and the amount, by the low bits that the width counts.
uint32_t Value32(PatternMatch& match) {
    return PatternConst(match, 0, 0);
}

uint64_t Value64(PatternMatch& match) {
    return PatternConst64(match, 0, 0);
}

// The mask needs a power-of-two width and keeps the C++ shift defined: at width 32, an amount of
// 33 shifts by 1.
uint32_t Amount(PatternMatch& match, uint32_t width) {
    return PatternConst(match, 0, 1) & (width - 1);
}

}  // namespace

void ApplyFoldShl32(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, Value32(match) << Amount(match, 32));
}

void ApplyFoldLshr32(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, Value32(match) >> Amount(match, 32));
}

// The signed cast makes the shift copy the sign bit: 0x80000000 by 4 gives 0xF8000000.
void ApplyFoldAshr32(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(0, static_cast<uint32_t>(static_cast<int32_t>(Value32(match)) >> Amount(match, 32)));
}

void ApplyFoldShl64(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm64(0, Value64(match) << Amount(match, 64));
}

void ApplyFoldLshr64(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm64(0, Value64(match) >> Amount(match, 64));
}

void ApplyFoldAshr64(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm64(0, static_cast<uint64_t>(static_cast<int64_t>(Value64(match)) >> Amount(match, 64)));
}

}  // namespace yub::sc

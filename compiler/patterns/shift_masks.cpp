/*
 * Works out which bits a constant shift leaves meaningful, then uses that to build a replacement
 * mask or to decide whether a constant mask fits the pattern. Amounts count modulo 32, and the
 * checks compare bit sets without changing the match.
 */
#include "compiler/patterns/shift_masks.h"

#include "compiler/patterns/match.h"
#include "compiler/patterns/slices.h"

namespace yub::sc {
namespace {

// The bits that survive a left shift by s, and those that survive a right shift.
uint32_t KeptByShl(uint32_t s) {
    return 0xFFFFFFFFu >> (s & 31);
}

uint32_t KeptByShr(uint32_t s) {
    return 0xFFFFFFFFu << (s & 31);
}

}  // namespace

// A left shift by 8 gives the mask 0x00FFFFFF.
void ApplyShlShrMask(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, KeptByShl(PatternConst(match, 0, 1)));
}

void ApplyShrShlMask(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, KeptByShr(PatternConst(match, 0, 1)));
}

// The mask may not touch the top s bits: at s = 24 it must lie within 0xFF. Zero is tested first
// because a 32-bit shift by 32 is undefined.
bool CheckSextMaskLowBits(PatternMatch& match) {
    const uint32_t s = PatternConst(match, 0, 1) & 31;
    const uint32_t mask = PatternConst(match, 2, 1);
    return s == 0 || (mask & (0xFFFFFFFFu << (32 - s))) == 0;
}

void ApplyShiftedAndMask(PatternMatch& match) {
    const uint32_t s = PatternConst(match, 0, 1) & 31;
    match.DstInst(0)->SetSrcImm(1, PatternConst(match, 1, 1) << s);
}

// Holds when the mask clears no bit that the shift keeps: for a left shift by 8, it must include
// 0x00FFFFFF.
bool CheckAndKeepsShlBits(PatternMatch& match) {
    return (KeptByShl(PatternConst(match, 1, 1)) & ~PatternConst(match, 0, 1)) == 0;
}

bool CheckAndKeepsShrBits(PatternMatch& match) {
    return (KeptByShr(PatternConst(match, 1, 1)) & ~PatternConst(match, 0, 1)) == 0;
}

// Holds when the constant sets only bits that the shift drops, such as 0xFF000000 before a left
// shift by 8.
bool CheckOrClearOfShlBits(PatternMatch& match) {
    return (KeptByShl(PatternConst(match, 1, 1)) & PatternConst(match, 0, 1)) == 0;
}

bool CheckOrClearOfShrBits(PatternMatch& match) {
    return (KeptByShr(PatternConst(match, 1, 1)) & PatternConst(match, 0, 1)) == 0;
}

bool CheckFunnelMaskLowPart(PatternMatch& match) {
    const uint32_t right = PatternConst(match, 0, 1), left = PatternConst(match, 1, 1);
    const uint32_t mask = PatternConst(match, 3, 1);
    if ((right & 31) + (left & 31) != 32) {
        return false;
    }
    return (mask & (0xFFFFFFFFu >> (right & 31))) == mask;
}

// With right 8 and left 24, the mask must lie within 0xFF000000. The right amount must be below 32
// as given, not just modulo 32.
bool CheckFunnelMaskHighPart(PatternMatch& match) {
    const uint32_t right = PatternConst(match, 0, 1), left = PatternConst(match, 1, 1);
    const uint32_t mask = PatternConst(match, 3, 1);
    if ((right & 31) + (left & 31) != 32 || right >= 32) {
        return false;
    }
    return (mask & (0xFFFFFFFFu << (left & 31))) == mask;
}

}  // namespace yub::sc

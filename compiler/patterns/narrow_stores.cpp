#include "compiler/patterns/narrow_stores.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

uint32_t Mask(const PatternMatch& match) {
    return static_cast<uint32_t>(match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1)));
}

// The extract reads its width by the low five bits: 0 there takes no bits at all.
uint32_t ExtractWidth(const PatternMatch& match) {
    return static_cast<uint32_t>(match.SrcInst(0)->SrcImm64(2)) & 31;
}

}  // namespace

bool CheckMaskKeepsLowByte(PatternMatch& match) {
    return (Mask(match) & 0xFF) == 0xFF;
}

bool CheckBfeKeepsLowByte(PatternMatch& match) {
    return ExtractWidth(match) >= 8;
}

bool CheckBfeKeepsLowHalf(PatternMatch& match) {
    return ExtractWidth(match) >= 16;
}

void ApplyKeepStoreFields(PatternMatch& match) {
    const uint32_t root = static_cast<uint32_t>(match.pattern->src.size()) - 1;
    const uint32_t store = static_cast<uint32_t>(match.pattern->dst.size()) - 1;
    CopyBufferFields(*match.SrcInst(root), *match.DstInst(store));
}

}  // namespace yub::sc

#include "compiler/patterns/merge_moves.h"

#include "compiler/patterns/match.h"
#include "compiler/patterns/slices.h"

namespace yub::sc {
namespace {

uint32_t Dwords(uint32_t bytes) {
    return (bytes + 3) / 4;
}

bool TwoDwords(const McInst& merge) {
    return Dwords(merge.GetDst(0)->size) == 2;
}

}  // namespace

bool CheckMergeAdjacent(PatternMatch& match) {
    // A merge of narrower slices is no 64-bit value.
    const McInst& merge = *match.SrcInst(0);
    return TwoDwords(merge) && merge.GetSrcAccessSize(0) + merge.GetSrcAccessSize(1) == 8 &&
           McInst::SrcSliceFollows(merge, merge, 1);
}

void ApplyMergeToMov64(PatternMatch& match) {
    const McInst& merge = *match.SrcInst(0);
    match.DstInst(0)->SetSrcAccessSize(0, merge.GetSrcAccessSize(0) + merge.GetSrcAccessSize(1));
}

bool CheckMergeMovAdjacent(PatternMatch& match) {
    const McInst& move = *match.SrcInst(0);
    const McInst& merge = *match.SrcInst(1);
    return TwoDwords(merge) && McInst::SrcSliceFollows(merge, move, 0) &&
           move.SrcPartialReadKind(match.MapOperand(0, 0)) == McExtension::None;
}

void ApplyMergeMovToMov64(PatternMatch& match) {
    const McInst& move = *match.SrcInst(0);
    const McInst& merge = *match.SrcInst(1);
    McInst& wide = *match.DstInst(0);
    wide.SetSrcAccessSize(0, merge.GetSrcAccessSize(0) + move.GetSrcAccessSize(0));
    wide.SetSrcNegated(0, move.SrcNegated(0));
    wide.SetSrcAbs(0, move.SrcAbs(0));
}

bool CheckMergeOfMov64Halves(PatternMatch& match) {
    const McInst& move = *match.SrcInst(0);
    const McInst& merge = *match.SrcInst(1);
    return TwoDwords(merge) && merge.GetSrc(0) == move.GetSrc(0) &&
           merge.GetSrcByteOffset(0) == move.GetSrcByteOffset(0) && Dwords(move.GetSrcAccessSize(0)) == 2 &&
           Dwords(merge.GetSrcAccessSize(0)) == 1 && Dwords(merge.GetSrcAccessSize(1)) == 1 &&
           merge.GetSrcByteOffset(1) == 4 && move.SrcPartialReadKind(match.MapOperand(0, 0)) == McExtension::None;
}

bool CheckMergeMovNotAdjacent(PatternMatch& match) {
    const McInst& move = *match.SrcInst(0);
    const McInst& merge = *match.SrcInst(1);
    return TwoDwords(merge) && !McInst::SrcSliceFollows(merge, move, 0);
}

}  // namespace yub::sc

#include "compiler/patterns/typed_buffer_offsets.h"

#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/buffer_offsets.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

void CopyFormats(const McInst& from, McInst& to) {
    to.As<McTbufferInst>()->format = from.As<McTbufferInst>()->format;
    to.As<McTbufferInst>()->numFormat = from.As<McTbufferInst>()->numFormat;
}

uint64_t LoadOffsetSum(const PatternMatch& match) {
    return match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1)) + match.SrcInst(1)->SrcImm64(1);
}

}  // namespace

void ApplyTbufferOffsetAdd32(PatternMatch& match) {
    ApplyBufferOffsetAdd32(match);
    CopyFormats(*match.SrcInst(1), *match.DstInst(0));
}

void ApplyTbufferOffsetAdd64(PatternMatch& match) {
    ApplyBufferOffsetAdd64(match);
    CopyFormats(*match.SrcInst(1), *match.DstInst(0));
}

void ApplyTbufferOffsetConst(PatternMatch& match) {
    ApplyBufferOffsetConst(match);
    CopyFormats(*match.SrcInst(0), *match.DstInst(0));
}

bool CheckScalarLoadOffsetSum(PatternMatch& match) {
    // The load reads its offset without the low two bits, and its base as it is: a constant that moves from the one to
    // the other must keep those bits clear.
    const uint64_t k1 = match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1));
    return (k1 & 3) == 0 && (LoadOffsetSum(match) >> 32) == 0;
}

void ApplyScalarLoadOffsetSum(PatternMatch& match) {
    McInst& load = *match.DstInst(0);
    load.SetSrcImm(1, static_cast<uint32_t>(LoadOffsetSum(match)));
    load.As<McSmemInst>()->glc = match.SrcInst(1)->As<McSmemInst>()->glc;
}

}  // namespace yub::sc

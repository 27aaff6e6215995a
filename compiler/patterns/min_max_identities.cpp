#include "compiler/patterns/min_max_identities.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

bool FloatModeMeetCheck(PatternMatch& match) {
    bool ok = false;
    FloatModeFuse(match.SrcInst(0)->AsVectorAlu()->denormMode, match.SrcInst(1)->AsVectorAlu()->denormMode, &ok);
    return ok;
}

void FloatModeMeetApply(PatternMatch& match) {
    match.DstInst(0)->AsVectorAlu()->denormMode =
        FloatModeFuse(match.SrcInst(0)->AsVectorAlu()->denormMode, match.SrcInst(1)->AsVectorAlu()->denormMode);
}

}  // namespace yub::sc

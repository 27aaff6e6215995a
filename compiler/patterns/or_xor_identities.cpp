/*
 * Clears the 64-bit immediate source of a replacement SMovB64; other moves stay untouched.
 */
#include "compiler/patterns/or_xor_identities.h"

#include "compiler/patterns/match.h"

namespace yub::sc {

void MovZero64Apply(PatternMatch& match) {
    McInst& move = *match.DstInst(0);
    if (move.Is(McOp::SMovB64)) {
        move.SetSrcImm64(0, 0);
    }
}

}  // namespace yub::sc

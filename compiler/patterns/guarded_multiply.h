#pragma once

// A multiply by a select that a compare of the other factor with zero guards: where that factor is zero the product is
// zero whichever value the select takes (130).

#include "compiler/patterns/pattern.h"

namespace yub::sc {

namespace pattern_rows {

inline constexpr PatternRow kGuardedMultiplyRows[] = {
    {.number = 130,
     .optionGated = false,
     .phase = 0,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VCmpI32, VCmpU32),
               .twin = Accepted,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = NotEqual,
               .results = {kUsedOnce},
               .numResults = 1,
               .srcs = {"a", "0"}},
              {.ops = Ops(VCndmaskB32),
               .twin = Accepted,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kUsedOnce},
               .numResults = 1,
               .srcs = {"s0", "b", "c"}},
              {.ops = Ops(VMulLoI32),
               .twin = Exact,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"a", "s1"}}}},
     .numSrc = 3,
     .dst = {{{.ops = Ops(VMulLoI32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a", "c"}}}},
     .numDst = 1,
     .check = nullptr,
     .apply = nullptr},
};

}  // namespace pattern_rows
}  // namespace yub::sc

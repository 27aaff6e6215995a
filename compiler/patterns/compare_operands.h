/*
 * Describes the rewrite of a compare of "a" and "b" into one of "b" and "a", for integer and float
 * compares alike. The row leaves the condition and the denormal mode out of its exact match, so
 * the apply function has to carry both to the new compare.
 */
#pragma once

// A compare whose first operand is a constant takes it second, with the condition mirrored (25).

#include "compiler/patterns/pattern.h"

namespace yub::sc {

// Refuses a compare of two constants, since the swap would only put a constant first again.
bool SecondOperandInRegister(PatternMatch& match);
void MirrorCompare(PatternMatch& match);

namespace pattern_rows {

inline constexpr PatternRow kCompareOperandRows[] = {
    {.number = 25,
     .optionGated = false,
     .phase = 0,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VCmpI16, VCmpI32, VCmpI64, VCmpU16, VCmpU32, VCmpU64, VCmpF16, VCmpF32, VCmpF64),
               .twin = Exact,
               .relaxed = {McField::Condition, McField::DenormMode},
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"a:32", "b"}}}},
     .numSrc = 1,
     .dst = {{{.ops = Ops(VCmpI16, VCmpI32, VCmpI64, VCmpU16, VCmpU32, VCmpU64, VCmpF16, VCmpF32, VCmpF64),
               .dst = "r",
               .negMask = 0,
               .cond = kNoCond,
               .srcs = {"b", "a"}}}},
     .numDst = 1,
     .check = SecondOperandInRegister,
     .apply = MirrorCompare},
};

}  // namespace pattern_rows
}  // namespace yub::sc

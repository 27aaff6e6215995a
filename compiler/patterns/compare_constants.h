/*
 * Declares the rewrite rows for these compares and the callbacks they name. Each row matches two
 * nodes, the transformation and then the compare that reads its result as s0, and replaces them
 * with a single compare of a. The apply function fills in what the row leaves open: the condition
 * and the immediate #k at source 1. Node and operand numbers in the callbacks follow the order of
 * src and srcs, so reordering them here means changing the callbacks too.
 */
#pragma once

// A compare of a transformed value with a constant, done on the value itself with the constant adjusted: a complement
// (87), an added constant (88), and a 64-bit value whose upper half is the constant's (97).

#include "compiler/patterns/pattern.h"

namespace yub::sc {

void CompareComplement(PatternMatch& match);
bool CompareIsEquality(PatternMatch& match);
void CompareBeforeAdd(PatternMatch& match);
// Operand b is the upper half of the merged value, so it is compared with bits 32 to 63 of c.
bool UpperHalvesEqual(PatternMatch& match);
void CompareLowerHalves(PatternMatch& match);

namespace pattern_rows {

// Row 87 needs no check: a complement reverses both signed and unsigned order and keeps equality,
// so mirroring the condition covers every case. Row 88 is limited to Equal and NotEqual, since its
// add can wrap. In both rows the matched compare's condition is relaxed and the replacement's is
// kNoCond, so the apply function has to set it.
inline constexpr PatternRow kFoldedCompareRows[] = {
    {.number = 87,
     .optionGated = false,
     .phase = 0,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VNotB32),
               .twin = Accepted,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kUsedOnce},
               .numResults = 1,
               .srcs = {"a"}},
              {.ops = Ops(VCmpI32, VCmpU32),
               .twin = Exact,
               .relaxed = {McField::Condition},
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"s0", "b:32"}}}},
     .numSrc = 2,
     .dst = {{{.ops = Ops(VCmpI32, VCmpU32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a", "#k"}}}},
     .numDst = 1,
     .check = nullptr,
     .apply = CompareComplement},
    {.number = 88,
     .optionGated = false,
     .phase = 0,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VAddU32),
               .twin = Accepted,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kUsedOnce},
               .numResults = 1,
               .srcs = {"a", "b:32"}},
              {.ops = Ops(VCmpI32, VCmpU32),
               .twin = Exact,
               .relaxed = {McField::Condition},
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"s0", "c:32"}}}},
     .numSrc = 2,
     .dst = {{{.ops = Ops(VCmpI32, VCmpU32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a", "#k"}}}},
     .numDst = 1,
     .check = CompareIsEquality,
     .apply = CompareBeforeAdd},
};

// Once the upper halves are equal, the lower halves decide, and they order as unsigned numbers
// even under a signed 64-bit compare; hence VCmpI64 and VCmpU64 both become VCmpU32. For c =
// 0x500000007 the row applies when b is 5, and compares a with 7. With a lower half of 0xFFFFFFFF,
// a signed 32-bit compare would read -1 and order it below 0.
inline constexpr PatternRow kWideCompareRows[] = {
    {.number = 97,
     .optionGated = false,
     .phase = 0,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(Merge),
               .twin = Accepted,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kUsedOnce},
               .numResults = 1,
               .srcs = {"a", "b:32"}},
              {.ops = Ops(VCmpI64, VCmpU64),
               .twin = Exact,
               .relaxed = {McField::Condition},
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"s0", "c:32"}}}},
     .numSrc = 2,
     .dst = {{{.ops = Ops(VCmpU32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a", "#k"}}}},
     .numDst = 1,
     .check = UpperHalvesEqual,
     .apply = CompareLowerHalves},
};

}  // namespace pattern_rows
}  // namespace yub::sc

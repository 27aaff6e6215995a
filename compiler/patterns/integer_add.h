/*
 * Lists the rewrites of integer adds as data, with a check function where the shape alone does not
 * decide. Operand names tie the two sides together: "a", "b" and "c" are carried from the matched
 * sources to the new instruction, and "s0" is the result of the first matched one. No row has an
 * apply step, so the replacement needs nothing beyond what its row states.
 */
#pragma once

// Integer adds: the carry-out that nobody reads (0, 1) and a small multiply that feeds an add (2).

#include "compiler/patterns/pattern.h"

namespace yub::sc {

// Holds when the second result is absent, empty or without uses.
bool CarryOutUnused(PatternMatch& match);
// Refuses a constant addend. The operand's position is looked up through the match rather than
// assumed to be 1.
bool AddendInRegister(PatternMatch& match);

namespace pattern_rows {

// The opcode lists of the two sides run parallel, VMulI32I24 standing opposite VMadI32I24, so an
// entry added to one needs its partner at the same place in the other. Rows 0 and 1 differ in the
// number of results matched, and only the form with two needs a check.
inline constexpr PatternRow kIntegerAddRows[] = {
    {.number = 0,
     .optionGated = false,
     .phase = 0,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VAddCoU32, VSubCoU32, VSubrevCoU32),
               .twin = Exact,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"a", "b"}}}},
     .numSrc = 1,
     .dst =
         {{{.ops = Ops(VAddU32, VSubU32, VSubrevU32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a", "b"}}}},
     .numDst = 1,
     .check = nullptr,
     .apply = nullptr},
    {.number = 1,
     .optionGated = false,
     .phase = 0,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VAddCoU32, VSubCoU32, VSubrevCoU32),
               .twin = Exact,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver, kUnused},
               .numResults = 2,
               .srcs = {"a", "b"}}}},
     .numSrc = 1,
     .dst =
         {{{.ops = Ops(VAddU32, VSubU32, VSubrevU32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a", "b"}}}},
     .numDst = 1,
     .check = CarryOutUnused,
     .apply = nullptr},
    {.number = 2,
     .optionGated = false,
     .phase = 0,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VMulU32U24, VMulI32I24, VMulU32U16, VMulI32I16),
               .twin = Accepted,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kUsedOnce},
               .numResults = 1,
               .srcs = {"a", "b"}},
              {.ops = Ops(VAddU32),
               .twin = Exact,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"s0", "c"}}}},
     .numSrc = 2,
     .dst = {{{.ops = Ops(VMadU32U24, VMadI32I24, VMadU32U16, VMadI32I16),
               .dst = "r",
               .negMask = 0,
               .cond = kNoCond,
               .srcs = {"a", "b", "c"}}}},
     .numDst = 1,
     .check = AddendInRegister,
     .apply = nullptr},
};

}  // namespace pattern_rows
}  // namespace yub::sc

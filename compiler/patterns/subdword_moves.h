/*
 * Pairs the rows of a pattern table with the functions that test and finish them. A row matches
 * one instruction and replaces it with a VMovB32 of the same source a. Where there is a check, it
 * tests the constants and the source; the apply then sets the byte offset, size and extension with
 * which the move reads that source.
 */
#pragma once

// Extracts, masks and shifts that select an aligned byte or half-word, made moves that read just those
// bytes (282-285).

#include "compiler/patterns/pattern.h"

namespace yub::sc {

// Accepts a width of 8 at a multiple of 8, or 16 at a multiple of 16; offset 8 with width 16 is
// refused because it straddles the half-words.
bool CheckBfeSubDword(PatternMatch& match);
// Offset 16 and width 8 read one byte, 2 bytes above any offset the source already had.
void ApplyBfeSubDword(PatternMatch& match);
// Unlike the extract, this also takes a scalar source where the target has the feature for it.
bool CheckAndSubDword(PatternMatch& match);
void ApplyAndSubDword(PatternMatch& match);
// An amount of 24 leaves the top byte and 16 the top half-word; 8 would leave three bytes and is
// refused.
bool CheckShiftSubDword(PatternMatch& match);
// An amount of 24 gives byte offset 3 and size 1, sign-extended only for VAshrI32.
void ApplyShiftSubDword(PatternMatch& match);
void ApplyMovB16Widen(PatternMatch& match);

namespace pattern_rows {

// The moves list only a, so the applies must read k1 and k2 from the matched instruction. Signed
// and unsigned forms share a row, and the apply tells them apart by opcode.
inline constexpr PatternRow kSubDwordMoveRows[] = {
    {.number = 282,
     .optionGated = false,
     .phase = 2,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VBfeI32, VBfeU32),
               .twin = Exact,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"a", "k1:32", "k2:32"}}}},
     .numSrc = 1,
     .dst = {{{.ops = Ops(VMovB32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a"}}}},
     .numDst = 1,
     .check = CheckBfeSubDword,
     .apply = ApplyBfeSubDword},
    {.number = 283,
     .optionGated = false,
     .phase = 2,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VAndB32),
               .twin = Exact,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"a", "k1:32"}}}},
     .numSrc = 1,
     .dst = {{{.ops = Ops(VMovB32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a"}}}},
     .numDst = 1,
     .check = CheckAndSubDword,
     .apply = ApplyAndSubDword},
    {.number = 284,
     .optionGated = false,
     .phase = 2,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VAshrI32, VLshrB32),
               .twin = Exact,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"a", "k1:32"}}}},
     .numSrc = 1,
     .dst = {{{.ops = Ops(VMovB32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a"}}}},
     .numDst = 1,
     .check = CheckShiftSubDword,
     .apply = ApplyShiftSubDword},
    {.number = 285,
     .optionGated = false,
     .phase = 2,
     .gain = kComputedGain,
     .requeueOperandDefs = false,
     .src = {{{.ops = Ops(VMovB16),
               .twin = Exact,
               .relaxed = kNoFields,
               .relaxedSrcs = 0,
               .relaxedFlags = kNoFlags,
               .negMask = 0,
               .absMask = 0,
               .cond = kNoCond,
               .results = {kTakenOver},
               .numResults = 1,
               .srcs = {"a:9|1"}}}},
     .numSrc = 1,
     .dst = {{{.ops = Ops(VMovB32), .dst = "r", .negMask = 0, .cond = kNoCond, .srcs = {"a"}}}},
     .numDst = 1,
     .check = nullptr,
     .apply = ApplyMovB16Widen},
};

}  // namespace pattern_rows
}  // namespace yub::sc

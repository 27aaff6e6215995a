#pragma once

// What every expansion shares. An expansion inserts its instructions before the instruction that it expands, in the
// order in which it makes them, through a builder. Its last instruction takes over the expanded one's destination,
// source position and debug records, and the expanded one leaves its block; or the expanded one is rewritten in place
// into an encodable sibling of its class and keeps all of that.

#include <array>
#include <cstdint>
#include <initializer_list>

#include "compiler/mc/builder.h"
#include "compiler/mcpasses/expand/expand_visitor.h"

namespace yub::sc {

// New instructions in no block, without sources, whose destination 0 is a fresh virtual register: of 4 and of 8 bytes
// in vector registers, a lane mask, or in scalar registers.
McInst* McExpandInst(ScCompiler& compiler, McOp opcode);
McInst* McExpandInst64(ScCompiler& compiler, McOp opcode);
McInst* McExpandCompare(ScCompiler& compiler, McOp opcode, McCond cond);
McInst* McExpandInstMask(ScCompiler& compiler, McOp opcode);
McInst* McExpandInstScalar(ScCompiler& compiler, McOp opcode);

// The closing step: the instruction that `b` emitted last takes over `inst`'s result if it computes `result`, else a
// move does; then `inst` leaves its block. Returns true, as expansions that replace their instruction do.
bool Close(McBuilder& b, McInst& inst, const McValue& result);
// The same, with `closing` already holding `inst`'s destination.
bool CloseWith(McInst& inst, McInst& closing, bool takeSourcePos = true);
// A merge of the two halves takes over the 64-bit result, and each half gets the debug records of its word.
bool CloseWithMerge(McBuilder& b, McInst& inst, const McValue& lo, const McValue& hi);
// The debug records of one instruction pass to another.
void MoveDebugRecords(const McInst& from, const McInst& to);
// The opcode changes within the class; the destination, the id and the debug records stay.
void RewriteInPlace(McInst& inst, McOp opcode, std::initializer_list<McValue> srcs);
// The instruction is visited again at once, for an opcode that may itself need expanding.
void Revisit(McExpandVisitor& visitor, McInst& inst);

// The float mode of the instruction that `b` emitted last; a negative plan entry leaves it as it was made.
void SetLastMode(McBuilder& b, DenormMode mode);
void SetLastMode(McBuilder& b, int32_t planMode);
// The value with its negate and absolute-value modifiers applied, through a maximum of it with itself, so that later
// steps can read it plain. An Unset mode leaves the one that it is made with.
McValue ApplyModifiers(McBuilder& b, const McValue& value, DenormMode mode);

// The most negative and the most positive 32-bit integer, as bits.
inline constexpr uint32_t kIntMin = 0x80000000;
inline constexpr uint32_t kIntMax = 0x7fffffff;

// The signed quotient and remainder of two constants as the expanded instructions give them: by zero, kIntMin for a
// negative dividend and kIntMax otherwise; kIntMin / -1 gives kIntMax and the remainder 0.
uint32_t FoldDivI32(int32_t n, int32_t c);
uint32_t FoldModI32(int32_t n, int32_t c);

// The smallest l with n <= 2^l; 32 above 2^31.
uint32_t CeilLog2(uint32_t n);

// How to divide by an invariant divisor through the high half of a product: a multiplier of up to 33 bits, the shift
// after the product, and CeilLog2 of the divisor.
struct DivMultiplier {
    uint64_t multiplier = 0;
    uint32_t postShift = 0;
    uint32_t log2 = 0;
};

// For a divisor that is neither 0 nor a power of two, at `precision` bits of dividend.
DivMultiplier ChooseDivMultiplier(uint32_t divisor, uint32_t precision);

// The float modes of the three stages of a float division, and the row of the table that gave them; all -1 for
// other opcodes.
struct DivExpansionPlan {
    std::array<int32_t, 3> modes{-1, -1, -1};
    int32_t row = -1;
};

DivExpansionPlan GetDivExpansionPlan(const McInst& inst);

// Makes descriptor source i uniform and `size` bytes long. Returns whether it changed anything.
bool LegalizeResourceSrc(McExpandVisitor& visitor, McInst& inst, int i, uint32_t size);

}  // namespace yub::sc

#pragma once

#include <array>
#include <optional>

#include "compiler/ir/inst.h"

// What the per-instruction rewrites share: operand changes that keep use counts and user lists in step, and the
// questions they ask of sources.

namespace yub::sc::expand {

// Points source `index` at `def` (null empties it); the old definition loses the use but stays.
void Repoint(ScInst& inst, int index, ScInst* def);
// Source `index` becomes `record`: its definition, modifiers and swizzle.
void SetSrc(ScInst& inst, int index, const OperandRecord& record);
// The same with the swizzle that reads through `outer`, the swizzle under which `inst` read what `record` feeds.
void SetSrcThrough(ScInst& inst, int index, const OperandRecord& record, Swizzle outer);
// Source `index` reads a float (or integer) literal in every channel it uses.
void SetFloatLiteral(ScInst& inst, int index, float x, float y, float z, float w);
void SetIntLiteral(ScInst& inst, int index, uint32_t x, uint32_t y, uint32_t z, uint32_t w);
// Source `index` reads these integers in the channels that the instruction writes, and 0 in the others.
void SetPerChannelInts(ScInst& inst, int index, const std::array<uint32_t, 4>& values);
// The opcode changes; the sources past its own count are emptied first (the tied one stays).
void ChangeOpcode(ScInst& inst, IrOp opcode);
// `def` is removed when nothing reads it any longer.
void RemoveIfDead(ScInst* def);
// The same, and then each definition that nothing but a removed instruction read.
void RemoveDeadChain(ScInst* def);

// The scalar float literal that source `index` reads, with its modifiers applied, over `mask`.
std::optional<float> FloatLiteralIn(const ScInst& inst, int index, WriteMask mask);
std::optional<float> FloatLiteral(const ScInst& inst, int index);
// The same for any type: the bits.
std::optional<uint32_t> ScalarBits(const ScInst& inst, int index, WriteMask mask);
// The constant that source `index` reads in each channel of `mask`, with modifiers applied.
std::optional<LiteralVec4> ConstantVector(const ScInst& inst, int index, WriteMask mask);

// Every channel that `inst` reads of source `index` is written by its definition.
bool DefWritesRead(const ScInst& inst, int index);
// Neither the keep-together mark nor a tied source.
bool IsFree(const ScInst& inst);
// Whether only IEEE-exact rewrites may change the instruction.
bool IsStrictFloat(const ScInst& inst);
// The scalar-form mark of the target's table: the opcode reads one channel of each source.
bool IsScalarForm(const ScInst& inst);

}  // namespace yub::sc::expand

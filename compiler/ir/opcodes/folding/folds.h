#pragma once

#include <cstdint>

#include "compiler/ir/literal.h"
#include "compiler/ir/opcodes/ir_op.h"

// The constant folding of the opcodes that have it: pure functions of the sources' bits, which give what the GPU
// stores for them. Each answers false, leaving `out` alone, where the GPU's result is not known for certain: a
// denormal that the float mode flushes, a signalling NaN, a transcendental function off its exact values.

namespace yub::sc {

class ScCompiler;

// `values` is indexed by operand record: values[1] is the first source.
using ChannelFold = bool (*)(uint32_t& out, const uint32_t* values, const ScCompiler& compiler);
// The scalar result of a dot product of constant vectors.
using VectorFold = bool (*)(float& out, const ConstVector& s1, const ConstVector& s2, const ConstVector& s3);
// `values` holds four words per operand record, a double in the first two of them, low word first.
using ChannelFold64 = bool (*)(uint32_t* out, const uint32_t* values, const ScCompiler& compiler);

// Null for an opcode without one.
ChannelFold FindChannelFold(IrOp op);
VectorFold FindVectorFold(IrOp op);
ChannelFold64 FindChannelFold64(IrOp op);

}  // namespace yub::sc

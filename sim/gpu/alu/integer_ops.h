#pragma once

#include "compiler/mc/isa/mc_op.h"
#include "sim/gpu/alu/alu_lane.h"

namespace yub::sim {

// Both leave it to the caller to cut the result to the destination's size, and fault on any other opcode.

// A vector instruction without float operands. With `saturate`, those that can do so stop at their type's limits.
uint64_t EvaluateVectorInteger(sc::McOp op, bool saturate, AluLane& lane);

struct ScalarOutcome {
    uint64_t value = 0;
    bool setsScc = false;
};

// A scalar instruction that only computes. The bit-set opcodes take the destination's old value as `b`.
ScalarOutcome EvaluateScalar(sc::McOp op, uint32_t resultBytes, AluLane& lane);

}  // namespace yub::sim

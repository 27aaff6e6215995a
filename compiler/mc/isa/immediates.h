#pragma once

#include <cstdint>
#include <optional>

#include "compiler/mc/isa/mc_op.h"
#include "compiler/mc/isa/operand_codes.h"

// Field values that are worked out from an instruction's attributes, alike on all generations.

namespace yub::sc {

// Waits for nothing on its counter.
inline constexpr int32_t kNoWait = -1;

uint32_t WaitcntImmediate(int32_t vectorMemory, int32_t exports, int32_t ldsAndScalar);
uint32_t SendMsgImmediate(McMessage message, uint32_t stream);

// `amount` is the permutation of a quad, or the count of a row shift. Nothing for an unknown mode.
std::optional<uint32_t> LaneShuffleControlCode(LaneShuffleMode mode, LaneShift shift, uint32_t amount);

// An instruction's format of 0 stands for 32-bit floats, as many as the opcode moves.
uint32_t TbufferDataFormat(uint32_t format, McOp op);
uint32_t TbufferNumFormat(uint32_t format);

}  // namespace yub::sc

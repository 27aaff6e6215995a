#pragma once

#include <optional>

#include "compiler/mc/isa/inst_fields.h"
#include "sim/gpu/lanes.h"

namespace yub::sim {

// The lane that a lane reads under the control code of a vector instruction's shuffle, if there is one.
std::optional<uint32_t> ShuffleSource(uint32_t control, uint32_t lane);
// The lanes of the rows and banks that the shuffle enables.
LaneMask ShuffleEnabledLanes(const sc::LaneShuffleControl& shuffle);

// The lane that a lane reads under the offset field of a ds_swizzle_b32.
uint32_t SwizzleSource(uint32_t pattern, uint32_t lane, bool hasRotate);

}  // namespace yub::sim

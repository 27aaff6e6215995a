#pragma once

#include <cstdint>

#include "compiler/mc/operand.h"

namespace yub::sc {

class HwStageLowering;
class McBufferInst;

// Points a load or a store at one component of a parameter that passes through memory. `vertex` is the offset of the
// vertex's parameters.
void AddressParameter(HwStageLowering& lowering, McBufferInst& access, const McValue& vertex, uint32_t slot,
                      uint32_t component);

}  // namespace yub::sc

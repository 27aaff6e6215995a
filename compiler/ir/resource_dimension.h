#pragma once

#include "compiler/include/il/enums.h"
#include "compiler/ir/swizzle.h"

namespace yub::sc {

// The channels of an address that hold coordinates. A code outside the enum counts as Unknown.
ChannelFlags CoordinateChannels(IlDimension dimension);
const char* DimensionName(IlDimension dimension);
// The coordinates that a texel offset moves.
uint32_t OffsetComponentCount(IlDimension dimension);

}  // namespace yub::sc

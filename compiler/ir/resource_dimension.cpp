/*
 * Answers queries about an IlDimension (its coordinate channels, its name, its offset components)
 * from one constant table indexed by the enum's numeric code.
 */
#include "compiler/ir/resource_dimension.h"

#include <iterator>

#include "support/bits.h"

namespace yub::sc {
namespace {

struct DimensionRow {
    const char* name;
    ChannelFlags coordinates;
    uint32_t offsetComponents;
};

// Rows must stay in the order of the IlDimension codes, since the code is the index. Row 0 also
// serves codes past the end: with 14 rows, code 14 gives "unknown", xyz and 0.
constexpr DimensionRow kDimensions[] = {
    {"unknown", "xyz", 0},
    {"1d", "x", 1},
    {"2d", "xy", 2},
    {"3d", "xyz", 3},
    {"cubemap", "xyz", 2},
    {"2dmsaa", "xy", 2},
    {"4c", "xyzw", 0},
    {"buffer", "x", 0},
    {"1darray", "xz", 1},
    {"2darray", "xyz", 2},
    {"2darraymsaa", "xyz", 2},
    {"2d_plus_w", "xyw", 2},
    {"cubemap_plus_w", "xyzw", 2},
    {"cubemaparray", "xyz", 2},
};

const DimensionRow& RowOf(IlDimension dimension) {
    uint32_t code = ToUnderlying(dimension);
    return kDimensions[code < std::size(kDimensions) ? code : 0];
}

}  // namespace

ChannelFlags CoordinateChannels(IlDimension dimension) {
    return RowOf(dimension).coordinates;
}

const char* DimensionName(IlDimension dimension) {
    return RowOf(dimension).name;
}

uint32_t OffsetComponentCount(IlDimension dimension) {
    return RowOf(dimension).offsetComponents;
}

}  // namespace yub::sc

#include "compiler/ir/resource_dimension.h"

#include <iterator>

#include "support/bits.h"

namespace yub::sc {
namespace {

struct DimensionRow {
    const char* name;
    ChannelFlags coordinates;
};

constexpr DimensionRow kDimensions[] = {
    {"unknown", "xyz"},
    {"1d", "x"},
    {"2d", "xy"},
    {"3d", "xyz"},
    {"cubemap", "xyz"},
    {"2dmsaa", "xy"},
    {"4c", "xyzw"},
    {"buffer", "x"},
    {"1darray", "xz"},
    {"2darray", "xyz"},
    {"2darraymsaa", "xyz"},
    {"2d_plus_w", "xyw"},
    {"cubemap_plus_w", "xyzw"},
    {"cubemaparray", "xyz"},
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

}  // namespace yub::sc

#include "driver/pipeline/resource_layout.h"

#include "support/not_built.h"

namespace yub {

HwlStatus HwlComputeResourceLayout(const HwlLayoutService&, HwlResourceLayout&) {
    return NOT_BUILT("the hardware resource layout");
}

}  // namespace yub

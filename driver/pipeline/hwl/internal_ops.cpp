/*
 * Gives the three expansion passes base-class bodies that hand NOT_BUILT the name of the work;
 * being pure virtual, they are reached by explicitly qualified calls only.
 */
#include "driver/pipeline/hwl/internal_ops.h"

#include "support/not_built.h"

namespace yub {

void HwlInternalOps::ExpandDepth(const HwlSurface&, uint32_t, uint32_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("depth expansions");
}

void HwlInternalOps::ExpandSurface(uint32_t, const HwlSurface&, uint32_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("colour-metadata expansions");
}

void HwlInternalOps::ExpandFragments(const HwlSurface&, uint32_t, uint32_t, HwlListRecorder&) {
    NOT_BUILT("fragment expansions");
}

}  // namespace yub

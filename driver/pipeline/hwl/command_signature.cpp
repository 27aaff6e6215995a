#include "driver/pipeline/hwl/command_signature.h"

#include "driver/core/heap.h"
#include "support/not_built.h"

namespace yub {

void HwlCommandSignature::Release() {
    Delete(this);
}

void HwlCommandSignature::Execute(HwlListRecorder&, uint32_t, const HwlSurface*, uint64_t, const HwlSurface*,
                                  uint64_t) {
    NOT_BUILT("indirect execution");
}

}  // namespace yub

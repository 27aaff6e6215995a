#include "driver/memory/stage_object_cache.h"

#include "support/not_built.h"

namespace yub {

UniquePtr<StageObjectCache> StageObjectCache::Create(DeviceBase& device, uint32_t kindFlags) {
    if (kindFlags & ((1u << kStageKindCount) - 1)) {
        return NOT_BUILT("the tables of the stage object cache");
    }
    return New<StageObjectCache>(device);
}

}  // namespace yub

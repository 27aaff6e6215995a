#include "driver/device/object_factory.h"

#include "driver/device/tiles/tile_pool.h"
#include "support/not_built.h"

namespace yub {

DeviceChild* ObjectFactory::CreateStreamOutputStage(DeviceBase& device) const {
    return CreateStage(device, DdiStage::Geometry);
}

SubmissionMark* ObjectFactory::CreateSubmissionMark(DeviceBase&) const {
    return NOT_BUILT("submission marks");
}

TilePool* ObjectFactory::CreateTilePool(DeviceBase& device) const {
    return New<TilePool>(device).release();
}

}  // namespace yub

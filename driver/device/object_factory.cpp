#include "driver/device/object_factory.h"

#include "driver/device/base/submission_mark.h"
#include "driver/device/tiles/tile_pool.h"

namespace yub {

DeviceChild* ObjectFactory::CreateStreamOutputStage(DeviceBase& device) const {
    return CreateStage(device, DdiStage::Geometry);
}

SubmissionMark* ObjectFactory::CreateSubmissionMark(DeviceBase& device) const {
    return New<SubmissionMark>(device).release();
}

TilePool* ObjectFactory::CreateTilePool(DeviceBase& device) const {
    return New<TilePool>(device).release();
}

}  // namespace yub

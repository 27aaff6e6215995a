#include "driver/device/object_factory.h"

#include "support/not_built.h"

namespace yub {

DeviceChild* ObjectFactory::CreateStreamOutputStage(DeviceBase& device) const {
    return CreateStage(device, DdiStage::Geometry);
}

SubmissionMark* ObjectFactory::CreateSubmissionMark(DeviceBase&) const {
    return NOT_BUILT("submission marks");
}

TilePool* ObjectFactory::CreateTilePool(DeviceBase&) const {
    return NOT_BUILT("tile pools");
}

}  // namespace yub

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "support/not_built.h"

namespace yub {

void DdiDevice::ReapplyState(LayerKind, uint32_t stateMask, uint32_t extraMask) {
    DeviceBase* hardware = Hardware();
    if (hardware) {
        hardware->SetReapplyingState(true);
    }
    if (stateMask != 0 || extraMask != 0) {
        // The runtime hands over no table through which it could refresh the state itself.
        NOT_BUILT(adapter_.Settings().reapplyStateFromRuntime ? "state refresh through the runtime"
                                                              : "re-issuing the saved pipeline state");
    }
    if (hardware) {
        hardware->SetReapplyingState(false);
    }
}

}  // namespace yub

#include "driver/core/process_attachment.h"
#include "driver/dll/export.h"
#include "platform/ddi/hresult.h"

YUB_ENTRY_POINT int YUB_DDI_CALL DllMain(void* /*module*/, yub::platform::DllReason reason, void* reserved) {
    return yub::HandleDllNotification(reason, reserved != nullptr);
}

#include "driver/core/process_attachment.h"

#include "driver/core/heap.h"
#include "driver/core/log/logger.h"

namespace yub {

bool HandleDllNotification(platform::DllReason reason, bool processIsExiting) {
    if (reason == platform::DllReason::ProcessAttach) {
        return CreatePrivateHeap() && Logger::Create() == kOk;
    }
    // At process exit other threads were ended wherever they stood, perhaps inside the heap.
    if (reason == platform::DllReason::ProcessDetach && !processIsExiting) {
        Logger::Destroy();
        DestroyPrivateHeap();
    }
    return true;
}

}  // namespace yub

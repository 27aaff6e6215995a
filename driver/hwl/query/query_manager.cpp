/*
 * Takes queries off the device's list by pointer, and rewrites the shared occlusion counting where
 * the main buffer's state is taken up again.
 */
#include "driver/hwl/query/query_manager.h"

#include "driver/hwl/device/hwl_device.h"

namespace yub {

void HwlQueryManager::Remove(HwlQuery* query) {
    queries_.EraseIf([query](HwlQuery* listed) { return listed == query; });
}

void HwlQueryManager::Restart(HwlCmdBuf& buffer, const HwlQuery* entry, bool enable) {
    // Nothing is written for a null entry, and the suspended flag is not tested here.
    if (entry && device_.ActiveOcclusionQueries() != 0) {
        device_.WriteOcclusionCounting(buffer, enable);
    }
}

}  // namespace yub

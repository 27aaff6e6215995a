#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"
#include "support/bits.h"

namespace yub {

void FillDxgiTable(ddi::PresentationTable& table) {
    ddi::SetUnbuilt([] { return NOT_BUILT("setting the display mode from a resource's subresource"); },
                    table.setDisplayMode);
    ddi::SetUnbuilt([] { return NOT_BUILT("the presentation entries"); }, table.getGammaCaps, table.setResourcePriority,
                    table.queryResourceResidency, table.rotateResourceIdentities, table.resolveSharedResource,
                    table.offerResources, table.reclaimResources, table.getDefaultPair, table.getDefaultLevels,
                    table.queryDeviceInfo);
}

}  // namespace yub

#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"
#include "support/bits.h"

namespace yub {

void FillStateEntries(ddi::DeviceTable& table) {
    table.destroyElementLayout = ddi::NoOp;
    table.destroyBlendState = ddi::NoOp;
    table.destroyDepthStencilState = ddi::NoOp;
    table.destroyRasterizerState = ddi::NoOp;
    ddi::SetUnbuilt([] { return NOT_BUILT("element layouts and fixed-function states"); }, table.calcElementLayoutSize,
                    table.createElementLayout, table.calcBlendStateSize, table.createBlendState,
                    table.calcDepthStencilStateSize, table.createDepthStencilState, table.calcRasterizerStateSize,
                    table.createRasterizerState);
}

}  // namespace yub

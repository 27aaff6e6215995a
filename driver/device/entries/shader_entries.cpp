#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"
#include "support/bits.h"

namespace yub {

void FillShaderEntries(ddi::DeviceTable& table) {
    table.calcShaderSize = SizeOfPointer;
    table.calcStreamOutputShaderSize = SizeOfPointer;
    table.calcTessellationShaderSize = SizeOfPointer;
    ddi::SetUnbuilt([] { return NOT_BUILT("shaders"); }, table.createVertexShader, table.createPixelShader,
                    table.createGeometryShader, table.createComputeShader, table.createStreamOutputShader,
                    table.createHullShader, table.createDomainShader, table.destroyShader);
}

}  // namespace yub

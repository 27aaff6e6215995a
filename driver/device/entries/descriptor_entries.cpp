#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"
#include "support/bits.h"

namespace yub {

void FillDescriptorEntries(ddi::DeviceTable& table, const HwlDeviceSettings&) {
    table.calcDescriptorHeapSize = SizeOfPointer;
    ddi::SetUnbuilt([] { return NOT_BUILT("descriptor heaps"); }, table.createDescriptorHeap,
                    table.destroyDescriptorHeap, table.getDescriptorSize, table.getCpuDescriptorStart,
                    table.getGpuDescriptorStart);
    ddi::SetUnbuilt([] { return NOT_BUILT("descriptors, plain and under the descriptor locks"); },
                    table.createShaderResourceView, table.createConstantBufferView, table.createSampler,
                    table.createUnorderedAccessView, table.createRenderTargetView, table.createDepthStencilView,
                    table.copyDescriptorRanges, table.copyDescriptors);
}

}  // namespace yub

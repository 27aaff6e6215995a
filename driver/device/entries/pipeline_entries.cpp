#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"
#include "support/bits.h"

namespace yub {

void FillPipelineEntries(ddi::DeviceTable& table) {
    table.calcRootSignatureSize = SizeOfPointer;
    table.calcPipelineSize = SizeOfPointer;
    table.calcLoadedPipelineSize = SizeOfPointer;
    ddi::SetUnbuilt([] { return NOT_BUILT("root signatures"); }, table.createRootSignature, table.destroyRootSignature);
    ddi::SetUnbuilt([] { return NOT_BUILT("pipelines"); }, table.createPipeline, table.destroyPipeline,
                    table.savePipeline, table.freePipelineBlob, table.loadPipeline);
}

}  // namespace yub

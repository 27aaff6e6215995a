#include "driver/device/entries/entries.h"
#include "platform/ddi/unbuilt_entries.h"

namespace yub {

void FillCommandListEntries(ddi::DeviceTable& table) {
    table.calcCommandAllocatorSize = SizeOfPointer;
    table.calcCommandListSize = SizeOfPointer;
    table.calcCommandSignatureSize = SizeOfPointer;
    ddi::SetUnbuilt([] { return NOT_BUILT("command allocators, lists and signatures"); }, table.createCommandAllocator,
                    table.destroyCommandAllocator, table.resetCommandAllocator, table.createCommandList,
                    table.destroyCommandList, table.createCommandSignature, table.destroyCommandSignature);
}

void FillCommandListTable(ddi::CommandListTable& table, const HwlDeviceSettings&) {
    table.discardResource = ddi::NoOp;
    ddi::SetUnbuilt([] { return NOT_BUILT("recording commands, plain and under the descriptor locks"); }, table.close,
                    table.reset, table.draw, table.drawIndexed, table.dispatch, table.clearUavUint, table.clearUavFloat,
                    table.clearRenderTargetView, table.clearDepthStencilView, table.copyTextureRegion,
                    table.copyResource, table.copyTiles, table.copyBufferRegion, table.resolveSubresource,
                    table.executeBundle, table.executeIndirect, table.resourceBarriers, table.copySlices,
                    table.preparePresent, table.beginQuery, table.endQuery, table.resolveQueryData,
                    table.setPredication, table.setPrimitiveTopology, table.setViewports, table.setScissors,
                    table.setBlendFactor, table.setStencilReference, table.setPipelineState, table.setDescriptorHeaps,
                    table.setComputeRootSignature, table.setGraphicsRootSignature, table.setComputeRootTable,
                    table.setGraphicsRootTable, table.setComputeRootConstant, table.setGraphicsRootConstant,
                    table.setComputeRootConstants, table.setGraphicsRootConstants, table.setComputeRootConstantBuffer,
                    table.setGraphicsRootConstantBuffer, table.setComputeRootShaderResource,
                    table.setGraphicsRootShaderResource, table.setComputeRootUnorderedAccess,
                    table.setGraphicsRootUnorderedAccess, table.setIndexBuffer, table.setVertexBuffers,
                    table.setStreamOutputTargets, table.setRenderTargets, table.setMarker, table.resetRootArguments);
}

}  // namespace yub

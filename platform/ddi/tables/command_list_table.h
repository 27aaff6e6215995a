/*
 * Lays out the table of functions through which the runtime has a command list recorded. An entry
 * is known by its position alone, so adding, dropping or moving a member changes what the runtime
 * calls. Each entry takes the list's handle first and returns nothing. Larger arguments go by
 * pointer to records that are only declared here, while handles, descriptors and GPU addresses go
 * by value. The checks after the table tie the start of several groups to their slot numbers.
 */
#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/entry.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

namespace yub::ddi {

struct CopySlicesArgs;
struct IndexBufferView;
struct PreparePresentArgs;
struct PresentTargets;
struct ResetCommandListArgs;
struct ResourceBarrier;
struct StreamOutputBufferView;
struct TextureCopyLocation;
struct TileCoordinate;
struct TileRegionSize;
struct VertexBufferView;
struct Viewport;
// These are passed by value, so the underlying type is given here to make them complete. It must
// match the type in each definition.
enum class PredicationOp : uint32_t;
enum class PrimitiveTopology : uint32_t;
enum class QueryType : uint32_t;

// Recording cannot fail: the first error is reported when the list is closed.
template <typename... Args>
using ListEntry = Entry<void, CommandListHandle, Args...>;

using RootParameterIndex = uint32_t;

struct CommandListTable {
    ListEntry<> close;
    ListEntry<const ResetCommandListArgs*> reset;

    ListEntry<uint32_t /*vertices*/, uint32_t /*instances*/, uint32_t /*firstVertex*/, uint32_t /*firstInstance*/> draw;
    // baseVertex is signed because it is added to each index read: index 5 with a base of -2
    // fetches vertex 3.
    ListEntry<uint32_t /*indices*/, uint32_t /*instances*/, uint32_t /*firstIndex*/, int32_t /*baseVertex*/,
              uint32_t /*firstInstance*/>
        drawIndexed;
    ListEntry<uint32_t /*x*/, uint32_t /*y*/, uint32_t /*z*/> dispatch;

    // Each ends with a count and that many rectangles.
    ListEntry<GpuDescriptor, CpuDescriptor, ResourceHandle, const uint32_t* /*values*/, uint32_t, const Rect*>
        clearUavUint;
    ListEntry<GpuDescriptor, CpuDescriptor, ResourceHandle, const float* /*values*/, uint32_t, const Rect*>
        clearUavFloat;
    ListEntry<CpuDescriptor, const float* /*color*/, uint32_t, const Rect*> clearRenderTargetView;
    ListEntry<CpuDescriptor, uint32_t /*flags*/, float /*depth*/, uint8_t /*stencil*/, uint32_t, const Rect*>
        clearDepthStencilView;
    ListEntry<ResourceHandle, const void* /*region*/> discardResource;

    // The destination comes first.
    ListEntry<const TextureCopyLocation*, uint32_t /*x*/, uint32_t /*y*/, uint32_t /*z*/, const TextureCopyLocation*,
              const Box*>
        copyTextureRegion;
    ListEntry<ResourceHandle, ResourceHandle> copyResource;
    // The resource and the buffer keep these places whichever way the copy goes. The flags choose
    // the direction: with kTileCopyFromBuffer the tiled resource is the destination.
    ListEntry<ResourceHandle /*tiled*/, const TileCoordinate*, const TileRegionSize*, ResourceHandle /*buffer*/,
              uint64_t /*offset*/, uint32_t /*flags*/>
        copyTiles;
    ListEntry<ResourceHandle, uint64_t /*offset*/, ResourceHandle, uint64_t /*offset*/, uint64_t /*bytes*/>
        copyBufferRegion;
    ListEntry<ResourceHandle, uint32_t /*subresource*/, ResourceHandle, uint32_t /*subresource*/, DxgiFormat>
        resolveSubresource;

    // The list being recorded comes first and the bundle second. Both have the same handle type,
    // so the compiler can't notice a swap.
    ListEntry<CommandListHandle> executeBundle;
    ListEntry<CommandSignatureHandle, uint32_t /*maxCount*/, ResourceHandle /*arguments*/, uint64_t /*offset*/,
              ResourceHandle /*count*/, uint64_t /*offset*/>
        executeIndirect;
    ListEntry<uint32_t /*count*/, const ResourceBarrier*> resourceBarriers;
    ListEntry<const CopySlicesArgs*> copySlices;
    ListEntry<QueueHandle, const PreparePresentArgs*, PresentTargets*> preparePresent;

    ListEntry<QueryHeapHandle, uint32_t /*index*/, QueryType> beginQuery;
    ListEntry<QueryHeapHandle, uint32_t /*index*/, QueryType> endQuery;
    ListEntry<QueryHeapHandle, QueryType, uint32_t /*first*/, uint32_t /*count*/, ResourceHandle, uint64_t /*offset*/>
        resolveQueryData;
    ListEntry<ResourceHandle, uint64_t /*offset*/, PredicationOp> setPredication;

    ListEntry<PrimitiveTopology> setPrimitiveTopology;
    ListEntry<uint32_t /*count*/, const Viewport*> setViewports;
    ListEntry<uint32_t /*count*/, const Rect*> setScissors;
    ListEntry<const float* /*factor*/> setBlendFactor;
    ListEntry<uint32_t> setStencilReference;
    ListEntry<PipelineHandle> setPipelineState;
    ListEntry<uint32_t /*count*/, const DescriptorHeapHandle*> setDescriptorHeaps;

    // From here to slot 44 each compute entry has an odd slot and its graphics twin the next even
    // one. Twins share a signature, so neither the compiler nor the slot checks would notice an
    // exchange.
    ListEntry<RootSignatureHandle> setComputeRootSignature;
    ListEntry<RootSignatureHandle> setGraphicsRootSignature;
    ListEntry<RootParameterIndex, GpuDescriptor> setComputeRootTable;
    ListEntry<RootParameterIndex, GpuDescriptor> setGraphicsRootTable;
    ListEntry<RootParameterIndex, uint32_t /*value*/, uint32_t /*offset*/> setComputeRootConstant;
    ListEntry<RootParameterIndex, uint32_t /*value*/, uint32_t /*offset*/> setGraphicsRootConstant;
    ListEntry<RootParameterIndex, const uint32_t* /*values*/, uint32_t /*count*/, uint32_t /*offset*/>
        setComputeRootConstants;
    ListEntry<RootParameterIndex, const uint32_t* /*values*/, uint32_t /*count*/, uint32_t /*offset*/>
        setGraphicsRootConstants;
    ListEntry<RootParameterIndex, GpuAddress> setComputeRootConstantBuffer;
    ListEntry<RootParameterIndex, GpuAddress> setGraphicsRootConstantBuffer;
    ListEntry<RootParameterIndex, GpuAddress> setComputeRootShaderResource;
    ListEntry<RootParameterIndex, GpuAddress> setGraphicsRootShaderResource;
    ListEntry<RootParameterIndex, GpuAddress> setComputeRootUnorderedAccess;
    ListEntry<RootParameterIndex, GpuAddress> setGraphicsRootUnorderedAccess;

    ListEntry<const IndexBufferView*> setIndexBuffer;
    ListEntry<const VertexBufferView*, uint32_t /*firstSlot*/, uint32_t /*count*/> setVertexBuffers;
    ListEntry<const StreamOutputBufferView*, uint32_t /*firstSlot*/, uint32_t /*count*/> setStreamOutputTargets;
    // When isSingleRange is nonzero, targets points to one descriptor, the start of a run of count
    // adjacent ones. Otherwise it points to an array of count separate descriptors.
    ListEntry<const CpuDescriptor* /*targets*/, uint32_t /*count*/, uint32_t /*isSingleRange*/,
              const CpuDescriptor* /*depthStencil*/>
        setRenderTargets;
    ListEntry<uint64_t> setMarker;
    ListEntry<> resetRootArguments;
};
// Slots count from 0 at close, so the ten entries up to discardResource put this one at 10. An
// entry added or lost before it shifts the number.
YUB_DDI_SLOT(CommandListTable, copyTextureRegion, 10);
YUB_DDI_SLOT(CommandListTable, beginQuery, 20);
YUB_DDI_SLOT(CommandListTable, setComputeRootSignature, 31);
YUB_DDI_SLOT(CommandListTable, setIndexBuffer, 45);
YUB_DDI_SLOT_COUNT(CommandListTable, 51);

}  // namespace yub::ddi

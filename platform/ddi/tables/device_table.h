/*
 * Lays out the table of functions through which the runtime asks about a device and creates,
 * copies and destroys its objects. Most objects follow one path: a calc entry tells how much
 * storage is needed, the runtime allocates it, a create entry builds the object there, and a
 * destroy entry ends it before the storage goes. Views and samplers are instead written into
 * descriptors of a heap made earlier. Position alone identifies an entry, so the order of members
 * is part of the agreement with the runtime, and the checks at the end tie groups to their slots.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ddi/descriptor_heap_type.h"
#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/entry.h"
#include "platform/ddi/format_support.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

namespace yub::ddi {

// The signatures use these records only through pointers, so this header doesn't need their
// definitions. Code that fills or reads a record must include them.
struct BlendDesc;
struct CommandSignatureDesc;
struct ConstantBufferViewDesc;
struct CreateCommandAllocatorArgs;
struct CreateCommandListArgs;
struct CreatePipelineArgs;
struct CreateQueueArgs;
struct CreateRootSignatureArgs;
struct DepthStencilDesc;
struct DepthStencilViewDesc;
struct DescriptorHeapDesc;
struct ElementLayoutDesc;
struct FenceDesc;
struct HeapDesc;
struct OpenHeapArgs;
struct QueryHeapDesc;
struct RasterizerDesc;
struct RenderTargetViewDesc;
struct ResidencyArgs;
struct ResourceAllocationInfo;
struct ResourceDesc;
struct SamplerDesc;
struct ShaderResourceViewDesc;
struct StageSignatures;
struct StreamOutputShaderDesc;
struct SubresourceLayout;
struct TessellationSignatures;
struct UnorderedAccessViewDesc;

// The result type is a parameter here because device entries return sizes, addresses, descriptors,
// HResult or nothing. The device's handle is put before the listed arguments.
template <typename Result, typename... Args>
using DeviceEntry = Entry<Result, DeviceHandle, Args...>;

using ShaderCode = const uint32_t*;

// The storage for a heap in the low half, and that for a resource in the high half.
using HeapAndResourceSizes = uint64_t;

// A calc...Size entry gives the storage that the runtime must allocate for the object that the next entries create.
struct DeviceTable {
    DeviceEntry<void, DxgiFormat, FormatSupportMask*> checkFormatSupport;
    DeviceEntry<void, DxgiFormat, uint32_t /*sampleCount*/, uint32_t /*flags*/, uint32_t* /*levels*/>
        checkMultisampleQualityLevels;
    DeviceEntry<void, ResourceHandle, uint32_t* /*packedMips*/, uint32_t* /*tiles*/> getMipPacking;

    // The four kinds of state object that start here, up to slot 14, have create entries without a
    // result, so unlike the shader entries below they can't return an error.
    DeviceEntry<size_t, const ElementLayoutDesc*> calcElementLayoutSize;
    DeviceEntry<void, const ElementLayoutDesc*, ElementLayoutHandle> createElementLayout;
    DeviceEntry<void, ElementLayoutHandle> destroyElementLayout;
    DeviceEntry<size_t, const BlendDesc*> calcBlendStateSize;
    DeviceEntry<void, const BlendDesc*, BlendStateHandle> createBlendState;
    DeviceEntry<void, BlendStateHandle> destroyBlendState;
    DeviceEntry<size_t, const DepthStencilDesc*> calcDepthStencilStateSize;
    DeviceEntry<void, const DepthStencilDesc*, DepthStencilStateHandle> createDepthStencilState;
    DeviceEntry<void, DepthStencilStateHandle> destroyDepthStencilState;
    DeviceEntry<size_t, const RasterizerDesc*> calcRasterizerStateSize;
    DeviceEntry<void, const RasterizerDesc*, RasterizerStateHandle> createRasterizerState;
    DeviceEntry<void, RasterizerStateHandle> destroyRasterizerState;

    // One size entry serves the vertex, pixel, geometry and compute shaders that follow, so its
    // answer must be enough for whichever of them is then created from the same code.
    DeviceEntry<size_t, ShaderCode, RootSignatureHandle, const StageSignatures*> calcShaderSize;
    DeviceEntry<HResult, ShaderCode, RootSignatureHandle, ShaderHandle, const StageSignatures*> createVertexShader;
    DeviceEntry<HResult, ShaderCode, RootSignatureHandle, ShaderHandle, const StageSignatures*> createPixelShader;
    DeviceEntry<HResult, ShaderCode, RootSignatureHandle, ShaderHandle, const StageSignatures*> createGeometryShader;
    DeviceEntry<HResult, ShaderCode, RootSignatureHandle, ShaderHandle> createComputeShader;
    DeviceEntry<size_t, const StreamOutputShaderDesc*, RootSignatureHandle, const StageSignatures*>
        calcStreamOutputShaderSize;
    DeviceEntry<HResult, const StreamOutputShaderDesc*, RootSignatureHandle, ShaderHandle, const StageSignatures*>
        createStreamOutputShader;
    // Hull and domain shaders have a size entry of their own because they are described by
    // TessellationSignatures instead of StageSignatures.
    DeviceEntry<size_t, ShaderCode, RootSignatureHandle, const TessellationSignatures*> calcTessellationShaderSize;
    DeviceEntry<HResult, ShaderCode, RootSignatureHandle, ShaderHandle, const TessellationSignatures*> createHullShader;
    DeviceEntry<HResult, ShaderCode, RootSignatureHandle, ShaderHandle, const TessellationSignatures*>
        createDomainShader;
    // The one destroy entry for shaders from all the create entries above. It gets no stage, so a
    // driver that must know the kind has to find it from the handle.
    DeviceEntry<void, ShaderHandle> destroyShader;

    DeviceEntry<size_t, const CreateQueueArgs*> calcQueueSize;
    // No handle for the new object is passed separately here, nor for allocators, pipelines and
    // command lists. Fences, by contrast, have the handle as an argument, before the description.
    DeviceEntry<HResult, const CreateQueueArgs*> createQueue;
    DeviceEntry<void, QueueHandle> destroyQueue;
    DeviceEntry<size_t, const CreateCommandAllocatorArgs*> calcCommandAllocatorSize;
    DeviceEntry<HResult, const CreateCommandAllocatorArgs*> createCommandAllocator;
    DeviceEntry<void, CommandAllocatorHandle> destroyCommandAllocator;
    DeviceEntry<void, CommandAllocatorHandle> resetCommandAllocator;
    DeviceEntry<size_t, const CreatePipelineArgs*> calcPipelineSize;
    DeviceEntry<HResult, const CreatePipelineArgs*> createPipeline;
    DeviceEntry<void, PipelineHandle> destroyPipeline;
    DeviceEntry<size_t, const CreateCommandListArgs*> calcCommandListSize;
    DeviceEntry<HResult, const CreateCommandListArgs*> createCommandList;
    DeviceEntry<void, CommandListHandle> destroyCommandList;
    DeviceEntry<size_t, const FenceDesc*> calcFenceSize;
    DeviceEntry<HResult, FenceHandle, const FenceDesc*> createFence;
    DeviceEntry<void, FenceHandle> destroyFence;

    DeviceEntry<size_t, const DescriptorHeapDesc*> calcDescriptorHeapSize;
    DeviceEntry<HResult, const DescriptorHeapDesc*, DescriptorHeapHandle> createDescriptorHeap;
    DeviceEntry<void, DescriptorHeapHandle> destroyDescriptorHeap;
    // The distance between neighbouring descriptors of a heap of this type. If it is 32,
    // descriptor 3 lies 3 * 32 = 96 bytes after the heap's start.
    DeviceEntry<uint32_t, DescriptorHeapType> getDescriptorSize;
    DeviceEntry<CpuDescriptor, DescriptorHeapHandle> getCpuDescriptorStart;
    DeviceEntry<GpuDescriptor, DescriptorHeapHandle> getGpuDescriptorStart;
    // This and the next five entries write into a descriptor that already has its place in a heap,
    // so they have no calc or destroy entries.
    DeviceEntry<HResult, const ShaderResourceViewDesc*, CpuDescriptor> createShaderResourceView;
    // The only one of the six that returns nothing, so a failure can't be reported here.
    DeviceEntry<void, const ConstantBufferViewDesc*, CpuDescriptor> createConstantBufferView;
    DeviceEntry<HResult, const SamplerDesc*, CpuDescriptor> createSampler;
    DeviceEntry<HResult, const UnorderedAccessViewDesc*, CpuDescriptor> createUnorderedAccessView;
    DeviceEntry<HResult, const RenderTargetViewDesc*, CpuDescriptor> createRenderTargetView;
    DeviceEntry<HResult, const DepthStencilViewDesc*, CpuDescriptor> createDepthStencilView;

    DeviceEntry<size_t, const CreateRootSignatureArgs*> calcRootSignatureSize;
    DeviceEntry<HResult, const CreateRootSignatureArgs*, RootSignatureHandle> createRootSignature;
    DeviceEntry<void, RootSignatureHandle> destroyRootSignature;
    // Saving hands out a size and a blob, and both go back through freePipelineBlob. To load, the
    // runtime passes a size and blob to calcLoadedPipelineSize, allocates that much, and gives the
    // storage to loadPipeline as the handle.
    DeviceEntry<HResult, uint32_t /*unused*/, PipelineHandle, size_t* /*size*/, void** /*blob*/> savePipeline;
    DeviceEntry<void, uint32_t /*unused*/, size_t /*size*/, void* /*blob*/> freePipelineBlob;
    DeviceEntry<size_t, uint32_t /*unused*/, size_t /*size*/, const void* /*blob*/> calcLoadedPipelineSize;
    DeviceEntry<HResult, uint32_t /*unused*/, size_t /*size*/, const void* /*blob*/, PipelineHandle,
                uint32_t /*unused*/>
        loadPipeline;

    DeviceEntry<HResult, HeapHandle, void** /*data*/> mapHeap;
    DeviceEntry<void, HeapHandle> unmapHeap;
    // Either description may be null.
    DeviceEntry<HeapAndResourceSizes, const HeapDesc*, const ResourceDesc*> calcHeapAndResourceSizes;
    // Both handles refer to storage sized by the entry above. A result of 0x0000004000000100 means
    // 0x100 bytes for the heap and 0x40 for the resource.
    DeviceEntry<HResult, const HeapDesc*, HeapHandle, RuntimeResourceHandle, const ResourceDesc*, ResourceHandle>
        createHeapAndResource;
    DeviceEntry<void, HeapHandle, ResourceHandle> destroyHeapAndResource;
    // The argument isn't const, here and in evict, offerResources and reclaimResources, so the
    // driver can write answers into the record besides returning a result.
    DeviceEntry<HResult, ResidencyArgs*> makeResident;
    DeviceEntry<HResult, ResidencyArgs*> evict;
    DeviceEntry<HeapAndResourceSizes, const OpenHeapArgs*> calcOpenedHeapAndResourceSizes;
    DeviceEntry<HResult, const OpenHeapArgs*, HeapHandle, RuntimeResourceHandle, ResourceHandle> openHeapAndResource;

    // The count, starts and sizes of the destination's ranges, then those of the source's.
    DeviceEntry<void, uint32_t, const CpuDescriptor*, const uint32_t*, uint32_t, const CpuDescriptor*, const uint32_t*,
                DescriptorHeapType>
        copyDescriptorRanges;
    // The simple form of the entry above, with one range on each side: count descriptors starting
    // at each address, the destination first.
    DeviceEntry<void, uint32_t /*count*/, CpuDescriptor /*to*/, CpuDescriptor /*from*/, DescriptorHeapType>
        copyDescriptors;

    DeviceEntry<size_t, const QueryHeapDesc*> calcQueryHeapSize;
    DeviceEntry<HResult, const QueryHeapDesc*, QueryHeapHandle> createQueryHeap;
    DeviceEntry<void, QueryHeapHandle> destroyQueryHeap;
    DeviceEntry<size_t, const CommandSignatureDesc*> calcCommandSignatureSize;
    DeviceEntry<HResult, const CommandSignatureDesc*, CommandSignatureHandle> createCommandSignature;
    DeviceEntry<void, CommandSignatureHandle> destroyCommandSignature;

    DeviceEntry<GpuAddress, ResourceHandle> getResourceAddress;
    // Works from a description alone, so it can be asked before a resource exists.
    // getExistingAllocationInfo takes a resource's handle and gives its allocation's handle too.
    DeviceEntry<void, const ResourceDesc*, ResourceAllocationInfo*> getAllocationInfo;
    DeviceEntry<void, ResourceHandle, uint32_t /*subresource*/, SubresourceLayout*> getSubresourceLayout;
    DeviceEntry<void, ResourceHandle, ResourceAllocationInfo*, AllocationHandle*> getExistingAllocationInfo;
    DeviceEntry<HResult, ResidencyArgs*> offerResources;
    DeviceEntry<HResult, ResidencyArgs*> reclaimResources;

    // Reserved entries are named by their slot. They must keep their places, or queryNodeMap would
    // leave slot 86 and the table would no longer have 89 entries.
    DeviceEntry<uint32_t> reserved84;
    DeviceEntry<uint32_t, void*> reserved85;
    DeviceEntry<HResult, uint32_t /*count*/, uint32_t* /*map*/> queryNodeMap;
    DeviceEntry<HResult, void*, void*, uint32_t*> reserved87;
    DeviceEntry<uint32_t, void*> reserved88;
};
// Three queries and four groups of three state entries come first: 3 + 4 * 3 = 15. With several
// such checks, a miscount shows up near the group that caused it.
YUB_DDI_SLOT(DeviceTable, calcShaderSize, 15);
YUB_DDI_SLOT(DeviceTable, calcQueueSize, 26);
YUB_DDI_SLOT(DeviceTable, calcDescriptorHeapSize, 42);
YUB_DDI_SLOT(DeviceTable, calcRootSignatureSize, 54);
YUB_DDI_SLOT(DeviceTable, mapHeap, 61);
YUB_DDI_SLOT(DeviceTable, copyDescriptorRanges, 70);
YUB_DDI_SLOT(DeviceTable, getResourceAddress, 78);
YUB_DDI_SLOT_COUNT(DeviceTable, 89);

}  // namespace yub::ddi

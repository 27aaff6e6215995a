#pragma once

#include <cstdint>

namespace yub::ddi {

// One pointer, kept apart from handles of other kinds by its tag.
template <typename Tag>
struct Handle {
    explicit operator bool() const { return pointer != nullptr; }
    bool operator==(const Handle&) const = default;

    void* pointer = nullptr;
};

// The runtime's own objects. The driver only hands these back.
using RuntimeAdapterHandle = Handle<struct RuntimeAdapterTag>;
using RuntimeDeviceHandle = Handle<struct RuntimeDeviceTag>;
using RuntimeQueueHandle = Handle<struct RuntimeQueueTag>;
using RuntimePagingQueueHandle = Handle<struct RuntimePagingQueueTag>;
using RuntimeCommandListHandle = Handle<struct RuntimeCommandListTag>;
using RuntimeResourceHandle = Handle<struct RuntimeResourceTag>;
using RuntimeTableHandle = Handle<struct RuntimeTableTag>;

// Chosen by the driver.
using AdapterHandle = Handle<struct AdapterTag>;

// These point at storage that the runtime allocates for the driver, as large as the driver asks. The driver builds
// these objects in it,
using DeviceHandle = Handle<struct DeviceTag>;
using ElementLayoutHandle = Handle<struct ElementLayoutTag>;
using BlendStateHandle = Handle<struct BlendStateTag>;
using DepthStencilStateHandle = Handle<struct DepthStencilStateTag>;
using RasterizerStateHandle = Handle<struct RasterizerStateTag>;
// and for these keeps a pointer there.
using ShaderHandle = Handle<struct ShaderTag>;
using QueueHandle = Handle<struct QueueTag>;
using CommandAllocatorHandle = Handle<struct CommandAllocatorTag>;
using PipelineHandle = Handle<struct PipelineTag>;
using CommandListHandle = Handle<struct CommandListTag>;
using FenceHandle = Handle<struct FenceTag>;
using DescriptorHeapHandle = Handle<struct DescriptorHeapTag>;
using RootSignatureHandle = Handle<struct RootSignatureTag>;
using HeapHandle = Handle<struct HeapTag>;
using ResourceHandle = Handle<struct ResourceTag>;
using QueryHeapHandle = Handle<struct QueryHeapTag>;
using CommandSignatureHandle = Handle<struct CommandSignatureTag>;

// Objects of the kernel-mode driver. 0 is none.
using AllocationHandle = uint32_t;
using ContextHandle = uint32_t;
using SyncObjectHandle = uint32_t;
using PagingQueueHandle = uint32_t;

using GpuAddress = uint64_t;

// Where a descriptor lies.
using CpuDescriptor = void*;
using GpuDescriptor = uint64_t;

}  // namespace yub::ddi

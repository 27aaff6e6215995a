#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/hwl/descriptor_records.h"
#include "platform/ddi/descriptor_heap_type.h"

namespace yub {

// The descriptor kind of a heap type.
HwlDescriptorKind DescriptorKindOf(ddi::DescriptorHeapType type);
uint32_t DescriptorSizeOf(HwlContextServices& context, ddi::DescriptorHeapType type);

// Descriptors of one type: in GPU memory that the CPU writes when shader-visible, in driver memory otherwise.
class DescriptorHeap {
public:
    static constexpr uint32_t kShaderVisible = 1 << 1;

    // E_OUTOFMEMORY for a shader-visible heap without descriptors or without memory; E_INVALIDARG when the memory
    // cannot be mapped or the type or GPU is unknown.
    static HResult Create(HwlContextServices& context, ddi::DescriptorHeapType type, uint32_t flags, uint32_t count,
                          uint32_t nodeMask, UniquePtr<DescriptorHeap>& out);

    DescriptorHeap(HwlContextServices& context, ddi::DescriptorHeapType type, uint32_t flags, uint32_t count,
                   uint32_t descriptorSize, uint32_t gpu)
        : context_(context), type_(type), flags_(flags), count_(count), descriptorSize_(descriptorSize), gpu_(gpu) {}
    ~DescriptorHeap();
    DescriptorHeap(const DescriptorHeap&) = delete;
    DescriptorHeap& operator=(const DescriptorHeap&) = delete;

    std::byte* CpuStart() const { return cpu_; }
    uint64_t GpuStart() const { return gpuAddress_; }
    ddi::DescriptorHeapType Type() const { return type_; }
    uint32_t Count() const { return count_; }
    uint32_t DescriptorSize() const { return descriptorSize_; }
    uint32_t Gpu() const { return gpu_; }

private:
    HwlContextServices& context_;
    std::byte* cpu_ = nullptr;
    uint64_t gpuAddress_ = 0;
    ddi::DescriptorHeapType type_;
    uint32_t flags_;
    uint32_t count_;
    UniquePtr<HwlGpuMemory> memory_;
    uint32_t descriptorSize_;
    uint32_t gpu_;
};

// Copies descriptors range by range: each step copies as many as both the current destination and source ranges
// still hold. Missing sizes mean ranges of one descriptor.
void CopyDescriptorRanges(uint32_t descriptorSize, std::span<std::byte* const> destinations,
                          const uint32_t* destinationSizes, std::span<const std::byte* const> sources,
                          const uint32_t* sourceSizes);

}  // namespace yub

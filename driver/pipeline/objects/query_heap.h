#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/pipeline/context_services.h"

namespace yub {

// The runtime's query heap types.
enum class QueryHeapType : uint32_t { Occlusion = 0, Timestamp = 1, PipelineStatistics = 2, StreamOutStatistics = 3 };

// GPU memory for the results of a number of queries of one kind, on one GPU.
class QueryHeap {
public:
    // E_OUTOFMEMORY without memory; E_FAIL for any other failure; E_INVALIDARG for an unknown type or absent GPU.
    static HResult Create(HwlContextServices& context, QueryHeapType type, uint32_t count, uint32_t nodeMask,
                          UniquePtr<QueryHeap>& out);

    QueryHeap(HwlContextServices& context, uint32_t gpu, uint32_t count, QueryHeapType type, uint32_t elementSize)
        : context_(context), gpu_(gpu), count_(count), type_(type), elementSize_(elementSize) {}

    uint32_t Gpu() const { return gpu_; }
    uint32_t Count() const { return count_; }
    QueryHeapType Type() const { return type_; }
    uint32_t ElementSize() const { return elementSize_; }
    uint64_t GpuAddress() const { return memory_ ? memory_->GpuAddress() : 0; }
    HwlGpuMemory* Memory() const { return memory_.get(); }

private:
    HwlContextServices& context_;
    uint32_t gpu_;
    uint32_t count_;
    QueryHeapType type_;
    uint32_t elementSize_;
    UniquePtr<HwlGpuMemory> memory_;
};

}  // namespace yub

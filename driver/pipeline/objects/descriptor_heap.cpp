/*
 * Creates descriptor heaps and copies descriptors between ranges. A shader-visible heap lives in
 * mapped GPU memory and has a GPU address; any other heap is plain system memory that only the CPU
 * reaches. Which of the two it is shows in memory_, and the destructor goes by that.
 */
#include "driver/pipeline/objects/descriptor_heap.h"

#include <algorithm>
#include <cstring>

#include "driver/pipeline/hwl/gpu_services.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kAlignment = 4096;
constexpr uint32_t kMemoryFlags = 801;
// Memory class bits 28 and 29 set, 27 and 30 clear.
constexpr uint32_t kClassWord = 3u << 28;

}  // namespace

HwlDescriptorKind DescriptorKindOf(ddi::DescriptorHeapType type) {
    switch (type) {
    case ddi::DescriptorHeapType::View: return HwlDescriptorKind::View;
    case ddi::DescriptorHeapType::Sampler: return HwlDescriptorKind::Sampler;
    case ddi::DescriptorHeapType::RenderTarget: return HwlDescriptorKind::RenderTarget;
    case ddi::DescriptorHeapType::DepthStencil: return HwlDescriptorKind::DepthStencil;
    }
    // Reached by a value outside the four types, which is then treated as a buffer descriptor.
    // DescriptorHeap::Create refuses such types beforehand.
    return HwlDescriptorKind::Buffer;
}

// GPU 0 answers for all GPUs, so the size does not depend on the node a heap is made for.
uint32_t DescriptorSizeOf(HwlContextServices& context, ddi::DescriptorHeapType type) {
    return context.GpuDevice(0)->GetDescriptorSize(DescriptorKindOf(type));
}

HResult DescriptorHeap::Create(HwlContextServices& context, ddi::DescriptorHeapType type, uint32_t flags,
                               uint32_t count, uint32_t nodeMask, UniquePtr<DescriptorHeap>& out) {
    out = nullptr;
    uint32_t gpu = 0;
    if (ToUnderlying(type) >= ddi::kDescriptorHeapTypeCount || !context.GpuOfNodeMask(nodeMask, gpu)) {
        return kInvalidArg;
    }
    const uint32_t descriptorSize = DescriptorSizeOf(context, type);
    // Widened before multiplying: 2^27 descriptors of 32 bytes are 2^32 bytes, which 32 bits would
    // turn into 0.
    const uint64_t size = uint64_t{count} * descriptorSize;
    UniquePtr<DescriptorHeap> heap = New<DescriptorHeap>(context, type, flags, count, descriptorSize, gpu);
    if (!heap) {
        return kOutOfMemory;
    }
    if (flags & kShaderVisible) {
        // An empty shader-visible heap is refused, whereas an empty CPU heap is created with a
        // null cpu_.
        if (size == 0) {
            return kOutOfMemory;
        }
        const uint32_t mask = nodeMask == 0 ? 1 : nodeMask;
        const HwlMemoryRequest request = {.size = size,
                                          .alignment = kAlignment,
                                          .flags = HwlMemoryRequest::CpuAccess | HwlMemoryRequest::ApplicationManaged,
                                          .memoryFlags = kMemoryFlags,
                                          .classWord = kClassWord,
                                          .creationGpuMask = mask,
                                          .visibleGpuMask = mask};
        const HwlStatus status = context.CreateMemory(request, heap->memory_);
        if (status != HwlStatus::Ok) {
            return status == HwlStatus::OutOfMemory ? kOutOfMemory : kFail;
        }
        if (!heap->memory_) {
            return kOutOfMemory;
        }
        heap->gpuAddress_ = heap->memory_->GpuAddress();
        heap->cpu_ = heap->memory_->Map();
        // The heap still owns the memory here. Its destructor sees the null cpu_ and skips Unmap,
        // as nothing was mapped.
        if (!heap->cpu_) {
            return kInvalidArg;
        }
    } else if (size != 0) {
        heap->cpu_ = static_cast<std::byte*>(DrvHeapAlloc(size));
        if (!heap->cpu_) {
            return kOutOfMemory;
        }
    }
    out = std::move(heap);
    return kOk;
}

DescriptorHeap::~DescriptorHeap() {
    if (memory_) {
        if (cpu_) {
            memory_->Unmap();
        }
    } else {
        DrvHeapFree(cpu_);
    }
}

// Treats both lists of ranges as two continuous runs of descriptors, so their boundaries need not
// match. Destination sizes {3, 1} and source sizes {2, 2} give copies of 2, 1 and 1 descriptors. A
// null size array means that each range holds one descriptor.
void CopyDescriptorRanges(uint32_t descriptorSize, std::span<std::byte* const> destinations,
                          const uint32_t* destinationSizes, std::span<const std::byte* const> sources,
                          const uint32_t* sourceSizes) {
    size_t to = 0;
    size_t from = 0;
    uint32_t toPosition = 0;
    uint32_t fromPosition = 0;
    // Stops when either list runs out; what is left of the other is not touched.
    while (to < destinations.size() && from < sources.size()) {
        const uint32_t toSize = destinationSizes ? destinationSizes[to] : 1;
        const uint32_t fromSize = sourceSizes ? sourceSizes[from] : 1;
        // The largest piece that crosses no boundary on either side, so at least one of the two
        // ranges is finished in each round.
        const uint32_t count = std::min(toSize - toPosition, fromSize - fromPosition);
        // An empty range makes the count 0; the tests below still step past it, so the loop moves
        // on.
        if (count != 0) {
            // Source and destination may overlap within one heap, which memcpy would not allow.
            std::memmove(destinations[to] + size_t{toPosition} * descriptorSize,
                         sources[from] + size_t{fromPosition} * descriptorSize, size_t{count} * descriptorSize);
        }
        toPosition += count;
        fromPosition += count;
        if (toPosition >= toSize) {
            ++to;
            toPosition = 0;
        }
        if (fromPosition >= fromSize) {
            ++from;
            fromPosition = 0;
        }
    }
}

}  // namespace yub

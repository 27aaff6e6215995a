#include "driver/pipeline/objects/query_heap.h"

#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/query_writer.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr uint32_t kAlignment = 4096;
// The memory kinds that the results may lie in, the preferred lowest, and the memory class: those of the descriptor
// heaps, which the GPU reads and writes alike.
constexpr uint32_t kMemoryKinds = 0x321;
constexpr uint32_t kClassWord = 3u << 28;

HResult StatusToHresult(HwlStatus status) {
    switch (status) {
    case HwlStatus::Ok: return kOk;
    case HwlStatus::OutOfMemory: return kOutOfMemory;
    default: return kFail;
    }
}

}  // namespace

HResult QueryHeap::Create(HwlContextServices& context, QueryHeapType type, uint32_t count, uint32_t nodeMask,
                          UniquePtr<QueryHeap>& out) {
    out = nullptr;
    // The streams' statistics all take the same room; that of stream 0 stands for them.
    constexpr HwlQueryKind kKinds[] = {HwlQueryKind::Occlusion, HwlQueryKind::Timestamp,
                                       HwlQueryKind::PipelineStatistics, HwlQueryKind::StreamOut0};
    uint32_t gpu = 0;
    if (ToUnderlying(type) >= std::size(kKinds) || !context.GpuOfNodeMask(nodeMask, gpu)) {
        return kInvalidArg;
    }
    HwlQueryWriter* handler = context.GpuDevice(0)->QueryHandler(kKinds[ToUnderlying(type)]);
    if (!handler) {
        return kFail;
    }
    UniquePtr<QueryHeap> heap = New<QueryHeap>(context, gpu, count, type, handler->ElementSize());
    if (!heap) {
        return kOutOfMemory;
    }
    const uint64_t size = uint64_t{heap->elementSize_} * count;
    if (size != 0) {
        const HwlMemoryRequest request = {.size = size,
                                          .alignment = kAlignment,
                                          .memoryFlags = kMemoryKinds,
                                          .classWord = kClassWord,
                                          .creationGpuMask = 1u << gpu,
                                          .visibleGpuMask = 1u << gpu};
        YUB_RETURN_IF_FAILED(StatusToHresult(context.CreateMemory(request, heap->memory_)));
        if (!heap->memory_) {
            return kOutOfMemory;
        }
    }
    out = std::move(heap);
    return kOk;
}

}  // namespace yub

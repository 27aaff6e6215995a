/*
 * Gives command lists their recording memory, one chunk pool for each GPU, with chunks sized for
 * the engine kind that the queue flags map to. AllocatorAttachList ties a list to the pool of its
 * GPU and to the allocator, or unties them. Reset recycles every pool.
 */
#include "driver/pipeline/objects/command_allocator.h"

#include "driver/device/command_list/command_list.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "support/bits.h"

namespace yub {
namespace {

uint32_t ChunkSizeFor(const HwlDeviceSettings& settings, HwlEngineKind kind) {
    switch (kind) {
    case HwlEngineKind::Universal: return settings.universalChunkBytes;
    case HwlEngineKind::Compute: return settings.computeChunkBytes;
    // Copy is what remains here, as Create has already refused the kind None.
    default: return settings.copyChunkBytes;
    }
}

}  // namespace

HResult CommandAllocator::Create(HwlContextServices& context, uint32_t queueFlags, uint32_t bundle,
                                 UniquePtr<CommandAllocator>& out) {
    out = nullptr;
    const HwlEngineKind kind = context.EngineKindForQueue(queueFlags);
    if (kind == HwlEngineKind::None) {
        return kFail;
    }
    UniquePtr<CommandAllocator> allocator = New<CommandAllocator>(context, queueFlags, bundle);
    if (!allocator) {
        return kFail;
    }
    for (uint32_t gpu = 0; gpu < context.GpuCount(); ++gpu) {
        UniquePtr<HwlListPool> pool(context.CreateChunkPool(ChunkSizeFor(context.Settings(), kind), bundle == 1, gpu));
        if (!pool || Failed(pool->Init())) {
            return kFail;
        }
        // The allocator owns the raw pointer from here on. If a later GPU's pool fails, destroying
        // the allocator deletes the pools already stored.
        allocator->pools_[gpu] = pool.release();
    }
    out = std::move(allocator);
    return kOk;
}

CommandAllocator::~CommandAllocator() {
    for (HwlListPool* pool : pools_) {
        Delete(pool);
    }
}

void CommandAllocator::Reset() {
    for (HwlListPool* pool : pools_) {
        if (pool) {
            pool->Recycle();
        }
    }
}

void AllocatorAttachList(CommandAllocator& allocator, CommandList* list) {
    if (list) {
        // Only the pool of the list's own node changes; pools of other GPUs keep their current
        // list.
        if (HwlListPool* pool = allocator.Pool(list->Node())) {
            pool->SetCurrentList(list->HardwareList());
        }
    } else {
        for (uint32_t gpu = 0; gpu < allocator.GpuCount(); ++gpu) {
            if (HwlListPool* pool = allocator.Pool(gpu)) {
                pool->SetCurrentList(nullptr);
            }
        }
    }
    allocator.SetAttachedList(list);
}

}  // namespace yub

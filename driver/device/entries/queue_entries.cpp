// The entries that make and destroy queues, and those of the queue table: executing command lists, chained into one
// submission where the lists allow it, and the tile mappings of reserved resources.

#include "driver/device/command_list/command_list.h"
#include "driver/device/entries/context_of.h"
#include "driver/device/entries/entries.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/device/tiles/tile_mapping.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/list_recorder.h"
#include "driver/pipeline/hwl/queue_submitter.h"
#include "driver/pipeline/objects/command_queue.h"
#include "driver/pipeline/objects/value_list.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/tiles.h"
#include "platform/ddi/unbuilt_entries.h"
#include "support/bits.h"

namespace yub {
namespace {

constexpr HwlStream kChainedStreams[] = {HwlStream::Constant, HwlStream::Draw, HwlStream::Compute};

HResult YUB_DDI_CALL CreateQueue(ddi::DeviceHandle device, const ddi::CreateQueueArgs* args) {
    CommandQueue*& storage = StorageOf<CommandQueue>(args->queue);
    storage = nullptr;
    HwlContextServices* context = ContextOf(device);
    if (!context) {
        return kFail;
    }
    // The runtime learns only whether there is a queue: E_FAIL for none, whatever the reason.
    UniquePtr<CommandQueue> queue;
    if (Succeeded(CommandQueue::Create(*context, args->queueFlags, args->priority, args->nodeMask, args->runtimeQueue,
                                       queue))) {
        storage = queue.release();
    }
    return storage ? kOk : kFail;
}

void YUB_DDI_CALL DestroyQueue(ddi::DeviceHandle, ddi::QueueHandle handle) {
    Delete(ObjectOf<CommandQueue>(handle));
}

void Unchain(CommandList& list) {
    if (list.IsChained()) {
        for (HwlStream stream : kChainedStreams) {
            list.HardwareList()->ClearChain(stream);
        }
        list.SetChained(false);
    }
}

bool CanChain(const HwlDeviceSettings& settings, std::span<CommandList* const> lists) {
    if (!settings.chainCommandLists || lists.size() < 2) {
        return false;
    }
    for (size_t i = 0; i < lists.size(); ++i) {
        // Lists that cannot lead on to another (those of the copy engine) go one by one.
        if ((lists[i]->Flags() & ddi::kListFlagMarkers) || lists[i]->HardwareList()->ListType() == HwlListType::Copy) {
            return false;
        }
        // A list that follows itself would make the chain a loop.
        for (size_t j = 0; j < i; ++j) {
            if (lists[j] == lists[i]) {
                return false;
            }
        }
    }
    return true;
}

HResult Execute(CommandQueue& queue, std::span<CommandList* const> lists) {
    HwlQueueSubmitter& submitQueue = queue.SubmitQueue();
    if (CanChain(queue.Context().Settings(), lists)) {
        // The last list ends the chain, so no link of an earlier submission may stay in it.
        Unchain(*lists.back());
        for (size_t i = lists.size() - 1; i >= 1; --i) {
            HwlSlotRecord record;
            submitQueue.ReserveSlot(record);
            lists[i]->HardwareList()->PatchRecordedPackets(record);
            lists[i - 1]->HardwareList()->ExecuteChained(*lists[i]->HardwareList());
            lists[i - 1]->SetChained(true);
        }
        return submitQueue.Submit(*lists[0]->HardwareList());
    }
    HResult first = kOk;
    for (CommandList* list : lists) {
        Unchain(*list);
        const HResult result = submitQueue.Submit(*list->HardwareList());
        if (Failed(result) && first == kOk) {
            first = result;
        }
    }
    return first;
}

HResult YUB_DDI_CALL ExecuteCommandLists(ddi::QueueHandle handle, uint32_t count,
                                         const ddi::CommandListHandle* handles) {
    CommandQueue* queue = ObjectOf<CommandQueue>(handle);
    if (!queue) {
        return kInvalidArg;
    }
    constexpr uint32_t kOnStack = 64;
    std::array<CommandList*, kOnStack> onStack;
    HeapVector<CommandList*> onHeap;
    CommandList** lists = onStack.data();
    if (count > kOnStack) {
        if (!onHeap.Resize(count)) {
            return kOutOfMemory;
        }
        lists = onHeap.data();
    }
    for (uint32_t i = 0; i < count; ++i) {
        lists[i] = CommandList::From(handles[i]);
    }
    return Execute(*queue, std::span(lists, count));
}

HResult YUB_DDI_CALL UpdateTileMappings(ddi::QueueHandle queue, ddi::ResourceHandle resource, uint32_t regionCount,
                                        const ddi::TileCoordinate* starts, const ddi::TileRegionSize* sizes,
                                        ddi::HeapHandle heap, uint32_t rangeCount, const uint32_t* rangeFlags,
                                        const uint32_t* heapStarts, const uint32_t* tileCounts, uint32_t flags) {
    const CommandQueue* owner = ObjectOf<CommandQueue>(queue);
    const DdiResource* target = ObjectOf<DdiResource>(resource);
    if (!owner || !target) {
        return kInvalidArg;
    }
    return TileMapping::Update(owner, *target, regionCount, starts, sizes, ObjectOf<DdiHeap>(heap), rangeCount,
                               rangeFlags, heapStarts, tileCounts, flags);
}

HResult YUB_DDI_CALL CopyTileMappings(ddi::QueueHandle queue, ddi::ResourceHandle to,
                                      const ddi::TileCoordinate* toStart, ddi::ResourceHandle from,
                                      const ddi::TileCoordinate* fromStart, const ddi::TileRegionSize* size,
                                      uint32_t flags) {
    const CommandQueue* owner = ObjectOf<CommandQueue>(queue);
    const DdiResource* destination = ObjectOf<DdiResource>(to);
    const DdiResource* source = ObjectOf<DdiResource>(from);
    if (!owner || !destination || !source || !toStart || !fromStart) {
        return kInvalidArg;
    }
    return TileMapping::Copy(owner, *destination, *toStart, *source, *fromStart, size, flags);
}

HResult YUB_DDI_CALL CreateFence(ddi::DeviceHandle, ddi::FenceHandle handle, const ddi::FenceDesc* desc) {
    ValueList*& storage = StorageOf<ValueList>(handle);
    storage = nullptr;
    if (!desc) {
        return kInvalidArg;
    }
    UniquePtr<ValueList> fence;
    if (Succeeded(ValueList::Create(*desc, fence))) {
        storage = fence.release();
    }
    return storage ? kOk : kFail;
}

void YUB_DDI_CALL DestroyFence(ddi::DeviceHandle, ddi::FenceHandle handle) {
    Delete(ObjectOf<ValueList>(handle));
}

}  // namespace

void FillQueueEntries(ddi::DeviceTable& table) {
    table.calcQueueSize = SizeOfPointer;
    table.calcFenceSize = SizeOfPointer;
    table.createQueue = CreateQueue;
    table.destroyQueue = DestroyQueue;
    table.createFence = CreateFence;
    table.destroyFence = DestroyFence;
}

void FillQueueTable(ddi::QueueTable& table) {
    table.reserved1 = ddi::Return<kOk>;
    table.reserved2 = ddi::Return<kOk>;
    table.signalFence = ddi::NoOp;
    table.waitForFence = ddi::NoOp;
    table.executeCommandLists = ExecuteCommandLists;
    table.updateTileMappings = UpdateTileMappings;
    table.copyTileMappings = CopyTileMappings;
}

}  // namespace yub

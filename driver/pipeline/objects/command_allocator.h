#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/pipeline/context_services.h"
#include "driver/pipeline/hwl/list_pool.h"

namespace yub {

class CommandList;

// The memory that command lists record into: a chunk pool per GPU. One list at a time records into it.
class CommandAllocator {
public:
    // E_FAIL for queue flags without an engine and when a pool cannot be made.
    static HResult Create(HwlContextServices& context, uint32_t queueFlags, uint32_t bundle,
                          UniquePtr<CommandAllocator>& out);

    CommandAllocator(HwlContextServices& context, uint32_t queueFlags, uint32_t bundle)
        : context_(context), bundle_(bundle), queueFlags_(queueFlags) {}
    ~CommandAllocator();
    CommandAllocator(const CommandAllocator&) = delete;
    CommandAllocator& operator=(const CommandAllocator&) = delete;

    // The runtime's reset: the chunks of finished work go back to the pools.
    void Reset();

    HwlContextServices& Context() const { return context_; }
    uint32_t GpuCount() const { return context_.GpuCount(); }
    HwlListPool* Pool(uint32_t gpu) const { return gpu < pools_.size() ? pools_[gpu] : nullptr; }
    bool ForBundles() const { return bundle_ == 1; }
    CommandList* AttachedList() const { return attached_; }

    void SetAttachedList(CommandList* list) { attached_ = list; }

private:
    HwlContextServices& context_;
    std::array<HwlListPool*, HwlContextServices::kMaxGpus> pools_{};
    uint32_t bundle_;
    uint32_t queueFlags_;
    CommandList* attached_ = nullptr;
};

// With a list, the pool of the list's GPU records the list's hardware list; with null, every pool forgets its list,
// and so does the allocator.
void AllocatorAttachList(CommandAllocator& allocator, CommandList* list);

}  // namespace yub

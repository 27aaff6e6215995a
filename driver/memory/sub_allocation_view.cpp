/*
 * Lets a slice of a larger allocation act as a memory object of its own. The factory returns a
 * view only once its range has been checked against the parent. Submissions are then noted on the
 * view and passed up to the parent, while CPU mappings are taken from and returned to the interop
 * address space.
 */
#include "driver/memory/sub_allocation_view.h"

#include "driver/core/log/debug_log.h"

namespace yub {
namespace {

// The reason that the wait of a view's mapping logs.
constexpr uint32_t kWaitForView = 0;

}  // namespace

GpuSubAllocationView::~GpuSubAllocationView() {
    if (mappedThrough_) {
        Unmap();
    }
}

HResult GpuSubAllocationView::Initialize(const GpuCreateDesc& desc, SharedMapping& parent, uint64_t offset) {
    // Checking the offset first keeps the subtraction from wrapping: in a parent of 0x1000 bytes,
    // offset 0xC00 admits size 0x400 but not 0x401.
    if (!parent.memory || desc.size == 0 || offset > parent.memory->GetSize() ||
        desc.size > parent.memory->GetSize() - offset) {
        return kInvalidArg;
    }
    parent_ = &parent;
    offset_ = offset;
    size_ = desc.size;
    segments_ = desc.segments;
    return kOk;
}

bool GpuSubAllocationView::CacheSlotValue(uint32_t slot, uint32_t id, uint32_t& value) {
    submissions_[slot] = id;
    return Parent().CacheSlotValue(slot, id, value);
}

// A caller that may overwrite what the GPU reads waits for the view's own submissions, not the parent's.
std::byte* GpuSubAllocationView::Map(MapFlags flags) {
    VaSpace* space = manager_.InteropSpace();
    if (flags.Has(MapFlag::Discard) || !space) {
        return nullptr;
    }
    if (mappedThrough_) {
        return parent_->base + offset_;
    }
    if (!flags.HasAny({MapFlag::NoOverwrite, MapFlag::FlushOnly}) && IsBusy()) {
        DbgLog(LogEvent::VMWait, kWaitForView);
        Wait();
    }
    std::byte* address = space->GetBaseAndAdvance(*parent_, offset_, size_);
    // Set only on success, so Unmap and the destructor release just what was taken.
    mappedThrough_ = address ? space : nullptr;
    return address;
}

void GpuSubAllocationView::Unmap() {
    if (mappedThrough_) {
        std::exchange(mappedThrough_, nullptr)->ReleaseMapping(*parent_, size_);
    }
}

GpuMemoryPtr CreateSubAllocationView(GpuMemoryManager& manager, const GpuCreateDesc& desc, SharedMapping& parent,
                                     uint64_t offset) {
    UniquePtr<GpuSubAllocationView> view = New<GpuSubAllocationView>(manager);
    // After a failed Initialize the UniquePtr still owns the view and deletes it.
    return GpuMemoryPtr(view && Succeeded(view->Initialize(desc, parent, offset)) ? view.release() : nullptr);
}

}  // namespace yub

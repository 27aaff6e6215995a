#pragma once

#include "driver/memory/memory_manager.h"

namespace yub {

// A ring of equal entries in mapped memory. Each remembers the submission that last used it, so that it is refilled by
// the CPU when that has finished and by the GPU, in order, when it has not.
class FencedEntryRing {
public:
    struct Desc {
        SegmentList segments;
        uint32_t alignment = 0;
        uint32_t fillValue = 0;
        uint32_t entrySize = 0;
        bool isLarge = false;
    };

    explicit FencedEntryRing(GpuMemoryManager& manager) : manager_(manager) {}
    virtual ~FencedEntryRing() = default;

    HResult Init(const Desc& desc);

    uint32_t EntryCount() const { return marks_.size(); }
    GpuMemoryObject& Memory() const { return *memory_; }
    std::span<uint32_t> Entry(uint32_t index) const;

    // Indices wrap around.
    void Fill(uint32_t first, uint32_t count);
    void MarkEntries(uint32_t first, uint32_t count);

protected:
    virtual void FillOnGpu(uint32_t offset, uint32_t value, uint32_t size) = 0;
    // Of the device's main command buffer.
    virtual uint32_t RecordingSubmission() const = 0;
    virtual bool IsSubmissionDone(uint32_t id) const = 0;

private:
    void FillOnCpu(uint32_t first, uint32_t count);

    GpuMemoryManager& manager_;
    Desc desc_;
    GpuMemoryPtr memory_;
    uint32_t* words_ = nullptr;
    HeapVector<uint32_t> marks_;  // 0 for none.
};

}  // namespace yub

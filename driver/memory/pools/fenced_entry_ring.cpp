/*
 * Keeps a ring of equally sized entries at a fill value and picks the processor that may write
 * them. Init maps the memory and fills it all on the CPU, and must succeed before other calls,
 * which divide by the entry count. Users mark the entries they record, and Fill reads those marks
 * to choose between a direct write and a GPU fill.
 */
#include "driver/memory/pools/fenced_entry_ring.h"

namespace yub {

HResult FencedEntryRing::Init(const Desc& desc) {
    desc_ = desc;
    uint32_t count = desc.isLarge ? manager_.Settings().largeEntryRingCount : manager_.Settings().smallEntryRingCount;
    uint64_t size = uint64_t{desc.entrySize} * count;
    if (size == 0) {
        return kFail;
    }
    memory_ = CreateObjectByType(manager_, {.size = size,
                                            .alignment = desc.alignment,
                                            .options = {MemoryOption::CpuAccess, MemoryOption::InteropSurface},
                                            .segments = desc.segments});
    if (!memory_) {
        return kOutOfMemory;
    }
    words_ = reinterpret_cast<uint32_t*>(memory_->Map(kMapPersistently));
    if (!words_ || !marks_.Resize(count)) {
        return kFail;
    }
    FillOnCpu(0, count);
    return kOk;
}

std::span<uint32_t> FencedEntryRing::Entry(uint32_t index) const {
    size_t words = desc_.entrySize / sizeof(uint32_t);
    return {words_ + index % EntryCount() * words, words};
}

void FencedEntryRing::Fill(uint32_t first, uint32_t count) {
    if (count == 0) {
        return;
    }
    first %= EntryCount();
    count = std::min(count, EntryCount());
    // The last entry's mark speaks for the whole range, which holds as long as entries are used in
    // ring order.
    uint32_t lastMark = marks_[(first + count - 1) % EntryCount()];
    if (!manager_.Settings().fillEntryRingsOnGpu && (lastMark == 0 || IsSubmissionDone(lastMark))) {
        FillOnCpu(first, count);
        return;
    }
    // A range past the end is split: with 12 entries, 5 from index 10 become runs of 2 and 3.
    for (uint32_t run; count > 0; count -= run, first = 0) {
        run = std::min(count, EntryCount() - first);
        FillOnGpu(first * desc_.entrySize, desc_.fillValue, run * desc_.entrySize);
        MarkEntries(first, run);
    }
}

void FencedEntryRing::FillOnCpu(uint32_t first, uint32_t count) {
    for (uint32_t index = first; index < first + count; ++index) {
        std::ranges::fill(Entry(index), desc_.fillValue);
        marks_[index % EntryCount()] = 0;
    }
}

void FencedEntryRing::MarkEntries(uint32_t first, uint32_t count) {
    for (uint32_t index = first; index < first + count; ++index) {
        marks_[index % EntryCount()] = RecordingSubmission();
    }
}

}  // namespace yub

#pragma once

#include "driver/memory/memory_manager.h"

namespace yub {

// A memory object that remembers the submissions that last used it.
class TrackedMemoryObject : public GpuMemoryObject {
public:
    explicit TrackedMemoryObject(GpuMemoryManager& manager) : manager_(manager) {}

    bool Release() override { return !manager_.DeferRelease(*this, false); }
    bool IsBusy() const override { return !manager_.Host().IsSubmissionDone(submissions_); }
    void Wait() override { manager_.Host().WaitSubmissions(submissions_); }
    bool FlushIfRecording(bool flush) override { return manager_.Host().FlushIfRecording(submissions_, flush); }
    uint32_t GetSlotSubmissionId(uint32_t slot) const override { return submissions_[slot]; }
    void SetSlotSubmissionId(uint32_t slot, uint32_t id) override { submissions_[slot] = id; }

protected:
    GpuMemoryManager& manager_;
    SubmissionIds submissions_{};
};

}  // namespace yub

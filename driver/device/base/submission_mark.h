#pragma once

#include <cstdint>

#include "driver/memory/memory_object.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;

// What the main command buffer hands over when it is flushed for a mark: the newest submission of each slot that
// its recorded work waited for.
struct SubmissionMarkRecord {
    SubmissionIds submissions{};
};

// The submissions that the main command buffer's work depended on at one moment, to be waited for again later.
class SubmissionMark {
public:
    explicit SubmissionMark(DeviceBase& device) : device_(device) {}

    // Flushes the main command buffer and keeps what its work waited for. E_FAIL without a hardware device.
    HResult Init(uint32_t callerWord);
    // The work that the main command buffer records from here on waits for the kept submissions too, where they are
    // later than those it already waits for. The mark is then empty.
    void Merge();
    void Destroy();

    const SubmissionIds& Submissions() const { return submissions_; }
    uint32_t CallerWord() const { return callerWord_; }

private:
    DeviceBase& device_;
    SubmissionIds submissions_{};
    uint32_t callerWord_ = 0;
};

}  // namespace yub

#include "driver/device/base/submission_mark.h"

#include <tuple>

#include "driver/core/heap.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"

namespace yub {

HResult SubmissionMark::Init(uint32_t callerWord) {
    callerWord_ = callerWord;
    DeviceBase* hardware = device_.Device().Hardware();
    if (!hardware) {
        return kFail;
    }
    SubmissionMarkRecord record;
    const HResult result = hardware->FlushMainForPresent(record);
    submissions_ = record.submissions;
    return result;
}

void SubmissionMark::Merge() {
    DeviceCmdBuf* main = device_.CmdBuf(CmdBufSlot::Main);
    if (!main) {
        return;
    }
    SubmissionIds recorded = main->RecordedSubmissionIds();
    for (uint32_t slot = 0; slot < DeviceBase::kSlotCount; ++slot) {
        const DeviceCmdBuf* buffer = device_.CmdBuf(slot);
        if (!buffer || !main->TracksSubmissionsOf(slot)) {
            continue;
        }
        // Ids order by their sequence, then by their record; the mark's id wins a tie.
        const SubmissionIdFormat format = buffer->IdFormat();
        auto order = [&](uint32_t id) { return std::tuple(format.Sequence(id), format.Index(id)); };
        if (order(submissions_[slot]) >= order(recorded[slot])) {
            main->SetRecordedSubmissionId(slot, submissions_[slot]);
        }
    }
    submissions_ = {};
}

void SubmissionMark::Destroy() {
    // A mark may go only once no one is merging another.
    { LockGuard guard(device_.MarkLock()); }
    Delete(this);
}

}  // namespace yub

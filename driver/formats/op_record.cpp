/*
 * Resets a record wholly, so its fields are filled in afterwards, or carries just the tail fields
 * between records.
 */
#include "driver/formats/op_record.h"

#include "driver/formats/internal_op_device.h"

namespace yub::iop {

void CopyRecordTail(const InternalOpRecord& from, InternalOpRecord& to) {
    to.tailWord = from.tailWord;
    to.sampleIndex = from.sampleIndex;
    to.tailCount = from.tailCount;
    // Copies the pointer alone: both records then share one block.
    to.tailBlock = from.tailBlock;
    to.passNumber = from.passNumber;
    to.tailCountA = from.tailCountA;
    to.tailCountB = from.tailCountB;
    to.tailBlock2 = from.tailBlock2;
}

void InitInternalOpRecord(const InternalOpDevice& device, InternalOpRecord& record) {
    record = {};
    if (device.HasOption(option_flag::kRecordsNotFirstNotLast)) {
        // Marks a mid-sequence operation, which neither sets up nor closes the pass.
        record.runState = op_run::kNotFirst | op_run::kNotLast;
    }
}

}  // namespace yub::iop

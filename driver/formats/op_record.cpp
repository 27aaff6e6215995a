#include "driver/formats/op_record.h"

#include "driver/formats/internal_op_device.h"

namespace yub::iop {

void InitInternalOpRecord(const InternalOpDevice& device, InternalOpRecord& record) {
    record = {};
    if (device.HasOption(option_flag::kRecordsNotFirstNotLast)) {
        record.flags2 = op_flag2::kNotFirst | op_flag2::kNotLast;
    }
}

}  // namespace yub::iop

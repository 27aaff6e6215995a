#include "driver/formats/internal_op_device.h"
#include "support/not_built.h"

namespace yub::iop {

OpStatus InternalOpDevice::Execute(InternalOpRecord&) {
    return NOT_BUILT("running internal operations on the GPU");
}

}  // namespace yub::iop

// The passes that a GPU family supplies: they pick built-in programs, write the draw or dispatch state and the
// packets of an operation through its state's writers, and answer the statuses of the operation record.

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "support/not_built.h"

namespace yub::iop {

OpStatus InternalOpDevice::RunDrawOp(InternalOpRecord&) {
    return NOT_BUILT("the draw pass of internal operations: rectangles drawn with the built-in programs");
}

OpStatus InternalOpDevice::RunComputeOp(InternalOpRecord&) {
    return NOT_BUILT("the compute pass of internal operations: dispatches of the built-in compute programs");
}

OpStatus InternalOpDevice::RunResolveOp(InternalOpRecord&) {
    return NOT_BUILT("the fixed-function resolve pass");
}

void DrawStateBegin(DrawStateTracker&) {
    NOT_BUILT("the draw-state tracker at the start of an operation");
}

void DrawStateEnd(DrawStateTracker&) {
    NOT_BUILT("the draw-state tracker at the end of an operation");
}

}  // namespace yub::iop

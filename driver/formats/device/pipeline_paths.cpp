// The passes that a GPU family supplies: they pick built-in programs, write the draw or dispatch state and the
// packets of an operation through its state's writers, and answer the statuses of the operation record.

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "support/not_built.h"

namespace yub::iop {

void DrawStateBegin(DrawStateTracker&) {
    NOT_BUILT("the draw-state tracker at the start of an operation");
}

void DrawStateEnd(DrawStateTracker&) {
    NOT_BUILT("the draw-state tracker at the end of an operation");
}

}  // namespace yub::iop

// The draw-state trackers of an operation state: the first starts every operation from the default register
// image, the second from empty binding tables.

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"

namespace yub::iop {

void DrawStateBegin(DrawStateTracker& tracker) {
    if (tracker.state) {
        tracker.state->registerImage.Reset(tracker.state);
    }
}

void DrawStateEnd(DrawStateTracker& tracker) {
    if (tracker.state) {
        tracker.state->bindings.Reset();
    }
}

}  // namespace yub::iop

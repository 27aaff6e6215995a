#include "driver/hwl/state/draw_emitter.h"

#include "support/not_built.h"

namespace yub {
namespace {

void EmitDraw(HwlDevice&, const uint32_t*) {
    NOT_BUILT("the draw and dispatch emitters");
}

}  // namespace

uint32_t HwlDrawEmitter::Init() {
    functions_.fill(EmitDraw);
    instanceFlag_ = 1;
    return 0;
}

}  // namespace yub

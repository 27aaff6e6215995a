/*
 * Returns one captureless lambda, as a plain function pointer, whatever the format asked for.
 */
#include "driver/core/numeric/format_unpack.h"

#include "support/not_built.h"

namespace yub {

UnpackRoutine GetUnpackRoutine(ddi::DxgiFormat) {
    return [](const void*, uint32_t, float*) { NOT_BUILT("the unpack routines of the pixel-format library"); };
}

}  // namespace yub

#include "driver/hwl/state/border_palette.h"

namespace yub {

BorderPalette::BorderPalette(HwlDevice& device, const Args& args)
    : device_(device), capacity_(args.size), lock_(args.locking) {}

}  // namespace yub

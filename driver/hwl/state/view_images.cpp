#include "driver/hwl/state/view_images.h"

namespace yub {

HwlScissorImage::HwlScissorImage(HwlDevice& device) : device_(device) {
    for (Rectangle& rectangle : clipped) {
        rectangle.topLeft |= kTopLeftFlag;
    }
    for (Rectangle& rectangle : plain) {
        rectangle.topLeft |= kTopLeftFlag;
        rectangle.bottomRight = kLargestCorner;
    }
}

}  // namespace yub

/*
 * Both calls return what NOT_BUILT yields for the step they name, and touch no state.
 */
#include "driver/device/surface_address_client.h"

#include "support/not_built.h"

namespace yub {

HwlStatus SurfaceAddressClient::Init() {
    return NOT_BUILT("the surface address library client");
}

HResult SurfaceAddressClient::Reset() {
    return NOT_BUILT("resetting the surface address library client");
}

}  // namespace yub

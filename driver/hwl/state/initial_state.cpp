#include "driver/hwl/state/initial_state.h"

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"

namespace yub {
namespace {

// The start sequence's writes of the per-array configuration by register, and of the start register.
constexpr uint32_t kUnitRegisterDwords = 28;
constexpr uint32_t kStartRegisterDwords = 6;

}  // namespace

// The values themselves are made with the start sequence that writes them; the room it needs is held from now on.
uint32_t HwlInitialState::Init() {
    const HwlChipSettings& s = device_.ChipSettings();
    uint32_t dwords = 0;
    if (s.reserveUnitByRegister == 1) {
        dwords += kUnitRegisterDwords;
    }
    if (s.writeStartRegister) {
        dwords += kStartRegisterDwords;
    }
    if (dwords != 0) {
        device_.Primary().ReserveBudget(0, dwords, 0, 0);
    }
    return 0;
}

}  // namespace yub

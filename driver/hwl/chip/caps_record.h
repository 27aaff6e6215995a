#pragma once

#include <array>
#include <cstdint>

#include "driver/device/compile_options.h"
#include "driver/hwl/chip/chip_table.h"

namespace yub {

// The options of a device's shader compiles, with what the hardware layer adds.
struct HwlCapsRecord : CompileOptions {
    uint32_t engineCount = 0;
    uint32_t vectorRegisterCount = 0;
    uint32_t scalarRegisterCount = 0;
    uint32_t vectorRegisterLimit = 0;
    uint32_t scalarRegisterLimit = 0;
    uint32_t userDataRegisterCount = 0;
    uint32_t compileOutputMode = 0;
    uint32_t compileMode = 0;
    uint32_t firstCompileOutputFlag = 0;
    bool secondCompileOutputFlag = false;
    std::array<uint32_t, 8> compileWords{};
    bool compileOption = false;
    // For tessellation, the stage's image, the sample positions, the tables and the stage's record.
    std::array<uint32_t, 5> internalConstantSlots{};
    uint32_t waveSize = 0;
    bool compactImageDescriptors = false;
    bool firstDeviceOption = false;
    bool secondDeviceOption = false;
};

// Without a device the settings are the defaults for the chip.
void FillHwlCapsRecord(HwlCapsRecord& record, const CompilingDevice* device, ChipId chip);

}  // namespace yub

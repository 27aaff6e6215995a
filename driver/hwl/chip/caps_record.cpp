/*
 * Fills a capabilities record for shader compiles: first the general compile options, then values
 * copied from a block of hardware settings. The block comes from the device's adapter or, without
 * a device, from the defaults for the chip.
 */
#include "driver/hwl/chip/caps_record.h"

#include "driver/hwl/chip/hwl_chip.h"

namespace yub {
namespace {

HwlSettingsBlock DefaultsFor(ChipId chip) {
    HwlSettingsBlock settings;
    // For a chip that FindChip doesn't find, the block keeps its member initialisers, such as two
    // engines.
    if (const ChipDescription* description = FindChip(chip)) {
        ConfigureForChip(*description, settings);
    }
    return settings;
}

}  // namespace

void FillHwlCapsRecord(HwlCapsRecord& record, const CompilingDevice* device, ChipId chip) {
    FillCompileContextOptions(record, device, chip.family, chip.revision);

    const HwlSettingsBlock s = device ? HwlSettingsBlock(ChipSettingsOf(device->adapter)) : DefaultsFor(chip);
    record.engineCount = s.engineCount;
    record.vectorRegisterCount = s.vectorRegisterCount;
    record.scalarRegisterCount = s.scalarRegisterCount;
    record.vectorRegisterLimit = s.vectorRegisterLimit;
    record.scalarRegisterLimit = s.scalarRegisterLimit;
    record.userDataRegisterCount = s.userDataRegisterCount;
    record.compileOutputMode = s.compileOutputMode;
    record.compileMode = s.compileMode;
    record.firstCompileOutputFlag = s.firstCompileOutputFlag;
    record.secondCompileOutputFlag = s.secondCompileOutputFlag;
    record.compileWords = {s.compileWord0, s.compileWord1, s.compileWord2, s.compileWord3,
                           s.compileWord4, s.compileWord5, s.compileWord6, s.compileWord7};
    record.compileOption = s.compileOption;
    // Slots are told apart only by position, so this order must match the one given at the field.
    record.internalConstantSlots = {s.tessellationConstantSlot, s.stageImageSlot, s.samplePositionSlot,
                                    s.tableConstantSlot, s.stageRecordSlot};
    record.waveSize = s.waveSize;
    record.compactImageDescriptors = s.compactImageDescriptors;
    // The device is tested first because createFlags is read through it; without one both options
    // are false.
    record.firstDeviceOption = device && CompilingDevice::kFirstOption.Get(device->createFlags);
    record.secondDeviceOption = device && CompilingDevice::kSecondOption.Get(device->createFlags);
}

}  // namespace yub

#pragma once

#include "driver/device/adapter/chip_base.h"
#include "driver/hwl/chip/chip_settings.h"

namespace yub {

// The hardware layer's chip object: it adds its own settings, and fits all of them to the chip.
class HwlChip final : public ChipBase {
public:
    HwlChip(const Adapter& adapter, const ChipDescription& description);

    DriverSettings& Settings() override { return settings_; }
    const HwlChipSettings& Settings() const override { return settings_; }

private:
    void Init() override;
    void ReadSettings(const SettingsStore& store) override;
    void ApplyProfileOverrides() override;
    void Resolve() override;

    void DeriveEngineMasks();
    void SetDriverDefaults();
    void SetChipDefaults();
    void ResolveCompression();
    void ResolveTessellation();

    const ChipDescription& description_;
    HwlChipSettings settings_;
};

// The settings of an adapter that has opened.
const HwlChipSettings& ChipSettingsOf(const Adapter& adapter);

// Copies into the settings how the chip is built.
void ConfigureForChip(const ChipDescription& chip, HwlSettingsBlock& settings);

}  // namespace yub

#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/format_support.h"

namespace yub {

struct HwlDeviceSettings;

// What a Direct3D 12 device tells the runtime about formats. Any number may be asked about.
class FormatCapsTable {
public:
    explicit FormatCapsTable(const HwlDeviceSettings& settings) : settings_(settings) {}

    // Adds to the mask; for a typeless or an unsupported format it replaces it.
    void GetSupport(ddi::DxgiFormat format, ddi::FormatSupportMask& support) const;
    // 0 when the format cannot have that many samples.
    uint32_t GetQualityLevels(ddi::DxgiFormat format, uint32_t sampleCount, uint32_t flags) const;

private:
    const HwlDeviceSettings& settings_;
};

}  // namespace yub

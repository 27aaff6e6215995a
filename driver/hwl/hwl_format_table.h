#pragma once

#include "driver/device/formats/format_table.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/hwl/chip/sample_quality.h"

namespace yub {

// Says what the hardware can do with each format.
class HwlFormatTable final : public FormatTable {
public:
    using FormatTable::FormatTable;

    HResult QueryFormatCaps(ddi::DxgiFormat format, FormatCapsReply& reply) const override {
        using enum FormatFlag;
        if (DescribeFormat(format).bitsPerElement != 96) {
            reply = {{RenderTarget, Blend, Multisample, MultisampleLoad, Sample}, kTwoFourAndEightSamples};
        }
        return kOk;
    }

    uint32_t QualityLevels(ddi::DxgiFormat, uint32_t sampleCount) const override {
        return ChipSettingsOf(Owner()).colorMetadata ? QualityLevelsForSampleCount(sampleCount) : 1;
    }
};

}  // namespace yub

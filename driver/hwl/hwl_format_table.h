#pragma once

#include <array>
#include <cstdint>

#include "driver/device/formats/format_table.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/hwl/chip/sample_quality.h"

namespace yub {

// Says what the hardware can do with each format, and how it samples.
class HwlFormatTable final : public FormatTable {
public:
    using FormatTable::FormatTable;

    // Six words of sample positions for a sample count: all zero for 5 to 8 samples, else five ones and 69.
    static void DefaultSamplePositions(uint32_t samples, std::array<uint32_t, 6>& positions) {
        if (samples >= 5 && samples <= 8) {
            positions.fill(0);
        } else {
            positions = {1, 1, 1, 1, 1, 69};
        }
    }

    // The multisample mode of a sample count where the chip's mode word selects the table: 5 for two samples, 17
    // for four and eight; 1 for every other count, and for every count where the word is not 1.
    static uint32_t ModeForSampleCount(uint32_t chipModeWord, uint32_t samples) {
        constexpr uint32_t kPlainMode = 1;
        if (chipModeWord != 1 || samples < 1 || samples > 8) {
            return kPlainMode;
        }
        return samples == 2 ? 5 : samples == 4 || samples == 8 ? 17 : kPlainMode;
    }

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

// The multisample state of the device is its format table.
using HwlMultisampleState = HwlFormatTable;

}  // namespace yub

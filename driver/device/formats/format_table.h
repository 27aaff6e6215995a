#pragma once

#include <array>

#include "driver/core/format_table_base.h"
#include "driver/core/numeric/format_pack.h"
#include "driver/device/adapter/interface_level.h"
#include "driver/device/formats/format_description.h"
#include "driver/formats/api_unpack.h"
#include "platform/ddi/format_support.h"
#include "platform/ddi/geometry.h"

namespace yub {

class Adapter;

struct FormatCapsReply {
    FormatFlags capabilities;
    uint32_t sampleMask = 0;
};

// A format as one device has it.
struct FormatRecord : FormatDescription {
    PackRoutine pack;
    UnpackRoutine unpack;
    // A bit for each channel that is stored, red lowest.
    uint32_t channelMask;
    uint32_t sampleMask;
    uint32_t planeCount;
};

// The device layer's table of formats. It is built once, with its device, and only read afterwards.
class FormatTable : public FormatTableBase {
public:
    FormatTable(const Adapter& adapter, InterfaceLevel level, FeatureTier tier)
        : adapter_(adapter), level_(level), tier_(tier) {}

    void Build();

    // A number that is no format gets the record of Unknown.
    const FormatRecord& operator[](ddi::DxgiFormat format) const {
        return records_[IsKnownFormat(format) ? static_cast<size_t>(format) : 0];
    }

    // Adds to the mask; for a typeless format, and a video format under Direct3D 12, it replaces it.
    void FormatSupportFlags(ddi::DxgiFormat format, ddi::FormatSupportMask& support) const;
    // 0 when the format cannot have that many samples.
    uint32_t MultisampleQualityLevels(ddi::DxgiFormat format, uint32_t sampleCount, uint32_t flags) const;

    // The box to copy, in elements of the format.
    ddi::Box AdjustCopyBox(ddi::DxgiFormat format, ddi::Box box) const;
    // The blocks of a compressed format that a box of texels touches.
    static ddi::Box BoxToBlockUnits(const ddi::Box& box);

protected:
    const Adapter& Owner() const { return adapter_; }

private:
    FormatRecord MakeRecord(const FormatDescription& description) const;
    void AskHardware(FormatRecord& record);
    bool CanMultisample(const FormatRecord& record) const;

    const Adapter& adapter_;
    InterfaceLevel level_;
    FeatureTier tier_;
    std::array<FormatRecord, ddi::kDxgiFormatCount> records_{};
};

}  // namespace yub

#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"
#include "platform/ddi/hresult.h"

namespace yub {

struct FormatCapsReply;

// The questions about formats that the per-format table leaves to the hardware layer.
class FormatTableBase {
public:
    virtual ~FormatTableBase() = default;

    // The reply counts only when the result is kOk.
    virtual HResult QueryFormatCaps(ddi::DxgiFormat format, FormatCapsReply& reply) const = 0;

    virtual uint32_t QualityLevels(ddi::DxgiFormat /*format*/, uint32_t /*sampleCount*/) const { return 1; }
};

}  // namespace yub

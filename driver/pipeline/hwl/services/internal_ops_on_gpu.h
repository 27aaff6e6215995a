#pragma once

#include "driver/pipeline/hwl/internal_ops.h"

namespace yub {

class DmaCopyEngine;

// The internal operations of one GPU that the hardware layer carries out so far: the copies of copy lists, on the
// GPU's DMA copy engine. The others refuse, as the base does.
class HwlGpuInternalOps final : public HwlInternalOps {
public:
    explicit HwlGpuInternalOps(const DmaCopyEngine* engine) : engine_(engine) {}

    void CopyOnDma(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                   const CopyPoint& point, HwlListRecorder& list) override;

private:
    const DmaCopyEngine* engine_;
};

}  // namespace yub

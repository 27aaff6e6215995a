#pragma once

#include <span>

#include "driver/core/hwl_status.h"
#include "driver/memory/address/library.h"
#include "driver/pipeline/layout/layout_limits.h"

namespace yub {

class HwlChipCaps;

// What it takes to lay out the resources of one GPU. It never changes after Init.
class HwlLayoutService {
public:
    HwlStatus Init(const LayoutLimits& limits, const HwlChipCaps& chip);

    const LayoutLimits& Limits() const { return limits_; }
    const addr::SurfaceAddressLibrary& Library() const { return *library_; }
    std::span<const addr::AddressEquation> AddressEquations() const { return library_->GetAddressEquations(); }

private:
    LayoutLimits limits_;
    addr::LibraryPtr library_;
};

}  // namespace yub

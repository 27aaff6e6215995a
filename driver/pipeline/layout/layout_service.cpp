/*
 * Creates the surface address library of one GPU from its chip's identity, with system memory
 * callbacks for the library's own allocations.
 */
#include "driver/pipeline/layout/layout_service.h"

#include "driver/device/address_library_heap.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"

namespace yub {

HwlStatus HwlLayoutService::Init(const LayoutLimits& limits, const HwlChipCaps& chip) {
    const ChipIdentity& identity = chip.Identity();
    addr::CreateInput input = {.family = identity.familyCode,
                               .chipId = identity.chip.family,
                               .chipRevision = identity.chip.revision,
                               .allocate = AllocSysMem,
                               .free = FreeSysMem,
                               .minPitchAlignment = identity.minPitchAlignment};
    chip.GetDescriptorTableInfo(input);

    addr::CreateOutput output;
    const addr::Status status = addr::CreateSurfaceAddressLibrary(input, output);
    // Ownership is taken before the status is examined, so library_ also holds whatever a failed
    // call returned. Library() dereferences the pointer, so callers need an Ok from Init first.
    library_.reset(output.library);
    limits_ = limits;
    return status == addr::Status::Ok ? HwlStatus::Ok : HwlStatus::Failed;
}

}  // namespace yub

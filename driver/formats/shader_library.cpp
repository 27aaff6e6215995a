#include "driver/formats/shader_library.h"

#include "driver/formats/internal_op_device.h"
#include "support/not_built.h"

namespace yub::iop {
namespace {

constexpr uint32_t kKindSeveralInstances = 1 << 0;
constexpr uint32_t kKindCodeBlock = 1 << 3;

// The programs of the chip family go into the library before anything is uploaded.
void RegisterInternalShaderLists(InternalShaderLibrary&, uint32_t) {
    NOT_BUILT("registering the built-in programs of the chip family");
}

}  // namespace

InternalShaderLibrary::InternalShaderLibrary(InternalOpDevice& owner) : owner_(owner) {
    if (owner.HasOption(option_flag::kLockedPlacement) && owner.callbacks.createLock) {
        placementLock_ = owner.callbacks.createLock(owner.clientHandle);
    }
}

InternalShaderLibrary::~InternalShaderLibrary() {
    if (sharedBlock_.handle != 0) {
        owner_.FreeGpuMemory(sharedBlock_.handle);
    }
    if (placementLock_ && owner_.callbacks.destroyLock) {
        owner_.callbacks.destroyLock(owner_.clientHandle, placementLock_);
    }
}

void InternalShaderLibrary::AdjustAllocRequest(GpuAllocRequest& request) const {
    request.kindFlags &= ~kKindSeveralInstances;
    if (owner_.instanceCount > 1) {
        request.kindFlags |= kKindSeveralInstances;
    }
    request.kindFlags |= kKindCodeBlock;
}

// With nothing registered there is no code to place.
OpStatus InternalShaderLibrary::UploadAll() {
    return totalSize_ == 0 ? OpStatus::Done : NOT_BUILT("placing the built-in programs in a mapped block");
}

OpStatus InternalShaderLibrary::UploadDeferred(InternalOpState&) {
    return totalSize_ == 0 ? OpStatus::Done : NOT_BUILT("placing the built-in programs through a command stream");
}

OpStatus InitInternalShaders(InternalShaderSet& set, InternalOpDevice& owner) {
    set.owner = &owner;
    set.library = NewLibraryObject<InternalShaderLibrary>(owner);
    if (set.library) {
        RegisterInternalShaderLists(*set.library, owner.chipFlags);
    }
    return OpStatus::Done;
}

}  // namespace yub::iop

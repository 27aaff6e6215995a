#pragma once

// The library of built-in programs that the draw and compute passes of the internal operations run. It places the
// programs' code in GPU memory that it obtains through its owner's callbacks.

#include <array>
#include <cstdint>

#include "driver/formats/client_callbacks.h"
#include "driver/formats/op_record.h"

namespace yub::iop {

class InternalOpDevice;
struct InternalOpState;
struct InternalShaderSet;

class InternalShaderLibrary {
public:
    // The GPU allocation kinds of the code block: filled through a CPU mapping, or by command-stream writes.
    static constexpr uint32_t kMappedKind = 6;
    static constexpr uint32_t kCommandWrittenKind = 4;
    static constexpr uint32_t kCodeAlignment = 256;

    explicit InternalShaderLibrary(InternalOpDevice& owner);
    // Frees the shared block and destroys the placement lock.
    virtual ~InternalShaderLibrary();

    InternalShaderLibrary(const InternalShaderLibrary&) = delete;
    InternalShaderLibrary& operator=(const InternalShaderLibrary&) = delete;

    // Places the code of every registered program in one mapped block.
    virtual OpStatus UploadAll();
    // The upload through the stream of an operation state, for devices of several instances.
    virtual OpStatus UploadDeferred(InternalOpState& state);
    void AdjustAllocRequest(GpuAllocRequest& request) const;

    uint32_t TotalSize() const { return totalSize_; }
    const GpuMemRecord& SharedBlock() const { return sharedBlock_; }
    LockHandle PlacementLock() const { return placementLock_; }

private:
    uint32_t totalSize_ = 0;
    std::array<uint32_t, 2> categorySizes_{};
    InternalOpDevice& owner_;
    GpuMemRecord sharedBlock_;
    LockHandle placementLock_ = nullptr;
};

// Makes the device's library (null when no block can be had) and registers the programs of its chip family.
OpStatus InitInternalShaders(InternalShaderSet& set, InternalOpDevice& owner);

}  // namespace yub::iop

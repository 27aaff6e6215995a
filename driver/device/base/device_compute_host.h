#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/memory/compute_library_binding.h"

namespace yub {

class DeviceBase;

// The device as host of the compute library's context: what the library is told of the chip and the adapter, the
// engines its work may go to, and the device's memory and first command buffer.
class DeviceComputeHost final : public ComputeLibraryHost {
public:
    explicit DeviceComputeHost(DeviceBase& device) : device_(device) {}
    ~DeviceComputeHost() = default;
    DeviceComputeHost(const DeviceComputeHost&) = delete;
    DeviceComputeHost& operator=(const DeviceComputeHost&) = delete;

    // Creates and starts the context; false, with no context left, when the library cannot be bound.
    bool Start();
    ComputeLibraryBinding* Binding() const { return binding_.get(); }

    GpuMemoryManager& MemoryManager() override;
    // The chip's family code.
    uint32_t ChipWord() const override;
    // The number of GPUs of the adapter.
    uint32_t AdapterWord() const override;
    // One bit for each compute engine of the GPU, at the engine's node ordinal.
    uint32_t EngineMask() const override;
    void FlushMainCmdBuf(uint32_t reason) override;

private:
    DeviceBase& device_;
    UniquePtr<ComputeLibraryBinding> binding_;
};

}  // namespace yub

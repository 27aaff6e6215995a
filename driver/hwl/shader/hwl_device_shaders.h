#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/device/base/device_child.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/object_factory.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"

namespace yub {

class HwlDevice;
class HwlPipelineStage;

// The device layer's stream-output declaration on this hardware: its entries as the hardware layer's, and the
// stream-output state that the geometry stage's objects write with.
class HwlDeviceStreamOutDecl final : public StreamOutputDecl {
public:
    explicit HwlDeviceStreamOutDecl(HwlDevice& device);
    // The vertex and domain objects that write through the declaration go with it: a later declaration made at the
    // same address would otherwise find them.
    ~HwlDeviceStreamOutDecl() override;

    // Builds the hardware declaration and state from the device layer's entries; false without memory.
    bool Build();
    // Valid once built.
    const HwlStreamOutDecl& Declaration() const { return declaration_; }
    const HwlStreamOutState& State() const { return state_; }

private:
    HeapVector<HwlStreamOutEntry> entries_;
    HwlStreamOutDecl declaration_;
    HwlStreamOutState state_;
};

// Takes the program that the device layer translated as the stage's code and makes the stage's hardware objects;
// 1 on success. A shader without a program has nothing to compile yet.
int32_t BuildStageFromShader(const DeviceChild& shader, HwlPipelineStage& stage);

// The device layer's shader object of a stage other than the geometry stage on this hardware: it holds the hardware
// layer's stage object.
class HwlDeviceShader final : public DeviceChild {
public:
    HwlDeviceShader(HwlDevice& device, DdiStage stage);
    ~HwlDeviceShader() override;

    // Null when there was no memory for it.
    HwlPipelineStage* HardwareStage() const { return stage_.get(); }

protected:
    int32_t BuildHardwareShader() override;

private:
    UniquePtr<HwlPipelineStage> stage_;
};

// The device layer's geometry shader on this hardware, with or without stream output.
class HwlDeviceGeometryShader final : public StreamOutputShader {
public:
    explicit HwlDeviceGeometryShader(HwlDevice& device);
    ~HwlDeviceGeometryShader() override;

    HwlPipelineStage* HardwareStage() const { return stage_.get(); }

protected:
    int32_t BuildHardwareShader() override;

private:
    UniquePtr<HwlPipelineStage> stage_;
};

// The hardware stage of a shader object of the device layer; null for any other object.
HwlPipelineStage* HardwareStageOf(DeviceChild* shader);

}  // namespace yub

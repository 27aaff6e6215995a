#pragma once

#include <cstdint>

namespace yub {

class GpuMemoryObject;
class HwlDevice;

// The functions that every draw and dispatch of a device ends in.
struct HwlDrawFunctions {
    void (*draw)(HwlDevice& device, uint32_t vertexCount, uint32_t startVertex) = nullptr;
    void (*drawIndexed)(HwlDevice& device, uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = nullptr;
    void (*drawInstanced)(HwlDevice& device, uint32_t verticesPerInstance, uint32_t instanceCount, uint32_t startVertex,
                          uint32_t startInstance) = nullptr;
    void (*drawIndexedInstanced)(HwlDevice& device, uint32_t indicesPerInstance, uint32_t instanceCount,
                                 uint32_t startIndex, int32_t baseVertex, uint32_t startInstance) = nullptr;
    // Draws the vertices that stream output wrote into vertex buffer 0.
    void (*drawAuto)(HwlDevice& device) = nullptr;
    void (*drawInstancedIndirect)(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset) = nullptr;
    void (*drawIndexedInstancedIndirect)(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset) = nullptr;
    // These answer what the device's hook after a dispatch answers; the indirect one offset + 12 when the arguments
    // do not fit.
    uint32_t (*dispatch)(HwlDevice& device, uint32_t x, uint32_t y, uint32_t z) = nullptr;
    uint32_t (*dispatchIndirect)(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset) = nullptr;
    // The driver's own dispatches: no validation and no hooks.
    void (*dispatchForced)(HwlDevice& device, uint32_t x, uint32_t y, uint32_t z) = nullptr;
    uint32_t (*dispatchIndirectForced)(HwlDevice& device, GpuMemoryObject* arguments, uint32_t offset) = nullptr;
};

// The draw and dispatch functions of the device's chips. The device copies them into its own dispatch fields when
// it starts.
class HwlDrawEmitter {
public:
    explicit HwlDrawEmitter(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    const HwlDrawFunctions& Functions() const { return functions_; }
    uint32_t InstanceFlag() const { return instanceFlag_; }

    // How a draw decides the multi-instance register from the switch mode setting.
    enum class InstanceRule : uint32_t {
        Direct,
        // Set for mode 0 only.
        FirstModeOnly,
        // Set for modes 0, 1 and 2.
        FirstThreeModes,
    };
    struct InstanceUpdate {
        uint32_t count = 0;
        uint32_t instances = 0;
        // What the draw hands to the primitive-group update.
        uint32_t argument = 0;
        bool indexed = false;
        // Asked of the device's limit check.
        uint32_t limitMode = 0;
        InstanceRule rule = InstanceRule::Direct;
    };
    // Writes the instance count and, on the later chips, the multi-instance register when its value changes.
    void UpdateMultiInstance(const InstanceUpdate& update);

private:
    HwlDevice& device_;
    HwlDrawFunctions functions_;
    // Bit 0: the value last written to the multi-instance register.
    uint32_t instanceFlag_ = 0;
};

// The functions of a device whose emitter leaves them empty: they do nothing.
HwlDrawFunctions WithDefaultDrawFunctions(const HwlDrawFunctions& functions);

}  // namespace yub

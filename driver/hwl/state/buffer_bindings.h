#pragma once

#include <array>
#include <cstdint>

#include "driver/memory/memory_object.h"

namespace yub {

class HwlDevice;

// The four dwords of a buffer descriptor that shaders read.
struct BufferDescriptor {
    // Of d1.
    static constexpr uint32_t kHighAddressMask = 0xFFFF;
    static constexpr uint32_t kStrideShift = 16;
    static constexpr uint32_t kTopBits = 3u << 30;

    uint32_t d0 = 0;
    uint32_t d1 = 0;
    uint32_t d2 = 0;
    uint32_t d3 = 0;
};

// The constant-buffer bindings of the six stages, 20 slots each. Unbound slots point at the device's dummy buffer.
class HwlConstantBuffers {
public:
    static constexpr uint32_t kStages = 6;
    static constexpr uint32_t kSlots = 20;
    // Of d3: what an unbound slot clears.
    static constexpr uint32_t kUnboundClearedBits = 0x78FFF;

    struct Record {
        GpuMemoryObject* allocation = nullptr;
        uint64_t address = 0;
        uint32_t size = 0;
        BufferDescriptor descriptor;
    };

    explicit HwlConstantBuffers(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    const Record& At(uint32_t stage, uint32_t slot) const { return records_[stage * kSlots + slot]; }
    uint32_t RecordShift() const { return recordShift_; }

private:
    void SetUnbound(Record& record) const;

    std::array<Record, kStages * kSlots> records_{};
    HwlDevice& device_;
    uint32_t recordShift_ = 4;
};

// The index buffer and the 32 vertex-buffer bindings.
class HwlInputAssembler {
public:
    static constexpr uint32_t kVertexBuffers = 32;

    struct VertexBuffer {
        GpuMemoryObject* allocation = nullptr;
        uint32_t offset = 0;
        BufferDescriptor descriptor;
    };

    explicit HwlInputAssembler(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    uint32_t RestartIndex() const { return restartIndex_; }
    bool IsRestartDirty() const { return restartDirty_; }
    const VertexBuffer& Binding(uint32_t slot) const { return vb_[slot]; }

private:
    HwlDevice& device_;
    uint32_t restartIndex_ = 0;
    GpuMemoryObject* indexAllocation_ = nullptr;
    uint32_t indexOffset_ = 0;
    uint32_t indexCount_ = 0;
    bool index32_ = false;
    std::array<VertexBuffer, kVertexBuffers> vb_{};
    bool restartDirty_ = false;
};

// The four stream-output buffer bindings, with the descriptors that shaders write through.
class HwlStreamOutTargets {
public:
    static constexpr uint32_t kTargets = 4;
    // d3 of every target's descriptor.
    static constexpr uint32_t kDescriptorFormat = 0x804000;

    struct Target {
        GpuMemoryObject* buffer = nullptr;
        uint32_t size = 0;
        uint32_t offset = 0;
        BufferDescriptor descriptor;
    };

    explicit HwlStreamOutTargets(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    const Target& At(uint32_t slot) const { return targets_[slot]; }

private:
    HwlDevice& device_;
    std::array<Target, kTargets> targets_{};
};

}  // namespace yub

#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/hw/buffer_descriptor.h"
#include "driver/memory/memory_object.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;

// Whether the device runs compute shaders: from the Direct3D 11 features on, or below them where the hardware layer
// offers it.
bool IncludesCompute(const HwlDevice& device);

// The constant-buffer bindings of the six stages, 20 slots each, as buffer descriptors in the descriptor tables'
// kind 0 of each stage. Unbound slots point at the device's dummy buffer.
class HwlConstantBuffers {
public:
    static constexpr uint32_t kStages = 6;
    static constexpr uint32_t kSlots = 20;
    // Slots from here on are the driver's own, and always written.
    static constexpr uint32_t kFirstInternalSlot = 15;

    struct Binding {
        GpuMemoryObject* allocation = nullptr;
        uint64_t address = 0;
        uint64_t size = 0;
    };

    struct Record {
        GpuMemoryObject* allocation = nullptr;
        uint64_t address = 0;
        uint32_t size = 0;
        sc::BufferDescriptor descriptor;
    };

    explicit HwlConstantBuffers(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    // Null, or a binding without an allocation, unbinds the slot.
    void SetBuffer(uint32_t stage, uint32_t slot, const Binding* binding);
    // `count` constants of 16 bytes from constant `first` of the buffer that starts `offset` bytes into `memory`, as
    // far as the memory reaches; null unbinds the slot.
    void SetBufferRange(uint32_t stage, uint32_t slot, GpuMemoryObject* memory, uint64_t offset, uint32_t first,
                        uint32_t count);
    // Writes the slot's descriptor into the descriptor tables and lists its memory.
    void WriteBuffer(uint32_t stage, uint32_t slot);
    // The command space that WriteAll may need.
    uint32_t EstimateDwords() const;
    void WriteAll();
    void AddRefsAll(HwlCmdBuf& buffer);
    void AddRefsCompute(HwlCmdBuf& buffer);

    const Record& At(uint32_t stage, uint32_t slot) const { return records_[stage * kSlots + slot]; }
    uint32_t RecordShift() const { return recordShift_; }
    // One more than the last slot of the stage that the application bound, 0 for none.
    uint32_t BoundCount(uint32_t stage) const;

private:
    Record& RecordOf(uint32_t stage, uint32_t slot) { return records_[stage * kSlots + slot]; }
    void SetUnbound(Record& record) const;
    void AddRef(HwlCmdBuf& buffer, uint32_t stage, uint32_t slot);

    std::array<Record, kStages * kSlots> records_{};
    HwlDevice& device_;
    uint32_t recordShift_ = 4;
};

// The index buffer and the 32 vertex-buffer bindings, whose descriptors the vertex stage reads from the descriptor
// tables' kind 3.
class HwlInputAssembler {
public:
    static constexpr uint32_t kVertexBuffers = 32;
    // The format of 16-bit unsigned indices; every other format gives 32-bit indices.
    static constexpr uint32_t kIndexFormat16 = 57;

    struct VertexBuffer {
        GpuMemoryObject* allocation = nullptr;
        uint32_t offset = 0;
        sc::BufferDescriptor descriptor;
    };

    explicit HwlInputAssembler(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    void SetIndexBuffer(GpuMemoryObject* resource, uint32_t format, uint32_t offset);
    void SetVertexBuffer(GpuMemoryObject* resource, uint32_t offset, uint32_t stride, uint32_t slot);
    // The index type, base and size packets, and the restart index when it changed.
    void EmitIndexState();
    void WriteVertexBuffer(uint32_t slot);
    // Every vertex buffer and then the index state, the restart index among it.
    void WriteAllVertexBuffers();
    void AddRefsAll();

    uint32_t RestartIndex() const { return restartIndex_; }
    bool IsRestartDirty() const { return restartDirty_; }
    uint32_t IndexCount() const { return indexCount_; }
    bool Is32BitIndex() const { return index32_; }
    const VertexBuffer& Binding(uint32_t slot) const { return vb_[slot]; }

private:
    void AddVertexBufferRef(HwlCmdBuf& buffer, uint32_t slot);

    HwlDevice& device_;
    uint32_t restartIndex_ = 0;
    GpuMemoryObject* indexAllocation_ = nullptr;
    uint32_t indexOffset_ = 0;
    uint32_t indexCount_ = 0;
    bool index32_ = false;
    std::array<VertexBuffer, kVertexBuffers> vb_{};
    bool restartDirty_ = false;
};

// The four stream-output buffer bindings, with the descriptors that shaders write through. Each buffer keeps the
// count of bytes written to it in its last 8 bytes, so that a later bind can append and a draw can take the count.
class HwlStreamOutTargets {
public:
    static constexpr uint32_t kTargets = 4;
    // The offset of SetTarget that appends to what the buffer holds.
    static constexpr uint32_t kAppend = 0xFFFFFFFF;
    static constexpr uint32_t kFilledSizeBytes = 8;

    struct Target {
        GpuMemoryObject* buffer = nullptr;
        // In dwords.
        uint32_t size = 0;
        uint32_t offset = 0;
        sc::BufferDescriptor descriptor;
    };

    explicit HwlStreamOutTargets(HwlDevice& device) : device_(device) {}

    uint32_t Init();

    // `strides` holds the declaration's stride of each buffer in dwords; without it, or without a buffer, the slot
    // becomes unbound.
    void BuildDescriptor(uint32_t slot, std::span<const uint32_t> strides, GpuMemoryObject* buffer);
    void WriteTarget(uint32_t slot);
    void WriteBase(uint32_t slot);
    // `offset` in bytes, or kAppend.
    void SetTarget(uint32_t slot, GpuMemoryObject* buffer, uint32_t sizeBytes, uint32_t offset);
    void UnbindTarget(uint32_t slot);
    void ClearTarget(uint32_t slot);
    void WriteAll(std::span<const uint32_t> strides);
    void AddRefsAll();
    // The registers from which a draw takes the vertex count that stream output wrote into vertex buffer 0.
    void EmitDrawAutoSource();

    HwlDevice& Device() const { return device_; }
    const Target& At(uint32_t slot) const { return targets_[slot]; }
    // Where the count of written bytes of `buffer` lives.
    static uint64_t FilledSizeOffset(const GpuMemoryObject& buffer);

private:
    void SaveFilledSize(uint32_t slot);

    HwlDevice& device_;
    std::array<Target, kTargets> targets_{};
};

}  // namespace yub

#pragma once

#include <optional>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/mc/isa/mc_isa.h"
#include "sim/gpu/gpu_memory.h"

namespace yub::sim {

// The size of a buffer that is not swizzled.
uint64_t BufferBytes(const sc::McIsa& isa, const sc::BufferDescriptor& descriptor);

// What one lane addresses in a buffer.
struct BufferPosition {
    uint32_t index = 0;
    uint64_t offset = 0;
};

// A buffer as one instruction sees it. Each dword is tested against the bounds by itself: outside, it reads as 0 and
// is not written.
class BufferView {
public:
    enum class Bounds : uint8_t { Bytes, Records, None };

    BufferView(const sc::McIsa& isa, const sc::BufferDescriptor& descriptor, bool indexed, bool unbounded,
               uint32_t scalarOffset, GpuMemory& memory);

    const sc::BufferDescriptor& Descriptor() const { return descriptor_; }
    bool AddsThreadId() const { return addsThreadId_; }

    std::optional<uint64_t> Address(BufferPosition position, uint32_t bytes) const;
    // `words` must have been cleared.
    void Read(BufferPosition position, uint32_t bytes, uint32_t* words) const;
    void Write(BufferPosition position, uint32_t bytes, const uint32_t* words) const;

private:
    sc::BufferDescriptor descriptor_;
    GpuMemory& memory_;
    uint64_t base_;
    uint64_t stride_;
    uint32_t scalarOffset_;
    bool addsThreadId_;
    bool swizzled_;
    uint32_t elementBytes_;
    uint32_t interleavedRecords_;
    Bounds bounds_;
    uint64_t limit_;
};

}  // namespace yub::sim

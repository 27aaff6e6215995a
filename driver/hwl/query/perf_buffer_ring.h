#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/memory/memory_object.h"

namespace yub {

class HwlCmdBuf;
class HwlPerfExperiment;

// A ring of GPU buffers that a unit of the GPU writes records into while an experiment runs, with a control record
// for each buffer into which the GPU copies where the unit stopped; the client maps the finished buffers to read
// them.
class HwlPerfBufferRing {
public:
    static constexpr uint32_t kBufferBytesLimit = 0x8000000;
    static constexpr uint32_t kMaxBuffers = 32;
    // One record of the control memory for each buffer: write pointer, status and size as the unit left them.
    struct ControlRecord {
        uint32_t writePointer;
        uint32_t status;
        uint32_t size;
    };
    static constexpr uint32_t kControlBytes = kMaxBuffers * sizeof(ControlRecord);
    // What SetOption sets: the bytes of each buffer (whole granules), the number of buffers, and the option word,
    // which a trace writes to its option register.
    enum Option : uint32_t { kBufferBytesOption = 0, kBufferCountOption = 1, kOptionWordOption = 2 };
    // Buffer states.
    enum class BufferState : uint8_t { Free = 0, Recording = 1, Finished = 2, FinishedMovedOn = 3 };
    // What Map gives of a finished buffer.
    struct Mapping {
        const std::byte* data = nullptr;
        uint32_t writeOffset = 0;
        bool wrapped = false;
        uint32_t size = 0;
    };

    // 0 the buffer size, 1 the buffer count, 2 the whole option word; 2 for anything else or a value out of range.
    uint32_t SetOption(uint32_t kind, uint32_t value);
    uint32_t Map(uint32_t index, Mapping& out);
    void Unmap(uint32_t index);
    // The finished buffers not yet mapped.
    uint32_t ReadyCount() const;
    bool HasFreeBuffer() const;
    void Release();

    uint32_t BufferBytes() const { return bufferBytes_; }
    uint32_t BufferCount() const { return bufferCount_; }
    uint32_t Current() const { return current_; }
    BufferState StateOf(uint32_t index) const { return states_[index]; }
    uint32_t OptionWord() const { return optionWord_; }
    GpuMemoryObject* Buffer(uint32_t index) const { return index < kMaxBuffers ? buffers_[index].get() : nullptr; }

protected:
    // Sizes are whole granules; the unit counts its write pointer and size in records.
    HwlPerfBufferRing(HwlPerfExperiment& experiment, uint32_t granule, uint32_t defaultBytes, uint32_t recordBytes,
                      uint32_t optionWord);
    // Makes the control memory and the buffers.
    uint32_t PrepareBuffers();
    // Makes the first free buffer the current one, recording, and lists it for the submission; null when none is free.
    GpuMemoryObject* TakeFreeBuffer(HwlCmdBuf& buffer);
    // Copies the unit's write pointer, status and size registers into the current buffer's control record.
    void FinishCurrent(HwlCmdBuf& buffer, const std::array<uint32_t, 3>& sources, bool movingOn);

    HwlPerfExperiment& experiment_;
    uint32_t optionWord_;

private:
    uint32_t granule_;
    uint32_t recordBytes_;
    uint32_t bufferBytes_;
    uint32_t bufferCount_ = 1;
    std::array<GpuMemoryPtr, kMaxBuffers> buffers_;
    std::array<BufferState, kMaxBuffers> states_{};
    std::array<bool, kMaxBuffers> mapped_{};
    GpuMemoryPtr control_;
    uint32_t current_ = 0;
};

}  // namespace yub

#pragma once

#include <array>
#include <cstdint>

#include "driver/core/lock.h"
#include "driver/memory/memory_object.h"

namespace yub {

class HwlDevice;

// The device's border colours other than the three built-in ones: a GPU buffer of 4096 colours, made when the first
// one is added, whose address the device programs into its registers.
class BorderPalette {
public:
    static constexpr uint32_t kCapacity = 4096;
    static constexpr uint32_t kEntryBytes = 16;
    // What AddColor answers when the colour has no entry.
    static constexpr uint32_t kNoEntry = 0xFFFFFFFF;

    struct Args {
        // Locks only on a device that locks.
        bool locking = false;
        uint32_t size = 0x1000;
    };

    BorderPalette(HwlDevice& device, const Args& args);

    // Appends the colour (red, green, blue, alpha) and answers its index, or kNoEntry when the palette is full or
    // its memory cannot be had. Equal colours get entries of their own.
    uint32_t AddColor(const std::array<float, 4>& color);
    // Writes the registers when the palette's address is new to them.
    void EmitIfDirty();
    // Writes the palette's address into its registers, as each command buffer must.
    void EmitState();

    uint32_t Used() const { return used_; }
    uint32_t Capacity() const { return capacity_; }
    bool IsDirty() const { return dirty_; }
    GpuMemoryObject* Buffer() const { return buffer_.get(); }

private:
    bool CreateBuffer();

    HwlDevice& device_;
    uint32_t addrLo_ = 0;
    uint32_t addrHi_ = 0;
    uint32_t addrLoCopy_ = 0;
    uint32_t addrHiCopy_ = 0;
    GpuMemoryPtr buffer_;
    uint32_t used_ = 0;
    uint32_t capacity_;
    bool dirty_ = false;
    LockCs lock_;
};

}  // namespace yub

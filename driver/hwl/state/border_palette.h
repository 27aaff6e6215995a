#pragma once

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

    struct Args {
        // Locks only on a device that locks.
        bool locking = false;
        uint32_t size = 0x1000;
    };

    BorderPalette(HwlDevice& device, const Args& args);

    uint32_t Used() const { return used_; }
    uint32_t Capacity() const { return capacity_; }
    bool IsDirty() const { return dirty_; }
    GpuMemoryObject* Buffer() const { return buffer_.get(); }

private:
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

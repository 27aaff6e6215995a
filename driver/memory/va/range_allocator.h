#pragma once

#include <cstdint>

#include "driver/core/heap_vector.h"

namespace yub {

enum class VaStatus : uint32_t {
    Ok = 0,
    Failed = 1,
    InvalidArgument = 2,
    AddressTaken = 3,
    GranularRequestFailed = 4,
    Misaligned = 5,
    NoSpace = 8,
    NoBacking = 9,
};

struct VaRange {
    uint64_t address = 0;
    uint64_t size = 0;

    uint64_t End() const { return address + size; }
    bool Contains(VaRange inner) const {
        return inner.address >= address && inner.size <= size && inner.address - address <= size - inner.size;
    }
    bool Contains(uint64_t byte) const { return Contains(VaRange{byte, 1}); }
    bool operator==(const VaRange&) const = default;
};

// Hands out parts of one span of GPU virtual addresses. Not synchronised.
class VaRangeAllocator {
public:
    // Frees and fixed-address requests are rounded to `granule`, a power of two.
    VaStatus Init(VaRange span, uint32_t granule);

    // The lowest place that fits.
    VaStatus Allocate(uint64_t size, uint64_t alignment, VaRange& allocated);
    // The result starts at the wanted address and runs to the end of its last granule.
    VaStatus AllocateAt(VaRange wanted, VaRange& allocated);
    VaStatus Free(VaRange range);

    VaRange Span() const { return span_; }
    uint64_t FreeBytes() const { return freeBytes_; }
    uint32_t AllocationCount() const { return allocationCount_; }
    bool IsFree(VaRange range) const;

private:
    // The index of the first free range that starts above `address`.
    size_t IndexAbove(uint64_t address) const;
    VaStatus Take(size_t index, VaRange taken);

    VaRange span_;
    uint32_t granule_ = 1;
    uint32_t allocationCount_ = 0;
    uint64_t freeBytes_ = 0;
    HeapVector<VaRange> free_;  // By address; no two touch.
};

}  // namespace yub

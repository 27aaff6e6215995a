#pragma once

#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "platform/ddi/hresult.h"

namespace yub::ddi {
struct FenceDesc;
}

namespace yub {

// The driver's side of a Direct3D 12 fence: the values it was made with and the flag of its last entry. The runtime
// signals and waits for fences itself, through the kernel-mode driver's monitored fences.
class ValueList {
public:
    // E_OUTOFMEMORY without memory; E_INVALIDARG for a description without entries.
    static HResult Create(const ddi::FenceDesc& desc, UniquePtr<ValueList>& out);

    std::span<const uint64_t> Values() const { return std::span(values_.data(), values_.size()); }
    bool Flag() const { return flag_; }

private:
    HeapVector<uint64_t> values_;
    bool flag_ = false;
};

}  // namespace yub

#pragma once

#include <cstdint>
#include <optional>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class ScCompiler;

// The declared regions of one data share. They lie one after the other, in the order of their declarations.
class IlMemRegionList {
public:
    struct Region {
        uint32_t id;
        uint32_t size;    // In bytes.
        uint32_t stride;  // 1 for a region that is addressed by bytes.
    };
    struct Placement {
        uint32_t base;
        uint32_t stride;
    };

    explicit IlMemRegionList(ScCompiler& compiler);

    // What a region of so many bytes takes up on the target.
    uint64_t PaddedSize(uint64_t size) const;
    std::optional<Placement> Find(uint32_t id) const;
    // Where the region at this place in the list begins.
    uint32_t BaseAt(uint32_t index) const;
    void Add(uint32_t id, uint32_t size, uint32_t stride) { regions.PushBack({id, size, stride}); }
    uint32_t TotalSize() const;

    ArenaVector<Region> regions;

private:
    ScCompiler& compiler_;
};

}  // namespace yub::sc

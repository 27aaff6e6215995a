/*
 * Lays the regions end to end by summing the sizes ahead of each one. No base is stored, so each
 * query walks the list.
 */
#include "compiler/il/mem_region_list.h"

#include "compiler/core/compiler.h"
#include "support/align.h"

namespace yub::sc {

IlMemRegionList::IlMemRegionList(ScCompiler& compiler) : regions(compiler.GetPassArena()), compiler_(compiler) {}

// Add keeps the size it is given, so padding is up to the caller: 20 bytes become 24 with the
// machine back end and stay 20 otherwise.
uint64_t IlMemRegionList::PaddedSize(uint64_t size) const {
    return compiler_.UsesMachineBackEnd() ? AlignUp(size, uint64_t{8}) : size;
}

std::optional<IlMemRegionList::Placement> IlMemRegionList::Find(uint32_t id) const {
    uint32_t base = 0;
    for (const Region& region : regions) {
        if (region.id == id) {
            return Placement{base, region.stride};
        }
        base += region.size;
    }
    return std::nullopt;
}

uint32_t IlMemRegionList::BaseAt(uint32_t index) const {
    uint32_t base = 0;
    for (uint32_t i = 0; i < index; ++i) {
        base += regions[i].size;
    }
    return base;
}

uint32_t IlMemRegionList::TotalSize() const {
    uint32_t total = 0;
    for (const Region& region : regions) {
        total += region.size;
    }
    return total;
}

}  // namespace yub::sc

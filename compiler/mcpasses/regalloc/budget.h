#pragma once

#include "compiler/mcpasses/regalloc/records.h"

namespace yub::sc {

// How many registers of each file the allocation may use.
struct McRegBudget {
    // The registers from `first` up to `end`.
    struct Window {
        uint32_t first = 0;
        uint32_t end = 0;
    };

    // The room that a routine is given above what it is known to need.
    static constexpr PerFile<uint32_t> kHeadroom{20, 10};

    explicit McRegBudget(ScCompiler& compiler);

    bool dynamic;  // The limit follows `working`, not the hardware.
    PerFile<uint32_t> physical;
    PerFile<uint32_t> requested;  // By the scheduler; the limit never passes it.
    PerFile<uint32_t> working;
    PerFile<uint32_t> reserved;  // For the values that all routines share.

    uint32_t Limit(RegFile file) const;
    // The top registers, which a subroutine preserves for its callers; empty for the main program.
    Window ReservedWindow(RegFile file, const McRaUnitInfo& unit) const;
    // The register behind McRaInstInfo::kSpillTemp or, in the vector file, kMergeReloadTemp; -1 when there is none.
    int32_t ReservedTemp(RegFile file, int32_t location, McRaUnitInfo& unit) const;
};

}  // namespace yub::sc

#pragma once

#include <cstdint>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

// The units that phis join through copies, by unit: each unit has a list of its partners, the newest first. The lists
// are links in one row, and each unit's newest link lies in a row indexed by unit, so that a look-up reads no tree.
class McRaCopyPartners {
public:
    explicit McRaCopyPartners(Arena& arena) : heads_(arena), links_(arena) {}

    // Keeps the rows' room for the next scan.
    void Clear() {
        heads_.Clear();
        links_.Clear();
    }

    void Add(uint32_t unit, uint32_t partner) {
        uint32_t& head = heads_.At(unit);
        links_.PushBack({partner, head});
        head = links_.Size();
    }

    bool Empty() const { return links_.Empty(); }
    bool HasPartners(uint32_t unit) const { return heads_.ValueAt(unit) != 0; }

    // Calls `visit` with the partners of `unit`, the newest first, until it returns true; whether one did.
    template <typename Visit>
    bool FindIf(uint32_t unit, Visit visit) const {
        for (uint32_t link = heads_.ValueAt(unit); link != 0; link = links_[link - 1].next) {
            if (visit(links_[link - 1].partner)) {
                return true;
            }
        }
        return false;
    }

private:
    struct Link {
        uint32_t partner;
        uint32_t next;  // One more than the index of the unit's older link; 0 for none.
    };

    ArenaVector<uint32_t> heads_;  // By unit: one more than the index of its newest link; 0 for none.
    ArenaVector<Link> links_;
};

}  // namespace yub::sc

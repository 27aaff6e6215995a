#pragma once

// Stretches of the code by instruction sequence number, each tied to the instruction it belongs to, as spill code
// keeps them for a value: sorted, joined where they touch, or folded into one stretch from the owner to the end of
// the last.

#include <cstdint>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class ScCompiler;
class ScInst;

struct InstRange {
    uint32_t first;
    uint32_t last;
    ScInst* inst;  // Null for a stretch that belongs to whichever range it follows.
};

class InstRangeList {
public:
    // With an instruction: its own stretch, one instruction long, and the instruction as the first member.
    InstRangeList(ScCompiler& compiler, ScInst* owner);

    // The order of a sort that puts the later stretches first: by first, then by last.
    static bool RangeGreater(const InstRange* a, const InstRange* b);
    // Each stretch that starts where the current one ends, or just after it, and belongs to the same instruction
    // (or to none) extends the current one; the stretches themselves stay in the list.
    void MergeAdjacent();
    // One stretch from the owner, or the first stretch when that starts earlier, to the end of the latest.
    void Collapse();

    ScInst* owner;
    ArenaVector<InstRange*> ranges;
    ArenaVector<ScInst*> members;

private:
    ScCompiler& compiler_;
};

// Entry `map[i]` of `entries`, which grows to hold it.
template <typename Entry>
Entry& IndexedEntry(ArenaVector<Entry>& entries, uint32_t i, ArenaVector<uint32_t>& map) {
    return entries.At(map.At(i));
}

// Entry `i` itself when it stands for a channel of the same register as `i` (four channels a register), else the
// mapped one.
template <typename Entry>
Entry& ChannelEntry(ArenaVector<Entry>& entries, uint32_t i, ArenaVector<uint32_t>& map) {
    Entry& own = entries.At(i);
    return own.index / 4 == i / 4 ? own : IndexedEntry(entries, i, map);
}

}  // namespace yub::sc

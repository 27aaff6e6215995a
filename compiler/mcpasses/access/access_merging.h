#pragma once

#include <cstdint>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class McInst;
class ScCompiler;

// One member of a tracker: a load or a store, with the bytes it touches relative to the tracker's common address.
struct TrackedAccess {
    McInst* inst = nullptr;
    int32_t offset = 0;
    uint32_t size = 0;
    uint32_t position = 0;  // Its ordinal within the block, from 1.
    bool inRuns = true;     // A scalar load whose offset is a register forms no run.
    bool replaced = false;  // A wide access took its place.
};

// The loads (or the stores) of one class within one block that use the same address operands and differ only in
// their constant offset. Contiguous runs of members become one wider access when the tracker is closed.
class AccessTracker {
public:
    AccessTracker(McInst* first, uint32_t kind, ScCompiler& compiler);
    virtual ~AccessTracker() = default;

    virtual bool Matches(const McInst& inst) const = 0;
    virtual TrackedAccess* Add(McInst* inst, uint32_t position) = 0;
    // Built unlinked; `dataMerge` gathers the data of a store run and is unused for loads.
    virtual McInst* CreateWide(int32_t offset, uint32_t size, McInst* dataMerge) = 0;
    virtual uint32_t Family() const = 0;

    // Replaces the runs of contiguous members; answers the number of instructions saved.
    int32_t Rewrite();

    uint32_t Kind() const { return kind_; }
    bool IsStoreKind() const { return kind_ == 4 || kind_ == 7; }
    bool IsScalarKind() const { return kind_ == 1 || kind_ == 2; }
    const ArenaVector<TrackedAccess*>& Entries() const { return entries_; }

protected:
    TrackedAccess* Insert(McInst* inst, int32_t offset, uint32_t size, uint32_t position, bool sorted);

    McInst* first_;
    uint32_t kind_;
    ScCompiler& compiler_;
    ArenaVector<TrackedAccess*> entries_;
    ArenaVector<McInst*> wides_;  // The wide stores made so far.

private:
    bool OverlapsStoreBetween(uint32_t i, uint32_t count, uint32_t total) const;
    void RelinkTokens();
    bool MeetsFamilyLimits(uint32_t i, uint32_t count, uint32_t total, uint32_t scalarLimit) const;
    void MergeRun(uint32_t i, uint32_t count, uint32_t total);
    void MergeLoadRun(uint32_t i, uint32_t count, McInst* wide);
    void MergeStoreRun(uint32_t i, uint32_t count, McInst* dataMerge, McInst* wide, McInst* anchor);
};

// Merges loads and stores that touch adjacent bytes through the same address operands into wider ones, block by
// block. Accesses never cross a block, a fence, an atomic, a write of EXEC or a volatile access, loads never cross
// a store, and stores never cross a load or another store to memory of their kind.
class StoreTrackerPass {
public:
    explicit StoreTrackerPass(ScCompiler& compiler);

    // Answers the number of trackers whose merging changed something.
    uint32_t Run();
    bool FlushLoadTrackers();
    bool FlushStoreTrackers();

private:
    void Offer(ArenaVector<AccessTracker*>& side, McInst* inst, uint32_t kind);
    AccessTracker* Open(McInst* inst, uint32_t kind);

    ScCompiler& compiler_;
    uint32_t position_ = 0;
    uint32_t loadMerges_ = 0;
    uint32_t storeMerges_ = 0;
    ArenaVector<AccessTracker*> loadTrackers_;
    ArenaVector<AccessTracker*> storeTrackers_;
};

}  // namespace yub::sc

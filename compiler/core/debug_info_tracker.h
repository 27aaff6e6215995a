#pragma once

#include <cstdint>

#include "compiler/containers/arena.h"
#include "compiler/containers/intrusive_rb_tree.h"

namespace yub::sc {

// Something of the source program whose value an instruction computes.
struct ScDebugRecord {
    // The first four are values that span 32-bit parts.
    enum class Kind : int32_t { Word = 0, Address = 1, TwoWords = 2, FourWords = 3, IlChannel = 4 };

    Kind kind = Kind::IlChannel;
    int32_t ilRegister = 0;
    int32_t part = 0;
    int32_t channel = 0;
    // In bytes.
    int32_t ilPosition = 0;

    bool operator==(const ScDebugRecord&) const = default;
};

// Where in the machine program such a value appears.
struct ScDebugLocation {
    // The machine operand kind of the register.
    uint32_t registerKind = 0;
    uint32_t registerNumber = 0;
    uint32_t block = 0;
    // In bytes.
    uint32_t codeOffset = 0;
    // Always -1.
    int32_t closing = -1;
};

struct ScDebugRecordNode : RbLink<ScDebugRecordNode> {
    int32_t id = 0;
    ScDebugRecord record;
};

struct ScDebugLocationNode : RbLink<ScDebugLocationNode> {
    ScDebugRecord record;
    ScDebugLocation location;
};

inline int32_t IdOfDebugRecord(const ScDebugRecordNode& node) {
    return node.id;
}

inline int32_t IlPositionOfDebugLocation(const ScDebugLocationNode& node) {
    return node.record.ilPosition;
}

// Remembers which IL register channels each instruction computes, by instruction id, while passes clone, split and
// lower the instructions. The IR and the machine code each have one. A disabled tracker holds nothing.
// The operations answer whether they found or changed anything.
class ScDebugInfoTracker {
public:
    // Both order their keys as signed, and the entries of one key in the order they came.
    using RecordMap = IntrusiveRbTree<ScDebugRecordNode, ScDebugRecordNode, IdOfDebugRecord>;
    using LocationTable = IntrusiveRbTree<ScDebugLocationNode, ScDebugLocationNode, IlPositionOfDebugLocation>;

    static constexpr int32_t kAllChannels = -1;

    ScDebugInfoTracker(Arena& arena, bool enabled) : enabled_(enabled), arena_(&arena) {}
    ScDebugInfoTracker(const ScDebugInfoTracker&) = delete;
    ScDebugInfoTracker& operator=(const ScDebugInfoTracker&) = delete;

    bool IsEnabled() const { return enabled_; }

    bool Record(int32_t id, const ScDebugRecord& record);
    bool Record(int32_t id, int32_t ilRegister, int32_t channel, int32_t ilPosition) {
        return Record(id, {.ilRegister = ilRegister, .channel = channel, .ilPosition = ilPosition});
    }

    // These three hand the records over last first.
    bool CopyRecords(int32_t from, int32_t to, bool erase);
    // Gives the two-word records of `old` to the instructions that compute their halves, and drops all others with
    // them.
    bool SplitRecords(int32_t old, int32_t low, int32_t high);
    // Copies the records that have a 32-bit part of this index.
    bool CopyPartRecords(int32_t from, int32_t to, int32_t part);

    bool CopyRecordsFrom(const ScDebugInfoTracker& other, int32_t otherId, int32_t id, int32_t channel = kAllChannels);
    // Bit c of `channels` drops the records of channel c.
    bool DropChannels(int32_t id, uint32_t channels);
    // The number erased.
    uint32_t EraseRecords(int32_t id);

    bool HasRecords(int32_t id) const { return records_.Find(id) != records_.end(); }
    // Null when the instruction has no record.
    const ScDebugRecord* FindFirst(int32_t id) const;

    // Notes that the instruction's first record lives in `count` registers from `location` on.
    bool RecordLocations(int32_t id, ScDebugLocation location, uint32_t count);
    // By IL position.
    const LocationTable& Locations() const { return locations_; }

private:
    template <typename Visit>
    bool ForEachLastFirst(int32_t id, Visit visit);

    bool enabled_;
    Arena* arena_;
    RecordMap records_;
    LocationTable locations_;
};

}  // namespace yub::sc

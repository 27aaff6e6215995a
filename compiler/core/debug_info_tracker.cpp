#include "compiler/core/debug_info_tracker.h"

#include <iterator>

#include "support/bits.h"

namespace yub::sc {
namespace {

using Kind = ScDebugRecord::Kind;

bool HasPart(const ScDebugRecord& record, int32_t part) {
    switch (record.kind) {
    case Kind::Word:
    case Kind::Address: return part < 1;
    case Kind::TwoWords: return part < 2;
    case Kind::FourWords: return part < 4;
    case Kind::IlChannel: break;
    }
    return false;
}

ScDebugRecord WithPart(ScDebugRecord record, int32_t part) {
    if (record.kind == Kind::TwoWords || record.kind == Kind::FourWords) {
        record.part = part;
    }
    return record;
}

}  // namespace

// New records go behind those of their id, so a walk towards the front never meets what `visit` inserts.
template <typename Visit>
bool ScDebugInfoTracker::ForEachLastFirst(int32_t id, Visit visit) {
    const auto [first, end] = records_.EqualRange(id);
    if (first == end) {
        return false;
    }
    bool any = false;
    for (RecordMap::Link* entry = records_.Prev(end.Position());; entry = records_.Prev(entry)) {
        any |= visit(RecordMap::Element(entry)->record);
        if (entry == first.Position()) {
            return any;
        }
    }
}

bool ScDebugInfoTracker::Record(int32_t id, const ScDebugRecord& record) {
    if (enabled_) {
        ScDebugRecordNode* node = arena_->New<ScDebugRecordNode>();
        node->id = id;
        node->record = record;
        records_.InsertEqual(*node, [](const ScDebugRecordNode& a, const ScDebugRecordNode& b) { return a.id < b.id; });
    }
    return enabled_;
}

uint32_t ScDebugInfoTracker::EraseRecords(int32_t id) {
    const auto [first, last] = records_.EqualRange(id);
    uint32_t erased = 0;
    records_.EraseRange(first, last, erased);
    return erased;
}

bool ScDebugInfoTracker::CopyRecords(int32_t from, int32_t to, bool erase) {
    const bool any = ForEachLastFirst(from, [&](const ScDebugRecord& record) { return Record(to, record); });
    if (erase) {
        EraseRecords(from);
    }
    return any;
}

bool ScDebugInfoTracker::SplitRecords(int32_t old, int32_t low, int32_t high) {
    const bool any = ForEachLastFirst(old, [&](const ScDebugRecord& record) {
        return record.kind == Kind::TwoWords && Record(low, WithPart(record, 0)) && Record(high, WithPart(record, 1));
    });
    if (any) {
        EraseRecords(old);
    }
    return any;
}

bool ScDebugInfoTracker::CopyPartRecords(int32_t from, int32_t to, int32_t part) {
    return ForEachLastFirst(
        from, [&](const ScDebugRecord& record) { return HasPart(record, part) && Record(to, WithPart(record, part)); });
}

bool ScDebugInfoTracker::CopyRecordsFrom(const ScDebugInfoTracker& other, int32_t otherId, int32_t id,
                                         int32_t channel) {
    // Counted first: a copy within one tracker and id puts its records inside the range.
    const auto [first, last] = other.records_.EqualRange(otherId);
    const auto left = std::distance(first, last);
    bool any = false;
    auto entry = first;
    for (auto step = left; step > 0; --step, ++entry) {
        const ScDebugRecord& record = (*entry)->record;
        if (channel < 0 || record.channel == channel) {
            any |= Record(id, record);
        }
    }
    return any;
}

bool ScDebugInfoTracker::DropChannels(int32_t id, uint32_t channels) {
    const uint32_t before = records_.Size();
    const auto [first, last] = records_.EqualRange(id);
    for (RecordMap::Link* entry = first.Position(); entry != last.Position();) {
        entry = TestBit(channels, RecordMap::Element(entry)->record.channel) ? records_.Erase(entry)
                                                                             : RecordMap::Next(entry);
    }
    return records_.Size() != before;
}

const ScDebugRecord* ScDebugInfoTracker::FindFirst(int32_t id) const {
    const auto entry = records_.Find(id);
    return entry != records_.end() ? &(*entry)->record : nullptr;
}

bool ScDebugInfoTracker::RecordLocations(int32_t id, ScDebugLocation location, uint32_t count) {
    const ScDebugRecord* first = FindFirst(id);
    if (!first) {
        return false;
    }
    ScDebugRecord record = *first;
    for (; count > 0; --count, ++location.registerNumber) {
        ScDebugLocationNode* node = arena_->New<ScDebugLocationNode>();
        node->record = record;
        node->location = location;
        locations_.InsertEqual(*node, [](const ScDebugLocationNode& a, const ScDebugLocationNode& b) {
            return a.record.ilPosition < b.record.ilPosition;
        });
        if (record.kind != Kind::IlChannel) {
            ++record.part;
        }
    }
    return true;
}

}  // namespace yub::sc

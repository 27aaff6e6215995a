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
    const auto [first, end] = records_.equal_range(id);
    if (first == end) {
        return false;
    }
    bool any = false;
    for (auto entry = std::prev(end);; --entry) {
        any |= visit(entry->second);
        if (entry == first) {
            return any;
        }
    }
}

bool ScDebugInfoTracker::Record(int32_t id, const ScDebugRecord& record) {
    if (enabled_) {
        records_.emplace(id, record);
    }
    return enabled_;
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
    bool any = false;
    auto entry = other.records_.lower_bound(otherId);
    for (size_t left = other.records_.count(otherId); left > 0; --left, ++entry) {
        if (channel < 0 || entry->second.channel == channel) {
            any |= Record(id, entry->second);
        }
    }
    return any;
}

bool ScDebugInfoTracker::DropChannels(int32_t id, uint32_t channels) {
    const size_t before = records_.size();
    for (auto [entry, end] = records_.equal_range(id); entry != end;) {
        entry = TestBit(channels, entry->second.channel) ? records_.erase(entry) : std::next(entry);
    }
    return records_.size() != before;
}

const ScDebugRecord* ScDebugInfoTracker::FindFirst(int32_t id) const {
    const auto entry = records_.lower_bound(id);
    return entry != records_.end() && entry->first == id ? &entry->second : nullptr;
}

bool ScDebugInfoTracker::RecordLocations(int32_t id, ScDebugLocation location, uint32_t count) {
    const ScDebugRecord* first = FindFirst(id);
    if (!first) {
        return false;
    }
    ScDebugRecord record = *first;
    for (; count > 0; --count, ++location.registerNumber) {
        locations_.emplace(record.ilPosition, std::pair(record, location));
        if (record.kind != Kind::IlChannel) {
            ++record.part;
        }
    }
    return true;
}

}  // namespace yub::sc

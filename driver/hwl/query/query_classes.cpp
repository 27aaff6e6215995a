/*
 * Queries work in two halves here. WriteBegin and WriteEnd record packets that make the GPU store
 * samples in a slot of the query's ring; later Accumulate reads the slot on the CPU, returning 1
 * while a sample is missing and 0 once it has taken the slot into the running result. CopyResult
 * then converts that result to the layout the client expects. The query over all streams has no
 * slots of its own and drives four stream queries instead, and a factory at the end picks the
 * class for a query type.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/query/hwl_query.h"

// What each kind of query makes the GPU write into its slots, and what it reads out of them.
namespace yub {
namespace {

using packets::EventType;

// A 64-bit sample that still reads as all ones counts as not yet written by the GPU.
constexpr uint64_t kUnwritten64 = ~uint64_t{0};
// Bit 63 of a back end's count: the back end has written it.
constexpr uint64_t kCountWritten = uint64_t{1} << 63;
// What a back end that is not there holds in each half of its part: 0 with the written bit.
constexpr uint32_t kAbsentBackEnd[4] = {0, 0x80000000, 0, 0x80000000};

// Copies the smaller of the two sizes. A 4-byte area gets the first 4 bytes of an 8-byte result,
// and a larger area keeps its remaining bytes as they were.
void CopyOut(void* area, uint32_t size, const void* value, uint32_t bytes) {
    std::memcpy(area, value, std::min(size, bytes));
}

void CopyFlag(void* area, uint32_t size, bool flag) {
    const uint32_t value = flag ? 1 : 0;
    CopyOut(area, size, &value, sizeof value);
}

// The default serves stream 0 as well as the types that name no stream.
EventType StreamEventOf(DeviceQueryType type) {
    using enum DeviceQueryType;
    switch (type) {
    case StreamOutputStatisticsStream1:
    case StreamOutputOverflowStream1: return EventType::SampleStreamOutStats1;
    case StreamOutputStatisticsStream2:
    case StreamOutputOverflowStream2: return EventType::SampleStreamOutStats2;
    case StreamOutputStatisticsStream3:
    case StreamOutputOverflowStream3: return EventType::SampleStreamOutStats3;
    default: return EventType::SampleStreamOutStats;
    }
}

}  // namespace

HwlEventQuery::HwlEventQuery(HwlDevice& device) : HwlQuery(device) {
    reservations_.endDwords = 6;
}

void HwlEventQuery::WriteEnd(uint32_t slot) {
    // Each end gets a new number, kept as the slot's tag and written by the GPU when the work is
    // done. A number left in the slot by an earlier use does not match the new tag, so the slot
    // needs no clearing to tell the two apart.
    Ring().Tag(slot) = ++endCounter_;
    Primary().WriteEndOfPipe(EventType::EndOfPipeValue, packets::EopData::Low32, 0, endCounter_, Ring().Memory(),
                             SlotAddress(slot));
}

uint32_t HwlEventQuery::Accumulate(uint32_t slot) {
    return ReadSlot<uint32_t>(slot, 0) == Ring().Tag(slot) ? 0 : 1;
}

void HwlEventQuery::CopyResult(void* area, uint32_t size) {
    // An event has no data beyond having happened; the waiting is all in Accumulate.
    CopyFlag(area, size, true);
}

HwlValueAtEndQuery::HwlValueAtEndQuery(HwlDevice& device) : HwlQuery(device) {
    reservations_.endDwords = 6;
}

uint32_t HwlValueAtEndQuery::Accumulate(uint32_t slot) {
    const uint64_t value = ReadSlot<uint64_t>(slot, 0);
    if (value == kUnwritten64) {
        return 1;
    }
    // Replaces the value instead of adding to it, so the slot taken last decides the result.
    value_ = value;
    return 0;
}

void HwlValueAtEndQuery::CopyResult(void* area, uint32_t size) {
    CopyOut(area, size, &value_, sizeof value_);
}

void HwlTimestampQuery::WriteEnd(uint32_t slot) {
    Primary().WriteEndOfPipe(EventType::EndOfPipeValue, packets::EopData::Timestamp, 0, 0, Ring().Memory(),
                             SlotAddress(slot));
}

HwlOcclusionQuery::HwlOcclusionQuery(HwlDevice& device)
    : HwlQuery(device),
      enabledMask_(device.ChipSettings().backendMask),
      backendCount_(std::max(device.ChipSettings().backendCount, 1u)),
      laterReport_(!device.ChipSettings().IsGen110()) {
    if (laterReport_) {
        // The begin space grows with the back ends on later chips: with 4 of them it is 4 * 8 + 4
        // = 36 dwords, against a fixed 8 on the other path.
        reservations_ = {.beginDwords = backendCount_ * 8 + 4, .beginGroup = StateGroup::QueryManager, .endDwords = 4};
    } else {
        reservations_ = {.beginDwords = 8, .endDwords = 8};
    }
    extraDwords_ = 3;
}

// The begin samples go to offset 0 and the end samples to offset 8, so each back end's part holds
// its begin count followed by its end count.
void HwlOcclusionQuery::WriteSample(uint32_t slot, uint32_t byteOffset) {
    if (laterReport_) {
        // This path records a cache flush ahead of the sample, which the earlier form does
        // without.
        Primary().WriteEventWrite(EventType::CacheFlush);
        Primary().WriteEventWriteAddr(EventType::SampleOcclusionCountsLater, Ring().Memory(),
                                      SlotAddress(slot) + byteOffset);
        return;
    }
    Primary().WriteEventWriteAddr(EventType::SampleOcclusionCounts, Ring().Memory(), SlotAddress(slot) + byteOffset);
}

// Back ends missing from the mask will never write their part, so the CPU fills it. With mask
// 0b1011 and 4 back ends, back end 2 gets a begin and an end of 0, both marked as written.
// Accumulate skips such parts anyway; the values let a reader that goes through every part find a
// finished count of 0.
void HwlOcclusionQuery::WriteBegin(uint32_t slot) {
    for (uint32_t backend = 0; backend < backendCount_; ++backend) {
        if ((enabledMask_ >> backend & 1) == 0) {
            for (uint32_t word = 0; word < 4; ++word) {
                WriteSlot(slot, backend * kBackEndBytes + 4 * word, kAbsentBackEnd[word]);
            }
        }
    }
    WriteSample(slot, 0);
}

void HwlOcclusionQuery::WriteEnd(uint32_t slot) {
    WriteSample(slot, 8);
}

uint32_t HwlOcclusionQuery::Accumulate(uint32_t slot) {
    // Summed locally first. If a later back end is not ready, the method returns without touching
    // sum_, and the next attempt does not count the earlier back ends twice.
    uint64_t sum = 0;
    for (uint32_t backend = 0; backend < backendCount_; ++backend) {
        if ((enabledMask_ >> backend & 1) == 0) {
            continue;
        }
        const uint64_t begin = ReadSlot<uint64_t>(slot, backend * kBackEndBytes);
        const uint64_t end = ReadSlot<uint64_t>(slot, backend * kBackEndBytes + 8);
        // Both counts need bit 63 before either is used, as the GPU may have written the begin but
        // not yet the end.
        if ((begin & kCountWritten) == 0 || (end & kCountWritten) == 0) {
            return 1;
        }
        // The written bit is not part of the count. A begin of 0x8000000000000005 and an end of
        // 0x8000000000000009 add 4.
        sum += (end & ~kCountWritten) - (begin & ~kCountWritten);
    }
    sum_ += sum;
    return 0;
}

void HwlOcclusionQuery::CopyResult(void* area, uint32_t size) {
    if (Type() == DeviceQueryType::OcclusionPredicate) {
        // The predicate asks only whether any sample passed, while the plain occlusion query
        // returns the number.
        CopyFlag(area, size, sum_ != 0);
    } else {
        CopyOut(area, size, &sum_, sizeof sum_);
    }
}

void HwlPipelineStatsQuery::WriteBegin(uint32_t slot) {
    Primary().WriteEventWriteAddr(EventType::SamplePipelineStats, Ring().Memory(), SlotAddress(slot));
}

void HwlPipelineStatsQuery::WriteEnd(uint32_t slot) {
    // The end samples follow the whole begin block, so with eleven counters they start at byte 88.
    // Accumulate relies on this split.
    Primary().WriteEventWriteAddr(EventType::SamplePipelineStats, Ring().Memory(), SlotAddress(slot) + kCounters * 8);
}

uint32_t HwlPipelineStatsQuery::Accumulate(uint32_t slot) {
    std::array<uint64_t, 2 * kCounters> counters;
    // Works on a copy, so that the test for missing samples and the sums use the same values even
    // if the GPU writes meanwhile.
    std::memcpy(counters.data(), Ring().SlotMemory(slot), sizeof counters);
    if (std::ranges::find(counters, kUnwritten64) != counters.end()) {
        return 1;
    }
    for (uint32_t i = 0; i < kCounters; ++i) {
        // Counter i of the end block minus counter i of the begin block. The differences of
        // several slots add up in sums_.
        sums_[i] += counters[kCounters + i] - counters[i];
    }
    return 0;
}

// The GPU reports the counters in the order of the device interface's record; the basic statistics take its first
// eight, the extended ones all eleven.
void HwlPipelineStatsQuery::CopyResult(void* area, uint32_t size) {
    CopyOut(area, size, sums_.data(), sizeof sums_);
}

HwlStreamOutQuery::HwlStreamOutQuery(HwlDevice& device) : HwlQuery(device) {
    reservations_ = {.beginDwords = 4, .endDwords = 4};
}

void HwlStreamOutQuery::WriteSample(uint32_t slot, uint32_t byteOffset) {
    Primary().WriteEventWriteAddr(StreamEventOf(Type()), Ring().Memory(), SlotAddress(slot) + byteOffset);
}

void HwlStreamOutQuery::WriteBegin(uint32_t slot) {
    WriteSample(slot, 0);
}

void HwlStreamOutQuery::WriteEnd(uint32_t slot) {
    // A sample is two 64-bit counts, so the end sample starts 16 bytes after the begin.
    WriteSample(slot, 16);
}

uint32_t HwlStreamOutQuery::Accumulate(uint32_t slot) {
    std::array<uint64_t, 4> counts;
    std::memcpy(counts.data(), Ring().SlotMemory(slot), sizeof counts);
    if (std::ranges::find(counts, kUnwritten64) != counts.end()) {
        return 1;
    }
    // The begin pair is at 0 and 1, the end pair at 2 and 3. A begin of 10 and 10 with an end of
    // 25 and 22 adds 15 primitives that needed room and 12 that were written.
    counts_[0] += counts[2] - counts[0];
    counts_[1] += counts[3] - counts[1];
    return 0;
}

// The overflow predicates compare the two counts; the statistics hold nothing to predicate on.
packets::PredicationOperation HwlStreamOutQuery::PredicationKind() const {
    const DeviceQueryType type = Type();
    // The comparison relies on the order of the enumerators: every type from
    // StreamOutputOverflowStream0 upwards that reaches this class must be an overflow type.
    // CopyResult makes the same assumption.
    const bool overflow =
        type == DeviceQueryType::StreamOutputOverflowPredicate || type >= DeviceQueryType::StreamOutputOverflowStream0;
    return overflow ? packets::PredicationOperation::StreamOutOverflow : packets::PredicationOperation::Off;
}

// The GPU counts the primitives that needed room first; the device interface wants those written first.
void HwlStreamOutQuery::CopyResult(void* area, uint32_t size) {
    const DeviceQueryType type = Type();
    if (type == DeviceQueryType::StreamOutputOverflowPredicate ||
        type >= DeviceQueryType::StreamOutputOverflowStream0) {
        // Some primitives found no room when more needed it than were written: 15 against 12 gives
        // true, equal counts give false.
        CopyFlag(area, size, counts_[0] > counts_[1]);
        return;
    }
    const uint64_t statistics[2] = {counts_[1], counts_[0]};
    CopyOut(area, size, statistics, sizeof statistics);
}

HwlStreamOutAnyQuery::HwlStreamOutAnyQuery(HwlDevice& device) : Query(device), device_(device) {}

HwlStreamOutAnyQuery::~HwlStreamOutAnyQuery() {
    // The streams are held by raw pointers released from their owners in SetUpHardware, so they
    // have to be destroyed here.
    for (HwlStreamOutQuery* stream : streams_) {
        Query::Destroy(stream);
    }
}

HResult HwlStreamOutAnyQuery::SetUpHardware() {
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        streams_[stream] = New<HwlStreamOutQuery>(device_).release();
        if (!streams_[stream]) {
            // Streams made before a failure stay in streams_, where the destructor finds them.
            return kOutOfMemory;
        }
        // Adding the stream number to the type needs the four overflow types to have consecutive
        // values in stream order.
        const QueryDesc desc = {
            .type = static_cast<DeviceQueryType>(ToUnderlying(DeviceQueryType::StreamOutputOverflowStream0) + stream),
            .typeWord = 0};
        if (const HResult result = streams_[stream]->Init(desc, RuntimeObjectHandle{}); Failed(result)) {
            return result;
        }
    }
    return kOk;
}

// The dwords that one stream's begin or end takes, as its class reserves them.
uint32_t HwlStreamOutAnyQuery::ReservedDwords() const {
    constexpr uint32_t kStreamDwords = 4;
    return kStreams * kStreamDwords;
}

HResult HwlStreamOutAnyQuery::BeginHardware() {
    // Reserves for all four streams together, 4 * 4 = 16 dwords, before the first of them records.
    device_.Primary().Reserve(ReservedDwords(), kStreams);
    for (HwlStreamOutQuery* stream : streams_) {
        stream->Begin();
        // Begin is called for its effect alone here, so success is read from the state: a stream
        // that did not reach Begun fails the whole query.
        if (stream->GetState() != State::Begun) {
            return kFail;
        }
    }
    return kOk;
}

HResult HwlStreamOutAnyQuery::EndHardware() {
    device_.Primary().Reserve(ReservedDwords(), kStreams);
    for (HwlStreamOutQuery* stream : streams_) {
        stream->End();
        // An ended stream must be back in Idle; anything else means that its end failed.
        if (stream->GetState() != State::Idle) {
            return kFail;
        }
    }
    return kOk;
}

HResult HwlStreamOutAnyQuery::ReadResult(void* area, uint32_t size, uint32_t flags) {
    bool overflowed = false;
    for (HwlStreamOutQuery* stream : streams_) {
        uint32_t streamOverflowed = 0;
        // Any result other than kOk, including one that is not ready yet, is passed on at once,
        // and area is left untouched.
        if (const HResult result = stream->GetData(&streamOverflowed, sizeof streamOverflowed, flags); result != kOk) {
            return result;
        }
        if (streamOverflowed == 1) {
            // One overflowed stream settles the answer, so the streams after it are not asked and
            // need not be ready.
            overflowed = true;
            break;
        }
    }
    // Without an area the call still reports whether the result is available.
    if (area) {
        CopyFlag(area, size, overflowed);
    }
    return kOk;
}

uint32_t HwlStreamOutAnyQuery::PredicationTerms() const {
    uint32_t terms = 0;
    for (const HwlStreamOutQuery* stream : streams_) {
        // A stream can be null if set-up stopped early; it then adds no terms.
        terms += stream ? stream->PredicationTerms() : 0;
    }
    return terms;
}

Query::PredicationSpace HwlStreamOutAnyQuery::PredicationEstimate() const {
    const uint32_t terms = PredicationTerms();
    return {.dwords = terms * packets::kPacketDwords<packets::Opcode::SetPredication>,
            .allocations = terms * HwlCmdBuf::kSetPredicationAllocations};
}

bool HwlStreamOutAnyQuery::Predicate(uint32_t value, bool on) {
    const uint32_t terms = on ? PredicationTerms() : 0;
    // Switching predication off, or having no terms to test, records nothing and returns false, so
    // the caller can tell that no predicate was set.
    if (terms == 0) {
        return false;
    }
    const PredicationSpace space = PredicationEstimate();
    device_.Primary().Reserve(space.dwords, space.allocations);
    // The first stream with terms opens the predicate and each later one continues it, so that the
    // terms of all streams act as one. Streams without terms are skipped and do not use up the
    // opening.
    bool continuing = false;
    for (HwlStreamOutQuery* stream : streams_) {
        if (stream->PredicationTerms() != 0) {
            stream->WritePredicationTerms(value == 0, continuing);
            continuing = true;
        }
    }
    return true;
}

void HwlClockQuery::WriteEnd(uint32_t slot) {
    // Takes the clock with a copy packet, where the timestamp query uses an end-of-pipe event.
    Primary().WriteCopyData(packets::DataSource::GpuClock, {}, packets::DataDestination::Memory,
                            {Ring().Memory(), SlotAddress(slot)}, true, true);
}

HwlTimeRangeQuery::HwlTimeRangeQuery(HwlDevice& device) : HwlQuery(device) {
    reservations_.beginDwords = 6;
    reservations_.endDwords = 6;
}

void HwlTimeRangeQuery::WriteBegin(uint32_t slot) {
    Primary().WriteEndOfPipe(EventType::EndOfPipeValue, packets::EopData::Timestamp, 0, 0, Ring().Memory(),
                             SlotAddress(slot));
}

void HwlTimeRangeQuery::WriteEnd(uint32_t slot) {
    Primary().WriteEndOfPipe(EventType::EndOfPipeValue, packets::EopData::Timestamp, 0, 0, Ring().Memory(),
                             SlotAddress(slot) + kEndOffset);
}

uint32_t HwlTimeRangeQuery::Accumulate(uint32_t slot) {
    const uint64_t begin = ReadSlot<uint64_t>(slot, 0);
    const uint64_t end = ReadSlot<uint64_t>(slot, kEndOffset);
    // Both ends must be there before range_ changes, so a half-written slot leaves the earlier
    // range intact.
    if (begin == kUnwritten64 || end == kUnwritten64) {
        return 1;
    }
    // The first begin is kept from the first slot taken, while the last begin and end move on with
    // every slot. This depends on the slots being taken in the order they were recorded.
    if (!range_.any) {
        range_.firstBegin = begin;
        range_.any = true;
    }
    range_.lastBegin = begin;
    range_.lastEnd = end;
    return 0;
}

void HwlTimeRangeQuery::CopyResult(void* area, uint32_t size) {
    // The clock only moves forward; a range read before any slot resolved is empty.
    const auto since = [&](uint64_t from) { return range_.lastEnd > from ? range_.lastEnd - from : 0; };
    // Gives the span from the first begin and the span of the last slot alone, both up to the last
    // end. Slots of 100 to 150 and 200 to 260 give 160 and 60. The lambda returns 0 instead of
    // letting the unsigned difference wrap.
    const uint64_t ticks[2] = {since(range_.firstBegin), since(range_.lastBegin)};
    CopyOut(area, size, ticks, sizeof ticks);
}

// The caller owns the returned query. Null means either an unknown type or a failed allocation.
Query* CreateHwlQuery(HwlDevice& device, DeviceQueryType type) {
    constexpr uint32_t kFirstLevelWithAnyStream = 3;
    using enum DeviceQueryType;
    switch (type) {
    case Event: return New<HwlEventQuery>(device).release();
    case Occlusion:
    case OcclusionPredicate: return New<HwlOcclusionQuery>(device).release();
    case Timestamp: return New<HwlTimestampQuery>(device).release();
    // The device layer answers the timestamp frequency itself.
    case TimestampDisjoint: return New<Query>(device).release();
    case PipelineStatistics:
    case ExtendedPipelineStatistics: return New<HwlPipelineStatsQuery>(device).release();
    case StreamOutputStatistics:
    case StreamOutputStatisticsStream0:
    case StreamOutputStatisticsStream1:
    case StreamOutputStatisticsStream2:
    case StreamOutputStatisticsStream3:
    case StreamOutputOverflowStream0:
    case StreamOutputOverflowStream1:
    case StreamOutputOverflowStream2:
    case StreamOutputOverflowStream3: return New<HwlStreamOutQuery>(device).release();
    case StreamOutputOverflowPredicate:
        // From this level on the predicate covers all four streams; below it a single stream query
        // answers, which samples stream 0 through the default of StreamEventOf.
        if (ToUnderlying(device.Device().Level()) >= kFirstLevelWithAnyStream) {
            return New<HwlStreamOutAnyQuery>(device).release();
        }
        return New<HwlStreamOutQuery>(device).release();
    default: break;
    }
    // The clock and time range types are compared after the switch, which leaves them to its
    // default.
    if (type == kClockQueryType) {
        return New<HwlClockQuery>(device).release();
    }
    if (type == kTimeRangeQueryType) {
        return New<HwlTimeRangeQuery>(device).release();
    }
    return nullptr;
}

}  // namespace yub

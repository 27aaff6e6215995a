#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/device/base/device_cmd_buf.h"
#include "driver/device/base/query.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/memory/memory_object.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;

// The result slots of a query in GPU memory, used in ring order. A slot holds the fill value until the GPU writes
// it; each slot remembers the submission that wrote it and a word of its query's own.
class QueryRing {
public:
    static constexpr uint32_t kAlignment = 256;

    struct Desc {
        uint32_t slotCount = 0;
        uint32_t slotSize = 0;
        uint32_t fillValue = 0;
    };

    explicit QueryRing(HwlDevice& device) : device_(device) {}
    ~QueryRing();
    QueryRing(const QueryRing&) = delete;
    QueryRing& operator=(const QueryRing&) = delete;

    // False when the memory cannot be had.
    bool Init(const Desc& desc);

    uint32_t SlotCount() const { return desc_.slotCount; }
    uint32_t Used() const { return used_; }
    bool IsFull() const { return used_ == desc_.slotCount; }
    // The slot that the next Take gives, filled afresh.
    uint32_t Take();
    // Gives back the oldest `count` slots.
    void Release(uint32_t count);
    // Has the command processor's copy engine fill `bytes` of the ring's memory from `offset` with `value`, a dword at
    // a time, in the device's first command buffer. False when the device has no internal-operation client or the
    // fill could not be written.
    bool Fill(uint64_t offset, uint32_t value, uint32_t bytes);

    // Of the i-th used slot, oldest first.
    uint32_t SlotIndex(uint32_t i) const { return (first_ + i) % desc_.slotCount; }
    uint64_t SlotOffset(uint32_t slot) const { return uint64_t{slot} * desc_.slotSize; }
    std::byte* SlotMemory(uint32_t slot) const { return mapped_ + SlotOffset(slot); }
    GpuMemoryObject* Memory() const { return memory_.get(); }
    uint32_t& Fence(uint32_t slot) { return fences_[slot]; }
    uint32_t& Tag(uint32_t slot) { return tags_[slot]; }

private:
    HwlDevice& device_;
    Desc desc_;
    GpuMemoryPtr memory_;
    std::byte* mapped_ = nullptr;
    uint32_t first_ = 0;
    uint32_t used_ = 0;
    // The submission that writes each slot; 0 for none.
    HeapVector<uint32_t> fences_;
    HeapVector<uint32_t> tags_;
};

// The common part of the hardware layer's queries: the ring of result slots, the packets that make the GPU store
// its counters at begin and end, and the polling of the slots that the GPU has written. The classes below give the
// packets and what a slot's contents mean.
class HwlQuery : public Query {
public:
    // The fill value of most queries; occlusion slots start at 0, as the reports carry a bit that marks them written.
    static constexpr uint32_t kUnwritten = 0xFFFFFFFF;

    explicit HwlQuery(HwlDevice& device);
    ~HwlQuery() override;

    HwlDevice& Hardware() const { return hardware_; }
    // Around a chunk turnover of the main buffer: the chunk that closes holds an end of the query, the fresh one a
    // begin, so that each chunk's part is counted in a slot of its own.
    void EndForChunk();
    void BeginForChunk();
    QueryRing& Ring() { return ring_; }
    // 1 while results are outstanding; 0 when every used slot is resolved.
    uint32_t Poll(bool keep);

    bool Predicate(uint32_t value, bool on) override;
    PredicationSpace PredicationEstimate() const override;
    // One SET_PREDICATION for each slot of the last begin and end (a chunk turnover splits them into several), each
    // after the first continuing the one before; none for a query whose results the GPU cannot predicate on.
    uint32_t PredicationTerms() const;
    void WritePredicationTerms(bool runsIfNonZero, bool continuing);

protected:
    struct Reservations {
        uint32_t beginDwords = 0;
        StateGroup beginGroup = StateGroup::Queries;
        uint32_t endDwords = 0;
        StateGroup endGroup = StateGroup::Queries;
    };

    HResult SetUpHardware() override;
    HResult BeginHardware() override;
    HResult EndHardware() override;
    HResult ReadResult(void* area, uint32_t size, uint32_t flags) override;
    uint32_t CounterResultSize() const override { return 8; }

    virtual uint32_t GetFillValue() const { return kUnwritten; }
    // How SET_PREDICATION reads a slot; Off for a query that cannot predicate.
    virtual packets::PredicationOperation PredicationKind() const { return packets::PredicationOperation::Off; }
    virtual uint32_t SlotSize() const = 0;
    virtual bool IsBusy() const { return false; }
    // Whether the query is ended and begun again around a chunk turnover: counters that other work advances between
    // the chunks are; a clock is not, as its range spans them.
    virtual bool CarriesAcrossChunks() const { return true; }
    virtual void WriteBegin(uint32_t /*slot*/) {}
    virtual void WriteEnd(uint32_t slot) = 0;
    // 0 when the slot is written, its value taken into the result; non-zero while it is not.
    virtual uint32_t Accumulate(uint32_t slot) = 0;
    virtual void CopyResult(void* area, uint32_t size) = 0;
    virtual void ResetResult() = 0;

    bool IsPredicate() const;
    // Event and timestamp queries take a slot at each end and none at a begin.
    bool TakesSlotAtEnd() const;
    bool IsOcclusion() const;
    HwlCmdBuf& Primary() const;
    uint64_t SlotAddress(uint32_t slot) const { return ring_.SlotOffset(slot); }
    template <typename T>
    T ReadSlot(uint32_t slot, uint32_t byteOffset) const;
    template <typename T>
    void WriteSlot(uint32_t slot, uint32_t byteOffset, const T& value);

    Reservations reservations_;
    // The extra dwords that occlusion queries reserve beyond their reservations.
    uint32_t extraDwords_ = 0;

private:
    void ReleaseResolved();
    HResult AcquireSlot(uint32_t& slot);
    HResult BeginSlot();
    HResult EndSlot();
    void AddReservations();
    void ReturnReservations();

    HwlDevice& hardware_;
    QueryRing ring_;
    uint32_t unresolved_ = 0;
    // The submission that holds the last end.
    uint32_t lastEnd_ = 0;
    bool reserved_ = false;
    // On the device's list of active queries.
    bool active_ = false;
    // The slot of the last begin; none while the ring holds no begun slot.
    bool hasBegunSlot_ = false;
    uint32_t begunSlot_ = 0;
};

class HwlEventQuery final : public HwlQuery {
public:
    explicit HwlEventQuery(HwlDevice& device);

protected:
    uint32_t SlotSize() const override { return 8; }
    void WriteEnd(uint32_t slot) override;
    uint32_t Accumulate(uint32_t slot) override;
    void CopyResult(void* area, uint32_t size) override;
    void ResetResult() override {}

private:
    uint32_t endCounter_ = 0;
};

// One 64-bit value that the GPU writes at the end; the result is that of the last end.
class HwlValueAtEndQuery : public HwlQuery {
public:
    explicit HwlValueAtEndQuery(HwlDevice& device);

protected:
    uint32_t SlotSize() const override { return 8; }
    uint32_t Accumulate(uint32_t slot) override;
    void CopyResult(void* area, uint32_t size) override;
    void ResetResult() override { value_ = 0; }

private:
    uint64_t value_ = 0;
};

// The time at which the pipeline drained.
class HwlTimestampQuery final : public HwlValueAtEndQuery {
public:
    explicit HwlTimestampQuery(HwlDevice& device) : HwlValueAtEndQuery(device) {}

protected:
    void WriteEnd(uint32_t slot) override;
};

// Each render back end writes its count at begin and at end into its own 16 bytes of the slot.
class HwlOcclusionQuery final : public HwlQuery {
public:
    explicit HwlOcclusionQuery(HwlDevice& device);

protected:
    uint32_t GetFillValue() const override { return 0; }
    packets::PredicationOperation PredicationKind() const override {
        return packets::PredicationOperation::PixelsPassed;
    }
    uint32_t SlotSize() const override { return kBackEndBytes * backendCount_; }
    void WriteBegin(uint32_t slot) override;
    void WriteEnd(uint32_t slot) override;
    uint32_t Accumulate(uint32_t slot) override;
    void CopyResult(void* area, uint32_t size) override;
    void ResetResult() override { sum_ = 0; }

private:
    static constexpr uint32_t kBackEndBytes = packets::kOcclusionPairBytes;

    // Has the back ends' counts written after a cache flush, as the report the families after 110 take.
    void WriteSample(uint32_t slot, uint32_t byteOffset);

    uint32_t enabledMask_;
    uint32_t backendCount_;
    // The families after 110 take the later report of the counts.
    bool laterReport_;
    uint64_t sum_ = 0;
};

class HwlPipelineStatsQuery final : public HwlQuery {
public:
    static constexpr uint32_t kCounters = 11;

    explicit HwlPipelineStatsQuery(HwlDevice& device) : HwlQuery(device) {}

protected:
    uint32_t SlotSize() const override { return 2 * kCounters * 8; }
    void WriteBegin(uint32_t slot) override;
    void WriteEnd(uint32_t slot) override;
    uint32_t Accumulate(uint32_t slot) override;
    void CopyResult(void* area, uint32_t size) override;
    void ResetResult() override { sums_.fill(0); }

private:
    std::array<uint64_t, kCounters> sums_{};
};

// The two counts of one stream: the primitives that needed room and those written, at begin and at end.
class HwlStreamOutQuery final : public HwlQuery {
public:
    explicit HwlStreamOutQuery(HwlDevice& device);

protected:
    uint32_t SlotSize() const override { return 2 * packets::kStreamOutReportEnd; }
    packets::PredicationOperation PredicationKind() const override;
    void WriteBegin(uint32_t slot) override;
    void WriteEnd(uint32_t slot) override;
    uint32_t Accumulate(uint32_t slot) override;
    void CopyResult(void* area, uint32_t size) override;
    void ResetResult() override { counts_.fill(0); }

private:
    void WriteSample(uint32_t slot, uint32_t byteOffset);

    std::array<uint64_t, 2> counts_{};
};

// Whether any of the four streams overflowed: one overflow query per stream.
class HwlStreamOutAnyQuery final : public Query {
public:
    static constexpr uint32_t kStreams = 4;

    explicit HwlStreamOutAnyQuery(HwlDevice& device);
    ~HwlStreamOutAnyQuery() override;

protected:
    HResult SetUpHardware() override;
    HResult BeginHardware() override;
    HResult EndHardware() override;
    HResult ReadResult(void* area, uint32_t size, uint32_t flags) override;

public:
    // Any stream's overflow lets the work run: the streams' slots are read as one chain.
    bool Predicate(uint32_t value, bool on) override;
    PredicationSpace PredicationEstimate() const override;

private:
    uint32_t PredicationTerms() const;
    uint32_t ReservedDwords() const;

    HwlDevice& device_;
    std::array<HwlStreamOutQuery*, kStreams> streams_{};
};

// The GPU's clock at the end, as a 64-bit value.
class HwlClockQuery final : public HwlValueAtEndQuery {
public:
    explicit HwlClockQuery(HwlDevice& device) : HwlValueAtEndQuery(device) {}

protected:
    void WriteEnd(uint32_t slot) override;
};

// The GPU's clock at the begin and at the end, each written when the pipeline has drained. The result is two 64-bit
// tick counts: from the first begin since the query was begun to the last end, and the last range alone.
class HwlTimeRangeQuery final : public HwlQuery {
public:
    explicit HwlTimeRangeQuery(HwlDevice& device);

protected:
    uint32_t CounterResultSize() const override { return 16; }
    bool CarriesAcrossChunks() const override { return false; }
    uint32_t SlotSize() const override { return 24; }
    void WriteBegin(uint32_t slot) override;
    void WriteEnd(uint32_t slot) override;
    uint32_t Accumulate(uint32_t slot) override;
    void CopyResult(void* area, uint32_t size) override;
    void ResetResult() override { range_ = {}; }

private:
    static constexpr uint32_t kEndOffset = 16;

    struct Range {
        bool any = false;
        uint64_t firstBegin = 0;
        uint64_t lastBegin = 0;
        uint64_t lastEnd = 0;
    };
    Range range_;
};

// The device-specific query types, beside those of the device interface.
inline constexpr auto kClockQueryType = static_cast<DeviceQueryType>(0x60000000);
inline constexpr auto kTimeRangeQueryType = static_cast<DeviceQueryType>(0x60000001);

// The query object of a type; null for a type without one, and when there is no memory.
Query* CreateHwlQuery(HwlDevice& device, DeviceQueryType type);

}  // namespace yub

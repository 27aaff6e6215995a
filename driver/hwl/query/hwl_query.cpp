#include "driver/hwl/query/hwl_query.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/memory_manager.h"
#include "driver/memory/segment_list.h"

// The ring of result slots and the begin, end and polling that every query of the hardware layer shares.
namespace yub {
namespace {

constexpr auto kRingPurpose = static_cast<MemoryPurpose>(5);
// Logged only: the ring was full, and the oldest result had to reach the GPU.
constexpr uint32_t kRingFullFlush = 21;

Query::PredicationSpace PredicationSpaceOf(uint32_t terms) {
    return {.dwords = terms * packets::kPacketDwords<packets::Opcode::SetPredication>,
            .allocations = terms * HwlCmdBuf::kSetPredicationAllocations};
}

}  // namespace

QueryRing::~QueryRing() {
    if (memory_ && mapped_) {
        memory_->Unmap();
    }
}

bool QueryRing::Init(const Desc& desc) {
    desc_ = desc;
    if (desc.slotCount == 0 || !fences_.Resize(desc.slotCount) || !tags_.Resize(desc.slotCount)) {
        return false;
    }
    const GpuCreateDesc create = {.size = uint64_t{desc.slotCount} * desc.slotSize,
                                  .alignment = kAlignment,
                                  .options = {MemoryOption::CpuAccess, MemoryOption::NoSubAllocation},
                                  .purpose = kRingPurpose,
                                  .segments = UnpackNibbleList(device_.ChipSettings().descriptorDomains)};
    memory_ = CreateObjectByType(device_.MemoryManager(), create);
    if (!memory_) {
        return false;
    }
    mapped_ = memory_->Map(MapFlags{MapFlag::NoOverwrite});
    if (!mapped_) {
        memory_.reset();
        return false;
    }
    for (uint32_t slot = 0; slot < desc.slotCount; ++slot) {
        Take();
    }
    Release(desc.slotCount);
    return true;
}

uint32_t QueryRing::Take() {
    const uint32_t slot = SlotIndex(used_++);
    std::byte* memory = SlotMemory(slot);
    for (uint32_t offset = 0; offset + 4 <= desc_.slotSize; offset += 4) {
        std::memcpy(memory + offset, &desc_.fillValue, 4);
    }
    fences_[slot] = 0;
    tags_[slot] = 0;
    return slot;
}

void QueryRing::Release(uint32_t count) {
    count = std::min(count, used_);
    first_ = (first_ + count) % desc_.slotCount;
    used_ -= count;
}

bool QueryRing::Fill(uint64_t offset, uint32_t value, uint32_t bytes) {
    // Dwords, written by the command processor's own copy engine on the first command buffer.
    constexpr uint32_t kDwordFill = 1 << 2;
    constexpr uint32_t kCopyEngine = InternalOpClient::kFillSecondPath;
    constexpr uint32_t kFirstBufferKind = 1;
    constexpr uint32_t kFirstAttachment = 0;
    InternalOpClient* ops = device_.InternalOps();
    if (!ops || !memory_) {
        return false;
    }
    return ops->BufferOpViaSink(*memory_, offset, {.count = bytes / 4, .value = value}, kDwordFill | kCopyEngine,
                                kFirstBufferKind, kFirstAttachment, 0);
}

HwlQuery::HwlQuery(HwlDevice& device) : Query(device), hardware_(device), ring_(device) {}

HwlQuery::~HwlQuery() {
    if (active_) {
        hardware_.RemoveActiveQuery(this);
    }
}

void HwlQuery::EndForChunk() {
    if (!IsBusy()) {
        EndSlot();
    }
}

void HwlQuery::BeginForChunk() {
    if (!IsBusy()) {
        BeginSlot();
    }
}

HwlCmdBuf& HwlQuery::Primary() const {
    return hardware_.Primary();
}

bool HwlQuery::IsPredicate() const {
    using enum DeviceQueryType;
    switch (Type()) {
    case OcclusionPredicate:
    case StreamOutputOverflowPredicate:
    case StreamOutputOverflowStream0:
    case StreamOutputOverflowStream1:
    case StreamOutputOverflowStream2:
    case StreamOutputOverflowStream3: return true;
    default: return false;
    }
}

bool HwlQuery::TakesSlotAtEnd() const {
    return Type() == DeviceQueryType::Event || Type() == DeviceQueryType::Timestamp;
}

bool HwlQuery::IsOcclusion() const {
    return Type() == DeviceQueryType::Occlusion || Type() == DeviceQueryType::OcclusionPredicate;
}

template <typename T>
T HwlQuery::ReadSlot(uint32_t slot, uint32_t byteOffset) const {
    T value;
    std::memcpy(&value, ring_.SlotMemory(slot) + byteOffset, sizeof value);
    return value;
}

template <typename T>
void HwlQuery::WriteSlot(uint32_t slot, uint32_t byteOffset, const T& value) {
    std::memcpy(ring_.SlotMemory(slot) + byteOffset, &value, sizeof value);
}

template uint32_t HwlQuery::ReadSlot<uint32_t>(uint32_t, uint32_t) const;
template uint64_t HwlQuery::ReadSlot<uint64_t>(uint32_t, uint32_t) const;
template void HwlQuery::WriteSlot<uint32_t>(uint32_t, uint32_t, const uint32_t&);

HResult HwlQuery::SetUpHardware() {
    const QueryRing::Desc desc = {
        .slotCount = hardware_.ChipSettings().queryRingSlots, .slotSize = SlotSize(), .fillValue = GetFillValue()};
    return ring_.Init(desc) ? kOk : kFail;
}

uint32_t HwlQuery::PredicationTerms() const {
    return PredicationKind() == packets::PredicationOperation::Off ? 0 : ring_.Used();
}

// The GPU waits for each result rather than guess it, so that what it skips is exactly what the result says.
void HwlQuery::WritePredicationTerms(bool runsIfNonZero, bool continuing) {
    HwlCmdBuf& buffer = Primary();
    for (uint32_t i = 0; i < ring_.Used(); ++i) {
        buffer.WriteSetPredication(ring_.Memory(), ring_.SlotOffset(ring_.SlotIndex(i)), runsIfNonZero,
                                   ToUnderlying(PredicationKind()), true, continuing || i > 0);
    }
}

Query::PredicationSpace HwlQuery::PredicationEstimate() const {
    return PredicationSpaceOf(PredicationTerms());
}

// Work is skipped while the result equals the value: a value of 0 lets it run where the result is not zero.
bool HwlQuery::Predicate(uint32_t value, bool on) {
    const uint32_t terms = on ? PredicationTerms() : 0;
    if (terms == 0) {
        return false;
    }
    const PredicationSpace space = PredicationSpaceOf(terms);
    Primary().Reserve(space.dwords, space.allocations);
    WritePredicationTerms(value == 0, false);
    return true;
}

void HwlQuery::ReleaseResolved() {
    ring_.Release(unresolved_);
    unresolved_ = 0;
}

void HwlQuery::AddReservations() {
    HwlDevice::ReserveBucket& bucket = hardware_.Bucket(HwlDevice::ReserveFor::Queries);
    bucket.dwords += reservations_.beginDwords + reservations_.endDwords;
    Primary().ReserveBudget(reservations_.endGroup, reservations_.endDwords, 0, 0);
    reserved_ = true;
}

void HwlQuery::ReturnReservations() {
    if (!reserved_) {
        return;
    }
    reserved_ = false;
    HwlDevice::ReserveBucket& bucket = hardware_.Bucket(HwlDevice::ReserveFor::Queries);
    bucket.dwords -= std::min(bucket.dwords, reservations_.beginDwords + reservations_.endDwords);
    Primary().ReleaseBudget(reservations_.endGroup, reservations_.endDwords, 0);
}

HResult HwlQuery::BeginHardware() {
    ReleaseResolved();
    hasBegunSlot_ = false;
    if (TakesSlotAtEnd()) {
        ResetResult();
        return kOk;
    }
    if (!IsBusy()) {
        AddReservations();
    }
    Primary().Reserve(reservations_.beginDwords + extraDwords_, 1);
    const HResult result = BeginSlot();
    // Polling a full ring may have taken older results in; the begun query starts from nothing.
    ResetResult();
    if (Failed(result)) {
        ReturnReservations();
        return result;
    }
    if (IsOcclusion()) {
        hardware_.CountOcclusionQuery(true);
    }
    // A query that the list has no room for still counts, within its chunk.
    active_ = active_ || (CarriesAcrossChunks() && hardware_.AddActiveQuery(this));
    return kOk;
}

HResult HwlQuery::EndHardware() {
    if (TakesSlotAtEnd()) {
        ReleaseResolved();
    }
    Primary().Reserve(reservations_.endDwords + extraDwords_, 1);
    // After the reservation, whose flush would still carry the query into the fresh chunk.
    if (active_) {
        hardware_.RemoveActiveQuery(this);
        active_ = false;
    }
    const HResult result = EndSlot();
    if (!TakesSlotAtEnd()) {
        ReturnReservations();
    }
    if (IsOcclusion()) {
        hardware_.CountOcclusionQuery(false);
    }
    return result;
}

HResult HwlQuery::AcquireSlot(uint32_t& slot) {
    if (ring_.IsFull() && IsPredicate()) {
        return kOutOfMemory;
    }
    // The oldest results must be read before their slots are used again. Ends that are still being recorded go to
    // the GPU first, or waiting for them would never end.
    while (ring_.IsFull()) {
        if (Poll(false) == 0 || !ring_.IsFull()) {
            break;
        }
        const uint32_t fence = ring_.Fence(ring_.SlotIndex(unresolved_));
        if (fence == 0) {
            return kFail;
        }
        HwlCmdBuf& primary = Primary();
        if (fence == primary.SubmissionId() && !primary.Flush(kRingFullFlush)) {
            return kFail;
        }
        primary.WaitIdle(fence);
        if (Poll(false) != 0 && ring_.IsFull()) {
            // Done on the GPU and still not written: nothing will free the slot.
            return kFail;
        }
    }
    slot = ring_.Take();
    return kOk;
}

HResult HwlQuery::BeginSlot() {
    uint32_t slot = 0;
    if (const HResult result = AcquireSlot(slot); Failed(result)) {
        return result;
    }
    begunSlot_ = slot;
    hasBegunSlot_ = true;
    WriteBegin(slot);
    return kOk;
}

HResult HwlQuery::EndSlot() {
    uint32_t slot = 0;
    if (TakesSlotAtEnd()) {
        if (const HResult result = AcquireSlot(slot); Failed(result)) {
            return result;
        }
    } else if (hasBegunSlot_) {
        slot = begunSlot_;
    } else {
        return kFail;
    }
    WriteEnd(slot);
    lastEnd_ = Primary().SubmissionId();
    if (!IsPredicate()) {
        ring_.Fence(slot) = lastEnd_;
    }
    return kOk;
}

uint32_t HwlQuery::Poll(bool keep) {
    uint32_t status = 0;
    while (unresolved_ < ring_.Used()) {
        const uint32_t slot = ring_.SlotIndex(unresolved_);
        const uint32_t fence = ring_.Fence(slot);
        if ((fence != 0 && !Primary().IsSubmissionDone(fence)) || Accumulate(slot) != 0) {
            status = 1;
            break;
        }
        ++unresolved_;
    }
    if (!keep && !IsPredicate()) {
        ReleaseResolved();
    }
    return status;
}

HResult HwlQuery::ReadResult(void* area, uint32_t size, uint32_t flags) {
    constexpr uint32_t kKeepSlots = 1u << 16;
    // The device base submits only an end recorded in the batch of the begin; one recorded later goes here, or its
    // result would never come.
    if (lastEnd_ == Primary().SubmissionId()) {
        if (flags & kDoNotFlush) {
            return kFalse;
        }
        Primary().Flush(ToUnderlying(FlushReason::QueryData));
    }
    if (Poll((flags & kKeepSlots) != 0) != 0) {
        return kFalse;
    }
    if (area) {
        CopyResult(area, size);
    }
    return kOk;
}

}  // namespace yub

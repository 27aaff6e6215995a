/*
 * Carries a GPU query from creation to a result that the CPU can copy. Begin and End move the
 * state and call the hardware layer's virtual hooks, and an ended query joins the device's pending
 * list through a node that it remembers. GetData flushes the main command buffer if the query's
 * batch is still recording, reads the result into the query's own area and serves later calls from
 * there. Idle therefore covers both a query that never began and one that ended but has not been
 * read.
 */
#include "driver/device/base/query.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/object_factory.h"

namespace yub {
namespace {

// Types not listed keep the size passed in, which Init takes from the query itself: 0 for a new
// one. The largest size, 88 bytes, exactly fills kResultCapacity.
uint32_t FixedResultSize(DeviceQueryType type, uint32_t unchanged) {
    using enum DeviceQueryType;
    switch (type) {
    case Event:
    case OcclusionPredicate:
    case StreamOutputOverflowPredicate:
    case StreamOutputOverflowStream0:
    case StreamOutputOverflowStream1:
    case StreamOutputOverflowStream2:
    case StreamOutputOverflowStream3: return 4;
    case Occlusion:
    case Timestamp: return 8;
    case TimestampDisjoint:
    case StreamOutputStatistics:
    case StreamOutputStatisticsStream0:
    case StreamOutputStatisticsStream1:
    case StreamOutputStatisticsStream2:
    case StreamOutputStatisticsStream3: return 16;
    case PipelineStatistics: return 64;
    case ExtendedPipelineStatistics: return 88;
    default: return unchanged;
    }
}

bool IsCounter(DeviceQueryType type) {
    return static_cast<uint32_t>(type) >= static_cast<uint32_t>(DeviceQueryType::FirstCounter);
}

}  // namespace

Query* Query::Create(DeviceBase& device, const QueryDesc& desc, RuntimeObjectHandle runtimeHandle) {
    Query* query = device.Factory().CreateQuery(device, desc.type);
    HResult result = kOutOfMemory;
    if (query) {
        result = query->Init(desc, runtimeHandle);
        if (Failed(result)) {
            // Clearing the pointer here makes the failure reach both the report below and the
            // caller as null.
            Destroy(std::exchange(query, nullptr));
        }
    }
    if (!query && runtimeHandle) {
        device.ReportError(result);
    }
    return query;
}

void Query::Destroy(Query* query) {
    if (query) {
        // The pending list holds a bare pointer to the query, so the node must go before the
        // memory does.
        query->Unlink();
        Delete(query);
    }
}

HResult Query::Init(const QueryDesc& desc, RuntimeObjectHandle runtimeHandle) {
    type_ = desc.type;
    typeWord_ = desc.typeWord;
    runtimeHandle_ = runtimeHandle;
    resultSize_ = IsCounter(type_) ? CounterResultSize() : FixedResultSize(type_, resultSize_);
    // The hardware layer's counters are sized by it; the area holds no more.
    resultSize_ = std::min<uint32_t>(resultSize_, kResultCapacity);
    return SetUpHardware();
}

void Query::Unlink() {
    if (pendingNode_) {
        device_.PendingOperations().Remove(std::exchange(pendingNode_, nullptr));
    }
}

void Query::Begin() {
    // An explicit Begin starts these two types anew from any state, even while a result is held.
    if (type_ == DeviceQueryType::Event || type_ == DeviceQueryType::Timestamp) {
        state_ = State::Idle;
    }
    switch (state_) {
    case State::Idle: {
        const HResult result = BeginHardware();
        // The old node goes even when the hardware fails to begin; the state then stays Idle.
        Unlink();
        if (Succeeded(result)) {
            state_ = State::Begun;
            if (type_ != DeviceQueryType::TimestampDisjoint) {
                endSubmission_ = device_.CmdBuf(CmdBufSlot::Main)->RecordingId();
            }
        }
        break;
    }
    case State::ResultHeld: std::fill_n(result_.begin(), resultSize_, uint8_t{0}); break;
    case State::Begun: break;
    }
}

void Query::End() {
    if (state_ == State::Idle) {
        Begin();
    }
    // Still Idle at this point means that Begin failed. If the hardware's end fails, the state is
    // kept and nothing is added to the list.
    if (state_ == State::Idle || Failed(EndHardware())) {
        return;
    }
    state_ = State::Idle;
    if (type_ != DeviceQueryType::TimestampDisjoint) {
        NodeList<Query*>& pending = device_.PendingOperations();
        // Without memory for the node the query is simply not listed.
        pendingNode_ = pending.Insert(this, pending.Tail());
    }
}

HResult Query::GetData(void* output, uint32_t size, uint32_t flags) {
    if (device_.Settings().fakeQueryResults) {
        // Marking the result as held skips the flush and the hardware read below. The four types
        // listed report 1, which for Occlusion is the low half of its 8 bytes; the others report
        // zeros.
        state_ = State::ResultHeld;
        std::fill_n(result_.begin(), resultSize_, uint8_t{0});
        switch (type_) {
        case DeviceQueryType::Event:
        case DeviceQueryType::OcclusionPredicate:
        case DeviceQueryType::StreamOutputOverflowPredicate:
        case DeviceQueryType::Occlusion: {
            const uint32_t one = 1;
            std::memcpy(result_.data(), &one, sizeof one);
            break;
        }
        default: break;
        }
    }
    if (state_ != State::ResultHeld) {
        DeviceCmdBuf* main = device_.CmdBuf(CmdBufSlot::Main);
        if (main && endSubmission_ == main->RecordingId()) {
            // With both flags set this one wins, and the caller gets kFalse rather than kFail.
            if (flags & kDoNotFlush) {
                return kFalse;
            }
            if (flags & kFailUnsubmitted) {
                return kFail;
            }
            main->Flush(FlushReason::QueryData);
        }
        const HResult result = ReadResult(result_.data(), resultSize_, flags);
        // Anything but kOk, kFalse included, leaves the result unheld, so the next call asks the
        // hardware again.
        if (result != kOk) {
            return result;
        }
        state_ = State::ResultHeld;
    }
    if (size != 0 && output) {
        // A caller's area smaller than the result gets what fits.
        std::memcpy(output, result_.data(), std::min(size, resultSize_));
    }
    return kOk;
}

bool Query::MatchesValuePair(const uint32_t (&pair)[2]) {
    const uint32_t first = ReadValue();
    const uint32_t second = ReadValue();
    if (pair[0] == first && pair[1] == second) {
        return false;
    }
    if (ReadValue() == pair[0] || ReadValue() == pair[1]) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    return true;
}

HResult Query::ReadResult(void* area, uint32_t, uint32_t) {
    if (type_ == DeviceQueryType::TimestampDisjoint && area) {
        const uint32_t frequency = device_.GetAdapter().Info().Caps().timestampFrequency;
        // The words are the low and high halves of the 64-bit frequency and a disjoint flag of 0.
        // These 12 bytes fit the 16 that FixedResultSize gives this type.
        const uint32_t words[3] = {frequency != 0 ? frequency : kDefaultTimestampFrequency, 0, 0};
        std::memcpy(area, words, sizeof words);
    }
    return kOk;
}

}  // namespace yub

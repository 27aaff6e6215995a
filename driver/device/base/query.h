#pragma once

#include <array>
#include <cstdint>

#include "driver/core/containers/node_list.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;

// The runtime's handle of an object that the device made for it; null for one the driver made for itself.
using RuntimeObjectHandle = ddi::Handle<struct RuntimeObjectTag>;

// The query types of the device interface.
enum class DeviceQueryType : uint32_t {
    Event = 0,
    Occlusion = 1,
    Timestamp = 2,
    TimestampDisjoint = 3,
    PipelineStatistics = 4,
    OcclusionPredicate = 5,
    StreamOutputStatistics = 6,
    StreamOutputOverflowPredicate = 7,
    ExtendedPipelineStatistics = 8,
    StreamOutputStatisticsStream0 = 9,
    StreamOutputStatisticsStream1 = 10,
    StreamOutputStatisticsStream2 = 11,
    StreamOutputStatisticsStream3 = 12,
    StreamOutputOverflowStream0 = 13,
    StreamOutputOverflowStream1 = 14,
    StreamOutputOverflowStream2 = 15,
    StreamOutputOverflowStream3 = 16,
    // From here on the counters of the device.
    FirstCounter = 0x40000000,
};

struct QueryDesc {
    DeviceQueryType type;
    uint32_t typeWord;
};

// The device's object behind a runtime query: its begin and end, which submission of the main command buffer holds
// its end, and its last result. The hardware layer derives a class per kind that does the GPU's part.
class Query {
public:
    enum class State : uint32_t { Idle = 0, Begun = 1, ResultHeld = 2 };

    // GetData flags.
    static constexpr uint32_t kDoNotFlush = 1 << 0;
    static constexpr uint32_t kFailUnsubmitted = 1 << 16;

    static constexpr uint32_t kResultCapacity = 88;
    static constexpr uint32_t kDefaultTimestampFrequency = 13500000;

    // Null on failure, which is reported to the runtime when the query is the runtime's.
    static Query* Create(DeviceBase& device, const QueryDesc& desc, RuntimeObjectHandle runtimeHandle);
    // Takes the query off the device's pending list and deletes it.
    static void Destroy(Query* query);

    explicit Query(DeviceBase& device) : device_(device) {}
    virtual ~Query() = default;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    HResult Init(const QueryDesc& desc, RuntimeObjectHandle runtimeHandle);
    void Begin();
    // Begins first when the query has not begun.
    void End();
    // Copies the result when `size` is not 0. S_FALSE or E_FAIL while the end is still in the recording batch and
    // the flags forbid a flush.
    HResult GetData(void* output, uint32_t size, uint32_t flags);
    // False when two reads of the value give the pair; otherwise true, after a fence when a later read gives either.
    bool MatchesValuePair(const uint32_t (&pair)[2]);

    DeviceBase& Device() const { return device_; }
    DeviceQueryType Type() const { return type_; }
    uint32_t TypeWord() const { return typeWord_; }
    RuntimeObjectHandle RuntimeHandle() const { return runtimeHandle_; }
    State GetState() const { return state_; }
    uint32_t EndSubmission() const { return endSubmission_; }
    uint32_t ResultSize() const { return resultSize_; }
    const std::array<uint8_t, kResultCapacity>& Result() const { return result_; }
    bool IsPending() const { return pendingNode_ != nullptr; }
    // The device tells the query that it stops being the device's condition.
    void LeaveCondition() { LeaveConditionHardware(); }

    // The command space that one predication step of the query takes.
    struct PredicationSpace {
        uint32_t dwords = 0;
        uint32_t allocations = 0;
    };
    // As the device's condition, the query makes the work that follows run by its last result: work is skipped
    // while the result equals `value`. False when the query wrote nothing: with `on` false, or for a query that
    // holds no result to predicate on; the device then turns predication off itself.
    virtual bool Predicate(uint32_t /*value*/, bool /*on*/) { return false; }
    virtual PredicationSpace PredicationEstimate() const { return {}; }

protected:
    // The hardware layer's part.
    virtual uint32_t ReadValue() { return 0; }
    virtual HResult SetUpHardware() { return kOk; }
    virtual HResult EndHardware() { return kOk; }
    virtual HResult BeginHardware() { return kOk; }
    virtual HResult ReadResult(void* area, uint32_t size, uint32_t flags);
    virtual void LeaveConditionHardware() {}
    virtual uint32_t CounterResultSize() const { return 8; }

private:
    void Unlink();

    DeviceBase& device_;
    DeviceQueryType type_ = DeviceQueryType::Event;
    uint32_t typeWord_ = 0;
    RuntimeObjectHandle runtimeHandle_;
    State state_ = State::Idle;
    uint32_t endSubmission_ = 0;
    NodeList<Query*>::Node* pendingNode_ = nullptr;
    std::array<uint8_t, kResultCapacity> result_{};
    uint32_t resultSize_ = 0;
};

}  // namespace yub

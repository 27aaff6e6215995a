#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "driver/device/base/query.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/query/hwl_query.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// Queries made, begun, ended and read through the device interface, with the counters that the simulated command
// processor reports set between submissions.
namespace yub {
namespace {

constexpr uint32_t kDepthCountRegister = packets::kContextRegBase + 1;
constexpr uint32_t kOcclusionCounting = 1u << 1;

class QueryTest : public test::HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override {
        OpenHwl(GetParam());
        runtime_ = &CreateDevice(kOk);
        device_ = &DdiDevice::From(runtime_->Handle());
        hardware_ = &HardwareOf(*runtime_);
        // The processor of the device's context exists once something was submitted.
        hardware_->FlushAndWaitIdle();
        counters_ = runtimeAdapter->Kernel().Counters(0);
        ASSERT_NE(counters_, nullptr);
    }
    void TearDown() override {
        // What the queries' memory is still recorded in goes first: the device's teardown cannot submit it.
        hardware_->FlushAndWaitIdle();
        for (Query* query : queries_) {
            Top<DeviceOp::DestroyQuery>().DestroyQuery(query);
        }
        if (runtimeAdapter) {
            EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        }
    }

    template <DeviceOp kOp>
    DeviceLayer& Top() {
        return *device_->EntryLayer(kOp);
    }
    Query* Make(DeviceQueryType type) {
        const QueryDesc desc = {.type = type};
        Query* query = Top<DeviceOp::CreateQuery>().CreateQuery(&desc, RuntimeObjectHandle{device_});
        if (query) {
            queries_.push_back(query);
        }
        return query;
    }
    void Begin(Query* query) { Top<DeviceOp::BeginQuery>().BeginQuery(query); }
    void End(Query* query) { Top<DeviceOp::EndQuery>().EndQuery(query); }
    template <typename T>
    HResult Read(Query* query, T& out, uint32_t flags = 0) {
        return Top<DeviceOp::GetQueryData>().GetQueryData(query, &out, sizeof out, flags);
    }
    // Runs what was recorded; the counters set afterwards are those that later reports see.
    void Submit() { hardware_->FlushAndWaitIdle(); }
    // A draw that runs no shader, which the back ends count by the samples that the test gives each draw.
    void Draw() { hardware_->Primary().WriteDrawAuto(3); }
    uint32_t EnabledBackEnds() const { return std::popcount(hardware_->ChipSettings().backendMask); }

    sim::RuntimeDevice* runtime_ = nullptr;
    DdiDevice* device_ = nullptr;
    HwlDevice* hardware_ = nullptr;
    sim::PipelineCounters* counters_ = nullptr;
    std::vector<Query*> queries_;
};

INSTANTIATE_TEST_SUITE_P(, QueryTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// Each back end counts its own samples; the query sums what they counted between its begin and its end, and the
// depth block counts only while a query is open. A query that spans chunks of the command buffer is ended at the end
// of each and begun again in the next: it sums its parts in each chunk, and leaves out what other work passed between
// them.
TEST_P(QueryTest, OcclusionQueriesSumTheBackEndsCountsBetweenBeginAndEnd) {
    counters_->passedSamples.fill(1000);
    uint64_t perDraw = 0;
    for (uint32_t backend = 0; backend < sim::PipelineCounters::kBackEnds; ++backend) {
        counters_->samplesPerDraw[backend] = 3 + backend;
        perDraw += (hardware_->ChipSettings().backendMask >> backend & 1) != 0 ? 3 + backend : 0;
    }
    Query* count = Make(DeviceQueryType::Occlusion);
    Query* predicate = Make(DeviceQueryType::OcclusionPredicate);
    ASSERT_NE(count, nullptr);
    ASSERT_NE(predicate, nullptr);
    Begin(count);
    Begin(predicate);
    End(predicate);
    Draw();
    Submit();
    EXPECT_TRUE(Register(kDepthCountRegister).value_or(0) & kOcclusionCounting);
    for (uint32_t backend = 0; backend < sim::PipelineCounters::kBackEnds; ++backend) {
        counters_->passedSamples[backend] += 100;
    }
    Draw();
    End(count);
    Submit();
    EXPECT_FALSE(Register(kDepthCountRegister).value_or(kOcclusionCounting) & kOcclusionCounting);

    uint64_t samples = 0;
    ASSERT_EQ(Read(count, samples), kOk);
    EXPECT_EQ(samples, 2 * perDraw);
    // Nothing passed between the predicate's begin and end.
    uint32_t passed = 7;
    ASSERT_EQ(Read(predicate, passed), kOk);
    EXPECT_EQ(passed, 0u);

    // Begun in one submission and ended in the next, which the read submits: the predicate is true for the sample
    // of its first chunk.
    counters_->samplesPerDraw.fill(0);
    counters_->samplesPerDraw[std::countr_zero(hardware_->ChipSettings().backendMask)] = 1;
    Query* second = Make(DeviceQueryType::OcclusionPredicate);
    ASSERT_NE(second, nullptr);
    Begin(second);
    Draw();
    Submit();
    counters_->passedSamples[0] += 1;
    End(second);
    EXPECT_EQ(Read(second, passed, Query::kDoNotFlush), kFalse);
    ASSERT_EQ(Read(second, passed), kOk);
    EXPECT_EQ(passed, 1u);
    EXPECT_TRUE(hardware_->ActiveQueries().empty());
}

// Family 110 has the back ends report their counts at once; the later families take the later report, after a cache
// flush, at the begin and at the end alike.
TEST_P(QueryTest, OcclusionCountsAreReportedAsTheFamilyTakesThem) {
    Query* count = Make(DeviceQueryType::Occlusion);
    ASSERT_NE(count, nullptr);
    runtimeAdapter->Kernel().KeepTrace(true);
    Begin(count);
    End(count);
    Submit();
    std::vector<uint32_t> events;
    for (const sim::DecodedPacket& packet : runtimeAdapter->Kernel().TakeTrace()) {
        if (packet.opcode == packets::Opcode::EventWrite) {
            events.push_back(packets::kEventType.Get(packet.body[0]));
        }
    }
    using enum packets::EventType;
    const std::vector<uint32_t> sample =
        hardware_->ChipSettings().IsGen110()
            ? std::vector<uint32_t>{ToUnderlying(SampleOcclusionCounts)}
            : std::vector<uint32_t>{ToUnderlying(CacheFlush), ToUnderlying(SampleOcclusionCountsLater)};
    std::vector<uint32_t> reports;
    for (size_t i = 0; i + sample.size() <= events.size(); ++i) {
        if (std::equal(sample.begin(), sample.end(), events.begin() + static_cast<std::ptrdiff_t>(i))) {
            reports.push_back(static_cast<uint32_t>(i));
        }
    }
    EXPECT_EQ(reports.size(), 2u) << "one report at the begin and one at the end";
    const uint32_t other =
        ToUnderlying(hardware_->ChipSettings().IsGen110() ? SampleOcclusionCountsLater : SampleOcclusionCounts);
    EXPECT_EQ(std::ranges::count(events, other), 0);
    uint64_t samples = 1;
    ASSERT_EQ(Read(count, samples), kOk);
    EXPECT_EQ(samples, 0u);
}

// A fresh chunk, and the main buffer after work that the internal operations wrote into it, take the occlusion
// counting up again before their first draw, so that an open query counts the draws of each of them.
TEST_P(QueryTest, TheQueryManagerRestartsTheCountingOfAnOpenQuery) {
    runtimeAdapter->Kernel().KeepTrace(true);
    auto countingWrites = [&] {
        std::vector<uint32_t> writes;
        for (const sim::DecodedPacket& packet : runtimeAdapter->Kernel().TakeTrace()) {
            if (packet.opcode == packets::Opcode::SetContextReg &&
                packet.body[0] == kDepthCountRegister - packets::kContextRegBase) {
                writes.push_back(packet.body[1] & kOcclusionCounting);
            } else if (packet.opcode == packets::Opcode::DrawAuto) {
                writes.push_back(0xD);
            }
        }
        return writes;
    };
    counters_->samplesPerDraw.fill(1);
    Query* count = Make(DeviceQueryType::Occlusion);
    ASSERT_NE(count, nullptr);
    Begin(count);
    Draw();
    Submit();
    countingWrites();
    Draw();
    Submit();
    EXPECT_EQ(countingWrites(), (std::vector<uint32_t>{kOcclusionCounting, 0xD})) << "the fresh chunk";
    EXPECT_NE(hardware_->QueryManager().Flags() & HwlQueryManager::kSuspended, 0u) << "between chunks";

    // The internal operations' work drops the manager's state; the next draw restarts the counting.
    hardware_->Primary().InvalidateState(StateGroupBit(StateGroup::QueryManager));
    Draw();
    End(count);
    Submit();
    const std::vector<uint32_t> writes = countingWrites();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], kOcclusionCounting);
    EXPECT_EQ(writes[1], 0xDu);
    uint64_t samples = 0;
    ASSERT_EQ(Read(count, samples), kOk);
    EXPECT_EQ(samples, 3u * EnabledBackEnds());
    runtimeAdapter->Kernel().KeepTrace(false);

    // Without open occlusion queries nothing is written.
    Draw();
    Submit();
    countingWrites();
    hardware_->Primary().InvalidateState(StateGroupBit(StateGroup::QueryManager));
    Draw();
    runtimeAdapter->Kernel().KeepTrace(true);
    Submit();
    for (uint32_t write : countingWrites()) {
        EXPECT_EQ(write, 0xDu);
    }
    runtimeAdapter->Kernel().KeepTrace(false);
}

TEST_P(QueryTest, PipelineAndStreamOutputStatisticsAreTheDifferencesOfTheirCounters) {
    for (uint32_t i = 0; i < sim::PipelineCounters::kPipelineStatistics; ++i) {
        counters_->pipelineStatistics[i] = 500 + i;
    }
    counters_->streamOut[0] = {40, 40};
    counters_->streamOut[2] = {10, 10};
    Query* extended = Make(DeviceQueryType::ExtendedPipelineStatistics);
    Query* basic = Make(DeviceQueryType::PipelineStatistics);
    Query* stream0 = Make(DeviceQueryType::StreamOutputStatistics);
    Query* stream2 = Make(DeviceQueryType::StreamOutputStatisticsStream2);
    Query* overflow2 = Make(DeviceQueryType::StreamOutputOverflowStream2);
    Query* anyOverflow = Make(DeviceQueryType::StreamOutputOverflowPredicate);
    for (Query* query : queries_) {
        ASSERT_NE(query, nullptr);
        Begin(query);
    }
    // The queries go on in the next chunk; what other work counted between the chunks is not theirs.
    Submit();
    for (uint32_t i = 0; i < sim::PipelineCounters::kPipelineStatistics; ++i) {
        counters_->pipelineStatistics[i] += 1000;
        counters_->statisticsPerDraw[i] = 10 * i + 1;
    }
    counters_->streamOut[2] = {20, 11};
    // The draw's stream 0 wrote all it needed; its stream 2 needed room for 5 primitives and wrote 2 of them.
    counters_->streamOutPerDraw[0] = {6, 6};
    counters_->streamOutPerDraw[2] = {5, 2};
    Draw();
    for (Query* query : queries_) {
        End(query);
    }

    std::array<uint64_t, 11> statistics{};
    ASSERT_EQ(Read(extended, statistics), kOk);
    for (uint32_t i = 0; i < statistics.size(); ++i) {
        EXPECT_EQ(statistics[i], 10 * i + 1) << i;
    }
    std::array<uint64_t, 11> first{};
    ASSERT_EQ(Read(basic, first), kOk);
    EXPECT_EQ(first[7], 71u);
    EXPECT_EQ(first[8], 0u) << "the basic statistics stop at eight";

    std::array<uint64_t, 2> written{};
    ASSERT_EQ(Read(stream0, written), kOk);
    EXPECT_EQ(written, (std::array<uint64_t, 2>{6, 6}));
    ASSERT_EQ(Read(stream2, written), kOk);
    EXPECT_EQ(written, (std::array<uint64_t, 2>{2, 5})) << "written, then needed";
    uint32_t overflowed = 0;
    ASSERT_EQ(Read(overflow2, overflowed), kOk);
    EXPECT_EQ(overflowed, 1u);
    overflowed = 0;
    ASSERT_EQ(Read(anyOverflow, overflowed), kOk);
    // Below level 3 the type is the overflow of stream 0 alone.
    EXPECT_EQ(overflowed, ToUnderlying(device_->Level()) >= 3 ? 1u : 0u);
}

// A predicate bound as the device's condition skips the draws after it while its result equals the bound value,
// in this chunk and in the next; without a condition they run again. The draws that ran are those the back ends
// counted.
TEST_P(QueryTest, APredicateAsTheConditionSkipsTheDrawsWhileItsResultEqualsTheValue) {
    const uint32_t backend = std::countr_zero(hardware_->ChipSettings().backendMask);
    Query* nothingPassed = Make(DeviceQueryType::OcclusionPredicate);
    Query* somethingPassed = Make(DeviceQueryType::OcclusionPredicate);
    ASSERT_TRUE(nothingPassed && somethingPassed);
    counters_->samplesPerDraw.fill(0);
    Begin(nothingPassed);
    End(nothingPassed);
    counters_->samplesPerDraw[backend] = 1;
    Begin(somethingPassed);
    Draw();
    End(somethingPassed);
    Submit();

    auto drawsThatRan = [&](Query* condition, uint32_t value, bool acrossChunks) {
        Top<DeviceOp::SetCondition>().SetCondition(condition, value);
        if (acrossChunks) {
            Submit();
        }
        const uint64_t before = counters_->passedSamples[backend];
        Draw();
        Draw();
        Submit();
        return counters_->passedSamples[backend] - before;
    };
    EXPECT_EQ(drawsThatRan(nothingPassed, 0, false), 0u);
    EXPECT_EQ(drawsThatRan(nothingPassed, 0, true), 0u);
    EXPECT_EQ(drawsThatRan(nothingPassed, 1, false), 2u);
    EXPECT_EQ(drawsThatRan(somethingPassed, 0, true), 2u);
    EXPECT_EQ(drawsThatRan(somethingPassed, 1, false), 0u);
    EXPECT_EQ(drawsThatRan(nullptr, 0, false), 2u);
    // A query that holds no result to predicate on leaves the draws unconditional.
    Query* count = Make(DeviceQueryType::PipelineStatistics);
    ASSERT_NE(count, nullptr);
    Begin(count);
    End(count);
    EXPECT_EQ(drawsThatRan(count, 0, false), 2u);
    Top<DeviceOp::SetCondition>().SetCondition(nullptr, 0);

    // A query destroyed while it is the condition takes the condition with it: the draws in the chunks after it run.
    Top<DeviceOp::SetCondition>().SetCondition(nothingPassed, 0);
    Top<DeviceOp::DestroyQuery>().DestroyQuery(nothingPassed);
    std::erase(queries_, nothingPassed);
    const uint64_t before = counters_->passedSamples[backend];
    Submit();
    Draw();
    Draw();
    Submit();
    EXPECT_EQ(counters_->passedSamples[backend] - before, 2u);
}

// An overflow predicate, of one stream or of any, lets the draws run by whether its stream needed more room than
// it had.
TEST_P(QueryTest, AnOverflowPredicateAsTheConditionReadsTheStreamsCounts) {
    const uint32_t backend = std::countr_zero(hardware_->ChipSettings().backendMask);
    counters_->samplesPerDraw.fill(0);
    Query* stream1 = Make(DeviceQueryType::StreamOutputOverflowStream1);
    Query* stream3 = Make(DeviceQueryType::StreamOutputOverflowStream3);
    Query* any = Make(DeviceQueryType::StreamOutputOverflowPredicate);
    ASSERT_TRUE(stream1 && stream3 && any);
    for (Query* query : {stream1, stream3, any}) {
        Begin(query);
    }
    // Stream 3 needed room for 4 primitives and wrote 1; stream 1 wrote all it needed.
    counters_->streamOutPerDraw[1] = {2, 2};
    counters_->streamOutPerDraw[3] = {4, 1};
    Draw();
    for (Query* query : {stream1, stream3, any}) {
        End(query);
    }
    Submit();
    counters_->streamOutPerDraw = {};
    counters_->samplesPerDraw[backend] = 1;

    auto drawRan = [&](Query* condition) {
        Top<DeviceOp::SetCondition>().SetCondition(condition, 0);
        const uint64_t before = counters_->passedSamples[backend];
        Draw();
        Submit();
        return counters_->passedSamples[backend] - before == 1;
    };
    EXPECT_FALSE(drawRan(stream1));
    EXPECT_TRUE(drawRan(stream3));
    // Below level 3 the type is the overflow of stream 0 alone, which did not overflow.
    EXPECT_EQ(drawRan(any), ToUnderlying(device_->Level()) >= 3);
    Top<DeviceOp::SetCondition>().SetCondition(nullptr, 0);
}

// Timestamps and the clock come from the processor's clock, which only moves forward; an event completes once the
// processor has run its end.
TEST_P(QueryTest, TimestampsClocksAndEventsCompleteOnceTheProcessorRanThem) {
    Query* event = Make(DeviceQueryType::Event);
    Query* early = Make(DeviceQueryType::Timestamp);
    Query* late = Make(DeviceQueryType::Timestamp);
    Query* clock = Make(kClockQueryType);
    ASSERT_TRUE(event && early && late && clock);
    End(early);
    Begin(clock);
    End(clock);
    End(late);
    End(event);
    End(event);
    uint32_t done = 0;
    EXPECT_EQ(Read(event, done, Query::kDoNotFlush), kFalse);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(Read(event, done), kOk);
    EXPECT_EQ(done, 1u);
    // A begun event takes no slot at its begin, which no end would write: its end alone decides when it is done.
    Query* begun = Make(DeviceQueryType::Event);
    ASSERT_TRUE(begun);
    Begin(begun);
    End(begun);
    done = 0;
    ASSERT_EQ(Read(begun, done), kOk);
    EXPECT_EQ(done, 1u);
    uint64_t t0 = 0, t1 = 0, ticks = 0;
    ASSERT_EQ(Read(early, t0), kOk);
    ASSERT_EQ(Read(clock, ticks), kOk);
    ASSERT_EQ(Read(late, t1), kOk);
    EXPECT_LT(t0, ticks);
    EXPECT_LT(ticks, t1);

    EXPECT_EQ(Make(static_cast<DeviceQueryType>(0x60000002)), nullptr);
}

// A time range holds the clock at its begin and at its end: it is longer than two timestamps taken inside it
// lie apart, and shorter than two taken around it.
TEST_P(QueryTest, ATimeRangeSpansTheWorkBetweenItsBeginAndEnd) {
    Query* range = Make(kTimeRangeQueryType);
    Query* stamps[4] = {};
    for (Query*& stamp : stamps) {
        stamp = Make(DeviceQueryType::Timestamp);
        ASSERT_NE(stamp, nullptr);
    }
    ASSERT_NE(range, nullptr);
    End(stamps[0]);
    Begin(range);
    End(stamps[1]);
    Submit();
    End(stamps[2]);
    End(range);
    End(stamps[3]);
    std::array<uint64_t, 2> ticks{7, 7};
    EXPECT_EQ(Read(range, ticks, Query::kDoNotFlush), kFalse);
    EXPECT_EQ(ticks, (std::array<uint64_t, 2>{7, 7})) << "an unwritten result leaves the output alone";
    ASSERT_EQ(Read(range, ticks), kOk);
    uint64_t t[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(Read(stamps[i], t[i]), kOk);
    }
    EXPECT_GT(ticks[0], t[2] - t[1]);
    EXPECT_LT(ticks[0], t[3] - t[0]);
    EXPECT_EQ(ticks[1], ticks[0]) << "one range since the begin";

    // A new begin starts a new range, which holds no work and is no longer than the first.
    Begin(range);
    End(range);
    std::array<uint64_t, 2> second{};
    ASSERT_EQ(Read(range, second), kOk);
    EXPECT_GT(second[0], 0u);
    EXPECT_LE(second[0], ticks[0]);
}

// More ends than the ring has slots: the oldest ends are still in the recording batch, so the query submits them
// and waits for their results rather than for work that would never reach the GPU.
TEST_P(QueryTest, AFullRingSubmitsTheOldestResultsAndReusesTheirSlots) {
    Query* event = Make(DeviceQueryType::Event);
    ASSERT_NE(event, nullptr);
    const uint64_t submissions = runtimeAdapter->Kernel().Submissions();
    const uint32_t slots = hardware_->ChipSettings().queryRingSlots;
    for (uint32_t i = 0; i <= slots; ++i) {
        End(event);
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Submissions(), submissions + 1);
    uint32_t done = 0;
    ASSERT_EQ(Read(event, done), kOk);
    EXPECT_EQ(done, 1u);

    // Predicates keep their slots for the GPU's predication: once all are taken, a begin fails.
    Query* predicate = Make(DeviceQueryType::OcclusionPredicate);
    ASSERT_NE(predicate, nullptr);
    for (uint32_t i = 0; i < slots; ++i) {
        Begin(predicate);
        End(predicate);
    }
    Begin(predicate);
    EXPECT_EQ(predicate->GetState(), Query::State::Idle);
    EXPECT_EQ(hardware_->ActiveOcclusionQueries(), 0u);
}

}  // namespace
}  // namespace yub

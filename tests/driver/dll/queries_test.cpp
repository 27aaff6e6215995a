#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/driver/dll/table_fixture.h"

// Queries through the tables alone: begun in one submission and ended in the next, with the counters of the simulated
// GPU moved in between, and resolved into a buffer.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;

// Query heap types and query types of the interface.
constexpr uint32_t kOcclusionHeap = 0;
constexpr uint32_t kTimestampHeap = 1;
constexpr uint32_t kStatisticsHeap = 2;
constexpr uint32_t kStreamOutHeap = 3;
constexpr ddi::QueryType kOcclusion{0};
constexpr ddi::QueryType kBinaryOcclusion{1};
constexpr ddi::QueryType kTimestamp{2};
constexpr ddi::QueryType kStatistics{3};
constexpr uint32_t kFirstStreamOut = 4;

class Queries : public test::DirectListTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenQueue());
        counters_ = device_->Kernel().Counters(test::kUniversalNode);
        ASSERT_NE(counters_, nullptr);
    }
    void TearDown() override {
        for (test::Storage& heap : heaps_) {
            device_->Call(&DeviceTable::destroyQueryHeap, heap.As<ddi::QueryHeapHandle>());
        }
        heaps_.clear();
        DirectListTest::TearDown();
    }

    ddi::QueryHeapHandle Heap(uint32_t type, uint32_t count) {
        test::Storage& heap = heaps_.emplace_back();
        const ddi::QueryHeapDesc desc = {.type = type, .count = count, .nodeMask = 1};
        EXPECT_EQ(device_->Call(&DeviceTable::createQueryHeap, &desc, heap.As<ddi::QueryHeapHandle>()), kOk);
        return heap.As<ddi::QueryHeapHandle>();
    }
    void Run(sim::RuntimeCommandList& list) { test::Submit(*device_, queue_, list); }
    std::vector<uint64_t> Results(ddi::ResourceHandle buffer, size_t count) {
        return device_->Read<uint64_t>(device_->AddressOf(buffer), count);
    }

    sim::PipelineCounters* counters_ = nullptr;
    std::vector<test::Storage> heaps_;
};

INSTANTIATE_TEST_SUITE_P(, Queries, testing::ValuesIn(sim::kAdapterModels, sim::kAdapterModels + 6),
                         [](const auto& info) { return std::string(info.param.name); });

// Each stream's query samples that stream's counters alone, and resolves to the primitives written, then those that
// needed room, between its begin and its end.
TEST_P(Queries, StreamOutputStatisticsOfEachStreamAreTheDifferencesOfItsOwnCounters) {
    constexpr uint32_t kStreams = sim::PipelineCounters::kStreams;
    const ddi::QueryHeapHandle heap = Heap(kStreamOutHeap, kStreams);
    const ddi::ResourceHandle results = device_->CreateBuffer(kStreams * 16);
    ASSERT_TRUE(results);
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        counters_->streamOut[stream] = {1000 * stream + 900, 1000 * stream + 800};
    }
    sim::RuntimeCommandList& begin = NewList();
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        begin.Call(&CommandListTable::beginQuery, heap, stream, ddi::QueryType{kFirstStreamOut + stream});
    }
    Run(begin);
    // Stream s needed room for 10 + s primitives more and wrote 2s of them; stream 0 wrote none.
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        counters_->streamOut[stream][0] += 10 + stream;
        counters_->streamOut[stream][1] += 2 * stream;
    }
    sim::RuntimeCommandList& end = NewList();
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        end.Call(&CommandListTable::endQuery, heap, stream, ddi::QueryType{kFirstStreamOut + stream});
    }
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        end.Call(&CommandListTable::resolveQueryData, heap, ddi::QueryType{kFirstStreamOut + stream}, stream, 1u,
                 results, uint64_t{16} * stream);
    }
    Run(end);
    const std::vector<uint64_t> resolved = Results(results, 2 * kStreams);
    for (uint32_t stream = 0; stream < kStreams; ++stream) {
        EXPECT_EQ(resolved[2 * stream], 2 * stream) << "written by stream " << stream;
        EXPECT_EQ(resolved[2 * stream + 1], 10 + stream) << "needed by stream " << stream;
    }
}

// A pipeline-statistics query resolves to the differences of the eleven counters, in the interface's order: the
// sampled counters 7, 6, 5, 2, 3, 4, 1, 0, 8, 9 and 10.
TEST_P(Queries, PipelineStatisticsAreTheDifferencesOfTheCountersInTheInterfacesOrder) {
    constexpr uint32_t kCounters = sim::PipelineCounters::kPipelineStatistics;
    constexpr std::array<uint32_t, kCounters> kOrder = {7, 6, 5, 2, 3, 4, 1, 0, 8, 9, 10};
    const ddi::QueryHeapHandle heap = Heap(kStatisticsHeap, 2);
    const ddi::ResourceHandle results = device_->CreateBuffer(2 * kCounters * 8);
    ASSERT_TRUE(results);
    for (uint32_t i = 0; i < kCounters; ++i) {
        counters_->pipelineStatistics[i] = 1000 * (i + 1);
    }
    sim::RuntimeCommandList& begin = NewList();
    begin.Call(&CommandListTable::beginQuery, heap, 1u, kStatistics);
    Run(begin);
    for (uint32_t i = 0; i < kCounters; ++i) {
        counters_->pipelineStatistics[i] += i + 1;
    }
    sim::RuntimeCommandList& end = NewList();
    end.Call(&CommandListTable::endQuery, heap, 1u, kStatistics);
    end.Call(&CommandListTable::resolveQueryData, heap, kStatistics, 1u, 1u, results, uint64_t{kCounters} * 8);
    Run(end);
    const std::vector<uint64_t> resolved = Results(results, 2 * kCounters);
    for (uint32_t k = 0; k < kCounters; ++k) {
        EXPECT_EQ(resolved[kCounters + k], kOrder[k] + 1) << "result " << k;
    }
}

// A lone occlusion query resolves through packets, binary ones and runs of queries through a pass: the same sums.
TEST_P(Queries, OcclusionQueriesResolveToTheSamplesThatPassedBetweenBeginAndEnd) {
    const ddi::QueryHeapHandle heap = Heap(kOcclusionHeap, 3);
    const ddi::ResourceHandle results = device_->CreateBuffer(5 * 8);
    ASSERT_TRUE(results);
    counters_->passedSamples.fill(1000);
    sim::RuntimeCommandList& begin = NewList();
    begin.Call(&CommandListTable::beginQuery, heap, 0u, kOcclusion);
    begin.Call(&CommandListTable::beginQuery, heap, 1u, kBinaryOcclusion);
    // Query 2 ends before anything passes.
    begin.Call(&CommandListTable::beginQuery, heap, 2u, kOcclusion);
    begin.Call(&CommandListTable::endQuery, heap, 2u, kOcclusion);
    Run(begin);
    uint64_t passed = 0;
    for (uint32_t backend = 0; backend < sim::PipelineCounters::kBackEnds; ++backend) {
        counters_->passedSamples[backend] += 3 + backend;
        passed += backend < GetParam().backends ? 3 + backend : 0;
    }
    sim::RuntimeCommandList& end = NewList();
    end.Call(&CommandListTable::endQuery, heap, 0u, kOcclusion);
    end.Call(&CommandListTable::endQuery, heap, 1u, kBinaryOcclusion);
    end.Call(&CommandListTable::resolveQueryData, heap, kOcclusion, 0u, 1u, results, uint64_t{0});
    end.Call(&CommandListTable::resolveQueryData, heap, kBinaryOcclusion, 1u, 1u, results, uint64_t{8});
    end.Call(&CommandListTable::resolveQueryData, heap, kOcclusion, 0u, 3u, results, uint64_t{16});
    Run(end);
    EXPECT_EQ(Results(results, 5), (std::vector<uint64_t>{passed, 1, passed, passed, 0}));
}

// A query past the end of its heap is refused on beginning and on ending alike: the list reports the error when it
// closes.
TEST_P(Queries, AQueryPastItsHeapIsRefused) {
    const ddi::QueryHeapHandle heap = Heap(kOcclusionHeap, 2);
    for (const bool begin : {true, false}) {
        SCOPED_TRACE(begin ? "begin" : "end");
        sim::RuntimeCommandList& list = NewList();
        list.Call(begin ? &CommandListTable::beginQuery : &CommandListTable::endQuery, heap, 2u, kOcclusion);
        list.Call(&CommandListTable::close);
        EXPECT_EQ(list.TakeErrors(), std::vector<HResult>{kInvalidArg});
    }
}

// Timestamps are the GPU clock at the end of the work before them, copied as they are.
TEST_P(Queries, TimestampsResolveToTheClockInTheOrderTheyWereTaken) {
    const ddi::QueryHeapHandle heap = Heap(kTimestampHeap, 3);
    const ddi::ResourceHandle results = device_->CreateBuffer(3 * 8);
    ASSERT_TRUE(results);
    sim::RuntimeCommandList& list = NewList();
    for (uint32_t query : {1u, 0u, 2u}) {
        list.Call(&CommandListTable::endQuery, heap, query, kTimestamp);
    }
    list.Call(&CommandListTable::resolveQueryData, heap, kTimestamp, 0u, 3u, results, uint64_t{0});
    Run(list);
    const std::vector<uint64_t> stamps = Results(results, 3);
    EXPECT_NE(stamps[1], 0u);
    EXPECT_LT(stamps[1], stamps[0]);
    EXPECT_LT(stamps[0], stamps[2]);
}

}  // namespace
}  // namespace yub

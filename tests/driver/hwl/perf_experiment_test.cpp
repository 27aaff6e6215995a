#include <gtest/gtest.h>

#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/query/perf_experiment.h"
#include "driver/hwl/state/draw_emitter.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// An experiment's counters: their slots in the blocks' instances, their sample layout and their results.
namespace yub {
namespace {

using Table = HwlPerfBlockTable;
using Experiment = HwlPerfExperiment;

class PerfExperimentTest : public test::HwlDeviceTest {
protected:
    void SetUp() override {
        OpenHwl(sim::kAdapterModels[2]);
        device_ = &HardwareOf(CreateDevice(kOk));
        // Two engines of two arrays with six units each: 24 instances of block 4.
        const HwlPerfChipWords chip{
            .family = 120, .laterChip = true, .streaming = true, .engines = 2, .arrays = 2, .perArrayUnits = 24};
        ASSERT_EQ(Table::Create(chip, table_), 0u);
    }

    HwlDevice* device_ = nullptr;
    UniquePtr<Table> table_;
};

TEST_F(PerfExperimentTest, CountersTakeTheFirstSlotFreeInEverySelectedInstance) {
    Experiment experiment(*device_, *table_);
    HwlPerfCounter* counter = nullptr;
    // Block 4 has four counters in each instance.
    ASSERT_EQ(experiment.AddCounter(4, 5, 10, &counter), Experiment::Ok);
    EXPECT_EQ(counter->Slot(), 0u);
    ASSERT_EQ(experiment.AddCounter(4, HwlPerfCounter::kAllInstances, 11, &counter), Experiment::Ok);
    EXPECT_EQ(counter->Slot(), 1u) << "slot 0 of instance 5 is taken";
    EXPECT_EQ(experiment.SlotState(4, 0, 0), Experiment::kFree);
    EXPECT_EQ(experiment.SlotState(4, 23, 1), Experiment::kTaken);
    ASSERT_EQ(experiment.AddCounter(4, 5, 12, &counter), Experiment::Ok);
    ASSERT_EQ(experiment.AddCounter(4, 5, 13, &counter), Experiment::Ok);
    EXPECT_EQ(counter->Slot(), 3u);
    EXPECT_EQ(experiment.AddCounter(4, 5, 14, &counter), Experiment::NoSlot);
    EXPECT_EQ(experiment.AddCounter(4, 6, 14, &counter), Experiment::Ok);

    // Arguments out of the block's range.
    EXPECT_EQ(experiment.AddCounter(28, 0, 0, &counter), Experiment::BadArgument);
    EXPECT_EQ(experiment.AddCounter(4, 24, 0, &counter), Experiment::BadArgument);
    EXPECT_EQ(experiment.AddCounter(4, 0, 226, &counter), Experiment::BadArgument);
    EXPECT_EQ(experiment.AddCounter(2, 0, 1, nullptr), Experiment::BadArgument);
    // Blocks without registers offer no counters, streaming or not: every counter asked of them is a bad one.
    for (uint32_t block : {0u, 5u, 12u, 27u}) {
        EXPECT_EQ(experiment.AddCounter(block, 0, 0, &counter), Experiment::BadArgument) << block;
        EXPECT_EQ(experiment.AddCounter(block, HwlPerfCounter::kAllInstances, 0, &counter), Experiment::BadArgument)
            << block;
    }
    ASSERT_EQ(experiment.AddCounter(2, 0, 1, &counter), Experiment::Ok);
    EXPECT_TRUE(experiment.Flags() & Experiment::HasFirstEnabledBlock);
    EXPECT_EQ(counter->SetOption(HwlPerfCounter::kStageOption, 3), Experiment::BadArgument) << "only block 13";
}

TEST_F(PerfExperimentTest, StreamingCountersShareASlotFourWays) {
    Experiment experiment(*device_, *table_);
    // Block 3 streams four counters in its one slot.
    uint32_t slot = 9, subSlot = 9;
    for (uint32_t k = 0; k < 4; ++k) {
        ASSERT_TRUE(experiment.ReserveSlot(3, 0, true, slot, subSlot)) << k;
        EXPECT_EQ(slot, 0u);
        EXPECT_EQ(subSlot, k);
    }
    EXPECT_EQ(experiment.SlotState(3, 0, 0), 5u);
    EXPECT_FALSE(experiment.ReserveSlot(3, 0, true, slot, subSlot)) << "the block has one streaming slot";
    EXPECT_FALSE(experiment.ReserveSlot(3, 0, false, slot, subSlot)) << "nor a free normal one";
}

TEST_F(PerfExperimentTest, ResultsSumEveryInstanceBetweenTheSamples) {
    Experiment experiment(*device_, *table_);
    HwlPerfCounter* all = nullptr;
    HwlPerfCounter* one = nullptr;
    ASSERT_EQ(experiment.AddCounter(4, HwlPerfCounter::kAllInstances, 1, &all), Experiment::Ok);
    ASSERT_EQ(experiment.AddCounter(2, 0, 1, &one), Experiment::Ok);
    ASSERT_EQ(experiment.Finalize(), Experiment::Ok);
    EXPECT_TRUE(experiment.Flags() & Experiment::HasCounters);
    EXPECT_EQ(experiment.SampleBytes(), 24u * 8 + 8);
    EXPECT_EQ(one->Offset(), 24u * 8);

    auto fill = [&](GpuMemoryObject* memory, uint64_t base, uint64_t step) {
        std::byte* data = memory->Map({});
        ASSERT_NE(data, nullptr);
        for (uint32_t i = 0; i < 25; ++i) {
            const uint64_t value = base + step * i;
            std::memcpy(data + 8 * i, &value, 8);
        }
        memory->Unmap();
    };
    // Instance i counts i + 1 events; the wrap of a 64-bit counter is a count too.
    fill(experiment.BeginSamples(), ~uint64_t{0}, 10);
    fill(experiment.EndSamples(), 0, 11);
    ASSERT_EQ(experiment.Resolve(), kOk);
    EXPECT_EQ(all->Result(), 24u * 25 / 2 + 24 * 0);
    EXPECT_EQ(one->Result(), 25u);
    // The results are read from the copies that the GPU made of the samples.
    for (auto [samples, readback] : {std::pair{experiment.BeginSamples(), experiment.BeginReadback()},
                                     std::pair{experiment.EndSamples(), experiment.EndReadback()}}) {
        ASSERT_NE(readback, nullptr);
        const std::byte* from = samples->Map({});
        const std::byte* to = readback->Map({});
        EXPECT_EQ(std::memcmp(from, to, experiment.SampleBytes()), 0);
        samples->Unmap();
        readback->Unmap();
    }
    // Without the replace option a second resolve adds; with it, replaces.
    ASSERT_EQ(experiment.Resolve(), kOk);
    EXPECT_EQ(one->Result(), 50u);
    experiment.OptionsWord() |= Experiment::kReplaceResults;
    ASSERT_EQ(experiment.Resolve(), kOk);
    EXPECT_EQ(one->Result(), 25u);
    EXPECT_EQ(experiment.IsComplete(), 0u) << "no end was recorded";
}

// A counter added after the samples were laid out has no place in them: the GPU would write its counts, and Resolve
// read them, past the end of the records.
TEST_F(PerfExperimentTest, ACounterAddedAfterFinalizeWaitsForTheNextFinalize) {
    Experiment experiment(*device_, *table_);
    HwlPerfCounter* counter = nullptr;
    ASSERT_EQ(experiment.AddCounter(2, 0, 1, &counter), Experiment::Ok);
    ASSERT_EQ(experiment.Finalize(), Experiment::Ok);
    ASSERT_EQ(experiment.AddCounter(4, HwlPerfCounter::kAllInstances, 1, &counter), Experiment::Ok);
    EXPECT_EQ(experiment.Begin(), Experiment::BadArgument);
    EXPECT_EQ(device_->Bucket(HwlDevice::ReserveFor::Queries).dwords, 0u) << "nothing reserved";
    EXPECT_EQ(experiment.Resolve(), kFail);
    ASSERT_EQ(experiment.Finalize(), Experiment::Ok);
    EXPECT_EQ(experiment.SampleBytes(), 8u + 24 * 8);
    EXPECT_EQ(experiment.Begin(), Experiment::Ok);
    EXPECT_EQ(experiment.End(), Experiment::Ok);
}

TEST_F(PerfExperimentTest, OptionsAndStageMasks) {
    Experiment experiment(*device_, *table_);
    EXPECT_EQ(experiment.Options(), Experiment::kNoDeviceBracket);
    EXPECT_EQ(experiment.SetOption(1, 1), Experiment::Ok);
    EXPECT_TRUE(experiment.Flags() & Experiment::FlushAroundExperiment);
    EXPECT_EQ(experiment.SetOption(2, 1), Experiment::BadArgument);
    EXPECT_EQ(Experiment::kStageMaskFlags.Get(experiment.Flags()), 0x7Fu) << "all stages at creation";
    // Mask bits 1 and 2 trade places.
    ASSERT_EQ(experiment.SetCounterStageMask(0, 0, 0b0000010), Experiment::Ok);
    EXPECT_EQ(Experiment::kStageMaskFlags.Get(experiment.Flags()), 0b0000100u);
    EXPECT_EQ(experiment.SetCounterStageMask(0, 1, 0), Experiment::BadArgument);
    EXPECT_EQ(experiment.SetCounterStageMask(experiment.GetShaderEngineCount(), 0, 0), Experiment::BadArgument);
    EXPECT_EQ(experiment.CreateTrace(0, 0, nullptr), Experiment::Ok);
    void* trace = nullptr;
    EXPECT_EQ(experiment.CreateTrace(0, 5, &trace), Experiment::BadArgument);
}

// The command processor counts the events that the counters select while they run: the draws between the begin and
// the end are counted, those before and after are not, and a counter of all instances sums each instance's count.
TEST_F(PerfExperimentTest, AnExperimentCountsTheWorkBetweenItsBeginAndItsEnd) {
    Experiment experiment(*device_, *table_);
    constexpr auto kDraws = ToUnderlying(packets::PerfEvent::Draws);
    constexpr auto kDispatches = ToUnderlying(packets::PerfEvent::Dispatches);
    HwlPerfCounter* draws = nullptr;
    HwlPerfCounter* dispatches = nullptr;
    HwlPerfCounter* everyInstance = nullptr;
    HwlPerfCounter* oneInstance = nullptr;
    ASSERT_EQ(experiment.AddCounter(2, 0, kDraws, &draws), Experiment::Ok);
    ASSERT_EQ(experiment.AddCounter(2, 0, kDispatches, &dispatches), Experiment::Ok);
    ASSERT_EQ(experiment.AddCounter(4, HwlPerfCounter::kAllInstances, kDraws, &everyInstance), Experiment::Ok);
    ASSERT_EQ(experiment.AddCounter(4, 7, kDraws, &oneInstance), Experiment::Ok);
    ASSERT_EQ(experiment.Finalize(), Experiment::Ok);

    device_->Draws().draw(*device_, 3, 0);
    ASSERT_EQ(experiment.Begin(), Experiment::Ok);
    EXPECT_EQ(experiment.Begin(), Experiment::BadArgument) << "begun already";
    EXPECT_GT(device_->Bucket(HwlDevice::ReserveFor::Queries).dwords, 0u) << "the end's room is kept in every chunk";
    for (int i = 0; i < 3; ++i) {
        device_->Draws().draw(*device_, 3, 0);
    }
    ASSERT_EQ(experiment.End(), Experiment::Ok);
    EXPECT_EQ(device_->Bucket(HwlDevice::ReserveFor::Queries).dwords, 0u);
    EXPECT_EQ(experiment.IsComplete(), 0u) << "not submitted yet";
    device_->Draws().draw(*device_, 3, 0);
    device_->FlushAndWaitIdle();
    ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(experiment.IsComplete(), 1u);

    ASSERT_EQ(experiment.Resolve(), kOk);
    EXPECT_EQ(draws->Result(), 3u);
    EXPECT_EQ(dispatches->Result(), 0u);
    EXPECT_EQ(oneInstance->Result(), 3u);
    EXPECT_EQ(everyInstance->Result(), 24u * 3) << "each of the 24 instances counts every draw";

    // A second run of the same experiment adds to the results.
    ASSERT_EQ(experiment.Begin(), Experiment::Ok);
    device_->Draws().draw(*device_, 3, 0);
    ASSERT_EQ(experiment.End(), Experiment::Ok);
    device_->FlushAndWaitIdle();
    ASSERT_EQ(experiment.Resolve(), kOk);
    EXPECT_EQ(draws->Result(), 4u);
}

// A trace of an engine takes the options of its buffers and the fields of its words, within their ranges.
TEST_F(PerfExperimentTest, TraceOptionsKeepTheirRanges) {
    Experiment experiment(*device_, *table_);
    EXPECT_EQ(experiment.SetTraceRegister(0, 1), Experiment::NotSupported) << "no trace yet";
    void* made = nullptr;
    ASSERT_EQ(experiment.CreateTrace(1, 0, &made), Experiment::Ok);
    auto* trace = static_cast<HwlPerfTrace*>(made);
    ASSERT_EQ(trace, experiment.TraceOf(1));
    EXPECT_EQ(trace->Engine(), 1u);
    EXPECT_EQ(experiment.CreateTrace(1, 0, &made), Experiment::BadArgument) << "the engine has its trace";
    EXPECT_EQ(experiment.CreateTrace(experiment.GetShaderEngineCount(), 0, &made), Experiment::BadArgument);
    EXPECT_EQ(experiment.CreateTrace(0, 2, &made), Experiment::BadArgument) << "no such kind";

    EXPECT_EQ(trace->BufferBytes(), HwlPerfTrace::kDefaultBufferBytes);
    EXPECT_EQ(trace->SetOption(HwlPerfTrace::kBufferBytesOption, 5000), Experiment::Ok);
    EXPECT_EQ(trace->BufferBytes(), 4096u);
    EXPECT_EQ(trace->SetOption(HwlPerfTrace::kBufferBytesOption, 100), Experiment::BadArgument) << "no whole page";
    EXPECT_EQ(trace->SetOption(HwlPerfTrace::kBufferBytesOption, 0x8000000), Experiment::BadArgument);
    EXPECT_EQ(trace->SetOption(HwlPerfTrace::kBufferCountOption, 0), Experiment::BadArgument);
    EXPECT_EQ(trace->SetOption(HwlPerfTrace::kBufferCountOption, 33), Experiment::BadArgument);
    EXPECT_EQ(trace->SetOption(HwlPerfTrace::kBufferCountOption, 32), Experiment::Ok);
    EXPECT_EQ(trace->SetOption(3, 0), Experiment::BadArgument);

    struct Case {
        uint32_t kind, value, result;
    };
    const uint32_t arrays = device_->ChipSettings().arraysPerEngine;
    const Case cases[] = {{0, 0xFFFF, Experiment::Ok},     {0, 0x10000, Experiment::BadArgument},
                          {1, 255, Experiment::Ok},        {1, 256, Experiment::BadArgument},
                          {2, arrays - 1, Experiment::Ok}, {2, arrays, Experiment::BadArgument},
                          {7, 2, Experiment::Ok},          {7, 3, Experiment::BadArgument},
                          {9, 127, Experiment::Ok},        {9, 128, Experiment::BadArgument},
                          {12, 0, Experiment::BadArgument}};
    for (const Case& c : cases) {
        EXPECT_EQ(trace->SetMode(c.kind, c.value), c.result) << c.kind << " " << c.value;
    }
    ASSERT_EQ(trace->SetMode(9, 0), Experiment::Ok);
    EXPECT_EQ(trace->ControlWord() & 0x2AAA, 0u) << "the stage bits lie every second bit from bit 1";
    ASSERT_EQ(trace->SetMode(9, 0b1000001), Experiment::Ok);
    EXPECT_EQ(trace->ControlWord() & 0x2AAA, (1u << 1) | (1u << 13));
    EXPECT_EQ(experiment.SetTraceRegister(1, 0), Experiment::BadArgument);
    EXPECT_EQ(experiment.SetTraceRegister(0, 5), Experiment::Ok);
}

// The trace unit of the traced engine writes a record of every draw between the begin and the end into the trace's
// buffer; the end copies where it stopped into the buffer's control record and marks the experiment done, and the
// client maps the buffer to read them. A buffer that fills starts again from its base and says it wrapped.
TEST_F(PerfExperimentTest, AnEngineTraceRecordsTheDrawsOfTheExperiment) {
    Experiment experiment(*device_, *table_);
    void* made = nullptr;
    ASSERT_EQ(experiment.CreateTrace(1, 0, &made), Experiment::Ok);
    auto* trace = static_cast<HwlPerfTrace*>(made);
    ASSERT_EQ(trace->SetOption(HwlPerfTrace::kBufferBytesOption, 4096), Experiment::Ok);
    HwlPerfCounter* draws = nullptr;
    ASSERT_EQ(experiment.AddCounter(2, 0, ToUnderlying(packets::PerfEvent::Draws), &draws), Experiment::Ok);
    ASSERT_EQ(experiment.Finalize(), Experiment::Ok);
    HwlPerfTrace::Mapping mapping;
    EXPECT_EQ(trace->Map(0, mapping), Experiment::BadArgument) << "nothing recorded yet";

    device_->Draws().draw(*device_, 3, 0);
    ASSERT_EQ(experiment.Begin(), Experiment::Ok);
    EXPECT_EQ(trace->StateOf(0), HwlPerfTrace::BufferState::Recording);
    for (int i = 0; i < 3; ++i) {
        device_->Draws().draw(*device_, 3, 0);
    }
    ASSERT_EQ(experiment.End(), Experiment::Ok);
    device_->Draws().draw(*device_, 3, 0);
    EXPECT_EQ(experiment.IsComplete(), 0u);
    device_->FlushAndWaitIdle();
    ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(experiment.IsComplete(), 1u);
    ASSERT_EQ(experiment.Resolve(), kOk);
    EXPECT_EQ(draws->Result(), 3u);

    EXPECT_EQ(trace->ReadyCount(), 1u);
    ASSERT_EQ(trace->Map(0, mapping), Experiment::Ok);
    EXPECT_EQ(trace->Map(0, mapping), Experiment::BadArgument) << "mapped already";
    EXPECT_EQ(trace->Map(1, mapping), Experiment::BadArgument) << "the trace has one buffer";
    EXPECT_EQ(mapping.writeOffset, 3 * packets::kTraceRecordBytes);
    EXPECT_FALSE(mapping.wrapped);
    EXPECT_EQ(mapping.size, 4096u);
    for (uint32_t n = 0; n < 3; ++n) {
        uint32_t record[3];
        std::memcpy(record, mapping.data + n * packets::kTraceRecordBytes, sizeof record);
        EXPECT_EQ(record[0], ToUnderlying(packets::TraceRecordKind::Draw)) << n;
        EXPECT_EQ(record[1], n);
        EXPECT_EQ(record[2], 1u);
    }
    EXPECT_EQ(experiment.Begin(), Experiment::NoSlot) << "the only buffer is still being read";
    trace->Unmap(0);

    // 4096 bytes hold 128 records: 130 draws wrap once and leave two.
    ASSERT_EQ(experiment.Begin(), Experiment::Ok);
    for (int i = 0; i < 130; ++i) {
        device_->Draws().draw(*device_, 3, 0);
    }
    ASSERT_EQ(experiment.End(), Experiment::Ok);
    device_->FlushAndWaitIdle();
    ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(experiment.IsComplete(), 1u);
    ASSERT_EQ(trace->Map(0, mapping), Experiment::Ok);
    EXPECT_TRUE(mapping.wrapped);
    EXPECT_EQ(mapping.writeOffset, 2 * packets::kTraceRecordBytes);
    uint32_t last[2];
    std::memcpy(last, mapping.data + packets::kTraceRecordBytes, sizeof last);
    EXPECT_EQ(last[1], 129u) << "the newest record";
    trace->Unmap(0);

    experiment.Release();
    EXPECT_EQ(trace->Map(0, mapping), Experiment::BadArgument) << "the buffers are gone";
    EXPECT_EQ(experiment.IsComplete(), 0u) << "no end marker to read";
}

// The GPU refuses a counter of an event it does not count, rather than giving a count of nothing.
TEST_F(PerfExperimentTest, ACounterOfAnEventThatTheGpuDoesNotCountStopsIt) {
    Experiment experiment(*device_, *table_);
    HwlPerfCounter* counter = nullptr;
    ASSERT_EQ(experiment.AddCounter(3, 0, 40, &counter), Experiment::Ok);
    ASSERT_EQ(experiment.Finalize(), Experiment::Ok);
    ASSERT_EQ(experiment.Begin(), Experiment::Ok);
    ASSERT_EQ(experiment.End(), Experiment::Ok);
    device_->FlushAndWaitIdle();
    EXPECT_NE(runtimeAdapter->Kernel().Fault().value_or("").find("not simulated"), std::string::npos);
}

}  // namespace
}  // namespace yub

#include <gtest/gtest.h>

#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/query/perf_experiment.h"
#include "driver/hwl/state/draw_emitter.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// The streaming counter monitor: its options, its counters' slots and select list, and what it records around an
// experiment.
namespace yub {
namespace {

using Table = HwlPerfBlockTable;
using Experiment = HwlPerfExperiment;
using Streaming = HwlPerfStreaming;

class PerfStreamingTest : public test::HwlDeviceTest {
protected:
    void SetUp() override {
        // A family-120 chip of two engines with one array each and four back ends.
        OpenHwl(sim::kAdapterModels[2]);
        device_ = &HardwareOf(CreateDevice(kOk));
        ASSERT_EQ(Table::Create(HwlPerfChipWords::FromSettings(device_->ChipSettings(), 120), table_), 0u);
        experiment_ = New<Experiment>(*device_, *table_);
        void* out = nullptr;
        ASSERT_EQ(experiment_->CreateTrace(0, Streaming::kKind, &out), Experiment::Ok);
        streaming_ = static_cast<Streaming*>(out);
        ASSERT_EQ(streaming_, experiment_->Streaming());
    }
    void TearDown() override {
        if (experiment_) {
            experiment_->Release();
        }
    }

    HwlDevice* device_ = nullptr;
    UniquePtr<Table> table_;
    UniquePtr<Experiment> experiment_;
    Streaming* streaming_ = nullptr;
};

TEST_F(PerfStreamingTest, OptionsAndIntervalKeepTheirRanges) {
    EXPECT_TRUE(experiment_->Flags() & Experiment::HasStreaming);
    void* again = nullptr;
    EXPECT_EQ(experiment_->CreateTrace(0, Streaming::kKind, &again), Experiment::BadArgument);
    EXPECT_EQ(streaming_->Interval(), 4096u);
    EXPECT_EQ(streaming_->BufferBytes(), 0x100000u);
    EXPECT_EQ(streaming_->SetOption(0, 5000), Experiment::Ok);
    EXPECT_EQ(streaming_->BufferBytes(), 4992u);
    EXPECT_EQ(streaming_->SetOption(0, 0x8000000), Experiment::BadArgument);
    for (uint32_t count : {0u, 33u}) {
        EXPECT_EQ(streaming_->SetOption(1, count), Experiment::BadArgument);
    }
    EXPECT_EQ(streaming_->SetOption(1, 32), Experiment::Ok);
    EXPECT_EQ(streaming_->SetOption(2, 0x1234), Experiment::Ok);
    EXPECT_EQ(streaming_->OptionWord(), 0x1234u);
    EXPECT_EQ(streaming_->SetOption(3, 0), Experiment::BadArgument);
    struct Case {
        uint32_t cycles;
        uint32_t answer;
        uint32_t interval;
    };
    for (const Case& c : {Case{10, 0, 32}, Case{100, 0, 96}, Case{0xFFFF, 0, 0xFFE0}, Case{0x10000, 2, 0xFFE0}}) {
        EXPECT_EQ(streaming_->SetInterval(c.cycles), c.answer) << c.cycles;
        EXPECT_EQ(streaming_->Interval(), c.interval) << c.cycles;
    }
}

// Block 4 has one streaming slot of four counters in each instance: four counters fill its sub-slots, a fifth
// finds no slot, and the select list holds the four events in the slot's two select words.
TEST_F(PerfStreamingTest, CountersFillTheSubSlotsOfTheirSlotAndTheSelectList) {
    HwlPerfStreamingCounter* counter = nullptr;
    for (uint32_t k = 0; k < 4; ++k) {
        ASSERT_EQ(streaming_->AddCounter(4, 1, 10 + k, &counter), Experiment::Ok);
        EXPECT_EQ(counter->slot, 0u);
        EXPECT_EQ(counter->subSlot, k);
    }
    EXPECT_EQ(streaming_->AddCounter(4, 1, 20, &counter), Experiment::NoSlot);
    // Instance 0 is still free, but the slot of every instance is taken by a counter of all of them.
    EXPECT_EQ(streaming_->AddCounter(4, HwlPerfCounter::kAllInstances, 20, &counter), Experiment::NoSlot);
    // Blocks without streaming slots, events beyond the block's and instances beyond it are refused.
    EXPECT_EQ(streaming_->AddCounter(2, 0, 1, &counter), Experiment::BadArgument);
    EXPECT_EQ(streaming_->AddCounter(4, 0, 226, &counter), Experiment::BadArgument);
    EXPECT_EQ(streaming_->AddCounter(4, 64, 1, &counter), Experiment::BadArgument);
    EXPECT_EQ(streaming_->AddCounter(28, 0, 1, &counter), Experiment::BadArgument);
    // A normal counter cannot take the slot either.
    HwlPerfCounter* normal = nullptr;
    ASSERT_EQ(experiment_->AddCounter(4, 1, 5, &normal), Experiment::Ok);
    EXPECT_NE(normal->Slot(), 0u);

    ASSERT_EQ(streaming_->SetOption(0, 4096), Experiment::Ok);
    ASSERT_EQ(streaming_->Prepare(), Experiment::Ok);
    const Streaming::SelectEntry& entry = streaming_->Entry(4, 1, 0);
    EXPECT_TRUE(entry.used);
    EXPECT_EQ(entry.select, 10u | 11u << 16);
    EXPECT_EQ(entry.secondSelect, 12u | 13u << 16);
    EXPECT_FALSE(streaming_->Entry(4, 0, 0).used);
    ASSERT_NE(streaming_->Buffer(0), nullptr);
    EXPECT_EQ(streaming_->Buffer(1), nullptr);
}

// A counter of every instance takes the same sub-slot in each of them: a slot that some instances fill further than
// others has no such sub-slot, and the counter must not take one that another counter holds.
TEST_F(PerfStreamingTest, ACounterOfEveryInstanceTakesOneSubSlotInAllOfThem) {
    HwlPerfStreamingCounter* one = nullptr;
    HwlPerfStreamingCounter* all = nullptr;
    ASSERT_EQ(streaming_->AddCounter(4, 0, 1, &one), Experiment::Ok);
    EXPECT_EQ(streaming_->AddCounter(4, HwlPerfCounter::kAllInstances, 2, &all), Experiment::NoSlot);
    for (uint32_t i = 1; i < table_->BlockAt(4).engines * table_->BlockAt(4).arrays * table_->BlockAt(4).instances;
         ++i) {
        ASSERT_EQ(streaming_->AddCounter(4, i, 1, nullptr), Experiment::Ok) << i;
    }
    ASSERT_EQ(streaming_->AddCounter(4, HwlPerfCounter::kAllInstances, 2, &all), Experiment::Ok);
    EXPECT_EQ(all->subSlot, 1u);
    ASSERT_EQ(streaming_->Prepare(), Experiment::Ok);
    EXPECT_EQ(streaming_->Entry(4, 0, 0).select, 1u | 2u << 16) << "the first counter keeps its event";
}

// Begin programs the streaming selects (of events that the GPU counts) and starts the monitor at its interval over its
// buffer; End stops it.
TEST_F(PerfStreamingTest, TheExperimentStartsAndStopsTheMonitor) {
    ASSERT_EQ(streaming_->AddCounter(4, 0, ToUnderlying(packets::PerfEvent::Packets), nullptr), Experiment::Ok);
    ASSERT_EQ(streaming_->AddCounter(4, 0, ToUnderlying(packets::PerfEvent::Draws), nullptr), Experiment::Ok);
    ASSERT_EQ(streaming_->SetInterval(256), Experiment::Ok);
    ASSERT_EQ(streaming_->SetOption(0, 8192), Experiment::Ok);
    ASSERT_EQ(experiment_->Finalize(), Experiment::Ok);
    ASSERT_EQ(experiment_->Begin(), Experiment::Ok);
    device_->FlushAndWaitIdle();
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    const uint32_t select = table_->BlockAt(4).counters[0].select;
    EXPECT_EQ(Register(select), 1u | 2u << 16);
    EXPECT_EQ(Register(packets::kStreamingInterval), 256u);
    EXPECT_EQ(Register(packets::kStreamingBufferSize), 8192u / 32);
    EXPECT_EQ(Register(packets::kStreamingBufferBase),
              static_cast<uint32_t>(streaming_->Buffer(0)->GetGpuAddress() >> 12));
    EXPECT_EQ(Register(packets::kStreamingControl), 1u);
    EXPECT_EQ(experiment_->IsComplete(), 0u);
    ASSERT_EQ(experiment_->End(), Experiment::Ok);
    device_->FlushAndWaitIdle();
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    EXPECT_EQ(Register(packets::kStreamingControl), 0u);
    EXPECT_EQ(experiment_->IsComplete(), 1u);
}

// The count of a sub-slot in a record of a sample.
uint64_t CountAt(const HwlPerfBufferRing::Mapping& mapping, uint32_t record, uint32_t subSlot) {
    uint64_t count = 0;
    std::memcpy(&count, mapping.data + record * packets::kStreamingRecordBytes + 8 * subSlot, 8);
    return count;
}

// While the experiment runs, the GPU writes a sample after every draw: one record for each streamed slot of each
// instance, in the monitor's order, with the counts since the counters started. The end copies where the monitor
// stopped into the buffer's control record, and the client maps the buffer to read the samples.
TEST_F(PerfStreamingTest, TheMonitorWritesASampleOfItsCountersAfterEveryDraw) {
    constexpr auto kDraws = ToUnderlying(packets::PerfEvent::Draws);
    constexpr auto kPixelWaves = ToUnderlying(packets::PerfEvent::PixelWaves);
    ASSERT_EQ(streaming_->AddCounter(4, 1, kDraws, nullptr), Experiment::Ok);
    ASSERT_EQ(streaming_->AddCounter(4, 0, kPixelWaves, nullptr), Experiment::Ok);
    // Twice: the second one lies in the slot's second select register.
    ASSERT_EQ(streaming_->AddCounter(4, 0, kDraws, nullptr), Experiment::Ok);
    ASSERT_EQ(streaming_->AddCounter(4, 0, kDraws, nullptr), Experiment::Ok);
    ASSERT_EQ(streaming_->AddCounter(3, 0, kDraws, nullptr), Experiment::Ok);
    HwlPerfCounter* draws = nullptr;
    ASSERT_EQ(experiment_->AddCounter(2, 0, kDraws, &draws), Experiment::Ok);
    ASSERT_EQ(streaming_->SetOption(0, 4096), Experiment::Ok);
    ASSERT_EQ(experiment_->Finalize(), Experiment::Ok);
    ASSERT_EQ(streaming_->RecordsPerSample(), 3u);
    const uint32_t block3 = streaming_->RecordOf(3, 0, 0);
    const uint32_t first = streaming_->RecordOf(4, 0, 0);
    const uint32_t second = streaming_->RecordOf(4, 1, 0);
    EXPECT_EQ(block3, 0u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(streaming_->RecordOf(4, 2, 0), Streaming::kNoRecord);
    HwlPerfBufferRing::Mapping mapping;
    EXPECT_EQ(streaming_->Map(0, mapping), Experiment::BadArgument) << "nothing recorded yet";

    device_->Draws().draw(*device_, 3, 0);
    ASSERT_EQ(experiment_->Begin(), Experiment::Ok);
    EXPECT_EQ(streaming_->StateOf(0), HwlPerfBufferRing::BufferState::Recording);
    constexpr uint32_t kSamples = 3;
    for (uint32_t i = 0; i < kSamples; ++i) {
        device_->Draws().draw(*device_, 3, 0);
    }
    ASSERT_EQ(experiment_->End(), Experiment::Ok);
    device_->Draws().draw(*device_, 3, 0);
    device_->FlushAndWaitIdle();
    ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    ASSERT_EQ(experiment_->IsComplete(), 1u);
    ASSERT_EQ(experiment_->Resolve(), kOk);
    EXPECT_EQ(draws->Result(), kSamples);

    EXPECT_EQ(streaming_->ReadyCount(), 1u);
    ASSERT_EQ(streaming_->Map(0, mapping), Experiment::Ok);
    EXPECT_EQ(mapping.writeOffset, kSamples * 3 * packets::kStreamingRecordBytes);
    EXPECT_FALSE(mapping.wrapped);
    EXPECT_EQ(mapping.size, 4096u);
    for (uint32_t n = 0; n < kSamples; ++n) {
        const uint32_t at = 3 * n;
        // Sub-slots in the order the counters took them: instance 0 streams the pixel waves, then the draws twice.
        EXPECT_EQ(CountAt(mapping, at + second, 0), n + 1) << n;
        EXPECT_EQ(CountAt(mapping, at + first, 0), 0u) << "no pixel stage ran";
        EXPECT_EQ(CountAt(mapping, at + first, 1), n + 1) << n;
        EXPECT_EQ(CountAt(mapping, at + first, 2), n + 1) << n;
        EXPECT_EQ(CountAt(mapping, at + first, 3), 0u) << "an empty sub-slot";
        EXPECT_EQ(CountAt(mapping, at + block3, 0), n + 1) << n;
        EXPECT_EQ(CountAt(mapping, at + second, 1), 0u) << "an empty sub-slot";
    }
    EXPECT_EQ(CountAt(mapping, 3 * (kSamples - 1) + second, 0), draws->Result()) << "the last sample is the count";
    EXPECT_EQ(experiment_->Begin(), Experiment::NoSlot) << "the only buffer is still being read";
    streaming_->Unmap(0);
    EXPECT_EQ(streaming_->StateOf(0), HwlPerfBufferRing::BufferState::Free);
}

// A buffer that fills starts again from its base and says it wrapped; a second run counts from 0 again.
TEST_F(PerfStreamingTest, AFullBufferStartsAgainFromItsBase) {
    ASSERT_EQ(streaming_->AddCounter(4, 0, ToUnderlying(packets::PerfEvent::Draws), nullptr), Experiment::Ok);
    ASSERT_EQ(streaming_->SetOption(0, 6 * packets::kStreamingRecordBytes), Experiment::Ok);
    ASSERT_EQ(experiment_->Finalize(), Experiment::Ok);
    for (uint32_t run = 0; run < 2; ++run) {
        ASSERT_EQ(experiment_->Begin(), Experiment::Ok);
        for (int i = 0; i < 8; ++i) {
            device_->Draws().draw(*device_, 3, 0);
        }
        ASSERT_EQ(experiment_->End(), Experiment::Ok);
        device_->FlushAndWaitIdle();
        ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        ASSERT_EQ(experiment_->IsComplete(), 1u);
        HwlPerfBufferRing::Mapping mapping;
        ASSERT_EQ(streaming_->Map(0, mapping), Experiment::Ok);
        EXPECT_TRUE(mapping.wrapped);
        EXPECT_EQ(mapping.writeOffset, 2 * packets::kStreamingRecordBytes);
        // Six records hold the samples after draws 7, 8, then 3 to 6.
        const uint64_t expected[] = {7, 8, 3, 4, 5, 6};
        for (uint32_t r = 0; r < 6; ++r) {
            EXPECT_EQ(CountAt(mapping, r, 0), expected[r]) << run << " " << r;
        }
        streaming_->Unmap(0);
    }
}

// Unless the client's query mode is 1, an experiment without counters leaves the counters alone: the monitor streams,
// but the control register never lets its counters count. In mode 1 they count, and bit 0 of the mode is a flag.
TEST_F(PerfStreamingTest, TheQueryModeDecidesWhetherAnExperimentWithoutCountersRunsTheCounters) {
    struct Case {
        uint32_t mode;
        bool counts;
    };
    const uint32_t control = packets::kSecondPerfControl.control;
    for (const Case& c : {Case{0, false}, Case{3, false}, Case{1, true}}) {
        UniquePtr<Experiment> experiment = New<Experiment>(*device_, *table_);
        void* made = nullptr;
        ASSERT_EQ(experiment->CreateTrace(0, Streaming::kKind, &made), Experiment::Ok);
        auto* streaming = static_cast<Streaming*>(made);
        ASSERT_EQ(streaming->AddCounter(4, 0, ToUnderlying(packets::PerfEvent::Draws), nullptr), Experiment::Ok);
        ASSERT_EQ(streaming->SetOption(0, 4096), Experiment::Ok);
        experiment->SetProfileQueryMode(c.mode);
        ASSERT_EQ(experiment->Finalize(), Experiment::Ok);
        EXPECT_EQ((experiment->Flags() & Experiment::QueryMode) != 0, (c.mode & 1) != 0) << c.mode;
        const std::optional<uint32_t> before = Register(control);
        ASSERT_EQ(experiment->Begin(), Experiment::Ok);
        device_->Draws().draw(*device_, 3, 0);
        ASSERT_EQ(experiment->End(), Experiment::Ok);
        device_->FlushAndWaitIdle();
        ASSERT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        ASSERT_EQ(experiment->IsComplete(), 1u);
        EXPECT_EQ(Register(control) != before, c.counts) << c.mode;
        HwlPerfBufferRing::Mapping mapping;
        ASSERT_EQ(streaming->Map(0, mapping), Experiment::Ok);
        EXPECT_EQ(mapping.writeOffset, packets::kStreamingRecordBytes) << "one sample of the one draw";
        EXPECT_EQ(CountAt(mapping, 0, 0), c.counts ? 1u : 0u) << c.mode;
        experiment->Release();
    }
}

}  // namespace
}  // namespace yub

/*
 * Checks the performance counter tables at two levels. The plain tests feed hand-written chip
 * words to Table::Create and compare the blocks, register offsets and select values that come
 * back, with no device involved. The fixture tests open a simulated adapter, derive the chip words
 * from its settings and go through a real device or its experiment port. Create reports success as
 * 0 and otherwise a code, so a test asserts on that result before it reads a table.
 */
#include <gtest/gtest.h>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/query/perf_block_table.h"
#include "driver/hwl/query/perf_experiment.h"
#include "driver/hwl/state/device_services.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// The counter block table: its construction, the blocks it describes and the instance selection.
namespace yub {
namespace {

using Table = HwlPerfBlockTable;

// Baseline for the hand-written cases, returned by value so that a test can change its copy
// freely. The expected total for blocks 4 and 5 is 24 as well, that is 2 engines x 2 arrays x 6,
// so the 24 given here is not multiplied by the arrays again.
HwlPerfChipWords FirstChip() {
    return {.family = 110, .firstChip = true, .streaming = true, .engines = 2, .arrays = 2, .perArrayUnits = 24};
}

TEST(PerfBlockTableTest, CreateRefusesChipsWithoutCountersOrOfUnknownFamilies) {
    UniquePtr<Table> table;
    HwlPerfChipWords chip = FirstChip();
    // The family is still 110 here, so the flag alone must cause the refusal.
    chip.unsupported = true;
    EXPECT_EQ(Table::Create(chip, table), Table::kNotSupported);
    chip = FirstChip();
    chip.family = 130;
    EXPECT_EQ(Table::Create(chip, table), Table::kUnknownFamily);
    // Both refusals must leave the caller's pointer empty.
    EXPECT_EQ(table, nullptr);

    // Neither block set: no blocks, and every request fails.
    chip = FirstChip();
    // With laterChip left unset too, Create still succeeds but the table is empty, so a caller
    // can't take a result of 0 to mean that blocks exist.
    chip.firstChip = false;
    ASSERT_EQ(Table::Create(chip, table), 0u);
    EXPECT_EQ(table->GetBlockCount(), 0u);
    Table::BlockInfo info;
    EXPECT_EQ(table->GetBlockInfo(2, info), Table::kBadBlock);
}

// Runs both chip generations through the same checks. A streaming counter is counted in
// counterCount but not in normalCounters: block 4 of family 120 has 4 counters, 3 normal ones and
// a stream width of 4, while family 110 has 4 normal ones and width 0.
TEST(PerfBlockTableTest, BlocksDescribeTheirInstancesCountersAndStreamingSlots) {
    struct Case {
        uint32_t family;
        bool later;
        uint32_t block;
        Table::BlockInfo info;
        Table::Counter lastCounter;
    };
    const Case cases[] = {
        {110, false, 2, {1, 2, 2, 0, 18, 8, 0}, {0x702, 0, 0x705, 0x706}},
        {120, true, 2, {1, 2, 2, 0, 19, 8, 0}, {0x702, 0, 0x705, 0x706}},
        // The family-110 chips have no streaming geometry.
        {110, false, 3, {1, 1, 1, 0, 46, 8, 0}, {0x21FC, 0, 0x21FD, 0x21FE}},
        // One of its one counter streams.
        {120, true, 3, {1, 1, 0, 4, 46, 8, 0}, {0x21FC, 0, 0x21FD, 0x21FE}},
        // Two engines of two arrays with six units each.
        {110, false, 4, {24, 4, 4, 0, 215, 8, 0}, {0x268E, 0x268F, 0x2696, 0x2697}},
        {120, true, 4, {24, 4, 3, 4, 226, 8, 0}, {0xDC07, 0xDC02, 0xD40C, 0xD40D}},
        {110, false, 5, {24, 4, 4, 0, 249, 8, 0}, {0x2609, 0, 0x260A, 0x260B}},
    };
    for (const Case& c : cases) {
        HwlPerfChipWords chip = FirstChip();
        chip.family = c.family;
        // The two flags are kept exclusive, and they decide the block count: 28 for the later
        // chip, 23 for the first.
        chip.laterChip = c.later;
        chip.firstChip = !c.later;
        UniquePtr<Table> table;
        ASSERT_EQ(Table::Create(chip, table), 0u);
        EXPECT_EQ(table->GetBlockCount(), c.later ? 28u : 23u);
        Table::BlockInfo info;
        ASSERT_EQ(table->GetBlockInfo(c.block, info), 0u) << c.block;
        EXPECT_EQ(info.totalInstances, c.info.totalInstances) << c.block;
        EXPECT_EQ(info.counterCount, c.info.counterCount) << c.block;
        EXPECT_EQ(info.normalCounters, c.info.normalCounters) << c.block;
        EXPECT_EQ(info.streamWidth, c.info.streamWidth) << c.block;
        EXPECT_EQ(info.maxEvent, c.info.maxEvent) << c.block;
        EXPECT_EQ(info.sampleBytes, c.info.sampleBytes) << c.block;
        // Checking the last counter also covers the length of the register list. A case may only
        // name a block that has counters, because with a count of 0 the unsigned index would wrap.
        const Table::Counter& last = table->BlockAt(c.block).counters[info.counterCount - 1];
        EXPECT_EQ(last.select, c.lastCounter.select) << c.block;
        EXPECT_EQ(last.secondSelect, c.lastCounter.secondSelect) << c.block;
        EXPECT_EQ(last.resultLow, c.lastCounter.resultLow) << c.block;
        EXPECT_EQ(last.resultHigh, c.lastCounter.resultHigh) << c.block;
    }
    HwlPerfChipWords later = FirstChip();
    later.family = 120;
    later.firstChip = false;
    later.laterChip = true;
    UniquePtr<Table> table;
    ASSERT_EQ(Table::Create(later, table), 0u);
    // BlockAt shows the stored geometry even for blocks without registers: block 12 has a width of
    // 16 here, yet GetBlockInfo must report 0 for it below.
    EXPECT_EQ(table->BlockAt(12).streamWidth, 16u);
    EXPECT_EQ(table->BlockAt(12).streamSlots, 4u);
    EXPECT_EQ(table->BlockAt(17).streamWidth, 8u);
    EXPECT_EQ(table->BlockAt(13).streamWidth, 16u);
    Table::BlockInfo info;
    // Valid indices run from 0 to 27, so 28 is the first one refused.
    EXPECT_EQ(table->GetBlockInfo(28, info), Table::kBadBlock);
    // The blocks without registers, streaming ones among them, answer that they have no counters.
    for (uint32_t block : {0u, 5u, 12u, 17u, 27u}) {
        // The 99s make sure that GetBlockInfo really writes the zeros, rather than leaving old
        // values in place.
        info.counterCount = info.normalCounters = info.streamWidth = info.maxEvent = 99;
        ASSERT_EQ(table->GetBlockInfo(block, info), 0u) << block;
        EXPECT_EQ(info.counterCount, 0u) << block;
        EXPECT_EQ(info.normalCounters, 0u) << block;
        EXPECT_EQ(info.streamWidth, 0u) << block;
        EXPECT_EQ(info.maxEvent, 0u) << block;
    }
}

// The value holds the instance from bit 0, the array from bit 8 and the engine from bit 16, with a
// broadcast bit for each at 30, 29 and 31. Engine 1, all arrays, instance 2 gives 0x20000000 |
// 0x10000 | 2 = 0x20010002.
TEST(PerfBlockTableTest, InstanceSelectionBroadcastsWhatIsNotNamed) {
    EXPECT_EQ(Table::InstanceSelectValue(Table::kAll, Table::kAll, Table::kAll), 0xE0000000u);
    EXPECT_EQ(Table::InstanceSelectValue(1, Table::kAll, 2), 0x20010002u);
    EXPECT_EQ(Table::InstanceSelectValue(3, 1, Table::kAll), 0x40030100u);
}

// A suite of its own, since googletest does not allow TEST and TEST_F to share one suite name.
class PerfBlockDeviceTest : public test::HwlDeviceTest {};

// The chips of family 130 have no counters that the driver reaches.
TEST_F(PerfBlockDeviceTest, TheLatestChipsHaveNoTable) {
    OpenHwl(sim::kAdapterModels[0]);
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    ASSERT_TRUE(device.ChipSettings().IsGen130());
    UniquePtr<Table> table;
    // Words taken from the settings give kNotSupported, whereas the hand-written family 130 above
    // gives kUnknownFamily.
    EXPECT_EQ(Table::Create(HwlPerfChipWords::FromSettings(device.ChipSettings(), 120), table), Table::kNotSupported);
}

TEST_F(PerfBlockDeviceTest, SelectInstanceWritesTheDevicesSelectRegister) {
    OpenHwl(sim::kAdapterModels[2]);
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    UniquePtr<Table> table;
    ASSERT_EQ(Table::Create(HwlPerfChipWords::FromSettings(device.ChipSettings(), 120), table), 0u);
    const uint32_t selectRegister = device.Registers().graphicsIndex;
    table->SelectInstance(device.Primary(), selectRegister, 1, Table::kAll, 2);
    // The register is read back only after the work has been flushed and the device is idle;
    // before that the write may not have landed.
    device.FlushAndWaitIdle();
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    // The same arguments give the same value in the InstanceSelectValue test, so this checks that
    // the value reaches the register unchanged.
    EXPECT_EQ(Register(selectRegister), 0x20010002u);
}

// The device's experiment port builds the table from the chip: blocks 4 and 5 count the render back ends, spread
// over the engines and arrays, and only the family-120 chips have streaming geometry.
TEST_F(PerfBlockDeviceTest, ThePortBuildsTheTableFromTheChip) {
    struct Case {
        sim::AdapterModel model;
        uint32_t perArray;  // Back ends / (engines x arrays).
        uint32_t block5Instances;
        uint32_t block4StreamWidth;
        uint32_t block5StreamSlots;
    };
    // F110R1: 8 back ends over 2 x 2; F120R40: 16 over 4 x 1, without block 5.
    for (const Case& c : {Case{sim::kAdapterModels[5], 2, 8, 0, 0}, Case{sim::kAdapterModels[3], 4, 0, 4, 2}}) {
        SCOPED_TRACE(std::string(c.model.name));
        OpenHwl(c.model);
        HwlDevice& device = HardwareOf(CreateDevice(kOk));
        HwlPerfExperimentPort port(device);
        HwlPerfExperiment* experiment = nullptr;
        ASSERT_EQ(port.CreateSample(experiment), 0u);
        ASSERT_NE(experiment, nullptr);
        // The table is fetched once CreateSample has succeeded, and anew in each pass because the
        // port belongs to that pass.
        const Table& table = *port.BlockTable();
        const HwlChipSettings& s = device.ChipSettings();
        EXPECT_EQ(table.BlockAt(4).instances, c.perArray);
        Table::BlockInfo info;
        ASSERT_EQ(table.GetBlockInfo(4, info), 0u);
        // 2 x 2 x 2 = 8 for F110R1 and 4 x 1 x 4 = 16 for F120R40.
        EXPECT_EQ(info.totalInstances, s.engineCount * s.arraysPerEngine * c.perArray);
        EXPECT_EQ(info.streamWidth, c.block4StreamWidth);
        // The product is 0 on F120R40, although block 5 keeps 2 stream slots there, so slots alone
        // don't show that a block is present.
        EXPECT_EQ(table.BlockAt(5).engines * table.BlockAt(5).arrays * table.BlockAt(5).instances, c.block5Instances);
        EXPECT_EQ(table.BlockAt(5).streamSlots, c.block5StreamSlots);
        // A nonzero block 4 width serves as the mark of the streaming chip.
        EXPECT_EQ(table.BlockAt(12).streamSlots, c.block4StreamWidth ? 4u : 0u);
        // A second sample shares the experiment; it goes with the last one.
        HwlPerfExperiment* again = nullptr;
        ASSERT_EQ(port.CreateSample(again), 0u);
        EXPECT_EQ(again, experiment);
        // Two samples were created, so it takes two releases to bring the use count to 0.
        port.ReleaseSample();
        port.ReleaseSample();
        EXPECT_EQ(port.UseCount(), 0u);
    }
}

TEST_F(PerfBlockDeviceTest, ThePortRefusesChipsWithoutCounters) {
    OpenHwl(sim::kAdapterModels[0]);
    HwlPerfExperimentPort port(HardwareOf(CreateDevice(kOk)));
    HwlPerfExperiment* experiment = nullptr;
    // The port passes on the code that Create gives for this chip, and no experiment is handed
    // out.
    EXPECT_EQ(port.CreateSample(experiment), Table::kNotSupported);
    EXPECT_EQ(experiment, nullptr);
}

}  // namespace
}  // namespace yub

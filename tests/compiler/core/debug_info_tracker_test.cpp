/*
 * Checks how the debug info tracker files records under an id and then copies, splits, drops and
 * places them. The fixture gives an id one record for each of four channels and can later empty it
 * into a plain list, so a test compares both the channels and their order. The tracker shares the
 * arena of the host compiler.
 */
#include "compiler/core/debug_info_tracker.h"

#include <gtest/gtest.h>

#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

using Kind = ScDebugRecord::Kind;

class DebugInfoTrackerTest : public testing::Test {
protected:
    void RecordChannels(int32_t id) {
        for (int32_t channel = 0; channel < 4; ++channel) {
            tracker.Record(id, 7, channel, 40);
        }
    }

    // Empties the id.
    std::vector<int32_t> TakeChannels(int32_t id) {
        std::vector<int32_t> channels;
        // The loop ends because each pass drops the channel it has just read. Channel 3, for
        // example, becomes the mask 0b1000.
        while (const ScDebugRecord* record = tracker.FindFirst(id)) {
            channels.push_back(record->channel);
            tracker.DropChannels(id, 1u << record->channel);
        }
        return channels;
    }

    // The members initialise in this order: the tracker needs the arena, and the arena belongs to
    // the host.
    test::TestCompiler host;
    Arena& arena = host.compiler.GetIrArena();
    ScDebugInfoTracker tracker{arena, true};
};

TEST_F(DebugInfoTrackerTest, CopiesArriveLastFirst) {
    RecordChannels(1);
    EXPECT_TRUE(tracker.CopyRecords(1, 2, false));
    // The mask names channels 0 and 3, so id 1 keeps 1 and 2, while the copy made earlier keeps
    // all four.
    EXPECT_TRUE(tracker.DropChannels(1, 0b1001));
    EXPECT_EQ(TakeChannels(1), (std::vector{1, 2}));
    EXPECT_EQ(TakeChannels(2), (std::vector{3, 2, 1, 0}));
    // TakeChannels has emptied id 1, and a copy from an id without records reports false.
    EXPECT_FALSE(tracker.CopyRecords(1, 2, false));
}

TEST_F(DebugInfoTrackerTest, ACopyOntoItselfEnds) {
    RecordChannels(1);
    tracker.CopyRecords(1, 1, false);
    tracker.CopyRecordsFrom(tracker, 1, 1, 2);
    // Four records become eight, and the limit of 2 on the second copy makes ten.
    EXPECT_EQ(tracker.EraseRecords(1), 10u);
    RecordChannels(1);
    // Passing true empties the source id, even where it is also the target.
    tracker.CopyRecords(1, 1, true);
    EXPECT_FALSE(tracker.HasRecords(1));
}

TEST_F(DebugInfoTrackerTest, OnlyWideValuesHaveParts) {
    RecordChannels(1);
    tracker.Record(1, {.kind = Kind::Word});
    EXPECT_FALSE(tracker.SplitRecords(1, 2, 3));
    EXPECT_FALSE(tracker.CopyPartRecords(1, 2, 1));

    tracker.Record(1, {.kind = Kind::TwoWords});
    // One wide record is enough for a split, which then empties id 1 of its narrow records too.
    EXPECT_TRUE(tracker.SplitRecords(1, 2, 3));
    EXPECT_FALSE(tracker.HasRecords(1));
    EXPECT_EQ(*tracker.FindFirst(3), (ScDebugRecord{.kind = Kind::TwoWords, .part = 1}));
}

TEST_F(DebugInfoTrackerTest, LocationsCountRegistersAndParts) {
    tracker.Record(1, {.kind = Kind::FourWords, .ilPosition = 8});
    RecordChannels(2);
    EXPECT_TRUE(tracker.RecordLocations(2, {.registerNumber = 20}, 2));
    EXPECT_TRUE(tracker.RecordLocations(1, {.registerNumber = 10}, 2));
    EXPECT_FALSE(tracker.RecordLocations(3, {}, 1));

    std::vector<std::pair<int32_t, uint32_t>> partsAndRegisters;
    for (const ScDebugLocationNode* entry : tracker.Locations()) {
        partsAndRegisters.emplace_back(entry->record.part, entry->location.registerNumber);
    }
    // Id 1 comes first although its registers were recorded second. Its wide value advances one
    // part per register, while the four channel records of id 2 yield a single entry per register,
    // with part 0.
    EXPECT_EQ(partsAndRegisters, (decltype(partsAndRegisters){{0, 10}, {1, 11}, {0, 20}, {0, 21}}));
}

TEST_F(DebugInfoTrackerTest, ADisabledTrackerTakesNothing) {
    RecordChannels(1);
    ScDebugInfoTracker disabled(arena, false);
    EXPECT_FALSE(disabled.Record(1, 0, 0, 0));
    // The source does hold records, so the refusal comes from the disabled target.
    EXPECT_FALSE(disabled.CopyRecordsFrom(tracker, 1, 1));
    EXPECT_FALSE(disabled.HasRecords(1));
}

}  // namespace
}  // namespace yub::sc

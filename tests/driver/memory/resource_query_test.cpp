/*
 * Checks the packets that the resource queries send to the kernel-mode driver and the results
 * their callers get back. The fixture records sent packets in escapes, and the tests pick 32-bit
 * words out of them by index, while budgetMiB and escapeResult steer the answers. Resources come
 * from AddResource, which puts raw pointers in queue and leaves ownership with the test class.
 * Several tests finish by making the escape fail, to show what must then stay untouched.
 */
#include <string>
#include <vector>

#include "driver/memory/resource_queries.h"
#include "tests/driver/memory/kernel_fixture.h"

namespace yub::test {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr GpuCreateDesc kBuffer{.size = kMiB / 8, .segments = {Segment::SystemUncached}};

class ResourceQueryTest : public KernelMemoryFixture {
protected:
    // Appends a resource backed by one new buffer, or by two if paired. The reference points into
    // the queue, so tests that need the resource later copy it; the copied pointers stay good
    // because buffers_ owns the objects.
    ResourceMemory& AddResource(bool paired = false) {
        buffers_.push_back(CreateObjectByType(Manager(), kBuffer));
        EXPECT_TRUE(buffers_.back());
        ResourceMemory resource{buffers_.back().get()};
        if (paired) {
            buffers_.push_back(CreateObjectByType(Manager(), kBuffer));
            resource.paired = buffers_.back().get();
        }
        EXPECT_TRUE(queue.Append(std::move(resource)));
        return queue.Back();
    }
    // Reads the word at byte 4 * index of the newest packet, so any later escape changes what it
    // sees. The packet must be long enough: one of 264 bytes ends with word 65.
    uint32_t Word(size_t index) const {
        uint32_t word;
        std::memcpy(&word, escapes.back().data() + 4 * index, sizeof word);
        return word;
    }

    RingQueue<ResourceMemory> queue;

private:
    // Popping the queue frees nothing here, so buffers of earlier cases live until the fixture is
    // destroyed.
    std::vector<GpuMemoryPtr> buffers_;
};

// Each buffer is an eighth of a MiB; 4 KiB always comes on top.
TEST_F(ResourceQueryTest, TheBudgetHoldsTheResourcesAndTheirPairsRoundedUpToWholeMiB) {
    struct Case {
        uint32_t plain;
        uint32_t paired;
        uint32_t budgetMiB;
        HResult expected;
    };
    // 8 plain buffers are exactly 1 MiB, and the extra 4 KiB lifts the need to 2. 7 buffers come
    // to 900 KiB and fit in 1. A paired resource counts as two buffers, so 3 plain and 2 paired
    // make 7 and pass, while 4 and 4 make 12 and fail. An empty queue still needs 1 MiB.
    for (const Case& c : {Case{0, 0, 1, kOk}, Case{0, 0, 0, kFail}, Case{1, 0, 1, kOk}, Case{8, 0, 1, kFail},
                          Case{8, 0, 2, kOk}, Case{4, 4, 1, kFail}, Case{3, 2, 1, kOk}, Case{7, 0, 1, kOk}}) {
        SCOPED_TRACE(testing::Message() << c.plain << " plain, " << c.paired << " paired, " << c.budgetMiB << " MiB");
        while (!queue.Empty()) {
            queue.Pop();
        }
        for (uint32_t i = 0; i < c.plain + c.paired; ++i) {
            AddResource(i >= c.plain);
        }
        GpuMemoryObject* first = queue.Empty() ? nullptr : queue.Front().memory;
        budgetMiB = c.budgetMiB;
        EXPECT_EQ(CheckResourceBudget(*this, queue), c.expected);
        EXPECT_EQ(escapes.back().size(), 264u);
        EXPECT_EQ(Word(34), 2u);
        EXPECT_EQ(queue.Count(), c.plain + c.paired);
        EXPECT_EQ(queue.Empty() ? nullptr : queue.Front().memory, first) << "the queue lost its order";
    }
    // The queue still holds the 7 buffers of the last case, which 100 MiB would cover, so the
    // failure comes from the escape alone.
    budgetMiB = 100;
    escapeResult = kFail;
    EXPECT_EQ(CheckResourceBudget(*this, queue), kFail) << "an unanswered budget counts as none";
}

TEST_F(ResourceQueryTest, APlacementByValueIsTranslatedOnlyOnSuccessAndItsSecondHalfOnlyWhenAsked) {
    // The first half is sent as two words, the low 0x56789ABC at 35 and the high 0x1234 at 36. The
    // 77 must survive because the flag is false.
    PlacementValue value{0x1234'5678'9ABC, 77};
    ASSERT_EQ(QueryPlacement(*this, false, value), kOk);
    EXPECT_EQ(value.first, 0x1234'5678'9ABC + kPlacementShift);
    EXPECT_EQ(value.second, 77u);
    EXPECT_EQ(escapes.back().size(), 288u);
    EXPECT_EQ(Word(34), 1u);
    EXPECT_EQ(Word(35), 0x5678'9ABCu);
    EXPECT_EQ(Word(36), 0x1234u);
    EXPECT_EQ(Word(49), 88u);
    for (size_t word = 51; word <= 65; ++word) {
        EXPECT_EQ(Word(word), 0xBAADF00Du) << word;
    }

    value = {5, 0};
    ASSERT_EQ(QueryPlacement(*this, true, value), kOk);
    EXPECT_EQ(value.first, 5 + kPlacementShift);
    EXPECT_EQ(value.second, 6 + kPlacementShift);

    escapeResult = kFail;
    value = {5, 9};
    EXPECT_EQ(QueryPlacement(*this, true, value), kFail);
    EXPECT_EQ(value.first, 5u);
    EXPECT_EQ(value.second, 9u);
}

TEST_F(ResourceQueryTest, APlacementByResourceNamesItsAllocationAndSize) {
    const ResourceMemory resource = AddResource();
    std::array<uint32_t, 4> placement{};
    ASSERT_EQ(QueryResourcePlacement(*this, *resource.memory, placement), kOk);
    EXPECT_EQ(escapes.back().size(), 288u);
    // Word 34 separates the two forms of this packet: 0 for a resource, 1 for a value. Word 35
    // then carries the allocation handle instead of the low half of a value.
    EXPECT_EQ(Word(34), 0u);
    EXPECT_EQ(Word(35), resource.memory->GetAllocationHandle());
    EXPECT_EQ(Word(51), 0u);
    EXPECT_EQ(Word(66), kBuffer.size);
    EXPECT_EQ(placement, (std::array<uint32_t, 4>{resource.memory->GetAllocationHandle(), 0, kBuffer.size, 0}));

    escapeResult = kFail;
    placement = {1, 2, 3, 4};
    EXPECT_EQ(QueryResourcePlacement(*this, *resource.memory, placement), kFail);
    EXPECT_EQ(placement, (std::array<uint32_t, 4>{1, 2, 3, 4}));
}

// The kernel-mode driver is asked only once the GPU has copied from every memory object of the queue.
TEST_F(ResourceQueryTest, PlacementsByResourceFollowTheCopiesOfTheirMemory) {
    // Logs the calls in order and notes how many packets had been sent when the wait came. With
    // refuses set, a copy is still logged but reports failure.
    struct Copier final : PlacementCopier {
        void FlushMain(uint32_t reason) override { events.push_back("flush " + std::to_string(reason)); }
        bool Copy(GpuMemoryObject& source, GpuMemoryObject& destination) override {
            EXPECT_EQ(destination.GetSize(), 4096u);
            events.push_back("copy " + std::to_string(source.GetAllocationHandle()));
            return !refuses;
        }
        void WaitMainIdle() override {
            events.push_back("wait");
            escapesAtWait = escapes.size();
        }
        explicit Copier(const std::vector<std::vector<std::byte>>& escapes) : escapes(escapes) {}

        // Held by reference so that the wait sees the current packet count; the vector must
        // outlive the copier.
        const std::vector<std::vector<std::byte>>& escapes;
        std::vector<std::string> events;
        size_t escapesAtWait = 0;
        bool refuses = false;
    } copier{escapes};
    const ResourceMemory plain = AddResource();
    const ResourceMemory paired = AddResource(true);
    // Taken after the three buffers exist and before the query, so a surplus after FlushAll can
    // only be something the query allocated.
    const size_t live = kernel.LiveAllocations();
    std::array<uint32_t, 4> first{}, second{};
    const std::array<std::span<uint32_t, 4>, 2> placements{first, second};
    ASSERT_EQ(QueryResourcePlacements(Manager(), queue, placements, copier), kOk);
    auto handle = [](const GpuMemoryObject* memory) { return std::to_string(memory->GetAllocationHandle()); };
    EXPECT_EQ(copier.events,
              (std::vector<std::string>{"flush 25", "copy " + handle(plain.memory), "copy " + handle(paired.memory),
                                        "copy " + handle(paired.paired), "flush 18", "wait"}));
    // Two packets for three copies: a paired resource has both its buffers copied but is placed
    // once.
    EXPECT_EQ(escapes.size(), copier.escapesAtWait + 2);
    EXPECT_EQ(first[0], plain.memory->GetAllocationHandle());
    EXPECT_EQ(second[0], paired.paired->GetAllocationHandle()) << "a paired resource is placed by its pair";
    EXPECT_EQ(queue.Front().memory, plain.memory);
    Manager().FlushAll();
    EXPECT_EQ(kernel.LiveAllocations(), live) << "the copies' destination outlived the query";

    copier.refuses = true;
    const size_t sent = escapes.size();
    EXPECT_EQ(QueryResourcePlacements(Manager(), queue, placements, copier), kFail);
    EXPECT_EQ(escapes.size(), sent) << "placed without the copies";
}

TEST_F(ResourceQueryTest, ASingleResourceQueryNamesItsAllocation) {
    const ResourceMemory resource = AddResource();
    ASSERT_EQ(QueryResource(*this, *resource.memory), kOk);
    EXPECT_EQ(escapes.back().size(), 328u);
    // Word 32 grows with the record count in word 34: 64 * (1 + 1) = 128 here, 64 * (3 + 1) = 256
    // for three records. The single record fills words 49 to 64, which puts the closing words at
    // 65 and 66.
    EXPECT_EQ(Word(32), 128u);
    EXPECT_EQ(Word(34), 1u);
    EXPECT_EQ(Word(49), resource.memory->GetAllocationHandle());
    EXPECT_EQ(Word(65), 64u);
    EXPECT_EQ(Word(66), 64u);
}

// The packet grows by one record for each resource past the first, and the closing words follow the last record.
TEST_F(ResourceQueryTest, AListQueryHoldsARecordForEachResourceAndPlacesTheirMemory) {
    std::vector<ResourceQueryEntry> entries(3);
    for (uint32_t i = 0; i < entries.size(); ++i) {
        AddResource();
        entries[i].tag = 10 + i;
        entries[i].first = {100 + i, 0};
        entries[i].second = {200 + i, 1};
    }
    // The pass without second placements runs first, while the buffers have none yet, so a zero in
    // Placement(1) is what it must leave.
    for (bool hasSecondPlacement : {false, true}) {
        SCOPED_TRACE(hasSecondPlacement);
        ASSERT_EQ(QueryResources(*this, hasSecondPlacement, entries, queue), kOk);
        const auto lists = EscapesOf<ddi::ResourceQueryHead>(ddi::EscapeCode::ResourceQuery);
        ASSERT_FALSE(lists.empty());
        // Two more packets per entry follow the list in either pass, so with 3 entries it is the
        // seventh from the end. Word would read the newest packet, hence the copy and the local
        // reader.
        const std::vector<std::byte> list = escapes[escapes.size() - 1 - 2 * entries.size()];
        ASSERT_EQ(list.size(), 328u + 2 * 64);
        auto word = [&](size_t index) {
            uint32_t value;
            std::memcpy(&value, list.data() + 4 * index, sizeof value);
            return value;
        };
        EXPECT_EQ(word(32), 4u * 64);
        EXPECT_EQ(word(33), 4u * 64);
        EXPECT_EQ(word(34), 3u);
        for (uint32_t i = 0; i < entries.size(); ++i) {
            // A record is 16 words, so the three start at 49, 65 and 81 and the closing words at
            // 97. Entry i must describe queue[i]; the tags and placements differ per entry to
            // expose a mix-up.
            const size_t record = 49 + 16 * i;
            EXPECT_EQ(word(record), queue[i].memory->GetAllocationHandle());
            EXPECT_EQ(word(record + 1), 10 + i);
            EXPECT_EQ(word(record + 2), 0u);
            EXPECT_EQ(word(record + 3), 100 + i);
            EXPECT_EQ(word(record + 5), 200 + i);
            EXPECT_EQ(word(record + 6), 1u);
            EXPECT_EQ(queue[i].memory->Placement(0), 100 + i + kPlacementShift);
            EXPECT_EQ(queue[i].memory->Placement(1),
                      hasSecondPlacement ? (uint64_t{1} << 32) + 200 + i + kPlacementShift : 0);
        }
        EXPECT_EQ(word(49 + 48), 64u) << "the closing words do not follow the last record";
        EXPECT_EQ(word(49 + 48 + 1), 64u);
    }

    // Nothing is placed after a list that the kernel-mode driver refused.
    AddResource();
    // Entries and resources are both four now, so the refusal comes from the escape and not from a
    // count mismatch.
    entries.push_back({.tag = 1, .first = {1, 0}});
    escapeResult = kFail;
    const size_t sent = escapes.size();
    EXPECT_EQ(QueryResources(*this, true, entries, queue), kFail);
    EXPECT_EQ(escapes.size(), sent + 1);
    EXPECT_EQ(queue.Back().memory->Placement(0), 0u);
    escapeResult = kOk;
    // Leaves three entries against four resources, with the escape working again.
    entries.pop_back();
    EXPECT_EQ(QueryResources(*this, true, entries, queue), kInvalidArg) << "entries and resources disagree";
}

}  // namespace
}  // namespace yub::test

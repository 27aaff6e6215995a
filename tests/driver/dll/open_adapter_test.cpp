/*
 * Opens the driver against a simulated runtime and kernel and checks what the opening hands back:
 * the function tables, the capability answers, and the error for a refused callback, an unknown
 * GPU or a lack of memory. Each test makes its own RuntimeAdapter, may change the simulated GPUs
 * or arm a fault first, and then calls Open, on which the tables and the capability queries
 * depend. The fixture compares the live heap blocks before and after, so a leak fails the test
 * that caused it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "platform/registry_control.h"
#include "sim/runtime/runtime.h"
#include "tests/support/allocation_failures.h"

namespace yub {
namespace {

using platform::TakeHeapCensus;

class OpenAdapter : public testing::Test {
protected:
    OpenAdapter() { platform::ClearRegistry(); }
    // The test body's adapter is gone by now but runtime_ still stands, as members are destroyed
    // after this body, so both counts are taken with the runtime alive.
    ~OpenAdapter() override { EXPECT_EQ(TakeHeapCensus().liveBlocks, blocksBefore_); }

    HResult Open(sim::RuntimeAdapter& adapter) const { return adapter.Open(runtime_.OpenAdapterEntry()); }

    template <typename Caps>
    static Caps Ask(const sim::RuntimeAdapter& adapter, const void* input = nullptr) {
        Caps caps{};
        EXPECT_EQ(adapter.GetCaps(caps, input), kOk);
        return caps;
    }

    template <typename Table>
    static size_t CountEntries(const Table& table) {
        // bit_cast compiles only if the sizes match, so a table that is not a whole number of
        // pointers is refused at compile time.
        const auto slots = std::bit_cast<std::array<void*, sizeof table / sizeof(void*)>>(table);
        return slots.size() - std::ranges::count(slots, nullptr);
    }

private:
    sim::Runtime runtime_;
    // Declared after runtime_, so that the blocks the runtime allocates when it is made are
    // already in the count.
    size_t blocksBefore_ = TakeHeapCensus().liveBlocks;
};

class EachAdapter : public OpenAdapter, public testing::WithParamInterface<sim::AdapterModel> {};

INSTANTIATE_TEST_SUITE_P(, EachAdapter, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EachAdapter, FillsTheTablesAndTellsItsCapabilities) {
    sim::RuntimeAdapter adapter(GetParam());
    ASSERT_EQ(Open(adapter), kOk);

    const sim::DriverTables& tables = adapter.Tables();
    EXPECT_EQ(CountEntries(tables.adapter), 8u);
    EXPECT_EQ(CountEntries(tables.device), 89u);
    EXPECT_EQ(CountEntries(tables.commandLists), 2 * 51u);
    EXPECT_EQ(CountEntries(tables.queue), 7u);
    EXPECT_EQ(CountEntries(tables.presentation), 11u);

    const bool oldest = GetParam().family == 110;
    EXPECT_EQ(Ask<ddi::PipelineLevelCaps>(adapter).level, oldest ? 11u : 12u);
    EXPECT_EQ(Ask<ddi::OptionCaps>(adapter).tiledResourcesTier, oldest ? 1u : 2u);
    EXPECT_EQ(Ask<ddi::ShaderCaps>(adapter).minPrecision, GetParam().family == 130 ? 2u : 0u);
    EXPECT_EQ(Ask<ddi::VirtualAddressCaps>(adapter).addressBits, sim::kGpuAddressBits);

    const uint32_t swizzles = Ask<ddi::LayoutCaps>(adapter).swizzleCount;
    ASSERT_GT(swizzles, 0u);
    // Every address bit of an equation has a first coordinate bit, and only those bits have any.
    using Pattern = ddi::SwizzlePattern;
    for (uint32_t index = 0; index < swizzles; ++index) {
        const Pattern pattern = Ask<Pattern>(adapter, &index);
        // The first zero in the first row ends the equation: with terms in places 0 to 15 and a
        // zero at 16, bits is 16.
        const size_t bits = std::ranges::find(pattern.terms[0], 0) - pattern.terms[0].begin();
        EXPECT_GT(bits, 0u);
        EXPECT_LE(bits, 20u);
        for (const auto& term : pattern.terms) {
            for (size_t bit = 0; bit < term.size(); ++bit) {
                if (bit >= bits) {
                    EXPECT_EQ(term[bit], 0) << index << " " << bit;
                } else if (term[bit] != 0) {
                    EXPECT_NE(Pattern::kCoordinate.Get(term[bit]), ddi::SwizzleCoordinate::None) << index;
                }
            }
        }
    }
    ddi::SwizzlePattern beyond;
    EXPECT_EQ(adapter.GetCaps(beyond, &swizzles), kInvalidArg);
}

TEST_P(EachAdapter, FailsCleanlyWithoutMemory) {
    test::ExpectCleanAllocationFailures([&] {
        sim::RuntimeAdapter adapter(GetParam());
        return Succeeded(Open(adapter));
    });
}

TEST_F(OpenAdapter, PassesOnEachRefusedQuery) {
    sim::RuntimeAdapter adapter;
    uint64_t nth = 0;
    // The increment also runs after the attempt that succeeds: refusals at 0 to 5 fail the
    // opening, 6 meets no refusal, and nth ends at 7. An opening thus makes six calls that can be
    // refused.
    for (HResult result = kFail; Failed(result); ++nth) {
        adapter.Faults().FailNth(nth);
        result = Open(adapter);
        ASSERT_EQ(result, adapter.Faults().Refused() ? sim::CallbackFaults::kRefused : kOk);
    }
    EXPECT_EQ(nth, 7u);
}

TEST_F(OpenAdapter, RefusesWhatItDoesNotKnow) {
    using Gpus = std::vector<sim::GpuRecords>;
    void (*const changes[])(Gpus&) = {
        [](Gpus& gpus) { gpus[0].info.familyCode = 9; },
        [](Gpus& gpus) { gpus[0].caps.family = 140; },
        [](Gpus& gpus) { gpus[0].caps.revision = 45; },
        [](Gpus& gpus) { gpus[0].caps.configuration.tileConfig = ~0u; },
        [](Gpus& gpus) { gpus.emplace_back(gpus[0]).caps.revision = 45; },
        [](Gpus& gpus) { gpus.resize(5, gpus[0]); },
    };
    for (auto& change : changes) {
        // A new adapter for each change, so that the changes do not add up.
        sim::RuntimeAdapter adapter;
        change(adapter.Kernel().Gpus());
        EXPECT_EQ(Open(adapter), kFail) << "change " << &change - changes;
    }
}

TEST_F(OpenAdapter, OffersWhatAllItsGpusCanDo) {
    sim::RuntimeAdapter adapter;
    // The added GPU of family 110 sets the limit: the answers are level 11 and minimum precision
    // 0, the same as for an adapter of that family alone.
    adapter.Kernel().Gpus().push_back(sim::DescribeGpu({"", 110, 1, 8, 2, 8, 8}, 1));
    ASSERT_EQ(Open(adapter), kOk);
    EXPECT_EQ(Ask<ddi::PipelineLevelCaps>(adapter).level, 11u);
    EXPECT_EQ(Ask<ddi::ShaderCaps>(adapter).minPrecision, 0u);
}

TEST_F(OpenAdapter, AnswersCapabilityQueriesWordForWord) {
    sim::RuntimeAdapter adapter;
    ASSERT_EQ(Open(adapter), kOk);
    // The key is 3 * 128 + 5 = 389, and the answer expected for it is 256 + 5 and 256 + 3, the low
    // part first.
    const uint32_t key = 3 << 7 | 5, firstSet[2] = {}, secondSet[2] = {0, 1};
    const struct {
        uint32_t type;
        const void* input;
        HResult result;
        std::vector<uint32_t> words;
    } cases[] = {
        {1000, &key, kOk, {261, 259}},
        {1002, nullptr, kOk, {0, 1, 0}},
        {1003, firstSet, kOk, {0x01000008, 0x00400040, 0x0100FFFF, 0x00800080, 1}},
        {1003, secondSet, kFail, {}},
        {1004, nullptr, kOk, {2, 1, 1, 1, 0}},
        {1005, nullptr, kOk, {0}},
        {1006, nullptr, kOk, {3, 0, 2, 0, 1, 1, 2}},
        {1006, nullptr, kUnexpected, {~0u}},
        {999, nullptr, kNotImpl, {}},
        {1008, nullptr, kNotImpl, {}},
    };
    for (const auto& [type, input, result, words] : cases) {
        // Filled with ones so that words the driver leaves alone show. The second query of type
        // 1006 offers 4 bytes where the full answer takes 28, and its one word has to stay ~0.
        std::vector<uint32_t> output(words.size(), ~0u);
        const ddi::CapsQuery query = {ddi::CapsType{type}, input, output.data(),
                                      static_cast<uint32_t>(4 * words.size())};
        EXPECT_EQ(adapter.Tables().adapter.getCaps(adapter.Handle(), &query), result) << type;
        EXPECT_EQ(output, words) << type;
    }
}

TEST_F(OpenAdapter, WritesNoTableThatDoesNotFit) {
    sim::RuntimeAdapter adapter;
    ASSERT_EQ(Open(adapter), kOk);
    ddi::DeviceTable table{};
    auto fill = [&](uint32_t kind, size_t slots) {
        return adapter.Tables().adapter.fillTable(adapter.Handle(), ddi::TableKind{kind}, &table, slots * sizeof(void*),
                                                  {}, {});
    };
    // 88, 50 and 6 slots are each one short of the 89, 51 and 7 entries counted in the test of the
    // tables.
    for (HResult result : {fill(0, 88), fill(1, 50), fill(2, 6), fill(3, 20)}) {
        EXPECT_EQ(result, kInvalidArg);
    }
    EXPECT_EQ(fill(4, 89), kFail);
    EXPECT_EQ(CountEntries(table), 0u);
}

}  // namespace
}  // namespace yub

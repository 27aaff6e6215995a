#include <utility>
#include <vector>

#include "compiler/ir/uav_decl_table.h"
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

using UavDeclTableTest = SsaTest;

constexpr uint32_t kIndexedBase = 1024;

// A step on the records: a write through At, a resize, or a write through [] to a record that exists.
struct Step {
    enum class Kind { At, Resize, Index } kind;
    uint32_t number;
};

// The table answers as one vector that grows on access answers, given the same steps, and its walk visits every
// record that is not empty, in order, and none of the empty ones between the declared views and the others.
TEST_F(UavDeclTableTest, AnswersAsOneVectorThatGrowsOnAccess) {
    using enum Step::Kind;
    const std::vector<std::vector<Step>> cases = {
        {{At, 3}},
        {{At, kIndexedBase}},
        {{At, kIndexedBase + 2}, {At, 5}},
        {{At, 5}, {At, kIndexedBase + 1}, {Index, 700}, {Index, 2}},
        {{At, kIndexedBase}, {Resize, 10}, {At, 12}},
        {{At, 9}, {Resize, kIndexedBase + 3}, {Index, kIndexedBase + 2}, {Resize, kIndexedBase + 1}},
        {{Resize, 0}, {At, kIndexedBase - 1}, {At, kIndexedBase}},
    };
    Arena& arena = compiler->GetIrArena();
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(n);
        UavDeclTable table(arena, kIndexedBase);
        ArenaVector<ResourceDecl> model(arena);
        uint32_t stamp = 0;
        for (const Step& step : cases[n]) {
            ++stamp;
            switch (step.kind) {
            case At:
                table.At(step.number).strideDwords = stamp;
                model.At(step.number).strideDwords = stamp;
                break;
            case Resize:
                table.Resize(step.number);
                model.Resize(step.number);
                break;
            case Index:
                ASSERT_LT(step.number, model.Size());
                table[step.number].accessMode = stamp;
                model[step.number].accessMode = stamp;
                break;
            }
            ASSERT_EQ(table.Size(), model.Size());
        }
        const UavDeclTable& reader = table;
        for (uint32_t number = 0; number < model.Size() + 2; ++number) {
            EXPECT_EQ(table.ValueAt(number).strideDwords, model.ValueAt(number).strideDwords) << number;
            EXPECT_EQ(table.ValueAt(number).accessMode, model.ValueAt(number).accessMode) << number;
            if (number < model.Size()) {
                EXPECT_EQ(reader[number].strideDwords, model[number].strideDwords) << number;
            }
        }
        std::vector<std::pair<uint32_t, uint32_t>> visited;
        table.ForEach([&](uint32_t number, const ResourceDecl& decl) {
            visited.emplace_back(number, decl.strideDwords + decl.accessMode);
        });
        std::vector<std::pair<uint32_t, uint32_t>> written;
        for (uint32_t number = 0; number < model.Size(); ++number) {
            if (model[number].strideDwords + model[number].accessMode != 0) {
                written.emplace_back(number, model[number].strideDwords + model[number].accessMode);
            }
        }
        std::erase_if(visited, [](const auto& record) { return record.second == 0; });
        EXPECT_EQ(visited, written);
    }
}

// The records between those of the declared views and those of the views chosen at run time are not walked.
TEST_F(UavDeclTableTest, WalksNoneOfTheEmptyRecordsBetween) {
    UavDeclTable table(compiler->GetIrArena(), kIndexedBase);
    table.At(kIndexedBase + 1);
    table.At(2);
    std::vector<uint32_t> visited;
    table.ForEach([&](uint32_t number, const ResourceDecl&) { visited.push_back(number); });
    EXPECT_EQ(visited, (std::vector<uint32_t>{0, 1, 2, kIndexedBase, kIndexedBase + 1}));
    EXPECT_EQ(table.Size(), kIndexedBase + 2);
}

}  // namespace
}  // namespace yub::sc

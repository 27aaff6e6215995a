#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "compiler/ir/structured_blocks.h"
#include "tests/compiler/passes/marked_program.h"

namespace yub::test {
namespace {

using namespace marked_program;

// The innermost IF or loop that holds each block, read from the block list: the translation lists a structure's
// blocks between its header and the footer that closes it (the post-loop footer of a loop), and a footer belongs to
// its structure. A subroutine starts afresh.
std::vector<std::pair<ScBlock*, ScBlock*>> StructureOfTheList(const ScCfg& cfg) {
    struct Open {
        ScBlock* header;
        ScBlock* closer;
    };
    std::vector<Open> open;
    std::vector<std::pair<ScBlock*, ScBlock*>> holders;
    for (ScBlock* block : cfg.Blocks()) {
        if (block->IsSubrEntry()) {
            open.clear();
        }
        while (!open.empty() && open.back().closer == block) {
            open.pop_back();
        }
        ScBlock* holder = open.empty() ? nullptr : open.back().header;
        if (block->IsIfFooter() || block->IsPostLoopFooter()) {
            holder = block->StructureHeader();
        }
        holders.emplace_back(block, holder);
        if (auto* header = block->As<ScIfHeader>(); header && header->footer) {
            open.push_back({header, header->footer});
        } else if (auto* loop = block->As<ScLoopHeader>(); loop && loop->postFooter) {
            open.push_back({loop, loop->postFooter});
        }
    }
    return holders;
}

// The walk up the dominator tree, which skips every structure that has ended, finds the structure that the
// translation put each block in; the end of a loop's body, which one arm of an IF may be the only way to, included.
TEST(Enclosing, TheInnermostIfOrLoopOfEachBlockIsTheOneItWasTranslatedIn) {
    int compared = 0;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        Program program(ControlFlowGenerator(seed).Program(), seed % 2 == 0);
        program.Convert();
        for (auto [block, expected] : StructureOfTheList(program.cfg)) {
            if (!block->reachable) {
                continue;
            }
            ++compared;
            const ScBlock* found = block->EnclosingIfOrLoopHeader();
            EXPECT_EQ(found, expected) << "B" << block->id << " " << block->KindName() << ": found "
                                       << (found ? found->KindName() : "none") << " B" << (found ? found->id : 0);
        }
    }
    EXPECT_GT(compared, 10000);
}

}  // namespace
}  // namespace yub::test

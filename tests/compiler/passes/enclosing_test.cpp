#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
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

// Which blocks every path from the start of its routine to a block runs through, found by taking each block out in
// turn. The edges out of an exit only chain the routines together.
class PathDominance {
public:
    explicit PathDominance(const ScCfg& cfg) {
        for (ScBlock* block : cfg.Blocks()) {
            index_[block] = blocks_.size();
            blocks_.push_back(block);
        }
        const std::vector<bool> all = ReachedWithout(nullptr);
        for (size_t i = 0; i < blocks_.size(); ++i) {
            if (all[i]) {
                reached_.push_back(blocks_[i]);
            }
        }
        dominators_.assign(blocks_.size(), std::vector<bool>(blocks_.size()));
        for (ScBlock* removed : reached_) {
            const std::vector<bool> still = ReachedWithout(removed);
            for (ScBlock* block : reached_) {
                dominators_[index_.at(block)][index_.at(removed)] = block == removed || !still[index_.at(block)];
            }
        }
        // Each block's dominators, the nearest first: the more dominators a block has, the deeper it lies.
        std::unordered_map<const ScBlock*, int64_t> depth;
        for (ScBlock* block : reached_) {
            depth[block] = std::ranges::count(Row(block), true);
        }
        nearestFirst_.resize(blocks_.size());
        for (ScBlock* block : reached_) {
            std::vector<ScBlock*>& chain = nearestFirst_[index_.at(block)];
            for (ScBlock* d : reached_) {
                if (Dominates(d, block)) {
                    chain.push_back(d);
                }
            }
            std::ranges::sort(chain, std::greater{}, [&](ScBlock* d) { return depth.at(d); });
        }
    }

    const std::vector<ScBlock*>& Reached() const { return reached_; }
    bool Dominates(ScBlock* a, ScBlock* b) const { return Row(b)[index_.at(a)]; }

    ScBlock* Nearest(ScBlock* a, ScBlock* b) const {
        for (ScBlock* d : nearestFirst_[index_.at(a)]) {
            if (Dominates(d, b)) {
                return d;
            }
        }
        return nullptr;
    }

private:
    std::vector<bool> ReachedWithout(const ScBlock* removed) const {
        std::vector<bool> seen(blocks_.size());
        std::vector<ScBlock*> work;
        for (ScBlock* block : blocks_) {
            if ((block->IsEntry() || block->IsSubrEntry()) && block != removed) {
                seen[index_.at(block)] = true;
                work.push_back(block);
            }
        }
        while (!work.empty()) {
            ScBlock* block = work.back();
            work.pop_back();
            if (block->IsExit() || block->IsSubrExit()) {
                continue;
            }
            for (ScBlock* succ : block->succs) {
                if (succ && succ != removed && !seen[index_.at(succ)]) {
                    seen[index_.at(succ)] = true;
                    work.push_back(succ);
                }
            }
        }
        return seen;
    }

    const std::vector<bool>& Row(ScBlock* block) const { return dominators_[index_.at(block)]; }

    std::vector<ScBlock*> blocks_;
    std::unordered_map<const ScBlock*, size_t> index_;
    std::vector<ScBlock*> reached_;
    std::vector<std::vector<bool>> dominators_;
    std::vector<std::vector<ScBlock*>> nearestFirst_;
};

// The chain of enclosing blocks that the structural queries walk is the chain of immediate dominators: a block lies
// within another exactly when every path to it runs through the other, two blocks meet at their nearest common
// dominator, and a subroutine marks the blocks that every call runs through.
TEST(Enclosing, TheEnclosingChainIsTheChainOfImmediateDominators) {
    int pairs = 0;
    int marked = 0;
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE(seed);
        Program program(ControlFlowGenerator(seed).Program(), seed % 2 == 0);
        program.Convert();
        const PathDominance paths(program.cfg);
        for (ScBlock* a : paths.Reached()) {
            for (ScBlock* b : paths.Reached()) {
                ++pairs;
                ASSERT_EQ(a->Dominates(b), paths.Dominates(a, b)) << "B" << a->id << " B" << b->id;
                ASSERT_EQ(ScBlock::CommonDominator(a, b), paths.Nearest(a, b)) << "B" << a->id << " B" << b->id;
            }
        }
        for (ScBlock* block : program.cfg.Blocks()) {
            auto* entry = block->As<ScSubrEntryBlock>();
            if (!entry || !entry->subrExit || std::ranges::count(paths.Reached(), entry->subrExit) == 0) {
                continue;
            }
            entry->MarkStructure();
            for (ScBlock* inBody : paths.Reached()) {
                if (paths.Dominates(entry, inBody)) {
                    const bool everyCall = paths.Dominates(inBody, entry->subrExit);
                    EXPECT_EQ(inBody->HasFlag(BlockFlag::DominatesSubrExit), everyCall)
                        << "B" << inBody->id << " " << inBody->KindName();
                    marked += everyCall ? 1 : 0;
                }
            }
        }
    }
    EXPECT_GT(pairs, 500000);
    EXPECT_GT(marked, 50);
}

}  // namespace
}  // namespace yub::test

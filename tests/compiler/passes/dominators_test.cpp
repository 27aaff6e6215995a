/*
 * Checks the dominator trees, post-dominator trees and dominance frontiers of machine blocks and
 * IR blocks, first against a brute-force answer on random graphs and then on small graphs whose
 * answers are written out. In the random tests one list of integer edges feeds both sides: it goes
 * to `BruteForce` as it is and to `AddEdge` through a vector in which index i stands for node i.
 * The tests keep one order of calls: parents are computed first, then the tour is built, then the
 * table that the nearest-common-dominator queries use. IR trees differ from the plain definition
 * in that exits dominate only themselves and each subroutine is a region apart.
 */
#include <gtest/gtest.h>

#include <random>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/passes/dominators/ir_dominators.h"
#include "compiler/passes/dominators/mc_dominators.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using Edges = std::vector<std::pair<int, int>>;

// From node 0 to the last node, with loops, irreducible parts and nodes that are not reached.
Edges RandomGraph(int count, std::mt19937& random) {
    Edges edges;
    for (int from = 0; from + 1 < count; ++from) {
        // One step in five is left out on average, which breaks the chain: later nodes are then
        // reached only by a jump, or not at all.
        if (random() % 5 != 0) {
            edges.emplace_back(from, from + 1);
        }
        while (random() % 5 < 2) {
            // The target lies in 1..count-1, so no edge enters node 0, and `from` stops before the
            // last node, so no edge leaves that one. Both ends can therefore serve as roots, the
            // last one for the reversed graph. Self-loops and repeated edges can occur.
            edges.emplace_back(from, 1 + random() % (count - 1));
        }
    }
    return edges;
}

// By the definition: a node dominates those that cannot be reached without it.
class BruteForce {
public:
    BruteForce(const Edges& edges, int count, int root) : count_(count) {
        // One pass for each removed node, plus a last one with `removed == count`, which matches
        // no node and so gives plain reachability.
        for (int removed = 0; removed <= count; ++removed) {
            // The reference is valid only until the next `emplace_back`, so each row is finished
            // within its own pass.
            std::vector<bool>& reached = reachedWithout_.emplace_back(count);
            reached[root] = root != removed;
            // A shortest path visits no node twice and has at most count-1 edges. Each round
            // extends every path by at least one edge whatever the order of the list, so `count`
            // rounds are enough.
            for (int round = 0; round < count; ++round) {
                for (auto [from, to] : edges) {
                    reached[to] = reached[to] || (reached[from] && to != removed);
                }
            }
        }
    }

    bool IsReached(int node) const { return reachedWithout_.back()[node]; }
    // An unreached `b` is dominated by nothing, not even itself; a reached node dominates itself,
    // because removing it makes it unreachable.
    bool Dominates(int a, int b) const { return IsReached(b) && !reachedWithout_[a][b]; }
    // The deepest node other than `skipped` that dominates both; -1 if there is none.
    int Common(int a, int b, int skipped = -1) const {
        int best = -1;
        for (int node = 0; node < count_; ++node) {
            // The dominators of a node form a chain, so a candidate that `best` dominates lies
            // deeper and takes its place. In the graph 0->1->2, `Common(2, 2)` moves from 0 to 1
            // to 2.
            if (node != skipped && Dominates(node, a) && Dominates(node, b) && (best < 0 || Dominates(best, node))) {
                best = node;
            }
        }
        return best;
    }

private:
    int count_;
    // Indexed first by the removed node, then by the node asked about; the extra last row is the
    // graph with nothing removed.
    std::vector<std::vector<bool>> reachedWithout_;
};

// An exit of the IR dominates only itself, whatever follows it in the graph.
bool EndsRoutine(const McBlock*) {
    return false;
}
bool EndsRoutine(const ScBlock* block) {
    return block->IsExit() || block->IsSubrExit();
}

template <typename Block, typename Tree, typename Parent>
void ExpectSameTree(const BruteForce& truth, const std::vector<Block*>& blocks, Tree& tree, Parent parentOf) {
    // Needed before `NearestCommonDominator`; the caller must already have computed the parents
    // and built the tour.
    tree.BuildLcaTable();
    const int count = static_cast<int>(blocks.size());
    for (int a = 0; a < count; ++a) {
        // Skipping `a` itself leaves its strict dominators, the deepest of which is the parent.
        // The root and unreached nodes give -1, so a null parent is expected for them.
        const int parent = truth.Common(a, a, a);
        ASSERT_EQ(parentOf(blocks[a]), parent < 0 ? nullptr : blocks[parent]);
        for (int b = 0; b < count; ++b) {
            // Pairs with an unreached block are left out. For reached pairs `Common` cannot be -1,
            // since the root dominates both.
            if (truth.IsReached(a) && truth.IsReached(b)) {
                // A failed ASSERT leaves only this function, not the test that called it, which is
                // why the callers' loops also ask `HasFailure()`.
                ASSERT_EQ(tree.Dominates(blocks[a], blocks[b]),
                          truth.Dominates(a, b) && (a == b || !EndsRoutine(blocks[a])));
                ASSERT_EQ(tree.NearestCommonDominator(blocks[a], blocks[b]), blocks[truth.Common(a, b)]);
            }
        }
    }
}

TEST(Dominators, OfMachineBlocksEqualBruteForce) {
    // A fixed seed, and raw `mt19937` values instead of a distribution, give the same graphs on
    // every run and standard library.
    std::mt19937 random(1);
    for (int round = 0; round < 100 && !HasFailure(); ++round) {
        // The graph is a second routine, after the main program.
        test::McProgram program;
        const int count = 2 + random() % 20;
        std::vector<McBlock*> blocks(count);
        std::ranges::generate(blocks, [&] { return program.func.AppendBlock(); });
        program.func.routines.PushBack(program.func.GetArena().New<McRoutine>(blocks.front(), blocks.back()));
        const Edges edges = RandomGraph(count, random);
        Edges reversed;
        for (auto [from, to] : edges) {
            blocks[from]->AddEdge(blocks[to]);
            // Post-dominance is dominance over the reversed edges, starting from the last block.
            reversed.emplace_back(to, from);
        }

        ComputeDominators(program.func);
        ComputePostDominators(program.func);
        DomTree dom(program.func);
        DomTree postDom(program.func, true);
        dom.Build();
        postDom.Build();
        ExpectSameTree(BruteForce(edges, count, 0), blocks, dom, [](McBlock* b) { return b->dom.parent; });
        ExpectSameTree(BruteForce(reversed, count, count - 1), blocks, postDom,
                       [](McBlock* b) { return b->postDom.parent; });
        // The main program is a chain of entry, body and exit, so its exit has depth 2; the second
        // routine must not disturb that.
        EXPECT_EQ(dom.Depth(program.exit), 2u);
        EXPECT_FALSE(dom.Dominates(program.entry, blocks.front()));
    }
}

TEST(Dominators, OfIrBlocksAndTheirFrontiersEqualBruteForce) {
    std::mt19937 random(2);
    for (int round = 0; round < 100 && !HasFailure(); ++round) {
        test::RunningCompile host;
        ScCfg& cfg = host.compiler.GetCfg();
        cfg.Initialize();
        const int count = 2 + random() % 20;
        // Each block goes in before the exit, so the entry stays node 0, the root given to
        // `BruteForce`, and the exit stays the last node, which has no outgoing edges.
        while (cfg.CountBlocks() < count) {
            cfg.InsertBlockBefore(cfg.exitBlock, ScBlock::Create(&host.compiler));
        }
        std::vector<ScBlock*> blocks;
        std::ranges::copy(cfg.Blocks(), std::back_inserter(blocks));
        const Edges edges = RandomGraph(count, random);
        for (auto [from, to] : edges) {
            ScBlock::AddEdge(blocks[from], blocks[to]);
        }
        const BruteForce truth(edges, count, 0);

        ComputeDominanceFrontiers(cfg);
        for (int a = 0; a < count; ++a) {
            std::set<ScBlock*> frontier;
            for (auto [from, to] : edges) {
                // The frontier of `a` holds the targets of edges that leave a block dominated by
                // `a` and arrive at one it does not strictly dominate. `a == to` covers a loop
                // back to `a`, which puts it in its own frontier. Edges from unreached blocks add
                // nothing.
                if (truth.Dominates(a, from) && (a == to || !truth.Dominates(a, to))) {
                    frontier.insert(blocks[to]);
                }
            }
            // Sets ignore order and duplicates, as several edges may lead to the same block; the
            // test of repeated computation compares the exact lists.
            EXPECT_EQ(std::set(blocks[a]->domFrontier.begin(), blocks[a]->domFrontier.end()), frontier);
        }

        ScCfgGraphView view(cfg);
        view.ComputeDominators();
        view.BuildDomTour();
        ExpectSameTree(truth, blocks, view, [](ScBlock* b) { return b->idom; });
    }
}

// A container of IR blocks from entry to exit.
struct IrBlocks {
    IrBlocks() { cfg.Initialize(); }

    // A plain block, just before the exit.
    ScBlock* NewBlock() {
        ScBlock* block = ScBlock::Create(&host.compiler);
        // This gives the block a place in the container only; the tests add the edges themselves.
        cfg.InsertBlockBefore(cfg.exitBlock, block);
        return block;
    }

    // Must be declared before `cfg`, whose initializer reads it; members are initialized in this
    // order, and the constructor body runs after both.
    test::RunningCompile host;
    ScCfg& cfg = host.compiler.GetCfg();
};

TEST(Dominators, AnExitOfTheIrDominatesOnlyItself) {
    IrBlocks ir;
    ScCfg& cfg = ir.cfg;
    ScBlock* after = ir.NewBlock();
    ScBlock::AddEdge(cfg.entryBlock, cfg.exitBlock);
    ScBlock::AddEdge(cfg.exitBlock, after);
    ScCfgGraphView view(cfg);
    view.ComputeDominators();
    view.BuildDomTour();
    // The parent in the tree still is the exit, as the only way to `after` leads through it; just
    // the `Dominates` query treats exits differently.
    EXPECT_EQ(after->idom, cfg.exitBlock);
    EXPECT_TRUE(view.Dominates(cfg.exitBlock, cfg.exitBlock));
    EXPECT_FALSE(view.Dominates(cfg.exitBlock, after));
    EXPECT_TRUE(view.Dominates(cfg.entryBlock, after));
}

// A subroutine follows on the program's exit: its blocks are dominated by the program but form a region of their own,
// in which depths start again.
// The main program with a second way from its entry to its exit: the entry's children are body, exit and the new
// block, in that order, so the tour is entry, other, entry, exit, entry, body, entry.
TEST(Dominators, TheRangeMinimumOfTheTourBreaksTiesByItsHalves) {
    test::McProgram program;
    McBlock* other = program.func.AppendBlock();
    other->region = program.main;
    program.entry->AddEdge(other);
    other->AddEdge(program.exit);
    ComputeDominators(program.func);
    DomTree tree(program.func);
    tree.Build();
    tree.BuildLcaTable();
    const std::vector<McBlock*> tour{program.entry, other,        program.entry, program.exit,
                                     program.entry, program.body, program.entry};
    for (uint32_t i = 0; i < tour.size(); ++i) {
        EXPECT_EQ(tree.TourBlock(i), tour[i]) << i;
    }
    EXPECT_EQ(tree.LcaLevelCount(), 3u);
    EXPECT_EQ(tree.FirstOccurrence(program.body), 5u);
    // Within a level the right-hand half wins a tie; between the two halves of a query, the left-hand one.
    EXPECT_EQ(tree.SparseTableRangeMin(0, 4), 2u);
    // The bounds may come in either order. The halves 0..1 and 2..3 yield 0 and 2, and the
    // left-hand one wins.
    EXPECT_EQ(tree.SparseTableRangeMin(3, 0), 0u);
    EXPECT_EQ(tree.SparseTableRangeMin(1, 3), 2u);
    EXPECT_EQ(tree.SparseTableRangeMin(6, 5), 5u);
    EXPECT_EQ(tree.NearestCommonDominator(other, program.body), program.entry);
    EXPECT_EQ(tree.NearestCommonDominator(program.exit, program.exit), program.exit);
}

// Two routines of one block each: two roots, numbered and toured one after the other.
TEST(Dominators, RoutinesOfOneBlockEachAreToursOfTheirOwn) {
    test::McProgram program;
    McBlock* first = program.func.AppendBlock();
    McBlock* second = program.func.AppendBlock();
    // Drops the main program from the list, so its blocks are not visited and `program.body` has
    // no number below.
    program.func.routines.Clear();
    for (McBlock* block : {first, second}) {
        program.func.routines.PushBack(program.func.GetArena().New<McRoutine>(block, block));
    }
    ForwardBlockView view(program.func);
    view.ComputeDominators();
    // Numbers start at 1 and run on from one routine to the next.
    EXPECT_EQ(view.GetNumber(first), 1u);
    EXPECT_EQ(view.GetNumber(second), 2u);
    EXPECT_EQ(view.GetNumber(program.body), ForwardBlockView::kNotNumbered);
    EXPECT_EQ(second->dom.parent, nullptr);
    DomTree tree(program.func);
    tree.Build();
    tree.BuildLcaTable();
    // The first routine's tour is the single position 0, so the second one starts at 1.
    EXPECT_EQ(tree.FirstOccurrence(second), 1u);
    EXPECT_EQ(tree.LcaLevelCount(), 1u) << "a tour of two positions needs only its positions";
    EXPECT_EQ(tree.Depth(second), 0u);
    EXPECT_FALSE(tree.Dominates(first, second));
    EXPECT_TRUE(tree.Dominates(second, second));
    EXPECT_EQ(tree.NearestCommonDominator(second, second), second);
    // Null is neutral, so a search over several blocks can start with null.
    EXPECT_EQ(tree.NearestCommonDominator(nullptr, first), first);
}

TEST(Dominators, ASubroutineIsARegionOfItsOwn) {
    IrBlocks ir;
    ScCfg& cfg = ir.cfg;
    ScCompiler* compiler = &ir.host.compiler;
    ScBlock* main = ir.NewBlock();
    auto* subr = ScBlock::Create<ScSubrEntryBlock>(compiler, 3u);
    ScBlock* body = ScBlock::Create(compiler);
    auto* subrExit = ScBlock::Create<ScSubrExitBlock>(compiler, subr);
    // The two ends of a subroutine refer to each other: the exit gets its entry on creation, the
    // entry gets its exit here.
    subr->subrExit = subrExit;
    cfg.InsertBlockAfter(cfg.exitBlock, subr);
    cfg.InsertBlockAfter(subr, body);
    cfg.InsertBlockAfter(body, subrExit);
    using Edge = std::pair<ScBlock*, ScBlock*>;
    for (auto [from, to] : {Edge{cfg.entryBlock, main}, Edge{main, cfg.exitBlock}, Edge{cfg.exitBlock, subr},
                            Edge{subr, body}, Edge{body, subrExit}}) {
        ScBlock::AddEdge(from, to);
    }
    ScCfgGraphView view(cfg);
    view.ComputeDominators();
    view.BuildDomTour();
    view.BuildLcaTable();
    EXPECT_EQ(body->regionHead, subr);
    EXPECT_EQ(subrExit->regionHead, subr);
    EXPECT_EQ(main->regionHead, cfg.entryBlock);
    // Depth counts from the region's head, not from the program's entry: `subr` is 0 and `body` 1,
    // although four blocks come before `body` on the only path.
    EXPECT_EQ(body->domDepth, 1);
    EXPECT_EQ(subr->domDepth, 0);
    EXPECT_TRUE(view.Dominates(body, subrExit));
    EXPECT_TRUE(view.Dominates(subr, subr));
    // The head dominates only itself, even though every path to `body` passes through it.
    EXPECT_FALSE(view.Dominates(subr, body));
    EXPECT_FALSE(view.Dominates(main, body));
    EXPECT_FALSE(view.Dominates(cfg.entryBlock, subrExit));
    EXPECT_EQ(view.NearestCommonDominator(body, subrExit), body);
    EXPECT_EQ(view.NearestCommonDominator(nullptr, body), body);
}

// A subroutine whose entry hangs below a block of another one: the blocks after it in the tree stay in the outer
// subroutine's region, where its own blocks are dominated as usual, and the inner one's blocks are a region apart.
TEST(Dominators, BlocksAfterAnInnerSubroutineStayInTheOuterRegion) {
    IrBlocks ir;
    ScCfg& cfg = ir.cfg;
    ScCompiler* compiler = &ir.host.compiler;
    const auto subroutine = [&](uint32_t id, ScBlock* after) {
        auto* entry = ScBlock::Create<ScSubrEntryBlock>(compiler, id);
        // The exit is only created here; the caller inserts it once the body blocks are in place,
        // so that it follows them.
        entry->subrExit = ScBlock::Create<ScSubrExitBlock>(compiler, entry);
        cfg.InsertBlockAfter(after, entry);
        return entry;
    };
    ScSubrEntryBlock* outer = subroutine(3u, cfg.exitBlock);
    ScBlock* split = ScBlock::Create(compiler);
    ScBlock* rest = ScBlock::Create(compiler);
    cfg.InsertBlockAfter(outer, split);
    cfg.InsertBlockAfter(split, rest);
    cfg.InsertBlockAfter(rest, outer->subrExit);
    ScSubrEntryBlock* inner = subroutine(4u, outer->subrExit);
    ScBlock* innerBody = ScBlock::Create(compiler);
    cfg.InsertBlockAfter(inner, innerBody);
    cfg.InsertBlockAfter(innerBody, inner->subrExit);
    using Edge = std::pair<ScBlock*, ScBlock*>;
    for (auto [from, to] :
         {Edge{cfg.entryBlock, cfg.exitBlock}, Edge{cfg.exitBlock, outer}, Edge{outer, split}, Edge{split, inner},
          Edge{split, rest}, Edge{inner, innerBody}, Edge{innerBody, inner->subrExit}, Edge{rest, outer->subrExit}}) {
        ScBlock::AddEdge(from, to);
    }
    ScCfgGraphView view(cfg);
    view.ComputeDominators();
    // The case depends on this order: the tour must visit `inner` before `rest`, so that it has to
    // return from the inner region to the outer one. Any other order would make the checks below
    // prove nothing.
    ASSERT_EQ(std::vector(split->domChildren.begin(), split->domChildren.end()), (std::vector<ScBlock*>{inner, rest}));
    view.BuildDomTour();
    view.BuildLcaTable();
    EXPECT_EQ(rest->regionHead, outer);
    EXPECT_EQ(innerBody->regionHead, inner);
    // Counted within the outer region: `outer` 0, `split` 1, `rest` 2.
    EXPECT_EQ(rest->domDepth, 2);
    EXPECT_TRUE(view.Dominates(split, rest));
    EXPECT_TRUE(view.Dominates(split, outer->subrExit));
    // `split` is the tree parent of `inner`, but the region border lies between them.
    EXPECT_FALSE(view.Dominates(split, innerBody));
    EXPECT_FALSE(view.Dominates(cfg.entryBlock, rest));
    EXPECT_EQ(view.NearestCommonDominator(rest, outer->subrExit), rest);
    EXPECT_EQ(view.NearestCommonDominator(innerBody, inner->subrExit), innerBody);
}

// A second computation over the same blocks replaces the tree and the frontiers that the first one left.
TEST(Dominators, ComputingAgainGivesTheSameListsOnce) {
    IrBlocks ir;
    ScCfg& cfg = ir.cfg;
    ScBlock* loop = ir.NewBlock();
    ScBlock::AddEdge(cfg.entryBlock, loop);
    // The self-loop puts `loop` into its own frontier. The exit stays out of it, because `loop` is
    // its only predecessor and strictly dominates it.
    ScBlock::AddEdge(loop, loop);
    ScBlock::AddEdge(loop, cfg.exitBlock);
    for (int round = 0; round < 2; ++round) {
        ComputeDominanceFrontiers(cfg);
        // Vectors rather than sets are compared, so an entry left over from the first round would
        // show up as a duplicate.
        EXPECT_EQ(std::vector(cfg.entryBlock->domChildren.begin(), cfg.entryBlock->domChildren.end()),
                  std::vector<ScBlock*>{loop});
        EXPECT_EQ(std::vector(loop->domFrontier.begin(), loop->domFrontier.end()), std::vector<ScBlock*>{loop});
    }
}

}  // namespace
}  // namespace yub::sc

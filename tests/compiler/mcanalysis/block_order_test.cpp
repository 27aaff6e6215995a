/*
 * Builds one small loop by hand and checks the block walks and dominance frontiers computed over
 * it. The fixture makes the edges, the loop region and the dominator parents, so no analysis has
 * to run first. The walk tests go through a helper that checks the count and the untouched front
 * of the list before it hands back the blocks. The frontier test reads the per-block lists by
 * block number.
 */
#include "compiler/mcanalysis/block_order.h"

#include <gtest/gtest.h>

#include <vector>

#include "compiler/mc/func.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// A loop that tests at its head: entry, head, then body and latch back to the head, or exit and after.
class BlockOrderTest : public testing::Test {
protected:
    BlockOrderTest() {
        host.compiler.backEnd.function = &func;
        for (McBlock** block : {&entry, &head, &body, &latch, &exit, &after}) {
            *block = func.AppendBlock();
        }
        // The order of the edges matters: the head's edge to the body comes before the one to the
        // exit, and the expected plain walk follows them in that order.
        entry->AddEdge(head);
        head->AddEdge(body);
        head->AddEdge(exit);
        body->AddEdge(latch);
        latch->AddEdge(head);
        exit->AddEdge(after);
        McLoopRegion* loop = func.GetArena().New<McLoopRegion>(head, exit, latch);
        for (McBlock* block : {head, body, latch, exit}) {
            block->region = loop;
        }
        head->SetDomParent(entry);
        body->SetDomParent(head);
        latch->SetDomParent(body);
        exit->SetDomParent(head);
        after->SetDomParent(exit);
    }

    std::vector<McBlock*> PostOrder(McBlock* start, const McBlock* stop, BlockOrderOptions options = {}) {
        McBlockList order(host.compiler.GetPassArena());
        order.PushBack(nullptr);  // What the list held before stays in front.
        const uint32_t count = BlockPostOrder(start, stop, order, options);
        // The count covers only the blocks the walk appended, hence one more for the null entry.
        EXPECT_EQ(count + 1, order.Size());
        EXPECT_EQ(order[0], nullptr);
        return {order.begin() + 1, order.end()};
    }

    std::vector<McBlock*> Frontier(const ArenaVector<McBlockList>& frontiers, const McBlock* block) {
        const McBlockList& frontier = frontiers[block->Number()];
        return {frontier.begin(), frontier.end()};
    }

    test::RunningCompile host;
    McFunc func{host.compiler};
    McBlock *entry, *head, *body, *latch, *exit, *after;
};

TEST_F(BlockOrderTest, PostOrderGoesNoFurtherThanTheStopBlock) {
    using Blocks = std::vector<McBlock*>;
    EXPECT_EQ(PostOrder(entry, after), (Blocks{latch, body, after, exit, head, entry}));
    // The old marks are stale on the second walk.
    EXPECT_EQ(PostOrder(entry, after), (Blocks{latch, body, after, exit, head, entry}));
    // The stop block is itself listed, but its successors are not followed, so nothing past the
    // head appears.
    EXPECT_EQ(PostOrder(entry, head), (Blocks{head, entry}));
    EXPECT_EQ(PostOrder(head, head), (Blocks{head}));
}

TEST_F(BlockOrderTest, RegionAwareOrderPutsTheLoopBodyBeforeTheExit) {
    using Blocks = std::vector<McBlock*>;
    // Read backwards, this gives entry, head, body, latch, exit, after, with the loop's blocks
    // together ahead of the exit.
    EXPECT_EQ(PostOrder(entry, after, {.regionAware = true}), (Blocks{after, exit, latch, body, head, entry}));
    // The auxiliary edges are followed only when asked for.
    body->AddAuxEdge(after);
    EXPECT_EQ(PostOrder(body, latch), (Blocks{latch, body}));
    EXPECT_EQ(PostOrder(body, latch, {.withAuxEdges = true}), (Blocks{latch, after, body}));
}

TEST_F(BlockOrderTest, ALoopHeadIsInItsOwnFrontierOnlyWhenAllowed) {
    using Blocks = std::vector<McBlock*>;
    for (const bool allowSelf : {false, true}) {
        const ArenaVector<McBlockList> frontiers = ComputeDominanceFrontiers(func, false, allowSelf);
        // The latch's edge enters the head, which the latch does not dominate, so the head is in
        // its frontier; the same holds for the body above it.
        EXPECT_EQ(Frontier(frontiers, latch), Blocks{head});
        EXPECT_EQ(Frontier(frontiers, body), Blocks{head});
        // The head dominates the latch but not strictly itself, so its own back edge puts it in
        // its own frontier.
        EXPECT_EQ(Frontier(frontiers, head), allowSelf ? Blocks{head} : Blocks{});
        // A block with one predecessor is in no frontier.
        for (McBlock* block : {entry, exit, after}) {
            EXPECT_EQ(Frontier(frontiers, block), Blocks{});
        }
    }
}

}  // namespace
}  // namespace yub::sc

// The interference graph of copy coalescing: edges, groups, merging, and the answers of a copy's coalescing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "compiler/mcpasses/regalloc/coalesce/interference_graph.h"
#include "compiler/mcpasses/regalloc/spill/slot_packing.h"

namespace yub::test {
namespace {

using sc::RaCoalesceContext;
using sc::RaInterferenceGraph;
using sc::RaRegisterSet;

// The graphs' memory, from the heap.
class HeapChunks final : public sc::ArenaOwner {
public:
    ~HeapChunks() { ReleaseAllChunks(); }

    void* AllocChunk(size_t size) override { return std::malloc(size); }
    void FreeChunk(void* chunk) override { std::free(chunk); }
    [[noreturn]] void OutOfMemory() override { std::abort(); }
};

sc::Arena& GraphArena() {
    static HeapChunks chunks;
    static sc::Arena arena(chunks);
    return arena;
}

RaRegisterSet Registers(uint32_t count) {
    return RaRegisterSet(count, false, GraphArena());
}

std::vector<uint32_t> Neighbours(const RaInterferenceGraph& graph, uint32_t node) {
    return {graph.Node(node).neighbours.begin(), graph.Node(node).neighbours.end()};
}

RaCoalesceContext NoExclusions() {
    return {[](uint32_t, uint32_t) {}, [](uint32_t, RaRegisterSet&) {}};
}

// A graph whose node i has colour `colours[i]`, the first `fixed` of them fixed.
RaInterferenceGraph Coloured(const std::vector<int32_t>& colours, uint32_t fixed = 0) {
    RaInterferenceGraph graph(GraphArena(), static_cast<uint32_t>(colours.size()));
    graph.Precolour(colours, fixed);
    graph.registerLimit = 64;
    return graph;
}

TEST(RegAllocInterferenceGraph, KeepsEachEdgeOnceAndGroupsOnlyTuples) {
    RaInterferenceGraph graph(GraphArena(), 4);
    graph.AddEdge(1, 2);
    graph.AddEdge(2, 1);
    graph.AddEdge(3, 3);
    EXPECT_TRUE(graph.Adjacent(1, 2) && graph.Adjacent(2, 1));
    EXPECT_FALSE(graph.Adjacent(3, 3));
    EXPECT_EQ(Neighbours(graph, 1), std::vector<uint32_t>{2});
    EXPECT_EQ(Neighbours(graph, 2), std::vector<uint32_t>{1});
    EXPECT_TRUE(graph.Node(3).neighbours.empty());

    graph.MakeGroup(0, 1, 0);
    EXPECT_EQ(graph.Node(0).group, nullptr);
    graph.MakeGroup(2, 2, 2);
    ASSERT_NE(graph.Node(3).group, nullptr);
    EXPECT_EQ(graph.Node(3).group, graph.Node(2).group);
    EXPECT_EQ(graph.Node(3).position, 1);
}

TEST(RegAllocInterferenceGraph, TakesColoursFromTheLowHalfOfEachWord) {
    RaInterferenceGraph graph(GraphArena(), 3);
    graph.Precolour(std::vector<int32_t>{0x00010005, -1, 0x0000ffff}, 1);
    EXPECT_EQ(graph.Node(0).colour, 5);
    EXPECT_EQ(graph.Node(1).colour, -1);
    EXPECT_EQ(graph.Node(2).colour, -1);
    EXPECT_TRUE(graph.IsFixed(0));
    EXPECT_FALSE(graph.IsFixed(1));
    EXPECT_EQ(graph.ColourCount(), 6);
}

TEST(RegAllocInterferenceGraph, AUnionHangsTheHigherNodeUnderTheLowerAndMovesItsEdges) {
    RaInterferenceGraph graph(GraphArena(), 9);
    graph.AddEdge(7, 5);
    graph.AddEdge(7, 8);
    graph.AddEdge(3, 8);
    EXPECT_EQ(graph.Union(7, 3), 3);
    EXPECT_EQ(graph.Find(7, false), 3u);
    EXPECT_TRUE(graph.Node(7).neighbours.empty());
    EXPECT_EQ(Neighbours(graph, 3), (std::vector<uint32_t>{8, 5}));
    EXPECT_TRUE(graph.Adjacent(3, 5));

    // Without compression only one step is taken.
    EXPECT_EQ(graph.Union(3, 1), 1);
    EXPECT_EQ(graph.Find(7, false), 3u);
    EXPECT_EQ(graph.Find(7, true), 1u);
    EXPECT_EQ(graph.Find(7, false), 1u);

    std::vector<int32_t> words{0, 10, 0, 12, 0, 0, 0, 0x10003, 0};
    graph.Node(1).colour = 10;
    RaRegisterSet used = Registers(16);
    graph.WriteBackColours(words, used);
    EXPECT_EQ(words[3], 10);
    EXPECT_EQ(words[7], 0x10003) << "a lane keeps its word";
    EXPECT_TRUE(used[10]);
}

// A node merged with itself keeps its edges, and an edge that a merge brings back to the absorbing node makes no self
// edge: the pair bit of a node with itself would be that of another pair (node + 1 with node 0).
TEST(RegAllocInterferenceGraph, AUnionWithItselfOrItsOwnMemberLosesNoEdgeAndSetsNoOtherPair) {
    RaInterferenceGraph graph(GraphArena(), 6);
    graph.AddEdge(4, 1);
    graph.AddEdge(4, 5);
    EXPECT_EQ(graph.Union(4, 4), 4);
    EXPECT_EQ(Neighbours(graph, 4), (std::vector<uint32_t>{1, 5}));
    EXPECT_TRUE(graph.Adjacent(4, 1) && graph.Adjacent(4, 5));

    graph.AddEdge(5, 3);
    EXPECT_EQ(graph.Union(3, 2), 2);  // Node 2 takes 3's edge to 5.
    EXPECT_EQ(graph.Union(5, 2), 2);  // 5's edge to 3 leads back to 2 itself.
    EXPECT_EQ(Neighbours(graph, 2), (std::vector<uint32_t>{5, 4}));
    EXPECT_FALSE(graph.Adjacent(3, 0)) << "the pair bit of 2 with 2";
    EXPECT_FALSE(graph.Adjacent(2, 2));
}

// Above about 8,000 nodes the graph keeps its edges in rows rather than a bit for each pair; it answers the same.
TEST(RegAllocInterferenceGraph, AGraphTooLargeForAPairMatrixKeepsEachEdgeOnce) {
    constexpr uint32_t kNodes = 20000;
    RaInterferenceGraph graph(GraphArena(), kNodes);
    const uint32_t far = kNodes - 1;
    for (const uint32_t other : {0u, 1u, 9000u, far - 1}) {
        graph.AddEdge(far, other);
        graph.AddEdge(other, far);
    }
    graph.AddEdge(far, far);
    for (uint32_t i = 2; i < 600; ++i) {
        graph.AddEdge(9000, i);
    }
    EXPECT_TRUE(graph.Adjacent(0, far) && graph.Adjacent(far, 0) && graph.Adjacent(9000, far));
    EXPECT_FALSE(graph.Adjacent(far, far));
    EXPECT_FALSE(graph.Adjacent(2, far));
    EXPECT_FALSE(graph.Adjacent(1, 9000));
    EXPECT_TRUE(graph.Adjacent(599, 9000) && graph.Adjacent(2, 9000));
    EXPECT_EQ(Neighbours(graph, far), (std::vector<uint32_t>{0, 1, 9000, far - 1}));
    EXPECT_EQ(graph.Node(9000).neighbours.size(), 599u);

    // Merging the far node into node 2 moves the edges that node 2 lacks, once.
    EXPECT_EQ(graph.Union(far, 2), 2);
    EXPECT_EQ(Neighbours(graph, 2), (std::vector<uint32_t>{9000, 0, 1, far - 1}));
    EXPECT_TRUE(graph.Adjacent(2, 1) && graph.Adjacent(far - 1, 2));
}

struct CopyCase {
    const char* name;
    std::vector<int32_t> colours;
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    uint32_t dst;
    int32_t src;
    RaInterferenceGraph::Status status;
    int32_t colourAfter;                                   // Of the destination's representative.
    std::vector<std::pair<uint32_t, int32_t>> excluded{};  // Registers that a node's class rules out for it.
};

class CopyCoalescing : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyCoalescing, AnswersAndPlacesTheMergedValue) {
    const CopyCase& c = GetParam();
    RaInterferenceGraph graph = Coloured(c.colours, 1);
    for (const auto& [a, b] : c.edges) {
        graph.AddEdge(a, b);
    }
    RaCoalesceContext context = NoExclusions();
    context.addExclusions = [&](uint32_t node, RaRegisterSet& set) {
        for (const auto& [excludedNode, reg] : c.excluded) {
            if (excludedNode == node) {
                set[reg] = true;
            }
        }
    };
    RaRegisterSet scratch = Registers(64), blocked = Registers(64), base = Registers(64);
    const int32_t values[] = {c.src};
    const uint32_t sizes[] = {1};
    EXPECT_EQ(graph.TryCoalesceCopy(c.dst, values, sizes, scratch, blocked, base, context, true), c.status);
    EXPECT_EQ(graph.Node(graph.Find(c.dst, true)).colour, c.colourAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyCoalescing,
    ::testing::Values(
        CopyCase{"SameColoursMergeAsTheyAre", {0, 4, 4}, {}, 2, 1, RaInterferenceGraph::AlreadySameColours, 4},
        CopyCase{"InterferingValuesStayApart", {0, 4, 5}, {{1, 2}}, 2, 1, RaInterferenceGraph::Interferes, 5},
        // The source takes the destination's register, which nothing near the source holds.
        CopyCase{"TheSourceMovesToTheDestination", {0, 4, 5, 6}, {{1, 3}}, 2, 1, RaInterferenceGraph::Merged, 5},
        // A neighbour of the source holds the destination's register, so both move to the lowest free one.
        CopyCase{
            "BothMoveWhereTheDestinationIsTaken", {0, 4, 5, 5}, {{1, 3}, {2, 0}}, 2, 1, RaInterferenceGraph::Merged, 1},
        // Where both move, neither goes to a register that the class of either rules out.
        CopyCase{"BothMovePastWhatTheDestinationExcludes",
                 {0, 4, 5, 5},
                 {{1, 3}, {2, 0}},
                 2,
                 1,
                 RaInterferenceGraph::Merged,
                 2,
                 {{2, 1}}},
        CopyCase{"BothMovePastWhatTheSourceExcludes",
                 {0, 4, 5, 5},
                 {{1, 3}, {2, 0}},
                 2,
                 1,
                 RaInterferenceGraph::Merged,
                 3,
                 {{1, 1}, {1, 2}}},
        CopyCase{"NoSourceAtAll", {0, 4}, {}, 1, -1, RaInterferenceGraph::NoSource, 4}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

TEST(RegAllocInterferenceGraph, AlignmentsThatDoNotFitAreRefused) {
    RaInterferenceGraph graph = Coloured({0, 4, 5, 6, 7, 8, 9});
    graph.MakeGroup(1, 2, 4);  // The destination, aligned to 4.
    graph.MakeGroup(3, 2, 2);  // The source, aligned to 2.
    RaCoalesceContext context = NoExclusions();
    RaRegisterSet scratch = Registers(64), blocked = Registers(64), base = Registers(64);
    const int32_t values[] = {3};
    const uint32_t sizes[] = {2};
    EXPECT_EQ(graph.TryCoalesceCopy(1, values, sizes, scratch, blocked, base, context, true),
              RaInterferenceGraph::AlignmentMismatch);
}

// A pair copied from the middle of a four-register value: the source list takes in the whole group, the pair moves
// up by one to face its part of it, and all four go where the pair's first register lies second.
TEST(RegAllocInterferenceGraph, APairCopiedFromInsideAGroupMergesWithTheWholeGroup) {
    // Node 0 is a physical register; 1 and 2 the pair in 9 and 10; 3 to 6 the group in 20 to 23.
    RaInterferenceGraph graph = Coloured({0, 9, 10, 20, 21, 22, 23}, 1);
    graph.MakeGroup(1, 2, 0);
    graph.MakeGroup(3, 4, 0);
    RaCoalesceContext context = NoExclusions();
    RaRegisterSet scratch = Registers(64), blocked = Registers(64), base = Registers(64);
    const int32_t values[] = {4};
    const uint32_t sizes[] = {2};
    ASSERT_EQ(graph.TryCoalesceCopy(1, values, sizes, scratch, blocked, base, context, true),
              RaInterferenceGraph::Merged);

    EXPECT_EQ(graph.Find(4, true), 1u);
    EXPECT_EQ(graph.Find(5, true), 2u);
    const sc::RaRegGroup* group = graph.Node(1).group;
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(group->members.begin(), group->members.end()), (std::vector<uint32_t>{3, 1, 2, 6}));
    for (uint32_t node : {3u, 1u, 2u, 6u}) {
        EXPECT_EQ(graph.Node(node).group, group) << node;
    }
    EXPECT_EQ(graph.Node(1).position, 1);
    EXPECT_EQ(graph.Node(3).colour, 8);
    EXPECT_EQ(graph.Node(1).colour, 9) << "the pair stays where it was";
    EXPECT_EQ(graph.Node(2).colour, 10);
    EXPECT_EQ(graph.Node(6).colour, 11);
}

// A run may stop up to four members short of the end of its group; one that misses more is taken out.
TEST(RegAllocInterferenceGraph, ARunMayMissAtMostFourMembersOfItsGroup) {
    struct Case {
        uint32_t groupSize;
        uint32_t runLength;
        bool dropped;
    };
    for (const Case& c : {Case{5, 3, false}, Case{8, 4, false}, Case{8, 3, true}, Case{6, 1, true}}) {
        RaInterferenceGraph graph = Coloured(std::vector<int32_t>(c.groupSize + 1, 0), 0);
        graph.MakeGroup(1, c.groupSize, 0);
        std::vector<int32_t> run(c.runLength);
        for (uint32_t i = 0; i < c.runLength; ++i) {
            run[i] = static_cast<int32_t>(1 + i);
        }
        const std::vector<int32_t> given = run;
        EXPECT_EQ(graph.CheckTupleLayout(run.data(), c.runLength, false, 0, false), c.dropped)
            << c.groupSize << " " << c.runLength;
        EXPECT_EQ(run, given) << "the check alone changes nothing";
        EXPECT_EQ(graph.CheckTupleLayout(run.data(), c.runLength, false, 0, true), c.dropped);
        EXPECT_EQ(run, c.dropped ? std::vector<int32_t>(c.runLength, -1) : given);
    }
}

// Parts that are placed apart cannot share nodes without a move, and a tuple is merged only where every part already
// lies where the destination's would: otherwise it is pinned where it is.
TEST(RegAllocInterferenceGraph, ATupleMergesOnlyWhereItsPartsAlreadyLie) {
    for (const bool placed : {true, false}) {
        RaInterferenceGraph graph = Coloured({0, 4, 5, placed ? 4 : 7, 5}, 1);
        graph.MakeGroup(1, 2, 0);
        RaCoalesceContext context = NoExclusions();
        const int32_t values[] = {3, 4};
        const uint32_t sizes[] = {1, 1};
        graph.CoalesceTuple(1, values, sizes, context);
        EXPECT_EQ(graph.Find(3, true) == graph.Find(1, true), placed);
        EXPECT_EQ(graph.Find(4, true) == graph.Find(2, true), placed);
        for (uint32_t node : {1u, 2u, 3u, 4u}) {
            EXPECT_EQ(graph.IsFixed(node), !placed) << node;
        }
    }
}

// Lists are sixteen registers at most: a wider source is not merged, even where it already starts in the
// destination's register.
TEST(RegAllocInterferenceGraph, ASourceWiderThanSixteenRegistersIsRefused) {
    std::vector<int32_t> colours{0, 10};
    for (int32_t i = 0; i < 17; ++i) {
        colours.push_back(10 + i);
    }
    RaInterferenceGraph graph = Coloured(colours, 1);
    RaCoalesceContext context = NoExclusions();
    RaRegisterSet scratch = Registers(64), blocked = Registers(64), base = Registers(64);
    const int32_t values[] = {2};
    const uint32_t sizes[] = {17};
    EXPECT_EQ(graph.TryCoalesceCopy(1, values, sizes, scratch, blocked, base, context, true),
              RaInterferenceGraph::NothingToMerge);
    EXPECT_EQ(graph.Find(2, true), 2u);

    graph.CoalesceTuple(1, values, sizes, context);
    EXPECT_EQ(graph.Find(2, true), 2u);
    for (uint32_t node = 1; node < colours.size(); ++node) {
        EXPECT_TRUE(graph.IsFixed(node)) << node;
    }
}

TEST(RegAllocInterferenceGraph, ATupleThatCannotMergeIsPinned) {
    RaInterferenceGraph graph = Coloured({0, 4, 5, 6, 7}, 1);
    graph.MakeGroup(1, 2, 0);
    graph.MakeGroup(3, 2, 0);
    graph.Fix(1);
    RaCoalesceContext context = NoExclusions();
    const int32_t values[] = {3};
    const uint32_t sizes[] = {2};
    graph.CoalesceTuple(1, values, sizes, context);
    for (uint32_t node : {1u, 2u, 3u, 4u}) {
        EXPECT_TRUE(graph.IsFixed(node)) << node;
    }
    EXPECT_NE(graph.Find(3, true), graph.Find(1, true));

    int32_t single[] = {2};
    RaInterferenceGraph plain(GraphArena(), 3);
    EXPECT_FALSE(plain.CheckTupleLayout(single, 1, false, 0, false));
}

// Colouring never spills: the degree bound grows until every node is removed, and the last removed is coloured first.
TEST(RegAllocInterferenceGraph, ColouringGrowsItsDegreeBound) {
    constexpr int32_t kBudgets[2] = {1024, 1024};
    {
        RaInterferenceGraph graph(GraphArena(), 3);
        for (uint32_t i = 0; i < 3; ++i) {
            graph.SetNode(i, 0, -1);
        }
        graph.AddEdge(0, 1);
        graph.AddEdge(1, 2);
        graph.AddEdge(0, 2);
        graph.Colour(kBudgets);
        // K reaches 3 and the three wait in ascending order; the last appended leaves first, so node 0 leaves last
        // and takes register 0.
        std::vector<int32_t> colours{graph.Node(0).colour, graph.Node(1).colour, graph.Node(2).colour};
        EXPECT_EQ(colours, (std::vector<int32_t>{0, 1, 2}));
        EXPECT_EQ(graph.firstUncoloured, 0);
        EXPECT_EQ(graph.Node(0).degree, 0);
    }
    {
        // All precoloured: nothing changes.
        RaInterferenceGraph graph(GraphArena(), 2);
        graph.SetNode(0, 0, 3);
        graph.SetNode(1, 1, 5);
        graph.Colour(kBudgets);
        EXPECT_EQ(graph.firstUncoloured, -1);
        EXPECT_EQ(graph.Node(0).colour, 3);
        EXPECT_EQ(graph.Node(1).colour, 5);
    }
}

TEST(RegAllocInterferenceGraph, ColouringTakesTheLowestFreeRunOfItsClass) {
    struct Case {
        int32_t neighbourColour;
        int32_t neighbourClass;
        int32_t size;
        int32_t budget;
        int32_t colour;
    };
    // A pair whose neighbour holds register 1 starts at 2; another class constrains nothing; no room gives -1.
    for (const Case& c : {Case{1, 0, 2, 1024, 2}, Case{0, 1, 1, 1024, 0}, Case{0, 0, 1, 1, -1}}) {
        RaInterferenceGraph graph(GraphArena(), 2);
        graph.SetNode(0, c.neighbourClass, c.neighbourColour);
        graph.SetNode(1, 0, -1);
        graph.Node(1).size = c.size;
        graph.AddEdge(0, 1);
        graph.Colour({c.budget, 1024});
        EXPECT_EQ(graph.Node(1).colour, c.colour) << c.neighbourColour << " " << c.size;
    }
    // A pair with no room within the budget is left without a colour; the single-register node beside it still gets
    // one.
    {
        RaInterferenceGraph graph(GraphArena(), 3);
        graph.SetNode(0, 0, 0);
        graph.SetNode(1, 0, -1);
        graph.SetNode(2, 0, -1);
        graph.Node(1).size = 2;
        graph.AddEdge(0, 1);
        graph.AddEdge(0, 2);
        graph.AddEdge(1, 2);
        graph.Colour({2, 1024});
        EXPECT_EQ(graph.Node(1).colour, -1);
        EXPECT_EQ(graph.Node(2).colour, 1);
    }
    // A partner whose run is free wins over a lower one.
    RaInterferenceGraph graph(GraphArena(), 3);
    graph.SetNode(0, 0, 6);
    graph.SetNode(1, 0, -1);
    graph.SetNode(2, 0, -1);
    graph.Node(1).partners.push_back(&graph.Node(0));
    graph.Colour({1024, 1024});
    EXPECT_EQ(graph.Node(1).colour, 6);
    EXPECT_EQ(graph.Node(2).colour, 0);
}

TEST(RegAllocSpillSlots, ReloadsWeighFiveToTheirLoopDepthAndSaturate) {
    EXPECT_EQ(sc::ReloadWeight(0), 1u);
    EXPECT_EQ(sc::ReloadWeight(2), 25u);
    EXPECT_EQ(sc::ReloadWeight(14), 0xffffffffu);
}

}  // namespace
}  // namespace yub::test

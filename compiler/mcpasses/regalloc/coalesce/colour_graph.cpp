// Simplify-and-select colouring that never spills: nodes leave the graph while their remaining degree is below a
// bound K, which grows by one whenever none can leave, and take colours in the reverse order. The value-chain
// numbering of the scheduler's region mode colours its chains with it.
//
// Order properties that callers rely on: class 0 is simplified and selected before class 1; within a class the last
// node removed is the first coloured; of the nodes waiting, the one appended last leaves first; the lowest free run
// wins, unless a partner's run is free.

#include <algorithm>

#include "compiler/mcpasses/regalloc/coalesce/interference_graph.h"

namespace yub::sc {

// Neighbours are looked up through their roots, so a node that was merged away counts by the class
// of the node it now belongs to. Coloured neighbours count too.
int32_t RaInterferenceGraph::SameClassDegree(uint32_t x) {
    int32_t degree = 0;
    for (uint32_t y : nodes_[x].neighbours) {
        degree += nodes_[Find(y, true)].cls == nodes_[x].cls;
    }
    return degree;
}

// Lowers the degrees around x as it leaves the graph. A neighbour is queued only on the step from
// k to k - 1, so it enters the work list once: with k = 3, falling from 3 to 2 queues it and
// falling from 2 to 1 does not. Degree 0 marks nodes that have left or take no part, and those are
// passed over.
void RaInterferenceGraph::RemoveFromDegrees(uint32_t x, ArenaStdVector<uint32_t>& work, int32_t k, int32_t cls) {
    for (uint32_t y : nodes_[x].neighbours) {
        RaGraphNode& node = nodes_[y];
        if (node.degree > 0 && node.cls == cls) {
            if (--node.degree == k - 1) {
                work.push_back(y);
            }
        }
    }
}

void RaInterferenceGraph::Colour(const int32_t (&budgets)[2]) {
    std::array<int32_t, 2> k{1, 1};
    std::array<uint32_t, 2> total{};
    std::array<ArenaStdVector<uint32_t>, 2> work{ArenaStdVector<uint32_t>(*arena_), ArenaStdVector<uint32_t>(*arena_)};
    std::array<ArenaStdVector<uint32_t>, 2> stack{ArenaStdVector<uint32_t>(*arena_), ArenaStdVector<uint32_t>(*arena_)};
    firstUncoloured = -1;
    for (uint32_t i = 0; i < n_; ++i) {
        const RaGraphNode& node = nodes_[i];
        if (node.colour < 0) {
            firstUncoloured = firstUncoloured < 0 ? static_cast<int32_t>(i) : firstUncoloured;
        } else if (node.cls == 0 || node.cls == 1) {
            // K starts no lower than the end of the highest run that a coloured node of the class
            // holds: colour 4 with size 2 gives 6.
            k[node.cls] = std::max(k[node.cls], node.colour + node.size);
        }
    }
    if (firstUncoloured < 0) {
        return;
    }
    auto first = static_cast<uint32_t>(firstUncoloured);
    auto isUncolouredRoot = [&](uint32_t i) { return nodes_[i].colour < 0 && parent_[i] == i; };
    // Coloured and merged-away nodes keep this 0, which is how RemoveFromDegrees knows to leave
    // them alone.
    for (uint32_t i = 0; i < n_; ++i) {
        nodes_[i].degree = 0;
    }
    for (uint32_t i = first; i < n_; ++i) {
        RaGraphNode& node = nodes_[i];
        if (!isUncolouredRoot(i) || (node.cls != 0 && node.cls != 1)) {
            continue;
        }
        auto cls = static_cast<uint32_t>(node.cls);
        ++total[cls];
        node.degree = SameClassDegree(i);
        // A node without neighbours in its class goes to the bottom of the stack, below all that
        // pass through the work list, and so is coloured last.
        if (node.degree == 0) {
            stack[cls].push_back(i);
        } else if (node.degree < k[cls]) {
            work[cls].push_back(i);
        }
    }
    for (int32_t c = 0; c < 2; ++c) {
        auto cls = static_cast<uint32_t>(c);
        while (stack[cls].size() != total[cls]) {
            while (!work[cls].empty()) {
                uint32_t x = work[cls].back();
                work[cls].pop_back();
                stack[cls].push_back(x);
                nodes_[x].degree = 0;
                RemoveFromDegrees(x, work[cls], k[cls], c);
            }
            if (stack[cls].size() != total[cls]) {
                // Three nodes that all conflict have degree 2 each. K rises from 1 to 3 before
                // they qualify; they are queued as 0, 1, 2, leave as 2, 1, 0, and so node 0 is
                // coloured first.
                ++k[cls];
                for (uint32_t i = first; i < n_; ++i) {
                    // Testing for equality is enough: the work list ran dry, so what remains had
                    // at least the old K as its degree. K is at least 2 here, so nodes that left,
                    // with degree 0, cannot match.
                    if (isUncolouredRoot(i) && nodes_[i].cls == c && nodes_[i].degree == k[cls] - 1) {
                        work[cls].push_back(i);
                    }
                }
            }
        }
        auto budget = static_cast<uint32_t>(std::max(budgets[cls], 0));
        RaRegisterSet used(budget, false, *arena_);
        while (!stack[cls].empty()) {
            std::fill(used.begin(), used.end(), false);
            uint32_t x = stack[cls].back();
            stack[cls].pop_back();
            RaGraphNode& node = nodes_[x];
            for (uint32_t y : node.neighbours) {
                const RaGraphNode& other = nodes_[y];
                if (other.cls == c && other.colour >= 0) {
                    // A neighbour's run may reach past the budget, so it is cut off at the end of
                    // the set.
                    for (int32_t r = other.colour; r < other.colour + other.size && r < static_cast<int32_t>(budget);
                         ++r) {
                        used[static_cast<uint32_t>(r)] = true;
                    }
                }
            }
            auto runIsFree = [&](int32_t start) {
                if (start < 0 || start + node.size > static_cast<int32_t>(budget)) {
                    return false;
                }
                for (int32_t r = start; r < start + node.size; ++r) {
                    if (used[static_cast<uint32_t>(r)]) {
                        return false;
                    }
                }
                return true;
            };
            // Uncoloured nodes may carry another negative value; a node that finds no run ends
            // with exactly -1.
            node.colour = -1;
            for (const RaGraphNode* partner : node.partners) {
                if (nodes_[partner->index].colour >= 0 && runIsFree(nodes_[partner->index].colour)) {
                    node.colour = nodes_[partner->index].colour;
                    break;
                }
            }
            // With size 2, budget 4 and register 1 taken, starts 0 and 1 fail and 2 is chosen.
            // Without a free run the colour stays -1 and the loop goes on to the next node.
            for (int32_t r = 0; node.colour < 0 && r + node.size <= static_cast<int32_t>(budget); ++r) {
                if (runIsFree(r)) {
                    node.colour = r;
                }
            }
        }
    }
    // Merging makes the lower index the parent, so going upwards the parent's colour is final
    // before its children copy it, even along a chain of parents.
    for (uint32_t i = first; i < n_; ++i) {
        nodes_[i].colour = nodes_[parent_[i]].colour;
    }
}

}  // namespace yub::sc

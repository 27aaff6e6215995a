// Region mode: a block is ordered by planning its registers first. The dependence graph is cut into chains, runs of
// nodes each of which consumes the value of the one before, so that one register can carry the value along; the
// other readers of a chained value are ordered before the chain's next member. The chains are coloured (a register
// each, chains that must overlap getting different ones) and the nodes ranked; a list scheduler then issues ready
// nodes by rank, holding a chain's first coloured node back until its colour is free, and gives a waiting chain a new
// colour only when nothing else can issue, so that the registers grow only as far as the order forces them.

#include <algorithm>

#include "compiler/containers/sort.h"
#include "compiler/core/compiler.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/regalloc/coalesce/interference_graph.h"
#include "compiler/mcpasses/sched/sched_graph.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

// A chain stops at a reader this much shallower than its writer when the writer has other readers.
constexpr int32_t kChainDepthDrop = 8;
constexpr int32_t kChainColourBudget = 1024;

enum class RegClass : uint8_t { None, Vector, Scalar };

RegClass ClassOf(const McOperand* operand) {
    if (!operand) {
        return RegClass::None;
    }
    return operand->IsVectorKind() ? RegClass::Vector : operand->IsScalarKind() ? RegClass::Scalar : RegClass::None;
}

// A node's class is that of its first result; a node without one belongs to no register file.
RegClass ClassOf(const McSchedNode& node) {
    return ClassOf(node.firstDst);
}

// Decides whether one register can carry a chain on into the other node. Kinds must be equal,
// except that a lane mask goes with any scalar kind: a virtual scalar and a physical one do not
// match each other, though each matches a lane mask. Memory tokens occupy no register and match
// nothing.
bool SameRegClass(const McSchedNode& head, const McSchedNode& other) {
    if (!head.firstDst || !other.firstDst) {
        return false;
    }
    McOperandKind a = head.firstDst->kind, b = other.firstDst->kind;
    if (IsMemoryTokenKind(a) || IsMemoryTokenKind(b)) {
        return false;
    }
    auto scalarLike = [](McOperandKind k) { return k == ScalarReg || k == VirtualScalar || k == VirtualLaneMask; };
    return a == b || (a == VirtualLaneMask && scalarLike(b)) || (b == VirtualLaneMask && scalarLike(a));
}

bool IsHardEdge(const McSchedEdge& edge) {
    return edge.kind == McDepKind::Data || edge.kind == McDepKind::Output;
}

// Exit-order edges count towards depth because BuildChains adds its own ordering edges with that
// kind; a recomputed depth then reflects them.
bool IsDepthEdge(const McSchedEdge& edge) {
    return edge.kind == McDepKind::Data || edge.kind == McDepKind::Anti || edge.kind == McDepKind::Output ||
           edge.kind == McDepKind::ExitOrder;
}

// The data and output successors, the one that continues the chain first: the shallowest, the later on a tie.
void ChainSuccessors(const McSchedNode& node, ArenaVector<McSchedNode*>& list) {
    list.Clear();
    for (const McSchedEdge& edge : node.succs) {
        if (!IsHardEdge(edge)) {
            continue;
        }
        McSchedNode* succ = edge.node;
        if (list.Empty()) {
            list.PushBack(succ);
            continue;
        }
        McSchedNode* lead = list[0];
        // Only the front entry has a fixed meaning; the rest are in no special order. Successors
        // with depth and index 5/10, 3/12 and 3/15 end up as 15, 10, 12.
        bool replaces =
            succ->chainDepth < lead->chainDepth || (succ->chainDepth == lead->chainDepth && succ->index > lead->index);
        if (replaces) {
            list[0] = succ;
            list.PushBack(lead);
        } else {
            list.PushBack(succ);
        }
    }
}

}  // namespace

// Only edges marked as chain edges go; a data edge between the same two nodes stays. It must be
// paired with RemoveChainPredEdges on the other node, or the two edge lists stop mirroring each
// other.
void McSchedNode::RemoveChainSuccEdges(const McSchedNode& other) {
    succs.RemoveIf([&](const McSchedEdge& edge) { return edge.chain && edge.node->inst == other.inst; });
}

void McSchedNode::RemoveChainPredEdges(const McSchedNode& other) {
    preds.RemoveIf([&](const McSchedEdge& edge) { return edge.chain && edge.node->inst == other.inst; });
}

bool McScheduler::IsRegionMode(ScCompiler& compiler) {
    return compiler.IsFlagOn(Option::ScheduleForMinimumRegisters) ||
           compiler.ClientHwInfo().tuning.schedulerMode == SchedulerMode::Region;
}

// Keeps the ancestor and descendant sets transitively closed when an edge from a to b is added.
// Bits are node indices, so each node must sit in the region's list at its own index. With p
// before a and b before q already known, adding a to b gives a and p both b and q as descendants,
// and gives b and q both a and p as ancestors.
void PropagateReach(McSchedNode& a, McSchedNode& b) {
    const ArenaVector<McSchedNode*>& nodes = a.region->nodes;
    auto index = [](const McSchedNode& node) { return static_cast<size_t>(node.index); };
    a.descendants->SetBit(index(b));
    a.hasDescendants = true;
    // The flags tell whether a set holds anything, so that merging an empty one is skipped; they
    // must be set along with the first bit.
    if (b.hasDescendants) {
        a.descendants->Or(*b.descendants);
    }
    // This runs after b and its descendants have been merged into a, so the loop reaches them too
    // and not just the nodes a led to before.
    for (uint32_t d : *a.descendants) {
        McSchedNode& descendant = *nodes[d];
        if (a.hasAncestors) {
            descendant.ancestors->Or(*a.ancestors);
        }
        descendant.ancestors->SetBit(index(a));
        descendant.hasAncestors = true;
    }
    b.ancestors->SetBit(index(a));
    b.hasAncestors = true;
    if (a.hasAncestors) {
        b.ancestors->Or(*a.ancestors);
    }
    for (uint32_t u : *b.ancestors) {
        McSchedNode& ancestor = *nodes[u];
        if (b.hasDescendants) {
            ancestor.descendants->Or(*b.descendants);
        }
        ancestor.descendants->SetBit(index(b));
        ancestor.hasDescendants = true;
    }
}

// Gives each node reachable from the roots one more than its deepest successor along depth edges.
// It has to be run again after edges are added, because chain building chooses by these depths.
void McSchedRegion::ComputeChainDepths() {
    if (count == 0) {
        return;
    }
    uint32_t epoch = block->Func().NextEpoch();
    ++heightEpoch;
    ArenaVector<McSchedNode*> stack(compiler.GetPassArena());
    for (McSchedNode* root : roots) {
        if (root->visitMark == epoch) {
            continue;
        }
        stack.PushBack(root);
        while (!stack.Empty()) {
            McSchedNode* node = stack.Back();
            // A node is marked when it reaches the top, not when pushed, so it can be on the stack
            // several times. The height mark below makes sure its depth is computed once.
            node->visitMark = epoch;
            bool pushed = false;
            for (const McSchedEdge& edge : node->succs) {
                if (edge.node->visitMark != epoch) {
                    stack.PushBack(edge.node);
                    pushed = true;
                }
            }
            if (pushed) {
                continue;
            }
            stack.PopBack();
            if (node->heightMark == heightEpoch) {
                continue;
            }
            node->heightMark = heightEpoch;
            int32_t deepest = 0;
            bool any = false;
            for (const McSchedEdge& edge : node->succs) {
                if (IsDepthEdge(edge)) {
                    deepest = std::max(deepest, edge.node->chainDepth);
                    any = true;
                }
            }
            // A node without successors gets 1 and any other at least 2, even if none of its edges
            // counts for depth. A deepest successor of 4 gives 5, so a node is strictly deeper
            // than whatever it leads to along depth edges.
            node->chainDepth = any || !node->succs.Empty() ? 1 + std::max(1, deepest) : 1;
        }
    }
}

uint32_t McSchedRegion::NewChain() {
    uint32_t chain = chainCount++;
    ArenaVector<McSchedNode*>*& members = chains.At(chain);
    if (!members) {
        members = compiler.GetPassArena().New<ArenaVector<McSchedNode*>>(compiler.GetPassArena());
    }
    return chain;
}

void McSchedRegion::AppendToChain(McSchedNode* node, uint32_t chain) {
    chains[chain]->PushBack(node);
}

void McSchedRegion::BuildChains() {
    Arena& arena = compiler.GetPassArena();
    ComputeChainDepths();
    // The order of the heads is fixed here, before any edge is added; depths recomputed later
    // change which successor continues a chain but not which node starts the next one.
    ArenaVector<McSchedNode*> sorted(nodes);
    ShellSortPtrs(sorted, [](const McSchedNode* a, const McSchedNode* b) {
        // b before a: deeper first, then by index.
        if (a->chainDepth != b->chainDepth) {
            return a->chainDepth < b->chainDepth ? 1 : -1;
        }
        return a->index > b->index ? 1 : -1;
    });
    ArenaVector<McSchedNode*> successors(arena);
    for (McSchedNode* head : sorted) {
        // A node already taken into an earlier chain does not start another, so every node owns
        // exactly one chain number in the end.
        if (head->chain != -1) {
            continue;
        }
        uint32_t chain = NewChain();
        AppendToChain(head, chain);
        head->chain = static_cast<int32_t>(chain);
        McSchedNode* cur = head;
        bool edgesAdded = false;
        ChainSuccessors(*cur, successors);
        while (!successors.Empty()) {
            McSchedNode* next = successors[0];
            uint32_t n = successors.Size();
            // If cur is read by u at depth 5 and w at depth 3, w continues the chain and an edge
            // from u to w is added, so u has read the register before w takes it over. As the
            // continuing node is the shallowest, no path of depth edges runs from it to the
            // others, so these edges close no such cycle.
            if (n > 1 && ClassOf(*cur) != RegClass::None) {
                edgesAdded = true;
                for (uint32_t i = 1; i < n; ++i) {
                    McSchedNode* other = successors[i];
                    uint32_t before = other->succs.Size();
                    McScheduler::AddDependence(other, next, McDepKind::ExitOrder, false);
                    // Adding a dependence may leave the edge lists as they are, so the size is
                    // compared first; without that check the mark would land on an unrelated last
                    // edge.
                    if (other->succs.Size() != before) {
                        other->succs.Back().chain = true;
                        next->preds.Back().chain = true;
                    }
                }
            }
            // The node is appended before the tests that stop the chain, so a chain cut short
            // still lists as its last member the reader where its register is given up.
            AppendToChain(next, chain);
            // The drop test applies only if there are other readers. With two readers, depth 14
            // against 5 stops the chain since 14 exceeds 13, while depth 13 lets it go on. The
            // register kind is compared with the head, not with the previous member.
            if (next->chain >= 0 || (n > 1 && cur->chainDepth > next->chainDepth + kChainDepthDrop) ||
                !SameRegClass(*head, *next)) {
                // The node keeps its own chain number, or stays free to start a chain later, and
                // records that this one ends at it. ScheduleChains uses the record to free the
                // colour.
                if (!next->endingChains) {
                    next->endingChains = arena.New<ArenaVector<uint32_t>>(arena);
                }
                next->endingChains->PushBack(chain);
                break;
            }
            next->chain = static_cast<int32_t>(chain);
            cur = next;
            ChainSuccessors(*cur, successors);
        }
        if (edgesAdded) {
            ComputeChainDepths();
        }
    }
}

// The chains' registers: chains of one class whose lifetimes overlap in every order interfere, and so does a chain
// with the chain of each same-class value that a member after its first reads.
void McSchedRegion::ColourValueChains() {
    RaInterferenceGraph graph(compiler.GetPassArena(), chainCount);
    auto members = [&](uint32_t chain) -> ArenaVector<McSchedNode*>& { return *chains[chain]; };
    auto classOf = [&](uint32_t chain) { return ClassOf(*members(chain)[0]) == RegClass::Vector ? 0 : 1; };
    // A chain of no register file (a condition code, say) is a node of the scalar class, but it interferes with none.
    auto sameFile = [](RegClass a, RegClass b) { return a != RegClass::None && a == b; };
    for (uint32_t i = 0; i < chainCount; ++i) {
        ArenaVector<McSchedNode*>& chain = members(i);
        if (chain.Size() <= 1) {
            continue;
        }
        const McOperand* first = chain[0]->firstDst;
        // A chain that starts in a physical register is tied to that register's number in the
        // graph; -1 leaves the choice open.
        bool physical = first && (first->Is(VectorReg) || first->Is(ScalarReg));
        graph.SetNode(i, classOf(i), physical ? first->number : -1);
        McSchedNode& fi = *chain[0];
        McSchedNode& li = *chain.Back();
        for (uint32_t j = i + 1; j < chainCount; ++j) {
            ArenaVector<McSchedNode*>& other = members(j);
            if (other.Size() <= 1 || !sameFile(ClassOf(*other[0]), ClassOf(*chain[0]))) {
                continue;
            }
            McSchedNode& fj = *other[0];
            McSchedNode& lj = *other.Back();
            // Each chain's first node must reach the other's last, which means that both are live
            // at once however the nodes are ordered. A chain ending at the very node where the
            // other starts is excepted, so the two may share a register.
            if (&fi != &lj && &fj != &li && fi.descendants->TestBit(static_cast<size_t>(lj.index)) &&
                fj.descendants->TestBit(static_cast<size_t>(li.index))) {
                graph.AddEdge(i, j);
            }
        }
        for (uint32_t k = 1; k < chain.Size(); ++k) {
            if (chain[k - 1]->chain != static_cast<int32_t>(i)) {
                continue;
            }
            for (const McSchedEdge& edge : chain[k]->succs) {
                const McSchedNode& target = *edge.node;
                bool sameClass = sameFile(ClassOf(target), ClassOf(*chain[0]));
                if (edge.kind == McDepKind::Data && sameClass && target.chain >= 0 &&
                    target.chain != static_cast<int32_t>(i)) {
                    graph.AddEdge(i, static_cast<uint32_t>(target.chain));
                }
            }
        }
    }
    graph.Colour({kChainColourBudget, kChainColourBudget});
    // The counts become highest colour plus one, so they also name the next unused colour, which
    // NumberValueChain depends on.
    vectorColours = scalarColours = 0;
    for (uint32_t i = 0; i < chainCount; ++i) {
        ArenaVector<McSchedNode*>& chain = members(i);
        if (chain.Size() <= 1) {
            continue;
        }
        int32_t colour = graph.Node(i).colour;
        RegClass cls = ClassOf(*chain[0]);
        if (cls == RegClass::Vector) {
            vectorColours = std::max(vectorColours, colour + 1);
        } else if (cls == RegClass::Scalar) {
            scalarColours = std::max(scalarColours, colour + 1);
        }
        // The last member is left out because it merely ends the chain; if it belongs to another
        // chain, its colour comes from there.
        for (uint32_t k = 0; k + 1 < chain.Size(); ++k) {
            if (chain[k]->chain == static_cast<int32_t>(i)) {
                chain[k]->colour = colour;
            }
        }
    }
    // The ranks are assigned here, after the chains are complete, and ScheduleChains cannot order
    // its ready nodes without them.
    OrderChainRecords();
}

// Moves a whole chain to a colour no other chain has and raises the count for its class. With five
// vector colours in use, numbered 0 to 4, the chain gets 5 and the count becomes 6. A chain of a
// single member has no colour to change.
void McSchedRegion::NumberValueChain(uint32_t index) {
    ArenaVector<McSchedNode*>& chain = *chains[index];
    if (chain.Size() <= 1) {
        return;
    }
    RegClass cls = ClassOf(*chain[0]);
    int32_t colour = cls == RegClass::Vector ? vectorColours++ : cls == RegClass::Scalar ? scalarColours++ : -1;
    for (uint32_t k = 0; k + 1 < chain.Size(); ++k) {
        if (chain[k]->chain == static_cast<int32_t>(index)) {
            chain[k]->colour = colour;
        }
    }
}

// Depths over the hard edges, a drop of the ordering edges whose targets would clash, and the ranks: the order in
// which a depth-first walk from the roots finishes the nodes, first finished ranking highest.
void McSchedRegion::OrderChainRecords() {
    Arena& arena = compiler.GetPassArena();
    ArenaVector<McSchedNode*> soft(arena);
    ArenaVector<uint32_t> seen(arena);
    std::span<int32_t> height = arena.NewArray<int32_t>(count);
    auto chainsOf = [](const McSchedNode& node, auto&& f) {
        if (node.chain >= 0) {
            f(static_cast<uint32_t>(node.chain));
        }
        if (node.endingChains) {
            for (uint32_t chain : *node.endingChains) {
                f(chain);
            }
        }
    };
    // Targets come later in the block, so the walk goes from the end.
    for (uint32_t i = count; i-- > 0;) {
        McSchedNode& r = *nodes[i];
        r.level = 0;
        soft.Clear();
        for (const McSchedEdge& edge : r.succs) {
            const McSchedNode& t = *edge.node;
            // Chain edges are gathered in a separate list, so that dropping some of them later
            // does not disturb the walk over the successors.
            if (edge.chain) {
                soft.PushBack(edge.node);
            } else if (IsHardEdge(edge)) {
                r.level = std::max(r.level, t.level + 1);
                height[i] = std::max(height[i], height[static_cast<uint32_t>(t.index)]);
            }
        }
        // A node with chain edges counts one more, whether or not some of them are dropped below.
        // This adds to the key that decides which branch the walk enters first.
        height[i] += soft.Empty() ? 0 : 1;
        seen.Clear();
        chainsOf(r, [&](uint32_t chain) { seen.PushBack(chain); });
        ShellSortPtrs(soft, [](const McSchedNode* a, const McSchedNode* b) {
            if (a->level != b->level) {
                return a->level > b->level ? 1 : -1;
            }
            return a->index < b->index ? 1 : -1;
        });
        // Targets are taken from the back of the sorted list: highest level first, the lower index
        // on a tie. If two targets belong to chain 3, at levels 6 and 4, the one at level 6 keeps
        // its edge and the other loses it. The node's own chains count as seen from the start.
        for (uint32_t k = soft.Size(); k-- > 0;) {
            McSchedNode* t = soft[k];
            bool clashes = false;
            chainsOf(*t, [&](uint32_t chain) { clashes |= seen.Contains(chain); });
            if (!clashes) {
                chainsOf(*t, [&](uint32_t chain) { seen.PushBack(chain); });
            } else {
                r.RemoveChainSuccEdges(*t);
                t->RemoveChainPredEdges(r);
            }
        }
    }
    auto key = [&](const McSchedNode* node) { return node->level + height[static_cast<uint32_t>(node->index)]; };
    ArenaVector<McSchedNode*> rootList(arena);
    // This follows the dropping of edges, so a node held by nothing but a dropped edge now counts
    // as a root.
    for (McSchedNode* node : nodes) {
        bool ordered = std::ranges::any_of(node->preds, [](const McSchedEdge& e) { return IsHardEdge(e) || e.chain; });
        if (!ordered) {
            rootList.PushBack(node);
        }
    }
    // The sort is ascending because the roots go onto a stack: the one with the largest key ends
    // on top and is walked first.
    ShellSortPtrs(rootList, [&](const McSchedNode* a, const McSchedNode* b) { return key(a) > key(b) ? 1 : -1; });
    std::span<bool> visited = arena.NewArray<bool>(count);
    ArenaVector<McSchedNode*> stack(arena);
    for (McSchedNode* root : rootList) {
        stack.PushBack(root);
        visited[static_cast<uint32_t>(root->index)] = true;
    }
    int32_t counter = static_cast<int32_t>(count);
    while (!stack.Empty()) {
        McSchedNode* r = stack.Back();
        McSchedNode* hard = nullptr;
        McSchedNode* weak = nullptr;
        for (const McSchedEdge& edge : r->succs) {
            McSchedNode* t = edge.node;
            if (visited[static_cast<uint32_t>(t->index)]) {
                continue;
            }
            McSchedNode*& pick = IsHardEdge(edge) ? hard : edge.chain ? weak : weak;
            // Among unvisited successors the largest key wins, and an ordering edge is followed
            // only if no data or output edge is left. A node is marked as visited when pushed, so
            // it gets exactly one rank.
            if ((IsHardEdge(edge) || edge.chain) && (!pick || key(t) > key(pick))) {
                pick = t;
            }
        }
        McSchedNode* next = hard ? hard : weak;
        if (next) {
            visited[static_cast<uint32_t>(next->index)] = true;
            stack.PushBack(next);
            continue;
        }
        stack.PopBack();
        // Successors finish before the node that leads to them and so rank above it. With r
        // leading to s and an unrelated root q walked last, s gets 3, r 2 and q 1; once r issues,
        // s goes to the front of the queue ahead of q, and one line of work is followed down
        // before another is begun.
        r->rank = counter--;
    }
}

void McSchedRegion::ScheduleChains() {
    Arena& arena = compiler.GetPassArena();
    // One set of busy colours for each register file, with spare room at the start because new
    // colours may be handed out while scheduling.
    std::array<BitVector*, 2> busy{BitVector::Create(arena, 2 * static_cast<size_t>(std::max(vectorColours, 1))),
                                   BitVector::Create(arena, 2 * static_cast<size_t>(std::max(scalarColours, 1)))};
    auto busyOf = [&](const McSchedNode& node) -> BitVector*& {
        return busy[ClassOf(node) == RegClass::Vector ? 0 : 1];
    };
    // The set is taken by reference to its pointer, so a wider copy replaces it for all later
    // users. The bits must be carried over, or colours in use would look free.
    auto ensureRoom = [&](BitVector*& set, int32_t colour) {
        if (static_cast<size_t>(colour) >= set->BitCount()) {
            BitVector* wider = BitVector::Create(arena, 2 * (static_cast<size_t>(colour) + 1));
            for (uint32_t bit : *set) {
                wider->SetBit(bit);
            }
            set = wider;
        }
    };
    // The last member is not considered, since it may have its colour from another chain. Null
    // means that the chain holds no colour at all.
    auto firstColoured = [&](uint32_t chain) -> McSchedNode* {
        ArenaVector<McSchedNode*>& members = *chains[chain];
        for (uint32_t k = 0; k + 1 < members.Size(); ++k) {
            if (members[k]->colour != -1) {
                return members[k];
            }
        }
        return nullptr;
    };
    // A node that ends a chain of its own colour may issue although the bit is still set, because
    // issuing it is what frees that colour. Without this exception it would wait for itself.
    auto colourFree = [&](McSchedNode& x) {
        if (x.colour == -1 || ClassOf(x) == RegClass::None) {
            return true;
        }
        if (x.endingChains) {
            for (uint32_t chain : *x.endingChains) {
                McSchedNode* lead = firstColoured(chain);
                if (chains[chain]->Back() == &x && lead && lead->colour == x.colour) {
                    return true;
                }
            }
        }
        BitVector*& set = busyOf(x);
        ensureRoom(set, x.colour);
        return !set->TestBit(static_cast<size_t>(x.colour));
    };
    auto release = [&](McSchedNode& x) {
        if (!x.endingChains) {
            return;
        }
        for (uint32_t chain : *x.endingChains) {
            // The chain must end at this very node; its members then have no reader left to come,
            // and their colours are cleared.
            ArenaVector<McSchedNode*>& members = *chains[chain];
            if (members.Back() != &x) {
                continue;
            }
            for (uint32_t k = 0; k + 1 < members.Size(); ++k) {
                McSchedNode& member = *members[k];
                if (member.colour != -1 && ClassOf(member) != RegClass::None) {
                    BitVector*& set = busyOf(member);
                    ensureRoom(set, member.colour);
                    set->ClearBit(static_cast<size_t>(member.colour));
                }
            }
        }
    };
    // Before the first node of lower or equal rank, or at the end; the search starts at a hint that ranks above.
    auto insert = [&](McSchedNode* t, McSchedNode* hint1, McSchedNode* hint2) {
        if (t->queued) {
            return;
        }
        McSchedNode* at = readyHead;
        McSchedNode* prev = nullptr;
        // A usable hint is still queued and ranks above the new node, so the right place lies
        // behind it; if both qualify, the lower-ranked one is nearer. Without a usable hint the
        // search starts at the head.
        for (McSchedNode* hint : {hint1, hint2}) {
            if (hint && hint->queued && hint->rank > t->rank && (!prev || hint->rank < prev->rank)) {
                prev = hint;
                at = hint->queueNext;
            }
        }
        for (; at && at->rank > t->rank; prev = at, at = at->queueNext) {
        }
        t->queuePrev = prev;
        t->queueNext = at;
        (prev ? prev->queueNext : readyHead) = t;
        if (at) {
            at->queuePrev = t;
        }
        t->queued = true;
    };
    auto unlink = [&](McSchedNode* x) {
        (x->queuePrev ? x->queuePrev->queueNext : readyHead) = x->queueNext;
        if (x->queueNext) {
            x->queueNext->queuePrev = x->queuePrev;
        }
        // Unlike Unqueue, this leaves the node's own links as they were; the insertion sets both
        // again before they are next needed.
        x->queued = false;
    };

    ArenaVector<McSchedNode*> ready(arena);
    for (McSchedNode* node : nodes) {
        node->queued = false;
        node->queuePrev = node->queueNext = nullptr;
        if (node->preds.Empty()) {
            ready.PushBack(node);
        }
    }
    // The comparison puts the highest rank first, which is the order that later insertions assume.
    ShellSortPtrs(ready, [](const McSchedNode* a, const McSchedNode* b) { return a->rank < b->rank ? 1 : -1; });
    readyHead = nullptr;
    McSchedNode* tail = nullptr;
    for (McSchedNode* node : ready) {
        node->queuePrev = tail;
        (tail ? tail->queueNext : readyHead) = node;
        tail = node;
        node->queued = true;
    }

    McSchedNode* x = readyHead;
    bool progress = false;
    while (readyHead) {
        // Back at the head a new pass begins, and the flag then tells whether this pass has issued
        // anything.
        if (x == readyHead) {
            progress = false;
        }
        McSchedNode* lead = x->chain >= 0 ? firstColoured(static_cast<uint32_t>(x->chain)) : nullptr;
        // Only the first coloured node of a chain has to wait for its colour. Later members take
        // over a register the chain already holds, so testing the bit for them would block the
        // chain on itself.
        bool mayIssue = x->colour == -1 || x->chain == -1 || lead != x || colourFree(*x);
        if (mayIssue) {
            schedule.PushBack(x);
            x->scheduled = true;
            progress = true;
            // Both neighbours are read before the node is unlinked and its successors are
            // inserted, since they serve as hints and as the place to go on from.
            McSchedNode* prev = x->queuePrev;
            McSchedNode* next = x->queueNext;
            unlink(x);
            bool inserted = false;
            for (const McSchedEdge& edge : x->succs) {
                McSchedNode* succ = edge.node;
                if (!succ->scheduled && !succ->queued && succ->AllPredsScheduled()) {
                    insert(succ, prev && prev->queued ? prev : nullptr, next && next->queued ? next : nullptr);
                    inserted = true;
                }
            }
            // Releasing must come before the node's own claim: if it ends a chain of the same
            // colour that it takes itself, the other order would clear its bit and leave a live
            // register marked as free.
            release(*x);
            if (x->colour != -1 && ClassOf(*x) != RegClass::None) {
                BitVector*& set = busyOf(*x);
                ensureRoom(set, x->colour);
                set->SetBit(static_cast<size_t>(x->colour));
            }
            // After an insertion the search restarts at the head, since the new nodes may outrank
            // all that is waiting. Otherwise it goes on with the next waiting node.
            x = inserted ? readyHead : next && next->queued ? next : readyHead;
            continue;
        }
        if (x->queueNext) {
            x = x->queueNext;
            continue;
        }
        x = readyHead;
        // A new colour is given only after a full pass without an issue; if anything was issued, a
        // colour may have been freed and another pass is made first. The waiting node is the first
        // coloured one of its chain, so no member has claimed the old colour yet and the chain can
        // be renumbered as a whole. The next pass finds the new colour free, so the loop goes on.
        if (!progress && readyHead->chain >= 0) {
            NumberValueChain(static_cast<uint32_t>(readyHead->chain));
            McSchedNode* waiting = firstColoured(static_cast<uint32_t>(readyHead->chain));
            if (waiting && waiting->colour >= 0 && ClassOf(*waiting) != RegClass::None) {
                ensureRoom(busyOf(*waiting), waiting->colour);
            }
        }
    }
}

bool McSchedRegion::ScheduleRegionMode() {
    // The steps depend on one another: colouring needs the finished chains and also sets the
    // ranks, and issuing needs both. The order is written to a fresh list, and the pressure totals
    // that the list schedulers keep are not updated on this path.
    BuildChains();
    ColourValueChains();
    schedule = ArenaVector<McSchedNode*>(compiler.GetPassArena());
    ScheduleChains();
    return true;
}

}  // namespace yub::sc

#pragma once

// A walk over a graph one strongly connected component at a time, by the path-based search (a stack of visited nodes
// and a stack of component boundaries), iterative so that long chains need no deep recursion. A component is handed to
// ComponentDone only after every component that its nodes reach; so a walker whose edges lead from a node to what it
// depends on (a block to its predecessors, an instruction to the definitions of its sources) sees what a component
// depends on first.
//
// The subclass supplies the graph: Prepare resets every node that can be reached to index 0 and sets the component
// counter above the largest possible stack position; WalkAll calls Run for each start node still at index 0.

#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/ir/block.h"
#include "compiler/ir/inst.h"

namespace yub::sc {

template <typename Node>
class ScSccWalker {
public:
    ScSccWalker(ScCompiler& owner, Arena& arena)
        : owner(owner), nodeStack(arena), boundaries(arena), members(arena), index(arena), headers(arena) {}
    ScSccWalker(const ScSccWalker&) = delete;
    ScSccWalker& operator=(const ScSccWalker&) = delete;

    void RunAll() {
        Prepare();
        WalkAll();
    }

    // Visits what the start node reaches through admitted edges.
    void Run(Node* start) {
        ArenaVector<Node*> work(nodeStack.GetArena());
        work.PushBack(start);
        while (!work.Empty()) {
            Node* v = work.Back();
            if (IndexOf(v) == 0) {
                nodeStack.PushBack(v);
                IndexOf(v) = static_cast<int32_t>(nodeStack.Size());
                boundaries.PushBack(nodeStack.Size());
            }
            // Every unseen target is pushed in one scan, so the last admitted unseen edge is followed first.
            bool allSeen = true;
            for (int k = FirstEdgeIndex(v); k <= LastEdgeIndex(v); ++k) {
                if (!EdgeFilter(v, k)) {
                    continue;
                }
                Node* w = EdgeTarget(v, k);
                const int32_t seen = IndexOf(w);
                if (seen != 0) {
                    // A finished node's entry is a component number, above every boundary: it pops nothing.
                    while (!boundaries.Empty() && static_cast<int32_t>(boundaries.Back()) > seen) {
                        boundaries.PopBack();
                    }
                } else {
                    allSeen = false;
                    work.PushBack(w);
                }
            }
            if (!allSeen) {
                continue;
            }
            const int32_t own = IndexOf(v);
            if (!boundaries.Empty() && static_cast<int32_t>(boundaries.Back()) == own) {
                CloseComponent(own);
            }
            // A node may stand on the work stack more than once; its later copies do nothing.
            work.PopBack();
        }
    }

    // The node's header entry is the component's first member.
    virtual bool IsInHeaderGroup(const Node* node) {
        if (IdOf(node) >= headers.Size()) {
            return false;
        }
        if (members.Empty()) {
            members.PushBack(nullptr);
        }
        return headers[IdOf(node)] == members[0];
    }

protected:
    virtual ~ScSccWalker() = default;

    virtual void ComponentDone() = 0;
    virtual bool EdgeFilter(Node* node, int edge) = 0;
    virtual void WalkAll() = 0;
    virtual int FirstEdgeIndex(Node* node) = 0;
    // Inclusive; read again after every edge.
    virtual int LastEdgeIndex(Node* node) = 0;
    virtual Node* EdgeTarget(Node* node, int edge) = 0;
    virtual void Prepare() = 0;
    // Nodes come last-visited first, the node that closed the component last, at position count - 1.
    virtual void AddMember(Node* node, int /*position*/, int /*count*/) { members.PushBack(node); }

    static uint32_t IdOf(const Node* node) { return node->id; }
    // 0: not visited; up to the node count: the 1-based node-stack position; above: the component's number.
    int32_t& IndexOf(const Node* node) { return index.At(IdOf(node)); }
    Node* HeaderOf(const Node* node) const { return headers.ValueAt(IdOf(node)); }
    void SetHeader(const Node* node, Node* header) { headers.At(IdOf(node)) = header; }

    ScCompiler& owner;
    ArenaVector<Node*> nodeStack;
    ArenaVector<uint32_t> boundaries;  // 1-based node-stack positions of the first nodes of open components.
    ArenaVector<Node*> members;        // Of the component being handed over.
    ArenaVector<int32_t> index;        // By node id.
    int32_t componentCounter = 0;
    ArenaVector<Node*> headers;  // By node id; filled by subclasses.

private:
    void CloseComponent(int32_t own) {
        members.Clear();
        boundaries.PopBack();
        ++componentCounter;
        const int count = static_cast<int>(nodeStack.Size()) - own + 1;
        for (int position = 0; static_cast<int32_t>(nodeStack.Size()) >= own; ++position) {
            Node* x = nodeStack.PopBack();
            IndexOf(x) = componentCounter;
            AddMember(x, position, count);
        }
        ComponentDone();
    }
};

using ScBlockSccWalker = ScSccWalker<ScBlock>;
using ScInstSccWalker = ScSccWalker<ScInst>;

}  // namespace yub::sc

#pragma once

// Which routines call which, for the depth of the stack.

#include <cstdint>

#include "compiler/containers/arena.h"
#include "compiler/containers/intrusive_rb_tree.h"

namespace yub::sc {

class McFunc;
class McFuncSignature;
class McRoutine;
class McCallNode;

struct McCallNodeLinks {};
struct McCallEdgeLinks {};

uint32_t CallNodeId(const McCallNode& node);

// One callee of a node, in the node's set of callees.
struct McCallEdge : RbLink<McCallEdgeLinks> {
    explicit McCallEdge(McCallNode& callee) : callee(callee) {}
    McCallNode& callee;
};

inline uint32_t CallEdgeId(const McCallEdge& edge) {
    return CallNodeId(edge.callee);
}

using McCallEdgeSet = IntrusiveRbTree<McCallEdge, McCallEdgeLinks, CallEdgeId>;

// A routine that calls or is called, or the main program. Keyed by its signature's id.
class McCallNode : public RbLink<McCallNodeLinks> {
public:
    McCallNode(McFuncSignature& signature, McRoutine* routine);

    // At most one edge to each callee.
    void AddCallee(Arena& arena, McCallNode& callee);
    McCallEdgeSet::Iterator FirstCallee() const { return callees.begin(); }

    void SetDepth(uint64_t bytes) {
        depth_ = bytes;
        depthKnown_ = true;
    }
    bool HasDepth() const { return depthKnown_; }
    uint64_t GetDepth() const { return depth_; }
    bool IsOnPath() const { return onPath_; }
    void SetOnPath(bool on) { onPath_ = on; }

    McFuncSignature& signature;
    McRoutine* routine;
    McCallEdgeSet callees;  // By their signatures' ids.

private:
    bool onPath_ = false;
    bool depthKnown_ = false;
    uint64_t depth_ = 0;  // Bytes per lane: its frame and the deepest chain of calls below it.
};

class McCallGraph {
public:
    explicit McCallGraph(McFunc& func);

    void Build();
    // Writes the size of each routine's frame into its frame allocation.
    void AssignFrameSizes(uint32_t alignment);
    // The deepest stack that calls from the main program can reach, in bytes per lane; a fixed bound when the depth
    // cannot be known, which the register layout is told of.
    uint64_t MaxStackDepth(uint32_t alignment);
    // In bytes per lane: the routine's own objects, its callees' frames and its spill slots.
    uint64_t FrameSize(const McCallNode& node, uint32_t alignment) const;

    // What an unknown depth reserves.
    static constexpr uint64_t kUnboundedDepth = 16000;

    IntrusiveRbTree<McCallNode, McCallNodeLinks, CallNodeId> nodes;
    McCallNode* entry = nullptr;
    bool foundRecursion = false;
    bool unresolvedCall = false;

private:
    McCallNode* NodeOf(McRoutine& routine);

    McFunc& func_;
    Arena& arena_;
};

}  // namespace yub::sc

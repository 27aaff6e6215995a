#pragma once

#include <cstdint>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class McInst;
class ScCompiler;

// Walks the graph that leads from each instruction to the definers of its sources, and hands its strongly connected
// components over one at a time, each after all the components it reaches. The search keeps its own stack, so a deep
// chain of definitions needs no recursion.
class SccPass {
public:
    SccPass(ScCompiler& compiler, Arena& arena);
    virtual ~SccPass() = default;

    // Returns 0.
    virtual uint32_t Run();

protected:
    virtual void Visit(McInst* root);
    // Called once `members` holds a component; members[0] is its head.
    virtual void ProcessComponent() = 0;
    virtual bool IsEdge(const McInst& inst, int32_t i) const = 0;
    virtual uint32_t WalkAll() = 0;
    virtual int32_t FirstEdgeIndex(const McInst& inst) const = 0;
    // Inclusive.
    virtual int32_t LastEdgeIndex(const McInst& inst) const = 0;
    virtual McInst* EdgeTarget(const McInst& inst, int32_t i) const = 0;
    // Clears the walk's state for every instruction that it may reach, and sets `counter` to their number.
    virtual void Prepare() = 0;
    virtual bool InComponent(const McInst* inst);
    virtual void AddMember(McInst* inst, uint32_t index, uint32_t count);

    uint32_t& DfsNumber(const McInst* inst);
    McInst*& HeadOf(const McInst* inst);

    ScCompiler& compiler;
    ArenaVector<McInst*> pathStack;
    ArenaVector<uint32_t> boundaryStack;
    ArenaVector<McInst*> members;
    ArenaVector<uint32_t> dfsNumber;
    uint32_t counter = 0;
    ArenaVector<McInst*> headOf;
};

}  // namespace yub::sc

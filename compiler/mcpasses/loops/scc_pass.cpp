/*
 * Finds strongly connected components with two stacks: pathStack holds visited instructions that
 * have no component yet, and boundaryStack the path positions where one may still begin. Run has
 * Prepare reset the state before WalkAll starts the searches that Visit carries out. An entry of
 * dfsNumber is 0 while unseen, then a path position, and finally a component number, which lies
 * above every position because counter starts at the instruction count.
 */
#include "compiler/mcpasses/loops/scc_pass.h"

#include "compiler/mc/inst.h"

namespace yub::sc {

SccPass::SccPass(ScCompiler& compiler, Arena& arena)
    : compiler(compiler), pathStack(arena), boundaryStack(arena), members(arena), dfsNumber(arena), headOf(arena) {}

uint32_t SccPass::Run() {
    Prepare();
    return WalkAll();
}

uint32_t& SccPass::DfsNumber(const McInst* inst) {
    return dfsNumber.At(inst->Id());
}

McInst*& SccPass::HeadOf(const McInst* inst) {
    return headOf.At(inst->Id());
}

bool SccPass::InComponent(const McInst* inst) {
    return inst && inst->Id() < headOf.Size() && headOf[inst->Id()] == members.ValueAt(0);
}

void SccPass::AddMember(McInst* inst, uint32_t /*index*/, uint32_t /*count*/) {
    members.PushBack(inst);
}

void SccPass::Visit(McInst* root) {
    ArenaVector<McInst*> work(members.GetArena());
    work.PushBack(root);
    while (!work.Empty()) {
        McInst* x = work.Back();
        if (DfsNumber(x) == 0) {
            pathStack.PushBack(x);
            DfsNumber(x) = pathStack.Size();
            boundaryStack.PushBack(DfsNumber(x));
        }
        bool done = true;
        const int32_t last = LastEdgeIndex(*x);
        for (int32_t i = FirstEdgeIndex(*x); i <= last; ++i) {
            if (!IsEdge(*x, i)) {
                continue;
            }
            McInst* y = EdgeTarget(*x, i);
            const uint32_t number = DfsNumber(y);
            if (number == 0) {
                done = false;
                work.PushBack(y);
                continue;
            }
            // An edge to an open instruction joins all that lies above it: with boundaries 1, 2, 3
            // and a target numbered 1, both 3 and 2 go. A finished target has a number above every
            // boundary, so it pops nothing.
            while (!boundaryStack.Empty() &&
                   static_cast<int32_t>(boundaryStack.Back()) > static_cast<int32_t>(number)) {
                boundaryStack.PopBack();
            }
        }
        if (!done) {
            continue;
        }
        // Copied, since the loop below overwrites the entry of x too. With 5 on the path and x at
        // 3, positions 5, 4 and 3 form the component.
        const uint32_t number = DfsNumber(x);
        if (!boundaryStack.Empty() && boundaryStack.Back() == number) {
            members.Clear();
            boundaryStack.PopBack();
            const uint32_t component = ++counter;
            const uint32_t count = pathStack.Size() - number + 1;
            uint32_t index = 0;
            while (pathStack.Size() >= number) {
                McInst* m = pathStack.PopBack();
                DfsNumber(m) = component;
                AddMember(m, index++, count);
            }
            ProcessComponent();
        }
        work.PopBack();
    }
}

}  // namespace yub::sc

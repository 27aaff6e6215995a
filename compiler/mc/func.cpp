/*
 * Creates the blocks, signatures and stack objects of a machine function in its arena, and keeps
 * its routines and marked instructions. Blocks are numbered from a counter that only grows, while
 * their layout order is kept apart in a list. BuildEmptyMachineFunction ties these together into
 * the smallest main routine.
 */
#include "compiler/mc/func.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/region.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"

namespace yub::sc {

// GetArena() asks `routines` for its arena, so `routines` must stay declared ahead of every member
// that is built from GetArena().
McFunc::McFunc(ScCompiler& compiler)
    : routines(compiler.GetFunctionArena()),
      signatures(GetArena()),
      stackObjects(GetArena()),
      extraRoots(GetArena()),
      noStackFrame(!compiler.IsFlagOn(Option::CallStack)),
      compiler_(compiler),
      marked_(GetArena()) {}

McBlock* McFunc::NewBlockBefore(McBlock* position) {
    // A null position appends. The number does not follow the layout: a block put in front of
    // block 0 may be number 7.
    McBlock* block = GetArena().New<McBlock>(*this, blockCounter_++);
    blocks_.InsertBefore(position, block);
    return block;
}

void McFunc::MoveBlockAfter(McBlock* position, McBlock* block) {
    blocks_.Remove(block);
    blocks_.InsertAfter(position, block);
}

McRoutine* McFunc::MainRoutine() const {
    auto found = std::ranges::find_if(routines, &McRoutine::isMain);
    return found == routines.end() ? nullptr : *found;
}

McBlock* McFunc::EntryBlock() const {
    return MainRoutine() ? MainRoutine()->head : nullptr;
}

McBlock* McFunc::ExitBlock() const {
    return MainRoutine() ? MainRoutine()->end : nullptr;
}

void McFunc::ClearInfoSlots() {
    for (McBlock* block : Blocks()) {
        block->SetInfo(nullptr);
        for (McInst* inst : block->Insts()) {
            inst->SetInfo(nullptr);
            for (McOperand* dst : inst->Dsts()) {
                if (dst) {
                    dst->SetInfo(nullptr);
                }
            }
            for (const McSrcEntry& src : inst->Srcs()) {
                if (src.operand) {
                    src.operand->SetInfo(nullptr);
                }
            }
        }
    }
}

McFuncSignature* McFunc::NewSignature() {
    // The index is the count before the insertion, so the third signature gets index 2 but stands
    // at position 0.
    return signatures.InsertAt(0, GetArena().New<McFuncSignature>(*this, signatures.Size()));
}

McPrologueInsts McFunc::FindPrologueInsts(const McRoutine& routine) {
    McPrologueInsts found;
    // There is no break here, so a later match replaces an earlier one; the exit is walked
    // backwards and can stop at its first match.
    for (McInst* inst : routine.head->Insts()) {
        if (inst->Is(McOp::InitArgs)) {
            found.initArgs = inst;
        } else if (inst->Is(McOp::InitRetAddr)) {
            found.initRetAddr = inst;
        }
    }
    for (McInst* inst : routine.end->InstsReversed()) {
        if (inst->Is(McOp::RetValues)) {
            found.retValues = inst;
            break;
        }
    }
    return found;
}

McStackObject* McFunc::NewStackObject() {
    stackObjects.PushBack(GetArena().New<McStackObject>(GetArena(), stackObjects.Size()));
    return stackObjects.Back();
}

void McFunc::MarkInst(McInst* inst) {
    if (!IsMarked(inst)) {
        marked_.Insert(inst);
    }
}

void McFunc::Pin(McInst*& role, McInst* inst) {
    // The old mark goes before the new one is set, so pinning the instruction that already has the
    // role leaves it marked.
    if (role) {
        UnmarkInst(role);
    }
    role = inst;
    if (inst) {
        MarkInst(inst);
    }
}

McBlock* BuildEmptyMachineFunction(ScCompiler& compiler) {
    Arena& arena = compiler.GetFunctionArena();
    McFunc* func = arena.New<McFunc>(compiler);
    compiler.backEnd.function = func;
    McBlock* entry = func->AppendBlock();
    McBlock* body = func->AppendBlock();
    McBlock* exit = func->AppendBlock();
    // Appending only sets the layout; control flow needs these edges as well.
    entry->AddEdge(body);
    body->AddEdge(exit);

    McRoutine* main = arena.New<McRoutine>(entry, exit);
    main->isMain = true;
    // The region can be set only now, because the routine is built from its entry and exit blocks.
    entry->region = body->region = exit->region = main;
    func->routines.PushBack(main);
    return body;
}

}  // namespace yub::sc

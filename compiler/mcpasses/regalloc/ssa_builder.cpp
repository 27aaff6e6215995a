/*
 * Turns the values of a table into single-assignment form through dominance frontiers and a walk
 * of the dominator tree. The first pass flags the values that some block reads before writing, the
 * second puts phis for them where definitions meet, and the renaming then gives definitions their
 * own operands and fills the sources of uses and phis from a stack kept for each value. The
 * operand's annotation links these steps: new phis and renamed destinations carry the value's
 * record, or the later lookups would pass them by. Phis must stand before the renaming starts,
 * since it alone gives their sources the right definitions.
 */
#include "compiler/mcpasses/regalloc/ssa_builder.h"

#include "compiler/containers/bit_vector.h"
#include "compiler/containers/sparse_set.h"
#include "compiler/core/compiler.h"
#include "compiler/mcanalysis/block_order.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {

McSsaValue::McSsaValue(Arena& arena, int32_t reg, McOperandKind kind, int32_t location, uint32_t id)
    : stack(arena), kind(kind), reg(reg), location(location), uses(arena), definitions(arena), id(id) {}

McSsaValueTable::McSsaValueTable(ScCompiler& compiler) : compiler(compiler), values(compiler.GetPassArena()) {}

McSsaValue* McSsaValueTable::Find(int32_t reg, McOperandKind kind, int32_t location) const {
    const auto found = values.find({reg, static_cast<uint8_t>(kind), location});
    return found == values.end() ? nullptr : found->second;
}

McSsaValue& McSsaValueTable::Add(int32_t reg, McOperandKind kind, int32_t location) {
    // The record comes from the function arena but its stack and maps from the pass arena, so
    // those lists last no longer than the pass arena's contents. Ids count up from nextId, which
    // lets MarkGlobals size its bit vector by it.
    auto* value = compiler.GetFunctionArena().New<McSsaValue>(compiler.GetPassArena(), reg, kind, location, nextId++);
    values[{reg, static_cast<uint8_t>(kind), location}] = value;
    return *value;
}

McSsaValue* McSsaValueTable::ValueOf(const McOperand& operand) const {
    // The cast is unchecked, so an operand's annotation must be null or a McSsaValue. Looking the
    // key up again and comparing addresses leaves out records that belong to another table or that
    // a later Add under the same key replaced.
    auto* value = static_cast<McSsaValue*>(operand.Info());
    if (!value) {
        return nullptr;
    }
    McSsaValue* known = Find(value->reg, value->kind, value->location);
    return known == value ? value : nullptr;
}

void McSsaBuilder::Run() {
    ComputeDominators(func_);
    frontiers_ = ComputeDominanceFrontiers(func_, false, true);
    MarkGlobals();
    PlacePhis();
    for (const McRoutine* routine : func_.routines) {
        RenameUnit(*routine);
    }
}

// Only a value that some block reads before it writes it can need a phi.
void McSsaBuilder::MarkGlobals() {
    BitVector& written = *BitVector::Create(table_.compiler.GetPassArena(), std::max(table_.nextId, 1u));
    for (const McBlock* block : func_.Blocks()) {
        written.ClearAll();
        for (const McInst* inst : block->Insts()) {
            // Sources are looked at before destinations, so an instruction that reads and writes
            // the same value counts as reading it first.
            for (const McSrcEntry& src : inst->Srcs()) {
                if (McSsaValue* value = src.operand ? table_.ValueOf(*src.operand) : nullptr;
                    value && !written.TestBit(value->id)) {
                    value->readBeforeWritten = true;
                }
            }
            for (const McOperand* dst : inst->Dsts()) {
                if (McSsaValue* value = dst ? table_.ValueOf(*dst) : nullptr) {
                    written.SetBit(value->id);
                }
            }
        }
    }
}

void McSsaBuilder::PlacePhis() {
    Arena& arena = table_.compiler.GetPassArena();
    const uint32_t blockCount = frontiers_.Size();
    // Emptied for every value, so kept sparse: clearing them costs nothing however many blocks there are.
    SparseSet queued(arena, std::max(blockCount, 1u));
    SparseSet hasPhi(arena, std::max(blockCount, 1u));
    ArenaVector<McBlock*> work(arena);
    for (const auto& [key, value] : table_.values) {
        if (!value->readBeforeWritten) {
            continue;
        }
        queued.Clear();
        hasPhi.Clear();
        // The defining blocks are gathered before any phi goes in, because InsertPhi adds to the
        // same definitions map.
        for (const auto& [id, def] : value->definitions) {
            if (McBlock* block = def->Block(); block && !queued.Contains(block->Number())) {
                queued.Insert(block->Number());
                work.PushBack(block);
            }
        }
        while (!work.Empty()) {
            const McBlock* block = work.PopBack();
            for (McBlock* frontier : frontiers_.ValueAt(block->Number())) {
                if (!hasPhi.Contains(frontier->Number())) {
                    InsertPhi(*frontier, *value);
                    hasPhi.Insert(frontier->Number());
                }
                // A phi is a definition too, so its block joins the work list once. With a
                // definition in block 2, frontier 4 for block 2 and frontier 1 for block 4, phis
                // go into 4 and then 1.
                if (!queued.Contains(frontier->Number())) {
                    queued.Insert(frontier->Number());
                    work.PushBack(frontier);
                }
            }
        }
    }
}

void McSsaBuilder::InsertPhi(McBlock& block, McSsaValue& value) {
    for (const McInst* phi = block.FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
        if (phi->GetDst() && phi->GetDst()->Info() == &value) {
            return;
        }
    }
    McInst* phi = CreateMcInst(table_.compiler, McOp::Phi);
    // The caller must have set `defining`, which gives the phi its kind and size. As a source it
    // is a placeholder: RenameBlock finds the value's stack through its annotation and then puts
    // the reaching definition there.
    const McOperand& shape = *value.defining;
    phi->SetDst(0, shape.kind, shape.number, shape.size)->SetInfo(&value);
    for (uint32_t j = 0; j < block.NumPreds(); ++j) {
        phi->SetSrcSlice(j, value.defining, 0, shape.size);
    }
    value.definitions[phi->Id()] = phi;
    value.uses.try_emplace(phi->Id(), phi);
    phi->flags.Clear(McFlag::Dead);
    block.Prepend(phi);
}

// Down the dominator tree from the routine's entry, and its exit too when nothing leads there.
void McSsaBuilder::RenameUnit(const McRoutine& routine) {
    // An explicit path in place of recursion, so a deep dominator tree takes arena memory and not
    // call stack.
    struct Frame {
        McBlock* block;
        McBlock* nextChild;
    };
    McBlock& root = *routine.head;
    ArenaVector<Frame> path(table_.compiler.GetPassArena());
    RenameBlock(root, root);
    path.PushBack({&root, root.dom.firstChild});
    while (!path.Empty()) {
        McBlock* child = path.Back().nextChild;
        if (!child) {
            // With the last child done, the block's definitions leave the stacks, so its siblings
            // see only definitions from blocks that dominate them.
            PopBlockDefs(*path.PopBack().block);
            continue;
        }
        path.Back().nextChild = child->dom.nextSibling;
        RenameBlock(*child, root);
        path.PushBack({child, child->dom.firstChild});
    }
    if (McBlock* exit = routine.end; exit && exit != &root && exit->NumPreds() == 0) {
        RenameBlock(*exit, root);
        PopBlockDefs(*exit);
    }
}

McOperand* McSsaBuilder::Reaching(const McOperand& use, McBlock& root) {
    // The use must belong to the table; the callers test ValueOf before they come here.
    McSsaValue& value = *table_.ValueOf(use);
    return value.stack.Empty() ? MakeUndefinedDef(use, root) : value.stack.Back();
}

void McSsaBuilder::RenameBlock(McBlock& block, McBlock& root) {
    for (McInst* inst : block.Insts()) {
        if (inst->IsPhi()) {
            McOperand* dst = inst->GetDst();
            if (McSsaValue* value = dst ? table_.ValueOf(*dst) : nullptr) {
                inst->SetDst(0, dst->kind, FreshRegister(dst->kind, dst->number), dst->size)->SetInfo(value);
                value->stack.PushBack(inst->GetDst());
            }
            // A phi's sources belong to the ends of its predecessors, and are filled from there
            // below.
            continue;
        }
        // Sources go before destinations, so that an instruction which updates a value reads the
        // definition from before it.
        for (uint32_t j = 0; j < inst->NumSrcs(); ++j) {
            const McOperand* src = inst->GetSrc(j);
            if (!src || src->IsImmediateKind() || !table_.ValueOf(*src)) {
                continue;
            }
            inst->SetSrcSlice(j, Reaching(*src, root), inst->GetSrcByteOffset(j), inst->GetSrcAccessSize(j));
        }
        for (uint32_t k = 0; k < inst->NumDsts(); ++k) {
            McOperand* dst = inst->GetDst(k);
            if (McSsaValue* value = dst ? table_.ValueOf(*dst) : nullptr) {
                inst->SetDst(k, dst->kind, FreshRegister(dst->kind, dst->number), dst->size)->SetInfo(value);
                value->stack.PushBack(inst->GetDst(k));
            }
        }
    }
    // The stacks now hold what is true at the block's end, which is what its edges carry into the
    // successors' phis.
    for (uint32_t s = 0; s < block.NumSuccs(); ++s) {
        McBlock* successor = block.GetSucc(s);
        if (!successor) {
            continue;
        }
        const int edge = successor->IndexOfPred(&block);
        if (edge < 0) {
            continue;
        }
        for (McInst* phi = successor->FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
            const McOperand* src = phi->GetSrc(static_cast<uint32_t>(edge));
            if (src && table_.ValueOf(*src)) {
                phi->SetSrc(static_cast<uint32_t>(edge), Reaching(*src, root));
            }
        }
    }
}

void McSsaBuilder::PopBlockDefs(const McBlock& block) {
    // One pop for each destination that RenameBlock pushed. In the tree walk, an undefined
    // definition lies at the bottom of its stack and in the root block, so it goes with the root's
    // own definitions.
    for (const McInst* inst : block.InstsReversed()) {
        for (const McOperand* dst : inst->Dsts()) {
            if (McSsaValue* value = dst ? table_.ValueOf(*dst) : nullptr; value && !value->stack.Empty()) {
                value->stack.PopBack();
            }
        }
    }
}

int32_t McSsaBuilder::FreshRegister(McOperandKind kind, int32_t reg) const {
    // A physical register keeps its number; its definitions are told apart by their operands
    // alone.
    return IsVirtualKind(kind) ? NewRegNumber(table_.compiler, kind) : reg;
}

// For a use that no definition reaches: a definition at the top of the routine, which reaches every later use.
McOperand* McSsaBuilder::MakeUndefinedDef(const McOperand& use, McBlock& root) {
    McSsaValue& value = *table_.ValueOf(use);
    McInst* undefined = CreateMcInst(table_.compiler, McOp::Undefined);
    McOperand* dst = undefined->SetDst(0, use.kind, FreshRegister(use.kind, use.number), use.size);
    dst->SetInfo(&value);
    undefined->flags.Clear(McFlag::Dead);
    root.InsertInstAfterPseudoOps(undefined);
    // Left on the stack, so later uses that reach the same empty stack share this definition
    // instead of making another.
    value.stack.PushBack(dst);
    return dst;
}

}  // namespace yub::sc

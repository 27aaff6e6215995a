// The memory-token pass over the routines of a machine function: block order, building the dependence graph and
// propagating what reaches each block.

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcpasses/memory_tokens/memory_tokens.h"

namespace yub::sc {
namespace {

bool IsTokenKind(McOperandKind kind) {
    return kind == McOperandKind::ScratchToken || kind == McOperandKind::LdsToken;
}

bool IsFenceLike(const McInst& inst) {
    return inst.Kind() == McKind::Fence || inst.Is(McOp::Fence);
}

}  // namespace

MemTokenPass::MemTokenPass(ScCompiler& compilerIn)
    : compiler(compilerIn), func(compilerIn.GetMcFunc()), blockOrder(compilerIn.GetPassArena()) {}

Arena& MemTokenPass::PassArena() const {
    return compiler.GetPassArena();
}

// Nodes live in the pass arena and aren't freed one by one. Run releases the arena after each
// routine, so no pointer to a node may outlast the routine it was made for.
MemDepNode* MemTokenPass::NewNode(McInst* inst, const McOperand* key) {
    return PassArena().New<MemDepNode>(PassArena(), inst, key);
}

// Whether a routine's walks could find anything: an instruction that reads or writes a token, or one that an earlier
// pass left to be deleted. Without one they would only fill and clear the info slots.
bool MemTokenPass::HasTokenWork() const {
    const auto isToken = [](const McOperand* operand) { return operand && IsTokenKind(operand->kind); };
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (inst->Has(McFlag::Dead) || std::ranges::any_of(inst->Dsts(), isToken) ||
                std::ranges::any_of(inst->Srcs(), [&](const McSrcEntry& src) { return isToken(src.operand); })) {
                return true;
            }
        }
    }
    return false;
}

// Each routine gets a graph of its own, built and dropped within one turn of the loop. What
// follows looks at the function as a whole, after the rewriting: it drops the scratch regions if
// no access needs them, and then gives readers of the scratch offset a zero if nothing else uses
// private memory.
bool MemTokenPass::Run() {
    bool changed = false;
    const bool work = HasTokenWork();
    for (uint32_t i = 0; i < func.routines.Size() && work; ++i) {
        // The slots are cleared in every block of the function, not just the routine's own. A
        // neighbour outside the routine then has no state, and the walks over predecessors and
        // successors skip it on that null.
        for (McBlock* block : func.Blocks()) {
            block->SetInfo(nullptr);
            for (McInst* inst : block->Insts()) {
                inst->SetInfo(nullptr);
            }
        }
        changed |= RunRoutine(*func.routines[i]);
        PassArena().ReleaseAll();
    }
    // Nothing stays in the slots, which the next pass owns. Operands may still hold records of an earlier pass whose
    // arena this pass has taken over; they go too.
    func.ClearInfoSlots();

    // Whether the function still reads or writes private memory.
    bool hasStack = false;
    bool stopped = false;
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            // A flat access carries no proof here that it stays out of private memory, so one is
            // enough to end the scan and keep the scratch regions.
            if (inst->IsFlatFamily()) {
                stopped = true;
                break;
            }
            // An allocation whose size operand is the immediate 0 takes no stack. A size that
            // isn't an immediate counts as use, since its value isn't known here.
            if (inst->Is(McOp::StackAlloc, McOp::StackDealloc) && !(inst->SrcIsImm(1) && inst->SrcImm(1) == 0)) {
                hasStack = true;
            }
            if ((inst->IsLoad() || inst->IsStore() || inst->IsAtomic()) &&
                std::ranges::any_of(inst->Srcs(), [](const McSrcEntry& src) {
                    return src.operand && src.operand->Is(McOperandKind::ScratchToken);
                })) {
                stopped = true;
                break;
            }
        }
        if (stopped) {
            break;
        }
    }
    ShaderRegLayout& layout = compiler.GetLayout();
    // The regions may go only after a full scan. When the scan stopped early, some instruction may
    // still reach private memory and the layout has to stay as it is.
    if (!stopped) {
        layout.scratchRegions.Clear();
    }
    // Past this point nothing may need the scratch offset: there is no region with a nonzero end,
    // no stack allocation that counts and no call, since a callee could use the offset itself.
    if ((!layout.scratchRegions.Empty() && layout.scratchRegions.Back().End() != 0) || hasStack || func.hasCalls) {
        return changed;
    }
    McInst* offset = func.ScratchOffsetInst();
    if (!offset || !offset->Block() || !offset->GetDst(0)) {
        return changed;
    }
    McInst* zero = CreateMcInst(compiler, McOp::SMovB32);
    zero->SetSrcImm(0, 0);
    // Readers hold a pointer to the operand, not its register number. Handing the operand object
    // to the move therefore makes all of them read zero without visiting one. The offset
    // instruction gets a fresh destination with the old kind, number and size, which must be saved
    // before the moved operand is renamed.
    McOperand* moved = offset->GetDst(0);
    const McOperandKind kind = moved->kind;
    const int32_t number = moved->number;
    const uint16_t size = moved->size;
    zero->SetDstOperand(0, moved);
    offset->SetDst(0, kind, number, size);
    // The moved operand needs a register of its own. With the old number it would still name the
    // register that the offset instruction defines.
    moved->kind = McOperandKind::VirtualScalar;
    moved->number = NewRegNumber(compiler, McOperandKind::VirtualScalar);
    moved->size = zero->WideDstIndex() == 0 ? 8 : zero->Row().dstSize;
    InsertInstAfter(offset, zero);
    return changed;
}

// The phases depend on each other: order the blocks, build nodes and close loops, propagate live
// nodes, rewrite, move links to their chain ends, drop unread phis, promote. Each phase finishes
// for all blocks before the next starts, because a block may depend on one that comes later
// through a loop's back edge.
bool MemTokenPass::RunRoutine(McRoutine& routine) {
    currentBlock = nullptr;
    stampCounter = 0;
    hasScratchTokens = false;
    hasLdsTokens = false;
    // The vector's old storage went with the arena when the previous routine ended, so it is
    // replaced by a new one instead of being cleared.
    blockOrder = ArenaVector<McBlock*>(PassArena());
    blockOrder.Reserve(std::max<uint32_t>(8, func.BlockNumberLimit()));
    // OrderBlocks tells visited blocks by their mark. A new epoch makes marks left by earlier
    // walks count as unset.
    func.NextEpoch();
    blockCount = OrderBlocks(routine.head, routine.end, blockOrder, PassArena());
    for (McBlock* block : blockOrder) {
        // All states must exist before the first BuildBlock. It looks at predecessors and
        // successors that may not have been built yet and tells them apart by the Built flag, not
        // by a missing state.
        block->SetInfo(PassArena().New<BlockMemState>(PassArena()));
        for (McInst* inst : block->Insts()) {
            inst->SetInfo(nullptr);
        }
    }
    // The order is a post-order, so counting down visits a block after its predecessors, back
    // edges aside. For a diamond A to B and C, both to D, the list is D, B, C, A and the walk goes
    // A, C, B, D.
    for (int32_t i = blockCount - 1; i >= 0; --i) {
        BuildBlock(blockOrder[static_cast<uint32_t>(i)]);
    }
    bool changed = false;
    if (hasScratchTokens || hasLdsTokens) {
        changed = true;
        for (int32_t i = blockCount - 1; i >= 0; --i) {
            PropagateBlock(blockOrder[static_cast<uint32_t>(i)]);
        }
        for (int32_t i = blockCount - 1; i >= 0; --i) {
            changed |= RewriteBlock(blockOrder[static_cast<uint32_t>(i)]);
        }
        // Every node reads the end of its chains.
        for (int32_t i = blockCount - 1; i >= 0; --i) {
            for (McInst* inst : blockOrder[static_cast<uint32_t>(i)]->Insts()) {
                InstNodeArray* array = InstNodeArray::Of(inst);
                if (!array) {
                    continue;
                }
                for (uint32_t s = 0; s < array->count; ++s) {
                    MemDepNode* node = array->slots[s];
                    if (!node) {
                        continue;
                    }
                    for (uint32_t k = 0; k < node->InputCount(); ++k) {
                        MemDepNode* input = node->InputAt(k);
                        if (!input) {
                            continue;
                        }
                        MemDepNode* end = input->ChainEnd();
                        if (end != input) {
                            // Inputs and users mirror each other, so moving an input to its chain
                            // end takes three steps: leave the old node's users, replace the
                            // input, and join the users of the end.
                            input->RemoveUser(node);
                            node->SetInput(compiler, k, end);
                            end->AddUser(compiler, node);
                        }
                    }
                }
                for (uint32_t s = 0; s < inst->NumSrcs(); ++s) {
                    McOperand* operand = inst->GetSrc(s);
                    if (!operand || !IsTokenKind(operand->kind)) {
                        continue;
                    }
                    // The token operand has to follow the same chain as the node. The defining
                    // instruction's node leads to the last instruction of the chain, and that
                    // instruction's matching destination becomes the new source.
                    MemDepNode* first = FindNode(operand->def, operand);
                    if (!first) {
                        continue;
                    }
                    McOperand* end = FindDstByKey(*first->ChainEnd()->inst, operand);
                    if (end && end != operand) {
                        inst->SetSrc(s, end);
                    }
                }
            }
        }
        // Memory phis that nothing follows any more. An instruction that reads a token without a node of its own
        // could still read one, and then they stay.
        const bool readersKnown = AllTokenReadersHaveNodes(false);
        ArenaHashSet<const McOperand*, MemPtrTraits> read(PassArena());
        if (readersKnown) {
            CollectReadTokens(read, nullptr);
        }
        for (int32_t i = 0; i < blockCount && readersKnown; ++i) {
            McBlock* block = blockOrder[static_cast<uint32_t>(i)];
            for (McInst* inst : block->InstsReversed()) {
                InstNodeArray* array = InstNodeArray::Of(inst);
                if (!array || array->count != 1 || !array->slots[0] || !inst->IsPhi() ||
                    array->slots[0]->UserCount() != 0 || read.Contains(inst->GetDst(0))) {
                    continue;
                }
                MemDepNode* node = array->slots[0];
                // The inputs are removed while they are being walked, so the index counts down to
                // keep the ones still to be visited in place.
                for (uint32_t k = node->InputCount(); k-- > 0;) {
                    if (MemDepNode* input = node->InputAt(k)) {
                        input->RemoveAllUser(node);
                        node->RemoveInput(input);
                    }
                }
                func.UnmarkInst(inst);
                // The phi is unlinked but not destroyed, because its node still points to it and
                // the graph is still in use by the promotion below.
                inst->Unlink();
                node->Set(MemDepNode::Dead);
            }
        }
        // Promotion asks only about scratch tokens. An LDS reader without a node doesn't hold it
        // back, though it does keep the phis in the sweep above.
        if (AllTokenReadersHaveNodes(true)) {
            for (int32_t i = blockCount - 1; i >= 0; --i) {
                changed |= PromoteBlock(blockOrder[static_cast<uint32_t>(i)]);
            }
        }
    }
    // Phis of one token that nothing follows and nothing reads go.
    ArenaHashSet<const McOperand*, MemPtrTraits> read(PassArena());
    // The set is collected anew. Phis unlinked above no longer count as readers, so a token that
    // only they read is free now.
    CollectReadTokens(read, nullptr);
    for (int32_t i = 0; i < blockCount; ++i) {
        McBlock* block = blockOrder[static_cast<uint32_t>(i)];
        block->SetInfo(nullptr);
        for (McInst* inst : block->Insts()) {
            // The array is fetched before the slot is cleared. Its memory stays valid until Run
            // releases the arena, so it can still be asked for the phi's node.
            const InstNodeArray* array = InstNodeArray::Of(inst);
            inst->SetInfo(nullptr);
            if (!array || !inst->IsPhi() || inst->NumSrcs() != 1 || read.Contains(inst->GetDst(0))) {
                continue;
            }
            if (const MemDepNode* node = array->Find(inst->GetDst(0)); node && node->UserCount() == 0) {
                func.UnmarkInst(inst);
                inst->RemoveAndDestroy();
            }
        }
    }
    return changed;
}

// The tokens that instructions of the routine read, those of `skipped` instructions left out.
void MemTokenPass::CollectReadTokens(ArenaHashSet<const McOperand*, MemPtrTraits>& read,
                                     const ArenaHashSet<const McInst*, MemPtrTraits>* skipped) const {
    for (int32_t i = 0; i < blockCount; ++i) {
        for (McInst* inst : blockOrder[static_cast<uint32_t>(i)]->Insts()) {
            if (skipped && skipped->Contains(inst)) {
                continue;
            }
            for (const McSrcEntry& src : inst->Srcs()) {
                if (src.operand && IsTokenKind(src.operand->kind)) {
                    read.Insert(src.operand);
                }
            }
        }
    }
}

// Each instruction that reads a token must have its node, or what the pass removes could not see it.
bool MemTokenPass::AllTokenReadersHaveNodes(bool scratchOnly) const {
    for (int32_t i = 0; i < blockCount; ++i) {
        for (McInst* inst : blockOrder[static_cast<uint32_t>(i)]->Insts()) {
            for (const McSrcEntry& src : inst->Srcs()) {
                const bool counts = src.operand && (scratchOnly ? src.operand->Is(McOperandKind::ScratchToken)
                                                                : IsTokenKind(src.operand->kind));
                // BuildBlock enters sources just for loads and barriers. Another kind of
                // instruction that reads a token can thus be left without a node, and a single one
                // makes the answer false.
                if (counts && !FindNode(inst, src.operand)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Depth-first post-order with an explicit stack, appended to `out`; the result is the number of
// blocks appended. Successors of `stop` aren't followed. Loops are handled by a nested call so
// that, read backwards, a loop's blocks come together and ahead of its end block.
int32_t MemTokenPass::OrderBlocks(McBlock* start, McBlock* stop, ArenaVector<McBlock*>& out, Arena& arena) {
    ArenaVector<McBlock*> stack(arena);
    stack.PushBack(start);
    start->Mark();
    int32_t count = 0;
    while (!stack.Empty()) {
        McBlock* top = stack.Back();
        McBlock* next = nullptr;
        if (top != stop) {
            for (McBlock* succ : top->succs) {
                if (succ && !succ->IsMarkCurrent()) {
                    next = succ;
                    break;
                }
            }
        }
        if (next) {
            stack.PushBack(next);
            next->Mark();
            // The loop's end goes on top of its header and is finished first. Take A to H, H to B
            // and E, B back to H, E to X, with E as the end of loop H. X and E come out first,
            // then the nested call adds B and H, then A. Backwards that reads A, H, B, E, X.
            if (next->region && next->region->IsLoop() && next->region->head == next && next->region->end &&
                !next->region->end->IsMarkCurrent()) {
                stack.PushBack(next->region->end);
                next->region->end->Mark();
            }
            continue;
        }
        stack.PopBack();
        out.PushBack(top);
        ++count;
        while (!stack.Empty()) {
            McBlock* t = stack.Back();
            // A nested call starts at the header itself, so the test against `start` is what keeps
            // it from calling itself again for the same loop.
            if (!t->region || !t->region->IsLoop() || t->region->head != t || t == start) {
                break;
            }
            count += OrderBlocks(t, t->region->end, out, arena);
            stack.PopBack();
        }
    }
    return count;
}

void MemTokenPass::BuildBlock(McBlock* block) {
    currentBlock = block;
    MemVarStateTable& table = StateOf(block)->table;
    for (MemVarState* state : table.states) {
        state->Reset();
    }
    // Predecessors are visited twice. The first round gives this block a record for each range
    // that any of them knows, the second merges. If one knows offset 0 and another offset 8, both
    // records exist before either is merged. A back-edge predecessor that isn't built yet adds
    // nothing here; CloseLoop brings it in later.
    for (McBlock* pred : block->preds) {
        BlockMemState* predState = pred ? StateOf(pred) : nullptr;
        if (!predState) {
            continue;
        }
        for (MemVarState* t : predState->table.states) {
            MemVarState* s = McOperandStateFactory(*this, table, t->origin, t->origin->GetDst(0));
            for (MemRangeRecord* r : t->records) {
                s->AddRecordLike(*r);
            }
        }
    }
    for (McBlock* pred : block->preds) {
        BlockMemState* predState = pred ? StateOf(pred) : nullptr;
        if (!predState) {
            continue;
        }
        for (MemVarState* t : predState->table.states) {
            MemVarState* s = McOperandStateFactory(*this, table, t->origin, t->origin->GetDst(0));
            s->MergePred(*t, block, pred);
        }
    }
    for (McInst* inst : block->Insts()) {
        inst->SetInfo(nullptr);
        // Sources are entered before destinations, so an instruction that both reads and writes a
        // token is linked to what reached it and not to its own write.
        for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
            McOperand* operand = inst->GetSrc(i);
            if (!operand || !IsTokenKind(operand->kind)) {
                continue;
            }
            const bool lds = operand->Is(McOperandKind::LdsToken);
            const bool read = inst->IsLoad();
            const bool barrier = IsFenceLike(*inst) || inst->Is(McOp::Call, McOp::TermOpnd);
            if (!read && !barrier) {
                continue;
            }
            MemVarState* state = McOperandStateFactory(*this, table, inst, operand);
            if (!state) {
                continue;
            }
            (lds ? hasLdsTokens : hasScratchTokens) = true;
            if (read) {
                state->OnRead(inst);
            } else {
                state->OnBarrier(inst);
            }
        }
        // An instruction marked Dead enters no write into the state. It is removed at the end of
        // the loop body, and later instructions see memory as if it had not been there.
        for (uint32_t i = 0; i < inst->NumDsts() && !inst->Has(McFlag::Dead); ++i) {
            McOperand* operand = inst->GetDst(i);
            if (!operand || !IsTokenKind(operand->kind)) {
                continue;
            }
            const bool lds = operand->Is(McOperandKind::LdsToken);
            const bool write = inst->IsStore() || inst->IsAtomic();
            const bool phi = inst->IsPhi();
            const bool init = inst->Is(McOp::InitOpnd);
            // A fence or call may have got its node for this token from its sources above. It must
            // not be entered as a barrier a second time.
            const bool hasNode = FindNode(inst, operand) != nullptr;
            const bool barrier = (lds && inst->Is(McOp::SSendmsg)) ||
                                 (!inst->Is(McOp::MemMerge) && !hasNode &&
                                  (IsFenceLike(*inst) || inst->Is(McOp::Call) || (!lds && inst->Is(McOp::STrap))));
            if (!write && !phi && !init && !barrier) {
                continue;
            }
            MemVarState* state = McOperandStateFactory(*this, table, inst, operand);
            if (!state) {
                continue;
            }
            (lds ? hasLdsTokens : hasScratchTokens) = true;
            if (write) {
                state->OnWrite(inst);
            } else if (phi) {
                state->OnPhi(inst);
            } else if (init) {
                state->OnInit(inst);
            } else {
                state->OnBarrier(inst);
            }
        }
        if (inst->Has(McFlag::Dead)) {
            inst->SetInfo(nullptr);
            inst->RemoveAndDestroy();
        }
    }
    for (MemVarState* state : table.states) {
        state->PruneRecords();
    }
    for (McBlock* succ : block->succs) {
        // A successor that is already built can only be reached by a back edge in this order. Its
        // phis were made without this block's state, which is complete now and can be added.
        if (succ && StateOf(succ) && (StateOf(succ)->flags & BlockMemState::Built)) {
            CloseLoop(succ, block);
        }
    }
    StateOf(block)->flags |= BlockMemState::Built;
}

// Adds to the header's phis what reaches them from the end of the latch. Each phi has one node for
// the whole token and may have range nodes for single addresses. Ranges that the latch knows and
// the phi lacks may be split off as new range nodes.
void MemTokenPass::CloseLoop(McBlock* header, McBlock* latch) {
    for (McInst* inst : header->Insts()) {
        if (!inst->IsPhi() || !InstNodeArray::Of(inst)) {
            continue;
        }
        MemDepNode* node = FindNode(inst, inst->GetDst(0));
        if (!node) {
            continue;
        }
        McInst* origin = node->origin;
        MemVarState* latchState = StateOf(latch)->table.Find(inst->GetDst(0));
        if (!latchState || !origin) {
            continue;
        }
        // Links a node to the latch's state as a whole. For LDS the writers of the single ranges
        // are preferred, and the live nodes serve when there are none. The phi itself is left out,
        // since its own value coming round the loop adds nothing.
        const auto backEdgeInputs = [&](MemDepNode* x) {
            bool added = false;
            if (node->kind == McOperandKind::LdsToken) {
                for (MemRangeRecord* r : latchState->records) {
                    for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                        if (r->WriterAt(i)->inst != inst) {
                            x->AddInput(compiler, r->WriterAt(i));
                            added = true;
                        }
                    }
                }
            }
            if (!added) {
                for (const MemLivePair& p : latchState->liveNodes) {
                    if (p.node != node) {
                        x->AddInput(compiler, p.node);
                    }
                }
            }
        };
        backEdgeInputs(node);
        uint32_t position = 0;
        // The loop below walks the phi's ranges and the latch's records side by side, which
        // requires both to be sorted this way: offset, then size, then base. Offset 0 size 4 comes
        // before offset 0 size 8, and that before offset 4 size 4.
        const auto rangeCompare = [](const MemDepNode* range, const MemRangeRecord* r) {
            if (range->offset != r->offset) {
                return range->offset < r->offset ? -1 : 1;
            }
            if (range->size != r->size) {
                return range->size < r->size ? -1 : 1;
            }
            return CompareOperands(range->base, r->operand);
        };
        for (MemRangeRecord* r : latchState->records) {
            // Ranges that sort before the record have no counterpart in the latch. With ranges at
            // 0 and 16 and a record at 8, the range at 0 takes the whole latch state, and the
            // record at 8 then finds no match and may become a new range.
            while (position < node->RangeCount() && rangeCompare((*node->ranges)[position], r) < 0) {
                backEdgeInputs((*node->ranges)[position]);
                ++position;
            }
            if (position < node->RangeCount() && rangeCompare((*node->ranges)[position], r) == 0) {
                MemDepNode* range = (*node->ranges)[position];
                // No writer in the record means the loop didn't write this range by itself, so
                // whatever is live for the whole token reaches it.
                if (r->WriterCount() == 0) {
                    for (const MemLivePair& p : latchState->liveNodes) {
                        if (p.node != node) {
                            range->AddInput(compiler, p.node);
                        }
                    }
                } else {
                    for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                        if (r->WriterAt(i) != range) {
                            range->AddInput(compiler, r->WriterAt(i));
                        }
                    }
                }
                ++position;
                continue;
            }
            if (r->WriterCount() == 0 || !node->ranges) {
                continue;
            }
            // An LDS range is split off only if every writer in the latch's record is the phi's
            // own node. A base computed inside the loop rules it out as well: it can differ in
            // each iteration, so no one address at the header stands for it.
            if (latchState->IsLds()) {
                bool allNode = true;
                for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                    allNode &= r->WriterAt(i) == node;
                }
                if (!allNode) {
                    continue;
                }
                if (r->operand && r->operand->def && r->operand->def->Block()) {
                    bool inside = false;
                    for (McRegion* region = r->operand->def->Block()->region; region; region = region->parent) {
                        inside |= region->head == header;
                    }
                    if (inside) {
                        continue;
                    }
                }
            }
            MemDepNode* range = NewNode(inst, inst->GetDst(0));
            range->origin = origin;
            range->Set(MemDepNode::AnyAddress, false);
            range->size = r->size;
            range->offset = r->offset;
            range->base = r->operand;
            node->InsertRange(range);
            for (McBlock* pred : header->preds) {
                if (pred == latch) {
                    break;
                }
                if (MemVarState* predState = StateOf(pred) ? StateOf(pred)->table.Find(origin->GetDst(0)) : nullptr) {
                    for (const MemLivePair& p : predState->liveNodes) {
                        range->AddInput(compiler, p.node);
                    }
                }
            }
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                range->AddInput(compiler, r->WriterAt(i));
            }
            if (!range->Has(MemDepNode::Covered)) {
                range->MarkCovered();
            }
            // Users of the whole-token node that access exactly this range now follow the range
            // node. Removing one shifts the next into its place, so the index advances only when
            // nothing was removed.
            for (int32_t u = 0; u < node->UserCount();) {
                MemDepNode* user = node->UserAt(static_cast<uint32_t>(u));
                if (user->KnownAddress() && user->offset == range->offset && user->size == range->size &&
                    CompareOperands(user->base, range->base) == 0) {
                    node->users->RemoveAt(static_cast<uint32_t>(u));
                    user->RemoveInput(node);
                    range->AddUser(compiler, user);
                    user->AddInput(compiler, range);
                    continue;
                }
                ++u;
            }
            // Blocks that leave the loop may have been built before this range existed. Each is
            // found by going back from the loop's end through single predecessors to a built
            // block. It gets the range only if the phi is still its sole live node and it has no
            // such record, so that a later write isn't hidden.
            if (header->region && header->region->IsLoop()) {
                for (McBlock* q : header->region->end->preds) {
                    while (!(StateOf(q) && (StateOf(q)->flags & BlockMemState::Built)) && q->NumPreds() == 1) {
                        q = q->GetPred(0);
                    }
                    if (!StateOf(q)) {
                        continue;
                    }
                    MemVarState* exitState = McOperandStateFactory(*this, StateOf(q)->table, origin, origin->GetDst(0));
                    if (exitState && exitState->liveNodes.Size() == 1 && exitState->liveNodes[0].node == node &&
                        !exitState->FindRecordLike(*r)) {
                        exitState->AddRecordLike(*r)->AddWriter(compiler, range);
                    }
                }
            }
        }
        // Ranges that sort after the latch's last record were not met by the walk. They take the
        // whole latch state, like those it passed over.
        if (node->kind == McOperandKind::LdsToken) {
            for (; position < node->RangeCount(); ++position) {
                backEdgeInputs((*node->ranges)[position]);
            }
        }
    }
}

// Runs the live nodes through the blocks again, now that loops are closed and phis have all their
// ranges. It looks states up without creating any.
void MemTokenPass::PropagateBlock(McBlock* block) {
    MemVarStateTable& table = StateOf(block)->table;
    for (McBlock* pred : block->preds) {
        BlockMemState* predState = pred ? StateOf(pred) : nullptr;
        if (!predState) {
            continue;
        }
        for (MemVarState* t : predState->table.states) {
            if (MemVarState* s = table.Find(t->origin->GetDst(0))) {
                s->CopyLiveNodes(*t, pred);
            }
        }
    }
    for (McInst* inst : block->Insts()) {
        InstNodeArray* array = InstNodeArray::Of(inst);
        if (!array) {
            continue;
        }
        for (uint32_t i = 0; i < array->count; ++i) {
            MemDepNode* node = array->slots[i];
            if (!node || !node->Has(MemDepNode::WritesMemory) || !node->origin) {
                continue;
            }
            MemVarState* state = table.Find(node->origin->GetDst(0));
            if (inst->IsPhi()) {
                if (node->Has(MemDepNode::AnyAddress) && state) {
                    state->SetOnlyLive(node, block);
                }
                continue;
            }
            // The node may have been built before CloseLoop split its range off the phi. A 4-byte
            // access at offset 16 whose one input is the phi's whole-token node is moved to the
            // phi's range of offset 16 and size 4, if there is one.
            if (node->KnownAddress() && node->InputCount() == 1) {
                MemDepNode* input = node->InputAt(0);
                if (input && input->Has(MemDepNode::Phi) && input->Has(MemDepNode::AnyAddress)) {
                    if (MemDepNode* range = input->FindRange(node->offset, node->size)) {
                        node->RemoveInput(input);
                        node->AddInput(compiler, range);
                    }
                }
            }
            if (!node->Has(MemDepNode::Covered) && state) {
                state->SetOnlyLive(node, block);
            }
        }
        // Phis and merges aren't marked on their own account, since they perform no access
        // themselves. The nodes of other instructions are the starting points.
        if (!inst->IsPhi() && !inst->Is(McOp::MemMerge)) {
            for (uint32_t i = 0; i < array->count; ++i) {
                if (array->slots[i]) {
                    array->slots[i]->MarkReachable(compiler);
                }
            }
        }
    }
    for (MemVarState* state : table.states) {
        state->PruneRecords();
    }
}

// Stricter than the scan in Run: a scratch token on any instruction, as source or destination,
// keeps the regions, whether or not that instruction accesses memory.
void ReleasePrivateArraysIfUnused(ScCompiler& compiler) {
    McFunc& func = compiler.GetMcFunc();
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (const McSrcEntry& src : inst->Srcs()) {
                if (src.operand && src.operand->Is(McOperandKind::ScratchToken)) {
                    return;
                }
            }
            for (const McOperand* dst : inst->Dsts()) {
                if (dst && dst->Is(McOperandKind::ScratchToken)) {
                    return;
                }
            }
        }
    }
    compiler.GetLayout().scratchRegions.Clear();
}

}  // namespace yub::sc

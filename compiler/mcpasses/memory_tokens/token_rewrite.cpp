// Carries the dependence graph back into the machine code: each memory access reads a token made only by the
// accesses it depends on, joined by a mem_merge where there are several.

#include "compiler/core/compiler.h"
#include "compiler/mcpasses/memory_tokens/memory_tokens.h"

namespace yub::sc {
namespace {

// A list without repeats, whose membership test does not walk it.
template <typename T>
class UniqueList {
public:
    explicit UniqueList(Arena& arena) : items(arena), members_(arena) {}

    bool Contains(T item) const { return members_.Contains(item); }
    // Appends without a check, so the caller must know that the item is new. A repeat would stand
    // twice in `items`.
    void PushBack(T item) {
        items.PushBack(item);
        members_.Insert(item);
    }
    // Drops null and repeated items. First occurrences keep their order, and that order later
    // becomes the source order of a merge.
    void PushUnique(T item) {
        if (item && !Contains(item)) {
            PushBack(item);
        }
    }
    uint32_t Size() const { return items.Size(); }
    bool Empty() const { return items.Empty(); }
    T operator[](uint32_t i) const { return items[i]; }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

    // Public so that the plain vector can be handed to MakeMemMerge and MergeReads. Pushing to it
    // directly would leave `members_` behind and make Contains answer wrongly.
    ArenaVector<T> items;

private:
    ArenaHashSet<T, MemPtrTraits> members_;
};

// Builds a merge whose result has the kind, number and size of `like`, with source i reading
// tokens[i]. The merge is not yet in a block, and both callers insert it themselves.
McInst* MakeMemMerge(ScCompiler& compiler, const McOperand& like, const ArenaVector<McOperand*>& tokens) {
    McInst* merge = CreateMcInst(compiler, McOp::MemMerge);
    merge->SetDst(0, like.kind, like.number, like.size);
    for (uint32_t i = 0; i < tokens.Size(); ++i) {
        merge->SetSrc(i, tokens[i]);
    }
    merge->sourcePos = McSourcePos::Generated();
    return merge;
}

// True if `merge` is still in a block and reads exactly these tokens in this order. A merge of {a,
// b} does not match {b, a} or {a, b, c}; a mismatch costs a new merge and nothing else.
bool MergeReads(const McInst* merge, const ArenaVector<McOperand*>& tokens) {
    if (!merge || !merge->Block() || merge->NumSrcs() != tokens.Size()) {
        return false;
    }
    for (uint32_t i = 0; i < tokens.Size(); ++i) {
        if (merge->GetSrc(i) != tokens[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Walks the block once in order, keeping for each variable the nodes live at the current
// instruction. For each node it gathers the nodes that reach it, turns them into tokens and points
// the instruction's token source at the single token or at a merge. The block must already have a
// state, since it is used without a null check.
bool MemTokenPass::RewriteBlock(McBlock* block) {
    rewriteChanged = false;
    MemVarStateTable& table = StateOf(block)->table;
    // An entry block inherits nothing, so leftovers from the earlier walk are cleared and the live
    // nodes build up again from the instructions below.
    if (block->NumPreds() == 0) {
        for (MemVarState* state : table.states) {
            state->Reset();
        }
    } else {
        for (McBlock* pred : block->preds) {
            BlockMemState* predState = StateOf(pred);
            // A predecessor may have no state yet; it then contributes no live nodes here.
            if (!predState) {
                continue;
            }
            for (MemVarState* t : predState->table.states) {
                if (MemVarState* s = table.Find(t->origin->GetDst(0))) {
                    s->CopyLiveNodes(*t, pred);
                }
            }
        }
    }
    for (McInst* inst : block->Insts()) {
        InstNodeArray* array = InstNodeArray::Of(inst);
        if (!array) {
            continue;
        }
        if (inst->Is(McOp::MemMerge) && inst->GetDst(0) && inst->GetDst(0)->Is(McOperandKind::ScratchToken) &&
            array->count == 0) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                McOperand* operand = inst->GetSrc(i);
                MemDepNode* node = operand ? FindNode(operand->def, inst->GetDst(0)) : nullptr;
                if (!node) {
                    continue;
                }
                MemDepNode* end = node->ChainEnd();
                if (end != node) {
                    if (McOperand* token = FindSrcByKey(*end->inst, operand)) {
                        inst->SetSrc(i, token);
                    }
                }
            }
            continue;
        }
        // One instruction can hold nodes for several variables, so each slot is resolved against
        // the state of its own variable, found through the node's origin.
        for (uint32_t slot = 0; slot < array->count; ++slot) {
            MemDepNode* node = array->slots[slot];
            if (!node || !node->origin) {
                continue;
            }
            MemVarState* state = table.Find(node->origin->GetDst(0));
            if (!state) {
                continue;
            }
            // RewritePhi handles all predecessors of the phi and sets the live node itself, so
            // none of the reaching-node work below applies.
            if (inst->IsPhi()) {
                RewritePhi(block, inst, node);
                continue;
            }
            // An initial token depends on nothing and hides whatever was live before it.
            if (inst->Is(McOp::InitOpnd)) {
                state->SetOnlyLive(node, block);
                continue;
            }
            const McOperand* key = node->origin->GetDst(0);
            Arena work(compiler);
            UniqueList<MemDepNode*> reaching(work);
            bool tookLive = false;
            const uint32_t inputCount = node->InputCount();
            for (uint32_t j = 0; j < inputCount; ++j) {
                MemDepNode* input = node->InputAt(j);
                if (!input) {
                    continue;
                }
                MemDepNode* end = input->ChainEnd();
                // The input is a phi for the whole variable while this access knows its bytes. If
                // the phi has a node for exactly that range, depending on it avoids waiting for
                // writers of other bytes. The input is replaced in the node too, so that graph and
                // code agree.
                if (node->KnownAddress() && end->Has(MemDepNode::AnyAddress) && end->Has(MemDepNode::Phi)) {
                    if (MemDepNode* range = end->FindRange(node->offset, node->size)) {
                        node->SetInput(compiler, j, range);
                        end = range;
                    }
                }
                // An input that may touch any address stands for whatever is live at this point,
                // so the whole live list is taken. `tookLive` keeps several such inputs from
                // walking the list again.
                if (end->Has(MemDepNode::AnyAddress)) {
                    if (!tookLive) {
                        tookLive = true;
                        for (const MemLivePair& p : state->liveNodes) {
                            reaching.PushUnique(p.node->ChainEnd());
                        }
                    }
                } else {
                    reaching.PushUnique(end->ChainEnd());
                }
            }
            // A node without inputs stands for itself. Its token is defined by this very
            // instruction, so the loop below drops it, `tokens` stays empty and the source keeps
            // what it reads.
            if (inputCount == 0) {
                reaching.PushBack(node);
            }
            const int srcIndex = IndexOfSrcByKey(*inst, key);
            UniqueList<McOperand*> tokens(work);
            for (MemDepNode* c : reaching) {
                McOperand* token = FindDstByKey(*c->inst, key);
                // An instruction never reads its own result.
                if (token && token->def != inst && !tokens.Contains(token)) {
                    tokens.PushBack(token);
                }
            }
            // One token is enough even where several nodes reach, since nodes of one instruction
            // can share a result. No merge is needed, and the remembered one is forgotten.
            if (srcIndex >= 0 && tokens.Size() == 1) {
                if (inst->GetSrc(static_cast<uint32_t>(srcIndex)) != tokens[0]) {
                    inst->SetSrc(static_cast<uint32_t>(srcIndex), tokens[0]);
                }
                reaching[0]->AddUser(compiler, node);
                state->lastMerge = nullptr;
            } else if (srcIndex >= 0 && tokens.Size() > 1) {
                // Neighbouring accesses often depend on the same set, for example two loads after
                // stores a and b. The second load then reads the merge made for the first instead
                // of getting its own.
                if (MergeReads(state->lastMerge, tokens.items)) {
                    inst->SetSrc(static_cast<uint32_t>(srcIndex), state->lastMerge->GetDst(0));
                } else {
                    const McOperand* src = inst->GetSrc(static_cast<uint32_t>(srcIndex));
                    McInst* merge = MakeMemMerge(compiler, *src, tokens.items);
                    MemDepNode* mergeNode = MemDepNode::GetOrMake(*this, merge, merge->GetSrc(0));
                    // For the instructions that close a block the merge goes ahead of the exit
                    // operations as a group rather than directly before this one.
                    if (inst->IsTerminator() || inst->Is(McOp::TermOpnd, McOp::Ret, McOp::RetValues)) {
                        block->InsertInstBeforeExitOps(merge);
                    } else {
                        InsertInstBefore(inst, merge);
                    }
                    // The merge takes its place in the graph between the writers and the access:
                    // where the node had A and B as inputs, it now has the merge node, which has A
                    // and B.
                    for (MemDepNode* c : reaching) {
                        c->AddUser(compiler, mergeNode);
                        mergeNode->AddInput(compiler, c);
                    }
                    mergeNode->AddUser(compiler, node);
                    node->ResetInputs(compiler, mergeNode);
                    state->lastMerge = merge;
                    inst->ReplaceSrcKeepSlice(static_cast<uint32_t>(srcIndex), merge->GetDst(0));
                    rewriteChanged = true;
                }
            } else {
                state->lastMerge = nullptr;
                // No token source to rewrite, or no token found. The dependence is still recorded,
                // except on the node itself, which would make it its own user.
                if (!reaching.Empty() && reaching[0] != node) {
                    reaching[0]->AddUser(compiler, node);
                }
            }
            // A write that may touch any address hides all earlier ones, so later accesses need to
            // see this node alone. A write to a known range does not, since other bytes keep their
            // earlier writers.
            if (node->Has(MemDepNode::WritesMemory) && node->Has(MemDepNode::AnyAddress)) {
                state->SetOnlyLive(node, block);
            }
        }
    }
    // RewritePhi in a successor tests this flag to tell finished predecessors from those still to
    // come, such as the source of a loop's back edge.
    StateOf(block)->flags |= BlockMemState::Rewritten;
    return rewriteChanged;
}

// Rebuilds a token phi in three stages: it finds the nodes that reach along each predecessor,
// gives the phi one source per predecessor, then tries to give each known range of the phi a phi
// of its own. RewriteBlock calls it for each node of the phi whose variable has a state.
void MemTokenPass::RewritePhi(McBlock* block, McInst* phi, MemDepNode* node) {
    MemVarState* state = StateOf(block)->table.Find(node->origin->GetDst(0));
    state->lastMerge = nullptr;
    // Nodes for single ranges are dealt with through the node for the whole variable, in the last
    // loop below.
    if (!node->Has(MemDepNode::AnyAddress)) {
        return;
    }
    const McOperand* key = node->origin->GetDst(0);
    const uint32_t predCount = block->NumPreds();
    ArenaVector<McOperand*> entries(PassArena());
    entries.Resize(predCount, nullptr);
    bool differs = false;
    // LDS ranges can count from different bases, and offsets from different bases cannot be
    // compared. Ranges without inputs have no say in this.
    if (node->kind == McOperandKind::LdsToken) {
        const McOperand* reference = nullptr;
        bool have = false;
        for (uint32_t i = 0; i < node->RangeCount() && !differs; ++i) {
            MemDepNode* range = (*node->ranges)[i];
            if (range->InputCount() == 0) {
                continue;
            }
            if (!have) {
                reference = range->base;
                have = true;
            } else if (CompareOperands(range->base, reference) != 0) {
                differs = true;
            }
        }
    }
    // A predecessor not yet rewritten may still bring a writer of unknown address. A range fed by
    // such a node along that edge stops being covered, and with differing bases all ranges do, so
    // their inputs are gathered again below.
    for (uint32_t k = 0; k < predCount; ++k) {
        const BlockMemState* predState = StateOf(block->GetPred(k));
        if (predState && (predState->flags & BlockMemState::Rewritten)) {
            continue;
        }
        for (uint32_t i = 0; i < node->RangeCount(); ++i) {
            MemDepNode* range = (*node->ranges)[i];
            if (differs) {
                range->Set(MemDepNode::Covered, false);
            } else if (range->Has(MemDepNode::Covered) && range->InputCount() > k && range->InputAt(k) &&
                       range->InputAt(k)->Has(MemDepNode::AnyAddress)) {
                range->Set(MemDepNode::Covered, false);
            }
        }
    }
    for (uint32_t k = 0; k < predCount; ++k) {
        McBlock* pred = block->GetPred(k);
        MemVarState* predVar = StateOf(pred) ? StateOf(pred)->table.Find(key) : nullptr;
        Arena work(compiler);
        UniqueList<MemDepNode*> reaching(work);
        // Private variables, and LDS variables without records, are described by their live nodes.
        // An LDS variable with records is described by the writers in them.
        if (predVar && (predVar->IsScratch() || predVar->records.Empty())) {
            for (const MemLivePair& p : predVar->liveNodes) {
                MemDepNode* end = p.node->ChainEnd();
                // This phi's own node coming back around a loop is no new dependence, so it is
                // left out.
                if ((end->Has(MemDepNode::Phi) && end->inst->Block() == block) || reaching.Contains(end)) {
                    continue;
                }
                reaching.PushBack(end);
                end->AddUser(compiler, node);
            }
        } else if (predVar) {
            for (MemRangeRecord* r : predVar->records) {
                for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                    McInst* writerInst = r->WriterAt(i)->inst;
                    MemDepNode* writerNode = FindNode(writerInst, key);
                    if (!writerNode) {
                        continue;
                    }
                    MemDepNode* end = writerNode->ChainEnd();
                    if ((writerInst->IsPhi() && writerInst->Block() == block) || reaching.Contains(end)) {
                        continue;
                    }
                    reaching.PushBack(end);
                    end->AddUser(compiler, node);
                }
            }
        }
        for (uint32_t i = 0; i < node->RangeCount(); ++i) {
            MemDepNode* range = (*node->ranges)[i];
            // An uncovered range may have a writer along this edge that the lists above lack, so
            // its input for predecessor k is added as well.
            if (range->Visits() && !range->Has(MemDepNode::Covered) && range->InputCount() > k && range->InputAt(k)) {
                MemDepNode* end = range->InputAt(k)->ChainEnd();
                if (!reaching.Contains(end)) {
                    reaching.PushBack(end);
                    end->AddUser(compiler, node);
                }
            }
        }
        if (reaching.Empty()) {
            continue;
        }
        McInst* source = reaching[0]->ChainEnd()->inst;
        UniqueList<McOperand*> tokens(work);
        for (MemDepNode* c : reaching) {
            McOperand* token = FindDstByKey(*c->ChainEnd()->inst, phi->GetDst(0));
            if (token && !tokens.Contains(token)) {
                tokens.PushBack(token);
            }
        }
        // A phi takes one source per edge, so several tokens must be joined before the edge is
        // left. The merge therefore sits at the end of the predecessor, not in the block of the
        // phi.
        if (tokens.Size() > 1) {
            McInst* merge = MakeMemMerge(compiler, *phi->GetDst(0), tokens.items);
            pred->InsertInstBeforeExitOps(merge);
            state->lastMerge = merge;
            MemDepNode* mergeNode = MemDepNode::GetOrMake(*this, merge, merge->GetSrc(0));
            for (MemDepNode* c : reaching) {
                MemDepNode* end = c->ChainEnd();
                end->AddUser(compiler, mergeNode);
                mergeNode->AddInput(compiler, end);
            }
            mergeNode->AddUser(compiler, node);
            node->SetInput(compiler, k, mergeNode);
            source = merge;
        }
        entries[k] = FindDstByKey(*source, phi->GetDst(0));
        if (node->kind == McOperandKind::LdsToken) {
            for (MemDepNode* c : reaching) {
                if (c->KnownAddress()) {
                    node->AddInput(compiler, c);
                }
            }
        }
    }
    // A predecessor that nothing reaches along keeps the token it brought.
    for (uint32_t k = 0; k < predCount; ++k) {
        if (!entries[k]) {
            entries[k] = phi->GetSrc(k);
        }
    }
    // With one predecessor there is nothing to compare, so such a phi is not reduced here.
    // Otherwise equal tokens on every edge mean that the phi chooses nothing, and its node is tied
    // directly to the node behind that token.
    bool allSame = predCount > 1;
    for (uint32_t k = 1; k < predCount; ++k) {
        allSame &= entries[k] == entries[0];
    }
    if (allSame && entries[0] && entries[0]->def) {
        if (MemDepNode* end = FindNode(entries[0]->def, phi->GetDst(0))) {
            node->ResetInputs(compiler, end->ChainEnd());
        }
    }
    // Removed from the back so that the remaining indices hold. `entries` already has the old
    // sources worth keeping, so this must come after it is filled.
    for (uint32_t k = phi->NumSrcs(); k-- > 0;) {
        phi->RemoveSrc(k);
    }
    for (uint32_t k = 0; k < predCount; ++k) {
        phi->SetSrc(k, entries[k]);
    }
    rewriteChanged = true;

    for (uint32_t i = 0; i < node->RangeCount(); ++i) {
        MemDepNode* range = (*node->ranges)[i];
        if (!range->Visits()) {
            continue;
        }
        // An input that leads back to the range itself, as around a loop, adds nothing and would
        // hide that a single other node is left. Counting down keeps the indices valid while
        // removing.
        for (uint32_t k = range->InputCount(); k-- > 0;) {
            MemDepNode* input = range->InputAt(k);
            if (input && input->ChainEnd() == range) {
                range->RemoveInput(input);
            }
        }
        // The range comes down to one other node, so it needs no phi and its users move to that
        // node.
        MemDepNode* end = range->ChainEnd();
        if (end != range) {
            ReplaceNode(range, end);
            continue;
        }
        McInst* split = CreateMcInst(compiler, McOp::Phi);
        split->SetDst(0, phi->GetDst(0)->kind, phi->GetDst(0)->number, phi->GetDst(0)->size);
        split->sourcePos = McSourcePos::Generated();
        // Set before the sources are looked up, so that the range already counts as the work of
        // the new phi. If a source is missing, the assignment is undone below.
        range->inst = split;
        InstNodeArray* array = InstNodeArray::Make(PassArena(), 1);
        array->Put(split->GetDst(0), range);
        split->SetInfo(array);
        bool complete = true;
        for (uint32_t k = 0; k < predCount; ++k) {
            MemVarState* predVar = StateOf(block->GetPred(k)) ? StateOf(block->GetPred(k))->table.Find(key) : nullptr;
            MemDepNode* src = nullptr;
            if (predVar) {
                // A writer recorded for exactly this range is preferred. Without a record the node
                // for the whole variable is taken, narrowed to its own matching range if it is a
                // phi at a loop head.
                MemRangeRecord* record = predVar->FindRecord(range->offset, range->size, range->base);
                src = predVar->PickAnyAddressNode();
                if (!record) {
                    if (src && src->Has(MemDepNode::Phi) && src->inst->Block() && src->inst->Block()->IsLoopHead() &&
                        !range->base) {
                        if (MemDepNode* inner = src->FindRange(range->offset, range->size)) {
                            src = inner;
                        }
                    }
                } else if (record->WriterCount() > 0) {
                    src = record->WriterAt(0);
                }
            }
            MemDepNode* srcEnd = src ? src->ChainEnd() : nullptr;
            McOperand* token =
                srcEnd && srcEnd->origin ? FindDstByKey(*srcEnd->inst, srcEnd->origin->GetDst(0)) : nullptr;
            // Along this edge the range comes back unchanged, so the new phi reads its own result
            // there.
            if (srcEnd == range) {
                token = split->GetDst(0);
            }
            if (!token) {
                complete = false;
                break;
            }
            split->SetSrc(k, token);
            if (srcEnd != range) {
                srcEnd->AddUser(compiler, range);
            }
        }
        if (!complete) {
            // A predecessor without a reaching node leaves the range to the phi itself.
            range->inst = phi;
            continue;
        }
        // Users of the range that read the token of the whole phi now read that of the range, and
        // no longer depend on writers of other bytes.
        for (int32_t u = 0; u < range->UserCount(); ++u) {
            McInst* user = range->UserAt(static_cast<uint32_t>(u))->inst;
            for (uint32_t s = 0; s < user->NumSrcs(); ++s) {
                if (user->GetSrc(s) == phi->GetDst(0)) {
                    user->SetSrc(s, split->GetDst(0));
                }
            }
        }
        InsertInstAfter(phi, split);
    }
    state->SetOnlyLive(node, block);
}

// Moves each user of `replaced` over to `replacement`, in the graph and in the token source that
// reads it. A user that thereby comes down to a single node is replaced in turn, so a change can
// run through a chain of phis.
void MemTokenPass::ReplaceNode(MemDepNode* replaced, MemDepNode* replacement) {
    const McOperand* key = replacement->origin ? replacement->origin->GetDst(0) : nullptr;
    McOperand* token = key ? FindDstByKey(*replacement->inst, key) : nullptr;
    for (int32_t u = 0; u < replaced->UserCount(); ++u) {
        MemDepNode* user = replaced->UserAt(static_cast<uint32_t>(u));
        McInst* userInst = user->inst;
        bool found = false;
        // Counts down because RemoveInput would shift the inputs that follow.
        for (uint32_t j = user->InputCount(); j-- > 0;) {
            if (user->InputAt(j) != replaced) {
                continue;
            }
            found = true;
            // The replacement is itself a user here. Replacing the input would make the phi depend
            // on itself, so the input is dropped.
            if (user->Has(MemDepNode::Phi) && user == replacement) {
                user->RemoveInput(replaced);
            } else {
                user->SetInput(compiler, j, replacement);
            }
            // Input j of a phi belongs to source j, held to the last source: j = 3 with two
            // sources gives min(4, 2) - 1 = 1. A phi without sources gives -1, which the test
            // below rejects, as it does for a variable without a key.
            const int srcIndex = userInst->IsPhi() ? static_cast<int>(std::min(j + 1, userInst->NumSrcs())) - 1
                                                   : (key ? IndexOfSrcByKey(*userInst, key) : -1);
            const McOperand* replacedToken = replaced->inst->GetDst(0);
            // A phi keeps a source for each predecessor; one that reads its own result is left to the dead-code
            // pass.
            if (srcIndex >= 0 && token && userInst->GetSrc(static_cast<uint32_t>(srcIndex)) == replacedToken) {
                userInst->SetSrc(static_cast<uint32_t>(srcIndex), token);
            }
        }
        // A phi whose inputs are now all the replacement needs just one of them. Reducing it lets
        // ChainEnd see through it in the test below.
        if (user->Has(MemDepNode::Phi)) {
            bool all = user->InputCount() > 0;
            for (uint32_t j = 0; j < user->InputCount(); ++j) {
                all &= user->InputAt(j) == replacement;
            }
            if (all) {
                user->ResetInputs(compiler, replacement);
            }
        }
        // `found` limits the recursion to users that really changed, so an untouched user does not
        // start another round.
        if (found && user->ChainEnd() != user) {
            ReplaceNode(user, user->ChainEnd());
        }
    }
}

}  // namespace yub::sc

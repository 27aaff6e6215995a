// Keeps private-memory locations in registers where the dependence graph shows every access of them: loads of what
// nothing has written yet read zero, and groups of accesses to one location of at most a dword become register
// copies, carried around loops where a loop changes them.

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/memory_tokens/memory_tokens.h"

namespace yub::sc {
namespace {

// The exit block of a loop is where control goes on after it, so it does not count as inside.
McLoopRegion* InnermostLoop(const McBlock* block) {
    // A block that is both head and end of its loop stays inside it; a null block has no loop.
    McRegion* region = block ? block->region : nullptr;
    if (region && region->IsLoop() && region->end == block && region->head != block) {
        region = region->parent;
    }
    return region ? region->EnclosingLoop() : nullptr;
}

// The step goes through the parent because EnclosingLoop can answer with the region it is asked on
// when that region is itself a loop.
McLoopRegion* OuterLoop(McLoopRegion* loop) {
    return loop && loop->parent ? loop->parent->EnclosingLoop() : nullptr;
}

// The next loop out from `loop`; `leavesRoutine` is set when the routine's own region comes first.
McLoopRegion* OuterLoopInRoutine(McLoopRegion* loop, bool& leavesRoutine) {
    // The walk visits one region at a time, so a routine's region is noticed before a loop that
    // lies around it. A null loop, or a chain that ends without a routine, gives null and leaves
    // the flag as it was.
    for (McRegion* region = loop ? loop->parent : nullptr; region; region = region->parent) {
        if (region->IsRoutine()) {
            leavesRoutine = true;
            return nullptr;
        }
        // EnclosingLoop may answer with a loop further out, past a routine's region. Only a region
        // that is its own answer is taken; otherwise the walk goes on and can still meet the
        // routine.
        if (McLoopRegion* outer = region->EnclosingLoop(); outer == region) {
            return outer;
        }
    }
    return nullptr;
}

// Zero means that no loop holds the block. The exit block of a loop nested in one other loop has
// depth 1, since InnermostLoop places it in the outer loop.
uint32_t LoopDepthOf(const McBlock* block) {
    uint32_t depth = 0;
    for (McLoopRegion* loop = InnermostLoop(block); loop; loop = OuterLoop(loop)) {
        ++depth;
    }
    return depth;
}

// Counts the loop itself, with null as 0, so the result compares directly with LoopDepthOf of a
// block whose innermost loop it is.
uint32_t DepthOf(McLoopRegion* loop) {
    uint32_t depth = 0;
    for (; loop; loop = OuterLoop(loop)) {
        ++depth;
    }
    return depth;
}

// Holds for blocks of loops nested in `loop` too. It is false for the loop's own exit block, which
// is how readers after a loop are told from its members.
bool InsideLoop(const McBlock* block, const McLoopRegion* loop) {
    for (McLoopRegion* l = InnermostLoop(block); l; l = OuterLoop(l)) {
        if (l == loop) {
            return true;
        }
    }
    return false;
}

// The block must belong directly to the loop's region and be its head.
bool IsLoopHeader(const McBlock* block) {
    return block && block->region && block->region->IsLoop() && block->region->head == block;
}

// These loads take a byte or a short out of a dword, so a register copy that replaces one may have
// to extract bits and extend them.
bool IsSubDwordLoad(const McInst& inst) {
    return inst.Is(McOp::BufferLoadSbyte, McOp::BufferLoadSshort, McOp::BufferLoadUbyte, McOp::BufferLoadUshort);
}

// The access reads or writes the constant byte offset, in the offset field where it fits.
void SetConstantAddress(McBufferInst& access, uint32_t offset) {
    // With the index off, the address is the byte offset alone. The offset goes either into the
    // field or into the address source and the other one becomes zero, or it would be counted
    // twice.
    access.indexEnable = false;
    access.privateAccess = true;
    if (offset <= static_cast<uint32_t>(McBufferInst::kMaxImmOffset)) {
        access.offsetEnable = false;
        access.SetSrcImm(McBufferInst::kAddressSrc, 0);
        access.offset = offset;
    } else {
        access.offsetEnable = true;
        access.SetSrcImm(McBufferInst::kAddressSrc, offset);
        access.offset = 0;
    }
}

// Gives the instruction a fresh vector register of one dword, the widest location that promotion
// handles.
McOperand* NewVector(ScCompiler& compiler, McInst* inst) {
    return inst->SetDst(0, McOperandKind::VirtualVector, NewRegNumber(compiler, McOperandKind::VirtualVector), 4);
}

}  // namespace

// Lifts both positions to a common loop and remembers the last loop that `a` climbed out of. With
// `a` two loops deep and `b` outside both, `a` climbs to depth 0, the remembered loop is the outer
// one, and the result is the block that enters it.
McBlock* FindLoopPreheader(const McInst& a, const McInst& b) {
    uint32_t depthA = LoopDepthOf(a.Block());
    if (depthA == 0) {
        return nullptr;
    }
    McLoopRegion* loopA = InnermostLoop(a.Block());
    McLoopRegion* loopB = InnermostLoop(b.Block());
    uint32_t depthB = DepthOf(loopB);
    // `b` is the deeper one here. If its climb arrives at the innermost loop of `a`, that loop
    // holds both, and no loop holds `a` without `b`.
    while (depthA < depthB) {
        loopB = OuterLoop(loopB);
        if (loopB == loopA) {
            return nullptr;
        }
        depthB = DepthOf(loopB);
    }
    McLoopRegion* child = nullptr;
    while (depthA > depthB) {
        child = loopA;
        loopA = OuterLoop(loopA);
        depthA = DepthOf(loopA);
    }
    // Loops that share no loop within the routine are siblings: what the other one leaves is no value to load before
    // this one.
    while (depthA > 0 && loopA != loopB) {
        // At equal depth both climb together until they meet, so `child` ends as the outermost
        // loop around `a` that does not hold `b`.
        child = loopA;
        bool leavesRoutine = false;
        loopA = OuterLoopInRoutine(loopA, leavesRoutine);
        loopB = OuterLoopInRoutine(loopB, leavesRoutine);
        if (leavesRoutine) {
            return nullptr;
        }
        depthA = DepthOf(loopA);
    }
    // No climb took place: both stand in the same innermost loop.
    if (!child) {
        return nullptr;
    }
    McBlock* header = child->head;
    McBlock* found = nullptr;
    for (McBlock* pred : header->preds) {
        // A predecessor no deeper than the common loop enters from outside, while the back edge
        // comes from a deeper block and is skipped. Two entering blocks leave no single place for
        // a load, so the answer is null.
        if (LoopDepthOf(pred) <= depthA) {
            if (found) {
                return nullptr;
            }
            found = pred;
        }
    }
    return found;
}

// Tries each suitable access of the block as the seed of a group; ClassifyPromotion collects the
// group and decides, and PromoteGroup rewrites it.
bool MemTokenPass::PromoteBlock(McBlock* block) {
    bool changed = false;
    ShaderRegLayout& layout = compiler.GetLayout();
    McInst* next = nullptr;
    for (McInst* inst = block->FirstInst(); inst; inst = next) {
        // Taken before any change, since the instruction may be unlinked below. A replacement
        // inserted right behind it is thereby not visited.
        next = inst->Next();
        InstNodeArray* array = InstNodeArray::Of(inst);
        // An instruction that touches several memory variables cannot be replaced on behalf of one
        // of them.
        if (!array || array->count != 1 || !array->slots[0]) {
            continue;
        }
        MemDepNode* node = array->slots[0];
        // Members that an earlier seed already rewrote are passed over, and so is LDS. The origin
        // is needed because its result is the key for every token lookup that follows.
        if (node->Has(MemDepNode::Promoted) || node->kind != McOperandKind::ScratchToken || !node->origin) {
            continue;
        }
        // What nothing has written yet is undefined, or zero where the client asks for it.
        if (inst->IsLoad() && inst->GetDst(0) && inst->GetDst(0)->Dwords() == 1 && node->InputCount() == 1 &&
            node->InputAt(0) && node->InputAt(0)->inst == node->origin && node->origin->Block() &&
            node->origin->Block()->IsMainEntry()) {
            McInst* unwritten = nullptr;
            if (compiler.IsFlagOn(Option::UndefinedIsZero)) {
                unwritten = CreateMcInst(compiler, McOp::Merge);
                unwritten->SetSrcImm(0, 0);
            } else {
                unwritten = CreateMcInst(compiler, McOp::Undefined);
            }
            // The new instruction takes over the load's own result operand, so the readers of the
            // load need no change. It is inserted while the load still marks the place, and the
            // load is unlinked afterwards.
            unwritten->SetDstOperand(0, inst->GetDst(0));
            unwritten->sourcePos = inst->sourcePos;
            InsertInstAfter(inst, unwritten);
            func.UnmarkInst(inst);
            inst->Unlink();
            changed = true;
            continue;
        }
        // A load seeds a group only inside a loop, where its value may be loaded ahead of the
        // loop, and a phi only at a loop head, where it stands for a location carried around.
        // Other loads and phis join the group of a seed that reaches them.
        const bool seed = inst->IsStore() || (inst->IsLoad() && node->KnownAddress() && LoopDepthOf(block) > 0) ||
                          (inst->IsPhi() && node->KnownAddress() && IsLoopHeader(block));
        if (!seed) {
            continue;
        }
        ArenaVector<MemDepNode*> group(PassArena());
        ArenaVector<MemDepNode*> boundary(PassArena());
        ArenaVector<McBlock*> preheaders(PassArena());
        group.PushBack(node);
        const int src = IndexOfSrcByKey(*inst, node->origin->GetDst(0));
        // The slot number comes from the token the instruction reads, or from the origin's token
        // where it reads none; a negative number counts as slot 0.
        const int32_t reg = src >= 0 ? inst->GetSrcReg(static_cast<uint32_t>(src)) : node->origin->GetDst(0)->number;
        const uint32_t slot = static_cast<uint32_t>(std::max(reg, 0));
        const uint32_t dwords = SlotDwords(layout, slot) * SlotMultiplier(layout, slot);
        const uint32_t result = ClassifyPromotion(group, boundary, preheaders);
        // Result 1 leaves the stores in memory, so it is acted on only for a slot of at least 256
        // dwords, which is 1024 bytes. Results 2 and 3 are taken at any size.
        if (result == 3 || result == 2 || (result == 1 && dwords >= 256)) {
            PromoteGroup(group, boundary, preheaders, result);
            changed = true;
        }
    }
    return changed;
}

namespace {

// Whether a member's value can be found in registers once the group is rewritten.
bool ValueIsReachable(MemDepNode* node, uint32_t stamp, const ArenaVector<MemDepNode*>& boundary) {
    // Steps through phis that pass on a single node, either one input or the same one twice, until
    // a visited member or a boundary node turns up. A phi that merges different nodes ends the
    // search with false, and the guard stops a cycle of phis.
    for (uint32_t guard = 0; node && guard < 4096; ++guard) {
        if (node->stamp >= stamp || boundary.Contains(node)) {
            return true;
        }
        const uint32_t count = node->InputCount();
        if (!node->Has(MemDepNode::Phi) || !(count == 1 || (count == 2 && node->InputAt(0) == node->InputAt(1)))) {
            return false;
        }
        node = node->InputAt(0);
    }
    return false;
}

// The data must be a constant or a plain four-byte register, because a single move or bit-field
// extract has to produce the value from it.
bool StoreDataFits(const McInst& store) {
    const uint32_t data = McBufferInst::kDataSrc;
    return store.SrcIsImm(data) ||
           (store.GetSrc(data) && store.GetSrcAccessSize(data) == 4 && !store.GetSrc(data)->IsMemoryToken());
}

}  // namespace

// Grows the group from its seed along inputs and users. Returns 0 when nothing may change, 1 when
// loads can become copies but the stores must stay, 2 when the seed is a loop head's phi and the
// loop keeps the value in a register, and 3 when the whole group can leave memory. `preheaders`
// runs parallel to `boundary`.
uint32_t MemTokenPass::ClassifyPromotion(ArenaVector<MemDepNode*>& group, ArenaVector<MemDepNode*>& boundary,
                                         ArenaVector<McBlock*>& preheaders) {
    // A node stamped s1 is queued or already judged, one stamped s2 has been expanded. The counter
    // grows with each call, so marks left by earlier calls are lower and need no clearing.
    const uint32_t s1 = stampCounter + 1;
    const uint32_t s2 = stampCounter + 2;
    stampCounter += 2;
    MemDepNode* seed = group[0];
    uint32_t result = 3;
    // Set once the value is seen to stop somewhere: at a load, at a write without users, at an
    // overwriting store or at a phi that nothing follows.
    bool ends = false;
    bool sawAccess = false;
    McLoopRegion* loop = nullptr;
    seed->stamp = std::max(seed->stamp, s1);
    const McOperand* key = seed->origin->GetDst(0);
    McBlock* seedBlock = seed->inst->Block();
    if (!seedBlock) {
        return 0;
    }
    if (seed->Has(MemDepNode::Phi) && IsLoopHeader(seedBlock)) {
        // Loop mode needs one entering input and one from the back edge. A back input whose chain
        // ends at the phi itself means that the loop does not change the location, so there is
        // nothing to carry.
        if (seed->UserCount() == 0 || seed->InputCount() != 2 || !seed->InputAt(1) ||
            seed->InputAt(1)->ChainEnd() == seed) {
            return 0;
        }
        const McInst* entry = seed->inst->SrcDef(0);
        // The entering token must not come from another loop head's phi, or from nowhere.
        if (!entry || (entry->IsPhi() && IsLoopHeader(entry->Block()))) {
            return 0;
        }
        // From here on `loop` limits the members to the loop's blocks, and PromoteGroup supplies
        // the entering value and the one that leaves.
        result = 2;
        loop = seedBlock->region->As<McLoopRegion>();
    } else if (!seed->Has(MemDepNode::Covered)) {
        const InstNodeArray* array = InstNodeArray::Of(seed->inst);
        if (seed->UserCount() == 0 && seed->Has(MemDepNode::WritesMemory) && !seed->Has(MemDepNode::AnyAddress) &&
            !seed->Has(MemDepNode::ReadsMemory) && array && array->count == 1 && seed->size <= 4 &&
            seed->inst->IsBuffer() && StoreDataFits(*seed->inst)) {
            return 3;
        }
        return 0;
    }
    const auto inLoop = [&](const MemDepNode* n) { return !loop || InsideLoop(n->inst->Block(), loop); };
    // The group is also the work list and grows during the walk, so it is indexed and its size
    // read afresh on each round.
    for (uint32_t i = 0; i < group.Size(); ++i) {
        MemDepNode* x = group[i];
        if (x->stamp >= s2) {
            continue;
        }
        x->stamp = s2;
        McInst* xi = x->inst;
        const InstNodeArray* array = InstNodeArray::Of(xi);
        // A member touches one variable, at a known address and at most 4 bytes wide, so that one
        // register can hold it. Outside loop mode its node must be covered as well.
        if (!xi->Block() || !array || array->count != 1 || !(x->Has(MemDepNode::Covered) || loop) || x->size > 4 ||
            x->Has(MemDepNode::AnyAddress)) {
            return 0;
        }
        sawAccess |= xi->IsLoad() || xi->IsStore();
        // Such a phi would carry the value around a loop that the seed stands in, which needs the
        // entry and exit handling of loop mode.
        if (x != seed && !loop && x->Has(MemDepNode::Phi) && IsLoopHeader(xi->Block()) &&
            InsideLoop(seedBlock, xi->Block()->region->As<McLoopRegion>())) {
            return 0;
        }
        if (xi->IsFlatFamily() || x->Has(MemDepNode::Dead)) {
            return 0;
        }
        if (!xi->IsPhi() && !xi->IsBuffer()) {
            return 0;
        }
        if (xi->IsAtomic() || (xi->IsStore() && !StoreDataFits(*xi))) {
            return 0;
        }
        // A single input means a single source for the copy that replaces the load, and the copy
        // must fill exactly one vector register.
        if (xi->IsLoad() &&
            (x->InputCount() != 1 || !xi->GetDst(0) || !xi->GetDst(0)->IsVectorKind() || xi->GetDst(0)->size != 4)) {
            return 0;
        }
        if (x->Has(MemDepNode::ReadsMemory)) {
            // A phi only hands the value on, so it does not count as a place where the value is
            // used.
            if (!x->Has(MemDepNode::Phi)) {
                ends = true;
            }
            for (uint32_t k = 0; k < x->InputCount(); ++k) {
                MemDepNode* y = x->InputAt(k);
                if (!y || y->stamp >= s1) {
                    continue;
                }
                // Marked before the tests below, so that a second member with the same input
                // neither queues it again nor adds it to the boundary twice.
                y->stamp = s1;
                // In loop mode what comes from outside the loop enters through the loop's head.
                if (!inLoop(y)) {
                    continue;
                }
                // An input of exactly the same bytes joins the group. Any other stays in memory,
                // and its value must be loaded before a loop. For a loop's load of 4 bytes at 16
                // behind a store of 16 bytes at 16, the store becomes a boundary node and the load
                // moves to the preheader.
                if (y->KnownAddress() && y->offset == x->offset && y->size == x->size) {
                    group.PushBack(y);
                } else {
                    McBlock* preheader = FindLoopPreheader(*xi, *y->inst);
                    if (!preheader) {
                        return 0;
                    }
                    boundary.PushBack(y);
                    preheaders.PushBack(preheader);
                }
            }
        }
        if (x->Has(MemDepNode::WritesMemory)) {
            if (x->UserCount() == 0) {
                ends = true;
            }
            for (int32_t u = 0; u < x->UserCount(); ++u) {
                MemDepNode* user = x->UserAt(static_cast<uint32_t>(u));
                if (user->stamp >= s1 || !inLoop(user)) {
                    continue;
                }
                // For a store of 4 bytes at 8 and a byte load at 10, 8 <= 10 and 11 <= 12, so the
                // load can take its bits from the register. The sums are 64 bits wide, since an
                // offset near the top of the range would wrap in 32. A later store has to match
                // the range exactly.
                const bool contained = user->KnownAddress() && x->offset <= user->offset &&
                                       uint64_t{user->offset} + user->size <= uint64_t{x->offset} + x->size &&
                                       (!user->inst->IsStore() || (user->offset == x->offset && user->size == x->size));
                if (contained) {
                    // The later store replaces the value, so the chain stops here, and that store
                    // is not added through this link.
                    if (xi->IsStore() && user->inst->IsStore()) {
                        ends = true;
                    } else if (user->UserCount() == 0 && user->Has(MemDepNode::Phi)) {
                        ends = true;
                    } else {
                        user->stamp = std::max(user->stamp, s1);
                        group.PushBack(user);
                    }
                } else {
                    // This user may touch bytes that the register does not cover, so memory has to
                    // stay current. In loop mode that rules the group out, since the stores inside
                    // the loop are to go; otherwise the stores stay and loads alone are replaced.
                    if (result == 2) {
                        return 0;
                    }
                    result = 1;
                }
            }
        }
    }
    if (loop) {
        if (!ends) {
            return 0;
        }
        // PromoteGroup makes one store behind the loop, and it takes over one token. Readers after
        // the loop that follow different tokens could not all be served by it.
        const McOperand* exitToken = nullptr;
        for (MemDepNode* x : group) {
            for (int32_t u = 0; u < x->UserCount(); ++u) {
                MemDepNode* user = x->UserAt(static_cast<uint32_t>(u));
                if (!InsideLoop(user->inst->Block(), loop)) {
                    const McOperand* token = FindDstByKey(*x->inst, key);
                    if (!exitToken) {
                        exitToken = token;
                    } else if (token != exitToken) {
                        return 0;
                    }
                }
            }
        }
    }
    // A group of phis alone, or one whose value never arrives anywhere, has nothing to replace.
    if (!ends || !sawAccess) {
        return 0;
    }
    // A value loaded before a loop serves only the members inside that loop: elsewhere its load need not run first.
    const auto servedHere = [&](const MemDepNode* x, MemDepNode* y) {
        const int j = boundary.IndexOf(y);
        return j < 0 || FindLoopPreheader(*x->inst, *y->inst) == preheaders[static_cast<uint32_t>(j)];
    };
    for (MemDepNode* x : group) {
        for (uint32_t k = 0; k < x->InputCount(); ++k) {
            if (x->InputAt(k) && !servedHere(x, x->InputAt(k))) {
                return 0;
            }
        }
        // Phi sources are checked through the tokens' definitions as well as the node's inputs,
        // because PromoteGroup looks up the values of a phi by those definitions.
        if (x->inst->IsPhi()) {
            for (uint32_t s = 0; s < x->inst->NumSrcs(); ++s) {
                const McOperand* operand = x->inst->GetSrc(s);
                MemDepNode* behind = operand ? FindNode(operand->def, key) : nullptr;
                if (behind && !servedHere(x, behind)) {
                    return 0;
                }
            }
        }
    }
    // Every value the rewrite reads must come from a member or a boundary load.
    for (MemDepNode* x : group) {
        if (x->inst->IsLoad() && !ValueIsReachable(x->InputAt(0), s2, boundary)) {
            return 0;
        }
        // A phi with one input gets no value instruction and needs no check of its sources.
        if (x->inst->IsPhi() && !(x->InputCount() == 1)) {
            for (uint32_t s = 0; s < x->inst->NumSrcs(); ++s) {
                const McOperand* operand = x->inst->GetSrc(s);
                MemDepNode* behind = operand ? FindNode(operand->def, key) : nullptr;
                if (!behind || !ValueIsReachable(behind, s2, boundary)) {
                    // Source 0 of the loop head's phi is exempt: its value is the load that
                    // PromoteGroup puts before the loop.
                    if (!(loop && x == group[0] && s == 0)) {
                        return 0;
                    }
                }
            }
        }
    }
    return result;
}

// Rewrites a group that ClassifyPromotion accepted, with the seed still at index 0. Value
// instructions are all created before their sources are filled in, because phis can refer to
// values in either direction. Only then are tokens rerouted, loop entry and exit handled and the
// old instructions unlinked.
void MemTokenPass::PromoteGroup(ArenaVector<MemDepNode*>& group, ArenaVector<MemDepNode*>& boundary,
                                ArenaVector<McBlock*>& preheaders, uint32_t result) {
    const uint32_t s1 = stampCounter + 1;
    const uint32_t s2 = stampCounter + 2;
    stampCounter += 2;
    MemDepNode* seed = group[0];
    McOperand* key = seed->origin->GetDst(0);
    const MemDepNode* originNode = FindNode(seed->origin, key);
    const McValue resource = originNode ? originNode->resource : McValue{};
    const McValue scalarOffset = originNode ? originNode->scalarOffset : McValue{};
    const uint32_t baseOff = seed->offset;
    const uint32_t baseSize = seed->size;
    MemDepNode* entryInput = nullptr;
    McOperand* phiSrc0 = nullptr;
    McInst* entryValue = nullptr;
    bool loopChanges = false;
    if (result == 2) {
        entryInput = seed->FirstInputOutsideLoop();
        // The token and the value instruction are saved now: later steps may change the phi's
        // sources, and the boundary load takes over the entry node's value until the end of the
        // loop step.
        phiSrc0 = seed->inst->GetSrc(0);
        entryValue = entryInput ? entryInput->valueInst : nullptr;
        McBlock* header = seed->inst->Block();
        // Predecessor 0 belongs to phi source 0, the way into the loop. Both lists get an entry
        // even when one is null, which keeps their indices in step.
        preheaders.PushBack(header->NumPreds() > 0 ? header->GetPred(0) : nullptr);
        boundary.PushBack(entryInput);
    }
    // Loop phis that the loop leaves unchanged.
    for (uint32_t i = group.Size(); i-- > 0;) {
        MemDepNode* x = group[i];
        if (!x->Has(MemDepNode::Phi) || !IsLoopHeader(x->inst->Block()) || x->InputCount() != 2) {
            continue;
        }
        MemDepNode* end0 = x->ChainEnd();
        MemDepNode* back = x->InputAt(1);
        // A back value that leads to the phi itself, or to the node where the phi's own chain
        // ends, brings no change. The back input is dropped, and the phi then passes on its single
        // entering value.
        if (!back || (back->ChainEnd() != x && back->ChainEnd() != end0)) {
            continue;
        }
        x->RemoveInput(back);
        back->RemoveUser(x);
        MemDepNode* end = x->ChainEnd();
        if (x != seed) {
            McOperand* own = x->inst->GetDst(0);
            x->inst->SetSrc(1, own);
            // Users of the dropped phi move to the node at the chain's end, in their token sources
            // here and in the graph's links below.
            McOperand* replacement = FindDstByKey(*end->inst, key);
            for (int32_t u = 0; u < x->UserCount(); ++u) {
                McInst* ui = x->UserAt(static_cast<uint32_t>(u))->inst;
                for (uint32_t s = 0; s < ui->NumSrcs() && replacement; ++s) {
                    if (ui->GetSrc(s) == own) {
                        ui->SetSrc(s, replacement);
                    }
                }
            }
            // Runs from the back because entries are removed from the list on the way.
            for (int32_t u = x->UserCount(); u-- > 0;) {
                MemDepNode* user = x->UserAt(static_cast<uint32_t>(u));
                for (uint32_t k = 0; k < user->InputCount(); ++k) {
                    if (user->InputAt(k) == x) {
                        user->SetInput(compiler, k, end);
                    }
                }
                x->users->RemoveAt(static_cast<uint32_t>(u));
                end->AddUser(compiler, user);
            }
        }
    }
    if (result == 2) {
        // Asked after the step above, which leaves the seed with one input when the loop does not
        // change the location. Then nothing has to be stored behind the loop.
        loopChanges = seed->InputCount() > 1;
    }
    // Value instructions.
    for (MemDepNode* x : group) {
        McInst* xi = x->inst;
        if (x->Has(MemDepNode::Phi) && x->InputCount() == 1) {
            continue;
        }
        McInst* value = nullptr;
        if (xi->IsPhi()) {
            value = CreateMcInst(compiler, McOp::Phi);
            NewVector(compiler, value);
        } else if (xi->IsStore()) {
            // A byte or short store puts only its low bits in memory, so the register copy keeps
            // just those: for one byte, width 8 from bit 0, with zeros above.
            const bool narrow = xi->Is(McOp::BufferStoreByte, McOp::BufferStoreShort) && x->size < 4;
            value = CreateMcInst(compiler, narrow ? McOp::VBfeU32 : McOp::VMovB32);
            NewVector(compiler, value);
            if (narrow) {
                value->SetSrcImm(1, (x->offset - baseOff) * 8);
                value->SetSrcImm(2, x->size * 8);
            }
        } else {
            const bool narrow = IsSubDwordLoad(*xi) && x->size < 4;
            const bool sign = xi->Is(McOp::BufferLoadSbyte, McOp::BufferLoadSshort);
            value = CreateMcInst(compiler, !narrow ? McOp::VMovB32 : sign ? McOp::VBfeI32 : McOp::VBfeU32);
            if (narrow) {
                // The bit position is counted from the seed's offset. A byte load at 10 in a group
                // based at 8 starts at bit (10 - 8) * 8 = 16 and is 8 bits wide; the signed loads
                // extend the sign instead of filling with zeros.
                value->SetSrcImm(1, (x->offset - baseOff) * 8);
                value->SetSrcImm(2, x->size * 8);
            }
        }
        value->sourcePos = xi->sourcePos;
        // The new stamp marks a member with a value instruction, which tells it from other users
        // when tokens are rerouted below.
        x->stamp = std::max(x->stamp, s2);
        x->Set(MemDepNode::Promoted);
        x->valueInst = value;
    }
    // The values that come from outside, loaded once before the loop.
    McInst* lastLoad = nullptr;
    for (uint32_t j = 0; j < boundary.Size(); ++j) {
        MemDepNode* y = boundary[j];
        McBlock* preheader = preheaders[j];
        if (!y || !preheader) {
            continue;
        }
        const McOp opcode = y->size == 1   ? McOp::BufferLoadUbyte
                            : y->size == 2 ? McOp::BufferLoadUshort
                                           : McOp::BufferLoadDword;
        auto* load = CreateMcInst(compiler, opcode)->As<McBufferInst>();
        load->SetDst(0, McOperandKind::VirtualVector, NewRegNumber(compiler, McOperandKind::VirtualVector),
                     std::max(baseSize, 4u));
        SetConstantAddress(*load, baseOff);
        load->boundsCheck = compiler.IsFlagOn(Option::RangeCheckVectorMemory);
        load->AssignSrc(McBufferInst::kScalarOffsetSrc, scalarOffset);
        load->AssignSrc(McBufferInst::kDataSrc, resource);
        // Phis with a single source are skipped, so that the load follows the token they pass on
        // and not a phi that may be removed.
        McInst* tokenDef = y->inst;
        for (uint32_t guard = 0; guard < 4096 && tokenDef->IsPhi() && tokenDef->NumSrcs() == 1 && tokenDef->SrcDef(0);
             ++guard) {
            tokenDef = tokenDef->SrcDef(0);
        }
        // The token is appended as the last source, and the steps below rely on that place to find
        // it again.
        load->AppendSrc(FindDstByKey(*tokenDef, key));
        load->sourcePos = McSourcePos::Generated();
        preheader->InsertInstBeforeExitOps(load);
        y->stamp = std::max(y->stamp, s1);
        y->valueInst = load;
        // Only the boundary node's user list is cut. The members keep it as an input, since their
        // value instructions still get their source through it.
        for (MemDepNode* x : group) {
            y->RemoveAllUser(x);
        }
        // In loop mode the entering node was pushed last, so when a load is made for it, that load
        // is the one kept here.
        lastLoad = load;
    }
    MemDepNode* entryNode = nullptr;
    if (result == 2 && seed->inst->SrcDef(0)) {
        entryNode = FindNode(seed->inst->SrcDef(0), key);
        if (entryNode) {
            // Lent to the node behind source 0 so that the lookup by definition below finds the
            // loaded value; cleared again once the sources are set.
            entryNode->valueInst = lastLoad;
        }
    }
    // Sources of the value instructions.
    for (MemDepNode* x : group) {
        McInst* value = x->valueInst;
        McInst* xi = x->inst;
        if (!value) {
            continue;
        }
        if (xi->IsPhi()) {
            // Sources are set index by index, since each belongs to the same predecessor as the
            // token it stands for.
            for (uint32_t s = 0; s < xi->NumSrcs(); ++s) {
                const McOperand* operand = xi->GetSrc(s);
                MemDepNode* behind = operand ? FindNode(operand->def, key) : nullptr;
                McOperand* v = behind ? behind->ValueOperand() : nullptr;
                if (!v && s == 0 && lastLoad) {
                    v = lastLoad->GetDst(0);
                }
                value->SetSrc(s, v);
            }
        } else if (xi->IsStore()) {
            value->CopySrcFrom(0, *xi, McBufferInst::kDataSrc);
        } else {
            value->SetSrc(0, x->InputAt(0)->ValueOperand());
        }
    }
    if (entryNode) {
        entryNode->valueInst = nullptr;
    }
    // What users outside the group follow from now on: the origin's token, or in loop mode the
    // token that the entering load reads.
    McOperand* newToken = key;
    if (result == 2 && lastLoad) {
        newToken = lastLoad->GetSrc(lastLoad->NumSrcs() - 1);
    }
    // Remembers the rerouted sources, because a store made behind the loop has to take them over.
    struct Retarget {
        McInst* inst;
        uint32_t src;
    };
    ArenaVector<Retarget> retargeted(PassArena());
    for (MemDepNode* x : group) {
        McInst* value = x->valueInst;
        McInst* xi = x->inst;
        if (!value) {
            continue;
        }
        if (xi->IsLoad()) {
            // The copy defines the load's own result operand, so readers of the loaded value stay
            // as they are.
            value->SetDstOperand(0, xi->GetDst(0));
        }
        InsertInstAfter(xi, value);
        // With result 1 the stores and the phis that merge several tokens stay in memory, and so
        // do their links.
        if (!(result == 3 || result == 2 || xi->IsLoad() || (xi->IsPhi() && xi->NumSrcs() <= 1))) {
            continue;
        }
        for (uint32_t k = 0; k < x->InputCount(); ++k) {
            if (MemDepNode* input = x->InputAt(k)) {
                input->RemoveAllUser(x);
            }
        }
        McOperand* token = FindDstByKey(*xi, key);
        for (int32_t u = 0; u < x->UserCount(); ++u) {
            MemDepNode* user = x->UserAt(static_cast<uint32_t>(u));
            if (user->stamp < s2 && token) {
                McInst* ui = user->inst;
                // An access of several tokens may read them through a MemMerge; then the source to
                // change is in the merge, not in the access.
                if (!ui->IsPhi() && !ui->Is(McOp::MemMerge)) {
                    const McOperand* own = FindSrcByKey(*ui, key);
                    if (own && own->def && own->def->Is(McOp::MemMerge)) {
                        ui = own->def;
                    }
                }
                int s = -1;
                // Phis and merges can hold several tokens of one variable, so the exact token is
                // searched there. Elsewhere the variable's token is found by its key.
                if (ui->IsPhi() || ui->Is(McOp::MemMerge)) {
                    for (uint32_t k = 0; k < ui->NumSrcs() && s < 0; ++k) {
                        if (ui->GetSrc(k) == token) {
                            s = static_cast<int>(k);
                        }
                    }
                } else {
                    s = IndexOfSrcByKey(*ui, key);
                }
                if (s >= 0 && ui->GetSrc(static_cast<uint32_t>(s)) == token) {
                    retargeted.PushBack({ui, static_cast<uint32_t>(s)});
                    ui->SetSrc(static_cast<uint32_t>(s), newToken);
                }
            }
            // The same node can be listed more than once, and RemoveInput takes out one occurrence
            // at a time.
            while (user->HasInput(x)) {
                user->RemoveInput(x);
            }
        }
    }
    if (result == 2) {
        McLoopRegion* loop = seed->inst->Block()->region->As<McLoopRegion>();
        ArenaVector<McOperand*> exitTokens(PassArena());
        ArenaVector<McInst*> exitInsts(PassArena());
        ArenaVector<McOperand*> exitValues(PassArena());
        for (MemDepNode* x : group) {
            for (int32_t u = 0; u < x->UserCount(); ++u) {
                MemDepNode* user = x->UserAt(static_cast<uint32_t>(u));
                if (InsideLoop(user->inst->Block(), loop)) {
                    continue;
                }
                exitInsts.PushBack(user->inst);
                if (McOperand* token = FindDstByKey(*x->inst, key); token && !exitTokens.Contains(token)) {
                    exitTokens.PushBack(token);
                }
                while (user->HasInput(x)) {
                    user->RemoveInput(x);
                }
                if (x->valueInst && !exitValues.Contains(x->valueInst->GetDst(0))) {
                    exitValues.PushBack(x->valueInst->GetDst(0));
                }
            }
        }
        McInst* exitStore = nullptr;
        // A store is needed only when something after the loop follows the location and the loop
        // changes it. It writes the final value back to memory.
        if (!exitTokens.Empty() && loopChanges && !exitValues.Empty()) {
            const McOp opcode = baseSize == 1   ? McOp::BufferStoreByte
                                : baseSize == 2 ? McOp::BufferStoreShort
                                                : McOp::BufferStoreDword;
            auto* store = CreateMcInst(compiler, opcode)->As<McBufferInst>();
            // The store defines the token that readers after the loop already use. Its own token
            // source is the one that entered the loop, since the loop's stores are being removed.
            store->SetDstOperand(0, exitTokens[0]);
            SetConstantAddress(*store, baseOff);
            store->boundsCheck = compiler.IsFlagOn(Option::RangeCheckVectorMemory);
            store->AssignSrc(McBufferInst::kScalarOffsetSrc, scalarOffset);
            store->SetSrc(McBufferInst::kDataSrc, exitValues[0]);
            store->AssignSrc(McBufferInst::kDataSrc + 1, resource);
            store->AppendSrc(phiSrc0);
            store->sourcePos = McSourcePos::Generated();
            // Readers after the loop may stand in its exit block itself: the store goes before all of them.
            loop->end->InsertInstAtTop(store);
            exitStore = store;
        } else if (!exitTokens.Empty()) {
            // The loop leaves the value alone, so readers that named the head's phi are pointed at
            // the token from the end of its chain.
            MemDepNode* end = seed->ChainEnd();
            McOperand* token = FindDstByKey(*end->inst, key);
            for (McInst* ei : exitInsts) {
                for (uint32_t s = 0; s < ei->NumSrcs() && token; ++s) {
                    if (ei->GetSrc(s) == seed->inst->GetDst(0)) {
                        ei->SetSrc(s, token);
                    }
                }
                // The reader's node follows its token: what ends at the chain's end now comes from there.
                MemDepNode* reader = FindNode(ei, key);
                for (uint32_t k = 0; reader && k < reader->InputCount(); ++k) {
                    MemDepNode* input = reader->InputAt(k);
                    if (input && input != end && input->ChainEnd() == end) {
                        input->RemoveUser(reader);
                        reader->SetInput(compiler, k, end);
                        end->AddUser(compiler, reader);
                    }
                }
            }
        }
        // Only a store of exactly the location's bytes gives the value that enters the loop; one at an address in a
        // register, or of a wider range, leaves it to the load.
        const bool entryStoreGivesValue = entryInput && entryInput->inst->IsStore() && entryInput->KnownAddress() &&
                                          entryInput->offset == baseOff && entryInput->size == baseSize;
        if (entryStoreGivesValue && lastLoad) {
            McInst* copy = nullptr;
            if (baseSize >= 4) {
                copy = CreateMcInst(compiler, McOp::VMovB32);
                copy->CopySrcFrom(0, *entryInput->inst, McBufferInst::kDataSrc);
            } else if (entryInput->inst->SrcIsImm(McBufferInst::kDataSrc)) {
                copy = CreateMcInst(compiler, McOp::VMovB32);
                // Keeps the bytes that memory would hold: with one byte the mask is (1 << 8) - 1 =
                // 0xFF, so a constant 0x1234 becomes 0x34.
                copy->SetSrcImm(0, entryInput->inst->SrcImm(McBufferInst::kDataSrc) & ((1u << (baseSize * 8)) - 1));
            } else {
                copy = CreateMcInst(compiler, McOp::VBfeU32);
                copy->CopySrcFrom(0, *entryInput->inst, McBufferInst::kDataSrc);
                copy->SetSrcImm(1, 0);
                copy->SetSrcImm(2, baseSize * 8);
            }
            // The phi already reads the load's result, so the copy defines that same operand. It
            // goes in behind the load before the load is destroyed.
            copy->SetDstOperand(0, lastLoad->GetDst(0));
            copy->sourcePos = McSourcePos::Generated();
            InsertInstAfter(lastLoad, copy);
            lastLoad->RemoveAndDestroy();
            lastLoad = nullptr;
        } else if (lastLoad && entryInput) {
            // The load stays and takes the seed's place among the users of the entering node, with
            // its constant range recorded for later dependence queries.
            MemDepNode* loadNode = MemDepNode::GetOrMake(*this, lastLoad, lastLoad->GetSrc(lastLoad->NumSrcs() - 1));
            loadNode->Set(MemDepNode::AnyAddress, false);
            loadNode->offset = baseOff;
            loadNode->size = baseSize;
            loadNode->base = nullptr;
            loadNode->AddInput(compiler, entryInput);
            entryInput->RemoveUser(seed);
            entryInput->AddUser(compiler, loadNode);
        }
        if (exitStore && entryInput) {
            MemDepNode* storeNode = MemDepNode::GetOrMake(*this, exitStore, phiSrc0);
            storeNode->Set(MemDepNode::AnyAddress, false);
            storeNode->offset = baseOff;
            storeNode->size = baseSize;
            storeNode->base = nullptr;
            storeNode->AddInput(compiler, entryInput);
            entryInput->AddUser(compiler, storeNode);
            // These sources were first given the token from before the loop. With a store behind
            // the loop they must follow its result, or they would be ordered ahead of the value it
            // writes.
            for (const Retarget& r : retargeted) {
                r.inst->SetSrc(r.src, exitStore->GetDst(0));
                if (InstNodeArray* array = InstNodeArray::Of(r.inst); array && array->slots[0]) {
                    array->slots[0]->AddInput(compiler, storeNode);
                    storeNode->AddUser(compiler, array->slots[0]);
                }
            }
        }
        if (entryInput) {
            // Gives the entering node back the value instruction it had before this call borrowed
            // the field.
            entryInput->valueInst = entryValue;
        }
    }
    // A member whose token something outside the group still reads stays.
    ArenaHashSet<const McInst*, MemPtrTraits> members(PassArena());
    // The group's own instructions are left out of the scan, since members reading each other's
    // tokens must not keep one another alive.
    for (MemDepNode* x : group) {
        members.Insert(x->inst);
    }
    ArenaHashSet<const McOperand*, MemPtrTraits> read(PassArena());
    CollectReadTokens(read, &members);
    for (MemDepNode* x : group) {
        McInst* xi = x->inst;
        const bool removes = result == 3 || result == 2 || xi->IsLoad() || (xi->IsPhi() && xi->NumSrcs() <= 1);
        // A loop head's phi whose result the exit store took over is known by its sources.
        const McOperand* own = xi->IsPhi() && xi->GetDst(0) ? xi->GetDst(0) : FindSrcByKey(*xi, key);
        const McOperand* token = FindDstByKey(*xi, key);
        // Removal also needs the instruction to be still in a block and this node to be the one
        // found for its token. The Dead mark makes ClassifyPromotion refuse the node if a later
        // seed reaches it.
        if (removes && xi->Block() && own && FindNode(xi, own) == x && !(token && read.Contains(token))) {
            func.UnmarkInst(xi);
            xi->Unlink();
            x->Set(MemDepNode::Dead);
        }
        // A value phi with one real source stays as a plain copy; one without any source gives no
        // value and is unlinked.
        if (McInst* value = x->valueInst; value && value->IsPhi() && value->NumSrcs() <= 1 && value->Block()) {
            if (value->NumSrcs() == 1 && value->GetSrc(0)) {
                continue;
            }
            value->Unlink();
        }
    }
}

}  // namespace yub::sc

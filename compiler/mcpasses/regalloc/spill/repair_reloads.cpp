// After the walk, the uses of a value that was reloaded on some paths only may not see a definition that reaches
// them. A scalar is simply reloaded into its own register before its first use in each other block. A vector value
// gets phis where its definition, its reloads and the copies computed again meet, within what the definition
// dominates, and every use reads what reaches it.

#include <algorithm>

#include "compiler/mcanalysis/block_order.h"
#include "compiler/mcpasses/regalloc/spill/spiller.h"

namespace yub::sc {
namespace {

struct RaUse {
    McInst* inst;
    McOperand* operand;
};

// The nearest block that dominates `block`, itself excluded, and that holds a definition of the value.
McBlock* MarkedDominator(McBlock* block) {
    for (McBlock* up = block->dom.parent; up; up = up->dom.parent) {
        if (up->IsMarkCurrent()) {
            return up;
        }
    }
    return nullptr;
}

// The phi made for the value at the top of `block`, by the walk or by an earlier repair.
McInst* TopPhiOf(McBlock& block, uint32_t v) {
    for (McInst* phi = block.FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
        if (phi->IsLive() && phi->Info() && RaInfo(*phi).spill && RaInfo(*phi).spill->unit == static_cast<int32_t>(v)) {
            return phi;
        }
    }
    return nullptr;
}

}  // namespace

void McRaSpiller::RepairReloadedValues(const BitVector& spillSet) {
    const bool vector = file == RegFile::Vector;
    ArenaVector<McBlockList> frontiers(ra.arena);
    if (vector) {
        frontiers = ComputeDominanceFrontiers(func, false, true);
    }
    BitVector& scratchRegisters = *BitVector::Create(ra.arena, registerCount);
    SparseBitSet& scratchLive = *SparseBitSet::Create(ra.arena, numbers);
    BitVector& copyBlocks = *BitVector::Create(ra.arena, func.BlockNumberLimit());
    ArenaVector<RaUse> uses(ra.arena);
    ArenaVector<McBlock*> worklist(ra.arena);
    ArenaVector<McBlock*> phiBlocks(ra.arena);
    ArenaVector<McInst*> newPhis(ra.arena);
    ArenaVector<McInst*> queued(ra.arena);
    ArenaMap<uint32_t, McInst*> topPhis(ra.arena);
    ArenaSet<const McOperand*> names(ra.arena);  // By block number: the phi that begins the block.

    for (uint32_t v : spillSet) {
        if (v >= numbers || !slots[v].def) {
            continue;
        }
        func.NextEpoch();
        uses.Clear();
        worklist.Clear();
        phiBlocks.Clear();
        newPhis.Clear();
        McInst& def = *slots[v].def;
        const uint32_t dst = slots[v].dst;
        McOperand* value = def.GetDst(dst);
        McBlock* home = def.Block();
        // The definition that the end of `pred` sees; null for the value itself.
        auto reachingEnd = [&](McBlock& pred) -> McInst* {
            McBlock* reaching = pred.IsMarkCurrent() ? &pred : MarkedDominator(&pred);
            const RaReplacement* replacement = reaching ? CurrentDef(*reaching, v) : nullptr;
            return replacement ? replacement->inst : nullptr;
        };

        // Every name that the walk gave the value: the value itself, its reloads and merges, the copies computed
        // again and the phis that joined them. A vector use of any of them that reads a name from another block
        // may now be reached by a phi made here instead, and is read afresh.
        names.clear();
        if (vector) {
            names.insert(value);
            for (auto [at, end] = writer->reloads.equal_range(v); at != end; ++at) {
                names.insert(at->second->GetDst());
            }
            for (const auto* defs : {&currentDefs, &entryDefs}) {
                for (const auto& [key, replacement] : *defs) {
                    if (key.second == v && replacement.inst) {
                        names.insert(replacement.inst->GetDst());
                    }
                }
            }
            for (McInst* phi : madePhis) {
                if (phi->Info() && RaInfo(*phi).spill && RaInfo(*phi).spill->unit == static_cast<int32_t>(v)) {
                    names.insert(phi->GetDst());
                }
            }
        }
        for (McBlock* block : unit.blocks[file]) {
            if (block == home) {
                continue;
            }
            McInst* reload = nullptr;
            for (McInst* inst : block->Insts()) {
                if (!inst->IsLive()) {
                    continue;
                }
                for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                    McOperand* read = inst->GetSrc(i);
                    if (vector) {
                        if (!read || !names.contains(read)) {
                            continue;
                        }
                        // A definition earlier in the block still reaches the use.
                        if (!inst->IsPhi() && read != value && read->def && read->def->Block() == block) {
                            continue;
                        }
                        uses.PushBack({inst, read});
                        continue;
                    }
                    if (read != value) {
                        continue;
                    }
                    if (!reload) {
                        scratchRegisters.ClearAll();
                        scratchLive.Clear();
                        const int32_t reg = DecodeLocation(RaInfo(def).Location(dst)).reg;
                        reload = ReloadValue(def, dst, inst, nullptr, scratchLive, scratchRegisters, reg, false);
                    }
                    for (uint32_t j = 0; j < inst->NumSrcs(); ++j) {
                        if (inst->GetSrc(j) == value) {
                            inst->ReplaceSrcKeepSlice(j, reload->GetDst());
                        }
                    }
                    break;
                }
            }
        }
        if (!vector) {
            continue;
        }

        // Every block that defines one of the names is a definition here, not only the reloads: a use after a copy
        // computed again in a loop reads that copy, not a phi at the loop's head whose way in holds another value.
        home->Mark();
        worklist.PushBack(home);
        for (auto [at, end] = writer->reloads.equal_range(v); at != end; ++at) {
            if (McBlock* block = at->second->Block(); block && !block->IsMarkCurrent()) {
                block->Mark();
                worklist.PushBack(block);
            }
        }
        const uint32_t firstOther = worklist.Size();
        copyBlocks.ClearAll();
        for (const McOperand* name : names) {
            if (McBlock* block = name->def ? name->def->Block() : nullptr; block && !block->IsMarkCurrent()) {
                block->Mark();
                worklist.PushBack(block);
                copyBlocks.SetBit(block->Number());
            }
        }
        // In block order, so that the phis are placed alike from one run to the next.
        std::sort(worklist.begin() + firstOther, worklist.end(),
                  [](const McBlock* a, const McBlock* b) { return a->Number() < b->Number(); });
        while (!worklist.Empty()) {
            const McBlock* block = worklist.PopBack();
            for (McBlock* frontier : frontiers.ValueAt(block->Number())) {
                // A join that computes the value again still takes a phi for what its uses before the copy read.
                if (frontier->IsMarkCurrent() && !copyBlocks.TestBit(frontier->Number())) {
                    continue;
                }
                bool dominated = false;
                for (const McBlock* up = frontier->dom.parent; up && !dominated; up = up->dom.parent) {
                    dominated = up == home;
                }
                if (dominated) {
                    if (copyBlocks.TestBit(frontier->Number())) {
                        copyBlocks.ClearBit(frontier->Number());
                    } else {
                        frontier->Mark();
                        worklist.PushBack(frontier);
                    }
                    phiBlocks.PushBack(frontier);
                }
            }
        }

        // Every phi is made before any takes its inputs: an input whose way in is dominated by a later phi block
        // reads that block's phi, not what the walk left there. A block that reloads the value after its phi ends
        // with the reload.
        bool open = false;
        topPhis.clear();
        for (McBlock* block : phiBlocks) {
            const RaReplacement* current = CurrentDef(*block, v);
            if (McInst* made = TopPhiOf(*block, v)) {
                topPhis.emplace(block->Number(), made);
                continue;
            }
            McInst* phi = CreateMcInst(compiler, McOp::Phi);
            phi->SetDst(0, NewValueKind(), unit.NewValue(file, value->Dwords(), true), 4 * value->Dwords());
            phi->flags.Clear(McFlag::Dead);
            block->Prepend(phi);
            if (!current || current->inst->Block() != block) {
                SetCurrentDef(*block, v, phi, false);
            }
            topPhis.emplace(block->Number(), phi);
            newPhis.PushBack(phi);
        }
        for (McInst* phi : newPhis) {
            McBlock& block = *phi->Block();
            for (uint32_t j = 0; j < block.NumPreds(); ++j) {
                McBlock* pred = block.GetPred(j);
                McBlock* reaching = pred->IsMarkCurrent() ? pred : MarkedDominator(pred);
                const RaReplacement* replacement = reaching ? CurrentDef(*reaching, v) : nullptr;
                if (replacement && !replacement->provisional) {
                    phi->SetSrcSlice(j, replacement->inst->GetDst(), 0, phi->GetDst()->size);
                } else if (reaching == home) {
                    phi->SetSrcSlice(j, value, 0, phi->GetDst()->size);
                } else {
                    phi->SetSrcSlice(j, nullptr, 0, 0);
                    open = true;
                }
            }
        }
        if (open) {
            for (McInst* phi : newPhis) {
                McBlock& block = *phi->Block();
                for (uint32_t j = 0; j < block.NumPreds(); ++j) {
                    if (phi->GetSrc(j)) {
                        continue;
                    }
                    // A marked block without a replacement still sees the definition.
                    McInst* reaching = reachingEnd(*block.GetPred(j));
                    phi->SetSrcSlice(j, reaching ? reaching->GetDst() : value, 0, phi->GetDst()->size);
                }
            }
        }

        for (const RaUse& use : uses) {
            McBlock& block = *use.inst->Block();
            if (use.inst->IsPhi()) {
                // A phi reads each input at the end of its way in, not where the phi stands.
                for (uint32_t j = 0; j < use.inst->NumSrcs() && j < block.NumPreds(); ++j) {
                    if (use.inst->GetSrc(j) == use.operand) {
                        McInst* reaching = reachingEnd(*block.GetPred(j));
                        if (reaching && !reaching->Info()) {
                            NewInstInfo(compiler, *reaching);
                        }
                        use.inst->ReplaceSrcKeepSlice(j, reaching ? reaching->GetDst() : value);
                    }
                }
                continue;
            }
            McInst* reaching = nullptr;
            if (const auto top = topPhis.find(block.Number()); top != topPhis.end()) {
                reaching = top->second;
            } else if (McBlock* up = MarkedDominator(&block)) {
                const RaReplacement* replacement = CurrentDef(*up, v);
                reaching = replacement ? replacement->inst : nullptr;
            }
            McOperand* operand = reaching ? reaching->GetDst() : value;
            if (reaching && !reaching->Info()) {
                NewInstInfo(compiler, *reaching);
            }
            for (uint32_t i = 0; i < use.inst->NumSrcs(); ++i) {
                if (use.inst->GetSrc(i) == use.operand) {
                    use.inst->ReplaceSrcKeepSlice(i, operand);
                }
            }
        }

        queued.Clear();
        for (McInst* phi : newPhis) {
            if (phi->Info()) {
                queued.PushBack(phi);
            }
        }
        for (uint32_t i = 0; i < queued.Size(); ++i) {
            McInst& q = *queued[i];
            for (uint32_t j = 0; j < q.NumSrcs(); ++j) {
                if (McInst* source = q.SrcDef(j); source && !source->Info()) {
                    NewInstInfo(compiler, *source);
                    queued.PushBack(source);
                }
            }
        }
        for (McInst* phi : newPhis) {
            if (!phi->Info()) {
                phi->RemoveAndDestroy();
                continue;
            }
            McRaInstInfo& info = RaInfo(*phi);
            if (!info.spill) {
                info.spill = ra.arena.New<McRaSpillRecord>();
            }
            *info.spill = {static_cast<int32_t>(v), -1};
            madePhis.PushBack(phi);
        }
        // Each phi takes the register of its first input. The sweeps end once nothing changes, and a chain of n
        // phis settles within n of them.
        bool changed = true;
        for (uint32_t sweep = 0; changed && sweep <= queued.Size(); ++sweep) {
            changed = false;
            for (McInst* q : queued) {
                const McInst* source = q->SrcDef(0);
                const int32_t location = source && source->Info() ? RaInfo(*source).Location(0) : -1;
                if (location >= 0 && RaInfo(*q).Location(0) != location) {
                    RaInfo(*q).SetLocation(0, location);
                    changed = true;
                }
            }
        }
    }
}

}  // namespace yub::sc

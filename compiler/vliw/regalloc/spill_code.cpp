// Spill code of the VLIW road. Every value whose number the colouring left without a register is stored into a slot
// of the spill array right after the group that defines it, and every read of it is given a reload from that slot
// right before the reading group, so that the value only occupies a register around its definition and its reads.
// Slots stay with their values from one attempt to the next; phis are stored where their sources are defined.

#include <unordered_map>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/core/status.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {

namespace {

constexpr Swizzle kSwizzleXOnly{0, 4, 4, 4};

ScInst* LastOfGroup(ScInst* inst) {
    while (inst->HasFlag(InstFlag::ChainedToNext) && inst->next && inst->next != inst->block->tailMarker) {
        inst = inst->next;
    }
    return inst;
}

void SetSrc(ScInst& inst, int index, ScInst* def, Swizzle swizzle) {
    inst.SetOperandDef(index, def);
    inst.Src(index).kind = def->DstKind();
    inst.Src(index).number = def->DstNumber();
    inst.SetSrcSwizzle(index, swizzle);
}

// Code in front of a group becomes groups of its own; the group keeps its start.
void InsertBeforeGroup(ScInst* first, ScInst* inst) {
    first->block->InsertInstBefore(first, inst);
    inst->SetFlag(InstFlag::GroupStart);
    first->SetFlag(InstFlag::GroupStart);
}

ScInst* NewRegisterWrite(IrOp opcode, ScCfg& cfg, WriteMask mask) {
    ScInst* inst = ScInst::Create(opcode, &cfg.compiler);
    inst->SetFlag(InstFlag::HasDst);
    inst->SetOperandNumKind(0, cfg.NewExtraRegNumber(nullptr), OperandKind::Temp);
    inst->writeMask = mask;
    inst->srcPos = kSyntheticPos;
    inst->SetFlag(InstFlag::NoSpill);
    return inst;
}

// The number is one of those that the colouring chose to spill, directly or as a member of one.
bool IsSpilled(RaGraph& graph, const ScInst& def) {
    if (!HasAllocatableDst(def) || !def.IsLinked()) {
        return false;
    }
    const int32_t number = def.DstNumber();
    if (number < 0 || number >= graph.NodeCount()) {
        return false;
    }
    return graph.IsMarkedForSpill(static_cast<uint32_t>(number)) ||
           graph.IsMarkedForSpill(graph.Find(static_cast<uint32_t>(number), false));
}

// A spill store reads its value right after the definition, whatever becomes of it later.
bool Qualifies(const ScInst& inst) {
    const bool store = inst.Is(IrOp::StoreIndexed) && inst.DstKind() == OperandKind::Scratch;
    return inst.IsLinked() && !inst.IsPhi() && !inst.HasFlag(InstFlag::Pseudo) && !store;
}

// Where one channel that a source reads comes from.
struct ChannelSource {
    ScInst* def = nullptr;
    int channel = 0;
};

class SpillWriter {
public:
    SpillWriter(ScCfg& cfg, RaGraph& graph) : cfg_(cfg), graph_(graph), base_(cfg.GetSpillBase()) {}

    bool Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            ScInst* inst = block->FirstInst();
            while (inst && inst != block->tailMarker) {
                ScInst* last = LastOfGroup(inst);
                ScInst* after = last->next;
                RewriteGroup(inst, last);
                inst = after;
            }
        }
        for (size_t i = stores_.size(); i-- > 0;) {
            Store(*stores_[i]);
        }
        const std::optional<size_t> highest = cfg_.freeSpillSlots->FindLastClear();
        cfg_.spillSlotsUsed = highest ? static_cast<int32_t>(*highest) + 1 : 0;
        return changed_;
    }

private:
    void RewriteGroup(ScInst* first, ScInst* last) {
        std::unordered_map<ScInst*, ScInst*> reloads;  // Of this group, by spilled definition.
        for (ScInst* member = first;; member = member->next) {
            if (Qualifies(*member)) {
                for (int s = 1; s <= std::min(member->NumSrcs(), member->NumUntiedSrcs()); ++s) {
                    RewriteSource(*member, s, first, last, reloads);
                }
            }
            if (member == last) {
                break;
            }
        }
    }

    static bool InGroup(const ScInst* inst, ScInst* first, ScInst* last) {
        for (ScInst* member = first;; member = member->next) {
            if (member == inst) {
                return true;
            }
            if (member == last) {
                return false;
            }
        }
    }

    void RewriteSource(ScInst& inst, int s, ScInst* first, ScInst* last,
                       std::unordered_map<ScInst*, ScInst*>& reloads) {
        ScInst* def = inst.GetOperandDef(s);
        if (!def) {
            return;
        }
        if (!HasAllocatableDst(*def)) {
            return;
        }
        const Swizzle swizzle = inst.GetSrcSwizzle(s);
        // A channel that nothing defines (a phi's channel that no edge writes) holds nothing to keep; the others are
        // still reloaded.
        std::array<ChannelSource, kNumChannels> sources{};
        ChannelFlags defined;
        bool any = false;
        for (int c : SwizzleChannelsRead(swizzle)) {
            int channel = c;
            ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
            if (!origin || channel >= kNumChannels) {
                continue;
            }
            defined.Add(c);
            sources[static_cast<size_t>(c)] = {origin, channel};
            any = any || (IsSpilled(graph_, *origin) && !InGroup(origin, first, last));
        }
        if (!any) {
            return;
        }
        // The reloads the source needs, one per spilled definition in the group.
        ScInst* single = nullptr;
        bool foldable = defined == SwizzleChannelsRead(swizzle);
        for (int c : defined) {
            ChannelSource& from = sources[static_cast<size_t>(c)];
            if (!IsSpilled(graph_, *from.def) || InGroup(from.def, first, last)) {
                foldable = false;
                continue;
            }
            if (from.def->HasFlag(InstFlag::Rematerializable) && !from.def->HasFlag(InstFlag::Rematerialized)) {
                NOT_BUILT("VLIW rematerialisation");
            }
            ScInst*& reload = reloads[from.def];
            if (!reload) {
                reload = MakeReload(*from.def, first);
            }
            reload->writeMask.Write(from.channel);
            from = {reload, from.channel};
            foldable = foldable && (!single || single == reload);
            single = reload;
        }
        if (foldable) {
            // The whole source comes from one reload: it reads it directly.
            Swizzle read = swizzle;
            for (int k = 0; k < kNumChannels; ++k) {
                if (read[k] < kNumChannels) {
                    read[k] = static_cast<uint8_t>(sources[read[k]].channel);
                }
            }
            inst.ReplaceOperandDef(s, single);
            inst.SetSrcSwizzle(s, read);
            return;
        }
        // Otherwise the channels are gathered into one new value, one copy per channel.
        ScInst* gathered = nullptr;
        for (int c : defined) {
            const ChannelSource& from = sources[static_cast<size_t>(c)];
            WriteMask mask = kWriteNone;
            mask.Write(c);
            ScInst* copy = NewRegisterWrite(IrOp::Mov, cfg_, mask);
            copy->srcCount = 1;
            Swizzle one = kUnusedSwizzle;
            one[c] = static_cast<uint8_t>(from.channel);
            SetSrc(*copy, 1, from.def, one);
            copy->SetFlag(InstFlag::KeepCopy);
            if (gathered) {
                copy->SetOperandNumKind(0, gathered->DstNumber(), OperandKind::Temp);
                copy->SetTiedDef(gathered, false);
            }
            InsertBeforeGroup(first, copy);
            gathered = copy;
        }
        inst.ReplaceOperandDef(s, gathered);
        changed_ = true;
    }

    ScInst* MakeReload(ScInst& spilled, ScInst* first) {
        ScInst* slot = cfg_.GetSpillSlot(spilled);
        if (!spilled.spillSlotLink) {
            spilled.spillSlotLink = slot;
            stores_.push_back(&spilled);
        }
        ScInst* reload = NewRegisterWrite(IrOp::LoadIndexed, cfg_, kWriteNone);
        reload->srcCount = 2;
        SetSrc(*reload, 1, base_, kIdentitySwizzle);
        SetSrc(*reload, 2, slot, kSwizzleXOnly);
        reload->SetFlag(InstFlag::Reload);
        InsertBeforeGroup(first, reload);
        changed_ = true;
        return reload;
    }

    // A phi is stored where each of its sources is defined; anything else right after its group.
    void Store(ScInst& spilled) {
        if (cfg_.compiler.IsFlagOn(Option::ShareSpillSlotsThroughCopies)) {
            NOT_BUILT("spill stores through copies that share slots");
        }
        if (!spilled.IsPhi()) {
            StoreAfter(spilled, spilled, spilled.writeMask);
            return;
        }
        for (int s = 1; s <= spilled.srcCount; ++s) {
            ScInst* def = spilled.GetOperandDef(s);
            if (def && def != &spilled && !def->HasOpFlag(OpFlag::Undefined) && def->HasDst()) {
                StoreAfter(*def, spilled, spilled.writeMask);
                if (ScInst* twin = TwinExitCopy(*def, spilled)) {
                    StoreAfter(*twin, spilled, spilled.writeMask);
                }
            }
        }
    }

    // A loop exit's value is copied in both predecessors of the loop header, and the phi reads only one of the
    // copies; on the path through the other the slot must receive that copy's value.
    static ScInst* TwinExitCopy(const ScInst& copy, const ScInst& phi) {
        if (!copy.HasFlag(InstFlag::PhiCopy)) {
            return nullptr;
        }
        for (int i = 0; i < copy.block->NumSuccs(); ++i) {
            const ScBlock* header = copy.block->GetSucc(i);
            if (!header || !header->IsLoopHeader() || header == phi.block) {
                continue;
            }
            for (const ScBlock* pred : header->preds) {
                if (!pred || pred == copy.block) {
                    continue;
                }
                for (ScInst* inst : pred->Insts()) {
                    if (inst->IsLinked() && inst->HasFlag(InstFlag::PhiCopy) && inst->HasDst() &&
                        inst->DstNumber() == copy.DstNumber() && inst->DstKind() == copy.DstKind() &&
                        inst->writeMask == copy.writeMask) {
                        return inst;
                    }
                }
            }
        }
        return nullptr;
    }

    void StoreAfter(ScInst& def, ScInst& spilled, WriteMask mask) {
        ScInst* slot = spilled.spillSlotLink;
        ScInst* store = ScInst::Create(IrOp::StoreIndexed, &cfg_.compiler);
        store->SetOperandNumKind(0, base_->DstNumber(), OperandKind::Scratch);
        store->SetFlag({InstFlag::ExternalDst, InstFlag::NoSpill});
        store->srcCount = 3;
        Swizzle values = kUnusedSwizzle;
        WriteMask written = kWriteNone;
        for (int c : mask.Written()) {
            values[c] = static_cast<uint8_t>(c);
            written.Write(c);
        }
        store->writeMask = written;
        SetSrc(*store, 1, &def, values);
        SetSrc(*store, 2, slot, kSwizzleXOnly);
        SetSrc(*store, 3, base_, kIdentitySwizzle);
        store->srcPos = kSyntheticPos;
        store->SetFlag(InstFlag::GroupStart);
        if (def.IsPhi()) {
            ScInst* at = def.block->FirstInst();
            while (at != def.block->tailMarker && at->IsPhi()) {
                at = at->next;
            }
            def.block->InsertInstBefore(at, store);
        } else {
            def.block->InsertInstAfter(LastOfGroup(&def), store);
        }
        if (store->next && store->next != store->block->tailMarker) {
            store->next->SetFlag(InstFlag::GroupStart);
        }
        ++cfg_.spillStores;
        cfg_.spilledChannels += mask.Written().Count();
    }

    ScCfg& cfg_;
    RaGraph& graph_;
    ScInst* base_;
    std::vector<ScInst*> stores_;
    bool changed_ = false;
};

}  // namespace

ScInst* ScCfg::GetSpillBase() {
    if (!spillBase) {
        spillBase = ScInst::Create(IrOp::DeclareResource, &compiler, true);
        spillBase->MakeDeclaration(OperandKind::Scratch, scratchBuffers.Count());
        spillBase->srcPos = kSyntheticPos;
        entryBlock->InsertDeclaration(spillBase);
    }
    return spillBase;
}

ScInst* ScCfg::GetSpillSlot(ScInst& def) {
    if (def.spillSlotLink) {
        return def.spillSlotLink;
    }
    const int free = freeSpillSlots->FindFirstSet();
    if (free < 0) {
        compiler.Abort(ScStatus::OutOfSpillSlots);
    }
    ScInst* slot = ScInst::Create(IrOp::SpillSlot, &compiler, true);
    slot->MakeDeclaration(OperandKind::ScratchSlot, free);
    slot->srcPos = kSyntheticPos;
    GetSpillBase();
    entryBlock->InsertDeclaration(slot);
    freeSpillSlots->ClearBit(static_cast<size_t>(free));
    spillBaseSlots = std::max(spillBaseSlots, free + 1);
    for (int c : def.writeMask.Written()) {
        spillSlotOwners[static_cast<size_t>(free)][static_cast<size_t>(c)] = slot;
    }
    return slot;
}

bool VliwTarget::InsertSpillCode(ScCfg& cfg, RaGraph& graph) {
    return SpillWriter(cfg, graph).Run();
}

}  // namespace yub::sc

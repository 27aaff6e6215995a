// The memory spill slots that are read back most, weighed by loop depth, move into the part of LDS that the shader
// leaves free: each gets a dword for every thread of the group, at the thread's LDS spill address, and its stores and
// reloads become LDS writes and reads. Runs once all units fit and their registers are physical. The slots of each
// routine are its own; a routine other than the main program finds the address in the register that the main program
// keeps it in, which no routine allocates.

#include <algorithm>
#include <optional>
#include <span>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/sort.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/pseudo.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/spill/slot_packing.h"
#include "support/align.h"

namespace yub::sc {
namespace {

class LdsSpills {
public:
    explicit LdsSpills(McLaneSpillService& service)
        : ra_(service.ra), weights_(service.memoryWeights), offsets_(ra_.arena), units_(ra_.arena) {}

    void Run() {
        const McInst* anchor = ra_.func.TerminalOperand();
        if (weights_.empty() || !anchor || !anchor->SrcDef(0)) {
            return;
        }
        base_ = anchor->SrcDef(0)->GetDst();
        ShaderRegLayout& layout = ra_.compiler.GetLayout();
        const uint32_t maxThreads = McIsa::MaxGroupThreads();
        uint32_t threads = layout.ThreadsPerGroup();
        threads = threads == 0 || threads > maxThreads ? maxThreads : threads;
        ldsSize_ = ra_.compiler.GetHwInfo().LdsSizeBytes();
        const uint32_t used = layout.ldsBytes;
        const uint32_t budget = 4 * ra_.compiler.ClientHwInfo().tuning.ldsSpillBudgetDwords;
        const uint32_t available = used + budget > ldsSize_ ? ldsSize_ - std::min(used, ldsSize_) : budget;
        const uint32_t slotBytes = 4 * threads;
        const uint32_t room = available / slotBytes;
        if (room == 0) {
            return;
        }
        struct Weighted {
            uint32_t unit;
            uint32_t slot;
            uint32_t weight;
        };
        ArenaStdVector<Weighted> heaviest(ra_.arena);
        heaviest.reserve(weights_.size());
        for (const auto& [key, weight] : weights_) {
            heaviest.push_back({key.first, key.second, weight});
        }
        // The heaviest first; equal weights keep the order of their routines and slots.
        StableSortInArena(ra_.arena, std::span(heaviest),
                          [](const Weighted& a, const Weighted& b) { return a.weight > b.weight; });
        heaviest.resize(std::min<size_t>(room, heaviest.size()));
        uint32_t offset = AlignUp(used, 4u);
        for (const Weighted& entry : heaviest) {
            offsets_[{entry.unit, entry.slot}] = offset;
            offset += slotBytes;
        }
        layout.ldsBytes = offset;
        units_.assign(ra_.units.Size(), UnitOperands{});
        for (McBlock* block : ra_.func.Blocks()) {
            const std::optional<uint32_t> unit = UnitOf(*block);
            for (McInst* inst = block->LastInst(); inst && unit;) {
                McInst* const prev = inst->Prev();
                Replace(*inst, *unit);
                inst = prev;
            }
        }
    }

private:
    // What the LDS spill code of one routine reads, made on first need in the routine's entry.
    struct UnitOperands {
        McOperand* base = nullptr;
        McOperand* token = nullptr;
        McInst* limit = nullptr;
    };

    // The unit of the allocation that the block belongs to: its routine's, or the only one.
    std::optional<uint32_t> UnitOf(const McBlock& block) const {
        if (ra_.units.Size() == 1) {
            return 0u;
        }
        for (uint32_t i = 0; i < ra_.units.Size(); ++i) {
            if (&ra_.units[i]->routine == block.Routine()) {
                return i;
            }
        }
        return std::nullopt;
    }

    McBlock& EntryOf(uint32_t unit) const { return *ra_.units[unit]->routine.head; }

    // The main program holds the address in its own value; another routine takes it as an input in the same
    // register.
    McOperand* BaseOf(uint32_t unit) {
        UnitOperands& operands = units_[unit];
        if (ra_.units[unit]->routine.isMain) {
            return base_;
        }
        if (!operands.base) {
            auto* input = CreateMcInst(ra_.compiler, McOp::InitOpnd)->As<McInitInst>();
            input->role = InputRole::LdsSpillBase;
            operands.base = input->SetDstDefaultSize(0, base_->kind, base_->number);
            EntryOf(unit).Prepend(input);
            NewInstInfo(ra_.compiler, *input).flags.Set(RaFlag::Kept);
            input->flags.Clear(McFlag::Dead);
        }
        return operands.base;
    }

    void Replace(McInst& access, uint32_t unit) {
        if (!access.Is(McOp::BufferStoreDword, McOp::BufferLoadDword) || !access.Info() || !RaInfo(access).spill) {
            return;
        }
        const auto found = offsets_.find({unit, static_cast<uint32_t>(RaInfo(access).spill->slot)});
        if (found == offsets_.end()) {
            return;
        }
        McOperand* base = BaseOf(unit);
        const bool store = access.Is(McOp::BufferStoreDword);
        auto* ds = CreateMcInst(ra_.compiler, store ? McOp::DsWriteB32 : McOp::DsReadB32)->As<McDsInst>();
        ds->offset0 = found->second;
        ds->gds = false;
        if (store) {
            ds->SetDst(0, McOperandKind::LdsToken, 0, 4);
            ds->SetSrcSlice(0, base, 0, 4);
            ds->CopySrcFrom(1, access, McBufferInst::kDataSrc);
            ds->SetSrcSlice(2, GetLdsTokenInit(unit), 0, 4);
        } else {
            ds->SetDstOperand(0, access.GetDst());
            ds->SetSrcSlice(0, base, 0, 4);
            ds->SetSrcSlice(1, GetLdsTokenInit(unit), 0, 4);
        }
        if (McIsa::LdsAccessReadsM0()) {
            ds->AppendSrc(McValue(GetLdsLimitInit(unit)));
        }
        access.Block()->InsertAfter(&access, ds);
        NewInstInfo(ra_.compiler, *ds);
        if (ra_.func.IsMarked(&access)) {
            ra_.func.MarkInst(ds);
        }
        // The move of a large offset stands right before the one access that it serves.
        if (access.As<McBufferInst>()->offsetEnable && access.SrcDef(0) && access.SrcDef(0)->Next() == &access) {
            DropOffsetDef(access);
        }
        access.RemoveAndDestroy();
    }

    // What orders the LDS traffic of spill code: nothing else reaches the spill area.
    McOperand* GetLdsTokenInit(uint32_t unit) {
        McOperand*& token = units_[unit].token;
        McBlock& entry = EntryOf(unit);
        for (McInst* inst = entry.LastInst(); inst && !token; inst = inst->Prev()) {
            if (inst->Is(McOp::InitOpnd) && inst->GetDstKind() == McOperandKind::LdsToken) {
                token = inst->GetDst();
            }
        }
        if (!token) {
            McInst* init = CreateMcInst(ra_.compiler, McOp::InitOpnd);
            token = init->SetDst(0, McOperandKind::LdsToken, 0, 4);
            entry.InsertInstAfterPseudoOps(init);
            NewInstInfo(ra_.compiler, *init).flags.Set(RaFlag::Kept);
            init->flags.Clear(McFlag::Dead);
        }
        return token;
    }

    // The m0 value that bounds LDS accesses to its whole size.
    McInst* GetLdsLimitInit(uint32_t unit) {
        McInst*& limit = units_[unit].limit;
        McBlock& entry = EntryOf(unit);
        for (McInst* inst = entry.LastInst(); inst && !limit; inst = inst->Prev()) {
            if (inst->Is(McOp::SMovB32) && inst->GetDstKind() == McOperandKind::VirtualM0 && inst->SrcIsImm(0) &&
                inst->GetSrcAccessSize(0) == 4 && inst->SrcImm(0) == ldsSize_) {
                limit = inst;
            }
        }
        if (!limit) {
            limit = CreateMcInst(ra_.compiler, McOp::SMovB32);
            limit->SetDstDefaultSize(0, McOperandKind::VirtualM0, NewRegNumber(ra_.compiler, McOperandKind::VirtualM0));
            limit->SetSrcImm(0, ldsSize_);
            limit->flags.Set(McFlag::KeepCopy);
            entry.InsertInstAfterPseudoOps(limit);
            NewInstInfo(ra_.compiler, *limit);
        }
        return limit;
    }

    McRegAllocator& ra_;
    const McLaneSpillService::WeightMap& weights_;
    McOperand* base_ = nullptr;
    uint32_t ldsSize_ = 0;
    ArenaMap<McLaneSpillService::SlotKey, uint32_t> offsets_;  // LDS byte offsets by routine and slot.
    ArenaStdVector<UnitOperands> units_;
};

}  // namespace

void McLaneSpillService::MoveSpillsToLds() {
    LdsSpills(*this).Run();
}

void MoveSpillsToLds(McRegAllocator& ra) {
    if (ra.spillSlots) {
        ra.spillSlots->MoveSpillsToLds();
    }
}

}  // namespace yub::sc

// The memory spill slots that are read back most, weighed by loop depth, move into the part of LDS that the shader
// leaves free: each gets a dword for every thread of the group, at the thread's LDS spill address, and its stores and
// reloads become LDS writes and reads. Runs once all units fit and their registers are physical.

#include <algorithm>
#include <span>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/sort.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst/memory.h"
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
        : ra_(service.ra),
          weights_(service.memoryWeights),
          entry_(*ra_.units.Back()->routine.head),
          offsets_(ra_.arena) {}

    void Run() {
        const McInst* anchor = ra_.func.TerminalOperand();
        // Slots are numbered per routine only where routines have frames; one routine keeps it plain.
        if (weights_.empty() || !anchor || !anchor->SrcDef(0) || ra_.units.Size() != 1 || ra_.hasStackFrames) {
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
            uint32_t slot;
            uint32_t weight;
        };
        ArenaStdVector<Weighted> heaviest(ra_.arena);
        heaviest.reserve(weights_.size());
        for (const auto& [key, weight] : weights_) {
            heaviest.push_back({key.second, weight});
        }
        // The heaviest first; equal weights keep the order of their slots.
        StableSortInArena(ra_.arena, std::span(heaviest),
                          [](const Weighted& a, const Weighted& b) { return a.weight > b.weight; });
        heaviest.resize(std::min<size_t>(room, heaviest.size()));
        uint32_t offset = AlignUp(used, 4u);
        for (const Weighted& entry : heaviest) {
            offsets_[entry.slot] = offset;
            offset += slotBytes;
        }
        layout.ldsBytes = offset;
        for (McBlock* block : ra_.func.Blocks()) {
            for (McInst* inst = block->LastInst(); inst;) {
                McInst* const prev = inst->Prev();
                Replace(*inst);
                inst = prev;
            }
        }
    }

private:
    void Replace(McInst& access) {
        if (!access.Is(McOp::BufferStoreDword, McOp::BufferLoadDword) || !access.Info() || !RaInfo(access).spill) {
            return;
        }
        const auto found = offsets_.find(static_cast<uint32_t>(RaInfo(access).spill->slot));
        if (found == offsets_.end()) {
            return;
        }
        const bool store = access.Is(McOp::BufferStoreDword);
        auto* ds = CreateMcInst(ra_.compiler, store ? McOp::DsWriteB32 : McOp::DsReadB32)->As<McDsInst>();
        ds->offset0 = found->second;
        ds->gds = false;
        if (store) {
            ds->SetDst(0, McOperandKind::LdsToken, 0, 4);
            ds->SetSrcSlice(0, base_, 0, 4);
            ds->CopySrcFrom(1, access, McBufferInst::kDataSrc);
            ds->SetSrcSlice(2, GetLdsTokenInit(), 0, 4);
        } else {
            ds->SetDstOperand(0, access.GetDst());
            ds->SetSrcSlice(0, base_, 0, 4);
            ds->SetSrcSlice(1, GetLdsTokenInit(), 0, 4);
        }
        if (McIsa::LdsAccessReadsM0()) {
            ds->AppendSrc(McValue(GetLdsLimitInit()));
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
    McOperand* GetLdsTokenInit() {
        if (!token_) {
            for (McInst* inst = entry_.LastInst(); inst && !token_; inst = inst->Prev()) {
                if (inst->Is(McOp::InitOpnd) && inst->GetDstKind() == McOperandKind::LdsToken) {
                    token_ = inst->GetDst();
                }
            }
        }
        if (!token_) {
            McInst* init = CreateMcInst(ra_.compiler, McOp::InitOpnd);
            token_ = init->SetDst(0, McOperandKind::LdsToken, 0, 4);
            entry_.InsertInstAfterPseudoOps(init);
            NewInstInfo(ra_.compiler, *init).flags.Set(RaFlag::Kept);
            init->flags.Clear(McFlag::Dead);
        }
        return token_;
    }

    // The m0 value that bounds LDS accesses to its whole size.
    McInst* GetLdsLimitInit() {
        if (!limit_) {
            for (McInst* inst = entry_.LastInst(); inst && !limit_; inst = inst->Prev()) {
                if (inst->Is(McOp::SMovB32) && inst->GetDstKind() == McOperandKind::VirtualM0 && inst->SrcIsImm(0) &&
                    inst->GetSrcAccessSize(0) == 4 && inst->SrcImm(0) == ldsSize_) {
                    limit_ = inst;
                }
            }
        }
        if (!limit_) {
            limit_ = CreateMcInst(ra_.compiler, McOp::SMovB32);
            limit_->SetDstDefaultSize(0, McOperandKind::VirtualM0,
                                      NewRegNumber(ra_.compiler, McOperandKind::VirtualM0));
            limit_->SetSrcImm(0, ldsSize_);
            limit_->flags.Set(McFlag::KeepCopy);
            entry_.InsertInstAfterPseudoOps(limit_);
            NewInstInfo(ra_.compiler, *limit_);
        }
        return limit_;
    }

    McRegAllocator& ra_;
    const McLaneSpillService::WeightMap& weights_;
    McBlock& entry_;
    McOperand* base_ = nullptr;
    uint32_t ldsSize_ = 0;
    ArenaMap<uint32_t, uint32_t> offsets_;  // LDS byte offsets by slot.
    McOperand* token_ = nullptr;
    McInst* limit_ = nullptr;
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

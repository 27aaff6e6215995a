// Required instructions: what an invariant output depends on. The roots are the position exports, the tessellation
// factors, the ring stores of a vertex or domain shader that feeds the geometry stage, the exports of one that streams
// out, and the data of the LDS stores that a vertex shader before the hull stage orders by its last fence; besides
// them, the function's extra roots. From each required instruction the marks spread to the definitions of its sources,
// and to the branch, the loop exits and the call sites that decide whether its block runs.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/include/client_hw_info.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"

namespace yub::sc {
namespace {

bool IsLdsStore(const McInst& inst) {
    return inst.IsDs() && !inst.As<McDsInst>()->gds && inst.IsStore();
}

bool IsVertexOrDomain(ShaderStage stage) {
    return stage == ShaderStage::Vertex || stage == ShaderStage::Domain;
}

class RequiredMarks {
public:
    explicit RequiredMarks(McFunc& func, ArenaVector<McInst*>& insts)
        : func_(func), insts_(insts), blocks_(func.Compiler().GetPassArena()) {}

    // Marks it and queues it unless it is marked already.
    void Require(McInst* inst) {
        if (inst && !inst->Has(McFlag::Required)) {
            inst->flags.Set(McFlag::Required);
            insts_.PushBack(inst);
        }
    }

    void Propagate() {
        func_.NextEpoch();
        while (!blocks_.Empty() || !insts_.Empty()) {
            if (!blocks_.Empty()) {
                VisitBlock(*blocks_.PopBack());
            }
            if (!insts_.Empty()) {
                VisitInst(*insts_.PopBack());
            }
        }
    }

private:
    void RequireBlock(McBlock* block) {
        if (!block->flags.Has(McBlockFlag::Required)) {
            block->flags.Set(McBlockFlag::Required);
            blocks_.PushBack(block);
        }
    }

    void VisitBlock(const McBlock& block) {
        McBlock* header = block.EnclosingHeader();
        if (!header) {
            McRoutine* routine = block.region ? block.region->TryAs<McRoutine>() : nullptr;
            if (routine && !routine->isMain) {
                for (McBlock* site : routine->callSites) {
                    RequireBlock(site);
                }
            }
            return;
        }
        if (header->IsMarkCurrent()) {
            return;
        }
        header->Mark();
        if (header->IsIfHead()) {
            if (McInst* last = header->LastInst(); last && last->IsTerminator()) {
                Require(last);
            }
        } else if (header->IsLoopHead()) {
            auto* loop = header->region->As<McLoopRegion>();
            for (McBlock* pred : loop->end->preds) {
                if (pred->IsBreakBlock()) {
                    RequireBlock(pred);
                }
            }
            for (McBlock* pred : loop->latch->preds) {
                if (pred->JumpsToLatch()) {
                    RequireBlock(pred);
                }
            }
        }
    }

    void VisitInst(McInst& inst) {
        for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
            if (inst.GetSrc(i) && !inst.GetSrc(i)->IsImmediateKind()) {
                Require(inst.SrcDef(i));
            }
        }
        McBlock* block = inst.Block();
        if (!block) {
            return;
        }
        if (inst.IsPhi()) {
            for (McBlock* pred : block->preds) {
                if (pred && !(pred->flags.Has(McBlockFlag::WholeQuad) && !pred->flags.Has(McBlockFlag::AlwaysRuns))) {
                    RequireBlock(pred);
                }
            }
        } else if (!block->flags.Has(McBlockFlag::AlwaysRuns)) {
            RequireBlock(block);
        }
    }

    McFunc& func_;
    ArenaVector<McInst*>& insts_;
    ArenaVector<McBlock*> blocks_;
};

}  // namespace

void McFunc::MarkRequiredInsts() {
    ArenaVector<McInst*> insts(compiler_.GetPassArena());
    RequiredMarks marks(*this, insts);
    const ShaderStage stage = compiler_.Stage();
    const HwStage hwStage = compiler_.ClientHwInfo().stage;
    const bool streamsOut = compiler_.ClientHwInfo().flags.Has(ShaderFlag::StreamOut);
    for (McInst* root : marked_) {
        const McOperandKind kind = root->GetDstKind(0);
        if (root->Has(McFlag::Required)) {
            insts.PushBack(root);
        } else if (kind == McOperandKind::PositionTarget || kind == McOperandKind::TessFactorToken ||
                   (kind == McOperandKind::RingToken && hwStage == HwStage::Export && IsVertexOrDomain(stage)) ||
                   (root->IsExport() && IsVertexOrDomain(stage) && streamsOut)) {
            marks.Require(root);
        } else if (root->Is(McOp::Fence) && hwStage == HwStage::Local && stage == ShaderStage::Vertex) {
            for (McInst* store = root->SrcDef(0); store && IsLdsStore(*store);) {
                marks.Require(store->SrcDef(1));
                if (store->IsLdsPairOp()) {
                    marks.Require(store->SrcDef(2));
                    store = store->SrcDef(3);
                } else {
                    store = store->SrcDef(2);
                }
            }
        }
    }
    for (McInst* root : extraRoots) {
        insts.PushBack(root);
    }
    marks.Propagate();
}

void McFunc::PropagateRequiredMarks(ArenaVector<McInst*>& insts) {
    RequiredMarks(*this, insts).Propagate();
}

}  // namespace yub::sc

// If-conversion, before the expansions.
//
// A structured if whose arms hold only a few ALU instructions, none of which looks at other lanes or at which lanes
// are active, runs both arms one after the other; per dword, a v_cndmask_b32 on the if's condition picks what each phi
// of the end block took from its arm. A divergent if runs both arms under the mask anyway, so there the selects are
// nearly all that the conversion costs; a uniform one weighs the arm that would not have run.
//
// Needs: SSA form, the structured regions and the dominator tree. Keeps: SSA form, the dominator tree, the marked set.

#include <algorithm>
#include <optional>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mcanalysis/block_order.h"
#include "compiler/mcanalysis/divergence.h"
#include "compiler/mcanalysis/operand_multimap.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kMaxArmCost = 8;

// Nothing here may have an effect beyond its result, or a result that depends on the lanes that run it.
bool IsSpeculable(const McInst& inst) {
    if (!inst.IsAlu() && !inst.Is(Undefined)) {
        return false;
    }
    if (!inst.IsScalarUnit() && inst.flags.HasAny({McFlag::Ballot, McFlag::CrossLane})) {
        return false;
    }
    return !inst.Has(McFlag::Volatile) && std::ranges::none_of(inst.Dsts(), [](const McOperand* dst) {
        return dst && (dst->Is(McOperandKind::Exec) || dst->Is(McOperandKind::HwReg) || dst->IsMemoryToken());
    });
}

class IfConversion {
public:
    explicit IfConversion(McFunc& func)
        : func_(func), compiler_(func.Compiler()), uses_(compiler_.GetPassArena()), divergence_(func, uses_) {}

    bool Run() {
        const ArenaStdVector<McIfRegion*> candidates = CollectCandidates();
        // Without an if to weigh, the analyses are not read: only the trees that the divergence analysis makes, and
        // keeps in the blocks, are made.
        if (candidates.empty()) {
            ComputeDominators(func_);
            ComputePostDominators(func_);
            return false;
        }
        uses_.Build(func_);
        divergence_.Run();
        bool changed = false;
        for (McIfRegion* region : candidates) {
            if (IsProfitable(*region)) {
                ReplacePhis(*region);
                FlattenRegion(*region);
                changed = true;
            }
        }
        return changed;
    }

private:
    // Inner regions first.
    ArenaStdVector<McIfRegion*> CollectCandidates() {
        const McBlockList order = ReversePostOrder(func_);
        ArenaStdVector<McIfRegion*> candidates(compiler_.GetPassArena());
        for (uint32_t i = order.Size(); i-- > 0;) {
            McBlock* block = order[i];
            auto* region = block->region ? block->region->TryAs<McIfRegion>() : nullptr;
            const McInst* last = block->LastInst();
            if (region && region->head == block && last && last->IsTerminator() && last->Is(IfThBit0, IfThBit1)) {
                candidates.push_back(region);
            }
        }
        return candidates;
    }

    static bool IsSimpleAluBlock(const McBlock& block, uint32_t& cost) {
        for (const McInst* inst : block.Insts()) {
            if (!IsSpeculable(*inst)) {
                return false;
            }
            cost += inst->Cost();
        }
        return true;
    }

    // The cost of the arm that begins at `start`, or nothing when it is not all cheap ALU code of the region itself.
    static std::optional<uint32_t> ArmCost(const McIfRegion& region, McBlock* start) {
        uint32_t cost = 0;
        for (McBlock* block = start; block != region.end; block = block->GetSucc(0)) {
            if (!block || block->region != &region || block->NumSuccs() != 1 || block->Callee() ||
                !block->auxSuccs.Empty() || !IsSimpleAluBlock(*block, cost)) {
                return std::nullopt;
            }
        }
        return cost;
    }

    // The then-arm kills the lanes under the if's own condition, so the kill's result stands for the phi.
    static bool IsKillMaskPhi(const McInst& test, const McInst& phi) {
        const McBlock* join = phi.Block();
        const McBlock* head = join->region->head;
        const McInst* kill = phi.SrcDef(0);
        return kill && kill->Is(Killnz) && test.Is(IfThBit1) && kill->GetSrc(0) == test.GetSrc(0) &&
               kill->GetSrc(1) == phi.GetSrc(1) && head->GetSucc(0)->IsDomAncestorOf(join->GetPred(0));
    }

    bool IsProfitable(const McIfRegion& region) {
        const McBlock* head = region.head;
        const McBlock* join = region.end;
        if (region.keepSkip || head->NumSuccs() != 2 || join->NumPreds() != 2) {
            return false;
        }
        const McInst* test = head->LastInst();
        uint32_t phiDwords = 0;
        uint32_t immediates = 0;
        for (const McInst* phi : join->Insts()) {
            if (!phi->IsPhi()) {
                break;
            }
            const McOperandKind kind = phi->GetDstKind();
            if (kind == McOperandKind::VirtualVector && phi->NumSrcs() == 2) {
                const uint32_t dwords = phi->GetDst()->Dwords();
                phiDwords += dwords;
                immediates += dwords * (phi->SrcIsImm(0) + phi->SrcIsImm(1));
            } else if (kind != McOperandKind::LiveMask || !IsKillMaskPhi(*test, *phi)) {
                return false;
            }
        }
        const std::optional<uint32_t> arm0 = ArmCost(region, head->GetSucc(0));
        const std::optional<uint32_t> arm1 = ArmCost(region, head->GetSucc(1));
        if (!arm0 || !arm1) {
            return false;
        }
        const uint32_t total = *arm0 + *arm1;
        const uint32_t longest = std::max(*arm0, *arm1);
        const float threshold = divergence_.IsDivergent(*test)
                                    ? static_cast<float>(total) + 4.0f + static_cast<float>(immediates)
                                    : static_cast<float>(immediates + total) * 0.5f + 5.0f;
        return longest <= kMaxArmCost && static_cast<float>(phiDwords + total) <= threshold;
    }

    // Whether the arm that begins at the head's first successor reaches the end block through its first predecessor.
    static bool FirstArmEndsFirst(const McIfRegion& region) {
        const McBlock* s0 = region.head->GetSucc(0);
        return s0 != region.end && s0->IsDomAncestorOf(region.end->GetPred(0));
    }

    void ReplacePhis(const McIfRegion& region) {
        McBlock* join = region.end;
        McInst* test = region.head->LastInst();
        const bool found = FirstArmEndsFirst(region);
        const uint32_t setSource = found != test->Is(IfThBit1) ? 1 : 0;
        for (McInst* phi : join->Insts()) {
            if (!phi->IsPhi()) {
                break;
            }
            if (phi->GetDstKind() == McOperandKind::LiveMask) {
                phi->SrcDef(0)->SetDstOperand(0, phi->GetDst());
                phi->RemoveAndDestroy();
                continue;
            }
            SelectDwords(phi, test, setSource);
        }
    }

    // The selects of each phi begin at the top of the end block, after the phis that are left.
    void SelectDwords(McInst* phi, const McInst* test, uint32_t setSource) {
        McBlock* join = phi->Block();
        const uint32_t dwords = phi->GetDst()->Dwords();
        const bool marked = func_.IsMarked(phi);
        ArenaStdVector<McValue> parts(compiler_.GetPassArena());
        McInst* last = nullptr;
        for (uint32_t d = 0; d < dwords; ++d) {
            McInst* select = CreateMcInst(compiler_, VCndmaskB32);
            if (dwords == 1) {
                select->SetDstOperand(0, phi->GetDst());
            } else {
                select->SetDstDefaultSize(0, McOperandKind::VirtualVector,
                                          NewRegNumber(compiler_, McOperandKind::VirtualVector));
                parts.emplace_back(select->GetDst());
            }
            select->CopySrcFrom(0, *test, 0);
            for (const auto& [slot, source] : {std::pair{1u, 1 - setSource}, std::pair{2u, setSource}}) {
                select->SetSrcSlice(slot, phi->GetSrc(source), phi->GetSrcByteOffset(source) + 4 * d, 4);
            }
            if (last) {
                InsertInstAfter(last, select);
            } else {
                join->InsertInstAtTop(select);
            }
            divergence_.Update(*select);
            last = select;
        }
        McInst* result = last;
        if (dwords > 1) {
            McInst* merge = CreateMcInst(compiler_, Merge);
            merge->SetDstOperand(0, phi->GetDst());
            for (uint32_t d = 0; d < parts.size(); ++d) {
                merge->AssignSrc(d, parts[d]);
            }
            InsertInstAfter(last, merge);
            divergence_.Update(*merge);
            result = merge;
        }
        if (marked) {
            func_.UnmarkInst(phi);
            func_.MarkInst(result);
        }
        phi->RemoveAndDestroy();
    }

    // Header, first arm, second arm and end block become one straight run of blocks, merged where they can be.
    void FlattenRegion(McIfRegion& region) {
        McBlock* head = region.head;
        McBlock* join = region.end;
        McBlock* s1 = head->GetSucc(1);
        const bool found = FirstArmEndsFirst(region);
        McBlock* armEnd = join->GetPred(found ? 0 : 1);
        McBlock* otherEnd = join->GetPred(found ? 1 : 0);
        head->RemoveEdge(s1);
        armEnd->RemoveEdge(join);
        if (!s1->preds.Contains(armEnd)) {
            armEnd->AddEdge(s1);
        }
        if (s1 == join) {
            join->SetDomParent(armEnd);
        } else {
            s1->SetDomParent(armEnd);
            join->SetDomParent(otherEnd);
        }
        McInst* test = head->LastInst();
        func_.UnmarkInst(test);
        test->RemoveAndDestroy();

        McRegion* parent = region.parent;
        ArenaStdVector<McBlock*> chain(compiler_.GetPassArena());
        for (McBlock* block = head;; block = block->GetSucc(0)) {
            chain.push_back(block);
            block->region = parent;
            if (block == join) {
                break;
            }
        }
        for (McBlock* block : chain) {
            if (block->NumPreds() == 1) {
                block->GetPred(0)->MergeWithNext();
            }
        }
    }

    McFunc& func_;
    ScCompiler& compiler_;
    OperandMultimap uses_;
    DivergenceAnalysis divergence_;
};

}  // namespace

bool McFunc::ConvertIfsToSelects() {
    return IfConversion(*this).Run();
}

}  // namespace yub::sc

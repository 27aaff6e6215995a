#include "compiler/lower/hwstage/operands/merges.h"

#include <array>

#include "compiler/lower/hwstage/hw_stage_lowering.h"

namespace yub::sc {
namespace {

constexpr uint32_t kMaxReusedParts = 8;

McInst* MergeThatDefines(const McValue& value) {
    return value.Def() && value.Def()->Is(McOp::Merge) ? value.Def() : nullptr;
}

// A merge is taken apart, not changed: others may read it.
void AppendParts(ArenaVector<McValue>& parts, const McValue& value) {
    const McInst* merge = value.IsWhole() ? MergeThatDefines(value) : nullptr;
    if (!merge) {
        return parts.PushBack(value);
    }
    for (uint32_t i = 0; i < merge->NumSrcs(); ++i) {
        parts.PushBack(merge->Src(i));
    }
}

// The source that begins at a byte of the merge's result; empty when none does.
McValue PartAt(const McInst& merge, uint32_t position) {
    uint32_t start = 0;
    for (uint32_t i = 0; i < merge.NumSrcs() && start <= position; start += merge.GetSrcAccessSize(i++)) {
        if (start == position) {
            return merge.Src(i);
        }
    }
    return {};
}

bool HoldsPartAt(const McInst& merge, uint32_t position, const McValue& part) {
    const McValue held = PartAt(merge, position);
    if (!held.IsVector() || held.size != part.size) {
        return false;
    }
    const McInst* inner = MergeThatDefines(held);
    return held == part || (inner && inner->Block() == merge.Block() && HoldsPartAt(*inner, held.offset, part));
}

McInst* MergeBefore(const McInst& inst) {
    McInst* prior = inst.Prev();
    while (prior && !prior->Is(McOp::Merge)) {
        prior = prior->Prev();
    }
    return prior;
}

// Loops around the IF do not matter: what is hoisted is taken to a block that encloses them too. A switch or a
// routine ends the search.
bool LiesInPlainIf(const McBlock& block) {
    for (const McRegion* region = block.region; region && !region->IsSwitch() && !region->IsRoutine();
         region = region->parent) {
        if (region->IsIf()) {
            return true;
        }
    }
    return false;
}

// The last of the blocks that define the sources, if each of them runs for whole quads or lies in no construct.
McBlock* FindHoistTarget(const McInst& inst) {
    McBlock* target = nullptr;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (!inst.SrcDef(i)) {
            continue;
        }
        McBlock* block = inst.SrcDef(i)->Block();
        if (!block->flags.Has(McBlockFlag::WholeQuad) && block->region->parent) {
            return nullptr;
        }
        if (!target || target->IsDomAncestorOf(block)) {
            target = block;
        }
    }
    return target;
}

}  // namespace

void MergeSrcPair(HwStageLowering& lowering, McInst& inst, uint32_t first, uint32_t second) {
    ArenaVector<McValue> parts(lowering.arena);
    AppendParts(parts, inst.Src(first).WithoutModifiers());
    AppendParts(parts, inst.Src(second).WithoutModifiers());
    const auto isScalarMerge = [&](uint32_t i) { return MergeThatDefines(inst.Src(i)) && inst.Src(i).IsScalar(); };
    const bool scalar =
        (isScalarMerge(first) || isScalarMerge(second)) && std::ranges::none_of(parts, &McValue::IsVector);

    McBuilder b = inst.Block() ? McBuilder::Before(&inst) : lowering.Builder();
    inst.AssignSrc(std::min(first, second), b.MergeTo(scalar ? McDst::Scalar() : McDst::Vector(), parts));
    inst.RemoveSrc(std::max(first, second));
}

void ReusePriorMerge(McInst& inst) {
    McInst* merge = MergeThatDefines(inst.Src(0));
    if (!merge || inst.GetSrcAccessSize(0) <= 4 || merge->NumSrcs() > kMaxReusedParts) {
        return;
    }
    const McInst* prior = MergeBefore(*merge);
    if (!prior) {
        return;
    }

    std::array<McValue, kMaxReusedParts> slices;
    uint32_t missing = 0;
    uint32_t position = 0;
    for (uint32_t i = 0; i < merge->NumSrcs(); position += merge->GetSrcAccessSize(i++)) {
        const McValue part = merge->Src(i);
        const bool held = part.IsVector() && HoldsPartAt(*prior, position, part);
        slices[i] = held ? McValue(prior).Slice(position, part.size) : part;
        missing += !held;
    }

    if (missing == 0) {
        while (merge->NumSrcs() > 1) {
            merge->RemoveSrc(1);
        }
        merge->AssignSrc(0, McValue(prior).Slice(0, position));
    } else if (missing == 1) {
        for (uint32_t i = 0; i < merge->NumSrcs(); ++i) {
            merge->AssignSrc(i, slices[i]);
        }
    }
}

void HoistToSourceBlock(HwStageLowering& lowering, McInst& inst) {
    McBlock* target = LiesInPlainIf(*lowering.currentBlock) ? FindHoistTarget(inst) : nullptr;
    if (target && target != inst.Block() && target->Routine() == inst.Block()->Routine()) {
        inst.Unlink();
        target->InsertInstBeforeExitOps(&inst);
    }
}

}  // namespace yub::sc

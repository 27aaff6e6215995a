// Operations that read other lanes of the wave or count them.

#include "compiler/lower/hwstage/alu/alu.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"

namespace yub::sc {
namespace {

// The offset of a ds_swizzle under which lanes 0 to 3 of each quad read these lanes.
constexpr uint32_t QuadPermutation(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return 0x8000 | a | b << 2 | c << 4 | d << 6;
}

struct LanePairs {
    uint32_t minuend;
    uint32_t subtrahend;
};

// Lanes 0 and 1 are the upper row of a quad.
LanePairs LanesOfDerivative(const ScInst& inst) {
    const bool alongX = inst.Is(IrOp::DerivX);
    if (!inst.Payload().fineDerivative) {
        return {alongX ? QuadPermutation(1, 1, 1, 1) : QuadPermutation(2, 2, 2, 2), QuadPermutation(0, 0, 0, 0)};
    }
    return alongX ? LanePairs{QuadPermutation(1, 1, 3, 3), QuadPermutation(0, 0, 2, 2)}
                  : LanePairs{QuadPermutation(2, 3, 2, 3), QuadPermutation(0, 1, 0, 1)};
}

McValue SwizzleQuad(McBuilder& b, const McValue& value, uint32_t permutation) {
    McDsInst* swizzle = b.EmitAs<McDsInst>(McOp::DsSwizzleB32, {McDst::Vector()}, {value});
    swizzle->offset0 = permutation;
    swizzle->quadSwizzle = true;
    return swizzle;
}

// The two ends of an IF run for all the lanes that come to it.
bool LiesInArmOfIf(const McBlock& block) {
    const McRegion* region = block.IsIfHead() || block.IsIfEnd() ? block.region->parent : block.region;
    return region && region->IsTwoWay();
}

// The new block is the first part of the one it was split from.
McBlock* ContinueInNewBlock(HwStageLowering& lowering, bool wholeQuad) {
    McBlock* from = lowering.currentBlock;
    McBlock* part = lowering.Func().SplitOffTail(from, nullptr);
    part->flags.Set(McBlockFlag::WholeQuad, wholeQuad);
    from->parts.firstPart = part;
    part->parts.parent = from;
    lowering.currentBlock = part;
    return part;
}

// The parts that the block had before it was split go with the block that the rest of the IR block is lowered into.
void HandOverParts(McBlock* earlierParts, McBlock* rest) {
    if (!earlierParts) {
        return;
    }
    rest->parts.firstPart = earlierParts;
    for (McBlock* part = earlierParts; part; part = part->parts.nextPart) {
        part->parts.parent = rest;
    }
}

}  // namespace

void LowerQuadDerivative(HwStageLowering& lowering, const ScInst& inst) {
    // Under a condition it needs a block of its own, for which the other lanes of each quad are switched on.
    const bool isolated =
        LiesInArmOfIf(*lowering.currentBlock) && !lowering.currentBlock->flags.Has(McBlockFlag::WholeQuad);
    McBlock* const earlierParts = lowering.currentBlock->parts.firstPart;
    if (isolated) {
        ContinueInNewBlock(lowering, true);
    }
    McBuilder b = lowering.Builder();
    const LanePairs lanes = LanesOfDerivative(inst);
    for (int c : inst.writeMask.Written()) {
        const McValue value = PlainSrcValue(lowering, inst, 1, c);
        McInst& difference = CreateLike(lowering, inst, McOp::VSubF32);
        LowerDst(lowering, inst, difference, c);
        difference.AppendSrc(SwizzleQuad(b, value, lanes.minuend));
        difference.AppendSrc(SwizzleQuad(b, value, lanes.subtrahend));
        b.Insert(&difference);
    }
    if (isolated) {
        HandOverParts(earlierParts, ContinueInNewBlock(lowering, false));
    }
}

void LowerReceiveLane(HwStageLowering& lowering, const ScInst& inst) {
    using Receive = McReceiveLaneInst;
    McBuilder b = lowering.Builder();
    const Receive* first = nullptr;  // All channels come from its lanes.
    McInst* laneActive = nullptr;
    McValue substituted;
    for (int c : inst.writeMask.Written()) {
        Receive& receive = *b.Create(McOp::VReceivelaneB32)->As<Receive>();
        for (uint32_t i = 0; i <= Receive::kSubstituteMaskSrc; ++i) {
            if (first && (i == Receive::kLaneSrc || i == Receive::kSubstituteMaskSrc)) {
                receive.CopySrcFrom(i, *first, i);
            } else {
                LowerSrc(lowering, inst, static_cast<int>(i) + 1, receive, i, c);
            }
        }
        receive.skipsActiveTest = static_cast<uint8_t>(inst.Payload().immediate) != 0;
        receive.expanded = true;
        LowerDst(lowering, inst, receive, c);
        b.Insert(&receive);

        const bool hasMask = !receive.Src(Receive::kSubstituteMaskSrc).IsImmediate(0);
        if (!first) {
            first = &receive;
            laneActive = receive.skipsActiveTest ? nullptr : receive.BuildLaneActiveBefore();
            substituted = hasMask ? receive.BuildMaskOrNotBefore(laneActive) : McValue();
        }
        if (laneActive || hasMask) {
            receive.BuildCndMaskAfter(laneActive, substituted);
        } else {
            receive.AssignSrc(Receive::kSubstituteSrc, 0);
        }
    }
}

void LowerBitCount64(HwStageLowering& lowering, const ScInst& inst) {
    const bool belowLane = inst.Is(IrOp::CountLowerLanes);
    McBuilder b = lowering.Builder();
    // A mask of lanes (a ballot) is counted as the 64-bit number it is, not as a value of each lane.
    const McValue mask = LocateSrc(lowering, inst, 1, kChannelX);
    const bool countsMask = mask.Kind() == McOperandKind::VirtualLaneMask && !inst.SrcAbs(1) && !inst.SrcNegate(1) &&
                            LocateSrc(lowering, inst, 1, kChannelY) == mask;
    const McValue highWord = countsMask ? McValue(mask.operand).Hi() : SrcValue(lowering, inst, 1, kChannelY);
    McInst& high = *b.Emit(belowLane ? McOp::VMbcntHiU32B32 : McOp::VBcntU32B32, highWord, 0).Def();

    McInst& total = CreateLike(lowering, inst, belowLane ? McOp::VMbcntLoU32B32 : McOp::VBcntU32B32);
    LowerDst(lowering, inst, total);
    if (countsMask) {
        total.AssignSrc(0, McValue(mask.operand).Lo());
    } else {
        LowerSrc(lowering, inst, 1, total, 0, kChannelX);
    }
    total.AppendSrc(&high);
    b.Insert(&total);
    if (belowLane) {
        AddFirstConstantSrc(lowering, inst, high, high.NumSrcs());
        AddFirstConstantSrc(lowering, inst, total, total.NumSrcs());
    }
}

}  // namespace yub::sc

/*
 * Drops the explicit gradients of a sample when they equal the screen derivatives of its own
 * coordinates, and otherwise may hand the sample over to have its level computed. Each gradient
 * channel is traced back through copies and plain moves to a derivative instruction, and that
 * derivative's operand is traced the same way and compared with the origin of the coordinate. If a
 * needed channel fails, a worklist search over the gradients' definitions helps decide whether the
 * expansion is worthwhile.
 */
#include "compiler/simplify/sample_derivatives.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/passes/expand_read_level.h"
#include "compiler/simplify/numbering/vn_key.h"

namespace yub::sc {
namespace {

// One component of one definition. Two reads count as the same value when both the definition and
// the channel match.
struct DefChannel {
    ScInst* def;
    int channel;

    bool operator==(const DefChannel&) const = default;
};

DefChannel OriginOf(DefChannel read) {
    while (true) {
        read.def = ScInst::FindDefThroughCopies(read.def, read.channel);
        if (!read.def || !read.def->HasOpFlag(OpFlag::Move) || !read.def->SrcHasNoModifiers(1)) {
            return read;
        }
        // Stepping through a move also maps the channel through its swizzle: channel x of a move
        // that reads r0.zzzz continues as channel z of r0's definition.
        read = {read.def->GetOperandDef(1), read.def->GetSrcSwizzleComp(1, read.channel)};
    }
}

// Modifiers on the key's own source are not part of the result, so callers compare or reject them
// separately.
DefChannel OriginOfSrc(const ScVnKey& key, int index, int c) {
    return OriginOf({key.SrcDef(index), key.inst->GetSrcSwizzleComp(index, c)});
}

// The channels of the coordinates that have gradients.
ChannelFlags GradientChannels(const ScInst& sample, int gradientSrc) {
    return sample.SrcChannelsReadByOpcode(gradientSrc, sample.writeMask) &
           SwizzleUsedComponents(sample.GetSrcSwizzle(1));
}

bool IsDerivativeOfCoordinate(const ScVnKey& key, int index, IrOp direction, int c) {
    const ScInst& sample = *key.inst;
    const auto [derivative, channel] = OriginOfSrc(key, index, c);
    if (!derivative || !derivative->Is(direction) || sample.SrcHasModifier(index) || derivative->HasOutputModifiers()) {
        return false;
    }
    // Under a branch, the neighbouring pixels that the derivative saw may be gone.
    if (!sample.block->domFrontier.Empty() && derivative->block != sample.block) {
        return false;
    }
    const DefChannel coordinate = OriginOfSrc(key, 1, c);
    // The null test matters: two untraceable reads of the same channel would otherwise compare
    // equal. Negate and absolute value must agree because the derivative has to be of the
    // coordinate as the sample reads it; for a sample at -x, the derivative of x has the wrong
    // sign.
    return coordinate.def && derivative->SrcNegate(1) == sample.SrcNegate(1) &&
           derivative->SrcAbs(1) == sample.SrcAbs(1) &&
           OriginOf({derivative->GetOperandDef(1), derivative->GetSrcSwizzleComp(1, channel)}) == coordinate;
}

// SampleGrad has no case and relies on the default. A gradient opcode added without a case would
// also become a plain Sample and lose its offset, slice or compare form.
IrOp WithoutGradients(IrOp op) {
    switch (op) {
    case IrOp::SampleGradSlice: return IrOp::SampleSlice;
    case IrOp::SampleGradOffset: return IrOp::SampleOffset;
    case IrOp::SampleGradIndexed: return IrOp::SampleIndexed;
    case IrOp::SampleGradOffsetIndexed: return IrOp::SampleOffsetIndexed;
    case IrOp::SampleCmpGrad: return IrOp::SampleCmp;
    case IrOp::SampleCmpGradSlice: return IrOp::SampleCmpSlice;
    case IrOp::SampleCmpGradOffset: return IrOp::SampleCmpOffset;
    case IrOp::SampleCmpGradIndexed: return IrOp::SampleCmpIndexed;
    case IrOp::SampleCmpGradOffsetIndexed: return IrOp::SampleCmpOffsetIndexed;
    case IrOp::SampleCmpGradSplit: return IrOp::SampleCmpSplit;
    case IrOp::SampleCmpGradSplitIndexed: return IrOp::SampleCmpSplitIndexed;
    default: return IrOp::Sample;
    }
}

// The gradient samples whose form at a level reads the level from channel w of the coordinates. The offset and split
// forms take the level as a source of its own, which the expansion does not make; a sample with a least level of
// detail reads it from channel w, where the level would go.
bool ExpandsToLevelRead(const ScInst& sample) {
    using enum IrOp;
    return !sample.HasResourceFlag(ResourceFlag::LodClamp) &&
           sample.Is(SampleGrad, SampleCmpGrad, SampleGradSlice, SampleCmpGradSlice, SampleGradIndexed,
                     SampleCmpGradIndexed);
}

// Whether the gradients depend on anything but constants and derivatives.
bool GradientsVary(const ScVnKey& key, int gradientSrc) {
    // A fresh epoch makes earlier marks stale without clearing them. Marking a definition as it is
    // queued means it is visited once, however many paths or channels reach it.
    const uint32_t epoch = key.inst->Cfg()->NewMarkEpoch();
    ArenaVector<ScInst*> work(key.inst->compiler->GetPassArena());
    const auto follow = [&](ScInst* def, Swizzle swizzle) {
        for (int channel : SwizzleChannelsRead(swizzle)) {
            if (ScInst* origin = ScInst::FindDefThroughCopies(def, channel); origin && origin->mark != epoch) {
                origin->mark = epoch;
                work.PushBack(origin);
            }
        }
    };
    for (int index : {gradientSrc, gradientSrc + 1}) {
        follow(key.SrcDef(index), key.inst->GetSrcSwizzle(index));
    }
    while (!work.Empty()) {
        const ScInst* inst = work.PopBack();
        // The search ends at these. Gradients built as a derivative times a literal reach nothing
        // else, so the answer is false; had the factor come from a fetch, it would be true.
        if (inst->IsLiteralDef() || inst->Is(IrOp::DeclareResource, IrOp::DerivX, IrOp::DerivY)) {
            continue;
        }
        // A phi counts as varying by itself; its operands are not followed.
        if (inst->IsPhi() || inst->HasOpFlag(OpFlag::Fetch, OpFlag::Input, OpFlag::VertexInput)) {
            return true;
        }
        for (const OperandRecord& src : inst->Srcs()) {
            follow(src.def, src.swizzle);
        }
    }
    return false;
}

}  // namespace

void SimplifySampleDerivatives(ScVnKey& key) {
    ScInst& sample = *key.inst;
    // The two gradients are adjacent sources, the x direction first: 2 and 3, or 3 and 4 for a
    // compare. The index has to be taken while the opcode is still the original one.
    const int gradientSrc = IsCompareImageOp(sample.Opcode()) ? 3 : 2;
    const ChannelFlags implicit = ChannelFlags::Where([&](int c) {
        return IsDerivativeOfCoordinate(key, gradientSrc, IrOp::DerivX, c) &&
               IsDerivativeOfCoordinate(key, gradientSrc + 1, IrOp::DerivY, c);
    });
    // Every channel that needs a gradient must qualify. If x and y are needed and only x is a
    // derivative of its coordinate, both gradients stay.
    if (implicit.Contains(GradientChannels(sample, gradientSrc))) {
        // The higher index goes first, so that removing it leaves `gradientSrc` pointing at the
        // other gradient.
        sample.RemoveOperand(gradientSrc + 1);
        sample.RemoveOperand(gradientSrc);
        sample.SetOpcode(WithoutGradients(sample.Opcode()));
    } else if (sample.compiler->IsFlagOn(Option::ExpandGradientSamples) &&
               sample.ResourceDim() != IlDimension::Buffer && ExpandsToLevelRead(sample) &&
               GradientsVary(key, gradientSrc)) {
        ExpandResourceReadLevel(sample);
    }
}

}  // namespace yub::sc

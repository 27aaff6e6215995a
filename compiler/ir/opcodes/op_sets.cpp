/*
 * Sorts opcodes into families and translates some of them to a related form, without any state.
 * The families are built from ranges of IrOp numbers and from single names, so they depend on the
 * order of that enumeration: an opcode inserted inside a range joins the family unasked, and one
 * added outside must be named here. The indexed families and the table of base forms describe the
 * same opcodes and have to change together.
 */
#include "compiler/ir/opcodes/op_sets.h"

namespace yub::sc {

using enum IrOp;

// Despite the name, this is no test for gathers; IsGatherOp is. What unites the set is the slice
// source.
bool IsFetch4Op(IrOp op) {
    return IsInRange(op, SampleSlice, SampleCmpBiasSlice) || op == GatherSlice;
}

bool IsImageOp(IrOp op) {
    // The indexed split forms are named one by one because their numbers lie in a stretch that
    // holds plain split forms as well, which have no index sources.
    return IsInRange(op, SampleIndexed, GatherCmpOffsetIndexed) ||
           IsInRange(op, GatherBiasIndexed, GatherCmpLodZeroOffsetIndexed) ||
           IsOneOf(op, QueryLodIndexed, SampleBiasSplitIndexed, SampleCmpSplitIndexed, SampleCmpGradSplitIndexed,
                   SampleCmpLodSplitIndexed, SampleCmpLodZeroSplitIndexed, SampleCmpBiasSplitIndexed,
                   GatherCmpSplitIndexed, GatherCmpLodZeroSplitIndexed, GatherCmpOffsetSplitIndexed,
                   GatherCmpLodZeroOffsetSplitIndexed, GatherBiasSplitIndexed, GatherBiasOffsetSplitIndexed);
}

bool IsTrailingIndexOpcode(IrOp op) {
    // These have no sampler to index, hence the single trailing source. Each of them also has a
    // row in SampleBaseOpcode.
    return IsOneOf(op, ImageLoadMipIndexed, BufferLoadFormatIndexed, BufferLoadRawIndexed, BufferLoadStructuredIndexed,
                   ResInfoIndexed, SampleInfoIndexed, BufferInfoIndexed, LoadSampleMapIndexed);
}

bool IsCompareImageOp(IrOp op) {
    // Wider than the name says: SampleBiasOffset and SampleLodOffset compare nothing, yet belong
    // here because of where their bias or level is kept.
    return IsOneOf(op, SampleBiasOffset, SampleBiasOffsetIndexed) ||
           IsInRange(op, SampleLodOffset, SampleCmpBiasOffset) ||
           IsInRange(op, SampleLodOffsetIndexed, SampleCmpBiasOffsetIndexed) ||
           IsInRange(op, SampleBiasSplit, GatherBiasOffsetSplitIndexed);
}

bool IsLevelReadOpcode(IrOp op) {
    // Includes the samples with a reference, so a caller that needs the position of the level must
    // also ask LevelFollowsExtraCoord. The level-zero forms are not named, as they have no level
    // left to read.
    return LevelFollowsExtraCoord(op) || IsOneOf(op, LegacySampleLod, SampleLod, SampleLodOffset, SampleLodSlice,
                                                 SampleLodIndexed, SampleLodOffsetIndexed);
}

bool LevelFollowsExtraCoord(IrOp op) {
    // An opcode added here becomes a level read as well, through IsLevelReadOpcode.
    return IsOneOf(op, SampleCmpLod, SampleCmpLodOffset, SampleCmpLodSlice, SampleCmpLodIndexed,
                   SampleCmpLodOffsetIndexed, SampleCmpLodSplit, SampleCmpLodSplitIndexed);
}

IrOp ZeroLevelSampleOpcode(IrOp op) {
    // The listed cases keep the slice, the reference, the index sources or the split layout:
    // SampleCmpLodSlice becomes SampleCmpLodZeroSlice, which still compares and still has its
    // slice.
    switch (op) {
    case SampleCmpLod: return SampleCmpLodZero;
    case SampleLodSlice: return SampleLodZeroSlice;
    case SampleCmpLodSlice: return SampleCmpLodZeroSlice;
    case SampleLodIndexed: return SampleLodZeroIndexed;
    case SampleCmpLodIndexed: return SampleCmpLodZeroIndexed;
    case SampleCmpLodSplit: return SampleCmpLodZeroSplit;
    case SampleCmpLodSplitIndexed: return SampleCmpLodZeroSplitIndexed;
    // SampleLod ends up here. There is no failure value, so an opcode that is no level sample
    // would also come back as SampleLodZero; the caller has to know what it passes.
    default: return SampleLodZero;
    }
}

bool IsSelect(IrOp op) {
    // The ranges take in reserved numbers, so giving one of those to an operation that is not a
    // select would make this answer wrong.
    return IsInRange(op, SelectEqF32, SelectGtF32) || op == SelectGtHalfF32 ||
           IsInRange(op, Reserved163, Reserved165) || IsInRange(op, SelectEqI32, SelectGeI32) ||
           IsInRange(op, VliwSelectEq, Reserved267);
}

bool IsBiasSample(IrOp op) {
    using enum IrOp;
    // Samples only, with or without a reference; the gathers with a bias are in IsBiasGather.
    return IsOneOf(op, SampleBias, SampleCmpBias, SampleBiasOffset, SampleCmpBiasOffset, SampleBiasSlice,
                   SampleCmpBiasSlice, SampleBiasIndexed, SampleCmpBiasIndexed, SampleBiasOffsetIndexed,
                   SampleCmpBiasOffsetIndexed, SampleBiasSplit, SampleBiasSplitIndexed, SampleCmpBiasSplit,
                   SampleCmpBiasSplitIndexed);
}

bool IsGatherOp(IrOp op) {
    using enum IrOp;
    // The split range starts at GatherCmpSplit and not at SampleBiasSplit, where the one in
    // IsCompareImageOp does, because the split samples come first.
    return IsInRange(op, Gather, GatherCmpOffset) || IsInRange(op, GatherIndexed, GatherCmpOffsetIndexed) ||
           IsInRange(op, GatherCmpSplit, GatherBiasOffsetSplitIndexed) ||
           IsInRange(op, GatherBias, GatherCmpLodZeroOffsetIndexed);
}

bool IsCompareGather(IrOp op) {
    using enum IrOp;
    // The split range has to stop before GatherBiasSplit, where the range of IsBiasGather begins,
    // or a gather with a bias would count as a compare.
    return IsInRange(op, GatherCmpSplit, GatherCmpLodZeroOffsetSplitIndexed) ||
           IsOneOf(op, GatherCmp, GatherCmpOffset, GatherCmpIndexed, GatherCmpOffsetIndexed, GatherCmpLodZero,
                   GatherCmpLodZeroOffset, GatherCmpLodZeroIndexed, GatherCmpLodZeroOffsetIndexed);
}

bool IsBiasGather(IrOp op) {
    using enum IrOp;
    return IsInRange(op, GatherBiasSplit, GatherBiasOffsetSplitIndexed) ||
           IsOneOf(op, GatherBias, GatherBiasOffset, GatherBiasIndexed, GatherBiasOffsetIndexed);
}

bool HasOffsetSource(IrOp op) {
    using enum IrOp;
    // The gathers without an offset are numbered among those with one, so a range from GatherBias
    // onwards would wrongly take in GatherBias itself. That is why many are named singly.
    return IsInRange(op, SampleOffset, SampleCmpBiasOffset) ||
           IsInRange(op, SampleOffsetIndexed, SampleCmpBiasOffsetIndexed) ||
           IsInRange(op, GatherCmpOffsetSplit, GatherCmpLodZeroOffsetSplitIndexed) ||
           IsOneOf(op, GatherOffset, GatherCmpOffset, GatherOffsetIndexed, GatherCmpOffsetIndexed,
                   GatherBiasOffsetSplit, GatherBiasOffsetSplitIndexed, GatherBiasOffset, GatherLodOffset,
                   GatherCmpLodZeroOffset, GatherBiasOffsetIndexed, GatherLodOffsetIndexed,
                   GatherCmpLodZeroOffsetIndexed);
}

bool IsUavAccessOp(IrOp op) {
    using enum IrOp;
    // The six named atomics are additions to the range; a new access numbered outside it must be
    // named too.
    return IsInRange(op, UavLoad, UavReturnOnly) ||
           IsOneOf(op, UavInc, UavDec, UavMinFloat, UavMaxFloat, UavCompareExchangeFloat, UavAtomic);
}

IrOp SampleBaseOpcode(IrOp indexed) {
    using enum IrOp;
    // Translates the opcode alone. The trailing index sources, two for IsImageOp and one for
    // IsTrailingIndexOpcode, are left to the caller. The table cannot be read backwards, since
    // SampleLodIndexed and SampleLodZeroIndexed share a base.
    constexpr struct {
        IrOp indexed;
        IrOp base;
    } kForms[] = {
        {SampleIndexed, Sample},
        {SampleBiasIndexed, SampleBias},
        {SampleGradIndexed, SampleGrad},
        {SampleLodIndexed, SampleLod},
        {SampleLodZeroIndexed, SampleLod},
        {SampleCmpIndexed, SampleCmp},
        {SampleCmpLodZeroIndexed, SampleCmpLodZero},
        {SampleCmpLodIndexed, SampleCmpLod},
        {SampleCmpGradIndexed, SampleCmpGrad},
        {SampleCmpBiasIndexed, SampleCmpBias},
        {SampleOffsetIndexed, SampleOffset},
        {SampleBiasOffsetIndexed, SampleBiasOffset},
        {SampleGradOffsetIndexed, SampleGradOffset},
        {SampleLodOffsetIndexed, SampleLodOffset},
        {SampleCmpOffsetIndexed, SampleCmpOffset},
        {SampleCmpLodZeroOffsetIndexed, SampleCmpLodZeroOffset},
        {SampleCmpLodOffsetIndexed, SampleCmpLodOffset},
        {SampleCmpGradOffsetIndexed, SampleCmpGradOffset},
        {SampleCmpBiasOffsetIndexed, SampleCmpBiasOffset},
        {GatherIndexed, Gather},
        {GatherOffsetIndexed, GatherOffset},
        {GatherCmpIndexed, GatherCmp},
        {GatherCmpOffsetIndexed, GatherCmpOffset},
        {GatherBiasIndexed, GatherBias},
        {GatherBiasOffsetIndexed, GatherBiasOffset},
        {GatherLodIndexed, GatherLod},
        {GatherLodOffsetIndexed, GatherLodOffset},
        {GatherCmpLodZeroIndexed, GatherCmpLodZero},
        {GatherCmpLodZeroOffsetIndexed, GatherCmpLodZeroOffset},
        {ImageLoadMipIndexed, ImageLoadMip},
        {QueryLodIndexed, QueryLod},
        {LoadSampleMapIndexed, LoadSampleMap},
        {SampleBiasSplitIndexed, SampleBiasSplit},
        {SampleCmpSplitIndexed, SampleCmpSplit},
        {SampleCmpGradSplitIndexed, SampleCmpGradSplit},
        {SampleCmpLodSplitIndexed, SampleCmpLodSplit},
        {SampleCmpLodZeroSplitIndexed, SampleCmpLodZeroSplit},
        {SampleCmpBiasSplitIndexed, SampleCmpBiasSplit},
        {GatherCmpSplitIndexed, GatherCmpSplit},
        {GatherCmpLodZeroSplitIndexed, GatherCmpLodZeroSplit},
        {GatherCmpOffsetSplitIndexed, GatherCmpOffsetSplit},
        {GatherCmpLodZeroOffsetSplitIndexed, GatherCmpLodZeroOffsetSplit},
        {GatherBiasSplitIndexed, GatherBiasSplit},
        {GatherBiasOffsetSplitIndexed, GatherBiasOffsetSplit},
        {BufferLoadFormatIndexed, BufferLoadFormat},
        {BufferLoadRawIndexed, BufferLoadRaw},
        {BufferLoadStructuredIndexed, BufferLoadStructured},
        {ResInfoIndexed, ResInfo},
        {BufferInfoIndexed, BufferInfo},
        {SampleInfoIndexed, SampleInfo},
    };
    for (const auto& form : kForms) {
        if (form.indexed == indexed) {
            return form.base;
        }
    }
    // A base form has no row of its own: SampleIndexed gives Sample, but Sample gives None. The
    // result therefore needs a test before it replaces an opcode.
    return None;
}

}  // namespace yub::sc

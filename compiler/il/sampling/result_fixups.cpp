/*
 * Emits the instructions that correct a result register after the image access has filled it. Each
 * rewrite is independent and takes what it needs from a driver constant, a size query or a row of
 * a driver table, so the access must already be placed when one is called.
 */
#include "compiler/il/sampling/result_fixups.h"

#include "compiler/il/resources/resource_operands.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

// A driver-supplied constant has its kind in the low half of its code and its resource in the high half.
constexpr uint32_t kConversionFactorCode = 0x16;

// `words` is both the address and the destination: its x holds the row until the fetch overwrites
// it.
IrReg FetchTableRow(IlTranslator& t, int32_t table, int32_t row, Swizzle select) {
    const IrReg words = t.NewTemp();
    t.Here().Mov(words.X(), row);
    EmitResourceFetch(t, words, words, table, select);
    return words;
}

}  // namespace

void ConvertSampleResult(IlTranslator& t, const SampledResource& resource, IrReg result) {
    // Resource 3 gives the code 0x00030016.
    const uint32_t factor = static_cast<uint32_t>(resource.number) << 16 | kConversionFactorCode;
    t.Here().Emit(IrOp::MulLegacyF32, result, {result, LiteralComponent::Untyped(factor)});
}

void ZeroOutOfRangeSlice(IlTranslator& t, const SampledResource& resource, IrReg result, IrReg coords) {
    const IrBuilder b = t.Here();
    const bool multisampled = resource.Is(IlDimension::Texture2DMs, IlDimension::Texture2DMsArray);
    // A multisampled load has no level in w, so level 0 is queried for it.
    const IrReg size = resource.QuerySize(t, multisampled ? IrSrc(0) : IrSrc(coords.W()));
    const IrChannel slices = size.At(resource.SliceChannel());
    // A count of zero becomes one, so that slice 0 still passes the check below.
    b.SelectIfZero(slices, slices, 1, slices);
    // The comparison is unsigned, so a negative slice is outside too. With 4 slices, 3 is kept and
    // 4 gives zero.
    const IrChannel outside = b.Compute(IrOp::CmpGeU32, {coords.At(resource.SliceChannel()), slices});
    b.SelectIfZero(result, outside, result, 0.0f);
}

void AdjustSamplerQueryResult(IlTranslator& t, const SampledResource& resource, IrReg result, int32_t sampler) {
    const IrBuilder b = t.Here();
    const IrReg lod = FetchTableRow(t, t.target.SamplerInfoTable(), sampler, "xyz0");  // bias, least, greatest
    const IrSrc firstLevel = FetchTableRow(t, t.target.ResourceInfoTable().buffer, resource.number, "_y__").Y();
    b.Emit(IrOp::AddF32, result.Y(), {result.Y(), lod.X()});
    b.Emit(IrOp::AddF32, result.Y(), {result.Y(), firstLevel.Negated()});

    // The count is converted and reduced by one: 4 levels give 3.0.
    const IrChannel lastLevel = resource.QuerySize(t, 0.0f).W();
    b.Emit(IrOp::CvtI32ToF32, lastLevel, {lastLevel});
    b.Emit(IrOp::AddF32, lastLevel, {lastLevel, IrSrc(1.0f).Negated()});

    // The upper limits come last and so win over the lower one. A y of 2.5 with limits 0 and 2 and
    // 4 levels leaves 2 in x, while y stays 2.5.
    b.Emit(IrOp::MaxLegacyF32, result.X(), {result.Y(), lod.Y()});
    b.Emit(IrOp::MinLegacyF32, result.X(), {result.X(), lod.Z()});
    b.Emit(IrOp::MinLegacyF32, result.X(), {result.X(), lastLevel});
}

}  // namespace yub::sc

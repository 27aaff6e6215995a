/*
 * Maps each IL sampling opcode to its IR opcodes and describes its sources, and maps IR opcodes
 * between their related forms. Translation first finds the row of the IL opcode, whose flags
 * decide which sources are read, then picks a form from it and may exchange that for a split one.
 * The way back, from an indexed form to the direct one, searches all three tables, because no
 * single one holds every indexed opcode. The tables are constant and are searched from the front,
 * so an opcode that is looked up must not stand in two rows with different answers.
 */
#include "compiler/il/sampling/sample_op_table.h"

#include <algorithm>

#include "support/assert.h"

namespace yub::sc {
namespace {

using enum IrOp;
using F = SampleFlag;

// clang-format off
constexpr IlSampleOpRow kIlSampleOpTable[] = {
    {IlOp::Sample,           {},                           Sample,           SampleIndexed,           SampleSlice},
    {IlOp::SampleBias,       {F::Bias},                    SampleBias,       SampleBiasIndexed,       SampleBiasSlice},
    {IlOp::SampleLod,        {F::Level},                   SampleLod,        SampleLodIndexed,        SampleLodSlice},
    {IlOp::SampleGrad,       {F::Gradients},               SampleGrad,       SampleGradIndexed,       SampleGradSlice},
    {IlOp::SampleCmp,        {F::Reference},               SampleCmp,        SampleCmpIndexed,        SampleCmpSlice},
    {IlOp::SampleCmpLodZero, {F::Reference},               SampleCmpLodZero, SampleCmpLodZeroIndexed, SampleCmpLodZeroSlice},
    {IlOp::SampleCmpLod,     {F::Reference, F::Level},     SampleCmpLod,     SampleCmpLodIndexed,     SampleCmpLodSlice},
    {IlOp::SampleCmpGrad,    {F::Reference, F::Gradients}, SampleCmpGrad,    SampleCmpGradIndexed,    SampleCmpGradSlice},
    {IlOp::SampleCmpBias,    {F::Reference, F::Bias},      SampleCmpBias,    SampleCmpBiasIndexed,    SampleCmpBiasSlice},

    {IlOp::SampleOffset,           {F::Offset},                             SampleOffset,           SampleOffsetIndexed},
    {IlOp::SampleBiasOffset,       {F::Bias, F::Offset},                    SampleBiasOffset,       SampleBiasOffsetIndexed},
    {IlOp::SampleLodOffset,        {F::Level, F::Offset},                   SampleLodOffset,        SampleLodOffsetIndexed},
    {IlOp::SampleGradOffset,       {F::Gradients, F::Offset},               SampleGradOffset,       SampleGradOffsetIndexed},
    {IlOp::SampleCmpOffset,        {F::Reference, F::Offset},               SampleCmpOffset,        SampleCmpOffsetIndexed},
    {IlOp::SampleCmpLodZeroOffset, {F::Reference, F::Offset},               SampleCmpLodZeroOffset, SampleCmpLodZeroOffsetIndexed},
    {IlOp::SampleCmpLodOffset,     {F::Reference, F::Level, F::Offset},     SampleCmpLodOffset,     SampleCmpLodOffsetIndexed},
    {IlOp::SampleCmpGradOffset,    {F::Reference, F::Gradients, F::Offset}, SampleCmpGradOffset,    SampleCmpGradOffsetIndexed},
    {IlOp::SampleCmpBiasOffset,    {F::Reference, F::Bias, F::Offset},      SampleCmpBiasOffset,    SampleCmpBiasOffsetIndexed},

    {IlOp::Gather,                 {F::Gather},                          Gather,                 GatherIndexed, GatherSlice},
    {IlOp::GatherOffset,           {F::Gather, F::Offset},               GatherOffset,           GatherOffsetIndexed},
    {IlOp::GatherBias,             {F::Gather, F::Bias},                 GatherBias,             GatherBiasIndexed},
    {IlOp::GatherBiasOffset,       {F::Gather, F::Bias, F::Offset},      GatherBiasOffset,       GatherBiasOffsetIndexed},
    {IlOp::GatherLod,              {F::Gather, F::Level},                GatherLod,              GatherLodIndexed},
    {IlOp::GatherLodOffset,        {F::Gather, F::Level, F::Offset},     GatherLodOffset,        GatherLodOffsetIndexed},
    {IlOp::GatherCmp,              {F::Gather, F::Reference},            GatherCmp,              GatherCmpIndexed},
    {IlOp::GatherCmpOffset,        {F::Gather, F::Reference, F::Offset}, GatherCmpOffset,        GatherCmpOffsetIndexed},
    {IlOp::GatherCmpLodZero,       {F::Gather, F::Reference},            GatherCmpLodZero,       GatherCmpLodZeroIndexed},
    {IlOp::GatherCmpLodZeroOffset, {F::Gather, F::Reference, F::Offset}, GatherCmpLodZeroOffset, GatherCmpLodZeroOffsetIndexed},

    {IlOp::QueryLod,      {},             QueryLod,      QueryLodIndexed},
    {IlOp::Load,          {F::NoSampler}, ImageLoadMip,  ImageLoadMipIndexed},
    {IlOp::LoadSampleMap, {F::NoSampler}, LoadSampleMap, LoadSampleMapIndexed},

    {IlOp::LegacySample,        {F::Legacy},               Sample,              None},
    {IlOp::LegacySampleBias,    {F::Legacy, F::Bias},      SampleBias,          None},
    {IlOp::LegacySampleGrad,    {F::Legacy, F::Gradients}, LegacySampleGrad,    None},
    {IlOp::LegacyLoad,          {F::Legacy},               ImageLoad,           None},
    {IlOp::LegacySampleWeights, {F::Legacy},               LegacySampleWeights, None},
};
// clang-format on

struct Forms {
    // The view, and the sampler if there is one, are fixed slots in the instruction.
    IrOp direct;
    // Takes the indices as trailing sources.
    IrOp indexed;
};

// Ties the two forms of an opcode to their counterparts with separate parameters. Both halves must
// keep direct and indexed in the same places, since a lookup goes from one half to the same place
// in the other.
struct SplitRow {
    // Bias, level and reference travel in spare channels of the coordinates.
    Forms packed;
    // The same parameters are sources of their own.
    Forms split;
};

// The packed halves repeat opcodes of the sampling table, but the split halves stand only here. An
// opcode that gains a split form needs a row here, or SplitSampleForm returns it unchanged and
// DirectFormOpcode does not recognise its split indexed form. The slice forms have no rows.
constexpr SplitRow kSplitForms[] = {
    {{SampleBias, SampleBiasIndexed}, {SampleBiasSplit, SampleBiasSplitIndexed}},
    {{SampleCmp, SampleCmpIndexed}, {SampleCmpSplit, SampleCmpSplitIndexed}},
    {{SampleCmpLodZero, SampleCmpLodZeroIndexed}, {SampleCmpLodZeroSplit, SampleCmpLodZeroSplitIndexed}},
    {{SampleCmpLod, SampleCmpLodIndexed}, {SampleCmpLodSplit, SampleCmpLodSplitIndexed}},
    {{SampleCmpGrad, SampleCmpGradIndexed}, {SampleCmpGradSplit, SampleCmpGradSplitIndexed}},
    {{SampleCmpBias, SampleCmpBiasIndexed}, {SampleCmpBiasSplit, SampleCmpBiasSplitIndexed}},
    {{GatherBias, GatherBiasIndexed}, {GatherBiasSplit, GatherBiasSplitIndexed}},
    {{GatherBiasOffset, GatherBiasOffsetIndexed}, {GatherBiasOffsetSplit, GatherBiasOffsetSplitIndexed}},
    {{GatherCmp, GatherCmpIndexed}, {GatherCmpSplit, GatherCmpSplitIndexed}},
    {{GatherCmpOffset, GatherCmpOffsetIndexed}, {GatherCmpOffsetSplit, GatherCmpOffsetSplitIndexed}},
    {{GatherCmpLodZero, GatherCmpLodZeroIndexed}, {GatherCmpLodZeroSplit, GatherCmpLodZeroSplitIndexed}},
    {{GatherCmpLodZeroOffset, GatherCmpLodZeroOffsetIndexed},
     {GatherCmpLodZeroOffsetSplit, GatherCmpLodZeroOffsetSplitIndexed}},
};

// The indexed forms that no sampling row names.
constexpr Forms kOtherIndexedForms[] = {
    {BufferLoadFormat, BufferLoadFormatIndexed},
    {BufferLoadRaw, BufferLoadRawIndexed},
    {BufferLoadStructured, BufferLoadStructuredIndexed},
    {ResInfo, ResInfoIndexed},
    {SampleInfo, SampleInfoIndexed},
    {BufferInfo, BufferInfoIndexed},
    {SampleLodZero, SampleLodZeroIndexed},
};

}  // namespace

// Compares only with the indexed forms, so a direct or slice opcode falls through to None.
// SampleCmpSplitIndexed is missed by the first table and found in the second, which gives
// SampleCmpSplit.
IrOp DirectFormOpcode(IrOp op) {
    // The legacy rows hold None as their indexed form. Without this test None would match the
    // first of them and come back as Sample.
    if (op == None) {
        return None;
    }
    // Apart from None, no indexed opcode stands in two rows, so the first match is the only one.
    // The direct opcodes do repeat: Sample serves both Sample and LegacySample.
    for (const IlSampleOpRow& row : kIlSampleOpTable) {
        if (row.indexed == op) {
            return row.direct;
        }
    }
    // The packed half needs no test, as its indexed opcodes were covered by the loop above.
    for (const auto& [packed, split] : kSplitForms) {
        if (split.indexed == op) {
            return split.direct;
        }
    }
    // Buffer loads and queries end up here, such as BufferLoadRawIndexed, which gives
    // BufferLoadRaw.
    for (const Forms& forms : kOtherIndexedForms) {
        if (forms.indexed == op) {
            return forms.direct;
        }
    }
    return None;
}

// The reference is to a row of the constant table and stays valid for the whole run, so callers
// may keep it.
const IlSampleOpRow& FindSampleOp(IlOp op) {
    const auto* row = std::ranges::find(kIlSampleOpTable, op, &IlSampleOpRow::ilOp);
    // An opcode without a row would otherwise be read from past the end of the table.
    YUB_ASSERT(row != std::end(kIlSampleOpTable));
    return *row;
}

// Keeps the way the resource is named: SampleCmp gives SampleCmpSplit, and SampleCmpIndexed gives
// SampleCmpSplitIndexed.
IrOp SplitSampleForm(IrOp op) {
    for (const auto& [packed, split] : kSplitForms) {
        if (IsOneOf(op, packed.direct, packed.indexed)) {
            return op == packed.direct ? split.direct : split.indexed;
        }
    }
    // Reached by opcodes without a split form, such as SampleLod, and by those that are split
    // already, so a second call changes nothing.
    return op;
}

}  // namespace yub::sc

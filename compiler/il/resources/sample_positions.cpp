// The driver keeps the positions of every sample pattern in one table, whose first row is zero. For each resource and
// for the rasteriser another table has the number of samples and the row at which their pattern starts; under the
// descriptor layout a resource's descriptor has the number of its pattern instead, whose rows start at 16 times it.

#include "compiler/il/resources/sample_positions.h"

#include <optional>

#include "compiler/il/operands/destinations.h"
#include "compiler/il/operands/translate_operand.h"
#include "compiler/il/resources/queried_resource.h"
#include "compiler/il/resources/resource_operands.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr uint8_t kQueryFirstRow = 1;
// A descriptor names its sample pattern by number; each pattern has this many rows of the table (as a shift).
constexpr int32_t kPatternRowsShift = 4;

struct SamplePattern {
    IrChannel count;
    IrChannel firstRow;
};

// The channel of a resource's entry that holds the row.
IrChannel FirstRowIn(const IlTranslator& t, IrReg entry) {
    return t.IsMachine() ? entry.Y() : entry.Z();
}

SamplePattern RasterizerPattern(IlTranslator& t) {
    const DriverTable table = t.target.ResourceInfoTable();
    const IrReg entry = t.Here().Compute(IrOp::Mov, {table.offset}).reg;
    EmitResourceFetch(t, entry, entry, table.buffer, t.IsMachine() ? Swizzle("xy00") : "x0z0");
    return {entry.X(), FirstRowIn(t, entry)};
}

IrChannel QuerySamples(IlTranslator& t, const QueriedResource& image, uint8_t sampleQuery) {
    const IrChannel answer = t.NewTemp().X();
    ScInst* query = image.MakeQuery(t, IrOp::SampleInfo, IrOp::SampleInfoIndexed, answer);
    query->EditPayload().resource.sampleQuery = sampleQuery;
    if (!t.IsMachine()) {
        query->EditPayload().resource.componentSelect = "w000";
    }
    t.EmitInst(query);
    return answer;
}

IrChannel FindFirstRow(IlTranslator& t, const QueriedResource& image) {
    if (t.target.UsesDescriptorLayout()) {
        return t.Here().Compute(IrOp::Shl, {QuerySamples(t, image, kQueryFirstRow), kPatternRowsShift});
    }
    const IrBuilder b = t.Here();
    const IrReg entry = b.NewTemp();
    const bool hasOwnEntry = image.index && image.indexFlags.Has(InstFlag::DescriptorIsValue);
    if (hasOwnEntry && t.IsMachine()) {
        b.Emit(IrOp::LoadConstant, entry.Y(), {*image.index, 0})->SetFlag(InstFlag::DescriptorIsValue);
        return entry.Y();
    }
    if (image.index && !hasOwnEntry) {
        b.Add(entry.X(), image.index->X(), image.number);
    } else {
        b.Mov(entry.X(), image.number);
    }
    EmitResourceFetch(t, entry, entry, t.target.ResourceInfoTable().buffer, t.IsMachine() ? Swizzle("0y00") : "00z0");
    return FirstRowIn(t, entry);
}

SamplePattern ResourcePattern(IlTranslator& t, const QueriedResource& image) {
    if (image.index) {
        t.cfg.resourceTable[t.target.Limits().resourceCount].dimension = image.desc.dimension;
    }
    const IrChannel firstRow = FindFirstRow(t, image);
    return {QuerySamples(t, image, 0), firstRow};
}

IrReg EmitSamplePosition(IlTranslator& t, const SamplePattern& pattern, const IrSrc& sample) {
    const IrBuilder b = t.Here();
    const IrChannel index = b.Compute(IrOp::Mov, {sample.X()});
    const auto rowOf = [&] { return b.Compute(IrOp::AddI32, {pattern.firstRow, index}); };
    const auto existsOf = [&] { return b.Compute(IrOp::CmpGtU32, {pattern.count, index}); };
    // The VLIW sequence tests the count before it finds the row.
    const std::optional<IrChannel> early = t.IsMachine() ? std::nullopt : std::optional(existsOf());
    const IrChannel row = rowOf();
    const IrChannel exists = early ? *early : existsOf();
    b.Emit(t.IsMachine() ? IrOp::SelectEqF32 : IrOp::VliwSelectEq, row, {exists, 0, row});

    const IrReg position = b.NewTemp();
    EmitResourceFetch(t, position, row, t.target.SamplePositionBuffer(), "xy00");
    if (t.IsMachine()) {
        b.Mov(position.Write("zw"), 0.0f);
    }
    return position;
}

IrSrc EvaluationOffset(IlTranslator& t) {
    const IrSrc operand = t.ResolveSource(1);
    t.FlushPendingList(t.before);
    if (t.Inst().Op() == IlOp::EvalAtSample) {
        return EmitSamplePosition(t, RasterizerPattern(t), operand);
    }
    const IrReg offset = t.NewTemp();
    t.Here().Mov(offset, operand);
    return offset;
}

}  // namespace

void TranslateSamplePosition(IlTranslator& t) {
    PrepareDst(t, t.Inst().Dst());
    const IrSrc sample = t.ResolveSource(0);
    const QueriedResource image(t);
    if (t.Inst().Get(il::query::kRasterizer)) {
        EmitDstCopy(t, EmitSamplePosition(t, RasterizerPattern(t), sample));
    } else if (image.Is(IlDimension::Texture2DMs, IlDimension::Texture2DMsArray)) {
        EmitDstCopy(t, EmitSamplePosition(t, ResourcePattern(t, image), sample));
    } else {
        EmitDstZero(t);
    }
    t.FlushPendingList(t.after);
}

void TranslateEvaluation(IlTranslator& t) {
    PrepareDst(t, t.Inst().Dst());
    const IrSrc input = t.ResolveSource(0);
    t.FlushPendingList(t.before);

    const IrBuilder b = t.Here();
    const IrReg value = b.NewTemp();
    ScInst* evaluation = t.Inst().Op() == IlOp::EvalCentroid
                             ? b.Emit(t.Row().irOp, value, {input})
                             : b.Emit(t.Row().irOp, value, {input, EvaluationOffset(t)});
    t.target.NoteEvalInst(*evaluation);
    EmitDstCopy(t, value);
    t.FlushPendingList(t.after);
}

}  // namespace yub::sc

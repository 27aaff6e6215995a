/*
 * Translates the emits and cuts of output streams into instructions that carry the stream number.
 * An instruction that names an unserved stream is counted but emits nothing; the others also leave
 * flags in the graph that say whether they stand inside loops or IFs.
 */
#include "compiler/il/special/output_streams.h"

#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

bool IsStreamServed(const TargetRoot& target, uint32_t stream) {
    if (stream >= GeometryDecls::kStreamCount) {
        return false;
    }
    if (target.IsStreamMaskMode()) {
        // A mask of 5 serves streams 0 and 2.
        return (target.StreamSelect() >> stream & 1) != 0;
    }
    return target.IsStreamOutEnabled() ? target.StreamRegCount(stream) != 0 : stream == 0;
}

// For the counting of the emits.
void NoteEnclosingStructures(IlTranslator& t) {
    FlagSet<CfgFlag>& flags = t.cfg.flags;
    if (!t.openLoops.Empty()) {
        flags.Set(CfgFlag::EmitsInsideLoop);
        // Only the first stream instruction can set this flag. A later one outside all loops
        // clears it for good, unless it is a plain Cut.
        if (t.streamInstCount == 1) {
            flags.Set(CfgFlag::EmitsOnlyInsideLoops);
        }
    } else if (t.Inst().Op() != IlOp::Cut) {
        flags.Clear(CfgFlag::EmitsOnlyInsideLoops);
    }
    if (!t.openIfs.Empty()) {
        flags.Set(CfgFlag::EmitsInsideIf);
    }
}

}  // namespace

void TranslateStreamInst(IlTranslator& t) {
    ++t.streamInstCount;
    if (!t.cfg.HasFlag(CfgFlag::MultipleStreams)) {
        t.target.MarkStreamUsed(0);
    }
    const IlOp op = t.Inst().Op();
    const bool namesStream = op == IlOp::EmitStream || op == IlOp::CutStream || op == IlOp::EmitThenCutStream;
    const uint32_t stream = namesStream ? t.Inst().Control() : 0;
    if (namesStream && !IsStreamServed(t.target, stream)) {
        return;
    }
    NoteEnclosingStructures(t);

    const IrChannel outputs = IrReg(OperandKind::Memory).X();
    // Each instruction reads and writes the same channel, so it depends on the one before and they
    // stay in order.
    t.Here().Emit(t.Row().irOp, outputs, {outputs})->EditPayload().io.stream = static_cast<int32_t>(stream);
    t.target.MarkStreamUsed(stream);
}

}  // namespace yub::sc

#include "compiler/il/actions/action_programs.h"

#include "compiler/il/actions/action_run.h"
#include "compiler/il/opcode_table.h"
#include "compiler/il/operands/destinations.h"
#include "compiler/il/operands/source_operands.h"
#include "compiler/il/sampling/sampling.h"

namespace yub::sc {
namespace {

using ProgramTable = std::array<IlActionProgram, kIlOpCount>;

void Sample(ActionRun& run) {
    TranslateSample(run.translator);
}

ProgramTable BuildProgramTable() {
    ProgramTable table{};
    for (unsigned number = 0; number < kIlOpCount; ++number) {
        const auto op = static_cast<IlOp>(number);
        const bool legacy = op >= IlOp::LegacySample && op <= IlOp::LegacySampleWeights;
        if (legacy || GetIlOpShape(op).words == IlWords::Sample) {
            table[number] = Sample;
        }
    }
    for (auto family : {ControlFlowPrograms(), ArithmeticPrograms(), LegacyPrograms(), DataSharePrograms()}) {
        for (const ActionRow& row : family) {
            table[ToUnderlying(row.op)] = row.program;
        }
    }
    return table;
}

// The sources that pick a resource are left to the program.
void PrepareOperands(IlTranslator& t) {
    IlInst& inst = t.Inst();
    if (const IlToken dst = inst.Dst()) {
        PrepareDst(t, dst);
        t.NoteDstType(dst.GetRegType());
    }
    for (unsigned src = 0; src < GetIlOpShape(inst.Op()).srcCount; ++src) {
        const int index = static_cast<int>(src) + 1;
        ResolveSrcOperand(t, inst.Src(src), index);
        for (unsigned row = 1; src == IlInst::kMatrixSrc && row < inst.MatrixRowCount(); ++row) {
            ResolveSrcOperand(t, inst.MatrixRow(row), index);
        }
    }
    t.FlushPendingList(t.before);
}

}  // namespace

IlActionProgram FindActionProgram(IlOp op) {
    static const ProgramTable kTable = BuildProgramTable();
    return ToUnderlying(op) < kIlOpCount ? kTable[ToUnderlying(op)] : nullptr;
}

void RunActionProgram(IlTranslator& t) {
    const IlActionProgram program = FindActionProgram(t.Inst().Op());
    if (!program) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    PrepareOperands(t);
    ActionRun run(t);
    program(run);
    // A program that has left by a jump runs nothing more, and what its operands queued would be unreachable. It is
    // dropped here rather than left for the next instruction, which would place it where it does not belong.
    if (t.AtJump()) {
        t.after.Clear();
        t.hull.guardedFactorStores.Clear();
    } else {
        t.FlushPendingList(t.after);
    }
}

}  // namespace yub::sc

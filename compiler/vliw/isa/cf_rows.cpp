/*
 * Holds tables that give control-flow opcodes of the VLIW microcode a mnemonic, and for the main
 * table also a class and a fetch-clause mark. The ALU clause opcodes are a separate enum with a
 * table and a lookup of their own. Lookups go by number and hand back a copy of the row, or
 * nullopt. The tables are constants, so a row whose class contradicts its number stops the build.
 */
#include <algorithm>

#include "compiler/vliw/isa/cf_ops.h"

namespace yub::vliw {
namespace {

using enum VliwCfOp;

constexpr VliwCfOpRow Plain(VliwCfOp op, const char* mnemonic, bool fetchClause = false) {
    return {op, mnemonic, VliwCfClass::Plain, fetchClause};
}
constexpr VliwCfOpRow Exp(VliwCfOp op, const char* mnemonic) {
    return {op, mnemonic, VliwCfClass::Export};
}

// clang-format off
constexpr VliwCfOpRow kRows[] = {
    Plain(Nop, "NOP"),
    Plain(TexClause, "TEX", true),
    Plain(VtxClause, "VTX", true),
    Plain(IndexedTexClause, "TEX_INDEXED", true),
    Plain(LoopStart, "LOOP_START"),
    Plain(LoopEnd, "LOOP_END"),
    Plain(LoopStartDefault, "LOOP_START_DEFAULT"),
    Plain(RepStart, "REP_START"),
    Plain(LoopContinue, "LOOP_CONTINUE"),
    Plain(LoopBreak, "LOOP_BREAK"),
    Plain(Jump, "JUMP"),
    Plain(Push, "PUSH"),
    Plain(ImageClause, "IMAGE", true),
    Plain(Else, "ELSE"),
    Plain(Pop, "POP"),
    Plain(Call, "CALL"),
    Plain(MarkedCall, "MARKED_CALL"),
    Plain(Return, "RETURN"),
    Plain(EmitVertex, "EMIT_VERTEX"),
    Plain(EmitCutVertex, "EMIT_CUT_VERTEX"),
    Plain(CutVertex, "CUT_VERTEX"),
    Plain(WaitAck, "WAIT_ACK"),
    Exp(StreamOut0, "STREAM0_WRITE"),
    Exp(StreamOut1, "STREAM1_WRITE"),
    Exp(StreamOut2, "STREAM2_WRITE"),
    Exp(StreamOut3, "STREAM3_WRITE"),
    Exp(ScratchWrite, "SCRATCH_EXPORT"),
    Exp(MemoryExport, "MEM_EXPORT"),
    Exp(RingWrite, "RING_WRITE"),
    Exp(Export, "EXPORT"),
    Exp(ExportDone, "EXPORT_DONE"),
    Exp(GlobalWrite, "GLOBAL_EXPORT"),
    Exp(BufferWrite, "BUFFER_EXPORT"),
    Exp(ScratchRead, "SCRATCH_READ"),
};

constexpr VliwClauseOpRow kClauseRows[] = {
    {VliwClauseOp::Alu, "ALU"},
    {VliwClauseOp::AluPushBefore, "ALU_PUSH_BEFORE"},
    {VliwClauseOp::AluPopAfter, "ALU_POP_AFTER"},
    {VliwClauseOp::AluPop2After, "ALU_POP2_AFTER"},
    {VliwClauseOp::Extended, "ALU_EXTENDED"},
    {VliwClauseOp::AluContinue, "ALU_CONTINUE"},
    {VliwClauseOp::AluBreak, "ALU_BREAK"},
    {VliwClauseOp::AluElseAfter, "ALU_ELSE_AFTER"},
};
// clang-format on

constexpr bool ClassesMatchNumbers() {
    // A plain row numbered 35 would fail the first test, as 35 is at least 32 but its class is not
    // Export. An export row numbered 64 would pass that one and fail the second.
    for (const VliwCfOpRow& row : kRows) {
        if ((row.Number() >= 32) != (row.cls == VliwCfClass::Export) || row.Number() >= 64) {
            return false;
        }
    }
    return true;
}
static_assert(ClassesMatchNumbers(), "opcodes 32-63 are the export words, and no plain opcode reaches 64");

}  // namespace

std::span<const VliwCfOpRow> VliwCfRows() {
    return kRows;
}

std::optional<VliwCfOpRow> FindVliwCfRow(uint32_t opcode) {
    // The search compares numbers, so a row's place in the table has no meaning and rows can be
    // grouped freely.
    const auto* it = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const VliwCfOpRow& row) { return row.Number() == opcode; });
    return it == std::end(kRows) ? std::nullopt : std::optional(*it);
}

std::optional<VliwClauseOpRow> FindVliwClauseRow(uint32_t opcode) {
    // A number means something only together with its table, so the caller must know which form of
    // word it came from before choosing this lookup or FindVliwCfRow.
    const auto* it = std::find_if(std::begin(kClauseRows), std::end(kClauseRows),
                                  [&](const VliwClauseOpRow& row) { return row.Number() == opcode; });
    return it == std::end(kClauseRows) ? std::nullopt : std::optional(*it);
}

}  // namespace yub::vliw

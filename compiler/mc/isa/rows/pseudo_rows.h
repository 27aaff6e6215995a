#pragma once

#include "compiler/mc/isa/rows/row.h"

namespace yub::sc::rows {

// The opcode table's rows for the pseudo-operations.
// clang-format off
inline constexpr Row kPseudoRows[] = {
    Row(AddrOf, "addr_of", McKind::Label).Expands(0).Synthetic(),
    Row(Break, "break", McKind::Control).Srcs(LaneMask, {8}).Synthetic(),
    Row(Call, "call", McKind::Control).Dst(Unsigned, 8).Srcs(Unsigned, {8}).Is(SecondDst).Synthetic(),
    Row(CalleeRestore, "callee_restore", McKind::Init).Expands(0).Synthetic(),
    Row(CalleeSave, "callee_save", McKind::Pseudo).Expands(0).Synthetic(),
    Row(Callrtn, "callrtn", McKind::Label).Synthetic(),
    Row(Continue, "continue", McKind::Control).Srcs(LaneMask, {8}).Synthetic(),
    Row(DivStepU32, "div_step_u32", McKind::Pseudo).Expands(4).Synthetic(),
    Row(Exp, "exp", McKind::Export).Dst(Float, 4).Srcs(Float, {4, 4, 4, 4}),
    Row(Fence, "fence", McKind::Fence),
    Row(Hcall, "hcall", McKind::Control).Dst(Unsigned, 8).Srcs(Unsigned, {8}).Synthetic(),
    Row(IfThBit0, "if_th_bit0", McKind::Control).Dst(Bits, 8).Srcs(LaneMask, {8}).Synthetic(),
    Row(IfThBit1, "if_th_bit1", McKind::Control).Dst(Bits, 8).Srcs(LaneMask, {8}).Synthetic(),
    Row(IfWvBit0, "if_wv_bit0", McKind::Control).Synthetic(),
    Row(IfWvBit1, "if_wv_bit1", McKind::Control).Synthetic(),
    Row(IfWvF32, "if_wv_f32", McKind::Control).Srcs(Float, {4, 4}).Is(Denorm).Synthetic(),
    Row(IfWvF64, "if_wv_f64", McKind::Control).Srcs(Float, {8, 8}).Is(Denorm).Synthetic(),
    Row(IfWvI32, "if_wv_i32", McKind::Control).Srcs(Signed, {4, 4}).Synthetic(),
    Row(IfWvI64, "if_wv_i64", McKind::Control).Srcs(Signed, {8, 8}).Synthetic(),
    Row(IfWvU32, "if_wv_u32", McKind::Control).Srcs(Unsigned, {4, 4}).Synthetic(),
    Row(IfWvU64, "if_wv_u64", McKind::Control).Srcs(Unsigned, {8, 8}).Synthetic(),
    Row(IfWvVccnz, "if_wv_vccnz", McKind::Control).Srcs(LaneMask, {8}).Synthetic(),
    Row(IfWvVccz, "if_wv_vccz", McKind::Control).Srcs(LaneMask, {8}).Synthetic(),
    Row(InitArgs, "init_args", McKind::Init).Expands(0).Synthetic(),
    Row(InitFlatScratch, "init_flat_scratch", McKind::Fence).Dst(Unsigned, 8).Srcs(Unsigned, {}).Synthetic(kFrom14),
    Row(InitOpnd, "init_opnd", McKind::Init).Expands(0).Synthetic(),
    Row(InitRetAddr, "init_ret_addr", McKind::Init).Expands(0).Synthetic(),
    Row(Killnz, "killnz", McKind::Fence).Dst(Bits, 8).Srcs(Bits, {8}).Synthetic(),
    Row(Killz, "killz", McKind::Fence).Dst(Bits, 8).Srcs(Bits, {8}).Synthetic(),
    Row(Label, "label", McKind::Label).Expands(0).Synthetic(),
    Row(LabelAddrOf, "label_addr_of", McKind::Label).Srcs(Address, {}).Expands(0).Synthetic(),
    Row(LaneActive, "lane_active", McKind::Pseudo).Dst(LaneMask, 8).Srcs(Unsigned, {4}).Expands(4).Synthetic(),
    Row(LaneId, "lane_id", McKind::Pseudo).Expands(2).Synthetic(),
    Row(LdFuncarg, "ld_funcarg", McKind::Pseudo).Synthetic(),
    Row(MemMerge, "mem_merge", McKind::Pseudo).Expands(0).Synthetic(),
    Row(Merge, "merge", McKind::Pseudo).Synthetic(),
    Row(Note, "note", McKind::Note).Synthetic(),
    Row(ScOpndTable, "sc_opnd_table", McKind::OperandTable).Synthetic(),
    Row(ScOpUnknown, "sc_op_unknown", McKind::None).Synthetic(),
    Row(Phi, "phi", McKind::Pseudo).Synthetic(),
    Row(ReadArray, "read_array", McKind::Control).Synthetic(),
    Row(ReadArrayUniformIndex, "read_array_uniform_index", McKind::Pseudo).Synthetic(),
    Row(RelocOf, "reloc_of", McKind::Reloc).Synthetic(),
    Row(Ret, "ret", McKind::Control).Dst(Unsigned, 8).Srcs(Unsigned, {8}).Synthetic(),
    Row(RetValues, "ret_values", McKind::Pseudo).Expands(0).Synthetic(),
    Row(StackAlloc, "stack_alloc", McKind::Stack).Synthetic(),
    Row(StackDealloc, "stack_dealloc", McKind::Stack).Synthetic(),
    Row(StFuncarg, "st_funcarg", McKind::Pseudo).Synthetic(),
    Row(SysInput, "sys_input", McKind::Init).Expands(0).Synthetic(),
    Row(Tabjmp, "tabjmp", McKind::Control).Synthetic(),
    Row(TermOpnd, "term_opnd", McKind::Init).Expands(0).Synthetic(),
    Row(Undefined, "undefined", McKind::Init).Expands(0).Synthetic(),
    Row(WriteArray, "write_array", McKind::Control).Synthetic(),
    Row(WriteArrayUniformIndex, "write_array_uniform_index", McKind::Pseudo).Synthetic(),
};
// clang-format on

}  // namespace yub::sc::rows

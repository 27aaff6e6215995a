// The steps that every expansion shares, and the operations of several.

#include "compiler/mcpasses/expand/expansion.h"

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// A size of 0 asks for the default size of the opcode. The instruction is created but not
// inserted; that is left to the caller.
McInst* WithFreshDst(ScCompiler& compiler, McOp opcode, McOperandKind kind, uint32_t size) {
    McInst* inst = CreateMcInst(compiler, opcode);
    inst->SetDst(0, kind, NewRegNumber(compiler, kind), size ? size : inst->DefaultDstSize(0));
    return inst;
}

// A lane mask, or a carry, takes a pair of scalar registers whatever the opcode says.
uint32_t MaskOrOpcodeSize(const McInst& inst) {
    // The 0 stands for no override, and the callers then take the size from the opcode.
    return inst.DstIsLaneMask() ? 8 : 0;
}

ScDebugInfoTracker& Tracker(const McInst& inst) {
    return inst.Block()->Func().Compiler().GetLayout().debugTracker;
}

// The instruction leaves its block; `closing` has taken over its result.
bool Retire(McInst& inst, McInst& closing) {
    McFunc& func = inst.Block()->Func();
    Tracker(inst).CopyRecords(static_cast<int32_t>(inst.Id()), static_cast<int32_t>(closing.Id()), true);
    if (func.IsMarked(&inst)) {
        func.MarkInst(&closing);
    }
    // Removal comes last, because the block, the id and the mark of the instruction are all read
    // above. The function is fetched first for the same reason.
    inst.RemoveAndDestroy();
    return true;
}

}  // namespace

McInst* McExpandInst(ScCompiler& compiler, McOp opcode) {
    return WithFreshDst(compiler, opcode, McOperandKind::VirtualVector, 4);
}

McInst* McExpandInst64(ScCompiler& compiler, McOp opcode) {
    return WithFreshDst(compiler, opcode, McOperandKind::VirtualVector, 8);
}

// The result is a lane mask in a new virtual register; the condition is set on the instruction and
// is not part of the opcode.
McInst* McExpandCompare(ScCompiler& compiler, McOp opcode, McCond cond) {
    McInst* inst = McExpandInstMask(compiler, opcode);
    inst->SetConditionCode(cond);
    return inst;
}

McInst* McExpandInstMask(ScCompiler& compiler, McOp opcode) {
    McInst* inst = CreateMcInst(compiler, opcode);
    const uint32_t size = MaskOrOpcodeSize(*inst);
    inst->SetDst(0, McOperandKind::VirtualLaneMask, NewRegNumber(compiler, McOperandKind::VirtualLaneMask),
                 size ? size : inst->DefaultDstSize(0));
    return inst;
}

McInst* McExpandInstScalar(ScCompiler& compiler, McOp opcode) {
    McInst* inst = CreateMcInst(compiler, opcode);
    const uint32_t size = MaskOrOpcodeSize(*inst);
    inst->SetDst(0, McOperandKind::VirtualScalar, NewRegNumber(compiler, McOperandKind::VirtualScalar),
                 size ? size : inst->DefaultDstSize(0));
    return inst;
}

bool Close(McBuilder& b, McInst& inst, const McValue& result) {
    // The id and the tracker are fetched before Replace, so that nothing is read from the
    // instruction after it has been replaced.
    const auto id = static_cast<int32_t>(inst.Id());
    ScDebugInfoTracker& tracker = Tracker(inst);
    McInst* closing = b.Replace(&inst, result);
    tracker.CopyRecords(id, static_cast<int32_t>(closing->Id()), true);
    return true;
}

// Hands the destination operand itself to `closing`, unless it already has it or there is none,
// and then retires the old instruction. The result is always true, so an expansion can return it
// as its report of a change.
bool CloseWith(McInst& inst, McInst& closing, bool takeSourcePos) {
    if (McOperand* result = inst.GetDst(); result && closing.GetDst() != result) {
        closing.SetDstOperand(0, result);
    }
    if (takeSourcePos) {
        closing.sourcePos = inst.sourcePos;
    }
    return Retire(inst, closing);
}

// Both words must have a defining instruction, since their ids receive the split debug records; an
// immediate would not do. The merge writes the original destination operand, whose size is set to
// the 8 bytes of the pair.
bool CloseWithMerge(McBuilder& b, McInst& inst, const McValue& lo, const McValue& hi) {
    McOperand* result = inst.GetDst();
    McInst* merge = b.EmitInto(result, McOp::Merge, {lo, hi});
    result->size = 8;
    merge->sourcePos = inst.sourcePos;
    McFunc& func = inst.Block()->Func();
    Tracker(inst).SplitRecords(static_cast<int32_t>(inst.Id()), static_cast<int32_t>(lo.Def()->Id()),
                               static_cast<int32_t>(hi.Def()->Id()));
    if (func.IsMarked(&inst)) {
        func.MarkInst(merge);
    }
    // The records and the mark have to move before this, as the instruction is gone afterwards.
    inst.RemoveAndDestroy();
    return true;
}

void MoveDebugRecords(const McInst& from, const McInst& to) {
    Tracker(from).CopyRecords(static_cast<int32_t>(from.Id()), static_cast<int32_t>(to.Id()), true);
}

// Surplus sources are dropped from the back, so the indices of those just assigned do not shift.
// Two values given to an instruction with three sources leave i at 2, and source 2 is removed.
void RewriteInPlace(McInst& inst, McOp opcode, std::initializer_list<McValue> srcs) {
    inst.SetOpcode(opcode);
    uint32_t i = 0;
    for (const McValue& src : srcs) {
        inst.AssignSrc(i++, src);
    }
    while (inst.NumSrcs() > i) {
        inst.RemoveSrc(inst.NumSrcs() - 1);
    }
}

// Dispatches the instruction again by its present kind. The walk visits each instruction once, so
// one that needs another expansion after a rewrite has to come through here.
void Revisit(McExpandVisitor& visitor, McInst& inst) {
    inst.Accept(visitor);
}

// Acts on the vector instruction that the builder emitted last, so it must follow that emission
// directly.
void SetLastMode(McBuilder& b, DenormMode mode) {
    b.LastVop()->denormMode = mode;
}

void SetLastMode(McBuilder& b, int32_t planMode) {
    // A negative mode, as the plan tables use in some rows, leaves the instruction as it was
    // emitted.
    if (planMode >= 0) {
        SetLastMode(b, static_cast<DenormMode>(planMode));
    }
}

// The maximum of a value with itself is that value, so the copy holds it with its source modifiers
// applied. An 8-byte value takes the double form, any other size the single one.
McValue ApplyModifiers(McBuilder& b, const McValue& value, DenormMode mode) {
    const McValue copy = b.Emit(value.size == 8 ? McOp::VMaxF64 : McOp::VMaxF32, value, value);
    b.LastVop()->minMaxMode = value.size == 8 ? MinMaxMode::HalfOrDouble : MinMaxMode::Single;
    if (mode != DenormMode::Unset) {
        SetLastMode(b, mode);
    }
    return copy;
}

uint32_t FoldDivI32(int32_t n, int32_t c) {
    if (c == 0) {
        return n < 0 ? kIntMin : kIntMax;
    }
    // The quotient 2^31 has no signed 32-bit form and the C++ division would be undefined, so the
    // result saturates to the largest value.
    if (c == -1 && n == INT32_MIN) {
        return kIntMax;
    }
    return static_cast<uint32_t>(n / c);
}

uint32_t FoldModI32(int32_t n, int32_t c) {
    if (c == 0) {
        return n < 0 ? kIntMin : kIntMax;
    }
    // The remainder by -1 is 0 for every n. Returning early also avoids INT32_MIN % -1, which is
    // undefined in C++.
    if (c == -1) {
        return 0;
    }
    return static_cast<uint32_t>(n % c);
}

uint32_t CeilLog2(uint32_t n) {
    // Subtracting 1 first keeps exact powers in place: 8 gives 32 - clz(7) = 3, and 5 gives 32 -
    // clz(4) = 3. The test for n up to 1 keeps 0 from wrapping.
    return n <= 1 ? 0 : 32 - static_cast<uint32_t>(std::countl_zero(n - 1));
}

// Finds a multiplier and shift that replace division by a constant. The divisor must not be 0, as
// it is divided by here, and the precision must not exceed 32 + log2. For 3 at precision 32, low
// and high start at 5726623061 and 5726623062 with shift 2; one halving gives the multiplier
// 2863311531 with shift 1.
DivMultiplier ChooseDivMultiplier(uint32_t divisor, uint32_t precision) {
    constexpr uint32_t kBits = 32;
    constexpr uint64_t kTwoToBits = uint64_t{1} << kBits;
    const uint32_t log2 = CeilLog2(divisor);
    // 2^(32 + l) / d is 2^32 plus the quotient of the excess; with d above 2^(l - 1) nothing passes 64 bits.
    const uint64_t excess = kTwoToBits * ((uint64_t{1} << log2) - divisor);
    uint64_t low = kTwoToBits + excess / divisor;
    uint64_t high = kTwoToBits + (excess + (uint64_t{1} << (kBits + log2 - precision))) / divisor;
    uint32_t shift = log2;
    // Halving goes on only while the two bounds stay apart; once they meet, no usable multiplier
    // lies between them. The result can need 33 bits: for 7 at precision 32 the loop stops at once
    // with 4908534053 and shift 3, which is why the multiplier is 64 bits wide.
    while (low / 2 < high / 2 && shift > 0) {
        low /= 2;
        high /= 2;
        --shift;
    }
    return {.multiplier = high, .postShift = shift, .log2 = log2};
}

namespace {

using PlanTable = std::array<std::array<int32_t, 3>, 10>;

// By row: the modes of the three stages.
constexpr PlanTable kPlanA = {{{-1, -1, -1},
                               {8, 4, 1},
                               {4, 4, 2},
                               {8, 4, 3},
                               {4, 4, 4},
                               {-1, -1, -1},
                               {-1, -1, -1},
                               {-1, -1, -1},
                               {8, 4, 1},
                               {4, 4, 4}}};
// Rows 5 to 7 hold only -1 in all three tables; rowOf maps those modes to other rows, so they are
// not selected.
constexpr PlanTable kPlanB = {{{-1, -1, -1},
                               {1, 1, 1},
                               {4, 4, 2},
                               {8, 4, 3},
                               {4, 4, 4},
                               {-1, -1, -1},
                               {-1, -1, -1},
                               {-1, -1, -1},
                               {8, 8, 8},
                               {4, 4, 4}}};
constexpr PlanTable kPlanC = {{{-1, -1, -1},
                               {8, 5, 6},
                               {9, 5, 6},
                               {8, 5, 7},
                               {9, 5, 7},
                               {-1, -1, -1},
                               {-1, -1, -1},
                               {-1, -1, -1},
                               {8, 5, 5},
                               {9, 5, 5}}};

}  // namespace

// Picks the table by opcode and the row by the instruction's denormal mode. VDivIeeeF16 in mode 6
// uses row 1 of kPlanC, which gives 8, 5, 6; VDivF64 in mode 5 uses row 9 of kPlanA, which gives
// 4, 4, 4.
DivExpansionPlan GetDivExpansionPlan(const McInst& inst) {
    const McVopInst* vop = inst.AsVectorAlu();
    if (!vop) {
        return {};
    }
    const auto mode = static_cast<int32_t>(vop->denormMode);
    const auto rowOf = [&](int32_t for5, int32_t for6) {
        return mode == 5 ? for5 : mode == 6 ? for6 : mode == 7 ? 4 : mode;
    };
    const PlanTable* table = nullptr;
    int32_t row = -1;
    if (inst.Is(McOp::VDivF64, McOp::VDivIeeeF32)) {
        table = &kPlanA;
        row = rowOf(9, 2);
    } else if (inst.Is(McOp::VDivIeeeF16)) {
        table = &kPlanC;
        row = rowOf(9, 1);
    } else if (inst.Is(McOp::VDivRelaxedF32)) {
        table = &kPlanB;
        row = rowOf(1, 1);
    }
    // Other opcodes and modes outside the ten rows get the default plan; without this check the
    // index below could leave the table.
    if (!table || row < 0 || row > 9) {
        return {};
    }
    return {.modes = (*table)[static_cast<size_t>(row)], .row = row};
}

bool LegalizeResourceSrc(McExpandVisitor&, McInst& inst, int i, uint32_t size) {
    // A negative index means that there is no such source, so nothing changes.
    if (i < 0) {
        return false;
    }
    const auto index = static_cast<uint32_t>(i);
    McFunc& func = inst.Block()->Func();
    const bool looped = func.BuildWaterfallLoop(&inst, index);
    if (looped) {
        // It runs once for each value of the descriptor, so what it gives depends on the lanes that are active.
        inst.flags.Set(McFlag::CrossLane);
    }
    // Called in its own statement, because inside the return a loop already built would
    // short-circuit the || and skip the load.
    const bool loaded = func.LoadDescriptorFromAddress(&inst, index, size);
    return looped || loaded;
}

}  // namespace yub::sc

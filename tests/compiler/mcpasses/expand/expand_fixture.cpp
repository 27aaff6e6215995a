/*
 * Takes the instructions that a test has emitted down to machine code and runs them on the
 * simulated core. Build rewrites the one function in place: it expands it, makes its operands
 * legal, turns phis into copies, lowers the exec mask, and then gives out registers and assembles.
 * The steps that create virtual registers come before allocation, and merges are resolved after
 * it, when their parts have real register numbers. RunWith then executes the finished code as
 * often as a test likes, and RunLanes builds on it to spread many cases over the lanes of
 * successive waves.
 */
#include "tests/compiler/mcpasses/expand/expand_fixture.h"

#include <algorithm>
#include <map>
#include <set>

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/exec/exec_mask_lowering.h"
#include "compiler/mcpasses/expand/expand_visitor.h"
#include "compiler/mcpasses/float_mode.h"
#include "compiler/mcpasses/legalise/lowering_visitor.h"

namespace yub::test {
namespace {

// A literal is an immediate that has no inline code. An 8-byte value is judged as a whole, any
// other by its low dword.
bool IsLiteral(const McIsa& isa, const McValue& value) {
    return value.IsImmediate() &&
           (value.size == 8 ? !isa.IsInlineConstant64(value.bits) : !isa.IsInlineConstant(Low32(value.bits)));
}

// What the back end's legalisation would do for these programs: the carry-less add takes the form that writes a
// carry where it has no other, the vector ALU reads constants without an inline code and scalar values from vector
// registers, and a scalar instruction has one literal at most.
void LegaliseOperands(McFunc& func, const McIsa& isa) {
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            McBuilder b = McBuilder::Before(inst);
            if (inst->Is(VAddU32) && !isa.HasHwOpcode(VAddU32)) {
                inst->SetOpcode(VAddCoU32);
            }
            // Moves take a literal or a scalar directly, so they stay as they are. The lane reads
            // stay too, since the lane number of VReadlaneB32 has to remain scalar, and so do the
            // MadK forms, which carry a constant in their own encoding.
            if (inst->IsVectorAlu() && !inst->Is(VMovB32, VMovB64, VReadfirstlaneB32, VReadlaneB32) &&
                !inst->IsMadK()) {
                for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                    const McValue value = inst->Src(i);
                    // Only virtual scalars are copied; a source that is already a physical scalar
                    // register is left in place.
                    const bool scalar = value.Kind() == McOperandKind::VirtualScalar;
                    if (IsLiteral(isa, value) || scalar) {
                        // The copy takes the plain bits, and negate and abs go back on the
                        // rewritten source. Left on both they would apply twice, and dropped from
                        // both they would be lost.
                        const McValue moved =
                            b.MoveTo(McDst::Vector(value.size == 8 ? 8 : 4), value.WithoutModifiers());
                        McValue replacement = moved;
                        replacement.negate = value.negate;
                        replacement.abs = value.abs;
                        inst->AssignSrc(i, replacement);
                    }
                }
            } else if (inst->IsScalarAlu()) {
                uint32_t literals = 0;
                for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                    literals += IsLiteral(isa, inst->Src(i));
                }
                // One literal is allowed and stays. With two or more, each of them is moved to a
                // scalar register first.
                for (uint32_t i = 0; i < inst->NumSrcs() && literals > 1; ++i) {
                    if (IsLiteral(isa, inst->Src(i))) {
                        inst->AssignSrc(i, b.ScalarMove(inst->Src(i)));
                    }
                }
            }
        }
    }
}

// Phis become copies at the ends of their predecessors, into the register of the phi's result.
void EliminatePhis(McFunc& func) {
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (!inst->IsPhi()) {
                continue;
            }
            const McOperand* result = inst->GetDst();
            // Source i belongs to predecessor i, so its copy goes to the end of that block, ahead
            // of the instructions that leave it. The result's register is then written once in
            // each predecessor, which LiveIntervals can handle because it looks only at first and
            // last mentions.
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                McBuilder::BeforeExitOps(block->GetPred(i))
                    .MoveTo(McDst::Fixed(result->kind, result->number, result->size), inst->Src(i));
            }
            inst->RemoveAndDestroy();
        }
    }
}

// A buffer atomic gives its old value back in its data registers. The data is copied into registers of its own for
// the atomic to overwrite, and the result is read from them after it.
void ReturnAtomicValuesInData(McFunc& func) {
    constexpr uint32_t kDataSrc = 2;
    // The atomics are gathered first, so that the blocks are not being walked while copies and
    // merges are inserted into them.
    std::vector<McInst*> atomics;
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            // An atomic without a vector result needs no rewriting.
            if (McBufferInst::Covers(inst->Kind()) && inst->IsAtomic() && inst->NumDsts() > 0 && inst->GetDst(0) &&
                inst->GetDst(0)->IsVectorKind() && inst->NumSrcs() > kDataSrc) {
                atomics.push_back(inst);
            }
        }
    }
    for (McInst* atomic : atomics) {
        McOperand* result = atomic->GetDst(0);
        const McValue data = atomic->Src(kDataSrc);
        std::vector<McValue> dwords;
        // Rounded up to whole dwords: 8 bytes give two, and 2 bytes still give one.
        for (uint32_t d = 0; d < (data.size + 3u) / 4; ++d) {
            dwords.push_back(data.Dword(d));
        }
        McBuilder before = McBuilder::Before(atomic);
        const McValue copy = before.MergeTo(McDst::Vector(data.size), std::span(dwords));
        atomic->AssignSrc(kDataSrc, copy);
        // The atomic gets an unused register as its formal result, which releases the original
        // result operand. The merge below takes over that same operand, so the instructions that
        // read it need no change.
        atomic->SetDst(0, McOperandKind::VirtualVector, NewRegNumber(func.Compiler(), McOperandKind::VirtualVector),
                       result->size);
        // Only as many bytes as the result has are read back. The data of a compare-and-swap is
        // twice that size, since it holds the comparison value too, and the old value comes back
        // in its first half.
        McInst* read = McBuilder::After(atomic).EmitInst(McOp::Merge, {McDst::Vector(result->size)},
                                                         {copy.Slice(0, result->size)});
        read->SetDstOperand(0, result);
    }
}

// Positions are inclusive at both ends. `first` starts at the maximum and `last` at zero, so that
// the first mention sets both.
struct Interval {
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    uint32_t dwords = 1;
};

using RegisterKey = std::pair<McOperandKind, int32_t>;

// Each virtual register lives from its first to its last mention in layout order, and through the whole of a loop
// that it enters alive.
std::map<RegisterKey, Interval> LiveIntervals(McFunc& func) {
    std::map<RegisterKey, Interval> intervals;
    std::map<const McBlock*, std::pair<uint32_t, uint32_t>> spans;
    uint32_t position = 0;
    // A register may be mentioned through operands of different sizes, so the widest one decides
    // how many registers it needs.
    const auto note = [&](const McOperand* operand) {
        if (operand && operand->IsVirtual()) {
            Interval& interval = intervals[{operand->kind, operand->number}];
            interval.first = std::min(interval.first, position);
            interval.last = std::max(interval.last, position);
            interval.dwords = std::max(interval.dwords, operand->Dwords());
        }
    };
    for (McBlock* block : func.Blocks()) {
        // Positions count instructions from 1, and a span starts at the position of the
        // instruction before the block. If the first block has three instructions, its span is 0
        // to 3 and the next one starts at 3.
        spans[block].first = position;
        for (McInst* inst : block->Insts()) {
            ++position;
            for (const McOperand* dst : inst->Dsts()) {
                note(dst);
            }
            for (const McSrcEntry& src : inst->Srcs()) {
                note(src.operand);
            }
        }
        spans[block].second = position;
    }
    // An interval that has grown to the end of one loop may now reach into the span of another, so
    // the passes repeat until nothing changes. `last` only ever increases, and no further than the
    // end of a loop, so this ends.
    for (bool grown = true; grown;) {
        grown = false;
        for (McBlock* block : func.Blocks()) {
            if (!block->IsLoopHead()) {
                continue;
            }
            const uint32_t start = spans[block].first;
            const uint32_t end = spans[block->region->As<McLoopRegion>()->latch].second;
            for (auto& [key, interval] : intervals) {
                // A value that enters the loop is needed again in the next iteration. With a loop
                // from 10 to 30, a value written at 8 and last read at 15 must live until 30;
                // otherwise a value first written at 20 could take its register and spoil it for
                // the second iteration.
                if (interval.first <= start && interval.last > start && interval.last < end) {
                    interval.last = end;
                    grown = true;
                }
            }
        }
    }
    return intervals;
}

// Registers by a scan over the intervals; a register becomes free after the instruction that reads it last.
bool AllocateRegisters(McFunc& func) {
    std::map<RegisterKey, Interval> intervals = LiveIntervals(func);
    std::vector<std::pair<RegisterKey, Interval>> order(intervals.begin(), intervals.end());
    // Intervals that start together keep the order of the map, so allocation gives the same
    // registers each time.
    std::ranges::stable_sort(order, {}, [](const auto& entry) { return entry.second.first; });
    // Each entry holds the last position at which that register is in use. Zero means never used,
    // which works because positions start at 1. The scalar limit of 100 makes s99 the highest that
    // can be given out.
    std::vector<uint32_t> vectorBusy(McIsa::VgprCount(), 0), scalarBusy(100, 0);
    std::map<RegisterKey, int32_t> assigned;
    for (const auto& [key, interval] : order) {
        if (key.first == McOperandKind::VirtualM0) {
            // There is one m0: a value for it is written there right before the instruction that reads it.
            continue;
        }
        const bool vector = key.first == McOperandKind::VirtualVector;
        std::vector<uint32_t>& busy = vector ? vectorBusy : scalarBusy;
        // The search starts at 16, so a step of two puts scalar pairs on even numbers, and a step
        // of four puts groups of four or more on multiples of four. Vector registers have no such
        // rule and move by one.
        const uint32_t alignment = !vector && interval.dwords >= 2 ? std::min(interval.dwords, 4u) : 1;
        bool placed = false;
        for (uint32_t base = ExpandedProgram::kFixedRegisters; base + interval.dwords <= busy.size();
             base += alignment) {
            // The comparison is strict: a register last read at 12 is free for a value that starts
            // at 13, but not for one that starts at 12. A result therefore never shares a register
            // with a source of its own instruction, so an instruction that writes several dwords
            // cannot overwrite what it still has to read. EliminateMerges depends on this as well.
            if (std::all_of(busy.begin() + base, busy.begin() + base + interval.dwords,
                            [&](uint32_t until) { return until < interval.first; })) {
                std::fill_n(busy.begin() + base, interval.dwords, interval.last);
                assigned[key] = static_cast<int32_t>(base);
                placed = true;
                break;
            }
        }
        // The operands have not been rewritten yet at this point, so the function still shows its
        // virtual registers.
        if (!placed) {
            ADD_FAILURE() << "out of registers";
            return false;
        }
    }
    std::set<McOperand*> done;
    // Values for m0 are handled first because the scan gave them no entry, and `at` would throw
    // for them. An operand can be reached from its definition and from its readers, but must be
    // renumbered only once.
    const auto rewrite = [&](McOperand* operand) {
        if (operand && operand->Is(McOperandKind::VirtualM0)) {
            operand->kind = McOperandKind::M0;
            operand->number = 0;
        } else if (operand && operand->IsVirtual() && done.insert(operand).second) {
            // The lookup has to come before the kind changes, because the virtual kind is half of
            // the key.
            const int32_t number = assigned.at({operand->kind, operand->number});
            operand->kind =
                operand->kind == McOperandKind::VirtualVector ? McOperandKind::VectorReg : McOperandKind::ScalarReg;
            operand->number = number;
        }
    };
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (McOperand* dst : inst->Dsts()) {
                rewrite(dst);
            }
            for (const McSrcEntry& src : inst->Srcs()) {
                rewrite(src.operand);
            }
        }
    }
    return true;
}

// After allocation a merge is a copy of each part into its dword of the result.
void EliminateMerges(McFunc& func) {
    for (McBlock* block : func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            if (!inst->Is(Merge)) {
                continue;
            }
            const McOperand* result = inst->GetDst();
            McBuilder b = McBuilder::Before(inst);
            // Runs on across the parts: an 8-byte part fills dwords 0 and 1 of the result, and a
            // 4-byte part after it fills dword 2.
            uint32_t dword = 0;
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                const McValue part = inst->Src(i);
                for (uint32_t k = 0; k < (part.size + 3u) / 4; ++k, ++dword) {
                    // Copying one dword at a time is sound for allocated registers because the
                    // result overlaps none of the parts, so no copy destroys a part that is still
                    // to be read.
                    b.MoveTo(McDst::Fixed(result->kind, result->number + static_cast<int32_t>(dword), 4),
                             part.Dword(k));
                }
            }
            inst->RemoveAndDestroy();
        }
    }
}

}  // namespace

// The instruction is emitted without a result first, since the natural destination is worked out
// from the instruction itself.
McValue ExpandedProgram::Op(McOp opcode, std::initializer_list<McValue> srcs) {
    McInst* inst = b.EmitInst(opcode, {}, srcs);
    return b.Define(inst, 0, McBuilder::NaturalDst(*inst));
}

void ExpandedProgram::StoreVector(const McValue& value, int32_t reg) {
    if (value.size < 4) {
        // The low bits of the register, whatever the rest holds.
        b.EmitTo(Vgpr(reg), VMovB32, value.Slice(0, value.size, McExtension::Zero));
        return;
    }
    // An 8-byte value goes to `reg` and the register after it, low dword first.
    for (uint32_t k = 0; k < value.size / 4; ++k) {
        b.EmitTo(Vgpr(reg + static_cast<int32_t>(k)), VMovB32, value.Dword(k));
    }
}

void ExpandedProgram::StoreScalar(const McValue& value, int32_t reg) {
    for (uint32_t k = 0; k < value.size / 4; ++k) {
        b.EmitTo(Sgpr(reg + static_cast<int32_t>(k)), SMovB32, value.Dword(k));
    }
}

// To be called once, after the test has emitted everything, since it destroys the last instruction
// of the exit block and rewrites the function.
bool ExpandedProgram::Build() {
    // The exec-mask lowering ends the program itself.
    exit->LastInst()->RemoveAndDestroy();
    if (passes.early) {
        RunExpandVisitor(func, *McEarlyExpandVisitor::Create(compiler));
    }
    RunExpandVisitor(func, *McLateExpandVisitor::Create(compiler));
    // An empty string means that the verifier found nothing. A complaint fails the test but does
    // not stop the build, so Build can still return true after it.
    EXPECT_EQ(VerifyMc(func), "") << PrintMc(func);
    if (passes.legalise) {
        McLoweringVisitor::Create(compiler)->Run();
    } else {
        LegaliseOperands(func, isa);
    }
    // The copies must exist before allocation so that the intervals include them.
    EliminatePhis(func);
    LowerExecMask(func);
    if (passes.floatModes) {
        InsertFloatModeWrites(func);
    }
    // This creates virtual registers of its own, so it has to precede allocation.
    ReturnAtomicValuesInData(func);
    if (!AllocateRegisters(func)) {
        return false;
    }
    EliminateMerges(func);
    const bool assembled = AssembleWithEncoders();
    EXPECT_TRUE(assembled) << "operand error " << assembler.operandError << ", encoder error "
                           << static_cast<int>(assembler.encoder.Error()) << "\n"
                           << PrintMc(func);
    return assembled;
}

sim::WaveResult ExpandedProgram::RunWith(const sim::WaveStart& start) {
    using namespace sim::mode_field;
    // With the mode writes in place, the wave starts in the mode that the compile reports.
    const uint32_t floatMode = passes.floatModes ? compiler.GetLayout().floatMode : 0;
    // Each run uploads the code and sets up a core of its own, so one Build serves any number of
    // runs with different starts.
    const sim::ShaderProgram program{.codeAddress = memory.Upload(std::vector(Code().begin(), Code().end())),
                                     .mode = sim::ModeWord(floatMode, kClampNanToZero.Get(mode), kIeee.Get(mode))};
    return sim::ShaderCore(isa.Generation(), memory).RunWave(program, start);
}

std::vector<std::vector<uint32_t>> ExpandedProgram::RunLanes(const std::vector<std::vector<uint32_t>>& cases,
                                                             int32_t result, uint32_t dwords, sim::LaneMask exec) {
    std::vector<std::vector<uint32_t>> results;
    for (size_t first = 0; first < cases.size(); first += sim::kWaveLanes) {
        sim::WaveStart start;
        start.exec = exec;
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            // Lanes past the end of the list repeat the last case, and the loop below leaves them
            // out of the results. An empty list never gets here, so size() - 1 cannot wrap.
            const std::vector<uint32_t>& inputs = cases[std::min(first + lane, cases.size() - 1)];
            for (uint32_t d = 0; d < inputs.size(); ++d) {
                start.vgprs[d][lane] = inputs[d];
            }
        }
        const sim::WaveResult run = RunWith(start);
        // Results keep the order of the cases. Lanes outside `exec` get an entry too, with
        // whatever their registers hold at the end, so result i always belongs to case i.
        for (uint32_t lane = 0; lane < sim::kWaveLanes && first + lane < cases.size(); ++lane) {
            std::vector<uint32_t>& out = results.emplace_back();
            for (uint32_t d = 0; d < dwords; ++d) {
                out.push_back(run.vgprs[static_cast<uint32_t>(result) + d][lane]);
            }
        }
    }
    return results;
}

}  // namespace yub::test

// The register numbers of one colouring attempt. Fixed destinations (the registers that translation and scheduling
// chose) get the dense numbers 0, 1, ... class after class, each register one number; the temporaries get the
// numbers above them, one per register name of the IR, so that every write of a name (the partial writes of a tied
// chain, a phi and the copies into it) shares one number. The per-number tables say each number's class and, for a
// fixed one, its register.

#include <algorithm>
#include <numeric>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/core/compiler.h"
#include "compiler/core/status.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

// Asked for every source of every instruction on each allocation attempt: the kinds that no class holds are turned
// away before the fuller tests.
bool HasAllocatableDst(const ScInst& inst) {
    const OperandKind kind = inst.DstKind();
    if (kind != OperandKind::Temp && kind != OperandKind::ClauseTemp) {
        return false;
    }
    if (!inst.WritesPlainRegister()) {
        return false;
    }
    // Only a fixed register's class depends on where its number lies (ScCfg::DstRegClass).
    return kind == OperandKind::ClauseTemp || !inst.HasFlag(InstFlag::FixedRegister) ||
           inst.Cfg()->DstRegClass(inst) >= 0;
}

std::array<int32_t, 4> RegClassCountsOf(ScCompiler& compiler) {
    return static_cast<const VliwTarget&>(compiler.Target()).GetRegClassCounts();
}

std::array<int32_t, 4> RegClassFirstRegsOf(ScCompiler& compiler) {
    return static_cast<const VliwTarget&>(compiler.Target()).GetRegClassFirstRegs();
}

void ScCfg::EnsureRegNumberCapacity(int32_t number) {
    if (number < numberCapacity) {
        return;
    }
    const int32_t step = 10 * std::max(Target().TotalRegisterCount(), 1);
    int32_t capacity = numberCapacity;
    while (capacity <= number) {
        capacity += step;
    }
    const auto grow = [&](std::span<int32_t> old) {
        std::span<int32_t> table = arena.NewArray<int32_t>(static_cast<size_t>(capacity), -1);
        std::copy(old.begin(), old.end(), table.begin());
        return table;
    };
    numberReg = grow(numberReg);
    numberClass = grow(numberClass);
    if (!numberParent.empty()) {
        std::span<int32_t> parents = arena.NewArray<int32_t>(static_cast<size_t>(capacity), 0);
        std::iota(parents.begin(), parents.end(), 0);
        std::copy(numberParent.begin(), numberParent.end(), parents.begin());
        numberParent = parents;
    }
    numberCapacity = capacity;
}

int32_t ScCfg::NewExtraRegNumber(RaGraph* graph) {
    const int32_t number = numberCount++;
    EnsureRegNumberCapacity(number);
    numberClass[static_cast<size_t>(number)] = 0;
    numberReg[static_cast<size_t>(number)] = -1;
    ++tempBase;
    if (graph) {
        ++graph->tempCount[0];
        graph->AddNode();
    }
    return number;
}

int32_t ScCfg::NewFixedRegNumber() {
    // The general registers are taken from the bottom up, so the next one lies right above those taken. Once they are
    // all taken it would lie in the next class, which no class-0 number may stand for.
    const int32_t reg = CountUsedRegsInClass0();
    if (reg >= classHi[0] || static_cast<size_t>(reg) >= freeRegs->BitCount() ||
        !freeRegs->TestBit(static_cast<size_t>(reg))) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    ReserveRegNumber(reg);
    // Numbered as the temporaries of the attempt are, so that the two kinds of new number never meet.
    const int32_t number = numberCount++;
    EnsureRegNumberCapacity(number);
    numberReg[static_cast<size_t>(number)] = reg;
    numberClass[static_cast<size_t>(number)] = 0;
    return number;
}

int32_t ScCfg::DstRegClass(const ScInst& inst) const {
    if (inst.DstKind() == OperandKind::ClauseTemp) {
        return 1;
    }
    if (inst.DstKind() != OperandKind::Temp) {
        return -1;
    }
    if (!inst.HasFlag(InstFlag::FixedRegister)) {
        return 0;
    }
    for (int c = 0; c < 4; ++c) {
        if (inst.DstNumber() >= classLo[static_cast<size_t>(c)] && inst.DstNumber() < classHi[static_cast<size_t>(c)]) {
            return c;
        }
    }
    return -1;
}

bool ScCfg::IsAllocationCandidate(const ScInst& inst) {
    return inst.IsLinked() && HasAllocatableDst(inst);
}

void ScCfg::InitRegNumbering() {
    const std::array<int32_t, 4> sizes = RegClassCountsOf(compiler);
    int32_t end = 0;
    for (size_t c = 0; c < 4; ++c) {
        classLo[c] = end;
        end += sizes[c];
        classHi[c] = end;
    }
    const int32_t used = CountUsedRegNumbers();
    usedAtInit = used;
    extraBase = used;
    const int32_t total = std::max(Target().TotalRegisterCount(), 1);
    numberCount = used;
    numberCapacity = (numberCount / total + 2) * total;
    numberReg = arena.NewArray<int32_t>(static_cast<size_t>(numberCapacity), -1);
    numberClass = arena.NewArray<int32_t>(static_cast<size_t>(numberCapacity), -1);
    fixedIndex = arena.NewArray<int32_t>(static_cast<size_t>(std::max(end, 1)), -1);
}

// The numbers of the IR name the registers of one attempt only: a later attempt starts again from the names, which
// the candidates keep in their instruction records.
void ScCfg::NumberAllocationCandidates(bool afterSpill) {
    fixedNumberCounts = {};
    tempNumberCounts = {};
    const int32_t total = Target().TotalRegisterCount();
    std::array<int32_t, 4> base{};
    std::array<int32_t, 4> nextIndex{};
    std::fill(fixedIndex.begin(), fixedIndex.end(), -1);
    // Fixed registers first, so that their numbers come before every temporary.
    for (ScBlock* block : Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (IsAllocationCandidate(*inst) && inst->HasFlag(InstFlag::FixedRegister)) {
                const int32_t reg = inst->DstNumber();
                if (reg < 0 || reg >= total) {
                    compiler.Abort(ScStatus::OutOfRegisters);
                }
                if (fixedIndex[static_cast<size_t>(reg)] < 0) {
                    const auto c = static_cast<size_t>(DstRegClass(*inst));
                    fixedIndex[static_cast<size_t>(reg)] = nextIndex[c]++;
                    ++fixedNumberCounts[c];
                }
            }
        }
    }
    for (size_t c = 1; c < 4; ++c) {
        base[c] = base[c - 1] + nextIndex[c - 1];
    }
    const int32_t fixedNumbers = base[3] + nextIndex[3];
    firstNumber = std::max(fixedNumbers, usedAtInit);
    numberCount = firstNumber;
    EnsureRegNumberCapacity(firstNumber);
    std::fill(numberReg.begin(), numberReg.end(), -1);
    std::fill(numberClass.begin(), numberClass.end(), -1);
    // One number for each temporary name, in the order of first sight.
    ArenaHashMap<int64_t, int32_t> names(compiler.GetPassArena());
    for (ScBlock* block : Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (!IsAllocationCandidate(*inst)) {
                continue;
            }
            const int32_t c = DstRegClass(*inst);
            int32_t number;
            if (inst->HasFlag(InstFlag::FixedRegister)) {
                const int32_t reg = inst->DstNumber();
                number = base[static_cast<size_t>(c)] + fixedIndex[static_cast<size_t>(reg)];
                numberReg[static_cast<size_t>(number)] = reg;
            } else {
                const int64_t name =
                    int64_t{static_cast<int32_t>(inst->DstKind())} << 32 | static_cast<uint32_t>(inst->DstNumber());
                if (const int32_t known = names.Find(name); known > 0) {
                    number = known - 1;
                } else {
                    number = numberCount++;
                    names.Set(name, number + 1);
                    ++tempNumberCounts[static_cast<size_t>(c)];
                    EnsureRegNumberCapacity(number);
                }
                numberReg[static_cast<size_t>(number)] = -1;
            }
            inst->SetOperandNumKind(0, number, inst->DstKind());
            numberClass[static_cast<size_t>(number)] = c;
        }
    }
    (void)afterSpill;
    tempBase = numberCount - firstNumber;
    allocationStage = 4;
}

}  // namespace yub::sc

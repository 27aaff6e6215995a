// The register allocation of the VLIW road, a build-colour-spill loop: each attempt numbers the candidates, takes
// the channel liveness, lets the target build the interference and coalesce, and colours. When colouring leaves
// numbers without a register, the target rewrites their reads with spill code, the moves taken out by coalescing go
// back into the code and the loop tries again, a bounded number of times. Each attempt has its own arena, so that a
// failed one costs one release. Afterwards every candidate's number names its register in ScCfg::numberReg.

#include <algorithm>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/core/status.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"

namespace yub::sc {
namespace {

constexpr int32_t kLargeShaderInsts = 70000;
constexpr int32_t kLargeShaderCoalescingRounds = 5;
constexpr size_t kSpillSlotCount = 8096;

int32_t CountLiveInsts(ScCfg& cfg) {
    int32_t count = 0;
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            count += inst->IsLinked();
        }
    }
    return count;
}

bool HasCandidates(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (ScCfg::IsAllocationCandidate(*inst)) {
                return true;
            }
        }
    }
    return false;
}

bool ReadsRegistersByIndex(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->HasDst() &&
                (inst->DstKind() == OperandKind::TempIndexed || inst->DstKind() == OperandKind::OutputIndexed)) {
                return true;
            }
        }
    }
    return false;
}

// The writes that the target merges into bursts name the numbers that must sit in consecutive registers.
void CollectRegisterGroups(TargetRoot& target, ScCompiler& compiler, ArenaVector<RaRegisterGroup*>& groups) {
    if (!compiler.AttemptRow().mergeOutputWrites) {
        return;
    }
    switch (compiler.Stage()) {
    case ShaderStage::Vertex:
    case ShaderStage::Geometry:
    case ShaderStage::Hull:
    case ShaderStage::Domain: target.MergeStageOutputs(groups); break;
    case ShaderStage::Pixel: target.MergeColorExports(groups); break;
    case ShaderStage::Compute: break;
    }
    target.MergeArrayWrites(groups);
    if (!compiler.AttemptRow().schedulerAssignsRegisters) {
        return;
    }
    // The scheduler fixed the values' registers without knowing of the bursts, so they seldom lie side by side:
    // the burst's moves stay, and copy the values into registers that the colouring places together.
    for (RaRegisterGroup* group : groups) {
        for (uint32_t k = 0; k < group->count; ++k) {
            group->defs[k]->SetFlag(InstFlag::KeepCopy);
        }
    }
}

// Whether coalescing left each burst's members in nodes of their own, which the colouring can place side by side:
// temporaries, no two members in one node and no node in two bursts.
bool GroupsStayApart(RaGraph& graph, const ScCfg& cfg, std::span<RaRegisterGroup* const> groups) {
    std::vector<uint32_t> roots;
    for (const RaRegisterGroup* group : groups) {
        for (uint32_t k = 0; k < group->count; ++k) {
            const uint32_t root = graph.Find(group->numbers[k], false);
            if (root < graph.FirstNumber() || cfg.numberReg[root] >= 0 || cfg.numberClass[root] != 0) {
                return false;
            }
            roots.push_back(root);
        }
    }
    std::sort(roots.begin(), roots.end());
    return std::adjacent_find(roots.begin(), roots.end()) == roots.end();
}

// The moves that coalescing took out go for good.
void RemoveMovesForGood(ArenaVector<ScInst*>& moves, ScCfg& cfg) {
    while (!moves.Empty()) {
        ScInst* move = moves.Back();
        moves.RemoveAt(moves.Size() - 1);
        move->SetFlag(InstFlag::Linked);
        move->Unlink(cfg.KeepsUseLists(), false);
    }
}

}  // namespace

BitVector* GroupStartsBefore(ScCfg& cfg, Arena& arena) {
    BitVector* marked = BitVector::Create(arena, cfg.compiler.ir.nextInstId);
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->IsLinked() && inst->HasFlag(InstFlag::GroupStart)) {
                marked->SetBit(inst->id);
            }
        }
    }
    return marked;
}

// A move that comes back takes back the group-start mark that coalescing passed on from it to the ALU group after it;
// that group keeps a mark that it had of its own.
void RestoreRemovedMoves(ArenaVector<ScInst*>& moves, const BitVector& startsBefore) {
    while (!moves.Empty()) {
        ScInst* move = moves.Back();
        moves.RemoveAt(moves.Size() - 1);
        move->SetFlag(InstFlag::Linked);
        if (!move->HasFlag(InstFlag::GroupStart)) {
            continue;
        }
        move->RenormalizeGroupStart();
        ScInst* after = move->GroupLast()->next;
        if (!after || after == move->block->tailMarker || !after->HasOpFlag(OpFlag::Alu) ||
            !after->GroupHasStartMark()) {
            continue;
        }
        bool ownMark = false;
        ForEachMember(after, [&](const ScInst* member) {
            ownMark = ownMark || (member->id < startsBefore.BitCount() && startsBefore.TestBit(member->id));
        });
        if (!ownMark) {
            after->ClearGroupStartMarks();
        }
    }
}

void TargetRoot::AllocateRegisters(ScCfg& cfg) {
    ScCompiler& compiler = cfg.compiler;
    cfg.coalescingRoundLimit = compiler.Limits().coalescingPasses;
    const bool large = CountLiveInsts(cfg) > kLargeShaderInsts;
    if (large) {
        cfg.coalescingRoundLimit = kLargeShaderCoalescingRounds;
    }
    const bool promoted = cfg.PromoteScratchArrays();
    ArenaVector<RaRegisterGroup*> groups(compiler.GetPassArena());
    CollectRegisterGroups(*this, compiler, groups);
    const bool relative = ReadsRegistersByIndex(cfg);
    // A target that loads the address register from a float, or not from an integer, keeps alive what relative
    // addressing reaches.
    if (!HasFlag(TargetFlag::FlexibleAddressing) || HasFlag(TargetFlag::FloatAddressing)) {
        cfg.PinRelativeIndexRegisters();
    }
    cfg.InitRegNumbering();
    if (!HasCandidates(cfg)) {
        return;
    }
    cfg.flags.Set(CfgFlag::RegistersAssigned);
    cfg.ComputeBlockWeights();
    cfg.MarkKeepInRegisterInsts();
    const ScCfg::BlockOrder order = cfg.BuildWeightOrder();
    ArenaVector<ScInst*> phiMoves(compiler.GetPassArena());
    ArenaVector<ScInst*> otherMoves(compiler.GetPassArena());
    BitSet* savedFreeRegs = cfg.freeRegs->Clone(cfg.arena);
    BitSet* savedSecondFreeRegs = cfg.secondFreeRegs->Clone(cfg.arena);
    int32_t noProgress = 0;
    int32_t previousSpills = 0;
    bool afterSpill = false;
    // The fixed numbers that may still turn into temporaries when a colouring fails with nothing to spill.
    int32_t budget = 0;
    while (true) {
        Arena arena(compiler);
        cfg.NumberAllocationCandidates(afterSpill);
        RaGraph& graph = *arena.New<RaGraph>(cfg, compiler, arena);
        cfg.raGraph = &graph;
        graph.fixedCount = cfg.fixedNumberCounts;
        graph.tempCount = cfg.tempNumberCounts;
        graph.classFirstReg = RegClassFirstRegsOf(compiler);
        graph.classRegCount = RegClassCountsOf(compiler);
        // Relative addressing reaches registers beyond the ones pinned; the interface's registers, which it indexes,
        // are then kept out of the colouring altogether.
        for (uint32_t r : *cfg.freeRegs) {
            if (!relative || cfg.secondFreeRegs->TestBit(r)) {
                graph.allowedRegs->SetBit(r);
            }
        }
        ComputeLiveness(graph, cfg, false);
        if (afterSpill) {
            graph.PinMarkedNodes();
        }
        const bool aggressive = noProgress > 2 && large;
        for (RaRegisterGroup* group : groups) {
            group->RenumberFromDefs();
        }
        const BitVector* startsBefore = GroupStartsBefore(cfg, arena);
        Coalesce(graph, cfg, afterSpill, phiMoves, otherMoves, order, aggressive);
        for (ScBlock* block : cfg.GetReverseDfsPreorder()) {
            block->channelLiveIn = nullptr;
            block->channelLiveOut = nullptr;
            block->channelDefs = nullptr;
        }
        if (!groups.Empty()) {
            if (!GroupsStayApart(graph, cfg, std::span(groups.Data(), groups.Size()))) {
                compiler.AttemptRow().mergeOutputWrites = false;
                compiler.Abort(ScStatus::OutOfRegisters);
            }
            graph.MergeMemberAdjacency(std::span(groups.Data(), groups.Size()));
            if (afterSpill) {
                graph.PinMarkedNodes();
            }
        }
        // Every attempt, and not only one with groups or after a spill: a value that must stay in its register
        // makes the cheapest of its neighbours give way, by these costs.
        graph.ComputeSpillCosts();
        afterSpill = graph.Colour(false);
        cfg.raGraph = nullptr;
        if (!afterSpill) {
            RemoveMovesForGood(phiMoves, cfg);
            RemoveMovesForGood(otherMoves, cfg);
            break;
        }
        if (!groups.Empty()) {
            // The bursts' registers side by side cost more than the values need: the retry writes them one by one.
            compiler.AttemptRow().mergeOutputWrites = false;
            compiler.Abort(ScStatus::OutOfRegisters);
        }
        if (promoted) {
            // The arrays take registers that the values now lack: the retry keeps them in memory.
            compiler.AttemptRow().promoteScratchArrays = false;
            compiler.Abort(ScStatus::OutOfRegisters);
        }
        if (!cfg.flags.Has(CfgFlag::HasSpillSlots)) {
            budget = graph.fixedCount[0];
            cfg.freeSpillSlots = BitSet::Create(cfg.arena, kSpillSlotCount);
            cfg.freeSpillSlots->SetAll();
            cfg.spillSlotOwners = cfg.arena.NewArray<std::array<ScInst*, 4>>(kSpillSlotCount, {});
            cfg.flags.Set(CfgFlag::HasSpillSlots);
        }
        const int32_t spills = graph.CountSpillMarks();
        noProgress += spills == previousSpills;
        previousSpills = spills;
        compiler.AttemptRow().maxSpills = std::max(compiler.AttemptRow().maxSpills, spills);
        if ((spills <= 0 && budget <= 0) || cfg.allocationAttempts >= compiler.Limits().failedColourings) {
            compiler.Abort(ScStatus::OutOfRegisters);
        }
        ++cfg.allocationAttempts;
        RestoreRemovedMoves(phiMoves, *startsBefore);
        RestoreRemovedMoves(otherMoves, *startsBefore);
        InsertSpillCode(cfg, graph);
        // The next attempt numbers the candidates afresh, so this graph need not grow.
        FormRuns(cfg, nullptr);
        cfg.freeRegs->Assign(*savedFreeRegs);
        cfg.secondFreeRegs->Assign(*savedSecondFreeRegs);
        cfg.RenumberFixedDsts(graph, spills > 0, budget);
        cfg.InitRegNumbering();
    }
    if (cfg.allocationAttempts > 0) {
        cfg.NumberSpillSlotsDensely();
    }
}

// Fixed destinations go back to their registers. When the fixed numbers take every register, or the colouring failed
// with nothing it could spill, the budget halves (to 0 at 8 or less) and the fixed numbers at or above it that an
// ordinary value may hold become temporaries, so that the next colouring can place or spill them.
void ScCfg::RenumberFixedDsts(RaGraph& graph, bool anySpilled, int32_t& budget) {
    bool reduce = false;
    if ((graph.fixedCount[0] == Target().RegisterCount() || !anySpilled) && budget > 0) {
        budget = budget <= 8 ? 0 : budget / 2;
        reduce = true;
    }
    for (ScBlock* block : Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (!inst->HasFlag(InstFlag::FixedRegister) || !IsAllocationCandidate(*inst)) {
                continue;
            }
            const int32_t number = inst->DstNumber();
            if (number < 0 || static_cast<size_t>(number) >= numberReg.size()) {
                continue;
            }
            const int32_t reg = numberReg[static_cast<size_t>(number)];
            const bool keepsRegister = inst->HasOpFlag(OpFlag::Literal, OpFlag::Input, OpFlag::SystemValue,
                                                       OpFlag::VertexInput, OpFlag::ResourceDeclaration);
            if (reduce && !keepsRegister && number >= budget && numberClass[static_cast<size_t>(number)] == 0 &&
                reg >= 0 && secondFreeRegs->TestBit(static_cast<size_t>(reg))) {
                inst->SetOperandNumKind(0, NewExtraRegNumber(&graph), inst->DstKind());
                inst->ClearFlag(InstFlag::FixedRegister);
            } else if (reg >= 0) {
                inst->SetOperandNumKind(0, reg, inst->DstKind());
            }
        }
    }
}

// The slot numbers index a table as large as the slot set: a number beyond it abandons the compile like any other
// allocation that does not fit. The spill array then holds as many elements as there are distinct slots.
void ScCfg::NumberSpillSlotsDensely() {
    std::span<int32_t> dense = arena.NewArray<int32_t>(kSpillSlotCount, -1);
    int32_t count = 0;
    for (ScInst* inst : entryBlock->Insts()) {
        if (!inst->IsLinked() || !inst->Is(IrOp::SpillSlot) || inst->DstKind() != OperandKind::ScratchSlot) {
            continue;
        }
        const int32_t slot = inst->DstNumber();
        if (slot < 0 || static_cast<size_t>(slot) >= kSpillSlotCount) {
            compiler.Abort(ScStatus::OutOfRegisters);
        }
        int32_t& index = dense[static_cast<size_t>(slot)];
        if (index < 0) {
            index = count++;
        }
        inst->SetOperandNumKind(0, index, OperandKind::ScratchSlot);
    }
    spillSlotCount = count;
    spillBaseSlots = count;
    spillSlotsUsed = count;
    spillSlotsNumbered = true;
}

namespace {

// The number whose entries hold the allocation of `number`.
int32_t AllocatedNumber(ScCfg& cfg, int32_t number) {
    if (cfg.compiler.AllocationMode() != kRepresentativeMode || number < 0 ||
        static_cast<size_t>(number) >= cfg.numberParent.size()) {
        return number;
    }
    return static_cast<int32_t>(RaGraph::FindCompress(static_cast<uint32_t>(number), cfg.numberParent));
}

int32_t EntryOf(std::span<const int32_t> table, int32_t number) {
    return number >= 0 && static_cast<size_t>(number) < table.size() ? table[static_cast<size_t>(number)] : -1;
}

}  // namespace

int32_t RaPhysReg(ScCfg& cfg, const ScInst& inst) {
    if (inst.DstKind() == OperandKind::Literal) {
        return inst.DstNumber();
    }
    if (inst.writeMask == kWriteNone) {
        return 0;
    }
    if (inst.DstKind() == OperandKind::FetchedVertex || !HasAllocatableDst(inst)) {
        return inst.DstNumber();
    }
    if (cfg.HasFlag(CfgFlag::RegistersAssigned)) {
        return EntryOf(cfg.numberReg, AllocatedNumber(cfg, inst.DstNumber()));
    }
    if (inst.HasFlag(InstFlag::FixedRegister) || cfg.compiler.AllocationMode() == kNumbersNameRegistersMode) {
        return inst.DstNumber();
    }
    return EntryOf(cfg.numberReg, inst.DstNumber());
}

int32_t RaAssignedRegOfValue(ScCfg& cfg, const ScInst& inst) {
    return EntryOf(cfg.numberClass, AllocatedNumber(cfg, inst.DstNumber()));
}

}  // namespace yub::sc

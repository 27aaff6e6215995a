// The spill walk on hand-made machine functions under a tight vector budget, checked by following every value
// through the registers and scratch slots that the walk chose.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "compiler/mc/stack_object.h"
#include "compiler/mcpasses/regalloc/exclusion_table.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/queries.h"
#include "compiler/mcpasses/regalloc/run_tracker.h"
#include "compiler/mcpasses/regalloc/spill/spill_services.h"
#include "compiler/mcpasses/regalloc/spill/spiller.h"
#include "tests/compiler/mcpasses/regalloc/regalloc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using Kind = McOperandKind;

// Sums of loads: each is used once more at the end, so far more values are live than there are registers.
std::vector<McValue> ManyValues(McBuilder& b, const McValue& address, int count) {
    // Each value is the address plus a constant of its own, from 100 upwards, so no two of them
    // are the same sum and each needs a register while it is live.
    std::vector<McValue> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(b.Emit(McOp::VAddU32, address, static_cast<int32_t>(i + 100)));
    }
    return values;
}

// Fixture for the walk and its helpers. A test adds code to the blocks of McProgram, calls Prepare
// to get an allocator set to the vector file, and then either runs the whole walk through Spill or
// builds a McRaSpiller and calls single steps. CheckPlacement replays the result and returns an
// empty string when each use it checks finds its value. Code has to be added before Prepare, since
// the liveness is computed there.
class SpillWalk : public testing::Test, protected McProgram {
protected:
    // The number of vector registers that Prepare leaves in the budget. The tests choose their
    // value counts against it: nine or more values live at once cannot all keep a register.
    static constexpr uint32_t kVectorLimit = 8;

    SpillWalk() {
        compiler.SetEnabledFlag(Option::RegisterSpilling);
        SetUpScratchTable(*this);
    }

    // The order matters: the unit has to be chosen and its state reset before the file's budget
    // and register map are set, and the liveness comes last because it reads both the unit and the
    // file from the allocator.
    McRegAllocator& Prepare() {
        McRegAllocator& ra = StartAllocation(allocator, func);
        ra.unit = ra.units[0];
        ResetUnitState(ra);
        ra.file = RegFile::Vector;
        // The limit is reached by reserving the rest of the file. With 256 physical registers, for
        // example, 248 would be reserved and 8 left.
        ra.budget.reserved.vector = ra.budget.physical.vector - kVectorLimit;
        ra.ResetRegisterMap(true, true);
        ComputeTestLiveness(ra);
        return ra;
    }

    // Live sets by unit, by a plain backward solution over the blocks; last uses and dead dwords from them.
    static void ComputeTestLiveness(McRegAllocator& ra) {
        // Liveness is kept per dword, not per value: a unit is the operand's number plus a dword
        // index. A 16-byte value numbered 20 covers units 20 to 23, and each of them can die or be
        // dead by itself.
        McRaUnitInfo& unit = *ra.unit;
        const RegFile file = ra.file;
        const uint32_t universe = unit.livenessCount[file];
        // The solution below only ever inserts into these sets, so they have to start empty and
        // with room for the whole universe.
        for (McBlock* block : unit.blocks[file]) {
            RaInfo(*block).ResetLiveSets(universe, false, ra.arena);
        }
        // Lists the units that one source reads, in dword order, so that index k in the list is
        // also the dword index for the dying mark. A one-dword source at byte offset 8 of value 20
        // gives unit 22. Sources of the other file and sources without a definition give an empty
        // list.
        auto unitsOf = [&](const McInst& inst, uint32_t src) {
            std::vector<uint32_t> units;
            if (FileOf(inst.SrcKind(src)) != file || !inst.SrcDef(src)) {
                return units;
            }
            for (uint32_t k = 0; k < SrcDwords(inst, src); ++k) {
                units.push_back(static_cast<uint32_t>(inst.GetSrcReg(src)) + inst.GetSrcByteOffset(src) / 4 + k);
            }
            return units;
        };
        // Repeats until a whole pass adds nothing. The sets grow monotonically and cannot exceed
        // the universe, so the loop ends even when the blocks form a cycle.
        for (bool changed = true; changed;) {
            changed = false;
            for (McBlock* block : unit.blocks[file]) {
                std::set<uint32_t> live;
                for (uint32_t i = 0; i < block->NumSuccs(); ++i) {
                    const McBlock* succ = block->GetSucc(i);
                    for (uint32_t v : *RaInfo(*succ).liveIn) {
                        live.insert(v);
                    }
                    // A phi reads its source on the edge from the matching predecessor. The source
                    // is therefore live out of that predecessor and is not counted as live into
                    // the phi's own block, which is why the walk over the instructions below
                    // passes over phi sources.
                    const int edge = succ->IndexOfPred(block);
                    for (const McInst* phi = succ->FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
                        for (uint32_t v : unitsOf(*phi, static_cast<uint32_t>(edge))) {
                            live.insert(v);
                        }
                    }
                }
                for (uint32_t v : live) {
                    // Numbers at or past the universe have no place in the block sets. They stay
                    // in the local set, so they still get their marks inside the block.
                    if (v < universe) {
                        changed |= RaInfo(*block).liveOut->Insert(v);
                    }
                }
                // Going backwards, the destinations leave the live set before the sources enter
                // it. The other way round, an instruction that reads and writes the same unit
                // would lose its own read.
                for (McInst* inst : block->InstsReversed()) {
                    McRaInstInfo& info = RaInfo(*inst);
                    for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                        const McOperand* dst = inst->GetDst(d);
                        if (!dst || FileOf(dst->kind) != file) {
                            continue;
                        }
                        for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                            // erase returns 0 when the unit was not in the live set, and then this
                            // dword of the result is marked dead. For a three-dword result of
                            // which only the middle one is live, dwords 0 and 2 get the mark.
                            if (!live.erase(static_cast<uint32_t>(dst->number) + k)) {
                                info.MarkDeadDstDword(d, k);
                            }
                        }
                    }
                    if (inst->IsPhi()) {
                        continue;
                    }
                    for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                        std::vector<uint32_t> units = unitsOf(*inst, i);
                        for (uint32_t k = 0; k < units.size(); ++k) {
                            // The insertion succeeds at the first read met from below, which is
                            // the last use in the block's order. When one instruction reads the
                            // same unit through two operands, the lower operand gets the mark and
                            // the other none, so the register is released once.
                            if (live.insert(units[k]).second) {
                                info.MarkDyingSrcDword(i, k);
                            }
                        }
                    }
                }
                for (uint32_t v : live) {
                    if (v < universe) {
                        changed |= RaInfo(*block).liveIn->Insert(v);
                    }
                }
            }
        }
    }

    // What a dword of a destination holds: the value it stands for, whatever copy or reload brought it.
    static uint32_t ValueOf(const McInst& def, uint32_t dst, uint32_t dword) {
        // A copy or reload has a number of its own, but its spill record names the unit it stands
        // for. A reload numbered 57 whose record says unit 12 counts as value 12, so it satisfies
        // a use that expects 12.
        if (const McRaSpillRecord* origin = RaInfo(def).spill) {
            return static_cast<uint32_t>(origin->unit) + dword;
        }
        return static_cast<uint32_t>(def.GetDst(dst)->number) + dword;
    }

    static int32_t RegisterOf(const McInst& def, uint32_t dst) {
        // A physical destination carries its register in the operand's number. For a virtual one
        // the number is only a name, and the register comes from the location that the walk stored
        // in the record.
        if (def.GetDstKind(dst) == Kind::VectorReg) {
            return def.GetDst(dst)->number;
        }
        return DecodeLocation(RaInfo(def).Location(dst)).reg;
    }

    // Walks the unit's blocks until the states at their entries settle, and reports the first use that does not find
    // its value where its definition was placed, and every register at or above the limit.
    std::string CheckPlacement(McRegAllocator& ra) {
        using State = std::map<int32_t, uint32_t>;
        std::map<const McBlock*, std::optional<State>> entries;
        std::string fault;
        const ArenaVector<McBlock*>& order = ra.unit->blocks.vector;
        // Round 0 gathers the exit states, because the exit of a loop's latch is not known when
        // its header is first visited. Missing values and wrong slots are reported from round 1
        // on, when each predecessor in the list has been seen. Eight rounds are a fixed bound for
        // these small graphs, not a test for convergence.
        for (int round = 0; round < 8; ++round) {
            // The list is read from its end to its start, opposite to the backward liveness
            // solution, so that predecessors tend to come before their successors.
            for (uint32_t b = order.Size(); b-- > 0;) {
                McBlock& block = *order[b];
                std::optional<State> state;
                for (const McBlock* pred : block.preds) {
                    // A predecessor that has not been visited yet has an empty optional and takes
                    // no part in the meet. Treating it as an empty state instead would wipe out
                    // all registers at a loop's header in the first round.
                    const std::optional<State>& exit = exits_[pred];
                    if (!exit) {
                        continue;
                    }
                    if (!state) {
                        state = exit;
                        continue;
                    }
                    // At a join a register is known only if all the predecessors seen agree on its
                    // value. If v3 holds value 12 at one exit and value 14 at the other, v3 drops
                    // out, and a later read of either value from v3 is a fault.
                    std::erase_if(*state, [&](const auto& entry) {
                        const auto found = exit->find(entry.first);
                        return found == exit->end() || found->second != entry.second;
                    });
                }
                State now = state.value_or(State{});
                std::map<int32_t, uint32_t> memory;  // By slot; scratch is not merged across blocks here.
                if (auto seen = memoryAtEntry_.find(&block); seen != memoryAtEntry_.end()) {
                    memory = seen->second;
                }
                for (const McInst* inst : block.Insts()) {
                    if (!inst->IsLive()) {
                        continue;
                    }
                    // A phi does not read registers at its own position. Its value is put into the
                    // state at the end of the predecessor, further down.
                    if (!inst->IsPhi()) {
                        for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                            const McInst* def = inst->SrcDef(i);
                            if (!IsVectorKind(inst->SrcKind(i)) || !def || !def->Info()) {
                                continue;
                            }
                            const uint32_t dst = SrcDefIndex(*inst, i);
                            const uint32_t first = inst->GetSrcByteOffset(i) / 4;
                            for (uint32_t k = 0; k < SrcDwords(*inst, i); ++k) {
                                // The register of the definition is that of its dword 0, so a
                                // slice adds its offset: a source that starts at byte 8 of a value
                                // placed in v4 is looked for in v6.
                                const int32_t reg = RegisterOf(*def, dst) + static_cast<int32_t>(first + k);
                                const auto found = now.find(reg);
                                if ((found == now.end() || found->second != ValueOf(*def, dst, first + k)) &&
                                    fault.empty() && round > 0) {
                                    fault = "instruction " + std::to_string(inst->Id()) + " misses its value in v" +
                                            std::to_string(reg);
                                }
                            }
                        }
                    }
                    // The record pointer is tested first, because instructions without a record
                    // can stand in the block and have no spill data to read.
                    const McRaSpillRecord* origin = inst->Info() ? RaInfo(*inst).spill : nullptr;
                    // Source 2 of the scratch store is the data. The slot takes the identity of
                    // the stored dword, so storing a reload of a value counts the same as storing
                    // the value itself.
                    if (inst->Is(McOp::BufferStoreDword) && origin) {
                        const McInst* data = inst->SrcDef(2);
                        memory[origin->slot] = ValueOf(*data, SrcDefIndex(*inst, 2), inst->GetSrcByteOffset(2) / 4);
                    }
                    // The slot must hold the very unit that the reload claims to bring back.
                    // Without this check a wrong slot would go unnoticed, since the reload's
                    // destination is entered under the claimed value further down.
                    if (inst->Is(McOp::BufferLoadDword) && origin && round > 0 && fault.empty()) {
                        const auto found = memory.find(origin->slot);
                        if (found == memory.end() || found->second != static_cast<uint32_t>(origin->unit)) {
                            fault = "a reload finds another value in slot " + std::to_string(origin->slot);
                        }
                    }
                    // An instruction without a record, or one whose destination takes no register,
                    // leaves the state alone.
                    if (!inst->Info() || RaInfo(*inst).Has(RaFlag::NoRegisterDst)) {
                        continue;
                    }
                    for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                        if (!IsVectorKind(inst->GetDstKind(d))) {
                            continue;
                        }
                        const int32_t reg = RegisterOf(*inst, d);
                        // Both ends are tested: a negative number means that no register was
                        // given, and one at or past the limit lies outside the budget of eight.
                        // This fault can be reported in round 0 already, as it does not depend on
                        // the state at the block's entry.
                        if (reg < 0 || reg >= static_cast<int32_t>(ra.budget.Limit(RegFile::Vector))) {
                            if (fault.empty()) {
                                fault = "instruction " + std::to_string(inst->Id()) + " has no register";
                            }
                            continue;
                        }
                        // The destinations are entered after all sources were looked up, so an
                        // instruction may write its result into the register of a source that dies
                        // there.
                        for (uint32_t k = 0; k < inst->GetDst(d)->Dwords(); ++k) {
                            now[reg + static_cast<int32_t>(k)] = ValueOf(*inst, d, k);
                        }
                    }
                }
                // The phi copies of an edge write the phis' registers.
                for (uint32_t s = 0; s < block.NumSuccs(); ++s) {
                    // The copies for the phis of a successor run at the end of this block, after
                    // its last instruction, so they are added to the exit state. What is entered
                    // is the phi's own value, which is what the reads of the phi expect to find.
                    for (const McInst* phi = block.GetSucc(s)->FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
                        if (phi->IsLive() && IsVectorKind(phi->GetDstKind()) && phi->Info()) {
                            for (uint32_t k = 0; k < phi->GetDst()->Dwords(); ++k) {
                                now[RegisterOf(*phi, 0) + static_cast<int32_t>(k)] = ValueOf(*phi, 0, k);
                            }
                        }
                    }
                    // Simply replaces what another predecessor left there, so a block starts with
                    // the slots of the predecessor visited last.
                    memoryAtEntry_[block.GetSucc(s)] = memory;
                }
                exits_[&block] = now;
            }
        }
        return fault;
    }

    // The sum of the values, added in the body one after the other.
    McValue Sum(const std::vector<McValue>& values) {
        // Needs at least two values, as the first two are read without a check. Ten values become
        // nine additions, and value i stays live until its own addition, so the pressure is
        // highest at the start of the chain.
        McValue sum = b.AddU32(values[0], values[1]);
        for (size_t i = 2; i < values.size(); ++i) {
            sum = b.AddU32(sum, values[i]);
        }
        return sum;
    }
    McValue Keep(const McValue& value) {
        // A read in the exit block keeps the value live through the blocks before it. The value is
        // returned unchanged, not the copy.
        McBuilder::AtEnd(exit).EmitInst(McOp::VMovB32, {McDst::Vector()}, {value});
        return value;
    }

    // Reserves what the walk reserves, and puts a one-dword value in each register from 0 up that is left; returns
    // how many were placed.
    static uint32_t FillRegisters(McRaSpiller& spiller, BitVector& busy, SparseBitSet& live) {
        // Reserving comes first, so that the loop steps around the temporaries and the registers
        // past the allocatable ones.
        spiller.ReserveRegisters(busy, true);
        uint32_t placed = 0;
        for (uint32_t v = 0, reg = 0; v < spiller.numbers && reg < spiller.allocatable; ++v) {
            while (reg < spiller.allocatable && busy.TestBit(reg)) {
                ++reg;
            }
            // Numbers without a definition and dwords of wider values are passed over while the
            // register stays the same, so the next suitable value gets it and no hole is left.
            if (reg == spiller.allocatable || !spiller.slots[v].def || spiller.DwordsOf(v) != 1) {
                continue;
            }
            // A placement is recorded in four places: the busy bit and the owner of the register,
            // and the live entry and the location of the value. They are set together because the
            // helpers under test go from a register to its value and back.
            busy.SetBit(reg);
            live.Insert(v);
            spiller.slots[v].location = {static_cast<int16_t>(reg), 0};
            spiller.owners[reg] = static_cast<int32_t>(v);
            ++placed;
        }
        return placed;
    }

    // The vector file's walk state with ten values in the entry, and its registers filled by FillRegisters.
    struct FullFile {
        // The references point to objects in the allocator's arena, so they are good for as long
        // as the fixture's allocator is and must not be used after it is replaced.
        McRaSpiller& spiller;
        BitVector& busy;
        SparseBitSet& live;
        uint32_t placed;
    };
    FullFile FillVectorFile() {
        // Ten sums, each kept to the exit, are more than the eight registers of the budget, so
        // FillRegisters runs out of registers before it runs out of values.
        McBuilder top = McBuilder::AtEnd(entry);
        for (const McValue& value : ManyValues(top, Input(), 10)) {
            Keep(value);
        }
        McRegAllocator& ra = Prepare();
        // Allocated in the arena and not on the stack, because the returned struct refers to it.
        auto& spiller = *ra.arena.New<McRaSpiller>(ra, RegFile::Vector);
        BitVector& busy = *BitVector::Create(ra.arena, spiller.registerCount);
        SparseBitSet& live = *SparseBitSet::Create(ra.arena, spiller.numbers);
        const uint32_t placed = FillRegisters(spiller, busy, live);
        return {spiller, busy, live, placed};
    }

    // entry -> body -> (left | right) -> join -> exit, with its dominator tree.
    struct Diamond {
        // The three blocks that MakeDiamond adds between the body and the exit, for tests that
        // need two paths to a join.
        McBlock* left;
        McBlock* right;
        McBlock* join;
    };
    Diamond MakeDiamond() {
        // The braces evaluate their calls from left to right, so the blocks are appended as left,
        // right and join, in the order of the struct's fields.
        Diamond d{func.AppendBlock(), func.AppendBlock(), func.AppendBlock()};
        // The fixture starts with a direct edge from body to exit. Left in place, it would be a
        // path around the join, and the join would no longer dominate the exit as is set below.
        body->RemoveEdge(exit);
        body->AddEdge(d.left);
        body->AddEdge(d.right);
        // The left edge goes in before the right one, which makes left predecessor 0 of the join
        // and so gives the order of a phi's sources.
        d.left->AddEdge(d.join);
        d.right->AddEdge(d.join);
        d.join->AddEdge(exit);
        // Neither arm dominates the join, since the other arm leads around it, so the body is the
        // immediate dominator of all three blocks. The tree is set by hand and has to be kept in
        // step with the edges above.
        for (McBlock* block : {d.left, d.right, d.join}) {
            block->region = main;
            block->SetDomParent(body);
        }
        exit->SetDomParent(d.join);
        return d;
    }

    ScStatus Spill(McRegAllocator& ra) {
        // Runs the walk guarded, so that a failure comes back as a status which the test can
        // compare with Ok.
        return compiler.RunGuarded([&] { InsertSpillCode(ra); });
    }

    // Filled by Prepare, or by a test directly, once there is a function to allocate. What the
    // tests create in its arena depends on it.
    std::optional<McRegAllocator> allocator;
    McValue wide_;
    // The states of CheckPlacement at the blocks' exits, kept over its rounds. An empty optional
    // means that the block has not been visited. They are not reset between calls, so one check
    // per test is what the fixture provides for.
    std::map<const McBlock*, std::optional<std::map<int32_t, uint32_t>>> exits_;
    std::map<const McBlock*, std::map<int32_t, uint32_t>> memoryAtEntry_;
};

TEST_F(SpillWalk, AStraightLineWithTooManyValuesKeepsEveryUseOnItsValue) {
    const McValue address = Input();
    McBuilder top = McBuilder::AtEnd(entry);
    // Twelve values are defined in the entry and first read in the body, so all twelve are live at
    // the same time at the body's start, four more than there are registers.
    std::vector<McValue> values = ManyValues(top, address, 12);
    Keep(Sum(values));
    McRegAllocator& ra = Prepare();
    ASSERT_EQ(Spill(ra), ScStatus::Ok);
    EXPECT_EQ(CheckPlacement(ra), "");
    uint32_t stores = 0;
    uint32_t loads = 0;
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            stores += inst->Is(McOp::BufferStoreDword);
            loads += inst->Is(McOp::BufferLoadDword);
        }
    }
    EXPECT_GT(stores, 0u);
    // Each value is stored because it is needed again, so there is at least one reload for each
    // store.
    EXPECT_GE(loads, stores);
    EXPECT_TRUE(ra.spillCodeWritten.vector);
    // A slot takes one dword and is written once here, so the size of the spill area equals the
    // number of stores.
    EXPECT_EQ(ra.unit->Signature().spills.slotDwords, stores);
    EXPECT_TRUE(ra.unit->spilled.vector);

    // In one block each reload reads the token of the store of its slot.
    BuildSpillSsa(ra);
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            if (inst->Is(McOp::BufferLoadDword)) {
                // Source 3 of a scratch load is its token, which BuildSpillSsa points at the
                // definition of the slot's contents. Comparing the slots as well catches a reload
                // tied to a store of some other slot.
                const McInst* store = inst->SrcDef(3);
                ASSERT_TRUE(store && store->Is(McOp::BufferStoreDword));
                EXPECT_EQ(RaInfo(*store).spill->slot, RaInfo(*inst).spill->slot);
            }
        }
    }
}

// A call takes the registers that its callee's signature gives: what lives across it leaves them before the call,
// and every later use reads a register that the callee leaves alone or a value reloaded after the call.
TEST_F(SpillWalk, ValuesLiveAcrossACallLeaveTheRegistersThatTheCalleeTakes) {
    // Taking four of the eight registers leaves at most four for the five values that live across
    // the call, so they cannot all stay, while some still can.
    constexpr uint32_t kTaken = 4;  // v0 to v3.
    const McValue address = Input();
    McBuilder top = McBuilder::AtEnd(entry);
    std::vector<McValue> values = ManyValues(top, address, 5);
    McFuncSignature* signature = func.NewSignature();
    // Makes the signature name the registers taken, here v0 to v3, for the walk to respect at the
    // call.
    signature->useGivenRegs = true;
    signature->givenRegs.vector.SetRange(0, kTaken);
    // The call is put in the body ahead of the sum, so each of the five values is defined before
    // it and read after it.
    McInst* call = b.EmitInst(McOp::Call, {});
    call->SetSrc1ObjectRef(signature);
    Keep(Sum(values));
    McRegAllocator& ra = Prepare();
    ASSERT_EQ(Spill(ra), ScStatus::Ok);
    EXPECT_EQ(CheckPlacement(ra), "");

    // Splits the function at the call. A source whose definition lies in this set was not reloaded
    // after the call, so its register has to be one that the callee leaves alone. The split relies
    // on the entry being listed before the body.
    std::set<const McInst*> beforeCall;
    bool passed = false;
    uint32_t usesAfter = 0;
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            // Set before it is tested, so the call itself belongs to the later part and its
            // sources are checked too.
            passed |= inst == call;
            if (!passed) {
                beforeCall.insert(inst);
                continue;
            }
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                const McInst* def = inst->SrcDef(i);
                // A definition after the call, such as a reload, may use v0 to v3 again and is
                // passed over.
                if (!IsVectorKind(inst->SrcKind(i)) || !def || !def->Info() || !beforeCall.contains(def)) {
                    continue;
                }
                ++usesAfter;
                const int32_t reg =
                    RegisterOf(*def, SrcDefIndex(*inst, i)) + static_cast<int32_t>(inst->GetSrcByteOffset(i) / 4);
                EXPECT_GE(reg, static_cast<int32_t>(kTaken)) << "instruction " << inst->Id();
            }
        }
    }
    // Some values stay in the registers that the callee leaves alone.
    EXPECT_GT(usesAfter, 0u);
}

TEST_F(SpillWalk, ValuesLiveAcrossBranchesMeetInTheirRegisters) {
    // entry -> body -> (left | right) -> join -> exit
    McBlock* left = func.AppendBlock();
    McBlock* right = func.AppendBlock();
    McBlock* join = func.AppendBlock();
    // The direct edge would let control reach the exit without the join, against the dominators
    // set below.
    body->RemoveEdge(exit);
    body->AddEdge(left);
    body->AddEdge(right);
    left->AddEdge(join);
    right->AddEdge(join);
    join->AddEdge(exit);
    for (McBlock* block : {left, right, join}) {
        block->region = main;
    }
    left->SetDomParent(body);
    right->SetDomParent(body);
    join->SetDomParent(body);
    exit->SetDomParent(join);

    const McValue address = Input();
    McBuilder top = McBuilder::AtEnd(entry);
    std::vector<McValue> values = ManyValues(top, address, 10);
    // The arms put different demands on the registers: left reads values 0 to 5, right reads 6 and
    // 7. As the join reads all ten again, all of them live through both arms, and the two exits
    // have to agree on where each one is before the join can read it.
    McBuilder inLeft = McBuilder::AtEnd(left);
    McValue l = inLeft.AddU32(values[0], values[1]);
    for (size_t i = 2; i < 6; ++i) {
        l = inLeft.AddU32(l, values[i]);
    }
    McBuilder inRight = McBuilder::AtEnd(right);
    McValue r = inRight.MulLoU32(values[6], values[7]);
    McBuilder atJoin = McBuilder::AtEnd(join);
    // The total starts with values 8 and 9, which neither arm reads, and then adds all ten, so
    // each value has a use at or after the join.
    McValue total = atJoin.AddU32(values[8], values[9]);
    for (const McValue& v : values) {
        total = atJoin.AddU32(total, v);
    }
    Keep(total);
    // The results of the arms are read within their own arm, so their additions are not dead and
    // do take registers there.
    inLeft.EmitInst(McOp::VMovB32, {McDst::Vector()}, {l});
    inRight.EmitInst(McOp::VMovB32, {McDst::Vector()}, {r});

    McRegAllocator& ra = Prepare();
    ASSERT_EQ(Spill(ra), ScStatus::Ok);
    EXPECT_EQ(CheckPlacement(ra), "");
}

TEST_F(SpillWalk, ALoopThatEvictsValuesReloadsThemAtItsLatch) {
    // entry -> body -> exit, with body looping to itself.
    body->AddEdge(body);
    const McValue address = Input();
    McBuilder top = McBuilder::AtEnd(entry);
    // Nine values against eight registers. All are read in the loop and again after it, so each is
    // live around the back edge, and what is evicted during an iteration must be back where the
    // next one expects it.
    std::vector<McValue> values = ManyValues(top, address, 9);
    // The sum has no reader. It is there for its reads of the nine values in each iteration.
    Sum(values);
    b.Branch(McOp::SCbranchScc1, body);
    for (const McValue& v : values) {
        Keep(v);
    }
    McRegAllocator& ra = Prepare();
    ASSERT_EQ(Spill(ra), ScStatus::Ok);
    EXPECT_EQ(CheckPlacement(ra), "");

    // The slots are written before the loop only, so the loop's reloads read those stores, and no phi is needed.
    BuildSpillSsa(ra);
    uint32_t loads = 0;
    for (const McInst* inst : body->Insts()) {
        // A scratch token needs a phi at the loop's header only if the slot is written inside the
        // loop. With the stores in the entry, the same contents come in over both edges.
        EXPECT_FALSE(inst->IsPhi());
        if (inst->Is(McOp::BufferLoadDword)) {
            const McInst* store = inst->SrcDef(3);
            ASSERT_TRUE(store && store->Is(McOp::BufferStoreDword));
            EXPECT_EQ(store->Block(), entry);
            EXPECT_EQ(RaInfo(*store).spill->slot, RaInfo(*inst).spill->slot);
            ++loads;
        }
    }
    // Without a reload in the body the checks in the loop above would have tested nothing.
    EXPECT_GT(loads, 0u);
}

// After the walk a scalar value that may not reach its uses is reloaded into its own register before its first use
// in each block but its definition's, and every use of that block reads the reload.
TEST_F(SpillWalk, AScalarIsReloadedOnceInEachOtherBlockThatReadsIt) {
    // The register given to the value by hand. Each reload has to come back to this one, since the
    // reads that follow expect it there.
    constexpr int16_t kHome = 6;
    McBuilder top = McBuilder::AtEnd(entry);
    const McValue value = top.EmitTo(McDst::Scalar(), McOp::SMovB32, 5);
    // This use stands in the block of the definition and keeps reading the original.
    McInst* inEntry = top.EmitInst(McOp::SMovB32, {McDst::Scalar()}, {value});
    McInst* inBody[] = {b.EmitInst(McOp::SMovB32, {McDst::Scalar()}, {value}),
                        b.EmitInst(McOp::SMovB32, {McDst::Scalar()}, {value})};
    McInst* inExit = McBuilder::AtEnd(exit).EmitInst(McOp::SMovB32, {McDst::Scalar()}, {value});
    McRegAllocator& ra = Prepare();
    McRaSpiller scalars(ra, RegFile::Scalar);
    // Set after the spiller is built, because building the context of a file clears the locations
    // of the definitions in it.
    RaInfo(*value.Def()).SetLocation(0, EncodeLocation({kHome, 0}));
    BitVector& spillSet = *BitVector::Create(ra.arena, scalars.numbers);
    // Names the values to repair by their numbers. Here it holds the one value whose register may
    // not last to its uses.
    spillSet.SetBit(static_cast<uint32_t>(value.operand->number));
    ASSERT_EQ(compiler.RunGuarded([&] { scalars.RepairReloadedValues(spillSet); }), ScStatus::Ok);

    EXPECT_EQ(inEntry->GetSrc(0), value.operand);
    // Checks that a use reads something other than the original definition and that this stands in
    // the block of the use, then returns it for the comparisons below.
    const auto reloadOf = [&](const McInst* use) -> const McInst* {
        const McInst* reload = use->SrcDef(0);
        EXPECT_TRUE(reload && reload != value.Def() && reload->Block() == use->Block()) << PrintMc(func);
        return reload;
    };
    const McInst* bodyReload = reloadOf(inBody[0]);
    const McInst* exitReload = reloadOf(inExit);
    ASSERT_TRUE(bodyReload && exitReload);
    // The second read in the body shares the reload of the first, while the exit has one of its
    // own.
    EXPECT_EQ(reloadOf(inBody[1]), bodyReload);
    EXPECT_NE(exitReload, bodyReload);
    for (const McInst* reload : {bodyReload, exitReload}) {
        EXPECT_EQ(DecodeLocation(RaInfo(*reload).Location(0)).reg, kHome) << PrintMc(func);
    }
    bool reloadFirst = false;
    // Walks from the top of the body up to the first use. Meeting the reload on the way shows that
    // it comes before the use and not merely in the same block.
    for (const McInst* inst = body->FirstInst(); inst && inst != inBody[0]; inst = inst->Next()) {
        reloadFirst |= inst == bodyReload;
    }
    EXPECT_TRUE(reloadFirst) << PrintMc(func);
}

// A vector value reloaded in one arm of a branch and still in its register in the other meets itself in a phi at the
// join, which the uses from the join on read; the other arm keeps reading the value itself.
TEST_F(SpillWalk, AVectorReloadedInOneArmMeetsItselfInAPhiAtTheJoin) {
    const auto [left, right, join] = MakeDiamond();
    constexpr int16_t kReloadRegister = 3;
    const McValue value = McBuilder::AtEnd(entry).EmitTo(McDst::Vector(), McOp::VMovB32, 5);
    // Adds a read of the value at the end of a block. With one in each arm, the join and the exit,
    // the effect of the reload can be seen on both sides of the join.
    const auto use = [&](McBlock* block) {
        return McBuilder::AtEnd(block).EmitInst(McOp::VMovB32, {McDst::Vector()}, {value});
    };
    McInst* inLeft = use(left);
    McInst* inRight = use(right);
    McInst* inJoin = use(join);
    McInst* inExit = use(exit);
    McRegAllocator& ra = Prepare();
    McRaSpiller spiller(ra, RegFile::Vector);
    // The value sits in v0 and the reload is asked for in v3, so the two inputs of the phi have
    // different registers and the phi's own location shows which one it followed. It is set after
    // the spiller is built, which clears locations.
    RaInfo(*value.Def()).SetLocation(0, EncodeLocation({0, 0}));
    BitVector& busy = *BitVector::Create(ra.arena, spiller.registerCount);
    SparseBitSet& live = *SparseBitSet::Create(ra.arena, spiller.numbers);
    BitVector& spillSet = *BitVector::Create(ra.arena, spiller.numbers);
    spillSet.SetBit(static_cast<uint32_t>(value.operand->number));
    McInst* reload = nullptr;
    ASSERT_EQ(compiler.RunGuarded([&] {
        // As the walk leaves it: the left arm reads its own reload.
        reload = spiller.ReloadValue(*value.Def(), 0, inLeft, nullptr, live, busy, kReloadRegister, false);
        // The reload and this change of the reader come before the repair, which then finds two
        // definitions of one value, the original and the reload, and has to bring them together
        // where their paths meet.
        inLeft->ReplaceSrcKeepSlice(0, reload->GetDst());
        spiller.RepairReloadedValues(spillSet);
    }),
              ScStatus::Ok);

    ASSERT_TRUE(reload);
    const McInst* phi = join->FirstInst();
    ASSERT_TRUE(phi && phi->IsPhi()) << PrintMc(func);
    // The checks of the phi's sources go by position, so they need left to be predecessor 0, which
    // MakeDiamond arranges by the order of its edges.
    ASSERT_EQ(join->GetPred(0), left);
    EXPECT_EQ(phi->GetSrc(0), reload->GetDst()) << PrintMc(func);
    EXPECT_EQ(phi->GetSrc(1), value.operand) << PrintMc(func);
    EXPECT_EQ(inJoin->GetSrc(0), phi->GetDst()) << PrintMc(func);
    EXPECT_EQ(inExit->GetSrc(0), phi->GetDst()) << PrintMc(func);
    EXPECT_EQ(inRight->GetSrc(0), value.operand) << PrintMc(func);
    EXPECT_EQ(inLeft->GetSrc(0), reload->GetDst()) << PrintMc(func);
    EXPECT_EQ(DecodeLocation(RaInfo(*phi).Location(0)).reg, kReloadRegister) << "the register of its first input";
    // The exit is dominated by the join and can read the join's phi, so no further one may appear
    // there, and none is needed ahead of the join.
    for (const McBlock* block : {entry, body, left, right, exit}) {
        for (const McInst* inst : block->Insts()) {
            EXPECT_FALSE(inst->IsPhi()) << "a phi outside the join\n" << PrintMc(func);
        }
    }
}

// The join is on the frontier of a reload in the left arm and dominated by the definition, but where nothing from the
// join on reads the value, the phi made there is taken out again.
TEST_F(SpillWalk, APhiThatNothingReadsIsTakenOutAgain) {
    const auto [left, right, join] = MakeDiamond();
    const McValue value = McBuilder::AtEnd(entry).EmitTo(McDst::Vector(), McOp::VMovB32, 6);
    // The arms hold the value's only readers, so it is dead from the join on. That is the
    // difference from the test before, where join and exit read it too.
    McInst* inLeft = McBuilder::AtEnd(left).EmitInst(McOp::VMovB32, {McDst::Vector()}, {value});
    McInst* inRight = McBuilder::AtEnd(right).EmitInst(McOp::VMovB32, {McDst::Vector()}, {value});
    McRegAllocator& ra = Prepare();
    McRaSpiller spiller(ra, RegFile::Vector);
    RaInfo(*value.Def()).SetLocation(0, EncodeLocation({0, 0}));
    BitVector& busy = *BitVector::Create(ra.arena, spiller.registerCount);
    SparseBitSet& live = *SparseBitSet::Create(ra.arena, spiller.numbers);
    BitVector& spillSet = *BitVector::Create(ra.arena, spiller.numbers);
    spillSet.SetBit(static_cast<uint32_t>(value.operand->number));
    McInst* reload = nullptr;
    ASSERT_EQ(compiler.RunGuarded([&] {
        // The same reload into v3 as in the test before, which again gives the value a second
        // definition in the left arm.
        reload = spiller.ReloadValue(*value.Def(), 0, inLeft, nullptr, live, busy, 3, false);
        inLeft->ReplaceSrcKeepSlice(0, reload->GetDst());
        spiller.RepairReloadedValues(spillSet);
    }),
              ScStatus::Ok);

    // Looks through the whole function, the join included, so a phi without readers that was left
    // behind would be found.
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            EXPECT_FALSE(inst->IsPhi()) << PrintMc(func);
        }
    }
    // Taking the phi out must not disturb the arms: left stays on its reload and right on the
    // original.
    EXPECT_EQ(inLeft->GetSrc(0), reload->GetDst());
    EXPECT_EQ(inRight->GetSrc(0), value.operand);
}

// A slot is one per unit: the same slot in a subroutine starts with the subroutine's own initial contents.
TEST_F(SpillWalk, EachUnitStartsItsSlotsWithItsOwnInitialContents) {
    McBlock* head = func.AppendBlock();
    McBlock* end = func.AppendBlock();
    head->AddEdge(end);
    // A routine is a unit of its own with its own head and end. The region of its blocks ties them
    // to it, and appending it to the function's list lets the pass find it.
    McRoutine* routine = func.GetArena().New<McRoutine>(head, end);
    head->region = end->region = routine;
    func.routines.PushBack(routine);
    // The allocator is built without Prepare: the loads and their spill records are made by hand,
    // and BuildSpillSsa is the one step under test.
    allocator.emplace(func);
    McRegAllocator& ra = *allocator;
    const McValue data = Input();
    const McValue token = McBuilder::AtEnd(entry).EmitTo(McDst::Fixed(Kind::ScratchToken, 7), McOp::InitOpnd);
    std::vector<McInst*> loads;
    for (McBlock* block : {body, end}) {
        McInst* load =
            McBuilder::AtEnd(block).EmitInst(McOp::BufferLoadDword, {McDst::Vector()}, {0, data, data, token});
        // The second number of the record is the slot, so both loads name slot 3, one in the main
        // unit and one in the routine.
        NewInstInfo(compiler, *load).spill = ra.arena.New<McRaSpillRecord>(McRaSpillRecord{1, 3});
        loads.push_back(load);
    }
    BuildSpillSsa(ra);
    // Both loads were made with the same token from the entry. Afterwards each must read an
    // initial definition at the start of its own unit, as a definition in the entry does not
    // belong to the routine.
    const McInst* mainStart = loads[0]->SrcDef(3);
    const McInst* routineStart = loads[1]->SrcDef(3);
    ASSERT_TRUE(mainStart && mainStart->Is(McOp::InitOpnd));
    ASSERT_TRUE(routineStart && routineStart->Is(McOp::InitOpnd));
    EXPECT_EQ(mainStart->Block(), entry);
    EXPECT_EQ(routineStart->Block(), head);
    // The new definition keeps the number of the token it stands in for, so it still names the
    // same scratch base.
    EXPECT_EQ(routineStart->GetDst()->number, 7);
}

// A load after a store of its slot in one block reads the store's new contents; the unit still gets its one initial
// definition, which only the store reads.
TEST_F(SpillWalk, ALoadAfterAStoreInItsBlockReadsTheStore) {
    allocator.emplace(func);
    McRegAllocator& ra = *allocator;
    const McValue data = Input();
    const McValue token = McBuilder::AtEnd(entry).EmitTo(McDst::Fixed(Kind::ScratchToken, 7), McOp::InitOpnd);
    // A store takes the token as a source and also gives it as a destination, because it changes
    // the contents. With the data as an additional operand, its token is source 4, where a load
    // has it as source 3.
    McInst* store = McBuilder::AtEnd(body).EmitInst(McOp::BufferStoreDword, {McDst::Fixed(Kind::ScratchToken, 7)},
                                                    {0, data, data, data, token});
    McInst* load = McBuilder::AtEnd(body).EmitInst(McOp::BufferLoadDword, {McDst::Vector()}, {0, data, data, token});
    // Both accesses get a record for slot 3. The record is what makes them spill code of the same
    // slot.
    for (McInst* access : {store, load}) {
        NewInstInfo(compiler, *access).spill = ra.arena.New<McRaSpillRecord>(McRaSpillRecord{1, 3});
    }
    BuildSpillSsa(ra);
    // The load was made with the token from the entry and has to be moved to the store, the latest
    // definition of the slot above it in the block.
    EXPECT_EQ(load->SrcDef(3), store);
    const McInst* initial = store->SrcDef(4);
    ASSERT_TRUE(initial && initial->Is(McOp::InitOpnd));
    EXPECT_EQ(initial->Block(), entry);
    // The unit's initial definition goes to the very front of the entry, ahead of the token's own
    // definition, so it comes before any access.
    EXPECT_EQ(entry->FirstInst(), initial);
    uint32_t initials = 0;
    for (const McBlock* block : func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            initials += inst->Is(McOp::InitOpnd) && inst->GetDst()->kind == Kind::ScratchToken;
            for (uint32_t j = 0; j < inst->NumSrcs(); ++j) {
                // After the renaming the load depends on the store, and the initial contents are
                // left with the store as their one reader.
                EXPECT_FALSE(inst != store && inst->SrcDef(j) == initial) << "read by " << inst->Id();
            }
        }
    }
    EXPECT_EQ(initials, 2u) << "the token's own and the unit's";
}

TEST_F(SpillWalk, StoresOnTwoPathsMeetInAPhiAndAnUnstoredSlotReadsItsInitialContents) {
    // Here the exit itself is the join of the two arms, so a phi for the slot has to appear in the
    // exit.
    McBlock* left = func.AppendBlock();
    McBlock* right = func.AppendBlock();
    body->RemoveEdge(exit);
    body->AddEdge(left);
    body->AddEdge(right);
    left->AddEdge(exit);
    right->AddEdge(exit);
    left->region = right->region = main;
    allocator.emplace(func);
    McRegAllocator& ra = *allocator;
    const McValue data = Input();
    const McValue token = McBuilder::AtEnd(entry).EmitTo(McDst::Fixed(Kind::ScratchToken, 7), McOp::InitOpnd);
    // Makes an access of the given slot by hand. The store has the token as a destination and one
    // more data operand than the load. All of them start on the same token, so the differences
    // afterwards come from the renaming.
    auto access = [&](McBlock* block, McOp opcode, int32_t slot) {
        McInst* inst = opcode == McOp::BufferStoreDword
                           ? McBuilder::AtEnd(block).EmitInst(opcode, {McDst::Fixed(Kind::ScratchToken, 7)},
                                                              {0, data, data, data, token})
                           : McBuilder::AtEnd(block).EmitInst(opcode, {McDst::Vector()}, {0, data, data, token});
        NewInstInfo(compiler, *inst).spill = ra.arena.New<McRaSpillRecord>(McRaSpillRecord{1, slot});
        return inst;
    };
    // Both arms write slot 3, so two different contents reach the exit. Slot 4 is read there but
    // never written, which leaves it with the contents it had at the start of the unit.
    McInst* fromLeft = access(left, McOp::BufferStoreDword, 3);
    McInst* fromRight = access(right, McOp::BufferStoreDword, 3);
    McInst* joined = access(exit, McOp::BufferLoadDword, 3);
    McInst* unstored = access(exit, McOp::BufferLoadDword, 4);
    BuildSpillSsa(ra);

    const McInst* phi = joined->SrcDef(3);
    ASSERT_TRUE(phi && phi->IsPhi());
    EXPECT_EQ(phi->Block(), exit);
    // The source is looked up through the predecessor's index, so the check holds whichever edge
    // was added first.
    EXPECT_EQ(phi->SrcDef(static_cast<uint32_t>(exit->IndexOfPred(left))), fromLeft);
    EXPECT_EQ(phi->SrcDef(static_cast<uint32_t>(exit->IndexOfPred(right))), fromRight);
    const McInst* initial = unstored->SrcDef(3);
    ASSERT_TRUE(initial && initial->Is(McOp::InitOpnd));
    EXPECT_EQ(initial->Block(), entry);
    EXPECT_EQ(initial->GetDst()->number, 7);
}

TEST_F(SpillWalk, RecomputableValuesAreClonedInsteadOfReloaded) {
    McBuilder top = McBuilder::AtEnd(entry);
    std::vector<McValue> values;
    // Ten constants of their own, 1000 to 1009, more than the eight registers can hold. Each can
    // be made again by one move, so nothing has to go through scratch.
    for (int i = 0; i < 10; ++i) {
        values.push_back(top.Move(i + 1000));
    }
    Keep(Sum(values));
    McRegAllocator& ra = Prepare();
    ASSERT_EQ(Spill(ra), ScStatus::Ok);
    EXPECT_EQ(CheckPlacement(ra), "");
    uint32_t clones = 0;
    // The original moves stand in the entry, so a move of an immediate that is found in the body
    // is a copy which the walk made.
    for (const McInst* inst : body->Insts()) {
        clones += inst->Is(McOp::VMovB32) && inst->SrcIsImm(0);
        EXPECT_FALSE(inst->Is(McOp::BufferLoadDword));
    }
    EXPECT_GT(clones, 0u);
}

// A copy computed again next to its use brings its recomputable sources along, right before it; without register
// sets nothing is placed, with them the sources take the copy's registers.
TEST_F(SpillWalk, ACopyComputedAgainBringsItsRecomputableSourcesAlong) {
    // A chain of two steps: the sum needs the base, which is itself a move of a constant. To
    // compute the sum again in a place where the base may have lost its register, the base has to
    // be computed again too.
    McInst* base = McBuilder::AtEnd(entry).Move(7).Def();
    McInst* sum = b.AddU32(base, 5).Def();
    McInst* use = b.Move(sum).Def();
    Keep(use);
    McRegAllocator& ra = Prepare();
    McRaSpiller spiller(ra, RegFile::Vector);
    // Has to run before a copy is asked for. It marks the definitions that can be computed again,
    // and both steps of the chain need the mark.
    spiller.MarkRematerialisable();
    ASSERT_TRUE(RaInfo(*sum).Has(RaFlag::Rematerialised));
    ASSERT_TRUE(RaInfo(*base).Has(RaFlag::Rematerialised));
    const auto value = static_cast<uint32_t>(sum->GetDst()->number);

    // With null register sets the copies are inserted but get no registers, and the original's
    // slot is left without a location.
    McInst* unplaced = spiller.MaterialiseCopy(*sum, *use, nullptr, nullptr, false);
    EXPECT_EQ(unplaced->Next(), use);
    // The order in the block is feeder, copy, use, with nothing between them. The feeder is a new
    // move and not the base, whose own register may be gone by then.
    const McInst* feeder = unplaced->SrcDef(0);
    ASSERT_TRUE(feeder && feeder != base && feeder->Is(McOp::VMovB32));
    EXPECT_EQ(feeder->Next(), unplaced);
    EXPECT_NE(unplaced->GetDst()->number, static_cast<int32_t>(value));
    EXPECT_EQ(RaInfo(*unplaced).Location(0), McRaInstInfo::kUnassigned);
    EXPECT_EQ(RaInfo(*feeder).Location(0), McRaInstInfo::kUnassigned);
    EXPECT_FALSE(spiller.slots[value].location.IsAssigned());
    // The copy has a new number, but its record points back to the original value, so that it can
    // be recognised as the same value.
    EXPECT_EQ(RaInfo(*unplaced).spill->unit, static_cast<int32_t>(value));
    EXPECT_FALSE(spiller.writer->HasHome(value)) << "a copy is no home that a reload could read";

    BitVector& busy = *BitVector::Create(ra.arena, spiller.registerCount);
    SparseBitSet& live = *SparseBitSet::Create(ra.arena, spiller.numbers);
    spiller.ReserveRegisters(busy, true);
    // With register 0 taken by hand, the lowest free one is 1, which is what the second copy gets.
    busy.SetBit(0);
    McInst* placed = spiller.MaterialiseCopy(*sum, *use, &live, &busy, false);
    EXPECT_EQ(RaInfo(*placed).Location(0), 1);
    // The feeder may have the same register as the copy: its value is read by the copy alone, and
    // the copy overwrites the register as it reads it.
    EXPECT_EQ(RaInfo(*placed->SrcDef(0)).Location(0), 1);
    // With the sets given, the original's slot now says where the value can be found, and the live
    // and busy sets are brought up to date with it.
    EXPECT_EQ(spiller.slots[value].location.reg, 1);
    EXPECT_TRUE(live.Contains(value) && busy.TestBit(1));
}

TEST_F(SpillWalk, TheSpillBaseIsSharedAndTheAreaMarkedOnce) {
    McRegAllocator& ra = Prepare();
    ShaderRegLayout& layout = compiler.GetLayout();
    // Both figures are taken before the first request, because that request is what adds the
    // region.
    const uint32_t regions = layout.scratchRegions.Size();
    const uint32_t scratchEnd = layout.ScratchEnd();
    const RaSpillBase first = GetSpillBase(ra);
    // The second request must return what the first one made: one definition, one number, and one
    // more region in the layout, not two.
    const RaSpillBase second = GetSpillBase(ra);
    EXPECT_EQ(first.definition, second.definition);
    EXPECT_EQ(first.number, second.number);
    EXPECT_EQ(layout.scratchRegions.Size(), regions + 1);
    // The spill area starts where scratch ended before, so it does not overlap the regions already
    // laid out.
    EXPECT_EQ(first.offset, scratchEnd);
    EXPECT_EQ(entry->FirstInst(), first.definition);
    EXPECT_EQ(first.definition->GetDstKind(), Kind::ScratchToken);

    McInst* wide = McBuilder::AtEnd(body).Merge({Input(), Input(), Input(), Input()}).Def();
    // The new name is the next free number, the old count. As the merged value has four dwords it
    // takes four numbers, and the count grows by 4 for the next value to start beyond them.
    const uint32_t count = ra.unit->valueCount.vector;
    RenameDstFresh(ra, *wide, 0, false);
    EXPECT_EQ(wide->GetDst()->number, static_cast<int32_t>(count));
    EXPECT_EQ(ra.unit->valueCount.vector, count + 4);
}

// With frames, a routine's spill area follows its locals, aligned ones with the slack of their alignment.
TEST_F(SpillWalk, EveryUnitDefinesTheSharedSpillBaseAndFramesStartPastTheirLocals) {
    McRegAllocator& ra = Prepare();
    // The main unit asks first, so the routine's base can be compared with it: the number is
    // shared, the definition is not.
    const RaSpillBase mainBase = GetSpillBase(ra);
    McBlock* head = func.AppendBlock();
    McRoutine* routine = func.GetArena().New<McRoutine>(head, func.AppendBlock());
    routine->signature = func.NewSignature();
    // The routine's locals. Their size and alignment are changed for each case below, and the
    // signature refers to this object, so the changes take effect without anything being rebuilt.
    McStackObject locals(ra.arena, 0);
    routine->signature->localArea = &locals;
    McRaUnitInfo routineUnit(ra.arena, *routine);
    // GetSpillBase works for the allocator's current unit, so it has to be pointed at the routine.
    // The unit is a local object, and the allocator must not be used once the test has left this
    // scope.
    ra.unit = &routineUnit;
    ra.hasStackFrames = true;
    struct Case {
        uint64_t size;
        uint32_t alignment;
        uint32_t offset;
    };
    // Offsets count dwords and sizes count bytes. Locals of 40 bytes give 40 / 4 = 10. An
    // alignment of 32 adds 4 dwords of slack, which gives 14. An empty area adds nothing, however
    // it is aligned.
    for (const Case& c : {Case{40, 4, 10}, Case{40, 32, 14}, Case{0, 32, 0}}) {
        locals.size = c.size;
        locals.alignment = c.alignment;
        const RaSpillBase base = GetSpillBase(ra);
        EXPECT_EQ(base.offset, c.offset) << c.size << " bytes aligned to " << c.alignment;
        EXPECT_EQ(base.number, mainBase.number);
        EXPECT_NE(base.definition, mainBase.definition);
        // The definition stands first in the routine's head, so it is ahead of any spill code in
        // the routine.
        EXPECT_EQ(head->FirstInst(), base.definition);
    }
}

// The walk's context of a file: a record per dword of every value the file defines, every destination of their
// definitions without a location yet, and the spill code of the file's kind.
TEST_F(SpillWalk, TheContextOfAFileRecordsItsDefinitionsAndChoosesItsSpillCode) {
    const McValue wide = Input(McDst::Vector(16));
    // One instruction that writes to both files, a vector sum and an 8-byte scalar carry, so the
    // context of either file must pick out its own destination.
    McInst* both = b.EmitInst(McOp::VAddCoU32, {McDst::Vector(), McDst::Scalar(8)}, {wide.Dword(0), wide.Dword(1)});
    Keep(wide);
    Keep(McValue(both->GetDst(0)));
    Keep(McValue(both->GetDst(1)));
    McRegAllocator& ra = Prepare();
    McRaInstInfo& info = RaInfo(*both);
    // The scalar file comes twice, because the kind of its spill code depends on a flag that the
    // end of the loop changes: the first scalar round spills to memory and the second to lanes.
    for (const RegFile file : {RegFile::Vector, RegFile::Scalar, RegFile::Scalar}) {
        // Locations left over from an earlier attempt. Building the context must clear both, also
        // that of the destination in the other file.
        info.SetLocation(0, 5);
        info.SetLocation(1, 6);
        McRaSpiller spiller(ra, file);
        EXPECT_EQ(info.Location(0), McRaInstInfo::kUnassigned);
        EXPECT_EQ(info.Location(1), McRaInstInfo::kUnassigned);
        // The vector result is destination 0 and the scalar carry destination 1. The slot has to
        // remember which one it describes, since both belong to the same instruction.
        const McOperand& dst = *both->GetDst(file == RegFile::Vector ? 0 : 1);
        const RaValueSlot& slot = spiller.slots[static_cast<uint32_t>(dst.number)];
        EXPECT_EQ(slot.def, both);
        EXPECT_EQ(slot.dst, file == RegFile::Vector ? 0u : 1u);
        EXPECT_EQ(slot.location.reg, -1);
        if (file == RegFile::Vector) {
            const auto first = static_cast<uint32_t>(wide.operand->number);
            // Each of the four dwords has a slot of its own, and all four lead back to the one
            // definition and its destination 0.
            for (uint32_t k = 0; k < 4; ++k) {
                EXPECT_EQ(spiller.slots[first + k].def, wide.operand->def);
                EXPECT_EQ(spiller.slots[first + k].dst, 0u);
            }
            EXPECT_TRUE(dynamic_cast<McRaScratchSpillWriter*>(spiller.writer));
        } else {
            EXPECT_EQ(dynamic_cast<McRaScalarMemorySpillWriter*>(spiller.writer) != nullptr, ra.spillsScalarsToMemory);
            EXPECT_EQ(dynamic_cast<McRaLaneSpillWriter*>(spiller.writer) != nullptr, !ra.spillsScalarsToMemory);
        }
        // True after the vector round, so the next round expects the memory writer; false after
        // that round, so the last one expects the lane writer.
        ra.spillsScalarsToMemory = file == RegFile::Vector;
    }
}

TEST_F(SpillWalk, APinnedValueIsNeverEvictedAndAlignmentHolds) {
    // Every allocatable register holds a one-dword value; the first is pinned.
    auto [spiller, busy, live, placed] = FillVectorFile();
    // One value is pinned and a pair has to be evicted, so more than two have to be placed for the
    // test to mean anything.
    ASSERT_GT(placed, 2u);
    // The value in v0 is chosen because v0 would otherwise be the first candidate.
    const auto pinned = static_cast<uint32_t>(spiller.owners[0]);
    spiller.Pin(McRaSpiller::InstructionPins, pinned);
    // With eviction not allowed and all registers taken there is no answer, and the result is -1.
    EXPECT_EQ(spiller.ChooseRegister(0, 1, 1, &live, &busy, false, true, true), -1);
    // An aligned pair could start at 0, 2 and so on. The pair at 0 holds the pinned value, so an
    // even register above 0 has to be chosen.
    const int32_t reg = spiller.ChooseRegister(0, 2, 2, &live, &busy, true, true, true);
    EXPECT_GT(reg, 0);
    EXPECT_EQ(reg % 2, 0);
    EXPECT_TRUE(live.Contains(pinned));
    EXPECT_EQ(spiller.slots[pinned].location.reg, 0);
}

// With every register taken, a value that can be computed again gives up its register first; a range that holds a
// reserved temporary is never taken, and without eviction nothing changes.
TEST_F(SpillWalk, EvictionTakesRecomputableValuesFirstAndNeverAReservedRegister) {
    auto [spiller, busy, live, placed] = FillVectorFile();
    // Two registers of the vector file are kept back for the spill code itself, one for spilling
    // and one for reloads of merge sources. They have no owner that could be evicted.
    const int32_t temps[] = {spiller.ReservedTemp(McRaInstInfo::kSpillTemp),
                             spiller.ReservedTemp(McRaInstInfo::kMergeReloadTemp)};
    ASSERT_EQ(placed + 2, spiller.allocatable) << "the two temporaries are reserved";
    const auto recomputable = static_cast<uint32_t>(spiller.owners[3]);
    // Marked by hand. The other values lack the mark, so this one is the cheapest to give up.
    RaInfo(*spiller.slots[recomputable].def).flags.Set(RaFlag::Rematerialised);

    const uint32_t taken = static_cast<uint32_t>(busy.Count());
    EXPECT_EQ(spiller.ChooseRegister(0, 1, 1, &live, &busy, false, true, true), -1);
    // A refused request must leave the state alone: the same number of busy registers, and the
    // value still live.
    EXPECT_EQ(static_cast<uint32_t>(busy.Count()), taken);
    EXPECT_TRUE(live.Contains(recomputable));

    // The value in v3 gives up its register although v0 to v2 come before it, because it can be
    // computed again without a store or a reload. It then leaves the live set and its location is
    // cleared.
    EXPECT_EQ(spiller.ChooseRegister(0, 1, 0, &live, &busy, true, true, false), 3);
    EXPECT_FALSE(live.Contains(recomputable));
    EXPECT_FALSE(spiller.slots[recomputable].location.IsAssigned());

    // Four aligned registers: the range at 0 holds a pinned value, and the one at 4 the temporaries.
    busy.SetBit(3);
    for (int32_t temp : temps) {
        ASSERT_TRUE(temp >= 4 && temp < 8) << temp;
    }
    // Of the two aligned ranges of four, v0 to v3 now holds a pinned value and v4 to v7 the
    // temporaries. One register that cannot be freed rules out its whole range, so the answer is
    // -1.
    spiller.slots[spiller.owners[1]].pins = 1;
    EXPECT_EQ(spiller.ChooseRegister(0, 4, 4, &live, &busy, true, true, true), -1);
    spiller.slots[spiller.owners[1]].pins = 0;
    // With the pin gone the range at 0 can be cleared, while the one at 4 still cannot.
    EXPECT_EQ(spiller.ChooseRegister(0, 4, 4, &live, &busy, true, true, false), 0);
    // The chosen range comes back free in the busy set. Taking it is left to the caller.
    EXPECT_FALSE(busy.AnyInRange(0, 4)) << "what held them is out";
}

// The helpers of the walk's state: temporaries reserved only where spill code needs them, releases that leave a
// tied value or a lane alone, tuples broken up before a read, the registers that a call spares, and how deep and how
// wide a recomputed value may reach.
TEST_F(SpillWalk, TheWalksStateHelpersKeepWhatTheyMust) {
    const McValue pair = b.Merge({Input(), Input()});
    const McValue lone = Input();
    // Reads the low half of the pair, while the high half is kept for the exit. The half that this
    // instruction does not read is the one that ReleaseBrokenTuples has to deal with below.
    McInst* reader = b.AddU32(pair.Lo(), lone).Def();
    Keep(pair.Hi());
    Keep(lone);
    // Three constants merged, then joined with a fourth into four dwords: a value whose sources
    // can all be computed again, with one source of an awkward width. Stored in the fixture for
    // the checks at the end of the test.
    wide_ = b.Merge({b.MergeTo(McDst::Scalar(12), {1, 2, 3}), b.EmitTo(McDst::Scalar(), McOp::SMovB32, 4)});
    Keep(b.EmitTo(McDst::Vector(), McOp::VMovB32, wide_.Dword(3)));
    McRegAllocator& ra = Prepare();
    McRaSpiller spiller(ra, RegFile::Vector);
    BitVector& busy = *BitVector::Create(ra.arena, spiller.registerCount);
    SparseBitSet& live = *SparseBitSet::Create(ra.arena, spiller.numbers);
    // Without temporaries, the registers past the allocatable ones are all that gets reserved.
    spiller.ReserveRegisters(busy, false);
    EXPECT_EQ(static_cast<uint32_t>(busy.Count()), spiller.registerCount - spiller.allocatable);
    McRaSpiller scalars(ra, RegFile::Scalar);
    BitVector& scalarBusy = *BitVector::Create(ra.arena, scalars.registerCount);
    scalars.ReserveRegisters(scalarBusy, true);
    EXPECT_EQ(static_cast<uint32_t>(scalarBusy.Count()), scalars.registerCount - scalars.allocatable)
        << "without scalar spills to memory, no scalar temporary";
    // Spilling scalars to memory under replay needs one scalar temporary, so the count goes up by
    // exactly 1. The set is cleared first, as ReserveRegisters adds to what is there.
    compiler.SetEnabledFlag(Option::SpillScalarsToMemory);
    compiler.SetEnabledFlag(Option::ReplayableMemoryAccess);
    scalarBusy.ClearAll();
    scalars.ReserveRegisters(scalarBusy, true);
    EXPECT_TRUE(scalarBusy.TestBit(static_cast<uint32_t>(scalars.ReservedTemp(McRaInstInfo::kSpillTemp))));
    EXPECT_EQ(static_cast<uint32_t>(scalarBusy.Count()), scalars.registerCount - scalars.allocatable + 1);

    // Puts a value in a register or a lane and updates the busy bit, the live set, the slot and
    // the owner together, as the helpers read all of them.
    const auto place = [&](uint32_t v, int16_t reg, uint16_t lane) {
        busy.SetBit(static_cast<uint32_t>(reg));
        live.Insert(v);
        spiller.slots[v].location = {reg, lane};
        spiller.owners[reg] = static_cast<int32_t>(v);
    };
    const auto first = static_cast<uint32_t>(pair.operand->number);
    const auto single = static_cast<uint32_t>(lone.operand->number);
    // The pair goes to v0 and v1 and the single value to v2.
    place(first, 0, 0);
    place(first + 1, 1, 0);
    place(single, 2, 0);

    // A tied value keeps its location; so does one in a lane.
    BitVector& tied = *BitVector::Create(ra.arena, spiller.numbers);
    tied.SetBit(single);
    // The flag tells when a register is let go: v2 before the instruction's destinations are
    // placed, v0 only after them.
    const RaRelease releases[] = {{2, false}, {0, true}};
    spiller.ReleasePending(releases, busy, tied, false);
    // The register is free, but the value is tied and its slot still says where it was, so
    // whatever is tied to it can find that register.
    EXPECT_FALSE(busy.TestBit(2));
    EXPECT_TRUE(spiller.slots[single].location.IsAssigned());
    EXPECT_TRUE(busy.TestBit(0)) << "released after the destinations";
    spiller.slots[first].location.lane = 1;
    // The second call, for the time after the destinations, releases v0. As the slot names a lane
    // by now, its location is left as it is.
    spiller.ReleasePending(releases, busy, tied, true);
    EXPECT_FALSE(busy.TestBit(0));
    EXPECT_EQ(spiller.slots[first].location.lane, 1);
    spiller.slots[first].location.lane = 0;
    // Both registers are marked busy again, to restore the placement for the next helper.
    busy.SetBit(0);
    busy.SetBit(2);

    // The half of the pair that the reader does not find in registers sends the other half out too.
    live.TestAndClear(first);
    // The first half has left the live set, so the pair must be put together again anyway. Its
    // other half is evicted and v1 becomes free for a whole new range.
    EXPECT_TRUE(spiller.ReleaseBrokenTuples(*reader, busy, live));
    EXPECT_FALSE(live.Contains(first + 1));
    EXPECT_FALSE(busy.TestBit(1));
    place(first + 1, 1, 0);
    // A pin outranks the breaking up of tuples: the half stays live, and the result says that
    // nothing was released.
    spiller.slots[first + 1].pins = 1;
    EXPECT_FALSE(spiller.ReleaseBrokenTuples(*reader, busy, live)) << "a pinned half stays";
    EXPECT_TRUE(live.Contains(first + 1));

    // A merge of constants is computed again with its sources, within the depth limit, when each source's alignment
    // divides its size and they fit the result.
    McInst& wide = *wide_.Def();
    EXPECT_TRUE(scalars.IsRematerialisable(wide, 0));
    // Starting one level below the limit leaves no room for the sources of the merge, which lie
    // one level deeper.
    EXPECT_FALSE(
        scalars.IsRematerialisable(wide, static_cast<uint32_t>(scalars.compiler.Limits().rematerialisationDepth) - 1))
        << "too deep";
    McRaDstConstraint& three = RaInfo(*wide.SrcDef(0)).Constraint();
    // An alignment of 2 does not divide a size of three dwords, so the three could not be lined up
    // within the four of the result. Alignment 0 asks for nothing, and the merge qualifies again.
    three.alignment = 2;
    EXPECT_FALSE(scalars.IsRematerialisable(wide, 0)) << "three dwords at an alignment of two";
    three.alignment = 0;
    EXPECT_TRUE(scalars.IsRematerialisable(wide, 0));
}

// Every value takes the lowest free aligned range that its conflicts allow, a value that may never leave its
// registers too; a range with one register taken is passed over.
TEST_F(SpillWalk, APinnedScalarTakesTheLowestFreeRangeLikeAnyOther) {
    Keep(Input(McDst::Scalar()));
    Keep(Input(McDst::Scalar(8)));
    McRegAllocator& ra = Prepare();
    McRaSpiller spiller(ra, RegFile::Scalar);
    BitVector& busy = *BitVector::Create(ra.arena, spiller.registerCount);
    SparseBitSet& live = *SparseBitSet::Create(ra.arena, spiller.numbers);
    spiller.ReserveRegisters(busy, true);
    // Tests whether both registers of a pair are free; the searches below move in steps of 2 to
    // stay aligned.
    const auto freePair = [&](uint32_t r) { return !busy.TestBit(r) && !busy.TestBit(r + 1); };
    // The expected register is worked out from the busy set and not written down as a number,
    // because the fixture's own scalars and reservations decide what is free.
    uint32_t low = 0;
    while (!freePair(low)) {
        low += 2;
    }
    const McInst* def = nullptr;
    uint32_t v = 0;
    // Looks for the first number that has a definition, because the Pinned flag is set on the
    // defining instruction.
    while (!(def = spiller.slots[v].def)) {
        ++v;
    }
    EXPECT_EQ(spiller.ChooseRegister(v, 2, 2, &live, &busy, true, false, false), static_cast<int32_t>(low));
    RaInfo(*def).flags.Set(RaFlag::Pinned);
    // The same answer as before shows two things: the flag does not change the choice, and the
    // first request did not take the range it returned.
    EXPECT_EQ(spiller.ChooseRegister(v, 2, 2, &live, &busy, true, false, false), static_cast<int32_t>(low));
    // One half of the lowest pair is now taken. Eviction is allowed in these requests, yet a fully
    // free pair further up is preferred.
    busy.SetBit(low + 1);
    uint32_t next = low + 2;
    while (!freePair(next)) {
        next += 2;
    }
    EXPECT_EQ(spiller.ChooseRegister(v, 2, 2, &live, &busy, true, false, false), static_cast<int32_t>(next))
        << "a range with one register taken is passed over";
    EXPECT_EQ(live.Count(), 0u) << "nothing was evicted";
}

TEST_F(SpillWalk, ARunOfLoadsKeepsItsAddressesUntilItEnds) {
    // Runs are tracked only with this option. It has to be on before the allocator is prepared and
    // the tracker built.
    compiler.SetEnabledFlag(Option::ReplayableMemoryAccess);
    const McValue address = Input();
    std::vector<McInst*> loads;
    // Three loads in a row from one address. The address dies at the third, as the precondition
    // below confirms, though replaying the run would need it for all three.
    for (int i = 0; i < 3; ++i) {
        loads.push_back(b.EmitInst(McOp::BufferLoadDword, {McDst::Vector()}, {address, 0}));
    }
    McInst* after = b.AddU32(loads[0], loads[1]).Def();
    Keep(b.AddU32(after, loads[2]));
    McRegAllocator& ra = Prepare();
    ASSERT_TRUE(RaInfo(*loads[2]).IsSrcDwordDying(0, 0));

    McRaRunTracker tracker(ra);
    tracker.Reset();
    McInst* end = nullptr;
    for (McInst* inst : body->Insts()) {
        // Notes each instruction in order. The result is the end note when this instruction closed
        // a run, and null otherwise; here the addition closes it.
        if (McInst* closed = tracker.NoteInstruction(*inst)) {
            end = closed;
        }
    }
    const auto* begin = loads[0]->Prev()->TryAs<McNoteInst>();
    ASSERT_TRUE(begin);
    EXPECT_EQ(begin->note, NoteKind::VectorClauseBegin);
    ASSERT_TRUE(end);
    // The end note stands between the last load and the first instruction that is not part of the
    // run.
    EXPECT_EQ(end->Next(), after);
    EXPECT_EQ(end->As<McNoteInst>()->note, NoteKind::VectorClauseEnd);
    // The last use of the address moves from the third load to the end note. Its register is thus
    // held until the run is over, and no load in the run can overwrite it.
    ASSERT_EQ(end->NumSrcs(), 1u);
    EXPECT_EQ(end->GetSrc(0), address.operand);
    EXPECT_TRUE(RaInfo(*end).IsSrcDwordDying(0, 0));
    EXPECT_FALSE(RaInfo(*loads[2]).IsSrcDwordDying(0, 0));

    // The scalar file's attempt leaves vector runs alone, and the notes go again before the next attempt.
    ra.file = RegFile::Scalar;
    McRaRunTracker scalars(ra);
    scalars.Reset();
    for (McInst* inst : body->Insts()) {
        // These are vector loads, which a tracker working for the scalar file does not count as a
        // run.
        EXPECT_EQ(scalars.NoteInstruction(*inst), nullptr);
    }
    ra.file = RegFile::Vector;
    // Returns whether it removed anything. The notes belong to one attempt and would otherwise
    // pile up with the next.
    EXPECT_TRUE(DropFileNotes(ra));
    EXPECT_FALSE(loads[0]->Prev() && loads[0]->Prev()->Is(McOp::Note));
}

// An atomic is a run of another kind: it closes the run of loads before it and opens its own, and its sources keep
// their last uses. Code put in front of an access of an open run ends the run there and gives the access its own last
// uses back.
TEST_F(SpillWalk, AnAtomicRunsOnItsOwnAndCodeBeforeAnAccessEndsTheRun) {
    compiler.SetEnabledFlag(Option::ReplayableMemoryAccess);
    const McValue address = Input();
    const McValue data = Input();
    McInst* load = b.EmitInst(McOp::BufferLoadDword, {McDst::Vector()}, {address, 0});
    // The atomic reads the same address as the load before it and is the last to do so. It also
    // reads the data, as source 2.
    McInst* atomic = b.EmitInst(McOp::BufferAtomicU32, {McDst::Vector()}, {address, 0, data});
    McInst* after = b.AddU32(load, atomic).Def();
    const McValue other = Input();
    McInst* first = b.EmitInst(McOp::BufferLoadDword, {McDst::Vector()}, {other, 0});
    McInst* last = b.EmitInst(McOp::BufferLoadDword, {McDst::Vector()}, {other, 4});
    Keep(b.AddU32(b.AddU32(after, first), last));
    McRegAllocator& ra = Prepare();
    ASSERT_TRUE(RaInfo(*atomic).IsSrcDwordDying(0, 0));
    ASSERT_TRUE(RaInfo(*last).IsSrcDwordDying(0, 0));

    McRaRunTracker tracker(ra);
    tracker.Reset();
    std::vector<const McInst*> ends;
    for (McInst* inst : body->Insts()) {
        // Stops ahead of the last load, so that the run opened by the load before it is still open
        // for CloseRunEarly below.
        if (inst == last) {
            break;
        }
        if (McInst* end = tracker.NoteInstruction(*inst)) {
            ends.push_back(end);
        }
    }
    const auto noteOf = [](const McInst* inst) {
        const auto* note = inst ? inst->TryAs<McNoteInst>() : nullptr;
        return note ? note->note : NoteKind::None;
    };
    // The atomic closed the run of the load, and the addition closed that of the atomic.
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0]->Next()->Next(), atomic) << "the loads' end, then the atomic's begin";
    EXPECT_EQ(noteOf(atomic->Prev()), NoteKind::VectorClauseBegin);
    // The load was not the last to read the address, so its run has no last use to pass on to the
    // end note.
    EXPECT_EQ(ends[0]->NumSrcs(), 0u) << "the address is read again by the atomic";
    EXPECT_EQ(ends[1]->Next(), after);
    // An atomic keeps the last uses of its own sources, so the end note of its run has nothing to
    // hold, and both marks on the atomic are still there.
    EXPECT_EQ(ends[1]->NumSrcs(), 0u);
    EXPECT_TRUE(RaInfo(*atomic).IsSrcDwordDying(0, 0));
    EXPECT_TRUE(RaInfo(*atomic).IsSrcDwordDying(2, 0));

    // Joining the open run takes the mark off this load and defers it to the end of the run.
    tracker.NoteInstruction(*last);
    EXPECT_FALSE(RaInfo(*last).IsSrcDwordDying(0, 0));
    // Ends the run in front of this load. The load is outside the run then, so its deferred last
    // use goes back to it and the end note gets no source.
    const McInst* early = tracker.CloseRunEarly(*last);
    ASSERT_TRUE(early);
    EXPECT_EQ(noteOf(early), NoteKind::VectorClauseEnd);
    EXPECT_EQ(early->Next(), last);
    EXPECT_EQ(early->NumSrcs(), 0u);
    EXPECT_TRUE(RaInfo(*last).IsSrcDwordDying(0, 0));
    // The access is noted again, and opens a run of its own.
    EXPECT_EQ(tracker.NoteInstruction(*last), nullptr);
    EXPECT_EQ(noteOf(last->Prev()), NoteKind::VectorClauseBegin);
    // The load has opened the run itself and no access comes before it, so there is nothing to end
    // and the result is null.
    EXPECT_EQ(tracker.CloseRunEarly(*last), nullptr) << "its run has only just begun";
}

// In the scalar file loads and stores are runs of two kinds: a store after loads ends their run and opens its own,
// and the block's end closes the last. The end notes read what the run read last. Without replay nothing is noted.
TEST_F(SpillWalk, ScalarLoadsAndStoresAreRunsOfTheirOwnAndNothingIsNotedWithoutReplay) {
    compiler.SetEnabledFlag(Option::ReplayableMemoryAccess);
    const McValue address = Input(McDst::Scalar(8));
    const McValue descriptor = Input(McDst::Scalar(16));
    const McValue data = Input(McDst::Scalar());
    // Two loads at offsets 0 and 4 from the same 8-byte address, then a store with a descriptor.
    // The kind of access changes at the store, which is where the first run has to end.
    McInst* first = b.EmitInst(McOp::SLoadDwordx, {McDst::Scalar()}, {address, 0u, 0u});
    McInst* second = b.EmitInst(McOp::SLoadDwordx, {McDst::Scalar()}, {address, 4u, 0u});
    McInst* store = b.EmitInst(McOp::SBufferStoreDwordx, {}, {descriptor, 0u, 0u, data});
    Keep(first);
    Keep(second);
    McRegAllocator& ra = Prepare();
    // Prepare computes the liveness of the vector file, so it has to be computed again for the
    // scalar one before the marks on these instructions exist.
    ra.file = RegFile::Scalar;
    ComputeTestLiveness(ra);
    ASSERT_TRUE(RaInfo(*second).IsSrcDwordDying(0, 1));
    ASSERT_TRUE(RaInfo(*store).IsSrcDwordDying(3, 0));

    const auto noteOf = [](const McInst* inst) {
        const auto* note = inst ? inst->TryAs<McNoteInst>() : nullptr;
        return note ? note->note : NoteKind::None;
    };
    McRaRunTracker tracker(ra);
    tracker.Reset();
    std::vector<McInst*> ends;
    for (McInst* inst : body->Insts()) {
        // Notes that the tracker has put in are not program instructions and are not handed back
        // to it.
        if (inst->Is(McOp::Note)) {
            continue;
        }
        if (McInst* end = tracker.NoteInstruction(*inst)) {
            ends.push_back(end);
        }
    }
    // The run of the store is still open at the end of the block, because nothing followed to end
    // it. A run does not go on into the next block, so it is closed here and its note becomes the
    // block's last instruction.
    McInst* last = tracker.CloseBlock(*body);
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_TRUE(last);
    EXPECT_EQ(noteOf(first->Prev()), NoteKind::ScalarClauseBegin);
    EXPECT_EQ(noteOf(second->Prev()), NoteKind::None) << "one run of loads";
    EXPECT_EQ(ends[0]->Next()->Next(), store) << "the loads' end, then the store's begin";
    EXPECT_EQ(noteOf(ends[0]), NoteKind::ScalarClauseEnd);
    EXPECT_EQ(noteOf(store->Prev()), NoteKind::ScalarClauseBegin);
    // The two dwords of the address end up as one source with two marks, not as two sources.
    ASSERT_EQ(ends[0]->NumSrcs(), 1u);
    EXPECT_EQ(ends[0]->GetSrc(0), address.operand);
    EXPECT_TRUE(RaInfo(*ends[0]).IsSrcDwordDying(0, 0));
    EXPECT_TRUE(RaInfo(*ends[0]).IsSrcDwordDying(0, 1));
    EXPECT_FALSE(RaInfo(*second).IsSrcDwordDying(0, 1));
    EXPECT_EQ(last, body->LastInst());
    EXPECT_EQ(noteOf(last), NoteKind::ScalarClauseEnd);
    // Unlike an atomic, a store passes the last uses of its sources on to the end note, which
    // keeps their registers until the run is over.
    EXPECT_EQ(last->NumSrcs(), 2u) << "the descriptor and the data";
    EXPECT_FALSE(RaInfo(*store).IsSrcDwordDying(3, 0));

    // The vector file's attempt drops none of the scalar notes; the scalar file's drops all of them.
    ra.file = RegFile::Vector;
    // The scalar notes are not the vector file's to drop, and the result says that nothing was
    // removed.
    EXPECT_FALSE(DropFileNotes(ra));
    ra.file = RegFile::Scalar;
    EXPECT_TRUE(DropFileNotes(ra));
    for (const McInst* inst : body->Insts()) {
        EXPECT_FALSE(inst->Is(McOp::Note));
    }

    // The option is turned off before a new tracker is built, so that it sees the change from the
    // start.
    compiler.ClearEnabledFlag(Option::ReplayableMemoryAccess);
    McRaRunTracker off(ra);
    off.Reset();
    for (McInst* inst : body->Insts()) {
        EXPECT_EQ(off.NoteInstruction(*inst), nullptr);
    }
    EXPECT_EQ(off.CloseBlock(*body), nullptr);
    EXPECT_FALSE(DropFileNotes(ra));
    EXPECT_EQ(noteOf(first->Prev()), NoteKind::None);
}

// Lists the set bits in the order in which the set yields them, so that sets can be compared with
// a plain list of numbers.
std::vector<uint32_t> Registers(const BitVector& registers) {
    std::vector<uint32_t> members;
    for (uint32_t reg : registers) {
        members.push_back(reg);
    }
    return members;
}

TEST(RegAllocExclusionTable, UnionsAndMergesOnlyRowsThatExistWithinTheTable) {
    McProgram p;
    Arena& arena = p.compiler.GetPassArena();
    // Four units by sixteen registers. A unit gets a row with its first exclusion, and until then
    // Row gives null.
    McRaExclusionTable table(arena, 4, 16);
    BitVector& excluded = *BitVector::Create(arena, 16);
    // A stray bit set beforehand. The union has to replace the old contents of the set, not add to
    // them.
    excluded.SetBit(7);
    table.UnionInto(0, 4, excluded);
    EXPECT_TRUE(excluded.IsEmpty());
    // Merging two units without rows does not create any.
    table.MergeRows(1, 2);
    EXPECT_EQ(table.Row(1), nullptr);
    EXPECT_EQ(table.Row(2), nullptr);

    table.ExcludeRange(1, 3, 2);
    table.ExcludeRange(3, 15, 4);  // Clipped to the file.
    table.ExcludeRange(0, 16, 1);  // Outside the file: no row.
    EXPECT_EQ(table.Row(0), nullptr);
    // The arguments are the first unit and a count, so this covers units 1 to 3: registers 3 and 4
    // from unit 1 and the clipped 15 from unit 3.
    table.UnionInto(1, 3, excluded);
    EXPECT_EQ(Registers(excluded), (std::vector<uint32_t>{3, 4, 15}));
    table.UnionInto(2, 3, excluded);  // One past the last unit.
    EXPECT_TRUE(excluded.IsEmpty());

    // Merging makes the two units share their exclusions, whichever of them had a row: unit 0 gets
    // 15 from unit 3, and unit 2 gets 3 and 4 from unit 1.
    table.MergeRows(0, 3);
    table.MergeRows(2, 1);
    EXPECT_EQ(Registers(*table.Row(0)), (std::vector<uint32_t>{15}));
    EXPECT_EQ(Registers(*table.Row(3)), (std::vector<uint32_t>{15}));
    EXPECT_EQ(Registers(*table.Row(2)), (std::vector<uint32_t>{3, 4}));
    EXPECT_EQ(Registers(*table.Row(1)), (std::vector<uint32_t>{3, 4}));
    // Placing units 0 and 1 from register 2 on puts unit 0 in 2 and unit 1 in 3. Each unit is
    // tested against its own register in the range.
    EXPECT_TRUE(table.Conflicts(0, 2, 2));  // Unit 1 may not take register 3.
    // Units 0 to 3 go to registers 0 to 3. Register 3 is excluded for units 1 and 2, but it falls
    // to unit 3, which excludes only 15, so there is no conflict.
    EXPECT_FALSE(table.Conflicts(0, 4, 0));

    // A run of no registers still excludes its first; a wider set keeps to the file.
    McRaExclusionTable rows(arena, 2, 16);
    rows.ExcludeRange(0, 9, 0);
    EXPECT_EQ(Registers(*rows.Row(0)), (std::vector<uint32_t>{9}));
    BitVector& wide = *BitVector::Create(arena, 40);
    wide.SetRange(14, 26);
    rows.ExcludeSet(1, wide);
    // The given set is larger than the file and has members from 14 up past its end. Of these only
    // 14 and 15 lie within the sixteen registers.
    EXPECT_EQ(Registers(*rows.Row(1)), (std::vector<uint32_t>{14, 15}));
}

}  // namespace
}  // namespace yub::test

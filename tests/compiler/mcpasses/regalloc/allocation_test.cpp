// The attempts at each file on hand-made machine code: liveness, the pressure count, the register choice, and whole
// allocations that run on the simulated core.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mcanalysis/allocation_check.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/exec/exec_cleanup.h"
#include "compiler/mcpasses/exec/exec_mask_lowering.h"
#include "compiler/mcpasses/regalloc/assign/reg_pool.h"
#include "compiler/mcpasses/regalloc/coalesce/copy_interference.h"
#include "compiler/mcpasses/regalloc/convention/convention.h"
#include "compiler/mcpasses/regalloc/liveness/liveness.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "tests/compiler/emit/emit_fixture.h"
#include "tests/compiler/mcpasses/regalloc/regalloc_fixture.h"

namespace yub::test {
namespace {

using Kind = McOperandKind;

// Runs the allocator, in part or whole, on a program whose registers are mostly virtual.
class Allocation : public AllocatedProgram {
public:
    using AllocatedProgram::AllocatedProgram;

    McRegAllocator& Prepare() {
        McRegAllocator& ra = StartAllocation(allocator, func);
        ResetUnitState(ra);
        ra.budget.reserved = {ReservedTopSgprs(compiler, !ra.liveMaskWriters.Empty()),
                              ra.func.TerminalOperand() ? 1u : 0u};
        EXPECT_EQ(VerifyMc(func), "");
        return ra;
    }

    // The whole allocation, as the back end runs it; returns the status of the compile.
    ScStatus Allocate() {
        before = &RecordValues(func);
        return compiler.RunGuarded([&] { RunRegisterAllocator(func); });
    }
    // The faults of the allocated code, against what its readers read before allocation.
    std::string CheckValues() const { return CheckAllocatedValues(func, *before); }
    McRegAllocator& Allocated() const { return *compiler.backEnd.allocator; }

    // The scratch descriptor is loaded from a table whose address comes in s0-s1; the wave's offset comes in s2.
    void SetUpScratch() {
        const McValue table = Input(McDst::Fixed(Kind::ScalarReg, 0));
        table.Def()->As<McInitInst>()->inputKind = UserDataKind::InternalTable;
        const McValue tableHigh = Input(McDst::Fixed(Kind::ScalarReg, 1));
        func.SetScratchOffsetInst(Input(McDst::Fixed(Kind::ScalarReg, 2)).Def());
        McBuilder top = McBuilder::AtEnd(entry);
        func.SetScratchRsrcInst(top.EmitTo(McDst::Scalar(16), SLoadDwordx, top.Merge({table, tableHigh}), 0).Def());
    }

    // The first three scalars of a wave that has exactly the scratch memory that the layout asks for, lane by lane.
    std::vector<uint32_t> ScratchInputs() {
        using namespace buffer_field;
        const uint32_t words = compiler.GetLayout().ScratchEnd();
        const uint64_t area = words ? memory.Allocate(uint64_t{words} * 4 * sim::kWaveLanes) : 0;
        // Each lane's record is the layout's scratch words, and an access past them is dropped.
        BufferDescriptor scratch = BufferDescriptor::Make(area, 4 * words, sim::kWaveLanes, kRawBufferFormatWord);
        scratch.Set(kSwizzle, true).Set(kAddThreadId, true).Set(kElementSize, 1).Set(kIndexStride, 3);
        const uint64_t table = memory.Upload(scratch.words);
        return {static_cast<uint32_t>(table), static_cast<uint32_t>(table >> 32), 0};
    }

    uint32_t Count(McOp opcode) const {
        uint32_t count = 0;
        for (const McBlock* block : func.Blocks()) {
            count += static_cast<uint32_t>(
                std::ranges::count_if(block->Insts(), [&](const McInst* inst) { return inst->Is(opcode); }));
        }
        return count;
    }

    // A subroutine of two blocks after the main program, with a signature of its own.
    McRoutine& AddSubroutine() {
        McBlock* head = func.AppendBlock();
        McBlock* end = func.AppendBlock();
        auto* routine = func.GetArena().New<McRoutine>(head, end);
        head->region = end->region = routine;
        head->AddEdge(end);
        routine->signature = func.NewSignature();
        routine->signature->status = McFuncSignature::Status::Subroutine;
        func.routines.PushBack(routine);
        return *routine;
    }

    void LimitRegisters(uint32_t scalars, uint32_t vectors) {
        hwInfo.scalarRegisterLimit = scalars ? scalars : hwInfo.scalarRegisterLimit;
        hwInfo.vectorRegisterLimit = vectors ? vectors : hwInfo.vectorRegisterLimit;
    }

    static uint32_t HighestRegister(const McFunc& code, Kind kind) {
        uint32_t end = 0;
        for (const McBlock* block : code.Blocks()) {
            for (const McInst* inst : block->Insts()) {
                for (const McOperand* dst : inst->Dsts()) {
                    if (dst && dst->Is(kind)) {
                        end = std::max<uint32_t>(end, dst->number + dst->Dwords());
                    }
                }
            }
        }
        return end;
    }

    std::optional<McRegAllocator> allocator;
    const McValueRecord* before = nullptr;
};

// Sums, over n turns of a loop, four multiples of the turn's count, and skips the last of them on odd turns.
struct LoopProgram {
    static constexpr uint32_t kFactors[] = {3, 5, 7, 11};

    // The number of turns comes in s`bound`.
    explicit LoopProgram(Allocation& p, int32_t bound = 0) {
        const McValue n = p.Input(McDst::Fixed(Kind::ScalarReg, bound));
        McBuilder top = McBuilder::AtEnd(p.entry);
        const McValue zero = top.ScalarMove(0);
        std::vector<McValue> starts;
        for (uint32_t factor : kFactors) {
            starts.push_back(top.ScalarMove(factor));
        }

        // entry -> head -> test -> odd -> join -> head | after -> exit
        McBlock* head = p.body;
        head->RemoveEdge(p.exit);
        McBlock* test = p.func.NewBlockAfter(head);
        McBlock* odd = p.func.NewBlockAfter(test);
        McBlock* join = p.func.NewBlockAfter(odd);
        McBlock* after = p.func.NewBlockAfter(join);
        head->AddEdge(test);
        test->AddEdge(join);
        test->AddEdge(odd);
        odd->AddEdge(join);
        join->AddEdge(head);
        join->AddEdge(after);
        after->AddEdge(p.exit);

        auto* loop = p.func.GetArena().New<McLoopRegion>(head, after, join);
        auto* branch = p.func.GetArena().New<McIfRegion>(test, join);
        loop->parent = p.main;
        branch->parent = loop;
        head->region = after->region = loop;
        test->region = odd->region = join->region = branch;
        for (McBlock* block : {test, odd, join, after}) {
            block->SetDomParent(block == odd || block == join ? test : block == after ? join : head);
        }
        p.exit->SetDomParent(after);

        McBuilder h = McBuilder::AtEnd(head);
        McInst* count = h.Phi(McDst::Scalar(), {zero});
        std::vector<McInst*> sums;
        for (const McValue& start : starts) {
            sums.push_back(h.Phi(McDst::Scalar(), {start}));
        }
        McBuilder t = McBuilder::AtEnd(test);
        std::vector<McValue> added;
        for (uint32_t i = 0; i < 4; ++i) {
            added.push_back(
                t.EmitTo(McDst::Scalar(), SAddU32, sums[i], t.EmitTo(McDst::Scalar(), SMulI32, count, kFactors[i])));
        }
        const McValue parity = t.EmitTo(McDst::Scalar(), SAndB32, count, 1);
        t.EmitTo(McDst::Fixed(Kind::Scc), SCmpU32, parity, 0);
        t.Last()->SetConditionCode(McCond::Equal);
        t.Branch(SCbranchScc1, join);

        McBuilder o = McBuilder::AtEnd(odd);
        const McValue oddSum = o.EmitTo(McDst::Scalar(), SAddU32, added[3], 1000);

        McBuilder j = McBuilder::AtEnd(join);
        McInst* last = j.Phi(McDst::Scalar(), {added[3], oddSum});
        const McValue next = j.EmitTo(McDst::Scalar(), SAddU32, count, 1);
        j.EmitTo(McDst::Fixed(Kind::Scc), SCmpU32, next, n);
        j.Last()->SetConditionCode(McCond::Less);
        j.Branch(SCbranchScc1, head);
        count->AppendSrc(next);
        for (uint32_t i = 0; i < 4; ++i) {
            sums[i]->AppendSrc(i == 3 ? McValue(last) : added[i]);
        }

        McBuilder a = McBuilder::AtEnd(after);
        McValue total = added[0];
        for (uint32_t i = 1; i < 4; ++i) {
            total = a.EmitTo(McDst::Scalar(), SAddU32, total, i == 3 ? McValue(last) : added[i]);
        }
        result = total.operand;
        p.func.MarkInst(total.Def());
        lastSum = last;
        tail = after;
        this->bound = n;
    }

    // Counted in another way.
    static uint32_t Expected(uint32_t n) {
        uint32_t total = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t sum = kFactors[i];
            for (uint32_t turn = 0; turn < n; ++turn) {
                sum += turn * kFactors[i] + (i == 3 && turn % 2 == 1 ? 1000 : 0);
            }
            total += sum;
        }
        return total;
    }

    McOperand* result;
    McInst* lastSum;
    McBlock* tail;
    McValue bound;
};

TEST(RegAllocAllocation, ALoopWithABranchGivesTheSameResultUnderEveryLimitOrRunsOutOfRegisters) {
    std::vector<uint32_t> fitted;
    for (uint32_t limit : {0u, 12u, 10u, 9u, 8u, 6u}) {
        Allocation p;
        p.compiler.ClearEnabledFlag(Option::RegisterSpilling);
        if (limit != 0) {
            p.LimitRegisters(limit, 0);
        }
        const LoopProgram program(p);
        const ScStatus status = p.Allocate();
        if (status == ScStatus::OutOfRegisters) {
            continue;
        }
        ASSERT_EQ(status, ScStatus::Ok) << limit;
        fitted.push_back(limit);
        EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
        if (limit != 0) {
            EXPECT_LE(Allocation::HighestRegister(p.func, Kind::ScalarReg), limit) << PrintMc(p.func);
        }
        ASSERT_TRUE(p.Assemble()) << PrintMc(p.func);
        for (uint32_t n : {1u, 6u}) {
            const sim::WaveResult run = p.Run({.sgprs = {n}});
            EXPECT_EQ(run.sgprs[program.result->number], LoopProgram::Expected(n)) << limit << " " << n;
        }
    }
    // Seven registers are live at once: the counter, the four sums, the bound and a product.
    EXPECT_EQ(fitted, (std::vector<uint32_t>{0, 12, 10, 9}));
}

// Adds to the loop's result `count` values that are made before the loop and read after it; answers the new result.
McValue AddCarriedValues(Allocation& p, const LoopProgram& program, uint32_t count) {
    McBuilder top = McBuilder::AtEnd(p.entry);
    McValue carried = top.ScalarMul(program.bound, 5);
    McBuilder tail = McBuilder::AtEnd(program.tail);
    McValue total = McValue(program.result);
    for (uint32_t i = 0; i < count; ++i) {
        carried = top.ScalarXor(top.ScalarMul(carried, 3), static_cast<int32_t>(i));
        total = tail.ScalarAdd(total, carried);
    }
    p.func.MarkInst(total.Def());
    return total;
}

uint32_t ExpectedWithCarried(uint32_t n, uint32_t count) {
    uint32_t expected = LoopProgram::Expected(n);
    for (uint32_t i = 0, value = n * 5; i < count; ++i) {
        value = value * 3 ^ i;
        expected += value;
    }
    return expected;
}

// Spilled scalars go into lanes of vector registers, or into scratch memory through the scalar unit. Scalars that
// are made before the loop and read after it add to the pressure of the loop.
TEST(RegAllocAllocation, ScalarSpillsGiveTheSameResultsFromLanesOrFromScratchMemory) {
    constexpr uint32_t kCarried = 8;
    for (bool inMemory : {false, true}) {
        std::vector<uint32_t> spilled;
        for (uint32_t limit : {0u, 24u, 16u}) {
            Allocation p;
            p.compiler.SetEnabledFlag(Option::RegisterSpilling);
            if (inMemory) {
                p.compiler.SetEnabledFlag(Option::SpillScalarsToMemory);
            }
            p.LimitRegisters(limit, 0);
            p.SetUpScratch();
            const LoopProgram program(p, 3);
            const McValue total = AddCarriedValues(p, program, kCarried);

            const ScStatus status = p.Allocate();
            if (status == ScStatus::OutOfRegisters) {
                continue;
            }
            ASSERT_EQ(status, ScStatus::Ok) << limit;
            EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
            const bool lanes = p.Count(VWritelaneB32) != 0 && p.Count(VReadlaneB32) != 0;
            const bool memory = p.Count(SBufferStoreDwordx) != 0 && p.Count(SBufferLoadDwordx) != 0;
            if (inMemory ? memory : lanes) {
                spilled.push_back(limit);
            }
            ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
            const uint32_t highest = Allocation::HighestRegister(p.func, Kind::ScalarReg);
            EXPECT_LE(highest, limit ? limit : 256) << PrintMc(p.func);
            EXPECT_LE(highest, p.compiler.GetLayout().asmScalarRegisters);
            for (uint32_t n : {1u, 6u}) {
                std::vector<uint32_t> sgprs = p.ScratchInputs();
                sgprs.push_back(n);
                const sim::WaveResult run = p.Run({.sgprs = sgprs});
                EXPECT_EQ(run.sgprs[total.operand->number], ExpectedWithCarried(n, kCarried))
                    << inMemory << " " << limit << " " << n;
            }
        }
        EXPECT_EQ(spilled, (std::vector<uint32_t>{16})) << inMemory;
    }
}

// The loop's last block compares before its phi copies, and a reload for them goes between the compare and the
// branch: the address add must leave the compare's SCC to the branch.
TEST(RegAllocAllocation, AScalarReloadBetweenACompareAndItsBranchKeepsScc) {
    constexpr uint32_t kCarried = 8;
    Allocation p;
    p.compiler.SetEnabledFlag(Option::RegisterSpilling);
    p.compiler.SetEnabledFlag(Option::SpillScalarsToMemory);
    p.LimitRegisters(20, 0);
    p.SetUpScratch();
    const LoopProgram program(p, 3);
    const McValue total = AddCarriedValues(p, program, kCarried);
    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
    EXPECT_NE(p.Count(SBitcmp1B32), 0u) << PrintMc(p.func);
    ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
    for (uint32_t n : {1u, 2u, 6u}) {
        std::vector<uint32_t> sgprs = p.ScratchInputs();
        sgprs.push_back(n);
        const sim::WaveResult run = p.Run({.sgprs = sgprs});
        EXPECT_EQ(run.sgprs[total.operand->number], ExpectedWithCarried(n, kCarried)) << n << PrintMc(p.func);
    }
}

TEST(RegAllocAllocation, TheCheckerFindsAReaderWhoseRegisterWasTakenOver) {
    Allocation p;
    const LoopProgram program(p);
    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    ASSERT_EQ(p.CheckValues(), "");

    // The first add of the total takes the register of the last sum, which the last add still reads.
    McInst* first = program.tail->FirstInst();
    ASSERT_TRUE(first->Is(SAddU32));
    first->GetDst()->number = program.lastSum->GetDst()->number;
    const std::string faults = p.CheckValues();
    EXPECT_NE(faults.find("source 1 dword 0 finds dword 0 of"), std::string::npos) << faults;
    EXPECT_EQ(std::ranges::count(faults, '\n'), 1) << faults;
}

// A merge makes no code, and a lane that holds a scalar is read by its number: the checker follows both.
TEST(RegAllocAllocation, TheCheckerTakesMergesAsGatheringInPlaceAndFollowsLanes) {
    for (bool inPlace : {true, false}) {
        AllocatedProgram p;
        const McValue x = p.b.EmitTo(Vgpr(inPlace ? 3 : 1), VMovB32, 5);
        const McValue y = p.b.EmitTo(Vgpr(inPlace ? 4 : 2), VMovB32, 6);
        const McValue merged = p.b.MergeTo(Vgpr(3, 2), {x, y});
        p.b.EmitTo(Vgpr(5), VXorB32, merged.Dword(0), merged.Dword(1));
        const std::string faults = CheckAllocatedValues(p.func);
        EXPECT_EQ(std::ranges::count(faults, '\n'), inPlace ? 0 : 2) << faults;
    }

    Allocation p;
    p.compiler.SetEnabledFlag(Option::RegisterSpilling);
    p.LimitRegisters(8, 0);
    const LoopProgram program(p);
    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    ASSERT_EQ(p.CheckValues(), "");
    McInst* reader = nullptr;
    for (McBlock* block : p.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            reader = inst->Is(VReadlaneB32) ? inst : reader;
        }
    }
    ASSERT_TRUE(reader);
    reader->SetSrcImm(1, reader->SrcImm(1) + 1);
    const std::string faults = p.CheckValues();
    EXPECT_NE(faults.find("v_readlane_b32"), std::string::npos) << faults;
}

// Three exclusive ors swap two registers, and the readers follow their values; two of them only mix the values.
TEST(RegAllocAllocation, TheCheckerFollowsASwapByExclusiveOrs) {
    for (bool whole : {true, false}) {
        AllocatedProgram p;
        const McValue x = p.b.EmitTo(Vgpr(1), VMovB32, 5);
        const McValue y = p.b.EmitTo(Vgpr(2), VMovB32, 6);
        McInst* readsX = p.b.EmitTo(Vgpr(3), VAddU32, x, 1).Def();
        McInst* readsY = p.b.EmitTo(Vgpr(4), VAddU32, y, 1).Def();
        const McValueRecord& before = RecordValues(p.func);

        McBuilder swap = McBuilder::Before(readsX);
        const McValue mixed = swap.EmitTo(Vgpr(1), VXorB32, x, y);
        const McValue oldX = swap.EmitTo(Vgpr(2), VXorB32, mixed, y);
        const McValue oldY = whole ? swap.EmitTo(Vgpr(1), VXorB32, mixed, oldX) : mixed;
        readsX->SetSrcSlice(0, oldX.operand, 0, 4);
        readsY->SetSrcSlice(0, oldY.operand, 0, 4);
        const std::string faults = CheckAllocatedValues(p.func, before);
        EXPECT_EQ(std::ranges::count(faults, '\n'), whole ? 0 : 1) << faults;
    }
}

// A break takes the leaving lanes out of its mask where the mask lies, and what reads the mask after it finds it so
// narrowed. The same narrowing of the mask's registers right before the break, stored into lanes that a reload after
// the break reads, is the mask; with another operand, with that operand written before the break, or away from the
// break, it is a value of its own.
TEST(RegAllocAllocation, TheCheckerTakesABreaksOwnNarrowingOfItsMaskForTheMask) {
    enum class Narrowing { BeforeTheBreak, ByAnotherOperand, OperandWrittenAfter, InAnotherBlock };
    for (const Narrowing narrowing : {Narrowing::BeforeTheBreak, Narrowing::ByAnotherOperand,
                                      Narrowing::OperandWrittenAfter, Narrowing::InAnotherBlock}) {
        SCOPED_TRACE(static_cast<int>(narrowing));
        AllocatedProgram p;
        const McDst execDst = McDst::Fixed(Kind::Exec, 0, 8);
        const McValue exec = p.Input(execDst);
        const McValue other = p.Input(Sgpr(8, 2));
        const McValue mask = McBuilder::AtEnd(p.entry).EmitTo(Sgpr(2, 2), SMovB64, exec);
        McInst* jump = p.b.Branch(Break, p.exit, mask);
        jump->AppendSrc(exec);
        McInst* reader = McBuilder::Before(p.exit->LastInst()).EmitTo(Sgpr(4, 2), SMovB64, mask).Def();
        const McValueRecord& before = RecordValues(p.func);

        McBuilder added = narrowing == Narrowing::InAnotherBlock ? McBuilder::AtEnd(p.entry) : McBuilder::Before(jump);
        const McValue narrowed =
            added.EmitTo(Sgpr(2, 2), SAndn2B64, mask, narrowing == Narrowing::ByAnotherOperand ? other : exec);
        const McValue low = added.EmitTo(Vgpr(1), VWritelaneB32, narrowed.Dword(0), 0);
        const McValue high = added.EmitTo(Vgpr(1), VWritelaneB32, narrowed.Dword(1), 1);
        if (narrowing == Narrowing::OperandWrittenAfter) {
            added.EmitInst(SAndB64, {execDst}, {exec, other});
        }
        jump->SetSrcSlice(1, narrowed.operand, 0, 8);
        McBuilder reload = McBuilder::Before(reader);
        const McValue merged = reload.MergeTo(
            Sgpr(6, 2), {reload.EmitTo(Sgpr(6), VReadlaneB32, low, 0), reload.EmitTo(Sgpr(7), VReadlaneB32, high, 1)});
        reader->SetSrcSlice(0, merged.operand, 0, 8);
        const std::string faults = CheckAllocatedValues(p.func, before);
        EXPECT_EQ(faults.empty(), narrowing == Narrowing::BeforeTheBreak) << faults << PrintMc(p.func);
    }
}

// A scalar load whose offset is in a register may be loaded again, narrowed to its first dwords, where that register
// still holds the offset; once the register has changed, the load again reads other memory.
TEST(RegAllocAllocation, TheCheckerFollowsAScalarLoadAgainAtARegisterOffset) {
    for (bool offsetKept : {true, false}) {
        SCOPED_TRACE(offsetKept);
        AllocatedProgram p;
        const McValue descriptor = p.Input(Sgpr(0, 4));
        const McValue offset = p.Input(Sgpr(10));
        const McValue loaded = p.b.EmitTo(Sgpr(4, 4), SBufferLoadDwordx, descriptor, offset);
        McInst* reader = p.b.EmitTo(Vgpr(1), VAddU32, McValue(loaded).Dword(1), 1).Def();
        const McValueRecord& before = RecordValues(p.func);

        McBuilder again = McBuilder::Before(reader);
        again.EmitTo(Sgpr(4, 2), SMovB64, 0);
        if (!offsetKept) {
            again.EmitTo(Sgpr(10), SMovB32, 0);
        }
        const McValue reloaded = again.EmitTo(Sgpr(8, 2), SBufferLoadDwordx, descriptor, offset);
        reader->SetSrcSlice(0, reloaded.operand, 4, 4);
        const std::string faults = CheckAllocatedValues(p.func, before);
        EXPECT_EQ(faults.empty(), offsetKept) << faults;
    }
}

// What a reader of a value left undefined finds is no fault: whatever a register holds will do.
TEST(RegAllocAllocation, TheCheckerTakesAnUndefinedValueAsFoundAnywhere) {
    for (bool undefined : {true, false}) {
        AllocatedProgram p;
        const McValue x = undefined ? p.b.Undefined(Vgpr(1)) : p.b.EmitTo(Vgpr(1), VMovB32, 5);
        p.b.EmitTo(Vgpr(1), VMovB32, 6);
        p.b.EmitTo(Vgpr(2), VAddU32, 1, x);
        const std::string faults = CheckAllocatedValues(p.func);
        EXPECT_EQ(std::ranges::count(faults, '\n'), undefined ? 0 : 1) << faults;
    }
}

// The registers that a pool of eight, of which the attempt may use six, gives one result.
TEST(RegAllocAllocation, ThePoolTakesTheLowestRunThatFitsEveryRule) {
    McProgram p;
    Arena& arena = p.compiler.GetPassArena();
    McRaExclusionTable exclusions(arena, 8, 8);
    exclusions.ExcludeRange(5, 0, 2);
    struct Case {
        const char* name;
        McRaHint hint;
        uint32_t unit;
        uint32_t dwords;
        uint32_t alignment;
        bool firstTry;
        std::vector<uint32_t> taken;
        int32_t expected;
    };
    const McRaHint preferThree{.valid = true, .location = {3}};
    const McRaHint forceOne{.valid = true, .must = true, .location = {1}};
    const McRaHint forceSeven{.valid = true, .must = true, .location = {7}};
    const Case cases[] = {
        {"first fit", {}, 0, 2, 0, true, {0, 3}, 1},
        {"alignment", {}, 0, 2, 2, true, {0}, 2},
        {"preferred", preferThree, 0, 1, 0, true, {}, 3},
        {"preferred but misaligned", preferThree, 0, 2, 2, true, {}, 0},
        {"preferred but taken", preferThree, 0, 1, 0, true, {3}, 0},
        {"excluded", {}, 5, 1, 0, true, {}, 2},
        {"forced but taken", forceOne, 0, 1, 0, true, {1}, -1},
        {"forced but excluded", forceOne, 5, 1, 0, true, {}, -1},
        {"forced again", forceOne, 0, 1, 0, false, {1}, 1},
        {"full below the limit", {}, 0, 1, 0, true, {0, 1, 2, 3, 4, 5}, -1},
        {"forced past the limit", forceSeven, 0, 1, 0, false, {}, 7},
    };
    for (const Case& c : cases) {
        McRaRegPool pool(p.compiler, 8, 6, 4, false);
        pool.ResetForBlock();
        for (uint32_t reg : c.taken) {
            pool.Occupy({static_cast<int16_t>(reg)});
        }
        const RegLocation chosen = pool.ChooseRegister({.hint = c.hint,
                                                        .exclusions = exclusions,
                                                        .unit = c.unit,
                                                        .dwords = c.dwords,
                                                        .alignment = c.alignment,
                                                        .laneUse = false,
                                                        .exportRule = false,
                                                        .firstTry = c.firstTry,
                                                        .useHints = true,
                                                        .load = false});
        EXPECT_EQ(chosen.reg, c.expected) << c.name;
    }
}

// A load spreads away from registers released since the block began and from those at or above the ceiling, and takes
// them only when nothing else is left; an export keeps off what earlier exports read until nothing else fits. The
// ceiling rises to every register chosen above it.
TEST(RegAllocAllocation, LoadsAndExportsKeepOffTheirRegistersUntilNothingElseFits) {
    McProgram p;
    McRaExclusionTable exclusions(p.compiler.GetPassArena(), 4, 8);
    const auto choose = [&](McRaRegPool& pool, bool load, bool exportRule, const McRaHint& hint = {}) {
        return pool
            .ChooseRegister({.hint = hint,
                             .exclusions = exclusions,
                             .unit = 0,
                             .dwords = 1,
                             .alignment = 0,
                             .laneUse = false,
                             .exportRule = exportRule,
                             .firstTry = true,
                             .useHints = true,
                             .load = load})
            .reg;
    };

    McRaRegPool spread(p.compiler, 8, 8, 4, true);
    spread.ResetForBlock();
    spread.Occupy({0});
    spread.Release({0});
    EXPECT_EQ(choose(spread, true, false), 1);
    EXPECT_EQ(choose(spread, false, false), 0);
    spread.Release({0});
    spread.Occupy({2});
    // Register 0 was released, 3 and up lie at or above the ceiling: the first fit takes 0 after all.
    EXPECT_EQ(choose(spread, true, false), 0);
    spread.Release({0});
    EXPECT_EQ(choose(spread, false, false, {.valid = true, .must = true, .location = {6}}), 6);
    EXPECT_EQ(spread.Ceiling(), 6u);

    McRaRegPool exports(p.compiler, 4, 4, 1, false);
    exports.ResetForBlock();
    exports.NoteExportRead(0);
    EXPECT_EQ(choose(exports, false, true), 1);
    exports.Release({1});
    EXPECT_EQ(choose(exports, false, true), 2);
    exports.Occupy({3});
    EXPECT_EQ(choose(exports, false, true), 0);
    EXPECT_EQ(choose(exports, false, false), 1);
}

TEST(RegAllocAllocation, LanesOfSpilledScalarsShareARegisterUntilTheLastIsReleased) {
    McProgram p;
    McRaExclusionTable exclusions(p.compiler.GetPassArena(), 4, 8);
    McRaRegPool pool(p.compiler, 8, 8, 4, false);
    pool.ResetForBlock();
    pool.Occupy({0});
    const auto lane = [&](uint32_t unit = 0) {
        return pool.ChooseRegister({.hint = {},
                                    .exclusions = exclusions,
                                    .unit = unit,
                                    .dwords = 1,
                                    .alignment = 0,
                                    .laneUse = true,
                                    .exportRule = false,
                                    .firstTry = true,
                                    .useHints = true,
                                    .load = false});
    };
    const RegLocation first = lane();
    const RegLocation second = lane();
    EXPECT_EQ(first, (RegLocation{1, 1}));
    EXPECT_EQ(second, (RegLocation{1, 2}));
    // A value that may not lie in the shared register, as when a call it lives across changes it, takes its lane in a
    // register of its own.
    exclusions.ExcludeRange(3, 1, 1);
    const RegLocation apart = lane(3);
    EXPECT_EQ(apart, (RegLocation{2, 1}));
    pool.Release(apart);
    pool.Release(first);
    EXPECT_TRUE(pool.Running().TestBit(1));
    pool.Release(second);
    EXPECT_FALSE(pool.Running().TestBit(1));
}

// The marks of one operand leave those of the others alone, far dwords included, and clearing leaves none.
TEST(RegAllocAllocation, DwordMarksKeepEveryOperandAndDwordApart) {
    McProgram p;
    McRaInstInfo info(p.compiler.GetPassArena());
    const std::vector<std::pair<uint32_t, uint32_t>> marks = {{0, 0}, {0, 31}, {1, 5}, {3, 32}, {3, 63}, {6, 70}};
    for (const auto& [operand, dword] : marks) {
        info.MarkDyingSrcDword(operand, dword);
        info.MarkDeadDstDword(operand, dword);
    }
    for (uint32_t operand = 0; operand < 8; ++operand) {
        for (uint32_t dword = 0; dword < 80; ++dword) {
            const bool marked = std::ranges::find(marks, std::pair{operand, dword}) != marks.end();
            EXPECT_EQ(info.IsSrcDwordDying(operand, dword), marked) << operand << ":" << dword;
            EXPECT_EQ(info.IsDstDwordDead(operand, dword), marked) << operand << ":" << dword;
        }
    }
    // Clearing one bit, in the row or past it, and clearing where nothing was marked.
    info.ClearDyingSrcDword(0, 31);
    info.ClearDyingSrcDword(3, 63);
    info.ClearDyingSrcDword(9, 2);
    info.ClearDyingSrcDword(9, 40);
    EXPECT_TRUE(info.IsSrcDwordDying(0, 0) && info.IsSrcDwordDying(3, 32));
    EXPECT_FALSE(info.IsSrcDwordDying(0, 31) || info.IsSrcDwordDying(3, 63) || info.IsSrcDwordDying(9, 2));
    info.ClearDyingSrcs();
    info.ClearDeadDsts();
    for (const auto& [operand, dword] : marks) {
        EXPECT_FALSE(info.IsSrcDwordDying(operand, dword) || info.IsDstDwordDead(operand, dword));
    }
    info.MarkKeepThroughDef(2);
    EXPECT_TRUE(info.IsKeepThroughDef(2));
    EXPECT_FALSE(info.IsKeepThroughDef(1) || info.IsKeepThroughDef(3));
}

// Liveness of the vector file of the main program, ready for the pressure count.
McRegAllocator& StartVectorCount(Allocation& p) {
    McRegAllocator& ra = p.Prepare();
    ra.unit = ra.units[0];
    ResetUnitState(ra);
    ra.file = RegFile::Vector;
    ra.ResetRegisterMap(true, true);
    ComputeLiveness(ra);
    return ra;
}

// A value read in a block before any definition there is live into it, one defined there first is not; the unit's exit
// has nothing live out. The scalar file also follows the auxiliary edges, so a value that the target of one reads stays
// live through the block it leaves from; the vector file does not. New values find no register in the map.
TEST(RegAllocAllocation, BlockLivenessFollowsReadsBeforeDefinitionsAndTheScalarFileAuxiliaryEdges) {
    Allocation p;
    const McValue scalar = McBuilder::AtEnd(p.entry).ScalarMove(1);
    const McValue vector = McBuilder::AtEnd(p.entry).Move(2);
    McBlock* head = p.body;
    McBlock* tail = p.func.NewBlockAfter(head);
    head->RemoveEdge(p.exit);
    head->AddEdge(tail);
    tail->AddEdge(p.exit);
    tail->AddAuxEdge(head);
    tail->region = p.main;
    tail->SetDomParent(head);
    p.exit->SetDomParent(tail);
    p.func.MarkInst(p.b.EmitTo(McDst::Scalar(), SAddU32, scalar, 1).Def());
    p.func.MarkInst(p.b.Not(vector).Def());
    const McValue local = p.b.Undefined(McDst::Vector());
    p.func.MarkInst(p.b.Not(local).Def());
    const McValue late = McBuilder::AtEnd(tail).Move(3);
    p.func.MarkInst(McBuilder::Before(p.exit->LastInst()).Not(late).Def());

    McRegAllocator& ra = StartVectorCount(p);
    const auto in = [&](const McBlock* block, const McValue& value) {
        return RaInfo(*block).liveIn->Contains(value.operand->number);
    };
    const auto out = [&](const McBlock* block, const McValue& value) {
        return RaInfo(*block).liveOut->Contains(value.operand->number);
    };
    EXPECT_TRUE(in(head, vector));
    EXPECT_FALSE(in(head, local));
    EXPECT_FALSE(out(tail, vector));
    EXPECT_TRUE(in(p.exit, late) && RaInfo(*p.exit).liveOut->IsEmpty());
    EXPECT_GE(ra.registerMap.vector.Size(), ra.unit->valueCount.vector);
    EXPECT_FALSE(ra.registerMap.vector[local.operand->number].IsAssigned());

    ra.file = RegFile::Scalar;
    ComputeLiveness(ra);
    EXPECT_TRUE(in(head, scalar));
    EXPECT_TRUE(out(tail, scalar) && in(tail, scalar));
}

// Around spill code and whole-quad blocks the vector file also follows the auxiliary edges, for the values that
// instructions writing inactive lanes touch: such a value, read at the head, stays live through the block that jumps
// back to it. A value that only ordinary instructions read does not.
TEST(RegAllocAllocation, ExtendedLivenessKeepsRestrictedValuesLiveAlongTheAuxiliaryEdges) {
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked);
        Allocation p;
        const McValue restricted = McBuilder::AtEnd(p.entry).Move(2);
        const McValue plain = McBuilder::AtEnd(p.entry).Move(3);
        McBlock* head = p.body;
        McBlock* tail = p.func.NewBlockAfter(head);
        head->RemoveEdge(p.exit);
        head->AddEdge(tail);
        tail->AddEdge(p.exit);
        tail->AddAuxEdge(head);
        tail->region = p.main;
        tail->SetDomParent(head);
        p.exit->SetDomParent(tail);
        McInst* inactiveLanes = p.b.Not(restricted).Def();
        inactiveLanes->flags.Set(McFlag::WritesInactiveLanes);
        p.func.MarkInst(inactiveLanes);
        p.func.MarkInst(p.b.Not(plain).Def());

        McRegAllocator& ra = p.Prepare();
        ra.unit = ra.units[0];
        ResetUnitState(ra);
        ra.file = RegFile::Vector;
        ra.ResetRegisterMap(true, true);
        ra.hasMarkedBlocks = marked;
        RaInfo(*p.main->head).headerMark = marked;
        ComputeLiveness(ra);
        const auto liveThrough = [&](const McValue& value) {
            const uint32_t unit = value.operand->number;
            return RaInfo(*tail).liveIn->Contains(unit) && RaInfo(*tail).liveOut->Contains(unit);
        };
        EXPECT_TRUE(RaInfo(*head).liveIn->Contains(restricted.operand->number));
        EXPECT_EQ(liveThrough(restricted), marked);
        EXPECT_FALSE(liveThrough(plain));
        EXPECT_EQ(ra.restrictedValues != nullptr, marked);
    }
}

// A whole-quad block takes its sets from the extended liveness, also where no marked region encloses it (the arm of an
// if whose condition became a constant lies at the routine's own level): what it defines for the block after it stays
// live out of it, and so its definition stays.
TEST(RegAllocAllocation, AWholeQuadBlockAtTheRoutinesLevelKeepsWhatTheBlockAfterItReads) {
    Allocation p;
    McBlock* quad = p.body;
    McBlock* tail = p.func.NewBlockAfter(quad);
    quad->RemoveEdge(p.exit);
    quad->AddEdge(tail);
    tail->AddEdge(p.exit);
    tail->region = p.main;
    tail->SetDomParent(quad);
    p.exit->SetDomParent(tail);
    quad->flags.Set(McBlockFlag::WholeQuad);
    const McValue made = p.b.Not(McBuilder::AtEnd(p.entry).Move(2));
    p.func.MarkInst(McBuilder::AtEnd(tail).Not(made).Def());

    McRegAllocator& ra = p.Prepare();
    ra.unit = ra.units[0];
    ResetUnitState(ra);
    ra.file = RegFile::Vector;
    ra.ResetRegisterMap(true, true);
    MarkEnclosingHeaders(ra, *quad);
    ComputeLiveness(ra);
    EXPECT_TRUE(RaInfo(*quad).liveOut->Contains(made.operand->number));
    EXPECT_TRUE(RaInfo(*tail).liveIn->Contains(made.operand->number));
}

// The spill-slot liveness follows the slots that spill stores write and spill loads read, counted from the unit's
// first slot; a load or a store without a spill record is none of its business.
TEST(RegAllocAllocation, SpillSlotLivenessFollowsOnlyTheSpillCode) {
    Allocation p;
    const McValue data = p.Input();
    const McValue token = McBuilder::AtEnd(p.entry).EmitTo(McDst::Fixed(Kind::ScratchToken, 7), McOp::InitOpnd);
    McRegAllocator& ra = p.Prepare();
    ra.unit = ra.units[0];
    McSpillCounts& spills = ra.unit->Signature().spills;
    spills.slotDwordsBase = 10;
    spills.slotDwords = 16;
    const auto access = [&](McBlock* block, McOp opcode, int32_t slot, bool spillCode) {
        McInst* inst = opcode == McOp::BufferStoreDword
                           ? McBuilder::AtEnd(block).EmitInst(opcode, {McDst::Fixed(Kind::ScratchToken, 7)},
                                                              {0, data, data, data, token})
                           : McBuilder::AtEnd(block).EmitInst(opcode, {McDst::Vector()}, {0, data, data, token});
        McRaInstInfo& info = NewInstInfo(p.compiler, *inst);
        if (spillCode) {
            info.spill = ra.arena.New<McRaSpillRecord>(McRaSpillRecord{1, slot});
        }
    };
    access(p.body, McOp::BufferStoreDword, 13, true);
    access(p.body, McOp::BufferLoadDword, 14, true);
    access(p.body, McOp::BufferStoreDword, 15, false);
    access(p.exit, McOp::BufferLoadDword, 13, true);
    access(p.exit, McOp::BufferLoadDword, 15, true);
    access(p.exit, McOp::BufferLoadDword, 11, false);

    McLiveness liveness = McLiveness::ForSpillSlots(ra, false);
    EXPECT_EQ(liveness.universe, 6u);
    liveness.Solve();
    const auto members = [](const SparseBitSet& set) {
        std::vector<uint32_t> list;
        for (uint32_t member : set) {
            list.push_back(member);
        }
        return list;
    };
    const McRaBlockInfo& body = RaInfo(*p.body);
    const McRaBlockInfo& exit = RaInfo(*p.exit);
    EXPECT_EQ(members(*body.definitions), (std::vector<uint32_t>{3}));
    EXPECT_EQ(members(*body.liveIn), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(members(*body.liveOut), (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(members(*exit.liveIn), (std::vector<uint32_t>{3, 5}));
    EXPECT_TRUE(exit.liveOut->IsEmpty());
}

// The lane liveness numbers a lane of a lane-holding register by the register's ordinal among them: 64 for each
// register before it, plus the lane. Only lane moves of spill code count.
TEST(RegAllocAllocation, LaneLivenessFollowsTheLaneMovesOfSpillCode) {
    Allocation p;
    const McValue scalar = McBuilder::AtEnd(p.entry).ScalarMove(3);
    McRegAllocator& ra = p.Prepare();
    ra.unit = ra.units[0];
    const auto writeLane = [&](McBlock* block, bool spillCode) {
        McInst* inst = McBuilder::AtEnd(block).EmitTo(McDst::Vector(), VWritelaneB32, scalar, 0).Def();
        McRaInstInfo& info = NewInstInfo(p.compiler, *inst);
        info.spill = spillCode ? ra.arena.New<McRaSpillRecord>(McRaSpillRecord{1, 0}) : nullptr;
        return inst;
    };
    const auto readLane = [&](McBlock* block, McInst* lanes, bool spillCode) {
        McInst* inst = McBuilder::AtEnd(block).EmitTo(McDst::Scalar(), VReadlaneB32, McValue(lanes), 0).Def();
        McRaInstInfo& info = NewInstInfo(p.compiler, *inst);
        info.spill = spillCode ? ra.arena.New<McRaSpillRecord>(McRaSpillRecord{1, 0}) : nullptr;
    };
    McInst* second = writeLane(p.body, true);
    McInst* first = writeLane(p.body, false);
    readLane(p.exit, second, true);
    readLane(p.exit, first, false);
    const auto place = [&](const McInst* inst, int16_t reg, uint16_t laneAndOne) {
        const auto value = static_cast<uint32_t>(inst->GetDst()->number);
        ra.GrowRegisterMap(RegFile::Vector, value + 1);
        ra.registerMap.vector[value] = {reg, laneAndOne};
    };
    place(second, 9, 3);  // Lane 2 of the second lane register.
    place(first, 4, 6);   // Lane 5 of the first.
    std::vector<int16_t> ordinals(16, -1);
    ordinals[4] = 0;
    ordinals[9] = 1;

    McLiveness liveness = McLiveness::ForLanes(ra, ordinals, 2);
    EXPECT_EQ(liveness.universe, 128u);
    liveness.Solve();
    const auto members = [](const SparseBitSet& set) {
        std::vector<uint32_t> list;
        for (uint32_t member : set) {
            list.push_back(member);
        }
        return list;
    };
    EXPECT_EQ(members(*RaInfo(*p.body).definitions), (std::vector<uint32_t>{66}));
    EXPECT_TRUE(RaInfo(*p.body).liveIn->IsEmpty());
    EXPECT_EQ(members(*RaInfo(*p.body).liveOut), (std::vector<uint32_t>{66}));
    EXPECT_EQ(members(*RaInfo(*p.exit).liveIn), (std::vector<uint32_t>{66}));
}

// Two results of four dwords, of which one dword each is read in the next block.
TEST(RegAllocAllocation, ThePressureCountsEveryLiveDwordAndMarksWhatDies) {
    Allocation p;
    const McValue x = p.b.Undefined(McDst::Vector(16));
    const McValue y = p.b.Undefined(McDst::Vector(16));
    McBuilder atExit = McBuilder::Before(p.exit->LastInst());
    const McInst* sum = atExit.AddF32(x.Dword(0), y.Dword(3)).Def();
    p.func.MarkInst(const_cast<McInst*>(sum));

    McRegAllocator& ra = StartVectorCount(p);
    const McRaBlockInfo& body = RaInfo(*p.body);
    const McRaBlockInfo& exit = RaInfo(*p.exit);
    EXPECT_EQ(body.liveOut->Count(), 2u);
    EXPECT_TRUE(body.liveOut->Contains(x.operand->number) && body.liveOut->Contains(y.operand->number + 3));
    EXPECT_TRUE(exit.liveIn->Contains(x.operand->number));
    EXPECT_TRUE(RaInfo(*p.entry).liveOut->IsEmpty());

    // Only the dwords that are read count; the others are free right after their definition.
    EXPECT_EQ(ScanLiveness(ra, DeadCodeRemoval::All), 2u);
    EXPECT_TRUE(RaInfo(*x.Def()).IsDstDwordDead(0, 1));
    EXPECT_FALSE(RaInfo(*x.Def()).IsDstDwordDead(0, 0));
    EXPECT_TRUE(RaInfo(*sum).IsSrcDwordDying(0, 0) && RaInfo(*sum).IsSrcDwordDying(1, 0));

    const AssignResult assigned = AssignRegisters(ra, 2, {});
    EXPECT_TRUE(assigned.ok);
    const RegLocation xFirst = ra.registerMap.vector[x.operand->number];
    const RegLocation yFirst = ra.registerMap.vector[y.operand->number];
    EXPECT_EQ(yFirst.reg, xFirst.reg + 1);
}

// A jump whose lane mask nothing reads still leaves its block; a move that nothing reads goes.
TEST(RegAllocAllocation, ThePressureCountKeepsAJumpWhoseResultNothingReads) {
    Allocation p;
    McRegAllocator& ra = StartVectorCount(p);
    McBuilder atBody = McBuilder::AtEnd(p.body);
    const McInst* unread = atBody.ScalarMove(1).Def();
    NewInstInfo(p.compiler, *const_cast<McInst*>(unread));
    McInst* jump = atBody.EmitInst(McOp::SBranch, {McDst::Scalar(8)}, {});
    NewInstInfo(p.compiler, *jump);
    ra.file = RegFile::Scalar;
    ra.ResetRegisterMap(true, true);
    ComputeLiveness(ra);

    ScanLiveness(ra, DeadCodeRemoval::All);
    std::vector<const McInst*> left;
    for (const McInst* inst : p.body->Insts()) {
        left.push_back(inst);
    }
    EXPECT_EQ(std::ranges::count(left, jump), 1);
    EXPECT_EQ(std::ranges::count(left, unread), 0);
    EXPECT_TRUE(jump->IsLive() && RaInfo(*jump).IsDstDwordDead(0, 1));
}

// After spilling, a block with spill code is also counted forwards from what is live on its entry: results add their
// dwords at once, before anything reads them, and a restricted instruction records what is live across it, with its
// dying sources gone and its own results not yet there. A unit without such blocks counts nothing.
TEST(RegAllocAllocation, TheForwardCountOfSpillBlocksAddsResultsAtOnceAndRecordsWhatIsLiveAcross) {
    Allocation p;
    const McValue carried = p.Input(McDst::Vector(4));
    const McValue x = p.b.Undefined(McDst::Vector(16));
    const McValue y = p.b.Undefined(McDst::Vector(16));
    const McValue restricted = p.b.AddF32(x.Dword(0), carried);
    restricted.Def()->flags.Set(McFlag::WritesInactiveLanes);
    McInst* sum = p.b.AddF32(p.b.AddF32(restricted, y.Dword(3)), x.Dword(1)).Def();
    p.func.MarkInst(sum);

    McRegAllocator& ra = StartVectorCount(p);
    EXPECT_EQ(ScanForwardPressure(ra), 0u);
    ra.hasMarkedBlocks = true;
    RaInfo(*p.body).hasSpillCode = true;
    ComputeLiveness(ra);
    ScanLiveness(ra, DeadCodeRemoval::SpillCodeOnly);
    // The carried value, then both results whole: the backward count sees only the dwords that are read.
    EXPECT_EQ(ScanForwardPressure(ra), 9u);

    const SparseBitSet* across = RaInfo(*restricted.Def()).liveThrough;
    ASSERT_TRUE(across);
    std::vector<uint32_t> expected;
    for (uint32_t k = 1; k < 4; ++k) {
        expected.push_back(x.operand->number + k);
    }
    for (uint32_t k = 0; k < 4; ++k) {
        expected.push_back(y.operand->number + k);
    }
    std::ranges::sort(expected);
    std::vector<uint32_t> members;
    for (uint32_t unit : *across) {
        members.push_back(unit);
    }
    EXPECT_EQ(members, expected);
}

// Registers come free at a value's last reader, so that the reader's own result may take them, unless the source is
// kept through its definitions; a dword that nothing reads is free right after its definition. A file that is full
// under its limit fails with the count of what is taken below the limit.
TEST(RegAllocAllocation, AssignmentFreesDyingSourcesUnlessKeptAndUnreadDwordsAtOnce) {
    for (const bool kept : {false, true}) {
        Allocation p;
        const McValue a = p.b.Undefined(McDst::Vector());
        const McValue b = p.b.Undefined(McDst::Vector());
        McInst* sum = p.b.AddF32(a, b).Def();
        const McValue pair = p.b.Undefined(McDst::Vector(8));
        const McValue single = p.b.Undefined(McDst::Vector());
        p.func.MarkInst(p.b.AddF32(p.b.AddF32(McValue(sum), pair.Dword(0)), single).Def());

        McRegAllocator& ra = StartVectorCount(p);
        if (kept) {
            RaInfo(*sum).MarkKeepThroughDef(0);
        }
        const uint32_t pressure = ScanLiveness(ra, DeadCodeRemoval::All);
        ASSERT_TRUE(AssignRegisters(ra, pressure, {}).ok);
        const auto reg = [&](const McOperand* value) { return ra.registerMap.vector[value->number].reg; };
        EXPECT_EQ(reg(a.operand), 0);
        EXPECT_EQ(reg(b.operand), 1);
        EXPECT_EQ(reg(sum->GetDst()), kept ? 1 : 0) << kept;
        EXPECT_EQ(ra.registerMap.vector[pair.operand->number + 1].reg, reg(pair.operand) + 1);
        // Kept through the sum, the first source's register comes free only after it.
        EXPECT_EQ(reg(single.operand), kept ? 0 : reg(pair.operand) + 1) << PrintMc(p.func);
    }

    Allocation full;
    full.LimitRegisters(0, 4);
    std::vector<McValue> values;
    for (uint32_t i = 0; i < 5; ++i) {
        values.push_back(full.b.Undefined(McDst::Vector()));
    }
    McValue total = values[0];
    for (uint32_t i = 1; i < values.size(); ++i) {
        total = full.b.AddF32(total, values[i]);
    }
    full.func.MarkInst(total.Def());
    McRegAllocator& ra = StartVectorCount(full);
    ASSERT_EQ(ra.budget.Limit(RegFile::Vector), 4u);
    const AssignResult result = AssignRegisters(ra, ScanLiveness(ra, DeadCodeRemoval::All), {});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.pressureAtFailure, 4u);
    const McValue& z = values.back();
    EXPECT_FALSE(ra.registerMap.vector.ValueAt(z.operand->number).IsAssigned());
}

// An input that the hardware hands over in a register above the client's limit leaves the shader no room: the
// allocation fails with out-of-registers instead of keeping a register that the file does not have. Below the limit
// the input is kept where it arrives.
TEST(RegAllocAllocation, AnInputAboveTheRegisterLimitFailsTheAllocation) {
    for (const int32_t reg : {4, 12}) {
        Allocation p;
        p.LimitRegisters(0, 8);
        const McValue input = p.Input(McDst::Fixed(Kind::VectorReg, reg));
        p.func.MarkInst(McBuilder::Before(p.exit->LastInst()).Not(input).Def());
        EXPECT_EQ(p.Allocate(), reg < 8 ? ScStatus::Ok : ScStatus::OutOfRegisters) << reg;
    }
}

// Two inputs of the entry that name the same registers hold the same value, whether or not anything reads the second:
// the copies of both read it where the hardware put it, and neither input is taken for dead because of the other.
TEST(RegAllocAllocation, TwoInputsOfTheSameRegistersAreOneValue) {
    struct Case {
        uint32_t firstBytes;
        uint32_t secondBytes;
        uint32_t firstDword;                  // That the sum reads.
        std::optional<uint32_t> secondDword;  // Nothing reads the second input, which is kept, without one.
    };
    constexpr uint32_t kInputs[] = {5, 9};
    for (const Case& c : {Case{8, 8, 1, {}}, Case{8, 8, 1, 0}, Case{8, 4, 1, 0}, Case{4, 8, 0, 1}}) {
        const std::string where = std::to_string(c.firstBytes) + " " + std::to_string(c.secondBytes);
        Allocation p;
        const McValue first = p.Input(McDst::Fixed(Kind::ScalarReg, 0, c.firstBytes));
        const McValue second =
            McBuilder::AtEnd(p.entry).EmitInst(McOp::SysInput, {McDst::Fixed(Kind::ScalarReg, 0, c.secondBytes)});
        p.func.MarkInst(second.Def());
        const McValue read = c.firstBytes == 4 ? first : first.Dword(c.firstDword);
        const McValue other = !c.secondDword ? McValue(7) : c.secondBytes == 4 ? second : second.Dword(*c.secondDword);
        const McValue sum = p.b.ScalarAdd(read, other);
        p.func.MarkInst(sum.Def());

        ASSERT_EQ(p.Allocate(), ScStatus::Ok) << where;
        EXPECT_EQ(p.CheckValues(), "") << where << PrintMc(p.func);
        for (const McInst* inst : p.entry->Insts()) {
            for (uint32_t s = 0; s < inst->NumSrcs(); ++s) {
                const McInst* def = inst->SrcDef(s);
                EXPECT_TRUE(!def || def->Block()) << where << ": " << PrintMc(*inst);
            }
        }
        ASSERT_TRUE(p.Assemble()) << where << PrintMc(p.func);
        const sim::WaveResult run = p.Run({.sgprs = {kInputs[0], kInputs[1]}});
        const uint32_t expected = kInputs[c.firstDword] + (c.secondDword ? kInputs[*c.secondDword] : 7);
        EXPECT_EQ(run.sgprs[sum.operand->number], expected) << where << PrintMc(p.func);
    }
}

// An image address of fewer than four dwords is read as four, so its last dword stays out of as many registers at the
// top of the file as it is short; an address of four dwords may lie anywhere.
TEST(RegAllocAllocation, ShortImageAddressesStayOffTheTopRegisters) {
    Allocation p;
    const McValue resource = p.b.Undefined(McDst::Scalar(32));
    const McValue narrow = p.b.Undefined(McDst::Vector(4));
    const McValue wide = p.b.Undefined(McDst::Vector(16));
    for (const McValue& address : {narrow, wide}) {
        p.func.MarkInst(p.b.EmitAs<McImageInst>(McOp::ImageLoad, {McDst::Vector(4)}, {address, 0, resource}));
    }

    McRegAllocator& ra = StartVectorCount(p);
    ScanLiveness(ra, DeadCodeRemoval::All);
    const uint32_t top = ra.budget.physical[RegFile::Vector];
    const BitVector* row = ra.exclusions[RegFile::Vector]->Row(narrow.operand->number);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->TestBit(top - 1) && row->TestBit(top - 3));
    EXPECT_EQ(row->Count(), 3u);
    for (uint32_t k = 0; k < 4; ++k) {
        const BitVector* wideRow = ra.exclusions[RegFile::Vector]->Row(wide.operand->number + k);
        EXPECT_TRUE(!wideRow || wideRow->IsEmpty());
    }
}

// Lanes of spilled scalars keep out of every register that a value of two dwords fixed to v4 is written to, not only
// its first.
TEST(RegAllocAllocation, LaneRegistersKeepOutOfEveryRegisterOfAFixedDefinition) {
    Allocation p;
    const McValue pair = p.b.Undefined(McDst::Vector(8));
    const McValue lanes = p.b.EmitTo(McDst::Vector(), VWritelaneB32, p.b.ScalarMove(3), 0);
    p.func.MarkInst(p.b.AddF32(lanes, pair.Dword(1)).Def());

    McRegAllocator& ra = StartVectorCount(p);
    RaInfo(*pair.Def()).Constraint().FixTo(RegFile::Vector, 4);
    ScanLiveness(ra, DeadCodeRemoval::All);
    const BitVector* row = ra.exclusions[RegFile::Vector]->Row(lanes.operand->number);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->TestBit(4) && row->TestBit(5));
}

// Of what nothing reads, a count after spilling removes only reloads, a full count also ordinary instructions; an
// instruction that also writes the other file stays in both.
TEST(RegAllocAllocation, DeadCodeRemovalFollowsItsModeAndSparesOtherFiles) {
    Allocation p;
    const McValue x = p.b.Undefined(McDst::Vector());
    const McValue y = p.b.Undefined(McDst::Vector());
    const McValue address = p.b.Undefined(McDst::Vector());
    p.func.MarkInst(p.b.AddF32(x, y).Def());
    p.b.AddF32(x, y);
    p.b.EmitAs<McBufferLoadInst>(McOp::BufferLoadDword, {McDst::Vector(4)}, {address, 0});
    p.b.EmitInst(McOp::VAddCoU32, {McDst::Vector(), McDst::LaneMask()}, {x, y});

    McRegAllocator& ra = StartVectorCount(p);
    ScanLiveness(ra, DeadCodeRemoval::SpillCodeOnly);
    EXPECT_EQ(p.Count(McOp::BufferLoadDword), 0u);
    EXPECT_EQ(p.Count(McOp::VAddF32), 2u);
    ScanLiveness(ra, DeadCodeRemoval::All);
    EXPECT_EQ(p.Count(McOp::VAddF32), 1u);
    EXPECT_EQ(p.Count(McOp::VAddCoU32), 1u);
}

// A count after code was added finds the last readers anew: a reader that a later one now follows is no longer marked
// as the last, so that the assignment does not free the value's register at it.
TEST(RegAllocAllocation, ARecountForgetsThatAReaderWasLastOnceALaterOneReadsTheValue) {
    Allocation p;
    const McValue x = p.b.Undefined(McDst::Vector());
    const McValue y = p.b.Undefined(McDst::Vector());
    McInst* first = p.b.AddF32(x, y).Def();
    p.func.MarkInst(first);

    McRegAllocator& ra = StartVectorCount(p);
    ScanLiveness(ra, DeadCodeRemoval::All);
    ASSERT_TRUE(RaInfo(*first).IsSrcDwordDying(0, 0));

    McInst* later = McBuilder::After(first).AddF32(McValue(first), x).Def();
    NewInstInfo(p.compiler, *later).flags.Set(RaFlag::Kept);
    ComputeLiveness(ra);
    ScanLiveness(ra, DeadCodeRemoval::All);
    EXPECT_FALSE(RaInfo(*first).IsSrcDwordDying(0, 0));
    EXPECT_TRUE(RaInfo(*first).IsSrcDwordDying(1, 0));
    EXPECT_TRUE(RaInfo(*later).IsSrcDwordDying(0, 0) && RaInfo(*later).IsSrcDwordDying(1, 0));
}

// After spilling, a merge of reloads lets go of each reload whose part nothing reads: that part becomes the constant 0,
// and the next count removes the reload. A full count leaves the merge as it is.
TEST(RegAllocAllocation, AMergeOfReloadsLetsGoOfTheReloadsOfItsUnreadParts) {
    for (const DeadCodeRemoval removal : {DeadCodeRemoval::SpillCodeOnly, DeadCodeRemoval::All}) {
        Allocation p;
        const McValue address = p.b.Undefined(McDst::Vector());
        McInst* reloads[2];
        for (McInst*& reload : reloads) {
            reload = p.b.EmitAs<McBufferLoadInst>(McOp::BufferLoadDword, {McDst::Vector()}, {address, 0});
        }
        const McValue merged = p.b.Merge({McValue(reloads[0]), McValue(reloads[1])});
        p.func.MarkInst(p.b.Not(merged.Dword(1)).Def());

        McRegAllocator& ra = StartVectorCount(p);
        McInst* merge = merged.Def();
        ASSERT_TRUE(merge->Is(Merge) && merge->SrcDef(0) == reloads[0] && merge->SrcDef(1) == reloads[1]);
        ScanLiveness(ra, removal);
        const bool trimmed = removal == DeadCodeRemoval::SpillCodeOnly;
        EXPECT_EQ(merge->SrcIsImm(0), trimmed);
        EXPECT_EQ(merge->SrcDef(1), reloads[1]);
        ComputeLiveness(ra);
        ScanLiveness(ra, removal);
        EXPECT_EQ(p.Count(McOp::BufferLoadDword), trimmed ? 1u : 2u);
    }
}

// An instruction whose results take no register still reads its sources, those kept through its definitions too:
// each is live above it and dies there.
TEST(RegAllocAllocation, AllSourcesOfAnInstructionWithoutResultRegistersAreLive) {
    Allocation p;
    const McValue kept = p.b.Undefined(McDst::Vector(1));
    const McValue other = p.b.Undefined(McDst::Vector(1));
    McInst* reader = p.b.AddF32(kept, other).Def();
    p.func.MarkInst(reader);

    McRegAllocator& ra = StartVectorCount(p);
    RaInfo(*reader).flags.Set(RaFlag::NoRegisterDst);
    RaInfo(*reader).MarkKeepThroughDef(0);
    EXPECT_EQ(ScanLiveness(ra, DeadCodeRemoval::All), 2u);
    EXPECT_TRUE(RaInfo(*reader).IsSrcDwordDying(0, 0) && RaInfo(*reader).IsSrcDwordDying(1, 0));
    EXPECT_EQ(p.Count(McOp::Undefined), 2u);
}

// An accumulating instruction reads the register it writes: its result lands on its accumulator's register even when
// the attempt takes no hints and a lower register comes free at the instruction.
TEST(RegAllocAllocation, ATiedResultTakesItsSourcesRegisterWithoutHints) {
    Allocation p(15);
    const McValue dying = p.b.Undefined(McDst::Vector(1));
    const McValue kept = p.b.Undefined(McDst::Vector(1));
    const McValue accumulator = p.b.Undefined(McDst::Vector(1));
    McInst* mac = p.b.EmitTo(McDst::Vector(1), VMacF16, dying, kept, accumulator).Def();
    McBuilder atExit = McBuilder::Before(p.exit->LastInst());
    const McInst* sum = atExit.AddF32(atExit.AddF32(kept, accumulator), McValue(mac)).Def();
    p.func.MarkInst(const_cast<McInst*>(sum));

    McRegAllocator& ra = StartVectorCount(p);
    ASSERT_TRUE(AssignRegisters(ra, ScanLiveness(ra, DeadCodeRemoval::All), {.useHints = false}).ok);
    const RegLocation result = ra.registerMap.vector[mac->GetDst()->number];
    const RegLocation tied = ra.registerMap.vector[mac->GetSrc(2)->number];
    EXPECT_TRUE(result.IsAssigned());
    EXPECT_EQ(result.reg, tied.reg) << PrintMc(p.func);
    EXPECT_NE(result.reg, ra.registerMap.vector[dying.operand->number].reg) << PrintMc(p.func);
}

// A destination without a constraint prefers the register of its first copy partner that has one, the newest partner
// first; a partner without a register is passed over, and no partner gives no hint.
TEST(RegAllocAllocation, ADestinationPrefersTheRegisterOfACopyPartner) {
    Allocation p(15);
    const McValue unplaced = p.b.Undefined(McDst::Vector(1));
    const McValue placed = p.b.Undefined(McDst::Vector(1));
    const McValue later = p.b.Undefined(McDst::Vector(1));
    McInst* copy = p.b.EmitTo(McDst::Vector(1), VMovB32, placed).Def();
    McBuilder atExit = McBuilder::Before(p.exit->LastInst());
    p.func.MarkInst(atExit.AddF32(atExit.AddF32(unplaced, placed), atExit.AddF32(later, McValue(copy))).Def());
    McRegAllocator& ra = StartVectorCount(p);
    const auto number = [](const McValue& value) { return static_cast<uint32_t>(value.operand->number); };
    const uint32_t unit = static_cast<uint32_t>(copy->GetDst()->number);
    EXPECT_EQ(FindPartnerRegister(ra, RegFile::Vector, unit).hasPartners, false);
    EXPECT_FALSE(GetDstHint(ra, *copy, 0, false).valid);

    ra.copyPartners.Add(unit, number(later));
    PartnerRegister partner = FindPartnerRegister(ra, RegFile::Vector, unit);
    EXPECT_EQ(partner.reg, -1);
    EXPECT_TRUE(partner.hasPartners);
    EXPECT_FALSE(GetDstHint(ra, *copy, 0, false).valid);

    ra.copyPartners.Add(unit, number(placed));
    ra.copyPartners.Add(unit, number(unplaced));
    ra.registerMap.vector[number(placed)] = {5};
    ra.registerMap.vector[number(later)] = {2};
    partner = FindPartnerRegister(ra, RegFile::Vector, unit);
    EXPECT_EQ(partner.reg, 5);
    const McRaHint hint = GetDstHint(ra, *copy, 0, false);
    EXPECT_TRUE(hint.valid);
    EXPECT_FALSE(hint.must);
    EXPECT_EQ(hint.location.reg, 5);
}

TEST(RegAllocAllocation, TheLiveMaskTakesTheLowestFreeEvenPair) {
    for (auto [taken, pair] : {std::pair(6u, 6), {7u, 8}}) {
        Allocation p(15, ShaderStage::Pixel);
        McInst* writer = p.b.EmitInst(SMovB64, {McDst::Fixed(Kind::LiveMask)}, {McValue::Imm64(~uint64_t{0})});
        // Of an instruction that writes the mask twice, only the first destination names the pair.
        McInst* twice = p.b.EmitInst(SAndB64, {McDst::Fixed(Kind::LiveMask), McDst::Fixed(Kind::LiveMask)},
                                     {McValue::Imm64(1), McValue::Imm64(3)});
        McRegAllocator& ra = p.Prepare();
        ASSERT_EQ(ra.liveMaskWriters.Size(), 2u);
        ra.used.scalar->SetRange(0, taken);
        AssignLiveMaskRegisters(ra);
        for (const McInst* inst : {writer, twice}) {
            EXPECT_EQ(inst->GetDstKind(), Kind::ScalarReg);
            EXPECT_EQ(inst->GetDst()->number, pair);
        }
        EXPECT_EQ(twice->GetDst(1)->kind, Kind::LiveMask);
        EXPECT_TRUE(ra.used.scalar->TestBit(pair) && ra.used.scalar->TestBit(pair + 1));
    }
}

// The client's allocation mode: 0 and 1 are the default, 2 coalesces without preferring copy sources, even where the
// preference is asked for, 3 the alternative; any other value is the default.
TEST(RegAllocAllocation, TheClientsAllocationModeSetsTheCoalescingAndThePreference) {
    struct Case {
        uint32_t mode;
        CoalescingMode coalescing;
        bool prefers;
    };
    const Case cases[] = {
        {0, CoalescingMode::Default, true},
        {1, CoalescingMode::Default, true},
        {2, CoalescingMode::WithoutPreferences, false},
        {3, CoalescingMode::Alternative, true},
        {7, CoalescingMode::Default, true},
    };
    for (const Case& c : cases) {
        Allocation p;
        p.compiler.SetEnabledFlag(Option::PreferCopySources);
        p.compiler.ClientHwInfo().tuning.registerAllocationMode = c.mode;
        const McRegAllocator ra(p.func);
        EXPECT_EQ(ra.coalescingMode, c.coalescing) << c.mode;
        EXPECT_EQ(ra.prefersCopySources, c.prefers) << c.mode;
    }
}

// A program of one routine keeps at the top of the scalar file only the room that its shared values take, each at its
// alignment: the live mask's pair alone takes two registers, where the block that calls count on would take four.
TEST(RegAllocAllocation, AProgramOfOneRoutineKeepsOnlyTheRoomOfItsSharedValues) {
    Allocation p(15, ShaderStage::Pixel);
    p.func.MarkInst(p.b.EmitInst(SMovB64, {McDst::Fixed(Kind::LiveMask)}, {McValue::Imm64(~uint64_t{0})}));
    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    EXPECT_EQ(p.Allocated().budget.reserved.scalar, 2u);
    EXPECT_EQ(ReservedTopSgprs(p.compiler, true), 4u);
    EXPECT_EQ(p.CheckValues(), "");
}

TEST(RegAllocAllocation, AnUnusedScratchSetupIsDroppedAfterTheLastUnit) {
    Allocation p;
    SetUpScratchTable(p);
    p.b.ScalarMove(p.b.ScalarMove(5));
    p.func.MarkInst(p.body->LastInst());

    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    EXPECT_EQ(p.func.ScratchRsrcInst(), nullptr);
    EXPECT_EQ(p.func.ScratchOffsetInst(), nullptr);
    EXPECT_EQ(p.Allocated().prologueMerge, nullptr);
    for (const McInst* inst : p.entry->Insts()) {
        EXPECT_FALSE(inst->Is(SLoadDwordx, Merge)) << PrintMc(*inst);
    }
    EXPECT_EQ(p.CheckValues(), "");
}

// The table that the scratch descriptor is loaded from may hold other descriptors too: dropping the unused scratch
// set-up leaves the table and its other loads alone.
TEST(RegAllocAllocation, AnUnusedScratchSetupLeavesTheOtherReadersOfItsTable) {
    Allocation p;
    p.SetUpScratch();
    const McInst* tableInput = p.func.ScratchRsrcInst()->SrcDef(0)->SrcDef(0);
    McBuilder top = McBuilder::AtEnd(p.entry);
    const McValue other =
        top.EmitTo(McDst::Scalar(16), SLoadDwordx,
                   top.Merge({McValue(tableInput->GetDst()), McValue(tableInput->Next()->GetDst())}), 4);
    p.func.MarkInst(p.b.Move(other.Dword(2)).Def());

    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    EXPECT_EQ(p.func.ScratchRsrcInst(), nullptr);
    EXPECT_TRUE(other.Def()->Block() && other.Def()->IsLive()) << PrintMc(p.func);
    EXPECT_TRUE(tableInput->Block() && tableInput->IsLive()) << PrintMc(p.func);
    EXPECT_EQ(p.CheckValues(), "");
}

// A prologue merge of more than two sources reaches the descriptor and the offset through their copies, which go with
// it; one of two sources takes them as they stand. What reads them in their own block goes too, what reads them in
// another block is left; a merge that is only marked stays in the list.
TEST(RegAllocAllocation, DroppingTheScratchSetUpLooksThroughCopiesOnlyInALongerPrologueMerge) {
    for (const bool three : {false, true}) {
        for (const bool eraseNow : {false, true}) {
            Allocation p;
            const McValue descriptor = p.Input(McDst::Fixed(Kind::ScalarReg, 4, 16));
            const McValue offset = p.Input(McDst::Fixed(Kind::ScalarReg, 8));
            p.func.SetScratchRsrcInst(descriptor.Def());
            p.func.SetScratchOffsetInst(offset.Def());
            McBuilder top = McBuilder::AtEnd(p.entry);
            const McValue copy = top.ScalarMove(offset);
            const McValue offsetReader = top.ScalarAdd(offset, 1);
            const McValue merge =
                three ? top.Merge({descriptor, top.ScalarMove(9), copy}) : top.Merge({descriptor, copy});
            const McValue outside = p.b.ScalarAdd(descriptor.Dword(0), 2);
            p.allocator.emplace(p.func);
            McRegAllocator& ra = *p.allocator;
            ra.prologueMerge = merge.Def();

            DropReservedScalars(ra, false, eraseNow);
            const std::string where = std::string(three ? "three" : "two") + (eraseNow ? ", at once" : ", marked");
            EXPECT_EQ(merge.Def()->Block() != nullptr, !eraseNow) << where;
            EXPECT_FALSE(merge.Def()->IsLive()) << where;
            EXPECT_EQ(descriptor.Def()->Block(), nullptr) << where;
            EXPECT_EQ(copy.Def()->Block(), nullptr) << where;
            EXPECT_EQ(offset.Def()->Block() == nullptr, three) << where;
            EXPECT_EQ(offsetReader.Def()->Block() == nullptr, three) << where;
            EXPECT_TRUE(outside.Def()->Block() && outside.Def()->IsLive()) << where;
            EXPECT_EQ(p.func.ScratchRsrcInst(), nullptr) << where;
            EXPECT_EQ(p.func.ScratchOffsetInst(), nullptr) << where;
        }
    }
}

// In the interference that copy coalescing works on, a move's result does not conflict with the value that it copies,
// though that value lives on; the result of an add does, and so does a move that reads only part of a dword, at its
// start as well as further in: the rest of the result is not the value's.
TEST(RegAllocAllocation, ACopyDoesNotConflictWithTheValueItCopies) {
    Allocation p;
    const McValue a = p.b.Move(p.Input());
    const McValue copy = p.b.Move(a);
    const McValue slice = p.b.Move(a);
    slice.Def()->SetSrcSlice(0, a.operand, 2, 2);
    const McValue low = p.b.Move(a);
    low.Def()->SetSrcSlice(0, a.operand, 0, 2);
    const McValue sum = p.b.AddU32(p.b.AddU32(copy, slice), low);
    p.func.MarkInst(p.b.AddU32(sum, a).Def());
    McRegAllocator& ra = p.Prepare();
    ra.file = RegFile::Vector;
    ComputeLiveness(ra);
    RaInterferenceGraph graph(ra.arena, ra.unit->valueCount.vector);
    BuildCopyInterference(ra, graph);

    const auto unit = [](const McValue& value) { return static_cast<uint32_t>(value.operand->number); };
    EXPECT_FALSE(graph.Adjacent(unit(copy), unit(a)));
    EXPECT_TRUE(graph.Adjacent(unit(slice), unit(a)));
    EXPECT_TRUE(graph.Adjacent(unit(low), unit(a)));
    EXPECT_TRUE(graph.Adjacent(unit(slice), unit(copy)));
    EXPECT_TRUE(graph.Adjacent(unit(sum), unit(a)));
    EXPECT_FALSE(graph.Adjacent(unit(sum), unit(copy)));
}

// A source kept through its reader's definitions conflicts with the result of an add at which it dies, but not with
// the copy of itself that a move makes; unkept, it conflicts with neither.
TEST(RegAllocAllocation, AKeptSourceConflictsWithItsReadersResultUnlessTheReaderCopiesIt) {
    for (const bool copy : {false, true}) {
        for (const bool kept : {false, true}) {
            Allocation p;
            const McValue x = p.b.Move(p.Input());
            McInst* reader = copy ? p.b.Move(x).Def() : p.b.AddU32(x, 1).Def();
            p.func.MarkInst(p.b.Not(McValue(reader)).Def());
            McRegAllocator& ra = p.Prepare();
            ra.file = RegFile::Vector;
            ComputeLiveness(ra);
            if (kept) {
                RaInfo(*reader).MarkKeepThroughDef(0);
            }
            RaInterferenceGraph graph(ra.arena, ra.unit->valueCount.vector);
            BuildCopyInterference(ra, graph);
            EXPECT_EQ(graph.Adjacent(static_cast<uint32_t>(x.operand->number),
                                     static_cast<uint32_t>(reader->GetDst()->number)),
                      kept && !copy)
                << copy << kept;
        }
    }
}

// A result written in inactive lanes conflicts with what its live-through set holds for the other lanes and with what
// is live where it stands.
TEST(RegAllocAllocation, AResultWrittenInInactiveLanesConflictsWithBothLiveSets) {
    Allocation p;
    const McValue otherLanes = p.b.Move(p.Input());
    const McValue live = p.b.Move(p.Input());
    const McValue restricted = p.b.AddU32(live, 1);
    restricted.Def()->flags.Set(McFlag::WritesInactiveLanes);
    p.func.MarkInst(p.b.AddU32(restricted, live).Def());
    McRegAllocator& ra = p.Prepare();
    ra.file = RegFile::Vector;
    ComputeLiveness(ra);
    SparseBitSet* across = SparseBitSet::Create(ra.arena, ra.unit->valueCount.vector);
    across->Insert(static_cast<uint32_t>(otherLanes.operand->number));
    RaInfo(*restricted.Def()).liveThrough = across;
    RaInterferenceGraph graph(ra.arena, ra.unit->valueCount.vector);
    BuildCopyInterference(ra, graph);

    const auto unit = [](const McValue& value) { return static_cast<uint32_t>(value.operand->number); };
    EXPECT_TRUE(graph.Adjacent(unit(restricted), unit(otherLanes)));
    EXPECT_TRUE(graph.Adjacent(unit(restricted), unit(live)));
}

// Each dword that a merge writes is spared only the source dword that it takes, not the other dwords of its sources,
// though all of them live on past it.
TEST(RegAllocAllocation, AMergeDwordConflictsWithEveryLiveUnitButTheOneItTakes) {
    Allocation p;
    const McValue pair = p.b.Undefined(McDst::Vector(8));
    const McValue single = p.b.Move(p.Input());
    const McValue merged = p.b.Merge({pair, single});
    const McValue low = p.b.AddU32(merged.Dword(0), merged.Dword(1));
    const McValue high = p.b.AddU32(merged.Dword(2), pair.Dword(1));
    p.func.MarkInst(p.b.AddU32(p.b.AddU32(low, high), p.b.AddU32(pair.Dword(0), single)).Def());
    McRegAllocator& ra = p.Prepare();
    ASSERT_TRUE(merged.Def()->Is(Merge) && merged.Def()->SrcDef(0) == pair.Def());
    ra.file = RegFile::Vector;
    ComputeLiveness(ra);
    RaInterferenceGraph graph(ra.arena, ra.unit->valueCount.vector);
    BuildCopyInterference(ra, graph);

    const auto unit = [](const McValue& value, uint32_t k) { return static_cast<uint32_t>(value.operand->number) + k; };
    const uint32_t taken[] = {unit(pair, 0), unit(pair, 1), unit(single, 0)};
    for (uint32_t k = 0; k < 3; ++k) {
        for (uint32_t j = 0; j < 3; ++j) {
            EXPECT_EQ(graph.Adjacent(unit(merged, k), taken[j]), j != k) << k << " " << j;
        }
    }
}

// The room that copy coalescing is given: a tenth more than is used, and at least 12, by default; the share of the
// file that as many waves as fit leave each, when escalated; the cap, or what is used, in the other two modes.
TEST(RegAllocAllocation, TheCoalescingBudgetFollowsTheMode) {
    struct Case {
        CoalescingMode mode;
        RegFile file;
        uint32_t used;
        uint32_t budget;  // Below the cap.
    };
    const Case cases[] = {
        {CoalescingMode::Default, RegFile::Vector, 40, 52},
        {CoalescingMode::Default, RegFile::Vector, 200, 220},
        {CoalescingMode::Escalated, RegFile::Vector, 37, 40},
        {CoalescingMode::Escalated, RegFile::Scalar, 10, 64},
        {CoalescingMode::WithoutPreferences, RegFile::Vector, 37, 37},
    };
    for (const Case& c : cases) {
        Allocation p;
        McRegAllocator& ra = p.Prepare();
        ra.file = c.file;
        ra.coalescingMode = c.mode;
        ra.used[c.file]->ClearAll();
        ra.used[c.file]->SetBit(c.used - 1);
        const uint32_t cap = std::min(ra.budget.Limit(c.file), ra.budget.physical[c.file] - ra.budget.reserved[c.file]);
        ASSERT_GT(cap, c.budget);
        EXPECT_EQ(CoalesceBudget(ra), c.budget) << c.used;
        ra.coalescingMode = CoalescingMode::Alternative;
        EXPECT_EQ(CoalesceBudget(ra), cap);
    }
}

// A copy is joined with its source, which lives on past it: both end in one register. With nothing to join, the
// assignment stays as it was.
TEST(RegAllocAllocation, CoalescingJoinsACopyWithTheValueThatItCopies) {
    for (const bool withCopy : {false, true}) {
        Allocation p;
        const McValue input = p.Input();
        const McValue a = p.b.Not(input);
        const McValue b = withCopy ? p.b.Move(a) : p.b.Not(a);
        const McValue last = p.b.AddU32(b, a);
        p.func.MarkInst(last.Def());
        McRegAllocator& ra = p.Prepare();
        ra.file = RegFile::Vector;
        ra.ResetRegisterMap(true, true);
        ComputeLiveness(ra);
        const auto place = [&](const McValue& value, int16_t reg) {
            ra.GrowRegisterMap(RegFile::Vector, value.operand->number + 1);
            ra.registerMap.vector[value.operand->number] = {reg};
            ra.used.vector->SetBit(reg);
        };
        place(input, 0);
        place(a, 4);
        place(b, 5);
        place(last, 6);
        CoalesceCopies(ra);
        const RegLocation atA = ra.registerMap.vector[a.operand->number];
        const RegLocation atB = ra.registerMap.vector[b.operand->number];
        EXPECT_EQ(atA == atB, withCopy) << atA.reg << " " << atB.reg;
        if (!withCopy) {
            EXPECT_EQ(atA.reg, 4);
            EXPECT_EQ(atB.reg, 5);
        }
    }
}

// A compute shader whose copies are coalesced without preferences escalates to the budget of whole waves for the rest
// of the allocation; where its vector registers then end right at that budget, copy lowering takes no scratch
// register of the file. Other stages keep their mode.
TEST(RegAllocAllocation, ComputeVectorCoalescingEscalatesAndAtTheBudgetLeavesNoCopyScratch) {
    for (const ShaderStage stage : {ShaderStage::Compute, ShaderStage::Pixel}) {
        SCOPED_TRACE(static_cast<int>(stage));
        Allocation p(15, stage);
        const McValue input = p.Input();
        const McValue a = p.b.Not(input);
        const McValue b = p.b.Move(a);
        const McValue last = p.b.AddU32(b, a);
        p.func.MarkInst(last.Def());
        McRegAllocator& ra = p.Prepare();
        ra.file = RegFile::Vector;
        ra.coalescingMode = CoalescingMode::WithoutPreferences;
        ra.ResetRegisterMap(true, true);
        ComputeLiveness(ra);
        const auto place = [&](const McValue& value, int16_t reg) {
            ra.GrowRegisterMap(RegFile::Vector, value.operand->number + 1);
            ra.registerMap.vector[value.operand->number] = {reg};
            ra.used.vector->SetBit(reg);
        };
        place(input, 0);
        place(a, 4);
        place(b, 5);
        // 40 registers: 6 waves, which leave 42 each, or 40 in whole granules.
        place(last, 39);
        CoalesceCopies(ra);
        const bool compute = stage == ShaderStage::Compute;
        EXPECT_EQ(ra.coalescingMode, compute ? CoalescingMode::Escalated : CoalescingMode::WithoutPreferences);
        EXPECT_EQ(ra.copyScratchRegister.vector == McRegAllocator::kCopyScratchAfterCoalescing, compute);
        EXPECT_EQ(ra.registerMap.vector[a.operand->number], ra.registerMap.vector[b.operand->number]);
    }
}

// A routine that takes two scalars in s4 and s5 and returns to the address in s0-s1.
TEST(RegAllocAllocation, ACallTiesItsValuesToTheCalleesRegistersAndLearnsWhatItClobbers) {
    Allocation p;
    McRoutine* routine = &p.AddSubroutine();
    McBlock* head = routine->head;
    McFuncSignature& callee = *routine->signature;
    McArgRecord address{.place = McValuePlace::ScalarRegisters, .firstReg = 0, .byteSize = 8};
    McArgRecord first{.place = McValuePlace::ScalarRegisters, .firstReg = 4, .byteSize = 4};
    McArgRecord second{.place = McValuePlace::ScalarRegisters, .firstReg = 5, .byteSize = 4};
    callee.retAddr = &address;
    callee.args.PushBack(&first);
    callee.args.PushBack(&second);

    const McValue a = p.b.ScalarMove(1);
    const McValue b = p.b.ScalarMove(2);
    McInst* call = p.b.EmitInst(Call, {McDst::Scalar(8)}, {McValue(0), McValue(0), a, b});
    call->SetSrcBlockRef(0, head);
    call->SetSrc1ObjectRef(&callee);
    p.body->LinkCallSite(routine);

    McRegAllocator& ra = p.Prepare();
    ra.unit = ra.units.Back();
    ASSERT_EQ(&ra.unit->routine, p.main);
    PrepareUnitConvention(ra);

    std::vector<uint32_t> clobbered;
    for (uint32_t reg : callee.givenRegs.scalar) {
        clobbered.push_back(reg);
    }
    EXPECT_EQ(clobbered, (std::vector<uint32_t>{0, 1, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(callee.givenRegs.vector.Count(), 15u);
    EXPECT_EQ(callee.givenRegs.vector.FindFirstSet(), 0);
    EXPECT_TRUE(callee.calleeSavedRegs.scalar.TestBit(2) && !callee.calleeSavedRegs.scalar.TestBit(4));
    for (uint32_t s : {2u, 3u}) {
        const McInst* copy = call->SrcDef(s);
        ASSERT_TRUE(copy && copy->Is(Merge));
        EXPECT_EQ(copy->Next(), s == 2 ? call->SrcDef(3) : call);
        const McRaDstConstraint& tie = RaInfo(*copy).Constraint();
        EXPECT_EQ(tie.kind, McRaDstConstraint::Kind::FixedRegister);
        EXPECT_EQ(tie.reg, s + 2);
    }
    EXPECT_EQ(RaInfo(*call).Constraint().reg, 0u);
    EXPECT_TRUE(p.main->signature->givenRegs.scalar.TestBit(11));
}

// A value that lives across a call may take no register that the callee may change, and those registers count
// toward the pressure at the call.
TEST(RegAllocAllocation, AValueLiveAcrossACallKeepsOutOfWhatTheCalleeMayChange) {
    Allocation p;
    McRoutine* routine = &p.AddSubroutine();
    McFuncSignature& callee = *routine->signature;
    McArgRecord address{.place = McValuePlace::ScalarRegisters, .firstReg = 0, .byteSize = 8};
    callee.retAddr = &address;
    const McValue across = McBuilder::AtEnd(p.entry).Move(1);
    McInst* call = p.b.EmitInst(Call, {McDst::Scalar(8)}, {McValue(0), McValue(0)});
    call->SetSrcBlockRef(0, routine->head);
    call->SetSrc1ObjectRef(&callee);
    p.body->LinkCallSite(routine);
    p.func.MarkInst(McBuilder::Before(p.exit->LastInst()).Not(across).Def());

    McRegAllocator& ra = p.Prepare();
    ra.unit = ra.units.Back();
    ASSERT_EQ(&ra.unit->routine, p.main);
    PrepareUnitConvention(ra);
    ResetUnitState(ra);
    ra.file = RegFile::Vector;
    ra.ResetRegisterMap(true, true);
    ComputeLiveness(ra);
    const uint32_t pressure = ScanLiveness(ra, DeadCodeRemoval::All);

    const BitVector& clobbered = callee.givenRegs.vector;
    ASSERT_FALSE(clobbered.IsEmpty());
    const BitVector* row = ra.exclusions.vector->Row(across.operand->number);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Count(), clobbered.Count());
    for (uint32_t reg : clobbered) {
        EXPECT_TRUE(row->TestBit(reg)) << reg;
    }
    EXPECT_EQ(pressure, clobbered.Count() + 1);
}

// A second call of a routine, through a register, whose second argument is passed on the stack: the routine's summary
// stays as the first call made it, the call gets its own copy of the register argument and none of the stack one, and
// its target is copied into the return-address register right before it.
TEST(RegAllocAllocation, ASecondCallThroughARegisterKeepsTheSummaryAndCopiesItsOwnValues) {
    Allocation p;
    McRoutine* routine = &p.AddSubroutine();
    McBlock* head = routine->head;
    McFuncSignature& callee = *routine->signature;
    McArgRecord address{.place = McValuePlace::ScalarRegisters, .firstReg = 0, .byteSize = 8};
    McArgRecord inRegister{.place = McValuePlace::ScalarRegisters, .firstReg = 4, .byteSize = 4};
    McArgRecord onStack{.place = McValuePlace::Stack, .firstReg = 0, .byteSize = 4};
    callee.retAddr = &address;
    callee.args.PushBack(&inRegister);
    callee.args.PushBack(&onStack);

    McBlock* again = p.func.NewBlockAfter(p.body);
    p.body->RemoveEdge(p.exit);
    p.body->AddEdge(again);
    again->AddEdge(p.exit);
    again->region = p.main;
    again->SetDomParent(p.body);
    p.exit->SetDomParent(again);

    const McValue a = p.b.ScalarMove(1);
    const McValue stacked = p.b.ScalarMove(2);
    McInst* direct = p.b.EmitInst(Call, {McDst::Scalar(8)}, {McValue(0), McValue(0), a, stacked});
    direct->SetSrcBlockRef(0, head);
    direct->SetSrc1ObjectRef(&callee);
    p.body->LinkCallSite(routine);
    McBuilder second = McBuilder::AtEnd(again);
    const McValue target = second.Undefined(McDst::Scalar(8));
    McInst* indirect = second.EmitInst(Call, {McDst::Scalar(8)}, {target, McValue(0), a, stacked});
    indirect->SetSrc1ObjectRef(&callee);

    McRegAllocator& ra = p.Prepare();
    ra.unit = ra.units.Back();
    ASSERT_EQ(ra.unit->callBlocks.Size(), 2u);
    PrepareUnitConvention(ra);

    EXPECT_EQ(callee.givenRegs.scalar.Count(), 10u);
    for (McInst* call : {direct, indirect}) {
        const McInst* copy = call->SrcDef(2);
        ASSERT_TRUE(copy && copy->Is(Merge) && copy->Block() == call->Block()) << PrintMc(p.func);
        EXPECT_EQ(RaInfo(*copy).Constraint().reg, 4u);
        EXPECT_EQ(call->SrcDef(3), stacked.Def());
    }
    EXPECT_NE(direct->SrcDef(2), indirect->SrcDef(2));
    const McInst* targetCopy = indirect->SrcDef(0);
    ASSERT_TRUE(targetCopy && targetCopy != target.Def() && targetCopy->Block() == again);
    EXPECT_EQ(RaInfo(*targetCopy).Constraint().kind, McRaDstConstraint::Kind::FixedRegister);
    EXPECT_EQ(RaInfo(*targetCopy).Constraint().reg, 0u);
    EXPECT_TRUE(RaInfo(*targetCopy).flags.Has(RaFlag::Pinned));
}

// A trap into a handler that takes two scalars in s4 and s5 and gives a result in v3: its arguments are copied right
// before it into values fixed to those registers, its result is fixed to v3 and copied out after it, and the caller
// comes to clobber what the handler does.
TEST(RegAllocAllocation, ATrapTiesItsValuesToTheHandlersRegisters) {
    Allocation p;
    McFuncSignature& handler = *p.func.NewSignature();
    handler.status = McFuncSignature::Status::TrapHandler;
    McArgRecord first{.place = McValuePlace::ScalarRegisters, .firstReg = 4, .byteSize = 4};
    McArgRecord second{.place = McValuePlace::ScalarRegisters, .firstReg = 5, .byteSize = 4};
    McArgRecord result{.place = McValuePlace::VectorRegisters, .firstReg = 3, .byteSize = 4};
    handler.args.PushBack(&first);
    handler.args.PushBack(&second);
    handler.rets.PushBack(&result);
    handler.givenRegs.vector.SetBit(7);

    const McValue a = p.b.ScalarMove(1);
    const McValue b = p.b.ScalarMove(2);
    McInst* trap = p.b.EmitInst(STrap, {McDst::Vector()}, {McValue(0), McValue(0), a, b});
    trap->SetSrc1ObjectRef(&handler);
    const McOperand* resultBefore = trap->GetDst(0);
    p.func.MarkInst(p.b.Move(McValue(trap)).Def());

    McRegAllocator& ra = p.Prepare();
    ra.unit = ra.units.Back();
    ASSERT_EQ(ra.unit->traps.Size(), 1u);
    PrepareUnitConvention(ra);

    for (uint32_t s : {2u, 3u}) {
        const McInst* copy = trap->SrcDef(s);
        ASSERT_TRUE(copy && copy->Is(SMovB32)) << PrintMc(p.func);
        EXPECT_EQ(copy->Next(), s == 2 ? trap->SrcDef(3) : trap);
        EXPECT_TRUE(trap->SrcKind(s) == Kind::VirtualScalar && trap->GetSrcReg(s) != copy->GetSrcReg(0));
        EXPECT_TRUE(RaInfo(*copy).flags.Has(RaFlag::Pinned));
        const McRaDstConstraint& tie = RaInfo(*copy).Constraint();
        EXPECT_EQ(tie.kind, McRaDstConstraint::Kind::FixedRegister);
        EXPECT_EQ(tie.reg, s + 2);
    }
    const McRaDstConstraint& resultTie = RaInfo(*trap).Constraint(0);
    EXPECT_EQ(resultTie.kind, McRaDstConstraint::Kind::FixedRegister);
    EXPECT_EQ(resultTie.reg, 3u);
    EXPECT_NE(trap->GetDst(0), resultBefore);
    ASSERT_TRUE(trap->Next());
    EXPECT_EQ(trap->Next()->GetDst(0), resultBefore);
    EXPECT_TRUE(p.main->signature->givenRegs.vector.TestBit(7));
}

// Makes the body a loop of one block, going back to itself or on to the exit, and gives a builder at its end.
McBuilder LoopOfTheBody(Allocation& p) {
    McBlock* head = p.body;
    head->RemoveEdge(p.exit);
    head->AddEdge(head);
    head->AddEdge(p.exit);
    auto* loop = p.func.GetArena().New<McLoopRegion>(head, p.exit, head);
    loop->parent = p.main;
    head->region = p.exit->region = loop;
    return McBuilder::AtEnd(head);
}

// Five sums in vector registers around a loop whose count is a scalar.
TEST(RegAllocAllocation, VectorValuesAroundALoopGiveTheSameResultsUnderEveryLimitOrRunOutOfRegisters) {
    std::vector<uint32_t> fitted;
    for (uint32_t limit : {0u, 12u, 8u, 6u, 4u}) {
        Allocation p;
        p.compiler.ClearEnabledFlag(Option::RegisterSpilling);
        p.LimitRegisters(0, limit);
        McBlock* head = p.body;
        McBuilder h = LoopOfTheBody(p);

        McBuilder top = McBuilder::AtEnd(p.entry);
        const McValue lane = p.Input(McDst::Fixed(Kind::VectorReg, 0));
        std::vector<McValue> starts;
        for (uint32_t i = 0; i < 5; ++i) {
            starts.push_back(top.Xor(lane, i + 1));
        }
        const McValue zero = top.ScalarMove(0);
        McInst* count = h.Phi(McDst::Scalar(), {zero});
        std::vector<McInst*> sums;
        std::vector<McValue> next;
        for (const McValue& start : starts) {
            sums.push_back(h.Phi(McDst::Vector(), {start}));
        }
        for (McInst* sum : sums) {
            next.push_back(h.Xor(sum, h.MulLoU32(sum, count)));
        }
        const McValue counted = h.EmitTo(McDst::Scalar(), SAddU32, count, 1);
        h.EmitTo(McDst::Fixed(Kind::Scc), SCmpU32, counted, 4);
        h.Last()->SetConditionCode(McCond::Less);
        h.Branch(SCbranchScc1, head);
        count->AppendSrc(counted);
        for (uint32_t i = 0; i < sums.size(); ++i) {
            sums[i]->AppendSrc(next[i]);
        }
        McBuilder atExit = McBuilder::Before(p.exit->LastInst());
        McValue total = next[0];
        for (uint32_t i = 1; i < next.size(); ++i) {
            total = atExit.Xor(total, next[i]);
        }
        p.func.MarkInst(total.Def());

        const ScStatus status = p.Allocate();
        if (status == ScStatus::OutOfRegisters) {
            continue;
        }
        ASSERT_EQ(status, ScStatus::Ok) << limit;
        fitted.push_back(limit);
        EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
        EXPECT_LE(Allocation::HighestRegister(p.func, Kind::VectorReg), limit ? limit : 256) << PrintMc(p.func);
        ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
        sim::LaneWords lanes{};
        for (uint32_t l = 0; l < lanes.size(); ++l) {
            lanes[l] = l;
        }
        const sim::WaveResult run = p.Run({.vgprs = {{0, lanes}}});
        for (uint32_t l : {0u, 1u, 63u}) {
            uint32_t expected = 0;
            for (uint32_t i = 0; i < 5; ++i) {
                uint32_t sum = l ^ (i + 1);
                for (uint32_t turn = 0; turn < 4; ++turn) {
                    sum ^= sum * turn;
                }
                expected ^= sum;
            }
            EXPECT_EQ(run.vgprs[total.operand->number][l], expected) << limit << " " << l;
        }
    }
    // Five sums and a product are live at once, besides the input.
    EXPECT_EQ(fitted, (std::vector<uint32_t>{0, 12, 8}));
}

// Each lane turns a loop (lane & 7) times and leaves it by a break; the turns mix in scalars made before the loop.
// Under a tight scalar limit those go into lanes of a vector register, which the wave reads again after some lanes
// have left: the copies that the break makes for the exit's phis run in the leaving lanes only and must not land on
// it.
struct LanesAcrossABreak {
    static constexpr uint32_t kScalars = 12;
    // Live at once only before the loop, so that the scalars above are the ones to go into lanes there.
    static constexpr uint32_t kBurst = 10;

    static constexpr uint32_t kSeed = 0x1001u;
    // Made from an input, so that nothing can make them again where they are read.
    static uint32_t Scalar(uint32_t i) { return kSeed * (3 * i + 1); }
    // The counter triples each turn; the lane leaves when it meets the lane's target.
    static uint32_t Target(uint32_t lane) {
        uint32_t target = 1;
        for (uint32_t turn = 0; turn < (lane & 7); ++turn) {
            target *= 3;
        }
        return target;
    }
    static uint32_t Burst() {
        uint32_t burst = 0;
        for (uint32_t j = 0; j < kBurst; ++j) {
            burst += kSeed * (100 + j);
        }
        return burst;
    }
    static uint32_t Expected(uint32_t lane) {
        uint32_t sum = Burst() ^ lane;
        uint32_t counter = 1;
        for (uint32_t turn = 0; turn < (lane & 7); ++turn) {
            for (uint32_t i = 0; i < kScalars; ++i) {
                sum = (sum * 5) ^ Scalar(i);
            }
            counter *= 3;
        }
        uint32_t expected = lane;
        for (const uint32_t value : {sum, counter, sum ^ counter}) {
            expected = (expected * 31) ^ value;
        }
        return expected;
    }
};

TEST(RegAllocAllocation, ScalarsKeptInLanesOutliveTheCopiesOfADivergentBreak) {
    using Case = LanesAcrossABreak;
    std::vector<uint32_t> inLanes;
    for (uint32_t limit : {0u, 20u, 16u, 12u}) {
        Allocation p;
        p.compiler.SetEnabledFlag(Option::RegisterSpilling);
        p.LimitRegisters(limit, 0);
        const McValue lane = p.Input(McDst::Fixed(Kind::VectorReg, 0));
        const McValue target = p.Input(McDst::Fixed(Kind::VectorReg, 1));
        const McValue seed = p.Input(McDst::Fixed(Kind::ScalarReg, 0));
        McBuilder top = McBuilder::AtEnd(p.entry);
        std::vector<McValue> scalars;
        for (uint32_t i = 0; i < Case::kScalars; ++i) {
            scalars.push_back(top.EmitTo(McDst::Scalar(), SMulI32, seed, 3 * i + 1));
        }
        std::vector<McValue> burst;
        for (uint32_t j = 0; j < Case::kBurst; ++j) {
            burst.push_back(top.EmitTo(McDst::Scalar(), SMulI32, seed, 100 + j));
        }
        McValue folded = burst[0];
        for (uint32_t j = 1; j < Case::kBurst; ++j) {
            folded = top.EmitTo(McDst::Scalar(), SAddU32, folded, burst[j]);
        }
        const McValue start = top.Xor(folded, lane);
        McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
        McBuilder h = McBuilder::AtEnd(loop->head);
        McInst* counter = h.Phi(McDst::Vector(), {1});
        McInst* sum = h.Phi(McDst::Vector(), {start});
        McBlock* body = loop->head->GetSucc(0);
        McBuilder b = McBuilder::AtEnd(body);
        const McValue done = b.CompareU32(McCond::Equal, counter, target);
        const McValue mixed = b.Xor(sum, counter);
        McBreakIfRegion* exit = p.func.BuildBreakIf(loop, body);
        McBuilder::AtEnd(exit->head).If(IfThBit1, {done});
        McBuilder l = McBuilder::AtEnd(loop->latch);
        McValue added = sum;
        for (const McValue& scalar : scalars) {
            added = l.Xor(scalar, l.MulLoU32(added, 5));
        }
        sum->AppendSrc(added);
        counter->AppendSrc(l.MulLoU32(counter, 3));
        McBuilder e = McBuilder::AtEnd(loop->end);
        McValue total = lane;
        for (const McValue& value : {McValue(sum), McValue(counter), mixed}) {
            total = e.Xor(e.MulLoU32(total, 31), e.Phi(McDst::Vector(), {value}));
        }
        p.func.MarkInst(total.Def());
        LowerExecMask(p.func);
        CleanUpExec(p.func, ExecCleanupMode::BeforeAllocation);

        const ScStatus status = p.Allocate();
        if (status == ScStatus::OutOfRegisters) {
            continue;
        }
        ASSERT_EQ(status, ScStatus::Ok) << limit;
        EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
        if (p.Count(VWritelaneB32) != 0) {
            inLanes.push_back(limit);
        }
        CleanUpExec(p.func, ExecCleanupMode::AfterAllocation);
        ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
        sim::LaneWords lanes{};
        sim::LaneWords targets{};
        for (uint32_t i = 0; i < lanes.size(); ++i) {
            lanes[i] = i;
            targets[i] = Case::Target(i);
        }
        const sim::WaveResult run = p.Run({.sgprs = {Case::kSeed}, .vgprs = {{0, lanes}, {1, targets}}});
        for (uint32_t i = 0; i < lanes.size(); ++i) {
            ASSERT_EQ(run.vgprs[total.operand->number][i], Case::Expected(i))
                << limit << " lane " << i << PrintMc(p.func);
        }
    }
    EXPECT_EQ(inLanes, (std::vector<uint32_t>{20, 16, 12}));
}

// Lane l leaves a loop by its break on turn (l & 3), so the lanes of a quad leave one after another, while a
// whole-quad block in the loop writes all four lanes of each quad that still has one in it. What the lanes that have
// left carry to the loop's end must keep out of the block's registers: a value that reaches the end through a phi of
// the break, and one that the end reads as it stands and that is not live in the block, made by the head's phi when
// the block is the latch, and after the block, in the body, when the block is an arm of an if there.
TEST(RegAllocAllocation, AWholeQuadBlockInALoopKeepsOutOfWhatTheLanesThatLeftHold) {
    constexpr uint32_t kConstants = 8;
    const auto constant = [](uint32_t i) { return 0x01010101u * (i + 1); };
    for (const bool inArm : {false, true}) {
        Allocation p;
        const McValue lane = p.Input(McDst::Fixed(Kind::VectorReg, 0));
        // 2 to the power (lane & 3): the counter doubles each turn, and the lane leaves when it meets it.
        const McValue target = p.Input(McDst::Fixed(Kind::VectorReg, 1));
        McBuilder top = McBuilder::AtEnd(p.entry);
        const McValue firstKept = top.Xor(0x100, lane);
        const McValue firstHeld = top.MulLoU32(lane, 5);
        const McValue always = top.CompareU32(McCond::Less, lane, 64);
        McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
        McBuilder h = McBuilder::AtEnd(loop->head);
        McInst* counter = h.Phi(McDst::Vector(), {1});
        McInst* kept = h.Phi(McDst::Vector(), {firstKept});
        McInst* held = h.Phi(McDst::Vector(), {firstHeld});
        McBlock* body = loop->head->GetSucc(0);
        McBlock* wholeQuad = loop->latch;
        if (inArm) {
            McIfRegion* branch = p.func.BuildIfElseSkeleton(body, nullptr);
            McBuilder::AtEnd(branch->head).If(IfThBit1, {always});
            wholeQuad = branch->head->GetSucc(0);
            body = branch->end;
        }
        wholeQuad->flags.Set(McBlockFlag::WholeQuad);
        McBuilder w = McBuilder::AtEnd(wholeQuad);
        std::vector<McValue> constants;
        for (uint32_t i = 0; i < kConstants; ++i) {
            constants.push_back(w.Move(constant(i)));
        }
        McValue mixed = held;
        for (const McValue& value : constants) {
            mixed = w.Xor(mixed, value);
        }
        McBuilder b = McBuilder::AtEnd(body);
        // The join takes the else-arm first.
        const McValue nextHeld = inArm ? b.Phi(McDst::Vector(), {held, mixed}) : mixed;
        const McValue done = b.CompareU32(McCond::Equal, counter, target);
        const McValue nextKept = b.MulLoU32(kept, 3);
        const McValue tripled = b.MulLoU32(held, 3);
        const McValue scaled = inArm ? b.MulLoU32(counter, 7) : McValue(kept);
        McBreakIfRegion* exit = p.func.BuildBreakIf(loop, body);
        McBuilder::AtEnd(exit->head).If(IfThBit1, {done});
        McBuilder l = McBuilder::AtEnd(loop->latch);
        held->AppendSrc(nextHeld);
        kept->AppendSrc(nextKept);
        counter->AppendSrc(l.MulLoU32(counter, 2));
        McBuilder e = McBuilder::AtEnd(loop->end);
        const McValue total = e.Xor(e.MulLoU32(scaled, 31), e.Phi(McDst::Vector(), {tripled}));
        p.func.MarkInst(total.Def());
        LowerExecMask(p.func);
        CleanUpExec(p.func, ExecCleanupMode::BeforeAllocation);

        ASSERT_EQ(p.Allocate(), ScStatus::Ok) << inArm;
        EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
        CleanUpExec(p.func, ExecCleanupMode::AfterAllocation);
        ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
        sim::LaneWords lanes{};
        sim::LaneWords targets{};
        for (uint32_t i = 0; i < lanes.size(); ++i) {
            lanes[i] = i;
            targets[i] = 1u << (i & 3);
        }
        const sim::WaveResult run = p.Run({.vgprs = {{0, lanes}, {1, targets}}});
        uint32_t mix = 0;
        for (uint32_t i = 0; i < kConstants; ++i) {
            mix ^= constant(i);
        }
        for (uint32_t i = 0; i < lanes.size(); ++i) {
            uint32_t leftKept = i ^ 0x100;
            uint32_t leftHeld = i * 5;
            for (uint32_t turn = 0; turn < (i & 3); ++turn) {
                leftKept *= 3;
                leftHeld ^= mix;
            }
            const uint32_t readKept = inArm ? (1u << (i & 3)) * 7 : leftKept;
            ASSERT_EQ(run.vgprs[total.operand->number][i], (readKept * 31) ^ (leftHeld * 3))
                << inArm << " lane " << i << PrintMc(p.func);
        }
    }
}

// A loop of one block, the body, around a vector phi that starts from `start` and grows by one on each turn. Its next
// value is read after the loop too, so it outlives the copy that feeds the phi.
struct PhiLoop {
    PhiLoop(Allocation& p, const McValue& start) {
        McBlock* head = p.body;
        McBuilder h = LoopOfTheBody(p);
        phi = h.Phi(McDst::Vector(), {start});
        next = h.AddU32(phi, 1);
        h.EmitTo(McDst::Fixed(Kind::Scc), SCmpU32, 1, 2);
        h.Branch(SCbranchScc1, head);
        phi->AppendSrc(next);
        p.func.MarkInst(McBuilder::Before(p.exit->LastInst()).Not(next).Def());
    }

    McInst* phi;
    McValue next;
};

// Where copies are not coalesced, the count pairs a phi of two sources with what each of its copies reads, and those
// two with each other, each unit asking its newest partner first; where they are, it pairs nothing.
TEST(RegAllocAllocation, APhiIsPairedWithWhatItsCopiesReadUnlessCopiesAreCoalesced) {
    for (const bool coalescing : {false, true}) {
        Allocation p;
        if (coalescing) {
            p.compiler.SetEnabledFlag(Option::CoalesceCopies);
        } else {
            p.compiler.ClearEnabledFlag(Option::CoalesceCopies);
        }
        const McValue start = McBuilder::AtEnd(p.entry).Move(1);
        const PhiLoop loop(p, start);
        McRegAllocator& ra = StartVectorCount(p);
        ASSERT_EQ(ra.CoalescesCopies(), coalescing);
        ScanLiveness(ra, DeadCodeRemoval::All);
        if (coalescing) {
            EXPECT_TRUE(ra.copyPartners.Empty());
            continue;
        }
        const auto partners = [&](int32_t unit) {
            std::vector<uint32_t> found;
            ra.copyPartners.FindIf(static_cast<uint32_t>(unit), [&](uint32_t partner) {
                found.push_back(partner);
                return false;
            });
            return found;
        };
        const auto phi = static_cast<uint32_t>(loop.phi->GetDst()->number);
        const auto in = static_cast<uint32_t>(start.operand->number);
        const auto back = static_cast<uint32_t>(loop.next.operand->number);
        EXPECT_EQ(partners(phi), (std::vector<uint32_t>{back, in}));
        EXPECT_EQ(partners(in), (std::vector<uint32_t>{back, phi}));
        EXPECT_EQ(partners(back), (std::vector<uint32_t>{in, phi}));
    }
}

// A phi that nothing reads stays in its block marked removed, and so do the copies that feed it, on both edges; a
// merge that nothing reads is only marked, and what it reads stays.
TEST(RegAllocAllocation, AnUnreadPhiTakesItsCopiesWithItAndAnUnreadMergeIsOnlyMarked) {
    Allocation p;
    const McValue start = McBuilder::AtEnd(p.entry).Move(1);
    const PhiLoop loop(p, start);
    McInst* unread = McBuilder::After(loop.phi).Phi(McDst::Vector(), {start});
    unread->AppendSrc(loop.next);

    McRegAllocator& ra = StartVectorCount(p);
    const McInst* copies[] = {unread->SrcDef(0), unread->SrcDef(1)};
    for (const McInst* copy : copies) {
        ASSERT_TRUE(copy && RaInfo(*copy).linkedPhi == unread);
    }
    McInst* merge = McBuilder::Before(p.exit->LastInst()).Merge({loop.next, loop.next}).Def();
    NewInstInfo(p.compiler, *merge);
    ComputeLiveness(ra);
    ScanLiveness(ra, DeadCodeRemoval::All);

    EXPECT_FALSE(unread->IsLive());
    EXPECT_EQ(unread->Block(), p.body);
    for (const McInst* copy : copies) {
        EXPECT_FALSE(copy->IsLive()) << PrintMc(*copy);
    }
    EXPECT_TRUE(loop.phi->IsLive() && loop.phi->SrcDef(0)->IsLive() && loop.phi->SrcDef(1)->IsLive());
    EXPECT_FALSE(merge->IsLive());
    EXPECT_EQ(merge->Block(), p.exit);
    EXPECT_TRUE(loop.next.Def()->IsLive());
}

TEST(RegAllocAllocation, BeforeSpillingPhiCopiesReadOwnCopiesAndLoopPhisAreCopiedOutAtOnce) {
    Allocation p;
    const McValue start = McBuilder::AtEnd(p.entry).Move(1);
    const PhiLoop loop(p, start);
    McInst* phi = loop.phi;
    const McValue next = loop.next;

    McRegAllocator& ra = StartVectorCount(p);
    McInst* feeder = phi->SrcDef(1);
    McOperand* phiValue = phi->GetDst();
    SplitPhiRanges(ra);

    const McInst* own = feeder->SrcDef(0);
    EXPECT_TRUE(own->Is(VMovB32) && own->GetSrc(0) == next.operand);
    EXPECT_EQ(own->Next(), feeder);
    EXPECT_TRUE(RaInfo(*feeder).IsSrcDwordDying(0, 0));
    EXPECT_EQ(RaInfo(*phi->SrcDef(0)).linkedPhi, phi);
    EXPECT_EQ(RaInfo(*phi->SrcDef(0)).linkedPhi->SrcDef(0)->GetSrc(0), start.operand);

    const McInst* copyOut = phiValue->def;
    EXPECT_TRUE(copyOut->Is(VMovB32) && copyOut->SrcDef(0) == phi);
    EXPECT_EQ(copyOut->Prev(), phi);
    EXPECT_NE(phi->GetDst(), phiValue);
    EXPECT_TRUE(ra.registerMap.vector.Size() >= ra.unit->valueCount.vector);
    EXPECT_FALSE(ra.registerMap.vector[phi->GetDst()->number].IsAssigned());
    EXPECT_EQ(VerifyMc(p.func), "");
}

// Before the scalar file spills, only the phi copies of vector phis that read a scalar get a copy of their own, in a
// fresh vector register; the loop's own phi copy and the phi at its head are left as they are.
TEST(RegAllocAllocation, BeforeScalarsSpillOnlyPhiCopiesOfScalarsReadOwnCopies) {
    Allocation p;
    const McValue start = McBuilder::AtEnd(p.entry).ScalarMove(1);
    const PhiLoop loop(p, start);
    McInst* phi = loop.phi;
    const McValue next = loop.next;

    McRegAllocator& ra = StartVectorCount(p);
    ra.file = RegFile::Scalar;
    McInst* entryCopy = phi->SrcDef(0);
    McInst* loopCopy = phi->SrcDef(1);
    McOperand* phiValue = phi->GetDst();
    const uint32_t vectorValues = ra.unit->valueCount.vector;
    SplitPhiRanges(ra);

    const McInst* own = entryCopy->SrcDef(0);
    ASSERT_TRUE(own && own->Is(VMovB32)) << PrintMc(p.func);
    EXPECT_EQ(own->GetSrc(0), start.operand);
    EXPECT_EQ(entryCopy->SrcKind(0), Kind::VirtualVector);
    EXPECT_EQ(entryCopy->GetSrcReg(0), static_cast<int32_t>(vectorValues));
    EXPECT_EQ(ra.unit->valueCount.vector, vectorValues + 1);
    EXPECT_TRUE(RaInfo(*entryCopy).IsSrcDwordDying(0, 0));
    EXPECT_EQ(loopCopy->GetSrc(0), next.operand);
    EXPECT_EQ(phi->GetDst(), phiValue);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A phi of 16 bits whose copy reads the high half of a value that outlives it: its own copy takes the whole dword, and
// the phi copy still reads the high half of it.
TEST(RegAllocAllocation, APhiCopyOfAHalfDwordReadsTheSameHalfOfItsOwnCopy) {
    Allocation p;
    const McValue start = McBuilder::AtEnd(p.entry).Move(1);
    McBlock* head = p.body;
    McBuilder h = LoopOfTheBody(p);
    McInst* phi = h.Phi(McDst::Vector(2), {start.Slice(0, 2)});
    const McValue next = h.AddU32(start, phi);
    h.EmitTo(McDst::Fixed(Kind::Scc), SCmpU32, 1, 2);
    h.Branch(SCbranchScc1, head);
    phi->AppendSrc(next.Slice(2, 2));
    p.func.MarkInst(McBuilder::Before(p.exit->LastInst()).Not(next).Def());

    McRegAllocator& ra = StartVectorCount(p);
    McInst* feeder = phi->SrcDef(1);
    ASSERT_EQ(feeder->Srcs()[0].byteOffset, 2u);
    SplitPhiRanges(ra);

    const McInst* own = feeder->SrcDef(0);
    ASSERT_TRUE(own && own->GetSrc(0) == next.operand) << PrintMc(p.func);
    EXPECT_EQ(own->Srcs()[0].byteOffset, 0u);
    EXPECT_EQ(feeder->Srcs()[0].byteOffset, 2u);
    EXPECT_EQ(feeder->Srcs()[0].accessSize, 2u);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// When the thread's ids went only into the LDS spill address, they go with it, and the hardware no longer loads them;
// ids that the program reads itself stay as they were.
TEST(RegAllocAllocation, WithoutSpillsThreadIdsReadOnlyForTheLdsSpillAddressAreNotLoaded) {
    for (const bool readElsewhere : {false, true}) {
        Allocation p;
        ComputeRegLayout& layout = p.compiler.GetLayout().As<ComputeRegLayout>();
        layout.lastThreadIdComponent = 2;
        McBuilder top = McBuilder::AtEnd(p.entry);
        McInst* ids = top.WithFlags(McFlag::LocalThreadId).EmitInst(SysInput, {McDst::Fixed(Kind::VectorReg, 0, 12)});
        const McValue flat =
            top.AddU32(top.AddU32(McValue(ids).Dword(0), McValue(ids).Dword(1)), McValue(ids).Dword(2));
        const McValue address = top.Shl(flat, 2);
        McBuilder atExit = McBuilder::Before(p.exit->LastInst());
        p.func.SetTerminalOperand(atExit.EmitInst(TermOpnd, {McDst::Empty()}, {address}));
        if (readElsewhere) {
            p.func.MarkInst(atExit.Not(McValue(ids).Dword(0)).Def());
        }

        ASSERT_EQ(p.Allocate(), ScStatus::Ok);
        EXPECT_EQ(ids->Block() != nullptr, readElsewhere) << PrintMc(p.func);
        EXPECT_EQ(layout.lastThreadIdComponent, readElsewhere ? 2u : 0u);
        EXPECT_EQ(p.CheckValues(), "");
    }
}

// An instruction without results above the address has an effect of its own and stays: a store there still writes.
TEST(RegAllocAllocation, WithoutSpillsTheLdsSpillAddressAndWhatOnlyItReadGo) {
    Allocation p;
    const McValue id = p.Input(McDst::Fixed(Kind::VectorReg, 0));
    const McValue buffer = p.Input(McDst::Fixed(Kind::ScalarReg, 4, 16));
    McBuilder top = McBuilder::AtEnd(p.entry);
    const McValue scaled = top.Shl(id, 2);
    const McInst* store = top.EmitInst(BufferStoreDword, {}, {0, 0, id, buffer});
    const McValue address = top.AddU32(scaled, 16);
    const McValue kept = top.Not(id);
    p.func.SetTerminalOperand(McBuilder::Before(p.exit->LastInst()).EmitInst(TermOpnd, {McDst::Empty()}, {address}));
    p.func.MarkInst(McBuilder::Before(p.exit->LastInst()).Not(kept).Def());

    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    EXPECT_EQ(p.func.TerminalOperand(), nullptr);
    for (const McBlock* block : p.func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            EXPECT_FALSE(inst->Is(TermOpnd, VLshlB32, VAddU32)) << PrintMc(*inst);
        }
    }
    EXPECT_TRUE(kept.Def()->Block());
    EXPECT_TRUE(store->Block() && store->IsLive()) << PrintMc(p.func);
    EXPECT_EQ(p.CheckValues(), "");
}

// The address's definition stays when a kept instruction reads it too: only the reads that went lose their readers.
TEST(RegAllocAllocation, WithoutSpillsAnLdsSpillAddressReadElsewhereStays) {
    Allocation p;
    const McValue id = p.Input(McDst::Fixed(Kind::VectorReg, 0));
    McBuilder top = McBuilder::AtEnd(p.entry);
    const McValue address = top.AddU32(top.Shl(id, 2), 16);
    McBuilder atExit = McBuilder::Before(p.exit->LastInst());
    p.func.SetTerminalOperand(atExit.EmitInst(TermOpnd, {McDst::Empty()}, {address}));
    const McInst* reader = atExit.Not(address).Def();
    p.func.MarkInst(const_cast<McInst*>(reader));

    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    EXPECT_EQ(p.func.TerminalOperand(), nullptr);
    EXPECT_TRUE(address.Def()->Block() && address.Def()->IsLive()) << PrintMc(p.func);
    EXPECT_EQ(p.CheckValues(), "");
}

// The registers that a subroutine keeps become values pinned to them: inputs at the very top of its entry, read by the
// saves there, and defined again by the restores near its exit, read by term_opnds at its end. The vector ones are
// saved and restored with every lane on. A register from the limit up is not saved.
TEST(RegAllocAllocation, CalleeSavesPinTheKeptRegistersAroundTheRoutine) {
    Allocation p;
    SetUpScratchTable(p);
    McRoutine* routine = &p.AddSubroutine();
    McBlock* head = routine->head;
    McBlock* end = routine->end;
    McBuilder body = McBuilder::AtEnd(head);
    p.func.MarkInst(body.Not(body.ScalarMove(3)).Def());
    McBuilder::AtEnd(end).EmitInst(SEndpgm, {});

    McRegAllocator& ra = p.Prepare();
    for (McRaUnitInfo* unit : ra.units) {
        ra.unit = &unit->routine == routine ? unit : ra.unit;
    }
    ASSERT_EQ(&ra.unit->routine, routine);
    McFuncSignature& signature = *routine->signature;
    signature.calleeSavedRegs.scalar.SetBit(3);
    signature.calleeSavedRegs.scalar.SetBit(7);
    const uint32_t limit = ra.budget.Limit(RegFile::Scalar);
    ASSERT_LT(limit, signature.calleeSavedRegs.scalar.BitCount());
    signature.calleeSavedRegs.scalar.SetBit(limit);
    signature.calleeSavedRegs.vector.SetBit(5);
    InsertCalleeSaves(ra);

    const auto opcodes = [](const McBlock& block) {
        std::vector<McOp> list;
        for (const McInst* inst : block.Insts()) {
            list.push_back(inst->Opcode());
        }
        return list;
    };
    EXPECT_EQ(opcodes(*head), (std::vector<McOp>{InitOpnd, InitOpnd, InitOpnd, SOrSaveexecB64, SAddU32, CalleeSave,
                                                 SMovB64, CalleeSave, SMovB32, VNotB32}))
        << PrintMc(p.func);
    EXPECT_EQ(opcodes(*end), (std::vector<McOp>{CalleeRestore, SOrSaveexecB64, SAddU32, CalleeRestore, SMovB64,
                                                TermOpnd, TermOpnd, TermOpnd, SEndpgm}))
        << PrintMc(p.func);

    const McInst* scalarSave = head->FirstInst();
    while (!scalarSave->Is(CalleeSave) || scalarSave->NumSrcs() != 2) {
        scalarSave = scalarSave->Next();
    }
    const McInst* scalarRestore = end->FirstInst();
    ASSERT_EQ(scalarRestore->NumDsts(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t reg = i == 0 ? 3 : 7;
        const McInst* input = scalarSave->SrcDef(i);
        EXPECT_TRUE(input->Is(InitOpnd) && RaInfo(*input).flags.Has(RaFlag::Pinned));
        EXPECT_EQ(RaInfo(*input).Constraint().reg, reg);
        EXPECT_EQ(RaInfo(*scalarRestore).Constraint(i).kind, McRaDstConstraint::Kind::FixedRegister);
        EXPECT_EQ(RaInfo(*scalarRestore).Constraint(i).reg, reg);
    }
    // Each input goes on top of those made before it.
    EXPECT_EQ(head->FirstInst()->GetDstKind(), Kind::VirtualVector);
    EXPECT_EQ(RaInfo(*head->FirstInst()->Next()).Constraint().reg, 7u);
}

// A vector register that holds lanes of spilled scalars is saved and restored even outside the kept set, with every
// lane on; a kept register that the routine leaves alone loses its pinned value.
TEST(RegAllocAllocation, CalleeSavesOfVectorsSaveLaneRegistersWithEveryLaneOn) {
    Allocation p;
    SetUpScratchTable(p);
    McRoutine& routine = p.AddSubroutine();
    McBuilder body = McBuilder::AtEnd(routine.head);
    const McValue lanes = body.EmitTo(McDst::Vector(), VWritelaneB32, body.ScalarMove(3), 0);
    p.func.MarkInst(body.Not(lanes).Def());
    McBuilder::AtEnd(routine.end).EmitInst(SEndpgm, {});

    McRegAllocator& ra = p.Prepare();
    for (McRaUnitInfo* unit : ra.units) {
        ra.unit = &unit->routine == &routine ? unit : ra.unit;
    }
    routine.signature->calleeSavedRegs.vector.SetBit(5);
    InsertCalleeSaves(ra);
    ra.file = RegFile::Scalar;
    EXPECT_FALSE(MaterializeCalleeSaves(ra));
    ra.file = RegFile::Vector;
    ra.GrowRegisterMap(RegFile::Vector, lanes.operand->number + 1);
    ra.registerMap.vector[lanes.operand->number] = {9, 1};
    ASSERT_TRUE(MaterializeCalleeSaves(ra));

    EXPECT_TRUE(p.func.spillRegisterSetUsed);
    for (const McBlock* block : {routine.head, routine.end}) {
        EXPECT_EQ(std::ranges::count_if(block->Insts(), [](const McInst* inst) { return inst->Is(SOrSaveexecB64); }), 1)
            << PrintMc(p.func);
        for (const McInst* inst : block->Insts()) {
            EXPECT_FALSE(inst->Is(CalleeSave, CalleeRestore)) << PrintMc(*inst);
        }
    }
    // The lane register's incoming value is pinned in the register itself; that of the unchanged one is gone.
    std::vector<std::pair<Kind, int32_t>> pinned;
    for (const McInst* inst : routine.head->Insts()) {
        if (const auto* input = inst->TryAs<McInitInst>(); input && input->role == InputRole::CalleeSaved) {
            pinned.emplace_back(input->GetDstKind(), input->GetDst()->number);
        }
    }
    EXPECT_EQ(pinned, (std::vector<std::pair<Kind, int32_t>>{{Kind::VectorReg, 9}})) << PrintMc(p.func);
    const auto stores = [&](McOp opcode, const McBlock* block) {
        return std::ranges::count_if(block->Insts(), [&](const McInst* inst) { return inst->Is(opcode); });
    };
    EXPECT_EQ(stores(BufferStoreDword, routine.head), 1) << PrintMc(p.func);
    EXPECT_EQ(stores(BufferLoadDword, routine.end), 1) << PrintMc(p.func);
}

// Without lanes the vector saves need no mask bracket, though they save what the routine writes and what a callee may
// change of the kept registers; a kept register that neither touches loses its pinned value.
TEST(RegAllocAllocation, CalleeSavesOfVectorsWithoutLanesDropTheMaskBracket) {
    Allocation p;
    SetUpScratchTable(p);
    McRoutine& routine = p.AddSubroutine();
    McRoutine& callee = p.AddSubroutine();
    McBuilder body = McBuilder::AtEnd(routine.head);
    const McValue written = body.Move(body.ScalarMove(3));
    const McValue flipped = body.Not(written);
    p.func.MarkInst(flipped.Def());
    McInst* call = body.EmitInst(Call, {McDst::Scalar(8)}, {McValue(0), McValue(0)});
    call->SetSrcBlockRef(0, callee.head);
    call->SetSrc1ObjectRef(callee.signature);
    routine.head->LinkCallSite(&callee);
    McBuilder::AtEnd(routine.end).EmitInst(SEndpgm, {});
    McBuilder::AtEnd(callee.end).EmitInst(SEndpgm, {});

    McRegAllocator& ra = p.Prepare();
    for (McRaUnitInfo* unit : ra.units) {
        ra.unit = &unit->routine == &routine ? unit : ra.unit;
    }
    for (const uint32_t reg : {5u, 6u, 8u}) {
        routine.signature->calleeSavedRegs.vector.SetBit(reg);
    }
    callee.signature->givenRegs.vector.SetBit(6);
    callee.signature->givenRegs.vector.SetBit(7);
    InsertCalleeSaves(ra);
    ra.file = RegFile::Vector;
    ra.GrowRegisterMap(RegFile::Vector, std::max(written.operand->number, flipped.operand->number) + 1);
    ra.registerMap.vector[written.operand->number] = {5};
    ra.registerMap.vector[flipped.operand->number] = {9};
    ASSERT_TRUE(MaterializeCalleeSaves(ra));

    EXPECT_FALSE(p.func.spillRegisterSetUsed);
    const auto count = [&](McOp opcode, const McBlock* block) {
        return std::ranges::count_if(block->Insts(), [&](const McInst* inst) { return inst->Is(opcode); });
    };
    // What is left of the pseudo-instructions is the scalar file's.
    EXPECT_EQ(count(SOrSaveexecB64, routine.head) + count(SOrSaveexecB64, routine.end), 0) << PrintMc(p.func);
    EXPECT_EQ(count(CalleeSave, routine.head) + count(CalleeRestore, routine.end), 2) << PrintMc(p.func);
    std::vector<int32_t> pinned;
    for (const McInst* inst : routine.head->Insts()) {
        if (const auto* input = inst->TryAs<McInitInst>(); input && input->role == InputRole::CalleeSaved) {
            pinned.push_back(RaInfo(*input).Constraint().reg);
        }
    }
    std::ranges::sort(pinned);
    EXPECT_EQ(pinned, (std::vector<int32_t>{5, 6})) << PrintMc(p.func);
    EXPECT_EQ(count(BufferStoreDword, routine.head), 2) << PrintMc(p.func);
    EXPECT_EQ(count(BufferLoadDword, routine.end), 2) << PrintMc(p.func);
}

// Every destination of a file becomes the register that its value got, and the routine's signature learns what it
// uses and what its callers must take as changed: not what it keeps for them, and nothing more once that is final. A
// lane write gets the lane of its value, and a spill reload of it the same lane.
TEST(RegAllocAllocation, TheRewriteToRegistersNamesLanesAndTellsCallersWhatChanges) {
    Allocation p;
    McRoutine* routine = &p.AddSubroutine();
    McBlock* head = routine->head;
    McBlock* end = routine->end;
    McBuilder atHead = McBuilder::AtEnd(head);
    const McValue wide = atHead.Undefined(McDst::Vector(8));
    const McValue scalar = atHead.ScalarMove(7);
    McBuilder atEnd = McBuilder::AtEnd(end);
    const McValue lanes = atHead.EmitTo(McDst::Vector(), VWritelaneB32, scalar, 0);
    McInst* reload = atEnd.EmitTo(McDst::Scalar(), VReadlaneB32, lanes, 0).Def();
    atEnd.EmitInst(SEndpgm, {});
    p.func.MarkInst(reload);
    const McValue flipped = atEnd.Not(wide.Dword(1));
    p.func.MarkInst(flipped.Def());

    McRegAllocator& ra = p.Prepare();
    for (McRaUnitInfo* unit : ra.units) {
        ra.unit = &unit->routine == routine ? unit : ra.unit;
    }
    RaInfo(*reload).spill = ra.arena.New<McRaSpillRecord>();
    McFuncSignature& signature = *routine->signature;
    signature.calleeSavedRegs.vector.SetBit(5);
    const auto place = [&](RegFile file, const McValue& value, RegLocation location) {
        ra.GrowRegisterMap(file, value.operand->number + value.operand->Dwords());
        for (uint32_t k = 0; k < value.operand->Dwords(); ++k) {
            ra.registerMap[file][value.operand->number + k] = {static_cast<int16_t>(location.reg + k), location.lane};
        }
    };
    place(RegFile::Vector, wide, {4});
    place(RegFile::Vector, lanes, {6, 6});
    place(RegFile::Vector, flipped, {7});
    place(RegFile::Scalar, scalar, {9});
    place(RegFile::Scalar, McValue(reload), {10});
    RewriteToPhysical(ra);

    EXPECT_TRUE(wide.operand->Is(Kind::VectorReg) && wide.operand->number == 4);
    EXPECT_TRUE(lanes.operand->Is(Kind::VectorReg) && lanes.operand->number == 6);
    EXPECT_EQ(lanes.Def()->SrcImm(1), 5u);
    EXPECT_EQ(reload->SrcImm(1), 5u);
    EXPECT_TRUE(reload->GetDst()->Is(Kind::ScalarReg) && reload->GetDst()->number == 10);
    const auto members = [](const BitVector& set) {
        std::vector<uint32_t> list;
        for (uint32_t reg : set) {
            list.push_back(reg);
        }
        return list;
    };
    EXPECT_EQ(members(signature.usedRegs.vector), (std::vector<uint32_t>{4, 5, 6, 7}));
    EXPECT_EQ(members(signature.givenRegs.vector), (std::vector<uint32_t>{4, 6, 7}));
    EXPECT_EQ(members(*ra.used.vector), (std::vector<uint32_t>{4, 5, 6, 7}));
    EXPECT_EQ(members(signature.usedRegs.scalar), (std::vector<uint32_t>{9, 10}));
    EXPECT_EQ(members(signature.givenRegs.scalar), (std::vector<uint32_t>{9, 10}));

    // Once the callers' view is final, a rewrite tells them nothing more.
    signature.givenRegs.scalar.ClearAll();
    signature.givenRegs.vector.ClearAll();
    signature.clobbersFinal = true;
    RewriteToPhysical(ra);
    EXPECT_TRUE(signature.givenRegs.scalar.IsEmpty() && signature.givenRegs.vector.IsEmpty());
    EXPECT_EQ(members(signature.usedRegs.scalar), (std::vector<uint32_t>{9, 10}));
}

// A subroutine that changes none of the registers it keeps for its callers needs no save code.
TEST(RegAllocAllocation, ASubroutineSavesNothingThatItLeavesAlone) {
    Allocation p;
    SetUpScratchTable(p);

    McRoutine* routine = &p.AddSubroutine();
    McBlock* head = routine->head;
    McBlock* end = routine->end;
    McBuilder body = McBuilder::AtEnd(head);
    p.func.MarkInst(body.Not(body.Move(body.ScalarMove(3))).Def());
    McBuilder::AtEnd(end).EmitInst(SEndpgm, {});

    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    const McFuncSignature& signature = *routine->signature;
    EXPECT_EQ(signature.calleeSavedRegs.scalar.Count(), 21u);
    EXPECT_EQ(signature.calleeSavedRegs.vector.Count(), 11u);
    for (const McBlock* block : {head, end}) {
        // The offsets of the vector save sequence go with the saves that are not made.
        EXPECT_EQ(std::ranges::count_if(block->Insts(), [](const McInst* inst) { return inst->Is(SAddU32); }), 0);
        for (const McInst* inst : block->Insts()) {
            const auto* input = inst->TryAs<McInitInst>();
            EXPECT_FALSE(inst->Is(CalleeSave, CalleeRestore, TermOpnd, SOrSaveexecB64, SMovB64)) << PrintMc(*inst);
            EXPECT_FALSE(input && input->role == InputRole::CalleeSaved) << PrintMc(*inst);
        }
    }
    EXPECT_FALSE(signature.givenRegs.scalar.Intersects(signature.calleeSavedRegs.scalar));
    EXPECT_EQ(p.CheckValues(), "");
}

// Ten vector values of which five meet in a branch and all ten are read on every turn of a loop that follows, so that
// a tight vector budget keeps most of them in scratch memory.
struct VectorPressureProgram {
    static constexpr uint32_t kValues = 10;

    explicit VectorPressureProgram(Allocation& p) {
        p.SetUpScratch();
        const McValue side = p.Input(McDst::Fixed(Kind::ScalarReg, 3));
        const McValue turns = p.Input(McDst::Fixed(Kind::ScalarReg, 4));
        const McValue lane = p.Input(McDst::Fixed(Kind::VectorReg, 0));

        // entry -> body -> (odd) -> join -> head (looping) -> after -> exit
        McBlock* body = p.body;
        body->RemoveEdge(p.exit);
        McBlock* odd = p.func.NewBlockAfter(body);
        McBlock* join = p.func.NewBlockAfter(odd);
        McBlock* head = p.func.NewBlockAfter(join);
        McBlock* after = p.func.NewBlockAfter(head);
        body->AddEdge(join);
        body->AddEdge(odd);
        odd->AddEdge(join);
        join->AddEdge(head);
        head->AddEdge(head);
        head->AddEdge(after);
        after->AddEdge(p.exit);
        auto* branch = p.func.GetArena().New<McIfRegion>(body, join);
        auto* loop = p.func.GetArena().New<McLoopRegion>(head, after, head);
        branch->parent = loop->parent = p.main;
        odd->region = join->region = branch;
        head->region = after->region = loop;
        odd->SetDomParent(body);
        join->SetDomParent(body);
        head->SetDomParent(join);
        after->SetDomParent(head);
        p.exit->SetDomParent(after);

        McBuilder top = McBuilder::AtEnd(p.entry);
        std::vector<McValue> values{top.Xor(lane, 1)};
        for (uint32_t i = 1; i < kValues; ++i) {
            values.push_back(top.Xor(top.MulLoU32(values.back(), 3), static_cast<int32_t>(i)));
        }

        McBuilder b = McBuilder::AtEnd(body);
        McValue sum = values[0];
        for (uint32_t i = 1; i < 5; ++i) {
            sum = b.Xor(sum, values[i]);
        }
        b.EmitTo(McDst::Fixed(Kind::Scc), SCmpU32, side, 0);
        b.Last()->SetConditionCode(McCond::Equal);
        b.Branch(SCbranchScc1, join);
        McBuilder o = McBuilder::AtEnd(odd);
        const McValue changed = o.Xor(sum, o.MulLoU32(values[5], values[6]));
        McInst* joined = McBuilder::AtEnd(join).Phi(McDst::Vector(), {sum, changed});

        McBuilder h = McBuilder::AtEnd(head);
        McInst* count = h.Phi(McDst::Scalar(), {McBuilder::AtEnd(join).ScalarMove(0)});
        McInst* acc = h.Phi(McDst::Vector(), {joined});
        McValue next = acc;
        for (const McValue& value : values) {
            next = h.Xor(next, h.MulLoU32(value, count));
        }
        const McValue counted = h.EmitTo(McDst::Scalar(), SAddU32, count, 1);
        h.EmitTo(McDst::Fixed(Kind::Scc), SCmpU32, counted, turns);
        h.Last()->SetConditionCode(McCond::Less);
        h.Branch(SCbranchScc1, head);
        count->AppendSrc(counted);
        acc->AppendSrc(next);

        McBuilder a = McBuilder::AtEnd(after);
        const McValue total = a.Xor(next, values[kValues - 1]);
        p.func.MarkInst(total.Def());
        result = total.operand;
        tail = after;
    }

    // Counted in another way.
    static uint32_t Expected(uint32_t lane, uint32_t side, uint32_t turns) {
        std::vector<uint32_t> values{lane ^ 1};
        for (uint32_t i = 1; i < kValues; ++i) {
            values.push_back(values.back() * 3 ^ i);
        }
        uint32_t acc = values[0] ^ values[1] ^ values[2] ^ values[3] ^ values[4];
        if (side != 0) {
            acc ^= values[5] * values[6];
        }
        for (uint32_t turn = 0; turn < std::max(turns, 1u); ++turn) {
            for (uint32_t value : values) {
                acc ^= value * turn;
            }
        }
        return acc ^ values[kValues - 1];
    }

    McOperand* result;
    McBlock* tail;
};

TEST(RegAllocAllocation, VectorSpillsGoThroughScratchMemoryAndGiveTheSameResults) {
    std::vector<uint32_t> spilled;
    for (uint32_t limit : {0u, 8u, 4u}) {
        Allocation p;
        p.compiler.SetEnabledFlag(Option::RegisterSpilling);
        p.LimitRegisters(0, limit);
        const VectorPressureProgram program(p);
        const ScStatus status = p.Allocate();
        if (status == ScStatus::OutOfRegisters) {
            continue;
        }
        ASSERT_EQ(status, ScStatus::Ok) << limit;
        EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
        const uint32_t stores = p.Count(BufferStoreDword);
        if (stores != 0) {
            spilled.push_back(limit);
            EXPECT_GT(p.Count(BufferLoadDword), 0u);
            EXPECT_GE(p.compiler.GetLayout().ScratchEnd(), p.Allocated().unit->Signature().spills.slotDwords);
        }
        ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
        const uint32_t highest = Allocation::HighestRegister(p.func, Kind::VectorReg);
        EXPECT_LE(highest, limit ? limit : 256) << PrintMc(p.func);
        EXPECT_LE(highest, p.compiler.GetLayout().asmVectorRegisters);
        sim::LaneWords lanes{};
        for (uint32_t l = 0; l < lanes.size(); ++l) {
            lanes[l] = l * 0x01010101u;
        }
        for (auto [side, turns] : {std::pair{0u, 1u}, {1u, 5u}}) {
            std::vector<uint32_t> sgprs = p.ScratchInputs();
            sgprs.insert(sgprs.end(), {side, turns});
            const sim::WaveResult run = p.Run({.sgprs = sgprs, .vgprs = {{0, lanes}}});
            for (uint32_t l : {0u, 1u, 63u}) {
                EXPECT_EQ(run.vgprs[program.result->number][l], VectorPressureProgram::Expected(lanes[l], side, turns))
                    << limit << " " << side << " " << turns << " " << l;
            }
        }
    }
    EXPECT_EQ(spilled, (std::vector<uint32_t>{8, 4}));
}

// Scalars that go into lanes keep the room for the prologue's copy of the scratch set-up exactly when the vectors
// spill too, to scratch memory, whose spill code reads it; otherwise the scalars are given that room.
TEST(RegAllocAllocation, ScalarsInLanesKeepTheScratchSetupRoomOnlyForVectorSpills) {
    constexpr uint32_t kCarried = 24;
    constexpr uint32_t kSetupRoom = 8;  // A descriptor of four at an aligned quad, and the offset after it.
    for (uint32_t vectors : {8u, 0u}) {
        for (uint32_t limit : {24u, 20u, 16u}) {
            Allocation p;
            p.compiler.SetEnabledFlag(Option::RegisterSpilling);
            p.LimitRegisters(limit, vectors);
            const VectorPressureProgram program(p);
            // Scalars made before the loop from s5 and summed after it.
            McBuilder top = McBuilder::AtEnd(p.entry);
            McBuilder tail = McBuilder::AtEnd(program.tail);
            McValue carried = top.ScalarMul(p.Input(McDst::Fixed(Kind::ScalarReg, 5)), 5);
            McValue total = tail.ScalarMove(0);
            for (uint32_t i = 0; i < kCarried; ++i) {
                carried = top.ScalarXor(top.ScalarMul(carried, 3), static_cast<int32_t>(i));
                total = tail.ScalarAdd(total, carried);
            }
            p.func.MarkInst(total.Def());

            ASSERT_EQ(p.Allocate(), ScStatus::Ok) << limit << " " << vectors;
            EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
            EXPECT_NE(p.Count(VWritelaneB32), 0u) << limit << " " << vectors;
            EXPECT_EQ(p.Count(BufferStoreDword) != 0, vectors != 0) << limit << " " << vectors;
            ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
            const uint32_t highest = Allocation::HighestRegister(p.func, Kind::ScalarReg);
            EXPECT_LE(highest, limit) << PrintMc(p.func);
            if (vectors == 0) {
                EXPECT_GT(highest, limit - kSetupRoom) << PrintMc(p.func);
            }
            sim::LaneWords lanes{};
            for (uint32_t l = 0; l < lanes.size(); ++l) {
                lanes[l] = l * 0x01010101u;
            }
            constexpr uint32_t kSeed = 7;
            uint32_t expected = 0;
            for (uint32_t i = 0, value = kSeed * 5; i < kCarried; ++i) {
                value = value * 3 ^ i;
                expected += value;
            }
            std::vector<uint32_t> sgprs = p.ScratchInputs();
            sgprs.insert(sgprs.end(), {1, 5, kSeed});
            const sim::WaveResult run = p.Run({.sgprs = sgprs, .vgprs = {{0, lanes}}});
            EXPECT_EQ(run.sgprs[total.operand->number], expected) << limit << " " << vectors;
            for (uint32_t l : {0u, 1u, 63u}) {
                EXPECT_EQ(run.vgprs[program.result->number][l], VectorPressureProgram::Expected(lanes[l], 1, 5))
                    << limit << " " << vectors << " " << l;
            }
        }
    }
}

// The checker follows spilled values into their slots and out again: a reload from another slot, or a store of another
// value into a slot, leaves the readers of the reload without their value.
TEST(RegAllocAllocation, TheCheckerFollowsValuesThroughSpillSlots) {
    for (bool wrongStore : {false, true}) {
        Allocation p;
        p.compiler.SetEnabledFlag(Option::RegisterSpilling);
        p.LimitRegisters(0, 4);
        const VectorPressureProgram program(p);
        ASSERT_EQ(p.Allocate(), ScStatus::Ok);
        ASSERT_EQ(p.CheckValues(), "") << PrintMc(p.func);
        std::vector<McBufferInst*> stores;
        std::vector<McBufferInst*> reloads;
        for (McBlock* block : p.func.Blocks()) {
            for (McInst* inst : block->Insts()) {
                if (inst->Is(BufferStoreDword)) {
                    stores.push_back(inst->As<McBufferInst>());
                } else if (inst->Is(BufferLoadDword)) {
                    reloads.push_back(inst->As<McBufferInst>());
                }
            }
        }
        ASSERT_GE(stores.size(), 2u);
        ASSERT_FALSE(reloads.empty());
        McBufferInst& reload = *reloads.front();
        const auto other = std::ranges::find_if(stores, [&](McBufferInst* s) { return s->offset != reload.offset; });
        ASSERT_NE(other, stores.end());
        if (wrongStore) {
            // Every store into the reload's slot now stores what another slot holds.
            for (McBufferInst* store : stores) {
                if (store->offset == reload.offset) {
                    store->CopySrcFrom(McBufferInst::kDataSrc, **other, McBufferInst::kDataSrc);
                }
            }
        } else {
            reload.offset = (*other)->offset;
        }
        const std::string faults = p.CheckValues();
        EXPECT_NE(faults.find("finds"), std::string::npos) << wrongStore << PrintMc(p.func);
        // The plain check sees nothing: each reader finds the reload that it names.
        EXPECT_EQ(CheckAllocatedValues(p.func).find("buffer_load_dword"), std::string::npos) << wrongStore;
    }
}

// A subroutine that keeps more scalars and vectors live than its free registers hold, so that it takes registers that
// it must hand back. Followed through its code, every callee-saved register holds at the end what it held at the start.
TEST(RegAllocAllocation, ASubroutineSavesAndRestoresTheKeptRegistersThatItChanges) {
    Allocation p;
    p.compiler.SetEnabledFlag(Option::RegisterSpilling);
    p.LimitRegisters(48, 32);
    p.SetUpScratch();
    McRoutine* routine = &p.AddSubroutine();
    McBlock* head = routine->head;
    McBlock* end = routine->end;
    McArgRecord address{.place = McValuePlace::ScalarRegisters, .firstReg = 0, .byteSize = 8};
    routine->signature->retAddr = &address;
    McInst* call = p.b.EmitInst(Call, {McDst::Scalar(8)}, {McValue(0), McValue(0)});
    call->SetSrcBlockRef(0, head);
    call->SetSrc1ObjectRef(routine->signature);
    p.body->LinkCallSite(routine);
    McBuilder body = McBuilder::AtEnd(head);
    // The scratch set-up that every routine finds in the registers that they share.
    for (auto [role, bytes] : {std::pair{InputRole::ScratchResource, 16u}, {InputRole::ScratchOffset, 4u}}) {
        McInst* input = body.EmitTo(McDst::Scalar(bytes), InitOpnd).Def();
        input->As<McInitInst>()->role = role;
        p.func.MarkInst(input);
    }
    McBuilder last = McBuilder::AtEnd(end);
    constexpr uint32_t kLive = 24;
    McValue scalar = body.ScalarMove(7);
    McValue vector = body.Move(7);
    std::vector<McValue> scalars;
    std::vector<McValue> vectors;
    for (uint32_t i = 0; i < kLive; ++i) {
        scalars.push_back(scalar = body.ScalarXor(body.ScalarMul(scalar, 3), static_cast<int32_t>(i)));
        vectors.push_back(vector = body.Xor(body.MulLoU32(vector, 3), static_cast<int32_t>(i)));
    }
    McValue total = vectors[0];
    for (uint32_t i = 0; i < kLive; ++i) {
        total = last.Xor(last.Xor(total, vectors[i]), scalars[i]);
    }
    p.func.MarkInst(total.Def());
    last.EmitInst(SEndpgm, {});

    ASSERT_EQ(p.Allocate(), ScStatus::Ok) << PrintMc(p.func);
    EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
    const McFuncSignature& signature = *routine->signature;
    EXPECT_FALSE(signature.givenRegs.scalar.Intersects(signature.calleeSavedRegs.scalar));
    EXPECT_FALSE(signature.givenRegs.vector.Intersects(signature.calleeSavedRegs.vector));

    // What each register, lane and slot holds: the caller's register that it came from, or nothing of the caller's.
    using Place = std::pair<Kind, int32_t>;
    std::map<Place, Place> registers;
    std::map<std::pair<int32_t, uint32_t>, Place> lanes;
    std::map<uint32_t, Place> slots;
    const Place nothing{Kind::None, -1};
    auto held = [&](Kind kind, int32_t reg) {
        const auto found = registers.find({kind, reg});
        return found == registers.end() ? Place{kind, reg} : found->second;
    };
    uint32_t scalarSaves = 0;
    uint32_t vectorSaves = 0;
    for (const McBlock* block : {head, end}) {
        for (const McInst* inst : block->Insts()) {
            ASSERT_FALSE(inst->Is(CalleeSave, CalleeRestore)) << PrintMc(*inst);
            if (inst->Is(InitOpnd)) {
                continue;  // What the routine is handed.
            }
            if (inst->Is(VWritelaneB32)) {
                lanes[{inst->GetDst()->number, inst->SrcImm(1)}] = held(Kind::ScalarReg, inst->GetSrcReg(0));
                scalarSaves += held(Kind::ScalarReg, inst->GetSrcReg(0)).second == inst->GetSrcReg(0);
                registers[{Kind::VectorReg, inst->GetDst()->number}] = nothing;
                continue;
            }
            if (inst->Is(VReadlaneB32)) {
                const auto found = lanes.find({inst->GetSrcReg(0), inst->SrcImm(1)});
                registers[{Kind::ScalarReg, inst->GetDst()->number}] = found == lanes.end() ? nothing : found->second;
                continue;
            }
            if (const auto* access = inst->TryAs<McBufferInst>(); access && !access->offsetEnable) {
                if (inst->Is(BufferStoreDword)) {
                    slots[access->offset] = held(Kind::VectorReg, inst->GetSrcReg(2));
                    vectorSaves += held(Kind::VectorReg, inst->GetSrcReg(2)).second == inst->GetSrcReg(2);
                    continue;
                }
                if (inst->Is(BufferLoadDword)) {
                    const auto found = slots.find(access->offset);
                    registers[{Kind::VectorReg, inst->GetDst()->number}] =
                        found == slots.end() ? nothing : found->second;
                    continue;
                }
            }
            for (const McOperand* dst : inst->Dsts()) {
                for (uint32_t k = 0; dst && IsPhysicalReg(dst->kind) && k < dst->Dwords(); ++k) {
                    registers[{dst->kind, dst->number + static_cast<int32_t>(k)}] = nothing;
                    if (dst->kind == Kind::VectorReg) {
                        std::erase_if(lanes, [&](const auto& entry) {
                            return entry.first.first == dst->number + static_cast<int32_t>(k);
                        });
                    }
                }
            }
        }
    }
    EXPECT_GT(scalarSaves, 0u);
    EXPECT_GT(vectorSaves, 0u) << PrintMc(p.func);
    for (auto [kind, set] : {std::pair{Kind::ScalarReg, &signature.calleeSavedRegs.scalar},
                             {Kind::VectorReg, &signature.calleeSavedRegs.vector}}) {
        for (uint32_t reg : *set) {
            EXPECT_EQ(held(kind, static_cast<int32_t>(reg)), (Place{kind, static_cast<int32_t>(reg)}))
                << (kind == Kind::ScalarReg ? "s" : "v") << reg << "\n"
                << PrintMc(p.func);
        }
    }
}

// Where memory accesses may be replayed, a run of loads keeps the registers that it reads until the run ends, so that
// no load of the run writes its own address.
TEST(RegAllocAllocation, ARunOfLoadsKeepsItsAddressAwayFromItsResults) {
    Allocation p;
    p.compiler.SetEnabledFlag(Option::ReplayableMemoryAccess);
    const McValue descriptor = p.Input(McDst::Fixed(Kind::ScalarReg, 4, 16));
    const McValue lane = p.Input(McDst::Fixed(Kind::VectorReg, 0));
    McBuilder b = McBuilder::AtEnd(p.body);
    const McValue address = b.MulLoU32(lane, 16);
    std::vector<McInst*> loads;
    for (uint32_t i = 0; i < 4; ++i) {
        McInst* load = b.EmitTo(McDst::Vector(), BufferLoadDword, address, 0, descriptor).Def();
        load->As<McBufferInst>()->offsetEnable = true;
        load->As<McBufferInst>()->offset = 4 * i;
        loads.push_back(load);
    }
    McValue sum = b.Xor(loads[0], loads[1]);
    sum = b.Xor(b.Xor(sum, loads[2]), loads[3]);
    p.func.MarkInst(sum.Def());

    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
    const auto* begin = loads[0]->Prev()->TryAs<McNoteInst>();
    const auto* end = loads[3]->Next()->TryAs<McNoteInst>();
    ASSERT_TRUE(begin && end) << PrintMc(p.func);
    EXPECT_EQ(begin->note, NoteKind::VectorClauseBegin);
    EXPECT_EQ(end->note, NoteKind::VectorClauseEnd);
    for (const McInst* load : loads) {
        EXPECT_NE(load->GetDst()->number, address.operand->number) << PrintMc(p.func);
    }

    ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
    std::vector<uint32_t> words(4 * sim::kWaveLanes);
    for (uint32_t w = 0; w < words.size(); ++w) {
        words[w] = w * 0x9E3779B9u;
    }
    const uint64_t data = p.memory.Upload(words);
    const BufferDescriptor buffer =
        BufferDescriptor::Make(data, 0, static_cast<uint32_t>(4 * words.size()), kRawBufferFormatWord);
    sim::LaneWords lanes{};
    for (uint32_t l = 0; l < lanes.size(); ++l) {
        lanes[l] = l;
    }
    std::vector<uint32_t> sgprs(4);
    sgprs.insert(sgprs.end(), buffer.words.begin(), buffer.words.end());
    const sim::WaveResult run = p.Run({.sgprs = sgprs, .vgprs = {{0, lanes}}});
    for (uint32_t l : {0u, 5u, 63u}) {
        EXPECT_EQ(run.vgprs[sum.operand->number][l],
                  words[4 * l] ^ words[4 * l + 1] ^ words[4 * l + 2] ^ words[4 * l + 3])
            << l;
    }
}

// An instruction that writes inactive lanes chooses among the registers that no lane needs: those of the values live
// in the active lanes are taken too, also where the extended live sets were not recorded.
TEST(RegAllocAllocation, AResultWrittenInInactiveLanesKeepsOffTheLiveValues) {
    Allocation p;
    const McValue lane = p.Input(McDst::Fixed(Kind::VectorReg, 0));
    McBuilder b = McBuilder::AtEnd(p.entry);
    const McValue first = b.Xor(lane, 3);
    const McValue second = b.Xor(lane, 5);
    second.Def()->flags.Set(McFlag::WritesInactiveLanes);
    const McValue total = b.Xor(b.Xor(first, second), lane);
    p.func.MarkInst(total.Def());
    ASSERT_EQ(p.Allocate(), ScStatus::Ok);
    EXPECT_EQ(p.CheckValues(), "") << PrintMc(p.func);
    ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
    sim::LaneWords lanes{};
    for (uint32_t l = 0; l < lanes.size(); ++l) {
        lanes[l] = l;
    }
    const sim::WaveResult run = p.Run({.vgprs = {{0, lanes}}});
    for (uint32_t l : {0u, 1u, 63u}) {
        EXPECT_EQ(run.vgprs[total.operand->number][l], (l ^ 3) ^ (l ^ 5) ^ l) << l;
    }
}

}  // namespace
}  // namespace yub::test

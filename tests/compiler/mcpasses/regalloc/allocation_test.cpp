// The attempts at each file on hand-made machine code: liveness, the pressure count, the register choice, and whole
// allocations that run on the simulated core.

#include <gtest/gtest.h>

#include "compiler/mcanalysis/allocation_check.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/assign/reg_pool.h"
#include "compiler/mcpasses/regalloc/convention/convention.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "tests/compiler/emit/emit_fixture.h"

namespace yub::test {
namespace {

using Kind = McOperandKind;

// Runs the allocator up to what copy lowering would do, on a program whose registers are mostly virtual.
class Allocation : public AllocatedProgram {
public:
    McRegAllocator& Prepare() {
        allocator.emplace(func);
        McRegAllocator& ra = *allocator;
        PrepareFunction(ra);
        if (!ra.IsLateMode()) {
            AllocateSpecialRegister(ra);
        }
        RewriteOperands(ra);
        ResetUnitState(ra);
        ra.budget.reserved = {ReservedTopSgprs(compiler, !ra.liveMaskWriters.Empty()), 0};
        EXPECT_EQ(VerifyMc(func), "");
        return ra;
    }

    // Allocates all units; returns the status of the compile.
    ScStatus Allocate() {
        return compiler.RunGuarded([&] {
            AllocateUnits(Prepare());
            WritePhiRegisters();
            FinishMoves(*allocator);
        });
    }

    // What copy lowering does with the copies that feed phis: they write the phi's registers, in an order in which no
    // copy overwrites what another still reads.
    void WritePhiRegisters() {
        for (McBlock* block : func.Blocks()) {
            std::vector<McInst*> copies;
            for (McInst* inst : block->Insts()) {
                if (inst->IsLive() && RaInfo(*inst).linkedPhi) {
                    McOperand& dst = *inst->GetDst();
                    dst.kind = PhysicalKind(FileOf(dst.kind));
                    dst.number = RaInfo(*inst).linkedPhi->GetDst()->number;
                    copies.push_back(inst);
                }
            }
            McInst* position = block->GetTerminator();
            while (!copies.empty()) {
                const auto free = std::ranges::find_if(copies, [&](const McInst* copy) {
                    return std::ranges::none_of(copies, [&](const McInst* other) {
                        return other != copy && other->GetSrcReg(0) == copy->GetDst()->number &&
                               other->SrcKind(0) == copy->GetDstKind();
                    });
                });
                ASSERT_NE(free, copies.end()) << "the phi copies of B" << block->Number() << " form a cycle";
                (*free)->Unlink();
                block->InsertBefore(position, *free);
                copies.erase(free);
            }
        }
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
};

// Sums, over n turns of a loop, four multiples of the turn's count, and skips the last of them on odd turns.
struct LoopProgram {
    static constexpr uint32_t kFactors[] = {3, 5, 7, 11};

    explicit LoopProgram(Allocation& p) {
        const McValue n = p.Input(McDst::Fixed(Kind::ScalarReg, 0));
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
            added.push_back(t.EmitTo(McDst::Scalar(), SAddU32, sums[i], t.EmitTo(McDst::Scalar(), SMulI32, count, kFactors[i])));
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
        EXPECT_EQ(CheckAllocatedValues(p.func), "") << PrintMc(p.func);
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

}  // namespace
}  // namespace yub::test

// Random structured programs must leave in each lane of a wave what the lane computes when it runs alone.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>

#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mcpasses/exec/exec_cleanup.h"
#include "compiler/mcpasses/exec/exec_mask_lowering.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Variables are hardware registers, so the programs need no phis. Register 0 is a hash of the lane's path.
class RandomProgram : public test::McProgram {
public:
    explicit RandomProgram(uint32_t seed) : random_(seed) {
        body->RemoveEdge(exit);
        Statements(3);
        last_->AddEdge(exit);
        exit->SetDomParent(last_);
    }

private:
    uint32_t Below(uint32_t limit) { return random_() % limit; }
    McBuilder Here() { return McBuilder::AtEnd(last_); }
    McValue Variable(int number) { return Input(McDst::Fixed(McOperandKind::VectorReg, number)); }
    void Update(int number, uint32_t factor, uint32_t addend) {
        const McValue old = Variable(number);
        Here().EmitTo(McDst::Fixed(McOperandKind::VectorReg, number), VMadU32U24, old, factor, addend);
    }

    McBlock* NewBlock(McBlock* pred) {
        last_ = func.NewBlockBefore(exit);
        last_->region = region_;
        if (pred) {
            pred->AddEdge(last_);
            last_->SetDomParent(pred);
        }
        return last_;
    }

    template <typename Region, typename... Blocks>
    Region* Open(Blocks... blocks) {
        auto* region = func.GetArena().New<Region>(NewBlock(last_), blocks...);
        region->parent = region_;
        last_->region = region_ = region;
        return region;
    }

    void Close(McRegion* region, const std::vector<McBlock*>& preds) {
        region->end = NewBlock(nullptr);
        for (McBlock* pred : preds) {
            pred->AddEdge(region->end);
        }
        region->end->SetDomParent(preds.size() == 1 ? preds[0] : region->head);
        region_ = region->parent;
        NewBlock(last_);
    }

    void Statements(uint32_t depth) {
        for (uint32_t count = Below(3) + 1; count > 0; --count) {
            switch (depth == 0 ? 0 : Below(6)) {
            case 0: Update(0, 1021, Below(1 << 20)); break;
            case 1: If(depth); break;
            case 2: Loop(depth); break;
            case 3: Switch(depth); break;
            default: loop_ ? JumpingIf(depth) : If(depth);
            }
        }
    }

    void Condition() {
        if (Below(3) == 0) {
            Here().If(IfWvU32, {Below(2), 1}, Below(2) ? McCond::Equal : McCond::NotEqual);
            return;
        }
        const McValue mask = Here().CompareU32(McCond::Greater, Variable(0), Below(5) << 22);
        Here().If(Below(2) ? IfThBit0 : IfThBit1, {mask});
    }

    // No jump leaves an arm of a plain if or a switch.
    void Arms(McRegion* region, uint32_t count, uint32_t depth) {
        LoopJumps* loop = std::exchange(loop_, nullptr);
        std::vector<McBlock*> ends;
        while (ends.size() < count) {
            NewBlock(region->head);
            Statements(depth - 1);
            ends.push_back(last_);
        }
        Close(region, ends);
        loop_ = loop;
    }

    void If(uint32_t depth) {
        auto* region = Open<McIfRegion>(nullptr);
        Condition();
        Arms(region, 2, depth);
    }

    void Switch(uint32_t depth) {
        auto* region = Open<McSwitchRegion>(nullptr);
        region->caseValues.Append(std::array{7, -3, 1000});
        Here().If(Tabjmp, {region->caseValues[Below(3)]});
        Arms(region, 3, depth);
    }

    void JumpingIf(uint32_t depth) {
        auto* region = Open<McBreakIfRegion>(nullptr);
        Condition();
        std::vector<McBlock*> ends;
        const uint32_t jumpingArm = Below(3);
        for (uint32_t arm = 0; arm < 2; ++arm) {
            NewBlock(region->head);
            Statements(depth - 1);
            (arm != jumpingArm ? ends : Below(2) ? loop_->breaks : loop_->continues).push_back(last_);
        }
        Close(region, ends);
    }

    void Loop(uint32_t depth) {
        Update(depth, 0, 0);
        auto* loop = Open<McLoopRegion>(nullptr, nullptr);
        loop->depth = loop->parent->LoopDepth() + 1;
        LoopJumps jumps;
        LoopJumps* outer = std::exchange(loop_, &jumps);
        Update(depth, 1, 1);
        const McValue done = Here().CompareU32(McCond::Greater, Variable(depth), Variable(kBound));
        const bool testsInHead = Below(2);
        if (testsInHead) {
            Here().If(IfThBit0, {done});
            jumps.breaks.push_back(last_);
            NewBlock(last_);
        } else {
            NewBlock(last_);
            auto* check = Open<McBreakIfRegion>(nullptr);
            Here().If(IfThBit1, {done});
            jumps.breaks.push_back(NewBlock(check->head));
            Close(check, {NewBlock(check->head)});
        }
        Statements(depth - 1);
        (Below(4) == 0 && !jumps.continues.empty() ? jumps.breaks : jumps.continues).push_back(last_);

        loop->latch = NewBlock(nullptr);
        for (McBlock* block : jumps.continues) {
            block->AddEdge(loop->latch);
        }
        loop->latch->AddEdge(loop->head);
        Close(loop, jumps.breaks);
        loop_ = outer;
    }

    struct LoopJumps {
        std::vector<McBlock*> breaks;
        std::vector<McBlock*> continues;
    };

    static constexpr int kBound = 4;
    std::mt19937 random_;
    McBlock* last_ = body;
    McRegion* region_ = main;
    LoopJumps* loop_ = nullptr;
};

// Runs the few instructions that occur. Structured control flow works only while one lane is active.
class Wave {
public:
    static constexpr uint32_t kLanes = 8;

    explicit Wave(uint64_t lanes) {
        Exec() = lanes;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            variables_[lane] = {(lane * 0x3779B1) & 0xFFFFFF, 0, 0, 0, lane % 3 + 1};
        }
    }

    uint64_t& Exec() { return scalars_[{McOperandKind::Exec, 0}]; }
    uint32_t Hash(uint32_t lane) const { return variables_[lane][0]; }

    // False if it does not end.
    bool Run(const McFunc& func, bool structured) {
        const McBlock* block = func.FirstBlock();
        for (int steps = 0; block && steps < 100'000; ++steps) {
            const McBlock* next = structured ? block->GetSucc(0) : block->Next();
            for (const McInst* inst : block->Insts()) {
                const McBlock* target = Step(*inst);
                next = target ? target : next;
            }
            block = next;
        }
        return !block;
    }

private:
    uint64_t& Scalar(const McOperand* operand) { return scalars_[{operand->kind, operand->number}]; }

    const McBlock* Step(const McInst& inst) {
        const auto src = [&](uint32_t i) { return inst.SrcIsImm(i) ? inst.SrcImm64(i) : Scalar(inst.GetSrc(i)); };
        const auto set = [&](uint64_t value) { Scalar(inst.GetDst()) = value; };
        const auto jumpIf = [&](bool taken) { return taken ? inst.SrcBlock(0) : nullptr; };
        const auto equalHolds = [&] { return (src(0) == src(1)) == (inst.ConditionCode() == McCond::Equal); };
        const McBlock& block = *inst.Block();
        switch (inst.Opcode()) {
        case VMadU32U24:
        case VCmpU32: StepLanes(inst); break;
        case SMovB64: set(src(0)); break;
        case SAndB64: set(src(0) & src(1)); break;
        case SAndn2B64: set(src(0) & ~src(1)); break;
        case SAndSaveexecB64: set(std::exchange(Exec(), Exec() & src(0))); break;
        case SCmpU32: set(equalHolds()); break;
        case SBranch: return jumpIf(true);
        case SCbranchExecz:
        case SCbranchScc0: return jumpIf(src(1) == 0);
        case SCbranchScc1: return jumpIf(src(1) != 0);
        case Break:
        case Continue: return jumpIf((Scalar(inst.GetSrc(1)) &= ~src(2)) == 0);
        case IfThBit0: return block.GetSucc(src(0) ? 1 : 0);
        case IfThBit1: return block.GetSucc(src(0) ? 0 : 1);
        case IfWvU32: return block.GetSucc(equalHolds() ? 0 : 1);
        case Tabjmp: return block.GetSucc(block.region->As<McSwitchRegion>()->caseValues.IndexOf(int32_t(src(0))));
        default: EXPECT_TRUE(inst.Is(InitOpnd, SysInput, SEndpgm)) << PrintMc(inst);
        }
        return nullptr;
    }

    void StepLanes(const McInst& inst) {
        uint64_t mask = 0;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            auto& variables = variables_[lane];
            const auto src = [&](uint32_t i) {
                return inst.SrcIsImm(i) ? inst.SrcImm(i) : variables[inst.GetSrcReg(i)];
            };
            if (!(Exec() >> lane & 1)) {
                continue;
            }
            if (inst.IsCompare()) {
                mask |= uint64_t{src(0) > src(1)} << lane;
            } else {
                variables[inst.GetDst()->number] = (src(0) * src(1) + src(2)) & 0xFFFFFF;
            }
        }
        if (inst.IsCompare()) {
            Scalar(inst.GetDst()) = mask;
        }
    }

    std::array<std::array<uint32_t, 5>, kLanes> variables_;
    std::map<std::pair<McOperandKind, int32_t>, uint64_t> scalars_;
};

TEST(ExecMaskLowering, EachLaneComputesWhatItWouldAlone) {
    constexpr uint64_t kActive = 0b1101'1111;
    for (uint32_t seed = 0; seed < 300; ++seed) {
        SCOPED_TRACE(seed);
        RandomProgram program(seed);
        std::array<uint32_t, Wave::kLanes> expected;
        for (uint32_t lane = 0; lane < Wave::kLanes; ++lane) {
            Wave alone(kActive & (1u << lane));
            ASSERT_TRUE(alone.Exec() == 0 || alone.Run(program.func, true));
            expected[lane] = alone.Hash(lane);
        }
        const auto check = [&](const char* when, bool maskSurvives) {
            ASSERT_EQ(VerifyMc(program.func), "") << when;
            Wave wave(kActive);
            ASSERT_TRUE(wave.Run(program.func, false)) << when << PrintMc(program.func);
            for (uint32_t lane = 0; lane < Wave::kLanes; ++lane) {
                ASSERT_EQ(wave.Hash(lane), expected[lane]) << when << PrintMc(program.func);
            }
            ASSERT_TRUE(!maskSurvives || wave.Exec() == kActive);
        };
        LowerExecMask(program.func);
        ASSERT_NO_FATAL_FAILURE(check("lowered", true));
        CleanUpExec(program.func, ExecCleanupMode::BeforeAllocation);
        CleanUpExec(program.func, ExecCleanupMode::AfterAllocation);
        ASSERT_NO_FATAL_FAILURE(check("cleaned up", false));
    }
}

// A loop whose head counts up from 0 by 1 and compares the count with an input.
struct CountingLoop {
    McLoopRegion* loop;
    McInst* counter;
    McValue bound;
    McValue compare;
};

CountingLoop BuildCountingLoop(test::McProgram& p, McCond cond) {
    const McValue bound = p.Input();
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
    McBuilder b = McBuilder::AtEnd(loop->head);
    McInst* counter = b.Phi(McDst::Vector(), {0});
    counter->AppendSrc(b.AddU32(counter, 1));
    return {loop, counter, bound, b.CompareU32(cond, counter, bound)};
}

TEST(ExecMaskLowering, OnlyAnOrderedCompareOfTheCounterMakesACountedLoop) {
    for (const McCond cond : {McCond::GreaterEqual, McCond::Equal}) {
        test::McProgram p;
        const auto [loop, counter, bound, done] = BuildCountingLoop(p, cond);
        McBreakIfRegion* exit = p.func.BuildBreakIf(loop, loop->head->GetSucc(0));
        McBuilder::AtEnd(exit->head).If(IfThBit1, {done});
        const McBlock* leave = exit->head->GetSucc(0);
        const McInst* reader = McBuilder::AtEnd(loop->end).Select(done, 1, 0).Def();

        LowerExecMask(p.func);
        EXPECT_EQ(VerifyMc(p.func), "");
        EXPECT_EQ(leave->LastInst()->Opcode(), cond == McCond::Equal ? Break : SCbranchExecz);
        EXPECT_TRUE(reader->SrcDef(0)->Is(SOrB64)) << "the lanes that left earlier are forgotten";
    }
}

// A mask computed in an arm inside a loop is merged with the lanes of that arm, not with those of the whole loop. A
// reader inside the loop reads the mask itself.
TEST(ExecMaskLowering, AMaskLeavingALoopMergesUnderTheExecOfItsDefinition) {
    test::McProgram p;
    const auto [loop, counter, bound, odd] = BuildCountingLoop(p, McCond::Greater);
    McIfRegion* arm = p.func.BuildIfElseSkeleton(loop->head, nullptr);
    McBuilder::AtEnd(arm->head).If(IfThBit1, {odd});
    McBlock* then = arm->head->GetSucc(0);
    const McValue done = McBuilder::AtEnd(then).CompareU32(McCond::GreaterEqual, counter, bound);
    const McInst* inside = McBuilder::AtEnd(then).Select(done, 1, 0).Def();
    McBreakIfRegion* exit = p.func.BuildBreakIf(loop, then);
    McBuilder::AtEnd(exit->head).If(IfThBit1, {done});
    const McInst* reader = McBuilder::AtEnd(loop->end).Select(done, 1, 0).Def();

    LowerExecMask(p.func);
    const McInst* merged = reader->SrcDef(0);
    ASSERT_TRUE(merged && merged->Is(SOrB64)) << PrintMc(p.func);
    const McInst* others = merged->SrcDef(1);
    ASSERT_TRUE(others && others->Is(SAndn2B64)) << PrintMc(p.func);
    const McInst* narrowing = others->SrcDef(1);
    ASSERT_TRUE(narrowing) << PrintMc(p.func);
    EXPECT_TRUE(narrowing->Block() == arm->head) << PrintMc(p.func);
    EXPECT_EQ(inside->GetSrc(0), done.operand);
}

// A divergent if that follows the end of another, with only straight blocks of a few vector instructions between,
// takes its lanes from the mask that the first if's end restored EXEC from; anything that may change EXEC or the
// scalar state in between, or a fifth instruction, makes it save EXEC afresh.
TEST(ExecMaskLowering, AnIfAfterAnotherReusesTheRestoredMaskOnlyAcrossAFewVectorInstructions) {
    enum class Between { VectorWork, ScalarWork, ExecWrite };
    const struct {
        Between kind;
        uint32_t count;
        bool reused;
    } kCases[] = {
        {Between::VectorWork, 0, true},  {Between::VectorWork, 4, true}, {Between::VectorWork, 5, false},
        {Between::ScalarWork, 1, false}, {Between::ExecWrite, 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " x" << c.count);
        test::McProgram p;
        const McValue value = p.Input();
        McIfRegion* second = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBuilder::AtEnd(second->head)
            .If(IfThBit1, {McBuilder::AtEnd(second->head).CompareU32(McCond::Less, value, 9)});
        McBuilder between = McBuilder::AtEnd(p.body);
        for (uint32_t i = 0; i < c.count; ++i) {
            switch (c.kind) {
            case Between::VectorWork: between.AddU32(value, i); break;
            case Between::ScalarWork: between.EmitTo(McDst::Scalar(), SAddU32, 1, 2); break;
            case Between::ExecWrite:
                between.EmitTo(McDst::Fixed(McOperandKind::Exec), SMovB64, McValue::Imm64(~uint64_t{0}));
                break;
            }
        }
        McIfRegion* first = p.func.BuildIfElseSkeleton(p.entry, nullptr);
        McBuilder::AtEnd(first->head).If(IfThBit0, {McBuilder::AtEnd(first->head).CompareU32(McCond::Less, value, 5)});
        ASSERT_EQ(VerifyMc(p.func), "");

        LowerExecMask(p.func);
        ASSERT_EQ(VerifyMc(p.func), "") << PrintMc(p.func);
        const McInst* narrowing = second->head->GetTerminator()->Prev();
        ASSERT_TRUE(narrowing && narrowing->Is(SAndB64)) << PrintMc(p.func);
        EXPECT_EQ(narrowing->SrcDef(0)->Block() == first->head, c.reused) << PrintMc(p.func);
    }
}

// A break takes no live mask and widens no EXEC, wherever the kill of its loop lies: in a loop nested in the loop of
// the break, or in an arm that ends in the break. The lanes that the kill took stay in the loop, as Direct3D has a
// discarded pixel run on, and leave by their own breaks with their own values: taken out at a break that they had not
// come to, they would carry that break's copies into the code after the loop.
TEST(ExecMaskLowering, TheLanesThatAKillTookLeaveTheLoopByTheirOwnBreaks) {
    enum class Kill { InNestedLoop, InLeavingArm };
    for (const Kill where : {Kill::InNestedLoop, Kill::InLeavingArm}) {
        SCOPED_TRACE(where == Kill::InNestedLoop ? "in a nested loop" : "in an arm that leaves");
        test::McProgram p(15, ShaderStage::Pixel);
        p.compiler.GetLayout().As<PixelRegLayout>().depthControl.kills = true;
        const McValue live = p.Input(McDst::Fixed(McOperandKind::LiveMask));
        const McValue leave = p.Input(McDst::LaneMask());
        const McValue again = p.Input(McDst::LaneMask());
        const McValue dropped = p.Input(McDst::LaneMask());
        const McDst liveDst = McDst::Fixed(McOperandKind::LiveMask);
        McLoopRegion* outer = p.func.BuildLoopSkeleton(p.body, nullptr);
        const McBlock* breaking = nullptr;
        if (where == Kill::InNestedLoop) {
            McLoopRegion* inner = p.func.BuildLoopSkeleton(outer->head->GetSucc(0), nullptr);
            McInst* carried = McBuilder::AtEnd(inner->head).Phi(liveDst, {live});
            McBlock* innerBody = inner->head->GetSucc(0);
            const McInst* kill = McBuilder::AtEnd(innerBody).EmitInst(Killnz, {liveDst}, {dropped, McValue(carried)});
            carried->AppendSrc(McValue(kill->GetDst()));
            McBreakIfRegion* innerExit = p.func.BuildBreakIf(inner, innerBody);
            McBuilder::AtEnd(innerExit->head).If(IfThBit1, {again});
            McBreakIfRegion* outerExit = p.func.BuildBreakIf(outer, inner->end);
            McBuilder::AtEnd(outerExit->head).If(IfThBit1, {leave});
            breaking = outerExit->head->GetSucc(0);
        } else {
            McBreakIfRegion* arm = p.func.BuildBreakIf(outer, outer->head->GetSucc(0));
            McBuilder::AtEnd(arm->head).If(IfThBit1, {leave});
            McBlock* armBody = arm->head->GetSucc(0);
            McBuilder::AtEnd(armBody).EmitInst(Killnz, {liveDst}, {dropped, live});
            breaking = armBody;
        }

        LowerExecMask(p.func);
        EXPECT_EQ(VerifyMc(p.func), "");
        const McInst* jump = breaking->LastInst();
        ASSERT_TRUE(jump && jump->Is(Break)) << PrintMc(p.func);
        ASSERT_EQ(jump->NumSrcs(), 3u) << PrintMc(p.func);
        const McInst* before = jump->Prev();
        EXPECT_FALSE(before && before->GetDstKind() == McOperandKind::Exec) << PrintMc(p.func);
    }
}

TEST(ExecMaskLowering, HelperLanesDoNotStore) {
    for (const bool wholeQuads : {false, true}) {
        test::McProgram p(15, ShaderStage::Pixel);
        p.compiler.GetLayout().As<PixelRegLayout>().wholeQuadMode = wholeQuads;
        const McValue live = p.Input(McDst::Fixed(McOperandKind::LiveMask));
        const McValue x = p.Input();
        const McInst* store = p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                                           {x, 0, x, p.Input(McDst::Scalar(16)), live});
        const McInst* after = p.b.AddU32(x, x).Def();

        LowerExecMask(p.func);
        EXPECT_EQ(VerifyMc(p.func), "");
        EXPECT_EQ(store->NumSrcs(), 4u);
        if (wholeQuads) {
            EXPECT_TRUE(store->Prev()->Is(SAndB64) && store->Prev()->Src(1) == live);
            EXPECT_TRUE(after->Prev()->Is(SWqmB64));
            EXPECT_TRUE(live.Def()->Next()->Is(SWqmB64)) << "the live mask is not taken before the helpers wake";
        } else {
            EXPECT_TRUE(!store->Prev() && after->Prev() == store);
        }
    }
}

// A kill is left as a killnz of lanes that are active: a mask that can hold others is first taken with EXEC. So is a
// compare where EXEC may have lost lanes since it ran: a write of EXEC between them, or an if whose arm the kill is
// in, where the compare holds lanes of the other arm.
TEST(ExecMaskLowering, AKillTakesOnlyActiveLanes) {
    enum class Mask {
        Zero,
        AllOnes,
        Compare,
        AndOfCompare,
        OrOfCompare,
        Loaded,
        CompareBeforeExecWrite,
        CompareBeforeIf
    };
    enum class Becomes { Itself, Exec, AndWithExec, AndNotOfExec };
    const struct {
        McOp opcode;
        Mask mask;
        Becomes becomes;
    } kCases[] = {
        {Killz, Mask::Zero, Becomes::Exec},
        {Killz, Mask::Compare, Becomes::AndNotOfExec},
        {Killz, Mask::Loaded, Becomes::AndNotOfExec},
        {Killnz, Mask::Zero, Becomes::Itself},
        {Killnz, Mask::AllOnes, Becomes::Exec},
        {Killnz, Mask::Compare, Becomes::Itself},
        {Killnz, Mask::AndOfCompare, Becomes::Itself},
        {Killnz, Mask::OrOfCompare, Becomes::AndWithExec},
        {Killnz, Mask::Loaded, Becomes::AndWithExec},
        {Killnz, Mask::CompareBeforeIf, Becomes::AndWithExec},
        {Killnz, Mask::CompareBeforeExecWrite, Becomes::AndWithExec},
        {Killz, Mask::CompareBeforeIf, Becomes::AndNotOfExec},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.opcode == Killz ? "killz " : "killnz ") << static_cast<int>(c.mask));
        test::McProgram p(15, ShaderStage::Pixel);
        p.compiler.GetLayout().As<PixelRegLayout>().depthControl.kills = true;
        const McDst liveDst = McDst::Fixed(McOperandKind::LiveMask);
        const McValue live = p.Input(liveDst);
        const McValue loaded = p.Input(McDst::LaneMask());
        const McValue compare = p.b.CompareU32(McCond::Greater, p.Input(), 3);
        const McValue mask = [&] {
            switch (c.mask) {
            case Mask::Zero: return McValue::Imm64(0);
            case Mask::AllOnes: return McValue::Imm64(~uint64_t{0});
            case Mask::Compare:
            case Mask::CompareBeforeExecWrite:
            case Mask::CompareBeforeIf: return compare;
            case Mask::AndOfCompare: return p.b.MaskAnd(loaded, compare);
            case Mask::OrOfCompare: return p.b.EmitTo(McDst::LaneMask(), SOrB64, loaded, compare);
            case Mask::Loaded: return loaded;
            }
            return McValue();
        }();
        McBuilder at = p.b;
        if (c.mask == Mask::CompareBeforeExecWrite) {
            at.EmitTo(McDst::Fixed(McOperandKind::Exec), SMovB64, loaded);
        } else if (c.mask == Mask::CompareBeforeIf) {
            McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
            McBuilder::AtEnd(region->head).If(IfThBit1, {loaded});
            at = McBuilder::AtEnd(region->head->GetSucc(0));
        }
        McInst* kill = at.EmitInst(c.opcode, {liveDst}, {mask, live});
        const McInst* before = kill->Prev();

        LowerExecMask(p.func);
        EXPECT_EQ(VerifyMc(p.func), "") << PrintMc(p.func);
        EXPECT_TRUE(kill->Is(Killnz)) << PrintMc(p.func);
        const McInst* made = kill->SrcDef(0);
        switch (c.becomes) {
        case Becomes::Itself:
            EXPECT_EQ(kill->Src(0), mask) << PrintMc(p.func);
            EXPECT_EQ(kill->Prev(), before) << PrintMc(p.func);
            break;
        case Becomes::Exec:
            EXPECT_EQ(kill->SrcKind(0), McOperandKind::Exec) << PrintMc(p.func);
            EXPECT_EQ(kill->Prev(), before) << PrintMc(p.func);
            break;
        case Becomes::AndWithExec:
        case Becomes::AndNotOfExec:
            ASSERT_TRUE(made && made == kill->Prev()) << PrintMc(p.func);
            EXPECT_TRUE(made->Is(c.becomes == Becomes::AndWithExec ? SAndB64 : SAndn2B64)) << PrintMc(p.func);
            EXPECT_EQ(made->SrcKind(0), McOperandKind::Exec);
            EXPECT_EQ(made->Src(1), mask);
            EXPECT_EQ(made->GetDstKind(), McOperandKind::VirtualLaneMask);
            break;
        }
    }
}

// Stores and lane counts run for the live lanes only: EXEC is narrowed to the live mask once for a run of them that
// takes the same mask, and afresh after a kill or for another mask. In whole-quad mode the helper lanes wake again
// before anything else at the top level of the program, and before the block ends, for what follows it.
TEST(ExecMaskLowering, VisibleEffectsNarrowExecToTheLiveMask) {
    for (const bool wholeQuads : {false, true}) {
        SCOPED_TRACE(wholeQuads ? "whole quads" : "kills only");
        test::McProgram p(15, ShaderStage::Pixel);
        auto& layout = p.compiler.GetLayout().As<PixelRegLayout>();
        layout.wholeQuadMode = wholeQuads;
        layout.depthControl.kills = true;
        const McDst liveDst = McDst::Fixed(McOperandKind::LiveMask);
        const McValue live = p.Input(liveDst);
        const McValue other = p.Input(liveDst);
        const McValue exec = McBuilder::AtEnd(p.entry).EmitTo(McDst::Fixed(McOperandKind::Exec), SysInput);
        const McValue x = p.Input();
        const McValue descriptor = p.Input(McDst::Scalar(16));
        const McValue dropped = p.b.CompareU32(McCond::Greater, x, 3);
        std::map<const McInst*, std::string> names;
        const auto store = [&](const McValue& mask) {
            names[p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                               {x, 0, x, descriptor, mask})] = "store";
        };
        store(live);
        store(live);
        store(other);
        names[p.b.AddU32(x, x).Def()] = "add";
        names[p.b.EmitInst(Killnz, {liveDst}, {dropped, live})] = "kill";
        store(live);
        names[p.b.EmitInst(VMbcntLoU32B32, {McDst::Vector()}, {exec.Lo(), 0, live})] = "count";
        names[p.b.AddU32(x, 1).Def()] = "add";
        McInst* count = p.b.EmitInst(VMbcntHiU32B32, {McDst::Vector()}, {exec.Hi(), 0, live});
        names[count] = "count";

        LowerExecMask(p.func);
        EXPECT_EQ(VerifyMc(p.func), "") << PrintMc(p.func);
        std::string sequence;
        for (const McInst* inst : p.body->Insts()) {
            const auto named = names.find(inst);
            if (named != names.end()) {
                sequence += named->second + " ";
            } else if (inst->Is(SAndB64) && inst->GetDstKind() == McOperandKind::Exec) {
                sequence += std::string(inst->Src(1) == live ? "live" : inst->Src(1) == other ? "other" : "?") + " ";
            } else if (inst->Is(SWqmB64)) {
                sequence += "wqm ";
            }
        }
        EXPECT_EQ(sequence,
                  wholeQuads ? "live store store wqm other store wqm add kill live store count wqm add live count wqm "
                             : "live store store other store add kill live store count add count ")
            << PrintMc(p.func);
        EXPECT_EQ(count->NumSrcs(), 2u);
        if (wholeQuads) {
            ASSERT_TRUE(count->SrcDef(0) && count->SrcDef(0)->Is(SAndB64)) << PrintMc(p.func);
            EXPECT_TRUE(count->Src(0).offset == 4 && count->Src(0).size == 4) << "the count keeps its half of EXEC";
        }
    }
}

std::vector<const McInst*> InstsOf(const McBlock& block) {
    return {block.Insts().begin(), block.Insts().end()};
}

// The entry block's inputs come together at its top, the last of them first among equals: what stood between them
// follows them in its order, and EXEC gets an input of its own when none was given.
TEST(ExecMaskLowering, TheEntryBlocksInputsComeTogetherWithOneForExec) {
    test::McProgram p;
    const McValue first = p.Input();
    const McInst* between = McBuilder::AtEnd(p.entry).EmitInst(SMovB32, {McDst::Scalar()}, {7u});
    const McInst* alsoBetween = McBuilder::AtEnd(p.entry).EmitInst(SMovB32, {McDst::Scalar()}, {8u});
    const McValue last = p.Input();
    LowerExecMask(p.func);
    EXPECT_EQ(VerifyMc(p.func), "");
    const std::vector<const McInst*> entry = InstsOf(*p.entry);
    ASSERT_EQ(entry.size(), 5u) << PrintMc(*p.entry);
    EXPECT_EQ(entry[0], first.Def());
    EXPECT_EQ(entry[1], last.Def());
    EXPECT_TRUE(entry[2]->Is(SysInput) && entry[2]->GetDstKind() == McOperandKind::Exec) << PrintMc(*p.entry);
    EXPECT_EQ(entry[3], between);
    EXPECT_EQ(entry[4], alsoBetween);
}

// An emit or an emit-and-cut that names its lanes is sent for those only, between a narrowing of EXEC that saves it
// and the restore; naming all lanes, or another message, needs neither. The names of the lanes go in every case.
TEST(ExecMaskLowering, AnEmitIsSentForTheLanesThatItNames) {
    enum class Lanes { All, Computed, None };
    const struct {
        McMessage message;
        Lanes lanes;
        bool narrowed;
    } kCases[] = {
        {McMessage::Emit, Lanes::All, false},        {McMessage::Emit, Lanes::Computed, true},
        {McMessage::EmitThenCut, Lanes::None, true}, {McMessage::EmitThenCut, Lanes::Computed, true},
        {McMessage::Cut, Lanes::Computed, false},
    };
    for (const auto& c : kCases) {
        test::McProgram p(15, ShaderStage::Geometry);
        const McValue lanes = c.lanes == Lanes::All    ? McValue::Imm64(~uint64_t{0})
                              : c.lanes == Lanes::None ? McValue::Imm64(0)
                                                       : p.Input(McDst::LaneMask());
        auto* send = p.b.EmitAs<McSoppMiscInst>(SSendmsg, {}, {p.Input(McDst::Scalar()), p.Input(), lanes});
        send->message = c.message;
        LowerExecMask(p.func);
        EXPECT_EQ(VerifyMc(p.func), "");
        const auto what = testing::Message() << static_cast<int>(c.message) << "/" << static_cast<int>(c.lanes);
        if (!c.narrowed) {
            EXPECT_TRUE(!send->Prev() && !send->Next()) << what << PrintMc(*p.body);
            EXPECT_EQ(send->NumSrcs(), c.message == McMessage::Cut ? 3u : 2u) << what;
            continue;
        }
        EXPECT_EQ(send->NumSrcs(), 2u) << what;
        const McInst* save = send->Prev();
        ASSERT_TRUE(save && save->Is(SAndSaveexecB64)) << what << PrintMc(*p.body);
        EXPECT_TRUE(save->Src(0) == lanes) << what;
        EXPECT_EQ(save->GetDstKind(1), McOperandKind::Exec) << what;
        const McInst* restore = send->Next();
        ASSERT_TRUE(restore && restore->Is(SMovB64)) << what << PrintMc(*p.body);
        EXPECT_EQ(restore->GetDstKind(0), McOperandKind::Exec) << what;
        EXPECT_EQ(restore->GetSrc(0), save->GetDst(0)) << what;
    }
}

// A block in whole-quad mode runs for the whole quads of its lanes: EXEC is saved after its phis, widened, and
// restored at its end. One that holds only phis is left as it is.
TEST(ExecMaskLowering, AWholeQuadBlockWidensExecAfterItsPhis) {
    for (const bool onlyPhis : {true, false}) {
        test::McProgram p(15, ShaderStage::Pixel);
        p.body->flags.Set(McBlockFlag::WholeQuad);
        const McValue x = p.Input();
        const McInst* phi = p.b.Phi(McDst::Vector(), {x});
        const McInst* add = onlyPhis ? nullptr : p.b.AddU32(phi->GetDst(0), x).Def();
        LowerExecMask(p.func);
        EXPECT_EQ(VerifyMc(p.func), "");
        const std::vector<const McInst*> body = InstsOf(*p.body);
        if (onlyPhis) {
            EXPECT_EQ(body, std::vector<const McInst*>{phi}) << PrintMc(*p.body);
            continue;
        }
        ASSERT_EQ(body.size(), 5u) << PrintMc(*p.body);
        EXPECT_EQ(body[0], phi);
        EXPECT_TRUE(body[1]->Is(SMovB64) && body[1]->SrcKind(0) == McOperandKind::Exec) << PrintMc(*p.body);
        EXPECT_TRUE(body[2]->Is(SWqmB64) && body[2]->GetDstKind(0) == McOperandKind::Exec) << PrintMc(*p.body);
        EXPECT_EQ(body[3], add);
        EXPECT_TRUE(body[4]->Is(SMovB64) && body[4]->GetDstKind(0) == McOperandKind::Exec &&
                    body[4]->GetSrc(0) == body[1]->GetDst(0))
            << PrintMc(*p.body);
    }
}

// Under the option that copies a hull shader's outputs with the whole wave, every lane runs from the first block
// of the marked stretch to the last, and EXEC is restored behind it.
TEST(ExecMaskLowering, TheAllLanesStretchRunsEveryLaneOfTheWave) {
    for (const bool optionOn : {false, true}) {
        test::McProgram p(15, ShaderStage::Hull);
        if (optionOn) {
            p.compiler.SetSupportedFlag(Option::HullCopyFullWave);
            p.compiler.SetEnabledFlag(Option::HullCopyFullWave);
        }
        p.func.allLanesBegin = p.func.allLanesEnd = p.body;
        const McInst* add = p.b.AddU32(p.Input(), 1u).Def();
        LowerExecMask(p.func);
        EXPECT_EQ(VerifyMc(p.func), "");
        const std::vector<const McInst*> body = InstsOf(*p.body);
        if (!optionOn) {
            EXPECT_EQ(body, std::vector<const McInst*>{add}) << PrintMc(*p.body);
            continue;
        }
        ASSERT_EQ(body.size(), 4u) << PrintMc(*p.body);
        EXPECT_TRUE(body[0]->Is(SMovB64) && body[0]->SrcKind(0) == McOperandKind::Exec) << PrintMc(*p.body);
        const uint64_t allLanes = ~uint64_t{0} >> (64 - p.isa.WaveSize());
        EXPECT_TRUE(body[1]->Is(SMovB64) && body[1]->GetDstKind(0) == McOperandKind::Exec &&
                    body[1]->Src(0).IsImmediate(allLanes))
            << PrintMc(*p.body);
        EXPECT_EQ(body[2], add);
        EXPECT_TRUE(body[3]->Is(SMovB64) && body[3]->GetSrc(0) == body[0]->GetDst(0)) << PrintMc(*p.body);
    }
}

// A condition that is the same for the whole wave becomes a compare and a branch to the else arm where it fails. A
// scalar inequality is tested as an equality that branches when it holds; a vector compare takes what it cannot read
// through a move into a vector register.
TEST(ExecMaskLowering, AUniformConditionBecomesACompareAndABranch) {
    enum Operand { Scalar, Vector, Immediate, WideLiteral, None };
    const struct {
        McOp test;
        McCond cond;
        Operand left, right;
        McOp compare;
        McCond compareCond;
        McOp branch;
        const char* movedInto;  // The move in front of the compare, if any, and the source it feeds.
    } kCases[] = {
        {IfWvI32, McCond::NotEqual, Scalar, Immediate, SCmpI32, McCond::Equal, SCbranchScc1, ""},
        {IfWvI32, McCond::Less, Scalar, Scalar, SCmpI32, McCond::Less, SCbranchScc0, ""},
        {IfWvU32, McCond::NotEqual, Vector, Scalar, VCmpU32, McCond::NotEqual, SCbranchVccz, "v_mov_b32 1"},
        {IfWvF32, McCond::Greater, Vector, Immediate, VCmpF32, McCond::Greater, SCbranchVccz, "v_mov_b32 1"},
        {IfWvU64, McCond::Equal, WideLiteral, Vector, VCmpU64, McCond::Equal, SCbranchVccz, "v_mov_b64 0"},
        {IfWvBit1, McCond::Never, Scalar, Immediate, SBitcmp1B32, McCond::Never, SCbranchScc0, ""},
        {IfWvVccz, McCond::Never, Scalar, None, SMovB64, McCond::Never, SCbranchVccnz, ""},
    };
    for (const auto& c : kCases) {
        test::McProgram p;
        const bool wide = c.test == IfWvU64 || c.test == IfWvVccz;
        const auto operand = [&](Operand kind) {
            switch (kind) {
            case Scalar: return p.Input(McDst::Scalar(wide ? 8 : 4));
            case Vector: return p.Input(McDst::Vector(wide ? 8 : 4));
            case Immediate: return McValue(5u);
            case WideLiteral: return McValue::Imm64(0x123456789abcdefull);
            case None: break;
            }
            return McValue();
        };
        McIfRegion* region = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBlock* elseArm = region->head->ElseSuccessor();
        const McValue left = operand(c.left);
        const McValue right = operand(c.right);
        McBuilder::AtEnd(region->head).If(c.test, right ? McBuilder::Srcs{left, right} : McBuilder::Srcs{left}, c.cond);
        LowerExecMask(p.func);
        const auto what = testing::Message() << Mnemonic(c.test) << "\n" << PrintMc(*region->head);
        EXPECT_EQ(VerifyMc(p.func), "") << what;
        const McInst* branch = region->head->LastInst();
        ASSERT_TRUE(branch && branch->Is(c.branch)) << what;
        EXPECT_EQ(branch->SrcBlock(0), elseArm) << what;
        const McInst* compare = branch->Prev();
        ASSERT_TRUE(compare && compare->Is(c.compare)) << what;
        EXPECT_EQ(branch->SrcDef(1), compare) << what;
        if (compare->IsCompare()) {
            EXPECT_EQ(compare->ConditionCode(), c.compareCond) << what;
        }
        std::string moved;
        for (uint32_t i = 0; i < compare->NumSrcs(); ++i) {
            const McInst* def = compare->SrcDef(i);
            if (def && def->Is(VMovB32, VMovB64) && def->Block() == region->head) {
                moved += std::string(Mnemonic(def->Opcode())) + " " + std::to_string(i);
            }
        }
        EXPECT_EQ(moved, c.movedInto) << what;
    }
}

// A switch becomes a chain of blocks that compare the selector with each case but the last, in the order of the
// cases, and branch to it where it is equal; the last one branches to its case. Every block that leads to the end
// branches there, and a case that is the end itself leaves the chain to go on past it.
TEST(ExecMaskLowering, ASwitchBecomesAChainOfCompares) {
    test::McProgram p;
    McBlock* head = p.body;
    McBlock* first = p.func.NewBlockBefore(p.exit);
    McBlock* third = p.func.NewBlockBefore(p.exit);
    McBlock* end = p.func.NewBlockBefore(p.exit);
    head->RemoveEdge(p.exit);
    for (McBlock* succ : {first, end, third}) {
        head->AddEdge(succ);
        succ->SetDomParent(head);
    }
    first->AddEdge(end);
    third->AddEdge(end);
    end->AddEdge(p.exit);
    p.exit->SetDomParent(end);
    auto* region = p.func.GetArena().New<McSwitchRegion>(head, end);
    region->parent = p.main;
    head->region = first->region = third->region = end->region = region;
    region->caseValues.Append(std::array{4, 9, -2});
    const McValue selector = p.Input(McDst::Scalar());
    McBuilder::AtEnd(head).If(Tabjmp, {selector});

    LowerExecMask(p.func);
    EXPECT_EQ(VerifyMc(p.func), "");
    ASSERT_EQ(head->NumSuccs(), 1u);
    const McBlock* test = head->GetSucc(0);
    const struct {
        int32_t caseValue;
        const McBlock* target;
    } kChain[] = {{4, first}, {9, end}};
    for (const auto& link : kChain) {
        const std::vector<const McInst*> insts = InstsOf(*test);
        ASSERT_EQ(insts.size(), 2u) << "case " << link.caseValue << "\n" << PrintMc(p.func);
        EXPECT_TRUE(insts[0]->Is(SCmpU32) && insts[0]->ConditionCode() == McCond::Equal &&
                    insts[0]->GetSrc(0) == selector.operand && insts[0]->SrcIsImm(1) &&
                    static_cast<int32_t>(insts[0]->SrcImm(1)) == link.caseValue)
            << PrintMc(*test);
        EXPECT_TRUE(insts[1]->Is(SCbranchScc1) && insts[1]->SrcBlock(0) == link.target) << PrintMc(*test);
        const McBlock* next = test->Next();
        ASSERT_TRUE(next && test->succs.Contains(next)) << "the chain falls into its next test\n" << PrintMc(p.func);
        test = next;
    }
    const std::vector<const McInst*> last = InstsOf(*test);
    ASSERT_EQ(last.size(), 1u) << PrintMc(p.func);
    EXPECT_TRUE(last[0]->Is(SBranch) && last[0]->SrcBlock(0) == third) << PrintMc(*test);
    for (const McBlock* arm : {first, third}) {
        EXPECT_TRUE(arm->LastInst() && arm->LastInst()->Is(SBranch) && arm->LastInst()->SrcBlock(0) == end)
            << PrintMc(p.func);
    }
}

McDst Sgpr(int32_t number, uint32_t size) {
    return McDst::Fixed(McOperandKind::ScalarReg, number, size);
}

// A save of EXEC and the operation that narrows it in front of a skip become one instruction: the save and EXEC its
// destinations, the mask its source 0. An and-not of a mask that an exclusive or of all ones made takes the value
// before the complement, unless that or overwrote it.
TEST(ExecCleanup, FusesTheSaveAndTheNarrowingBeforeASkip) {
    enum class Mask { Plain, Complement, ComplementInPlace };
    const struct {
        McOp narrowing;
        Mask mask;
        McOp fused;  // SBranch: nothing is fused.
    } kCases[] = {
        {SAndB64, Mask::Plain, SAndSaveexecB64},
        {SOrB64, Mask::Plain, SOrSaveexecB64},
        {SAndn2B64, Mask::Complement, SAndSaveexecB64},
        {SAndn2B64, Mask::ComplementInPlace, SBranch},
        {SAndn2B64, Mask::Plain, SBranch},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.narrowing) << " " << static_cast<int>(c.mask));
        test::McProgram p;
        McBlock* arm = p.func.NewBlockBefore(p.exit);
        arm->region = p.main;
        p.body->RemoveEdge(p.exit);
        p.body->AddEdge(arm);
        p.body->AddEdge(p.exit);
        arm->AddEdge(p.exit);
        McBuilder::AtEnd(arm).AddU32(p.Input(), 1);
        const McValue exec = p.Input(McDst::Fixed(McOperandKind::Exec));
        const McValue value = p.Input(Sgpr(2, 8));
        McValue mask = value;
        if (c.mask != Mask::Plain) {
            mask = p.b.EmitTo(c.mask == Mask::Complement ? Sgpr(4, 8) : Sgpr(2, 8), SXorB64, value,
                              McValue::Imm64(~uint64_t{0}));
        }
        const McInst* flip = mask.Def();
        const McValue save = p.b.EmitTo(Sgpr(6, 8), SMovB64, exec);
        const McInst* narrow = p.b.EmitTo(McDst::Fixed(McOperandKind::Exec), c.narrowing, save, mask).Def();
        McInst* skip = p.b.Branch(SCbranchExecz, p.exit, McValue(narrow));

        CleanUpExec(p.func, ExecCleanupMode::AfterAllocation);
        EXPECT_EQ(VerifyMc(p.func), "") << PrintMc(p.func);
        ASSERT_EQ(p.body->LastInst(), skip) << PrintMc(p.func);
        const McInst* fused = skip->Prev();
        if (c.fused == SBranch) {
            EXPECT_EQ(fused, narrow) << PrintMc(p.func);
            continue;
        }
        ASSERT_TRUE(fused && fused->Is(c.fused)) << PrintMc(p.func);
        EXPECT_EQ(fused->GetDst(0), save.operand);
        EXPECT_EQ(fused->GetDst(1)->kind, McOperandKind::Exec);
        EXPECT_EQ(fused->Src(0), value);
        EXPECT_EQ(fused->SrcKind(1), McOperandKind::Exec);
        EXPECT_TRUE(c.mask == Mask::Plain || fused->Prev() == flip) << "the complement stays for its other readers";
    }
}

// A skip to where the wave falls through empty blocks anyway goes, but before allocation only where no block on the
// way has other predecessors, which may yet get copies on their edges. A write of EXEC that the successor overwrites
// unread goes too. The end of a subroutine keeps the EXEC that it is reached with for its caller: no skip to it goes,
// and no write of EXEC before it.
TEST(ExecCleanup, RemovesWhatTheWaveNeverSees) {
    const struct {
        ExecCleanupMode mode;
        bool gapHoldsWork;
        bool inSubroutine;
        bool skipRemoved;
        bool writeRemoved;
    } kCases[] = {
        {ExecCleanupMode::AfterAllocation, false, false, true, true},
        {ExecCleanupMode::BeforeAllocation, false, false, false, false},
        {ExecCleanupMode::AfterAllocation, true, false, false, true},
        {ExecCleanupMode::AfterAllocation, false, true, false, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << (c.gapHoldsWork ? " work" : " empty")
                                        << (c.inSubroutine ? " subroutine" : ""));
        test::McProgram p;
        p.main->isMain = !c.inSubroutine;
        McBlock* gap = p.func.NewBlockBefore(p.exit);
        gap->region = p.main;
        p.body->RemoveEdge(p.exit);
        p.body->AddEdge(gap);
        p.body->AddEdge(p.exit);
        gap->AddEdge(p.exit);
        if (c.gapHoldsWork) {
            McBuilder::AtEnd(gap).AddU32(p.Input(), 1);
        }
        const McDst exec = McDst::Fixed(McOperandKind::Exec);
        const McValue mask = p.Input(McDst::LaneMask());
        p.b.EmitTo(exec, SAndB64, p.Input(exec), mask);
        p.b.Branch(SCbranchExecz, p.exit, mask);
        McInst* unseen = McBuilder::AtEnd(gap).EmitTo(exec, SMovB64, mask).Def();
        McBuilder::AtTop(p.exit).EmitTo(exec, SMovB64, McValue::Imm64(~uint64_t{0}));

        CleanUpExec(p.func, c.mode);
        EXPECT_EQ(VerifyMc(p.func), "") << PrintMc(p.func);
        EXPECT_EQ(!p.body->GetTerminator(), c.skipRemoved) << PrintMc(p.func);
        EXPECT_EQ(gap->LastInst() != unseen, c.writeRemoved) << PrintMc(p.func);
    }
}

// An EXEC copy folds into the operation on EXEC after it, and a write of EXEC that a later one overwrites, unread by
// the scalar instructions between them, goes. The exit reads EXEC, so nothing here is dead at the block's end.
TEST(ExecCleanup, FoldsCopiesAndDropsOverwrittenWrites) {
    enum class Between { Nothing, ScalarWork, ExecRead, VectorWork };
    const struct {
        const char* name;
        McOp first;   // Of EXEC, from s[2:3].
        McOp second;  // Of EXEC, from EXEC when it is a mask operation and from s[4:5].
        Between between;
        std::vector<McOp> left;
    } kCases[] = {
        {"a copy before an and", SMovB64, SAndB64, Between::Nothing, {SAndB64}},
        {"a copy before an or-not", SMovB64, SOrn2B64, Between::Nothing, {SOrn2B64}},
        {"a complement before an and", SNotB64, SAndB64, Between::Nothing, {SNotB64, SAndB64}},
        {"a write overwritten", SMovB64, SMovB64, Between::Nothing, {SMovB64}},
        {"a write overwritten past scalar work", SNotB64, SMovB64, Between::ScalarWork, {SAddU32, SMovB64}},
        {"a write read before it is overwritten", SMovB64, SMovB64, Between::ExecRead, {SMovB64, SAndB64, SMovB64}},
        {"a write that vector work sees", SMovB64, SMovB64, Between::VectorWork, {SMovB64, VAddU32, SMovB64}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::McProgram p;
        McBuilder::AtTop(p.exit).AddU32(p.Input(), 1);
        const McDst exec = McDst::Fixed(McOperandKind::Exec);
        const McValue a = p.Input(Sgpr(2, 8));
        const McValue b = p.Input(Sgpr(4, 8));
        p.b.EmitTo(exec, c.first, a);
        switch (c.between) {
        case Between::Nothing: break;
        case Between::ScalarWork: p.b.EmitTo(Sgpr(8, 4), SAddU32, p.Input(Sgpr(9, 4)), 1u); break;
        case Between::ExecRead: p.b.EmitTo(Sgpr(6, 8), SAndB64, p.Input(exec), b); break;
        case Between::VectorWork: p.b.AddU32(p.Input(), 1); break;
        }
        const bool masks = c.second != SMovB64;
        const McInst* second =
            masks ? p.b.EmitTo(exec, c.second, p.Input(exec), b).Def() : p.b.EmitTo(exec, c.second, b).Def();

        CleanUpExec(p.func, ExecCleanupMode::AfterAllocation);
        EXPECT_EQ(VerifyMc(p.func), "") << PrintMc(p.func);
        std::vector<McOp> left;
        for (const McInst* inst : p.body->Insts()) {
            left.push_back(inst->Opcode());
        }
        EXPECT_EQ(left, c.left) << PrintMc(p.func);
        if (masks && c.left.size() == 1) {
            ASSERT_EQ(p.body->LastInst(), second);
            EXPECT_EQ(second->Src(0), a) << "the operation reads the copy's source";
            EXPECT_EQ(second->Src(1), b);
        }
    }
}

}  // namespace
}  // namespace yub::sc

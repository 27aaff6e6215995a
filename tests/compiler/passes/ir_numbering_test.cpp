/*
 * Checks the walk that groups instructions into strongly connected components, and the predicates
 * that tell which instructions must stay put and which blocks are structural. DefWalker fills in
 * the hooks of ScInstSccWalker: Prepare and WalkAll set up and start the walk, the edge hooks lead
 * it through source operands, and AddMember and ComponentDone gather each finished component for
 * the tests to compare. The predicate tests build small graphs by hand and ask IsPinned and
 * IsStructural directly, without running a pass.
 */
#include <string>
#include <vector>

#include "compiler/ir/subroutine_blocks.h"
#include "compiler/passes/ir_numbering/motion_exclusions.h"
#include "compiler/passes/ir_numbering/scc_walker.h"
#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

// Follows source definitions, from the nodes in the order given.
class DefWalker final : public ScInstSccWalker {
public:
    DefWalker(ScCompiler& compiler, std::vector<ScInst*> starts)
        : ScInstSccWalker(compiler, compiler.GetPassArena()), starts_(std::move(starts)) {}

    // Keeps what AddMember was told along with the members: positions count up from 0 in member
    // order and count is the component's size, so a cycle of three gives 0, 1, 2 and 3.
    struct Component {
        std::vector<ScInst*> members;
        std::vector<int> positions;
        int count = 0;
    };
    std::vector<Component> components;

private:
    void Prepare() override {
        componentCounter = 1 + static_cast<int32_t>(starts_.size());
        for (ScInst* inst : starts_) {
            // Index 0 marks a start as not visited yet, which WalkAll tests.
            IndexOf(inst) = 0;
        }
    }
    void WalkAll() override {
        for (ScInst* inst : starts_) {
            // An earlier start may have reached this one already. With starts c, b, a, where c
            // reads b and b reads a, the run from c visits all three, and b and a are skipped
            // here.
            if (IndexOf(inst) == 0) {
                Run(inst);
            }
        }
    }
    bool EdgeFilter(ScInst* inst, int edge) override { return inst->GetOperandDef(edge) != nullptr; }
    // Sources are operands 1 to srcCount, both ends included, so the second source of a phi is
    // edge 2. An instruction without sources gives the empty range 1 to 0.
    int FirstEdgeIndex(ScInst*) override { return 1; }
    int LastEdgeIndex(ScInst* inst) override { return inst->srcCount; }
    ScInst* EdgeTarget(ScInst* inst, int edge) override { return inst->GetOperandDef(edge); }
    void AddMember(ScInst* inst, int position, int count) override {
        // The base class keeps the member list that ComponentDone copies; only positions and count
        // are recorded here.
        ScInstSccWalker::AddMember(inst, position, count);
        pending_.positions.push_back(position);
        pending_.count = count;
    }
    void ComponentDone() override {
        pending_.members.assign(members.begin(), members.end());
        // The exchange leaves pending_ empty, so the next component's positions do not run on from
        // this one's.
        components.push_back(std::exchange(pending_, {}));
    }

    std::vector<ScInst*> starts_;
    Component pending_;
};

using SccWalkerTest = SsaTest;

TEST_F(SccWalkerTest, HandsOverDefinitionsFirst) {
    ScInst* a = Input();
    ScInst* b = Emit(IrOp::AddI32, {a, a});
    ScInst* c = Emit(IrOp::AddI32, {b, a});
    // The starts are listed users first, so the expected order can come only from the walk.
    DefWalker walker(*compiler, {c, b, a});
    walker.RunAll();
    ASSERT_EQ(walker.components.size(), 3u);
    EXPECT_EQ(walker.components[0].members, std::vector<ScInst*>{a});
    EXPECT_EQ(walker.components[1].members, std::vector<ScInst*>{b});
    EXPECT_EQ(walker.components[2].members, std::vector<ScInst*>{c});
    EXPECT_EQ(walker.components[2].count, 1);
}

// Nodes without edges are a component each; a node that two edges reach before it is visited is visited once.
TEST_F(SccWalkerTest, VisitsANodeReachedTwiceOnce) {
    ScInst* a = Input();
    ScInst* b = Input();
    ScInst* twice = Emit(IrOp::AddI32, {a, a});
    // a is no start: it is reached only through the two sources of twice.
    DefWalker walker(*compiler, {b, twice});
    walker.RunAll();
    ASSERT_EQ(walker.components.size(), 3u);
    EXPECT_EQ(walker.components[0].members, std::vector<ScInst*>{b});
    EXPECT_EQ(walker.components[1].members, std::vector<ScInst*>{a});
    EXPECT_EQ(walker.components[1].count, 1);
    EXPECT_EQ(walker.components[2].members, std::vector<ScInst*>{twice});
}

// A cycle is one component; its members come last-visited first, the node that closed it last.
TEST_F(SccWalkerTest, GathersACycle) {
    ScInst* start = Literal(LiteralComponent::Int(0));
    // The value that comes round does not exist yet, so start holds the second source until copy
    // can replace it.
    ScInst* phi = Emit(IrOp::Phi, {start, start});
    ScInst* step = Emit(IrOp::AddI32, {phi, start});
    ScInst* copy = Emit(IrOp::Mov, {step});
    phi->ReplaceOperandDef(2, copy);
    ScInst* self = Emit(IrOp::Phi, {start, start});
    self->ReplaceOperandDef(2, self);
    // From phi the walk closes start first, then goes through copy to step, which leads back to
    // phi. self reads start too, but start is not handed over again.
    DefWalker walker(*compiler, {phi, self});
    walker.RunAll();
    ASSERT_EQ(walker.components.size(), 3u);
    EXPECT_EQ(walker.components[0].members, std::vector<ScInst*>{start});
    EXPECT_EQ(walker.components[1].members, (std::vector<ScInst*>{step, copy, phi}));
    EXPECT_EQ(walker.components[1].positions, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(walker.components[1].count, 3);
    EXPECT_EQ(walker.components[2].members, std::vector<ScInst*>{self});
}

class PinningTest : public SsaTest {
protected:
    ScInst* Int(uint32_t value) { return Literal(LiteralComponent::Int(value)); }
};

TEST_F(PinningTest, PinsWhatMustStay) {
    ScInst* one = Int(1);
    ScInst* two = Int(2);
    ScInst* sum = Emit(IrOp::AddI32, {one, two});
    EXPECT_FALSE(IsPinned(*sum));
    EXPECT_FALSE(IsPinned(*Emit(IrOp::Mov, {sum})));
    // A copy of a literal, a phi, a compare and a root stay.
    EXPECT_TRUE(IsPinned(*Emit(IrOp::Mov, {one})));
    EXPECT_TRUE(IsPinned(*Emit(IrOp::Phi, {sum, sum})));
    EXPECT_TRUE(IsPinned(*Emit(IrOp::CmpGeI32, {sum, two})));
    EXPECT_TRUE(IsPinned(*Sink(sum)));
    // So does what reads an input in a fixed register, and whatever sits in the entry block.
    ScInst* input = Input();
    input->SetFlag(InstFlag::FixedRegister);
    EXPECT_TRUE(IsPinned(*Emit(IrOp::AddI32, {input, one})));
    // Same operation and sources as sum, which is not pinned, so the entry block alone makes the
    // difference.
    ScInst* early = Make(IrOp::AddI32, {one, two});
    cfg.entryBlock->AppendInst(early);
    EXPECT_TRUE(IsPinned(*early));
    // sum was not pinned above; the flag alone changes the answer.
    sum->SetFlag(InstFlag::PinnedByLocalUses);
    EXPECT_TRUE(IsPinned(*sum));
}

TEST_F(PinningTest, TellsStructuralBlocks) {
    ScIfHeader* header = AddDiamond(Emit(IrOp::IfValue, {Int(1)}));
    EXPECT_TRUE(IsStructural(*header));
    EXPECT_TRUE(IsStructural(*header->footer));
    EXPECT_FALSE(IsStructural(*header->thenArm));
    EXPECT_FALSE(IsStructural(*cfg.entryBlock));
    EXPECT_FALSE(IsStructural(*cfg.exitBlock));
    // This header is not linked into the graph here, and neither are the blocks created below.
    EXPECT_TRUE(IsStructural(*ScBlock::Create<ScLoopHeader>(compiler)));
    // Calls and subroutine ends are plain places for code; barriers, ANY blocks, their mirrors and the ends of inlined
    // bodies are not.
    auto* subroutine = ScBlock::Create<ScSubrEntryBlock>(compiler, 7u);
    EXPECT_FALSE(IsStructural(*ScBlock::Create<ScCallBlock>(compiler, 7u)));
    EXPECT_FALSE(IsStructural(*subroutine));
    EXPECT_FALSE(IsStructural(*ScBlock::Create<ScSubrExitBlock>(compiler, subroutine)));
    auto* any = ScBlock::Create<ScAnyBlock>(compiler);
    EXPECT_TRUE(IsStructural(*any));
    EXPECT_TRUE(IsStructural(*ScBlock::Create<MirrorBlock>(compiler, any)));
    EXPECT_TRUE(IsStructural(*ScBlock::Create<BarrierBlock>(compiler, Make(IrOp::Fence, {}))));
    EXPECT_TRUE(IsStructural(*ScBlock::Create<ScInlineFuncEndBlock>(compiler, 7u)));
}

}  // namespace
}  // namespace yub::sc

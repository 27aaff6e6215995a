#include <gtest/gtest.h>

#include "compiler/mcpasses/memory_tokens/memory_tokens.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

// Nodes of one memory variable over instructions made for the purpose; nothing runs the pass.
struct NodeGraph {
    MemDepNode* Node(McOp opcode, const McValue& key) {
        McInst* inst = p.Create(opcode);
        p.body->Append(inst);
        auto* node = p.compiler.GetPassArena().New<MemDepNode>(p.compiler.GetPassArena(), inst, key.operand);
        node->origin = key.Def();
        return node;
    }
    MemDepNode* Phi(const McValue& key) { return Node(McOp::Phi, key); }
    MemDepNode* Store() { return Node(McOp::BufferStoreDword, scratch); }
    std::vector<MemDepNode*> Inputs(MemDepNode& node) {
        std::vector<MemDepNode*> inputs;
        for (uint32_t i = 0; i < node.InputCount(); ++i) {
            inputs.push_back(node.InputAt(i));
        }
        return inputs;
    }

    test::McProgram p;
    McValue scratch = p.Input(McDst::Fixed(McOperandKind::ScratchToken));
    McValue lds = p.Input(McDst::Fixed(McOperandKind::LdsToken));
};

TEST(MemoryDependence, APrivateMemoryPhiKeepsAnInputForEachPredecessor) {
    NodeGraph g;
    MemDepNode* a = g.Store();
    MemDepNode* b = g.Store();

    MemDepNode* privatePhi = g.Phi(g.scratch);
    privatePhi->AddInput(g.p.compiler, a);
    privatePhi->AddInput(g.p.compiler, a);
    EXPECT_EQ(g.Inputs(*privatePhi), (std::vector{a, a}));

    MemDepNode* ldsPhi = g.Phi(g.lds);
    ldsPhi->AddInput(g.p.compiler, a);
    ldsPhi->AddInput(g.p.compiler, a);
    EXPECT_EQ(g.Inputs(*ldsPhi), (std::vector{a}));

    // The input held before the list is not in the membership set, so it can come once more; later ones cannot.
    MemDepNode* load = g.Node(McOp::BufferLoadDword, g.scratch);
    for (MemDepNode* input : {a, b, b, a, a}) {
        load->AddInput(g.p.compiler, input);
    }
    EXPECT_EQ(g.Inputs(*load), (std::vector{a, b, a}));

    MemDepNode* single = g.Store();
    single->AddInput(g.p.compiler, a);
    EXPECT_EQ(single->InputAt(1), nullptr);
    single->SetInput(g.p.compiler, 0, b);
    EXPECT_EQ(g.Inputs(*single), (std::vector{b}));
    EXPECT_FALSE(single->Has(MemDepNode::InputList));
    single->SetInput(g.p.compiler, 3, a);
    EXPECT_EQ(g.Inputs(*single), (std::vector<MemDepNode*>{b, nullptr, nullptr, a}));
}

TEST(MemoryDependence, TheChainEndLooksThroughPhisWhoseInputsAgree) {
    NodeGraph g;
    MemDepNode* store = g.Store();
    MemDepNode* other = g.Store();
    EXPECT_EQ(store->ChainEnd(), store);

    MemDepNode* empty = g.Phi(g.scratch);
    EXPECT_EQ(empty->ChainEnd(), empty);

    MemDepNode* inner = g.Phi(g.scratch);
    inner->AddInput(g.p.compiler, store);
    MemDepNode* outer = g.Phi(g.scratch);
    outer->AddInput(g.p.compiler, inner);
    EXPECT_EQ(outer->ChainEnd(), store);

    MemDepNode* join = g.Phi(g.scratch);
    join->AddInput(g.p.compiler, inner);
    join->AddInput(g.p.compiler, other);
    EXPECT_EQ(join->ChainEnd(), join);

    // A loop head whose back edge brings its own value back looks through to what enters the loop.
    MemDepNode* head = g.Phi(g.scratch);
    head->AddInput(g.p.compiler, store);
    head->AddInput(g.p.compiler, head);
    EXPECT_EQ(head->ChainEnd(), store);
    MemDepNode* backFirst = g.Phi(g.scratch);
    backFirst->AddInput(g.p.compiler, backFirst);
    backFirst->AddInput(g.p.compiler, store);
    EXPECT_EQ(backFirst->ChainEnd(), store);

    // Phis that only lead to each other end the walk.
    MemDepNode* first = g.Phi(g.scratch);
    MemDepNode* second = g.Phi(g.scratch);
    first->AddInput(g.p.compiler, second);
    second->AddInput(g.p.compiler, first);
    EXPECT_EQ(first->ChainEnd(), first);
}

TEST(MemoryDependence, CoverageGoesBackOnlyThroughKnownRangesThatHoldIt) {
    NodeGraph g;
    const auto known = [&](uint32_t offset, uint32_t size) {
        MemDepNode* node = g.Store();
        node->Set(MemDepNode::AnyAddress, false);
        node->offset = offset;
        node->size = size;
        return node;
    };
    MemDepNode* wide = known(0, 16);
    MemDepNode* beside = known(8, 4);
    MemDepNode* anywhere = g.Store();
    MemDepNode* covered = known(0, 8);
    covered->Set(MemDepNode::Covered);
    MemDepNode* before = known(0, 16);
    covered->AddInput(g.p.compiler, before);
    MemDepNode* read = known(4, 4);
    for (MemDepNode* input : {wide, beside, anywhere, covered}) {
        read->AddInput(g.p.compiler, input);
    }
    read->MarkCovered();
    EXPECT_TRUE(read->Has(MemDepNode::Covered));
    EXPECT_TRUE(wide->Has(MemDepNode::Covered));
    EXPECT_FALSE(beside->Has(MemDepNode::Covered));
    EXPECT_FALSE(anywhere->Has(MemDepNode::Covered));
    EXPECT_FALSE(before->Has(MemDepNode::Covered));

    // An input of the same known range that is covered makes the node covered as it is added.
    MemDepNode* again = known(4, 4);
    again->AddInput(g.p.compiler, read);
    EXPECT_TRUE(again->Has(MemDepNode::Covered));

    again->MakeRanges(g.p.compiler);
    for (MemDepNode* range : {known(8, 4), known(0, 8), known(0, 4), known(8, 4)}) {
        again->InsertRange(range);
    }
    ASSERT_EQ(again->RangeCount(), 3u);
    EXPECT_EQ((*again->ranges)[0]->size, 4u);
    EXPECT_EQ((*again->ranges)[1]->size, 8u);
    EXPECT_EQ(again->FindRange(8, 4)->offset, 8u);
    EXPECT_EQ(again->FindRange(4, 4), nullptr);
}

TEST(MemoryDependence, ConstantAddressArithmeticFoldsOnlyWithinTheSignedRange) {
    test::McProgram p;
    const McValue address = p.Input();
    const McValue inner = p.b.SubU32(address, 4u);
    const McValue outer = p.b.AddU32(inner, 16u);
    struct Case {
        McValue start;
        uint32_t offset;
        McOperand* end;
        uint32_t folded;
    };
    const Case cases[] = {
        {outer, 0, address.operand, 12},
        // 2^31 - 8 + 16 leaves the range: nothing moves.
        {outer, 0x7ffffff8u, outer.operand, 0x7ffffff8u},
        // -4 as an unsigned number passes 2^31.
        {p.b.AddU32(address, -4), 8, nullptr, 8},
    };
    for (const Case& c : cases) {
        McOperand* at = c.start.operand;
        uint32_t offset = c.offset;
        PeelConstantOffset(at, offset);
        EXPECT_EQ(at, c.end ? c.end : c.start.operand);
        EXPECT_EQ(offset, c.folded);
    }
}

TEST(MemoryDependence, OperandsSortRegistersUpAndImmediatesDown) {
    test::McProgram p;
    McInst* inst = p.b.EmitInst(McOp::VAddU32, {McDst::Vector()}, {0x10u, 0x20u});
    const McOperand* small = inst->GetSrc(0);
    const McOperand* large = inst->GetSrc(1);
    const McOperand* vector = p.Input().operand;
    const McOperand* physicalA = p.Input(McDst::Fixed(McOperandKind::VectorReg)).operand;
    const McOperand* physicalB = p.Input(McDst::Fixed(McOperandKind::VectorReg)).operand;
    ASSERT_TRUE(small && small->IsImmediate() && large && large->IsImmediate());
    EXPECT_EQ(CompareOperands(small, large), 1);
    EXPECT_EQ(CompareOperands(large, small), -1);
    EXPECT_EQ(CompareOperands(small, vector), 1);
    EXPECT_EQ(CompareOperands(vector, nullptr), -1);
    EXPECT_EQ(CompareOperands(nullptr, nullptr), 0);
    EXPECT_NE(CompareOperands(physicalA, physicalB), 0);
    EXPECT_EQ(CompareOperands(physicalA, physicalB), -CompareOperands(physicalB, physicalA));
}

}  // namespace
}  // namespace yub::sc

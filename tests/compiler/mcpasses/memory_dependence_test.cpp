/*
 * Checks the building blocks of memory dependence one at a time: nodes and their inputs, covered
 * ranges, the operand order, peeling of constant offsets, and the per-variable states with their
 * range records. The tests link nodes by hand through a small graph helper; a second helper
 * derived from it adds nodes with given byte ranges and plain lists of live nodes and writers to
 * compare. Nodes are compared by pointer, so two with the same opcode and range still count as
 * different. Every test builds its own graph or program, but the steps inside a test often reuse
 * nodes and inputs left by earlier steps, so their order matters.
 */
#include <gtest/gtest.h>

#include "compiler/mcpasses/memory_tokens/memory_tokens.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

// Nodes of one memory variable over instructions made for the purpose; nothing runs the pass.
struct NodeGraph {
    // The key supplies both the variable's operand and, through its definition, the node's origin.
    // The instruction gets no sources or destinations here, so a test that needs a byte range must
    // set it on the node. Everything is appended to the body block, which the merge test relies
    // on.
    MemDepNode* Node(McOp opcode, const McValue& key) {
        McInst* inst = p.Create(opcode);
        p.body->Append(inst);
        auto* node = p.compiler.GetPassArena().New<MemDepNode>(p.compiler.GetPassArena(), inst, key.operand);
        node->origin = key.Def();
        return node;
    }
    MemDepNode* Phi(const McValue& key) { return Node(McOp::Phi, key); }
    MemDepNode* Store() { return Node(McOp::BufferStoreDword, scratch); }
    // Reads through the accessors, so a node that holds its one input directly looks the same as
    // one with a list, and a gap in the list shows up as null.
    std::vector<MemDepNode*> Inputs(MemDepNode& node) {
        std::vector<MemDepNode*> inputs;
        for (uint32_t i = 0; i < node.InputCount(); ++i) {
            inputs.push_back(node.InputAt(i));
        }
        return inputs;
    }

    // Must stay ahead of the two tokens: members are initialized in the order they are declared,
    // and both tokens are made from this program.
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

    // Unlike the private phi above, an LDS phi drops the repeat: adding the same node twice leaves
    // one input, so its input count says nothing about the number of predecessors.
    MemDepNode* ldsPhi = g.Phi(g.lds);
    ldsPhi->AddInput(g.p.compiler, a);
    ldsPhi->AddInput(g.p.compiler, a);
    EXPECT_EQ(g.Inputs(*ldsPhi), (std::vector{a}));

    // The input held before the list is not in the membership set, so it can come once more; later ones cannot.
    MemDepNode* load = g.Node(McOp::BufferLoadDword, g.scratch);
    // Traced: the first a is held alone, b starts the list, the second b is refused, the next a
    // gets in because the set does not know it, and the last a is refused. That leaves a, b, a.
    for (MemDepNode* input : {a, b, b, a, a}) {
        load->AddInput(g.p.compiler, input);
    }
    EXPECT_EQ(g.Inputs(*load), (std::vector{a, b, a}));

    MemDepNode* single = g.Store();
    single->AddInput(g.p.compiler, a);
    EXPECT_EQ(single->InputAt(1), nullptr);
    // Replacing the one input happens in place and must not create a list, which the flag check
    // below confirms.
    single->SetInput(g.p.compiler, 0, b);
    EXPECT_EQ(g.Inputs(*single), (std::vector{b}));
    EXPECT_FALSE(single->Has(MemDepNode::InputList));
    // Writing past the end grows the inputs: with one present, index 3 makes four and leaves 1 and
    // 2 null. Code that walks the inputs of such a node has to accept null.
    single->SetInput(g.p.compiler, 3, a);
    EXPECT_EQ(g.Inputs(*single), (std::vector<MemDepNode*>{b, nullptr, nullptr, a}));
}

// What an instruction does to a variable, as its node tells it; a call writes only the variables it defines.
TEST(MemoryDependence, ANodeReadsAndWritesAsItsInstructionDoes) {
    NodeGraph g;
    const McDst scratchDst = McDst::Fixed(McOperandKind::ScratchToken, g.scratch.operand->number);
    const McDst ldsDst = McDst::Fixed(McOperandKind::LdsToken, g.lds.operand->number);
    struct Case {
        const char* name;
        McInst* inst;
        bool reads;
        bool writes;
    };
    // The two calls read the same token and differ in their destination alone, so the write flag
    // has to come from what a call defines and not from its opcode.
    const Case cases[] = {
        {"Load", g.p.b.EmitInst(McOp::BufferLoadDword, {McDst::Vector()}, {0u, 0u, 0u, g.scratch}), true, false},
        {"Store", g.p.b.EmitInst(McOp::BufferStoreDword, {scratchDst}, {0u, 0u, 0u, 0u, g.scratch}), false, true},
        {"Fence", g.p.b.EmitInst(McOp::Fence, {scratchDst}, {g.scratch}), true, true},
        {"End", g.p.b.EmitInst(McOp::TermOpnd, {}, {g.scratch}), true, false},
        {"CallDefiningIt", g.p.b.EmitInst(McOp::Call, {scratchDst}, {g.scratch}), true, true},
        {"CallDefiningAnother", g.p.b.EmitInst(McOp::Call, {ldsDst}, {g.scratch}), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MemDepNode node(g.p.compiler.GetPassArena(), c.inst, g.scratch.operand);
        EXPECT_EQ(node.Has(MemDepNode::ReadsMemory), c.reads);
        EXPECT_EQ(node.Has(MemDepNode::WritesMemory), c.writes);
        // A fresh node counts as touching any address, even for a plain load or store. That is why
        // the helpers that make nodes of a known range clear this flag themselves.
        EXPECT_TRUE(node.Has(MemDepNode::AnyAddress));
        EXPECT_FALSE(node.Has(MemDepNode::Phi));
    }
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

    // The inner phi resolves to the first store, while the other input is a different one. With no
    // single answer the join is its own end, so callers get a node back and not null.
    MemDepNode* join = g.Phi(g.scratch);
    join->AddInput(g.p.compiler, inner);
    join->AddInput(g.p.compiler, other);
    EXPECT_EQ(join->ChainEnd(), join);

    // A loop head whose back edge brings its own value back looks through to what enters the loop.
    MemDepNode* head = g.Phi(g.scratch);
    head->AddInput(g.p.compiler, store);
    head->AddInput(g.p.compiler, head);
    EXPECT_EQ(head->ChainEnd(), store);
    // The same loop with its inputs swapped: meeting itself first must not make the phi settle on
    // itself before it has seen the store.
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
    // The node reads bytes 4 to 7. The wide store (0 to 15) holds them and gets marked; the one
    // beside it (8 to 11) does not, and the one at any address has no known range. The last input
    // holds them too but is already covered, so the walk stops there and the node before it stays
    // unmarked, although its range would fit.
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
    // Ranges sort by offset, then by size, and the second (8, 4) is dropped, so four inserts leave
    // (0, 4), (0, 8), (8, 4).
    for (MemDepNode* range : {known(8, 4), known(0, 8), known(0, 4), known(8, 4)}) {
        again->InsertRange(range);
    }
    ASSERT_EQ(again->RangeCount(), 3u);
    EXPECT_EQ((*again->ranges)[0]->size, 4u);
    EXPECT_EQ((*again->ranges)[1]->size, 8u);
    EXPECT_EQ(again->FindRange(8, 4)->offset, 8u);
    // Lookup wants an exact match: bytes 4 to 7 lie inside the range (0, 8), yet nothing is found.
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
        // Null means that the walk stays at the start, which lets a case build its start in place
        // in the table.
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
        // The call changes both arguments, so it works on copies and the case keeps its values for
        // the comparison.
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
    // A result of 1 puts the first operand later. Together these checks give the order: registers,
    // then immediates from large to small, then null. The record order of LDS states builds on it.
    EXPECT_EQ(CompareOperands(small, large), 1);
    EXPECT_EQ(CompareOperands(large, small), -1);
    EXPECT_EQ(CompareOperands(small, vector), 1);
    EXPECT_EQ(CompareOperands(vector, nullptr), -1);
    EXPECT_EQ(CompareOperands(nullptr, nullptr), 0);
    // Which of the two fixed registers comes first is left open; what counts is that they are told
    // apart and that swapping the arguments flips the sign.
    EXPECT_NE(CompareOperands(physicalA, physicalB), 0);
    EXPECT_EQ(CompareOperands(physicalA, physicalB), -CompareOperands(physicalB, physicalA));
}

// The states of the two variables over the graph's instructions; nothing runs the pass.
struct StateGraph : NodeGraph {
    // The node belongs to the private variable whatever the opcode, also where a test places it in
    // an LDS state.
    MemDepNode* Known(McOp opcode, uint32_t offset, uint32_t size, bool anyAddress = false) {
        MemDepNode* node = Node(opcode, scratch);
        node->Set(MemDepNode::AnyAddress, anyAddress);
        node->offset = offset;
        node->size = size;
        return node;
    }
    std::vector<MemDepNode*> Live(const MemVarState& state) {
        std::vector<MemDepNode*> nodes;
        for (const MemLivePair& pair : state.liveNodes) {
            nodes.push_back(pair.node);
        }
        return nodes;
    }
    std::vector<MemDepNode*> Writers(const MemRangeRecord& record) {
        std::vector<MemDepNode*> writers;
        // The count has to bound this loop, because a record with a single writer returns that
        // writer for any index, as the pruning test shows with index 5.
        for (uint32_t i = 0; i < record.WriterCount(); ++i) {
            writers.push_back(record.WriterAt(i));
        }
        return writers;
    }

    MemTokenPass pass{p.compiler};
    // These two blocks serve as distinct labels for where a live node came from.
    McBlock* pred = p.entry;
    McBlock* other = p.exit;
};

TEST(MemoryDependence, RecordsSortByRangeAndLdsRecordsAlsoByBase) {
    StateGraph g;
    ScratchVarState scratch(g.p.compiler, g.pass, g.scratch.Def());
    McOperand* low = g.p.Input().operand;
    McOperand* high = g.p.Input().operand;
    ASSERT_LT(low->number, high->number);
    // Private memory ignores the base.
    MemRangeRecord* eight = scratch.AddRecord(8, 4, low);
    // Adding a range that is already there returns the existing record, and the differing base
    // does not matter: none was stored.
    EXPECT_EQ(scratch.AddRecord(8, 4, nullptr), eight);
    EXPECT_EQ(scratch.FindRecord(8, 4, high), eight);
    EXPECT_EQ(eight->operand, nullptr);
    scratch.AddRecord(8, 8, nullptr);
    scratch.AddRecord(4, 16, nullptr);
    // The records end up as (4, 16), (8, 4), (8, 8), by offset and then size, whatever order they
    // were added in.
    ASSERT_EQ(scratch.records.Size(), 3u);
    EXPECT_EQ(scratch.records[0]->offset, 4u);
    EXPECT_EQ(scratch.records[1], eight);
    EXPECT_EQ(scratch.records[2]->size, 8u);
    EXPECT_EQ(scratch.FindRecord(8, 16, nullptr), nullptr);

    // Of one range, the record whose base sorts last under the operand order comes first.
    LdsVarState lds(g.p.compiler, g.pass, g.lds.Def());
    MemRangeRecord* lowBase = lds.AddRecord(8, 4, low);
    MemRangeRecord* constant = lds.AddRecord(8, 4, nullptr);
    MemRangeRecord* highBase = lds.AddRecord(8, 4, high);
    EXPECT_EQ(lds.AddRecord(8, 4, high), highBase);
    ASSERT_EQ(lds.records.Size(), 3u);
    // This is the operand order reversed: null sorts last there and so leads here, then the
    // higher-numbered register, then the lower.
    EXPECT_EQ(lds.records[0], constant);
    EXPECT_EQ(lds.records[1], highBase);
    EXPECT_EQ(lds.records[2], lowBase);
    EXPECT_EQ(lds.FindRecord(8, 4, low), lowBase);
}

TEST(MemoryDependence, AMergeTakesWhatThePredecessorKnowsButNotTheBlocksOwnJoins) {
    StateGraph g;
    // This has to be the block that the graph appends to, since that makes the phi below one of
    // the block's own joins. The two writes sit in the same block and still pass, so being a phi
    // is what excludes it.
    McBlock* block = g.p.body;
    MemDepNode* written = g.Known(McOp::DsWriteB32, 0, 4);
    MemDepNode* live = g.Known(McOp::DsWriteB32, 0, 0, true);
    MemDepNode* ownPhi = g.Phi(g.lds);

    // An LDS predecessor with writers hands on its writers, not its live nodes.
    LdsVarState ldsPred(g.p.compiler, g.pass, g.lds.Def());
    ldsPred.AddRecord(0, 4, nullptr)->AddWriter(g.p.compiler, written);
    ldsPred.AddRecord(4, 4, nullptr)->AddWriter(g.p.compiler, ownPhi);
    ldsPred.liveNodes.PushBack({live, g.other});
    LdsVarState lds(g.p.compiler, g.pass, g.lds.Def());
    lds.AddRecord(0, 4, nullptr);
    lds.MergePred(ldsPred, block, g.pred);
    EXPECT_EQ(g.Live(lds), (std::vector{written}));
    // The pair names the predecessor given to the merge, not a block recorded in the predecessor's
    // state.
    EXPECT_EQ(lds.liveNodes[0].block, g.pred);
    EXPECT_EQ(g.Writers(*lds.records[0]), (std::vector{written}));

    // Without writers it falls back to the live nodes.
    LdsVarState empty(g.p.compiler, g.pass, g.lds.Def());
    // A record without writers does not count as knowledge, so the merge still turns to the live
    // nodes.
    empty.AddRecord(0, 4, nullptr);
    empty.liveNodes.PushBack({live, g.other});
    empty.liveNodes.PushBack({ownPhi, block});
    LdsVarState fallback(g.p.compiler, g.pass, g.lds.Def());
    fallback.MergePred(empty, block, g.pred);
    EXPECT_EQ(g.Live(fallback), (std::vector{live}));

    // A live node that may write anywhere joins every range the predecessor does not know, once for each
    // predecessor it arrives from.
    MemDepNode* anywhere = g.Known(McOp::BufferStoreDword, 0, 0, true);
    ScratchVarState scratchPred(g.p.compiler, g.pass, g.scratch.Def());
    scratchPred.liveNodes.PushBack({anywhere, g.pred});
    scratchPred.liveNodes.PushBack({anywhere, g.other});
    scratchPred.AddRecord(0, 4, nullptr);
    ScratchVarState scratch(g.p.compiler, g.pass, g.scratch.Def());
    scratch.AddRecord(0, 4, nullptr);
    scratch.AddRecord(8, 4, nullptr);
    scratch.MergePred(scratchPred, block, g.pred);
    // Within one merge the node is taken once, although the predecessor lists it twice; two merges
    // therefore give two entries and not four.
    scratch.MergePred(scratchPred, block, g.other);
    EXPECT_EQ(g.Live(scratch), (std::vector{anywhere, anywhere}));
    EXPECT_EQ(g.Writers(*scratch.records[0]), (std::vector{anywhere, anywhere}));
    EXPECT_EQ(g.Writers(*scratch.records[1]), (std::vector{anywhere, anywhere}));
}

TEST(MemoryDependence, StatesPruneDisagreeingRecordsAndPickTheNodeThatMayWriteAnywhere) {
    StateGraph g;
    MemDepNode* a = g.Known(McOp::BufferStoreDword, 0, 4);
    MemDepNode* b = g.Known(McOp::BufferStoreDword, 0, 4);
    MemDepNode* anywhere = g.Known(McOp::BufferStoreDword, 0, 0, true);
    ScratchVarState state(g.p.compiler, g.pass, g.scratch.Def());
    MemRangeRecord* agreeing = state.AddRecord(0, 4, nullptr);
    for (int i = 0; i < 3; ++i) {
        agreeing->AddWriter(g.p.compiler, a);
    }
    MemRangeRecord* disagreeing = state.AddRecord(4, 4, nullptr);
    disagreeing->AddWriter(g.p.compiler, a);
    disagreeing->AddWriter(g.p.compiler, b);
    MemRangeRecord* alone = state.AddRecord(8, 4, nullptr);
    alone->AddWriter(g.p.compiler, b);
    EXPECT_EQ(alone->WriterAt(5), b);
    // Three equal writers shrink to one and the record stays; the record with writers a and b
    // goes, and the one with a single writer is untouched.
    state.PruneRecords();
    ASSERT_EQ(state.records.Size(), 2u);
    EXPECT_EQ(state.records[0], agreeing);
    EXPECT_EQ(g.Writers(*agreeing), (std::vector{a}));
    EXPECT_EQ(state.records[1], alone);

    state.liveNodes.PushBack({a, g.pred});
    // A lone live node is picked even though its range is known. Two with known ranges give null,
    // and one that may write anywhere wins over a known one beside it.
    EXPECT_EQ(state.PickAnyAddressNode(), a);
    state.liveNodes.PushBack({b, g.pred});
    EXPECT_EQ(state.PickAnyAddressNode(), nullptr);
    state.liveNodes.Clear();
    state.liveNodes.PushBack({anywhere, g.pred});
    state.liveNodes.PushBack({a, g.pred});
    EXPECT_EQ(state.PickAnyAddressNode(), anywhere);

    // Copies keep each node once, paired with the block they came from; a second copy replaces the first.
    ScratchVarState copy(g.p.compiler, g.pass, g.scratch.Def());
    state.liveNodes.PushBack({anywhere, g.other});
    // The source holds three pairs, with one node under two blocks; the copy keeps two, both
    // renamed to the block passed in.
    copy.CopyLiveNodes(state, g.other);
    EXPECT_EQ(g.Live(copy), (std::vector{anywhere, a}));
    EXPECT_EQ(copy.liveNodes[1].block, g.other);
    ScratchVarState single(g.p.compiler, g.pass, g.scratch.Def());
    single.liveNodes.PushBack({b, g.pred});
    copy.CopyLiveNodes(single, g.pred);
    EXPECT_EQ(g.Live(copy), (std::vector{b}));

    state.lastMerge = a->inst;
    // Live nodes, writers and the last merge are cleared, but the records themselves survive, so
    // pointers to them, such as the one used below, still hold.
    state.Reset();
    EXPECT_TRUE(state.liveNodes.Empty());
    EXPECT_EQ(state.lastMerge, nullptr);
    EXPECT_EQ(agreeing->WriterCount(), 0u);
    EXPECT_EQ(state.records.Size(), 2u);
}

}  // namespace
}  // namespace yub::sc

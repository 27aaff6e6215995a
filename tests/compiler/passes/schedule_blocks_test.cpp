#include "compiler/passes/schedule_blocks.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "tests/compiler/ir/ssa_fixture.h"

namespace yub::sc {
namespace {

using ScheduleBlocksTest = SsaTest;

std::vector<ScInst*> Order(const ScBlock& block) {
    std::vector<ScInst*> order;
    for (ScInst* inst : block.Insts()) {
        order.push_back(inst);
    }
    return order;
}

// Each definition sinks to just above its only reader, and the readers keep their order.
TEST_F(ScheduleBlocksTest, MovesDefinitionsDownToTheirReaders) {
    ScInst* a = Input();
    ScInst* b = Input();
    ScInst* sinkB = Sink(b);
    ScInst* sinkA = Sink(a);
    ScheduleBlocks(cfg);
    EXPECT_EQ(Order(*body), (std::vector<ScInst*>{b, sinkB, a, sinkA}));
    EXPECT_EQ(Faults(), "");
}

// The larger subtree is computed first, so that its result is the only value that waits for the smaller one.
TEST_F(ScheduleBlocksTest, ComputesTheDeeperOperandFirst) {
    ScInst* a = Input();
    ScInst* b = Input();
    ScInst* c = Input();
    ScInst* d = Input();
    ScInst* small = Emit(IrOp::Mov, {a});
    ScInst* ab = Emit(IrOp::AddI32, {b, c});
    ScInst* big = Emit(IrOp::AddI32, {ab, d});
    ScInst* sum = Emit(IrOp::AddI32, {small, big});
    ScInst* sink = Sink(sum);
    ScheduleBlocks(cfg);
    const std::vector<ScInst*> order = Order(*body);
    const auto at = [&](ScInst* inst) { return std::find(order.begin(), order.end(), inst) - order.begin(); };
    EXPECT_LT(at(big), at(small));
    EXPECT_LT(at(small), at(sum));
    EXPECT_EQ(order.back(), sink);
}

// No source orders a load before a later store that may write what it reads, or two instructions with effects: they
// keep their order, although the load's only reader comes last and would take it down.
TEST_F(ScheduleBlocksTest, KeepsMemoryAccessesInTheirOrder) {
    ScInst* address = Input();
    ScInst* value = Input();
    ScInst* load = Emit(IrOp::BufferLoadRaw, {address});
    ScInst* store = Emit(IrOp::UavStore, {value, address});
    store->MakeRoot();
    ScInst* later = Emit(IrOp::BufferLoadRaw, {value});
    ScInst* sink = Sink(Emit(IrOp::AddI32, {load, later}));
    ScheduleBlocks(cfg);
    const std::vector<ScInst*> order = Order(*body);
    const auto at = [&](ScInst* inst) { return std::find(order.begin(), order.end(), inst) - order.begin(); };
    EXPECT_LT(at(load), at(store));
    EXPECT_LT(at(store), at(later));
    EXPECT_EQ(order.back(), sink);
}

TEST_F(ScheduleBlocksTest, KeepsTheOrderOfIndependentReaders) {
    std::vector<ScInst*> sinks;
    for (int i = 0; i < 4; ++i) {
        sinks.push_back(Sink(Literal(LiteralComponent::Int(i))));
    }
    const std::vector<ScInst*> before = Order(*body);
    ScheduleBlocks(cfg);
    // Each literal has moved to its reader, and the readers keep their order.
    std::vector<ScInst*> readers;
    for (ScInst* inst : Order(*body)) {
        if (inst->Is(IrOp::Mov)) {
            readers.push_back(inst);
        }
    }
    EXPECT_EQ(readers, sinks);
    EXPECT_EQ(Order(*body).size(), before.size());
}

// On random blocks: the same instructions, every one after its definitions in the block, phis first.
TEST_F(ScheduleBlocksTest, KeepsDefinitionsBeforeTheirReaders) {
    std::mt19937 random(7);
    std::vector<ScInst*> values;
    for (int i = 0; i < 3; ++i) {
        values.push_back(Input());
    }
    for (int i = 0; i < 40; ++i) {
        ScInst* x = values[random() % values.size()];
        ScInst* y = values[random() % values.size()];
        ScInst* inst = Emit(random() % 3 ? IrOp::AddI32 : IrOp::MulLoI32, {x, y});
        values.push_back(inst);
        if (random() % 5 == 0) {
            Sink(inst);
        }
    }
    Sink(values.back());
    std::vector<ScInst*> before = Order(*body);
    ScheduleBlocks(cfg);
    std::vector<ScInst*> after = Order(*body);
    std::map<const ScInst*, size_t> place;
    for (size_t i = 0; i < after.size(); ++i) {
        place[after[i]] = i;
    }
    for (const ScInst* inst : after) {
        for (int i : inst->SrcIndices()) {
            if (const ScInst* def = inst->GetOperandDef(i); def && def->block == body) {
                EXPECT_LT(place.at(def), place.at(inst));
            }
        }
    }
    std::ranges::sort(before);
    std::ranges::sort(after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(VerifyIr(cfg), "");
}

}  // namespace
}  // namespace yub::sc

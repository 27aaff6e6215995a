// Writes of whole elements of global memory merged into one burst write before the allocation, where each index is an
// add of one register value and a literal: the form that a shader's own code does not give, built by hand.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/core/option.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "tests/compiler/vliw/vliw_fixture.h"

namespace yub::sc {
namespace {

class ArrayWriteMergingTest : public testing::Test, public VliwFixture {
protected:
    ArrayWriteMergingTest() : block(OneBlockProgram()) {
        compiler->SetEnabledFlag(Option::MergeArrayWrites);
        memory = ScInst::Create(IrOp::DeclareResource, compiler);
        memory->SetOperandNumKind(0, 0, OperandKind::GlobalMemory);
        block->AppendInst(memory);
        state = memory;
    }

    ScInst* Value() {
        ScInst* value = Reg();
        block->AppendInst(value);
        return value;
    }
    // The index `base`.x + `offset`.
    ScInst* Index(ScInst* base, uint32_t offset) {
        ScInst* literal = Literal(offset, LiteralType::Int);
        block->AppendInst(literal);
        ScInst* add = Op(IrOp::AddI32, "x", {{base, Swizzle::Broadcast(0)}, {literal, Swizzle::Broadcast(0)}});
        block->AppendInst(add);
        return add;
    }
    // A write of `value` at `index`, after the writes before it.
    ScInst* Write(ScInst* value, ScInst* index, WriteMask mask = "xyzw") {
        ScInst* write = Op(IrOp::StoreIndexed, mask, {{value}, {index, Swizzle::Broadcast(0)}, {state}});
        write->SetOperandNumKind(0, 0, OperandKind::GlobalMemory);
        write->SetFlag(InstFlag::ExternalDst);
        block->AppendInst(write);
        state = write;
        return write;
    }
    std::vector<ScInst*> LinkedWrites() {
        std::vector<ScInst*> writes;
        for (ScInst* inst : block->Insts()) {
            if (inst->IsLinked() && inst->Is(IrOp::StoreIndexed)) {
                writes.push_back(inst);
            }
        }
        return writes;
    }

    ScBlock* block;
    ScInst* memory;
    ScInst* state;
};

TEST_F(ArrayWriteMergingTest, ElementsAtOffsetsFromOneRegisterBecomeOneBurst) {
    ScInst* base = Value();
    std::vector<ScInst*> values;
    std::vector<ScInst*> indices;
    for (uint32_t offset : {8u, 0u, 4u}) {
        values.push_back(Value());
        indices.push_back(Index(base, offset));
    }
    // The writes follow one another, as a run must.
    for (size_t i = 0; i < values.size(); ++i) {
        Write(values[i], indices[i]);
    }
    ArenaVector<RaRegisterGroup*> groups(compiler->GetPassArena());
    Target().MergeArrayWrites(groups);
    const std::vector<ScInst*> writes = LinkedWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->payload.io.burstCount, 2);
    ASSERT_EQ(groups.Size(), 1u);
    EXPECT_EQ(groups[0]->count, 3u);
    // From the lowest offset on: the values at 0, 4 and 8, each through a move of its own.
    const ScInst* index = writes[0]->GetOperandDef(2);
    ASSERT_TRUE(index->Is(IrOp::AddI32));
    EXPECT_EQ(index->GetOperandDef(1), base);
    EXPECT_EQ(index->GetOperandDef(2)->LiteralBits(0), 0u);
    const ScInst* expected[] = {values[1], values[2], values[0]};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(groups[0]->defs[k]->GetOperandDef(1), expected[k]) << k;
    }
}

TEST_F(ArrayWriteMergingTest, DisjointChannelsOfOneElementBecomeOneWrite) {
    ScInst* base = Value();
    ScInst* values[] = {Value(), Value()};
    ScInst* indices[] = {Index(base, 4), Index(base, 4)};
    Write(values[0], indices[0], "xy");
    Write(values[1], indices[1], "zw");
    ArenaVector<RaRegisterGroup*> groups(compiler->GetPassArena());
    Target().MergeArrayWrites(groups);
    const std::vector<ScInst*> writes = LinkedWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0]->writeMask, WriteMask("xyzw"));
    EXPECT_TRUE(groups.Empty());
}

TEST_F(ArrayWriteMergingTest, OffsetsFromTwoRegistersAreNotMerged) {
    ScInst* base = Value();
    ScInst* other = Value();
    ScInst* values[] = {Value(), Value(), Value()};
    ScInst* indices[] = {Index(base, 0), Index(other, 4), Index(base, 8)};
    for (size_t i = 0; i < 3; ++i) {
        Write(values[i], indices[i]);
    }
    ArenaVector<RaRegisterGroup*> groups(compiler->GetPassArena());
    Target().MergeArrayWrites(groups);
    EXPECT_EQ(LinkedWrites().size(), 3u);
    EXPECT_TRUE(groups.Empty());
}

}  // namespace
}  // namespace yub::sc

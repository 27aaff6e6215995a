// Writes merged into burst writes before the allocation, in forms that a shader's own code does not give, built by
// hand: writes of global memory whose indices add literals to one register value, and colour exports of which the
// first reads the copy that the client's options put before the export of target 0.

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

class OutputWriteMergingTest : public testing::Test, public VliwFixture {
protected:
    OutputWriteMergingTest() : block(OneBlockProgram()) {
        compiler->SetEnabledFlag(Option::MergeArrayWrites);
        compiler->SetEnabledFlag(Option::MergeColourExports);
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

TEST_F(OutputWriteMergingTest, ElementsAtOffsetsFromOneRegisterBecomeOneBurst) {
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
    EXPECT_EQ(writes[0]->Payload().io.burstCount, 2);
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

TEST_F(OutputWriteMergingTest, DisjointChannelsOfOneElementBecomeOneWrite) {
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

TEST_F(OutputWriteMergingTest, OffsetsFromTwoRegistersAreNotMerged) {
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

TEST_F(OutputWriteMergingTest, TheCopyBeforeTheFirstColourExportWritesTheBurstsRegister) {
    ScInst* colours[] = {Value(), Value()};
    ScInst* copy = Op(IrOp::ExportCopy, "xyzw", {{colours[0]}});
    block->AppendInst(copy);
    ScInst* exports[2] = {};
    for (int target = 0; target < 2; ++target) {
        exports[target] = Op(IrOp::Export, "xyzw", {{target == 0 ? copy : colours[1]}});
        exports[target]->SetOperandNumKind(0, target, OperandKind::ColorExport);
        exports[target]->SetFlag(InstFlag::ExternalDst);
        block->AppendInst(exports[target]);
    }
    ArenaVector<RaRegisterGroup*> groups(compiler->GetPassArena());
    Target().MergeColorExports(groups);
    ASSERT_EQ(groups.Size(), 1u);
    ASSERT_EQ(groups[0]->count, 2u);
    // The burst's first register is written by the copy, which reads a move of the colour.
    const ScInst* firstMember = groups[0]->defs[0];
    EXPECT_TRUE(firstMember->Is(IrOp::ExportCopy));
    EXPECT_EQ(firstMember->GetOperandDef(1), copy);
    EXPECT_TRUE(copy->Is(IrOp::Mov));
    EXPECT_EQ(copy->GetOperandDef(1), colours[0]);
    EXPECT_TRUE(groups[0]->defs[1]->Is(IrOp::Mov));
}

}  // namespace
}  // namespace yub::sc

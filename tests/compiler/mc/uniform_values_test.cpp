/*
 * Checks how values that may differ between lanes are turned into the scalar values that scalar
 * loads need. The simplest way reads the first lane dword by dword; where lanes may disagree, a
 * loop compares that reading with every lane and runs the instruction for the lanes that match.
 * Addresses and table offsets are turned into descriptors by an extra load placed before the user.
 * Most tests build a small program, apply one helper and follow the sources backwards, and several
 * also run the verifier over the result.
 */
#include <gtest/gtest.h>

#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

std::vector<McOp> OpcodesOf(const McBlock* block) {
    std::vector<McOp> opcodes;
    for (const McInst* inst : block->Insts()) {
        opcodes.push_back(inst->Opcode());
    }
    return opcodes;
}

TEST(UniformValues, AFirstLaneReadTakesADwordAtATime) {
    for (uint32_t bytes : {4u, 32u}) {
        test::McProgram p;
        const McValue value = p.Input(McDst::Vector(bytes));
        // A scalar load is used as the reader, with the vector value as its source 0.
        McInst* reader = p.b.EmitInst(McOp::SBufferLoadDwordx, {McDst::Scalar(4)}, {value, 0u, 0u});
        const McInst* last = p.func.MakeSourceUniform(reader, 0, p.body, reader);

        const uint32_t dwords = bytes / 4;
        std::vector<McOp> expected(dwords, McOp::VReadfirstlaneB32);
        // Eight dwords need a merge to become one 32-byte source again. A single dword needs none,
        // and the read itself then feeds the reader.
        if (dwords > 1) {
            expected.push_back(McOp::Merge);
        }
        expected.push_back(McOp::SBufferLoadDwordx);
        EXPECT_EQ(OpcodesOf(p.body), expected);
        EXPECT_EQ(reader->SrcDef(0), last);
        EXPECT_TRUE(reader->Src(0).IsScalar());
        EXPECT_EQ(reader->GetSrcAccessSize(0), bytes);
        // The last source of the merge must be the read of the last dword, which shows that the
        // pieces are joined in order.
        const McInst* lastRead = dwords > 1 ? last->SrcDef(dwords - 1) : last;
        EXPECT_EQ(lastRead->Src(0), value.Dword(dwords - 1));
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

TEST(UniformValues, LanesAreComparedTwoDwordsAtATime) {
    test::McProgram p;
    const McValue a = p.Input(McDst::Vector(12));
    const McValue b = p.Input(McDst::Vector(12));
    const McInst* mask = p.func.EmitLaneEqualMask(a, b, 3, p.body);
    // Three dwords split into a 64-bit compare for the first two and a 32-bit compare for the
    // third. The AND keeps the lanes in which both hold.
    EXPECT_EQ(OpcodesOf(p.body), (std::vector{McOp::VCmpU64, McOp::VCmpU32, McOp::SAndB64}));
    ASSERT_EQ(mask, p.body->LastInst());
    EXPECT_EQ(mask->SrcDef(1)->Src(0), a.Dword(2));
    EXPECT_EQ(mask->SrcDef(0)->ConditionCode(), McCond::Equal);
    // With no dwords to compare there is no mask, and the result is null.
    EXPECT_FALSE(p.func.EmitLaneEqualMask(a, b, 0, p.body));
}

TEST(UniformValues, AWaterfallLoopRunsTheInstructionOnceForEachValue) {
    test::McProgram p;
    const McValue scalar = p.Input(McDst::Scalar(16));
    McInst* uniform = p.b.EmitInst(McOp::SBufferLoadDwordx, {McDst::Scalar(4)}, {scalar, 0u, 0u});
    // A scalar source is already the same for all lanes, so no loop is built.
    EXPECT_FALSE(p.func.BuildWaterfallLoop(uniform, 0));

    const McValue vector = p.Input(McDst::Vector(16));
    McInst* load = p.b.EmitInst(McOp::SBufferLoadDwordx, {McDst::Scalar(4)}, {vector, 0u, 0u});
    ASSERT_TRUE(p.func.BuildWaterfallLoop(load, 0));
    EXPECT_EQ(VerifyMc(p.func), "");
    const auto* leave = load->Block()->region->As<McBreakIfRegion>();
    // Building the loop moves the load into a block of its own, entered through the first
    // successor of the block that tests the mask.
    ASSERT_EQ(load->Block(), leave->head->GetSucc(0));
    const McInst* test = leave->head->LastInst();
    ASSERT_TRUE(test->Is(McOp::IfThBit1));
    EXPECT_TRUE(p.func.IsMarked(test));
    // The mask compares the first lane's value, which the instruction now reads, with every lane's.
    const McInst* mask = test->SrcDef(0);
    EXPECT_TRUE(mask->Is(McOp::SAndB64));
    EXPECT_EQ(mask->SrcDef(0)->Src(0), load->Src(0).Slice(0, 8));
    EXPECT_EQ(mask->SrcDef(0)->Src(1), vector.Slice(0, 8));
    EXPECT_EQ(leave->parent->Kind(), McRegionKind::Loop);
}

TEST(UniformValues, AnAddressBecomesTheDescriptorThatItPointsTo) {
    test::McProgram p;
    const McValue descriptor = p.Input(McDst::Scalar(16));
    const McValue address = p.Input(McDst::Vector(8));
    McInst* load = p.b.EmitInst(McOp::SBufferLoadDwordx, {McDst::Scalar(4)}, {descriptor, 0u, 0u});
    // A 16-byte scalar already has the size of the descriptor asked for, so nothing is loaded.
    EXPECT_FALSE(p.func.LoadDescriptorFromAddress(load, 0, 16));
    load->AssignSrc(0, address);
    EXPECT_TRUE(p.func.LoadDescriptorFromAddress(load, 0, 16));
    const McInst* loaded = load->SrcDef(0);
    ASSERT_TRUE(loaded->Is(McOp::SLoadDwordx));
    EXPECT_EQ(loaded->GetDst()->size, 16u);
    // The address came in as a vector, and the load needs it as a scalar.
    EXPECT_TRUE(loaded->Src(0).IsScalar());
    EXPECT_TRUE(loaded->Src(1).IsImmediate(0));
    EXPECT_EQ(VerifyMc(p.func), "");

    // Twelve bytes are neither a descriptor nor an 8-byte address. The call still reports a
    // change, but the source becomes an initialised operand and not a load.
    load->AssignSrc(0, p.Input(McDst::Scalar(12)));
    EXPECT_TRUE(p.func.LoadDescriptorFromAddress(load, 0, 16));
    EXPECT_TRUE(load->SrcDef(0)->Is(McOp::InitOpnd));
}

// A table at an address is read by s_load, one that a buffer descriptor describes by s_buffer_load.
TEST(UniformValues, AnOffsetIsLoadedFromTheTableThatItsPartnerSourceAddresses) {
    for (const auto& [tableBytes, opcode] : {std::pair{8u, McOp::SLoadDwordx}, {16u, McOp::SBufferLoadDwordx}}) {
        SCOPED_TRACE(tableBytes);
        test::McProgram p;
        // This instruction serves to look up which sources hold the resource and its partner, so
        // the test does not fix their positions.
        const McInst* row = p.Create(McOp::BufferLoadDword);
        const uint32_t resource = static_cast<uint32_t>(row->ResourceSrcIndex());
        const uint32_t partner = static_cast<uint32_t>(row->ResourcePairSrcIndex());
        // The source list below ends at the partner, so the resource has to come before it to be
        // included.
        ASSERT_GT(partner, resource);
        const McValue table = p.Input(McDst::Scalar(tableBytes));
        const McValue offset = p.Input(McDst::Vector(4));
        std::vector<McValue> srcs;
        for (uint32_t s = 0; s <= partner; ++s) {
            srcs.push_back(s == partner ? table : s == resource ? offset : p.Input());
        }
        McInst* load = p.b.EmitInst(McOp::BufferLoadDword, {McDst::Vector(4)}, srcs);
        EXPECT_TRUE(p.func.LoadDescriptorFromAddress(load, resource, 16));
        const McInst* loaded = load->SrcDef(resource);
        ASSERT_TRUE(loaded && loaded->Is(opcode)) << PrintMc(p.func);
        EXPECT_EQ(loaded->Src(0), table);
        // The offset is a vector, so its first lane is read before it can index the table.
        const McInst* first = loaded->SrcDef(1);
        ASSERT_TRUE(first && first->Is(McOp::VReadfirstlaneB32)) << PrintMc(p.func);
        EXPECT_EQ(first->Src(0), offset);
        EXPECT_TRUE(loaded->Src(2).IsImmediate(0));
        EXPECT_EQ(loaded->Next(), load);
    }
}

}  // namespace
}  // namespace yub::sc

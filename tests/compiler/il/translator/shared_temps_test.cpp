// The wait loop that the reader puts in place of InitSharedTemps steps the shared registers' state.

#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;

bool IsLiteral(const OperandRecord& src, uint32_t bits) {
    const ScInst* def = src.value ? src.value->FirstDef() : nullptr;
    return def && def->IsLiteralDef() && def->LiteralBits(src.swizzle[0]) == bits;
}

// Each step of the loop indexes the shared registers by r0.x, fills x, z and w of that register with all-ones words and
// y with r0.z, and counts r0.x on. The writes are kept, as nothing in the program reads them.
TEST(SharedTemps, EachStepFillsOneRegisterAndCountsOn) {
    const Translation translation({IlInstruction(IlOp::InitSharedTemps)});
    ASSERT_EQ(translation.status, ScStatus::Ok);

    const std::vector<const ScInst*> projects = translation.Find(IrOp::Project);
    ASSERT_EQ(projects.size(), 1u);
    const ScInst& index = *projects[0];
    EXPECT_EQ(index.Operand(0).kind, OperandKind::SharedRegIndexed);
    EXPECT_EQ(index.Src(1).kind, OperandKind::Temp);
    EXPECT_EQ(index.Src(1).number, 0);
    EXPECT_EQ(index.Src(1).swizzle, Swizzle("xxxx"));

    std::vector<const ScInst*> writes = translation.Find(IrOp::Mov);
    std::erase_if(writes, [](const ScInst* inst) { return inst->Operand(0).kind != OperandKind::SharedRegIndexed; });
    ASSERT_EQ(writes.size(), 2u);
    const ScInst& ones = *writes[0];
    const ScInst& count = *writes[1];
    EXPECT_EQ(ones.writeMask.Written(), ChannelFlags("xzw"));
    EXPECT_TRUE(IsLiteral(ones.Src(1), 0xFFFFFFFF));
    EXPECT_EQ(count.writeMask.Written(), ChannelFlags("y"));
    EXPECT_EQ(count.Src(1).kind, OperandKind::Temp);
    EXPECT_EQ(count.Src(1).number, 0);
    EXPECT_EQ(count.Src(1).swizzle[1], 2);
    for (const ScInst* write : writes) {
        EXPECT_EQ(write->Src(2).kind, OperandKind::SharedRegIndexed);
        EXPECT_EQ(write->Src(2).number, index.Operand(0).number);
        EXPECT_EQ(write->Operand(0).number, ones.Operand(0).number);
        EXPECT_TRUE(write->IsRoot());
        EXPECT_EQ(write->block, index.block);
    }

    const std::vector<const ScInst*> adds = translation.Find(IrOp::AddI32);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0]->Operand(0).kind, OperandKind::Temp);
    EXPECT_EQ(adds[0]->writeMask.Written(), ChannelFlags("x"));
    EXPECT_TRUE(IsLiteral(adds[0]->Src(2), 1));
    EXPECT_EQ(adds[0]->block, index.block);
}

}  // namespace
}  // namespace yub::test

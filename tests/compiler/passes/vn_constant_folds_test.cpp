// The rewrites that the value numbering of the def-linked IR makes where an operand turns out to be a constant that
// no literal names: the conditions and indices here are sums of literals, which only the numbering folds.

#include <gtest/gtest.h>

#include <bit>

#include "compiler/ir/values/constant_values.h"
#include "compiler/ir/values/register_values.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/ir_numbering/value_numbering.h"
#include "tests/compiler/passes/marked_program.h"

namespace yub::test {
namespace {

using namespace marked_program;

constexpr uint32_t kVliwGeneration = 5;

// Register `dst` gets a + b in every channel, from two integer literals.
ScInst* SetSum(Program& p, ScInst* before, int dst, uint32_t a, uint32_t b) {
    p.Emit(before, IrOp::Mov, 90, kWriteAll, {})->SetSrcIntLiteral(1, a);
    p.Emit(before, IrOp::Mov, 91, kWriteAll, {})->SetSrcIntLiteral(1, b);
    return p.Emit(before, IrOp::AddI32, dst, kWriteAll, {{90}, {91}});
}

const ScInst* LiteralRead(const ScInst& inst) {
    const ScInst* def = inst.GetOperandDef(1);
    return def && def->IsLiteralDef() ? def : nullptr;
}

struct SelectCase {
    IrOp opcode;
    uint32_t a, b;  // The condition is a + b.
    bool second;    // Whether the select keeps its second source.
};

TEST(VnConstantFolds, AnIntegerSelectOnAConstantBecomesAMoveOfTheSourceItPicks) {
    const SelectCase cases[] = {
        {IrOp::SelectEqI32, 0, 0, true},
        {IrOp::SelectEqI32, 1, 0, false},
        {IrOp::SelectGtI32, 1, 0, true},
        {IrOp::SelectGtI32, 0, 0, false},
        {IrOp::SelectGeI32, 0, 0, true},
        // 0x80000000 is negative, though as float bits it is -0.0.
        {IrOp::SelectGeI32, 0x40000000, 0x40000000, false},
        {IrOp::SelectGtI32, 0xFFFFFFFF, 0, false},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.opcode) << " of " << c.a << " + " << c.b);
        Program p({kMark}, true, kVliwGeneration);
        ScInst* mark = p.marks[0];
        SetSum(p, mark, 0, c.a, c.b);
        p.Set(mark, 1, 1.0f, 2.0f, 3.0f, 4.0f);
        p.Set(mark, 2, 5.0f, 6.0f, 7.0f, 8.0f);
        p.Emit(mark, c.opcode, 3, kWriteAll, {{0}, {1}, {2}});
        p.Show(mark, 3);
        p.Convert();
        const std::vector<IrMachine::Vector> before = p.Run(0);
        NumberValues(p.cfg, false);
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        EXPECT_EQ(p.Run(0), before) << PrintIr(p.cfg);
        EXPECT_EQ(p.Count(c.opcode), 0) << PrintIr(p.cfg);
        const IrMachine::Vector shown = p.Run(0).at(0);
        EXPECT_EQ(std::bit_cast<float>(shown[0]), c.second ? 1.0f : 5.0f);
    }
}

// A select whose condition is not known stays.
TEST(VnConstantFolds, ASelectOnAnUnknownConditionStays) {
    Program p({kMark}, true, kVliwGeneration);
    ScInst* mark = p.marks[0];
    p.Set(mark, 1, 1.0f, 2.0f, 3.0f, 4.0f);
    p.Emit(mark, IrOp::SelectGeI32, 3, kWriteAll, {{0}, {1}, {1, "yxwz"}});
    p.Show(mark, 3);
    p.Convert();
    NumberValues(p.cfg, false);
    EXPECT_EQ(p.Count(IrOp::SelectGeI32), 1) << PrintIr(p.cfg);
}

// The select decides on its condition as the source reads it: negated, the numbered 0 reads as 0x80000000, which is
// negative, so the select keeps its third source.
TEST(VnConstantFolds, ASelectDecidesOnItsConditionAsTheSourceReadsIt) {
    Program p({kMark}, true, kVliwGeneration);
    ScInst* mark = p.marks[0];
    SetSum(p, mark, 0, 0, 0);
    p.Set(mark, 1, 1.0f, 2.0f, 3.0f, 4.0f);
    p.Set(mark, 2, 5.0f, 6.0f, 7.0f, 8.0f);
    p.Emit(mark, IrOp::SelectGeI32, 3, kWriteAll, {{0, "xxxx", true}, {1}, {2}});
    p.Show(mark, 3);
    p.Convert();
    const std::vector<IrMachine::Vector> before = p.Run(0);
    NumberValues(p.cfg, false);
    ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    EXPECT_EQ(p.Run(0), before) << PrintIr(p.cfg);
}

struct TableCase {
    uint32_t element;
    std::array<uint32_t, 4> expected;
};

// A table of six words: element 1 has only two of its four, and the rest of it reads 0, as does an element before
// the table.
TEST(VnConstantFolds, AReadOfTheImmediateTableAtAConstantElementIsALiteral) {
    static const uint32_t kWords[] = {10, 11, 12, 13, 14, 15};
    const TableCase cases[] = {
        {0, {10, 11, 12, 13}},
        {1, {14, 15, 0, 0}},
        {2, {0, 0, 0, 0}},
        {0xFFFFFFFF, {0, 0, 0, 0}},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "element " << c.element);
        Program p({kMark}, true, kVliwGeneration);
        ScCfg& cfg = p.cfg;
        cfg.immediateConstBuffer = kWords;
        ScOperand* table = cfg.valueTable->GetOrCreate(OperandKind::ImmediateConstBuffer, kWholeImmediateBuffer);
        cfg.immediateConstBufferInst =
            ScInst::CreateWith1Src(IrOp::ImmediateConstants, table, kWriteAll, nullptr, {}, &p.compiler);
        cfg.immediateConstBufferInst->srcCount = 0;
        cfg.immediateConstBufferInst->EditPayload().inlineData = kWords;
        cfg.entryBlock->InsertDeclaration(cfg.immediateConstBufferInst);
        cfg.immediateConstBufferInst->BindOperands();
        ScInst* mark = p.marks[0];
        SetSum(p, mark, 0, c.element, 0);
        ScInst* load = p.Emit(mark, IrOp::LoadImmediateConstant, 3, kWriteAll, {{0, "xxxx"}, {0}});
        load->srcCount = 2;
        load->SetOperand(2, table);
        load->BindOperands();
        p.Show(mark, 3);
        p.Convert();
        NumberValues(cfg, false);
        ASSERT_EQ(VerifyIr(cfg), "") << PrintIr(cfg);
        ASSERT_EQ(p.Count(IrOp::LoadImmediateConstant), 0) << PrintIr(cfg);
        const ScInst* move = nullptr;
        for (const ScBlock* block : cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                if (inst->Is(IrOp::Mov) && inst->DstNumber() == load->DstNumber()) {
                    move = inst;
                }
            }
        }
        ASSERT_NE(move, nullptr) << PrintIr(cfg);
        const ScInst* literal = LiteralRead(*move);
        ASSERT_NE(literal, nullptr) << PrintIr(cfg);
        for (int ch = 0; ch < kNumChannels; ++ch) {
            const int component = move->GetSrcSwizzleComp(1, ch);
            ASSERT_LT(component, kNumChannels) << ch;
            EXPECT_EQ(literal->LiteralBits(component), c.expected[ch]) << ch;
        }
    }
}

// c[a + base] read through an index register whose value is the constant a reads c[a + base] directly; an index at
// or past the end of the constant file, or before its start, reads c[0].
TEST(VnConstantFolds, AConstantRegisterReadAtAConstantIndexReadsTheRegister) {
    constexpr int32_t kBase = 3;
    enum class Where { Inside, PastTheEnd, BeforeTheStart };
    for (const Where where : {Where::Inside, Where::PastTheEnd, Where::BeforeTheStart}) {
        SCOPED_TRACE(static_cast<int>(where));
        Program p({kMark}, true, kVliwGeneration);
        ScCfg& cfg = p.cfg;
        const int32_t limit = cfg.Target().Limits().maxFloatConsts;
        ASSERT_GT(limit, kBase + 2);
        const bool pastTheEnd = where != Where::Inside;
        const int32_t offsets[] = {2, limit - kBase, -kBase - 1};
        const auto offset = static_cast<uint32_t>(offsets[static_cast<int>(where)]);
        ScInst* mark = p.marks[0];
        SetSum(p, mark, 0, offset, 0);
        ScOperand* base = cfg.valueTable->GetOrCreate(OperandKind::FloatConst, kBase);
        auto* access = static_cast<ScIndexedValue*>(cfg.valueTable->GetOrCreate(OperandKind::ConstIndexed, 1));
        access->regIndex = kBase;
        ScInst* project = ScInst::CreateWith2Srcs(IrOp::Project, access, kWriteAll, p.Reg(0), Swizzle("xxxx"), base,
                                                  kIdentitySwizzle, &p.compiler);
        project->EditPayload().keepsIndexBits = true;
        mark->block->InsertInstBefore(mark, project);
        ScInst* reader = p.Emit(mark, IrOp::Mov, 4, kWriteAll, {});
        reader->SetOperand(1, access);
        reader->SetSrcSwizzle(1, "yyyy");
        p.Show(mark, 4);
        p.Convert();
        NumberValues(cfg, false);
        ASSERT_EQ(VerifyIr(cfg), "") << PrintIr(cfg);
        const ScInst* read = nullptr;
        for (const ScBlock* block : cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                if (inst->Is(IrOp::Trap)) {
                    read = inst->GetOperandDef(1);
                }
            }
        }
        ASSERT_NE(read, nullptr);
        const ScInst* def = read->Is(IrOp::Mov) ? read->GetOperandDef(1) : read;
        ASSERT_NE(def, nullptr) << PrintIr(cfg);
        EXPECT_EQ(def->DstKind(), OperandKind::FloatConst) << PrintIr(cfg);
        EXPECT_EQ(def->DstNumber(), pastTheEnd ? 0 : kBase + 2) << PrintIr(cfg);
        EXPECT_EQ(def->block, cfg.entryBlock);
    }
}

struct TrailingIndexCase {
    const char* what;
    IlDimension declared;  // Of the view at the slot that the index picks; Unknown: none declared there.
    uint32_t strideDwords;
    bool constantIndex;
    bool folds;
    bool readInY = false;  // The index register holds another constant in x; the source reads y.
};

// A buffer read whose view an index source picks from a range, at a constant index, names the view by its slot: but
// only where the declaration there is that of the view the read carries, since the direct form reads its description
// from the declaration. The index is the channel that the source reads, not the first that its definition writes.
TEST(VnConstantFolds, AReadOfAViewAtAConstantIndexNamesTheViewBySlot) {
    constexpr int32_t kFirst = 2;
    constexpr uint32_t kOffset = 3;
    constexpr uint32_t kStride = 4;
    const TrailingIndexCase cases[] = {
        {"the same view", IlDimension::Buffer, kStride, true, true},
        {"nothing declared", IlDimension::Unknown, kStride, true, false},
        {"another kind of view", IlDimension::Texture2D, kStride, true, false},
        {"another stride", IlDimension::Buffer, kStride * 2, true, false},
        {"an index not known", IlDimension::Buffer, kStride, false, false},
        {"the index read in y", IlDimension::Buffer, kStride, true, true, true},
    };
    for (const TrailingIndexCase& c : cases) {
        SCOPED_TRACE(c.what);
        Program p({kMark}, true, kVliwGeneration);
        ScCfg& cfg = p.cfg;
        const uint32_t slot = kFirst + kOffset;
        cfg.resourceTable[slot].dimension = c.declared;
        cfg.resourceTable[slot].strideDwords = c.strideDwords;
        ScInst* mark = p.marks[0];
        if (c.readInY) {
            // Slot kFirst + 9 declares the same view, so reading x would fold as well, at the wrong slot.
            cfg.resourceTable[kFirst + 9].dimension = c.declared;
            cfg.resourceTable[kFirst + 9].strideDwords = c.strideDwords;
            p.Emit(mark, IrOp::Mov, 90, kWriteAll, {})->SetSrcIntLiteral(1, 8, kOffset - 1, 8, 8);
            p.Emit(mark, IrOp::Mov, 91, kWriteAll, {})->SetSrcIntLiteral(1, 1);
            p.Emit(mark, IrOp::AddI32, 0, kWriteAll, {{90}, {91}});
        } else if (c.constantIndex) {
            SetSum(p, mark, 0, kOffset - 1, 1);
        }
        p.Set(mark, 1, 0.0f, 0.0f, 0.0f, 0.0f);
        const Swizzle index = c.readInY ? Swizzle("yyyy") : Swizzle("xxxx");
        ScInst* load = p.Emit(mark, IrOp::BufferLoadFormatIndexed, 3, kWriteAll, {{1, "xxxx"}, {0, index}});
        load->EditPayload().resource.number = kFirst;
        load->EditPayload().resource.dimension = IlDimension::Buffer;
        load->EditPayload().resource.strideDwords = kStride;
        p.Show(mark, 3);
        p.Convert();
        NumberValues(cfg, false);
        ASSERT_EQ(VerifyIr(cfg), "") << PrintIr(cfg);
        if (!c.folds) {
            EXPECT_EQ(p.Count(IrOp::BufferLoadFormatIndexed), 1) << PrintIr(cfg);
            continue;
        }
        ASSERT_EQ(p.Count(IrOp::BufferLoadFormat), 1) << PrintIr(cfg);
        for (const ScBlock* block : cfg.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                if (inst->Is(IrOp::BufferLoadFormat)) {
                    EXPECT_EQ(inst->Payload().resource.number, static_cast<int32_t>(slot));
                    EXPECT_EQ(inst->srcCount, 1) << PrintIr(cfg);
                    EXPECT_EQ(inst->ResourceDim(), IlDimension::Buffer);
                }
            }
        }
    }
}

// A sample whose view and sampler both come from index sources takes the view's slot and moves its sampler on by the
// second index.
TEST(VnConstantFolds, ASampleAtConstantIndicesNamesItsViewAndSamplerBySlot) {
    constexpr int32_t kFirst = 1;
    Program p({kMark}, true, kVliwGeneration);
    ScCfg& cfg = p.cfg;
    cfg.resourceTable[kFirst + 2].dimension = IlDimension::Texture2D;
    ScInst* mark = p.marks[0];
    SetSum(p, mark, 0, 1, 1);
    SetSum(p, mark, 4, 3, 2);
    p.Set(mark, 1, 0.5f, 0.5f, 0.0f, 0.0f);
    ScInst* sample = p.Emit(mark, IrOp::SampleIndexed, 3, kWriteAll, {{1}, {0, "xxxx"}, {4, "xxxx"}});
    sample->EditPayload().resource.number = kFirst;
    sample->EditPayload().resource.dimension = IlDimension::Texture2D;
    sample->EditPayload().resource.sampler = ScSamplerState{.samplerNumber = 1};
    p.Show(mark, 3);
    p.Convert();
    NumberValues(cfg, false);
    ASSERT_EQ(VerifyIr(cfg), "") << PrintIr(cfg);
    ASSERT_EQ(p.Count(IrOp::Sample), 1) << PrintIr(cfg);
    for (const ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (inst->Is(IrOp::Sample)) {
                EXPECT_EQ(inst->Payload().resource.number, kFirst + 2);
                ASSERT_TRUE(inst->Payload().resource.sampler.has_value());
                EXPECT_EQ(inst->Payload().resource.sampler->samplerNumber, 1 + 5);
                EXPECT_EQ(inst->srcCount, 1) << PrintIr(cfg);
            }
        }
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

using namespace marked_program;

// The lighting coefficients of one vector of constants: 1, the diffuse factor, the specular factor, 1.
TEST(VnConstantFolds, ALightingOfConstantsIsFolded) {
    struct Case {
        std::array<float, 4> operands;  // The diffuse and specular factors and the exponent in x, y and w.
        std::array<float, 4> expected;
    };
    const Case cases[] = {
        {{0.5f, 0.25f, 0.0f, 2.0f}, {1.0f, 0.5f, 0.0625f, 1.0f}},
        {{-1.0f, 0.25f, 0.0f, 2.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
        {{0.75f, 4.0f, 0.0f, 3.0f}, {1.0f, 0.75f, 64.0f, 1.0f}},
        {{0.75f, -4.0f, 0.0f, 3.0f}, {1.0f, 0.75f, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.operands[0] << ", " << c.operands[1]);
        Program p({kMark}, true, kVliwGeneration);
        ScInst* mark = p.marks[0];
        const auto [x, y, z, w] = c.operands;
        p.Set(mark, 1, x, y, z, w);
        // One vector in place of the three sources that the opcode names.
        p.Emit(mark, IrOp::Lighting, 3, kWriteAll, {{1}})->srcCount = 1;
        p.Show(mark, 3);
        p.Convert();
        NumberValues(p.cfg, false);
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        ASSERT_EQ(p.Count(IrOp::Lighting), 0) << PrintIr(p.cfg);
        const IrMachine::Vector shown = p.Run(0).at(0);
        for (int ch = 0; ch < kNumChannels; ++ch) {
            EXPECT_EQ(std::bit_cast<float>(shown[ch]), c.expected[ch]) << ch;
        }
    }
}

}  // namespace
}  // namespace yub::test

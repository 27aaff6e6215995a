// The shapes of the division expansions that their results on the simulated core do not show: which reciprocal
// they take, where they build control flow, how an immediate dividend is read, and the masks that they define.

#include <gtest/gtest.h>

#include <map>

#include "compiler/core/compiler.h"
#include "compiler/mc/debug/verify_mc.h"
#include "compiler/mc/isa/mc_op_table.h"
#include "compiler/mcpasses/expand/expand_visitor.h"
#include "compiler/mcpasses/expand/expansions.h"
#include "compiler/passes/dominators/mc_dominators.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using enum McOp;

size_t CountBlocks(const McFunc& func) {
    size_t count = 0;
    for ([[maybe_unused]] McBlock* block : func.Blocks()) {
        ++count;
    }
    return count;
}

// With integer-division exceptions asked for, the reciprocal estimate of every register divisor flags them.
TEST(DivisionShapes, ReciprocalFollowsTheDivideExceptionOption) {
    for (const bool exceptions : {false, true}) {
        McProgram p(14);
        if (exceptions) {
            p.compiler.SetSupportedFlag(Option::IntegerDivideExceptions);
            p.compiler.SetEnabledFlag(Option::IntegerDivideExceptions);
        }
        p.b.Emit(VDivU32, p.Input(), p.Input());
        p.b.Emit(VModU64, p.Input(McDst::Vector(8)), p.Input(McDst::Vector(8)));
        ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        EXPECT_EQ(CountInsts(p.func, VRcpIflagF32), exceptions ? 2u : 0u);
        EXPECT_EQ(CountInsts(p.func, VRcpF32), exceptions ? 0u : 2u);
    }
}

// The 64-bit quotient by 0, 1 or a power of two is straight-line code; other divisors, and every remainder, build
// the if-regions. The scalar signed quotient keeps its scalar form for a positive power of two only.
TEST(DivisionShapes, WideDivisionsBuildRegionsOnlyForGeneralDivisors) {
    struct Case {
        McOp opcode;
        uint64_t divisor;
        bool regions;
    };
    const Case cases[] = {
        {VDivU64, 0, false},
        {VDivU64, 1, false},
        {VDivU64, uint64_t{1} << 40, false},
        {VDivU64, 3, true},
        {VDivU64, uint64_t{1} << 63, false},
        {VModU64, 8, true},
        {VDivI64, 0, false},
        {VDivI64, 0 - uint64_t{4}, true},
        {VDivI64, uint64_t{1} << 63, true},
        {SDivI64, 8, false},
        {SDivI64, 0 - uint64_t{4}, true},
        {SDivU64, uint64_t{1} << 63, false},
        {SDivU64, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << OpInfo(c.opcode).mnemonic << " by " << std::hex << c.divisor);
        McProgram p(14);
        const bool scalar = OpInfo(c.opcode).mnemonic[0] == 's';
        const McDst wide = scalar ? McDst::Scalar(8) : McDst::Vector(8);
        p.b.EmitTo(wide, c.opcode, p.Input(wide), McValue::Imm64(c.divisor));
        const size_t blocksBefore = CountBlocks(p.func);
        ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        EXPECT_EQ(CountBlocks(p.func) > blocksBefore, c.regions);
        EXPECT_EQ(CountInsts(p.func, IfWvI64) + CountInsts(p.func, IfThBit1) > 0, c.regions);
        // The general scalar form computes in vector registers and reads both words back.
        EXPECT_EQ(CountInsts(p.func, VReadfirstlaneB32), scalar && c.regions ? 2u : 0u);
        EXPECT_EQ(CountInsts(p.func, c.opcode), 0u);
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

// A dividend that needs a literal is moved into a register once; an inline constant is read where it is used.
TEST(DivisionShapes, ImmediateDividendTakesOneMoveUnlessInline) {
    for (const uint32_t dividend : {0x12345u, 5u}) {
        SCOPED_TRACE(dividend);
        McProgram p(14);
        p.b.Emit(VDivU32, dividend, p.Input());
        ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        size_t moves = 0, readers = 0;
        for (McInst* inst : p.body->Insts()) {
            for (uint32_t i = 0; i < inst->NumSrcs(); ++i) {
                if (inst->Src(i).IsImmediate() && inst->SrcImm(i) == dividend) {
                    ++(inst->Is(VMovB32) ? moves : readers);
                }
            }
        }
        const bool literal = dividend == 0x12345u;
        EXPECT_EQ(moves, literal ? 1u : 0u);
        // The quotient estimate, the remainder estimate and its compare read the dividend.
        EXPECT_EQ(readers, literal ? 0u : 3u);
    }
}

// Each division of doubles, and each IEEE division of floats, defines the mask of its scale step in a lane mask of its
// own, which its fused step reads: a fixed mask register, or one fixed number of lane mask, would be defined by every
// division and by any other mask that took its number, such as the compare that is made first here.
TEST(DivisionShapes, DivisionsKeepTheirScaleMasksApart) {
    struct Form {
        McOp division, scale, fused;
        uint32_t bytes;
        bool early;
    };
    for (const Form& form :
         {Form{VDivF64, VDivScaleF64, VDivFmasF64, 8, false}, Form{VDivIeeeF32, VDivScaleF32, VDivFmasF32, 4, true}}) {
        SCOPED_TRACE(OpInfo(form.division).mnemonic);
        McProgram p(14);
        const McValue other = p.b.CompareI32(McCond::Equal, p.Input(), 0);
        const McValue n = p.Input(McDst::Vector(form.bytes)), d = p.Input(McDst::Vector(form.bytes));
        p.b.Emit(form.division, n, d);
        p.b.Emit(form.division, d, n);
        p.b.Emit(VCndmaskB32, other, 0u, 1u);
        if (form.early) {
            ASSERT_TRUE(RunExpandVisitor(p.func, *McEarlyExpandVisitor::Create(p.compiler)));
        } else {
            ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
        }
        std::map<int32_t, int> laneMaskDefs;
        for (McBlock* block : p.func.Blocks()) {
            for (McInst* inst : block->Insts()) {
                for (uint32_t i = 0; i < inst->NumDsts(); ++i) {
                    const McOperand* dst = inst->GetDst(i);
                    if (dst && dst->Is(McOperandKind::VirtualLaneMask)) {
                        ++laneMaskDefs[dst->number];
                    }
                }
            }
        }
        EXPECT_EQ(laneMaskDefs.size(), 3u);
        for (const auto& [number, defs] : laneMaskDefs) {
            EXPECT_EQ(defs, 1) << "lane mask " << number;
        }
        size_t fused = 0;
        for (McInst* inst : p.body->Insts()) {
            if (inst->Is(form.fused)) {
                ++fused;
                const McInst* scale = inst->Src(3).Def();
                ASSERT_TRUE(scale && scale->Is(form.scale));
                EXPECT_EQ(inst->Src(3).operand, scale->GetDst(1));
            }
        }
        EXPECT_EQ(fused, 2u);
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

// A scalar division by a register is 23 blocks between the one that held it and the tail that starts with it: ifs on
// a zero divisor, on a divisor above the dividend and on a zero shift, and inside the last a loop that a conditional
// break leaves. The dominators that the expansion keeps are those that a fresh computation finds.
TEST(DivisionShapes, AScalarDivisionByARegisterIsThreeIfsAroundALoop) {
    constexpr size_t kBlocks = 23;
    // By block: its successors, the head of its innermost new region (-1 for the enclosing one), and how many
    // instructions it holds.
    const std::vector<std::vector<int>> succs = {{1},     {2, 3}, {22}, {4},  {5, 6}, {21},     {7},  {8},
                                                 {9, 10}, {20},   {11}, {12}, {13},   {14, 16}, {15}, {19},
                                                 {17},    {18},   {11}, {20}, {21},   {22},     {23}};
    const int regionHead[kBlocks] = {-1, 1, 1, 1, 4, 4, 4, 4, 8, 8, 8, 11, 11, 13, 13, 13, 13, 13, 11, 11, 8, 4, 1};
    const size_t insts[kBlocks] = {3, 1, 0, 0, 1, 0, 0, 6, 1, 0, 0, 4, 5, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    const std::vector<std::pair<int, std::vector<int>>> joins = {
        {11, {10, 18}}, {20, {19, 9}}, {21, {20, 5}}, {22, {21, 2}}};
    for (const McOp opcode : {SDivU32, SModU32}) {
        for (const bool split : {false, true}) {
            SCOPED_TRACE(testing::Message() << OpInfo(opcode).mnemonic << (split ? " after a move" : ""));
            McProgram p(14);
            const McValue n = p.Input(McDst::Scalar(4)), d = p.Input(McDst::Scalar(4));
            if (split) {
                p.b.Move(1);
            }
            McInst* division = p.b.EmitInst(opcode, {McDst::Scalar(4)}, {n, d});
            const McInst* after = p.b.EmitInst(SMovB32, {McDst::Scalar(4)}, {division->GetDst(0)});
            McBlock* before = split ? p.body : p.entry;
            ASSERT_TRUE(opcode == SDivU32 ? ExpandScalarDivU32(*McLateExpandVisitor::Create(p.compiler), *division)
                                          : ExpandScalarModU32(*McLateExpandVisitor::Create(p.compiler), *division));
            EXPECT_EQ(VerifyMc(p.func), "");
            McBlock* tail = after->Block();
            EXPECT_EQ(tail == p.body, !split);

            std::vector<McBlock*> blocks;
            for (McBlock* block = before->Next(); block && block != tail; block = block->Next()) {
                blocks.push_back(block);
            }
            ASSERT_EQ(blocks.size(), kBlocks);
            blocks.push_back(tail);
            EXPECT_EQ(before->GetSucc(0), blocks[0]);
            for (size_t i = 0; i < kBlocks; ++i) {
                SCOPED_TRACE(testing::Message() << "block " << i);
                ASSERT_EQ(blocks[i]->NumSuccs(), succs[i].size());
                for (size_t k = 0; k < succs[i].size(); ++k) {
                    EXPECT_EQ(blocks[i]->GetSucc(k), blocks[succs[i][k]]);
                }
                EXPECT_EQ(blocks[i]->region,
                          regionHead[i] < 0 ? static_cast<McRegion*>(p.main) : blocks[regionHead[i]]->region);
                size_t count = 0;
                for ([[maybe_unused]] McInst* inst : blocks[i]->Insts()) {
                    ++count;
                }
                EXPECT_EQ(count, insts[i]);
            }
            for (const auto& [join, preds] : joins) {
                ASSERT_EQ(blocks[join]->NumPreds(), preds.size());
                for (size_t k = 0; k < preds.size(); ++k) {
                    EXPECT_EQ(blocks[join]->GetPred(k), blocks[preds[k]]) << "join " << join;
                }
            }
            // The regions: three ifs nested in one another, the loop in the last, and the break in the loop.
            const auto region = [&](int head) { return blocks[head]->region; };
            EXPECT_EQ(region(1)->parent, p.main);
            EXPECT_EQ(region(4)->parent, region(1));
            EXPECT_EQ(region(8)->parent, region(4));
            EXPECT_EQ(region(11)->parent, region(8));
            EXPECT_EQ(region(13)->parent, region(11));
            const std::pair<int, int> ends[] = {{1, 22}, {4, 21}, {8, 20}, {11, 19}, {13, 17}};
            for (const auto& [head, end] : ends) {
                EXPECT_EQ(region(head)->head, blocks[head]);
                EXPECT_EQ(region(head)->end, blocks[end]);
            }
            EXPECT_TRUE(region(1)->IsIf() && region(4)->IsIf() && region(8)->IsIf());
            ASSERT_TRUE(region(11)->IsLoop());
            EXPECT_EQ(region(11)->As<McLoopRegion>()->latch, blocks[18]);
            EXPECT_EQ(region(11)->LoopDepth(), 1u);
            EXPECT_TRUE(region(13)->IsBreakIf());

            std::map<const McBlock*, const McBlock*> kept;
            for (const McBlock* block : p.func.Blocks()) {
                kept[block] = block->dom.parent;
            }
            ComputeDominators(p.func);
            for (size_t i = 0; i <= kBlocks; ++i) {
                EXPECT_EQ(kept[blocks[i]], blocks[i]->dom.parent) << "block " << i;
            }
        }
    }
}

}  // namespace
}  // namespace yub::test

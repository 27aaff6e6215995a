// The patterns whose Checks look past the matched instructions, at the instruction that defines a source or at the
// readers of a result, which the straight-line programs of the per-pattern test do not give them.

#include <gtest/gtest.h>

#include "compiler/core/option.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

uint32_t RunPattern(test::McProgram& p, uint32_t number) {
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    return fired[number];
}

McVopInst& Vop(McInst* inst) {
    return *inst->AsVectorAlu();
}

struct MoveCase {
    const char* what;
    bool moveClamp;
    int8_t moveShift;
    bool defClamp;
    int8_t defShift;
    bool secondReader;
    bool folds;
};

TEST(ContextPatterns, AMoveHandsItsClampAndShiftToTheInstructionThatDefinesItsSource) {
    const MoveCase cases[] = {
        {"clamp", true, 0, false, 0, false, true},           {"shift onto a shift", false, 1, false, 1, false, true},
        {"a second reader", true, 0, false, 0, true, false}, {"a shift after a clamp", false, 1, true, 0, false, false},
        {"a shift of 3", false, 1, false, 2, false, false},  {"nothing to hand over", false, 0, false, 0, false, false},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::McProgram p;
        McInst* add = p.b.EmitInst(VAddF32, {McDst::Vector()}, {p.Input(), p.Input()});
        Vop(add).clamp = c.defClamp;
        Vop(add).omod = c.defShift;
        McInst* move = p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(add)});
        Vop(move).clamp = c.moveClamp;
        Vop(move).omod = c.moveShift;
        p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(move)}));
        if (c.secondReader) {
            p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(add)}));
        }
        EXPECT_EQ(RunPattern(p, 361), c.folds ? 1u : 0u);
        if (c.folds) {
            EXPECT_EQ(Vop(add).clamp, c.moveClamp || c.defClamp);
            EXPECT_EQ(Vop(add).omod, c.moveShift + c.defShift);
            for (McInst* inst : p.body->Insts()) {
                if (inst != add) {
                    EXPECT_FALSE(Vop(inst).HasOutputModifiers()) << PrintMc(p.func);
                }
            }
        }
    }
}

TEST(ContextPatterns, AWideMoveHandsItsClampOverAndStaysAWideMove) {
    test::McProgram p;
    McInst* add = p.b.EmitInst(VAddF64, {McDst::Vector(8)}, {p.Input(McDst::Vector(8)), p.Input(McDst::Vector(8))});
    McInst* move = p.b.EmitInst(VMovB64, {McDst::Vector(8)}, {McValue(add)});
    Vop(move).clamp = true;
    p.func.MarkInst(p.b.EmitInst(VMovB64, {McDst::Vector(8)}, {McValue(move)}));
    EXPECT_EQ(RunPattern(p, 362), 1u) << PrintMc(p.func);
    EXPECT_TRUE(Vop(add).clamp);
    EXPECT_TRUE(add->Next()->Is(VMovB64)) << PrintMc(p.func);
    EXPECT_FALSE(Vop(add->Next()).clamp);
}

// A move hands its clamp over only to a definition whose clamp bounds the same float. Not to one that writes more than
// the move reads: clamping a double changes its low dword otherwise than clamping that dword as a float (the double of
// high word 0x3ff00000 and low word 0x40000000 is just above 1.0 and clamps to a low word of 0, the float 2.0 to 1.0),
// and a half of a float is no float. Nor to an integer add, whose clamp saturates (0x3f800000 + 0x3f800000 stays
// 0x7f000000, where the move makes 1.0 of it), nor to packed halves, which are clamped a half at a time.
TEST(ContextPatterns, AMoveOfPartOfAResultKeepsItsModifiers) {
    struct Case {
        const char* what;
        McOp def;
        uint32_t defBytes;
        McOp move;
        uint32_t offset, bytes;
        bool folds;
    };
    const Case cases[] = {
        {"the low dword of a double", VAddF64, 8, VMovB32, 0, 4, false},
        {"the high dword of a double", VAddF64, 8, VMovB32, 4, 4, false},
        {"the high half of a float", VAddF32, 4, VMovB16, 2, 2, false},
        {"the low half of a float", VAddF32, 4, VMovB16, 0, 2, false},
        {"an integer add", VAddU32, 4, VMovB32, 0, 4, false},
        {"packed halves", VPkAddF16, 4, VMovB32, 0, 4, false},
        {"a move", VMovB32, 4, VMovB32, 0, 4, true},
        {"a whole double", VAddF64, 8, VMovB64, 0, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::McProgram p;
        const McDst wide = McDst::Vector(c.defBytes);
        const McValue x = p.Input(wide), y = p.Input(wide);
        // Packed halves read each half of each source on its own.
        const std::vector<McValue> sources = c.def == VPkAddF16
                                                 ? std::vector{x.Half(0), x.Half(1), y.Half(0), y.Half(1)}
                                             : c.def == VMovB32 ? std::vector{x}
                                                                : std::vector{x, y};
        McInst* add = p.b.EmitInst(c.def, {wide}, sources);
        McInst* move = p.b.EmitInst(c.move, {McDst::Vector(c.bytes)}, {McValue(add).Slice(c.offset, c.bytes)});
        Vop(move).clamp = true;
        p.func.MarkInst(p.b.EmitInst(c.move, {McDst::Vector(c.bytes)}, {McValue(move)}));
        EXPECT_EQ(RunPattern(p, c.move == VMovB32 ? 361 : 362), c.folds ? 1u : 0u) << PrintMc(p.func);
        EXPECT_EQ(Vop(add).clamp, c.folds);
    }
}

TEST(ContextPatterns, AMedianWithAnOutputShiftBecomesAClampedMove) {
    for (const bool shifted : {true, false}) {
        test::McProgram p;
        // Bounds 0.0 and 0.5 under a shift of 1 are the clamp range.
        McInst* median = p.b.EmitInst(VMed3F32, {McDst::Vector()}, {0x00000000u, 0x3F000000u, p.Input()});
        Vop(median).omod = shifted ? 1 : 0;
        p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(median)}));
        EXPECT_EQ(RunPattern(p, 368), shifted ? 1u : 0u) << PrintMc(p.func);
        if (shifted) {
            McInst* move = p.body->FirstInst();
            ASSERT_TRUE(move->Is(VMovB32)) << PrintMc(p.func);
            EXPECT_TRUE(Vop(move).clamp);
            EXPECT_EQ(Vop(move).omod, 1);
        }
    }
}

// A move with an output shift reads a denormal as zero. A multiply by a power of two or an add of a value to itself
// becomes such a move only where it flushed denormal inputs itself, or where the move needs no shift.
TEST(ContextPatterns, AProductBecomesAShiftedMoveOnlyWhereDenormalInputsAreFlushed) {
    struct Case {
        uint32_t pattern;
        uint32_t factor;  // Of the multiply; 0 for an add of a value to itself.
        int8_t shift;     // The instruction's own.
        DenormMode mode;
        bool folds;
    };
    const Case cases[] = {
        {363, 0x40000000, 0, DenormMode::FlushBoth, true},  {363, 0x40000000, 0, DenormMode::AllowBoth, false},
        {363, 0x3F000000, 0, DenormMode::AllowBoth, false}, {363, 0x3F800000, 0, DenormMode::AllowBoth, true},
        {363, 0x40000000, -1, DenormMode::AllowBoth, true}, {364, 0, 0, DenormMode::FlushBoth, true},
        {364, 0, 0, DenormMode::AllowBoth, false},          {364, 0, -1, DenormMode::AllowBoth, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << std::hex << c.factor << " " << int(c.shift) << " "
                                        << int(c.mode));
        test::McProgram p;
        p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        const McValue a = p.Input();
        McInst* product = c.factor ? p.b.EmitInst(VMulF32, {McDst::Vector()}, {a, c.factor})
                                   : p.b.EmitInst(VAddF32, {McDst::Vector()}, {a, a});
        Vop(product).omod = c.shift;
        Vop(product).denormMode = c.mode;
        p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(product)}));
        EXPECT_EQ(RunPattern(p, c.pattern), c.folds ? 1u : 0u) << PrintMc(p.func);
    }
}

TEST(ContextPatterns, AConstantMovesPastAShiftOnlyWhenEveryReaderIsA64BitAdd) {
    for (const bool otherReader : {false, true}) {
        SCOPED_TRACE(otherReader);
        test::McProgram p;
        const McValue a = p.Input(McDst::Vector(8));
        McInst* add = p.b.EmitInst(VAddCoU64, {McDst::Vector(8)}, {a, McValue::Imm64(3)});
        McInst* shift = p.b.EmitInst(VLshlB64, {McDst::Vector(8)}, {McValue(add), 4u});
        p.func.MarkInst(p.b.EmitInst(VAddCoU64, {McDst::Vector(8)}, {McValue(shift), p.Input(McDst::Vector(8))}));
        if (otherReader) {
            p.func.MarkInst(p.b.EmitInst(VMovB64, {McDst::Vector(8)}, {McValue(shift)}));
        }
        EXPECT_EQ(RunPattern(p, 393), otherReader ? 0u : 1u) << PrintMc(p.func);
        if (!otherReader) {
            // (a + 3) << 4 is (a << 4) + 48.
            bool found = false;
            for (McInst* inst : p.body->Insts()) {
                found |= inst->Is(VAddCoU64) && inst->SrcIsImm(1) && inst->SrcImm64(1) == 48;
            }
            EXPECT_TRUE(found) << PrintMc(p.func);
        }
    }
}

TEST(ContextPatterns, AConstantMovesPastTwoAddsAndAShift) {
    for (const bool otherReader : {false, true}) {
        SCOPED_TRACE(otherReader);
        test::McProgram p;
        McInst* inner = p.b.EmitInst(VAddCoU64, {McDst::Vector(8)}, {p.Input(McDst::Vector(8)), McValue::Imm64(5)});
        McInst* outer = p.b.EmitInst(VAddCoU64, {McDst::Vector(8)}, {McValue(inner), p.Input(McDst::Vector(8))});
        McInst* shift = p.b.EmitInst(VLshlB64, {McDst::Vector(8)}, {McValue(outer), 2u});
        p.func.MarkInst(p.b.EmitInst(VAddCoU64, {McDst::Vector(8)}, {McValue(shift), p.Input(McDst::Vector(8))}));
        if (otherReader) {
            p.func.MarkInst(p.b.EmitInst(VMovB64, {McDst::Vector(8)}, {McValue(shift)}));
        }
        EXPECT_EQ(RunPattern(p, 394), otherReader ? 0u : 1u) << PrintMc(p.func);
        if (!otherReader) {
            // ((a + 5) + c) << 2 is ((a + c) << 2) + 20.
            bool found = false;
            for (McInst* inst : p.body->Insts()) {
                found |= inst->Is(VAddCoU64) && inst->SrcIsImm(1) && inst->SrcImm64(1) == 20;
            }
            EXPECT_TRUE(found) << PrintMc(p.func);
        }
    }
}

TEST(ContextPatterns, AZeroCarryInDropsAndTheCarryOutStaysWithTheNewInstruction) {
    for (const bool carryOut : {true, false}) {
        SCOPED_TRACE(carryOut);
        test::McProgram p;
        const McValue a = p.Input(), b = p.Input();
        McInst* sub = carryOut
                          ? p.b.EmitInst(VSubbCoU32, {McDst::Vector(), McDst::LaneMask()}, {a, b, McValue::Imm64(0)})
                          : p.b.EmitInst(VSubbCoU32, {McDst::Vector()}, {a, b, McValue::Imm64(0)});
        McOperand* difference = sub->GetDst(0);
        McOperand* borrow = carryOut ? sub->Dsts()[1] : nullptr;
        p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(difference)}));
        if (carryOut) {
            p.func.MarkInst(p.b.EmitInst(SMovB64, {McDst::LaneMask()}, {McValue(borrow)}));
        }
        EXPECT_EQ(RunPattern(p, 397), 1u) << PrintMc(p.func);
        McInst* made = p.body->FirstInst();
        ASSERT_TRUE(made->Is(VSubCoU32)) << PrintMc(p.func);
        EXPECT_EQ(made->GetDst(0), difference);
        EXPECT_EQ(made->NumDsts(), carryOut ? 2u : 1u);
        if (carryOut) {
            EXPECT_EQ(made->Dsts()[1], borrow);
            EXPECT_EQ(borrow->def, made);
        }
    }
}

TEST(ContextPatterns, AnAddOfZeroLeavesAZeroCarry) {
    test::McProgram p;
    McInst* add = p.b.EmitInst(VAddCoU32, {McDst::Vector(), McDst::LaneMask()}, {p.Input(), 0u});
    McOperand* carry = add->Dsts()[1];
    p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(add->GetDst(0))}));
    p.func.MarkInst(p.b.EmitInst(SMovB64, {McDst::LaneMask()}, {McValue(carry)}));
    EXPECT_EQ(RunPattern(p, 396), 1u) << PrintMc(p.func);
    ASSERT_TRUE(carry->def);
    EXPECT_TRUE(carry->def->Is(SMovB64)) << PrintMc(p.func);
    EXPECT_TRUE(carry->def->SrcIsImm(0));
    EXPECT_EQ(carry->def->SrcImm64(0), 0u);
}

}  // namespace
}  // namespace yub::sc

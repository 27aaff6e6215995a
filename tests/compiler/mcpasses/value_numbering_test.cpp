/*
 * Checks value numbering of machine code: the tests build small programs, run the pass or compare
 * its records directly, and read the outcome off instructions they kept hold of. Values are
 * usually read by a marked store from Keep, whose source 2 shows afterwards which operand or
 * immediate stands for the value, while IsLive tells whether the original instruction is still
 * needed. Branches and loops come from the skeleton helpers, and the order of memory accesses from
 * tokens that loads and stores take as a source. Many tests also run the verifier, so a rewrite
 * that breaks the program fails even where the values look right.
 */
#include <gtest/gtest.h>

#include "compiler/containers/bit_vector.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "compiler/mcpasses/value_numbering/engine.h"
#include "compiler/mcpasses/value_numbering/value_numbering.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Dominance, placement and the scoped walk are all on. With place set an instruction may end up in
// another block than the one it was built in, so tests under these settings check Block() as well
// as liveness where the position matters.
McVnSettings Level2() {
    McVnSettings settings;
    settings.dominance = true;
    settings.place = true;
    settings.scoped = true;
    return settings;
}

// Only the scoped walk is on: an equal computation is reused where the first one dominates it, but
// nothing is hoisted to make such a place. ReuseAcrossArmsHoistsOnlyWithPlacement shows the
// difference for two sibling arms.
McVnSettings ScopedOnly() {
    McVnSettings settings;
    settings.scoped = true;
    return settings;
}

// A reader that keeps its sources alive and shows what they became.
McInst* Keep(test::McProgram& p, McBuilder& b, const McValue& value) {
    // The value is source 2, which is why the tests look at GetSrc(2), SrcImm(2) and SrcDef(2).
    // Address, descriptor and token are new inputs on each call, so that two readers are not equal
    // stores, of which the pass could drop one together with the source that a test wants to see.
    McInst* reader =
        b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                   {p.Input(), 0, value, p.Input(McDst::Scalar(16)), p.Input(McDst::Fixed(McOperandKind::UavToken))});
    p.func.MarkInst(reader);
    return reader;
}

// The hardware's ids of a thread in its group, one dword for each axis.
McValue ThreadIdsInGroup(test::McProgram& p) {
    // The flag is set through a copy of the builder, so that p.b goes on building plain
    // instructions. The result covers 12 bytes, three dwords, and callers pick an axis with
    // Dword(1) or Dword(2).
    McBuilder flagged = p.b;
    return McValue(
        flagged.WithFlags(McFlag::LocalThreadId).EmitInst(SysInput, {McDst::Fixed(McOperandKind::VectorReg, 0, 12)}));
}

// A branch on a lane mask into two arms, and an address of a buffer whose memory they access.
struct TwoArmsOfABuffer {
    // The initialisers of the members below run before this body, so ifs already exists when the
    // branch is added to its header.
    explicit TwoArmsOfABuffer(ShaderStage stage = ShaderStage::Compute) : p(15, stage) {
        McBuilder::AtEnd(ifs->head).If(IfThBit1, {p.Input(McDst::LaneMask())});
    }

    // Unlike Store, a load is not marked here, so a caller that wants it to outlive the pass hands
    // it to Keep. Its token is source 3; in a store, which has the data in front of the
    // descriptor, the token is source 4.
    McInst* Load(McBuilder& b) { return Load(b, address); }
    McInst* Load(McBuilder& b, const McValue& where) {
        return b.EmitInst(BufferLoadDword, {McDst::Vector()}, {where, 0, descriptor, token});
    }
    McInst* Store(McBuilder& b, const McValue& where, const McValue& what) {
        McInst* store =
            b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)}, {where, 0, what, descriptor, token});
        p.func.MarkInst(store);
        return store;
    }

    // The order of declaration matters: p comes first because the inputs and the skeleton are made
    // from it, and ifs comes before the builders, which stand at the end of its two arms.
    test::McProgram p;
    McValue address = p.Input();
    McValue descriptor = p.Input(McDst::Scalar(16));
    McValue token = p.Input(McDst::Fixed(McOperandKind::UavToken));
    McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder thenArm = McBuilder::AtEnd(ifs->head->GetSucc(0));
    McBuilder elseArm = McBuilder::AtEnd(ifs->head->GetSucc(1));
};

// Each row makes two computations from the same inputs and gives each its own reader. A merge has
// to show in two ways: both readers end up with one operand, and the second instruction is no
// longer live. Looking at one of them alone would miss a reader that was rewritten while the
// duplicate stayed.
TEST(MachineValueNumbering, EqualComputationsShareOneInstruction) {
    using Make = McValue (*)(McBuilder & b, const McValue& x, const McValue& y);
    struct Case {
        const char* what;
        Make first;
        Make second;
        bool merged;
    };
    const Make add = [](McBuilder& b, const McValue& x, const McValue& y) { return b.AddU32(x, y); };
    const Make addF = [](McBuilder& b, const McValue& x, const McValue& y) { return b.AddF32(x, y); };
    const Make sub = [](McBuilder& b, const McValue& x, const McValue& y) { return b.SubU32(x, y); };
    // The rows that must not merge differ in something other than the opcode: the order of sources
    // where it counts, as x - y is not y - x, a negation on a source, or the part of the register
    // that is read, as x.Byte(1) is one byte of x and not the dword.
    const Case cases[] = {
        {"the same add", add, add, true},
        {"the add commuted", add, [](McBuilder& b, const McValue& x, const McValue& y) { return b.AddU32(y, x); },
         true},
        {"a subtract commuted", sub, [](McBuilder& b, const McValue& x, const McValue& y) { return b.SubU32(y, x); },
         false},
        {"a negated source", addF,
         [](McBuilder& b, const McValue& x, const McValue& y) { return b.AddF32(x.Neg(), y); }, false},
        {"another slice", add, [](McBuilder& b, const McValue& x, const McValue& y) { return b.AddU32(x.Byte(1), y); },
         false},
    };
    // A new program for each row, so that no value recorded for one row can match in the next.
    for (const Case& c : cases) {
        test::McProgram p;
        const McValue x = p.Input();
        const McValue y = p.Input();
        const McValue first = c.first(p.b, x, y);
        McInst* reader0 = Keep(p, p.b, first);
        const McValue second = c.second(p.b, x, y);
        McInst* reader1 = Keep(p, p.b, second);

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
        EXPECT_EQ(reader1->GetSrc(2) == reader0->GetSrc(2), c.merged) << c.what << "\n" << PrintMc(p.func);
        EXPECT_EQ(second.Def()->IsLive(), !c.merged) << c.what;
    }
}

// Sources in another order: all three of a three-way operation may move, only the first two of a multiply-add.
TEST(MachineValueNumbering, ThreeSourceOperationsMatchInTheOrdersTheirOpcodeAllows) {
    // order says which input each source of the second instruction reads. With {2, 0, 1} it is the
    // minimum of in[2], in[0] and in[1], the same as before. For the multiply-add {2, 1, 0} gives
    // in[2] * in[1] + in[0], which is not in[0] * in[1] + in[2], while {1, 0, 2} only swaps the
    // factors.
    const struct {
        McOp opcode;
        std::array<int, 3> order;
        bool merged;
    } cases[] = {
        {VMin3U32, {2, 0, 1}, true}, {VMin3U32, {1, 2, 0}, true}, {VMin3U32, {2, 1, 0}, true},
        {VMadF32, {1, 0, 2}, true},  {VMadF32, {2, 1, 0}, false}, {VMadF32, {0, 2, 1}, false},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const std::array<McValue, 3> in = {p.Input(), p.Input(), p.Input()};
        McInst* first = p.b.EmitInst(c.opcode, {McDst::Vector()}, {in[0], in[1], in[2]});
        McInst* reader0 = Keep(p, p.b, McValue(first));
        McInst* second = p.b.EmitInst(c.opcode, {McDst::Vector()}, {in[c.order[0]], in[c.order[1]], in[c.order[2]]});
        McInst* reader1 = Keep(p, p.b, McValue(second));

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(reader1->GetSrc(2) == reader0->GetSrc(2), c.merged) << c.order[0] << c.order[1] << c.order[2] << "\n"
                                                                      << PrintMc(p.func);
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

// The records live in the pass arena, which the next pass takes over: none may stay on the program.
TEST(MachineValueNumbering, LeavesNoRecordOnTheProgram) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue y = p.Input();
    // These three give the pass a commuted match and a product whose two factors are equal, so
    // that records are made both for instructions that stay and for ones that are replaced.
    Keep(p, p.b, p.b.AddU32(x, y));
    Keep(p, p.b, p.b.AddU32(y, x));
    Keep(p, p.b, p.b.MulF32(p.b.AddF32(x, y), p.b.AddF32(x, y)));

    NumberMachineValues(p.func, Level2());
    // Records can hang on blocks, on instructions and on their operands, so the walk visits all
    // three and counts what is left. An operand slot may be empty, hence the test of the pointer
    // before its record is asked for.
    size_t left = 0;
    for (McBlock* block : p.func.Blocks()) {
        left += block->Info() != nullptr;
        for (McInst* inst : block->Insts()) {
            left += inst->Info() != nullptr;
            for (McOperand* dst : inst->Dsts()) {
                left += dst && dst->Info() != nullptr;
            }
            for (const McSrcEntry& src : inst->Srcs()) {
                left += src.operand && src.operand->Info() != nullptr;
            }
        }
    }
    EXPECT_EQ(left, 0u) << PrintMc(p.func);
}

// The expected bits come from the ALU model and not from the table, so each row checks that the
// fold agrees with the model under the mode of that very instruction. In the denormal row
// 0x00000003 times 2.0 would be 0x00000006 if denormals were kept; with the operand flushed the
// product is 0.
TEST(MachineValueNumbering, ConstantsFoldUnderTheInstructionsMode) {
    struct Case {
        const char* what;
        McOp opcode;
        uint32_t a, b;
        DenormMode denorm;
    };
    const Case cases[] = {
        {"integer add", VAddU32, 1, 2, DenormMode::Any},
        {"denormal operand flushed on input", VMulF32, 0x00000003, 0x40000000, DenormMode::FlushBoth},
        {"signalling NaN", VAddF32, 0x7F800001, 0x3F800000, DenormMode::Any},
        {"negative zero", VAddF32, 0x80000000, 0x80000000, DenormMode::Any},
    };
    for (const Case& c : cases) {
        test::McProgram p;
        const McValue folded = p.b.Emit(c.opcode, McValue(c.a), McValue(c.b));
        McVopInst& vop = *folded.Def()->AsVectorAlu();
        vop.InitFloatModes(p.compiler);
        // Any in the table leaves the mode that InitFloatModes has set. The override has to come
        // after that call, or the call would replace it.
        if (c.denorm != DenormMode::Any) {
            vop.denormMode = c.denorm;
        }
        // What the ALU model gives for the same instruction is what the readers must read.
        AluEmu alu(p.isa, &p.compiler);
        // The model has to run before the pass, which takes the folded instruction out of use.
        ASSERT_TRUE(alu.EvalByType(*folded.Def())) << c.what;
        const uint32_t expected = static_cast<uint32_t>(alu.result.value);
        McInst* reader = Keep(p, p.b, folded);

        NumberMachineValues(p.func, Level2());
        EXPECT_FALSE(folded.Def()->IsLive()) << c.what;
        ASSERT_TRUE(reader->SrcIsImm(2)) << c.what << "\n" << PrintMc(p.func);
        EXPECT_EQ(reader->SrcImm(2), expected) << c.what;
    }
}

// A sum of constants with a carry folds both results where no lane carries; a carry is set only in the lanes that run
// the add, so it is no constant and the add stays.
TEST(MachineValueNumbering, ASumWithACarryFoldsWhereNothingCarries) {
    for (const bool carries : {false, true}) {
        test::McProgram p;
        // 0xFFFFFFFF + 2 wraps to 1 and carries. 1 + 2 gives 3 without a carry, and the select,
        // which takes its first value where the carry is set, then yields 5.
        const McCarried add = p.b.EmitCarried(VAddCoU32, McValue(carries ? 0xFFFFFFFFu : 1u), McValue(2u));
        McInst* sumReader = Keep(p, p.b, add.value);
        McInst* selectReader = Keep(p, p.b, p.b.Select(add.carry, McValue(7u), McValue(5u)));
        NumberMachineValues(p.func, Level2());
        // Both results fold or neither does. The wrapped sum 1 would be known as well, but while
        // the add has to stay for its carry, the reader of the sum keeps reading the add.
        EXPECT_EQ(add.value.Def()->IsLive(), carries) << PrintMc(p.func);
        EXPECT_EQ(sumReader->SrcIsImm(2), !carries) << PrintMc(p.func);
        EXPECT_EQ(selectReader->SrcIsImm(2), !carries) << PrintMc(p.func);
        if (!carries) {
            EXPECT_EQ(sumReader->SrcImm(2), 3u);
            EXPECT_EQ(selectReader->SrcImm(2), 5u);
        }
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

// The scaled multiply-add of a division reads a lane mask as its fourth source: with every source constant it folds
// too, and the mask's value decides the scale.
TEST(MachineValueNumbering, AScaledMultiplyAddWithAConstantMaskFolds) {
    // Indexed by the bool of the round, so that the two results can be compared with each other
    // after the loop.
    uint32_t results[2] = {};
    for (const bool scaled : {false, true}) {
        test::McProgram p;
        // 2 * 3 + 1 is 7, which the round with an empty mask has to give unscaled. The mask is a
        // 64-bit immediate, so no source is left in a register and the whole instruction can be
        // evaluated.
        const McValue product =
            p.b.Emit(VDivFmasF32, McValue(2.0f), McValue(3.0f), McValue(1.0f), McValue::Imm64(scaled ? ~0ull : 0ull));
        product.Def()->AsVectorAlu()->InitFloatModes(p.compiler);
        AluEmu alu(p.isa, &p.compiler);
        ASSERT_TRUE(alu.EvalByType(*product.Def()));
        const uint32_t expected = static_cast<uint32_t>(alu.result.value);
        McInst* reader = Keep(p, p.b, product);
        NumberMachineValues(p.func, Level2());
        EXPECT_FALSE(product.Def()->IsLive()) << scaled;
        ASSERT_TRUE(reader->SrcIsImm(2)) << scaled << "\n" << PrintMc(p.func);
        EXPECT_EQ(reader->SrcImm(2), expected) << scaled;
        results[scaled] = reader->SrcImm(2);
    }
    EXPECT_EQ(results[0], std::bit_cast<uint32_t>(7.0f));
    EXPECT_NE(results[1], results[0]) << "the mask's bit scales the result";
}

// 0x00000001 is the smallest denormal, so a sum with 0 shows the effect of the mode alone: kept,
// the bits come back as 1, and flushed, they become 0. A fold that ignored denormMode would give
// the same answer in both rounds and fail one of the two checks at the end.
TEST(MachineValueNumbering, FoldsTakeTheModeWordIntoAccount) {
    uint32_t results[2] = {};
    for (const bool keep : {false, true}) {
        test::McProgram p;
        const McValue sum = p.b.AddF32(McValue(0x00000001u), McValue(0u));
        sum.Def()->AsVectorAlu()->InitFloatModes(p.compiler);
        // Set after InitFloatModes, so that the mode of this round is the one in force when the
        // pass folds the sum.
        sum.Def()->AsVectorAlu()->denormMode = keep ? DenormMode::AllowBoth : DenormMode::FlushBoth;
        McInst* reader = Keep(p, p.b, sum);
        NumberMachineValues(p.func, Level2());
        ASSERT_TRUE(reader->SrcIsImm(2));
        results[keep] = reader->SrcImm(2);
    }
    EXPECT_EQ(results[0], 0u) << "a flushed denormal";
    EXPECT_EQ(results[1], 1u) << "a kept denormal";
}

// A full 32-bit multiply may become a 24-bit or 16-bit one only where bounds prove that both
// factors fit the narrow form. Two bytes are at most 255 each and their product at most 65025, so
// either unsigned form gives the same result; the checks therefore accept both and do not say
// which one the target prefers.
TEST(MachineValueNumbering, MultipliesOfSmallValuesNarrowAndWrappedBoundsDoNot) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue byte0 = p.b.And(x, 0xFF);
    const McValue byte1 = p.b.And(y, 0xFF);
    const McValue small = p.b.MulLoU32(byte0, byte1);
    McInst* r0 = Keep(p, p.b, small);
    // A negative constant rules out the unsigned forms: the 32 bits of -5 do not fit in 24 as an
    // unsigned number, though -5 fits easily as a signed one. The byte is not negative under
    // either reading, so the signed forms serve for both factors.
    McInst* rSigned = Keep(p, p.b, p.b.MulLoU32(byte0, McValue(-5)));
    // An id below 1024 needs 10 bits and 0x1000 needs 13, so both factors fit in 24 bits. The
    // bound comes from the flag on the instruction that reads the ids, as no mask is applied here.
    McInst* rThread = Keep(p, p.b, p.b.MulLoU32(ThreadIdsInGroup(p).Dword(2), 0x1000));
    // A zero factor, constant or bounded to [0, 0], has no known free bits.
    McInst* rZero = Keep(p, p.b, p.b.MulLoU32(byte0, McValue(0)));
    McInst* rZeroBound = Keep(p, p.b, p.b.MulLoU32(byte0, p.b.And(y, 0)));
    // [0, 0x1FFFF] times 0x10000 leaves 32 bits: its bound must not wrap to a small one.
    const McValue wide = p.b.MulLoU32(p.b.And(x, 0x1FFFF), 0x10000);
    // The square is what the test looks at: its two factors are the product above, which has no
    // usable upper bound, so this multiply has to stay a full one.
    const McValue square = p.b.MulLoU32(wide, wide);
    McInst* r1 = Keep(p, p.b, square);

    NumberMachineValues(p.func, Level2());
    EXPECT_TRUE(r0->SrcDef(2)->Is(VMulU32U24, VMulU32U16)) << PrintMc(p.func);
    EXPECT_TRUE(rSigned->SrcDef(2)->Is(VMulI32I24, VMulI32I16)) << "a small value times a small negative one";
    EXPECT_TRUE(rThread->SrcDef(2)->Is(VMulU32U24, VMulU32U16)) << "a thread's id in its group is below 1024";
    EXPECT_TRUE(rZero->SrcDef(2)->Is(VMulLoU32)) << PrintMc(p.func);
    EXPECT_TRUE(rZeroBound->SrcDef(2)->Is(VMulLoU32)) << PrintMc(p.func);
    EXPECT_TRUE(r1->SrcDef(2)->Is(VMulLoU32)) << PrintMc(p.func);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// Products of bounded values bound their results, high halves and narrow and signed forms alike, so that a product of
// them narrows in turn; a signed form whose operand may read as negative gives no bound.
TEST(MachineValueNumbering, NarrowAndHighProductsOfBoundedValuesAreBounded) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue nibble = p.b.And(x, 0xF);
    const McValue wide = p.b.And(y, 0xFFFFF);
    // Each product is squared below, and the square narrows only if the product has a bound. A
    // nibble squared is at most 225. 0xFFFFF squared is 0xFFFFE00001, so its high half is at most
    // 0xFF. In the last row 0xFFFFFF has bit 23 set, which a signed 24-bit read takes as -1, so
    // that product may be negative and has no bound.
    const std::pair<McValue, bool> cases[] = {
        {p.b.Emit(VMulU32U16, nibble, nibble), true},
        {p.b.Emit(VMulI32I16, nibble, nibble), true},
        {p.b.Emit(VMulI32I24, nibble, nibble), true},
        {p.b.Emit(VMulHiU32, wide, wide), true},
        {p.b.Emit(VMulHiI32, wide, wide), true},
        {p.b.Emit(VMulHiI32I24, wide, wide), true},
        {p.b.Emit(VMulI32I24, p.b.And(x, 0xFFFFFF), nibble), false},
    };
    std::vector<McInst*> readers;
    // The square is built as a full multiply in every row, so whatever form it has after the run
    // was chosen from what the pass knows of the product.
    for (const auto& [product, bounded] : cases) {
        readers.push_back(Keep(p, p.b, p.b.MulLoU32(product, product)));
    }

    NumberMachineValues(p.func, Level2());
    for (size_t i = 0; i < readers.size(); ++i) {
        const McInst* square = readers[i]->SrcDef(2);
        // Only the unsigned narrow forms count, as a bounded product is known not to be negative.
        EXPECT_EQ(square->Is(VMulU32U24, VMulU32U16), cases[i].second) << i << ": " << PrintMc(p.func);
    }
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A 16-bit multiply-add by an immediate +0 adds or multiplies; -0, and an instruction held to the IEEE rules, stay.
TEST(MachineValueNumbering, AHalfMultiplyAddWithAZeroOperandAddsOrMultiplies) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue z = p.Input();
    struct Case {
        std::array<McValue, 3> srcs;
        bool precise;
        McOp becomes;
        std::array<McValue, 2> reads;
    };
    // reads holds the first two sources of the instruction that is there after the run. The first
    // row turns 0 * y + z into 0 + z. In the second the immediate 0x10000 is not zero as a dword,
    // but its low half, which a 16-bit source reads, is; the add then keeps that immediate as it
    // stands. 0x8000 is -0 in half precision, and the last row is held back by precise alone.
    const Case cases[] = {
        {{McValue(0), y, z}, false, VAddF16, {McValue(0), z}},
        {{x, McValue(0x10000), z}, false, VAddF16, {McValue(0x10000), z}},
        {{x, y, McValue(0)}, false, VMulF16, {x, y}},
        {{x, y, McValue(0x8000)}, false, VMadF16, {x, y}},
        {{McValue(0), y, z}, true, VMadF16, {McValue(0), y}},
    };
    std::vector<McInst*> readers;
    for (const Case& c : cases) {
        const McValue mad = p.b.Emit(VMadF16, c.srcs[0], c.srcs[1], c.srcs[2]);
        // LastVop goes by what the builder emitted last, so the flags are set before Keep emits
        // its reader.
        p.b.LastVop()->precise = c.precise;
        p.b.LastVop()->clamp = true;
        readers.push_back(Keep(p, p.b, mad));
    }

    NumberMachineValues(p.func, Level2());
    for (size_t i = 0; i < readers.size(); ++i) {
        const McInst* made = readers[i]->SrcDef(2);
        ASSERT_TRUE(made && made->Is(cases[i].becomes)) << i << ": " << PrintMc(p.func);
        EXPECT_TRUE(made->Src(0) == cases[i].reads[0] && made->Src(1) == cases[i].reads[1]) << i << PrintMc(*made);
        // Each multiply-add was clamped, so the add or multiply that replaces it has to clamp as
        // well, or results outside [0, 1] would get through.
        EXPECT_TRUE(made->AsVectorAlu()->clamp) << i;
    }
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A float result has bounds where its sources are finite and not negative: the bits of a non-negative float are in
// the order of its value, so a reader of the bits finds them bounded too, and a product of their high halves narrows.
TEST(MachineValueNumbering, FloatResultsOfBoundedSourcesBoundTheirBits) {
    using Make = McValue (*)(McBuilder & b, const McValue& small, const McValue& any);
    // Each maker gets both a value that is known to be small and the raw input. The bounded rows
    // use the small one in operations whose result cannot be negative, infinite or NaN; the others
    // break one of these conditions, some of them only by the sign of a zero, whose bits are
    // 0x80000000 and thus far above the bits of small positive floats.
    const struct {
        const char* what;
        Make make;
        bool bounded;
    } cases[] = {
        {"a product with 2.0", [](McBuilder& b, const McValue& s, const McValue&) { return b.MulF32(s, 2.0f); }, true},
        {"a sum with 1.0", [](McBuilder& b, const McValue& s, const McValue&) { return b.AddF32(s, 1.0f); }, true},
        {"1.0 less a small value", [](McBuilder& b, const McValue& s, const McValue&) { return b.SubF32(1.0f, s); },
         true},
        {"a sum with -1.0, which may be negative",
         [](McBuilder& b, const McValue& s, const McValue&) { return b.AddF32(s, -1.0f); }, false},
        {"a sum with -0.0, which is -0.0 for 0 when rounding down",
         [](McBuilder& b, const McValue& s, const McValue&) { return b.AddF32(s, -0.0f); }, false},
        {"a small value less itself, 0 or -0.0",
         [](McBuilder& b, const McValue& s, const McValue&) { return b.SubF32(s, s); }, false},
        {"a product of a source that may be infinite or NaN",
         [](McBuilder& b, const McValue&, const McValue& x) { return b.MulF32(b.And(x, 0x7FFFFFFF), 2.0f); }, false},
        {"a sum with an unbounded source",
         [](McBuilder& b, const McValue&, const McValue& x) { return b.AddF32(x, 1.0f); }, false},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const McValue x = p.Input();
        // Read as a float this is 0 or a positive denormal, since the mask clears the sign and the
        // exponent. Times 2.0 its bits are at most 0x7FFFFE, so their high half is at most 0x7F.
        // With 1.0 added the bits stay close to 0x3F800000, whose high half is 0x3F80.
        const McValue small = p.b.And(x, 0x3FFFFF);
        // The rows marked false expect a full multiply although a shift by 16 leaves at most 16
        // bits, so what decides here is whether the float result has a bound that the shift can
        // pass on.
        const McValue high = p.b.Emit(VLshrB32, c.make(p.b, small, x), 16u);
        McInst* reader = Keep(p, p.b, p.b.MulLoU32(high, high));

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(reader->SrcDef(2)->Is(VMulU32U24, VMulU32U16), c.bounded) << c.what << "\n" << PrintMc(p.func);
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
    }
}

// Constant addends of an LDS address move into the offset field only where the base is bounded, so that the sum the
// hardware forms is the one the add gave.
TEST(MachineValueNumbering, BoundedAddressAddendsMoveIntoTheLdsOffset) {
    using Base = McValue (*)(test::McProgram & p, const McValue& x, const McValue& y);
    struct Case {
        const char* what;
        uint32_t generation;
        Base base;
        uint32_t addend;
        uint32_t offset;  // The offset field after the run; 0 when the address stays.
    };
    const Base byte = [](test::McProgram& p, const McValue& x, const McValue&) { return p.b.And(x, 0xFF); };
    // The addend joins the 4 that the read holds already, so a byte plus 0x20 gives 0x24. The
    // chain gives 4 + 8 + 4 = 0x10. (b + 3) << 2 sets 12 free, and 4 + 12 + 0x20 is 0x30; (b + 3)
    // * 8 sets 24 free, which makes 0x3C. With 0xFFFC the field would have to hold 0x10000, one
    // more than 16 bits can.
    const Case cases[] = {
        {"a byte plus 32", 15, byte, 0x20, 0x24},
        {"the offset would reach 64 KiB", 15, byte, 0xFFFC, 0},
        {"an unbounded base", 15, [](test::McProgram&, const McValue& x, const McValue&) { return x; }, 0x20, 0},
        {"a chain of two adds", 15,
         [](test::McProgram& p, const McValue& x, const McValue&) { return p.b.AddU32(p.b.And(x, 0xFF), 8); }, 4, 0x10},
        {"a select of two bytes", 15,
         [](test::McProgram& p, const McValue& x, const McValue& y) {
             // The larger of the two sides bounds the select, so a base of at most 0xFF is known
             // whichever way each lane goes.
             return p.b.Select(p.Input(McDst::LaneMask()), p.b.And(x, 0xFF), p.b.And(y, 0xF));
         },
         0x20, 0x24},
        {"a difference that may be negative", 15,
         [](test::McProgram& p, const McValue& x, const McValue& y) {
             // With 0 and 1 for the two bytes the difference is 0xFFFFFFFF, and the add of 0x20
             // wraps to 0x1F. A base and an offset handed over separately need not give that
             // address, so the add has to stay.
             return p.b.SubU32(p.b.And(x, 0xFF), p.b.And(y, 0xFF));
         },
         0x20, 0},
        {"a difference that cannot be", 15,
         [](test::McProgram& p, const McValue& x, const McValue& y) {
             // The Or makes the left side at least 0x100 while the right is at most 0xFF, so the
             // difference is at least 1 and at most 0x1FF.
             return p.b.SubU32(p.b.Or(p.b.And(x, 0xFF), 0x100), p.b.And(y, 0xFF));
         },
         0x20, 0x24},
        {"a sum shifted, whose constant is distributed", 15,
         [](test::McProgram& p, const McValue& x, const McValue&) {
             // The constant 3 lies inside the shift, so it can only move out as 3 << 2, leaving
             // the shifted byte as the base.
             return p.b.Shl(p.b.AddU32(p.b.And(x, 0xFF), 3), 2);
         },
         0x20, 0x30},
        {"a sum multiplied", 15,
         [](test::McProgram& p, const McValue& x, const McValue&) {
             return p.b.MulLoU32(p.b.AddU32(p.b.And(x, 0xFF), 3), 8);
         },
         0x20, 0x3C},
        {"the thread's id in its group along y", 13,
         [](test::McProgram& p, const McValue&, const McValue&) { return ThreadIdsInGroup(p).Dword(1); }, 0x20, 0x24},
        {"a shifted sign bit on a chip whose offsets need a small base", 13,
         [](test::McProgram& p, const McValue& x, const McValue&) { return p.b.Shl(p.b.And(x, 0xFF), 24); }, 0x20, 0},
        {"the same shifted less", 13,
         [](test::McProgram& p, const McValue& x, const McValue&) { return p.b.Shl(p.b.And(x, 0xFF), 16); }, 0x20,
         0x24},
    };
    for (const Case& c : cases) {
        // The generation decides how strict the rule for the base is. On 13 a byte shifted by 24
        // may set bit 31, and its address stays whole; shifted by 16 it is at most 0xFF0000, and
        // the addend moves.
        test::McProgram p(c.generation);
        const McValue base = c.base(p, p.Input(), p.Input());
        const McValue address = p.b.AddU32(base, c.addend);
        McInst* read = p.b.EmitInst(
            DsReadB32, {McDst::Vector()},
            {address, p.Input(McDst::Fixed(McOperandKind::LdsToken)), p.Input(McDst::Fixed(McOperandKind::M0))});
        // Starting from 4 and not from 0 shows that the addend is added to the field and does not
        // overwrite it.
        read->As<McDsInst>()->offset0 = 4;
        Keep(p, p.b, McValue(read));

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
        const uint32_t offset = read->As<McDsInst>()->offset0;
        if (c.offset == 0) {
            // Where the address stays, the field has to stay too: a change to one without the
            // other would read from a different place.
            EXPECT_EQ(offset, 4u) << c.what << "\n" << PrintMc(p.func);
            EXPECT_EQ(read->GetSrc(0), address.operand) << c.what;
        } else {
            EXPECT_EQ(offset, c.offset) << c.what << "\n" << PrintMc(p.func);
            // Once the constant is in the field, the address may not be an add of an immediate any
            // more, or the constant would count twice.
            EXPECT_FALSE(read->SrcDef(0)->Is(VAddU32) && read->SrcDef(0)->SrcIsImm(1)) << c.what;
        }
    }
}

// Copies have to be looked through however they are linked. c copies a, which copies x, and the
// two phis add a cycle on top, so the readers in the loop reach x only past two moves and two
// phis. None of these is needed afterwards.
TEST(MachineValueNumbering, MoveChainsAndCopyCyclesResolveToTheirSource) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue a = p.b.Move(x);
    const McValue c = p.b.Move(a);
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
    McBuilder head = McBuilder::AtEnd(loop->head);
    // Two phis that carry each other round the loop: both are x.
    McInst* p1 = head.Phi(McDst::Vector(), {c, McValue()});
    McInst* p2 = head.Phi(McDst::Vector(), {c, McValue(p1)});
    p1->AssignSrc(1, McValue(p2));
    McBuilder body = McBuilder::AtEnd(loop->head->GetSucc(0));
    McInst* reader1 = Keep(p, body, McValue(p1));
    McInst* reader2 = Keep(p, body, McValue(p2));

    NumberMachineValues(p.func, Level2());
    EXPECT_EQ(reader1->GetSrc(2), x.operand) << PrintMc(p.func);
    EXPECT_EQ(reader2->GetSrc(2), x.operand);
    EXPECT_FALSE(a.Def()->IsLive() || c.Def()->IsLive());
}

// A move is a copy, and its readers read its source, unless its clamp or half mode could change what it reads, or a
// phi, a call or a return reads a 16-bit move.
TEST(MachineValueNumbering, AMoveIsACopyOnlyWhereItLeavesWhatItReads) {
    enum class Source { Input, FloatClamped, IntegerClamped, FloatUnclamped, Immediate, HalfClearingTheExtension };
    // A float clamp leaves a value that already lies in [0, 1] as it is, so a clamp of a clamp is
    // a copy. A saturated integer is different: the bits 0x40000000 are 2.0 when read as a float,
    // and the move would turn them into 1.0. The half rows ask the same of the upper 16 bits,
    // which a move may set differently from the instruction it reads.
    const struct {
        const char* what;
        McOp move;
        Source source;
        bool clamp;
        HalfMode half;
        bool readByAPhi;
        bool copy;
    } cases[] = {
        {"a plain move", VMovB32, Source::Input, false, HalfMode::Any, false, true},
        {"a clamp of a float clamp", VMovB32, Source::FloatClamped, true, HalfMode::Any, false, true},
        {"a clamp of a saturated integer", VMovB32, Source::IntegerClamped, true, HalfMode::Any, false, false},
        {"a clamp of an unclamped float", VMovB32, Source::FloatUnclamped, true, HalfMode::Any, false, false},
        {"a half move", VMovB16, Source::Input, false, HalfMode::Any, false, true},
        {"a half move that a phi reads", VMovB16, Source::Input, false, HalfMode::Any, true, false},
        {"a half move of an immediate that sets the extension", VMovB16, Source::Immediate, false,
         HalfMode::SetExtension, false, false},
        {"a half move that sets the extension its source clears", VMovB16, Source::HalfClearingTheExtension, false,
         HalfMode::SetExtension, false, false},
        {"a half move that keeps the extension its source clears", VMovB16, Source::HalfClearingTheExtension, false,
         HalfMode::ClearExtension, false, true},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const bool half = c.move == VMovB16;
        const McValue x = p.Input();
        McValue read;
        switch (c.source) {
        // The half move reads the low half of x without any extension, so the row tests the move
        // and not a widening in its source.
        case Source::Input: read = half ? x.Half(0, McExtension::None) : x; break;
        case Source::FloatClamped:
        case Source::FloatUnclamped: read = p.b.Emit(VAddF32, x, p.Input()); break;
        case Source::IntegerClamped: read = p.b.AddU32(x, p.Input()); break;
        case Source::Immediate: read = McValue(half ? 0x3C00u : 0x3F800000u); break;
        case Source::HalfClearingTheExtension: read = p.b.Emit(VAddF16, x.Half(0), x.Half(1)); break;
        }
        // Set after the switch because the clamped and the unclamped float are built by the same
        // line.
        if (c.source == Source::FloatClamped || c.source == Source::IntegerClamped) {
            read.Def()->AsVectorAlu()->clamp = true;
        }
        if (c.source == Source::HalfClearingTheExtension) {
            read.Def()->AsVectorAlu()->halfMode = HalfMode::ClearExtension;
        }
        const McValue moved = p.b.Emit(c.move, read);
        McVopInst& move = *moved.Def()->AsVectorAlu();
        move.clamp = c.clamp;
        move.halfMode = c.half;
        // The reader takes the move as source 0, and Keep holds on to the reader, so its source 0
        // shows afterwards whether it reads past the move. A half move gets a 16-bit reader, which
        // does not look at the upper half.
        McInst* reader = half ? p.b.Emit(VAddU16, moved, McValue(1u)).Def() : p.b.AddU32(moved, 1).Def();
        Keep(p, p.b, McValue(reader));
        if (c.readByAPhi) {
            // The phi is 2 bytes wide and carries itself round the loop, so the move is the one
            // value that enters it. It has a reader of its own in the head, which keeps the phi
            // and with it the move in use.
            McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
            McBuilder head = McBuilder::AtEnd(loop->head);
            McInst* phi = head.Phi(McDst::Vector(2), {moved, McValue()});
            phi->AssignSrc(1, McValue(phi));
            Keep(p, head, McValue(phi));
        }

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(!moved.Def()->IsLive(), c.copy) << c.what << "\n" << PrintMc(p.func);
        // Both checks have to agree: a move that is a copy is gone and its reader reads something
        // else, and a move that is not is still there and still read.
        EXPECT_EQ(reader->GetSrc(0) != moved.operand, c.copy) << c.what;
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
    }
}

// A phi of the live mask, or of a register of the hardware, whose ways all bring one value stands for it: a live mask
// for a live mask, the same register or a value for a register.
TEST(MachineValueNumbering, APhiOfAFixedValueThatEveryWayBringsStandsForIt) {
    using enum McOperandKind;
    // With same set, both ways bring the one operand made from first, and second is not used. The
    // two live masks of the second row agree in kind, number and size but are two operands, and
    // hence two values, so their phi has to stay.
    const struct {
        const char* what;
        McDst dst;
        McDst first;
        McDst second;
        bool same;
        bool copy;
    } cases[] = {
        {"one live mask", McDst::Fixed(LiveMask, 0, 8), McDst::Fixed(LiveMask, 0, 8), {}, true, true},
        {"two live masks", McDst::Fixed(LiveMask, 0, 8), McDst::Fixed(LiveMask, 0, 8), McDst::Fixed(LiveMask, 0, 8),
         false, false},
        {"the same register", McDst::Fixed(VectorReg, 5, 4), McDst::Fixed(VectorReg, 5, 4), {}, true, true},
        {"another register", McDst::Fixed(VectorReg, 5, 4), McDst::Fixed(VectorReg, 6, 4), {}, true, false},
        {"a value for a register", McDst::Fixed(VectorReg, 5, 4), McDst::Vector(), {}, true, true},
    };
    for (const auto& c : cases) {
        test::McProgram p(15, ShaderStage::Pixel);
        const McValue first = p.Input(c.first);
        const McValue second = c.same ? first : p.Input(c.second);
        McIfRegion* branch = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBuilder::AtEnd(branch->head).If(IfThBit1, {p.Input(McDst::LaneMask())});
        McBuilder join = McBuilder::AtEnd(branch->end);
        McInst* phi = join.Phi(c.dst, {first, second});
        // The move fits the phi: 8 bytes into a scalar for a live mask, 4 bytes into a vector for
        // a register. It is marked itself, so it stays after the run although it is a plain copy,
        // and its source can be inspected.
        McInst* reader = join.EmitInst(c.dst.kind == LiveMask ? SMovB64 : VMovB32,
                                       {c.dst.kind == LiveMask ? McDst::Scalar(8) : McDst::Vector()}, {McValue(phi)});
        p.func.MarkInst(reader);
        Keep(p, join, McValue(reader));

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(!phi->IsLive(), c.copy) << c.what << "\n" << PrintMc(p.func);
        EXPECT_EQ(reader->GetSrc(0) == first.operand, c.copy) << c.what;
    }
}

// A phi of the state of a memory that every way brings stands for it, and the loads behind the join read that state;
// where an arm stores, the phi stays. It may not stand for the state of another memory.
TEST(MachineValueNumbering, APhiOfTheStateThatEveryWayBringsStandsForIt) {
    enum class Arms { NeitherStores, OneStores, OtherMemory };
    const struct {
        const char* what;
        Arms arms;
        bool copy;
    } cases[] = {
        {"neither arm stores", Arms::NeitherStores, true},
        {"one arm stores", Arms::OneStores, false},
        {"the state of another memory", Arms::OtherMemory, false},
    };
    // The phi is looked at through a load behind the join, as its result is a state of memory and
    // not a value that a store could write.
    for (const auto& c : cases) {
        TwoArmsOfABuffer arms;
        test::McProgram& p = arms.p;
        McValue thenState = arms.token;
        if (c.arms == Arms::OneStores) {
            // What a store returns is the state of the memory after it, so the then arm now brings
            // another state than the else arm.
            thenState = McValue(arms.Store(arms.thenArm, arms.address, p.Input()));
        }
        // Only the kind of the phi changes in the last row. Both ways still bring the token of the
        // buffer's memory, so agreement of the sources is not enough: the kinds have to match as
        // well.
        const McDst phiDst =
            McDst::Fixed(c.arms == Arms::OtherMemory ? McOperandKind::LdsToken : McOperandKind::UavToken);
        McBuilder join = McBuilder::AtEnd(arms.ifs->end);
        McInst* phi = join.Phi(phiDst, {thenState, arms.token});
        McInst* load = arms.Load(join);
        // Load has built the instruction with the token from before the branch. Source 3 is that
        // token, and replacing it puts the load behind the state that the join merges.
        load->SetSrc(3, phi->GetDst());
        Keep(p, join, McValue(load));

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
        EXPECT_EQ(!phi->IsLive(), c.copy) << c.what << "\n" << PrintMc(p.func);
        EXPECT_EQ(load->GetSrc(3) == arms.token.operand, c.copy) << c.what;
    }
}

// A select of a known side that widens a narrow read of it with zeros stands for that read where its reader widens
// the read itself; other readers keep the select, which stays.
TEST(MachineValueNumbering, ASelectOfAWidenedSliceLinksToTheSlice) {
    const struct {
        const char* what;
        McExtension how;
        bool linked;
    } cases[] = {
        {"widened with zeros", McExtension::Zero, true},
        {"widened with the sign", McExtension::Sign, false},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const McValue x = p.Input();
        // A mask with no lane set takes the first of the two values everywhere, so the select is
        // known to be the upper half of x, widened in the way the row asks for.
        const McValue select = p.b.Emit(VCndmaskB32, McValue::Imm64(0), x.Half(1, c.how), p.Input());
        const McValue sum = p.b.AddU32(select, 1);
        McInst* sumReader = Keep(p, p.b, sum);
        McInst* storeReader = Keep(p, p.b, select);

        NumberMachineValues(p.func, Level2());
        const McInst& add = *sumReader->SrcDef(2);
        EXPECT_EQ(add.GetSrc(0) == x.operand, c.linked) << c.what << "\n" << PrintMc(p.func);
        // The add now reads bytes 2 and 3 of x and fills the rest with zeros itself, which is what
        // the select would have handed to it. The offset, the size and the extension all have to
        // be right, or it would read another part of x.
        if (c.linked) {
            EXPECT_EQ(add.GetSrcByteOffset(0), 2u);
            EXPECT_EQ(add.GetSrcAccessSize(0), 2u);
            EXPECT_EQ(add.SrcPartialReadKind(0), McExtension::Zero);
        }
        // The link serves only readers that can widen a narrow source. The reader here takes the
        // select as it is, so the select may not go even in the row where the add no longer needs
        // it.
        EXPECT_TRUE(select.Def()->IsLive()) << "a store reads the whole dword";
        EXPECT_EQ(storeReader->GetSrc(2), select.operand) << c.what;
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
    }
}

// v_movrels with a known index reads one dword of the indexed register: the index counts registers from the one that
// source 0 begins at.
// v_movreld written as a whole tuple, at a known index: the part it names reads the value written, the others read
// what they held.
TEST(MachineValueNumbering, AnIndexedWriteOfATupleAtAKnownIndexCopiesEachPart) {
    test::McProgram p;
    constexpr int32_t kBase = 100;
    const McValue value = p.Input();
    const std::array<McValue, 3> old{p.Input(), p.Input(), p.Input()};
    // The operands are set one by one. Result 0 is the register numbered kBase, results 1 to 3 are
    // the parts numbered 100, 101 and 102, source 0 is the value, source 1 the index, and sources
    // 2 to 4 are what the three parts held before.
    McInst* write = CreateMcInst(p.compiler, VMovreldB32);
    write->SetDst(0, McOperandKind::VectorReg, kBase, 4);
    for (uint32_t j = 1; j <= 3; ++j) {
        write->SetDst(j, McOperandKind::VirtualVector, kBase + static_cast<int32_t>(j) - 1, 4);
    }
    write->AssignSrc(0, value);
    // Index 1 names the part numbered 100 + 1, which is result 2, so readers[1] is the one that
    // has to read the new value. The index sits in a scalar register, and the pass has to look
    // through the move to know it.
    write->AssignSrc(1, p.b.ScalarMove(1u));
    for (uint32_t j = 0; j < 3; ++j) {
        write->AssignSrc(j + 2, old[j]);
    }
    p.b.Insert(write);
    std::array<McInst*, 3> readers{};
    for (uint32_t j = 0; j < 3; ++j) {
        readers[j] = Keep(p, p.b, McValue(write->GetDst(j + 1)));
    }

    NumberMachineValues(p.func, Level2());
    EXPECT_FALSE(write->IsLive()) << PrintMc(p.func);
    EXPECT_EQ(readers[0]->GetSrc(2), old[0].operand);
    EXPECT_EQ(readers[1]->GetSrc(2), value.operand) << "the part at the base's number plus the index";
    EXPECT_EQ(readers[2]->GetSrc(2), old[2].operand);
}

TEST(MachineValueNumbering, AnIndexedReadAtAKnownIndexCopiesItsDword) {
    const struct {
        uint32_t index;
        bool folded;
    } cases[] = {{0, true}, {2, true}, {3, false}};
    for (const auto& c : cases) {
        test::McProgram p;
        const McValue array = p.Input(McDst::Vector(16));
        const McValue index = p.b.ScalarMove(c.index);
        // The slice begins at byte 4 of a 16-byte register and ends with it. Index 0 is byte 4 and
        // index 2 is byte 4 + 8 = 12, the last dword; index 3 would be byte 16, past the end of
        // the array, so that read stays as it is.
        const McValue read = p.b.Emit(VMovrelsB32, array.Slice(4, 12), index);
        McInst* reader = Keep(p, p.b, read);

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(!read.Def()->IsLive(), c.folded) << c.index << "\n" << PrintMc(p.func);
        if (c.folded) {
            EXPECT_EQ(reader->GetSrc(2), array.operand);
            EXPECT_EQ(reader->GetSrcByteOffset(2), 4 + 4 * c.index);
            EXPECT_EQ(reader->GetSrcAccessSize(2), 4u);
        }
        EXPECT_EQ(VerifyMc(p.func), "") << c.index;
    }
}

// A typed load of rows of the immediate constants at a row known while compiling reads the shader's own data, whether
// their descriptor is loaded coherently or given whole in user data; a reader of part of it takes the word.
TEST(MachineValueNumbering, ALoadOfTheImmediateConstantsAtAKnownRowReadsTheShadersData) {
    enum class Descriptor { CoherentLoad, PlainLoad, InUserData, OtherBufferInUserData, SamplerInUserData };
    const struct {
        Descriptor descriptor;
        bool known;
    } cases[] = {{Descriptor::CoherentLoad, true},
                 {Descriptor::PlainLoad, false},
                 {Descriptor::InUserData, true},
                 {Descriptor::OtherBufferInUserData, false},
                 {Descriptor::SamplerInUserData, false}};
    std::array<uint32_t, 12> data{};
    for (uint32_t w = 0; w < data.size(); ++w) {
        // No two words are equal, so a fold that took the wrong word would show: the reader below
        // has to get 0x106.
        data[w] = 0x100 + w;
    }
    for (const auto& c : cases) {
        test::McProgram p;
        p.compiler.GetLayout().constantData = data;
        const auto immediates = static_cast<uint32_t>(p.compiler.Target().AsMachine().ImmediateConstBuffer());
        McValue descriptor;
        // The two load rows differ in glc alone, and only the coherent load is taken for the
        // descriptor of the immediate constants. The plain one may hold any buffer, so nothing is
        // known of the data behind it.
        if (c.descriptor == Descriptor::CoherentLoad || c.descriptor == Descriptor::PlainLoad) {
            McInst* load = p.b.EmitInst(SLoadDwordx, {McDst::Scalar(16)}, {p.Input(McDst::Scalar(8)), 0u, 0u});
            load->As<McSmemInst>()->glc = c.descriptor == Descriptor::CoherentLoad;
            descriptor = McValue(load);
        } else {
            descriptor = p.Input(McDst::Scalar(16));
            auto* init = descriptor.Def()->As<McInitInst>();
            init->inputKind =
                c.descriptor == Descriptor::SamplerInUserData ? UserDataKind::Sampler : UserDataKind::ConstantBuffer;
            // Each of the failing rows in user data is wrong in one way: another buffer number
            // under the right kind, or the right number under the kind of a sampler.
            init->inputValue = c.descriptor == Descriptor::OtherBufferInUserData ? immediates + 1 : immediates;
        }
        McInst* rows = p.b.EmitInst(TbufferLoadFormatXy, {McDst::Vector(8)}, {p.b.ScalarMove(1u), 0u, descriptor});
        auto* typed = rows->As<McTbufferInst>();
        // With indexEnable the first source counts rows of stride bytes, so a known row means a
        // known address: 1 * 16 + 4 is byte 20 of the data. With offsetEnable off, no register
        // adds to that.
        typed->indexEnable = true;
        typed->offsetEnable = false;
        typed->stride = 16;
        typed->offset = 4;
        McInst* reader = Keep(p, p.b, McValue(rows).Slice(4, 4));

        NumberMachineValues(p.func, Level2());
        // Row 1 begins at word 4; the load starts one word into it and the reader takes its second word.
        ASSERT_EQ(reader->SrcIsImm(2), c.known) << ToUnderlying(c.descriptor) << "\n" << PrintMc(p.func);
        if (c.known) {
            EXPECT_EQ(reader->SrcImm(2), data[6]);
        }
        // In all five rows the load itself is still there after the run; what the fold changes is
        // the source of its reader.
        EXPECT_TRUE(rows->IsLive());
    }
}

// A descriptor load sinks towards its reader into an arm of an if, but stays before a loop that reads it, where it
// would otherwise load on every trip.
TEST(MachineValueNumbering, ADescriptorLoadSinksIntoAnArmButNotIntoALoop) {
    for (const bool inLoop : {false, true}) {
        test::McProgram p;
        // Built before the region, so the load starts in p.body in both rounds, and its block
        // after the run tells whether it has moved.
        McInst* load = p.b.EmitInst(SLoadDwordx, {McDst::Scalar(16)}, {p.Input(McDst::Scalar(8)), 0u, 0u});
        McBlock* use = nullptr;
        if (inLoop) {
            // The reader goes into the head, which runs on every trip round the loop.
            use = p.func.BuildLoopSkeleton(p.body, nullptr)->head;
        } else {
            McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
            McBuilder::AtEnd(ifs->head).If(IfThBit1, {p.Input(McDst::LaneMask())});
            use = ifs->head->GetSucc(0);
        }
        // The load is source 3 of the store, its descriptor, and this store is its only reader, so
        // the block of the store is the lowest one that the load could sink to.
        McInst* reader = McBuilder::AtEnd(use).EmitInst(
            BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
            {p.Input(), 0, p.Input(), McValue(load), p.Input(McDst::Fixed(McOperandKind::UavToken))});
        p.func.MarkInst(reader);

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(VerifyMc(p.func), "");
        EXPECT_EQ(load->Block(), inLoop ? p.body : use) << (inLoop ? "loop\n" : "arm\n") << PrintMc(p.func);
    }
}

// Both arms multiply the same scalar by 7. Sharing one result takes a block that dominates both
// arms, so one multiply has to move up to the header, and that is done only with place set.
TEST(MachineValueNumbering, ReuseAcrossArmsHoistsOnlyWithPlacement) {
    for (const bool place : {false, true}) {
        test::McProgram p;
        const McValue x = p.Input(McDst::Scalar());
        const McValue cond = p.Input(McDst::LaneMask());
        McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBuilder::AtEnd(ifs->head).If(IfThBit1, {cond});
        McBuilder thenArm = McBuilder::AtEnd(ifs->head->GetSucc(0));
        McBuilder elseArm = McBuilder::AtEnd(ifs->head->GetSucc(1));
        const McValue first = thenArm.EmitTo(McDst::Scalar(), SMulI32, x, 7);
        McInst* reader0 = Keep(p, thenArm, first);
        const McValue second = elseArm.EmitTo(McDst::Scalar(), SMulI32, x, 7);
        McInst* reader1 = Keep(p, elseArm, second);
        // A vector value is computed again rather than held in a register from one block into another.
        const McValue vectorFirst = thenArm.AddU32(p.Input(), 7);
        // Takes its input back from the first add, so that both adds read the same value and
        // differ in nothing but their block. That they still stay apart is then due to the rule
        // and not to their sources.
        const McValue vectorSecond = elseArm.AddU32(vectorFirst.Def()->Src(0), 7);
        Keep(p, thenArm, vectorFirst);
        Keep(p, elseArm, vectorSecond);

        NumberMachineValues(p.func, place ? Level2() : ScopedOnly());
        EXPECT_EQ(VerifyMc(p.func), "");
        EXPECT_TRUE(vectorSecond.Def()->IsLive());
        if (place) {
            EXPECT_FALSE(second.Def()->IsLive());
            // The first multiply survives and has moved to the header, where it dominates the
            // readers in both arms.
            EXPECT_EQ(first.Def()->Block(), ifs->head) << PrintMc(p.func);
            EXPECT_EQ(reader1->GetSrc(2), reader0->GetSrc(2));
        } else {
            EXPECT_TRUE(second.Def()->IsLive()) << "neither arm dominates the other";
            // Without placement the first multiply also has to be where it was built, not merely
            // be live.
            EXPECT_EQ(first.Def()->Block(), ifs->head->GetSucc(0));
        }
    }
}

// Without the dominator-scoped walk, a phi stands for an equal one of its own block, and for no other.
TEST(MachineValueNumbering, AnEqualPhiOfTheBlockStandsForAnother) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue y = p.Input();
    McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder::AtEnd(ifs->head).If(IfThBit1, {p.Input(McDst::LaneMask())});
    McBuilder join = McBuilder::AtEnd(ifs->end);
    // A phi's sources belong to the join's predecessors in order. first and second bring x and y
    // along the same edges, whereas swapped brings y where they bring x, so it is another value
    // although it reads the same two inputs.
    McInst* first = join.Phi(McDst::Vector(), {x, y});
    McInst* second = join.Phi(McDst::Vector(), {x, y});
    McInst* swapped = join.Phi(McDst::Vector(), {y, x});
    McInst* reader = Keep(p, join, McValue(second));
    Keep(p, join, McValue(first));
    Keep(p, join, McValue(swapped));
    McVnSettings settings = Level2();
    // Only the scoped walk is switched off; dominance and placement stay on.
    settings.scoped = false;

    NumberMachineValues(p.func, settings);
    EXPECT_EQ(VerifyMc(p.func), "");
    EXPECT_TRUE(first->IsLive() && swapped->IsLive());
    // Stronger than not being live: the phi belongs to no block any more, so it has been taken out
    // of the join.
    EXPECT_EQ(second->Block(), nullptr) << PrintMc(p.func);
    EXPECT_EQ(reader->GetSrc(2), first->GetDst());
}

// Covers both sides of the scoped walk: a value from a dominating block may be reused, one from a
// sibling arm may not. x * x is computed before the branch and again in the then arm, x * 3 once
// in each arm.
TEST(MachineValueNumbering, ScopedReuseForgetsSiblingSubtrees) {
    test::McProgram p;
    const McValue x = p.Input(McDst::Scalar());
    const McValue cond = p.Input(McDst::LaneMask());
    const McValue top = p.b.EmitTo(McDst::Scalar(), SMulI32, x, x);
    Keep(p, p.b, top);
    McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder::AtEnd(ifs->head).If(IfThBit1, {cond});
    McBuilder thenArm = McBuilder::AtEnd(ifs->head->GetSucc(0));
    McBuilder elseArm = McBuilder::AtEnd(ifs->head->GetSucc(1));
    const McValue dominated = thenArm.EmitTo(McDst::Scalar(), SMulI32, x, x);
    McInst* reader = Keep(p, thenArm, dominated);
    // Neither arm runs on the way to the other. If the record of one arm's product outlived the
    // walk of that arm, the other arm would read a register that its own path had not written.
    const McValue inThen = thenArm.EmitTo(McDst::Scalar(), SMulI32, x, 3);
    Keep(p, thenArm, inThen);
    const McValue inElse = elseArm.EmitTo(McDst::Scalar(), SMulI32, x, 3);
    Keep(p, elseArm, inElse);

    NumberMachineValues(p.func, ScopedOnly());
    EXPECT_FALSE(dominated.Def()->IsLive());
    EXPECT_EQ(reader->GetSrc(2), top.operand);
    EXPECT_TRUE(inThen.Def()->IsLive() && inElse.Def()->IsLive());
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A lane mask holds a compare's result only for the lanes that ran it: an equal compare in another block, even one that
// the first one's block dominates, runs in other lanes and makes another mask. Scalar compares, which may otherwise
// stand for equal ones of dominated blocks, show it.
TEST(MachineValueNumbering, EqualComparesIntoLaneMasksMergeOnlyWithinOneBlock) {
    test::McProgram p;
    const McValue x = p.Input(McDst::Scalar());
    const McValue y = p.Input(McDst::Scalar());
    // The condition code is set after the compare is built. A select reads the mask and Keep reads
    // the select, so a compare that goes away in this test does so because another stands for it
    // and not because nothing needs it.
    const auto compare = [&](McBuilder& b) {
        McInst* inst = b.EmitInst(SCmpU32, {McDst::LaneMask()}, {x, y});
        inst->SetConditionCode(McCond::Greater);
        Keep(p, b, b.Select(McValue(inst), 1u, 0u));
        return inst;
    };
    McInst* first = compare(p.b);
    McInst* again = compare(p.b);
    // The region is built after the first two compares, so both lie in the block before the
    // branch, which dominates the arm of the third.
    McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder::AtEnd(ifs->head).If(IfThBit1, {p.Input(McDst::LaneMask())});
    McBuilder thenArm = McBuilder::AtEnd(ifs->head->GetSucc(0));
    McInst* inArm = compare(thenArm);

    NumberMachineValues(p.func, Level2());
    EXPECT_EQ(VerifyMc(p.func), "");
    EXPECT_TRUE(first->IsLive()) << PrintMc(p.func);
    EXPECT_FALSE(again->IsLive()) << PrintMc(p.func);
    EXPECT_TRUE(inArm->IsLive()) << PrintMc(p.func);
}

// A load may be merged only with one that reads the same state of memory, and a value that depends
// on the lanes that are running may not be merged just because its source is the same. The test
// puts both rules next to the cases that look alike but are harmless: a repeated store and a
// constant read from the first lane.
TEST(MachineValueNumbering, SideEffectsAndMemoryMergeOnlyWhereNothingChanges) {
    test::McProgram p;
    const McValue address = p.Input();
    const McValue descriptor = p.Input(McDst::Scalar(16));
    const McValue token = p.Input(McDst::Fixed(McOperandKind::UavToken));
    // The loads of this test differ only in the token they are given, so the token alone decides
    // which of them are equal.
    auto load = [&](const McValue& t) {
        return p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {address, 0, descriptor, t});
    };
    McInst* load0 = load(token);
    McInst* load1 = load(token);
    McInst* store0 = p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                                  {address, 0, McValue(load0), descriptor, token});
    // This store takes the token from before store0 and not the one that store0 returns, so the
    // two stores agree in every source. Nothing stands between them that could have changed the
    // memory.
    McInst* store1 = p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                                  {address, 0, McValue(load0), descriptor, token});
    p.func.MarkInst(store0);
    p.func.MarkInst(store1);
    // The load reads behind store0, so its token is not the one of load0. The store wrote back to
    // the address the very value that load0 had read, yet the load is still expected to stay, with
    // a result of its own.
    McInst* afterStore = load(McValue(store0));
    const McValue lane0 = p.b.ReadFirstLane(address);
    const McValue lane1 = p.b.ReadFirstLane(address);
    const McValue constantLane = p.b.ReadFirstLane(McValue(5u));
    McInst* constantReader = Keep(p, p.b, constantLane);
    McInst* r0 = Keep(p, p.b, McValue(load1));
    McInst* r1 = Keep(p, p.b, McValue(afterStore));
    Keep(p, p.b, lane0);
    Keep(p, p.b, lane1);

    NumberMachineValues(p.func, Level2());
    EXPECT_TRUE(store0->IsLive()) << "stores stay";
    EXPECT_FALSE(store1->IsLive()) << "it stores what is there already";
    EXPECT_FALSE(load1->IsLive()) << "a load behind the same token reads the same memory";
    EXPECT_EQ(r0->GetSrc(2), load0->GetDst());
    EXPECT_TRUE(afterStore->IsLive()) << "a store lies between";
    EXPECT_NE(r1->GetSrc(2), load0->GetDst());
    EXPECT_TRUE(lane0.Def()->IsLive() && lane1.Def()->IsLive()) << "results that depend on the active lanes";
    EXPECT_FALSE(constantLane.Def()->IsLive()) << "a constant is the same in every lane";
    EXPECT_TRUE(constantReader->SrcIsImm(2) && constantReader->SrcImm(2) == 5u);
    EXPECT_EQ(VerifyMc(p.func), "");
}

// Two rounds of the same stores along one chain of the memory's token, where the second round stores other data to
// the first address: the memory behind the second round is not the memory behind the first, though its last store
// repeats the first round's last one, so a load behind each reads its own memory.
TEST(MachineValueNumbering, ALoadBehindARepeatedStoreReadsTheMemoryThatOtherStoresChanged) {
    test::McProgram p;
    const McValue first = p.Input();
    const McValue second = p.Input();
    const McValue read = p.Input();
    const McValue kept = p.Input();
    const McValue descriptor = p.Input(McDst::Scalar(16));
    McValue token = p.Input(McDst::Fixed(McOperandKind::UavToken));
    // Each store takes the token of the access before it and leaves its own result as the token
    // for the next, so the accesses form one chain and a load is placed in it by the token it
    // captures.
    auto store = [&](const McValue& where, const McValue& what) {
        McInst* inst = p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                                    {where, 0, what, descriptor, token});
        p.func.MarkInst(inst);
        token = McValue(inst);
    };
    auto load = [&] { return p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {read, 0, descriptor, token}); };
    store(first, p.Input());
    store(second, kept);
    McInst* before = load();
    McInst* r0 = Keep(p, p.b, McValue(before));
    // The data here are a new input, and read may turn out to be the same address as first, so the
    // second load may not take the result of the first. The store that follows repeats the
    // address, data and descriptor of the first round's last store; only its token is another.
    store(first, p.Input());
    store(second, kept);
    McInst* after = load();
    McInst* r1 = Keep(p, p.b, McValue(after));

    NumberMachineValues(p.func, Level2());
    EXPECT_TRUE(after->IsLive()) << PrintMc(p.func);
    // Each reader still has to read the load of its own round.
    EXPECT_EQ(r0->GetSrc(2), before->GetDst());
    EXPECT_EQ(r1->GetSrc(2), after->GetDst());
    EXPECT_EQ(VerifyMc(p.func), "");
}

// Of two equal stores the second goes only if the memory still holds what the first one wrote, for
// every lane that would store again. The rows place something between them, move the second into
// an arm or let the first write other data.
TEST(MachineValueNumbering, AStoreAgainOfTheSameValueGoesWhereNothingWritesBetween) {
    enum class Between { Nothing, OtherStore, Branch, OtherData };
    const struct {
        const char* what;
        Between between;
        bool merged;
    } cases[] = {
        {"nothing between", Between::Nothing, true},
        {"a store to another address between", Between::OtherStore, false},
        {"the second in an arm, with more lanes storing the first", Between::Branch, false},
        {"the first of other data", Between::OtherData, false},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const McValue address = p.Input();
        const McValue data = p.Input();
        const McValue descriptor = p.Input(McDst::Scalar(16));
        const McValue token = p.Input(McDst::Fixed(McOperandKind::UavToken));
        // All the stores take the token from before the first of them, so the tokens do not show
        // which comes first. A store that lies between the two has to be noticed from its place in
        // the block.
        auto store = [&](McBuilder& b, const McValue& where) {
            return b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                              {where, 0, data, descriptor, token});
        };
        // In the OtherData row the first store writes a separate input to the same address, so the
        // second one is no repeat.
        McInst* first = c.between == Between::OtherData
                            ? p.b.EmitInst(BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                                           {address, 0, p.Input(), descriptor, token})
                            : store(p.b, address);
        // A copy of the builder, so that the Branch row can turn it towards an arm without moving
        // p.b.
        McBuilder b = p.b;
        if (c.between == Between::OtherStore) {
            store(b, p.Input());
        } else if (c.between == Between::Branch) {
            McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
            McBuilder::AtEnd(ifs->head).If(IfThBit1, {p.Input(McDst::LaneMask())});
            b = McBuilder::AtEnd(ifs->head->GetSucc(0));
        }
        McInst* second = store(b, address);

        NumberMachineValues(p.func, Level2());
        EXPECT_TRUE(first->IsLive()) << c.what;
        EXPECT_EQ(second->IsLive(), !c.merged) << c.what << "\n" << PrintMc(p.func);
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
    }
}

// Two equal loads, one in each arm, can be replaced by one in the header, because whichever way a
// lane goes it does the load. This holds only as long as nothing ahead of a load in its arm may
// have changed the memory.
TEST(MachineValueNumbering, EqualLoadsOpeningBothArmsLoadOnceBeforeTheBranch) {
    enum class Variant { Plain, AddressOfEachArm, StoreBeforeOne, OnOneChainOnly };
    const struct {
        const char* what;
        Variant variant;
        bool merged;
    } cases[] = {
        {"nothing stored before either", Variant::Plain, true},
        {"at an address that each arm computes, which goes up with the load", Variant::AddressOfEachArm, true},
        {"a store before one of them", Variant::StoreBeforeOne, false},
        {"with memory numbered along chains", Variant::OnOneChainOnly, false},
    };
    for (const auto& c : cases) {
        TwoArmsOfABuffer arms;
        test::McProgram& p = arms.p;
        if (c.variant == Variant::StoreBeforeOne) {
            // The load that follows still takes the token from before the branch, so its sources
            // are the same as in the plain row. What forbids the merge is that this store lies
            // ahead of it in the arm.
            arms.Store(arms.elseArm, arms.address, p.Input());
        }
        const bool armAddress = c.variant == Variant::AddressOfEachArm;
        // With AddressOfEachArm the address is computed inside the arm. A load in the header
        // cannot read a value from below it, so the And has to be hoisted together with the load.
        McInst* first = arms.Load(arms.thenArm, armAddress ? arms.thenArm.And(arms.address, 3u) : arms.address);
        McInst* reader0 = Keep(p, arms.thenArm, McValue(first));
        McInst* second = arms.Load(arms.elseArm, armAddress ? arms.elseArm.And(arms.address, 3u) : arms.address);
        McInst* reader1 = Keep(p, arms.elseArm, McValue(second));
        McVnSettings settings = Level2();
        // The last row is the plain program again under another setting, so a difference in the
        // outcome is due to sameChainStores alone.
        settings.sameChainStores = c.variant == Variant::OnOneChainOnly;

        NumberMachineValues(p.func, settings);
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
        // Merged means that exactly one of the two loads is left. Which one that is stays open, so
        // the survivor is picked below before its block is checked.
        EXPECT_EQ(first->IsLive() != second->IsLive(), c.merged) << c.what << "\n" << PrintMc(p.func);
        if (c.merged) {
            EXPECT_EQ(reader0->GetSrc(2), reader1->GetSrc(2)) << c.what;
            EXPECT_EQ((first->IsLive() ? first : second)->Block(), arms.ifs->head) << c.what;
        } else {
            EXPECT_EQ(first->Block(), arms.ifs->head->GetSucc(0)) << c.what;
        }
    }
}

// A sample with the program's sampling controls is never merged with an equal one, whichever arm it opens.
TEST(MachineValueNumbering, ASampleWithSamplingControlsIsNotMergedWithAnEqualOne) {
    // A controlled sample may neither stand for a plain one nor be replaced by one, so the flag is
    // put on each side in turn. The first row has no flag at all and shows that the samples are
    // otherwise equal and would merge.
    const struct {
        bool thenControlled;
        bool elseControlled;
        bool merged;
    } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        TwoArmsOfABuffer arms;
        test::McProgram& p = arms.p;
        const McValue coordinates = p.Input(McDst::Vector(8));
        const McValue resource = p.Input(McDst::Scalar(32));
        const McValue sampler = p.Input(McDst::Scalar(16));
        const auto sample = [&](McBuilder& b, bool controlled) {
            McInst* inst = b.EmitInst(ImageSample, {McDst::Vector(16)}, {coordinates, 0, resource, sampler});
            // Four channels, one dword each, fill the 16 bytes of the result.
            inst->TryAs<McImageInst>()->channelMask = 0xf;
            inst->TryAs<McImageInst>()->sampleControl = controlled;
            return inst;
        };
        McInst* first = sample(arms.thenArm, c.thenControlled);
        Keep(p, arms.thenArm, McValue(first));
        McInst* second = sample(arms.elseArm, c.elseControlled);
        Keep(p, arms.elseArm, McValue(second));

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(VerifyMc(p.func), "");
        EXPECT_EQ(first->IsLive() != second->IsLive(), c.merged) << c.thenControlled << c.elseControlled << "\n"
                                                                 << PrintMc(p.func);
    }
}

// Fields that the key leaves out, compared by the record: the resource operand itself, and what the last of a buffer
// store's trailing sources holds (but for a store into a view's memory, which its token orders). Buffer loads and
// typed accesses keep the most fields.
TEST(MachineValueNumbering, MemoryRecordsCompareTheResourceAndTheLastTrailingSource) {
    enum class Other { Nothing, Token, Resource };
    const struct {
        McOp opcode;
        McOperandKind token;
        Other other;
        bool differs;
    } cases[] = {
        {BufferStoreDword, McOperandKind::RingToken, Other::Nothing, false},
        {BufferStoreDword, McOperandKind::RingToken, Other::Token, true},
        {BufferStoreDword, McOperandKind::UavToken, Other::Token, false},
        {BufferStoreDword, McOperandKind::UavToken, Other::Resource, true},
        {TbufferStoreFormatX, McOperandKind::RingToken, Other::Token, true},
        {TbufferStoreFormatX, McOperandKind::UavToken, Other::Resource, true},
        {TbufferLoadFormatX, McOperandKind::UavToken, Other::Nothing, false},
        {TbufferLoadFormatX, McOperandKind::UavToken, Other::Resource, true},
        {BufferLoadDword, McOperandKind::UavToken, Other::Resource, true},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const McValue address = p.Input();
        const McValue data = p.Input();
        const McValue descriptor = p.Input(McDst::Scalar(16));
        const McValue token = p.Input(McDst::Fixed(c.token));
        const McValue otherDescriptor = c.other == Other::Resource ? p.Input(McDst::Scalar(16)) : descriptor;
        // A token of the same kind with another number, so that the two accesses differ in this
        // source and in nothing else.
        const McValue otherToken = c.other == Other::Token ? p.Input(McDst::Fixed(c.token, 1)) : token;
        const bool load = c.opcode == TbufferLoadFormatX || c.opcode == BufferLoadDword;
        // A load takes four sources and returns a value. A store has its data in front of the
        // descriptor and returns the token, so the descriptor and token move up by one place.
        auto access = [&](const McValue& d, const McValue& t) {
            return load ? p.b.EmitInst(c.opcode, {McDst::Vector()}, {address, 0, d, t})
                        : p.b.EmitInst(c.opcode, {McDst::Fixed(c.token)}, {address, 0, data, d, t});
        };
        McInst* a = access(descriptor, token);
        McInst* b = access(otherDescriptor, otherToken);
        Arena& arena = p.compiler.GetPassArena();
        // The records are made straight from the instructions and no pass runs, so the test sees
        // what the comparison itself says, whatever the key would have kept apart before it.
        const McVnInstAttrs* ra = McVnMakeAttrs(arena, *a);
        const McVnInstAttrs* rb = McVnMakeAttrs(arena, *b);
        ASSERT_TRUE(ra && rb);
        // Asked in both directions, because the answer may not depend on which of the two records
        // is the older one.
        EXPECT_EQ(rb->Differs(*ra), c.differs ? 1u : 0u) << PrintMc(p.func);
        EXPECT_EQ(ra->Differs(*rb), c.differs ? 1u : 0u);
    }
}

// An LDS read's record holds its second offset only where the form reads a second address.
TEST(MachineValueNumbering, LdsRecordsCompareTheSecondOffsetOfTwoAddressFormsAlone) {
    const struct {
        McOp opcode;
        uint32_t offset0;
        uint32_t offset1;
        bool differs;
    } cases[] = {
        {DsRead2B32, 0, 1, true}, {DsRead2B32, 1, 0, true}, {DsRead2B32, 0, 0, false},
        {DsReadB32, 0, 1, false}, {DsReadB32, 4, 0, true},
    };
    for (const auto& c : cases) {
        test::McProgram p;
        const McValue address = p.Input();
        const McValue token = p.Input(McDst::Fixed(McOperandKind::LdsToken));
        // The form with two addresses returns two dwords, so its result is 8 bytes wide.
        const McDst result = c.opcode == DsRead2B32 ? McDst::Vector(8) : McDst::Vector();
        // This read keeps the offsets it was built with, and each row sets those of b against
        // them. The row with 0 and 0 expects no difference, so a stands at 0 for both. For the
        // one-address form an offset1 of 1 must then make no difference, while an offset0 of 4
        // must.
        McInst* a = p.b.EmitInst(c.opcode, {result}, {address, token});
        McInst* b = p.b.EmitInst(c.opcode, {result}, {address, token});
        b->TryAs<McDsInst>()->offset0 = c.offset0;
        b->TryAs<McDsInst>()->offset1 = c.offset1;
        Arena& arena = p.compiler.GetPassArena();
        const McVnInstAttrs* ra = McVnMakeAttrs(arena, *a);
        const McVnInstAttrs* rb = McVnMakeAttrs(arena, *b);
        ASSERT_TRUE(ra && rb);
        EXPECT_EQ(rb->Differs(*ra), c.differs ? 1u : 0u) << PrintMc(p.func);
    }
}

// The store of either arm may be done once in the header if every lane would store the same data
// to the same address anyway and the move changes nothing for what stood ahead of it in the arm.
// Each row puts one thing in the way or changes one condition.
TEST(MachineValueNumbering, EqualStoresOpeningBothArmsStoreOnceBeforeTheBranch) {
    enum class Variant { Plain, AfterArithmetic, LoadBeforeOne, StoreBeforeOne, KillBeforeOne, OtherData, OnChains };
    const struct {
        const char* what;
        Variant variant;
        bool merged;
    } cases[] = {
        {"nothing before either", Variant::Plain, true},
        {"arithmetic before one", Variant::AfterArithmetic, true},
        {"a load of the address before one, which would read the stored value", Variant::LoadBeforeOne, false},
        {"a store elsewhere before one", Variant::StoreBeforeOne, false},
        {"a kill before one, whose lanes would store", Variant::KillBeforeOne, false},
        {"other data in one", Variant::OtherData, false},
        {"with memory numbered along chains", Variant::OnChains, false},
    };
    for (const auto& c : cases) {
        TwoArmsOfABuffer arms(ShaderStage::Pixel);
        test::McProgram& p = arms.p;
        const McValue data = p.Input();
        McValue read;  // Kept alive by a reader after the store.
        // Whatever is built here comes ahead of the else arm's store, so hoisting that store would
        // carry it past this instruction. Arithmetic neither touches memory nor changes the lanes,
        // and may be passed; the others do one or the other.
        switch (c.variant) {
        case Variant::AfterArithmetic: read = arms.elseArm.AddU32(arms.address, 4u); break;
        case Variant::LoadBeforeOne: read = McValue(arms.Load(arms.elseArm)); break;
        // The address is a separate input that nothing proves different from arms.address. If the
        // two were equal, the order of the stores would count, so the pass has to treat this one
        // as an obstacle.
        case Variant::StoreBeforeOne: arms.Store(arms.elseArm, p.Input(), data); break;
        case Variant::KillBeforeOne: {
            const McDst live = McDst::Fixed(McOperandKind::LiveMask, 0, 8);
            // The lanes killed here do not reach the store below. The kill is marked, as its
            // result has no reader in this program.
            p.func.MarkInst(arms.elseArm.EmitInst(Killnz, {live}, {p.Input(McDst::LaneMask()), p.Input(live)}));
            break;
        }
        default: break;
        }
        McInst* first = arms.Store(arms.thenArm, arms.address, data);
        McInst* second = arms.Store(arms.elseArm, arms.address, c.variant == Variant::OtherData ? p.Input() : data);
        if (read.operand) {
            // Keep emits a store of its own, so it is called only after the stores under test are
            // built. Ahead of them its store would be an obstacle itself, and the AfterArithmetic
            // row could not merge.
            Keep(p, arms.elseArm, read);
        }
        McVnSettings settings = Level2();
        settings.sameChainStores = c.variant == Variant::OnChains;

        NumberMachineValues(p.func, settings);
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
        EXPECT_EQ(first->IsLive() != second->IsLive(), c.merged) << c.what << "\n" << PrintMc(p.func);
        if (c.merged) {
            EXPECT_EQ((first->IsLive() ? first : second)->Block(), arms.ifs->head) << c.what;
        } else {
            // Unmerged stores have to be in their own arms still, since a store moved to the
            // header would run for the lanes of both.
            EXPECT_EQ(first->Block(), arms.ifs->head->GetSucc(0)) << c.what;
            EXPECT_EQ(second->Block(), arms.ifs->head->GetSucc(1)) << c.what;
        }
    }
}

// Lanes with the condition set run the then arm, so killnz of the condition kills the same lanes
// in the header as in that arm, and killz does so for the else arm. Moving the kill up is right
// only if no lane outside the arm is killed by it and no lane loses work that it did before the
// kill.
TEST(MachineValueNumbering, AKillOfAllTheLanesOfAnArmGoesUpToTheIf) {
    enum class Variant { ThenArm, ElseArm, WrongArm, AfterAStore, OtherMask };
    const struct {
        const char* what;
        Variant variant;
        bool hoisted;
    } cases[] = {
        {"killnz of the condition opening the arm of its set lanes", Variant::ThenArm, true},
        {"killz of the condition opening the arm of its clear lanes", Variant::ElseArm, true},
        {"killnz of the condition in the arm of its clear lanes, where it kills nothing", Variant::WrongArm, false},
        {"after a store of the lanes it kills", Variant::AfterAStore, false},
        {"of another mask", Variant::OtherMask, false},
    };
    for (const auto& c : cases) {
        test::McProgram p(15, ShaderStage::Pixel);
        const McValue cond = p.Input(McDst::LaneMask());
        const McValue live = p.Input(McDst::Fixed(McOperandKind::LiveMask, 0, 8));
        McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBuilder::AtEnd(ifs->head).If(IfThBit1, {cond});
        // WrongArm puts killnz into the else arm, where none of the lanes has the condition set.
        // In the header the same instruction would kill all the lanes of the then arm.
        const bool inElse = c.variant == Variant::ElseArm || c.variant == Variant::WrongArm;
        McBuilder arm = McBuilder::AtEnd(ifs->head->GetSucc(inElse ? 1 : 0));
        if (c.variant == Variant::AfterAStore) {
            // The lanes do this store before they are killed. With the kill in the header they
            // would be gone by then and the store would be lost.
            McInst* store = arm.EmitInst(
                BufferStoreDword, {McDst::Fixed(McOperandKind::UavToken)},
                {p.Input(), 0, p.Input(), p.Input(McDst::Scalar(16)), p.Input(McDst::Fixed(McOperandKind::UavToken))});
            p.func.MarkInst(store);
        }
        // An unrelated mask may have bits set for lanes that do not run this arm, and a kill in
        // the header would take those lanes as well.
        const McValue mask = c.variant == Variant::OtherMask ? p.Input(McDst::LaneMask()) : cond;
        McInst* kill = arm.EmitInst(c.variant == Variant::ElseArm ? Killz : Killnz,
                                    {McDst::Fixed(McOperandKind::LiveMask, 0, 8)}, {mask, live});
        p.func.MarkInst(kill);

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(kill->Block() == ifs->head, c.hoisted) << c.what << "\n" << PrintMc(p.func);
        EXPECT_EQ(VerifyMc(p.func), "") << c.what;
    }
}

// Placement drops a merge of interpolations that nothing reads; one that a loop's head reads round the back edge
// stays, though its reader comes before it in the loop.
TEST(MachineValueNumbering, PlacementDropsAnUnreadMergeOfInterpolations) {
    for (const bool readRoundTheLoop : {false, true}) {
        test::McProgram p(15, ShaderStage::Pixel);
        const McValue attribute = p.Input(McDst::Fixed(McOperandKind::Attribute));
        const McValue barycentric = p.Input();
        const McValue m0 = p.Input(McDst::M0());
        McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
        McBlock* body = loop->head->GetSucc(0);
        // Gives the loop a way out, so that the reader placed at the loop's end can be reached.
        p.func.BuildBreakIf(loop, body);
        // The interpolations and their merge stand in the latch, so a phi in the head can read
        // them only on the next trip, over the back edge.
        McBuilder latch = McBuilder::AtTop(loop->latch);
        const McValue x = latch.EmitTo(McDst::Vector(), VInterpP1F32, attribute, barycentric, m0);
        const McValue y = latch.EmitTo(McDst::Vector(), VInterpP1F32, attribute, p.Input(), m0);
        // The two results of 4 bytes each make up the 8 bytes of the merge. Only the phi below
        // ever reads it, and without that phi nothing does.
        McInst* merge = latch.EmitInst(Merge, {McDst::Vector(8)}, {x, y});
        if (readRoundTheLoop) {
            // The first source is the value from before the loop and the second the one that the
            // latch brings round. The reader after the loop takes just the first dword, which is
            // enough to keep the phi and the merge.
            McInst* phi = McBuilder::AtTop(loop->head).Phi(McDst::Vector(8), {p.Input(McDst::Vector(8)), merge});
            McBuilder reader = McBuilder::AtEnd(loop->end);
            Keep(p, reader, McValue(phi).Slice(0, 4));
        }
        // Verified before the run as well, so that an error reported after it can be put down to
        // the pass.
        ASSERT_EQ(VerifyMc(p.func), "");

        NumberMachineValues(p.func, Level2());
        EXPECT_EQ(merge->IsLive(), readRoundTheLoop) << PrintMc(p.func);
        EXPECT_EQ(VerifyMc(p.func), "") << readRoundTheLoop;
    }
}

// The same interpolation is built four times: twice in the block before the branch and once in
// each arm. Only the repeat within the block may go; those in the arms have to stay in their own
// blocks, neither replaced by the dominating one nor merged with each other.
TEST(MachineValueNumbering, AnEqualInterpolationOfTheBlockStandsForAnother) {
    test::McProgram p(15, ShaderStage::Pixel);
    const McValue attribute = p.Input(McDst::Fixed(McOperandKind::Attribute));
    const McValue barycentric = p.Input();
    const McValue m0 = p.Input(McDst::M0());
    auto interpolate = [&](McBuilder& b) {
        return b.EmitTo(McDst::Vector(), VInterpP1F32, attribute, barycentric, m0);
    };
    const McValue top = interpolate(p.b);
    Keep(p, p.b, top);
    // It stands in the same block as top and reads the same attribute, barycentric and m0, so its
    // reader can be given the first result.
    const McValue again = interpolate(p.b);
    McInst* reader = Keep(p, p.b, again);
    McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder::AtEnd(ifs->head).If(IfThBit1, {p.Input(McDst::LaneMask())});
    McBuilder thenArm = McBuilder::AtEnd(ifs->head->GetSucc(0));
    McBuilder elseArm = McBuilder::AtEnd(ifs->head->GetSucc(1));
    const McValue inThen = interpolate(thenArm);
    Keep(p, thenArm, inThen);
    const McValue inElse = interpolate(elseArm);
    Keep(p, elseArm, inElse);

    NumberMachineValues(p.func, Level2());
    EXPECT_FALSE(again.Def()->IsLive()) << PrintMc(p.func);
    EXPECT_EQ(reader->GetSrc(2), top.operand);
    // A vector value is computed again rather than held in a register from one block into others, and an
    // interpolation does not move.
    EXPECT_TRUE(inThen.Def()->IsLive() && inElse.Def()->IsLive());
    EXPECT_EQ(inThen.Def()->Block(), ifs->head->GetSucc(0));
    EXPECT_EQ(inElse.Def()->Block(), ifs->head->GetSucc(1));
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A mask with no lane set sends nothing into the then arm, so its edge counts as not taken. The
// run has to leave the code of that arm alone and report the arm in its result; taking the blocks
// out is a separate step, done here at the end.
TEST(MachineValueNumbering, AnArmThatAConstantConditionSkipsIsNotNumbered) {
    test::McProgram p;
    const McValue x = p.Input();
    // The zero mask sits in a register, so the branch looks like any other until the pass knows
    // what the move gives.
    const McValue never = p.b.ScalarMove(McValue::Imm64(0));
    McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder::AtEnd(ifs->head).If(IfThBit1, {never});
    McBuilder thenArm = McBuilder::AtEnd(ifs->head->GetSucc(0));
    const McValue skipped = thenArm.AddU32(x, 1);
    Keep(p, thenArm, skipped);
    // At the join, a phi of one value from every edge that is taken is that value.
    McBlock* skippedArm = ifs->head->GetSucc(0);
    const McValue y = p.Input();
    McBuilder join = McBuilder::AtEnd(ifs->end);
    // A phi's sources have to follow the order of the join's predecessors. That order is the
    // skeleton's choice, so the test looks it up and places the two values to match.
    const bool thenFirst = ifs->end->IndexOfPred(skippedArm) == 0;
    McInst* phi = join.Phi(McDst::Vector(), {thenFirst ? skipped : y, thenFirst ? y : skipped});
    McInst* reader = Keep(p, join, McValue(phi));

    const McVnRunResult result = NumberMachineValues(p.func, Level2());
    EXPECT_TRUE(result.unreachableBlocks);
    // The add is still live although its arm cannot run, as the pass did not number it.
    EXPECT_TRUE(skipped.Def()->IsLive());
    EXPECT_FALSE(phi->IsLive()) << PrintMc(p.func);
    // The source from the dead edge is left out of account, so y is all that the phi can be and
    // its reader reads y directly.
    EXPECT_EQ(reader->GetSrc(2), y.operand);
    // The marks go to the removal of unreachable blocks, which takes the arm away.
    ASSERT_NE(result.reachable, nullptr);
    EXPECT_FALSE(result.reachable->TestBit(skippedArm->Number()));
    EXPECT_TRUE(result.reachable->TestBit(ifs->head->Number()) && result.reachable->TestBit(ifs->end->Number()));
    // The verifier runs only after this removal, on a program that no longer holds the skipped
    // arm.
    EXPECT_TRUE(p.func.RemoveUnreachableBlocks(*result.reachable));
    for (const McBlock* block : p.func.Blocks()) {
        EXPECT_NE(block, skippedArm);
    }
    EXPECT_EQ(VerifyMc(p.func), "");
}

// killz kills the lanes whose bit is clear and killnz those whose bit is set, so killz of an empty
// mask and killnz of a full one both kill every running lane. In the then arm those are the lanes
// with cond set, which killnz of cond names as well; in the else arm it is killz of cond. The
// constant mask is then no longer needed there.
TEST(MachineValueNumbering, AKillOfEveryLaneInAnArmKillsOnTheIfsCondition) {
    McVnSettings late = Level2();
    // This test runs the pass with secondRun set on top of the usual settings; the other tests
    // leave it as it is.
    late.secondRun = true;
    test::McProgram p;
    const McValue cond = p.Input(McDst::LaneMask());
    const McValue live = p.Input(McDst::LaneMask());
    // Masks that are known but kept in a register.
    const McValue none = p.b.EmitTo(McDst::LaneMask(), Merge, 0, 0);
    const McValue all = p.b.EmitTo(McDst::LaneMask(), Merge, ~0u, ~0u);
    // Of the 64 bits only the lowest is set, so a killnz of this mask takes lane 0 at most and
    // cannot be rewritten as a kill of the whole arm.
    const McValue one = p.b.EmitTo(McDst::LaneMask(), Merge, 1, 0);
    McIfRegion* ifs = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder::AtEnd(ifs->head).If(IfThBit1, {cond});
    McBuilder thenArm = McBuilder::AtEnd(ifs->head->GetSucc(0));
    McBuilder elseArm = McBuilder::AtEnd(ifs->head->GetSucc(1));
    McBuilder join = McBuilder::AtEnd(ifs->end);
    auto kill = [&](McBuilder& b, McOp op, const McValue& mask) {
        // All the kills read the same live mask and are marked, so the test compares just their
        // opcode and source 0, the two things that the rewrite changes.
        McInst* inst = b.EmitInst(op, {McDst::LaneMask()}, {mask, live});
        p.func.MarkInst(inst);
        return inst;
    };
    McInst* thenAll = kill(thenArm, Killz, none);
    McInst* thenSome = kill(thenArm, Killnz, one);
    McInst* elseAll = kill(elseArm, Killnz, all);
    // The join runs for the lanes of both arms, so there is no condition of the if that would name
    // them all, and the kill has to keep its constant mask.
    McInst* atJoin = kill(join, Killz, none);

    NumberMachineValues(p.func, late);
    EXPECT_TRUE(thenAll->Is(Killnz) && thenAll->GetSrc(0) == cond.operand) << PrintMc(p.func);
    EXPECT_TRUE(elseAll->Is(Killz) && elseAll->GetSrc(0) == cond.operand);
    EXPECT_TRUE(thenSome->Is(Killnz) && thenSome->GetSrc(0) == one.operand) << "it kills some lanes only";
    EXPECT_TRUE(atJoin->Is(Killz) && atJoin->GetSrc(0) == none.operand) << "every lane reaches the join";
    EXPECT_EQ(VerifyMc(p.func), "");
}

}  // namespace
}  // namespace yub::sc

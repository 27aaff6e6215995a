#include <gtest/gtest.h>

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mcpasses/subdword/sub_dword_packing.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

uint32_t Count(const McBlock& block, McOp opcode) {
    uint32_t n = 0;
    for (const McInst* inst : block.Insts()) {
        n += inst->Is(opcode) ? 1 : 0;
    }
    return n;
}

McVopInst& Vop(const McValue& value) {
    return *value.Def()->AsVectorAlu();
}

// Two halves read only as halves: the second goes into the free upper half of the first one's register, and the
// readers follow it there.
TEST(SubDwordPacking, AHalfGoesIntoTheFreeHalfOfALiveRegister) {
    test::McProgram p(15);
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue low = p.b.EmitTo(McDst::Vector(), VCvtF16F32, x);
    const McValue high = p.b.EmitTo(McDst::Vector(), VCvtF16F32, y);
    McInst* readLow = p.b.EmitTo(McDst::Vector(), VCvtF32F16, low).Def();
    McInst* readHigh = p.b.EmitTo(McDst::Vector(), VCvtF32F16, high).Def();
    p.func.MarkInst(p.b.EmitInst(VAddF32, {McDst::Vector()}, {McValue(readLow), McValue(readHigh)}));

    EXPECT_TRUE(SubDwordPackingPass(p.compiler).Run());
    EXPECT_EQ(Vop(high).dstWidth, 2);
    EXPECT_EQ(Vop(high).dstByteOffset, 2);
    ASSERT_EQ(high.Def()->NumSrcs(), 2u);
    EXPECT_EQ(high.Def()->GetSrc(1), low.operand) << "the register's previous contents";
    EXPECT_EQ(readLow->GetSrc(0), high.operand) << "the register is named by its last writer";
    EXPECT_EQ(readLow->GetSrcByteOffset(0), 0u);
    EXPECT_EQ(readHigh->GetSrc(0), high.operand);
    EXPECT_EQ(readHigh->GetSrcByteOffset(0), 2u);
    EXPECT_EQ(readHigh->GetSrcAccessSize(0), 2u);
}

// A reader that cannot pick bytes of its source gets the half shifted down.
TEST(SubDwordPacking, AReaderThatCannotSelectBytesGetsAShift) {
    test::McProgram p(15);
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue low = p.b.EmitTo(McDst::Vector(), VCvtF16F32, x);
    const McValue high = p.b.EmitTo(McDst::Vector(), VCvtF16F32, y);
    McInst* readLow = p.b.EmitTo(McDst::Vector(), VCvtF32F16, low).Def();
    McInst* readHigh = p.b.EmitTo(McDst::Vector(), VCvtF32F16, high).Def();
    readHigh->AsVectorAlu()->clamp = true;
    p.func.MarkInst(p.b.EmitInst(VAddF32, {McDst::Vector()}, {McValue(readLow), McValue(readHigh)}));

    EXPECT_TRUE(SubDwordPackingPass(p.compiler).Run());
    const McInst* shift = readHigh->SrcDef(0);
    ASSERT_NE(shift, nullptr);
    EXPECT_TRUE(shift->Is(VLshrrevB32));
    EXPECT_EQ(shift->SrcImm(0), 16u);
    EXPECT_EQ(shift->GetSrc(1), high.operand);
    EXPECT_EQ(shift->Next(), readHigh);
}

// The shift of a moved half counts the byte that the reader reads within the half: its second byte lies at bit 24.
TEST(SubDwordPacking, AShiftedReadOfAMovedHalfKeepsTheReadersOwnOffset) {
    test::McProgram p(15);
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue low = p.b.EmitTo(McDst::Vector(), VCvtF16F32, x);
    const McValue high = p.b.EmitTo(McDst::Vector(), VCvtF16F32, y);
    McInst* readLow = p.b.EmitTo(McDst::Vector(), VCvtF32F16, low).Def();
    McInst* readByte = p.b.EmitTo(McDst::Vector(), VCvtF32Ubyte0, high.Slice(1, 1)).Def();
    McInst* readHalf = p.b.EmitTo(McDst::Vector(), VCvtF32F16, high).Def();
    readByte->AsVectorAlu()->clamp = true;
    p.func.MarkInst(
        p.b.EmitInst(VAddF32, {McDst::Vector()}, {McValue(readLow->GetDst()), McValue(readByte->GetDst())}));
    p.func.MarkInst(p.b.EmitInst(VAddF32, {McDst::Vector()}, {McValue(readHalf->GetDst()), 1.0f}));

    EXPECT_TRUE(SubDwordPackingPass(p.compiler).Run());
    ASSERT_EQ(Vop(high).dstByteOffset, 2);
    const McInst* shift = readByte->SrcDef(0);
    ASSERT_NE(shift, nullptr);
    EXPECT_TRUE(shift->Is(VLshrrevB32)) << PrintMc(p.func);
    EXPECT_EQ(shift->SrcImm(0), 24u);
    EXPECT_EQ(shift->GetSrc(1), high.operand);
    EXPECT_EQ(readByte->GetSrcByteOffset(0), 0u);
    EXPECT_EQ(readByte->GetSrcAccessSize(0), 1u);
}

// A half multiply-add whose multiplicand went into the high half of another register reads it there in its two-source
// form, which adds into the register of its addend, rather than through a shift; not when its addend is negated.
TEST(SubDwordPacking, AMultiplyAddReadsAMovedHalfInPlace) {
    for (const bool negated : {false, true}) {
        test::McProgram p(15);
        const McValue x = p.Input();
        const McValue low = p.b.EmitTo(McDst::Vector(), VCvtF16F32, x);
        const McValue high = p.b.EmitTo(McDst::Vector(), VCvtF16F32, p.Input());
        const McValue addend = p.b.EmitTo(McDst::Vector(), VCvtF16F32, x);
        const McValue product = p.b.EmitTo(McDst::Vector(), VMadF16, high, low, negated ? addend.Neg() : addend);
        McInst* readLow = p.b.EmitTo(McDst::Vector(), VCvtF32F16, low).Def();
        McInst* readProduct = p.b.EmitTo(McDst::Vector(), VCvtF32F16, product).Def();
        p.func.MarkInst(p.b.EmitInst(VAddF32, {McDst::Vector()}, {McValue(readLow), McValue(readProduct)}));

        EXPECT_TRUE(SubDwordPackingPass(p.compiler).Run());
        ASSERT_EQ(Vop(high).dstByteOffset, 2);
        if (negated) {
            EXPECT_EQ(Count(*p.body, VMacF16), 0u);
            EXPECT_EQ(Count(*p.body, VLshrrevB32), 1u);
            continue;
        }
        EXPECT_EQ(Count(*p.body, VMadF16), 0u);
        EXPECT_EQ(Count(*p.body, VLshrrevB32), 0u);
        const McInst* mac = readProduct->SrcDef(0);
        ASSERT_NE(mac, nullptr);
        ASSERT_TRUE(mac->Is(VMacF16));
        EXPECT_EQ(mac->GetSrc(0), high.operand);
        EXPECT_EQ(mac->GetSrcByteOffset(0), 2u);
        EXPECT_EQ(mac->GetSrcAccessSize(0), 2u);
        EXPECT_EQ(mac->GetSrcByteOffset(1), 0u);
    }
}

// Two half adds of the low and the high halves of the same registers come to write the halves of one register. No
// generation here encodes the packed add, so they stay two instructions that share the register.
TEST(SubDwordPacking, HalvesOfOneRegisterStayApartWithoutAPackedEncoding) {
    test::McProgram p(16);
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue low = p.b.EmitTo(McDst::Vector(), VAddF16, x.Slice(0, 2), y.Slice(0, 2));
    const McValue high = p.b.EmitTo(McDst::Vector(), VAddF16, x.Slice(2, 2), y.Slice(2, 2));
    McInst* readLow = p.b.EmitTo(McDst::Vector(), VCvtF32F16, low).Def();
    McInst* readHigh = p.b.EmitTo(McDst::Vector(), VCvtF32F16, high).Def();
    p.func.MarkInst(p.b.EmitInst(VAddF32, {McDst::Vector()}, {McValue(readLow), McValue(readHigh)}));

    ASSERT_EQ(HwOpcode(McGeneration::Gen16, VPkAddF16), kNoHwOpcode);
    EXPECT_TRUE(SubDwordPackingPass(p.compiler).Run());
    EXPECT_EQ(Count(*p.body, VPkAddF16), 0u);
    EXPECT_EQ(Count(*p.body, VAddF16), 2u);
    EXPECT_EQ(Vop(high).dstByteOffset, 2);
    EXPECT_EQ(high.Def()->GetSrc(high.Def()->FixedSrcCount()), low.operand);
    EXPECT_EQ(readLow->GetSrc(0), high.operand);
}

// Small instructions of one block that take the same literal within 16 instructions of the first read it from one
// register.
TEST(SubDwordPacking, RepeatedLiteralsOfSmallInstructionsShareARegister) {
    test::McProgram p(15);
    const McValue x = p.Input();
    const McValue first = p.b.EmitTo(McDst::Vector(), VAddF16, 0x4248u, x);
    const McValue second = p.b.EmitTo(McDst::Vector(), VMulF16, 0x4248u, x);
    const McValue other = p.b.EmitTo(McDst::Vector(), VMulF16, 0x4249u, x);
    const McValue third = p.b.EmitTo(McDst::Vector(), VSubF16, 0x4248u, x);
    for (const McValue& value : {first, second, other, third}) {
        p.func.MarkInst(p.b.EmitTo(McDst::Vector(), VCvtF32F16, value).Def());
    }
    // Sixteen places after the first user: too far to share its register.
    for (uint32_t k = 8; k < 16; ++k) {
        p.func.MarkInst(p.b.EmitTo(McDst::Vector(), VCvtF32F16, first).Def());
    }
    const McValue late = p.b.EmitTo(McDst::Vector(), VAddF16, 0x4248u, x);
    p.func.MarkInst(p.b.EmitTo(McDst::Vector(), VCvtF32F16, late).Def());

    EXPECT_TRUE(SubDwordPackingPass(p.compiler).Run());
    const McInst* shared = first.Def()->SrcDef(0);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->Is(VMovB32));
    EXPECT_EQ(shared->SrcImm(0), 0x4248u);
    EXPECT_EQ(shared->Next(), first.Def());
    EXPECT_EQ(second.Def()->GetSrc(0), shared->GetDst());
    EXPECT_EQ(third.Def()->GetSrc(0), shared->GetDst()) << "a third user of the group";
    EXPECT_TRUE(other.Def()->SrcIsImm(0)) << "a literal of its own";
    EXPECT_TRUE(late.Def()->SrcIsImm(0)) << "a group of its own";
}

// A byte permute that reads a half moved into the high half of another register takes the bytes from where they are
// now, by a new selector (no inline constant, so from a scalar register). A pack of the two halves of one register in
// order is a move of that register.
TEST(SubDwordPacking, APermuteSelectsTheMovedBytesAndAPackOfBothHalvesIsAMove) {
    test::McProgram p(15);
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue other = p.Input();
    const McValue whole = p.Input();
    const McValue low = p.b.EmitTo(McDst::Vector(), VCvtF16F32, x);
    const McValue high = p.b.EmitTo(McDst::Vector(), VCvtF16F32, y);
    McInst* perm = p.b.EmitTo(McDst::Vector(), VPermB32, other, high, 0x07060100u).Def();
    McInst* readLow = p.b.EmitTo(McDst::Vector(), VCvtF32F16, low).Def();
    McInst* pack = p.b.EmitTo(McDst::Vector(), VPackB32F16, whole.Slice(0, 2), whole.Slice(2, 2)).Def();
    McOperand* packed = pack->GetDst();
    p.func.MarkInst(p.b.EmitInst(VAddF32, {McDst::Vector()}, {McValue(perm->GetDst()), McValue(readLow->GetDst())}));
    p.func.MarkInst(p.b.EmitInst(VAddF32, {McDst::Vector()}, {McValue(packed), McValue(packed)}));

    EXPECT_TRUE(SubDwordPackingPass(p.compiler).Run());
    ASSERT_EQ(Vop(high).dstByteOffset, 2);
    EXPECT_EQ(perm->GetSrc(1), high.operand);
    const McInst* selector = perm->SrcDef(2);
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->Is(SMovB32));
    EXPECT_EQ(selector->SrcImm(0), 0x07060302u);

    const McInst* move = packed->def;
    ASSERT_TRUE(move->Is(VMovB32)) << PrintMc(p.func);
    EXPECT_EQ(move->GetSrc(0), whole.operand);
    EXPECT_EQ(move->GetSrcByteOffset(0), 0u);
    EXPECT_EQ(move->GetSrcAccessSize(0), 4u);
    EXPECT_FALSE(pack->Block());
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A read from another lane whose one reader is a short vector operation of 32-bit results becomes one instruction
// that reads the other lane and operates, by the reader's type; the reader's other source is its fifth source. Not
// for a signed reader, a second reader, or a reader that takes the lane's value second where its sources do not
// commute.
TEST(SubDwordPacking, ALaneReadFoldsIntoItsOneReader) {
    struct Case {
        const char* what;
        McOp reader;
        bool readSecond;
        bool twoReaders;
        McOp fused;  // ScOpUnknown: none
    };
    const Case cases[] = {
        {"float", VAddF32, false, false, VAluOtherF32},
        {"bits", VAndB32, false, false, VAluOtherB32},
        {"second source, commuting", VAddF32, true, false, VAluOtherF32},
        {"second source, not commuting", VSubF32, true, false, ScOpUnknown},
        {"signed", VMaxI32, false, false, ScOpUnknown},
        {"two readers", VAddF32, false, true, ScOpUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::McProgram p(15);
        const McValue x = p.Input();
        const McValue z = p.Input();
        const McValue read = p.b.EmitTo(McDst::Vector(), VReadOtherB32, x, 15u, 15u, 0u);
        const McValue result = c.readSecond ? p.b.EmitTo(McDst::Vector(), c.reader, z, read)
                                            : p.b.EmitTo(McDst::Vector(), c.reader, read, z);
        p.func.MarkInst(p.b.EmitTo(McDst::Vector(), VMovB32, result).Def());
        if (c.twoReaders) {
            p.func.MarkInst(p.b.EmitTo(McDst::Vector(), VMovB32, read).Def());
        }

        SubDwordPackingPass(p.compiler).Run();
        if (c.fused == ScOpUnknown) {
            EXPECT_EQ(Count(*p.body, VReadOtherB32), 1u);
            EXPECT_EQ(Count(*p.body, c.reader), 1u);
            continue;
        }
        EXPECT_EQ(Count(*p.body, VReadOtherB32), 0u);
        EXPECT_EQ(Count(*p.body, c.reader), 0u);
        ASSERT_EQ(Count(*p.body, c.fused), 1u);
        const McInst* fused = nullptr;
        for (const McInst* inst : p.body->Insts()) {
            fused = inst->Is(c.fused) ? inst : fused;
        }
        EXPECT_EQ(fused->As<McLaneOtherInst>()->aluOpcode, c.reader);
        EXPECT_EQ(fused->GetDst(), result.operand) << "it writes what the reader wrote";
        EXPECT_EQ(fused->GetSrc(0), x.operand);
        ASSERT_EQ(fused->NumSrcs(), 5u);
        EXPECT_EQ(fused->GetSrc(4), z.operand);
        EXPECT_EQ(VerifyMc(p.func), "");
    }
}

TEST(SubDwordPacking, NothingOnAGenerationWithoutSubDwordForms) {
    test::McProgram p(13);
    const McValue x = p.Input();
    const McValue y = p.Input();
    const McValue low = p.b.EmitTo(McDst::Vector(), VCvtF16F32, x);
    const McValue high = p.b.EmitTo(McDst::Vector(), VCvtF16F32, y);
    p.func.MarkInst(p.b.EmitTo(McDst::Vector(), VCvtF32F16, low).Def());
    p.func.MarkInst(p.b.EmitTo(McDst::Vector(), VCvtF32F16, high).Def());
    EXPECT_FALSE(SubDwordPackingPass(p.compiler).Run());
    EXPECT_EQ(Vop(high).dstWidth, 4);
}

}  // namespace
}  // namespace yub::sc

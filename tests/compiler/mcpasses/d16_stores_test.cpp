#include <gtest/gtest.h>

#include <vector>

#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/loops/d16_stores.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// A one-component store of a widened half takes the half itself, from where the widening read it.
TEST(D16Stores, AOneComponentStoreReadsTheHalfWhereTheWideningDid) {
    test::McProgram p(16);
    const McValue address = p.Input();
    const McValue pair = p.Input(McDst::Vector(8));
    const McValue wide = p.b.EmitTo(McDst::Vector(), VCvtF32F16, pair.Dword(1));
    McInst* store = p.b.EmitInst(BufferStoreFormatX, {}, {address, 0u, wide});

    PackD16BufferStores(p.compiler).Run();
    EXPECT_TRUE(store->Is(BufferStoreFormatD16X));
    EXPECT_EQ(store->GetSrc(2), pair.operand);
    EXPECT_EQ(store->GetSrcByteOffset(2), 4u) << "the second dword, as the widening read it";
}

// A widening that does more than widen keeps the store as it is: the d16 form would store the half unchanged.
TEST(D16Stores, AWideningWithModifiersIsNotFolded) {
    enum class Extra { Negate, Abs, Clamp };
    for (const Extra extra : {Extra::Negate, Extra::Abs, Extra::Clamp}) {
        for (const uint32_t components : {1u, 2u}) {
            test::McProgram p(16);
            const McValue address = p.Input();
            const McValue half = p.Input();
            McValue wide = p.b.EmitTo(McDst::Vector(), VCvtF32F16, half);
            McInst* cvt = wide.Def();
            switch (extra) {
            case Extra::Negate: cvt->SetSrcNegated(0, true); break;
            case Extra::Abs: cvt->SetSrcAbs(0, true); break;
            case Extra::Clamp: cvt->AsVectorAlu()->clamp = true; break;
            }
            McValue data = wide;
            McOp opcode = BufferStoreFormatX;
            if (components == 2) {
                data = p.b.EmitTo(McDst::Vector(8), Merge, wide, p.b.EmitTo(McDst::Vector(), VCvtF32F16, half));
                opcode = BufferStoreFormatXy;
            }
            McInst* store = p.b.EmitInst(opcode, {}, {address, 0u, data});

            PackD16BufferStores(p.compiler).Run();
            EXPECT_TRUE(store->Is(opcode)) << static_cast<int>(extra) << " " << components;
            EXPECT_EQ(store->GetSrc(2), data.operand);
        }
    }
}

// Components go two to a permute, the later one in its source 0; an odd last one is paired with 0 and keeps only its
// low half. More than two components take a merge of the permutes. A nonzero constant or anything but a widening
// keeps the store as it is.
TEST(D16Stores, HalvesArePackedInPairsAndOnlyWideningsAndZerosQualify) {
    enum class Third { None, Zero, Nonzero, Add };
    for (const Third third : {Third::None, Third::Zero, Third::Nonzero, Third::Add}) {
        test::McProgram p(16);
        const McValue address = p.Input();
        const McValue a = p.Input();
        const McValue b = p.Input();
        const McValue wideA = p.b.EmitTo(McDst::Vector(), VCvtF32F16, a);
        const McValue wideB = p.b.EmitTo(McDst::Vector(), VCvtF32F16, b);
        McValue data;
        McOp opcode = BufferStoreFormatXy;
        switch (third) {
        case Third::None: data = p.b.EmitTo(McDst::Vector(8), Merge, wideA, wideB); break;
        case Third::Zero: data = p.b.EmitTo(McDst::Vector(12), Merge, wideA, wideB, 0u); break;
        case Third::Nonzero: data = p.b.EmitTo(McDst::Vector(12), Merge, wideA, wideB, 0x3c00u); break;
        case Third::Add: data = p.b.EmitTo(McDst::Vector(12), Merge, wideA, wideB, p.b.AddF32(a, b)); break;
        }
        if (third != Third::None) {
            opcode = TbufferStoreFormatXyz;
        }
        McInst* store = p.b.EmitInst(opcode, {}, {address, 0u, data});

        PackD16BufferStores(p.compiler).Run();
        const int c = static_cast<int>(third);
        if (third == Third::Nonzero || third == Third::Add) {
            EXPECT_TRUE(store->Is(opcode)) << c;
            EXPECT_EQ(store->GetSrc(2), data.operand) << c;
            continue;
        }
        const McInst* packed = store->SrcDef(2);
        ASSERT_TRUE(packed) << c;
        std::vector<const McInst*> perms{packed};
        if (third == Third::Zero) {
            EXPECT_TRUE(store->Is(TbufferStoreFormatD16Xyz));
            ASSERT_TRUE(packed->Is(Merge));
            EXPECT_EQ(packed->GetDst()->size, 8u);
            ASSERT_EQ(packed->NumSrcs(), 2u);
            perms = {packed->SrcDef(0), packed->SrcDef(1)};
        } else {
            EXPECT_TRUE(store->Is(BufferStoreFormatD16Xy));
        }
        EXPECT_TRUE(perms[0]->Is(VPermB32)) << c;
        EXPECT_EQ(perms[0]->GetSrc(0), b.operand) << c;
        EXPECT_EQ(perms[0]->GetSrc(1), a.operand) << c;
        EXPECT_TRUE(perms[0]->Src(2).IsImmediate(0x05040100)) << c;
        if (third == Third::Zero) {
            EXPECT_TRUE(perms[1]->Src(0).IsImmediate(0) && perms[1]->Src(1).IsImmediate(0));
            EXPECT_TRUE(perms[1]->Src(2).IsImmediate(0x0C0C0100));
        }
        EXPECT_EQ(VerifyMc(p.func), "") << c;
    }
}

}  // namespace
}  // namespace yub::sc

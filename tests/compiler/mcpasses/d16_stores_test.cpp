#include <gtest/gtest.h>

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

}  // namespace
}  // namespace yub::sc

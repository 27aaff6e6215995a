// The patterns whose roots read the data share or store to an image, and the conversion round trip whose rewrite
// changes another instruction's mode, on the instructions alone.

#include <gtest/gtest.h>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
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

// A value of at most 16 bits.
McValue Narrow(test::McProgram& p) {
    return p.b.EmitTo(McDst::Vector(4), DsReadU16, p.Input());
}

McDsInst& Read(test::McProgram& p, McOp opcode, const McValue& address, uint32_t offset0, uint32_t offset1, bool gds) {
    const uint32_t size = OpInfo(opcode).dstSize;
    McDsInst& read = *p.b.EmitTo(McDst::Vector(size), opcode, address).Def()->As<McDsInst>();
    read.offset0 = offset0;
    read.offset1 = offset1;
    read.gds = gds;
    p.func.MarkInst(&read);
    return read;
}

// The instruction of the body that reads the data share last: the one the pattern made, if it fired.
McDsInst* LastRead(test::McProgram& p) {
    McDsInst* last = nullptr;
    for (McInst* inst : p.body->Insts()) {
        if (inst->IsDs() && !inst->Is(DsReadU16)) {
            last = inst->As<McDsInst>();
        }
    }
    return last;
}

TEST(MemoryPatterns, AnAddressMultiplyAddOfNarrowFactorsBecomesOneMultiplyAddAndTheReadKeepsItsOffsets) {
    struct Case {
        uint32_t pattern;
        McOp multiply;
        McOp read;
        McOp mad;
    };
    for (const Case& c : {Case{525, VMulLoU32, DsReadU8, VMadU32U24}, Case{526, VMulLoU32, DsRead2B64, VMadU32U24},
                          Case{523, VMulLoI32, DsReadB32, VMadI32I24}, Case{524, VMulLoI32, DsRead2B32, VMadI32I24}}) {
        test::McProgram p;
        const McValue a = Narrow(p);
        const McValue product = p.b.Emit(c.multiply, a, 0x7FFFFF);
        const McValue sum = p.b.Emit(VAddU32, 100, product);
        Read(p, c.read, sum, 12, 5, true);
        EXPECT_EQ(RunPattern(p, c.pattern), 1u) << c.pattern << "\n" << PrintMc(p.func);
        McInst* mad = p.body->FirstInst()->Next();
        ASSERT_TRUE(mad->Is(c.mad)) << PrintMc(p.func);
        EXPECT_EQ(mad->GetSrc(0), a.operand);
        EXPECT_EQ(mad->SrcImm(1), 0x7FFFFFu);
        EXPECT_EQ(mad->SrcImm(2), 100u);
        EXPECT_EQ(mad->GetDst(0), sum.operand) << "the multiply-add writes the sum";
        McDsInst* read = LastRead(p);
        ASSERT_TRUE(read && read->Is(c.read) && read->GetSrc(0) == sum.operand) << PrintMc(p.func);
        EXPECT_EQ(read->offset0, 12u);
        EXPECT_EQ(read->offset1, read->IsLdsPairOp() ? 5u : 0u);
        EXPECT_TRUE(read->gds);
        EXPECT_EQ(read->Next(), nullptr) << "the multiply, the add and the old read are gone";
    }
}

TEST(MemoryPatterns, AnAddressMultiplyAddStaysWhereAFactorIsWideOrTheSumIsReadOtherwise) {
    enum class Spoil { WideFactor, WideImmediate, DataUse, OtherUse };
    for (const uint32_t pattern : {523u, 525u}) {
        for (const Spoil spoil : {Spoil::WideFactor, Spoil::WideImmediate, Spoil::DataUse, Spoil::OtherUse}) {
            test::McProgram p;
            const McOp multiply = pattern == 523 ? VMulLoI32 : VMulLoU32;
            const McValue a = spoil == Spoil::WideFactor ? p.b.Emit(VMulLoU32, p.Input(), p.Input()) : Narrow(p);
            // Just past what 24 bits hold, signed or not.
            const uint32_t factor = spoil == Spoil::WideImmediate ? (pattern == 523 ? 0x800000u : 0x1000000u) : 3u;
            const McValue sum = p.b.Emit(VAddU32, 100, p.b.Emit(multiply, a, factor));
            Read(p, DsReadB32, sum, 0, 0, false);
            if (spoil == Spoil::DataUse) {
                p.func.MarkInst(p.b.EmitInst(DsWriteB32, {}, {p.Input(), sum}));
            } else if (spoil == Spoil::OtherUse) {
                p.func.MarkInst(p.b.Emit(VMovB32, sum).Def());
            }
            EXPECT_EQ(RunPattern(p, pattern), 0u) << pattern << " " << int(spoil) << "\n" << PrintMc(p.func);
        }
    }
}

TEST(MemoryPatterns, AnAddressAddOfANarrowAddendBecomesAMultiplyAddByOne) {
    for (const auto& [addend, fires] : {std::pair{0xFFFFFFu, true}, {0x1000000u, false}}) {
        for (const McOp opcode : {DsReadI16, DsRead2B32}) {
            test::McProgram p;
            const McValue b = p.Input();
            const McValue sum = p.b.Emit(VAddU32, b, addend);
            Read(p, opcode, sum, 7, 9, false);
            const uint32_t pattern = opcode == DsReadI16 ? 527 : 528;
            ASSERT_EQ(RunPattern(p, pattern), fires ? 1u : 0u) << PrintMc(p.func);
            if (fires) {
                McInst* mad = p.body->FirstInst();
                ASSERT_TRUE(mad->Is(VMadU32U24)) << PrintMc(p.func);
                EXPECT_EQ(mad->SrcImm(0), addend) << "the addend that fits is the multiplicand";
                EXPECT_EQ(mad->SrcImm(1), 1u);
                EXPECT_EQ(mad->GetSrc(2), b.operand);
                EXPECT_EQ(LastRead(p)->offset0, 7u);
                EXPECT_EQ(LastRead(p)->offset1, opcode == DsRead2B32 ? 9u : 0u);
            }
        }
    }
}

TEST(MemoryPatterns, AStoreOfFourWidenedHalvesStoresThemPacked) {
    for (const uint32_t generation : {15u, 16u}) {
        test::McProgram p(generation);
        std::vector<McValue> halves, widened;
        for (int i = 0; i < 4; ++i) {
            halves.push_back(p.Input());
            widened.push_back(p.b.Emit(VCvtF32F16, halves.back()));
        }
        const McValue data = p.b.Merge({widened[0], widened[1], widened[2], widened[3]});
        McInst* store = p.b.EmitInst(ImageStore, {}, {p.Input(), 0, data, p.Input(McDst::Scalar(32))});
        McImageInst& image = *store->As<McImageInst>();
        image.dim = IlDimension::Texture2D;
        image.channelMask = 0xF;
        image.glc = true;
        p.func.MarkInst(store);
        const bool packs = p.isa.PacksD16Data();
        ASSERT_EQ(RunPattern(p, 540), packs ? 1u : 0u) << PrintMc(p.func);
        McInst* last = p.body->LastInst();
        ASSERT_TRUE(last->Is(ImageStore));
        const McImageInst& made = *last->As<McImageInst>();
        EXPECT_EQ(made.d16, packs);
        if (!packs) {
            continue;
        }
        EXPECT_TRUE(p.func.IsMarked(last));
        EXPECT_NE(last, store);
        EXPECT_EQ(made.dim, IlDimension::Texture2D);
        EXPECT_EQ(made.channelMask, 0xF);
        EXPECT_TRUE(made.glc);
        const McInst* merge = made.SrcDef(2);
        ASSERT_TRUE(merge && merge->Is(Merge) && merge->NumSrcs() == 2) << PrintMc(p.func);
        EXPECT_EQ(merge->GetDst(0)->size, 8u);
        for (uint32_t i = 0; i < 2; ++i) {
            const McInst* perm = merge->SrcDef(i);
            ASSERT_TRUE(perm && perm->Is(VPermB32));
            EXPECT_EQ(perm->GetSrc(0), halves[2 * i].operand);
            EXPECT_EQ(perm->GetSrc(1), halves[2 * i + 1].operand);
            EXPECT_EQ(perm->SrcImm(2), 0x01000504u);
        }
        for (const McInst* inst : p.body->Insts()) {
            EXPECT_FALSE(inst->Is(VCvtF32F16)) << "the conversions are gone";
        }
    }
}

TEST(MemoryPatterns, AHalfRoundTripFlushesTheValueItsDefinerMakesOnlyWhenRewritten) {
    // Generation 15 keeps a denormal mode for halves: a round trip that may flush an input needs the value's
    // instruction to flush what it makes.
    for (const auto& [defMode, fires] : {std::pair{DenormMode::Any, true}, {DenormMode::AllowOutput, false}}) {
        test::McProgram p(15);
        const McValue half = p.b.Emit(VCvtF16F32, p.Input());
        McVopInst& def = *half.Def()->AsVectorAlu();
        def.denormMode = defMode;
        const McValue wide = p.b.Emit(VCvtF32F16, half);
        wide.Def()->AsVectorAlu()->denormMode = DenormMode::FlushInput;
        const McValue back = p.b.Emit(VCvtF16F32, wide);
        p.func.MarkInst(back.Def());
        ASSERT_EQ(RunPattern(p, 536), fires ? 1u : 0u) << PrintMc(p.func);
        EXPECT_EQ(def.denormMode, fires ? DenormMode::FlushOutput : defMode);
        if (fires) {
            McInst* mask = def.Next();
            ASSERT_TRUE(mask->Is(VAndB32)) << PrintMc(p.func);
            EXPECT_EQ(mask->GetSrc(0), half.operand);
            EXPECT_EQ(mask->SrcImm(1), 0xFFFFu);
        }
    }
}

TEST(MemoryPatterns, AFloatTripThroughHalfPrecisionGoesOnlyWithItsOption) {
    for (const bool allowed : {false, true}) {
        test::McProgram p;
        if (allowed) {
            p.compiler.SetEnabledFlag(Option::RemoveHalfRoundTrips);
        } else {
            p.compiler.ClearEnabledFlag(Option::RemoveHalfRoundTrips);
        }
        const McValue a = p.Input();
        const McValue back = p.b.Emit(VCvtF32F16, p.b.Emit(VCvtPkrtzF16F32, a, 0));
        p.func.MarkInst(back.Def());
        ASSERT_EQ(RunPattern(p, 538), allowed ? 1u : 0u) << PrintMc(p.func);
        if (allowed) {
            EXPECT_TRUE(p.body->FirstInst()->Is(VMovB32));
            EXPECT_EQ(p.body->FirstInst()->GetSrc(0), a.operand);
        }
    }
}

}  // namespace
}  // namespace yub::sc

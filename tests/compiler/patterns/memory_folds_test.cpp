// The offset folds at the ends of their fields, and when a data-share offset may take a constant added to the address
// register on the generations whose offsets are not applied whatever the register holds: the cases that the
// per-pattern test, with one access and edge values, does not name.

#include <gtest/gtest.h>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kReadAddFold = 154;
constexpr uint32_t kWritePairAddFold = 158;

uint32_t RunPattern(test::McProgram& p, uint32_t number) {
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    return fired[number];
}

// The data share's size limit, which the accesses read from m0.
McValue Window(test::McProgram& p) {
    return p.b.EmitTo(McDst::Fixed(McOperandKind::M0, 0, 4), SMovB32, ~0u);
}

// A read at a + 4, and what else the program does with a.
struct Case {
    const char* what;
    uint32_t generation;
    bool masked;          // a is v_and_b32(x, 0xffff), known below 2^31.
    int32_t otherOffset;  // Another read at a with this offset; -1 for none.
    bool flag;            // The option that allows the fold everywhere.
    bool folds;
};

TEST(LdsFold, AnAddedConstantMovesIntoTheOffsetWhereThatIsSafe) {
    const Case cases[] = {
        {"nothing known", 13, false, -1, false, false},
        {"known below 2^31", 13, true, -1, false, true},
        {"another read relies on an offset", 13, false, 8, false, true},
        {"another read at offset 0", 13, false, 0, false, false},
        {"under the option", 13, false, -1, true, true},
        {"offsets always apply", 15, false, -1, false, true},
        {"single offsets apply on 14", 14, false, -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::McProgram p(c.generation);
        if (c.flag) {
            p.compiler.SetEnabledFlag(Option::FoldDsOffsets);
        }
        McValue a = p.Input();
        if (c.masked) {
            a = p.b.Emit(VAndB32, a, 0xFFFFu);
        }
        if (c.otherOffset >= 0) {
            p.b.EmitAs<McDsInst>(DsReadB32, {McDst::Vector()}, {a, Window(p)})->offset0 =
                static_cast<uint32_t>(c.otherOffset);
        }
        auto* read = p.b.EmitAs<McDsInst>(DsReadB32, {McDst::Vector()}, {p.b.AddU32(a, 4u), Window(p)});
        read->offset0 = 12;
        EXPECT_EQ(RunPattern(p, kReadAddFold), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (c.folds) {
            ASSERT_TRUE(p.body->LastInst() && p.body->LastInst()->IsDs());
            const McDsInst* folded = p.body->LastInst()->As<McDsInst>();
            EXPECT_EQ(folded->offset0, 16u);
            EXPECT_EQ(folded->GetSrc(0), a.operand);
        }
    }
}

// The stride-64 pairs apply their offsets only under conditions on generation 14, the other pairs always.
TEST(LdsFold, PairsOfStride64OnGeneration14) {
    for (const auto& [opcode, folds] : {std::pair{DsWrite2st64B32, false}, {DsWrite2B32, true}}) {
        test::McProgram p(14);
        const McValue a = p.Input();
        McInst* write = p.b.EmitInst(opcode, {}, {p.b.AddU32(a, 256u), p.Input(), p.Input(), Window(p)});
        p.func.MarkInst(write);
        EXPECT_EQ(RunPattern(p, kWritePairAddFold), folds ? 1u : 0u) << OpInfo(opcode).mnemonic;
    }
}

// A buffer load at v_add_u32(a, k) (173), v_add_co_u64(a, k) (174) or the constant address k (175).
struct BufferCase {
    uint32_t pattern;
    uint32_t offset;
    uint64_t k;
    bool folds;
    uint32_t folded;
};

TEST(OffsetFolds, BufferOffsetsAtTheEndsOfTheirField) {
    const BufferCase cases[] = {
        {173, 4090, 5, true, 4095},
        {173, 4090, 6, false, 0},
        {173, 16, 0xFFFFFFF0, true, 0},
        {173, 16, 0xFFFFFFEF, false, 0},
        {174, 32, 0xFFFFFFFFFFFFFFF0, true, 16},
        {174, 15, 0xFFFFFFFFFFFFFFF0, false, 0},
        {174, 0, 0x100000004, false, 0},
        {175, 10, 20, true, 30},
        {175, 10, 4086, false, 0},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << ", offset " << c.offset << ", constant 0x"
                                        << std::hex << c.k);
        test::McProgram p(14);
        const McValue resource = p.Input(McDst::Scalar(16));
        McValue address;
        if (c.pattern == 173) {
            address = p.b.AddU32(p.Input(), static_cast<uint32_t>(c.k));
        } else if (c.pattern == 174) {
            address = p.b.Emit(VAddCoU64, p.Input(McDst::Vector(8)), McValue::Imm64(c.k));
        } else {
            address = McValue(static_cast<uint32_t>(c.k));
        }
        auto* load = p.b.EmitAs<McBufferInst>(BufferLoadDword, {McDst::Vector()}, {address, 0u, resource, 0u});
        load->offset = c.offset;
        load->glc = true;
        if (c.pattern == 174) {
            load->offsetEnable = false;
            load->addr64 = true;
        }
        p.b.EmitTo(McDst::Vector(), VMovB32, McValue(load->GetDst()));
        EXPECT_EQ(RunPattern(p, c.pattern), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (c.folds) {
            const McBufferInst* folded = p.body->FirstInst()->TryAs<McBufferInst>();
            ASSERT_TRUE(folded) << PrintMc(p.func);
            EXPECT_EQ(folded->offset, c.folded);
            EXPECT_TRUE(folded->glc);
            EXPECT_EQ(folded->offsetEnable, c.pattern == 173);
        }
    }
}

// A pair write at v_add_u32(a, k) (158).
TEST(OffsetFolds, PairOffsetsInUnitsOfTheirElements) {
    struct PairCase {
        McOp opcode;
        uint32_t offset0, offset1;
        uint32_t k;
        bool folds;
        uint32_t folded0, folded1;
    };
    const PairCase cases[] = {
        {DsWrite2B32, 1, 3, 8, true, 3, 5},           {DsWrite2B32, 1, 3, 6, false, 0, 0},
        {DsWrite2B64, 250, 0, 48, false, 0, 0},       {DsWrite2st64B32, 0, 1, 256, true, 1, 2},
        {DsWrite2st64B32, 0, 1, 128, false, 0, 0},    {DsWrite2B32, 2, 4, 0xFFFFFFF8, true, 0, 2},
        {DsWrite2B32, 2, 4, 0xFFFFFFF4, false, 0, 0}, {DsWrite2B32, 250, 255, 0, true, 250, 255},
        {DsWrite2B32, 250, 255, 4, false, 0, 0},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(testing::Message() << OpInfo(c.opcode).mnemonic << " " << c.offset0 << " " << c.offset1
                                        << ", constant 0x" << std::hex << c.k);
        test::McProgram p(15);
        auto* write = p.b.EmitAs<McDsInst>(c.opcode, {}, {p.b.AddU32(p.Input(), c.k), p.Input(), p.Input(), Window(p)});
        write->offset0 = c.offset0;
        write->offset1 = c.offset1;
        p.func.MarkInst(write);
        EXPECT_EQ(RunPattern(p, kWritePairAddFold), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (c.folds) {
            const McDsInst* folded = p.body->LastInst()->As<McDsInst>();
            EXPECT_EQ(folded->offset0, c.folded0);
            EXPECT_EQ(folded->offset1, c.folded1);
        }
    }
}

// An exchange pair at v_add_u32(a, k) (162) or at a constant (163): its offsets count elements as those of the write
// pairs do, so the constant moves in as whole elements only, and an exchange pair that has offsets already does not
// match.
TEST(OffsetFolds, ExchangePairOffsetsInUnitsOfTheirElements) {
    struct ExchangeCase {
        uint32_t pattern;
        McOp opcode;
        uint32_t offset0;
        uint32_t k;
        bool folds;
        uint32_t folded;
    };
    const ExchangeCase cases[] = {
        {162, DsWrxchg2RtnB32, 0, 8, true, 2},       {162, DsWrxchg2RtnB32, 0, 6, false, 0},
        {162, DsWrxchg2RtnB64, 0, 2040, true, 255},  {162, DsWrxchg2RtnB64, 0, 2048, false, 0},
        {162, DsWrxchg2st64RtnB32, 0, 256, true, 1}, {162, DsWrxchg2st64RtnB32, 0, 128, false, 0},
        {162, DsWrxchg2RtnB32, 1, 8, false, 0},      {163, DsWrxchg2RtnB32, 0, 12, true, 3},
        {163, DsWrxchg2RtnB32, 0, 0, false, 0},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << OpInfo(c.opcode).mnemonic << " offset " << c.offset0
                                        << ", constant " << c.k);
        test::McProgram p(15);
        const uint32_t width = OpInfo(c.opcode).SrcWidth(1);
        const McValue address = c.pattern == 162 ? p.b.AddU32(p.Input(), c.k) : McValue(c.k);
        const McValue data0 = p.b.EmitTo(McDst::Vector(width), VMovB32, 1u);
        const McValue data1 = p.b.EmitTo(McDst::Vector(width), VMovB32, 2u);
        auto* exchange = p.b.EmitAs<McDsInst>(c.opcode, {McDst::Vector()}, {address, data0, data1, Window(p)});
        exchange->offset0 = c.offset0;
        p.func.MarkInst(exchange);
        EXPECT_EQ(RunPattern(p, c.pattern), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (c.folds) {
            const McDsInst* folded = p.body->LastInst()->As<McDsInst>();
            EXPECT_EQ(folded->offset0, c.folded);
            EXPECT_EQ(folded->offset1, c.folded);
        }
    }
}

// The sum of offset and constant is taken modulo 2^32, so a negative constant folds where the offset makes up for it;
// on generation 13 the register's part is checked by itself, and a wrapping sum folds only under the option.
TEST(OffsetFolds, DataShareOffsetsBelow65536) {
    struct DsCase {
        uint32_t generation;
        bool flag;
        uint32_t offset, k;
        bool folds;
        uint32_t folded;
    };
    const DsCase cases[] = {
        {15, false, 65500, 35, true, 65535},   {15, false, 65500, 36, false, 0},
        {15, false, 16, 0xFFFFFFF0, true, 0},  {15, false, 16, 0xFFFFFFEF, false, 0},
        {13, false, 16, 0xFFFFFFF0, false, 0}, {13, true, 16, 0xFFFFFFF0, true, 0},
        {13, false, 16, 4, true, 20},
    };
    for (const DsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "generation " << c.generation << ", offset " << c.offset << ", constant 0x"
                                        << std::hex << c.k);
        test::McProgram p(c.generation);
        if (c.flag) {
            p.compiler.SetEnabledFlag(Option::FoldDsOffsets);
        }
        // Known below 2^31, so that the register part is in range where the sum does not wrap.
        const McValue a = p.b.Emit(VAndB32, p.Input(), 0xFFFFu);
        auto* read = p.b.EmitAs<McDsInst>(DsReadB32, {McDst::Vector()}, {p.b.AddU32(a, c.k), Window(p)});
        read->offset0 = c.offset;
        EXPECT_EQ(RunPattern(p, kReadAddFold), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (c.folds) {
            EXPECT_EQ(p.body->LastInst()->As<McDsInst>()->offset0, c.folded);
        }
    }
    // The same for a constant address and for a pair.
    for (const uint32_t generation : {13u, 15u}) {
        SCOPED_TRACE(testing::Message() << "generation " << generation);
        test::McProgram p(generation);
        auto* read = p.b.EmitAs<McDsInst>(DsReadB32, {McDst::Vector()}, {McValue(0xFFFFFFF0u), Window(p)});
        read->offset0 = 32;
        EXPECT_EQ(RunPattern(p, 155), generation == 15 ? 1u : 0u) << PrintMc(p.func);
        test::McProgram q(generation);
        const McValue a = q.b.Emit(VAndB32, q.Input(), 0xFFFFu);
        auto* write =
            q.b.EmitAs<McDsInst>(DsWrite2B32, {}, {q.b.AddU32(a, 0xFFFFFFF8u), q.Input(), q.Input(), Window(q)});
        write->offset0 = 2;
        write->offset1 = 4;
        q.func.MarkInst(write);
        EXPECT_EQ(RunPattern(q, kWritePairAddFold), generation == 15 ? 1u : 0u) << PrintMc(q.func);
    }
}

// The atomics whose offsets are no byte offset of one address, and the pairs, keep their offsets; a generic atomic
// folds and keeps its operation, and so does a permute.
TEST(OffsetFolds, AtomicsThatKeepTheirOffsets) {
    for (const McOp opcode :
         {DsAppend, DsConsume, DsOrderedCount, DsSwizzleB32, DsWrxchg2RtnB32, DsAtomicU32, DsBpermuteB32}) {
        SCOPED_TRACE(OpInfo(opcode).mnemonic);
        test::McProgram p(15);
        auto* atomic =
            p.b.EmitAs<McDsInst>(opcode, {McDst::Vector()}, {p.b.AddU32(p.Input(), 8u), p.Input(), Window(p)});
        atomic->atomicOp = opcode == DsAtomicU32 ? McAtomicOp::Max : McAtomicOp::None;
        p.func.MarkInst(atomic);
        // A permute adds its offset to the address before it picks the lane.
        const bool folds = opcode == DsAtomicU32 || opcode == DsBpermuteB32;
        EXPECT_EQ(RunPattern(p, 160), folds ? 1u : 0u) << PrintMc(p.func);
        if (folds) {
            const McDsInst* folded = p.body->LastInst()->As<McDsInst>();
            EXPECT_EQ(folded->offset0, 8u);
            EXPECT_EQ(folded->atomicOp, atomic->atomicOp);
        }
    }
}

// A data-share address that is the low dword of a 64-bit shift of a pair of dwords is the low dword shifted alone,
// where the shift amount, by its low six bits, is below 32, each half is read whole and nothing reads the high dword
// of the shift.
TEST(OffsetFolds, ADataShareAddressFromTheLowDwordOfAWideShift) {
    struct ShiftCase {
        uint32_t amount;
        uint32_t halfSize;  // The bytes of each half that the merge reads.
        bool highRead;
        bool folds;
    };
    const ShiftCase cases[] = {
        {4, 4, false, true},  {31, 4, false, true}, {32, 4, false, false},
        {67, 4, false, true}, {4, 2, false, false}, {4, 4, true, false},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.amount << ", halves of " << c.halfSize
                                        << (c.highRead ? ", high dword read" : ""));
        test::McProgram p(15);
        const McValue low = p.Input();
        const McValue pair =
            p.b.EmitTo(McDst::Vector(8), Merge, low.Slice(0, c.halfSize), p.Input().Slice(0, c.halfSize));
        const McValue shift = p.b.EmitTo(McDst::Vector(8), VLshlB64, pair, c.amount);
        auto* read = p.b.EmitAs<McDsInst>(DsReadB32, {McDst::Vector()}, {shift.Lo(), Window(p)});
        read->offset0 = 12;
        read->gds = true;
        if (c.highRead) {
            p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {shift.Hi()}));
        }
        McInst* reader = p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(read->GetDst())});
        p.func.MarkInst(reader);
        ASSERT_EQ(RunPattern(p, 164), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (!c.folds) {
            continue;
        }
        const McInst* made = reader->SrcDef(0);
        ASSERT_TRUE(made && made->Is(DsReadB32)) << PrintMc(p.func);
        EXPECT_EQ(made->As<McDsInst>()->offset0, 12u);
        EXPECT_TRUE(made->As<McDsInst>()->gds);
        const McInst* narrow = made->SrcDef(0);
        ASSERT_TRUE(narrow && narrow->Is(VLshlB32)) << PrintMc(p.func);
        EXPECT_EQ(narrow->GetSrc(0), low.operand);
        EXPECT_EQ(narrow->SrcImm(1), c.amount);
    }
}

// A typed load takes an added constant into its offset within 0..4095 and keeps its formats, cache flags and tfe,
// which the match leaves free.
TEST(OffsetFolds, TypedLoadOffsetsKeepTheirFormats) {
    const struct {
        uint32_t offset, k;
        bool folds;
    } cases[] = {{100, 0xFFFFFF9C, true}, {100, 0xFFFFFF9B, false}, {4000, 95, true}, {4000, 96, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", constant 0x" << std::hex << c.k);
        test::McProgram p(15);
        auto* load = p.b.EmitAs<McTbufferLoadInst>(TbufferLoadFormatX, {McDst::Vector()},
                                                   {p.b.AddU32(p.Input(), c.k), 0u, p.Input(McDst::Scalar(16))});
        load->offset = c.offset;
        load->format = HwDataFormat::X8;
        load->numFormat = IlNumberFormat::Float;
        load->glc = load->tfe = true;
        McInst* reader = p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(load->GetDst())});
        p.func.MarkInst(reader);
        ASSERT_EQ(RunPattern(p, 185), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (!c.folds) {
            continue;
        }
        const auto* made = reader->SrcDef(0)->As<McTbufferInst>();
        EXPECT_EQ(made->offset, c.offset + c.k);
        EXPECT_EQ(made->format, HwDataFormat::X8);
        EXPECT_EQ(made->numFormat, IlNumberFormat::Float);
        EXPECT_TRUE(made->glc && made->tfe && made->offsetEnable);
    }
}

// A typed store takes the constant of each of its four address forms into its offset within 0..4095 and keeps
// its formats and cache flags; a store with tfe set never folds, as the match leaves tfe free only on loads.
TEST(OffsetFolds, TypedStoreOffsetsInEachAddressForm) {
    enum class Form { Add32, Add64, Constant, IndexAndOffset };
    const struct {
        uint32_t pattern;
        Form form;
        uint32_t offset;
        uint64_t k;
        bool tfe;
        bool folds;
        uint32_t folded;
    } cases[] = {
        {181, Form::Add32, 4000, 95, false, true, 4095},     {181, Form::Add32, 4000, 96, false, false, 0},
        {181, Form::Add32, 16, 4, true, false, 0},           {182, Form::Add64, 1, ~0ull, false, true, 0},
        {182, Form::Add64, 0, 0x100000005, false, false, 0}, {183, Form::Constant, 10, 20, false, true, 30},
        {183, Form::Constant, 10, 4086, false, false, 0},    {184, Form::IndexAndOffset, 16, 8, false, true, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << ", offset " << c.offset << ", constant 0x"
                                        << std::hex << c.k);
        test::McProgram p(15);
        const McValue a = p.Input(c.form == Form::Add64 ? McDst::Vector(8) : McDst::Vector());
        McValue address;
        switch (c.form) {
        case Form::Add32: address = p.b.AddU32(a, static_cast<uint32_t>(c.k)); break;
        case Form::Add64: address = p.b.Emit(VAddCoU64, a, McValue::Imm64(c.k)); break;
        case Form::Constant: address = McValue(static_cast<uint32_t>(c.k)); break;
        case Form::IndexAndOffset:
            address =
                McValue(p.b.EmitInst(Merge, {McDst::Vector(8)}, {a, McValue(static_cast<uint32_t>(c.k))})->GetDst());
            break;
        }
        auto* store = p.b.EmitAs<McTbufferStoreInst>(
            TbufferStoreFormatX, {McDst::Fixed(McOperandKind::UavToken)},
            {address, 0u, p.Input(), p.Input(McDst::Scalar(16)), p.Input(McDst::Fixed(McOperandKind::UavToken))});
        store->offset = c.offset;
        store->offsetEnable = c.form != Form::Add64;
        store->addr64 = c.form == Form::Add64;
        store->indexEnable = c.form == Form::IndexAndOffset;
        store->glc = store->slc = true;
        store->tfe = c.tfe;
        store->format = HwDataFormat::X8;
        store->numFormat = IlNumberFormat::Float;
        p.func.MarkInst(store);
        ASSERT_EQ(RunPattern(p, c.pattern), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (!c.folds) {
            continue;
        }
        const auto& made = *p.body->LastInst()->As<McTbufferInst>();
        EXPECT_TRUE(made.Is(TbufferStoreFormatX));
        EXPECT_EQ(made.offset, c.folded);
        EXPECT_EQ(made.offsetEnable, c.form == Form::Add32);
        EXPECT_EQ(made.addr64, c.form == Form::Add64);
        EXPECT_EQ(made.indexEnable, c.form == Form::IndexAndOffset);
        if (c.form == Form::Constant) {
            EXPECT_TRUE(made.SrcIsImm(0) && made.SrcImm(0) == 0) << PrintMc(p.func);
        } else {
            EXPECT_EQ(made.GetSrc(0), a.operand) << PrintMc(p.func);
        }
        EXPECT_TRUE(made.glc && made.slc && !made.tfe);
        EXPECT_EQ(made.format, HwDataFormat::X8);
        EXPECT_EQ(made.numFormat, IlNumberFormat::Float);
    }
}

// The scalar load's base moves its constant into the offset only where the sum has no high half and the constant
// keeps the two bits that the offset loses clear.
TEST(OffsetFolds, ScalarLoadOffsets) {
    struct ScalarCase {
        uint64_t k1;
        uint32_t k2;
        bool folds;
        uint32_t offset;
    };
    const ScalarCase cases[] = {
        {0xFFFFFFF0, 0xF, true, 0xFFFFFFFF}, {0xFFFFFFFF, 1, false, 0}, {0xFFFFFFFFFFFFFFF0, 0x20, true, 0x10},
        {0x100000000, 0, false, 0},          {2, 4, false, 0},          {4, 2, true, 6},
    };
    for (const ScalarCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.k1 << " " << c.k2);
        test::McProgram p(15);
        const McValue base = p.b.Emit(SAddU64, p.Input(McDst::Scalar(8)), McValue::Imm64(c.k1));
        McInst* load = p.b.EmitInst(SLoadDwordx, {McDst::Scalar(4)}, {base, c.k2, 0u});
        p.b.EmitTo(McDst::Vector(), VMovB32, McValue(load->GetDst()));
        EXPECT_EQ(RunPattern(p, 189), c.folds ? 1u : 0u) << PrintMc(p.func);
        if (c.folds) {
            const McInst* folded = p.body->FirstInst();
            ASSERT_TRUE(folded->Is(SLoadDwordx)) << PrintMc(p.func);
            EXPECT_EQ(folded->SrcImm(1), c.offset);
        }
    }
}

}  // namespace
}  // namespace yub::sc

// What the matcher and the rewrite do for the multiply, reassociation and memory-offset rows: the gains of those rows,
// which scalar twins an inner node accepts, what the new instructions inherit, and which instructions a rewrite hands
// back for another look. Then the logic, add and saturation rows where it matters which operands the matcher takes for
// one, and when: a name that a row repeats is the same register read the same way; an exact constant is a 64-bit
// value; a list of alternatives keeps the width the root fixed; a scalar operand keeps its inline constant; a later
// phase waits. The per-pattern programs, whose inputs are all distinct vector registers, build none of these.

#include <gtest/gtest.h>

#include <functional>

#include "compiler/core/compiler.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "compiler/patterns/match.h"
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

const PeepholePattern& Pattern(const PeepholeLibrary& library, uint32_t number) {
    for (const PeepholePattern* pattern : library.Patterns()) {
        if (pattern->number == number) {
            return *pattern;
        }
    }
    ADD_FAILURE() << "no pattern " << number;
    return *library.Patterns().front();
}

// The gains of 131-188: fixed where the row says so, else the cost of what goes less the cost of what comes.
TEST(MatchingRules, GainsOfTheSelectReassociationAndOffsetRows) {
    test::McProgram p;
    const PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    const std::pair<uint32_t, int32_t> gains[] = {
        {131, 2}, {132, 2}, {133, 2}, {134, 1}, {135, 1}, {136, 1}, {137, 1}, {138, 1}, {139, 1}, {140, 4},
        {141, 4}, {142, 2}, {143, 0}, {144, 0}, {145, 0}, {146, 0}, {147, 3}, {148, 0}, {149, 0}, {150, 0},
        {151, 0}, {152, 0}, {153, 0}, {154, 1}, {155, 1}, {156, 1}, {157, 1}, {158, 1}, {159, 1}, {160, 1},
        {161, 1}, {162, 1}, {163, 1}, {164, 2}, {165, 2}, {166, 1}, {167, 2}, {168, 0}, {169, 1}, {170, 2},
        {171, 2}, {172, 1}, {173, 1}, {174, 2}, {175, 0}, {176, 1}, {177, 1}, {178, 2}, {179, 0}, {180, 1},
        {181, 1}, {182, 2}, {183, 0}, {184, 1}, {185, 1}, {186, 2}, {187, 0}, {188, 1},
    };
    for (const auto& [number, gain] : gains) {
        EXPECT_EQ(Pattern(library, number).gain, gain) << "pattern " << number;
    }
    // The narrow stores save the mask or the extract.
    for (const uint32_t number : {190u, 192u, 194u}) {
        EXPECT_EQ(Pattern(library, number).gain, static_cast<int32_t>(OpInfo(VAndB32).cost)) << "pattern " << number;
    }
    for (const uint32_t number : {191u, 193u, 195u}) {
        EXPECT_EQ(Pattern(library, number).gain, static_cast<int32_t>(OpInfo(VBfeI32).cost)) << "pattern " << number;
    }
}

// An inner node stands for its scalar twin only as a whole-dword operation: the 32-bit add of 143 takes s_add_u32,
// the 64-bit add of 145 does not take s_add_u64.
TEST(MatchingRules, OnlyFourByteNodesTakeTheirScalarTwins) {
    struct Case {
        uint32_t pattern;
        McOp add;
        McOp root;
        uint32_t bytes;
        bool fires;
    };
    const Case cases[] = {
        {143, VAddU32, VAndB32, 4, true},
        {143, SAddU32, VAndB32, 4, true},
        {145, VAddCoU64, VLshlB64, 8, true},
        {145, SAddU64, VLshlB64, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(OpInfo(c.add).mnemonic);
        test::McProgram p;
        const bool scalar = c.add == SAddU32 || c.add == SAddU64;
        const McDst dst = scalar ? McDst::Scalar(c.bytes) : McDst::Vector(c.bytes);
        const McValue k1 = c.bytes == 8 ? McValue::Imm64(16) : McValue(16u);
        const McValue sum = p.b.EmitTo(dst, c.add, p.Input(dst), k1);
        const McValue k2 = McValue(c.pattern == 143 ? 0xFFFFFFF0u : 2u);
        McInst* root = p.b.EmitInst(c.root, {McDst::Vector(c.bytes)}, {sum, k2});
        p.func.MarkInst(root);
        EXPECT_EQ(RunPattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
    }
}

// A candidate with a source that the row does not name does not match: the zero extension of 149 is a merge of two
// dwords, and a merge of four with the same first two would lose its others.
TEST(MatchingRules, ACandidateHasNoSourcesBeyondTheRows) {
    for (const uint32_t dwords : {2u, 4u}) {
        SCOPED_TRACE(testing::Message() << dwords << " dwords");
        test::McProgram p;
        const McValue sum = p.b.AddU32(p.b.Emit(VAndB32, p.Input(), 0xFFFFu), 5u);
        std::vector<McValue> parts = {sum, McValue(0u)};
        for (uint32_t i = 2; i < dwords; ++i) {
            parts.push_back(p.Input());
        }
        McInst* merge = p.b.EmitInst(Merge, {McDst::Vector(4 * dwords)}, parts);
        p.func.MarkInst(merge);
        EXPECT_EQ(RunPattern(p, 149), dwords == 2 ? 1u : 0u) << PrintMc(p.func);
    }
}

// The new instructions go where the old ones were and keep the mark of work that an invariant output depends on.
TEST(MatchingRules, NewInstructionsKeepTheInvariantMark) {
    test::McProgram p;
    const McValue sum = p.b.AddU32(p.Input(), 16u);
    McInst* mask = p.b.EmitInst(VAndB32, {McDst::Vector()}, {sum, 0xFFFFFFF0u});
    mask->flags.Set(McFlag::Required);
    p.func.MarkInst(mask);
    ASSERT_EQ(RunPattern(p, 143), 1u) << PrintMc(p.func);
    uint32_t made = 0;
    for (const McInst* inst : p.body->Insts()) {
        if (inst->Is(VAndB32, VAddU32)) {
            ++made;
            EXPECT_TRUE(inst->Has(McFlag::Required)) << PrintMc(p.func);
        }
    }
    EXPECT_EQ(made, 2u);
}

// A row that asks for it hands the definers of its new sources back to the pass: once the outer 64-bit add reads only
// the low half of the inner one, the inner one narrows too.
TEST(MatchingRules, RequeuedDefinersMatchAgain) {
    test::McProgram p;
    // With the carry out, which nothing reads.
    const auto add = [&](const McValue& x) {
        return McValue(p.b.EmitInst(VAddCoU64, {McDst::Vector(8), McDst::LaneMask()}, {x, p.Input(McDst::Vector(8))}));
    };
    const McValue outer = add(add(p.Input(McDst::Vector(8))));
    McInst* read = p.b.EmitInst(VMovB32, {McDst::Vector()}, {outer.Slice(0, 4)});
    p.func.MarkInst(read);
    EXPECT_EQ(RunPattern(p, 251), 2u) << PrintMc(p.func);
    for (const McInst* inst : p.body->Insts()) {
        EXPECT_FALSE(inst->Is(VAddCoU64)) << PrintMc(p.func);
    }
}

// The one pattern on the program whose last instruction is `root`.
uint32_t RunRoot(test::McProgram& p, uint32_t number, McInst* root) {
    p.func.MarkInst(root);
    return RunPattern(p, number);
}

const McDst kVector = McDst::Vector(4);
const McDst kScalar = McDst::Scalar(4);
const McDst kScalar64 = McDst::Scalar(8);

TEST(MatchingRules, RepeatedOperandsAndExactConstants) {
    struct Case {
        const char* what;
        uint32_t pattern;
        std::function<McInst*(test::McProgram&)> build;
        bool fires;
    };
    const auto same = [](McOp op, const McDst& dst) {
        return [op, dst](test::McProgram& p) {
            const McValue x = p.Input(dst);
            return p.b.EmitInst(op, {dst}, {x, x});
        };
    };
    const auto distinct = [](McOp op, const McDst& dst) {
        return [op, dst](test::McProgram& p) { return p.b.EmitInst(op, {dst}, {p.Input(dst), p.Input(dst)}); };
    };
    // Two dwords of one register: the same operand read at two byte offsets.
    const auto halves = [](McOp op, const McDst& dst, const McDst& wide) {
        return [op, dst, wide](test::McProgram& p) {
            const McValue w = p.Input(wide);
            return p.b.EmitInst(op, {dst}, {w.Slice(0, dst.size), w.Slice(dst.size, dst.size)});
        };
    };
    const auto withConstant = [](McOp op, const McDst& dst, McValue constant, bool first) {
        return [op, dst, constant, first](test::McProgram& p) {
            const McValue x = p.Input(dst);
            return first ? p.b.EmitInst(op, {dst}, {constant, x}) : p.b.EmitInst(op, {dst}, {x, constant});
        };
    };
    const Case cases[] = {
        {"v_and x, x", 354, same(VAndB32, kVector), true},
        {"v_and x, y", 354, distinct(VAndB32, kVector), false},
        {"v_and of two dwords of one register", 354, halves(VAndB32, kVector, McDst::Vector(8)), false},
        {"v_or x, x", 357, same(VOrB32, kVector), true},
        {"v_xor of two dwords of one register", 360, halves(VXorB32, kVector, McDst::Vector(8)), false},
        {"v_max_u32 x, x", 407, same(VMaxU32, kVector), true},
        {"v_max_u32 of two dwords of one register", 407, halves(VMaxU32, kVector, McDst::Vector(8)), false},
        {"s_or x, x", 344, same(SOrB32, kScalar), true},
        {"s_or of two dwords of one register", 344, halves(SOrB32, kScalar, kScalar64), false},
        {"s_xor_b64 x, x", 351, same(SXorB64, kScalar64), true},
        {"s_and_b64 x, x", 337, same(SAndB64, kScalar64), true},
        {"s_and_b64 of two halves of one register", 337, halves(SAndB64, kScalar64, McDst::Scalar(16)), false},
        // #0/8 is the value 0, whether it is held in 4 bytes or 8.
        {"s_and_b64 x, 0 in 8 bytes", 339, withConstant(SAndB64, kScalar64, McValue::Imm64(0), false), true},
        {"s_and_b64 x, 0 in 4 bytes", 339, withConstant(SAndB64, kScalar64, McValue(0u), false), true},
        {"s_or_b64 x, 0 in 4 bytes", 346, withConstant(SOrB64, kScalar64, McValue(0u), false), true},
        // #-1/8 is all 64 bits set; a 4-byte -1 has a zero upper half.
        {"s_and_b64 x, -1 in 8 bytes", 341, withConstant(SAndB64, kScalar64, McValue::Imm64(~uint64_t{0}), false),
         true},
        {"s_and_b64 x, 0xffffffff", 341, withConstant(SAndB64, kScalar64, McValue(0xFFFFFFFFu), false), false},
        {"s_or_b64 x, 0xffffffff", 348, withConstant(SOrB64, kScalar64, McValue(0xFFFFFFFFu), false), false},
        // The commutative roots find their constant in either source; the vector ones never take the scalar twin.
        {"s_or 0, x", 345, withConstant(SOrB32, kScalar, McValue(0u), true), true},
        {"v_and -1, x", 352, withConstant(VAndB32, kVector, McValue(0xFFFFFFFFu), true), true},
        {"v_max_i32 0x80000000, x", 414, withConstant(VMaxI32, kVector, McValue(0x80000000u), true), true},
        {"s_and x, -1 under the vector row", 352, withConstant(SAndB32, kScalar, McValue(0xFFFFFFFFu), false), false},
        {"v_or x, 5", 355, withConstant(VOrB32, kVector, McValue(5u), false), false},
        // A position for any immediate takes no register.
        {"v_add 3, 5", 401,
         [](test::McProgram& p) {
             return p.b.EmitInst(VAddU32, {kVector}, {3u, 5u});
         },
         true},
        {"v_add x, 5", 401, withConstant(VAddU32, kVector, McValue(5u), false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::McProgram p;
        McInst* root = c.build(p);
        EXPECT_EQ(RunRoot(p, c.pattern, root), c.fires ? 1u : 0u) << PrintMc(p.func);
    }
}

// The move that replaces an exclusive or of a value with itself writes a zero as wide as the result.
TEST(MatchingRules, AWideSelfExclusiveOrBecomesAMoveOfAWideZero) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "s_xor_b64" : "s_xor_b32");
        test::McProgram p;
        const McDst dst = wide ? kScalar64 : kScalar;
        const McValue x = p.Input(dst);
        ASSERT_EQ(RunRoot(p, 351, p.b.EmitInst(wide ? SXorB64 : SXorB32, {dst}, {x, x})), 1u);
        const McInst* move = p.body->LastInst();
        ASSERT_TRUE(move->Is(wide ? SMovB64 : SMovB32)) << PrintMc(p.func);
        EXPECT_TRUE(move->SrcIsImm(0));
        EXPECT_EQ(move->SrcImm64(0), 0u);
        EXPECT_EQ(move->GetSrcAccessSize(0), wide ? 8u : 4u);
    }
}

// The NOT folds take the opcode at the root's position: the NOT must have the root's width, and a NOT in the second
// source of a non-commutative root belongs to the rows that read it there.
TEST(MatchingRules, NotFoldsKeepTheRootsWidthAndSourcePosition) {
    struct Case {
        const char* what;
        uint32_t pattern;
        McOp root;
        bool notFirst;
        bool wideNot;
        McOp made;  // ScOpUnknown: no rewrite.
    };
    const Case cases[] = {
        {"s_and (not a, b)", 331, SAndB32, true, false, SAndn2B32},
        {"s_and (b, not a), commuted", 331, SAndB32, false, false, SAndn2B32},
        {"s_andn2 (b, not a)", 331, SAndn2B32, false, false, McOp::ScOpUnknown},
        {"s_andn2 (b, not a)", 333, SAndn2B32, false, false, SAndB32},
        {"s_orn2 (not a, b)", 331, SOrn2B32, true, false, SNandB32},
        {"s_and (not64 a, b)", 331, SAndB32, true, true, McOp::ScOpUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << c.what);
        test::McProgram p;
        const McValue a = p.Input(c.wideNot ? kScalar64 : kScalar);
        const McValue b = p.Input(kScalar);
        const McValue notA = p.b.EmitTo(c.wideNot ? kScalar64 : kScalar, c.wideNot ? SNotB64 : SNotB32, a);
        const McValue read = c.wideNot ? notA.Slice(0, 4) : notA;
        McInst* root = p.b.EmitInst(c.root, {kScalar}, {c.notFirst ? read : b, c.notFirst ? b : read});
        const bool fires = c.made != McOp::ScOpUnknown;
        ASSERT_EQ(RunRoot(p, c.pattern, root), fires ? 1u : 0u) << PrintMc(p.func);
        if (fires) {
            const McInst* made = p.body->LastInst();
            EXPECT_TRUE(made->Is(c.made)) << PrintMc(p.func);
            EXPECT_EQ(made->GetSrc(0), b.Def()->GetDst(0)) << PrintMc(p.func);
        }
    }
}

// Two added constants fold into one, except where a scalar operand would trade an inline constant for a literal.
TEST(MatchingRules, FoldedAddendsOfAScalarStayInline) {
    struct Case {
        bool scalar;
        uint32_t first, second;
        bool fires;
    };
    const Case cases[] = {{true, 64, 1, false}, {true, 65, 1, true}, {false, 64, 1, true}, {true, 7, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.scalar ? "scalar " : "vector ") << c.first << " + " << c.second);
        test::McProgram p;
        const McValue sum = p.b.EmitTo(kVector, VAddU32, p.Input(c.scalar ? kScalar : kVector), c.first);
        McInst* root = p.b.EmitInst(VAddU32, {kVector}, {sum, c.second});
        ASSERT_EQ(RunRoot(p, 382, root), c.fires ? 1u : 0u) << PrintMc(p.func);
        if (c.fires) {
            EXPECT_EQ(p.body->LastInst()->SrcImm(1), c.first + c.second) << PrintMc(p.func);
        }
    }
}

// A pattern of phase 1 waits for the rounds after the first sweep: the saturated legacy minimum of two saturated
// values (443) is seen whole before either inner saturation (441) becomes a clamped move.
TEST(MatchingRules, ALaterPhaseLetsTheWholeSaturationBeSeenFirst) {
    test::McProgram p(13);
    p.compiler.SetEnabledFlag(Option::AllowNonIeee);
    const auto saturate = [&](const McValue& x) {
        return p.b.Emit(VMinLegacyF32, p.b.Emit(VMaxLegacyF32, x, 0u), 0x3F800000u);
    };
    McInst* root = p.b.EmitInst(VMinLegacyF32, {kVector}, {saturate(p.Input()), saturate(p.Input())});
    p.func.MarkInst(root);
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void*) { return n == 441 || n == 443; }, nullptr);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(fired[443], 1u) << PrintMc(p.func);
    EXPECT_EQ(fired[441], 0u) << PrintMc(p.func);
    const McInst* made = p.body->LastInst();
    EXPECT_TRUE(made->Is(VMinLegacyF32) && made->AsVectorAlu()->clamp) << PrintMc(p.func);
}

// The meet of two float-mode classes that fusing a minimum or maximum into its three-source form gives.
TEST(MatchingRules, FusedMinimaTakeTheMeetOfTheirFloatModes) {
    struct Case {
        DenormMode a, b;
        bool fits;
        DenormMode meet;
    };
    using enum DenormMode;
    const Case cases[] = {
        {FlushBoth, FlushOutputOnly, false, Unset},
        {Any, FlushInputOnly, true, FlushInputOnly},
        {FlushOutput, FlushInput, true, FlushBoth},
        {FlushOutput, AllowOutput, false, Unset},
        {Unset, Unset, true, Unset},
        {Unset, Any, false, Unset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.a) << " and " << int(c.b));
        bool fits = false;
        const DenormMode meet = FloatModeFuse(c.a, c.b, &fits);
        EXPECT_EQ(fits, c.fits);
        if (fits) {
            EXPECT_EQ(meet, c.meet);
        }
    }
}

}  // namespace
}  // namespace yub::sc

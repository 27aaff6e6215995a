// What the matcher and the rewrite do for the multiply, reassociation and memory-offset rows: the gains of those rows,
// which scalar twins an inner node accepts, what the new instructions inherit, and which instructions a rewrite hands
// back for another look.

#include <gtest/gtest.h>

#include "compiler/core/compiler.h"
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

// An inner instruction whose result is read outside the match stays, and its cost comes off the gain: the shift of an
// add of gain 0 (144) is then left alone, while the buffer load of gain 1 (173) still takes the constant into its
// offset, and the 64-bit add of fixed gain 1 (172) gives up, as its inner add costs 2.
TEST(MatchingRules, AnInnerInstructionThatStaysCostsTheMatchItsGain) {
    struct Case {
        uint32_t pattern;
        bool sharedInner;
        bool fires;
    };
    const Case cases[] = {
        {144, false, true}, {144, true, false}, {173, false, true},
        {173, true, true},  {172, false, true}, {172, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << (c.sharedInner ? ", inner result shared" : ""));
        test::McProgram p(14);
        McValue inner;
        if (c.pattern == 144) {
            inner = p.b.AddU32(p.Input(), 3u);
            p.func.MarkInst(p.b.EmitInst(VLshlB32, {McDst::Vector()}, {inner, 2u}));
        } else if (c.pattern == 173) {
            inner = p.b.AddU32(p.Input(), 16u);
            McInst* load =
                p.b.EmitInst(BufferLoadDword, {McDst::Vector()}, {inner, 0u, p.Input(McDst::Scalar(16)), 0u});
            p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(load->GetDst())}));
        } else {
            inner = p.b.Emit(VAddCoU64, p.Input(McDst::Vector(8)), McValue::Imm64(4096));
            p.func.MarkInst(p.b.EmitInst(VAddCoU64, {McDst::Vector(8)}, {inner, p.Input(McDst::Scalar(8))}));
        }
        if (c.sharedInner) {
            p.func.MarkInst(p.b.EmitInst(inner.size == 8 ? VMovB64 : VMovB32, {McDst::Vector(inner.size)}, {inner}));
        }
        const McInst* innerInst = inner.operand->def;
        EXPECT_EQ(RunPattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
        EXPECT_EQ(innerInst->IsLive(), c.sharedInner || !c.fires) << PrintMc(p.func);
    }
}

// The modifiers that a row leaves free are those of its own source, wherever a commutative candidate has that source: a
// multiply by -1.0 written with the constant first may read the free operand through its absolute value, while a
// negated constant is 1.0, which the row does not name.
TEST(MatchingRules, FreedModifiersFollowTheRowsSourceThroughACommutation) {
    struct Case {
        bool constantNegated;
        bool fires;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.constantNegated ? "negated constant" : "plain constant");
        test::McProgram p;
        p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        const McValue minusOne(0xBF800000u);
        const McValue x = p.Input();
        McInst* product =
            p.b.EmitInst(VMulF32, {McDst::Vector()},
                         {c.constantNegated ? minusOne.Neg() : minusOne, c.constantNegated ? x : x.Abs()});
        p.func.MarkInst(product);
        ASSERT_EQ(product->SrcNegated(0), c.constantNegated);
        const uint32_t fired = RunPattern(p, 18);
        EXPECT_EQ(fired, c.fires ? 1u : 0u) << PrintMc(p.func);
        if (c.fires && fired == 1) {
            const McInst& move = *p.body->LastInst();
            ASSERT_TRUE(move.Is(VMovB32)) << PrintMc(p.func);
            EXPECT_TRUE(move.SrcNegated(0) && move.SrcAbs(0)) << PrintMc(p.func);
        }
    }
}

}  // namespace
}  // namespace yub::sc

// When a data-share offset may take a constant added to the address register, on the generations whose offsets are
// not applied whatever the register holds: the cases that the per-pattern test, with one access, cannot build.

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

}  // namespace
}  // namespace yub::sc

// What a rewrite leaves around it: the marks of the instructions replaced, and the instructions looked at again.

#include <gtest/gtest.h>

#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Runs the pass with a library of the one pattern; returns how often it fired.
uint32_t RunOnly(test::McProgram& p, uint32_t number) {
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    return fired[number];
}

TEST(PeepholePass, NewInstructionsStandForWhatTheyReplaceInAnInvariantOutput) {
    for (const bool required : {false, true}) {
        test::McProgram p;
        const McValue x = p.Input();
        McInst* add = p.b.EmitInst(VAddCoU32, {McDst::Vector(), McDst::LaneMask()}, {x, x});
        add->sourcePos.position = 7;
        add->flags.Set(McFlag::Required, required);
        p.func.MarkInst(add);
        // Pattern 1: the add without its unread carry.
        ASSERT_EQ(RunOnly(p, 1), 1u) << PrintMc(p.func);
        const McInst& narrow = *p.body->FirstInst();
        ASSERT_TRUE(narrow.Is(VAddU32));
        EXPECT_EQ(narrow.Has(McFlag::Required), required);
        EXPECT_EQ(narrow.sourcePos.position, 7);
    }
}

TEST(PeepholePass, WhatTheLayoutRecordsOfAReplacedInstructionGoesWithItsReplacement) {
    test::McProgram p;
    const McValue x = p.Input();
    McInst* add = p.b.EmitInst(VAddCoU32, {McDst::Vector(), McDst::LaneMask()}, {x, x});
    p.func.MarkInst(add);
    KeyedMultimap& records = p.compiler.GetLayout().instRecords;
    records.AddRecord(add->Id(), 1, 3, 4, 0xF);
    ASSERT_EQ(RunOnly(p, 1), 1u) << PrintMc(p.func);
    const McInst& narrow = *p.body->FirstInst();
    ArenaVector<KeyedMultimap::Record> found(p.compiler.GetFunctionArena());
    ASSERT_EQ(records.CollectAll(narrow.Id(), found), 1u);
    EXPECT_EQ(found[0].kind, 1u);
    EXPECT_EQ(found[0].first, 3);
    EXPECT_EQ(found[0].second, 4);
    EXPECT_EQ(found[0].value, 0xFu);
    EXPECT_EQ(records.CollectAll(add->Id(), found), 1u) << "the old instruction keeps its records";
}

TEST(PeepholePass, ARewriteThatAsksForItLooksAgainAtWhatDefinesItsSources) {
    test::McProgram p;
    const McValue x = p.Input(McDst::Vector(8));
    const McValue y = p.Input(McDst::Vector(8));
    McInst* inner = p.b.EmitInst(VAddCoU64, {McDst::Vector(8), McDst::LaneMask()}, {x, y});
    McInst* outer = p.b.EmitInst(VAddCoU64, {McDst::Vector(8), McDst::LaneMask()}, {McValue(inner), y});
    p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(outer).Lo()}));
    // Pattern 251: a 64-bit add whose high dword nobody reads. The inner one is read whole until the outer one is
    // narrowed, and only then narrows too.
    EXPECT_EQ(RunOnly(p, 251), 2u) << PrintMc(p.func);
}

// A gated pattern changes values at infinities, NaNs or signed zeros: it needs the option, and the layout's protection
// of only the precise instructions, which the shader's permission to refactor sets, does not stand in for it.
TEST(PeepholePass, AGatedPatternNeedsTheOptionWhateverTheLayoutProtects) {
    struct Case {
        bool option;
        bool selective;  // The layout protects only the instructions marked precise.
        bool fires;
    };
    const Case cases[] = {
        {true, false, true},
        {true, true, true},
        {false, false, false},
        {false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << c.selective);
        test::McProgram p;
        if (c.option) {
            p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        } else {
            p.compiler.ClearEnabledFlag(Option::AllowNonIeee);
        }
        p.compiler.GetLayout().selectiveProtection = c.selective;
        const McValue a = p.Input();
        McInst* sub = p.b.EmitInst(VSubF32, {McDst::Vector()}, {0u, a.Neg()});
        p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(sub)}));
        // Pattern 378, gated: 0 - -a is a move of a, but for the sign of a zero.
        EXPECT_EQ(RunOnly(p, 378), c.fires ? 1u : 0u) << PrintMc(p.func);
    }
}

// A record another pass hung on a result and left there.
struct LeftRecord : McAnnotation {
    uint32_t value = 0;
};

TEST(PeepholePass, DropsTheRecordsOfEarlierPassesAndLeavesNone) {
    test::McProgram p;
    const McValue x = p.Input();
    McInst* add = p.b.EmitInst(VAddCoU32, {McDst::Vector(), McDst::LaneMask()}, {x, x});
    p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(add)}));
    std::vector<LeftRecord*> planted;
    for (McBlock* block : p.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (McOperand* dst : inst->Dsts()) {
                if (dst) {
                    planted.push_back(p.compiler.GetPassArena().New<LeftRecord>());
                    dst->SetInfo(planted.back());
                }
            }
        }
    }
    ASSERT_GE(planted.size(), 4u) << PrintMc(p.func);
    // Pattern 1 drops the unread carry of the add.
    ASSERT_EQ(RunOnly(p, 1), 1u) << PrintMc(p.func);
    for (McBlock* block : p.func.Blocks()) {
        for (McInst* inst : block->Insts()) {
            for (const McOperand* dst : inst->Dsts()) {
                EXPECT_TRUE(!dst || !dst->Info()) << PrintMc(*inst);
            }
            for (const McSrcEntry& src : inst->Srcs()) {
                EXPECT_TRUE(!src.operand || !src.operand->Info()) << PrintMc(*inst);
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc

// What the matcher and the rewrite do for the multiply, reassociation and memory-offset rows: the gains of those rows,
// which scalar twins an inner node accepts, what the new instructions inherit, and which instructions a rewrite hands
// back for another look. Also the exact constants, conditions and ties that the select and compare rows ask for, and
// the logic, add and saturation rows where it matters which operands the matcher takes for one, and when: a name that
// a row repeats is the same register read the same way; an exact constant is a 64-bit value; a list of alternatives
// keeps the width the root fixed; a scalar operand keeps its inline constant; a later phase waits. The per-pattern
// programs, whose inputs are all distinct vector registers and built from the rows, meet all of these.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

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

// A match whose gain an inner instruction kept alive makes negative waits for the next sweep, and applies there once a
// later rewrite has taken the other reader away: the 64-bit add of a constant below -4095 moves to the scalar unit
// (172) only after the load that also reads the sum has folded it into its offset (174).
TEST(MatchingRules, AMatchOfNegativeGainIsTriedAgainInTheNextSweep) {
    test::McProgram p(14);
    const McValue sum = p.b.Emit(VAddCoU64, p.Input(McDst::Vector(8)), McValue::Imm64(~uint64_t{15}));
    p.func.MarkInst(p.b.EmitInst(VAddCoU64, {McDst::Vector(8)}, {sum, p.Input(McDst::Scalar(8))}));
    auto* load =
        p.b.EmitAs<McBufferInst>(BufferLoadDword, {McDst::Vector()}, {sum, 0u, p.Input(McDst::Scalar(16)), 0u});
    load->addr64 = true;
    load->offsetEnable = false;
    load->offset = 32;
    p.func.MarkInst(p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(load->GetDst())}));
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void*) { return n == 172 || n == 174; }, nullptr);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    EXPECT_EQ(fired[174], 1u) << PrintMc(p.func);
    EXPECT_EQ(fired[172], 1u) << PrintMc(p.func);
    EXPECT_FALSE(sum.operand->def->IsLive()) << PrintMc(p.func);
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

// Some operands of a row are exact: a constant by its 64-bit value, a compare by its condition, a value named twice by
// the very same operand, the carry of a subtract by the mask that the select reads. A candidate that differs there is
// left alone, also where the rewrite would have given the same result for most values.
TEST(MatchingRules, ExactConstantsConditionsAndTiesOfTheRowsMustBeMet) {
    struct Case {
        const char* what;
        uint32_t pattern;
        std::function<McInst*(test::McProgram&)> build;  // Gives the root.
        bool fires;
        bool nonIeee = false;  // The float rewrites that are tried only under the option.
    };
    const auto compare = [](test::McProgram& p, McOp opcode, McCond cond, const McValue& x, const McValue& y) {
        const McValue mask = p.b.EmitTo(McDst::LaneMask(), opcode, x, y);
        p.b.Last()->SetConditionCode(cond);
        return mask;
    };
    const auto select = [](test::McProgram& p, const McValue& mask, const McValue& x, const McValue& y) {
        return p.b.EmitInst(VCndmaskB32, {McDst::Vector()}, {mask, x, y});
    };
    const auto maskSelect = [&](const McValue& mask) {
        return [=](test::McProgram& p) { return select(p, mask, p.Input(), p.Input()); };
    };
    const auto guardedMultiply = [&](McCond cond) {
        return [=](test::McProgram& p) {
            const McValue a = p.Input();
            const McValue picked = select(p, compare(p, VCmpI32, cond, a, 0u), p.Input(), p.Input());
            return p.b.EmitInst(VMulLoI32, {McDst::Vector()}, {a, picked});
        };
    };
    const auto absolute = [&](McCond cond) {
        return [=](test::McProgram& p) {
            const McValue a = p.Input();
            const McValue test = compare(p, VCmpI32, cond, a, 0u);
            return select(p, test, p.b.Emit(VSubU32, 0u, a), a);
        };
    };
    const auto minimum = [&](McCond cond) {
        return [=](test::McProgram& p) {
            const McValue a = p.Input(), b = p.Input();
            return select(p, compare(p, VCmpI32, cond, a, b), a, b);
        };
    };
    const auto signTest = [&](McCond cond) {
        return [=](test::McProgram& p) {
            const McValue sign = p.b.Emit(VAndB32, p.Input(), 0x80000000u);
            compare(p, VCmpI32, cond, sign, 0u);
            return p.b.Last();
        };
    };
    const auto inlineSelect = [&](uint32_t constant) {
        return [=](test::McProgram& p) {
            return select(p, compare(p, VCmpF32, McCond::Less, p.Input(), p.Input()), p.Input(), constant);
        };
    };
    const auto negation = [&](bool sameMask) {
        return [=](test::McProgram& p) {
            const McValue mask = p.Input(McDst::LaneMask());
            const McValue ones = McValue(select(p, mask, 0u, 0xFFFFFFFFu));
            const McValue borrowIn = sameMask ? mask : p.Input(McDst::LaneMask());
            McInst* sub =
                p.b.EmitInst(VSubbCoU32, {McDst::Vector(), McDst::LaneMask()}, {p.Input(), McValue(0u), borrowIn});
            return p.b.EmitInst(VXorB32, {McDst::Vector()}, {ones, McValue(sub->GetDst(0))});
        };
    };
    const auto constantCompare = [&](bool ballot) {
        return [=](test::McProgram& p) {
            compare(p, VCmpI32, McCond::Less, 1u, 2u);
            p.b.Last()->flags.Set(McFlag::Ballot, ballot);
            return p.b.Last();
        };
    };
    const auto carryOut = [&](bool read) {
        return [=](test::McProgram& p) {
            McInst* add = p.b.EmitInst(VAddCoU32, {McDst::Vector(), McDst::LaneMask()}, {p.Input(), p.Input()});
            if (read) {
                p.func.MarkInst(p.b.EmitInst(VAddcCoU32, {McDst::Vector(), McDst::LaneMask()},
                                             {p.Input(), p.Input(), McValue(add->Dsts()[1])}));
            }
            return add;
        };
    };
    // The addend comes first, so the add matches with its sources swapped.
    const auto productPlus = [&](bool registerAddend) {
        return [=](test::McProgram& p) {
            const McValue product = p.b.Emit(VMulU32U24, p.Input(), p.Input());
            const McValue addend = registerAddend ? p.Input() : McValue(5u);
            return p.b.EmitInst(VAddU32, {McDst::Vector()}, {addend, product});
        };
    };
    const auto operandOrder = [&](bool firstIsConstant) {
        return [=](test::McProgram& p) {
            const McValue second = firstIsConstant ? p.Input() : McValue(2u);
            compare(p, VCmpI32, McCond::Less, 1u, second);
            return p.b.Last();
        };
    };
    const auto nestedSelects = [&](const McValue& selected) {
        return [=](test::McProgram& p) {
            McInst* inner = select(p, p.Input(McDst::LaneMask()), 0u, selected);
            McInst* outer = select(p, p.Input(McDst::LaneMask()), 0u, McValue(inner));
            compare(p, VCmpI32, McCond::NotEqual, McValue(outer), 0u);
            return p.b.Last();
        };
    };
    const auto selectTested = [&](bool ballot) {
        return [=](test::McProgram& p) {
            McInst* picked = select(p, p.Input(McDst::LaneMask()), 0u, p.Input());
            compare(p, VCmpI32, McCond::NotEqual, McValue(picked), 0u);
            p.b.Last()->flags.Set(McFlag::Ballot, ballot);
            return p.b.Last();
        };
    };
    const auto orOfSelects = [&](const McValue& other, bool sameValue) {
        return [=](test::McProgram& p) {
            const McValue b = p.Input();
            McInst* first = select(p, p.Input(McDst::LaneMask()), other, b);
            McInst* second = select(p, p.Input(McDst::LaneMask()), other, sameValue ? b : p.Input());
            return p.b.EmitInst(VOrB32, {McDst::Vector()}, {McValue(first), McValue(second)});
        };
    };
    const auto boundedBelow = [&](McOp opcode, uint32_t bound, uint32_t selected) {
        return [=](test::McProgram& p) {
            const McValue a = p.Input();
            return select(p, compare(p, opcode, McCond::Greater, a, bound), a, selected);
        };
    };
    const auto sumCompared = [&](McCond cond) {
        return [=](test::McProgram& p) {
            compare(p, VCmpU32, cond, p.b.Emit(VAddU32, p.Input(), 5u), 3u);
            return p.b.Last();
        };
    };
    // Sources without a constant are registers.
    const auto multiplyAdd = [&](McOp opcode, std::optional<uint32_t> middle, std::optional<uint32_t> last) {
        return [=](test::McProgram& p) {
            const auto value = [&](std::optional<uint32_t> constant) {
                return constant ? McValue(*constant) : p.Input();
            };
            return p.b.EmitInst(opcode, {McDst::Vector()}, {p.Input(), value(middle), value(last)});
        };
    };
    constexpr std::nullopt_t any = std::nullopt;
    const Case cases[] = {
        {"an addend of -0.0", 7, multiplyAdd(VMadF32, any, 0x80000000u), true, true},
        {"a half addend of +0.0", 8, multiplyAdd(VMadF16, any, 0u), true, true},
        {"a half addend of -0.0", 8, multiplyAdd(VMadF16, any, 0x8000u), false, true},
        {"a middle factor of +0.0", 20, multiplyAdd(VMadF32, 0u, any), true, true},
        {"a middle factor of -0.0", 20, multiplyAdd(VMadF32, 0x80000000u, any), false, true},
        {"a middle factor of 1.0", 21, multiplyAdd(VMadF32, 0x3F800000u, any), true, true},
        {"a middle factor just above 1.0", 21, multiplyAdd(VMadF32, 0x3F800001u, any), false, true},
        {"an add whose carry nothing reads", 1, carryOut(false), true},
        {"an add whose carry is read", 1, carryOut(true), false},
        {"an add with a carry destination", 0, carryOut(false), false},
        {"a register addend", 2, productPlus(true), true},
        {"a constant addend", 2, productPlus(false), false},
        {"a constant compared with a register", 25, operandOrder(true), true},
        {"two constants compared", 25, operandOrder(false), false},
        {"a non-zero selected constant", 33, nestedSelects(McValue::Imm64(1)), true},
        {"a selected constant with zero low bits", 33, nestedSelects(McValue::Imm64(uint64_t{1} << 32)), false},
        {"a tested select", 40, selectTested(false), true},
        {"a tested select read as a number", 40, selectTested(true), false},
        {"a select tested for zero read as a number", 38,
         [&](test::McProgram& p) {
             McInst* picked = select(p, p.Input(McDst::LaneMask()), 0u, p.Input());
             compare(p, VCmpI32, McCond::Equal, McValue(picked), 0u);
             p.b.Last()->flags.Set(McFlag::Ballot);
             return p.b.Last();
         },
         false},
        {"two selects of one value", 51, orOfSelects(McValue(0u), true), true},
        {"two selects of two values", 51, orOfSelects(McValue(0u), false), false},
        {"selects of the four-byte -1", 52, orOfSelects(McValue(0xFFFFFFFFu), true), true},
        {"selects of the eight-byte -1", 52, orOfSelects(McValue::Imm64(~uint64_t{0}), true), false},
        {"a signed bound of -1", 71, boundedBelow(VCmpI32, 0xFFFFFFFF, 0), true},
        {"an unsigned bound of the largest value", 71, boundedBelow(VCmpU32, 0xFFFFFFFF, 0), false},
        {"a bound not one below the selected value", 71, boundedBelow(VCmpU32, 7, 9), false},
        {"a sum tested for equality", 88, sumCompared(McCond::Equal), true},
        {"a sum tested for less", 88, sumCompared(McCond::Less), false},
        {"a mask of 64 one bits", 103, maskSelect(McValue::Imm64(~uint64_t{0})), true},
        {"a mask of 32 one bits", 103, maskSelect(0xFFFFFFFFu), false},
        {"a four-byte zero mask", 102, maskSelect(0u), true},
        {"an eight-byte zero mask", 102, maskSelect(McValue::Imm64(0)), true},
        {"one value twice", 101,
         [&](test::McProgram& p) {
             const McValue x = p.Input();
             return select(p, p.Input(McDst::LaneMask()), x, x);
         },
         true},
        {"two values", 101,
         [&](test::McProgram& p) { return select(p, p.Input(McDst::LaneMask()), p.Input(), p.Input()); }, false},
        {"a factor guarded by ne", 130, guardedMultiply(McCond::NotEqual), true},
        {"a factor guarded by eq", 130, guardedMultiply(McCond::Equal), false},
        {"a negation chosen by ge", 69, absolute(McCond::GreaterEqual), true},
        {"a negation chosen by gt", 69, absolute(McCond::Greater), false},
        {"a minimum chosen by gt", 72, minimum(McCond::Greater), true},
        {"a minimum chosen by eq", 72, minimum(McCond::Equal), false},
        {"a sign bit tested by ne", 89, signTest(McCond::NotEqual), true},
        {"a sign bit tested by lt", 89, signTest(McCond::Less), false},
        {"an inline 64", 86, inlineSelect(64u), true},
        {"an inline -16", 86, inlineSelect(static_cast<uint32_t>(-16)), true},
        {"a literal 65", 86, inlineSelect(65u), false},
        {"a borrow of the select's mask", 68, negation(true), true},
        {"a borrow of another mask", 68, negation(false), false},
        {"a true compare of constants", 100, constantCompare(false), true},
        {"a true compare of constants read as a number", 100, constantCompare(true), false},
        {"a true compare of constants is not false", 99, constantCompare(false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << ", " << c.what);
        test::McProgram p;
        if (c.nonIeee) {
            p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        }
        p.func.MarkInst(c.build(p));
        EXPECT_EQ(RunPattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
    }
}

// A multiply by a select of 0.0, 1.0 or -1.0 becomes a select of the other factor only where the results need not
// follow the IEEE rules, whatever the multiply's float mode: 0.0 times an infinity is a NaN, not the 0.0 selected, and
// 1.0 times a signalling NaN a quiet one. The product of two 0.0/1.0 selects is exact for every input and needs no
// option.
TEST(MatchingRules, AMultiplyBySelectedUnitsBecomesASelectOnlyOffTheIeeeRules) {
    struct Case {
        uint32_t pattern;
        bool nonIeee;
        bool precise;
        bool fires;
    };
    const Case cases[] = {
        {134, false, false, true},  {136, false, false, false}, {136, true, false, true}, {136, true, true, false},
        {138, false, false, false}, {138, true, false, true},   {138, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << (c.nonIeee ? ", not IEEE" : ", IEEE")
                                        << (c.precise ? ", precise" : ""));
        test::McProgram p;
        if (c.nonIeee) {
            p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        }
        const auto unitSelect = [&](uint32_t whenClear, uint32_t whenSet) {
            return McValue(
                p.b.EmitInst(VCndmaskB32, {McDst::Vector()}, {p.Input(McDst::LaneMask()), whenClear, whenSet}));
        };
        constexpr uint32_t kOne = 0x3F800000, kMinusOne = 0xBF800000;
        const McValue factor = c.pattern == 138 ? unitSelect(kOne, kMinusOne) : unitSelect(0u, kOne);
        const McValue other = c.pattern == 134 ? unitSelect(0u, kOne) : p.Input();
        McInst* multiply = p.b.EmitInst(VMulF32, {McDst::Vector()}, {factor, other});
        multiply->AsVectorAlu()->precise = c.precise;
        p.func.MarkInst(multiply);
        EXPECT_EQ(RunPattern(p, c.pattern), c.fires ? 1u : 0u) << PrintMc(p.func);
    }
}

// Of two patterns that match one instruction with the same gain, the lower number is applied: a compare of a value with
// itself OR-ed with its two NaN tests is the chain of 140 and that of 141 at once.
TEST(MatchingRules, OfTwoMatchesOfEqualGainTheLowerNumberIsApplied) {
    // Each of the two alone applies too.
    for (const bool both : {false, true}) {
        SCOPED_TRACE(both ? "140 and 141" : "141 alone");
        test::McProgram p;
        const McValue a = p.Input();
        const auto compare = [&](McCond cond) {
            const McValue mask = p.b.EmitTo(McDst::LaneMask(), VCmpF32, a, a);
            p.b.Last()->SetConditionCode(cond);
            return mask;
        };
        const McValue ordered = compare(McCond::Greater);
        const McValue first = compare(McCond::NotEqual);
        const McValue second = compare(McCond::NotEqual);
        const McValue inner = p.b.EmitTo(McDst::LaneMask(), SOrB64, ordered, first);
        p.func.MarkInst(p.b.EmitInst(SOrB64, {McDst::LaneMask()}, {second, inner}));
        PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
        library.Build([](uint32_t n, const void* withLower) { return n == 141 || (n == 140 && withLower); },
                      both ? &library : nullptr);
        if (both) {
            ASSERT_EQ(Pattern(library, 140).gain, Pattern(library, 141).gain);
        }
        std::vector<uint32_t> fired(kPeepholePatternCount);
        PeepholeCounts counts{fired.data(), nullptr};
        RunPeephole(p.func, library, &counts);
        EXPECT_EQ(fired[140], both ? 1u : 0u) << PrintMc(p.func);
        EXPECT_EQ(fired[141], both ? 0u : 1u) << PrintMc(p.func);
        const McInst& made = *p.body->LastInst();
        EXPECT_TRUE(made.Is(VCmpF32) && made.ConditionCode() == McCond::NotLessEqual) << PrintMc(p.func);
    }
}

// A 64-bit compare of a pair with one constant half against a constant with the same half is decided by the other
// halves: the high ones compare with the signedness of the wide compare, the low ones always unsigned.
TEST(MatchingRules, AWideCompareOfAHalfConstantPairNarrowsToTheOtherHalf) {
    struct Case {
        uint32_t pattern;
        bool constantLow;  // Else the pair's high half is the constant.
        McOp wide;
        uint64_t against;
        McOp narrow;  // ScOpUnknown: no rewrite.
        uint32_t narrowConstant;
    };
    const Case cases[] = {
        {98, true, VCmpU64, 0x0000000500000007, VCmpU32, 5},
        {98, true, VCmpI64, 0xFFFFFFFB00000007, VCmpI32, 0xFFFFFFFB},
        {98, true, VCmpU64, 0x0000000500000006, ScOpUnknown, 0},
        {97, false, VCmpI64, 0x00000007FFFFFFF0, VCmpU32, 0xFFFFFFF0},
        {97, false, VCmpU64, 0x0000000800000005, ScOpUnknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " against 0x" << std::hex << c.against);
        test::McProgram p;
        const McValue half = p.Input();
        const McValue pair = c.constantLow ? p.b.EmitTo(McDst::Vector(8), Merge, 7u, half)
                                           : p.b.EmitTo(McDst::Vector(8), Merge, half, 7u);
        const McValue mask = p.b.EmitTo(McDst::LaneMask(), c.wide, pair, McValue::Imm64(c.against));
        p.b.Last()->SetConditionCode(McCond::Less);
        p.func.MarkInst(p.b.Last());
        const bool fires = c.narrow != ScOpUnknown;
        ASSERT_EQ(RunPattern(p, c.pattern), fires ? 1u : 0u) << PrintMc(p.func);
        if (fires) {
            const McInst* narrow = mask.operand->def;
            ASSERT_TRUE(narrow->Is(c.narrow)) << PrintMc(p.func);
            EXPECT_EQ(narrow->ConditionCode(), McCond::Less);
            EXPECT_EQ(narrow->GetSrc(0), half.operand);
            ASSERT_TRUE(narrow->SrcIsImm(1));
            EXPECT_EQ(narrow->SrcImm64(1), c.narrowConstant);
        }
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

// A multiply and the add that reads its product become one multiply-add, and the modifiers with which the add reads
// the product go onto the factors: a negation onto the first, an absolute value onto both, where it also drops the
// second factor's own negation.
TEST(MatchingRules, TheModifiersOfAFusedProductGoOntoItsFactors) {
    struct Mods {
        bool neg;
        bool abs;
    };
    struct Case {
        Mods a, b, product;
        Mods first, second;  // Of the multiply-add's two factors.
    };
    const Case cases[] = {
        {{false, false}, {false, false}, {false, true}, {false, true}, {false, true}},
        {{true, false}, {false, false}, {true, true}, {true, true}, {false, true}},
        {{true, false}, {false, false}, {true, false}, {false, false}, {false, false}},
        {{false, false}, {true, false}, {false, true}, {false, true}, {false, true}},
        {{false, true}, {true, false}, {true, false}, {true, true}, {true, false}},
    };
    const auto apply = [](McValue value, Mods mods) {
        value = mods.abs ? value.Abs() : value;
        return mods.neg ? value.Neg() : value;
    };
    for (const Case& c : cases) {
        const auto text = [](Mods mods) { return std::string(mods.neg ? "-" : "") + (mods.abs ? "|x|" : "x"); };
        SCOPED_TRACE("a " + text(c.a) + ", b " + text(c.b) + ", product " + text(c.product));
        test::McProgram p;
        const McValue a = p.Input(), b = p.Input(), addend = p.Input();
        const McValue product = p.b.Emit(VMulF32, apply(a, c.a), apply(b, c.b));
        McInst* add = p.b.EmitInst(VAddF32, {McDst::Vector()}, {apply(product, c.product), addend});
        p.func.MarkInst(add);
        McOperand* sum = add->GetDst(0);
        ASSERT_EQ(RunPattern(p, 4), 1u) << PrintMc(p.func);
        const McInst& fused = *sum->def;
        ASSERT_TRUE(fused.Is(VMadF32)) << PrintMc(p.func);
        EXPECT_EQ(fused.GetSrc(0), a.operand);
        EXPECT_EQ(fused.GetSrc(1), b.operand);
        EXPECT_EQ(fused.GetSrc(2), addend.operand);
        EXPECT_EQ(fused.SrcNegated(0), c.first.neg);
        EXPECT_EQ(fused.SrcAbs(0), c.first.abs);
        EXPECT_EQ(fused.SrcNegated(1), c.second.neg);
        EXPECT_EQ(fused.SrcAbs(1), c.second.abs);
        EXPECT_FALSE(fused.SrcNegated(2) || fused.SrcAbs(2));
    }
}

// A product with -1.0 becomes a negated move, and a multiply-add with a middle factor of -1.0 an add with a negated
// first source: the negation goes with the one that the operand had, which is carried over.
TEST(MatchingRules, ANegationByMinusOneCancelsTheOperandsOwn) {
    constexpr uint32_t kMinusOne = 0xBF800000;
    for (const bool negated : {false, true}) {
        for (const bool absolute : {false, true}) {
            SCOPED_TRACE(testing::Message() << (negated ? "negated" : "") << (absolute ? " absolute" : ""));
            test::McProgram p;
            p.compiler.SetEnabledFlag(Option::AllowNonIeee);
            const McValue a = p.Input(), b = p.Input();
            const McValue read = negated ? (absolute ? a.Abs() : a).Neg() : (absolute ? a.Abs() : a);
            McInst* product = p.b.EmitInst(VMulF32, {McDst::Vector()}, {read, McValue(kMinusOne)});
            McInst* sum = p.b.EmitInst(VMadF32, {McDst::Vector()}, {read, McValue(kMinusOne), b});
            p.func.MarkInst(product);
            p.func.MarkInst(sum);
            McOperand* productResult = product->GetDst(0);
            McOperand* sumResult = sum->GetDst(0);
            ASSERT_EQ(RunPattern(p, 18), 1u) << PrintMc(p.func);
            ASSERT_EQ(RunPattern(p, 22), 1u) << PrintMc(p.func);
            for (McOperand* result : {productResult, sumResult}) {
                const McInst& made = *result->def;
                ASSERT_TRUE(made.Is(result == productResult ? VMovB32 : VAddF32)) << PrintMc(p.func);
                EXPECT_EQ(made.GetSrc(0), a.operand);
                EXPECT_EQ(made.SrcNegated(0), !negated);
                EXPECT_EQ(made.SrcAbs(0), absolute);
            }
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

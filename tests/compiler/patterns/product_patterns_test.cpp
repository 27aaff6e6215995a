// Patterns of products and packed halves whose shapes the straight-line programs of the per-pattern test cannot make:
// interpolations, and product chains that share a factor with another chain of the function.

#include <gtest/gtest.h>

#include <map>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// How often the pattern fired on the function, with a library of that one pattern.
uint32_t RunPattern(test::McProgram& p, uint32_t number) {
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    return fired[number];
}

McInst* Find(test::McProgram& p, McOp opcode) {
    for (McInst* inst : p.body->Insts()) {
        if (inst->Is(opcode)) {
            return inst;
        }
    }
    return nullptr;
}

TEST(PackedHalfPatterns, TwoInterpolationsOfOneCoordinateBecomeOnePackedInterpolation) {
    struct Case {
        bool lowHigh;
        bool highHigh;
        bool sameCoordinate;
        uint32_t selector;
        bool fires;
    };
    const Case cases[] = {
        {true, false, true, 0x1000504, true},
        {false, true, true, 0x1000504, true},
        {true, true, true, 0x1000504, true},
        {false, false, true, 0x1000504, true},
        {false, false, false, 0x1000504, false},
        // The second source in the low half.
        {false, false, true, 0x5040100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.lowHigh << c.highHigh << " same " << c.sameCoordinate
                                        << " selector " << std::hex << c.selector);
        test::McProgram p(15);
        const McValue first = p.Input(), coordinate = p.Input(), other = p.Input(), mask = p.Input();
        const McValue partLow = p.Input(), partHigh = p.Input(), second = p.Input();
        const McValue low = p.b.Emit(VInterpP2F16, first, coordinate, partLow, mask);
        const McValue high = p.b.Emit(VInterpP2F16, second, c.sameCoordinate ? coordinate : other, partHigh, mask);
        low.Def()->As<McInterpInst>()->highHalf = c.lowHigh;
        high.Def()->As<McInterpInst>()->highHalf = c.highHigh;
        const McValue root = p.b.Emit(VPermB32, low, high, c.selector);
        p.func.MarkInst(root.Def());
        EXPECT_EQ(RunPattern(p, 620), c.fires ? 1u : 0u);
        const McInst* packed = Find(p, VPkInterpP2F16);
        ASSERT_EQ(packed != nullptr, c.fires);
        if (!packed) {
            continue;
        }
        const auto& interp = *packed->As<McInterpInst>();
        EXPECT_EQ(interp.highHalf, c.lowHigh);
        EXPECT_EQ(interp.highHalfOfUpper, c.highHigh);
        // The attribute's halves, the first steps' results, the coordinate and the mask.
        const McValue expected[] = {first, second, partLow, partHigh, coordinate, mask};
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(packed->GetSrc(i), expected[i].operand) << "source " << i;
        }
        EXPECT_EQ(Find(p, VInterpP2F16), nullptr);
    }
}

// (a * b) * c beside another product of a factor of a * b that an instruction of the root's opcode reads with c.
struct Chain {
    McOp first;
    McOp second;
    bool constantFactor;
    bool partnerReadsFactor;  // The second chain's reader takes the common factor from the first one.
    uint32_t pattern;
    bool fires;
};

TEST(ProductPatterns, ReassociatesWhereAnotherChainSharesAFactor) {
    const Chain cases[] = {
        {VMulF32, VMulF32, true, true, 633, true},
        {VMulF32, VMulF32, false, true, 633, false},
        {VMulLegacyF32, VMulLegacyF32, true, true, 633, true},
        {VMulF32, VMulF32, true, false, 633, false},
        {VMulF32, VMadF32, false, true, 635, true},
        {VMulF32, VMadF32, true, true, 635, true},
        {VMulLegacyF32, VMadLegacyF32, false, true, 635, true},
        // A legacy product that a multiply-add of the other kind reads.
        {VMulLegacyF32, VMadF32, true, true, 635, false},
    };
    for (const Chain& c : cases) {
        for (const bool gated : {true, false}) {
            SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " constant " << c.constantFactor
                                            << " partner " << c.partnerReadsFactor << " option " << gated);
            test::McProgram p(15);
            gated ? p.compiler.SetEnabledFlag(Option::AllowNonIeee) : p.compiler.ClearEnabledFlag(Option::AllowNonIeee);
            const McValue a = p.Input(), b = p.Input(), d = p.Input(), e = p.Input(), other = p.Input();
            const McValue factor = c.constantFactor ? McValue(0x40400000u) : p.Input();
            const bool mad = c.second == VMadF32 || c.second == VMadLegacyF32;
            const auto second = [&](const McValue& product, const McValue& f) {
                return mad ? p.b.Emit(c.second, product, f, e) : p.b.Emit(c.second, product, f);
            };
            // The partner chain first: a product of a, read with the common factor.
            const McValue partner = second(p.b.Emit(c.first, a, d), c.partnerReadsFactor ? factor : other);
            const McValue root = second(p.b.Emit(c.first, a, b), factor);
            p.func.MarkInst(partner.Def());
            p.func.MarkInst(root.Def());
            const uint32_t fired = RunPattern(p, c.pattern);
            EXPECT_EQ(fired != 0, c.fires && gated);
            if (fired == 0) {
                continue;
            }
            // The reassociated pair is marked, which keeps it from being reassociated again.
            uint32_t marked = 0;
            for (const McInst* inst : p.body->Insts()) {
                marked += inst->flags.Has(McFlag::Reassociated);
            }
            EXPECT_GE(marked, 2u);
            EXPECT_LE(fired, 2u);
        }
    }
}

// An add of +0 or a product by 1.0 in front of a float operation goes where both may flush denormals: the root reads
// the other operand, flushing them, in the root's rounding. The inner operation and the root are of one width; the
// maximum and the minimum keep the add.
TEST(ProductPatterns, AnAddOfZeroOrAProductByOneInFrontOfAFloatOperationGoes) {
    using enum DenormMode;
    struct Case {
        uint32_t pattern;
        McOp inner, root;
        uint32_t constant;
        DenormMode innerMode, rootMode;
        bool fires;
    };
    const Case cases[] = {
        {622, VAddF32, VAddF32, 0, FlushBoth, FlushBoth, true},
        {623, VAddF16, VMulF16, 0, FlushBoth, FlushBoth, true},
        {623, VAddF16, VMulF32, 0, FlushBoth, FlushBoth, false},
        {622, VAddF32, VAddF32, 0x80000000, FlushBoth, FlushBoth, false},
        {626, VMulF32, VMulF32, 0x3F800000, FlushBoth, FlushBoth, true},
        {626, VMulF32, VMulF32, 0x3F800001, FlushBoth, FlushBoth, false},
        // Modes that admit flushing both ways fit, on either instruction; those that keep a side do not.
        {622, VAddF32, VAddF32, 0, Any, FlushBoth, true},
        {622, VAddF32, VAddF32, 0, FlushOutput, FlushBoth, true},
        {626, VMulF32, VMulF32, 0x3F800000, FlushInput, FlushBoth, true},
        {626, VMulF32, VMulF32, 0x3F800000, FlushBoth, Any, true},
        {623, VAddF32, VMulF32, 0, FlushBoth, FlushOutput, true},
        {622, VAddF32, VAddF32, 0, FlushBoth, FlushInput, true},
        {622, VAddF32, VAddF32, 0, AllowBoth, FlushBoth, false},
        {622, VAddF32, VAddF32, 0, FlushOutputOnly, FlushBoth, false},
        {626, VMulF32, VMulF32, 0x3F800000, Unset, FlushBoth, false},
        {626, VMulF32, VMulF32, 0x3F800000, FlushBoth, AllowOutput, false},
        {622, VAddF32, VAddF32, 0, FlushBoth, AllowInput, false},
        {624, VAddF32, VMaxF32, 0, FlushBoth, FlushBoth, false},
        {625, VAddF16, VMinF16, 0, FlushBoth, FlushBoth, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " " << OpInfo(c.inner).mnemonic << " "
                                        << OpInfo(c.root).mnemonic << " modes " << int(c.innerMode) << " "
                                        << int(c.rootMode));
        test::McProgram p(15);
        p.compiler.SetEnabledFlag(Option::AllowNonIeee);
        const McValue a = p.Input(), b = p.Input();
        McVopInst& inner = *p.b.Emit(c.inner, a, c.constant).Def()->AsVectorAlu();
        inner.denormMode = c.innerMode;
        inner.roundMode = McRounding::TowardZero;
        const McValue root = p.b.Emit(c.root, b, inner.GetDst(0));
        McVopInst& outer = *root.Def()->AsVectorAlu();
        outer.denormMode = c.rootMode;
        outer.roundMode = McRounding::NearestEven;
        McOperand* result = outer.GetDst(0);
        p.func.MarkInst(&outer);
        const uint32_t fired = RunPattern(p, c.pattern);
        EXPECT_EQ(fired, c.fires ? 1u : 0u) << PrintMc(p.func);
        if (fired == 0) {
            continue;
        }
        const McVopInst& made = *result->def->AsVectorAlu();
        EXPECT_TRUE(made.Is(c.root));
        EXPECT_EQ(made.roundMode, McRounding::NearestEven);
        EXPECT_EQ(made.denormMode, FlushBoth);
        EXPECT_EQ(made.GetSrc(0), a.operand);
        EXPECT_EQ(made.GetSrc(1), b.operand);
        EXPECT_EQ(p.body->FirstInst(), &made);
        EXPECT_EQ(p.body->LastInst(), &made);
    }
}

TEST(ProductPatterns, ASquareOfAbsoluteValuesLosesThem) {
    struct Case {
        bool absA;
        bool absB;
        bool negate;
        bool same;
        bool fires;
    };
    const Case cases[] = {{true, true, false, true, true},
                          {false, false, false, true, false},
                          {true, false, false, true, false},
                          {true, true, true, true, false},
                          {true, true, false, false, false}};
    for (const McOp opcode : {VMulF32, VMulLegacyF32, VMulF64}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << OpInfo(opcode).mnemonic << " abs " << c.absA << c.absB << " negate "
                                            << c.negate << " same " << c.same);
            test::McProgram p(15);
            const uint32_t size = opcode == VMulF64 ? 8 : 4;
            const McValue a = p.Input(McDst::Vector(size)), b = p.Input(McDst::Vector(size));
            McValue x = c.absA ? a.Abs() : a;
            McValue y = c.absB ? (c.same ? a : b).Abs() : (c.same ? a : b);
            if (c.negate) {
                x = x.Neg();
            }
            const McValue root = p.b.Emit(opcode, x, y);
            p.func.MarkInst(root.Def());
            EXPECT_EQ(RunPattern(p, opcode == VMulF64 ? 638 : 637), c.fires ? 1u : 0u);
            const McInst* square = Find(p, opcode);
            ASSERT_NE(square, nullptr);
            if (c.fires) {
                EXPECT_FALSE(square->SrcAbs(0) || square->SrcAbs(1) || square->SrcNegated(0) || square->SrcNegated(1));
                EXPECT_EQ(square->GetSrc(0), a.operand);
                EXPECT_EQ(square->GetSrc(1), a.operand);
            }
        }
    }
}

// Two instructions become one (mixed multiply-adds, neutral operands), three one (packed pairs), or as many as before
// (product rewrites); 616 and 617 preset theirs.
TEST(PackedHalfPatterns, GainsAreThoseOfTheOpcodeCosts) {
    test::McProgram p;
    const PeepholeLibrary& library = p.compiler.EnsurePeepholeLibrary();
    const std::map<uint32_t, int32_t> gains = {{613, 1}, {614, 1}, {615, 1}, {616, 1}, {617, 1}, {618, 1}, {619, 1},
                                               {620, 2}, {621, 2}, {622, 1}, {623, 1}, {624, 1}, {625, 1}, {626, 1},
                                               {627, 2}, {628, 1}, {629, 2}, {630, 1}, {631, 1}, {632, 0}, {633, 0},
                                               {634, 0}, {635, 0}, {636, 0}, {637, 0}, {638, 0}};
    size_t seen = 0;
    for (const PeepholePattern* pattern : library.Patterns()) {
        if (const auto found = gains.find(pattern->number); found != gains.end()) {
            EXPECT_EQ(pattern->gain, found->second) << "pattern " << pattern->number;
            ++seen;
        }
    }
    EXPECT_EQ(seen, gains.size());
}

// Whether some alternative of the row has all its opcodes on the generation.
bool CanFireOn(const PatternRow& row, uint32_t generation) {
    test::McProgram p(generation);
    const auto count = [](const std::array<McOp, kMaxPatternOps>& ops) {
        return static_cast<uint32_t>(std::ranges::find(ops, ScOpUnknown) - ops.begin());
    };
    uint32_t alts = 1;
    for (uint32_t n = 0; n < row.numSrc; ++n) {
        alts = std::max(alts, count(row.src[n].ops));
    }
    for (uint32_t alt = 0; alt < alts; ++alt) {
        bool available = true;
        for (uint32_t n = 0; n < row.numSrc; ++n) {
            available &= p.isa.IsOpcodeAvailable(row.src[n].ops[std::min(alt, count(row.src[n].ops) - 1)]);
        }
        for (uint32_t n = 0; n < row.numDst; ++n) {
            available &= p.isa.IsOpcodeAvailable(row.dst[n].ops[std::min(alt, count(row.dst[n].ops) - 1)]);
        }
        if (available) {
            return true;
        }
    }
    return false;
}

// The pack of two halves, the mixed-precision multiply-adds and the packed one exist on none of the generations.
TEST(PackedHalfPatterns, PatternsOfOpcodesThatNoGenerationHasCanNeverFire) {
    std::vector<uint32_t> never;
    for (const PatternRow& row : PeepholePatternRows()) {
        if (row.number >= 600 &&
            std::ranges::none_of(std::array{13u, 14u, 15u, 16u}, [&](uint32_t g) { return CanFireOn(row, g); })) {
            never.push_back(row.number);
        }
    }
    EXPECT_EQ(never,
              (std::vector<uint32_t>{603, 604, 605, 613, 614, 615, 616, 617, 618, 619, 621, 627, 628, 629, 630, 631}));
}

}  // namespace
}  // namespace yub::sc

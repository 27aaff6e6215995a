// The patterns that move uniform work to the scalar unit and fold scalar compare-selects, on the instructions alone:
// the straight-line programs of the per-pattern test give every input per lane.

#include <gtest/gtest.h>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/peephole/peephole.h"
#include "compiler/patterns/library.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// Each test builds a small machine program, runs the peephole pass with a library that admits a
// single pattern number, and checks how often that pattern fired and which instructions now stand
// there. RunPattern does the middle step: it rewrites the program in place, expects the verifier
// to have no complaint, and returns the firing count. Tests mark the value under test before the
// pass and afterwards follow its operand's definition to the new instructions. Many tables also
// hold inputs on which the pattern must stay quiet, with an expected count of zero.
uint32_t RunPattern(test::McProgram& p, uint32_t number) {
    PeepholeLibrary library(p.compiler, p.compiler.GetFunctionArena());
    // The filter captures nothing and gets the wanted number through an untyped pointer, so what
    // is passed beside it must be a uint32_t, the type it is read back as.
    library.Build([](uint32_t n, const void* only) { return n == *static_cast<const uint32_t*>(only); }, &number);
    // One counter per pattern, indexed by pattern number, so the number asked for must be below
    // kPeepholePatternCount.
    std::vector<uint32_t> fired(kPeepholePatternCount);
    PeepholeCounts counts{fired.data(), nullptr};
    RunPeephole(p.func, library, &counts);
    EXPECT_EQ(VerifyMc(p.func), "");
    return fired[number];
}

// A four-byte scalar input. Each call makes another input, so two calls in one expression give two
// separate operands.
McValue Scalar(test::McProgram& p) {
    return p.Input(McDst::Scalar(4));
}

// The tested results have no reader in these programs, so their defining instruction is marked
// before the pass runs. The value is handed back unchanged so that the call can wrap an Emit.
// After the pass, look at value.operand->def again: the instruction marked here may no longer be
// the one that defines the operand.
McValue Keep(test::McProgram& p, const McValue& value) {
    p.func.MarkInst(value.Def());
    return value;
}

// The instruction that defines the first source of the instruction.
const McInst* Src(const McInst* inst, uint32_t i) {
    // A null instruction gives null, so steps can be chained, but the result can be null too and
    // is checked before its opcode is asked for.
    return inst ? inst->SrcDef(i) : nullptr;
}

TEST(ScalarUnitPatterns, AVectorOperationOfScalarValuesIsDoneByTheScalarUnit) {
    struct Case {
        uint32_t pattern;
        McOp vector;
        McOp scalar;
    };
    // Pattern 480 appears with two opcodes because one pattern covers several vector operations;
    // each case names the scalar opcode expected in return.
    for (const Case& c : {Case{487, VMulLoU32, SMulI32}, Case{480, VSubU32, SSubU32}, Case{480, VXorB32, SXorB32},
                          Case{485, VBfmB32, SBfmB32}}) {
        for (const bool vectorSource : {false, true}) {
            test::McProgram p;
            // Only the first source changes sides. The second stays scalar, so a single vector
            // source must be enough to stop the rewrite.
            const McValue a = vectorSource ? p.Input() : Scalar(p);
            const McValue result = Keep(p, p.b.Emit(c.vector, a, Scalar(p)));
            ASSERT_EQ(RunPattern(p, c.pattern), vectorSource ? 0u : 1u) << c.pattern << "\n" << PrintMc(p.func);
            if (vectorSource) {
                continue;
            }
            // The result is still a vector register, so the scalar operation writes a new scalar
            // register and a vector move copies it over. The definition is fetched here, after the
            // pass, because it has changed.
            const McInst* move = result.operand->def;
            ASSERT_TRUE(move && move->Is(VMovB32)) << PrintMc(p.func);
            ASSERT_TRUE(Src(move, 0) && Src(move, 0)->Is(c.scalar)) << PrintMc(p.func);
            EXPECT_EQ(move->GetSrc(0)->kind, McOperandKind::VirtualScalar);
            EXPECT_EQ(Src(move, 0)->GetSrc(0), a.operand);
        }
    }
}

// A division stays with the vector unit where the scalar unit has no high-half multiply to expand it with, which is
// so on every generation.
TEST(ScalarUnitPatterns, ADivisionOfScalarValuesStaysAVectorDivision) {
    for (const uint32_t generation : {13u, 14u, 15u, 16u}) {
        for (const McOp division : {VDivI32, VDivU32}) {
            test::McProgram p(generation);
            const McValue result = Keep(p, p.b.Emit(division, Scalar(p), Scalar(p)));
            EXPECT_EQ(RunPattern(p, 482), 0u) << generation << "\n" << PrintMc(p.func);
            // A count of zero is backed by the program itself: the operand is still defined by the
            // same division opcode.
            EXPECT_TRUE(result.operand->def->Is(division));
        }
    }
}

// A first-lane read of a scalar value is a scalar move (489), and a descriptor field of a scalar descriptor is read
// by the scalar unit, keeping its place in the descriptor (496); of a vector value neither.
TEST(ScalarUnitPatterns, AFirstLaneReadOrDescriptorFieldOfAScalarValueIsScalarWork) {
    for (const uint32_t pattern : {489u, 496u}) {
        for (const bool vectorSource : {false, true}) {
            SCOPED_TRACE(testing::Message() << pattern << (vectorSource ? ", vector source" : ""));
            test::McProgram p;
            // A descriptor field is read from a 16-byte value, matching descriptorBytes below,
            // while a first-lane read takes a single dword.
            const McValue a = vectorSource ? p.Input(McDst::Vector(pattern == 496 ? 16 : 4))
                                           : p.Input(McDst::Scalar(pattern == 496 ? 16 : 4));
            McInst* root = pattern == 489 ? p.b.EmitInst(VReadfirstlaneB32, {McDst::Scalar(4)}, {a})
                                          : p.b.EmitInst(DescriptorBfeU32, {McDst::Vector(4)}, {a});
            if (pattern == 496) {
                // The field is bits 16 to 29 of dword 1. The values are nonzero and differ from
                // one another, so a rewrite that dropped or mixed them up would show in the checks
                // at the end.
                root->As<McDescriptorBfeInst>()->field = {
                    .descriptorBytes = 16, .dword = 1, .firstBit = 16, .bitCount = 14};
            }
            const McValue result = Keep(p, McValue(root));
            ASSERT_EQ(RunPattern(p, pattern), vectorSource ? 0u : 1u) << PrintMc(p.func);
            if (vectorSource) {
                continue;
            }
            const McInst* made = result.operand->def;
            // The first-lane read already had a scalar result, so the move defines it directly.
            // The descriptor field had a vector result and needs a vector move behind the scalar
            // read.
            if (pattern == 489) {
                ASSERT_TRUE(made && made->Is(SMovB32)) << PrintMc(p.func);
                EXPECT_EQ(made->GetSrc(0), a.operand);
                continue;
            }
            ASSERT_TRUE(made && made->Is(VMovB32)) << PrintMc(p.func);
            const McInst* field = Src(made, 0);
            ASSERT_TRUE(field && field->Is(DescriptorBfeU32)) << PrintMc(p.func);
            EXPECT_EQ(field->GetDst(0)->kind, McOperandKind::VirtualScalar);
            EXPECT_EQ(field->GetSrc(0), a.operand);
            const DescriptorBitField& kept = field->As<McDescriptorBfeInst>()->field;
            EXPECT_EQ(kept.dword, 1u);
            EXPECT_EQ(kept.firstBit, 16u);
            EXPECT_EQ(kept.bitCount, 14u);
        }
    }
}

// The first lane of t + v equals t plus the first lane of v when t is the same in every lane, so
// only v has to cross over and the add becomes scalar. With two vector addends the pattern must
// not fire.
TEST(ScalarUnitPatterns, AFirstLaneReadOfAnAddReadsTheVectorAddendAlone) {
    for (const bool scalarAddend : {true, false}) {
        test::McProgram p;
        const McValue v = p.Input();
        const McValue t = scalarAddend ? Scalar(p) : p.Input();
        const McValue first = Keep(p, p.b.EmitTo(McDst::Scalar(4), VReadfirstlaneB32, p.b.Emit(VAddU32, t, v)));
        ASSERT_EQ(RunPattern(p, 490), scalarAddend ? 1u : 0u) << PrintMc(p.func);
        if (scalarAddend) {
            const McInst* add = first.operand->def;
            ASSERT_TRUE(add->Is(SAddU32)) << PrintMc(p.func);
            EXPECT_TRUE(Src(add, 0)->Is(VReadfirstlaneB32));
            // The add was emitted as t, v. The new one has the lane read of v first and t second,
            // so the sources have changed places.
            EXPECT_EQ(Src(add, 0)->GetSrc(0), v.operand);
            EXPECT_EQ(add->GetSrc(1), t.operand);
        }
    }
}

// The packed operand holds the offset in its low bits and the width from bit 16 up: offset 8 and
// width 8 give 8 | 8 << 16 = 0x80008. Both are first reduced modulo 32, as the vector extract
// does: offset 35 becomes 3 and width 32 becomes 0, which packs to 3.
TEST(ScalarUnitPatterns, AScalarBitFieldExtractTakesOffsetAndWidthInOneOperand) {
    for (const auto& [offset, width, packed] : {std::tuple{8u, 8u, 0x80008u}, {35u, 32u, 3u}}) {
        test::McProgram p;
        const McValue result = Keep(p, p.b.Emit(VBfeU32, Scalar(p), offset, width));
        ASSERT_EQ(RunPattern(p, 491), 1u) << PrintMc(p.func);
        const McInst* extract = Src(result.operand->def, 0);
        ASSERT_TRUE(extract && extract->Is(SBfeU32)) << PrintMc(p.func);
        EXPECT_EQ(extract->SrcImm(1), packed);
    }
}

// outer(t, inner(s, v)) becomes outer(v, twin(s, t)), which leaves one vector operation instead of
// two. That holds only when both operations are the same associative and commutative one. For a
// minimum under an add it fails: with s = 1, v = 5, t = 2 the chain gives min(1, 5) + 2 = 3, while
// 5 + (1 + 2) is 8.
TEST(ScalarUnitPatterns, TwoChainedOperationsCombineTheirScalarInputsFirst) {
    for (const auto& [inner, outer, fires] :
         {std::tuple{VMinI32, VMinI32, true}, {VAndB32, VAndB32, true}, {VMinI32, VAddU32, false}}) {
        test::McProgram p;
        const McValue v = p.Input(), s = Scalar(p), t = Scalar(p);
        const McValue result = Keep(p, p.b.Emit(outer, t, p.b.Emit(inner, s, v)));
        ASSERT_EQ(RunPattern(p, 492), fires ? 1u : 0u) << PrintMc(p.func);
        if (fires) {
            const McInst* vector = result.operand->def;
            ASSERT_TRUE(vector->Is(outer));
            EXPECT_EQ(vector->GetSrc(0), v.operand);
            const McInst* scalar = Src(vector, 1);
            ASSERT_TRUE(scalar && scalar->Is(OpInfo(outer).scalarTwin)) << PrintMc(p.func);
            EXPECT_EQ(scalar->GetSrc(0), s.operand);
            EXPECT_EQ(scalar->GetSrc(1), t.operand);
        }
    }
}

TEST(ScalarUnitPatterns, AMergeReadAsADescriptorIsMadeByTheScalarUnit) {
    for (const bool floatReader : {false, true}) {
        test::McProgram p;
        const McValue merged = p.b.MergeTo(McDst::Vector(16), {Scalar(p), Scalar(p), Scalar(p), Scalar(p)});
        // The second reader takes the low dword of the merge as an ordinary float source. One such
        // use beside the load is enough to keep the merge as it was.
        if (floatReader) {
            Keep(p, p.b.Emit(VAddF32, merged.Lo(), 1.0f));
        }
        McInst* load = p.b.EmitInst(BufferLoadDword, {McDst::Vector(4)}, {p.Input(), 0, merged});
        p.func.MarkInst(load);
        // Guards the premise of the test: the merge has to sit in the source that the load treats
        // as its resource, or the count below would say nothing about descriptors.
        ASSERT_EQ(load->ResourceSrcIndex(), 2);
        ASSERT_EQ(RunPattern(p, 495), floatReader ? 0u : 1u) << PrintMc(p.func);
        if (!floatReader) {
            // The vector operand keeps a Merge as its definition, but one with a single 16-byte
            // source: a scalar register that is itself merged from the four scalar inputs.
            const McInst* copy = merged.operand->def;
            ASSERT_TRUE(copy->Is(Merge) && copy->NumSrcs() == 1) << PrintMc(p.func);
            EXPECT_EQ(copy->GetSrcAccessSize(0), 16);
            EXPECT_EQ(copy->GetSrc(0)->kind, McOperandKind::VirtualScalar);
            EXPECT_EQ(copy->GetSrc(0)->size, 16);
            EXPECT_EQ(Src(copy, 0)->NumSrcs(), 4u);
        }
    }
}

TEST(ScalarUnitPatterns, AVectorSelectOnACompareOfScalarsIsAScalarCompareSelect) {
    struct Case {
        uint32_t pattern;
        McCond cond;
        // The condition expected on the scalar select. Never serves as the mark for a case in
        // which the pattern must not fire.
        McCond made;
        bool swapsArms;
    };
    for (const Case& c :
         {Case{500, McCond::Greater, McCond::Greater, true}, Case{501, McCond::NotEqual, McCond::Equal, false},
          Case{500, McCond::NotEqual, McCond::Never, false}}) {
        test::McProgram p;
        const McValue a = Scalar(p), b = Scalar(p), x = Scalar(p), y = Scalar(p);
        const McValue mask = p.b.EmitTo(McDst::LaneMask(), VCmpI32, a, b);
        mask.Def()->SetConditionCode(c.cond);
        // The vector select gives y where the mask is set and x where it is clear, whereas the
        // scalar compare-select puts the value for a true comparison first. For Greater the arms
        // therefore swap: with a = 5 and b = 3 both forms give y. For NotEqual the condition turns
        // into Equal instead and the arms keep their order.
        const McValue result = Keep(p, p.b.Emit(VCndmaskB32, mask, x, y));
        const bool fires = c.made != McCond::Never;
        ASSERT_EQ(RunPattern(p, c.pattern), fires ? 1u : 0u) << PrintMc(p.func);
        if (fires) {
            const McInst* select = Src(result.operand->def, 0);
            ASSERT_TRUE(select && select->Is(SCmpselI32)) << PrintMc(p.func);
            EXPECT_EQ(select->ConditionCode(), c.made);
            EXPECT_EQ(select->GetSrc(2), (c.swapsArms ? y : x).operand);
            EXPECT_EQ(select->GetSrc(3), (c.swapsArms ? x : y).operand);
        }
    }
}

// The inner select gives c when a < b and d otherwise, and the outer one compares that with e to
// choose f or g. With c = 1, d = 0, e = 0 and NotEqual, a < b leads to 1 != 0 and so to f, and the
// other way to g: the pair is one select of f and g on a < b. With Equal the same constants lead
// to g and f.
TEST(ScalarUnitPatterns, ChainedCompareSelectsOfConstantsFollowTheInnerComparison) {
    struct Case {
        uint32_t pattern;
        McOp inner;
        McCond outerCond;
        bool outerFirst;  // The inner result is the outer select's first compared operand.
        uint32_t c, d, e;
        bool fires;
    };
    // With the inner result second, the outer test reads e against it: 0 < 5 holds and 0 < 0 does
    // not, so Less follows the inner comparison, while GreaterEqual runs against it. The cases
    // that must not fire give a pattern the condition belonging to its counterpart.
    for (const Case& c : {Case{502, SCmpselI32, McCond::NotEqual, true, 1, 0, 0, true},
                          Case{502, SCmpselI32, McCond::Equal, true, 1, 0, 0, false},
                          Case{506, SCmpselI32, McCond::Equal, true, 1, 0, 0, true},
                          Case{503, SCmpselU32, McCond::NotEqual, true, 1, 0, 0, true},
                          Case{504, SCmpselI32, McCond::Less, false, 5, 0, 0, true},
                          Case{508, SCmpselI32, McCond::GreaterEqual, false, 5, 0, 0, true},
                          Case{508, SCmpselI32, McCond::Less, false, 5, 0, 0, false},
                          Case{505, SCmpselU32, McCond::Less, false, 5, 0, 0, true},
                          Case{507, SCmpselU32, McCond::Equal, true, 1, 0, 0, true},
                          Case{509, SCmpselU32, McCond::GreaterEqual, false, 5, 0, 0, true},
                          Case{509, SCmpselU32, McCond::Less, false, 5, 0, 0, false}}) {
        test::McProgram p;
        const McValue a = Scalar(p), b = Scalar(p), f = Scalar(p), g = Scalar(p);
        const McValue inner = p.b.EmitTo(McDst::Scalar(4), c.inner, a, b, c.c, c.d);
        inner.Def()->SetConditionCode(McCond::Less);
        const McValue outer = c.outerFirst ? p.b.EmitTo(McDst::Scalar(4), SCmpselI32, inner, c.e, f, g)
                                           : p.b.EmitTo(McDst::Scalar(4), SCmpselI32, c.e, inner, f, g);
        outer.Def()->SetConditionCode(c.outerCond);
        Keep(p, outer);
        ASSERT_EQ(RunPattern(p, c.pattern), c.fires ? 1u : 0u) << c.pattern << "\n" << PrintMc(p.func);
        if (c.fires) {
            const McInst* made = outer.operand->def;
            // Patterns 506 to 509 are those whose outer test is true when the inner one is false.
            // They swap f and g and leave the inner condition as Less, along with the signedness
            // of the inner opcode.
            const bool inverted = c.pattern >= 506;
            ASSERT_TRUE(made->Is(c.inner)) << PrintMc(p.func);
            EXPECT_EQ(made->ConditionCode(), McCond::Less);
            EXPECT_EQ(made->GetSrc(0), a.operand);
            EXPECT_EQ(made->GetSrc(2), (inverted ? g : f).operand);
            EXPECT_EQ(made->GetSrc(3), (inverted ? f : g).operand);
        }
    }
}

TEST(ScalarUnitPatterns, ACompareSelectOfConstantsIsAMoveOfTheChosenValue) {
    // With Less, 3 < 7 holds and takes c, which is pattern 510. 0xFFFFFFFF against 1 depends on
    // the opcode: signed it is -1 < 1 and takes c, unsigned it is the largest value and takes d,
    // which is pattern 511.
    for (const auto& [opcode, x, y, chosen] : {std::tuple{SCmpselI32, 3u, 7u, 510u},
                                               {SCmpselI32, 0xFFFFFFFFu, 1u, 510u},
                                               {SCmpselU32, 0xFFFFFFFFu, 1u, 511u}}) {
        // Both patterns are tried on every input, and the one that would choose the wrong arm must
        // stay quiet.
        for (const uint32_t pattern : {510u, 511u}) {
            test::McProgram p;
            const McValue c = Scalar(p), d = Scalar(p);
            const McValue select = p.b.EmitTo(McDst::Scalar(4), opcode, x, y, c, d);
            select.Def()->SetConditionCode(McCond::Less);
            Keep(p, select);
            ASSERT_EQ(RunPattern(p, pattern), pattern == chosen ? 1u : 0u) << PrintMc(p.func);
            if (pattern == chosen) {
                EXPECT_TRUE(select.operand->def->Is(SMovB32));
                EXPECT_EQ(select.operand->def->GetSrc(0), (pattern == 510 ? c : d).operand);
            }
        }
    }
}

TEST(ScalarUnitPatterns, AnOperationWithAConstantGoesIntoBothArmsOfACompareSelect) {
    struct Case {
        uint32_t pattern;
        McOp operation;
        McOp select;
        uint32_t c, d, e, madeC, madeD;
    };
    // Each arm is folded with e: 0xFF00 & 0x00F0 is 0 and 0x0FF0 & 0x00F0 is 0x00F0. The add wraps
    // at 32 bits, so 0x7FFFFFFF + 1 gives 0x80000000 and 0xFFFFFFFF + 1 gives 0. The last case
    // must not fire, so its two made values are not read.
    for (const Case& c : {Case{512, SAndB32, SCmpselI32, 0xFF00, 0x0FF0, 0x00F0, 0, 0x00F0},
                          Case{513, SOrB32, SCmpselU32, 0xFF00, 0x0FF0, 0x000F, 0xFF0F, 0x0FFF},
                          Case{514, SAddI32, SCmpselU32, 0x7FFFFFFF, 0xFFFFFFFF, 1, 0x80000000, 0},
                          Case{514, SAddI32, SCmpselU32B64, 0x7FFFFFFF, 1, 1, 0, 0}}) {
        // The constant may be either source of the operation, and the folded select must come out
        // the same.
        for (const bool constantFirst : {false, true}) {
            test::McProgram p;
            const McValue a = Scalar(p), b = Scalar(p);
            const bool wide = OpInfo(c.select).dstSize == 8;
            const McValue select =
                wide ? p.b.EmitTo(McDst::Scalar(8), c.select, a, b, McValue::Imm64(c.c), McValue::Imm64(c.d))
                     : p.b.EmitTo(McDst::Scalar(4), c.select, a, b, c.c, c.d);
            select.Def()->SetConditionCode(McCond::Greater);
            const McValue word = wide ? select.Lo() : select;
            const McValue result =
                Keep(p, constantFirst ? p.b.Emit(c.operation, c.e, word) : p.b.Emit(c.operation, word, c.e));
            // A select of two dwords stays: the operation reads one of them.
            ASSERT_EQ(RunPattern(p, c.pattern), wide ? 0u : 1u) << PrintMc(p.func);
            if (!wide) {
                const McInst* made = result.operand->def;
                ASSERT_TRUE(made->Is(c.select)) << PrintMc(p.func);
                EXPECT_EQ(made->ConditionCode(), McCond::Greater);
                EXPECT_EQ(made->SrcImm(2), c.madeC);
                EXPECT_EQ(made->SrcImm(3), c.madeD);
            }
        }
    }
}

TEST(ScalarUnitPatterns, AScalarMultiplyByAPowerOfTwoIsAShift) {
    // A shift of 0 marks the factor that is no power of two, for which the multiply must stay.
    for (const auto& [factor, shift] : {std::pair{8u, 3u}, {6u, 0u}}) {
        test::McProgram p;
        const McValue a = Scalar(p);
        const McValue product = Keep(p, p.b.EmitTo(McDst::Scalar(4), SMulI32, a, factor));
        ASSERT_EQ(RunPattern(p, 473), shift ? 1u : 0u) << PrintMc(p.func);
        if (shift) {
            EXPECT_TRUE(product.operand->def->Is(SLshlB32));
            EXPECT_EQ(product.operand->def->SrcImm(1), shift);
        }
    }
}

// A product by a constant shifted by a constant is one product by the shifted constant, whether the scalar unit or the
// vector unit multiplies; the shift count is taken modulo 32.
TEST(ScalarUnitPatterns, AProductShiftedByAConstantIsOneProduct) {
    // 3 << 4 is 48, and a count of 36 is 4 modulo 32, so every case ends in a factor of 48.
    for (const auto& [multiply, shift] : {std::pair{VMulLoI32, 4u}, {SMulI32, 4u}, {VMulLoU32, 36u}}) {
        test::McProgram p(14);  // Which has the left shift with its operands in this order.
        const McValue a = multiply == SMulI32 ? Scalar(p) : p.Input();
        const McDst dst = multiply == SMulI32 ? McDst::Scalar(4) : McDst::Vector(4);
        const McValue shifted = Keep(p, p.b.Emit(VLshlB32, p.b.EmitTo(dst, multiply, a, 3u), shift));
        ASSERT_EQ(RunPattern(p, 476), 1u) << PrintMc(p.func);
        const McInst* made = shifted.operand->def;
        // The low 32 bits of a product are the same for signed and unsigned factors, so one opcode
        // serves all three multiplies. It is the vector one even after a scalar multiply, because
        // the shifted result is a vector register.
        ASSERT_TRUE(made->Is(VMulLoU32)) << PrintMc(p.func);
        EXPECT_EQ(made->GetSrc(0), a.operand);
        EXPECT_EQ(made->SrcImm(1), 48u);
        EXPECT_EQ(p.body->FirstInst(), made) << "the first product is gone";
    }
}

}  // namespace
}  // namespace yub::sc

// The conditions and actions that the Checks and Applies of several patterns share.

#include <gtest/gtest.h>

#include "compiler/mc/inst/memory.h"
#include "compiler/mc/inst/vector_alu.h"
#include "compiler/patterns/half_pairing.h"
#include "compiler/patterns/match.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

using enum McOp;

// The helper gets the mask as two dwords, so the runs of interest lie on or across bit 32:
// 0x0000000180000000 has bits 31 and 32 set and must give shift 31 and width 2. A run does not
// wrap around, so bits 63 and 0 together are refused, and so is zero, which has no run to measure.
TEST(PatternHelpers, ContiguousMasksGiveTheirShiftAndWidth) {
    const struct {
        uint64_t value;
        bool contiguous;
        uint32_t shift;
        uint32_t width;
    } cases[] = {
        {0x0FF0, true, 4, 8},
        {0x0F0F, false, 0, 0},
        {~uint64_t{0}, true, 0, 64},
        {uint64_t{1} << 63, true, 63, 1},
        {0xFFFFFFFF00000000, true, 32, 32},
        {0x0000000180000000, true, 31, 2},
        {0x8000000000000001, false, 0, 0},
        {0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // No case expects 99, so a call that reports a contiguous mask without writing its outputs
        // fails the comparison. After a refusal the outputs are not looked at, which leaves the
        // helper free to write them or not.
        uint32_t shift = 99, width = 99;
        const bool contiguous =
            IsContiguousMask64(static_cast<uint32_t>(c.value), static_cast<uint32_t>(c.value >> 32), &shift, &width);
        EXPECT_EQ(contiguous, c.contiguous);
        if (c.contiguous) {
            EXPECT_EQ(shift, c.shift);
            EXPECT_EQ(width, c.width);
        }
    }
}

// Wholeness is proved from the value's bits or from the opcode and sources of its definition.
// Arithmetic passes when its sources are whole, the addend or accumulator included: whole * 2^23 +
// whole is whole, but the same product plus the unknown x is not. The constants -0.0 and infinity
// must be refused although neither has a fractional part.
TEST(PatternHelpers, AWholeFloatIsKnownFromConstantsAndFromWhatDefinesIt) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue whole = p.b.Emit(VTruncF32, x);
    // From 2^23 upwards neighbouring single-precision floats are at least 1 apart, so a value of
    // this size cannot have a fraction. The exponential cases need the constant: a whole exponent
    // in a register might be -1, and two to that power is 0.5.
    const McValue big = McValue(0x4B000000u);  // 2^23
    const struct {
        const char* what;
        McValue value;
        bool whole;
    } cases[] = {
        {"zero", McValue(0u), true},
        {"2^23", big, true},
        {"1.0", McValue(0x3F800000u), false},
        {"-0.0", McValue(0x80000000u), false},
        {"infinity", McValue(0x7F800000u), false},
        {"a truncation", whole, true},
        {"a value", x, false},
        {"a multiply-add of whole values", p.b.Emit(VMadF32, whole, big, whole), true},
        {"a multiply-add with a fraction", p.b.Emit(VMadF32, whole, big, x), false},
        {"a fused multiply-add", p.b.Emit(VFmaF32, whole, whole, whole), true},
        {"a median", p.b.Emit(VMed3F32, whole, big, whole), true},
        {"a maximum of three with a fraction", p.b.Emit(VMax3F32, whole, x, whole), false},
        {"an accumulation into a fraction", p.b.Emit(VMacF32, whole, whole, x), false},
        {"an accumulation of whole values", p.b.Emit(VMacF32, whole, whole, whole), true},
        {"two to a wide constant", p.b.Emit(VExpF32, big), true},
        {"two to a whole value in a register", p.b.Emit(VExpF32, whole), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The helper takes an instruction and a source index, so a move carries the value as its
        // source 0. This lets constants and register values go through the same call.
        McInst* move = p.b.EmitInst(VMovB32, {McDst::Vector()}, {c.value});
        EXPECT_EQ(IsWideWholeFloat(*move, 0), c.whole);
    }
}

// The bounds are compared with the range that a clamp on this instruction would give, taken back
// through its output shift. Without a shift that is [0, 1]; with omod 1, which doubles, clamping
// the doubled value to [0, 1] equals clamping the value before it to [0, 0.5].
TEST(PatternHelpers, AClampRangeFollowsTheOutputShiftAndTheClampBit) {
    test::McProgram p;
    McInst* inst = p.b.EmitInst(VMulF32, {McDst::Vector()}, {p.Input(), p.Input()});
    // This refers to the fields of inst itself, so the settings below accumulate between calls:
    // omod is still 1 when the clamp bit is set, and the clamp bit is still set when omod becomes
    // 3.
    McVopInst& vop = *inst->AsVectorAlu();
    constexpr uint64_t kZero = 0x00000000, kMinusZero = 0x80000000, kHalf = 0x3F000000, kOne = 0x3F800000,
                       kTwo = 0x40000000, kMinusOne = 0xBF800000, kNan = 0x7FC00000;
    EXPECT_TRUE(ClampRangeMatches(*inst, kZero, kOne));
    // The two bounds are accepted in either order, and the next case takes negative zero for the
    // lower bound as well as positive zero.
    EXPECT_TRUE(ClampRangeMatches(*inst, kOne, kZero));
    EXPECT_TRUE(ClampRangeMatches(*inst, kMinusZero, kOne));
    EXPECT_FALSE(ClampRangeMatches(*inst, kMinusOne, kOne));
    EXPECT_FALSE(ClampRangeMatches(*inst, kZero, kTwo));
    vop.omod = 1;
    EXPECT_TRUE(ClampRangeMatches(*inst, kZero, kHalf));
    EXPECT_FALSE(ClampRangeMatches(*inst, kZero, kOne));
    // A clamped result already lies in [0, limit]: wider bounds change nothing, a NaN bound does.
    vop.clamp = true;
    EXPECT_TRUE(ClampRangeMatches(*inst, kMinusOne, kHalf));
    EXPECT_TRUE(ClampRangeMatches(*inst, kMinusOne, kTwo));
    EXPECT_FALSE(ClampRangeMatches(*inst, kMinusOne, kNan));
    // A lower bound of 0.5 would raise clamped results that lie between 0 and 0.5, so it is not a
    // wider bound even though its upper end is beyond the limit.
    EXPECT_FALSE(ClampRangeMatches(*inst, kHalf, kTwo));
    vop.omod = 3;
    // The pair -1 and 2 passed with omod 1 and must fail here, so a set clamp bit does not make
    // the output shift irrelevant.
    EXPECT_FALSE(ClampRangeMatches(*inst, kMinusOne, kTwo));
}

// The fold moves the shift and the clamp from the move to the instruction that defines its source,
// and clears them on the move. Leaving them on both would apply the shift twice.
TEST(PatternHelpers, FoldingOutputModifiersFlushesTheOutputDenormalsOfTheDefinition) {
    test::McProgram p;
    McInst* mul = p.b.EmitInst(VMulF32, {McDst::Vector()}, {p.Input(), p.Input()});
    McInst* move = p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(mul)});
    McVopInst& def = *mul->AsVectorAlu();
    McVopInst& mov = *move->AsVectorAlu();
    // The output half of the mode turns to flushing while the input half stays as it was.
    // AllowBoth keeps input denormals, so it becomes FlushOutputOnly; AllowOutput leaves the
    // inputs open, so it becomes FlushOutput, which leaves them open too. Unset stays unset.
    const std::pair<DenormMode, DenormMode> modes[] = {{DenormMode::AllowBoth, DenormMode::FlushOutputOnly},
                                                       {DenormMode::FlushInputOnly, DenormMode::FlushBoth},
                                                       {DenormMode::Any, DenormMode::FlushOutput},
                                                       {DenormMode::AllowOutput, DenormMode::FlushOutput},
                                                       {DenormMode::AllowInput, DenormMode::FlushOutputOnly},
                                                       {DenormMode::Unset, DenormMode::Unset}};
    for (const auto& [before, after] : modes) {
        // Both instructions are set again for each pair, because the previous fold left the
        // definition with the modifiers and the move without them.
        def.denormMode = before;
        def.omod = 0;
        def.clamp = false;
        mov.omod = 1;
        mov.clamp = true;
        PatternFoldOutputMods(*move, p.compiler);
        EXPECT_EQ(def.denormMode, after);
        EXPECT_EQ(def.omod, 1);
        EXPECT_TRUE(def.clamp);
        EXPECT_EQ(mov.omod, 0);
        EXPECT_FALSE(mov.clamp);
    }
    // A clamp alone keeps the mode.
    def.denormMode = DenormMode::AllowBoth;
    // The last fold in the loop already cleared the move's omod, so the clamp is the sole modifier
    // that this call carries over. With no shift there is no reason to change how denormal results
    // are treated.
    def.omod = 0;
    mov.clamp = true;
    PatternFoldOutputMods(*move, p.compiler);
    EXPECT_EQ(def.denormMode, DenormMode::AllowBoth);
}

// A half conversion follows the denormal mode only where the generation's mode register has a half-precision field;
// only there does an output shift folded into it make it flush its denormal results.
TEST(PatternHelpers, AnOutputShiftFlushesAHalfConversionWhereItFollowsTheMode) {
    // The same fold runs for both generations and the shift moves in both; just the mode differs.
    // Generation 15 turns AllowBoth into FlushOutputOnly, while 14 leaves it alone.
    for (const auto& [generation, after] :
         {std::pair{15u, DenormMode::FlushOutputOnly}, {14u, DenormMode::AllowBoth}}) {
        test::McProgram p(generation);
        McInst* convert = p.b.EmitInst(VCvtF16F32, {McDst::Vector()}, {p.Input()});
        McInst* move = p.b.EmitInst(VMovB32, {McDst::Vector()}, {McValue(convert)});
        convert->AsVectorAlu()->denormMode = DenormMode::AllowBoth;
        move->AsVectorAlu()->omod = 1;
        PatternFoldOutputMods(*move, p.compiler);
        EXPECT_EQ(convert->AsVectorAlu()->denormMode, after) << "generation " << generation;
        EXPECT_EQ(convert->AsVectorAlu()->omod, 1);
        EXPECT_EQ(move->AsVectorAlu()->omod, 0);
    }
}

// Two conditions must hold together: the instruction is not scalar already, and none of its
// sources is a vector register. The scalar add has the same sources as the first vector add and
// still gives false, so looking at the sources alone would not be enough.
TEST(PatternHelpers, OnlyNonScalarInstructionsWithoutVectorSourcesCanMoveToTheScalarUnit) {
    test::McProgram p;
    const McValue scalar = p.Input(McDst::Scalar());
    EXPECT_TRUE(HasNoVectorRegSrc(*p.b.EmitInst(VAddU32, {McDst::Vector()}, {scalar, 4u})));
    EXPECT_FALSE(HasNoVectorRegSrc(*p.b.EmitInst(VAddU32, {McDst::Vector()}, {scalar, p.Input()})));
    EXPECT_FALSE(HasNoVectorRegSrc(*p.b.EmitInst(SAddI32, {McDst::Scalar()}, {scalar, 4u})));
    EXPECT_TRUE(HasNoVectorRegSrc(*p.b.EmitInst(VMovB32, {McDst::Vector()}, {1u})));
}

// The condition algebra by the compare's type: float conditions negate to the forms that hold for unordered operands,
// integer ones to the ordered opposite; exchanging operands mirrors only the order relations.
TEST(PatternHelpers, ConditionsInvertAndMirrorByTheCompareType) {
    using enum McCond;
    // In the last column Never is the answer for all but the four plain order relations. For
    // those, adding the unordered case is the same as negating the opposite: Greater or unordered
    // is NotLessEqual, which holds for 2 and 1 and also when either operand is a NaN.
    const struct {
        McCond cond;
        McCond floatInverse;
        McCond integerInverse;
        McCond mirrored;
        McCond orUnordered;
    } cases[] = {
        {Equal, NotEqual, NotEqual, Equal, Never},
        {NotEqual, Equal, Equal, NotEqual, Never},
        {Greater, NotGreater, LessEqual, Less, NotLessEqual},
        {GreaterEqual, NotGreaterEqual, Less, LessEqual, NotLess},
        {Less, NotLess, GreaterEqual, Greater, NotGreaterEqual},
        {LessEqual, NotLessEqual, Greater, GreaterEqual, NotGreater},
        {LessOrGreater, NotLessOrGreater, LessOrGreater, LessOrGreater, Never},
        {NotGreater, Greater, NotGreater, NotLess, Never},
        {NotGreaterEqual, GreaterEqual, NotGreaterEqual, NotLessEqual, Never},
        {NotLessOrGreater, LessOrGreater, NotLessOrGreater, NotLessOrGreater, Never},
    };
    test::McProgram p;
    McInst* floatCompare = p.Create(VCmpF32);
    McInst* integerCompare = p.Create(VCmpI32);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cond));
        floatCompare->SetConditionCode(c.cond);
        EXPECT_EQ(CondInvert(*floatCompare), c.floatInverse);
        // The integer compare is tried just with conditions up to LessEqual in enumerator order.
        // In the later rows the integer column repeats the row's own condition as filler and is
        // not compared.
        if (c.cond <= LessEqual) {
            integerCompare->SetConditionCode(c.cond);
            EXPECT_EQ(CondInvert(*integerCompare), c.integerInverse);
        }
        EXPECT_EQ(MirroredCond(c.cond), c.mirrored);
        EXPECT_EQ(CondOrUnordered(c.cond), c.orUnordered);
    }
}

// Constant compares read the width and signedness of their opcode; float ones follow the IEEE order, where only the
// negated conditions and ne hold for a NaN, and flushing makes a denormal equal to zero.
TEST(PatternHelpers, ConstantComparesReadTheirOpcodesType) {
    // The operands come as 64-bit values whatever the opcode's width, so the high bits must be
    // dropped first. For VCmpU16, 0x0001FFFF and 0x00020000 become 0xFFFF and 0, and Greater
    // holds; on the full values it would not. For VCmpI32, 0x1FFFFFFFF becomes -1, which is less
    // than 0.
    constexpr uint64_t kNan = 0x7FC00000, kOne = 0x3F800000, kMinusOne = ~uint64_t{0};
    const struct {
        McOp opcode;
        McCond cond;
        uint64_t a, b;
        bool flush;
        bool holds;
    } cases[] = {
        {VCmpF32, McCond::NotEqual, kNan, kOne, false, true},
        {VCmpF32, McCond::Equal, kNan, kOne, false, false},
        {VCmpF32, McCond::NotLessOrGreater, kNan, kOne, false, true},
        {VCmpF32, McCond::LessOrGreater, kNan, kOne, false, false},
        {VCmpF32, McCond::NotGreaterEqual, kNan, kOne, false, true},
        {VCmpF32, McCond::Equal, 0x00000001, 0, false, false},
        {VCmpF32, McCond::Equal, 0x00000001, 0x80000000, true, true},
        {VCmpF16, McCond::Less, 0x3C00, 0x4000, false, true},
        {VCmpF64, McCond::Greater, 0x4000000000000000, 0x3FF0000000000000, false, true},
        {VCmpI64, McCond::Less, kMinusOne, 0, false, true},
        {VCmpU64, McCond::Less, kMinusOne, 0, false, false},
        {VCmpI32, McCond::Less, 0x1FFFFFFFF, 0, false, true},
        {VCmpI16, McCond::Less, 0x0001FFFF, 0, false, true},
        {VCmpU16, McCond::Greater, 0x0001FFFF, 0x00020000, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << OpInfo(c.opcode).mnemonic << " " << static_cast<int>(c.cond));
        EXPECT_EQ(PatternEvalCompare(c.opcode, c.cond, c.a, c.b, c.flush, false), c.holds);
    }
    // Bit 2A + D: the compare's result where the first select's mask bit is A and the second's is D.
    test::McProgram p;
    McInst* compare = p.Create(VCmpI32);
    compare->SetConditionCode(McCond::Less);
    // The first select yields 1 or 2 and the second yields 0 where D is 0 and 3 where D is 1. Less
    // holds for both values of A when D is 1, which sets bits 1 and 3: 2 + 8 = 10. Greater holds
    // when D is 0, which sets bits 0 and 2: 1 + 4 = 5.
    EXPECT_EQ(PatternCompareTruthTable(*compare, 1, 2, 0, 3), 10u);
    compare->SetConditionCode(McCond::Greater);
    EXPECT_EQ(PatternCompareTruthTable(*compare, 1, 2, 0, 3), 5u);
}

// The same bits 0xFFFFFFFF are -1 for the signed opcode and the largest value for the unsigned
// one, so Less against 0 flips between them. An opcode that compares nothing gives false even for
// Equal on two zeros, so a caller cannot take false as proof that the operands differ.
TEST(PatternHelpers, ScalarCompareSelectsCompareTheirOwnType) {
    EXPECT_TRUE(PatternEvalCompare(SCmpselI32, McCond::Less, 0xFFFFFFFF, 0, false, false));
    EXPECT_FALSE(PatternEvalCompare(SCmpselU32, McCond::Less, 0xFFFFFFFF, 0, false, false));
    EXPECT_TRUE(PatternEvalCompare(SCmpselU32, McCond::Greater, 0xFFFFFFFF, 0, false, false));
    EXPECT_FALSE(PatternEvalCompare(SAddI32, McCond::Equal, 0, 0, false, false));
}

// The branch taken where a compare fails tests the inverted condition; for floats the one that also holds for
// unordered operands.
TEST(PatternHelpers, AnInvertedFloatCompareStillHoldsForUnorderedOperands) {
    using enum McCond;
    // Inversion has to work in both directions: a negated float condition such as NotLessEqual
    // goes back to the ordered LessEqual, so inverting twice returns the start.
    for (const auto& [opcode, cond, inverted] : {std::tuple{VCmpI32, Less, GreaterEqual},
                                                 {VCmpU64, Greater, LessEqual},
                                                 {VCmpI32, Equal, NotEqual},
                                                 {VCmpF32, Less, NotLess},
                                                 {VCmpF64, GreaterEqual, NotGreaterEqual},
                                                 {VCmpF32, NotLessEqual, LessEqual},
                                                 {VCmpF32, LessOrGreater, NotLessOrGreater},
                                                 {VCmpF32, Equal, NotEqual}}) {
        test::McProgram p;
        // The operand width is read from the opcode, so the 64-bit compares get inputs of their
        // own size rather than single dwords.
        const uint32_t size = OpInfo(opcode).SrcWidth(0);
        McInst* compare =
            p.b.EmitInst(opcode, {McDst::LaneMask()}, {p.Input(McDst::Vector(size)), p.Input(McDst::Vector(size))});
        compare->SetConditionCode(cond);
        EXPECT_EQ(CondInvert(*compare), inverted) << OpInfo(opcode).mnemonic << " " << int(cond);
    }
}

// A fused packed multiply-add may treat denormals in each way that the add admits and whose handling of inputs the
// multiply admits too; an unset mode admits every way.
TEST(PatternHelpers, AFusedMultiplyAddKeepsTheDenormalTreatmentsBothHalvesAdmit) {
    using enum DenormMode;
    // Bit t - 1 for treatment t: flush both, flush output only, flush input only, keep both.
    const auto treatments = [](DenormMode mode) {
        // The table is indexed by the numeric value of DenormMode, so its entries must stay in the
        // order of the enumerators. Unset and Any have the same set here.
        constexpr uint32_t kSets[] = {0b1111, 0b0001, 0b0010, 0b0100, 0b1000, 0b1111, 0b0011, 0b1100, 0b0101, 0b1010};
        return kSets[static_cast<uint32_t>(mode)];
    };
    EXPECT_EQ(MergeDenormModes(Unset, Unset), Any);
    // FlushInputOnly is 0b0100, a treatment that flushes inputs, so the add may use the
    // input-flushing bits 0b0101. FlushOutput is 0b0011, and the two share 0b0001, which is
    // FlushBoth.
    EXPECT_EQ(MergeDenormModes(FlushInputOnly, FlushOutput), FlushBoth);
    EXPECT_EQ(MergeDenormModes(FlushBoth, Any), FlushInput);
    EXPECT_EQ(MergeDenormModes(AllowOutput, FlushInput), FlushInput);
    EXPECT_EQ(MergeDenormModes(AllowInput, Any), AllowInput);
    // As an argument Unset admits everything, but as a result it means that nothing is left: the
    // multiply keeps input denormals while the add insists on flushing them.
    EXPECT_EQ(MergeDenormModes(AllowBoth, FlushBoth), Unset);
    // Every pair, also those that the fusion's Check refuses: Unset only where no treatment is left.
    for (uint32_t m = 0; m < 10; ++m) {
        const DenormMode multiply = static_cast<DenormMode>(m);
        const uint32_t inputs = treatments(multiply);
        // The multiply restricts just the handling of inputs, so its set is widened to ignore
        // outputs: 0b0101 holds the treatments that flush inputs and 0b1010 those that keep them.
        // AllowOutput, 0b1100, touches both groups and so leaves the add's set unrestricted.
        const uint32_t admitted = ((inputs & 0b0101) != 0 ? 0b0101u : 0u) | ((inputs & 0b1010) != 0 ? 0b1010u : 0u);
        for (uint32_t a = 0; a < 10; ++a) {
            const DenormMode add = static_cast<DenormMode>(a);
            const DenormMode merged = MergeDenormModes(multiply, add);
            const uint32_t expected = treatments(add) & admitted;
            if (expected == 0) {
                EXPECT_EQ(merged, Unset) << m << " " << a;
            } else {
                // This must come before the sets are compared. The table reads Unset as 0b1111, so
                // an Unset returned in place of Any would otherwise pass.
                ASSERT_NE(merged, Unset) << m << " " << a;
                EXPECT_EQ(treatments(merged), expected) << m << " " << a;
            }
        }
    }
}

// Source and copy are built separately, and the fields are read back through the copy's own class.
// Which attributes go over depends on the classes of both instructions: equal classes share their
// specific fields too, such as the two offsets of a paired read.
TEST(PatternHelpers, CopyingEveryMemoryAttributeTakesWhatTheTwoClassesShare) {
    test::McProgram p;
    McInst* pair = p.Create(DsRead2B32);
    McDsInst& ds = *pair->As<McDsInst>();
    ds.order = MemoryOrder::Acquire;
    ds.scope = MemoryScope::Group;
    ds.offset0 = 3;
    ds.offset1 = 9;
    ds.atomicOp = McAtomicOp::Max;
    ds.gds = true;
    ds.quadSwizzle = true;
    pair->flags.Set(McFlag::SkipsNullResource, true);
    McInst* pairCopy = p.Create(DsRead2B32);
    CopyMemAttrsAll(*pair, *pairCopy);
    const McDsInst& dsCopy = *pairCopy->As<McDsInst>();
    EXPECT_EQ(dsCopy.order, MemoryOrder::Acquire);
    EXPECT_EQ(dsCopy.scope, MemoryScope::Group);
    EXPECT_EQ(dsCopy.offset0, 3u);
    EXPECT_EQ(dsCopy.offset1, 9u);
    EXPECT_EQ(dsCopy.atomicOp, McAtomicOp::Max);
    EXPECT_TRUE(dsCopy.gds);
    EXPECT_TRUE(dsCopy.quadSwizzle);
    EXPECT_TRUE(pairCopy->Has(McFlag::SkipsNullResource));

    McInst* typed = p.Create(TbufferLoadFormatX);
    McTbufferInst& tbuffer = *typed->As<McTbufferInst>();
    tbuffer.order = MemoryOrder::Relaxed;
    tbuffer.offset = 44;
    tbuffer.atomicOp = McAtomicOp::Min;
    tbuffer.glc = tbuffer.slc = tbuffer.tfe = true;
    tbuffer.stride = 16;
    tbuffer.indexEnable = true;
    tbuffer.offsetEnable = false;
    tbuffer.addr64 = true;
    tbuffer.privateAccess = true;
    tbuffer.boundsCheck = true;
    tbuffer.format = HwDataFormat::X32;
    tbuffer.numFormat = IlNumberFormat::Float;
    McInst* typedCopy = p.Create(TbufferLoadFormatX);
    // The flag is set on the destination beforehand and is clear on the source, so the final check
    // can tell a copied clear flag from one that was merely left alone.
    typedCopy->flags.Set(McFlag::SkipsNullResource, true);
    CopyMemAttrsAll(*typed, *typedCopy);
    const McTbufferInst& tbufferCopy = *typedCopy->As<McTbufferInst>();
    EXPECT_EQ(tbufferCopy.order, MemoryOrder::Relaxed);
    EXPECT_EQ(tbufferCopy.offset, 44u);
    EXPECT_EQ(tbufferCopy.atomicOp, McAtomicOp::Min);
    EXPECT_TRUE(tbufferCopy.glc && tbufferCopy.slc && tbufferCopy.tfe);
    EXPECT_EQ(tbufferCopy.stride, 16u);
    EXPECT_TRUE(tbufferCopy.indexEnable);
    EXPECT_FALSE(tbufferCopy.offsetEnable);
    EXPECT_TRUE(tbufferCopy.addr64 && tbufferCopy.privateAccess && tbufferCopy.boundsCheck);
    EXPECT_EQ(tbufferCopy.format, HwDataFormat::X32);
    EXPECT_EQ(tbufferCopy.numFormat, IlNumberFormat::Float);
    // A clear flag is copied too.
    EXPECT_FALSE(typedCopy->Has(McFlag::SkipsNullResource));

    // The lds field is reached through the load class, so this case checks that a plain buffer
    // load also hands over what its own class adds.
    McInst* load = p.Create(BufferLoadDword);
    load->As<McBufferLoadInst>()->lds = true;
    load->As<McBufferLoadInst>()->offset = 8;
    McInst* loadCopy = p.Create(BufferLoadDword);
    CopyMemAttrsAll(*load, *loadCopy);
    EXPECT_TRUE(loadCopy->As<McBufferLoadInst>()->lds);

    // Between a buffer and a global load only what every vector-memory access has goes over.
    McInst* global = p.Create(GlobalLoadDword);
    // The source is still the typed load filled in above, so the expected offset is its 44. Its
    // stride, format and addressing flags are not looked for on the global load.
    CopyMemAttrsAll(*typed, *global);
    const McFlatInst& flat = *global->As<McFlatInst>();
    EXPECT_EQ(flat.offset, 44u);
    EXPECT_EQ(flat.atomicOp, McAtomicOp::Min);
    EXPECT_TRUE(flat.glc && flat.slc && flat.tfe);
    EXPECT_EQ(flat.order, MemoryOrder::Relaxed);
}

}  // namespace
}  // namespace yub::sc

/*
 * Checks the exact bits that constant folding gives for arithmetic opcodes, and the inputs for
 * which it refuses to fold. Most tests pass rows of source words to ExpectFolds, whose callable
 * leads to the fixture's Fold and from there to FoldChannel on the opcode's descriptor. Dot
 * products and doubles use lambdas of their own around FoldVector and FoldChannel64, because their
 * operands are laid out differently. A refusal is an empty optional, so results and refusals are
 * compared in the same way. The denormal flags live in the running compile, and a test sets them
 * before the folds that depend on them.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <optional>

#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/ir/opcodes/op_info.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// Gives the word that a float is stored as, so rows compare bits and not values: F(1) is
// 0x3F800000. Compared as floats, -0 would equal +0 and a NaN would not equal itself.
constexpr uint32_t F(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Exponent bits all ones over a zero fraction. Rows that need the negative infinity write it out
// as 0xFF800000.
constexpr uint32_t kInf = 0x7F800000;
constexpr uint32_t kNegZero = 0x80000000;
// Bit 22, the quiet bit, is set and the lower fraction bits are not all zero. That tells this NaN
// from 0x7FC00000, so a row with both can show which one came through.
constexpr uint32_t kQuietNan = 0x7FC12345;
// The exponent of an infinity with a nonzero fraction and bit 22 clear, which makes the NaN a
// signalling one.
constexpr uint32_t kSignallingNan = 0x7F800001;
// The smallest positive denormal, 2^-149; doubled exactly, it is the word 2.
constexpr uint32_t kDenormal = 0x00000001;
constexpr uint32_t kMask = 0xFFFFFFFF;
// Holds no value, which is what Fold returns for a refusal. It is distinct from a fold that gives
// zero.
constexpr std::optional<uint32_t> kDeclines;

// GoogleTest builds a new fixture object for each test, so flags that one test sets on the compile
// do not reach the next.
class FoldTest : public testing::Test {
protected:
    // Sources are numbered from 1 and slot 0 of the array stays zero, so a, b and c are sources 1,
    // 2 and 3. An opcode with fewer sources leaves the later ones at their default of zero.
    std::optional<uint32_t> Fold(IrOp op, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
        const uint32_t values[] = {0, a, b, c};
        // A marker that shows whether a declining fold touched its output. It is checked just
        // after a refusal, so a fold whose proper result happened to be this word would still
        // pass.
        uint32_t out = 0xDEADBEEF;
        const bool folded = compile.compiler.GetOpInfo(op)->FoldChannel(out, values, compile.compiler);
        if (!folded) {
            EXPECT_EQ(out, 0xDEADBEEF) << "a declining fold wrote its result";
        }
        return folded ? std::optional(out) : std::nullopt;
    }

    test::RunningCompile compile;
};

// One row: up to three source words and the expected result. Sources that the opcode does not take
// are written as 0, and an expected plain number converts to a filled optional.
struct Case {
    IrOp op;
    uint32_t a, b, c;
    std::optional<uint32_t> expected;
};

// Takes the fold as a callable because Fold is protected: a lambda written in a test body, which
// belongs to a class derived from the fixture, may call it, and this free function may not. A
// failing row does not stop the rows after it.
void ExpectFolds(FoldTest& test, std::initializer_list<Case> cases, auto fold) {
    for (const Case& row : cases) {
        // Names the opcode and its sources in hexadecimal with a failure, since all rows share the
        // one expectation below and its location alone would not tell them apart.
        SCOPED_TRACE(testing::Message() << NameOf(row.op) << std::hex << " 0x" << row.a << " 0x" << row.b << " 0x"
                                        << row.c);
        EXPECT_EQ(fold(row), row.expected);
    }
    (void)test;
}

// A product below the smallest normal, 2^-126, is declined: 2^-100 times 2^-40 is 2^-140. A
// multiply-add is held to the same rule for its product, so 2^-70 times 2^-70 plus 1 declines
// although the sum would round to 1. MadF32 also declines for an infinite factor and for 1e38
// times 10, which overflows a single, whereas MulLegacyF32 folds 1e30 times 1e30 to infinity.
TEST_F(FoldTest, FloatArithmeticGivesTheGpusBits) {
    // FractF32 is x less its floor. For -0.25 that is -0.25 + 1 = 0.75, which a single holds
    // exactly. For -2^-30 the sum would round up to 1, so the row expects the largest value below
    // 1. For -0.1 the exact sum needs more bits than a single has, without rounding to 1, and the
    // fold declines. The transcendental functions fold at points with an exact result, such as
    // Exp2F32 of -3 giving 0.125, and decline at others, such as SinF32 of 0.25.
    ExpectFolds(*this,
                {
                    // Either zero makes a legacy product zero, whatever the other factor.
                    {IrOp::MulLegacyF32, 0, kInf, 0, 0},
                    {IrOp::MulLegacyF32, kNegZero, kInf, 0, 0},
                    {IrOp::MulLegacyF32, kQuietNan, kNegZero, 0, 0},
                    {IrOp::MulLegacyF32, F(2), F(-3), 0, F(-6)},
                    {IrOp::MulLegacyF32, F(1e30f), F(1e30f), 0, kInf},
                    // The first NaN goes through; an invalid operation gives the default one.
                    {IrOp::MulF32, kQuietNan, F(2), 0, kQuietNan},
                    {IrOp::MulF32, F(2), kQuietNan, 0, kQuietNan},
                    {IrOp::MulF32, 0, kInf, 0, f32::kDefaultNan},
                    {IrOp::MulF32, kSignallingNan, F(1), 0, kDeclines},
                    // Of two NaNs, or beside a signalling one, the GPU's choice is its own.
                    {IrOp::AddF32, kQuietNan, 0x7FC00000, 0, kDeclines},
                    {IrOp::AddF32, kQuietNan, kSignallingNan, 0, kDeclines},
                    {IrOp::MulF32, kDenormal, F(2), 0, kDeclines},
                    {IrOp::MulF32, F(0x1p-100f), F(0x1p-40f), 0, kDeclines},
                    // Below the smallest normal before rounding, though it rounds up to it: flushed.
                    {IrOp::MulF32, 0x00800000, 0x3F7FFFFF, 0, kDeclines},
                    {IrOp::MadLegacyF32, kNegZero, kQuietNan, F(1.5f), F(1.5f)},
                    // The NaN of the addend, not that of the factor that the zero product dropped.
                    {IrOp::MadLegacyF32, kNegZero, kQuietNan, 0x7FC00000, 0x7FC00000},
                    {IrOp::MadLegacyF32, F(2), F(3), F(1), F(7)},
                    // Two NaN factors: the GPU's rule, whichever the host's multiply would keep.
                    {IrOp::MadLegacyF32, kQuietNan, 0x7FC00000, F(1), kDeclines},
                    {IrOp::MadLegacyF32, 0x7FC00000, kQuietNan, F(1), kDeclines},
                    {IrOp::MadLegacyF32, 0xFFC00000, 0xFFC00000, F(1), 0xFFC00000},
                    {IrOp::MadLegacyF32, F(0x1p-70f), F(0x1p-70f), F(1), kDeclines},
                    {IrOp::MadF32, kInf, F(1), F(1), kDeclines},
                    {IrOp::MadF32, F(1e38f), F(10), 0, kDeclines},
                    {IrOp::MadF32, F(1.5f), F(3), F(-0.5f), F(4)},
                    {IrOp::FloorF32, F(-0.5f), 0, 0, F(-1)},
                    {IrOp::TruncF32, F(-0.5f), 0, 0, kNegZero},
                    {IrOp::TruncF32, F(2.75f), 0, 0, F(2)},
                    // A fraction stays below 1.
                    {IrOp::FractF32, F(-0.25f), 0, 0, F(0.75f)},
                    {IrOp::FractF32, F(2.5f), 0, 0, F(0.5f)},
                    {IrOp::FractF32, F(-0x1p-60f), 0, 0, f32::kLargestBelowOne},
                    {IrOp::FractF32, F(-0x1p-30f), 0, 0, f32::kLargestBelowOne},
                    {IrOp::FractF32, F(-0.1f), 0, 0, kDeclines},
                    {IrOp::FractF32, kInf, 0, 0, f32::kDefaultNan},
                    {IrOp::Exp2F32, 0, 0, 0, F(1)},
                    {IrOp::Exp2F32, F(-3), 0, 0, F(0.125f)},
                    {IrOp::Exp2F32, F(-140), 0, 0, kDeclines},
                    {IrOp::Log2F32, F(1), 0, 0, 0},
                    {IrOp::Log2F32, F(8), 0, 0, F(3)},
                    {IrOp::Log2F32, 0, 0, 0, kDeclines},
                    {IrOp::Log2ClampF32, F(-4), 0, 0, kDeclines},
                    {IrOp::RcpF32, kNegZero, 0, 0, 0xFF800000},
                    {IrOp::RcpF32, 0, 0, 0, kInf},
                    {IrOp::RcpF32, F(4), 0, 0, F(0.25f)},
                    {IrOp::RcpClampF32, 0, 0, 0, kDeclines},
                    {IrOp::RcpClampF32, kNegZero, 0, 0, kDeclines},
                    {IrOp::RcpLegacyF32, F(-2), 0, 0, F(-0.5f)},
                    {IrOp::RsqF32, F(1), 0, 0, F(1)},
                    {IrOp::RsqF32, F(0.25f), 0, 0, F(2)},
                    {IrOp::RsqF32, F(-1), 0, 0, kDeclines},
                    {IrOp::SqrtF32, F(4), 0, 0, F(2)},
                    {IrOp::SqrtF32, F(-4), 0, 0, kDeclines},
                    {IrOp::SqrtF32, 0, 0, 0, 0},
                    {IrOp::SinF32, 0, 0, 0, 0},
                    {IrOp::SinF32, F(0.25f), 0, 0, kDeclines},
                    {IrOp::CosF32, kNegZero, 0, 0, F(1)},
                },
                [&](const Case& row) { return Fold(row.op, row.a, row.b, row.c); });
}

// The compile runs in the application's rounding mode, which no integer part depends on: rounding down, the floor
// that the optimiser expands made -0 of a positive fraction.
TEST_F(FoldTest, IntegerPartsDoNotDependOnTheHostRoundingMode) {
    // The rounding mode belongs to the thread and not to the fixture, so it must be saved here and
    // put back at the end, or later tests in this thread would run in the last mode of the loop.
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        // The same rows must hold in all four modes. 0.7 gives the word 0, which is +0, while an
        // input of -0 keeps its sign; comparing bits is what separates the two.
        ExpectFolds(*this,
                    {
                        {IrOp::FloorF32, F(0.7f), 0, 0, 0},
                        {IrOp::FloorF32, F(0.5f), 0, 0, 0},
                        {IrOp::FloorF32, 0, 0, 0, 0},
                        {IrOp::FloorF32, kNegZero, 0, 0, kNegZero},
                        {IrOp::FloorF32, F(-0.7f), 0, 0, F(-1)},
                        {IrOp::FloorF32, F(1.5f), 0, 0, F(1)},
                    },
                    [&](const Case& row) { return Fold(row.op, row.a, row.b, row.c); });
    }
    // The expectations above are non-fatal, so a failing row still lets control reach this line.
    std::fesetround(saved);
}

// The counterpart of the denormal row in the arithmetic test, where the same product declines
// because the flag has not been set.
TEST_F(FoldTest, KeptDenormalsFoldWhereTheModeKeepsThem) {
    compile.compiler.SetEnabledFlag(Option::KeepF32Denormals);
    // Stops the test if the flag did not take effect, as the folds below would then be checked in
    // the wrong mode.
    ASSERT_TRUE(KeepsF32Denormals(compile.compiler));
    // The denormal is the word 1, and twice its value is the word 2: denormals are evenly spaced,
    // so the product is exact.
    EXPECT_EQ(Fold(IrOp::MulF32, kDenormal, F(2)), 2u);
    // The multiply-adds and the transcendental functions flush them all the same.
    EXPECT_EQ(Fold(IrOp::MadLegacyF32, kDenormal, F(2), 0), kDeclines);
    // Declines under the same flag that lets the multiply above fold, so the choice depends on the
    // opcode as well as on the mode.
    EXPECT_EQ(Fold(IrOp::SqrtF32, kDenormal), kDeclines);
}

// The rounding conversion takes the floor of x + 0.5, so 2.5 gives 3 and -2.5 gives -2. For
// 0x3EFFFFFF, the single just below 0.5, a sum rounded to a single would become 1 and convert to
// 1; the unrounded sum stays below 1 and gives 0. Values out of range stop at the nearest bound,
// as 3e9 does at 0x7FFFFFFF, and a NaN gives 0. The other way, 0x01000001 is 16777217, which lies
// halfway between two singles and goes to the even one, 16777216.
TEST_F(FoldTest, ConversionsSaturate) {
    ExpectFolds(*this,
                {
                    {IrOp::CvtF32ToI32Round, F(-2.5f), 0, 0, static_cast<uint32_t>(-2)},
                    {IrOp::CvtF32ToI32Round, F(2.5f), 0, 0, 3},
                    // The GPU adds the half without rounding.
                    {IrOp::CvtF32ToI32Round, 0x3EFFFFFF, 0, 0, 0},
                    {IrOp::CvtF32ToI32Round, kQuietNan, 0, 0, 0},
                    {IrOp::CvtF32ToI32Round, F(3e9f), 0, 0, 0x7FFFFFFF},
                    {IrOp::CvtF32ToI32Round, F(-3e9f), 0, 0, 0x80000000},
                    {IrOp::CvtF32ToI32Floor, F(-0.5f), 0, 0, static_cast<uint32_t>(-1)},
                    {IrOp::CvtF32ToI32Floor, F(0x1p31f), 0, 0, 0x7FFFFFFF},
                    {IrOp::CvtF32ToI32Floor, 0xFFC00000, 0, 0, 0},
                    {IrOp::CvtF32ToI32Floor, F(-0x1p31f), 0, 0, 0x80000000},
                    {IrOp::CvtF32ToU32, F(4294967296.0f), 0, 0, kMask},
                    {IrOp::CvtF32ToU32, kNegZero, 0, 0, 0},
                    {IrOp::CvtF32ToU32, 0xFFC00000, 0, 0, 0},
                    {IrOp::CvtF32ToU32, F(3.75f), 0, 0, 3},
                    {IrOp::CvtI32ToF32, 0x80000000, 0, 0, F(-0x1p31f)},
                    {IrOp::CvtI32ToF32, 0x01000001, 0, 0, F(16777216.0f)},
                    {IrOp::CvtU32ToF32, kMask, 0, 0, F(4294967296.0f)},
                    {IrOp::CvtByte2ToF32, 0x00FF0000, 0, 0, F(255)},
                },
                [&](const Case& row) { return Fold(row.op, row.a, row.b, row.c); });
}

// A select compares its first source with zero and returns the second if that holds, otherwise the
// third. The type decides how the word is read: 0x80000000 equals zero as a float, so SelectEqF32
// gives 1, but not as an integer, so SelectEqI32 gives 2. Likewise 0 is greater than 0x80000000
// signed and not unsigned. SetGtF32 and SetNeF32 report true as the float 1, the Cmp forms as all
// ones.
TEST_F(FoldTest, SelectsAndCompares) {
    ExpectFolds(*this,
                {
                    {IrOp::SelectEqF32, kNegZero, 1, 2, 1},
                    {IrOp::SelectGeF32, kQuietNan, 1, 2, 2},
                    {IrOp::SelectGtF32, F(0.5f), 1, 2, 1},
                    {IrOp::SelectGtI32, 1, 1, 2, 1},
                    {IrOp::SelectGtI32, 0, 1, 2, 2},
                    {IrOp::SelectGeI32, 0x80000000, 1, 2, 2},
                    {IrOp::SelectEqI32, kNegZero, 1, 2, 2},
                    {IrOp::SetGtF32, F(2), F(1), 0, F(1)},
                    // The not-equal compares hold for a NaN, as the instructions they lower to do.
                    {IrOp::SetNeF32, kQuietNan, F(1), 0, F(1)},
                    {IrOp::VliwCmpEqF32, 0, kNegZero, 0, kMask},
                    {IrOp::VliwCmpNeF32, kQuietNan, F(1), 0, kMask},
                    {IrOp::CmpEqF32, 0, kNegZero, 0, kMask},
                    {IrOp::CmpNeF32, kQuietNan, kQuietNan, 0, kMask},
                    {IrOp::CmpGeF32, kDenormal, 0, 0, kDeclines},
                    {IrOp::CmpGtI32, 0, 0x80000000, 0, kMask},
                    {IrOp::CmpGtU32, 0, 0x80000000, 0, 0},
                    {IrOp::CmpNeI32, 3, 3, 0, 0},
                },
                [&](const Case& row) { return Fold(row.op, row.a, row.b, row.c); });
}

// FirstBitHighI32 counts from the top to the first bit that differs from the sign, so 1 and -2
// both give 31, and all ones has no such bit. LerpU8 averages each byte and adds the low bit of
// the third source's byte first: 2 + 1 + 0 halves to 1, 0 + 0 + 1 to 0. SadU8 sums byte distances:
// 5 + 1 + 0 + 10, plus the addend 3, is 19.
TEST_F(FoldTest, IntegerAndByteOperations) {
    // PermuteBytes takes one selector per result byte, lowest first, where 0 to 3 pick from the
    // second source and 4 to 7 from the first. Selector word 0x04000703 reads 3, 7, 0, 4 and picks
    // AA, 11, DD, 44, which makes 0x44DD11AA. A field width of 32 counts as 0 in BitExtractU32 and
    // BitMask, so both give 0 there.
    ExpectFolds(*this,
                {
                    {IrOp::FirstBitHighI32, 1, 0, 0, 31},
                    {IrOp::FirstBitHighI32, static_cast<uint32_t>(-2), 0, 0, 31},
                    {IrOp::FirstBitHighI32, kMask, 0, 0, kMask},
                    {IrOp::FirstBitHighU32, 0x80000000, 0, 0, 0},
                    {IrOp::FirstBitHighU32, 0, 0, 0, kMask},
                    {IrOp::FirstBitLow, 0x80, 0, 0, 7},
                    {IrOp::CountBits, 0xF0F0, 0, 0, 8},
                    {IrOp::AddCarry, kMask, 1, 0, 1},
                    {IrOp::SubBorrow, 1, 2, 0, 1},
                    {IrOp::MulHiI32, 0x80000000, 2, 0, kMask},
                    {IrOp::MulHiU32, 0x80000000, 2, 0, 1},
                    {IrOp::BitExtractI32, 0x80000000, 28, 8, 0xFFFFFFF8},
                    {IrOp::BitExtractI32, 0x0000F000, 12, 4, kMask},
                    {IrOp::BitExtractU32, 0x0000F000, 12, 4, 0xF},
                    {IrOp::BitExtractU32, 0x0000F000, 12, 32, 0},
                    {IrOp::ReverseBits, 1, 0, 0, 0x80000000},
                    {IrOp::BitSelect, 0xFF00FF00, 0x12345678, 0x9ABCDEF0, 0x12BC56F0},
                    {IrOp::BitMask, 4, 8, 0, 0xF00},
                    {IrOp::BitMask, 32, 31, 0, 0},
                    {IrOp::MulU24, 0x01000003, 5, 0, 15},
                    {IrOp::MulHiU24, 0xFFFFFF, 0xFFFFFF, 0, 0xFFFF},
                    {IrOp::MulI24, 0x00FFFFFF, 2, 0, static_cast<uint32_t>(-2)},
                    // The factors are 24-bit, the addend a whole word.
                    {IrOp::MadI24, 0x00FFFFFF, 1, 0x00FFFFFF, 0x00FFFFFE},
                    {IrOp::MadU24, 0x00FFFFFF, 1, 0xFFFFFFFF, 0x00FFFFFE},
                    {IrOp::LerpU8, 0x01FF0002, 0x02FF0001, 0x00000100, 0x01FF0001},
                    {IrOp::SadU8, 0x0A000005, 0x0000010A, 3, 19},
                    {IrOp::SadHiU8, 0x00000002, 0, 1, 0x20001},
                    // The pair, first source high, shifted right.
                    {IrOp::AlignBit, 0x11223344, 0xAABBCCDD, 0, 0xAABBCCDD},
                    {IrOp::AlignBit, 0x11223344, 0xAABBCCDD, 8, 0x44AABBCC},
                    {IrOp::AlignBit, 0x11223344, 0xAABBCCDD, 24, 0x223344AA},
                    {IrOp::AlignBit, 0x11223344, 0xAABBCCDD, 12, kDeclines},
                    {IrOp::AlignByte, 0x11223344, 0xAABBCCDD, 1, 0x44AABBCC},
                    {IrOp::AlignByte, 0x11223344, 0xAABBCCDD, 4, kDeclines},
                    {IrOp::PermuteBytes, 0x11223344, 0xAABBCCDD, 0x04000703, 0x44DD11AA},
                    // The sign of byte 1, of byte 3, a zero and all ones.
                    {IrOp::PermuteBytes, 0, 0x00008000, 0x0D0C0908, 0xFF0000FF},
                    // Every selector above 12 gives all ones.
                    {IrOp::PermuteBytes, 0x11223344, 0xAABBCCDD, 0xFF0E0D0C, 0xFFFFFF00},
                },
                [&](const Case& row) { return Fold(row.op, row.a, row.b, row.c); });
}

// Word results wrap: 0x80000000 times 3 is 0x180000000, of which the low word 0x80000000 remains.
// Division and remainder by zero both give all ones. MaxLegacyF32 declines for zeros of opposite
// sign, and MinF32 for a NaN beside a number.
TEST_F(FoldTest, AdditionsExtremesAndWordOperations) {
    ExpectFolds(*this,
                {
                    {IrOp::AddF32, F(1), F(2), 0, F(3)},
                    {IrOp::AddF32, kInf, 0xFF800000, 0, f32::kDefaultNan},
                    {IrOp::AddF32, F(1), kQuietNan, 0, kQuietNan},
                    {IrOp::AddF32, kDenormal, 0, 0, kDeclines},
                    {IrOp::MaxLegacyF32, F(1), F(2), 0, F(2)},
                    {IrOp::MinLegacyF32, F(-1), F(2), 0, F(-1)},
                    {IrOp::MaxLegacyF32, kNegZero, 0, 0, kDeclines},
                    {IrOp::MinF32, kQuietNan, F(2), 0, kDeclines},
                    {IrOp::CvtF32ToI32, F(-2.75f), 0, 0, static_cast<uint32_t>(-2)},
                    {IrOp::CvtF32ToI32, F(3e9f), 0, 0, 0x7FFFFFFF},
                    {IrOp::CvtF32ToI32, kQuietNan, 0, 0, 0},
                    {IrOp::AddI32, kMask, 2, 0, 1},
                    {IrOp::SubI32, 0, 1, 0, kMask},
                    {IrOp::MulLoI32, 0x80000000, 3, 0, 0x80000000},
                    {IrOp::ExpandedDivU32, 7, 0, 0, kMask},
                    {IrOp::ExpandedDivU32, kMask, 641, 0, kMask / 641},
                    {IrOp::ExpandedModU32, 7, 0, 0, kMask},
                    {IrOp::ExpandedModU32, 0x80000000, 7, 0, 0x80000000u % 7},
                    {IrOp::Xor, 0xF0F0, 0xFF00, 0, 0x0FF0},
                    {IrOp::Not, 0, 0, 0, kMask},
                    // Shift amounts count modulo 32.
                    {IrOp::Shl, 3, 32, 0, 3},
                    {IrOp::Shl, 3, 31, 0, 0x80000000},
                    {IrOp::ShrI32, 0x80000000, 31, 0, kMask},
                    {IrOp::ShrU32, 0x80000000, 31, 0, 1},
                    {IrOp::ShrU32, 0x80000000, 0, 0, 0x80000000},
                    {IrOp::MaxI32, 0x80000000, 1, 0, 1},
                    {IrOp::MaxU32, 0x80000000, 1, 0, 0x80000000},
                    {IrOp::MinI32, 0x80000000, 1, 0, 0x80000000},
                },
                [&](const Case& row) { return Fold(row.op, row.a, row.b, row.c); });
}

TEST_F(FoldTest, DotProducts) {
    // Returns the scalar as an optional, like Fold does for words. Results are compared as floats
    // here, so this form would not tell -0 from +0.
    const auto fold = [&](IrOp op, const ConstVector& a, const ConstVector& b, const ConstVector& c = {}) {
        float out = -1;
        return compile.compiler.GetOpInfo(op)->FoldVector(out, a, b, c, compile.compiler) ? std::optional(out)
                                                                                          : std::nullopt;
    };
    // Chosen so that the first channel multiplies 0 by infinity. A legacy product makes that 0,
    // and Dot3LegacyF32 gives 0 + 1*3 + 2*4 = 11; Dot4F32 has no such rule and declines.
    const ConstVector zeroFirst = LiteralVec4::InitFloats(0, 1, 2, 0);
    const ConstVector infiniteFirst = LiteralVec4::InitFloats(INFINITY, 3, 4, 0);
    EXPECT_EQ(fold(IrOp::Dot3LegacyF32, zeroFirst, infiniteFirst), 11.0f);
    EXPECT_EQ(fold(IrOp::Dot4F32, zeroFirst, infiniteFirst), std::nullopt);
    // The sum takes the addend's third channel: 0 + 1*3 + 0.5 = 3.5. The 5 in the first channel
    // would give 8 if the wrong one were read.
    ConstVector addend = LiteralVec4::InitFloats(5, 0, 0.5f, 0);
    EXPECT_EQ(fold(IrOp::Dot2AddLegacyF32, zeroFirst, infiniteFirst, addend), 3.5f);
    // With the one addend channel that the sum reads marked unknown, the fold has to decline, even
    // though its value is still stored.
    addend.known[2] = false;
    EXPECT_EQ(fold(IrOp::Dot2AddLegacyF32, zeroFirst, infiniteFirst, addend), std::nullopt);
    // A sum of negative zeros: -0 or +0 by where the GPU starts the sum.
    const ConstVector minusOnes = LiteralVec4::InitFloats(-1, -1, -1, -1);
    EXPECT_EQ(fold(IrOp::Dot4F32, minusOnes, LiteralVec4::InitFloats(0, 0, 0, 0)), std::nullopt);
    // An unknown fourth channel blocks the four-channel dot product even beside a zero factor, but
    // not the three-channel one, which does not read it.
    ConstVector partial = infiniteFirst;
    partial.known[3] = false;
    EXPECT_EQ(fold(IrOp::Dot4LegacyF32, zeroFirst, partial), std::nullopt);
    EXPECT_EQ(fold(IrOp::Dot3LegacyF32, zeroFirst, partial), 11.0f);
}

TEST_F(FoldTest, Doubles) {
    // Works on bit patterns throughout, so that signs of zero and NaN payloads survive the
    // comparison.
    const auto fold = [&](IrOp op, double a, double b = 0) -> std::optional<uint64_t> {
        const auto x = std::bit_cast<uint64_t>(a), y = std::bit_cast<uint64_t>(b);
        // Every operand has four words and slot 0 stays zero, so a lies in words 4 and 5 and b in
        // words 8 and 9, low half first.
        const uint32_t values[12] = {0, 0, 0, 0, Low32(x), High32(x), 0, 0, Low32(y), High32(y), 0, 0};
        // Starts at zero because the conversions to 32 bits are also compared as a joined 64-bit
        // value: their expected results need the high word to be zero after the fold.
        uint32_t out[2] = {0, 0};
        if (!compile.compiler.GetOpInfo(op)->FoldChannel64(out, values, compile.compiler, 0)) {
            return std::nullopt;
        }
        return Join64(out[0], out[1]);
    };
    const auto bits = [](double value) { return std::optional(std::bit_cast<uint64_t>(value)); };
    // Below 2^-1022, the smallest normal double, and far enough above 2^-1074 that its double,
    // 2^-1059, is exact and still denormal.
    const double denormal = 0x1p-1060;
    // A quiet NaN gives way to the number, whichever source it is in. The single-precision MinF32
    // row above declines for the same kind of input.
    EXPECT_EQ(fold(IrOp::MaxF64, NAN, 2.0), bits(2.0));
    EXPECT_EQ(fold(IrOp::MinF64, 1.0, NAN), bits(1.0));
    EXPECT_EQ(fold(IrOp::AddF64, 1.5, 2.25), bits(3.75));
    EXPECT_EQ(fold(IrOp::SqrtF64, -4.0), std::nullopt);
    EXPECT_EQ(fold(IrOp::CvtF64ToU32, -0.0), std::optional<uint64_t>(0));
    EXPECT_EQ(fold(IrOp::CvtF64ToU32, 5e9), std::optional<uint64_t>(0xFFFFFFFF));
    EXPECT_EQ(fold(IrOp::CvtF64ToI32, 3e9), std::optional<uint64_t>(0x7FFFFFFF));
    // Truncates toward zero. The inner cast keeps the expected high word zero; widening -7
    // directly would fill it with ones.
    EXPECT_EQ(fold(IrOp::CvtF64ToI32, -7.75), std::optional<uint64_t>(static_cast<uint32_t>(-7)));
    // The bounds hold for the double itself: one just inside is truncated, though it rounds to the bound as a single.
    EXPECT_EQ(fold(IrOp::CvtF64ToI32, -2147483647.75), std::optional<uint64_t>(0x80000001));
    EXPECT_EQ(fold(IrOp::CvtF64ToU32, 4294967295.5), std::optional<uint64_t>(0xFFFFFFFF));
    // -0 lies below +0; of two NaNs the first stands, and a signalling one is the GPU's to quieten.
    EXPECT_EQ(fold(IrOp::MaxF64, -0.0, 0.0), bits(0.0));
    EXPECT_EQ(fold(IrOp::MinF64, 0.0, -0.0), bits(-0.0));
    // A quiet NaN with the lowest payload bit set, to tell it from the NAN macro's value in the
    // two-NaN cases.
    const double first = std::bit_cast<double>(0x7FF8000000000001ull);
    // Bit 51, the quiet bit of a double, is clear here and the fraction is nonzero.
    const double signalling = std::bit_cast<double>(0x7FF0000000000001ull);
    EXPECT_EQ(fold(IrOp::MaxF64, first, NAN), bits(first));
    EXPECT_EQ(fold(IrOp::AddF64, first, NAN), bits(first));
    EXPECT_EQ(fold(IrOp::MinF64, signalling, 1.0), std::nullopt);
    // Opcodes without a computed result decline, rather than give the channel whatever the caller left there.
    EXPECT_EQ(fold(IrOp::Reserved682, 1.0), std::nullopt);
    EXPECT_EQ(fold(IrOp::Reserved683, 1.0), std::nullopt);
    EXPECT_EQ(fold(IrOp::MulF64, INFINITY, 0.0), std::nullopt);
    // Sets the mode explicitly for each half: with the flag off, the two denormals add up to +0;
    // with it on, to their exact sum.
    compile.compiler.ClearEnabledFlag(Option::KeepF64Denormals);
    EXPECT_EQ(fold(IrOp::AddF64, denormal, denormal), bits(0.0));
    compile.compiler.SetEnabledFlag(Option::KeepF64Denormals);
    ASSERT_TRUE(compile.compiler.IsFlagOn(Option::KeepF64Denormals));
    EXPECT_EQ(fold(IrOp::AddF64, denormal, denormal), bits(2 * denormal));

    // The source is a single, so it fills just word 4, the first word of source 1, while the
    // result is still a pair of words.
    const auto fromSingle = [&](uint32_t x) -> std::optional<uint64_t> {
        const uint32_t values[8] = {0, 0, 0, 0, x, 0, 0, 0};
        uint32_t out[2] = {0, 0};
        if (!compile.compiler.GetOpInfo(IrOp::CvtF32ToF64)->FoldChannel64(out, values, compile.compiler, 0)) {
            return std::nullopt;
        }
        return Join64(out[0], out[1]);
    };
    // Declines although the flag for 64-bit denormals is on at this point; that flag does not
    // cover a denormal in a single source.
    EXPECT_EQ(fromSingle(kDenormal), std::nullopt);
    EXPECT_EQ(fromSingle(kNegZero), bits(-0.0));
    EXPECT_EQ(fromSingle(F(0.5f)), bits(0.5));
}

// The word for true depends on the opcode, float 1 or all ones, while the false case checked here
// is 0.
TEST_F(FoldTest, CompareResultsByOpcode) {
    // Begins with a value that is no expected result, and each later call finds the previous
    // answer in it, so a call that wrote nothing would fail.
    uint32_t out = 7;
    compile.compiler.GetOpInfo(IrOp::SetGeF32)->MakeBoolConst(out, true);
    EXPECT_EQ(out, F(1));
    compile.compiler.GetOpInfo(IrOp::CmpClassF32)->MakeBoolConst(out, true);
    EXPECT_EQ(out, kMask);
    compile.compiler.GetOpInfo(IrOp::VliwCmpGtF32)->MakeBoolConst(out, false);
    EXPECT_EQ(out, 0u);
}

}  // namespace
}  // namespace yub::sc

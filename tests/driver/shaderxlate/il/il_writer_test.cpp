/*
 * Pins down the exact token words that the IL builders write, and checks that the printer decodes
 * the same words into the expected text. Most cases are rows of one table: each builds an
 * instruction, passes it through Emit or one of the Mov helpers, and gives the words and the text
 * it must produce. The remaining tests cover what the table leaves out: the two-word program
 * header, a comment longer than its count allows, and an operand that cannot be encoded at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/il/decode/il_printer.h"
#include "compiler/include/il/program_header.h"
#include "driver/shaderxlate/il/il_builders.h"

namespace yub {
namespace {

using namespace sc;
using enum IlSelect;
using Words = std::vector<uint32_t>;

// Copies the words out because the token vector dies with the call. The check for failure does not
// stop the test, so a failed emission still returns its words and the caller's comparison runs
// too.
Words Emit(const IlInstruction& instruction) {
    IlTokenVector out;
    instruction.EmitTokens(out);
    EXPECT_FALSE(out.Failed());
    return {out.Words().begin(), out.Words().end()};
}

const IlDstOperand kDst = IlDstOperand::Temp(1);
const IlSrcOperand kA = IlSrcOperand::Temp(2);
const IlSrcOperand kB = IlSrcOperand::Literal(3);
// Every component reads y because an index needs just one value. As a plain source it prints as
// r4.yyyy, inside brackets as r4.y, and both take the words 0x440004, 0x1111, with one hex digit
// per component.
const IlSrcOperand kIndex = IlSrcOperand::Temp(4).Replicated(Y);

// The type of the argument picks the overload. Here the destination is fixed, so the result begins
// with 71, 0x40001 and whatever follows belongs to the source under test.
Words Mov(const IlSrcOperand& source) {
    return Emit(IlInstruction(IlOp::Mov, kDst, {source}));
}

// Here the source is fixed, so the words between the leading 71 and the closing 0x40002 belong to
// the destination.
Words Mov(const IlDstOperand& dst) {
    return Emit(IlInstruction(IlOp::Mov, dst, {kA}));
}

// The words are checked against the format, and the text shows that the decoder takes exactly those words.
TEST(IlWriter, WritesTheWordsThatTheDecoderReads) {
    const IlUavDescription raw{IlUavForm::Raw, IlDimension::Buffer, IlFormat::Uint, 0};
    // The 16 is the stride, which comes back as the word after the flags in the UavExchange row.
    const IlUavDescription structured{IlUavForm::Structured, IlDimension::Buffer, IlFormat::Uint, 16};
    const uint32_t table[] = {5, 6};
    // Takes three words after the token of the operand it indexes: 0x440004 and 0x1111 for r4.y,
    // then the 3. An index without an added constant, as in the cbRange5 row, leaves out the last
    // word.
    const IlIndex relative = IlIndex::Relative(kIndex, 3);
    const struct {
        Words written;
        // Numbers over 16 bits are split: literal 0x12345 becomes 0x80202345 with the low half
        // 0x2345, then a word with the high half, 1. Swizzle digits run from the lowest up, so
        // w01x is 0x0543.
        Words expected;
        // Holds no final newline, since the loop adds it. The first row has two lines because the
        // precise mask is written as an instruction of its own, ahead of the multiply.
        std::string text;
    } cases[] = {
        {Emit(IlInstruction(IlOp::MulF32, kDst.Masked(0b0011), {kA.Abs().Negated(), kB.Swizzled(W, Zero, One, X)})
                  .Control(0x4001)
                  .Saturate()
                  .Precise(0b0011)),
         {0x30161, 0x10049, 0x440001, 0x105, 0x440002, 0x10BA98, 0x600003, 0x0543},
         "Precise(0x3)\nMulF32(0x1) sat(r1.xy__), -|r2|, l3.w01x"},
        {Mov(IlSrcOperand(IlRegType::IndexedTemp, 7, relative)),
         {71, 0x40001, 0x51E0007, 0x440004, 0x1111, 3},
         "Mov r1, x7[r4.y + 3]"},
        {Mov(IlDstOperand(IlRegType::Output, 0, relative).Masked(0)),
         {71, 0x5620000, 0, 0x440004, 0x1111, 3, 0x40002},
         "Mov o0[r4.y + 3].____, r2"},
        {Mov(IlSrcOperand::PerVertex(IlRegType::Input, IlIndex::Immediate(2), relative).Replicated(Z)),
         {71, 0x40001, 0x2610002, 0x2222, 0x5210000, 0x440004, 0x1111, 3},
         "Mov r1, v[2][r4.y + 3].zzzz"},
        {Mov(IlSrcOperand::InRange(IlRegType::ConstBufferRange, 5, IlIndex::Relative(kIndex), IlIndex::Immediate(9))),
         {71, 0x40001, 0x3270005, 0x440004, 0x1111, 0x6270005, 9},
         "Mov r1, cbRange5[r4.y][9]"},
        {Mov(IlSrcOperand::Literal(0x12345)), {71, 0x40001, 0x80202345, 1}, "Mov r1, l74565"},
        {Emit(IlDclInput(IlDstOperand::PerVertex(IlRegType::Input, 3, 1).Masked(1), IlUsage::Position,
                         IlInterpolation::LinearSample)),
         {0xC0007E, 0x2610003, 1, 0x210001},
         "DclInput(0xc0) v[3][1].x___"},
        {Emit(IlDclOutput(IlDstOperand(IlRegType::Output, 2))), {0x6007D, 0x220002}, "DclOutput(0x6) o2"},
        {Emit(IlFloatLiteralDeclaration(8, 1.0f, 0.0f, 0, 7)),
         {121, 0x200008, 0x3F800000, 0, 0, 7},
         "DclLiteral l8, 0x3f800000, 0, 0, 7"},
        {Emit(IlCommentInstruction("abc")), {15, 1, 0x636261}, "Comment \"abc\""},
        {Emit(IlCommentInstruction("abcd")), {15, 2, 0x64636261, 0}, "Comment \"abcd\""},
        {Emit(IlImmediateConstantBufferInstruction(table)), {0x80000076, 2, 5, 6}, "DclConstBuffer(0x8000) 2 [5, 6]"},
        {Emit(IlDclConstBuffer(2, 40)), {118, 0x41F0002, 40}, "DclConstBuffer cb2[40]"},
        {Emit(IlDclConstBufferRange(2, 1, 40)), {118, 0x6270002, 1, 0x6270002, 40}, "DclConstBuffer cbRange2[1][40]"},
        {Emit(IlCallIf(false, kIndex, 3)), {103, 0x440004, 0x1111, 3}, "CallIfZero r4.yyyy, 3"},
        {Emit(IlReadUserData(kDst, IlUserData::BaseInstance)), {0x80000294, 1, 0x40001}, "ReadUserData(0x8000) {1} r1"},
        {Emit(IlDclResource(3, IlDimension::Texture2D,
                            {IlFormat::Uint, IlFormat::Uint, IlFormat::Uint, IlFormat::Uint})),
         {0x2030080, 0x92400000},
         "DclResource(0x203) 0x92400000"},
        {Emit(IlDclTypedUav(1025, IlDimension::Texture2DArray, IlFormat::Float)),
         {0x101A7, 0x95},
         "DclTypedUav(0x1) {149}"},
        {Emit(IlDclStructuredLds(1, 16, 64)), {0x10107, 16, 64}, "DclStructuredLds(0x1) 16, 64"},
        {Emit(IlDclThreadGroup(8, 4, 2)), {0x300D4, 8, 4, 2}, "DclThreadGroup(0x3) 8, 4, 2"},
        {Emit(IlDclStaticSampler(2, kB)), {749, 0x10000002, 0x200003}, "MakeDescriptor sampler2, l3"},
        {Emit(IlMemoryInstruction(IlOp::UavLoadRaw, 1, kDst, {kA})),
         {0x100E1, 0x40001, 0x40002},
         "UavLoadRaw(0x1) r1, r2"},
        {Emit(IlMemoryInstruction(IlOp::BufferLoadStructured, 1, kDst, {kA}).AddFlags(0x80).Indexed(12, kB)),
         {0x90010105, 0x80, 12, 0x40001, 0x40002, 0x200003},
         "BufferLoadStructured(0x9001) {128, 12} r1, r2, l3"},
        {Emit(IlUavAtomicInstruction(IlOp::UavAdd, 1, raw, std::nullopt, {kA, kA}, kB)),
         {0x900100E9, 0x8000, 0x107, 0x40002, 0x40002, 0x200003},
         "UavAdd(0x9001) {32768, 263} r2, r2, l3"},
        {Emit(IlUavAtomicInstruction(IlOp::UavExchange, 1, structured, kDst, {kA, kA}, kB)),
         {0x900100FE, 0x10000, 16, 0x40001, 0x40002, 0x40002, 0x200003},
         "UavExchange(0x9001) {0x10000, 16} r1, r2, r2, l3"},
        {Emit(IlIndexedUavCounter(IlOp::AppendAlloc, 2, kDst, kB)),
         {0x10020100, 7, 0x40001, 0x200003},
         "AppendAlloc(0x1002) {7} r1, l3"},
    };
    for (const auto& [written, expected, text] : cases) {
        EXPECT_EQ(written, expected) << text;
        // Decodes the written words, not the expected ones, so an encoding error usually shows up
        // here as readable text as well.
        EXPECT_EQ(IlInstructionsToText(written), text + '\n');
    }
}

TEST(IlWriter, HeaderNamesLanguageAndStage) {
    using Header = std::array<uint32_t, 2>;
    // The low half of the second word, 0x200, is what prints as IL 2.0. The upper half varies with
    // the stage: 0 in this row, 5 for the domain shader and 3 for compute.
    EXPECT_EQ(IlProgramHeader(5, ShaderStage::Vertex), (Header{10, 0x200}));
    EXPECT_EQ(IlProgramHeader(5, ShaderStage::Domain), (Header{14, 0x50200}));
    EXPECT_EQ(IlProgramHeader(4, ShaderStage::Compute), (Header{12, 0x30200}));
    EXPECT_EQ(IlProgramHeader(4, ShaderStage::Hull), (Header{15, 0x60200}));
    EXPECT_EQ(IlProgramHeader(6, ShaderStage::Pixel), (Header{15, 0x60200}));
    EXPECT_EQ(IlProgramToText(Words{9, 0x10200, 40}), "pixel shader, IL 2.0\nEnd\n");
}

// In full, 300,000 characters would need 75,000 words plus one for the terminator, more than the
// limit of 0xFFFF.
TEST(IlWriter, CutsACommentThatItsCountWordCannotHold) {
    const Words words = Emit(IlCommentInstruction(std::string(300'000, 'x')));
    EXPECT_EQ(words[1], 0xFFFFu);
    EXPECT_EQ(words.size(), 2u + 0xFFFF);
    // The top byte of the last word is zero, so the cut text still ends in a terminator: 65,535
    // words keep 262,139 characters.
    EXPECT_EQ(words.back(), 0x787878u);
}

// Register 0x10000 is the first number that does not fit in 16 bits. The test calls EmitTokens
// itself because Emit would report the failure that is expected here.
TEST(IlWriter, FailsOnAnIndexRegisterThatTwoWordsCannotName) {
    IlTokenVector out;
    const IlSrcOperand element(IlRegType::IndexedTemp, 0, IlIndex::Relative(IlSrcOperand::Temp(0x10000)));
    IlInstruction(IlOp::Mov, kDst, {element}).EmitTokens(out);
    EXPECT_TRUE(out.Failed());
}

}  // namespace
}  // namespace yub

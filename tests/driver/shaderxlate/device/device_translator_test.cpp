// The device-side translator, word by word where the IL format is the point and as IL text elsewhere.

#include <gtest/gtest.h>

#include "compiler/il/decode/il_printer.h"
#include "compiler/include/il/instruction_token.h"
#include "driver/shaderxlate/device/device_translator.h"
#include "platform/heap_control.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using sc::IlOp;

constexpr uint32_t kHeaderWords = 2;

UniquePtr<IlProgramRecord> Translate(std::string_view text, const DeviceTranslatorOptions& options = {}) {
    return TranslateDeviceShader(dxbc::Assemble(text), options);
}

// The IL between the header and the end, a line for each instruction.
std::string IlText(std::string_view text, const DeviceTranslatorOptions& options = {}) {
    const UniquePtr<IlProgramRecord> record = Translate(text, options);
    if (!record) {
        return "failed";
    }
    std::string il = sc::IlProgramToText(record->Il());
    il = il.substr(il.find('\n') + 1);
    return il.substr(0, il.rfind("End\n"));
}

// The words of the instructions after the header, as IL tokens.
std::vector<uint32_t> Body(const IlProgramRecord& record) {
    const std::span<const uint32_t> il = record.Il();
    return {il.begin() + kHeaderWords, il.end() - 1};
}

TEST(DeviceTranslator, WritesTheHeaderOfTheProgramsStageAndModel) {
    struct Case {
        const char* text;
        uint32_t language;
        uint32_t version;
    };
    for (const Case& c : {Case{"vs_4_0", 7, 0x200}, Case{"ps_4_0", 6, 0x10200}, Case{"hs_5_0", 13, 0x40200},
                          Case{"ds_5_0", 14, 0x50200}, Case{"cs_4_0", 12, 0x30200}, Case{"gs_5_0", 11, 0x20200}}) {
        const UniquePtr<IlProgramRecord> record = Translate(c.text);
        ASSERT_TRUE(record) << c.text;
        const std::vector<uint32_t> expected{c.language, c.version, ToUnderlying(IlOp::End)};
        EXPECT_EQ(std::vector(record->Il().begin(), record->Il().end()), expected) << c.text;
        EXPECT_EQ(record->IlLanguage(), c.language);
    }
    // Shader model 4 has no hull stage; the IL cannot name it.
    EXPECT_FALSE(Translate("hs_4_0"));
}

// Opcodes without a translation fail the program; they are not written as some other instruction.
TEST(DeviceTranslator, FailsOnOpcodesWithoutTranslation) {
    std::vector<uint32_t> program = dxbc::Assemble("cs_5_0; dcl_thread_group 1, 1, 1; nop");
    for (uint32_t opcode : {112u, 107u, 207u, 235u, 240u}) {
        std::vector<uint32_t> words = program;
        words.push_back(dxbc::opcode_token::kLength(1) | opcode);
        words[1] = static_cast<uint32_t>(words.size());
        EXPECT_FALSE(TranslateDeviceShader(words, {})) << opcode;
    }
}

// Values that the IL cannot hold fail the program; declarations name registers of their own file.
TEST(DeviceTranslator, FailsOnValuesTheIlCannotHold) {
    EXPECT_TRUE(Translate("gs_5_0; dcl_maxout 16383"));
    EXPECT_FALSE(Translate("gs_5_0; dcl_maxout 16384"));
    EXPECT_FALSE(Translate("cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 1; mov r4096.x, l(0)"));
    EXPECT_FALSE(Translate("ps_5_0; dcl_output o8.xyzw; mov o8.xyzw, l(0, 0, 0, 0)"));
    // Pixel outputs are written to shadow temps, which no register can index.
    const std::string outputs = "; dcl_temps 1; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_indexrange o0.xyzw 2; ";
    EXPECT_TRUE(Translate("ps_5_0" + outputs + "mov o1.xyzw, l(0, 0, 0, 0)"));
    EXPECT_TRUE(Translate("vs_5_0" + outputs + "mov o[r0.x + 0].xyzw, l(0, 0, 0, 0)"));
    EXPECT_FALSE(Translate("ps_5_0" + outputs + "mov o[r0.x + 0].xyzw, l(0, 0, 0, 0)"));
    std::vector<uint32_t> words = dxbc::Assemble("cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed");
    dxbc::operand_token::kType.Set(words[3], dxbc::OperandType::Temp);
    EXPECT_FALSE(TranslateDeviceShader(words, {}));
}

// A representation past those the reader knows (a 64-bit immediate with a relative part, or none of the standard's)
// fails the program: read as another, its words would be taken for the rest of the operand.
TEST(DeviceTranslator, FailsOnIndexRepresentationsItCannotRead) {
    const std::vector<uint32_t> program = dxbc::Assemble(
        "cs_5_0; dcl_constantbuffer cb0[8], dynamicIndexed; dcl_thread_group 1, 1, 1; dcl_temps 2\n"
        "mov r0.x, cb0[r1.x + 4].x");
    ASSERT_TRUE(TranslateDeviceShader(program, {}));
    // The source's words: its token, cb0, 4, then r1 and its number.
    const size_t source = program.size() - 5;
    ASSERT_EQ(dxbc::operand_token::kType.Get(program[source]), dxbc::OperandType::ConstantBuffer);
    const uint32_t shift = dxbc::operand_token::RepresentationShift(1);
    const auto withRepresentation = [&](std::vector<uint32_t> words, uint32_t representation) {
        words[source] = (words[source] & ~(7u << shift)) | representation << shift;
        return words;
    };
    EXPECT_FALSE(TranslateDeviceShader(withRepresentation(program, 7), {}));
    // A 64-bit offset: its high word goes before the low one, and the instruction and program grow by it.
    std::vector<uint32_t> wide = withRepresentation(program, 4);
    wide.insert(wide.end() - 3, 0);
    wide[1] += 1;
    const size_t mov = program.size() - 8;
    dxbc::opcode_token::kLength.Set(wide[mov], dxbc::opcode_token::kLength.Get(wide[mov]) + 1);
    EXPECT_FALSE(TranslateDeviceShader(wide, {}));
}

TEST(DeviceTranslator, FailsOnProgramsThatEndInsideAnInstruction) {
    std::vector<uint32_t> words = dxbc::Assemble("cs_5_0; dcl_thread_group 1, 1, 1; mov r0.x, r1.y");
    ASSERT_TRUE(TranslateDeviceShader(words, {}));
    words[1] -= 1;  // the length token cuts off the source operand
    EXPECT_FALSE(TranslateDeviceShader(std::span(words).first(words[1]), {}));
    words[1] += 5;  // longer than what was given
    EXPECT_FALSE(TranslateDeviceShader(std::span(words).first(words.size()), {}));
    std::vector<uint32_t> empty = words;
    empty.resize(5);
    empty[1] = 5;
    empty[4] = 0;  // an instruction of length 0 would never end
    EXPECT_FALSE(TranslateDeviceShader(empty, {}));
}

TEST(DeviceTranslator, WritesOperandTokensAsTheIlReaderReadsThem) {
    struct Case {
        const char* instruction;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        // Destination 0x440000 with write modes x and y; source v1 through yxzw.
        {"mov r0.xy, v1.yxzw", {71, 0x440000, 0x5, (33 | 0x40) << 16 | 1, 0x3201}},
        {"mov r3.xyzw, r1.xyzw", {71, 4 << 16 | 3, 4 << 16 | 1}},
        {"mov r0.x, -|r1.x|", {71, 0x440000, 1, 0x440001, 0x108888}},
        {"mov r0.x, cb2[7].y", {71, 0x440000, 1, (31 | 0x440) << 16 | 2, 0x1111, 7}},
        {"dp3 r0.x, r1.xyzx, r2.xyzx", {1 << 16 | 34, 0x440000, 1, 0x440001, 0x0210, 0x440002, 0x0210}},
    };
    for (const Case& c : cases) {
        const UniquePtr<IlProgramRecord> record =
            Translate(std::string("vs_5_0; dcl_constantbuffer cb2[8], immediateIndexed; dcl_input v1; dcl_temps 4; ") +
                      c.instruction);
        ASSERT_TRUE(record) << c.instruction;
        const std::vector<uint32_t> body = Body(*record);
        ASSERT_GE(body.size(), c.words.size());
        EXPECT_EQ(std::vector(body.end() - static_cast<ptrdiff_t>(c.words.size()), body.end()), c.words)
            << c.instruction;
    }
}

// The instruction token of the table's instructions: the multiply-add form option picks the 24-bit forms, umad's at 1
// and both at 2, and a few opcodes carry a control field.
TEST(DeviceTranslator, WritesTheInstructionTokenOfTheTablesOpcodes) {
    struct Case {
        const char* instruction;
        uint32_t multiplyAddForm;
        uint32_t token;
    };
    constexpr uint32_t kUnsignedOnly = DeviceTranslatorOptions::kNarrowUnsignedMultiplyAdd;
    constexpr uint32_t kBoth = DeviceTranslatorOptions::kNarrowMultiplyAdd;
    const Case cases[] = {
        {"umad r0.x, r1.x, r1.y, r1.z", 0, ToUnderlying(IlOp::MadU32)},
        {"umad r0.x, r1.x, r1.y, r1.z", kUnsignedOnly, ToUnderlying(IlOp::MadU24)},
        {"umad r0.x, r1.x, r1.y, r1.z", kBoth, ToUnderlying(IlOp::MadU24)},
        {"imad r0.x, r1.x, r1.y, r1.z", kUnsignedOnly, ToUnderlying(IlOp::MadI32)},
        {"imad r0.x, r1.x, r1.y, r1.z", kBoth, ToUnderlying(IlOp::MadI24)},
        {"div r0.x, r1.x, r1.y", 0, 2 << 16 | ToUnderlying(IlOp::DivF32)},
        {"firstbit_shi r0.x, r1.x", 0, 2 << 16 | 296},
        {"firstbit_hi r0.x, r1.x", 0, 1 << 16 | 296},
        {"firstbit_lo r0.x, r1.x", 0, 296},
        {"deriv_rty_fine r0.x, r1.x", 0, 128 << 16 | 38},
        {"deriv_rty_coarse r0.x, r1.x", 0, 38},
    };
    for (const Case& c : cases) {
        const UniquePtr<IlProgramRecord> record =
            Translate(std::string("ps_5_0; dcl_temps 2; ") + c.instruction, {.multiplyAddForm = c.multiplyAddForm});
        ASSERT_TRUE(record) << c.instruction;
        const std::vector<uint32_t> body = Body(*record);
        EXPECT_NE(std::ranges::find(body, c.token), body.end()) << c.instruction << " " << c.multiplyAddForm;
    }
}

// The precise prefix names the DXBC instruction's components; the policy that drops precision writes none.
TEST(DeviceTranslator, PrefixesPreciseInstructionsUnlessThePolicyDropsThem) {
    using Policy = DeviceTranslatorOptions::PrecisionPolicy;
    const char* program = "ps_5_0; dcl_temps 2; mul [precise(yz)] r0.yz, r1.xyzx, r1.xyzx";
    const uint32_t mul = 1 << 16 | ToUnderlying(IlOp::MulF32);
    const uint32_t prefix = ToUnderlying(IlOp::Precise) | 0b0110 << 16;
    for (const Policy policy : {Policy::Default, Policy::NoRefactoring, Policy::NoPrecise}) {
        const UniquePtr<IlProgramRecord> record = Translate(program, {.precisionPolicy = policy});
        ASSERT_TRUE(record);
        const std::vector<uint32_t> body = Body(*record);
        const auto at = std::ranges::find(body, mul);
        ASSERT_NE(at, body.end());
        EXPECT_EQ(at != body.begin() && at[-1] == prefix, policy != Policy::NoPrecise) << ToUnderlying(policy);
    }
}

TEST(DeviceTranslator, DeclaresEachImmediateAsItsOwnLiteral) {
    EXPECT_EQ(IlText("cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 1; add r0.x, l(1.0), l(1.0)"),
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "DclLiteral l0, 0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000\n"
              "DclLiteral l1, 0x3f800000, 0x3f800000, 0x3f800000, 0x3f800000\n"
              "AddF32 r0.x___, l0, l1\n");
}

// A single double takes both of its words, and its literal holds it in both halves. Read as one word, the literal
// would hold the low half alone, and the high half would be left for whatever comes next.
TEST(DeviceTranslator, ReadsBothWordsOfASingleDouble) {
    std::vector<uint32_t> words = dxbc::Assemble("cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 1; dmov r0.xy, d(1.0)");
    // The assembler writes the four-component form: the source's token, then the double twice.
    const size_t source = words.size() - 5;
    const size_t dmov = source - 3;
    ASSERT_EQ(dxbc::operand_token::kType.Get(words[source]), dxbc::OperandType::Immediate64);
    dxbc::operand_token::kComponentCount.Set(words[source], dxbc::ComponentCount::One);
    words.resize(words.size() - 2);
    words[1] -= 2;
    dxbc::opcode_token::kLength.Set(words[dmov], dxbc::opcode_token::kLength.Get(words[dmov]) - 2);
    const UniquePtr<IlProgramRecord> record = TranslateDeviceShader(words, {});
    ASSERT_TRUE(record);
    std::string il = sc::IlProgramToText(record->Il());
    EXPECT_NE(il.find("DclLiteral l0, 0, 0x3ff00000, 0, 0x3ff00000\n"), std::string::npos) << il;
}

// An interface call takes its element from a temp: an immediate element is moved into one first.
TEST(DeviceTranslator, CallsAnInterfaceThroughATempThatHoldsItsElement) {
    const std::string declarations =
        "ps_5_0; dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = {fb0, fb1}\n"
        "dcl_interface_dynamicindexed fp0[2][1] = {ft0}; dcl_temps 1\n";
    EXPECT_EQ(IlText(declarations + "fcall fp0[1][3]; ret; label fb0; ret; label fb1; ret"),
              "DclFunctionBody 0\nDclFunctionBody 1\nDclFunctionTable 2 [0, 1]\nDclInterface(0x2000) 2, 1, 1 [0]\n"
              "DclLiteral l0, 1, 0, 0, 0\nMov r4105.x___, l0\nCallInterface r4105, 3\n"
              "Return\nEndMain\nLabel 0\nReturn\nLabel 1\nReturn\n");
}

// An index register with an offset becomes one temp that holds the sum.
TEST(DeviceTranslator, MovesAnArrayIndexWithAnOffsetIntoATemp) {
    EXPECT_EQ(IlText("cs_5_0; dcl_constantbuffer cb0[8], dynamicIndexed; dcl_thread_group 1, 1, 1; dcl_temps 2\n"
                     "mov r0.x, cb0[r1.x + 4].x"),
              "DclConstBuffer cb0[8]\n"
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "DclLiteral l0, 4, 0, 0, 0\n"
              "AddI32 r4105.x___, r1.xxxx, l0\n"
              "Mov r0.x___, cb0[r4105.x].xxxx\n");
}

TEST(DeviceTranslator, WritesPixelOutputsThroughShadowTempsAndCopiesThemAtTheExit) {
    const char* shader = "ps_5_0; dcl_output o0.xyzw; dcl_output o1.xyzw; mov o1.x, l(2.0)";
    const UniquePtr<IlProgramRecord> record = Translate(shader);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Info().shadowedOutputs, 0b11u);
    EXPECT_EQ(IlText(shader),
              "DclOutput(0x6) o0\n"
              "DclOutput(0x6) o1\n"
              "DclLiteral l0, 0x40000000, 0x40000000, 0x40000000, 0x40000000\n"
              "Mov r4097.x___, l0\n"
              "Mov o0.____, r4096\n"
              "Mov o1.x___, r4097\n");
    // The program exit, then each output's copy, which points at its destination token.
    ASSERT_EQ(record->Info().PatchPointCount(), 3u);
    EXPECT_EQ(record->Info().GetPatchPoint(0).kind, PatchKind::ProgramExit);
    const PatchPoint copy = record->Info().GetPatchPoint(2);
    EXPECT_EQ(copy.kind, PatchKind::OutputCopy);
    EXPECT_EQ(copy.value, 1u);
    EXPECT_EQ(record->Il()[copy.byteOffset / 4], sc::il::operand::Token(sc::IlRegType::Output, 1) | 1u << 22);

    // A return inside a loop is reached again after the writes that follow it: its copies take every component that
    // the program writes.
    EXPECT_EQ(IlText("ps_5_0; dcl_output o0.xy; dcl_temps 1; loop; retc_nz r0.x; mov o0.xy, l(1, 2, 0, 0); endloop"),
              "DclOutput(0x6) o0.xy__\n"
              "Loop\n"
              "Mov o0.xy__, r4096\n"
              "ReturnIfNonZero r0.xxxx\n"
              "DclLiteral l0, 1, 2, 0, 0\n"
              "Mov r4096.xy__, l0\n"
              "EndLoop\n"
              "Mov o0.xy__, r4096\n");

    // A return copies the outputs itself, so the end of the program does not copy them again.
    EXPECT_EQ(IlText("ps_5_0; dcl_output o0.x; mov o0.x, l(0); ret"),
              "DclOutput(0x6) o0.x___\n"
              "DclLiteral l0, 0, 0, 0, 0\n"
              "Mov r4096.x___, l0\n"
              "Mov o0.x___, r4096\n"
              "Return\n");
}

TEST(DeviceTranslator, MapsTheStencilReferenceToItsIlRegister) {
    const UniquePtr<IlProgramRecord> record = Translate("ps_5_0; dcl_output oStencilRef; mov oStencilRef, l(3)");
    ASSERT_TRUE(record);
    const std::vector<uint32_t> body = Body(*record);
    EXPECT_EQ(body[0], ToUnderlying(IlOp::DclOutput) | 6u << 16);
    EXPECT_EQ(sc::il::operand::Type(body[1]), sc::IlRegType::Stencil);
}

// Minimum precision promises at least 16 bits; under the half-precision setting every value still is held and computed
// in 32 bits, so the IL is that of the same program without the setting.
TEST(DeviceTranslator, KeepsMinimumPrecisionValuesInThirtyTwoBitsUnderTheHalfPrecisionSetting) {
    const std::string_view program = R"(ps_5_0; dcl_resource_texture2d (float,float,float,float) t0
        dcl_uav_typed_buffer (float,float,float,float) u1; dcl_sampler s0, mode_default
        dcl_input_ps linear v1.xy {min16f}; dcl_output o0.xyzw {min16f}; dcl_temps 2
        add r0.x {min16f}, r1.x {min16f}, r1.y {min16f}; iadd r0.y {min16i}, r1.x {min16i}, l(3)
        eq r1.z, r0.x {min16f}, r0.y {min16f}; mov r0.y {min16f}, r1.x; mov r1.w, r0.y {min16f}
        itof r0.z {min16f}, r0.y {min16i}; sample r1.xyzw {min16f}, v1.xyxx {min16f}, t0.xyzw, s0
        store_uav_typed u1.xyzw, l(0, 0, 0, 0), r1.xyzw {min16f}; mov o0.xyzw {min16f}, r1.xyzw {min16f})";
    const std::string il = IlText(program, {.halfPrecision = true});
    EXPECT_EQ(il, IlText(program));
    for (const char* form :
         {"AddF32 r0.x___", "AddI32 r0._y__", "CmpEqF32", "Mov r0._y__", "Mov r1.___w", "CvtI32ToF32 r0.__z_"}) {
        EXPECT_NE(il.find(form), std::string::npos) << form << " in\n" << il;
    }
    for (const char* sixteenBit : {"F16", "I16", "U16"}) {
        EXPECT_EQ(il.find(sixteenBit), std::string::npos) << sixteenBit << " in\n" << il;
    }
}

TEST(DeviceTranslator, TranslatesTheInstructionsWithTwoResults) {
    EXPECT_EQ(IlText("cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 4\n"
                     "imul r0.x, r1.x, r2.x, r3.x; udiv r0.y, null, r2.y, r3.y"),
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "MulHiI32 r4105, r2.xxxx, r3.xxxx\n"
              "MulLoI32 r1.x___, r2.xxxx, r3.xxxx\n"
              "Mov r0.x___, r4105\n"
              "DivU32 r0._y__, r2.yyyy, r3.yyyy\n");
}

TEST(DeviceTranslator, SplitsDoublesWhenTheDestinationIsAlsoASource) {
    EXPECT_EQ(IlText("cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 2\n"
                     "dadd r0.xyzw, r0.xyzw, r1.xyzw; dtoi r0.xy, r1.xyzw"),
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "AddF64 r4105.xy__, r0, r1\n"
              "AddF64 r4105.__zw, r0.zwzw, r1.zwzw\n"
              "Mov r0, r4105\n"
              "CvtF64ToI32 r0.x___, r1\n"
              "CvtF64ToI32 r0._y__, r1.zwzw\n");
}

// swapc selects into a temp first, since its first result may be a source of its second; usubb subtracts as an add of
// the negation; eval_snapped turns the 4-bit offsets into sixteenths of a pixel.
TEST(DeviceTranslator, TranslatesSwapsBorrowsAndSnappedEvaluation) {
    struct Case {
        const char* program;
        const char* il;
    };
    const Case cases[] = {
        {"cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 4\nswapc r0.xy, r1.xy, r2.xyxx, r3.xyxx, r3.zwzz",
         "DclThreadGroup(0x3) 1, 1, 1\nSelect r4105.xy__, r2.xyxx, r3.zwzz, r3.xyxx\n"
         "Select r1.xy__, r2.xyxx, r3.xyxx, r3.zwzz\nMov r0.xy__, r4105\n"},
        {"cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 4\nusubb r0.x, r1.x, r2.x, r3.x",
         "DclThreadGroup(0x3) 1, 1, 1\nNegI32 r4105, r3.xxxx\nAddI32 r4106, r2.xxxx, r4105\n"
         "SubBorrow r1.x___, r2.xxxx, r3.xxxx\nMov r0.x___, r4106\n"},
        {"cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 4\nusubb r0.x, null, r2.x, r3.x",
         "DclThreadGroup(0x3) 1, 1, 1\nNegI32 r4105, r3.xxxx\nAddI32 r4106, r2.xxxx, r4105\nMov r0.x___, r4106\n"},
        {"ps_5_0; dcl_input_ps linear v0.xy; dcl_output o0.xy; dcl_temps 1\neval_snapped o0.xy, v0.xyxx, r0.xyxx",
         "DclInput(0x46) v0.xy__\nDclOutput(0x6) o0.xy__\nDclLiteral l0, 28, 28, 0, 0\nShl r4105, r0.xyxx, l0\n"
         "ShrI32 r4105, r4105, l0\nCvtI32ToF32 r4105, r4105\n"
         "DclLiteral l1, 0x41800000, 0x41800000, 0x3f800000, 0x3f800000\nDivF32 r4105, r4105, l1\n"
         "EvalAtOffset r4096.xy__, v0.xyxx, r4105\nMov o0.xy__, r4096\n"},
        // The second double reads z and w of a double source, and y of a 32-bit one and of the condition; an
        // immediate is moved into a temp so that it can be read there.
        {"cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 4\nftod r0.xyzw, r1.xyxx\n"
         "dadd r2.xyzw, r1.xyzw, d(1.0, 2.0)\ndmovc r3.xyzw, r0.xyxx, r1.xyzw, r2.xyzw",
         "DclThreadGroup(0x3) 1, 1, 1\nCvtF32ToF64 r0.xy__, r1.xyxx\nCvtF32ToF64 r0.__zw, r1.yyxx\n"
         "DclLiteral l0, 0, 0x3ff00000, 0, 0x40000000\nAddF64 r2.xy__, r1, l0\nMov r4105, l0\n"
         "AddF64 r2.__zw, r1.zwzw, r4105.zwzw\nSelectF64 r3.xy__, r0.xyxx, r1, r2\n"
         "SelectF64 r3.__zw, r0.yyxx, r1.zwzw, r2.zwzw\n"},
        {"gs_5_0; dcl_stream m1; dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_maxout 1\n"
         "emit_stream m1; cut_stream m1",
         "DclStream(0x1)\nDclInputPrimitive\nDclOutputTopology\nDclMaxOutputVertices(0x1)\nEmitStream(0x1)\n"
         "CutStream(0x1)\n"},
        {"cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 1\nswitch r0.x; case l(3); break; default; break; endswitch",
         "DclThreadGroup(0x3) 1, 1, 1\nSwitch r0.xxxx\nCase 3\nBreak\nDefault\nBreak\nEndSwitch\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IlText(c.program), c.il) << c.program;
    }
}

TEST(DeviceTranslator, TranslatesFlowControlAndSubroutines) {
    EXPECT_EQ(IlText("hs_5_0; hs_fork_phase; dcl_hs_fork_phase_instance_count 4; dcl_temps 1\n"
                     "if_nz r0.x; call l0; endif; ret; label l0; ret"),
              "ForkPhase(0x4)\n"
              "IfNonZero r0.xxxx\n"
              "Call 0\n"
              "EndIf\n"
              "Return\n"
              "EndPhase\n"
              "EndMain\n"
              "Label 0\n"
              "Return\n");
}

// A barrier gets the precise prefix of its instruction like every other instruction.
TEST(DeviceTranslator, PrefixesABarrierWithItsPreciseMask) {
    std::vector<uint32_t> program = dxbc::Assemble("cs_5_0; dcl_thread_group 1, 1, 1; sync_g_t");
    const uint32_t sync = sc::il::inst::Token(IlOp::Sync) | sc::il::sync::kThreads(true) | sc::il::sync::kLds(true);
    UniquePtr<IlProgramRecord> record = TranslateDeviceShader(program, {});
    ASSERT_TRUE(record);
    EXPECT_EQ(Body(*record).back(), sync);
    dxbc::opcode_token::kPreciseMask.Set(program.back(), 0b0011);
    record = TranslateDeviceShader(program, {});
    ASSERT_TRUE(record);
    const std::vector<uint32_t> body = Body(*record);
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body[body.size() - 2], sc::il::inst::Token(IlOp::Precise) | sc::il::precise::kComponents(0b0011));
    EXPECT_EQ(body.back(), sync);
}

// Each flag of the barrier sets its own control bits; the UAV fence of flag bit 13 also sets the device scope.
TEST(DeviceTranslator, TranslatesEachBarrierFlag) {
    namespace sync = sc::il::sync;
    const struct {
        const char* barrier;
        uint32_t control;
    } cases[] = {
        {"sync", 0},
        {"sync_t", sync::kThreads.kMask},
        {"sync_g", sync::kLds.kMask},
        {"sync_ugroup", sync::kMemory.kMask | sync::kDeviceScope.kMask},
        {"sync_uglobal", sync::kMemory.kMask},
        {"sync_ugroup_g_t", sync::kThreads.kMask | sync::kLds.kMask | sync::kMemory.kMask | sync::kDeviceScope.kMask},
    };
    for (const auto& c : cases) {
        const UniquePtr<IlProgramRecord> record =
            TranslateDeviceShader(dxbc::Assemble(std::string("cs_5_0; dcl_thread_group 1, 1, 1; ") + c.barrier), {});
        ASSERT_TRUE(record) << c.barrier;
        EXPECT_EQ(Body(*record).back(), sc::il::inst::Token(IlOp::Sync) | c.control) << c.barrier;
    }
}

TEST(DeviceTranslator, TranslatesSamplingAndItsResultTemp) {
    const char* shader =
        "ps_5_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s2, mode_default\n"
        "dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 1\n"
        "sample r0.xyzw, v0.xyxx, t1.xyzw, s2; gather4 r0.xyzw, v0.xyxx, t1.xyzw, s2.y\n"
        "sample r0.xyzw, v0.xyxx, t1.wzyx, s2; mov o0.xyzw, r0.xyzw";
    const UniquePtr<IlProgramRecord> record = Translate(shader);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Info().samplersUsed, 1u << 2);
    EXPECT_EQ(record->Info().resourceComponentUsage[1], 0b1111u);
    const std::string il = IlText(shader);
    // Resource 1 and sampler 2 in the control field.
    EXPECT_NE(il.find("Sample(0x201) r0, v0.xyxx\n"), std::string::npos) << il;
    // The gather of y says so in its flags word.
    EXPECT_NE(il.find("Gather(0x8201) {1} r0, v0.xyxx\n"), std::string::npos) << il;
    // A swizzled resource is sampled into a temp, which is moved through the swizzle.
    EXPECT_NE(il.find("Sample(0x201) r4105, v0.xyxx\nMov r0, r4105.wzyx\n"), std::string::npos) << il;
    // A comparison's result is not reordered by the resource's swizzle: it is written where it goes.
    const std::string compared = IlText(
        "ps_5_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s2, mode_comparison\n"
        "dcl_temps 2; sample_c r0.x, r1.xyxx, t1.yyyy, s2, r1.z");
    EXPECT_EQ(compared.substr(compared.find("Sample")), "SampleCmp(0x201) r0.x___, r1.xyxx, r1.zzzz\n") << compared;
}

// Ranges of registers name each register by its number in the space, which the IL names as the model before ranges
// does: a program with ranges translates as the same program with a register of its own for each one of a range.
TEST(DeviceTranslator, TranslatesRangesOfRegistersAsTheirRegisters) {
    struct Case {
        const char* ranges;
        const char* registers;
    };
    const Case cases[] = {
        {"ps_5_1; dcl_resource_texture2d (float,float,float,float) t0[3:5], space=0\n"
         "dcl_resource_texture2d (float,float,float,float) t1[0:0]; dcl_sampler s0[2:3], mode_default, space=0\n"
         "dcl_temps 3; sample r0.xyzw, r1.xyxx, t0[4].xyzw, s0[3]; ld r1.xyzw, r1.xyzw, t1[0].xyzw\n"
         "ld r2.xyzw, r1.xyzw, t0[r2.x + 3].xyzw; sample r0.xyzw, r1.xyxx, t0[r2.y + 4].xyzw, s0[r2.x + 2]",
         "ps_5_0; dcl_resource_texture2d (float,float,float,float) t3; dcl_resource_texture2d "
         "(float,float,float,float) t4\n"
         "dcl_resource_texture2d (float,float,float,float) t5; dcl_resource_texture2d (float,float,float,float) t0\n"
         "dcl_sampler s2, mode_default; dcl_sampler s3, mode_default\n"
         "dcl_temps 3; sample r0.xyzw, r1.xyxx, t4.xyzw, s3; ld r1.xyzw, r1.xyzw, t0.xyzw\n"
         "ld r2.xyzw, r1.xyzw, t[r2.x + 3].xyzw; sample r0.xyzw, r1.xyxx, t[r2.y + 4].xyzw, s[r2.x + 2]"},
        {"vs_5_1; dcl_constantbuffer cb0[1:2][4], dynamicIndexed, space=0; dcl_output o0.xyzw; dcl_temps 1\n"
         "mov o0.xyzw, cb0[2][r0.x + 1].xyzw; add o0.xyzw, cb0[1][3].xyzw, cb0[2][0].xyzw",
         "vs_5_0; dcl_constantbuffer cb1[4], dynamicIndexed; dcl_constantbuffer cb2[4], dynamicIndexed\n"
         "dcl_output o0.xyzw; dcl_temps 1\n"
         "mov o0.xyzw, cb2[r0.x + 1].xyzw; add o0.xyzw, cb1[3].xyzw, cb2[0].xyzw"},
        {"cs_5_1; dcl_thread_group 1, 1, 1; dcl_uav_raw u0[1:2], space=0; dcl_uav_structured u1[4:4], 16, space=0\n"
         "dcl_resource_structured t0[6:7], 12, space=0; dcl_resource_raw t1[2:2], space=0; dcl_temps 1\n"
         "ld_structured r0.x, l(0), l(4), t0[7].xxxx; ld_raw r0.y, l(0), t1[2].xxxx\n"
         "store_raw u0[2].x, l(0), r0.x; store_structured u1[4].x, l(0), l(4), r0.y",
         "cs_5_0; dcl_thread_group 1, 1, 1; dcl_uav_raw u1; dcl_uav_raw u2; dcl_uav_structured u4, 16\n"
         "dcl_resource_structured t6, 12; dcl_resource_structured t7, 12; dcl_resource_raw t2; dcl_temps 1\n"
         "ld_structured r0.x, l(0), l(4), t7.xxxx; ld_raw r0.y, l(0), t2.xxxx\n"
         "store_raw u2.x, l(0), r0.x; store_structured u4.x, l(0), l(4), r0.y"},
        // An unbounded range ends at the last register that can be bound.
        {"vs_5_1; dcl_resource_buffer (float,float,float,float) t0[126:*], space=0",
         "vs_5_0; dcl_resource_buffer (float,float,float,float) t126; dcl_resource_buffer (float,float,float,float) "
         "t127"},
    };
    for (const Case& c : cases) {
        const std::string il = IlText(c.ranges);
        EXPECT_NE(il, "failed") << c.ranges;
        EXPECT_EQ(il, IlText(c.registers)) << c.ranges;
    }
}

// Registers are bound by their numbers alone, which are those of space 0, and as many as the IL can name.
TEST(DeviceTranslator, FailsOnRangesItCannotBind) {
    for (const char* text : {
             "vs_5_1; dcl_resource_texture2d (float,float,float,float) t0[0:1], space=1",
             "vs_5_1; dcl_resource_raw t0[0:0], space=2",
             "vs_5_1; dcl_sampler s0[0:0], mode_default, space=1",
             "vs_5_1; dcl_constantbuffer cb0[0:0][4], immediateIndexed, space=1",
             "cs_5_1; dcl_thread_group 1, 1, 1; dcl_uav_structured u0[0:0], 4, space=3",
             "vs_5_1; dcl_sampler s0[16:17], mode_default, space=0",
             "vs_5_1; dcl_resource_texture2d (float,float,float,float) t0[128:128], space=0",
         }) {
        EXPECT_EQ(IlText(text), "failed") << text;
    }
    EXPECT_NE(IlText("vs_5_1; dcl_sampler s0[15:15], mode_default, space=0"), "failed");
}

// A computed index marked as one that may differ between threads says so to the compiler; before model 5.1 the bit
// has no meaning.
TEST(DeviceTranslator, MarksIndexesThatDifferBetweenThreads) {
    const std::string shader =
        "ps_5_1; dcl_resource_texture2d (float,float,float,float) t0[0:3], space=0\n"
        "dcl_sampler s0[0:1], mode_default, space=0; dcl_temps 2\n"
        "ld r0.xyzw, r1.xyzw, t0[r1.x + 0].xyzw%s\n"
        "sample r0.xyzw, r1.xyxx, t0[r1.y + 1].xyzw%s, s0[r1.x + 0]%s";
    const auto text = [&](const char* resource, const char* sampler) {
        std::string words = shader;
        for (const char* mark : {resource, resource, sampler}) {
            words.replace(words.find("%s"), 2, mark);
        }
        return IlText(words);
    };
    const std::string plain = text("", "");
    const std::string marked = text(" {nonuniform}", " {nonuniform}");
    const std::string resourceOnly = text(" {nonuniform}", "");
    // The flags words: 0x80000 marks the resource's index, 0x100000 the sampler's.
    EXPECT_EQ(plain.find("80000"), std::string::npos) << plain;
    EXPECT_NE(marked.find("Load(0x9000) {0x80000"), std::string::npos) << marked;
    EXPECT_NE(marked.find("{0x180000"), std::string::npos) << marked;
    EXPECT_NE(resourceOnly.find("{0x80000"), std::string::npos) << resourceOnly;
    EXPECT_EQ(resourceOnly.find("0x180000"), std::string::npos) << resourceOnly;
}

// So do raw and structured loads of a buffer picked by such an index, in their flags word, which they write for it.
TEST(DeviceTranslator, MarksBufferIndexesThatDifferBetweenThreads) {
    const std::string shader =
        "cs_5_1; dcl_thread_group 1, 1, 1; dcl_resource_raw t0[0:1], space=0\n"
        "dcl_resource_structured t1[2:3], 16, space=0; dcl_temps 2\n"
        "ld_raw_indexable(raw_buffer)(mixed,mixed,mixed,mixed) r0.x, r1.x, t0[r1.y + 0].xxxx%s\n"
        "ld_structured_indexable(structured_buffer, stride=16)(mixed,mixed,mixed,mixed) r0.y, r1.x, l(0), "
        "t1[r1.z + 2].xxxx%s";
    const auto text = [&](const char* mark) {
        std::string words = shader;
        for (int i = 0; i < 2; ++i) {
            words.replace(words.find("%s"), 2, mark);
        }
        return IlText(words);
    };
    const std::string plain = text("");
    const std::string marked = text(" {nonuniform}");
    // The flags word, 0x800 (2048) marking the index, and the stride.
    EXPECT_NE(plain.find("BufferLoadRaw(0x1000) {0} "), std::string::npos) << plain;
    EXPECT_NE(plain.find("BufferLoadStructured(0x1000) {16} "), std::string::npos) << plain;
    EXPECT_NE(marked.find("BufferLoadRaw(0x9000) {2048, 0} "), std::string::npos) << marked;
    EXPECT_NE(marked.find("BufferLoadStructured(0x9000) {2048, 16} "), std::string::npos) << marked;
}

// And the size and sample queries of such a resource, in the flags word, 0x80000, that they then write.
TEST(DeviceTranslator, MarksQueriedIndexesThatDifferBetweenThreads) {
    const std::string shader =
        "cs_5_1; dcl_thread_group 1, 1, 1; dcl_resource_buffer (float,float,float,float) t0[0:1], space=0\n"
        "dcl_resource_texture2d (float,float,float,float) t2[2:3], space=0; dcl_temps 2\n"
        "bufinfo r0.x, t0[r1.y + 0].xxxx%s\n"
        "resinfo_indexable(texture2d)(float,float,float,float) r0.yz, l(0), t2[r1.z + 2].xyzw%s\n"
        "sampleinfo r0.w, t2[r1.x + 2].x%s";
    const auto text = [&](const char* mark) {
        std::string words = shader;
        for (int i = 0; i < 3; ++i) {
            words.replace(words.find("%s"), 2, mark);
        }
        return IlText(words);
    };
    const std::string plain = text("");
    const std::string marked = text(" {nonuniform}");
    EXPECT_NE(plain.find("BufferInfo(0x1000) r"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("80000"), std::string::npos) << plain;
    EXPECT_NE(marked.find("BufferInfo(0x9000) {0x80000} r"), std::string::npos) << marked;
    EXPECT_NE(marked.find("ResourceInfo(0x9000) {0x80000, 2} "), std::string::npos) << marked;
    EXPECT_NE(marked.find("SampleInfo(0x8400) {0x80000, "), std::string::npos) << marked;
}

// The reciprocals of a size are taken in a temp: written into the destination they would change its components
// that the instruction does not write.
TEST(DeviceTranslator, TakesTheReciprocalsOfASizeInATemp) {
    EXPECT_EQ(IlText("cs_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_thread_group 1, 1, 1\n"
                     "dcl_temps 1; resinfo_rcpfloat r0.x, l(0), t0.xyzw"),
              "DclResource(0x200) 0xb6d00000\n"
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "DclLiteral l0, 0, 0, 0, 0\n"
              "ResourceInfo r4105, l0\n"
              "RcpScalar(0x2) r4105._y__, r4105.yyyy\n"
              "RcpScalar(0x2) r4105.x___, r4105.xxxx\n"
              "Mov r0.x___, r4105\n");
}

// Immediate offsets take a word after the control field, announced by its bit; a gather with offsets of its own
// writes neither, since a bit without its word would make the destination be read as the offsets.
TEST(DeviceTranslator, WritesImmediateOffsetsOnlyWhereTheyTakeAWord) {
    EXPECT_EQ(IlText("ps_5_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s2, mode_default\n"
                     "dcl_input_ps linear v0.xy; dcl_temps 2\n"
                     "gather4_po_aoffimmi(1,0,0) r0.xyzw, v0.xyxx, r1.xyxx, t1.xyzw, s2.x\n"
                     "sample_aoffimmi(1,0,0) r0.xyzw, v0.xyxx, t1.xyzw, s2"),
              "DclResource(0x201) 0xb6d00000\n"
              "DclInput(0x46) v0.xy__\n"
              "GatherOffset(0x201) r0, v0.xyxx, r1.xyxx\n"
              "Sample(0x2201) {2} r0, v0.xyxx\n");
}

TEST(DeviceTranslator, StoresWithoutADestinationAndWithTwoBitsForEachDword) {
    EXPECT_EQ(IlText("cs_5_0; dcl_uav_typed_buffer (uint,uint,uint,uint) u1; dcl_uav_raw u2; dcl_tgsm_raw g0, 16\n"
                     "dcl_thread_group 1, 1, 1; dcl_temps 1\n"
                     "store_uav_typed u1.xyzw, r0.xxxx, r0.xyzw; store_raw u2.xz, r0.x, r0.xyzw\n"
                     "atomic_iadd g0, r0.x, r0.y; imm_atomic_cmp_exch r0.x, u2, r0.x, r0.y, r0.z"),
              "DclUav(0x741)\n"
              "DclRawUav(0x2)\n"
              "DclLds 16\n"
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "UavStore(0x1) r0.xxxx, r0\n"
              "UavStoreRaw(0x2) memory0.x_z_, r0.xxxx, r0\n"
              "LdsAdd r0.xxxx, r0.yyyy\n"
              "UavCompareExchange(0x2) r0.x___, r0.xxxx, r0.zzzz, r0.yyyy\n");
}

// A multisampled load packs its sample into w of the address: directly, or with a resource table by the sample's
// place in the 4-bit fields of its sample map. A status variant whose status goes nowhere asks for none.
TEST(DeviceTranslator, PacksTheSampleOfAMultisampledLoad) {
    const char* shader =
        "ps_5_0; dcl_resource_texture2dms(4) (float,float,float,float) t1; dcl_temps 2\n"
        "ldms_s r0.xyzw, null, r1.xyzw, t1.xyzw, r1.w";
    EXPECT_EQ(IlText(shader),
              "DclResource(0x501) 0xb6d00000\nMov r4105.xyz_, r1\nMov r4105.___w, r1.wwww\nLoad(0x1) r0, r4105\n");
    EXPECT_EQ(IlText(shader, {.resourceTableMode = DeviceTranslatorOptions::kSampleMapEverywhere}),
              "DclResource(0x501) 0xb6d00000\nMov r4105.xyz_, r1\nDclLiteral l0, 2, 15, 0, 0\n"
              "LoadSampleMap(0x1) r4106, r4105\nShl r4106.___w, r1.wwww, l0.xxxx\n"
              "ShrI32 r4106.x___, r4106.xxxx, r4106.wwww\nAnd r4105.___w, r4106.xxxx, l0.yyyy\n"
              "Load(0x1) r0, r4105\n");
}

// The debug array holds the thread ids and the temps, and the name map says where.
TEST(DeviceTranslator, KeepsTempsInTheDebugArrayAndNamesThem) {
    const DeviceTranslatorOptions debug{.debugTemps = true, .debugInfo = true};
    const char* shader = "cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 1; mov r0.x, l(1); mov r0.y, r0.x";
    const UniquePtr<IlProgramRecord> record = Translate(shader, debug);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->NameMap());
    const std::span<const uint8_t> names = record->NameMap()->Bytes();
    EXPECT_EQ(std::string(names.begin(), names.end()), "vThreadGrpId=x0[0];vTidInGrp=x0[1];r0=x0[2];");
    EXPECT_EQ(IlText(shader, debug),
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "DclIndexedTemp x0[3]\n"
              "Mov x0[0], groupId0\n"
              "Mov x0[1], threadIdInGroup0\n"
              "DclLiteral l0, 1, 1, 1, 1\n"
              "Mov x0[2].x___, l0\n"
              "Mov x0[2]._y__, x0[2].xxxx\n");
    // Without debug temps there is nothing for the names to name.
    EXPECT_FALSE(Translate(shader, {.debugInfo = true}));
}

// A temp that indexes is read back from its element of the debug array into itself right before the instruction, once
// for every operand that indexes with it, since the array is where the debugger may have written it.
TEST(DeviceTranslator, ReloadsAnIndexTempFromTheDebugArray) {
    EXPECT_EQ(IlText("cs_5_0; dcl_thread_group 1, 1, 1; dcl_constantbuffer cb0[8], dynamicIndexed; dcl_temps 6\n"
                     "mov r5.x, l(1); add r0.x, cb0[r5.x + 1].x, cb0[r5.x + 0].y",
                     {.debugTemps = true}),
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "DclConstBuffer cb0[8]\n"
              "DclIndexedTemp x0[2]\n"
              "DclLiteral l0, 1, 1, 1, 1\n"
              "Mov x0[0].x___, l0\n"
              "Mov r5, x0[0]\n"
              "Mov r5, x0[0]\n"
              "DclLiteral l1, 1, 0, 0, 0\n"
              "AddI32 r4105.x___, r5.xxxx, l1\n"
              "Mov r4106.x___, r5.xxxx\n"
              "AddF32 x0[1].x___, cb0[r4105.x].xxxx, cb0[r4106.x].yyyy\n");
}

// Declarations of indexed temps come before the array is placed past them; the names say where it went.
TEST(DeviceTranslator, NamesTheDebugArrayByItsFinalNumber) {
    const UniquePtr<IlProgramRecord> record =
        Translate("cs_5_0; dcl_thread_group 1, 1, 1; dcl_indexableTemp x3[2], 4; mov x3[0].x, l(1)",
                  {.debugTemps = true, .debugInfo = true});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->DebugArrayNumber(), 4u);
    const std::span<const uint8_t> names = record->NameMap()->Bytes();
    EXPECT_EQ(std::string(names.begin(), names.end()), "vThreadGrpId=x4[0];vTidInGrp=x4[1];");
}

std::string NamesOf(const IlProgramRecord& record) {
    const std::span<const uint8_t> names = record.NameMap()->Bytes();
    return {names.begin(), names.end()};
}

// An indexed temp declared after the first instruction, which the preamble precedes, must not take the number of the
// debug array: each array is declared once, the debug array past all of them.
TEST(DeviceTranslator, PlacesTheDebugArrayPastIndexedTempsDeclaredLater) {
    const DeviceTranslatorOptions debug{.debugTemps = true, .debugInfo = true};
    const char* shader =
        "cs_5_0; dcl_thread_group 1, 1, 1; dcl_temps 1; mov r0.x, l(1)\n"
        "dcl_indexableTemp x0[2], 4; mov x0[1].x, r0.x";
    const UniquePtr<IlProgramRecord> record = Translate(shader, debug);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->DebugArrayNumber(), 1u);
    EXPECT_EQ(NamesOf(*record), "vThreadGrpId=x1[0];vTidInGrp=x1[1];r0=x1[2];");
    EXPECT_EQ(IlText(shader, debug),
              "DclThreadGroup(0x3) 1, 1, 1\n"
              "DclIndexedTemp x1[3]\n"
              "Mov x1[0], groupId0\n"
              "Mov x1[1], threadIdInGroup0\n"
              "DclLiteral l0, 1, 1, 1, 1\n"
              "Mov x1[2].x___, l0\n"
              "DclIndexedTemp x0[2]\n"
              "Mov x0[1].x___, x1[2].xxxx\n");

    // Declarations before and after the preamble alike.
    const char* both =
        "cs_5_0; dcl_thread_group 1, 1, 1; dcl_indexableTemp x3[2], 4; dcl_temps 1\n"
        "mov r0.x, l(1); dcl_indexableTemp x5[1], 4; dcl_indexableTemp x1[1], 4; mov x5[0].x, r0.x";
    const UniquePtr<IlProgramRecord> later = Translate(both, debug);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->DebugArrayNumber(), 6u);
    EXPECT_EQ(NamesOf(*later), "vThreadGrpId=x6[0];vTidInGrp=x6[1];r0=x6[2];");
    const std::string text = IlText(both, debug);
    for (const char* array : {"x1[", "x3[", "x5[", "x6["}) {
        const std::string declaration = std::string("DclIndexedTemp ") + array;
        const size_t first = text.find(declaration);
        EXPECT_NE(first, std::string::npos) << array << " in\n" << text;
        EXPECT_EQ(text.find(declaration, first + 1), std::string::npos) << array << " twice in\n" << text;
    }
}

// The preamble copies inputs of one register; a geometry shader's per-vertex inputs are not among them.
TEST(DeviceTranslator, CopiesOnlyInputsOfOneRegisterIntoTheDebugArray) {
    const DeviceTranslatorOptions debug{.debugTemps = true, .debugInfo = true};
    const char* vertex = "vs_5_0; dcl_input v2.xy; dcl_output o0.xyzw; mov o0.xy, v2.xyxx";
    const UniquePtr<IlProgramRecord> record = Translate(vertex, debug);
    ASSERT_TRUE(record);
    EXPECT_EQ(NamesOf(*record), "vThreadGrpId=x0[0];vTidInGrp=x0[1];2=x0[2];");
    EXPECT_EQ(IlText(vertex, debug),
              "DclInput(0x6) v2.xy__\n"
              "DclOutput(0x6) o0\n"
              "DclIndexedTemp x0[3]\n"
              "Mov x0[0], groupId0\n"
              "Mov x0[1], threadIdInGroup0\n"
              "Mov x0[2], v2\n"
              "Mov o0.xy__, v2.xyxx\n");

    const char* geometry =
        "gs_5_0; dcl_input v[3][0].xyzw; dcl_input v[3][2].xy; dcl_inputprimitive triangle\n"
        "dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1\n"
        "mov o0.xyzw, v[1][0].xyzw; emit";
    const UniquePtr<IlProgramRecord> perVertex = Translate(geometry, debug);
    ASSERT_TRUE(perVertex);
    EXPECT_EQ(NamesOf(*perVertex), "vThreadGrpId=x0[0];vTidInGrp=x0[1];");
    EXPECT_EQ(IlText(geometry, debug),
              "DclInput(0x6) v[3][0]\n"
              "DclInput(0x6) v[3][2].xy__\n"
              "DclInputPrimitive(0x2)\n"
              "DclOutputTopology\n"
              "DclOutput o0\n"
              "DclMaxOutputVertices(0x1)\n"
              "DclIndexedTemp x0[2]\n"
              "Mov x0[0], groupId0\n"
              "Mov x0[1], threadIdInGroup0\n"
              "Mov o0, v[1][0]\n"
              "Emit\n");
}

// Declarations of flags, resources, views, shared memory, constants and interfaces. A multisampled texture of a pixel
// or compute program below the limit gets a single-sampled view past the registers; the short typed-view form has four
// bits for the register.
TEST(DeviceTranslator, DeclaresResourcesViewsAndTheirForms) {
    using Policy = DeviceTranslatorOptions::PrecisionPolicy;
    const DeviceTranslatorOptions resourceTable{.resourceTableMode = DeviceTranslatorOptions::kSingleSampledViews,
                                                .resourceTableLimit = 2};
    struct Case {
        const char* program;
        DeviceTranslatorOptions options;
        const char* il;
    };
    const Case cases[] = {
        {"ps_5_0; dcl_globalFlags refactoringAllowed", {}, "DclGlobalFlags(0x1)\n"},
        {"ps_5_0; dcl_globalFlags refactoringAllowed", {.precisionPolicy = Policy::NoRefactoring}, ""},
        {"ps_5_0; dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps | forceEarlyDepthStencil | "
         "enableRawAndStructuredBuffers",
         {},
         "DclGlobalFlags(0xf)\n"},
        {"ps_5_0; dcl_resource_texture2dms(4) (float,float,float,float) t1\n"
         "dcl_resource_texture2dmsarray(4) (sint,sint,sint,sint) t3",
         resourceTable,
         "DclResource(0x501) 0xb6d00000\nDclResource(0x281) 0x92400000\nDclResource(0xa03) 0x6db00000\n"},
        {"vs_5_0; dcl_resource_texture2dms(4) (float,float,float,float) t1", resourceTable,
         "DclResource(0x501) 0xb6d00000\n"},
        {"cs_5_0; dcl_uav_typed_texture2d_glc (uint,uint,uint,uint) u3; dcl_thread_group 1, 1, 1",
         {},
         "DclUav(0x243)\nDclThreadGroup(0x3) 1, 1, 1\n"},
        {"cs_5_0; dcl_uav_typed_texture2d (uint,uint,uint,uint) u17; dcl_thread_group 1, 1, 1", {}, "failed"},
        {"cs_5_0; dcl_uav_typed_texture2d (uint,uint,uint,uint) u17; dcl_thread_group 1, 1, 1",
         {.typedUavWord = true},
         "DclTypedUav(0x11) {36}\nDclThreadGroup(0x3) 1, 1, 1\n"},
        {"cs_5_0; dcl_uav_raw u1; dcl_uav_structured u2, 16; dcl_tgsm_raw g0, 64; dcl_tgsm_structured g1, 4, 16\n"
         "dcl_thread_group 1, 1, 1",
         {},
         "DclRawUav(0x1)\nDclStructuredUav(0x2) 16\nDclLds 64\nDclStructuredLds(0x1) 4, 16\n"
         "DclThreadGroup(0x3) 1, 1, 1\n"},
        {"ps_5_0; dcl_resource_raw t2; dcl_resource_structured t5, 12",
         {},
         "DclRawBuffer(0x2)\nDclStructuredBuffer(0x5) 12\n"},
        {"ps_5_0; dcl_immediateConstantBuffer { {1, 2, 3, 4}, {5, 6, 7, 8} }",
         {},
         "DclConstBuffer(0x8000) 8 [1, 2, 3, 4, 5, 6, 7, 8]\n"},
        {"ps_5_0; dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = {fb0, fb1}\n"
         "dcl_interface_dynamicindexed fp0[2][2] = {ft0, ft0}",
         {},
         "DclFunctionBody 0\nDclFunctionBody 1\nDclFunctionTable 2 [0, 1]\nDclInterface(0x2000) 2, 2, 2 [0, 0]\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IlText(c.program, c.options), c.il) << c.program;
    }
}

TEST(DeviceTranslator, DeclaresTheInputsOfEachStage) {
    EXPECT_EQ(IlText("vs_5_0; dcl_input v2.xy; dcl_input_sgv v3.x, vertex_id; dcl_output_siv o0.xyzw, position"),
              "DclInput(0x6) v2.xy__\n"
              "DclInput(0xa) v3.x___\n"
              "DclOutput o0\n");
    // The thread ids of a compute program need no declaration; linear centroid becomes per sample when asked.
    EXPECT_EQ(IlText("cs_5_0; dcl_input vThreadID.xyz; dcl_thread_group 1, 1, 1"), "DclThreadGroup(0x3) 1, 1, 1\n");
    EXPECT_EQ(IlText("ps_5_0; dcl_input_ps_siv linear centroid v0.xy, position", {.forceSampleRate = true}),
              "DclInput(0xc0) v0.xy__\n");
}

TEST(DeviceTranslator, TranslatedProgramsDecodeIntoWholeInstructions) {
    const DeviceTranslatorOptions optionSets[] = {
        {}, {.sampleThroughTemp = true, .halfPrecision = true}, {.debugTemps = true, .debugInfo = true}};
    unsigned translated = 0;
    for (const std::vector<uint32_t>& shader : SampleShaders()) {
        for (const DeviceTranslatorOptions& options : optionSets) {
            if (const UniquePtr<IlProgramRecord> record = TranslateDeviceShader(shader, options)) {
                EXPECT_TRUE(DecodesCleanly(record->Il())) << sc::IlProgramToText(record->Il());
                ++translated;
            }
        }
    }
    EXPECT_GT(translated, SampleShaders().size());
}

// With any one allocation refused, a translation either fails or gives all of its IL; nothing is left behind. (A
// buffer whose first block was refused can still get one when it grows.)
TEST(DeviceTranslator, NeverTruncatesWhenMemoryRunsOut) {
    std::string text = "ps_5_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_temps 2\n";
    for (int i = 0; i < 12; ++i) {
        text += "add r0.xyzw, v0.xyzw, l(1, 2, 3, 4); mul r1.xyzw, r0.xyzw, r0.xyzw\n";
    }
    const std::vector<uint32_t> shader = dxbc::Assemble(text + "mov o0.xyzw, r1.xyzw");
    const UniquePtr<IlProgramRecord> whole = TranslateDeviceShader(shader, {.debugTemps = true, .debugInfo = true});
    ASSERT_TRUE(whole);
    const size_t blocks = platform::TakeHeapCensus().liveBlocks;
    bool refused = true;
    // The line table and the name map are for a debugger: a program whose memory ran out for them is still made.
    bool madeWithoutDebugOutputs = false;
    for (uint64_t nth = 0; refused; ++nth) {
        platform::FailedAllocation failure(nth);
        if (const UniquePtr<IlProgramRecord> record =
                TranslateDeviceShader(shader, {.debugTemps = true, .debugInfo = true})) {
            EXPECT_TRUE(std::ranges::equal(record->Il(), whole->Il())) << "with allocation " << nth << " refused";
            madeWithoutDebugOutputs = madeWithoutDebugOutputs || !record->LineWriter() || !record->NameMap();
        }
        refused = failure.Happened();
        ASSERT_EQ(platform::TakeHeapCensus().liveBlocks, blocks) << "with allocation " << nth << " refused";
    }
    EXPECT_TRUE(madeWithoutDebugOutputs);
}

}  // namespace
}  // namespace yub::test

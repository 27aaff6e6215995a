/*
 * Checks the exact words that the encoder writes for each instruction format, the errors it
 * records and the immediates and control codes that go into its fields. Most tests pass a small
 * function to a helper that builds an encoder for one hardware generation, gives it an empty word
 * list and runs the function. The words, the recorded error and the notices sent to the listener
 * can then be compared. The tests at the end call the field functions directly, without an
 * encoder.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "compiler/mc/isa/mc_encoder.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McGeneration;
using Words = std::vector<uint32_t>;
using Write = std::function<void(McEncoder&)>;

// Notes what the encoder reports, so that tests can tell words that were announced from words that
// were only written.
struct Recorder final : McEncoderListener {
    void StepHazardRings() override { ++steps; }
    void CountInstruction(McInstClass instClass) override { classes.push_back(instClass); }

    int steps = 0;
    std::vector<McInstClass> classes;
};

// The encoder works on the word list and the recorder that stand beside it. Both are declared
// before it, so they exist when it is built and are destroyed after it. The function runs inside
// the constructor, so the results are ready as soon as the object is.
struct Encoded {
    Encoded(McGeneration generation, const Write& write) : encoder(generation, &recorder) {
        encoder.SetCode(words);
        write(encoder);
    }

    Words words;
    Recorder recorder;
    McEncoder encoder;
};

TEST(McEncoder, PacksBothLayoutsExactly) {
    // Each modifier has a pattern of its own, so a mixed-up field shows. In the second word
    // 0xD4100602 the top three bits are 110, the negation mask 6, and the next two are 10, for
    // times 4. In the first word the clamp is bit 11 in layout A and bit 15 in layout B.
    const VopModifiers all{.absMask = 5, .negMask = 6, .clamp = true, .outputModifier = OutputModifier::Times4};
    // The literal 65 is too large for an inline constant, so the source field is 0xFF and the
    // value follows as a word. The scalar load with offset 16 stores it as 4 dwords within its
    // single word in layout A, and as 16 bytes in a second word in layout B.
    const struct {
        Write write;
        Words layoutA;
        Words layoutB;
    } cases[] = {
        // clang-format off
        {[](McEncoder& e) { e.EncodeVop1(VMovB32, 5, VgprCode(3)); }, {0x7E0A0303}, {0x7E0A0303}},
        {[](McEncoder& e) { e.EncodeVop2(3, 1, e.Constant(65), 2); }, {0x060204FF, 65}, {0x060204FF, 65}},
        {[](McEncoder& e) { e.EncodeVopc(e.Isa().VopcHwOpcode(VCmpF32, McCond::Less), 1, 2); }, {0x7C020401}, {0x7C820401}},
        {[&](McEncoder& e) { e.EncodeVop3(VMadF32, 1, 2, 3, VgprCode(4), all); },
         {0xD2820D01, 0xD4100602}, {0xD1C18501, 0xD4100602}},
        {[](McEncoder& e) { e.EncodeVop3Sdst(256, 1, kVccCode, 2, 3, 0, {.clamp = true}); },
         {0xD2006A01, 0x602}, {0xD100EA01, 0x602}},
        {[](McEncoder& e) { e.EncodeVop3(VMovB32, 1, 2); }, {0xD3020001, 2}, {0xD1410001, 2}},
        {[](McEncoder& e) { e.EncodeSop1(SMovB64, 2, kExecCode); }, {0xBE82047E}, {0xBE82017E}},
        {[](McEncoder& e) { e.EncodeSop2(SAndB64, 2, 4, 6); }, {0x87820604}, {0x86820604}},
        {[](McEncoder& e) { e.EncodeSopk(SAddI32, 4, -5); }, {0xB784FFFB}, {0xB704FFFB}},
        {[](McEncoder& e) { e.EncodeSopc(e.Isa().VopcHwOpcode(SCmpU32, McCond::GreaterEqual), 1, 2); }, {0xBF090201}, {0xBF090201}},
        {[](McEncoder& e) { e.EncodeSopp(Fence); }, {0xBF8A0000}, {0xBF8A0000}},
        {[](McEncoder& e) { e.EncodeSmem(0, {.data = 4, .basePair = 2, .offset = 16}); }, {0xC0020504}, {0xC0020102, 16}},
        {[](McEncoder& e) { e.EncodeDs(DsReadB32, {.gds = true, .dst = 1, .address = 2, .offset = 8}); },
         {0xD8DA0008, 0x01000002}, {0xD86D0008, 0x01000002}},
        {[](McEncoder& e) {
             // The slc bit changes its place: bit 22 of the second word in layout A, bit 17 of the
             // first in layout B.
             e.EncodeMubuf(BufferLoadDword,
                           {.data = 5, .address = 2, .resourceQuad = 2, .offset = 16, .offen = true, .glc = true, .slc = true}); },
         {0xE0305010, 0x80420502}, {0xE0525010, 0x80020502}},
        {[](McEncoder& e) { e.EncodeMtbuf(1, {.data = 5, .idxen = true, .slc = true, .dataFormat = 14, .numFormat = 7}); },
         {0xEBF12000, 0x80400500}, {0xEBF0A000, 0x80400500}},
        {[](McEncoder& e) { e.EncodeMimg(ImageSample, {4, 2, 1, 3, 0xF, true, false, true, false, false, false, false, true}); },
         {0xF0809F00, 0x00610402}, {0xF0809F00, 0x80610402}},
        {[](McEncoder& e) { e.EncodeFlat(FlatLoadDword, {.dst = 5, .address = 2}); },
         {0xDC300000, 0x05000002}, {0xDC500000, 0x05000002}},
        {[](McEncoder& e) { e.EncodeVintrp(VInterpMovF32, 1, 2, 3, 1); }, {0xC8060D02}, {0xD4060D02}},
        {[](McEncoder& e) { e.EncodeExp({kPositionExportTarget, 0xF, {1, 2, 3, 4}}); e.SetExportDone(0); },
         {0xF80008CF, 0x04030201}, {0xC40008CF, 0x04030201}},
        // clang-format on
    };
    // The same calls run on both generations, so a difference between the two lists comes from the
    // generation alone.
    for (const auto& c : cases) {
        EXPECT_EQ(Encoded(Gen14, c.write).words, c.layoutA);
        EXPECT_EQ(Encoded(Gen15, c.write).words, c.layoutB);
    }
}

// Every field of the memory formats of layout A at once, with values too wide for some fields.
TEST(McEncoder, PacksEveryMemoryFieldOfLayoutA) {
    const struct {
        Write write;
        Words words;
    } cases[] = {
        // clang-format off
        {[](McEncoder& e) { e.EncodeDs(55, {.dst = 9, .address = 2, .offset = DsAccess::Pair(1, 2), .data0 = 3, .data1 = 4}); },
         {0xD8DC0201, 0x09040302}},
        {[](McEncoder& e) { e.EncodeSmem(8, {.data = 4, .basePair = 2, .isImmediate = false, .offset = 5}); }, {0xC2020405}},
        {[](McEncoder& e) {
             // Values are cut to their fields: offset 0x1FFF keeps 12 bits and becomes 0xFFF, and
             // resource quad 0x3F keeps five and becomes 0x1F.
             e.EncodeMtbuf(7, {.data = 0xAB, .address = 0xCD, .resourceQuad = 0x3F, .scalarOffset = 0x80, .offset = 0x1FFF,
                               .addr64 = true, .glc = true, .tfe = true, .dataFormat = 14, .numFormat = 7}); },
         {0xEBF7CFFF, 0x809FABCD}},
        {[](McEncoder& e) { e.EncodeMubuf(12, {.offset = 0x1004, .idxen = true, .lds = true}); }, {0xE0312004, 0x80000000}},
        {[](McEncoder& e) {
             // Here the component mask 0x1F is stored as 0xF, and sampler quad 0x21 as 1.
             e.EncodeMimg(32, {.data = 4, .address = 3, .resourceQuad = 5, .samplerQuad = 0x21, .dmask = 0x1F, .unorm = true,
                               .da = true, .r128 = true, .glc = true, .slc = true, .tfe = true, .lwe = true}); },
         {0xF283FF00, 0x00250403}},
        // clang-format on
    };
    for (const auto& c : cases) {
        Encoded code(Gen13, c.write);
        EXPECT_EQ(code.words, c.words) << "case " << &c - cases;
        // Dropping the excess bits is not an error.
        EXPECT_EQ(code.encoder.Error(), McEncodeError::None);
    }
}

TEST(McEncoder, PacksExtensionWords) {
    Encoded code(Gen15, [](McEncoder& e) {
        // The selections end up as codes in the second word: byte 6 counts within its dword and
        // gives byte 2, the halves at offsets 0 and 2 give 4 and 5. The mask 2 marks the second
        // source for sign extension. The first word holds 0xF9 as its source, and register 3 moves
        // to the low byte of the second.
        SubDwordControl control{
            {SelectSubDword(1, 6), SelectSubDword(2, 0)}, 2, SelectSubDword(2, 2), SubDwordUnused::Preserve};
        e.EncodeVop1(VMovB32, 7, e.SubDwordSource(3, control, {.negMask = 1}));
        // The code is optional and is read here without a check, which is valid because a row
        // rotation by 3 has one. It comes out as 0x12D and fills bits 8 to 16 of the extension
        // word.
        uint32_t rotate = *LaneShuffleControlCode(LaneShuffleMode::RowShift, LaneShift::RotateLeft, 3);
        e.EncodeVop1(VMovB32, 7, e.LaneShuffleSource(3, {rotate, true, 1, 2}, {.absMask = 2}));
    });
    EXPECT_EQ(code.words, (Words{0x7E0E02F9, 0x0C121503, 0x7E0E02FA, 0x21892D03}));
}

TEST(McEncoder, ReportsWhatItCannotEncode) {
    // An instruction has room for one literal word. Two sources that both need 100 share it and
    // give no error, while 100 and 200 together do not fit. The long vector form takes no literal
    // at all on the generation tested here.
    const struct {
        McGeneration generation;
        Write write;
        McEncodeError error;
    } cases[] = {
        {Gen13, [](McEncoder& e) { e.EncodeVop2(VAddF16, 0, 0, 0); }, McEncodeError::NoHwOpcode},
        {Gen13, [](McEncoder& e) { e.EncodeFlat(FlatLoadDword, {}); }, McEncodeError::NoHwOpcode},
        {Gen15, [](McEncoder& e) { e.EncodeVop2(VCvtPkrtzF16F32, 0, 0, 0); }, McEncodeError::NoHwOpcode},
        {Gen15, [](McEncoder& e) { e.EncodeSmem(SmemHwOpcode(Gen15, SLoadDwordx, 12), {}); },
         McEncodeError::NoHwOpcode},
        {Gen13, [](McEncoder& e) { e.EncodeSop2(SAddU32, 0, e.Literal(100), e.Literal(200)); },
         McEncodeError::SecondLiteral},
        {Gen13, [](McEncoder& e) { e.EncodeSop2(SAddU32, 0, e.Literal(100), e.Literal(100)); }, McEncodeError::None},
        {Gen13, [](McEncoder& e) { e.EncodeVop3(VMadF32, 0, e.Literal(100)); }, McEncodeError::LiteralInTwoWordForm},
        {Gen14, [](McEncoder& e) { e.SubDwordSource(0, {}); }, McEncodeError::NotOnThisGeneration},
        {Gen15, [](McEncoder& e) { e.EncodeMubuf(BufferLoadDword, {.addr64 = true}); },
         McEncodeError::NotOnThisGeneration},
        {Gen16, [](McEncoder& e) { e.EncodeVop3Select(VMadF32, 1, 2, 3, 4); }, McEncodeError::NotOnThisGeneration},
        {Gen13,
         [](McEncoder& e) {
             e.EncodeSpareA(VMovB32, std::array<uint32_t, 2>{1, 2});
         },
         McEncodeError::NotOnThisGeneration},
        {Gen15, [](McEncoder& e) { e.EncodeSpareB(VMovB32, {}); }, McEncodeError::NotOnThisGeneration},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encoded(c.generation, c.write).encoder.Error(), c.error) << "case " << &c - cases;
    }
}

// The formats of later generations leave the code as it was and count nothing.
TEST(McEncoder, FormatsOfLaterGenerationsWriteNothing) {
    for (McGeneration generation : {Gen13, Gen14, Gen15, Gen16}) {
        Encoded code(generation, [](McEncoder& e) {
            e.EncodeSopp(SNop, 3);
            const uint32_t fields[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
            e.EncodeVop3Select(VMadF32, 1, 2, 3, 4, {.clamp = true});
            e.EncodeSpareA(VMovB32, fields);
            e.EncodeSpareB(VMovB32, fields);
        });
        // What remains is the s_nop, with its count of 3 in the low bits, and its single entry as
        // a scalar instruction.
        EXPECT_EQ(code.words, (Words{0xBF800003}));
        EXPECT_EQ(code.recorder.classes, (std::vector{McInstClass::Scalar}));
    }
}

TEST(McEncoder, TellsItsListenerOfAppendedWordsOnly) {
    uint32_t direct[3] = {};
    Encoded code(Gen13, [&](McEncoder& e) {
        e.EncodeSopp(SNop, 3);
        e.EncodeDs(DsReadB32, {});
        // From here on the words go to the array and no longer to the list. The move with its
        // literal and the s_nop fill its three places exactly, and the pointer ends behind them.
        // Neither instruction is added to the counted classes.
        e.SetDirectOutput(direct);
        e.EncodeVop1(VMovB32, 0, e.Literal(77));
        e.EncodeSopp(SNop, 3);
        EXPECT_EQ(e.DirectOutput(), direct + 3);
    });
    EXPECT_EQ(code.recorder.steps, 5);
    EXPECT_EQ(code.recorder.classes, (std::vector{McInstClass::Scalar, McInstClass::DataShare}));
    // The last index is that of the first word of the two-word data share instruction, not of its
    // second word. The next index is 3, since words written directly do not move it.
    EXPECT_EQ(code.encoder.LastIndex(), 1u);
    EXPECT_EQ(code.encoder.NextIndex(), 3u);
    EXPECT_EQ(Words(direct, direct + 3), (Words{0x7E0002FF, 77, 0xBF800003}));
}

TEST(McEncoder, PatchesBranches) {
    Encoded code(Gen13, [](McEncoder& e) {
        e.EmitWord(0xBF82FFFF);
        // The offset counts from the word behind the branch: 6 - 0 - 1 = 5 replaces the low half
        // of word 0. The second call goes backwards, 4 - 10 - 1 = -7, which is 0xFFF9 in 16 bits.
        // Word 10 had not been written, so patching has to make the list long enough.
        e.PatchBranchOffset(0, 6);
        e.PatchBranchOffset(10, 4);
    });
    EXPECT_EQ(code.words[0], 0xBF820005);
    EXPECT_EQ(code.words.at(10), 0xFFF9u);
}

TEST(Immediates, HaveTheirFields) {
    // A counter that is not waited for has its field filled with ones, so only the low four bits
    // are 0 here.
    EXPECT_EQ(WaitcntImmediate(0, kNoWait, kNoWait), 0xF70u);
    EXPECT_EQ(SendMsgImmediate(McMessage::Emit, 1), 0x122u);
    EXPECT_EQ(SendMsgImmediate(McMessage::Cut, 0), 0x12u);
    // The stream number 2 is left out for this message, unlike the 1 given to Emit above.
    EXPECT_EQ(SendMsgImmediate(McMessage::GeometryDone, 2), 3u);
    // The width is stored less one: 8 bits give 7 << 11, or 0x3800, and the register number 1 is
    // added.
    EXPECT_EQ(McIsa::ModeRegFieldCode(8, 0), 0x3801u);
}

// A typed access without a data format takes the one of its component count, half-sized components or not; a
// format given stays. Number format 0 is float, as 7 is; the others step down by one.
TEST(Immediates, TypedBufferFormatsByOpcodeAndCode) {
    const std::pair<McOp, uint32_t> byOpcode[] = {
        {TbufferLoadFormatD16X, 4},      {TbufferStoreFormatX, 4},    {TbufferLoadFormatD16Xy, 11},
        {TbufferStoreFormatD16Xy, 11},   {TbufferLoadFormatXyz, 13},  {TbufferLoadFormatD16Xyz, 13},
        {TbufferStoreFormatD16Xyzw, 14}, {TbufferLoadFormatXyzw, 14}, {BufferLoadFormatX, 0},
    };
    // An untyped access, the last row, gets no format of its own and stays at 0.
    for (auto [op, format] : byOpcode) {
        EXPECT_EQ(TbufferDataFormat(0, op), format) << Mnemonic(op);
        EXPECT_EQ(TbufferDataFormat(9, op), 9u) << Mnemonic(op);
    }
    const uint32_t numFormats[] = {7, 0, 1, 2, 3, 4, 5, 7};
    for (uint32_t n = 0; n < std::size(numFormats); ++n) {
        EXPECT_EQ(TbufferNumFormat(n), numFormats[n]) << n;
    }
}

// The control field of a lane shuffle, by mode and direction; row shifts by 3 lanes.
TEST(Immediates, LaneShuffleControlByModeAndDirection) {
    using enum LaneShuffleMode;
    using enum LaneShift;
    // A row has 16 lanes and the hardware code rotates right, so a left rotation by 3 is written
    // as 16 - 3 = 13, giving 0x12D, while a right rotation by 3 gives 0x123. The permutation uses
    // its amount as the code itself, and the mirrors and broadcasts have one fixed code each.
    const struct {
        LaneShuffleMode mode;
        LaneShift shift;
        uint32_t amount;
        uint32_t control;
    } cases[] = {
        {QuadPermute, Left, 0xE4, 0xE4},   {WaveShift, Left, 1, 0x130},        {WaveShift, Right, 1, 0x138},
        {WaveShift, RotateLeft, 1, 0x134}, {WaveShift, RotateRight, 1, 0x13C}, {RowShift, Left, 3, 0x103},
        {RowShift, Right, 3, 0x113},       {RowShift, RotateLeft, 3, 0x12D},   {RowShift, RotateRight, 3, 0x123},
        {RowMirror, Left, 0, 0x140},       {RowHalfMirror, Left, 0, 0x141},    {RowBroadcast15, Left, 0, 0x142},
        {RowBroadcast31, Left, 0, 0x143},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LaneShuffleControlCode(c.mode, c.shift, c.amount), c.control)
            << int(c.mode) << " " << int(c.shift) << " " << c.amount;
    }
}

}  // namespace
}  // namespace yub::sc

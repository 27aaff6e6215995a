/*
 * Checks that instructions written by McEncoder come back from Decode with the same operation and
 * fields, and that words a generation does not define are refused with a set message. Most tests
 * go through RoundTrip, which encodes into a word vector and decodes it again. Several walk
 * McOpcodeTable and ask the number lookups for each hardware opcode, so a new table entry is
 * tested without a change here. The last ones compare disassembled text and error messages with
 * ones written out by hand.
 */
#include "sim/gpu/isa/decoder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "compiler/mc/isa/mc_encoder.h"
#include "sim/gpu/isa/disassembler.h"

namespace yub::sim {
namespace {

using namespace sc;
using enum McOp;
using enum McGeneration;
using Words = std::vector<uint32_t>;

// Writes an instruction that is legal whatever its opcode.
void EncodeAny(McEncoder& e, McEncoding encoding, HwOp op) {
    // The scalar registers are even, as a 64-bit operand takes an aligned pair. In Vop2 and Vopc
    // the last operand is a plain vector register number, while the one before it is a source code
    // and needs VgprCode.
    switch (encoding) {
    case McEncoding::Sop1: return e.EncodeSop1(op, 2, 4);
    case McEncoding::Sop2: return e.EncodeSop2(op, 2, 4, 6);
    case McEncoding::Sopk: return e.EncodeSopk(op, 2, 7);
    case McEncoding::Sopc: return e.EncodeSopc(op, 4, 6);
    case McEncoding::Sopp: return e.EncodeSopp(op, 7);
    case McEncoding::Smem: return e.EncodeSmem(op, {.data = 16, .basePair = 2, .offset = 8});
    case McEncoding::Vop1: return e.EncodeVop1(op, 2, VgprCode(4));
    case McEncoding::Vop2: return e.EncodeVop2(op, 2, VgprCode(4), 6);
    case McEncoding::Vopc: return e.EncodeVopc(op, VgprCode(4), 6);
    case McEncoding::Vop3: return e.EncodeVop3(op, 2, VgprCode(4), 2, 8);
    case McEncoding::Vintrp: return e.EncodeVintrp(op, 2, 1, 5, 3);
    case McEncoding::Ds: return e.EncodeDs(op, {});
    case McEncoding::Mubuf: return e.EncodeMubuf(op, {});
    case McEncoding::Mtbuf: return e.EncodeMtbuf(op, {});
    case McEncoding::Mimg: return e.EncodeMimg(op, {.dmask = 1});
    case McEncoding::Flat: return e.EncodeFlat(op, {});
    case McEncoding::Exp: return e.EncodeExp({});
    case McEncoding::None: FAIL();
    }
}

// Uses EXPECT because ASSERT cannot return from a function with a result. A failed decode is
// reported and then replaced by an empty instruction, so that callers can go on comparing without
// touching an empty optional.
DecodedInst RoundTrip(McGeneration generation, const std::function<void(McEncoder&)>& write) {
    Words words;
    McEncoder encoder(generation);
    encoder.SetCode(words);
    write(encoder);
    EXPECT_EQ(encoder.Error(), McEncodeError::None);
    auto [inst, error] = Decode(generation, words);
    EXPECT_TRUE(inst) << error;
    // A smaller count would leave a literal or second word behind, to be taken for the next
    // instruction.
    EXPECT_EQ(inst.value_or(DecodedInst{}).wordCount, words.size());
    return inst.value_or(DecodedInst{});
}

class EveryGeneration : public testing::TestWithParam<McGeneration> {
protected:
    // Keeps only the Operation, so the operands that EncodeAny picks play no part in comparisons.
    // A literal has to reach the encoder before the instruction that uses it.
    Operation Decoded(McEncoding encoding, HwOp number, bool takesLiteral = false) {
        return RoundTrip(GetParam(), [&](McEncoder& e) {
            if (takesLiteral) {
                e.Literal(1);
            }
            EncodeAny(e, encoding, number);
        });
    }
    McEncoding Home(McOp op) { return HomeEncoding(LayoutOf(GetParam()), op); }
};

TEST_P(EveryGeneration, EveryHardwareOpcodeDecodesToItselfInEveryForm) {
    for (const McOpInfo& info : McOpcodeTable) {
        SCOPED_TRACE(info.mnemonic);
        // The number lookup and the table's native set must agree for the home encoding; the loop
        // below then tries each encoding that has a number for the entry.
        ASSERT_EQ(HwOpcodeIn(GetParam(), info.opcode, Home(info.opcode)) != kNoHwOpcode,
                  info.nativeOn.Contains(GetParam()));
        for (uint32_t i = 0; i < kMcEncodingCount; ++i) {
            HwOp number = HwOpcodeIn(GetParam(), info.opcode, McEncoding(i));
            if (number != kNoHwOpcode) {
                bool takesLiteral = info.kind == McKind::VMadK || info.opcode == SSetregImm32B32;
                // Expects the owner of the number rather than the entry itself, since an entry may
                // use a number that decodes to another one.
                EXPECT_EQ(Decoded(McEncoding(i), number, takesLiteral), Operation{HwOpcodeOwner(info.opcode)});
            }
        }
    }
}

TEST_P(EveryGeneration, ComparesDecodeWithTheirCondition) {
    for (const McOpInfo& info : McOpcodeTable) {
        bool vector = info.kind == McKind::Vopx;
        if (!(vector || IsOneOf(info.opcode, SCmpI32, SCmpU32)) || !info.availableOn.Contains(GetParam())) {
            continue;
        }
        SCOPED_TRACE(info.mnemonic);
        bool testsClass = std::string_view(info.mnemonic).find("class") != std::string_view::npos;
        // Float compares go on to NotLessOrGreater, the others stop at LessEqual. Scalar compares
        // start at condition 1, vector ones at 0.
        McCond last = info.srcType == McDataType::Float ? McCond::NotLessOrGreater : McCond::LessEqual;
        for (uint32_t i = vector ? 0 : 1; i <= ToUnderlying(last); ++i) {
            // A class compare tests a mask of number classes instead of a condition, so it must
            // decode to Never whatever i is.
            Operation expected{.op = info.opcode, .cond = testsClass ? McCond::Never : McCond(i)};
            HwOp number = CompareHwOpcode(GetParam(), info.opcode, McCond(i));
            EXPECT_EQ(Decoded(Home(info.opcode), number), expected);
            // The same compare in its second form: Vop3 reuses the vector number as it is, while
            // Sopk has numbers of its own and needs the scalar one translated.
            EXPECT_EQ(vector ? Decoded(McEncoding::Vop3, number)
                             : Decoded(McEncoding::Sopk, SopcToSopkOpcode(GetParam(), number)),
                      expected);
        }
    }
}

TEST_P(EveryGeneration, AtomicsDecodeWithTheirOperation) {
    for (const McOpInfo& info : McOpcodeTable) {
        // Picks the entries that both load and store and are available without being native: they
        // have no number of their own, and get one only together with an atomic operation.
        bool typed = info.loadBytes && info.storeBytes && info.availableOn.Contains(GetParam()) &&
                     !info.nativeOn.Contains(GetParam());
        for (uint32_t i = 1; typed && i < kMcAtomicOpCount; ++i) {
            SCOPED_TRACE(testing::Message() << info.mnemonic << " " << i);
            McAtomicOp atomicOp = McAtomicOp(i);
            bool ds = info.kind == McKind::DsAtomic;
            // Only data share atomics have separate numbers for returning the old value; for the
            // other kinds both passes use false.
            for (bool returns : {false, ds}) {
                HwOp number = AtomicHwOpcode(GetParam(), info.opcode, atomicOp, returns);
                if (number == kNoHwOpcode) {
                    // A lookup may come back empty for just one operation of each kind: Swap in
                    // the data share, ReverseSubtract elsewhere.
                    EXPECT_EQ(atomicOp, ds ? McAtomicOp::Swap : McAtomicOp::ReverseSubtract);
                    continue;
                }
                Operation decoded = Decoded(Home(info.opcode), number);
                const McOpInfo& found = OpInfo(decoded.op);
                EXPECT_EQ(decoded.atomicOp, atomicOp);
                EXPECT_EQ(decoded.dsReturnsValue, returns);
                EXPECT_EQ(found.kind, info.kind);
                // The decoded entry is compared by its properties, because signed and unsigned
                // entries can share a number. Operations after Min in the enum therefore decode as
                // Unsigned, even where info is signed.
                EXPECT_EQ(found.dstSize, info.kind == McKind::ImageAtomic ? 4 : info.dstSize);
                EXPECT_EQ(found.dstType, atomicOp <= McAtomicOp::Min ? info.dstType : McDataType::Unsigned);
            }
        }
    }
}

TEST_P(EveryGeneration, SamplesAndScalarLoadsDecodeWithTheirVariant) {
    for (McOp op :
         {ImageSample, ImageSampleD, ImageSampleCd, ImageSampleL, ImageSampleLz, ImageGather4, ImageGather4Lz}) {
        for (McSampleVariant variant : {McSampleVariant{true}, {false, false, true}, {true, false, true}}) {
            EXPECT_EQ(Decoded(McEncoding::Mimg, SampleHwOpcode(GetParam(), op, variant)),
                      (Operation{.op = op, .sample = variant}));
        }
    }
    for (McOp op : {SLoadDwordx, SBufferLoadDwordx}) {
        for (uint32_t bytes : {4, 8, 16, 32, 64}) {
            EXPECT_EQ(Decoded(McEncoding::Smem, SmemHwOpcode(GetParam(), op, bytes)),
                      (Operation{.op = op, .smemBytes = bytes}));
        }
    }
}

TEST_P(EveryGeneration, MemoryFieldsSurvive) {
    McGeneration g = GetParam();
    bool layoutA = LayoutOf(g) == McLayout::A;
    // The values differ from field to field and neighbouring flags are mixed, so that a swapped or
    // cut field shows up in the comparison. 1020 is 255 dwords; fields given as layoutA or
    // !layoutA are set on one layout only.
    SmemAccess smem{.data = 97, .basePair = 45, .offset = layoutA ? 1020u : 0xFFFFFu};
    DsAccess ds{true, 201, 202, 0x8421, 203, 204};
    BufferAccess untyped{201, 202, 21, kM0Code, 0x841, true, false, layoutA, true, true, false, true};
    BufferAccess typed{201, 202, 21, 99, 0x841, false, true, layoutA, false, true, true, false, 13, 5};
    ImageAccess image{201, 202, 21, 19, 9, true, false, true, false, true, false, true, !layoutA};
    ExportAccess exp{kParamExportTarget + 3, 9, {201, 202, 203, 204}, true, false, true};
    EXPECT_EQ(RoundTrip(g, [&](McEncoder& e) { e.EncodeSmem(SmemHwOpcode(g, SLoadDwordx, 4), smem); }).smem, smem);
    EXPECT_EQ(RoundTrip(g, [&](McEncoder& e) { e.EncodeDs(DsCmpstRtnB32, ds); }).ds, ds);
    EXPECT_EQ(RoundTrip(g, [&](McEncoder& e) { e.EncodeMubuf(BufferLoadDword, untyped); }).buffer, untyped);
    EXPECT_EQ(RoundTrip(g, [&](McEncoder& e) { e.EncodeMtbuf(TbufferStoreFormatXyzw, typed); }).buffer, typed);
    EXPECT_EQ(RoundTrip(g, [&](McEncoder& e) { e.EncodeMimg(ImageSample, image); }).image, image);
    EXPECT_EQ(RoundTrip(g, [&](McEncoder& e) { e.EncodeExp(exp); }).exp, exp);
}

TEST_P(EveryGeneration, ArbitraryWordsAreDecodedOrRejected) {
    std::mt19937 random(1);
    for (int i = 0; i < 20000; ++i) {
        // Sparse bits, since most dense words have a reserved bit set.
        uint32_t words[] = {static_cast<uint32_t>(random() & (random() | 0xFFFC0000)),
                            static_cast<uint32_t>(random() & random())};
        auto [inst, error] = Decode(GetParam(), words);
        // Exactly one of the two must be there: an instruction or a message. The fixed seed makes
        // a failing word come up again on the next run.
        ASSERT_NE(inst.has_value(), error != nullptr);
        if (inst) {
            // Compares three characters only, as the text may add a size or condition to the
            // table's mnemonic, as in v_cmp_nlt_f32.
            ASSERT_TRUE(Disassemble(GetParam(), *inst).starts_with(std::string_view(Mnemonic(inst->op), 3)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Decoder, EveryGeneration, testing::ValuesIn(kMcGenerations));

TEST(Decoder, FillsInImplicitOperands) {
    struct Case {
        const char* text;
        std::function<void(McEncoder&)> write;
        McGeneration generation = Gen15;
    };
    // Bit 0 of the masks is the first source and bit 1 the second: negMask 3 negates both, absMask
    // 2 takes the absolute value of the second alone, which prints as -v2, -|v3|.
    const VopModifiers negAbs{.absMask = 2, .negMask = 3, .clamp = true, .outputModifier = OutputModifier::Half};
    // The 1 is a mask as well: it sign-extends the first source, hence sext(v2.byte1) but a plain
    // v3.lo.
    const SubDwordControl halves{
        {SubDwordSelect::Byte1, SubDwordSelect::LowHalf}, 1, SubDwordSelect::HighHalf, SubDwordUnused::Preserve};
    // clang-format off
    const Case cases[] = {
        {"s_mov_b32 s5, 0xffff8000", [](McEncoder& e) { e.EncodeSopk(SMovB32, 5, -32768); }},
        {"s_mul_i32 s4, s4, 0x7", [](McEncoder& e) { e.EncodeSopk(SMulI32, 4, 7); }, Gen13},
        {"s_and_b64 exec, vcc, -16", [](McEncoder& e) { e.EncodeSop2(SAndB64, kExecCode, kVccCode, e.Constant(-16)); }},
        {"s_setreg_imm32_b32 0xc0, 0x3801", [](McEncoder& e) { e.Literal(0xC0); e.EncodeSopk(SSetregImm32B32, 0, 0x3801); }},
        {"s_cbranch_execz -3", [](McEncoder& e) { e.EncodeSopp(SCbranchExecz, -3); }},
        {"s_waitcnt vm:0 lgkm:2", [](McEncoder& e) { e.EncodeSopp(SWaitcnt, WaitcntImmediate(0, kNoWait, 2)); }},
        {"s_buffer_load_dwordx2 s[2:3], s[8:11], 0x400", [](McEncoder& e) {
            // The literal counts dwords on this generation and the text shows bytes: 256 * 4 =
            // 0x400.
            e.EncodeSmem(SmemHwOpcode(Gen14, SBufferLoadDwordx, 8), {2, 4, false, e.Literal(256)}); }, Gen14},
        {"v_cndmask_b32 v1, vcc, 1.0, v3", [](McEncoder& e) { e.EncodeVop2(VCndmaskB32, 1, e.Constant(0x3F800000), 3); }},
        {"v_cndmask_b32 v1, s[6:7], -v2, -|v3| div:2 clamp", [&](McEncoder& e) {
            e.EncodeVop3(VCndmaskB32, 1, VgprCode(2), VgprCode(3), 6, negAbs); }, Gen13},
        {"v_addc_co_u32 v1, vcc, s2, v3, vcc", [](McEncoder& e) { e.EncodeVop2(VAddcCoU32, 1, 2, 3); }},
        {"v_add_co_u32 v1, s[4:5], v2, s3", [](McEncoder& e) { e.EncodeVop3Sdst(VAddCoU32, 1, 4, VgprCode(2), 3); }},
        {"v_mac_f32 v1, s2, v3, v1", [](McEncoder& e) { e.EncodeVop2(VMacF32, 1, 2, 3); }},
        {"v_madmk_f32 v1, s2, 0x40400000, v3", [](McEncoder& e) { e.Literal(0x40400000); e.EncodeVop2(VMadmkF32, 1, 2, 3); }},
        {"v_readlane_b32 s1, v2, 5", [](McEncoder& e) { e.EncodeVop2(VReadlaneB32, 1, VgprCode(2), e.Constant(5)); }, Gen13},
        {"v_div_fmas_f64 v[0:1], v[2:3], v[4:5], 2.0, vcc", [](McEncoder& e) {
            // The vcc in the text is not passed in; the instruction reads it implicitly.
            e.EncodeVop3(VDivFmasF64, 0, VgprCode(2), VgprCode(4), e.Constant(0x40000000)); }},
        {"v_cmp_nlt_f32 vcc, v2, v3", [](McEncoder& e) {
            e.EncodeVopc(CompareHwOpcode(Gen15, VCmpF32, McCond::NotLess), VgprCode(2), 3); }},
        {"v_add_u16 v1.hi, sext(v2.byte1), v3.lo preserve", [&](McEncoder& e) {
            e.EncodeVop2(VAddU16, 1, e.SubDwordSource(2, halves), 3); }},
        {"v_mov_b32 v1, v2 shuffle:0x111 rows:0xf banks:0x3 bound", [](McEncoder& e) {
            e.EncodeVop1(VReadOtherB32, 1, e.LaneShuffleSource(2, {shuffle_control::kRowShiftRight + 1, true, 3})); }},
        {"v_interp_p2_f32 v1, v2, v1, attr5.w", [](McEncoder& e) { e.EncodeVintrp(VInterpP2F32, 1, 2, 5, 3); }},
        {"ds_read2_b32 v[1:2], v3 offset0:4 offset1:5", [](McEncoder& e) {
            e.EncodeDs(DsRead2B32, {.dst = 1, .address = 3, .offset = DsAccess::Pair(4, 5)}); }},
        {"flat_atomic_min_i64 v[0:1], v[2:3], v[4:5] glc", [](McEncoder& e) {
            e.EncodeFlat(AtomicHwOpcode(Gen15, FlatAtomicI64, McAtomicOp::Min), {0, 2, 4, true}); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(Disassemble(c.generation, RoundTrip(c.generation, c.write)), c.text);
    }
}

TEST(Decoder, RejectsWhatTheGenerationDoesNotDefine) {
    // The first three cases stop too early: one has no word at all, the other two a single word
    // that calls for a second. The rest are long enough and must fail for what their bits say.
    const struct {
        McGeneration generation;
        Words words;
        const char* error;
    } cases[] = {
        {Gen13, {}, "the code ends inside it"},
        {Gen13, {0xE0305010}, "the code ends inside it"},
        {Gen13, {0x7E0002FF}, "the code ends inside it"},
        {Gen13, {0xFC000000, 0}, "unknown format"},
        {Gen15, {0xF8000000, 0}, "unknown format"},
        {Gen13, {0xBFFF0000}, "unknown opcode"},
        {Gen13, {0xDC300000, 0x05000002}, "unknown opcode"},
        {Gen15, {0xE0525010, 0x80420502}, "a reserved bit is set"},
        {Gen13, {0x7E0002F8}, "unknown source code"},
        {Gen14, {0x7E0002F9, 0x00060600}, "unknown source code"},
        {Gen13, {0xBEE80380}, "unknown scalar register"},
        {Gen13, {0xD2820000, 0x000000FF, 0}, "a literal in a two-word form"},
    };
    for (const auto& c : cases) {
        // Compares the text, not the pointers. Should a case decode after all, its null error
        // counts as a mismatch instead of being read.
        EXPECT_STREQ(Decode(c.generation, c.words).error, c.error);
    }
}

TEST(Disassembler, GoesOnAfterABadWord) {
    const uint32_t words[] = {0xE0525010, 0x80020502, 0xFC000000, McIsa::NopWord()};
    // The numbers in front are word positions, so the two-word load puts the next line at 2. A
    // word that cannot be decoded is printed raw and skipped alone, which lets decoding resume at
    // 3.
    EXPECT_EQ(DisassembleProgram(Gen16, words),
              "0: buffer_load_dword v5, v2, s[8:11], 0 offset:16 offen glc slc\n"
              "2: .word 0xfc000000 (unknown format)\n"
              "3: v_nop\n");
}

}  // namespace
}  // namespace yub::sim

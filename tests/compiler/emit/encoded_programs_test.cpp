// Programs whose instructions go through the compiler's encoders and run on the simulated core.

#include "compiler/lower/layout/stage_layouts.h"
#include "sim/gpu/isa/decoder.h"
#include "tests/compiler/emit/emit_fixture.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::test {
namespace {

using Words = std::vector<uint32_t>;

// The tests compare registers as raw words, so a float is given by its bits: F32(1) is 0x3F800000.
constexpr uint32_t F32(float value) {
    return std::bit_cast<uint32_t>(value);
}

McDst Fixed(McOperandKind kind, int32_t number = 0, uint32_t size = 0) {
    return McDst::Fixed(kind, number, size);
}

// A test sets the starting registers, emits instructions through b, calls Run and then reads
// result. V and S name registers as program inputs without writing them; their contents are what
// SetVgprs, SetSgprs or direct writes put into start.
class EncodedProgram : public testing::TestWithParam<uint32_t> {
protected:
    McValue V(int32_t reg, uint32_t dwords = 1) { return p.Input(Vgpr(reg, dwords)); }
    McValue S(int32_t reg, uint32_t dwords = 1) { return p.Input(Sgpr(reg, dwords)); }
    void SetVgprs(uint32_t reg, const Words& values) {
        for (uint32_t value : values) {
            start.vgprs[reg++].fill(value);
        }
    }
    void SetSgprs(uint32_t reg, std::span<const uint32_t> values) {
        // Grows the list but does not shrink it, so calls may come in any register order and keep
        // what earlier ones set: words 0 to 3 and then 4 to 7 make eight.
        start.sgprs.resize(std::max<size_t>(start.sgprs.size(), reg + values.size()));
        std::ranges::copy(values, start.sgprs.begin() + reg);
    }
    // All lanes' values of a register.
    uint32_t Lane0(uint32_t reg) const { return result.vgprs[reg][0]; }

    void Run(uint32_t ldsBytes = 0) {
        // A failed assertion leaves only this method; the test goes on with the result it had.
        ASSERT_TRUE(p.AssembleWithEncoders()) << PrintMc(p.func);
        const uint64_t code = p.memory.Upload(Words(p.Code().begin(), p.Code().end()));
        result =
            sim::ShaderCore(p.isa.Generation(), p.memory).RunWave({.codeAddress = code, .ldsBytes = ldsBytes}, start);
    }

    AllocatedProgram p{GetParam()};
    // Refers to the builder inside p, so p must be declared before it.
    McBuilder& b = p.b;
    sim::WaveStart start;
    sim::WaveResult result;
};

INSTANTIATE_TEST_SUITE_P(Generations, EncodedProgram, testing::Values(13, 14, 15, 16));

// Only these write parts of registers.
class EncodedProgramOnLayoutB : public EncodedProgram {};
INSTANTIATE_TEST_SUITE_P(Generations, EncodedProgramOnLayoutB, testing::Values(15, 16));

// Generation 13 has no flat addresses.
class EncodedProgramWithFlatAddresses : public EncodedProgram {};
INSTANTIATE_TEST_SUITE_P(Generations, EncodedProgramWithFlatAddresses, testing::Values(14, 15, 16));

// With -3, 1 and all ones as inputs, the first sum is |-3| - 1 = 2, and the later steps build on
// it.
TEST_P(EncodedProgram, VectorAluTakesModifiersAndCarries) {
    SetVgprs(2, {F32(-3), F32(1), 0xFFFFFFFF});
    const McValue minusThree = V(2), one = V(3), allOnes = V(4);
    const McValue two = b.EmitTo(Vgpr(5), VAddF32, minusThree.Abs(), one.Neg());
    // An output modifier of 1 doubles the product: 2 * 2 * 2 = 8. The clamp below limits 2 * 1 to
    // 1.
    b.EmitTo(Vgpr(6), VMulF32, two, 2.0f).Def()->AsVectorAlu()->omod = 1;
    b.EmitTo(Vgpr(7), VMulF32, two, one).Def()->AsVectorAlu()->clamp = true;
    const McValue less = b.EmitTo(Sgpr(6, 2), VCmpF32, minusThree, one);
    b.Last()->SetConditionCode(McCond::Less);
    // -3 < 1 sets the mask, and a set bit picks the last source, so v8 gets 2 and not 1.
    b.EmitTo(Vgpr(8), VCndmaskB32, less, one, two);
    b.EmitTo(Vgpr(9), VMadakF32, two, one, 0.5f);
    // The first constant splits into 0x23456789 and 1. In the second, 3 << 40 leaves the low dword
    // 0 and puts 3 << 8 = 0x300 in the high one.
    b.EmitTo(Vgpr(10, 2), VMovB64, McValue::Imm64(0x123456789));
    b.EmitTo(Vgpr(12, 2), VMovB64, McValue::Imm64(uint64_t{3} << 40));
    // 0xFFFFFFFF + 2 wraps to 1 and sets the carry in s[16:17]; the next add takes it as its third
    // source, so 0 + 0 + 1 gives 1.
    McInst* add = b.EmitInst(VAddCoU32, {Vgpr(14), Sgpr(16, 2)}, {allOnes, 2});
    b.EmitInst(VAddcCoU32, {Vgpr(15), Fixed(McOperandKind::Vcc)}, {0, 0, McValue(add->GetDst(1))});
    Run();
    EXPECT_EQ(Lane0(5), F32(2));
    EXPECT_EQ(Lane0(6), F32(8));
    EXPECT_EQ(Lane0(7), F32(1));
    EXPECT_EQ(Lane0(8), F32(2));
    EXPECT_EQ(Lane0(9), F32(2.5f));
    EXPECT_EQ((Words{Lane0(10), Lane0(11), Lane0(12), Lane0(13)}), (Words{0x23456789, 1, 0, 0x300}));
    EXPECT_EQ((Words{Lane0(14), Lane0(15)}), (Words{1, 1}));
}

TEST_P(EncodedProgramOnLayoutB, PartsOfRegistersAreWrittenOnLayoutB) {
    SetVgprs(2, {F32(1)});
    start.vgprs[5].fill(0xABCD);
    start.vgprs[7].fill(0x1111);
    const McValue oneF32 = V(2), same = V(5), other = V(7);
    // In the first round the bytes to keep are already in the destination v5; in the second they
    // are in v7 and must reach v6. The half float of 1 is 0x3C00, so the results are 0x3C00ABCD
    // and 0x3C001111.
    for (auto [dst, preserved] : {std::pair(5, same), {6, other}}) {
        McVopInst* cvt = b.EmitTo(Vgpr(dst), VCvtF16F32, oneF32).Def()->AsVectorAlu();
        // Two bytes are written from byte 2 up, and the appended source supplies the low two
        // bytes.
        cvt->dstWidth = 2;
        cvt->dstByteOffset = 2;
        cvt->AppendSrc(preserved);
    }
    Run();
    EXPECT_EQ(Lane0(5), 0x3C00ABCDu);
    EXPECT_EQ(Lane0(6), 0x3C001111u);
}

TEST_P(EncodedProgram, ScalarAluSplitsAndSelects) {
    SetSgprs(2, Words{0xFFFFFFFF, 1, 10, 3, 20, 5});
    const McValue pair = S(2, 2), ten = S(4), three = S(5), twenty = S(6), five = S(7);
    // 0x1FFFFFFFF + 0x100000005 = 0x300000004, so the low halves must pass a carry on.
    b.EmitTo(Sgpr(0, 2), SAddU64, pair, McValue::Imm64((uint64_t{1} << 32) + 5));
    // The low halves give 0xFFFFFFFF - 0 without a borrow, and the high ones 1 - 0x12345 =
    // 0xFFFEDCBC.
    b.EmitTo(Sgpr(8, 2), SSubU64, pair, McValue::Imm64(0x1234500000000));
    // s6 is both the destination and the value for a false condition. 3 < 10 holds, so it becomes
    // 7; the next select compares 10 < 3 and gives 10.
    b.EmitTo(Sgpr(6), SCmpselI32, three, ten, 7, twenty);
    b.Last()->SetConditionCode(McCond::Less);
    b.EmitTo(Sgpr(10), SCmpselU32, ten, three, 7, ten);
    b.Last()->SetConditionCode(McCond::Less);
    b.EmitTo(Sgpr(7), SMulI32, five, -3);
    b.EmitTo(Sgpr(11), SMovB32, -32768);
    Run();
    EXPECT_EQ((Words{result.sgprs[0], result.sgprs[1]}), (Words{4, 3}));
    EXPECT_EQ((Words{result.sgprs[8], result.sgprs[9]}), (Words{0xFFFFFFFF, 0xFFFEDCBC}));
    EXPECT_EQ((Words{result.sgprs[6], result.sgprs[10], result.sgprs[7], result.sgprs[11]}),
              (Words{7, 10, uint32_t(-15), 0xFFFF8000}));
}

TEST_P(EncodedProgram, BufferAccessesLoadStoreAndUpdate) {
    const uint64_t data = p.memory.Upload(Words{7, 8, 9, 10});
    const uint64_t typed = p.memory.Upload(Words{0x04030201});
    SetSgprs(0, RawBuffer(data, 16).words);
    SetSgprs(4, TypedBuffer(McGeneration(GetParam()), typed, 4, 1,
                            {.data = HwDataFormat::X8Y8Z8W8, .number = HwNumberFormat::Uint})
                    .words);
    start.vgprs[0].fill(0);
    start.vgprs[1].fill(5);
    // One lane runs, so that the atomic below adds 5 once: 10 becomes 15 and not more.
    start.exec = 1;
    const McValue buffer = S(0, 4), typedBuffer = S(4, 4), zero = V(0), five = V(1);
    auto* pair = b.EmitAs<McBufferInst>(BufferLoadDwordx2, {Vgpr(2, 2)}, {zero, 0, buffer});
    pair->offset = 4;
    // Offset 4 loaded 8 and 9; the 9 is stored over the 7 at offset 0, which leaves 9, 8, 9 and 10
    // before the atomic.
    b.EmitInst(BufferStoreDword, {}, {zero, 0, McValue(pair->GetDst()).Dword(1), buffer});
    // The old value comes back in the data register.
    auto* atomic = b.EmitAs<McBufferInst>(BufferAtomicU32, {Vgpr(1)}, {zero, 0, five, buffer});
    atomic->atomicOp = McAtomicOp::Add;
    atomic->offset = 12;
    b.EmitAs<McBufferInst>(BufferLoadDword, {Vgpr(5)}, {zero, 0, buffer})->offset = 12;
    // The channels come from the bytes of 0x04030201, lowest first, as 1, 2, 3 and 4 in v6 to v9.
    auto* bytes = b.EmitAs<McTbufferInst>(TbufferLoadFormatXyzw, {Vgpr(6, 4)}, {zero, 0, typedBuffer});
    bytes->format = HwDataFormat::X8Y8Z8W8;
    bytes->numFormat = IlNumberFormat::Uint;
    Run();
    EXPECT_EQ((Words{Lane0(2), Lane0(3), Lane0(1), Lane0(5)}), (Words{8, 9, 10, 15}));
    EXPECT_EQ((Words{Lane0(6), Lane0(7), Lane0(8), Lane0(9)}), (Words{1, 2, 3, 4}));
    EXPECT_EQ(p.memory.ReadArray<uint32_t>(data, 4), (Words{9, 8, 9, 15}));
}

TEST_P(EncodedProgramWithFlatAddresses, FlatAddressesReachMemory) {
    const uint64_t data = p.memory.Upload(Words{1, 2});
    SetVgprs(0, {Low32(data), High32(data), 42});
    // With a single lane, the store puts 42 over the 1, the load reads it, and the atomic returns
    // 42 and leaves 84.
    start.exec = 1;
    const McValue address = V(0, 2), value = V(2);
    b.EmitInst(FlatStoreDword, {}, {address, 0, value});
    b.EmitTo(Vgpr(3), FlatLoadDword, address);
    b.EmitAs<McFlatInst>(FlatAtomicU32, {Vgpr(4)}, {address, 0, value})->atomicOp = McAtomicOp::Add;
    Run();
    EXPECT_EQ((Words{Lane0(3), Lane0(4)}), (Words{42, 42}));
    EXPECT_EQ(p.memory.ReadArray<uint32_t>(data, 2), (Words{84, 2}));
}

TEST_P(EncodedProgram, DataSharesAreReadWrittenAndUpdated) {
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        // Each lane has 8 bytes of its own, room for the two dwords that the write puts side by
        // side.
        start.vgprs[0][lane] = 8 * lane;
    }
    SetVgprs(1, {11, 22, 3});
    SetSgprs(0, Words{0x100});  // A GDS window of 256 bytes from 0.
    const McValue address = V(0), first = V(1), second = V(2), three = V(3);
    b.EmitTo(Fixed(McOperandKind::M0), SMovB32, -1);
    auto* pair = b.EmitAs<McDsInst>(DsWrite2B32, {}, {address, first, second});
    // The second offset counts in dwords, so 22 lands 4 bytes after 11.
    pair->offset1 = 1;
    b.EmitTo(Vgpr(4), DsReadB32, address);
    auto* read2 = b.EmitAs<McDsInst>(DsRead2B32, {Vgpr(5, 2)}, {address});
    read2->offset1 = 1;
    // Returns the old 11; the read after it sees 11 + 3 = 14.
    b.EmitAs<McDsInst>(DsAtomicU32, {Vgpr(7)}, {address, three})->atomicOp = McAtomicOp::Add;
    b.EmitTo(Vgpr(8), DsReadB32, address);
    // A GDS access reads its window from m0, a source as the lowering gives it, so that the write is padded.
    const McValue window = b.EmitTo(Fixed(McOperandKind::M0), SMovB32, S(0));
    auto* global = b.EmitAs<McDsInst>(DsWriteB32, {}, {address, second, window});
    global->gds = true;
    b.EmitAs<McDsInst>(DsReadB32, {Vgpr(9)}, {address, window})->gds = true;
    start.exec = 0xF;
    Run(1024);
    EXPECT_EQ((Words{Lane0(4), Lane0(5), Lane0(6), Lane0(7), Lane0(8), Lane0(9)}), (Words{11, 11, 22, 11, 14, 22}));
}

TEST_P(EncodedProgram, ImagesAreStoredAndLoaded) {
    const ElementFormat format{.data = HwDataFormat::X32, .number = HwNumberFormat::Uint};
    const uint64_t texels = p.memory.Allocate(4 * 4);
    SetSgprs(8, Image(texels, {.width = 4}, format).words);
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        start.vgprs[0][lane] = lane;
        start.vgprs[2][lane] = 100 + lane;
    }
    SetVgprs(1, {0});
    // One active lane for each of the four texels: lane n stores 100 + n at x = n, y = 0.
    start.exec = 0xF;
    const McValue coords = V(0, 2), value = V(2), image = S(8, 8);
    auto* store = b.EmitAs<McImageInst>(ImageStore, {}, {coords, 0, value, image});
    store->channelMask = 1;
    store->dim = IlDimension::Texture2D;
    auto* load = b.EmitAs<McImageInst>(ImageLoad, {Vgpr(6)}, {coords, 0, image});
    load->channelMask = 1;
    load->unorm = true;
    load->dim = IlDimension::Texture2D;
    Run();
    EXPECT_EQ(p.memory.ReadArray<uint32_t>(texels, 4), (Words{100, 101, 102, 103}));
    EXPECT_EQ((Words(result.vgprs[6].begin(), result.vgprs[6].begin() + 4)), (Words{100, 101, 102, 103}));
}

TEST_P(EncodedProgram, ExportsSendTheirChannels) {
    SetVgprs(1, {F32(1), F32(2), F32(3), F32(4)});
    const McValue x = V(1), y = V(2), z = V(3), w = V(4);
    auto* position = b.EmitAs<McExportInst>(Exp, {Fixed(McOperandKind::PositionTarget, 0, 16)}, {x, y, z, w});
    position->channelMask = 0xF;
    // Mask 0xB leaves out z, bit 2, so a constant may stand in its place.
    auto* parameter = b.EmitAs<McExportInst>(Exp, {Fixed(McOperandKind::ParameterTarget, 3, 16)}, {x, y, 0.0f, w});
    parameter->channelMask = 0xB;
    Run();
    ASSERT_EQ(result.exports.size(), 2u);
    EXPECT_EQ(result.exports[0].target, kPositionExportTarget);
    // The test does not ask for this; the encoders mark the position export themselves.
    EXPECT_TRUE(result.exports[0].done);
    EXPECT_EQ(result.exports[0].channels[3][0], F32(4));
    EXPECT_EQ(result.exports[1].target, kParamExportTarget + 3);
    EXPECT_EQ(result.exports[1].enableMask, 0xBu);
}

// The sequence fills its fixed length, and each variant is a sequence that runs.
TEST_P(EncodedProgram, PatchableColourExportHasAVariantForEachFormat) {
    // The colour patches belong to the layout of a pixel shader, so the test builds its own
    // program and takes only the starting registers from the fixture.
    AllocatedProgram pixel(GetParam(), ShaderStage::Pixel);
    SetVgprs(1, {F32(1), F32(2), F32(0.5f), F32(4)});
    const McValue channels[] = {pixel.Input(Vgpr(1)), pixel.Input(Vgpr(2)), pixel.Input(Vgpr(3)), pixel.Input(Vgpr(4))};
    auto* exp = pixel.b.EmitAs<McExportInst>(Exp, {Fixed(McOperandKind::ColorTarget, 0, 16), Vgpr(8), Vgpr(9)},
                                             {channels[0], channels[1], channels[2], channels[3]});
    exp->channelMask = 0xF;
    ASSERT_TRUE(pixel.AssembleWithEncoders());
    const ScColourPatches& patches = pixel.assembler.layout.As<PixelRegLayout>().colourPatches;
    const uint32_t length = pixel.isa.ExportSequenceWords();
    EXPECT_EQ(patches.variantWords, length);
    // The extra word is the s_endpgm of the exit block, which is also what each variant below is
    // given to end with.
    EXPECT_EQ(pixel.Code().size(), length + 1);
    const auto runVariant = [&](ColourExportFormat format) {
        const auto& variant = patches.targets[0].variants[ToUnderlying(format)];
        Words code(variant.begin(), variant.begin() + length);
        code.push_back(pixel.Code().back());
        const uint64_t address = pixel.memory.Upload(code);
        return sim::ShaderCore(pixel.isa.Generation(), pixel.memory).RunWave({.codeAddress = address}, start);
    };
    const sim::WaveResult halves = runVariant(ColourExportFormat::Float16);
    ASSERT_EQ(halves.exports.size(), 1u);
    EXPECT_TRUE(halves.exports[0].compressed);
    // Two half floats share a channel, the first in the low bits: 1 and 2 are 0x3C00 and 0x4000,
    // 0.5 and 4 are 0x3800 and 0x4400.
    EXPECT_EQ(halves.exports[0].channels[0][0], 0x40003C00u);
    EXPECT_EQ(halves.exports[0].channels[1][0], 0x44003800u);
    const sim::WaveResult redAlpha = runVariant(ColourExportFormat::RedAlpha32);
    ASSERT_EQ(redAlpha.exports.size(), 1u);
    EXPECT_EQ(redAlpha.exports[0].enableMask, 0x3u);
    EXPECT_EQ(redAlpha.exports[0].channels[1][0], F32(4));
}

TEST_P(EncodedProgram, PseudoInstructionsExpand) {
    SetSgprs(0, Words{2, 7, 5});
    for (uint32_t reg = 10; reg < 14; ++reg) {
        start.vgprs[reg].fill(100 + reg);
    }
    start.exec = 0xFFFF;
    const McValue index = S(0), numerator = S(1), divisor = S(2), array = V(10, 4);
    b.EmitInst(LaneId, {Vgpr(1)});
    // Index 2 of v10 to v13 is v12, which holds 112.
    b.EmitInst(ReadArrayUniformIndex, {Vgpr(2), Sgpr(20)}, {index, array});
    b.EmitInst(DivStepU32, {Sgpr(4), Sgpr(5), Sgpr(6), Sgpr(7)}, {0, numerator, divisor});
    const McValue lane = b.EmitTo(Vgpr(3), VMovB32, 5);
    b.EmitInst(LaneActive, {Sgpr(8, 2), Vgpr(4, 2)}, {lane});
    Run();
    EXPECT_EQ((Words{result.vgprs[1][0], result.vgprs[1][9]}), (Words{0, 9}));
    EXPECT_EQ(Lane0(2), 112u);
    // 7 - 5 leaves 2 without borrowing: the quotient bit is 1.
    EXPECT_EQ((Words{result.sgprs[4], result.sgprs[5]}), (Words{1, 2}));
    EXPECT_EQ(result.sgprs[8], 0xFFFFu);
}

// An array is written at a uniform index with m0 kept, and a lane's bit of exec is tested into vcc.
TEST_P(EncodedProgram, ArrayIsWrittenAtAUniformIndexAndALaneIsTested) {
    constexpr uint32_t kM0 = 0x1234;
    SetSgprs(0, Words{2});
    for (uint32_t reg = 10; reg < 14; ++reg) {
        start.vgprs[reg].fill(100 + reg);
    }
    start.exec = 0xFFFF;
    const McValue index = S(0), array = V(10, 4);
    const McValue seven = b.EmitTo(Vgpr(3), VMovB32, 7);
    b.EmitTo(Fixed(McOperandKind::M0), SMovB32, kM0);
    // With s20 as a second destination the sequence can put m0 back. Element 2 is v12, so 112
    // becomes 7 and its neighbours stay.
    b.EmitInst(WriteArrayUniformIndex, {Vgpr(10, 4), Sgpr(20)}, {index, seven, array});
    b.EmitInst(LaneActive, {Fixed(McOperandKind::Vcc), Vgpr(4, 2)}, {b.EmitTo(Vgpr(5), VMovB32, 5)});
    // v5 is reused, which is possible because the test of lane 5 comes before this move. Lane 20
    // is not among the 16 active lanes, so its mask is 0.
    b.EmitInst(LaneActive, {Sgpr(8, 2), Vgpr(6, 2)}, {b.EmitTo(Vgpr(5), VMovB32, 20)});
    Run();
    EXPECT_EQ((Words{Lane0(10), Lane0(11), Lane0(12), Lane0(13)}), (Words{110, 111, 7, 113}));
    EXPECT_EQ(result.sgprs[kM0Code], kM0);
    EXPECT_EQ((Words{result.sgprs[kVccCode], result.sgprs[8]}), (Words{0xFFFF, 0}));
}

TEST_P(EncodedProgram, ArrayIsReadAndWrittenAtAPerLaneIndex) {
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        // The indices repeat 0, 1, 2, 3, so the eight active lanes need the sequence to handle
        // four different values.
        start.vgprs[0][lane] = lane % 4;
    }
    for (uint32_t reg = 10; reg < 14; ++reg) {
        start.vgprs[reg].fill(100 + reg);
    }
    SetVgprs(1, {7});
    const McValue index = V(0), seven = V(1), array = V(10, 4);
    // The scalar registers that the expanded loop needs besides its result.
    const std::initializer_list<McDst> loop = {Sgpr(30), Sgpr(32, 2), Sgpr(34, 2), Sgpr(36, 2)};
    std::vector<McDst> read{Vgpr(20)}, write{Vgpr(10, 4)};
    read.insert(read.end(), loop);
    write.insert(write.end(), loop);
    // With a sixth destination, m0 is kept.
    read.push_back(Sgpr(41));
    write.push_back(Sgpr(40));
    constexpr uint32_t kM0 = 0x1234;
    b.EmitTo(Fixed(McOperandKind::M0), SMovB32, kM0);
    McInst* readInst = b.Create(ReadArray);
    McInst* writeInst = b.Create(WriteArray);
    // The read goes in first and so sees the array before the write changes it.
    for (auto [inst, dsts, value] : {std::tuple(readInst, &read, array), {writeInst, &write, seven}}) {
        for (uint32_t i = 0; i < dsts->size(); ++i) {
            b.Define(inst, i, (*dsts)[i]);
        }
        inst->AssignSrc(0, index);
        inst->AssignSrc(1, value);
        b.Insert(inst);
    }
    start.exec = 0xFF;
    Run();
    EXPECT_EQ((Words(result.vgprs[20].begin(), result.vgprs[20].begin() + 4)), (Words{110, 111, 112, 113}));
    for (uint32_t reg = 10; reg < 14; ++reg) {
        // Register v(10 + n) takes the 7 in lane n, whose index is n; lane n + 1 has another index
        // and keeps the old value.
        EXPECT_EQ(result.vgprs[reg][reg - 10], 7u) << "v" << reg;
        EXPECT_EQ(result.vgprs[reg][reg - 9], 100 + reg) << "v" << reg;
    }
    EXPECT_EQ(result.sgprs[kM0Code], kM0);
}

}  // namespace
}  // namespace yub::test

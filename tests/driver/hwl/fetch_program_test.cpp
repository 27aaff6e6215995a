// Fetch programs run on the simulated GPU, called the way a vertex shader calls them, and leave in the shader's input
// registers what a plain CPU fetch of the same layout reads.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <vector>

#include "compiler/mc/isa/mc_encoder.h"
#include "driver/formats/pixel_format.h"
#include "driver/hwl/shader/hwl_fetch_program.h"
#include "sim/gpu/shader_core.h"
#include "tests/support/gpu/descriptors.h"

namespace yub {
namespace {

using iop::PixelFormat;
using sc::McGeneration;

constexpr uint32_t kLanes = sim::kWaveLanes;
constexpr uint32_t kBaseVertex = 3;
constexpr uint32_t kStartInstance = 2;
// Where the tests' vertex shader keeps the return address and the vertex-buffer table.
constexpr uint32_t kReturnPair = 2;
constexpr uint32_t kTablePair = 4;
constexpr uint32_t kUserDataWords = 6;
constexpr uint32_t kShaderScalars = 16;
// Enough for the highest instance at rate 1.
constexpr uint32_t kRecords = 1400;

struct Element {
    uint32_t slot;
    uint32_t offset;
    PixelFormat format;
    uint32_t stepRate = 0;
    bool perInstance = false;
};

struct Input {
    Element element;
    uint32_t firstVgpr;
    uint32_t components;
};

struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::map<uint32_t, uint32_t> strides;  // By slot.
    uint32_t secondRateWord = 0;
    // What the hardware is left to divide by.
    std::array<uint32_t, 2> stepRates{};
};

Element Instanced(uint32_t slot, PixelFormat format, uint32_t rate) {
    return {.slot = slot, .offset = 0, .format = format, .stepRate = rate, .perInstance = true};
}

const Case kCases[] = {
    {"FormatsOfOneBuffer",
     {{{0, 0, PixelFormat::R32G32B32A32Float}, 8, 4},
      {{0, 16, PixelFormat::R8G8B8A8Unorm}, 12, 4},
      {{0, 20, PixelFormat::R16G16Sint}, 16, 4},
      {{0, 24, PixelFormat::R32G32Float}, 20, 4},
      {{0, 24, PixelFormat::R32G32Float}, 24, 1}},
     {{0, 32}}},
    // Read in the order of their buffers, which is not that of the registers; one needs its channels swapped.
    {"SwizzledAndSeveralBuffers",
     {{{3, 4, PixelFormat::R32Uint}, 8, 1},
      {{1, 0, PixelFormat::B8G8R8A8Unorm}, 12, 4},
      {{5, 2, PixelFormat::R16G16B16A16Snorm}, 16, 3},
      {{2, 0, PixelFormat::R16G16Uint}, 20, 4}},
     {{1, 8}, {2, 4}, {3, 12}, {5, 10}}},
    // Rate 4 is shared and loses its hardware slot to 41; 5 finds none and is divided by the program.
    {"InstanceStepRates",
     {{{0, 0, PixelFormat::R32Float}, 8, 1},
      {Instanced(1, PixelFormat::R32Uint, 1), 9, 1},
      {Instanced(2, PixelFormat::R32Uint, 4), 10, 1},
      {Instanced(4, PixelFormat::R32Uint, 4), 11, 1},
      {Instanced(5, PixelFormat::R32Uint, 0), 12, 1},
      {Instanced(6, PixelFormat::R32Uint, 3), 13, 1},
      {Instanced(7, PixelFormat::R32Uint, 41), 14, 1},
      {Instanced(8, PixelFormat::R32Uint, 5), 15, 1}},
     {{0, 4}, {1, 4}, {2, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}},
     0,
     {41, 3}},
    // One buffer read by vertex, by instance and by vertex again: each change of index needs its own offset.
    {"OneBufferByVertexAndInstance",
     {{{0, 0, PixelFormat::R32Float}, 8, 1},
      {Instanced(0, PixelFormat::R32Uint, 1), 9, 1},
      {{0, 4, PixelFormat::R32Float}, 10, 1}},
     {{0, 8}}},
    // With one hardware rate, 41 is left to the program, which divides exactly: instance 41 reads record 1.
    {"ProgramDividesExactly",
     {{Instanced(0, PixelFormat::R32Uint, 3), 8, 1},
      {Instanced(1, PixelFormat::R32Uint, 41), 9, 1},
      {Instanced(2, PixelFormat::R32Uint, 7), 10, 1}},
     {{0, 4}, {1, 4}, {2, 4}},
     1,
     {3, 0}},
};

// The instance id of each lane: multiples of 41 and their neighbours.
uint32_t InstanceOf(uint32_t lane) {
    return lane < 32 ? 41 * lane : 41 * (lane - 32) + 40;
}

// The record of a buffer: bytes that differ from record to record and buffer to buffer.
uint8_t ByteAt(uint32_t slot, uint32_t position) {
    return static_cast<uint8_t>(position * 7 + slot * 31 + (position >> 5) * 3 + 1);
}

uint32_t Read(const std::vector<uint8_t>& bytes, uint32_t at, uint32_t size) {
    uint32_t value = 0;
    std::memcpy(&value, &bytes[at], size);
    return value;
}

uint32_t FloatBits(double value) {
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

int32_t Signed(uint32_t value, uint32_t bits) {
    return static_cast<int32_t>(value << (32 - bits)) >> (32 - bits);
}

// The four words that the CPU reads for an element: the format decoded by hand, missing components 0, 0, 0 and 1.
std::array<uint32_t, 4> CpuFetch(const std::vector<uint8_t>& bytes, uint32_t at, PixelFormat format) {
    const uint32_t one = FloatBits(1.0);
    auto unorm8 = [&](uint32_t i) { return FloatBits(bytes[at + i] / 255.0); };
    auto word = [&](uint32_t i) { return Read(bytes, at + 4 * i, 4); };
    auto half = [&](uint32_t i) { return Read(bytes, at + 2 * i, 2); };
    switch (format) {
    case PixelFormat::R32G32B32A32Float: return {word(0), word(1), word(2), word(3)};
    case PixelFormat::R32G32Float: return {word(0), word(1), 0, one};
    case PixelFormat::R32Float: return {word(0), 0, 0, one};
    case PixelFormat::R32Uint: return {word(0), 0, 0, 1};
    case PixelFormat::R8G8B8A8Unorm: return {unorm8(0), unorm8(1), unorm8(2), unorm8(3)};
    case PixelFormat::B8G8R8A8Unorm: return {unorm8(2), unorm8(1), unorm8(0), unorm8(3)};
    case PixelFormat::R16G16Sint:
        return {static_cast<uint32_t>(Signed(half(0), 16)), static_cast<uint32_t>(Signed(half(1), 16)), 0, 1};
    case PixelFormat::R16G16Uint: return {half(0), half(1), 0, 1};
    case PixelFormat::R16G16B16A16Snorm: {
        std::array<uint32_t, 4> out;
        for (uint32_t i = 0; i < 4; ++i) {
            out[i] = FloatBits(std::max(-1.0, Signed(half(i), 16) / 32767.0));
        }
        return out;
    }
    default: ADD_FAILURE() << "no CPU fetch for format " << ToUnderlying(format); return {};
    }
}

struct Param {
    const Case* test;
    McGeneration generation;
    bool offsetAddressing;
};

class FetchProgramTest : public testing::TestWithParam<Param> {
protected:
    // The interface of the case's vertex shader, and the layout's elements, one input register each.
    void Describe(const Case& test) {
        shader_.userDataWords = kUserDataWords;
        shader_.scalarRegisters = kShaderScalars;
        shader_.vertexBufferTable = kTablePair;
        shader_.returnAddress = kReturnPair;
        shader_.secondRateWord = test.secondRateWord;
        for (uint32_t i = 0; i < test.inputs.size(); ++i) {
            const Input& input = test.inputs[i];
            shader_.inputs[shader_.inputCount++] = {
                .inputRegister = i, .firstVgpr = input.firstVgpr, .componentCount = input.components};
            const Element& e = input.element;
            elements_.push_back({e.slot, e.offset, ToUnderlying(e.format), e.perInstance ? 1u : 0u, e.stepRate, i});
        }
    }

    sc::ScCodeEncoding Encoding() const {
        return sc::LayoutOf(GetParam().generation) == sc::McLayout::A ? sc::ScCodeEncoding::Older
                                                                      : sc::ScCodeEncoding::Newer;
    }

    HwlFetchShaderInterface shader_;
    std::vector<VertexElement> elements_;
};

TEST_P(FetchProgramTest, LoadsWhatACpuFetchReads) {
    const auto [test, generation, offsetAddressing] = GetParam();
    Describe(*test);
    const HwlFetchSettings settings{.encoding = Encoding(), .offsetAddressing = offsetAddressing};
    std::vector<uint32_t> code(2048);
    HwlFetchCodeInfo info;
    ASSERT_EQ(WriteFetchCode(settings, elements_, shader_, code, info), kOk);
    code.resize(info.words);
    EXPECT_EQ(info.stepRate0, test->stepRates[0]);
    EXPECT_EQ(info.stepRate1, test->stepRates[1]);
    const bool instanced = std::ranges::any_of(test->inputs, [](const Input& i) { return i.element.perInstance; });
    EXPECT_EQ(info.maxInputVgpr, instanced ? 3u : 0u);

    sim::GpuMemory memory;
    sim::ShaderCore core(generation, memory);
    std::map<uint32_t, std::vector<uint8_t>> buffers;
    std::vector<sc::BufferDescriptor> table(9);
    for (const auto& [slot, stride] : test->strides) {
        std::vector<uint8_t>& bytes = buffers[slot];
        for (uint32_t i = 0; i < stride * kRecords; ++i) {
            bytes.push_back(ByteAt(slot, i));
        }
        const uint64_t address = memory.Upload(bytes);
        // With offset addressing the driver gives a buffer's size in bytes.
        table[slot] = offsetAddressing ? sc::BufferDescriptor::Make(address, stride, stride * kRecords, 0)
                                       : test::TypedBuffer(generation, address, stride, kRecords, {});
    }
    const uint64_t tableAddress = memory.Upload(table);
    const uint64_t fetchAddress = memory.Upload(code);

    // The caller: the jump that a vertex shader begins with, and its end.
    std::vector<uint32_t> caller;
    sc::McEncoder e(generation);
    e.SetCode(caller);
    e.EncodeSop1(sc::McOp::SSwappcB64, kReturnPair, kReturnPair);
    e.EncodeSopp(sc::McOp::SEndpgm);
    ASSERT_EQ(e.Error(), sc::McEncodeError::None);
    const sim::ShaderProgram program{.codeAddress = memory.Upload(caller)};

    sim::WaveStart start;
    start.sgprs = {kBaseVertex,
                   kStartInstance,
                   static_cast<uint32_t>(fetchAddress),
                   static_cast<uint32_t>(fetchAddress >> 32),
                   static_cast<uint32_t>(tableAddress),
                   static_cast<uint32_t>(tableAddress >> 32)};
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        const uint32_t instance = InstanceOf(lane);
        start.vgprs[0][lane] = lane;
        start.vgprs[1][lane] = info.stepRate0 ? instance / info.stepRate0 : 0;
        start.vgprs[2][lane] = info.stepRate1 ? instance / info.stepRate1 : 0;
        start.vgprs[3][lane] = instance;
    }
    sim::WaveResult result;
    try {
        result = core.RunWave(program, start);
    } catch (const sim::GpuFault& fault) {
        FAIL() << fault.what();
    }

    for (const Input& input : test->inputs) {
        const Element& element = input.element;
        const uint32_t stride = test->strides.at(element.slot);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t index = !element.perInstance    ? kBaseVertex + lane
                                   : element.stepRate == 0 ? kStartInstance
                                                           : kStartInstance + InstanceOf(lane) / element.stepRate;
            const auto expected = CpuFetch(buffers.at(element.slot), index * stride + element.offset, element.format);
            for (uint32_t c = 0; c < input.components; ++c) {
                ASSERT_EQ(result.vgprs[input.firstVgpr + c][lane], expected[c])
                    << "v" << input.firstVgpr + c << " of lane " << lane;
            }
        }
    }
}

std::vector<Param> AllParams() {
    std::vector<Param> params;
    for (const Case& test : kCases) {
        for (McGeneration generation : sc::kMcGenerations) {
            for (bool offsetAddressing : {false, true}) {
                params.push_back({&test, generation, offsetAddressing});
            }
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(, FetchProgramTest, testing::ValuesIn(AllParams()), [](const auto& info) {
    return std::string(info.param.test->name) + "Gen" + std::to_string(ToUnderlying(info.param.generation)) +
           (info.param.offsetAddressing ? "ByOffset" : "ByIndex");
});

TEST(RegisterBitmap, AllocatesAlignedRunsAndFindsTheLargestFreeRun) {
    HwlRegisterBitmap map;
    ASSERT_TRUE(map.Init(16));
    map.MarkUsed(1);
    map.MarkUsed(9);
    // Runs start at 0, 4 and 12: 10 to 15 is longer, but starts at no multiple of 4 after a run.
    EXPECT_EQ(map.LargestFreeRun(15), 5u);
    EXPECT_EQ(map.LargestFreeRun(6), 3u);
    EXPECT_EQ(map.Allocate(4, 4), 4u);
    EXPECT_EQ(map.Allocate(2), 2u);
    EXPECT_EQ(map.Allocate(8, 4), std::nullopt);
    EXPECT_EQ(map.HighWater(), 7u);
    map.Free(4);
    EXPECT_FALSE(map.IsUsed(5));
    EXPECT_TRUE(map.IsUsed(2));
    EXPECT_EQ(map.Allocate(3, 4), 4u);
}

// Registers that run out end the build rather than loop or write past the shader's registers.
TEST(FetchProgram, FailsWhenNoDescriptorRegisterIsFree) {
    HwlFetchShaderInterface shader;
    shader.userDataWords = 104;
    shader.inputs[shader.inputCount++] = {.inputRegister = 0, .firstVgpr = 8, .componentCount = 1};
    const VertexElement element = {0, 0, ToUnderlying(PixelFormat::R32Float), 0, 0, 0};
    std::vector<uint32_t> code(256);
    HwlFetchCodeInfo info;
    EXPECT_EQ(WriteFetchCode({.descriptorRule = 2}, std::span(&element, 1), shader, code, info), kFail);
    std::vector<uint32_t> tooFew(3);
    shader.userDataWords = 6;
    EXPECT_EQ(WriteFetchCode({}, std::span(&element, 1), shader, tooFew, info), kFail);
}

// The load's offset field holds 12 bits: an element further into its vertex than that fails the build rather than
// reading at the offset cut to its low bits.
TEST(FetchProgram, FailsForAnElementOffsetBeyondTheLoadsField) {
    HwlFetchShaderInterface shader;
    shader.userDataWords = 6;
    shader.inputs[shader.inputCount++] = {.inputRegister = 0, .firstVgpr = 8, .componentCount = 1};
    std::vector<uint32_t> code(256);
    HwlFetchCodeInfo info;
    for (const auto& [offset, result] : {std::pair{4092u, kOk}, std::pair{4096u, kFail}}) {
        const VertexElement element = {0, offset, ToUnderlying(PixelFormat::R32Float), 0, 0, 0};
        EXPECT_EQ(WriteFetchCode({}, std::span(&element, 1), shader, code, info), result) << offset;
    }
}

}  // namespace
}  // namespace yub

// The built-in programs run on the simulated shader core, for the generation of each chip variant: the compute
// fills and copies against the plain loops they stand for, and the pixel programs' exports under every output
// sequence of their patch tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "compiler/include/client_hw_info.h"
#include "compiler/include/hw/program_words.h"
#include "driver/formats/create_info.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"
#include "driver/formats/shaders/builtin_programs.h"
#include "driver/formats/shaders/shader_tables.h"
#include "driver/formats/yuv_layouts.h"
#include "driver/memory/address/metadata_codes.h"
#include "sim/gpu/raster/render_targets.h"
#include "sim/gpu/shader_core.h"
#include "sim/gpu/wave_launch.h"
#include "support/bits.h"
#include "tests/driver/formats/op_host.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::iop::shaders {
namespace {

using sc::McGeneration;
using Words = std::vector<uint32_t>;

struct Variant {
    const char* name;
    uint32_t family;
    uint32_t revision;
    BuiltInCodeSet set;
    McGeneration writtenFor;  // The generation the variant's code is written for.
    McGeneration runs;        // A generation of the family's chips.
};

// The family-135 chips from revision 33 on run the widest set too.
constexpr Variant kVariants[] = {
    {"Widest", 130, 25, BuiltInCodeSet::Widest, McGeneration::Gen15, McGeneration::Gen15},
    {"WidestLater", 135, 40, BuiltInCodeSet::Widest, McGeneration::Gen15, McGeneration::Gen16},
    {"WideField", 120, 25, BuiltInCodeSet::WideField, McGeneration::Gen14, McGeneration::Gen14},
    {"Default", 110, 25, BuiltInCodeSet::Default, McGeneration::Gen13, McGeneration::Gen13},
};

constexpr uint32_t F32(float value) {
    return std::bit_cast<uint32_t>(value);
}

// An address as the two words that hold it, low first.
Words AddressWords(uint64_t address) {
    return {Low32(address), High32(address)};
}

// The words of `copies` alike descriptors, one after the other.
Words Repeated(const Words& words, uint32_t copies) {
    Words out;
    for (uint32_t k = 0; k < copies; ++k) {
        out.insert(out.end(), words.begin(), words.end());
    }
    return out;
}

Words Descriptor(const auto& descriptor) {
    return Words(descriptor.words.begin(), descriptor.words.end());
}

class BuiltInProgramRuns : public ::testing::TestWithParam<Variant> {
public:
    const ProgramSet& Set() const { return BuiltInPrograms(GetParam().set); }

    uint64_t Upload(const ProgramCode& program) {
        EXPECT_TRUE(program.Built());
        return memory.Upload(Words(program.Code().begin(), program.Code().end()));
    }

    void Dispatch(uint32_t index, const Words& userData, std::array<uint32_t, 3> groups) {
        const ProgramCode& program = Set().compute[index];
        const ComputeProgram& meta = kComputePrograms[index];
        sim::ComputeState state{.codeAddress = Upload(program),
                                .resourceWord = program.resourceWord,
                                .programWord = meta.resourceWord2,
                                .groupSize = {meta.groupX, meta.groupY, meta.groupZ},
                                .userData = userData};
        core.Dispatch(state, groups);
    }

    // User data from descriptor words placed at their slots.
    static Words UserData(uint32_t count, std::initializer_list<std::pair<uint32_t, Words>> slots) {
        Words data(count, 0);
        for (const auto& [slot, words] : slots) {
            std::copy(words.begin(), words.end(), data.begin() + slot);
        }
        return data;
    }

    test::ElementFormat Rgba32() const { return {}; }

    // The user data of the programs that read a depth plane and a stencil plane of the shape, of floats and of
    // unsigned integers: at word 2 the address of a table of the two, at words 4 and 8 a point sampler.
    Words DepthStencilUserData(const Words& depths, const Words& stencils, const test::ImageShape& shape) {
        const test::ElementFormat depth{.data = sc::HwDataFormat::X32, .number = sc::HwNumberFormat::Float};
        const test::ElementFormat stencil{.data = sc::HwDataFormat::X32, .number = sc::HwNumberFormat::Uint};
        Words table = Descriptor(test::Image(memory.Upload(depths), shape, depth));
        const Words stencilPlane = Descriptor(test::Image(memory.Upload(stencils), shape, stencil));
        table.insert(table.end(), stencilPlane.begin(), stencilPlane.end());
        const Words sampler = Descriptor(test::PointSampler());
        return UserData(12, {{2, AddressWords(memory.Upload(table))}, {4, sampler}, {8, sampler}});
    }

    sim::GpuMemory memory;
    sim::ShaderCore core{GetParam().runs, memory};
};

INSTANTIATE_TEST_SUITE_P(, BuiltInProgramRuns, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BuiltInProgramRuns, RegistrationPlacesEveryWrittenProgramOnA256ByteBoundary) {
    iop::testing::OpHost host;
    InternalOpCreateInfo info = host.Info(GetParam().family, GetParam().revision);
    InternalOpDeviceInfo out;
    ASSERT_EQ(CreateInternalOpDevice(&info, &out), OpStatus::Done);
    InternalShaderLibrary& library = *out.device->opState;
    const ProgramSet& set = Set();
    const auto check = [&](const InternalShaderEntry& entry, const ProgramCode& program, uint32_t resourceReg) {
        ASSERT_EQ(entry.HasCode(), program.Built());
        ASSERT_EQ(entry.listA[0].reg, resourceReg);
        EXPECT_EQ(entry.listA[0].value, program.resourceWord);
        if (program.Built()) {
            EXPECT_EQ(entry.code, program.words.data());
            EXPECT_EQ(entry.codeSize, program.wordCount * 4);
            EXPECT_TRUE(entry.placed);
            EXPECT_EQ(entry.address % 256, 0u);
        }
    };
    uint32_t written = 0;
    for (uint32_t i = 0; i < set.vertex.size(); ++i) {
        check(*library.GetVertexShader(static_cast<VertexProgramId>(i)), set.vertex[i], 0x2C4A);
        written += set.vertex[i].Built();
    }
    for (uint32_t i = 0; i < set.pixel.size(); ++i) {
        const InternalPixelShader& pixel = *library.GetPixelShader(static_cast<PixelProgramId>(i));
        check(pixel, set.pixel[i], 0x2C0A);
        EXPECT_EQ(pixel.patchLength, set.patchLength);
        written += set.pixel[i].Built();
    }
    for (uint32_t i = 0; i < set.compute.size(); ++i) {
        check(*library.GetComputeShader(static_cast<ComputeProgramId>(i)), set.compute[i], 0x2E12);
        written += set.compute[i].Built();
    }
    // Every program of the three lists.
    EXPECT_EQ(written, 86u);
    EXPECT_EQ(out.device->Destroy(), OpStatus::Done);
}

TEST_P(BuiltInProgramRuns, ComputeFillWritesTheColourToEveryElementInRange) {
    constexpr uint32_t kElements = 100;
    const uint64_t buffer = memory.Allocate(128 * 16);
    memory.WriteBytes(buffer, Words(128 * 4, 0xDEAD).data(), 128 * 16);
    const Words colour = {F32(0.25f), 7, F32(-2.0f), 0xFFFFFFFF};
    const auto output = test::TypedBuffer(GetParam().writtenFor, buffer, 16, kElements, Rgba32());
    Dispatch(0, UserData(12, {{4, Descriptor(output)}, {8, colour}}), {2, 1, 1});
    const Words result = memory.ReadArray<uint32_t>(buffer, 128 * 4);
    for (uint32_t i = 0; i < 128; ++i) {
        const Words element(result.begin() + i * 4, result.begin() + i * 4 + 4);
        ASSERT_EQ(element, i < kElements ? colour : Words(4, 0xDEAD)) << "element " << i;
    }
}

TEST_P(BuiltInProgramRuns, ComputeElementAndDwordCopiesMoveTheSource) {
    constexpr uint32_t kElements = 70;
    Words source(kElements * 4);
    for (uint32_t i = 0; i < source.size(); ++i) {
        source[i] = i * 2654435761u;
    }
    const uint64_t from = memory.Upload(source);
    const uint64_t to = memory.Allocate(kElements * 16);
    const auto input = test::TypedBuffer(GetParam().writtenFor, from, 16, kElements, Rgba32());
    const auto output = test::TypedBuffer(GetParam().writtenFor, to, 16, kElements, Rgba32());
    Dispatch(1, UserData(12, {{4, Descriptor(input)}, {8, Descriptor(output)}}), {2, 1, 1});
    EXPECT_EQ(memory.ReadArray<uint32_t>(to, source.size()), source);

    // 100 dwords: the second group's threads past the end write nothing.
    constexpr uint32_t kDwords = 100;
    const uint64_t plane = memory.Upload(Words(128, 0xEE));
    Dispatch(5,
             UserData(12, {{4, Descriptor(test::RawBuffer(from, kDwords * 4))},
                           {8, Descriptor(test::RawBuffer(plane, kDwords * 4))}}),
             {2, 1, 1});
    Words expected(source.begin(), source.begin() + kDwords);
    expected.resize(128, 0xEE);
    EXPECT_EQ(memory.ReadArray<uint32_t>(plane, 128), expected);
}

// The depth clears through the metadata, over 70 words of which the second group's threads past the end write
// nothing. Each word holds a depth state in bits 0-3 and, in the stencil form, a stencil state in bits 4-7; the
// cleared range carries zeros in the state bits.
TEST_P(BuiltInProgramRuns, DepthMetadataClearsRewriteTheRangeAndTheStatesOfTheClearedPlanes) {
    constexpr uint32_t kWords = 70;
    constexpr uint32_t kRange = (16383u << 14 | 16383u) << 4;
    constexpr uint32_t kStencilRange = (8192u << 6 | 1) << 12;
    struct Case {
        uint32_t program;
        uint32_t range, depth, stencil, states;
        // Of a word that held 0x89ABCDEF.
        uint32_t expected;
    };
    const Case cases[] = {
        {9, kRange, 1, 0, 0xF, kRange},
        {9, kStencilRange, 1, 0, 0xFFF, kStencilRange | 0xE0},
        {9, kStencilRange, 0, 1, 0xFFF, 0x89ABCD0F},
        {9, kStencilRange, 1, 1, 0xFFF, kStencilRange},
        {9, kStencilRange, 0, 0, 0xFFF, 0x89ABCDEF},
        {10, kStencilRange | 0xFFF, 1, 1, 0xFFF, kStencilRange},
        {10, kRange, 1, 0, 0xF, kRange},
    };
    const test::ElementFormat word{.data = sc::HwDataFormat::X32, .number = sc::HwNumberFormat::Uint};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "program " << c.program << " states " << c.states << " depth " << c.depth
                                          << " stencil " << c.stencil);
        const uint64_t metadata = memory.Upload(Words(128, 0x89ABCDEF));
        const auto view = test::TypedBuffer(GetParam().writtenFor, metadata, 4, kWords, word);
        Dispatch(c.program, UserData(12, {{4, Descriptor(view)}, {8, {c.range, c.depth, c.stencil, c.states}}}),
                 {2, 1, 1});
        Words expected(kWords, c.expected);
        expected.resize(128, 0x89ABCDEF);
        EXPECT_EQ(memory.ReadArray<uint32_t>(metadata, 128), expected);
    }
}

// The rectangle copies: row 0 (destination pitch, source pitch, width, height), row 1 (destination left, top,
// source left, top), in elements of 16 bytes.
struct RectCopy {
    uint32_t dstPitch = 24, srcPitch = 20, width = 11, height = 9;
    uint32_t dstLeft = 5, dstTop = 3, srcLeft = 2, srcTop = 6;
    uint32_t dstRows = 16, srcRows = 16;

    Words Constants() const { return {dstPitch, srcPitch, width, height, dstLeft, dstTop, srcLeft, srcTop}; }
    std::array<uint32_t, 3> Groups() const { return {(width + 7) / 8, (height + 7) / 8, 1}; }

    static Words Source(uint32_t pitch, uint32_t rows) {
        Words texels(pitch * rows * 4);
        for (uint32_t i = 0; i < texels.size(); ++i) {
            texels[i] = 0x1000000 + i;
        }
        return texels;
    }
    // The destination as a naive loop leaves it over a background of 0xEE.
    Words Expected(const Words& source) const {
        Words out(dstPitch * dstRows * 4, 0xEE);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                for (uint32_t c = 0; c < 4; ++c) {
                    out[((dstTop + y) * dstPitch + dstLeft + x) * 4 + c] =
                        source[((srcTop + y) * srcPitch + srcLeft + x) * 4 + c];
                }
            }
        }
        return out;
    }
};

TEST_P(BuiltInProgramRuns, ComputeRectangleCopiesEqualTheNaiveLoop) {
    const McGeneration g = GetParam().writtenFor;
    const RectCopy copy;
    const Words source = RectCopy::Source(copy.srcPitch, copy.srcRows);
    const Words constants = copy.Constants();
    const auto elements = [&](uint64_t address, uint32_t pitch, uint32_t rows) {
        return Descriptor(test::TypedBuffer(g, address, 16, pitch * rows, Rgba32()));
    };
    const auto image = [&](uint64_t address, uint32_t pitch, uint32_t rows) {
        const test::ElementFormat format{.number = sc::HwNumberFormat::Uint};
        return memory.Upload(Descriptor(test::Image(address, {.width = pitch, .height = rows}, format)));
    };
    const auto table = [](uint64_t address) {
        return Words{static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32)};
    };
    // Runs the program on fresh memory with the user data that `userData` makes of the source, the destination and
    // the constant-buffer descriptor.
    const auto copyWith = [&](const char* what, uint32_t program, const auto& userData) {
        SCOPED_TRACE(what);
        const uint64_t from = memory.Upload(source);
        const uint64_t to = memory.Upload(Words(copy.dstPitch * copy.dstRows * 4, 0xEE));
        const Words constantBuffer = Descriptor(test::ConstantBuffer(g, memory.Upload(constants), 32));
        Dispatch(program, userData(from, to, constantBuffer), copy.Groups());
        EXPECT_EQ(memory.ReadArray<uint32_t>(to, copy.dstPitch * copy.dstRows * 4), copy.Expected(source));
    };
    copyWith("linear to linear", 4, [&](uint64_t from, uint64_t to, const Words& cb) {
        return UserData(16, {{4, elements(from, copy.srcPitch, copy.srcRows)},
                             {8, elements(to, copy.dstPitch, copy.dstRows)},
                             {12, cb}});
    });
    copyWith("image to linear", 2, [&](uint64_t from, uint64_t to, const Words& cb) {
        return UserData(12, {{2, table(image(from, copy.srcPitch, copy.srcRows))},
                             {4, elements(to, copy.dstPitch, copy.dstRows)},
                             {8, cb}});
    });
    copyWith("linear to image", 3, [&](uint64_t from, uint64_t to, const Words& cb) {
        return UserData(12, {{2, table(image(to, copy.dstPitch, copy.dstRows))},
                             {4, elements(from, copy.srcPitch, copy.srcRows)},
                             {8, cb}});
    });
}

// The user data of the downsampling programs: the image's resource table at s[2:3], a point sampler at s[4:7] and
// the constant buffer at s[8:11].
Words DownsampleUserData(McGeneration g, uint64_t table, uint64_t constants) {
    Words user(12, 0);
    user[2] = static_cast<uint32_t>(table);
    user[3] = static_cast<uint32_t>(table >> 32);
    const Words sampler = Descriptor(test::PointSampler());
    std::copy(sampler.begin(), sampler.end(), user.begin() + 4);
    const Words cb = Descriptor(test::ConstantBuffer(g, constants, 64));
    std::copy(cb.begin(), cb.end(), user.begin() + 8);
    return user;
}

// One float per texel, row by row.
Words FloatPlane(uint32_t width, uint32_t height, float (*value)(uint32_t, uint32_t)) {
    Words texels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            texels.push_back(F32(value(x, y)));
        }
    }
    return texels;
}

// Runs pixel program `index` with the output sequence of `code` copied into place, as the emitter patches it.
class PixelRun {
public:
    PixelRun(BuiltInProgramRuns& test, const ProgramSet& set, uint32_t index, uint32_t code)
        : test_(test), index_(index), program_(set.pixel[index]), length_(set.patchLength), code_(code) {}

    sim::WaveResult Run(const Words& userData, const sim::Interpolation& interpolation = {},
                        std::optional<uint32_t> ancillary = {}) {
        Words words(program_.Code().begin(), program_.Code().end());
        const PixelProgram& meta = kPixelPrograms[index_];
        for (uint32_t target = 0; target < meta.targets; ++target) {
            const uint32_t at = program_.patchOffsets[target];
            std::copy_n(program_.patchRows.begin() + (target * kExportFormatCodes + code_) * length_, length_,
                        words.begin() + at);
        }
        sim::ShaderProgram program = sim::ProgramOf(test_.memory.Upload(words), program_.resourceWord);
        sim::WaveStart start;
        start.interpolation = interpolation;
        start.sgprs = sim::LaunchScalars(sim::LaunchStage::Pixel, meta.resourceWord2, userData,
                                         {.parameterWord = interpolation.parameterWord});
        // The centre's barycentrics, as input enable 0x2 loads them.
        start.vgprs[0].fill(F32(0.25f));
        start.vgprs[1].fill(F32(0.5f));
        if (ancillary) {
            start.vgprs[2].fill(*ancillary);
        }
        for (const auto& [reg, lanes] : inputs_) {
            start.vgprs[reg] = lanes;
        }
        return test_.core.RunWave(program, start);
    }

    // Sets an input vector register in every lane, after I and J.
    using Lanes = std::decay_t<decltype(sim::WaveStart{}.vgprs[0])>;
    void SetInput(uint32_t reg, const Lanes& lanes) { inputs_.emplace_back(reg, lanes); }
    // Inputs 2 and 3 are the position in texels: lane l draws texel (l mod columns, l / columns) at its centre, the
    // lanes past the last row the last row's.
    void PlaceAtTexelCentres(uint32_t columns, uint32_t rows) {
        Lanes xs{}, ys{};
        for (uint32_t lane = 0; lane < xs.size(); ++lane) {
            xs[lane] = F32(lane % columns + 0.5f);
            ys[lane] = F32(std::min(lane / columns, rows - 1) + 0.5f);
        }
        SetInput(2, xs);
        SetInput(3, ys);
    }
    // Input 0 is the normalised (I, J) of a grid of texels: lane l sits at the centre of texel
    // (l mod columns, (l / columns) mod rows).
    void PlaceOnGrid(uint32_t columns, uint32_t rows) {
        Lanes is{}, js{};
        for (uint32_t lane = 0; lane < is.size(); ++lane) {
            is[lane] = F32((lane % columns + 0.5f) / static_cast<float>(columns));
            js[lane] = F32((lane / columns % rows + 0.5f) / static_cast<float>(rows));
        }
        SetInput(0, is);
        SetInput(1, js);
    }

private:
    BuiltInProgramRuns& test_;
    uint32_t index_;
    const ProgramCode& program_;
    uint32_t length_;
    uint32_t code_;
    std::vector<std::pair<uint32_t, Lanes>> inputs_;
};

sim::Texel Decode(const sim::Export& exported, uint32_t code, bool integer) {
    std::array<uint32_t, 4> channels{};
    for (uint32_t c = 0; c < 4; ++c) {
        channels[c] = exported.channels[c][0];
    }
    return sim::DecodeColourExport(static_cast<sc::ColourExportFormat>(code), channels, exported.compressed, integer);
}

TEST_P(BuiltInProgramRuns, PixelProgramsExportTheirColourUnderEveryFormatCode) {
    const ProgramSet& set = Set();
    // Program 1's colour, as floats and as integers.
    const Words floats = {F32(1.0f), F32(-1.0f), F32(0.0f), F32(0.5f)};
    const Words integers = {3, 0xFFFFFFFE, 65535, 9};
    for (uint32_t code = 1; code < kExportFormatCodes; ++code) {
        SCOPED_TRACE(code);
        const auto format = static_cast<sc::ColourExportFormat>(code);
        const bool integer = format == sc::ColourExportFormat::Uint16 || format == sc::ColourExportFormat::Sint16;
        const Words& colour = integer ? integers : floats;
        PixelRun constant(*this, set, 1, code);
        const sim::WaveResult result = constant.Run({0, 0, 0, 0, colour[0], colour[1], colour[2], colour[3]});
        ASSERT_EQ(result.exports.size(), 1u);
        const sim::Export& exported = result.exports[0];
        EXPECT_TRUE(exported.done && exported.validMask);
        EXPECT_EQ(exported.target, 0u);
        const sim::Texel texel = Decode(exported, code, integer);
        const uint32_t one = integer ? 1u : F32(1.0f);
        const sim::Texel expected = [&]() -> sim::Texel {
            switch (format) {
            case sc::ColourExportFormat::Red32: return {colour[0], 0, 0, one};
            case sc::ColourExportFormat::RedGreen32: return {colour[0], colour[1], 0, one};
            case sc::ColourExportFormat::RedAlpha32: return {colour[0], 0, 0, colour[3]};
            case sc::ColourExportFormat::All32:
            case sc::ColourExportFormat::Float16: return {colour[0], colour[1], colour[2], colour[3]};
            // Normalised packs clamp: unorm takes -1 to 0.
            case sc::ColourExportFormat::Unorm16: return {colour[0], 0, colour[2], colour[3]};
            case sc::ColourExportFormat::Snorm16: return {colour[0], colour[1], colour[2], colour[3]};
            // Integer packs saturate.
            case sc::ColourExportFormat::Uint16: return {3, 65535, 65535, 9};
            default: return {3, 0xFFFFFFFE, 32767, 9};
            }
        }();
        if (format == sc::ColourExportFormat::Unorm16 || format == sc::ColourExportFormat::Snorm16) {
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(std::bit_cast<float>(texel[c]), std::bit_cast<float>(expected[c]), 1.0f / 32767) << c;
            }
        } else {
            EXPECT_EQ(texel, expected);
        }
    }
}

TEST_P(BuiltInProgramRuns, PixelProgramsExportZeroAndTheirInterpolatedInput) {
    const ProgramSet& set = Set();
    constexpr uint32_t kAll32 = 9;
    PixelRun zero(*this, set, 0, kAll32);
    const sim::WaveResult cleared = zero.Run({0, 0});
    ASSERT_EQ(cleared.exports.size(), 1u);
    EXPECT_EQ(Decode(cleared.exports[0], kAll32, false), (sim::Texel{0, 0, 0, 0}));

    // Channel c interpolates 1 + c, 5 + c and 9 + c at I = 0.25 and J = 0.5: 1 + c + 4 x 0.25 + 8 x 0.5.
    sim::Primitive primitive;
    primitive.attributes.resize(1);
    for (uint32_t c = 0; c < 4; ++c) {
        primitive.attributes[0][c] = {F32(1.0f + c), F32(5.0f + c), F32(9.0f + c)};
    }
    const sim::Interpolation interpolation{.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40};
    PixelRun input(*this, set, 4, kAll32);
    const sim::WaveResult interpolated = input.Run({0, 0}, interpolation);
    ASSERT_EQ(interpolated.exports.size(), 1u);
    EXPECT_EQ(Decode(interpolated.exports[0], kAll32, false), (sim::Texel{F32(6.0f), F32(7.0f), F32(8.0f), F32(9.0f)}));
}

// A vertex wave of `lanes` vertices of program `index`, with v0 the vertex's index.
sim::WaveResult RunVertices(BuiltInProgramRuns& test, uint32_t index, const Words& userData, uint32_t lanes) {
    const ProgramCode& program = test.Set().vertex[index];
    sim::ShaderProgram shader = sim::ProgramOf(test.Upload(program), program.resourceWord);
    sim::WaveStart start;
    start.exec = (uint64_t{1} << lanes) - 1;
    start.sgprs = sim::LaunchScalars(sim::LaunchStage::Vertex, kVertexPrograms[index].resourceWord2, userData, {});
    for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
        start.vgprs[0][lane] = lane;
    }
    return test.core.RunWave(shader, start);
}

// The four channels of an export in one lane.
Words Lane(const sim::Export& exported, uint32_t lane) {
    return {exported.channels[0][lane], exported.channels[1][lane], exported.channels[2][lane],
            exported.channels[3][lane]};
}

const sim::Export* Find(const sim::WaveResult& result, uint32_t target) {
    for (const sim::Export& exported : result.exports) {
        if (exported.target == target) {
            return &exported;
        }
    }
    return nullptr;
}

Words Floats(std::initializer_list<float> values) {
    Words words;
    for (float value : values) {
        words.push_back(F32(value));
    }
    return words;
}

TEST_P(BuiltInProgramRuns, RectangleVerticesExpandTheEmbeddedRectangles) {
    const McGeneration g = GetParam().writtenFor;
    // The records as the draw embeds them: a count header, the destination and then the source rectangles.
    const Words dst = {10, 20, 30, 45, static_cast<uint32_t>(-4), 0, 8, 16};
    const Words src = {1, 2, 21, 27, 100, 200, 112, 216};
    Words block = {2, 0, 0, 0};
    block.insert(block.end(), dst.begin(), dst.end());
    block.insert(block.end(), src.begin(), src.end());
    const auto records = [&](const Words& words) {
        const uint64_t address = memory.Upload(words);
        const uint32_t count = static_cast<uint32_t>(words.size() / 4);
        return Descriptor(test::StructuredBuffer(g, address, 16, count));
    };
    // The first and fourth constant rows of the rectangle lists: the corner selectors, and the target's size with the
    // depth of the plain rectangles.
    Words constants(16, 0);
    std::copy_n(Floats({1.0f, 1.0f, 0.0f, 0.0f}).begin(), 4, constants.begin());
    std::copy_n(Floats({64.0f, 48.0f, 0.75f, 0.0f}).begin(), 4, constants.begin() + 12);
    const Words cb = Descriptor(test::ConstantBuffer(g, memory.Upload(constants), 64));
    const auto corner = [](const Words& rects, uint32_t vertex) {
        const uint32_t r = vertex / 3, k = vertex % 3;
        const auto at = [&](uint32_t i) { return static_cast<float>(static_cast<int32_t>(rects[r * 4 + i])); };
        return std::pair{k == 1 ? at(2) : at(0), k == 2 ? at(3) : at(1)};
    };
    {
        SCOPED_TRACE("destinations only");
        const sim::WaveResult result = RunVertices(*this, 0, UserData(12, {{4, records(dst)}, {8, cb}}), 6);
        const sim::Export* position = Find(result, sc::kPositionExportTarget);
        ASSERT_NE(position, nullptr);
        EXPECT_TRUE(position->done);
        for (uint32_t v = 0; v < 6; ++v) {
            const auto [x, y] = corner(dst, v);
            EXPECT_EQ(Lane(*position, v), Floats({x, y, 0.75f, 1.0f})) << "vertex " << v;
        }
    }
    {
        SCOPED_TRACE("from the constants");
        // The rows hold the rectangles as floats.
        Words rows(16, 0);
        const auto floats = [](const Words& rect) {
            Words out;
            for (uint32_t i = 0; i < 4; ++i) {
                out.push_back(F32(static_cast<float>(static_cast<int32_t>(rect[i]))));
            }
            return out;
        };
        const Words dstRow = floats(dst), srcRow = floats(src);
        std::copy(dstRow.begin(), dstRow.end(), rows.begin() + 4);
        std::copy(srcRow.begin(), srcRow.end(), rows.begin() + 8);
        rows[12] = F32(0.75f);
        rows[13] = F32(0.5f);
        const sim::WaveResult result = RunVertices(*this, 2, rows, 3);
        const sim::Export* position = Find(result, sc::kPositionExportTarget);
        const sim::Export* source = Find(result, sc::kParamExportTarget);
        ASSERT_TRUE(position && source);
        for (uint32_t v = 0; v < 3; ++v) {
            const auto [x, y] = corner(dst, v);
            const auto [u, w] = corner(src, v);
            EXPECT_EQ(Lane(*position, v), Floats({x, y, 0.75f, 1.0f})) << "vertex " << v;
            EXPECT_EQ(Lane(*source, v), Floats({u, w, 0.5f, 0.0f})) << "vertex " << v;
        }
    }
    // The copies scale the source corner by the first two values of row 6 (the source's reciprocal size) and carry
    // its slice coordinate in the third; the filtered scaling scales it by row 4, and its row 6 is a corner.
    constants.resize(7 * 4, 0);
    struct Scaling {
        uint32_t index;
        float x, y, slice;
    };
    for (const Scaling& c :
         {Scaling{1, 0.25f, 0.125f, 2.99f / 3}, Scaling{1, 1.0f, 1.0f, 0.0f}, Scaling{4, 0.5f, 0.25f, 0.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.index << " scaled by " << c.x << ", " << c.y);
        const Words row = Floats({c.x, c.y, c.slice, 0.0f});
        const Words corner6 = Floats({7.0f, 9.0f, 0.0f, 0.0f});
        std::copy(row.begin(), row.end(), constants.begin() + (c.index == 1 ? 6 : 4) * 4);
        if (c.index == 4) {
            std::copy(corner6.begin(), corner6.end(), constants.begin() + 6 * 4);
        }
        const Words rowsCb = Descriptor(test::ConstantBuffer(g, memory.Upload(constants), 7 * 16));
        const sim::WaveResult result = RunVertices(*this, c.index, UserData(12, {{4, records(block)}, {8, rowsCb}}), 6);
        const sim::Export* position = Find(result, sc::kPositionExportTarget);
        const sim::Export* source = Find(result, sc::kParamExportTarget);
        const sim::Export* destination = Find(result, sc::kParamExportTarget + 1);
        ASSERT_TRUE(position && source && destination);
        for (uint32_t v = 0; v < 6; ++v) {
            const auto [x, y] = corner(dst, v);
            const auto [u, w] = corner(src, v);
            EXPECT_EQ(Lane(*position, v), Floats({x, y, 1.0f, 1.0f})) << "vertex " << v;
            EXPECT_EQ(Lane(*source, v), Floats({u * c.x, w * c.y, c.slice, 0.0f})) << "vertex " << v;
            EXPECT_EQ(Lane(*destination, v), Floats({x, y, 0.0f, 0.0f})) << "vertex " << v;
        }
    }
}

// A copy of one rectangle draws with the constants of vertex class 2, a copy of several with the embedded records
// and the constants of class 1: both give the pixel programs the same source position, normalised for a source of
// one sample and in texels for a multisampled one.
TEST_P(BuiltInProgramRuns, BothCopyVertexClassesGiveTheSameSourcePositions) {
    const McGeneration g = GetParam().writtenFor;
    iop::testing::OpHost host;
    InternalOpCreateInfo info = host.Info(GetParam().family, GetParam().revision);
    InternalOpDeviceInfo out;
    ASSERT_EQ(CreateInternalOpDevice(&info, &out), OpStatus::Done);
    InternalOpDevice& device = *out.device;
    InternalOpState* state = device.CreateState(&host, &host);
    ASSERT_NE(state, nullptr);
    SurfaceDesc target;
    target.format = PixelFormat::R8G8B8A8Unorm;
    target.width = target.pitch = 64;
    target.height = target.rowsPerSlice = 32;
    target.samples = 1;
    const std::array<InternalOpRect, 2> dst = {InternalOpRect{8, 4, 40, 20}, InternalOpRect{0, 0, 4, 4}};
    const std::array<InternalOpRect, 2> src = {InternalOpRect{16, 8, 48, 24}, InternalOpRect{0, 0, 4, 4}};
    for (const uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(::testing::Message() << samples << " samples");
        SurfaceDesc source = target;
        source.samples = samples;
        const auto record = [&](uint32_t rects) {
            InternalOpRecord r;
            InitInternalOpRecord(device, r);
            r.kind = OpKind::Copy;
            r.state = state;
            r.srcSurfaces = &source;
            r.srcCount = 1;
            r.dstSurfaces = &target;
            r.dstCount = 1;
            r.rectCount = rects;
            r.dstRects = dst.data();
            r.srcRects = src.data();
            return r;
        };
        const auto constants = [&](InternalOpRecord& r) {
            state->bindings.Reset();
            device.SetVertexConstants(r);
            Words rows;
            for (uint32_t i = 0; i < state->bindings.vsConstantCount; ++i) {
                rows.insert(rows.end(), state->bindings.vsConstants[i].begin(), state->bindings.vsConstants[i].end());
            }
            return rows;
        };

        InternalOpRecord one = record(1);
        ASSERT_EQ(device.VertexClassOf(one), VertexProgramId::ConstantRect);
        const Words single = constants(one);
        Words user(16, 0);
        std::copy(single.begin(), single.begin() + 12, user.begin() + 4);
        const sim::WaveResult fromConstants = RunVertices(*this, 2, user, 3);

        InternalOpRecord several = record(2);
        ASSERT_EQ(device.VertexClassOf(several), VertexProgramId::RectsWithSources);
        Words block = {2, 0, 0, 0};
        for (const auto* rects : {&dst, &src}) {
            for (const InternalOpRect& rect : *rects) {
                block.insert(block.end(), {static_cast<uint32_t>(rect.left), static_cast<uint32_t>(rect.top),
                                           static_cast<uint32_t>(rect.right), static_cast<uint32_t>(rect.bottom)});
            }
        }
        const Words rows = constants(several);
        const Words records = Descriptor(test::StructuredBuffer(g, memory.Upload(block), 16, 5));
        const Words cb =
            Descriptor(test::ConstantBuffer(g, memory.Upload(rows), static_cast<uint32_t>(rows.size() * 4)));
        const sim::WaveResult fromRecords = RunVertices(*this, 1, UserData(12, {{4, records}, {8, cb}}), 3);

        const sim::Export* a = Find(fromConstants, sc::kParamExportTarget);
        const sim::Export* b = Find(fromRecords, sc::kParamExportTarget);
        ASSERT_TRUE(a && b);
        const float scaleX = samples == 1 ? 1.0f / 64 : 1.0f, scaleY = samples == 1 ? 1.0f / 32 : 1.0f;
        for (uint32_t v = 0; v < 3; ++v) {
            const float u = static_cast<float>(v == 1 ? src[0].right : src[0].left) * scaleX;
            const float w = static_cast<float>(v == 2 ? src[0].bottom : src[0].top) * scaleY;
            EXPECT_EQ(Lane(*a, v)[0], F32(u)) << "vertex " << v;
            EXPECT_EQ(Lane(*a, v)[1], F32(w)) << "vertex " << v;
            EXPECT_EQ(Lane(*b, v)[0], F32(u)) << "vertex " << v;
            EXPECT_EQ(Lane(*b, v)[1], F32(w)) << "vertex " << v;
        }
    }
    DestroyState(state);
    EXPECT_EQ(device.Destroy(), OpStatus::Done);
}

TEST_P(BuiltInProgramRuns, TriangleVerticesTakeTheirPositionsAndAttributes) {
    const McGeneration g = GetParam().writtenFor;
    Words block;
    for (uint32_t i = 0; i < 24; ++i) {
        block.push_back(F32(static_cast<float>(i) * 1.5f));
    }
    const Words data = Descriptor(test::StructuredBuffer(g, memory.Upload(block), 16, 6));
    const Words cb = Descriptor(test::ConstantBuffer(g, memory.Upload(Words(4, 0)), 16));
    const sim::WaveResult result = RunVertices(*this, 3, UserData(12, {{4, data}, {8, cb}}), 3);
    const sim::Export* position = Find(result, sc::kPositionExportTarget);
    const sim::Export* attribute = Find(result, sc::kParamExportTarget);
    ASSERT_TRUE(position && attribute);
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(Lane(*position, v), Words(block.begin() + v * 4, block.begin() + v * 4 + 4));
        EXPECT_EQ(Lane(*attribute, v), Words(block.begin() + 12 + v * 4, block.begin() + 16 + v * 4));
    }
}

TEST_P(BuiltInProgramRuns, PixelCopiesSampleTheSourceTexelAtTheirInput) {
    const ProgramSet& set = Set();
    // A 4 x 4 image of texel (x, y) = {x, y, 10 + x, 0.5} in floats; the input planes give the normalised
    // u = (0.5 + 4 I) / 4 and v = (1.5 + 2 J) / 4, so that I = 0.25 and J = 0.5 land on the centre of texel (1, 2).
    Words texels;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            const Words texel = Floats({static_cast<float>(x), static_cast<float>(y), 10.0f + x, 0.5f});
            texels.insert(texels.end(), texel.begin(), texel.end());
        }
    }
    const uint64_t address = memory.Allocate(4096);
    memory.WriteBytes(address + (256 - address % 256) % 256, texels.data(), texels.size() * 4);
    const uint64_t aligned = address + (256 - address % 256) % 256;
    const Words image = Descriptor(test::Image(aligned, {.width = 4, .height = 4}, {}));
    const Words sampler = Descriptor(test::PointSampler());
    Words user(16, 0);
    std::copy(image.begin(), image.end(), user.begin() + 4);
    std::copy(sampler.begin(), sampler.end(), user.begin() + 12);
    sim::Primitive primitive;
    primitive.attributes.resize(1);
    primitive.attributes[0][0] = {F32(0.5f / 4), F32(4.5f / 4), F32(0.5f / 4)};
    primitive.attributes[0][1] = {F32(1.5f / 4), F32(1.5f / 4), F32(3.5f / 4)};
    const sim::Interpolation interpolation{.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40};
    constexpr uint32_t kAll32 = 9;
    PixelRun copy(*this, set, 2, kAll32);
    const sim::WaveResult copied = copy.Run(user, interpolation);
    ASSERT_EQ(copied.exports.size(), 1u);
    EXPECT_EQ(Decode(copied.exports[0], kAll32, false), (sim::Texel{F32(1.0f), F32(2.0f), F32(11.0f), F32(0.5f)}));

    PixelRun depth(*this, set, 10, 0);
    const sim::WaveResult depthCopied = depth.Run(user, interpolation);
    const sim::Export* exported = Find(depthCopied, sc::kDepthExportTarget);
    ASSERT_NE(exported, nullptr);
    EXPECT_TRUE(exported->done);
    EXPECT_EQ(exported->channels[0][0], F32(1.0f));
}

TEST_P(BuiltInProgramRuns, ResolvesAverageTheSamplesOfTheTexelAtTheirInput) {
    const ProgramSet& set = Set();
    // A 2 x 2 image of 8 samples; sample s of texel (x, y) is {x + s, y - s, 2^s, 1}. The input lands on texel (1, 1).
    constexpr uint32_t kSamples = 8;
    Words texels;
    for (uint32_t sample = 0; sample < kSamples; ++sample) {
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                const Words texel = Floats({static_cast<float>(x + sample), static_cast<float>(y) - sample,
                                            static_cast<float>(1u << sample), 1.0f});
                texels.insert(texels.end(), texel.begin(), texel.end());
            }
        }
    }
    sim::Primitive primitive;
    primitive.attributes.resize(1);
    primitive.attributes[0][0] = {F32(1.5f), F32(1.5f), F32(1.5f)};
    primitive.attributes[0][1] = {F32(1.5f), F32(1.5f), F32(1.5f)};
    const sim::Interpolation interpolation{.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40};
    constexpr uint32_t kAll32 = 9;
    for (const auto& [index, samples] : {std::pair{5u, 1u}, {6u, 2u}, {7u, 4u}, {8u, 8u}}) {
        SCOPED_TRACE(index);
        const uint64_t address = memory.Upload(texels);
        const auto image = test::Image(
            address, {.type = sc::HwImageType::Multisampled, .width = 2, .height = 2, .samples = samples}, {});
        const Words descriptor = Descriptor(image);
        Words user(16, 0);
        std::copy(descriptor.begin(), descriptor.end(), user.begin() + 4);
        PixelRun resolve(*this, set, index, kAll32);
        const sim::WaveResult result = resolve.Run(user, interpolation);
        ASSERT_EQ(result.exports.size(), 1u);
        // The mean of s over the samples is (n - 1) / 2, of 2^s (2^n - 1) / n.
        const float mean = (samples - 1) / 2.0f;
        const sim::Texel expected = {F32(1.0f + mean), F32(1.0f - mean),
                                     F32(static_cast<float>((1u << samples) - 1) / samples), F32(1.0f)};
        EXPECT_EQ(Decode(result.exports[0], kAll32, false), expected);
    }
}

// The interpolation of the tests' pixels: input 0 is the centre of texel (1, 1) at every pixel, (1.5, 1.5) in
// texels for the programs that load samples, and (0.75, 0.75) normalised on the 2 x 2 images that the others sample.
sim::Interpolation AtTexelOne(float position = 1.5f) {
    sim::Primitive primitive;
    primitive.attributes.resize(1);
    primitive.attributes[0][0] = {F32(position), F32(position), F32(position)};
    primitive.attributes[0][1] = {F32(position), F32(position), F32(position)};
    return {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40};
}

sim::Interpolation AtTexelOneOfTwo() {
    return AtTexelOne(0.75f);
}

TEST_P(BuiltInProgramRuns, SrgbCopiesEncodeTheColourChannels) {
    // Texel (1, 1) of a 2 x 2 image holds linear values on both segments of the curve and out of range.
    Words texels(16 * 4, 0);
    const Words value = Floats({0.002f, 0.5f, 1.5f, 0.25f});
    std::copy(value.begin(), value.end(), texels.begin() + 3 * 4);
    const Words image = Descriptor(test::Image(memory.Upload(texels), {.width = 2, .height = 2}, {}));
    const Words sampler = Descriptor(test::PointSampler());
    Words user(16, 0);
    std::copy(image.begin(), image.end(), user.begin() + 4);
    std::copy(sampler.begin(), sampler.end(), user.begin() + 12);
    constexpr uint32_t kAll32 = 9;
    PixelRun copy(*this, Set(), 3, kAll32);
    const sim::WaveResult result = copy.Run(user, AtTexelOneOfTwo());
    ASSERT_EQ(result.exports.size(), 1u);
    const sim::Texel texel = Decode(result.exports[0], kAll32, false);
    const auto encode = [](float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; };
    const float expected[] = {encode(0.002f), encode(0.5f), 1.0f, 0.25f};
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(std::bit_cast<float>(texel[c]), expected[c], 1e-5f) << c;
    }
}

TEST_P(BuiltInProgramRuns, DepthCopiesTakeTheTexelOrThePixelsOwnSample) {
    const ProgramSet& set = Set();
    // Two samples of a 2 x 2 image; sample s of texel (x, y) has depth (4 s + 2 y + x) / 8.
    Words depths;
    for (uint32_t i = 0; i < 8; ++i) {
        depths.push_back(F32(static_cast<float>(i) / 8));
    }
    const test::ElementFormat depth{.data = sc::HwDataFormat::X32, .number = sc::HwNumberFormat::Float};
    Words user(16, 0);
    const auto bind = [&](const test::ImageShape& shape) {
        const Words descriptor = Descriptor(test::Image(memory.Upload(depths), shape, depth));
        std::copy(descriptor.begin(), descriptor.end(), user.begin() + 4);
        const Words sampler = Descriptor(test::PointSampler());
        std::copy(sampler.begin(), sampler.end(), user.begin() + 12);
    };
    bind({.width = 2, .height = 2});
    for (uint32_t index : {10u, 13u}) {
        PixelRun copy(*this, set, index, 0);
        const sim::WaveResult result = copy.Run(user, AtTexelOneOfTwo());
        const sim::Export* exported = Find(result, sc::kDepthExportTarget);
        ASSERT_NE(exported, nullptr);
        EXPECT_EQ(exported->channels[0][0], F32(3.0f / 8)) << index;
    }
    bind({.type = sc::HwImageType::Multisampled, .width = 2, .height = 2, .samples = 2});
    for (uint32_t sample : {0u, 1u}) {
        PixelRun copy(*this, set, 15, 0);
        const sim::WaveResult result = copy.Run(user, AtTexelOne(), sample << 8 | 0x3);
        const sim::Export* exported = Find(result, sc::kDepthExportTarget);
        ASSERT_NE(exported, nullptr);
        EXPECT_EQ(exported->channels[0][0], F32((4.0f * sample + 3) / 8)) << sample;
    }
}

TEST_P(BuiltInProgramRuns, VolumeCopiesSampleTheSliceThatTheirInputNames) {
    // A 2 x 2 x 3 volume of texel (x, y, z) = {x, y, z, 0.5}; input 0 is (0.75, 0.75) and, as the copies'
    // constants give it, slice 2 as (2 + 0.99) / 3.
    Words texels;
    for (uint32_t z = 0; z < 3; ++z) {
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                const Words texel = Floats({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 0.5f});
                texels.insert(texels.end(), texel.begin(), texel.end());
            }
        }
    }
    const Words image = Descriptor(test::Image(
        memory.Upload(texels), {.type = sc::HwImageType::Image3D, .width = 2, .height = 2, .depth = 3}, {}));
    const Words sampler = Descriptor(test::PointSampler());
    Words user(16, 0);
    std::copy(image.begin(), image.end(), user.begin() + 4);
    std::copy(sampler.begin(), sampler.end(), user.begin() + 12);
    sim::Interpolation interpolation = AtTexelOneOfTwo();
    const uint32_t slice = F32(2.99f / 3);
    interpolation.primitives[0].attributes[0][2] = {slice, slice, slice};
    constexpr uint32_t kAll32 = 9;
    PixelRun copy(*this, Set(), 17, kAll32);
    const sim::WaveResult result = copy.Run(user, interpolation);
    ASSERT_EQ(result.exports.size(), 1u);
    EXPECT_EQ(Decode(result.exports[0], kAll32, false), (sim::Texel{F32(1.0f), F32(1.0f), F32(2.0f), F32(0.5f)}));
}

// The source texels that the footprint [p r, (p + 1) r) of destination texel p covers, with the part of each that
// it covers, over r.
std::vector<std::pair<uint32_t, double>> Footprint(uint32_t p, uint32_t sourceSize) {
    const double r = static_cast<double>(sourceSize) / std::max(sourceSize >> 1, 1u);
    std::vector<std::pair<uint32_t, double>> taps;
    for (uint32_t t = 0; t < sourceSize; ++t) {
        const double covered = std::min(t + 1.0, (p + 1) * r) - std::max<double>(t, p * r);
        if (covered > 0) {
            taps.emplace_back(t, covered / r);
        }
    }
    return taps;
}

TEST_P(BuiltInProgramRuns, DownsamplesAverageTheSourceTexelsUnderEachFootprint) {
    const McGeneration g = GetParam().writtenFor;
    struct Case {
        uint32_t index, width, height;
    };
    // Even and odd sizes: an odd size's footprints cover two and a half or three texels.
    for (const Case& c : {Case{40, 4, 4}, Case{40, 5, 3}, Case{40, 7, 2}, Case{39, 5, 1}, Case{39, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.index << ": " << c.width << " x " << c.height);
        // Source texel (x, y) = {x, y, x y, 2^x} as floats.
        Words texels;
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                const Words texel = Floats({static_cast<float>(x), static_cast<float>(y), static_cast<float>(x * y),
                                            static_cast<float>(1u << x)});
                texels.insert(texels.end(), texel.begin(), texel.end());
            }
        }
        const uint32_t dw = std::max(c.width >> 1, 1u), dh = std::max(c.height >> 1, 1u);
        const auto taps = [](uint32_t size) { return size > 1 ? (size & 1) | 2 : 1; };
        const Words constants = {F32(1.0f / c.width),
                                 F32(1.0f / c.height),
                                 F32(1.0f),
                                 0,
                                 F32(static_cast<float>(c.width) / dw),
                                 F32(static_cast<float>(c.height) / dh),
                                 F32(1.0f),
                                 0,
                                 taps(c.width),
                                 taps(c.height),
                                 1,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0};
        const uint64_t table =
            memory.Upload(Descriptor(test::Image(memory.Upload(texels), {.width = c.width, .height = c.height}, {})));
        constexpr uint32_t kAll32 = 9;
        PixelRun downsample(*this, Set(), c.index, kAll32);
        downsample.PlaceAtTexelCentres(dw, dh);
        const sim::WaveResult result = downsample.Run(DownsampleUserData(g, table, memory.Upload(constants)));
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < dw * dh; ++lane) {
            std::array<double, 4> expected{};
            for (const auto& [sy, wy] : Footprint(lane / dw, c.height)) {
                for (const auto& [sx, wx] : Footprint(lane % dw, c.width)) {
                    const double value[] = {double(sx), double(sy), double(sx * sy), double(1u << sx)};
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        expected[ch] += wx * wy * value[ch];
                    }
                }
            }
            for (uint32_t ch = 0; ch < 4; ++ch) {
                EXPECT_NEAR(std::bit_cast<float>(result.exports[0].channels[ch][lane]), expected[ch], 1e-4)
                    << "texel " << lane % dw << ", " << lane / dw << " channel " << ch;
            }
        }
    }
}

TEST_P(BuiltInProgramRuns, VolumeDownsamplesAverageTheSourceTexelsUnderEachFootprint) {
    const McGeneration g = GetParam().writtenFor;
    struct Case {
        uint32_t width, height, depth;
    };
    for (const Case& c : {Case{4, 4, 4}, Case{5, 3, 3}, Case{2, 2, 5}}) {
        // Source texel (x, y, z) = {x, y, z, x y + 3 z} as floats.
        Words texels;
        for (uint32_t z = 0; z < c.depth; ++z) {
            for (uint32_t y = 0; y < c.height; ++y) {
                for (uint32_t x = 0; x < c.width; ++x) {
                    const Words texel = Floats({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                                                static_cast<float>(x * y + 3 * z)});
                    texels.insert(texels.end(), texel.begin(), texel.end());
                }
            }
        }
        const uint32_t dw = std::max(c.width >> 1, 1u), dh = std::max(c.height >> 1, 1u);
        const uint32_t dd = std::max(c.depth >> 1, 1u);
        const uint64_t table = memory.Upload(Descriptor(test::Image(
            memory.Upload(texels),
            {.type = sc::HwImageType::Image3D, .width = c.width, .height = c.height, .depth = c.depth}, {})));
        const auto ratio = [](uint32_t size) { return F32(static_cast<float>(size) / std::max(size >> 1, 1u)); };
        const auto taps = [](uint32_t size) { return size > 1 ? (size & 1) | 2 : 1; };
        // The destination slice comes as an integer or as a float, as the target's flags have it.
        for (uint32_t slice = 0; slice < dd; ++slice) {
            for (const bool integer : {true, false}) {
                SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " x " << c.depth << ", slice "
                                                  << slice << (integer ? " as an integer" : " as a float"));
                const Words constants = {F32(1.0f / c.width),
                                         F32(1.0f / c.height),
                                         F32(1.0f / c.depth),
                                         0,
                                         ratio(c.width),
                                         ratio(c.height),
                                         ratio(c.depth),
                                         0,
                                         taps(c.width),
                                         taps(c.height),
                                         taps(c.depth),
                                         0,
                                         integer ? slice : F32(static_cast<float>(slice)),
                                         0,
                                         0,
                                         0};
                constexpr uint32_t kAll32 = 9;
                PixelRun downsample(*this, Set(), 41, kAll32);
                downsample.PlaceAtTexelCentres(dw, dh);
                const sim::WaveResult result = downsample.Run(DownsampleUserData(g, table, memory.Upload(constants)));
                ASSERT_EQ(result.exports.size(), 1u);
                for (uint32_t lane = 0; lane < dw * dh; ++lane) {
                    std::array<double, 4> expected{};
                    for (const auto& [sz, wz] : Footprint(slice, c.depth)) {
                        for (const auto& [sy, wy] : Footprint(lane / dw, c.height)) {
                            for (const auto& [sx, wx] : Footprint(lane % dw, c.width)) {
                                const double value[] = {double(sx), double(sy), double(sz), double(sx * sy + 3 * sz)};
                                for (uint32_t ch = 0; ch < 4; ++ch) {
                                    expected[ch] += wx * wy * wz * value[ch];
                                }
                            }
                        }
                    }
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        EXPECT_NEAR(std::bit_cast<float>(result.exports[0].channels[ch][lane]), expected[ch], 1e-4)
                            << "texel " << lane % dw << ", " << lane / dw << " channel " << ch;
                    }
                }
            }
        }
    }
}

// The ordered-dither offset of entry (x, y) of the 16 x 16 dither surface: the entry interleaves the bits of y and
// x ^ y, from the most significant, into an 8-bit value.
float DitherOffset(uint32_t x, uint32_t y) {
    uint32_t entry = 0;
    for (uint32_t bit = 0; bit < 4; ++bit) {
        entry |= ((y >> (3 - bit)) & 1) << (2 * bit);
        entry |= (((x ^ y) >> (3 - bit)) & 1) << (2 * bit + 1);
    }
    return static_cast<float>((entry / 256.5 - 0.495) * 0.03125);
}

TEST_P(BuiltInProgramRuns, DitheredCopiesAddTheOffsetUnderTheSourcePosition) {
    // A 32 x 4 source copied whole: the copies' constants scale its normalised position by 32 / 16 across (one
    // dither entry per texel, repeated) and by 1 down (the surface's 16 rows stretched over 4 texels).
    constexpr uint32_t kWidth = 32, kHeight = 4;
    EXPECT_FLOAT_EQ(DitherOffset(1, 0), (128 / 256.5 - 0.495) * 0.03125);
    EXPECT_FLOAT_EQ(DitherOffset(0, 1), (192 / 256.5 - 0.495) * 0.03125);
    Words texels;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const Words texel = Floats({x / 32.0f, y / 4.0f, 0.25f, 0.5f});
            texels.insert(texels.end(), texel.begin(), texel.end());
        }
    }
    Words offsets;
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            offsets.push_back(F32(DitherOffset(x, y)));
        }
    }
    Words table = Descriptor(test::Image(memory.Upload(texels), {.width = kWidth, .height = kHeight}, {}));
    const Words dither =
        Descriptor(test::Image(memory.Upload(offsets), {.width = 16, .height = 16}, {.data = sc::HwDataFormat::X32}));
    table.insert(table.end(), dither.begin(), dither.end());
    const uint64_t tableAddress = memory.Upload(table);
    Words user(16, 0);
    user[2] = static_cast<uint32_t>(tableAddress);
    user[3] = static_cast<uint32_t>(tableAddress >> 32);
    const Words clamp = Descriptor(test::PointSampler());
    const Words wrap = Descriptor(test::PointSampler(sc::HwAddressMode::Wrap));
    std::copy(clamp.begin(), clamp.end(), user.begin() + 4);
    std::copy(wrap.begin(), wrap.end(), user.begin() + 8);
    const Words scale = Floats({kWidth / 16.0f, 1.0f, 1.0f, 1.0f});
    std::copy(scale.begin(), scale.end(), user.begin() + 12);
    // Lane l sits at the centre of texel (l mod 32, l / 32).
    sim::Primitive primitive;
    primitive.attributes.resize(1);
    primitive.attributes[0][0] = {F32(0.0f), F32(1.0f), F32(0.0f)};
    primitive.attributes[0][1] = {F32(0.0f), F32(0.0f), F32(1.0f)};
    constexpr uint32_t kAll32 = 9;
    PixelRun copy(*this, Set(), 24, kAll32);
    copy.PlaceOnGrid(kWidth, kHeight);
    const sim::WaveResult result =
        copy.Run(user, {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40});
    ASSERT_EQ(result.exports.size(), 1u);
    for (uint32_t lane = 0; lane < PixelRun::Lanes{}.size(); ++lane) {
        const uint32_t x = lane % kWidth, y = lane / kWidth;
        const float offset = DitherOffset(x % 16, 4 * y + 2);
        const float expected[] = {x / 32.0f + offset, y / 4.0f + offset, 0.25f + offset, 0.5f};
        for (uint32_t ch = 0; ch < 4; ++ch) {
            EXPECT_NEAR(std::bit_cast<float>(result.exports[0].channels[ch][lane]), expected[ch], 1e-6)
                << "texel " << x << ", " << y << " channel " << ch;
        }
    }
}

// The copies from YUV planes: a 4 x 4 luma plane and 2 x 2 chroma, through a conversion matrix with its offset.
struct YuvCase {
    static float Luma(uint32_t x, uint32_t y) { return 0.1f + 0.05f * x + 0.2f * y; }
    static float Blue(uint32_t x, uint32_t y) { return 0.3f + 0.25f * x + 0.1f * y; }
    static float Red(uint32_t x, uint32_t y) { return 0.7f - 0.2f * x - 0.3f * y; }
    static constexpr float kOffset[3] = {-16.0f / 255, -0.5f, -0.5f};
    static constexpr float kMatrix[3][3] = {{1.164f, 0.0f, 1.596f}, {1.164f, -0.392f, -0.813f}, {1.164f, 2.017f, 0.0f}};

    // The copies' constants: rows (r, o . r), the offset summed y, x, z.
    static Words Rows() {
        Words rows;
        for (const auto& r : kMatrix) {
            const float w = kOffset[1] * r[1] + kOffset[0] * r[0] + kOffset[2] * r[2];
            const Words row = Floats({r[0], r[1], r[2], w});
            rows.insert(rows.end(), row.begin(), row.end());
        }
        return rows;
    }
    // The four-channel texels of interleaved chroma (Cb, Cb, Cr, Cr).
    static Words Interleaved() {
        Words texels;
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                const Words texel = Floats({Blue(x, y), Blue(x, y), Red(x, y), Red(x, y)});
                texels.insert(texels.end(), texel.begin(), texel.end());
            }
        }
        return texels;
    }
    // Input 0 is the normalised (I, J); lane l sits at the centre of luma texel (l mod 4, l / 4), for the first 16
    // lanes.
    static void Place(PixelRun& run) { run.PlaceOnGrid(4, 4); }
    static sim::Interpolation Inputs() {
        sim::Primitive primitive;
        primitive.attributes.resize(1);
        primitive.attributes[0][0] = {F32(0.0f), F32(1.0f), F32(0.0f)};
        primitive.attributes[0][1] = {F32(0.0f), F32(0.0f), F32(1.0f)};
        return {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40};
    }
    static void Check(const sim::WaveResult& result) {
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            const uint32_t x = lane % 4, y = lane / 4;
            const float yuv[3] = {Luma(x, y), Blue(x / 2, y / 2), Red(x / 2, y / 2)};
            for (uint32_t c = 0; c < 3; ++c) {
                float expected = 0;
                for (uint32_t k = 0; k < 3; ++k) {
                    expected += kMatrix[c][k] * (yuv[k] + kOffset[k]);
                }
                EXPECT_NEAR(std::bit_cast<float>(result.exports[0].channels[c][lane]), expected, 1e-5)
                    << "texel " << x << ", " << y << " channel " << c;
            }
            EXPECT_EQ(result.exports[0].channels[3][lane], F32(1.0f));
        }
    }
};

TEST_P(BuiltInProgramRuns, YuvCopiesConvertTheirPlanesThroughTheMatrix) {
    const McGeneration g = GetParam().writtenFor;
    constexpr uint32_t kAll32 = 9;
    const test::ElementFormat one{.data = sc::HwDataFormat::X32};
    const Words luma =
        Descriptor(test::Image(memory.Upload(FloatPlane(4, 4, YuvCase::Luma)), {.width = 4, .height = 4}, one));
    const Words cb = Descriptor(test::ConstantBuffer(g, memory.Upload(YuvCase::Rows()), 48));
    const Words sampler = Descriptor(test::PointSampler());
    {
        SCOPED_TRACE("three planes");
        Words table = luma;
        for (auto value : {YuvCase::Blue, YuvCase::Red}) {
            const Words plane =
                Descriptor(test::Image(memory.Upload(FloatPlane(2, 2, value)), {.width = 2, .height = 2}, one));
            table.insert(table.end(), plane.begin(), plane.end());
        }
        const uint64_t tableAddress = memory.Upload(table);
        const uint64_t samplerAddress = memory.Upload(Repeated(sampler, 3));
        const Words user = UserData(10, {{2, AddressWords(tableAddress)}, {4, cb}, {8, AddressWords(samplerAddress)}});
        PixelRun copy(*this, Set(), 25, kAll32);
        YuvCase::Place(copy);
        YuvCase::Check(copy.Run(user, YuvCase::Inputs()));
    }
    {
        SCOPED_TRACE("luma and interleaved chroma");
        Words table = luma;
        const Words chroma =
            Descriptor(test::Image(memory.Upload(YuvCase::Interleaved()), {.width = 2, .height = 2}, {}));
        table.insert(table.end(), chroma.begin(), chroma.end());
        const uint64_t tableAddress = memory.Upload(table);
        const Words user = UserData(16, {{2, AddressWords(tableAddress)}, {4, sampler}, {8, sampler}, {12, cb}});
        PixelRun copy(*this, Set(), 26, kAll32);
        YuvCase::Place(copy);
        YuvCase::Check(copy.Run(user, YuvCase::Inputs()));
    }
}

// The copies into packed 4:2:2 pixels: an 8 x 2 luma plane and 4 x 1 chroma into a target of 4 x 2 elements, each
// element two pixels side by side. Lane l writes element (l mod 4, l / 4) for the first 8 lanes.
struct PackedCase {
    static float Luma(uint32_t x, uint32_t y) { return 0.05f + 0.1f * x + 0.03f * y; }
    static float Blue(uint32_t x, uint32_t) { return 0.2f + 0.15f * x; }
    static float Red(uint32_t x, uint32_t) { return 0.9f - 0.2f * x; }

    // Chroma interleaved as the views of packed pixels give it: (Cb, Cb, Cr, Cr).
    static Words Interleaved() {
        Words texels;
        for (uint32_t x = 0; x < 4; ++x) {
            const Words texel = Floats({Blue(x, 0), Blue(x, 0), Red(x, 0), Red(x, 0)});
            texels.insert(texels.end(), texel.begin(), texel.end());
        }
        return texels;
    }
    // The constants for the luma texels `left` to `right` - 1 of the source: half a luma texel, the centres of the
    // first and last texel, and the rows of the target's byte order.
    static Words Constants(PixelFormat format, uint32_t left, uint32_t right) {
        Words rows =
            Floats({0.25f / 4, 0, 0, 0, (left + 0.5f) / 8, 0.5f / 2, 0, 0, (right - 0.5f) / 8, 1.5f / 2, 0, 0});
        const PackedYuvOrder* order = PackedYuvOrderOf(format);
        EXPECT_NE(order, nullptr);
        for (const auto& row : *order) {
            const Words words = Floats({row[0], row[1], row[2], row[3]});
            rows.insert(rows.end(), words.begin(), words.end());
        }
        return rows;
    }
    static void Place(PixelRun& run) { run.PlaceOnGrid(4, 2); }
    // The bytes of each element in the order that the format names them.
    static void Check(const sim::WaveResult& result, PixelFormat format, uint32_t left, uint32_t right) {
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 8; ++lane) {
            const uint32_t x = lane % 4, y = lane / 4;
            const auto column = [&](uint32_t texel) { return std::min(std::max(texel, left), right - 1); };
            const float y0 = Luma(column(2 * x), y), y1 = Luma(column(2 * x + 1), y);
            const float u = Blue(x, 0), v = Red(x, 0);
            std::array<float, 4> expected{};
            switch (format) {
            case PixelFormat::Yuv422Y0UY1V: expected = {y0, u, y1, v}; break;
            case PixelFormat::Yuv422UY0VY1: expected = {u, y0, v, y1}; break;
            case PixelFormat::Yuv422Y0VY1U: expected = {y0, v, y1, u}; break;
            default: expected = {v, y0, u, y1}; break;
            }
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(std::bit_cast<float>(result.exports[0].channels[c][lane]), expected[c], 1e-6)
                    << "element " << x << ", " << y << " channel " << c;
            }
        }
    }
    static constexpr PixelFormat kFormats[] = {PixelFormat::Yuv422Y0UY1V, PixelFormat::Yuv422UY0VY1,
                                               PixelFormat::Yuv422Y0VY1U, PixelFormat::Yuv422VY0UY1};
};

TEST_P(BuiltInProgramRuns, PackedCopiesWriteEachByteOrderOfTheTarget) {
    const McGeneration g = GetParam().writtenFor;
    constexpr uint32_t kAll32 = 9;
    const test::ElementFormat one{.data = sc::HwDataFormat::X32};
    const Words luma =
        Descriptor(test::Image(memory.Upload(FloatPlane(8, 2, PackedCase::Luma)), {.width = 8, .height = 2}, one));
    const Words sampler = Descriptor(test::PointSampler());
    Words threePlanes = luma;
    for (auto value : {PackedCase::Blue, PackedCase::Red}) {
        const Words plane =
            Descriptor(test::Image(memory.Upload(FloatPlane(4, 1, value)), {.width = 4, .height = 1}, one));
        threePlanes.insert(threePlanes.end(), plane.begin(), plane.end());
    }
    Words twoViews = luma;
    const Words chroma =
        Descriptor(test::Image(memory.Upload(PackedCase::Interleaved()), {.width = 4, .height = 1}, {}));
    twoViews.insert(twoViews.end(), chroma.begin(), chroma.end());
    const uint64_t threeAddress = memory.Upload(threePlanes);
    const uint64_t twoAddress = memory.Upload(twoViews);
    const uint64_t samplerAddress = memory.Upload(Repeated(sampler, 3));
    // The whole source, and a rectangle of luma texels 2 to 5 whose edges the outer pixels take.
    for (const auto& [left, right] : {std::pair{0u, 8u}, std::pair{2u, 6u}}) {
        for (PixelFormat format : PackedCase::kFormats) {
            SCOPED_TRACE(::testing::Message()
                         << "format " << static_cast<uint32_t>(format) << " texels " << left << " to " << right);
            const Words cb = Descriptor(
                test::ConstantBuffer(g, memory.Upload(PackedCase::Constants(format, left, right)), 4 * 4 * 7));
            {
                SCOPED_TRACE("three planes");
                const Words user =
                    UserData(10, {{2, AddressWords(threeAddress)}, {4, cb}, {8, AddressWords(samplerAddress)}});
                PixelRun copy(*this, Set(), 27, kAll32);
                PackedCase::Place(copy);
                PackedCase::Check(copy.Run(user, YuvCase::Inputs()), format, left, right);
            }
            {
                SCOPED_TRACE("luma and interleaved chroma");
                const Words user = UserData(16, {{2, AddressWords(twoAddress)}, {4, sampler}, {8, sampler}, {12, cb}});
                PixelRun copy(*this, Set(), 28, kAll32);
                PackedCase::Place(copy);
                PackedCase::Check(copy.Run(user, YuvCase::Inputs()), format, left, right);
            }
        }
    }
}

// The colour-key copies: lane l reads texel l mod 4 of 4 x 1 images at both inputs (I = l mod 4, J = 0).
struct ColourKeyCase {
    static constexpr float kStep = 1.0f / 255;
    // An 8-bit key, without alpha among the compared channels.
    static Words Key() { return Floats({51 * kStep, 102 * kStep, 153 * kStep, 1.0f}); }
    // Texels: the key; one step off in green; the key with another alpha; far off.
    static Words Texels() {
        const Words key = Key();
        Words texels = key;
        const Words off = Floats({51 * kStep, 103 * kStep, 153 * kStep, 1.0f});
        const Words alpha = Floats({51 * kStep, 102 * kStep, 153 * kStep, 0.0f});
        const Words far = Floats({1.0f, 0.0f, 0.0f, 1.0f});
        for (const Words* texel : {&off, &alpha, &far}) {
            texels.insert(texels.end(), texel->begin(), texel->end());
        }
        return texels;
    }
    // The conversion constants with one key in rows `keyRow` (key, bound) and `maskRow`.
    static Words Constants(uint32_t keyRow, uint32_t maskRow) {
        Words rows(6 * 4, 0);
        const Words key = Key();
        std::copy(key.begin(), key.end(), rows.begin() + keyRow * 4);
        rows[(keyRow + 1) * 4] =
            F32(static_cast<float>(std::ldexp(1.0, -16)) - static_cast<float>(std::ldexp(1.0, -40)));
        const Words mask = Floats({1.0f, 1.0f, 1.0f, 0.0f});
        std::copy(mask.begin(), mask.end(), rows.begin() + maskRow * 4);
        return rows;
    }
    static sim::Interpolation Inputs(uint32_t count) {
        sim::Primitive primitive;
        primitive.attributes.resize(count);
        // The source's position is normalised, the destination's in pixels.
        for (uint32_t input = 0; input < count; ++input) {
            const float scale = input == 0 ? 0.25f : 1.0f;
            primitive.attributes[input][0] = {F32(0.5f * scale), F32(1.5f * scale), F32(0.5f * scale)};
            primitive.attributes[input][1] = {F32(0.5f), F32(0.5f), F32(0.5f)};
        }
        return {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40};
    }
};

TEST_P(BuiltInProgramRuns, ColourKeyCopiesDropTheSourceKeyOrKeepTheTargetKey) {
    const McGeneration g = GetParam().writtenFor;
    const Words sampler = Descriptor(test::PointSampler());
    const Words keyed = ColourKeyCase::Texels();
    // A source of texel x = {x, 2 x, 3 x, 1} for the target-keyed copy.
    Words plain;
    for (uint32_t x = 0; x < 4; ++x) {
        const Words texel = Floats({float(x), 2.0f * x, 3.0f * x, 1.0f});
        plain.insert(plain.end(), texel.begin(), texel.end());
    }
    const auto image = [&](const Words& texels) {
        return Descriptor(test::Image(memory.Upload(texels), {.width = 4, .height = 1}, {}));
    };
    const auto table = [&](std::initializer_list<Words> descriptors, Words& user) {
        Words words;
        for (const Words& descriptor : descriptors) {
            words.insert(words.end(), descriptor.begin(), descriptor.end());
        }
        const uint64_t address = memory.Upload(words);
        user[2] = static_cast<uint32_t>(address);
        user[3] = static_cast<uint32_t>(address >> 32);
    };
    PixelRun::Lanes is{};
    for (uint32_t lane = 0; lane < is.size(); ++lane) {
        is[lane] = F32(static_cast<float>(lane % 4));
    }
    PixelRun::Lanes js{};
    constexpr uint32_t kAll32 = 9;
    struct Case {
        const char* name;
        uint32_t index;
        uint64_t kept;  // Of lanes 0 to 3.
    };
    for (const Case& c : {Case{"source key", 22, 0b1010}, Case{"target key", 21, 0b0101}}) {
        SCOPED_TRACE(c.name);
        const bool source = c.index == 22;
        Words user(source ? 12 : 16, 0);
        if (source) {
            table({image(keyed)}, user);
        } else {
            table({image(plain), image(keyed)}, user);
            std::copy(sampler.begin(), sampler.end(), user.begin() + 8);
        }
        std::copy(sampler.begin(), sampler.end(), user.begin() + 4);
        const Words constants = source ? ColourKeyCase::Constants(0, 4) : ColourKeyCase::Constants(2, 5);
        const Words cb = Descriptor(test::ConstantBuffer(g, memory.Upload(constants), 6 * 16));
        std::copy(cb.begin(), cb.end(), user.begin() + (source ? 8 : 12));
        PixelRun copy(*this, Set(), c.index, kAll32);
        copy.SetInput(0, is);
        copy.SetInput(1, js);
        const sim::WaveResult result = copy.Run(user, ColourKeyCase::Inputs(source ? 1 : 2));
        ASSERT_EQ(result.exports.size(), 1u);
        const sim::Export& exported = result.exports[0];
        EXPECT_TRUE(exported.validMask);
        EXPECT_EQ(exported.lanes & 0xF, c.kept);
        const Words& copied = source ? keyed : plain;
        for (uint32_t lane = 0; lane < 4; ++lane) {
            if (c.kept >> lane & 1) {
                EXPECT_EQ(Lane(exported, lane), Words(copied.begin() + lane * 4, copied.begin() + lane * 4 + 4))
                    << "lane " << lane;
            }
        }
    }
}

TEST_P(BuiltInProgramRuns, DepthStencilCopiesExportTheStencilBesideTheDepth) {
    const ProgramSet& set = Set();
    // Two samples of 2 x 2 planes; sample s of texel (x, y) has depth (4 s + 2 y + x) / 8 and stencil 40 + 4 s + 2 y
    // + x.
    Words depths, stencils;
    for (uint32_t i = 0; i < 8; ++i) {
        depths.push_back(F32(static_cast<float>(i) / 8));
        stencils.push_back(40 + i);
    }
    const auto expectExport = [](const sim::WaveResult& result, uint32_t sample) {
        const sim::Export* exported = Find(result, sc::kDepthExportTarget);
        ASSERT_NE(exported, nullptr);
        EXPECT_TRUE(exported->done && exported->validMask);
        EXPECT_EQ(exported->enableMask, 0x3u);
        EXPECT_EQ(exported->channels[0][0], F32((4.0f * sample + 3) / 8));
        EXPECT_EQ(exported->channels[1][0], 43 + 4 * sample);
    };
    const Words single = DepthStencilUserData(depths, stencils, {.width = 2, .height = 2});
    for (uint32_t index : {11u, 14u}) {
        SCOPED_TRACE(index);
        PixelRun copy(*this, set, index, 0);
        expectExport(copy.Run(single, AtTexelOneOfTwo()), 0);
    }
    const Words multi = DepthStencilUserData(
        depths, stencils, {.type = sc::HwImageType::Multisampled, .width = 2, .height = 2, .samples = 2});
    for (uint32_t sample : {0u, 1u}) {
        SCOPED_TRACE(sample);
        PixelRun copy(*this, set, 16, 0);
        expectExport(copy.Run(multi, AtTexelOne(), sample << 8 | 0x3), sample);
    }
}

// Program 12 combines the depth and stencil planes into one texel of a 32-bit target: the depth of texel (1, 1) as
// a 24-bit unsigned normalised value under its stencil byte.
TEST_P(BuiltInProgramRuns, DepthStencilPackingsPutTheStencilAboveA24BitDepth) {
    const ProgramSet& set = Set();
    constexpr uint32_t kRed32 = 1;
    // Out-of-range depths are clamped first; a stencil above 255 keeps its low byte.
    const std::pair<float, uint32_t> texels[] = {{0.0f, 0},     {1.0f, 255}, {1.0f, 3},
                                                 {0.3f, 0x1A5}, {-2.0f, 7},  {1.5f, 128}};
    for (const auto& [value, stencilValue] : texels) {
        SCOPED_TRACE(value);
        const Words user =
            DepthStencilUserData({0, 0, 0, F32(value)}, {0, 0, 0, stencilValue}, {.width = 2, .height = 2});
        PixelRun pack(*this, set, 12, kRed32);
        const sim::WaveResult result = pack.Run(user, AtTexelOneOfTwo());
        ASSERT_EQ(result.exports.size(), 1u);
        const float clamped = std::clamp(value, 0.0f, 1.0f);
        const uint32_t expected =
            (stencilValue & 0xFF) << 24 | static_cast<uint32_t>(std::nearbyint(clamped * 16777215.0f));
        EXPECT_EQ(result.exports[0].channels[0][0], expected);
        EXPECT_EQ(result.exports[0].enableMask, 0x1u);
    }
}

TEST_P(BuiltInProgramRuns, ConstantAlphaCopiesScaleTheTexelByTheAlpha) {
    // Texel (1, 1) of a 2 x 2 image; the others are zero.
    Words texels(16 * 4, 0);
    const float value[] = {0.5f, 1.0f, 0.25f, 0.8f};
    for (uint32_t c = 0; c < 4; ++c) {
        texels[3 * 4 + c] = F32(value[c]);
    }
    const uint64_t table = memory.Upload(Descriptor(test::Image(memory.Upload(texels), {.width = 2, .height = 2}, {})));
    Words user(12, F32(0.5f));
    user[0] = user[1] = 0;
    user[2] = static_cast<uint32_t>(table);
    user[3] = static_cast<uint32_t>(table >> 32);
    const Words sampler = Descriptor(test::PointSampler());
    std::copy(sampler.begin(), sampler.end(), user.begin() + 4);
    constexpr uint32_t kAll32 = 9;
    PixelRun copy(*this, Set(), 23, kAll32);
    const sim::WaveResult result = copy.Run(user, AtTexelOneOfTwo());
    ASSERT_EQ(result.exports.size(), 1u);
    EXPECT_EQ(Decode(result.exports[0], kAll32, false),
              (sim::Texel{F32(0.25f), F32(0.5f), F32(0.125f), F32(0.8f * 0.5f)}));
}

// The packed copies: four channels of an image into one or two dwords per element.
TEST_P(BuiltInProgramRuns, PackedCopiesMaskShiftAndScaleEachChannel) {
    const McGeneration g = GetParam().writtenFor;
    constexpr uint32_t kWidth = 5, kHeight = 3, kPitch = 8, kRows = 4;
    struct Case {
        const char* name;
        bool normalised;
        uint32_t mask, offsetStep, dwords;
    };
    for (const Case& c : {Case{"unorm8888", true, 0xFF, 8, 1}, Case{"uint16 x4", false, 0xFFFF, 16, 2}}) {
        SCOPED_TRACE(c.name);
        // Source texel (x, y): floats in [0, 1] with one out of range, or integers wider than their channel.
        Words texels;
        for (uint32_t y = 0; y < kRows; ++y) {
            for (uint32_t x = 0; x < kPitch; ++x) {
                for (uint32_t ch = 0; ch < 4; ++ch) {
                    texels.push_back(c.normalised ? F32(ch == 3 ? 1.5f : (x + y + ch) / 16.0f)
                                                  : 0x30000 + x * 256 + y * 16 + ch);
                }
            }
        }
        const test::ElementFormat sourceFormat{.number =
                                                   c.normalised ? sc::HwNumberFormat::Float : sc::HwNumberFormat::Uint};
        const uint64_t source = memory.Upload(texels);
        const Words image = Descriptor(test::Image(source, {.width = kPitch, .height = kRows}, sourceFormat));
        const uint64_t table = memory.Upload(image);
        const uint64_t destination = memory.Upload(Words(kPitch * kRows * c.dwords, 0xEE));
        const test::ElementFormat packed{.data = c.dwords == 1 ? sc::HwDataFormat::X32 : sc::HwDataFormat::X32Y32,
                                         .number = sc::HwNumberFormat::Uint};
        const Words output = Descriptor(test::TypedBuffer(g, destination, 4 * c.dwords, kPitch * kRows, packed));
        const uint32_t scale = c.normalised ? F32(static_cast<float>(c.mask)) : 0;
        const Words constants = {c.normalised ? 0xFFFFFFFFu : 0u,
                                 kPitch,
                                 kWidth,
                                 kHeight,
                                 2,
                                 1,
                                 1,
                                 0,
                                 c.mask,
                                 c.mask,
                                 c.mask,
                                 c.mask,
                                 0,
                                 c.offsetStep,
                                 2 * c.offsetStep,
                                 3 * c.offsetStep,
                                 scale,
                                 scale,
                                 scale,
                                 scale};
        const Words cb = Descriptor(test::ConstantBuffer(g, memory.Upload(constants), 80));
        Dispatch(11,
                 UserData(12, {{2, Words{static_cast<uint32_t>(table), static_cast<uint32_t>(table >> 32)}},
                               {4, output},
                               {8, cb}}),
                 {1, 1, 1});
        const Words result = memory.ReadArray<uint32_t>(destination, kPitch * kRows * c.dwords);
        for (uint32_t y = 0; y < kRows; ++y) {
            for (uint32_t x = 0; x < kPitch; ++x) {
                const bool inside = x >= 2 && x < 2 + kWidth && y >= 1 && y < 1 + kHeight;
                uint64_t expected = 0;
                for (uint32_t ch = 0; ch < 4 && inside; ++ch) {
                    const uint32_t texel = texels[((y - 1) * kPitch + x - 1) * 4 + ch];
                    const float value = std::min(std::bit_cast<float>(texel), 1.0f);
                    const uint32_t bits = c.normalised ? static_cast<uint32_t>(value * c.mask + 0.5f) : texel;
                    expected |= uint64_t{bits & c.mask} << (ch * c.offsetStep);
                }
                for (uint32_t d = 0; d < c.dwords; ++d) {
                    const uint32_t word = result[(y * kPitch + x) * c.dwords + d];
                    EXPECT_EQ(word, inside ? static_cast<uint32_t>(expected >> (32 * d)) : 0xEEu)
                        << "element " << x << ", " << y << " dword " << d;
                }
            }
        }
    }
}

TEST_P(BuiltInProgramRuns, ExpansionsRewriteEachSampleWithItsOwnValue) {
    // Sample s of texel (x, y) of a 2 x 2 image of 4 samples is {x, y, s, 16 s + 4 y + x} as integers.
    Words texels;
    for (uint32_t sample = 0; sample < 4; ++sample) {
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                texels.insert(texels.end(), {x, y, sample, 16 * sample + 4 * y + x});
            }
        }
    }
    const test::ElementFormat uints{.number = sc::HwNumberFormat::Uint};
    const Words image = Descriptor(test::Image(
        memory.Upload(texels), {.type = sc::HwImageType::Multisampled, .width = 2, .height = 2, .samples = 4}, uints));
    const uint64_t table = memory.Upload(image);
    const Words user = {0, 0, static_cast<uint32_t>(table), static_cast<uint32_t>(table >> 32), 0, 0, 0, 0};
    constexpr uint32_t kAll32 = 9;
    for (uint32_t sample = 0; sample < 4; ++sample) {
        PixelRun expand(*this, Set(), 9, kAll32);
        const sim::WaveResult result = expand.Run(user, AtTexelOne(), sample << 8);
        ASSERT_EQ(result.exports.size(), 1u);
        EXPECT_EQ(Decode(result.exports[0], kAll32, true), (sim::Texel{1, 1, sample, 16 * sample + 5}));
    }
}

// The passes of the multi-pass resolve, each over a 2 x 2 image of its sample count whose sample s of texel (x, y) is
// {x + s, y - s, 2^s, 1}: every pixel of the quad takes the mean of its texel's samples into every colour target, and
// the third pass marks it at depth 1.
TEST_P(BuiltInProgramRuns, MultiPassResolvePassesWriteTheMeanOfEachTexelsSamples) {
    struct Case {
        PixelProgramId program;
        uint32_t samples;
        bool fromTable;
    };
    using enum PixelProgramId;
    constexpr Case kCases[] = {
        {MultiPassResolveFirst, 4, false},
        {MultiPassResolveFirst, 16, false},
        {MultiPassResolveSecondFourSamples, 4, false},
        {MultiPassResolveSecond, 2, false},
        {MultiPassResolveSecond, 8, false},
        {MultiPassResolveThird, 1, false},
        {MultiPassResolveMomentsFourSamples, 1, false},
        {MultiPassResolveMoments, 1, false},
        {MultiPassResolveFinalFourSamples, 4, true},
        {MultiPassResolveFinal, 16, true},
        {CoverageResolveSecondFourSamples, 4, true},
        {CoverageResolveSecondEightSamples, 8, true},
        {CoverageResolveFinalFourSamples, 4, true},
        {CoverageResolveFinalEightSamples, 8, true},
        {CoverageResolveSecondEightSamplesFourFragments, 4, true},
        {CoverageResolveSecondOther, 2, true},
        {CoverageResolveFinalEightSamplesFourFragments, 4, true},
        {CoverageResolveFinalOther, 16, true},
    };
    constexpr uint32_t kAll32 = 9;
    for (const Case& c : kCases) {
        const auto index = static_cast<uint32_t>(c.program);
        SCOPED_TRACE(::testing::Message() << index << " of " << c.samples << " samples");
        Words texels;
        for (uint32_t sample = 0; sample < c.samples; ++sample) {
            for (uint32_t y = 0; y < 2; ++y) {
                for (uint32_t x = 0; x < 2; ++x) {
                    const Words texel = Floats({static_cast<float>(x + sample), static_cast<float>(y) - sample,
                                                static_cast<float>(1u << sample), 1.0f});
                    texels.insert(texels.end(), texel.begin(), texel.end());
                }
            }
        }
        const test::ImageShape shape{.type = c.samples > 1 ? sc::HwImageType::Multisampled : sc::HwImageType::Image2D,
                                     .width = 2,
                                     .height = 2,
                                     .samples = c.samples};
        const Words image = Descriptor(test::Image(memory.Upload(texels), shape, Rgba32()));
        const Words user =
            c.fromTable ? UserData(8, {{2, AddressWords(memory.Upload(image))}}) : UserData(16, {{4, image}});
        PixelRun pass(*this, Set(), index, kAll32);
        pass.PlaceAtTexelCentres(2, 2);
        const sim::WaveResult result = pass.Run(user);
        const uint32_t targets = kPixelPrograms[index].targets;
        const bool marksDepth = c.program == MultiPassResolveThird;
        ASSERT_EQ(result.exports.size(), targets + (marksDepth ? 1 : 0));
        const float mean = (c.samples - 1) / 2.0f;
        const float powers = static_cast<float>((1u << c.samples) - 1) / static_cast<float>(c.samples);
        for (uint32_t t = 0; t < targets; ++t) {
            const sim::Export& exported = result.exports[t];
            EXPECT_EQ(exported.target, t);
            EXPECT_EQ(exported.done, t + 1 == targets && !marksDepth);
            for (uint32_t lane = 0; lane < 4; ++lane) {
                const auto x = static_cast<float>(lane % 2), y = static_cast<float>(lane / 2);
                const Words expected = Floats({x + mean, y - mean, powers, 1.0f});
                for (uint32_t channel = 0; channel < 4; ++channel) {
                    EXPECT_EQ(exported.channels[channel][lane], expected[channel])
                        << t << " " << lane << " " << channel;
                }
            }
        }
        if (marksDepth) {
            const sim::Export& depth = result.exports.back();
            EXPECT_EQ(depth.target, 8u);
            EXPECT_TRUE(depth.done);
            EXPECT_EQ(depth.channels[0][0], F32(1.0f));
        }
    }
}

// The 44x48 metadata from the 36x48 metadata: a 4 x 4 table over a 4 x 2 view of 16-bit elements, whose entry at
// texel (i, j) names element ((i + j) mod 4, j mod 2) and nibble (i + 2 j) mod 4; each pixel takes that nibble.
TEST_P(BuiltInProgramRuns, CachedSurfaceCombinesGatherTheNibbleTheirTableNames) {
    constexpr uint32_t kViewWidth = 4, kViewHeight = 2, kSize = 4;
    const auto element = [](uint32_t x, uint32_t y) { return 0x1234u * (x + kViewWidth * y + 1) & 0xFFFF; };
    std::vector<uint16_t> view;
    for (uint32_t y = 0; y < kViewHeight; ++y) {
        for (uint32_t x = 0; x < kViewWidth; ++x) {
            view.push_back(static_cast<uint16_t>(element(x, y)));
        }
    }
    std::vector<uint16_t> entries;
    for (uint32_t j = 0; j < kSize; ++j) {
        for (uint32_t i = 0; i < kSize; ++i) {
            entries.push_back(static_cast<uint16_t>((i + j) % kViewWidth));
            entries.push_back(static_cast<uint16_t>((j % kViewHeight) << 2 | (i + 2 * j) % 4));
        }
    }
    const auto upload = [this](const std::vector<uint16_t>& halves) {
        const uint64_t address = memory.Allocate(halves.size() * 2);
        memory.WriteBytes(address, halves.data(), halves.size() * 2);
        return address;
    };
    const test::ElementFormat halves{.data = sc::HwDataFormat::X16, .number = sc::HwNumberFormat::Uint};
    const test::ElementFormat pairs{.data = sc::HwDataFormat::X16Y16, .number = sc::HwNumberFormat::Uint};
    Words table = Descriptor(test::Image(upload(view), {.width = kViewWidth, .height = kViewHeight}, halves));
    const Words addresses = Descriptor(test::Image(upload(entries), {.width = kSize, .height = kSize}, pairs));
    table.insert(table.end(), addresses.begin(), addresses.end());
    const Words sampler = Descriptor(test::PointSampler());
    const Words user = UserData(12, {{2, AddressWords(memory.Upload(table))}, {4, sampler}, {8, sampler}});
    sim::Primitive primitive;
    primitive.attributes.resize(1);
    primitive.attributes[0][0] = {F32(0.0f), F32(1.0f), F32(0.0f)};
    primitive.attributes[0][1] = {F32(0.0f), F32(0.0f), F32(1.0f)};
    constexpr uint32_t kAll32 = 9;
    PixelRun combine(*this, Set(), static_cast<uint32_t>(PixelProgramId::CombineCachedSurfaces), kAll32);
    combine.PlaceOnGrid(kSize, kSize);
    const sim::WaveResult result =
        combine.Run(user, {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40});
    ASSERT_EQ(result.exports.size(), 1u);
    for (uint32_t lane = 0; lane < PixelRun::Lanes{}.size(); ++lane) {
        const uint32_t i = lane % kSize, j = lane / kSize % kSize;
        const uint32_t nibble = (i + 2 * j) % 4;
        const uint32_t expected = element((i + j) % kViewWidth, j % kViewHeight) >> (4 * nibble) & 0xF;
        EXPECT_EQ(result.exports[0].channels[0][lane], expected) << i << ", " << j;
        for (uint32_t channel = 1; channel < 4; ++channel) {
            EXPECT_EQ(result.exports[0].channels[channel][lane], 0u) << i << ", " << j;
        }
    }
}

// Fragment masks of a few pixels whose fields name every fragment, in any order and repeated, and, where the field
// has room for it, no fragment at all.
uint64_t TestMask(uint32_t pixel, uint32_t samples, uint32_t fragments) {
    const uint32_t bits = colormeta::FragmentFieldBits(samples, fragments);
    const uint32_t values = std::min(1u << bits, fragments + 1);
    uint64_t mask = 0;
    for (uint32_t s = 0; s < samples; ++s) {
        mask |= uint64_t{(s * 5 + pixel * 3 + s * pixel) % values} << (s * bits);
    }
    return mask;
}

// The fragment masks of a 2D surface as a linear image of one element a pixel, in the element's width: its
// descriptor, and where its elements lie.
std::pair<Words, uint64_t> MaskImage(sim::GpuMemory& memory, const std::vector<uint64_t>& masks, uint32_t width,
                                     uint32_t height, uint32_t bits) {
    std::vector<uint8_t> bytes;
    for (const uint64_t mask : masks) {
        for (uint32_t b = 0; b < bits / 8; ++b) {
            bytes.push_back(static_cast<uint8_t>(mask >> (8 * b)));
        }
    }
    const uint64_t address = memory.Allocate(bytes.size());
    memory.WriteBytes(address, bytes.data(), bytes.size());
    const sc::HwDataFormat format = bits == 8    ? sc::HwDataFormat::X8
                                    : bits == 16 ? sc::HwDataFormat::X16
                                    : bits == 32 ? sc::HwDataFormat::X32
                                                 : sc::HwDataFormat::X32Y32;
    return {Descriptor(test::Image(address, {.width = width, .height = height},
                                   {.data = format, .number = sc::HwNumberFormat::Uint})),
            address};
}

// The resolves through fragment masks, against their plain model: each sample's colour is that of the fragment its
// field names, or zeros, and the pixel takes their mean.
TEST_P(BuiltInProgramRuns, FragmentResolvesAverageTheFragmentsTheMaskNames) {
    struct Case {
        uint32_t index, samples, fragments;
    };
    const Case cases[] = {{29, 2, 2},  {30, 4, 4}, {31, 8, 8},  {32, 4, 2}, {33, 8, 2},
                          {34, 16, 2}, {35, 8, 4}, {36, 16, 4}, {37, 16, 8}};
    constexpr uint32_t kAll32 = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Fragment k of texel (x, y) of a 2 x 2 image is {x + k, y - k, 2^k, 1}; the input lands on texel (1, 1).
        Words texels;
        for (uint32_t k = 0; k < c.fragments; ++k) {
            for (uint32_t y = 0; y < 2; ++y) {
                for (uint32_t x = 0; x < 2; ++x) {
                    const Words texel = Floats(
                        {static_cast<float>(x + k), static_cast<float>(y) - k, static_cast<float>(1u << k), 1.0f});
                    texels.insert(texels.end(), texel.begin(), texel.end());
                }
            }
        }
        const Words image = Descriptor(
            test::Image(memory.Upload(texels),
                        {.type = sc::HwImageType::Multisampled, .width = 2, .height = 2, .samples = c.fragments}, {}));
        std::vector<uint64_t> masks;
        for (uint32_t pixel = 0; pixel < 4; ++pixel) {
            masks.push_back(TestMask(pixel, c.samples, c.fragments));
        }
        Words table = image;
        const Words maskImage =
            MaskImage(memory, masks, 2, 2, colormeta::FragmentMaskBits(c.samples, c.fragments)).first;
        table.insert(table.end(), maskImage.begin(), maskImage.end());
        const uint64_t tableAddress = memory.Upload(table);
        const Words user = {0, 0, static_cast<uint32_t>(tableAddress), static_cast<uint32_t>(tableAddress >> 32), 0, 0,
                            0, 0};
        PixelRun resolve(*this, Set(), c.index, kAll32);
        const sim::WaveResult result = resolve.Run(user, AtTexelOne());
        ASSERT_EQ(result.exports.size(), 1u);

        std::array<float, 4> sum{};
        for (uint32_t s = 0; s < c.samples; ++s) {
            const uint32_t k = colormeta::FragmentOf(masks[3], c.samples, c.fragments, s);
            if (k < c.fragments) {
                const float fragment[4] = {1.0f + k, 1.0f - k, static_cast<float>(1u << k), 1.0f};
                for (uint32_t ch = 0; ch < 4; ++ch) {
                    sum[ch] += fragment[ch];
                }
            }
        }
        sim::Texel expected;
        for (uint32_t ch = 0; ch < 4; ++ch) {
            expected[ch] = F32(sum[ch] * (1.0f / static_cast<float>(c.samples)));
        }
        EXPECT_EQ(Decode(result.exports[0], kAll32, false), expected);
    }
}

// The expansions in place, against their plain model: every sample of every pixel takes the colour of the fragment
// its field names (zeros for none), and every mask becomes the identity map; the pixels past the edge of the last
// group are not touched.
TEST_P(BuiltInProgramRuns, FragmentExpansionsRewriteTheSamplesAndResetTheMasks) {
    constexpr uint32_t kWidth = 10;
    constexpr uint32_t kHeight = 3;
    const test::ElementFormat uints{.number = sc::HwNumberFormat::Uint};
    for (const auto& [index, samples] : {std::pair{6u, 2u}, {7u, 4u}, {8u, 8u}}) {
        SCOPED_TRACE(index);
        // Sample s of pixel p holds {p, s, 16 s + p, 7}.
        Words texels;
        for (uint32_t s = 0; s < samples; ++s) {
            for (uint32_t p = 0; p < kWidth * kHeight; ++p) {
                texels.insert(texels.end(), {p, s, 16 * s + p, 7});
            }
        }
        const uint64_t surfaceAddress = memory.Upload(texels);
        const Words surface = Descriptor(test::Image(
            surfaceAddress,
            {.type = sc::HwImageType::Multisampled, .width = kWidth, .height = kHeight, .samples = samples}, uints));
        std::vector<uint64_t> masks;
        for (uint32_t p = 0; p < kWidth * kHeight; ++p) {
            masks.push_back(TestMask(p, samples, samples));
        }
        const uint32_t bits = colormeta::FragmentMaskBits(samples, samples);
        Words table = surface;
        const auto [maskImage, maskAddress] = MaskImage(memory, masks, kWidth, kHeight, bits);
        table.insert(table.end(), maskImage.begin(), maskImage.end());
        const uint64_t tableAddress = memory.Upload(table);
        Dispatch(index, {0, 0, static_cast<uint32_t>(tableAddress), static_cast<uint32_t>(tableAddress >> 32)},
                 {(kWidth + 7) / 8, (kHeight + 7) / 8, 1});

        const Words result = memory.ReadArray<uint32_t>(surfaceAddress, texels.size());
        for (uint32_t p = 0; p < kWidth * kHeight; ++p) {
            for (uint32_t s = 0; s < samples; ++s) {
                const uint32_t k = colormeta::FragmentOf(masks[p], samples, samples, s);
                const Words expected = k < samples ? Words{p, k, 16 * k + p, 7} : Words{0, 0, 0, 0};
                const size_t at = (size_t{s} * kWidth * kHeight + p) * 4;
                ASSERT_EQ(Words(result.begin() + at, result.begin() + at + 4), expected)
                    << "pixel " << p << " sample " << s;
            }
        }
        const uint64_t identity = colormeta::IdentityFragmentMask(samples, samples);
        const std::vector<uint8_t> maskBytes = memory.ReadArray<uint8_t>(maskAddress, kWidth * kHeight * bits / 8);
        for (uint32_t p = 0; p < kWidth * kHeight; ++p) {
            uint64_t mask = 0;
            for (uint32_t b = 0; b < bits / 8; ++b) {
                mask |= uint64_t{maskBytes[p * bits / 8 + b]} << (8 * b);
            }
            ASSERT_EQ(mask, identity) << "pixel " << p;
        }
    }
}

}  // namespace
}  // namespace yub::iop::shaders

namespace yub::iop::shaders {
namespace {

constexpr uint32_t kFloats32 = 9;  // The export of four 32-bit channels.

float AsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// Input 0 the normalised (I, J) of the grid that PlaceOnGrid lays, input 1 the same in pixels of a width x height
// surface.
sim::Interpolation NormalisedAndPixels(float width, float height) {
    sim::Primitive primitive;
    primitive.attributes.resize(2);
    primitive.attributes[0][0] = {F32(0.0f), F32(1.0f), F32(0.0f)};
    primitive.attributes[0][1] = {F32(0.0f), F32(0.0f), F32(1.0f)};
    primitive.attributes[1][0] = {F32(0.0f), F32(width), F32(0.0f)};
    primitive.attributes[1][1] = {F32(0.0f), F32(0.0f), F32(height)};
    return {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40};
}

using Colour = std::array<float, 4>;

Words TexelsOf(uint32_t width, uint32_t height, Colour (*texel)(uint32_t, uint32_t)) {
    Words texels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Colour c = texel(x, y);
            const Words words = Floats({c[0], c[1], c[2], c[3]});
            texels.insert(texels.end(), words.begin(), words.end());
        }
    }
    return texels;
}

void ExpectColour(const sim::Export& exported, uint32_t lane, const Colour& expected, float tolerance) {
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(AsFloat(exported.channels[c][lane]), expected[c], tolerance) << "lane " << lane << " channel " << c;
    }
}

float SrgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The parameter-block draws over a 4 x 4 source and a 4 x 4 second surface, one lane per texel.
TEST_P(BuiltInProgramRuns, ParameterBlockDrawsScaleBiasAndMixTheirSources) {
    const McGeneration g = GetParam().writtenFor;
    constexpr auto source = [](uint32_t x, uint32_t y) {
        return Colour{0.1f * x + 0.05f, 0.2f * y + 0.1f, 0.3f + 0.1f * (x ^ y), 0.5f + 0.1f * y};
    };
    constexpr auto second = [](uint32_t x, uint32_t y) {
        return Colour{0.9f - 0.1f * y, 0.05f * x, 0.7f, 1.0f - 0.2f * x};
    };
    const Words image = Descriptor(test::Image(memory.Upload(TexelsOf(4, 4, source)), {.width = 4, .height = 4}, {}));
    const Words other = Descriptor(test::Image(memory.Upload(TexelsOf(4, 4, second)), {.width = 4, .height = 4}, {}));
    Words pair = image;
    pair.insert(pair.end(), other.begin(), other.end());
    const Words table = AddressWords(memory.Upload(image));
    const Words pairTable = AddressWords(memory.Upload(pair));
    const Words sampler = Descriptor(test::PointSampler());
    const Colour scale{2.0f, 0.5f, -1.0f, 1.0f}, bias{0.25f, 0.0f, 1.0f, -0.5f};
    constexpr float kWeight = 0.6f;
    const Words rows = Floats({scale[0], scale[1], scale[2], scale[3], bias[0], bias[1], bias[2], bias[3], kWeight,
                               0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    const Words blockCb = Descriptor(test::ConstantBuffer(g, memory.Upload(rows), 64));
    const auto mix = [](float to, float from, float t) { return (from - to) * t + to; };
    {
        SCOPED_TRACE("plain");
        PixelRun draw(*this, Set(), static_cast<uint32_t>(PixelProgramId::SmallParameterBlock), kFloats32);
        draw.PlaceOnGrid(4, 4);
        const sim::WaveResult result =
            draw.Run(UserData(12, {{2, table}, {4, sampler}, {8, blockCb}}), NormalisedAndPixels(4, 4));
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            const Colour t = source(lane % 4, lane / 4);
            Colour expected;
            for (uint32_t c = 0; c < 4; ++c) {
                expected[c] = mix(t[c], t[c] * scale[c] + bias[c], kWeight);
            }
            ExpectColour(result.exports[0], lane, expected, 1e-6f);
        }
    }
    {
        SCOPED_TRACE("first switch");
        const Words weights = Floats({0.0f, 1.0f, 0.25f, 0.75f});
        PixelRun draw(*this, Set(), static_cast<uint32_t>(PixelProgramId::SmallParameterBlockFirstSwitch), kFloats32);
        draw.PlaceOnGrid(4, 4);
        const sim::WaveResult result = draw.Run(
            UserData(16, {{2, pairTable}, {4, sampler}, {8, sampler}, {12, weights}}), NormalisedAndPixels(4, 4));
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            const Colour a = source(lane % 4, lane / 4), b = second(lane % 4, lane / 4);
            Colour expected;
            for (uint32_t c = 0; c < 4; ++c) {
                expected[c] = mix(b[c], a[c], AsFloat(weights[c]));
            }
            ExpectColour(result.exports[0], lane, expected, 1e-6f);
        }
    }
    {
        SCOPED_TRACE("both switches");
        const Words samplers = AddressWords(memory.Upload(Repeated(sampler, 2)));
        PixelRun draw(*this, Set(), static_cast<uint32_t>(PixelProgramId::SmallParameterBlockBothSwitches), kFloats32);
        draw.PlaceOnGrid(4, 4);
        const sim::WaveResult result =
            draw.Run(UserData(10, {{2, pairTable}, {4, blockCb}, {8, samplers}}), NormalisedAndPixels(4, 4));
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            const Colour a = source(lane % 4, lane / 4), b = second(lane % 4, lane / 4);
            Colour expected;
            for (uint32_t c = 0; c < 4; ++c) {
                expected[c] = mix(b[c], a[c], kWeight) * scale[c] + bias[c];
            }
            ExpectColour(result.exports[0], lane, expected, 1e-6f);
        }
    }
    // The 64-byte block: a colour matrix, with the sRGB switches in each combination.
    constexpr float kMatrix[4][4] = {
        {0.5f, 0.25f, 0.0f, 0.1f}, {0.0f, 1.0f, 0.5f, 0.0f}, {0.2f, 0.2f, 0.2f, 0.2f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    for (const auto& [fromSrgb, toSrgb] : {std::pair{0u, 0u}, {1u, 0u}, {0u, 1u}, {1u, 1u}}) {
        SCOPED_TRACE(::testing::Message() << "large block, switches " << fromSrgb << toSrgb);
        Words block;
        for (const auto& row : kMatrix) {
            const Words r = Floats({row[0], row[1], row[2], row[3]});
            block.insert(block.end(), r.begin(), r.end());
        }
        block.insert(block.end(), {fromSrgb, toSrgb, 0, 0});
        const Words cb = Descriptor(test::ConstantBuffer(g, memory.Upload(block), 80));
        PixelRun draw(*this, Set(), static_cast<uint32_t>(PixelProgramId::LargeParameterBlock), kFloats32);
        draw.PlaceOnGrid(4, 4);
        const sim::WaveResult result =
            draw.Run(UserData(12, {{2, table}, {4, sampler}, {8, cb}}), NormalisedAndPixels(4, 4));
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            Colour t = source(lane % 4, lane / 4);
            for (uint32_t c = 0; c < 3 && fromSrgb; ++c) {
                t[c] = SrgbToLinear(t[c]);
            }
            Colour expected{};
            for (uint32_t row = 0; row < 4; ++row) {
                for (uint32_t c = 0; c < 4; ++c) {
                    expected[row] += kMatrix[row][c] * t[c];
                }
            }
            for (uint32_t c = 0; c < 3 && toSrgb; ++c) {
                expected[c] = LinearToSrgb(expected[c]);
            }
            ExpectColour(result.exports[0], lane, expected, 2e-3f);
        }
    }
}

// The multi-pass smoothing on the host: the marks, the runs by counting, and the blend.
struct Smoothing {
    static constexpr uint32_t kWidth = 16, kHeight = 4;
    // A dark field whose edge steps across the first three rows, over a dark last row with a light start.
    static Colour Source(uint32_t x, uint32_t y) {
        const bool dark = y < 3 ? x < 3 + 3 * y : x >= 2;
        const float v = dark ? 0.1f : 0.8f;
        return {v, v * 0.5f, 1.0f - v, 1.0f};
    }
    static float Luma(const Colour& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }
    static uint32_t Mark(uint32_t x, uint32_t y) {
        uint32_t marks = 0;
        const float own = Luma(Source(x, y));
        if (x + 1 < kWidth && std::abs(own - Luma(Source(x + 1, y))) > 0.1f) {
            marks |= 1;
        }
        if (y + 1 < kHeight && std::abs(own - Luma(Source(x, y + 1))) > 0.1f) {
            marks |= 2;
        }
        return marks;
    }
    // The marked pixels from (x, y) on, `dx`, `dy` a step, this one included, counted up to `reach`.
    static uint32_t Run(uint32_t x, uint32_t y, int32_t dx, int32_t dy, uint32_t bit, uint32_t reach) {
        uint32_t n = 0;
        for (auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
             n < reach && px >= 0 && py >= 0 && px < static_cast<int32_t>(kWidth) &&
             py < static_cast<int32_t>(kHeight) && (Mark(px, py) & bit) != 0;
             px += dx, py += dy) {
            ++n;
        }
        return n;
    }
    // The run words after doubling pass j: every run counted up to 2^(j + 1).
    static uint32_t Across(uint32_t x, uint32_t y, uint32_t reach) {
        return Run(x, y, 1, 0, 2, reach) << 16 | Run(x, y, -1, 0, 2, reach);
    }
    static uint32_t Down(uint32_t x, uint32_t y, uint32_t reach) {
        return Run(x, y, 0, 1, 1, reach) << 16 | Run(x, y, 0, -1, 1, reach);
    }
    static float Weight(uint32_t back, uint32_t forward) {
        return std::min(back, forward) / (2.0f * std::max(1.0f, static_cast<float>(back + forward)));
    }
    // The blend with runs up to `reach`.
    static Colour Blend(uint32_t x, uint32_t y, uint32_t reach) {
        const Colour own = Source(x, y);
        Colour out = own;
        const auto add = [&](int32_t nx, int32_t ny, float weight) {
            if (nx < 0 || ny < 0 || nx >= static_cast<int32_t>(kWidth) || ny >= static_cast<int32_t>(kHeight)) {
                return;
            }
            const Colour n = Source(nx, ny);
            for (uint32_t c = 0; c < 4; ++c) {
                out[c] += weight * (n[c] - own[c]);
            }
        };
        const auto across = [&](int32_t px, int32_t py) {
            return px < 0 || py < 0 ? 0.0f : Weight(Run(px, py, -1, 0, 2, reach), Run(px, py, 1, 0, 2, reach));
        };
        const auto down = [&](int32_t px, int32_t py) {
            return px < 0 || py < 0 ? 0.0f : Weight(Run(px, py, 0, -1, 1, reach), Run(px, py, 0, 1, 1, reach));
        };
        const auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
        add(ix, iy + 1, across(ix, iy));
        add(ix, iy - 1, across(ix, iy - 1));
        add(ix + 1, iy, down(ix, iy));
        add(ix - 1, iy, down(ix - 1, iy));
        return out;
    }
};

TEST_P(BuiltInProgramRuns, MultiPassSmoothingMarksMeasuresAndBlendsTheEdges) {
    using S = Smoothing;
    const McGeneration g = GetParam().writtenFor;
    constexpr uint32_t kW = S::kWidth, kH = S::kHeight, kLanes = kW * kH;
    static_assert(kLanes == 64);
    const auto upload = [this](const auto& elements) {
        const uint64_t address = memory.Allocate(elements.size() * sizeof(elements[0]));
        memory.WriteBytes(address, elements.data(), elements.size() * sizeof(elements[0]));
        return address;
    };
    const test::ElementFormat bytes{.data = sc::HwDataFormat::X8, .number = sc::HwNumberFormat::Uint};
    const test::ElementFormat words{.data = sc::HwDataFormat::X32, .number = sc::HwNumberFormat::Uint};
    const test::ElementFormat pairs{.data = sc::HwDataFormat::X8Y8, .number = sc::HwNumberFormat::Uint};
    const test::ImageShape shape{.width = kW, .height = kH};
    const Words source = Descriptor(test::Image(memory.Upload(TexelsOf(kW, kH, S::Source)), shape, {}));
    std::vector<uint8_t> marks;
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        marks.push_back(static_cast<uint8_t>(S::Mark(lane % kW, lane / kW)));
    }
    const Words marksImage = Descriptor(test::Image(upload(marks), shape, bytes));
    const Words sizeCb = Descriptor(test::ConstantBuffer(g, memory.Upload(Words{0, kW, kH, 0}), 16));
    const auto run = [&](PixelProgramId program, const Words& user) {
        PixelRun pass(*this, Set(), static_cast<uint32_t>(program), kFloats32);
        pass.PlaceAtTexelCentres(kW, kH);
        return pass.Run(user);
    };
    {
        SCOPED_TRACE("marks");
        const sim::WaveResult result = run(PixelProgramId::MultiPassFirst, UserData(16, {{4, source}, {12, sizeCb}}));
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            EXPECT_EQ(result.exports[0].channels[0][lane], marks[lane]) << "lane " << lane;
        }
    }
    // The ping-pong passes, each from the host's runs of the pass before.
    const auto runImage = [&](uint32_t reach, bool down) {
        std::vector<uint32_t> runs;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            runs.push_back(down ? S::Down(lane % kW, lane / kW, reach) : S::Across(lane % kW, lane / kW, reach));
        }
        return Descriptor(test::Image(upload(runs), shape, words));
    };
    for (uint32_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(::testing::Message() << "ping-pong pass " << j);
        sim::WaveResult result;
        if (j == 0) {
            result = run(PixelProgramId::MultiPassPingPong, UserData(16, {{4, marksImage}, {12, sizeCb}}));
        } else {
            Words table = marksImage;
            for (const bool down : {false, true}) {
                const Words image = runImage(1u << j, down);
                table.insert(table.end(), image.begin(), image.end());
            }
            const Words passCb = Descriptor(test::ConstantBuffer(g, memory.Upload(Words{j, kW, kH, 0}), 16));
            result = run(PixelProgramId::MultiPassPingPongLater,
                         UserData(8, {{2, AddressWords(memory.Upload(table))}, {4, passCb}}));
        }
        ASSERT_EQ(result.exports.size(), 2u);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t x = lane % kW, y = lane / kW;
            EXPECT_EQ(result.exports[0].channels[0][lane], S::Across(x, y, 2u << j)) << x << ", " << y;
            EXPECT_EQ(result.exports[1].channels[0][lane], S::Down(x, y, 2u << j)) << x << ", " << y;
        }
    }
    {
        SCOPED_TRACE("short middle pass");
        const sim::WaveResult result =
            run(PixelProgramId::MultiPassShortMiddle, UserData(16, {{4, marksImage}, {12, sizeCb}}));
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t x = lane % kW, y = lane / kW;
            EXPECT_EQ(result.exports[0].channels[0][lane], S::Run(x, y, -1, 0, 2, 8) | S::Run(x, y, 1, 0, 2, 8) << 4);
            EXPECT_EQ(result.exports[0].channels[1][lane], S::Run(x, y, 0, -1, 1, 8) | S::Run(x, y, 0, 1, 1, 8) << 4);
        }
    }
    {
        SCOPED_TRACE("final passes");
        Words table = source;
        for (const bool down : {false, true}) {
            const Words image = runImage(256, down);
            table.insert(table.end(), image.begin(), image.end());
        }
        const sim::WaveResult result =
            run(PixelProgramId::MultiPassFinal, UserData(4, {{2, AddressWords(memory.Upload(table))}}));
        ASSERT_EQ(result.exports.size(), 1u);
        std::vector<uint8_t> shortRuns;
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const uint32_t x = lane % kW, y = lane / kW;
            ExpectColour(result.exports[0], lane, S::Blend(x, y, 256), 1e-5f);
            shortRuns.push_back(static_cast<uint8_t>(S::Run(x, y, -1, 0, 2, 8) | S::Run(x, y, 1, 0, 2, 8) << 4));
            shortRuns.push_back(static_cast<uint8_t>(S::Run(x, y, 0, -1, 1, 8) | S::Run(x, y, 0, 1, 1, 8) << 4));
        }
        Words shortTable = source;
        const Words runs = Descriptor(test::Image(upload(shortRuns), shape, pairs));
        shortTable.insert(shortTable.end(), runs.begin(), runs.end());
        const sim::WaveResult shortResult =
            run(PixelProgramId::MultiPassShortFinal,
                UserData(8, {{2, AddressWords(memory.Upload(shortTable))}, {4, sizeCb}}));
        ASSERT_EQ(shortResult.exports.size(), 1u);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            ExpectColour(shortResult.exports[0], lane, S::Blend(lane % kW, lane / kW, 8), 1e-5f);
        }
    }
    // The host's runs are those the doubling finds: a run of more than 2^j pixels is found whole only by pass j.
    EXPECT_NE(S::Across(9, 2, 4), S::Across(9, 2, 256));
}

// The halving passes: a 4 x 4 source into 2 x 2 (even) and a 5 x 3 source into 3 x 2 (odd), the colour scaled by
// the parameter word.
TEST_P(BuiltInProgramRuns, SurfacePassesHalveTheirSourceAndScaleTheColour) {
    constexpr auto texel = [](uint32_t x, uint32_t y) {
        return Colour{0.1f * x, 0.2f * y, 0.05f * (x + y), 0.5f + 0.1f * x};
    };
    constexpr float kScale = 0.5f;
    const Words param = Floats({kScale, 0.0f, 0.0f, 0.0f});
    const auto expected = [&](uint32_t p, uint32_t q, uint32_t width, uint32_t height) {
        Colour mean{};
        for (uint32_t j = 0; j < 2; ++j) {
            for (uint32_t i = 0; i < 2; ++i) {
                const Colour t = texel(std::min(2 * p + i, width - 1), std::min(2 * q + j, height - 1));
                for (uint32_t c = 0; c < 4; ++c) {
                    mean[c] += t[c];
                }
            }
        }
        for (uint32_t c = 0; c < 4; ++c) {
            mean[c] *= c < 3 ? 0.25f * kScale : 0.25f;
        }
        return mean;
    };
    {
        SCOPED_TRACE("even");
        const Words image =
            Descriptor(test::Image(memory.Upload(TexelsOf(4, 4, texel)), {.width = 4, .height = 4}, {}));
        const Words sampler = Descriptor(test::PointSampler());
        sim::Primitive primitive;
        primitive.attributes.resize(1);
        primitive.attributes[0][0] = {F32(0.0f), F32(1.0f), F32(0.0f)};
        primitive.attributes[0][1] = {F32(0.0f), F32(0.0f), F32(1.0f)};
        PixelRun pass(*this, Set(), static_cast<uint32_t>(PixelProgramId::SurfaceToSurfaceEven), kFloats32);
        pass.PlaceOnGrid(2, 2);
        const sim::WaveResult result =
            pass.Run(UserData(12, {{2, AddressWords(memory.Upload(image))}, {4, sampler}, {8, param}}),
                     {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40});
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            ExpectColour(result.exports[0], lane, expected(lane % 2, lane / 2, 4, 4), 1e-6f);
        }
    }
    {
        SCOPED_TRACE("odd");
        const Words image =
            Descriptor(test::Image(memory.Upload(TexelsOf(5, 3, texel)), {.width = 5, .height = 3}, {}));
        PixelRun pass(*this, Set(), static_cast<uint32_t>(PixelProgramId::SurfaceToSurfaceOdd), kFloats32);
        pass.PlaceAtTexelCentres(3, 2);
        const sim::WaveResult result = pass.Run(UserData(16, {{4, image}, {12, param}}));
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 6; ++lane) {
            ExpectColour(result.exports[0], lane, expected(lane % 3, lane / 3, 5, 3), 1e-6f);
        }
    }
}

// The fast-clear plane copy: a 4 x 4 address table naming words of a plane two rows of 8192 words high.
TEST_P(BuiltInProgramRuns, FastClearPlaneCopiesWriteTheHalvesOfTheWordTheirTableNames) {
    constexpr uint32_t kRow = 8192, kSize = 4;
    const auto index = [](uint32_t x, uint32_t y) { return (x * 37 + y * 8000 + 5) % (2 * kRow); };
    const auto word = [](uint32_t i) { return i * 0x9E3779B1u; };
    Words plane(2 * kRow);
    for (uint32_t i = 0; i < plane.size(); ++i) {
        plane[i] = word(i);
    }
    Words entries;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            entries.push_back(index(x, y));
        }
    }
    const test::ElementFormat words{.data = sc::HwDataFormat::X32, .number = sc::HwNumberFormat::Uint};
    Words table = Descriptor(test::Image(memory.Upload(entries), {.width = kSize, .height = kSize}, words));
    const Words view = Descriptor(test::Image(memory.Upload(plane), {.width = kRow, .height = 2}, words));
    table.insert(table.end(), view.begin(), view.end());
    const Words tableAddress = AddressWords(memory.Upload(table));
    const Words sampler = Descriptor(test::PointSampler());
    sim::Primitive primitive;
    primitive.attributes.resize(1);
    primitive.attributes[0][0] = {F32(0.0f), F32(1.0f), F32(0.0f)};
    primitive.attributes[0][1] = {F32(0.0f), F32(0.0f), F32(1.0f)};
    struct Case {
        uint32_t variant;
        uint32_t highHalf;
    };
    for (const Case c : {Case{2, 0}, Case{0, 0}, Case{0, 1}, Case{1, 1}}) {
        SCOPED_TRACE(::testing::Message() << "variant " << c.variant << " high " << c.highHalf);
        PixelRun copy(*this, Set(), static_cast<uint32_t>(PixelProgramId::FastClearPlaneToSurface), kFloats32);
        copy.PlaceOnGrid(kSize, kSize);
        const sim::WaveResult result =
            copy.Run(UserData(12, {{2, tableAddress}, {4, sampler}, {8, {c.variant, c.highHalf, 0, 0}}}),
                     {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40});
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < kSize * kSize; ++lane) {
            const uint32_t w = word(index(lane % kSize, lane / kSize));
            const uint32_t low = w & 0xFFFF, high = w >> 16;
            const uint32_t first = c.variant == 2 ? low : c.highHalf ? high : low;
            EXPECT_EQ(result.exports[0].channels[0][lane], first) << lane;
            EXPECT_EQ(result.exports[0].channels[1][lane], c.variant == 2 ? high : 0u) << lane;
        }
    }
}

// The filtered YUV scaling over a 4 x 4 luma plane and a 4 x 4 plane of interleaved chroma: unfiltered, filtered
// with taps a texel either side in x, and filtered as a source of one surface, whose chroma takes the luma's taps.
TEST_P(BuiltInProgramRuns, FilteredYuvScalingAveragesItsTapsAndConverts) {
    const McGeneration g = GetParam().writtenFor;
    const test::ElementFormat one{.data = sc::HwDataFormat::X32};
    const Words luma =
        Descriptor(test::Image(memory.Upload(FloatPlane(4, 4, YuvCase::Luma)), {.width = 4, .height = 4}, one));
    Words interleavedTexels;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            const Words t = Floats({YuvCase::Blue(x, y), 0.0f, YuvCase::Red(x, y), 0.0f});
            interleavedTexels.insert(interleavedTexels.end(), t.begin(), t.end());
        }
    }
    Words table = luma;
    const Words interleaved = Descriptor(test::Image(memory.Upload(interleavedTexels), {.width = 4, .height = 4}, {}));
    table.insert(table.end(), interleaved.begin(), interleaved.end());
    const Words tableAddress = AddressWords(memory.Upload(table));
    const Words samplers = AddressWords(memory.Upload(Repeated(Descriptor(test::PointSampler()), 2)));
    sim::Primitive primitive;
    primitive.attributes.resize(2);
    primitive.attributes[0][0] = {F32(0.0f), F32(1.0f), F32(0.0f)};
    primitive.attributes[0][1] = {F32(0.0f), F32(0.0f), F32(1.0f)};
    primitive.attributes[1] = primitive.attributes[0];
    constexpr float kStep = 1.0f / 4;
    struct Case {
        const char* name;
        bool filtered;
        bool oneSurface;
    };
    for (const Case c :
         {Case{"unfiltered", false, false}, Case{"filtered", true, false}, Case{"filtered, one surface", true, true}}) {
        SCOPED_TRACE(c.name);
        // Luma taps one texel to the left and one to the right; chroma taps, where they have rows, the other way
        // round, which gives the same mean.
        Words constants(8 * 4, 0);
        const Words lumaTaps = Floats({1, 1, -kStep, 0, 1, 1, kStep, 0});
        const Words chromaTaps = Floats({1, 1, kStep, 0, 1, 1, -kStep, 0});
        if (c.filtered) {
            std::copy(lumaTaps.begin(), lumaTaps.end(), constants.begin());
        }
        if (c.filtered && !c.oneSurface) {
            std::copy(chromaTaps.begin(), chromaTaps.end(), constants.begin() + 8);
        }
        constants[4 * 4 + 1] = c.filtered ? 1 : 0;
        constants[4 * 4 + 3] = c.oneSurface ? 1 : 0;
        const Words rows = YuvCase::Rows();
        std::copy(rows.begin(), rows.end(), constants.begin() + 5 * 4);
        const Words cb = Descriptor(test::ConstantBuffer(g, memory.Upload(constants), 128));
        PixelRun scale(*this, Set(), static_cast<uint32_t>(PixelProgramId::YuvConversion), kFloats32);
        scale.PlaceOnGrid(4, 4);
        const sim::WaveResult result =
            scale.Run(UserData(10, {{2, tableAddress}, {4, cb}, {8, samplers}}),
                      {.primitives = {primitive}, .primitiveOfQuad = {}, .parameterWord = 0x40});
        ASSERT_EQ(result.exports.size(), 1u);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            const uint32_t x = lane % 4, y = lane / 4;
            // Point taps a texel either side, clamped at the plane's edge.
            const auto mean = [&](float (*value)(uint32_t, uint32_t)) {
                if (!c.filtered) {
                    return value(x, y);
                }
                return 0.5f * value(x == 0 ? 0 : x - 1, y) + 0.5f * value(std::min(x + 1, 3u), y);
            };
            const float yuv[3] = {mean(YuvCase::Luma), mean(YuvCase::Blue), mean(YuvCase::Red)};
            Colour expected{0, 0, 0, 1.0f};
            for (uint32_t ch = 0; ch < 3; ++ch) {
                for (uint32_t k = 0; k < 3; ++k) {
                    expected[ch] += YuvCase::kMatrix[ch][k] * (yuv[k] + YuvCase::kOffset[k]);
                }
            }
            ExpectColour(result.exports[0], lane, expected, 1e-5f);
        }
    }
}

}  // namespace
}  // namespace yub::iop::shaders

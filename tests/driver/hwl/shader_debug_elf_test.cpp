/*
 * Checks the ELF debug image that a device returns for its bound compute shader: when it is
 * refused, which sections it holds and in what order, and who owns its memory. The fixture
 * translates one small shader for each adapter model; the tests give that code to a compute stage,
 * make its hardware object, bind the stage and then ask for the image, in that order, since the
 * request compiles nothing itself. The image is read twice, by a small section-header reader here
 * and by the readelf tool where it is installed. One test leaves the image aside and counts heap
 * blocks around a compile.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string_view>
#include <vector>

#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/shaderxlate/translate.h"
#include "platform/heap_control.h"
#include "support/elf32.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

// Each of the 64 * 4 * 1 = 256 threads stores its flattened index at four times that index, so
// thread 5 writes 5 at byte 20.
constexpr std::string_view kComputeShader = R"(cs_5_0; dcl_uav_raw u0; dcl_temps 1; dcl_thread_group 64, 4, 1
    ishl r0.x, vThreadIDInGroupFlattened.x, l(2); store_raw u0.x, r0.x, vThreadIDInGroupFlattened.x)";

// What `readelf -a` and its reading of the DWARF sections say of an image, with its exit status; empty when readelf is
// not there.
std::optional<std::pair<int, std::string>> ReadElf(std::span<const std::byte> image) {
    if (std::system("readelf --version > /dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    // The process id keeps test processes that run at the same time from overwriting each other's
    // image.
    const auto path = std::filesystem::temp_directory_path() / ("yub-debug-" + std::to_string(getpid()) + ".elf");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // readelf opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    // Standard error is merged into the listing because the caller searches the text for warnings
    // and errors as well as checking the status.
    FILE* tool = popen(("readelf -a --debug-dump=info,abbrev,line -W '" + path.string() + "' 2>&1").c_str(), "r");
    std::string listing(1 << 16, '\0');
    // The buffer takes up to 65536 bytes; the resize then cuts it to what was read, so the
    // searches don't run over trailing zero bytes.
    listing.resize(fread(listing.data(), 1, listing.size(), tool));
    const int status = pclose(tool);
    std::filesystem::remove(path);
    return std::pair(status, listing);
}

class ShaderDebugElfTest : public test::HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {
protected:
    void SetUp() override {
        OpenHwl(GetParam());
        device_ = &HardwareOf(CreateDevice(kOk));
        const std::vector<uint32_t> tokens = dxbc::Assemble(kComputeShader);
        ASSERT_EQ(TranslateDxbcToIl(tokens, test::SampleOptions(), il_), TranslateStatus::Ok);
    }

    // The image's section names, in order.
    static std::vector<std::string> SectionNames(std::span<const std::byte> image) {
        elf::FileHeader header;
        // Copying the headers out avoids relying on the alignment of the image's bytes for these
        // types.
        std::memcpy(&header, image.data(), sizeof header);
        std::vector<elf::SectionHeader> sections(header.sectionCount);
        std::memcpy(sections.data(), image.data() + header.sectionHeadersOffset,
                    sections.size() * sizeof(elf::SectionHeader));
        // A section's name is an offset into the string table section that the file header points
        // to by index, and it ends at a zero byte. The first section is included, which is why
        // expected lists begin with an empty name.
        const char* names = reinterpret_cast<const char*>(image.data()) + sections[header.sectionNamesIndex].offset;
        std::vector<std::string> result;
        for (const elf::SectionHeader& section : sections) {
            result.emplace_back(names + section.name);
        }
        return result;
    }

    // The stage with the program and its debug information, made and bound as the compute shader.
    void Bind(HwlComputeStage& stage, const HwlShaderDebugInfo& debug) {
        stage.SetCode({{il_.words.data(), il_.words.size()}, &debug});
        // A fatal assertion here returns from this helper alone, before the bind, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_GT(stage.CreateHardwareObjects(), 0);
        device_->BindShaderStage(DdiStage::Compute, &stage);
    }

    IlProgram il_;
    HwlDevice* device_ = nullptr;
};

// The model names become part of the test names, so googletest needs them to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, ShaderDebugElfTest, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ShaderDebugElfTest, RefusesOtherRequestsAndUnboundShaders) {
    ShaderDebugImage image;
    // Only a request whose first word is 0 gets as far as looking for a compute shader; a 1 or a
    // null request is answered as not implemented, even with nothing bound.
    const uint32_t other[] = {1};
    EXPECT_EQ(device_->GetShaderDebugElf(other, &image), kNotImpl);
    EXPECT_EQ(device_->GetShaderDebugElf(nullptr, &image), kNotImpl);
    const uint32_t compute[] = {0};
    EXPECT_EQ(device_->GetShaderDebugElf(compute, &image), kFail);
    EXPECT_EQ(image.image, nullptr);

    // A bound stage that has not made its object yet is not compiled for the query.
    HwlComputeStage stage(*device_);
    stage.SetCode({{il_.words.data(), il_.words.size()}});
    device_->BindShaderStage(DdiStage::Compute, &stage);
    EXPECT_EQ(device_->GetShaderDebugElf(compute, &image), kFail);
    // Still no object after the request, which shows that the failure did not come from a compile
    // that was started and dropped.
    EXPECT_EQ(stage.MadeObject(), nullptr);
    EXPECT_EQ(image.image, nullptr);
    device_->BindShaderStage(DdiStage::Compute, nullptr);
}

TEST_P(ShaderDebugElfTest, TheBoundComputeShaderIsAnImageThatReadelfAccepts) {
    // A version-2 line program of one file and one row, line 1 at address 0, with 8-byte addresses.
    const std::vector<std::byte> lines = [] {
        // Puts the size of rest, as four bytes with the lowest first, between prefix and rest. The
        // size counts neither the prefix nor itself: 29 bytes of rest give 29, 0, 0, 0.
        const auto lengthThen = [](const std::vector<uint8_t>& rest, std::vector<uint8_t> prefix = {}) {
            const auto length = static_cast<uint32_t>(rest.size());
            for (uint32_t shift = 0; shift < 32; shift += 8) {
                prefix.push_back(static_cast<uint8_t>(length >> shift));
            }
            prefix.insert(prefix.end(), rest.begin(), rest.end());
            return prefix;
        };
        std::vector<uint8_t> header = {1, 1, static_cast<uint8_t>(-5), 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0};
        header.insert(header.end(), {'a', '.', 'h', 'l', 's', 'l', 0, 0, 0, 0, 0});
        // The lengths nest, so the parts are built from the inside out. The header's 18 + 11 = 29
        // bytes become 2 + 4 + 29 = 35 here; the 15 bytes added next make a unit of 50, and the
        // outer call puts that 50 in front, for 54 bytes in all.
        std::vector<uint8_t> unit = lengthThen(header, {2, 0});
        unit.insert(unit.end(), {0, 9, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1});
        std::vector<std::byte> bytes;
        for (uint8_t b : lengthThen(unit)) {
            bytes.push_back(std::byte{b});
        }
        return bytes;
    }();
    // The zero byte inside and the missing one at the end mean that the length has to come from
    // the span, not from a terminator.
    const std::array<std::byte, 3> names = {std::byte{'a'}, std::byte{0}, std::byte{'b'}};
    const HwlShaderDebugInfo debug = {.threadIdLocation = 7,
                                      .threadIdMultiplier = 2,
                                      .hasVariableNames = true,
                                      .variableNames = names,
                                      .hasLineProgram = true,
                                      .lineProgram = lines};
    HwlComputeStage stage(*device_);
    ASSERT_NO_FATAL_FAILURE(Bind(stage, debug));

    const uint32_t request[] = {0};
    ShaderDebugImage result;
    ASSERT_EQ(device_->GetShaderDebugElf(request, &result), kOk);
    ASSERT_NE(result.image, nullptr);
    const std::span<const std::byte> image(result.image, result.size);
    std::vector<std::string> expected = {"", ".shstrtab"};
    const sc::ScCompileOutput& output = stage.GetHardwareObject(false)->Output();
    // 0xFFFF stands for no such register, and the image then has no section for it. The lists are
    // compared in order, so the optional name has to be added at exactly this place.
    if (output.scratchOffsetRegister != 0xFFFF) {
        expected.push_back(".kez_scratch_buffer_wave_offset_sgpr_idx");
    }
    for (const char* name : {".kez_trap_reserved_vgpr_idx", ".ruzod", ".kez_threadid_loc", ".kez_varnames",
                             ".kez_threadgroup_size", ".text"}) {
        expected.emplace_back(name);
    }
    // The compiler's own blobs appear between the code and the DWARF sections, and only when they
    // have both a name and a nonzero size.
    for (const sc::ScNamedBlob* blob : {&output.debugBlob, &output.scratchBlob}) {
        if (blob->name && blob->buffer.size) {
            expected.emplace_back(blob->name);
        }
    }
    for (const char* name : {".debug_line", ".debug_abbrev", ".debug_info"}) {
        expected.emplace_back(name);
    }
    EXPECT_EQ(SectionNames(image), expected);

    // Without readelf these checks are skipped, and the test rests on the section names alone.
    if (auto listing = ReadElf(image)) {
        EXPECT_EQ(listing->first, 0) << listing->second;
        EXPECT_EQ(listing->second.find("Warning"), std::string::npos) << listing->second;
        EXPECT_EQ(listing->second.find("Error"), std::string::npos) << listing->second;
        // The compile unit finds its abbreviation and its statement list the line program.
        EXPECT_NE(listing->second.find("DW_TAG_compile_unit"), std::string::npos) << listing->second;
        EXPECT_NE(listing->second.find("a.hlsl"), std::string::npos) << listing->second;
        EXPECT_TRUE(
            std::regex_search(listing->second, std::regex(R"(\.text +PROGBITS +0+ [0-9a-f]+ [0-9a-f]+ 00 +AX)")))
            << listing->second;
        // The section is 0xc = 12 bytes long. The pattern goes from the entry size straight to a
        // 0, so a flag letter between them would make it fail.
        EXPECT_TRUE(std::regex_search(listing->second,
                                      std::regex(R"(\.kez_threadgroup_size +PROGBITS +0+ [0-9a-f]+ 00000c 00 +0)")))
            << listing->second;
    }
    // The image belongs to the caller, who frees it on the driver's heap once the span over it is
    // no longer used.
    DrvHeapFree(result.image);
}

// The compiler's debug output lives as long as the object that it describes, and goes with it.
TEST_P(ShaderDebugElfTest, AnObjectTakesItsDebugOutputWithIt) {
    // A program with scratch memory, whose offsets the compiler reports with its debug output of a trap handler's
    // compile.
    constexpr std::string_view kScratchShader = R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 2; dcl_indexableTemp x0[128], 4; dcl_thread_group 8, 1, 1; and r0.x, vThreadIDInGroup.x, l(127)
        mov x0[r0.x + 0].x, l(10); xor r0.z, r0.x, l(1); mov x0[r0.z + 0].x, l(20); mov r1.x, x0[r0.x + 0].x
        ishl r0.y, vThreadIDInGroup.x, l(2); store_raw u0.x, r0.y, r1.x)";
    IlProgram il;
    ASSERT_EQ(TranslateDxbcToIl(dxbc::Assemble(kScratchShader), test::SampleOptions(), il), TranslateStatus::Ok);
    // Set by each run of the lambda and checked at the end, so that the equal block counts cannot
    // come from compiles that had no debug output to release.
    bool hadDebugOutput = false;
    // Both stages are locals, so their objects are gone when the lambda returns, the linked one
    // first.
    const auto compileAndDestroy = [&] {
        HwlComputeStage stage(*device_);
        stage.SetFlags(StageFlags{StageFlag::Trap, StageFlag::TrapDebugInfo});
        stage.SetCode({{il.words.data(), il.words.size()}});
        ASSERT_GT(stage.CreateHardwareObjects(), 0);
        const sc::ScCompileOutput& output = stage.GetHardwareObject(false)->Output();
        hadDebugOutput = output.scratchBlob.buffer.data != nullptr;
        // An object made from this one keeps a copy of its own.
        HwlComputeStage linked(*device_);
        linked.SetLinks(LinkFlags{LinkFlag::UsesLinkedCode}, &stage);
        ASSERT_GT(linked.CreateHardwareObjects(), 0);
        const sc::ScBufferDescriptor& copy = linked.GetHardwareObject(false)->Output().scratchBlob.buffer;
        ASSERT_EQ(copy.size, output.scratchBlob.buffer.size);
        // An empty blob has no bytes to compare, and its two pointers could both be null, which
        // would fail the check that they differ.
        if (copy.size != 0) {
            EXPECT_NE(copy.data, output.scratchBlob.buffer.data);
            EXPECT_EQ(std::memcmp(copy.data, output.scratchBlob.buffer.data, copy.size), 0);
        }
    };
    // The first compile also makes what the device keeps for the compiles after it.
    ASSERT_NO_FATAL_FAILURE(compileAndDestroy());
    // Taken after the first run, so blocks that the device keeps are already in the baseline. The
    // second run must then return to the same number; a debug blob left behind would raise it.
    const size_t live = platform::TakeHeapCensus().liveBlocks;
    ASSERT_NO_FATAL_FAILURE(compileAndDestroy());
    EXPECT_TRUE(hadDebugOutput);
    EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, live);
}

TEST_P(ShaderDebugElfTest, AnEmptyLineProgramGivesNoImage) {
    // The line program is announced but its span is empty. The shader still compiles and binds;
    // only the request for the image fails, and it leaves the result null.
    const HwlShaderDebugInfo debug = {.hasLineProgram = true};
    HwlComputeStage stage(*device_);
    ASSERT_NO_FATAL_FAILURE(Bind(stage, debug));
    const uint32_t request[] = {0};
    ShaderDebugImage result;
    EXPECT_EQ(device_->GetShaderDebugElf(request, &result), kOutOfMemory);
    EXPECT_EQ(result.image, nullptr);

    // Without a place for the image nothing is made either.
    stage.SetCode({{il_.words.data(), il_.words.size()}});
    // The code was set again without debug information because both cases return the same error:
    // the refusal here is then due to the null result and not to the empty line program.
    EXPECT_EQ(device_->GetShaderDebugElf(request, nullptr), kOutOfMemory);
}

}  // namespace
}  // namespace yub

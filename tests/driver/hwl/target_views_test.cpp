/*
 * Checks the packets and register values the driver writes for depth and render targets,
 * viewports, scissors, timestamps, statistics queries and predication. View tests pack a surface
 * description into an image of register values, bind the image on a command list, run the list and
 * read back the context registers that the simulated command processor saw. Query tests look at
 * the memory the run has written or at the decoded packets. A list that has been run is reset
 * before it records again.
 */
#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "driver/pipeline/hwl/services/internal_ops_on_gpu.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "driver/pipeline/hwl_device_context.h"
#include "tests/driver/hwl/gpu_list_fixture.h"
#include "tests/driver/hwl/traced_device_fixture.h"

namespace yub {
namespace {

using packets::Opcode;
using sim::DecodedPacket;

using test::kDirectList;

// All but the last two are format indices; kUnorm and kUint are passed as the number type of a
// view.
constexpr uint32_t kR16 = 13, kR32 = 16, kRgba8 = 8, kBgra8 = 9, kRgba16 = 15, kD32S8 = 22, kUnorm = 1, kUint = 3;

// Opens the device and gives each test one direct list, which Run executes and Registers turns
// into a map that can be compared with the packed images.
class TargetViewTest : public test::HwlGpuTest {
protected:
    void SetUp() override {
        // Leaves the setup at once if the device did not open, so that no list is made on a
        // missing device.
        ASSERT_NO_FATAL_FAILURE(OpenGpu());
        list_ = MakeList(kDirectList);
        ASSERT_NE(list_, nullptr);
    }

    // Runs the list and returns what the command processor saw of the context registers: register → values, last
    // write winning, and the writes in order.
    std::vector<std::vector<uint32_t>> Run() {
        return test::Bodies(RunTraced(*list_, kDirectList), Opcode::SetContextReg);
    }
    // The first word of a packet body is a register number and the rest are values for consecutive
    // registers: a body of 16, a, b sets register 16 to a and 17 to b. Later packets overwrite
    // earlier ones, so the map holds the final state.
    static std::map<uint32_t, uint32_t> Registers(const std::vector<std::vector<uint32_t>>& writes) {
        std::map<uint32_t, uint32_t> registers;
        for (const auto& body : writes) {
            for (size_t i = 1; i < body.size(); ++i) {
                registers[body[0] + static_cast<uint32_t>(i) - 1] = body[i];
            }
        }
        return registers;
    }

    UniquePtr<HwlCmdList> list_;
};

TEST_F(TargetViewTest, DepthTargetsBindTheirRegistersAndUnbindToInvalidFormats) {
    const HwlSurfaceLevel level{.address = 0x40'0000'0000,
                                .secondPlaneAddress = 0x40'0010'0000,
                                .width = 640,
                                .height = 480,
                                .depth = 1,
                                .pitch = 640,
                                .alignedHeight = 480,
                                .tilingIndex = 5,
                                .tileSwizzle = 0x3,
                                .tileMode = 4};
    const HwlSurfaceObject surface{
        .levels = std::span(&level, 1), .sampleCount = 4, .arraySize = 6, .formatIndex = kD32S8};
    HwlDepthStencilImage image;
    // The view covers three slices from slice 2, so its last slice is 4, and it is read-only for
    // stencil.
    gpu_->PackDepthStencilView({&surface, kD32S8, 0, 0, 2, 3, HwlTargetView::ReadOnlyStencil}, image);
    EXPECT_EQ(packets::kDepthFormat.Get(image.zInfo), ToUnderlying(packets::DepthFormat::Float32));
    EXPECT_EQ(packets::kDepthSampleCode.Get(image.zInfo), 2u);  // The code of 4 samples.
    EXPECT_TRUE(packets::kStencilFormat.Get(image.stencilInfo));
    // Addresses are stored in units of 256 bytes: 0x40'0000'0000 becomes 0x4000'0000, and the tile
    // swizzle 3 goes into the low bits. The stencil plane has its own address but the same
    // swizzle.
    EXPECT_EQ(image.zReadBase, 0x4000'0000u | 3);
    EXPECT_EQ(image.stencilWriteBase, 0x4000'1000u | 3);
    // Sizes count tiles of 8 by 8 elements, less one: 79 across and 59 down. The slice is 640 *
    // 480 / 64 - 1 = 4799 tiles.
    EXPECT_EQ(image.depthSize, (640 / 8 - 1) | (480 / 8 - 1) << 11);
    EXPECT_EQ(image.depthSlice, 640u * 480 / 64 - 1);
    // First slice 2, last slice 4 from bit 13, and the read-only stencil from bit 24.
    EXPECT_EQ(image.depthView, 2u | 4u << 13 | 2u << 24);
    EXPECT_EQ(image.polygonOffsetFormat, 233u | 1u << 8);
    EXPECT_EQ(image.screenScissorBottomRight, 480u << 16 | 640);
    EXPECT_EQ(image.renderControl, 0x60u);

    // A level padded to whole tiles: each slice spans the padded rows, so the next slice is found past them.
    HwlSurfaceLevel padded = level;
    padded.height = 20;
    padded.alignedHeight = 24;
    const HwlSurfaceObject layered{
        .levels = std::span(&padded, 1), .sampleCount = 1, .arraySize = 6, .formatIndex = kD32S8};
    HwlDepthStencilImage layers;
    gpu_->PackDepthStencilView({&layered, kD32S8, 0, 0, 1, 4}, layers);
    // The 24 padded rows count, not the 20 of the level: 640 * 24 / 64 - 1 = 239 for the slice,
    // and 24 / 8 - 1 = 2 for the height in tiles.
    EXPECT_EQ(layers.depthSlice, 640u * 24 / 64 - 1);
    EXPECT_EQ(layers.depthSize, (640 / 8 - 1) | (24 / 8 - 1) << 11);
    // Four slices from slice 1 end at slice 4, and without the read-only flag the upper bits stay
    // clear.
    EXPECT_EQ(layers.depthView, 1u | 4u << 13);

    HwlDepthStencilImage sixteen;
    const HwlSurfaceObject small{.levels = std::span(&level, 1), .formatIndex = kR16};
    gpu_->PackDepthStencilView({&small, kR16}, sixteen);
    EXPECT_EQ(sixteen.polygonOffsetFormat, 240u);

    const uint32_t freeBefore = list_->FreeDwords(list_->CurrentStream());
    gpu_->BindDepthStencil(&image, *list_);
    // The loss of free space is what the bind wrote. The announced count is an upper bound, so a
    // smaller bind is fine but a larger one is not.
    EXPECT_LE(freeBefore - list_->FreeDwords(list_->CurrentStream()), gpu_->DepthStencilBindDwords());
    ASSERT_NE(list_->BoundDepthTarget(), nullptr);
    EXPECT_EQ(list_->BoundDepthTarget()->firstSlice, 2u);
    auto registers = Registers(Run());
    EXPECT_EQ(registers[16], image.zInfo);
    EXPECT_EQ(registers[18], image.zReadBase);
    EXPECT_EQ(registers[23], image.depthSlice);
    EXPECT_EQ(registers[2], image.depthView);
    EXPECT_EQ(registers[734], image.polygonOffsetFormat);
    EXPECT_EQ(registers[13], image.screenScissorBottomRight);

    // The list was run above, so it is reset before the unbind is recorded.
    ASSERT_EQ(list_->Reset(pool_.get()), HwlStatus::Ok);
    gpu_->BindDepthStencil(nullptr, *list_);
    EXPECT_EQ(list_->BoundDepthTarget(), nullptr);
    registers = Registers(Run());
    EXPECT_EQ(registers[16], 0u);
    EXPECT_EQ(registers[17], 0u);
    EXPECT_EQ(registers[12], 0u);
    // With no depth target the screen scissor opens to 0x4000, or 16384, in both directions, so
    // that it does not cut any draw to the size of an old target.
    EXPECT_EQ(registers[13], 0x40004000u);
}

// Settings word 36 decides the depth flush of a bind: 2 flushes at every bind, 1 at the first target and where the
// compression of the level-0 records changes, 0 never; unbinding flushes only with 2.
TEST_F(TargetViewTest, DepthBindsFlushAsTheSerializationSettingAsks) {
    HwlSurfaceLevel plain{.width = 64, .height = 64, .depth = 1, .pitch = 64, .alignedHeight = 64, .tileMode = 4};
    // The two surfaces differ only in the compression flag, so a flush between them can have no
    // other cause.
    HwlSurfaceLevel compressed = plain;
    compressed.flags = HwlSurfaceLevel::Compressed;
    const HwlSurfaceObject plainSurface{.levels = std::span(&plain, 1), .formatIndex = kD32S8};
    const HwlSurfaceObject compressedSurface{.levels = std::span(&compressed, 1), .formatIndex = kD32S8};
    HwlDepthStencilImage a;
    HwlDepthStencilImage b;
    gpu_->PackDepthStencilView({&plainSurface, kD32S8, 0, 0, 0, 1}, a);
    gpu_->PackDepthStencilView({&compressedSurface, kD32S8, 0, 0, 0, 1}, b);
    // The binds in order: a with none bound, b over a, b over b, none over b.
    const HwlDepthStencilImage* const binds[] = {&a, &b, &b, nullptr};
    // The settings belong to the device and are read at each bind, so they are changed in place
    // and the old mode is put back at the end.
    auto* settings = const_cast<HwlShaderSettings*>(gpu_->ShaderSettings());
    const uint32_t kept = settings->serializationMode;
    auto dwordsOfBinds = [&](uint32_t mode) {
        settings->serializationMode = mode;
        // Each mode starts on a fresh list, because the first bind in the sequence has to find no
        // depth target bound.
        UniquePtr<HwlCmdList> list = MakeList(kDirectList);
        std::vector<uint32_t> dwords;
        for (const HwlDepthStencilImage* image : binds) {
            const uint32_t before = list->FreeDwords(list->CurrentStream());
            gpu_->BindDepthStencil(image, *list);
            dwords.push_back(before - list->FreeDwords(list->CurrentStream()));
        }
        return dwords;
    };
    // Mode 0 gives the size of each bind without a flush. A bind that takes more room than this in
    // another mode has flushed, which spares the test from knowing the flush packets.
    const std::vector<uint32_t> unflushed = dwordsOfBinds(0);
    for (auto [mode, flushes] : {std::pair{1u, std::vector<bool>{true, true, false, false}},
                                 std::pair{2u, std::vector<bool>{true, true, true, true}}}) {
        SCOPED_TRACE(mode);
        const std::vector<uint32_t> dwords = dwordsOfBinds(mode);
        for (size_t i = 0; i < std::size(binds); ++i) {
            EXPECT_EQ(dwords[i] > unflushed[i], flushes[i]) << "bind " << i;
        }
    }
    settings->serializationMode = kept;
}

TEST_F(TargetViewTest, RenderTargetsBindAtTheirSlotsAndAbsentOnesAreDisabled) {
    // The pitch of 320 is larger than the width of 300 on purpose: pitch and slice must use the
    // first, the scissor the second.
    const HwlSurfaceLevel level{.address = 0x20'0000'0000,
                                .width = 300,
                                .height = 200,
                                .depth = 1,
                                .pitch = 320,
                                .alignedHeight = 200,
                                .tilingIndex = 9,
                                .tileSwizzle = 1};
    const HwlSurfaceObject surface{
        .levels = std::span(&level, 1), .sampleCount = 8, .sampleQuality = 16, .arraySize = 4, .formatIndex = kBgra8};
    HwlRenderTargetImage target;
    gpu_->PackRenderTargetView({&surface, kBgra8, kUnorm, 0, 1, 2}, target);
    // As with depth, the address is in units of 256 bytes with the swizzle in the low bits. The
    // pitch is 320 / 8 - 1 = 39 and the slice 320 * 200 / 64 - 1 = 999.
    EXPECT_EQ(target.base, 0x2000'0000u | 1);
    EXPECT_EQ(target.pitch, 320u / 8 - 1);
    EXPECT_EQ(target.slice, 320u * 200 / 64 - 1);
    // Two slices from slice 1: first 1, last 2.
    EXPECT_EQ(target.viewWord, 1u | 2u << 13);
    EXPECT_EQ(packets::kTargetFormat.Get(target.info), 10u);
    EXPECT_EQ(packets::kTargetSwap.Get(target.info), packets::kSwapAlternate);  // Z Y X W.
    EXPECT_TRUE(packets::kTargetNormalizedBlend.Get(target.info));
    EXPECT_FALSE(packets::kTargetNoBlend.Get(target.info));
    EXPECT_EQ(target.attributes & 31, 9u);
    EXPECT_EQ(packets::kTargetSamplesLog2.Get(target.attributes), 4u);  // 16 positions for quality 16 of 8 samples.
    EXPECT_EQ(packets::kTargetFragmentsLog2.Get(target.attributes), 3u);
    EXPECT_EQ(target.scissorBottomRight, 200u << 16 | 300);

    HwlRenderTargetImage integer;
    // The view's format replaces the one the surface was made with. An integer number type turns
    // blending off.
    gpu_->PackRenderTargetView({&surface, kRgba16, kUint}, integer);
    EXPECT_TRUE(packets::kTargetNoBlend.Get(integer.info));
    EXPECT_TRUE(packets::kTargetNumberTypeFlag.Get(integer.info));

    HwlRenderTargetImage buffer;
    // A buffer view of 1000 elements from element 0x41 ignores the surface's pitch. It is laid out
    // as one row of 16384 elements, which gives 16384 / 8 - 1 = 2047 and 16384 / 64 - 1 = 255.
    gpu_->PackRenderTargetView({&surface, kR32, kUint, 0, 0, 1, HwlTargetView::Buffer, 0x41, 1000}, buffer);
    EXPECT_EQ(buffer.pitch, 2047u);
    EXPECT_EQ(buffer.slice, 255u);
    EXPECT_EQ(buffer.base, 0x2000'0001u | 1);  // 0x41 dwords: 0x104 bytes past the base.
    // The base can only move in steps of 256 bytes, so the 4 bytes left over from 0x104 are
    // carried in the view word.
    EXPECT_EQ(buffer.viewWord, 0x04u);
    // One row high and 1000 elements wide, the size of the view and not of the 16384-element row.
    EXPECT_EQ(buffer.scissorBottomRight, 0x10000u | 1000);

    // The images go to slots 1, 2 and 3; the null in the middle stands for a slot without a
    // target.
    const HwlRenderTargetImage* images[] = {&target, nullptr, &integer};
    const uint32_t freeBefore = list_->FreeDwords(list_->CurrentStream());
    gpu_->BindRenderTargets(images, 1, 3, *list_);
    EXPECT_LE(freeBefore - list_->FreeDwords(list_->CurrentStream()), 3 * HwlGpuDevice::RenderTargetBindDwords());
    auto registers = Registers(Run());
    // The registers of a slot start at 0x318 and repeat every 15, with the info word at offset 4.
    // Slot 1 thus starts at 0x318 + 15, and 796 is the info register of slot 0.
    EXPECT_EQ(registers[0x318 + 15], target.base);
    EXPECT_EQ(registers[0x318 + 15 + 4], target.info);
    // The absent target of slot 2 is disabled by writing 0 to its info register.
    EXPECT_EQ(registers[796 + 30], 0u);
    EXPECT_EQ(registers[0x318 + 45 + 4], integer.info);
    EXPECT_EQ(registers[145], integer.scissorBottomRight);

    // A fragment mask without a colour mask still has its address written, so that the target reads no address
    // left by another.
    ASSERT_EQ(list_->Reset(pool_.get()), HwlStatus::Ok);
    HwlRenderTargetImage fragments = target;
    fragments.flags = HwlRenderTargetImage::FragmentMask;
    fragments.fragmentMaskBase = 0x1234;
    fragments.fragmentMaskSlice = 77;
    const HwlRenderTargetImage* fragmentImages[] = {&fragments};
    gpu_->BindRenderTargets(fragmentImages, 0, 1, *list_);
    registers = Registers(Run());
    // 0x321 and 0x322 are offsets 9 and 10 within slot 0.
    EXPECT_EQ(registers[0x321], 0x1234u);
    EXPECT_EQ(registers[0x322], 77u);

    ASSERT_EQ(list_->Reset(pool_.get()), HwlStatus::Ok);
    // No images but a count of eight: each slot is then written as absent, which clears whatever
    // an earlier bind left there.
    gpu_->BindRenderTargets({}, 0, 8, *list_);
    const auto writes = Run();
    registers = Registers(writes);
    for (uint32_t i = 0; i < 8; ++i) {
        // Reading a missing key of the map would insert a 0, so the count proves that the register
        // was really written.
        EXPECT_EQ(registers.count(796 + 15 * i), 1u);
        EXPECT_EQ(registers[796 + 15 * i], 0u);
    }
    EXPECT_EQ(registers[145], 0x40004000u);
}

// A small tiled multisampled target is laid out in whole tiles: its slice register spans the rows of its aligned
// height, not the few rows of its own height.
TEST_F(TargetViewTest, ASmallTiledMultisampledTargetSpansItsAlignedRows) {
    const HwlSurfaceLevel level{.address = 0x20'0000'0000,
                                .width = 20,
                                .height = 5,
                                .depth = 1,
                                .pitch = 64,
                                .alignedHeight = 64,
                                .tilingIndex = 10};
    const HwlSurfaceObject surface{
        .levels = std::span(&level, 1), .sampleCount = 4, .sampleQuality = 0, .arraySize = 1, .formatIndex = kRgba8};
    HwlRenderTargetImage target;
    // Here 64 * 64 / 64 - 1 = 63, which leads back to 64 rows; the level's own height would lead
    // back to only 5.
    gpu_->PackRenderTargetView({&surface, kRgba8, kUnorm, 0, 0, 1}, target);
    // The slice register counts tiles of 64 elements, less one.
    EXPECT_EQ((target.slice + 1) * 64 / level.pitch, level.alignedHeight);
    // The padding is for addressing only. The scissor keeps the real 20 by 5, so draws do not
    // reach the padded rows.
    EXPECT_EQ(target.scissorBottomRight, 5u << 16 | 20);
}

TEST_F(TargetViewTest, ViewportsAndScissors) {
    const HwlViewport viewports[] = {{0, 0, 800, 600, 0.25f, 0.75f}, {10, 20, 100, 50, 0, 1}};
    // The middle argument asks for one filler viewport after the two given, so three depth ranges
    // are written.
    EXPECT_EQ(gpu_->SetViewports(viewports, 1, *list_), 762u);
    // The left edge lies below zero and the right edge beyond the largest coordinate, so both have
    // to be clamped. Two fillers follow this rectangle.
    const HwlRect rects[] = {{-5, 10, 20000, 300}};
    gpu_->SetScissorRects(rects, 2, *list_);
    const auto writes = Run();
    auto registers = Registers(writes);
    auto f = [&](uint32_t reg) { return std::bit_cast<float>(registers[reg]); };
    // Scale and offset for x, y and z in turn: half of 800 is 400, the y scale is negative because
    // y points down in the viewport, and a depth range of 0.25 to 0.75 gives a scale of 0.5 from
    // 0.25.
    EXPECT_EQ(f(271), 400.0f);
    EXPECT_EQ(f(272), 400.0f);
    EXPECT_EQ(f(273), -300.0f);
    EXPECT_EQ(f(274), 300.0f);
    EXPECT_EQ(f(275), 0.5f);
    EXPECT_EQ(f(276), 0.25f);
    // The top at 20 plus half the height of 50 gives 45.
    EXPECT_EQ(f(277 + 3), 45.0f);  // The second viewport's y offset.
    EXPECT_EQ(f(180), 0.25f);
    EXPECT_EQ(f(181), 0.75f);
    EXPECT_EQ(f(184), 0.0f);  // The filler.
    EXPECT_EQ(f(185), 1.0f);
    // How far clipping can be put off, as the distance from the viewport's centre to 32768 over
    // its half size: (32768 - 300) / 300 for y. The second viewport would allow more, (32768 - 45)
    // / 25, so the smaller limit is the one written for both.
    EXPECT_EQ(f(762), (32768.0f - 600 + 300) / 300);
    EXPECT_EQ(f(764), (32768.0f - 800 + 400) / 400);
    // -5 is clamped to 0 and 20000 to 16383, while the top of 10 and the bottom of 300 stay.
    EXPECT_EQ(registers[148], 0x80000000u | 10u << 16);
    EXPECT_EQ(registers[149], 16383u | 300u << 16);
    EXPECT_EQ(registers[150], 0x80000000u);
    EXPECT_EQ(registers[153], 0x40004000u);
    // One rectangle and two fillers fill three register pairs, 148 to 153, and nothing past them
    // is touched.
    EXPECT_EQ(registers.count(154), 0u);
    EXPECT_EQ(gpu_->GetDescriptorSize(HwlDescriptorKind::RenderTarget), 128u);
    EXPECT_EQ(gpu_->GetDescriptorSize(HwlDescriptorKind::DepthStencil), 144u);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

TEST_F(TargetViewTest, TimestampQueriesWriteTheCommandProcessorsClock) {
    HwlQueryHandler* timestamps = gpu_->QueryHandler(ToUnderlying(HwlQueryHandler::Kind::Timestamp));
    ASSERT_NE(timestamps, nullptr);
    HwlAllocation* memory =
        gpu_->Allocate({.size = 64, .alignment = 256, .usage = 0x2, .cpuAccess = 1, .memoryClass = 5, .gpuMask = 1});
    ASSERT_NE(memory, nullptr);
    auto* words = static_cast<uint64_t*>(gpu_->Map(memory));
    ASSERT_NE(words, nullptr);
    // Cleared first, so that a result that was never written can be told from a clock value.
    std::fill_n(words, 8, 0);
    const uint64_t address = memory->gpuAddress;
    // Each query has 8 bytes of its own, and Begin and End get the same address.
    for (uint32_t i = 0; i < 3; ++i) {
        timestamps->Begin(*list_, Low32(address + 8 * i), High32(address + 8 * i));
        timestamps->End(*list_, Low32(address + 8 * i), High32(address + 8 * i));
    }
    // Timestamps need no shader pass to resolve, however many there are; compare kinds 1 and 3
    // further down.
    EXPECT_FALSE(timestamps->NeedsResolvePass(100));
    Run();
    EXPECT_NE(words[0], 0u);
    // The clock moves between the queries, so the results rise strictly in the order of recording.
    EXPECT_GT(words[1], words[0]);
    EXPECT_GT(words[2], words[1]);
    // The word after the last query is untouched, so no query writes more than its 8 bytes.
    EXPECT_EQ(words[3], 0u);
    gpu_->Unmap(memory);
    gpu_->Free(memory);
}

// A list's own timestamps come from the end of the pipe of the draw or the compute engine, or from the copy engine,
// each later one no smaller.
TEST_F(TargetViewTest, AListWritesTheClockOfItsEngineAtEachTimestamp) {
    for (const uint32_t type : {test::kDirectList, test::kComputeList, test::kCopyList}) {
        SCOPED_TRACE(type);
        UniquePtr<HwlCmdList> list = MakeList(type);
        ASSERT_NE(list, nullptr);
        const uint64_t address = Allocate(32);
        for (uint32_t i = 0; i < 4; ++i) {
            Memory().Write<uint64_t>(address + 8 * i, 0);
        }
        // Three stamps in room for four: the last word must stay 0.
        for (uint32_t i = 0; i < 3; ++i) {
            ASSERT_EQ(list->WriteTimestamp(Low32(address + 8 * i), High32(address + 8 * i)), HwlStatus::Ok);
        }
        RunTraced(*list, type);
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        const uint64_t first = Memory().Read<uint64_t>(address);
        EXPECT_NE(first, 0u);
        EXPECT_GE(Memory().Read<uint64_t>(address + 8), first);
        EXPECT_GE(Memory().Read<uint64_t>(address + 16), Memory().Read<uint64_t>(address + 8));
        EXPECT_EQ(Memory().Read<uint64_t>(address + 24), 0u);
    }
}

// More timestamps than one DMA packet's byte count can hold are copied in several packets, every byte of them.
TEST_F(TargetViewTest, ALongTimestampResolveCopiesEveryResult) {
    HwlQueryHandler* timestamps = gpu_->QueryHandler(ToUnderlying(HwlQueryHandler::Kind::Timestamp));
    ASSERT_NE(timestamps, nullptr);
    constexpr uint32_t kQueries = 300000;
    // 300000 queries take 2400000 bytes. If the packet limit were raised above that, one packet
    // would do and the test would no longer check the splitting.
    static_assert(kQueries * 8 > packets::kMaxDmaBytes);
    const HwlAllocRequest request = {
        .size = kQueries * 8, .alignment = 256, .usage = 0x2, .cpuAccess = 1, .memoryClass = 5, .gpuMask = 1};
    HwlAllocation* source = gpu_->Allocate(request);
    HwlAllocation* destination = gpu_->Allocate(request);
    ASSERT_TRUE(source && destination);
    auto* stamps = static_cast<uint64_t*>(gpu_->Map(source));
    ASSERT_NE(stamps, nullptr);
    for (uint32_t i = 0; i < kQueries; ++i) {
        // Each value is different, so a piece that is skipped, repeated or copied to the wrong
        // place shows up.
        stamps[i] = 0x1234'0000'0000ull + i;
    }
    gpu_->Unmap(source);
    // A timestamp resolve succeeds with internal operations built on null pointers, since it is
    // done by copying and not by a shader pass.
    HwlGpuInternalOps ops(nullptr, nullptr);
    ASSERT_EQ(timestamps->Resolve(*list_, source->gpuAddress, kQueries, destination->gpuAddress, ops), HwlStatus::Ok);
    Run();
    const auto* copied = static_cast<const uint64_t*>(gpu_->Map(destination));
    ASSERT_NE(copied, nullptr);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kQueries; ++i) {
        // Mismatches are counted and checked once, so a broken copy gives one failure and not one
        // for each of the 300000 values.
        wrong += copied[i] != 0x1234'0000'0000ull + i;
    }
    EXPECT_EQ(wrong, 0u);
    gpu_->Unmap(destination);
    gpu_->Free(source);
    gpu_->Free(destination);
}

// Pipeline statistics sample 88 bytes apart, stream-output statistics 16; stream 0's event is 32, streams 1 to 3
// take their own number.
TEST_F(TargetViewTest, StatisticsQueriesSampleTheirEventsAtTheirBeginAndEndOffsets) {
    const uint64_t address = Allocate(256);
    const uint32_t high = High32(address);
    // All five kinds use the same address. That does no harm, because the test looks at the
    // packets and not at the results in memory.
    for (uint32_t kind = 3; kind <= 7; ++kind) {
        const HwlQueryHandler* handler = gpu_->QueryHandler(kind);
        ASSERT_NE(handler, nullptr);
        handler->Begin(*list_, Low32(address), high);
        handler->End(*list_, Low32(address), high);
    }
    std::vector<std::vector<uint32_t>> samples;
    for (const std::vector<uint32_t>& body : test::Bodies(RunTraced(*list_, kDirectList), Opcode::EventWrite)) {
        // The list holds other event packets too. Only those with an address inside the allocated
        // 256 bytes are samples, and their address is turned into an offset.
        if (body.size() == 3 && body[2] == high && body[1] >= Low32(address) && body[1] < Low32(address) + 256) {
            samples.push_back({body[0], body[1] - Low32(address)});
        }
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    // Each kind gives a begin and an end sample. Kind 3 has its end at 88, the four stream-output
    // kinds at 16, and the low byte of the event word is the event: 0x20 is the 32 of stream 0.
    const std::vector<std::vector<uint32_t>> expected = {{0x21E, 0}, {0x21E, 88}, {0x320, 0}, {0x320, 16},
                                                         {0x301, 0}, {0x301, 16}, {0x302, 0}, {0x302, 16},
                                                         {0x303, 0}, {0x303, 16}};
    EXPECT_EQ(samples, expected);
}

TEST_F(TargetViewTest, QueryKindsAndPredicationPackets) {
    EXPECT_TRUE(gpu_->QueryHandler(1)->NeedsResolvePass(1));
    EXPECT_TRUE(gpu_->QueryHandler(3)->NeedsResolvePass(1));
    // A result holds a begin and an end sample, so it is twice the end offset: 2 * 88 = 176 and 2
    // * 16 = 32.
    EXPECT_EQ(gpu_->QueryHandler(3)->ResultSize(), 176u);
    EXPECT_EQ(gpu_->QueryHandler(5)->ResultSize(), 32u);

    // Nine words are enough for the longest packet built here, the conditional write. Every
    // builder starts again at the first word, so each check must come before the next build.
    uint32_t out[9] = {};
    EXPECT_EQ(hwlpackets::BuildSetPredication(out, 0x1000, 0x1AB, 2, 7), 3u);
    // The count field of the header is 1, which stands for two body words; with the header that
    // makes the 3 returned.
    EXPECT_EQ(out[0], 0xC0012000u);
    EXPECT_EQ(out[2], 0xABu | 1u << 8 | 1u << 12 | 2u << 16 | 1u << 31);
    EXPECT_EQ(hwlpackets::BuildCondWrite(out, 1, 2, 3, 4), 9u);
    EXPECT_EQ(out[6], 3u);
    EXPECT_EQ(out[8], 0x80000001u);
    const HwlPacketBuilder& builder = *gpu_->PacketBuilder();
    // The family-110 form is a word shorter, so the contents are checked only for the other. There
    // the high address word loses its upper bits, and the count 0x4005 is cut to 5.
    EXPECT_EQ(hwlpackets::BuildCondExec(builder, out, 0x100, 0xF0001234, 0x4005), builder.config.gen110 ? 4u : 5u);
    if (!builder.config.gen110) {
        EXPECT_EQ(out[2], 0x1234u);
        EXPECT_EQ(out[4], 5u);
    }
    // The two generations differ in the header and in how the low address word is written; the
    // fence value comes last in both.
    EXPECT_EQ(hwlpackets::BuildDmaFence(builder, out, 0x102, 0x345, 9), 4u);
    EXPECT_EQ(out[0], builder.gen120OrLater ? 5u : 0x60000000u);
    EXPECT_EQ(out[1], builder.gen120OrLater ? 0x102u : 0x101u);
    EXPECT_EQ(out[3], 9u);
    // The counting units' mask above bit 10, on a chip that shifts it by nothing.
    ASSERT_EQ(builder.config.statsControlShift, 0u);
    EXPECT_EQ(hwlpackets::BuildEventWithShift(builder, out, 0xFF), 4u);
    // The mask 0xFF starts at bit 11, which gives 0x7F800, and bit 10 is set as well, which makes
    // 0x7FC00.
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0xC0024600, 0x138, 0x7FC00, 0}));
}

}  // namespace
}  // namespace yub

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "driver/formats/create_info.h"
#include "driver/formats/device/op_register_image.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/requests.h"
#include "driver/formats/shader_library.h"
#include "driver/formats/yuv_layouts.h"
#include "sim/cp/command_processor.h"
#include "support/not_built.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

using testing::OpHost;
using testing::PacketsKeepToTheirReservations;
using testing::ParsesExactly;
using testing::ReservationsHoldWholePackets;
using testing::WritesFitTheirRoom;

void Execute(sim::CommandProcessor& processor, const OpHost& host) {
    processor.RunDraws(false);
    EXPECT_TRUE(processor.Execute(host.Written())) << processor.Fault().value_or("");
}

std::vector<UsageNotice> gNotices;
int gNoticeCalls = 0;

class DrawPassTest : public testing::OpDeviceTest {
protected:
    void Open(uint32_t family, uint32_t options = 0) {
        InternalOpCreateInfo info = host_.Info(family, family == 130 ? 25 : 30);
        info.optionFlags |= options;
        ASSERT_NO_FATAL_FAILURE(OpenDevice(info));
        gNotices.clear();
        gNoticeCalls = 0;
        device_->callbacks.noteUsage = [](StreamHandle, const UsageNotice* notices, uint32_t count) {
            ++gNoticeCalls;
            gNotices.assign(notices, notices + count);
        };
        target_.format = PixelFormat::R8G8B8A8Unorm;
        target_.width = 64;
        target_.height = 32;
        target_.pitch = 64;
        target_.rowsPerSlice = 32;
        target_.samples = 1;
        target_.allocation = 7;
        source_ = target_;
        source_.allocation = 8;
    }

    // Closes the device that Open made, so that the next family can be opened.
    void Close() {
        DestroyState(state_);
        state_ = nullptr;
        device_->Destroy();
        device_ = nullptr;
        host_.ResetStream();
        host_.fixups.clear();
    }

    // Writes the target registers of a record afresh and runs them through the processor.
    void RunTargetRegisters(const InternalOpRecord& record, sim::CommandProcessor& processor) {
        host_.ResetStream();
        state_->registerImage.Reset(state_);
        state_->registerImage.EmitColourTargets(*state_, record);
        state_->registerImage.EmitDepthTarget(*state_, record);
        Execute(processor, host_);
    }

    InternalOpRecord Record() {
        InternalOpRecord record;
        InitInternalOpRecord(*device_, record);
        record.state = state_;
        record.dstSurfaces = &target_;
        record.dstCount = 1;
        record.srcSurfaces = &source_;
        record.srcCount = 1;
        record.rectCount = 1;
        record.dstRects = &rect_;
        record.writeMask = 0xF;
        return record;
    }

    // Programs of no real code for every vertex class and the colour-clear pixel program: enough for a pass to
    // be written.
    static constexpr UserDataDesc kPixelConstants[] = {{.kind = 2, .slot = 0}};
    void RegisterPrograms(std::span<const UserDataDesc> pixelUserData = kPixelConstants) {
        static const std::vector<uint32_t> kCode(64, 0);
        // The vertex programs read their rectangles and constants, the pixel program its constants.
        static constexpr UserDataDesc kRects[] = {{.kind = 0, .c = 0, .slot = 0}, {.kind = 2, .slot = 4}};
        for (uint32_t i = 0; i < InternalShaderLibrary::kVertexCount; ++i) {
            InternalShaderRecord vertex{.code = kCode.data(), .codeSize = 256, .list = ShaderList::Vertex};
            vertex.listC = kRects;
            vertex.countC = 2;
            device_->opState->Register(i, vertex);
        }
        static constexpr ShaderRegPair kOutputs[] = {{0xA08F, 0xF}};
        InternalShaderRecord pixel{.code = kCode.data(), .codeSize = 256, .list = ShaderList::Pixel};
        pixel.listB = kOutputs;
        pixel.countB = 1;
        pixel.listC = pixelUserData.data();
        pixel.countC = static_cast<uint32_t>(pixelUserData.size());
        device_->opState->Register(1, pixel);
    }

    // Depth-stencil operations draw each plane through the pixel program that exports zero; the allocations that the
    // draws write (usage notices of access code 0) gather in the list returned, which each call empties.
    std::vector<uint32_t>& WatchDrawnPlanes() {
        static std::vector<uint32_t> targets;
        targets.clear();
        device_->callbacks.noteUsage = [](StreamHandle, const UsageNotice* notices, uint32_t count) {
            for (const UsageNotice& notice : std::span(notices, count)) {
                if (notice.accessCode == 0) {
                    targets.push_back(notice.allocation);
                }
            }
        };
        static const std::vector<uint32_t> kCode(64, 0);
        device_->opState->Register(static_cast<uint32_t>(PixelProgramId::ExportZero),
                                   {.code = kCode.data(), .codeSize = 256, .list = ShaderList::Pixel});
        return targets;
    }

    SurfaceDesc target_;
    SurfaceDesc source_;
    InternalOpRect rect_{0, 0, 64, 32};
};

TEST_F(DrawPassTest, ValidationRefusesMalformedAndUnsupportedRecords) {
    Open(130);
    const std::array<InternalOpRect, 5> clips{};
    struct Case {
        const char* what;
        void (*change)(InternalOpRecord&, SurfaceDesc&, const InternalOpRect*);
        OpStatus expected;
    };
    const Case cases[] = {
        {"plain", [](InternalOpRecord&, SurfaceDesc&, const InternalOpRect*) {}, OpStatus::Done},
        {"tile index -1", [](InternalOpRecord&, SurfaceDesc& t, const InternalOpRect*) { t.tileModeIndex = -1; },
         OpStatus::InvalidRequest},
        {"tile index past the table",
         [](InternalOpRecord&, SurfaceDesc& t, const InternalOpRect*) { t.tileModeIndex = 3; },
         OpStatus::InvalidRequest},
        {"five clip rects, one rect",
         [](InternalOpRecord& r, SurfaceDesc&, const InternalOpRect* c) {
             r.clipRectCount = 5;
             r.clipRects = c;
         },
         OpStatus::Done},
        {"five clip rects, two rects",
         [](InternalOpRecord& r, SurfaceDesc&, const InternalOpRect* c) {
             r.clipRectCount = 5;
             r.clipRects = c;
             r.rectCount = 2;
         },
         OpStatus::NotSupported},
        {"route request", [](InternalOpRecord& r, SurfaceDesc&, const InternalOpRect*) { r.routeRequest = 2; },
         OpStatus::NotSupported},
        {"predicated",
         [](InternalOpRecord& r, SurfaceDesc&, const InternalOpRect*) { r.options |= op_option::kPredicated; },
         OpStatus::NotSupported},
        {"multisampled linear target", [](InternalOpRecord&, SurfaceDesc& t, const InternalOpRect*) { t.samples = 4; },
         OpStatus::NotSupported},
        {"multisample flag with one sample",
         [](InternalOpRecord&, SurfaceDesc& t, const InternalOpRect*) { t.flags |= 4; }, OpStatus::NotSupported},
    };
    for (const Case& c : cases) {
        SurfaceDesc saved = target_;
        InternalOpRecord record = Record();
        c.change(record, target_, clips.data());
        EXPECT_EQ(device_->ValidateDrawOp(record), c.expected) << c.what;
        target_ = saved;
    }
    EXPECT_TRUE(host_.Written().empty());

    // A depth decompress with a sound second surface still checks the depth target's tile index.
    SurfaceDesc depth = target_;
    SurfaceDesc second = target_;
    InternalOpRecord record = Record();
    record.kind = OpKind::DepthDecompress;
    record.dstCount = 0;
    record.depthSurface = &depth;
    record.auxSurface = &second;
    EXPECT_EQ(device_->ValidateDrawOp(record), OpStatus::Done);
    depth.tileModeIndex = -1;
    EXPECT_EQ(device_->ValidateDrawOp(record), OpStatus::InvalidRequest);
    depth.tileModeIndex = SurfaceDesc::kNoTableEntry;
    second.tileModeIndex = 5;
    EXPECT_EQ(device_->ValidateDrawOp(record), OpStatus::InvalidRequest);
}

TEST_F(DrawPassTest, RefusalsAndFailedReservationsWriteNothing) {
    Open(130);
    InternalOpRecord record = Record();
    target_.tileModeIndex = -1;
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::InvalidRequest);
    target_.tileModeIndex = SurfaceDesc::kNoTableEntry;

    // A resolve between different first slices.
    source_.slice = 1;
    record = Record();
    EXPECT_EQ(device_->RunResolveOp(record), OpStatus::NotSupported);
    source_.slice = 0;

    host_.roomLimit = 100;
    RegisterPrograms();
    host_.ResetStream();
    record = Record();
    record.kind = OpKind::Clear;
    EXPECT_EQ(device_->ReserveDrawPass(record), OpStatus::NoRoom);
    record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::NoRoom);
    EXPECT_EQ(record.nextRect, 0u);

    // The compute path refuses before it begins a pass, also a record without the rectangle to dispatch over.
    record = Record();
    record.path = op_path::kCompute;
    target_.tileModeIndex = -1;
    EXPECT_EQ(device_->RunComputeOp(record), OpStatus::InvalidRequest);
    target_.tileModeIndex = SurfaceDesc::kNoTableEntry;
    record = Record();
    record.path = op_path::kCompute;
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.dstRects = nullptr;
    record.rectCount = 0;
    EXPECT_EQ(device_->RunComputeOp(record), OpStatus::NotSupported);
    // Nor does a dispatch whose room is refused end a pass it never began: the end would go where no room was given.
    static const std::vector<uint32_t> kCode(64, 0);
    device_->opState->Register(static_cast<uint32_t>(ComputeProgramId::Fill),
                               {.code = kCode.data(), .codeSize = 256, .list = ShaderList::Compute});
    const std::array<uint32_t, 4> color = {1, 2, 3, 4};
    record = Record();
    record.path = op_path::kCompute;
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    EXPECT_EQ(device_->RunComputeOp(record), OpStatus::NoRoom);
    EXPECT_EQ(record.nextRect, 0u);
    EXPECT_TRUE(host_.Written().empty());
}

// The progress report after each pass names the operation's stream, as every callback of the pass does, with
// the draws of that pass.
TEST_F(DrawPassTest, ProgressReportsGoToTheStream) {
    Open(130, option_flag::kProgressReports);
    RegisterPrograms();
    host_.ResetStream();
    static std::vector<std::pair<StreamHandle, uint32_t>> reports;
    reports.clear();
    device_->callbacks.reportDraws = [](StreamHandle stream, uint32_t draws) { reports.emplace_back(stream, draws); };
    const std::array<uint32_t, 4> color{};
    const std::array<InternalOpRect, 6> clips{};
    InternalOpRecord record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    record.clipRects = clips.data();
    record.clipRectCount = 6;
    // The device's own handle differs from the stream's, so that a report to the wrong one shows.
    int marker = 0;
    ClientHandle client = device_->clientHandle;
    device_->clientHandle = &marker;
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::Done);
    device_->clientHandle = client;
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, state_->stream);
    EXPECT_EQ(reports[0].second, 2u);
    EXPECT_EQ(record.drawCount, 0u);
}

// A program's descriptor of no registers writes no packet: a register packet without values is malformed.
TEST_F(DrawPassTest, EmptyUserDataDescriptorsWriteNoPacket) {
    for (uint32_t family : {110u, 130u}) {
        Open(family);
        static constexpr UserDataDesc kEmpty[] = {{.kind = 2, .slot = 0},
                                                  {.kind = 1, .slot = 4, .count = 0},
                                                  {.kind = 5, .slot = 6, .count = 0},
                                                  {.kind = 17, .slot = 8, .count = 0}};
        RegisterPrograms(kEmpty);
        host_.ResetStream();
        const std::array<uint32_t, 4> color{};
        InternalOpRecord record = Record();
        record.kind = OpKind::Clear;
        record.flags = op_flag::kClearColor;
        record.color = color.data();
        record.srcCount = 0;
        ASSERT_EQ(device_->RunDrawOp(record), OpStatus::Done) << family;
        const std::span<const uint32_t> words = host_.Written();
        ASSERT_TRUE(ParsesExactly(words));
        for (size_t at = 0; at < words.size();) {
            const uint32_t header = words[at];
            if (packets::kPacketType.Get(header) != packets::kType3) {
                ++at;
                continue;
            }
            const uint32_t body = packets::PacketDwords(header) - 1;
            if (packets::kOpcode.Get(header) == packets::Opcode::SetShaderReg) {
                EXPECT_GE(body, 2u) << family << ": a shader-register packet of no values at " << at;
            }
            at += body + 1;
        }
        DestroyState(state_);
        device_->Destroy();
        state_ = nullptr;
        device_ = nullptr;
    }
}

// The chip's own programs: every pixel program carries code, so the draws that were once refused for the want of one
// now draw; an operation whose program the variant does not carry is refused with nothing written.
TEST_F(DrawPassTest, OperationsWithoutTheirProgramAreRefusedBeforeAnythingIsWritten) {
    Open(130);
    for (uint32_t i = 0; i < static_cast<uint32_t>(PixelProgramId::None); ++i) {
        EXPECT_TRUE(device_->opState->GetPixelShader(static_cast<PixelProgramId>(i))->HasCode()) << i;
    }
    const std::array<uint32_t, 8> block = {};
    InternalOpRecord record = Record();
    record.kind = OpKind::SmallParameterBlockDraw;
    record.kindData = block.data();
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::Done);
    EXPECT_FALSE(host_.Written().empty());
    host_.ResetStream();

    // No program expands the fragments of 16 samples in place.
    record = Record();
    record.kind = OpKind::ExpandInPlace;
    record.path = op_path::kCompute;
    target_.samples = 16;
    ASSERT_EQ(device_->opState->GetComputeShader(device_->ComputeShaderForOp(record)), nullptr);
    EXPECT_EQ(device_->RunComputeOp(record), OpStatus::NotSupported);
    EXPECT_TRUE(host_.Written().empty());
    EXPECT_EQ(record.nextRect, 0u);
}

// A program that the pass could only write in part, and a kind whose constants the record cannot give: each is
// refused with nothing written, and an emitter reached anyway refuses in the same way.
TEST_F(DrawPassTest, ProgramsThatCannotBeWrittenWholeAreRefusedWithNothingWritten) {
    Open(130);
    RegisterPrograms();
    static const std::vector<uint32_t> kCode(64, 0);
    const std::array<uint32_t, 4> color = {1, 2, 3, 4};
    InternalOpRecord record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    const PixelProgramId clearProgram = device_->PixelShaderForOp(record);
    ASSERT_EQ(device_->RunDrawOp(record), OpStatus::Done);

    // Colour targets without the output-patch rows of their variants.
    device_->opState->Register(ToUnderlying(clearProgram),
                               {.code = kCode.data(), .codeSize = 256, .list = ShaderList::Pixel, .targetCount = 1});
    InternalPixelShader* pixel = device_->opState->GetPixelShader(clearProgram);
    ASSERT_TRUE(pixel->HasCode());
    EXPECT_FALSE(pixel->CanEmit());
    host_.ResetStream();
    record.nextRect = 0;
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::NotSupported);
    EXPECT_TRUE(host_.Written().empty());
    EXPECT_EQ(record.nextRect, 0u);
    EXPECT_EQ(pixel->EmitPixelShader(*state_, {}, *device_->opState->GetVertexShader(VertexProgramId::Rects)),
              OpStatus::NotSupported);
    EXPECT_TRUE(host_.Written().empty());

    // The YUV conversion's filtered scaling, even with code for its program.
    InternalOpRecord conversion = Record();
    conversion.kind = OpKind::YuvConversion;
    InternalShaderRecord scaling{.code = kCode.data(), .codeSize = 256, .list = ShaderList::Pixel};
    device_->opState->Register(ToUnderlying(device_->PixelShaderForOp(conversion)), scaling);
    EXPECT_EQ(device_->RunDrawOp(conversion), OpStatus::NotSupported);
    EXPECT_TRUE(host_.Written().empty());
    EXPECT_EQ(conversion.nextRect, 0u);
}

TEST_F(DrawPassTest, UsageNoticeListsKeyedSurfacesOnly) {
    Open(130, option_flag::kUsageNotices);
    InternalOpRecord record = Record();
    device_->NotifyDrawUsage(record);
    EXPECT_EQ(gNoticeCalls, 0);

    target_.cpuAddressHigh = 0x11;
    source_.cpuAddressHigh = 0x22;
    record.kind = OpKind::Resolve;
    record.resolveMode = resolve_mode::kFixedFunction;
    device_->NotifyDrawUsage(record);
    ASSERT_EQ(gNotices.size(), 2u);
    EXPECT_EQ(gNotices[0].resourceWord, 0x11u);
    EXPECT_EQ(gNotices[0].accessCode, 12u);
    EXPECT_EQ(gNotices[1].allocation, 8u);
    EXPECT_EQ(gNotices[1].accessCode, 2u);

    device_->NotifyComputeUsage(record);
    ASSERT_EQ(gNotices.size(), 2u);
    EXPECT_EQ(gNotices[0].accessCode, 4u);
    EXPECT_EQ(gNotices[1].accessCode, 3u);
}

TEST_F(DrawPassTest, ReservationCountsSlicesClipsAndRectangleData) {
    Open(130);
    InternalOpRecord record = Record();
    record.endSlice = 3;
    const std::array<InternalOpRect, 2> clips{};
    record.clipRects = clips.data();
    record.clipRectCount = 2;
    record.srcRects = &rect_;
    // Three slices of 3 + 13 dwords, the pass, eight dwords of one rectangle and a four-dword header.
    const uint32_t expected = 3 * (device_->familyDwordCount + 16) + 1153 + 8 + 4;
    host_.roomLimit = expected - 1;
    EXPECT_EQ(device_->ReserveDrawPass(record), OpStatus::NoRoom);
    host_.roomLimit = expected;
    EXPECT_EQ(device_->ReserveDrawPass(record), OpStatus::Done);
    EXPECT_TRUE(ReservationsHoldWholePackets(host_));
}

// A pass of a chain whose context the host keeps reserves its room through the host's chain callback, which may
// send the next passes back to the ordinary reservation.
TEST_F(DrawPassTest, ChainedPassesReserveThroughTheHost) {
    Open(130);
    RegisterPrograms();
    static std::vector<RoomRequest> asked;
    static uint32_t answer = 0;
    static uint32_t acceptance = 0;
    asked.clear();
    const std::array<uint32_t, 4> color{};
    const auto chained = [&] {
        InternalOpRecord record = Record();
        record.kind = OpKind::Clear;
        record.flags = op_flag::kClearColor;
        record.color = color.data();
        record.srcCount = 0;
        record.runState |= op_run::kHostChain;
        return record;
    };
    // Without the callback the reservation is missing, and nothing is written.
    host_.ResetStream();
    InternalOpRecord record = chained();
    EXPECT_EQ(device_->ReserveDrawPass(record), OpStatus::Incomplete);
    EXPECT_TRUE(host_.Written().empty());

    device_->callbacks.reserveInChain = [](StreamHandle, const RoomRequest* request, uint32_t* accepted) {
        asked.push_back(*request);
        *accepted = acceptance;
        return answer;
    };
    record = chained();
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::Done);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].dwordCount, device_->SliceDwords(record) + 1153 + RectDataDwords(record, 1));
    EXPECT_EQ(asked[0].flag, 51u);
    EXPECT_TRUE(host_.roomRequests.empty());
    EXPECT_NE(record.runState & op_run::kHostChain, 0u);

    acceptance = 1;
    record = chained();
    EXPECT_EQ(device_->ReserveDrawPass(record), OpStatus::Done);
    EXPECT_EQ(record.runState & op_run::kHostChain, 0u);

    answer = 5;
    host_.ResetStream();
    record = chained();
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::NoRoom);
    EXPECT_TRUE(host_.Written().empty());
    answer = 0;
    acceptance = 0;
}

TEST_F(DrawPassTest, ClipGroupsAndSlicesProgramTheProcessor) {
    for (uint32_t family : {110u, 130u}) {
        Open(family);
        InternalOpRecord record = Record();
        const std::array<InternalOpRect, 6> clips = {
            {{0, 0, 8, 8}, {-4, 2, 20000, 9}, {1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}, {7, 7, 9, 9}}};
        record.clipRects = clips.data();
        record.clipRectCount = 6;
        state_->registerImage.SelectSlice(*state_, record, 5);
        device_->DrawRects(record);
        // The one rectangle is drawn once for each group of up to four clip rects.
        EXPECT_EQ(record.nextClipRect, 6u);
        EXPECT_EQ(record.nextRect, 1u);
        EXPECT_EQ(record.drawCount, 2u);
        sim::CommandProcessor processor(host_.gpu);
        processor.RunDraws(false);
        EXPECT_TRUE(processor.Execute(host_.Written())) << family << ": " << processor.Fault().value_or("");
        EXPECT_EQ(processor.DrawCount(), 2u) << family;
        EXPECT_EQ(processor.Register(packets::kColourTarget0.view), (5u << 13) | 5u) << family;
        // The second group holds two rectangles: their union, so every code of the four clip tests that has
        // rectangle 0 or rectangle 1 passing (bit 0 or bit 1 set) draws.
        EXPECT_EQ(processor.Register(packets::kClipRule), 0xEEEEu) << family;
        EXPECT_EQ(processor.Register(packets::kClipRectangles), (5u << 16) | 5u) << family;
        EXPECT_EQ(processor.Register(packets::kClipRectangles + 3), (9u << 16) | 9u) << family;

        // A rotated draw takes the vertex program that reads its rectangles from memory: they go into the stream
        // once, inside a skipped packet, for both draws.
        host_.ResetStream();
        record.nextRect = 0;
        record.nextClipRect = 0;
        record.channelRotation = 1;
        device_->DrawRects(record);
        EXPECT_TRUE(ParsesExactly(host_.Written())) << family;
        const auto words = host_.Written();
        const std::array<uint32_t, 4> rect = {0, 0, 64, 32};
        EXPECT_EQ(std::ranges::distance(std::ranges::search(words, rect)), 4) << family;

        DestroyState(state_);
        state_ = nullptr;
        device_->Destroy();
        device_ = nullptr;
        host_.ResetStream();
    }
}

TEST_F(DrawPassTest, BuiltInProgramsFollowTheRecord) {
    Open(130);
    struct Case {
        const char* what;
        OpKind kind;
        uint32_t flags;
        uint32_t samples;
        uint32_t sourceSamples;
        uint32_t sourceFragments;
        uint32_t kindValue;
        PixelProgramId expected;
    };
    using enum PixelProgramId;
    const Case cases[] = {
        {"second resolve pass with coverage, 8 samples, 4 fragments", OpKind::MultiPassResolveSecondWithCoverage, 0, 8,
         8, 4, 0, CoverageResolveSecondEightSamplesFourFragments},
        {"second resolve pass with coverage, 8 samples, 2 fragments", OpKind::MultiPassResolveSecondWithCoverage, 0, 8,
         8, 2, 0, CoverageResolveSecondEightSamples},
        {"second resolve pass with coverage, 2 samples", OpKind::MultiPassResolveSecondWithCoverage, 0, 2, 2, 2, 0,
         CoverageResolveSecondOther},
        {"resolve with cached metadata, 8 samples, 2 fragments", OpKind::ResolveWithCachedMetadata, 0, 1, 1, 2, 8,
         ResolveEightSamplesOfTwoFragments},
        {"resolve with cached metadata, 2 samples, 4 fragments", OpKind::ResolveWithCachedMetadata, 0, 1, 1, 4, 2,
         CopyFirstSample},
        {"copy, 4-sample source", OpKind::Copy, 0, 1, 4, 0, 0, AverageFourSamples},
        {"copy, both format-constant bits", OpKind::Copy,
         op_flag::kSourceFormatConstants | op_flag::kSourceAndDestination, 1, 1, 0, 0, CopyTargetKeyed},
        {"copy, plain", OpKind::Copy, 0, 1, 1, 0, 0, CopyTexels},
        {"copy, sRGB onto an unconvertible target", OpKind::Copy, op_flag::kToSrgb, 1, 1, 0, 0, CopyTexelsToSrgb},
        {"colour clear", OpKind::Clear, op_flag::kClearColor, 1, 1, 0, 0, ExportConstant},
        {"unsupported", OpKind::Unsupported, 0, 1, 1, 0, 0, None},
    };
    for (const Case& c : cases) {
        source_.samples = c.sourceSamples;
        source_.fragments = c.sourceFragments;
        target_.format = PixelFormat::R32Uint;
        InternalOpRecord record = Record();
        record.kind = c.kind;
        record.flags = c.flags;
        record.samples = c.samples;
        record.kindValue = c.kindValue;
        EXPECT_EQ(device_->PixelShaderForOp(record), c.expected) << c.what;
    }
    source_.samples = 1;
    source_.fragments = 0;

    InternalOpRecord record = Record();
    EXPECT_EQ(device_->VertexShaderForOp(record, 1), VertexProgramId::ConstantRect);
    EXPECT_EQ(device_->VertexShaderForOp(record, 2), VertexProgramId::RectsWithSources);
    record.kind = OpKind::Clear;
    record.rectCount = 3;
    EXPECT_EQ(device_->VertexShaderForOp(record, 0), VertexProgramId::Rects);
    record.kind = OpKind::ThreeVertexRectWithDepthStencilState;
    EXPECT_EQ(device_->VertexShaderForOp(record, 0), VertexProgramId::Triangle);

    EXPECT_EQ(ResolveShaderIndex(16, 8), ResolveSixteenSamplesOfEightFragments);
    EXPECT_EQ(ResolveShaderIndex(4, 3), CopyFirstSample);
    EXPECT_EQ(MsaaShaderIndex(0, 8, 4), AverageFourSamples);
    EXPECT_EQ(MsaaShaderIndex(1, 8, 4), CopyFirstSample);

    // Buffer-form copies: both linear surfaces take the buffer-to-buffer program.
    record = Record();
    record.flags = 1u << 18;
    EXPECT_EQ(device_->ComputeShaderForOp(record), ComputeProgramId::CopyLinearRect);
    record.flags = 0;
    EXPECT_EQ(device_->ComputeShaderForOp(record), ComputeProgramId::CopyElements);
    record.kind = OpKind::ExpandInPlace;
    target_.samples = 4;
    EXPECT_EQ(device_->ComputeShaderForOp(record), ComputeProgramId::ExpandFourFragments);
    target_.samples = 1;
    record.kind = OpKind::MetadataPlaneCopy;
    EXPECT_EQ(device_->ComputeShaderForOp(record), ComputeProgramId::CopyDwords);
}

TEST_F(DrawPassTest, ComputeBindingsCarryCopyAndClearConstants) {
    Open(130);
    for (SurfaceDesc* surface : {&target_, &source_}) {
        surface->format = PixelFormat::R32Uint;
        surface->pitch = 64;
        surface->rowsPerSlice = 16;
    }
    const InternalOpRect sourceRect{3, 0, 10, 1};
    rect_ = {5, 0, 12, 1};
    InternalOpRecord record = Record();
    record.srcRects = &sourceRect;
    record.flags = 1u << 18;
    state_->bindings.Reset();
    EXPECT_EQ(device_->SetComputeBindings(record), OpStatus::Done);
    const OpBindings& bindings = state_->bindings;
    ASSERT_EQ(bindings.csConstantCount, 2u);
    EXPECT_EQ(bindings.csConstants[0], (ConstantVector{64, 64, 7, 1}));
    EXPECT_EQ(bindings.csConstants[1], (ConstantVector{5, 0, 3, 0}));
    EXPECT_EQ(bindings.psSamplerCount, 5u);
    // Clamp (mode 2) in each of the three 3-bit coordinate fields.
    EXPECT_EQ(bindings.csSamplers[4][0], 2u | 2u << 3 | 2u << 6);

    // A depth clear packs its range for a depth format.
    SurfaceDesc depth = target_;
    depth.format = PixelFormat::D32FloatS8Uint;
    record = Record();
    record.kind = OpKind::Clear;
    record.depthSurface = &depth;
    record.depthValue = 0.5f;
    record.flags = 1u << 1;
    state_->bindings.Reset();
    device_->SetComputeBindings(record);
    // 0.5 x 2^17 = 65536: codes (65536 - 3) >> 3 = 8191 and (65536 + 3) >> 3 = 8192, packed as the top and the
    // difference.
    EXPECT_EQ(bindings.csConstants[0], (ConstantVector{(8192u << 6 | 1u) << 12, 1, 0, 0xFFF}));

    // A buffer copy into a 5-6-5 surface, viewed as 16-bit elements: the masks, bit offsets and scales of its
    // channels (red in bits 11-15, green in 5-10, blue in 0-4).
    for (SurfaceDesc* surface : {&target_, &source_}) {
        surface->format = PixelFormat::B5G6R5Unorm;
    }
    ASSERT_NE(GetBufferViewFormat(*device_, target_.format), target_.format);
    record = Record();
    record.srcRects = &sourceRect;
    record.flags = 1u << 18;
    state_->bindings.Reset();
    EXPECT_EQ(device_->SetComputeBindings(record), OpStatus::Done);
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    ASSERT_EQ(bindings.csConstantCount, 5u);
    EXPECT_EQ(bindings.csConstants[0], (ConstantVector{0xFFFFFFFF, 64, 7, 1}));
    EXPECT_EQ(bindings.csConstants[1], (ConstantVector{5, 0, 3, 0}));
    EXPECT_EQ(bindings.csConstants[2], (ConstantVector{31, 63, 31, 0}));
    EXPECT_EQ(bindings.csConstants[3], (ConstantVector{11, 5, 0, 0}));
    EXPECT_EQ(bindings.csConstants[4], (ConstantVector{f(31), f(63), f(31), 0}));
}

TEST_F(DrawPassTest, ComputeFillDispatchesGroupsOverTheRectangle) {
    Open(130);
    ASSERT_NE(device_->opState, nullptr);
    static const std::vector<uint32_t> kCode(64, 0);
    static constexpr ShaderRegPair kGroup[] = {{0x2E07, 8}, {0x2E08, 8}, {0x2E09, 1}};
    static constexpr UserDataDesc kConstants[] = {{.kind = 1, .slot = 0}};
    InternalShaderRecord program{.code = kCode.data(), .codeSize = 256, .list = ShaderList::Compute};
    program.listA = kGroup;
    program.countA = 3;
    program.listC = kConstants;
    program.countC = 1;
    device_->opState->Register(0, program);
    host_.ResetStream();

    const std::array<uint32_t, 4> color = {1, 2, 3, 4};
    rect_ = {0, 0, 100, 30};
    InternalOpRecord record = Record();
    record.kind = OpKind::Clear;
    record.path = op_path::kCompute;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    ASSERT_EQ(device_->RunComputeOp(record), OpStatus::Done);
    EXPECT_EQ(record.nextRect, 1u);
    EXPECT_EQ(state_->bindings.csConstants[0], (ConstantVector{1, 2, 3, 4}));
    EXPECT_TRUE(ReservationsHoldWholePackets(host_));
    // 100 x 30 in groups of 8 x 8.
    const auto words = host_.Written();
    bool found = false;
    for (size_t i = 0; i + 4 < words.size(); ++i) {
        // A compute dispatch, predicated or not.
        if (packets::kPredicate.With(words[i], false) == packets::Type3Header(packets::Opcode::Dispatch, 5, true)) {
            found = true;
            EXPECT_EQ(words[i + 1], 13u);
            EXPECT_EQ(words[i + 2], 4u);
        }
    }
    EXPECT_TRUE(found);
}

// The stream run through the command processor, which keeps the registers it was given.
// The context registers that a stream sets, and its automatic-index draws, read packet by packet.
struct StreamRegisters {
    std::map<uint32_t, uint32_t> context;
    uint32_t draws = 0;
};

StreamRegisters ReadStream(std::span<const uint32_t> words) {
    StreamRegisters out;
    for (size_t at = 0; at < words.size();) {
        const uint32_t header = words[at];
        if (header == packets::kType2Filler || header == packets::kShortNop) {
            ++at;
            continue;
        }
        const uint32_t body = packets::PacketDwords(header) - 1;
        const packets::Opcode opcode = packets::kOpcode.Get(header);
        if (opcode == packets::Opcode::SetContextReg) {
            for (uint32_t i = 1; i < body && at + 1 + i < words.size(); ++i) {
                out.context[packets::kContextRegBase + words[at + 1] + i - 1] = words[at + 1 + i];
            }
        } else if (opcode == packets::Opcode::DrawAuto) {
            ++out.draws;
        }
        at += body + 1;
    }
    return out;
}

TEST_F(DrawPassTest, DrawStateWritesTheResetImageAndEachKindsRegisters) {
    Open(130);
    SurfaceDesc depth = target_;
    depth.format = PixelFormat::D32FloatS8Uint;
    // Hierarchical stencil in use: the stencil clear also writes the result words.
    depth.fastClearPlane.allocation = 11;
    depth.fastClearPlane.flags = 1u << 4;
    depth.flags = 1;
    struct Case {
        const char* what;
        uint32_t kind;
        uint32_t flags;
        uint32_t logicOp;
        bool withDepth;
        uint32_t reg;
        uint32_t expected;
    };
    const Case cases[] = {
        {"plain: depth control", 0, 0, 0, false, 0xA200, 0},
        {"plain: colour control", 0, 0, 0, false, 0xA202, 0x00CC0010},
        {"plain: clip rule", 0, 0, 0, false, 0xA083, 0xFFFF},
        {"plain: scissor", 0, 0, 0, false, 0xA00D, 0x40004000},
        {"plain: depth override", 0, 0, 0, false, 0xA003, 0x2A},
        {"plain: mode control", 0, 0, 0, false, 0xA293, 0x060201B8},
        {"logic op 9 is copy", 0, 0, 9, false, 0xA202, 0x00CC0010},
        {"logic op 2", 0, 0, 2, false, 0xA202, 0x00660010},
        {"expansion mode 2", 2, 0, 0, false, 0xA202, 0x00CC0020},
        {"fixed-function resolve mode 3", 4, 0, 0, false, 0xA202, 0x00CC0030},
        {"depth clear", 1, op_flag::kClearDepth, 0, true, 0xA200, 0x76},
        {"stencil test equal", 15, 0, 0, false, 0xA200, 0x201},
        {"stencil test not equal", 15, 1u << 6, 0, false, 0xA200, 0x501},
        {"depth copy of both planes", 9, 0, 0, true, 0xA000, 0x8C},
        {"depth write", 10, 0, 0, true, 0xA200, 0x76},
        {"stencil test: operations", 15, 0, 0, false, 0xA10B, 0x444},
        {"stencil test: masks", 15, 0, 0, false, 0xA10C, 0xFF00},
        {"stencil test: front result", 15, 0, 0, false, 0xA2B0, 0x10FF002},
        {"stencil test: back result", 15, 0, 0, false, 0xA2B1, 0x10FF014},
        {"stencil clear: control", 1, op_flag::kClearStencil, 0, true, 0xA200, 0x701},
        {"stencil clear: operations", 1, op_flag::kClearStencil, 0, true, 0xA10B, 0x333},
        {"stencil clear: masks", 1, op_flag::kClearStencil, 0, true, 0xA10C, 0x01FFFF00},
        {"stencil clear: front result", 1, op_flag::kClearStencil, 0, true, 0xA2B0, 0x10FF002},
        {"stencil clear: back result", 1, op_flag::kClearStencil, 0, true, 0xA2B1, 0x7},
        {"depth decompress of both planes", 8, 0, 0, true, 0xA000, 0x60},
        {"resummarize: override", 26, 0, 0, true, 0xA003, 0x2400022A},
        {"resummarize: render control", 26, 0, 0, true, 0xA000, 0x10},
        {"blend factors 15 and 16", 6, 0, 0, false, 0xA1E0, 0x40001413},
        {"constant blend: factors 1 and 5", 6, op_flag::kConstantBlend, 0, false, 0xA1E0, 0x40000501},
        {"stencil test, then depth always", 17, 0, 0, false, 0xA200, 0x277},
        {"stencil test, then depth less without write", 18, 0, 0, false, 0xA200, 0x213},
    };
    for (const Case& c : cases) {
        host_.ResetStream();
        state_->registerImage.Reset(state_);
        state_->bindings.Reset();
        InternalOpRecord record = Record();
        record.kind = static_cast<OpKind>(c.kind);
        record.flags = c.flags;
        record.logicOp = c.logicOp;
        record.resolveMode = c.kind == 4 ? resolve_mode::kFixedFunction : resolve_mode::kNone;
        record.writeMask = c.kind == 9 ? 3 : c.kind == 10 ? 1 : 0xF;
        record.depthSurface = c.withDepth ? &depth : nullptr;
        record.copyBlockCountA = 15;
        record.copyBlockCountB = 16;
        ASSERT_EQ(device_->SetDrawState(record), OpStatus::Done) << c.what;
        EXPECT_TRUE(ParsesExactly(host_.Written())) << c.what;
        sim::CommandProcessor processor(host_.gpu);
        Execute(processor, host_);
        EXPECT_EQ(processor.Register(c.reg).value_or(0xDEAD), c.expected) << c.what;
    }
    // A constant blend takes the alpha as a pixel constant unless it is exactly 1.0; a NaN is not 1.0.
    for (const float alpha : {1.0f, 0.5f, std::nanf("")}) {
        const std::array<float, 4> constant = {0, 0, 0, alpha};
        state_->registerImage.Reset(state_);
        state_->bindings.Reset();
        InternalOpRecord record = Record();
        record.kind = OpKind::FlaggedCopy;
        record.flags = op_flag::kConstantBlend;
        record.copyBlock = constant.data();
        ASSERT_EQ(device_->SetKindState(record), OpStatus::Done) << alpha;
        const uint32_t bits = std::bit_cast<uint32_t>(alpha);
        EXPECT_EQ(state_->bindings.psConstantCount, alpha == 1.0f ? 0u : 1u) << alpha;
        if (alpha != 1.0f) {
            EXPECT_EQ(state_->bindings.psConstants[0], (ConstantVector{bits, bits, bits, bits})) << alpha;
        }
    }
    InternalOpRecord refused = Record();
    refused.kind = OpKind::Unsupported;
    EXPECT_EQ(device_->SetDrawState(refused), OpStatus::NotSupported);
}

// The raster configuration is written as stored, reduced (fields 1 and 2 of bits 0-1, 2-3, 8-9 and 24-25 become
// 0), or both; the host patches the reduced words of a target that does not ask for them itself.
TEST_F(DrawPassTest, RasterConfigurationIsStoredOrReduced) {
    struct Case {
        const char* what;
        bool fewerReferences;
        bool targetFlag8;
        bool withDepth;
        std::vector<uint32_t> written;
        bool patched;
    };
    constexpr uint32_t kStored = 0x0102010E;
    constexpr uint32_t kReduced = 0x0002000C;
    const Case cases[] = {
        {"both, reduced under a patch", false, false, false, {kStored, kReduced}, true},
        {"a depth target keeps the stored words", false, false, true, {kStored}, false},
        {"the host's reduced words", true, true, false, {kReduced}, false},
        {"the host's stored words", true, false, false, {kStored}, false},
    };
    for (const Case& c : cases) {
        Open(130, c.fewerReferences ? option_flag::kFewerReferences : 0);
        device_->chipInfo[12] = kStored;
        target_.flags = c.targetFlag8 ? 1u << 8 : 0;
        SurfaceDesc depth = target_;
        InternalOpRecord record = Record();
        record.depthSurface = c.withDepth ? &depth : nullptr;
        host_.ResetStream();
        host_.fixups.clear();
        device_->EmitRasterConfig(record);
        std::vector<uint32_t> written;
        const auto words = host_.Written();
        for (size_t at = 0; at + 2 < words.size(); ++at) {
            if (words[at] == packets::Type3Header(packets::Opcode::SetContextReg, 3) &&
                words[at + 1] == packets::kRasterConfig - packets::kContextRegBase) {
                written.push_back(words[at + 2]);
            }
        }
        EXPECT_EQ(written, c.written) << c.what;
        const bool patched = std::ranges::any_of(host_.fixups, [](const AddressFixup& f) { return f.type == 0x15; });
        EXPECT_EQ(patched, c.patched) << c.what;
        EXPECT_TRUE(ParsesExactly(words)) << c.what;
    }
}

// The depth decompress marks the override only for a second surface that is not the depth target itself.
TEST_F(DrawPassTest, DepthDecompressOverridesOnlyForASecondSurface) {
    Open(130);
    SurfaceDesc depth = target_;
    SurfaceDesc second = target_;
    InternalOpRecord record = Record();
    record.kind = OpKind::DepthDecompress;
    record.depthSurface = &depth;
    OpRegisterImage& image = state_->registerImage;
    const std::array<SurfaceDesc*, 3> seconds = {nullptr, &depth, &second};
    for (SurfaceDesc* aux : seconds) {
        record.auxSurface = aux;
        image.Reset(state_);
        image.SetDepthDecompress(record);
        const uint32_t expected = aux == &second ? 0xF800002Au : 0x2Au;
        EXPECT_EQ(image.Get(OpRegisterImage::kDepthOverride), expected) << (aux ? "surface" : "none");
    }
}

// A decompressing depth target keeps fewer metadata planes the more samples it has, and none at counts the table
// lacks; at four samples one chip property takes one plane more away.
TEST_F(DrawPassTest, DecompressedDepthPlanesFollowTheSampleCount) {
    Open(130);
    OpRegisterImage& image = state_->registerImage;
    image.Reset(state_);
    struct Case {
        uint32_t samples, planes, fewerPlanes;
    };
    constexpr Case kCases[] = {{0, 5, 5}, {1, 5, 5}, {2, 3, 3}, {3, 0, 0}, {4, 3, 2}, {8, 2, 2}, {16, 0, 0}};
    for (const bool fewer : {false, true}) {
        device_->chipExtraFlags = fewer ? InternalOpDevice::kFewerFourSamplePlanes : 0;
        for (const Case& c : kCases) {
            EXPECT_EQ(image.DecompressZPlanes(c.samples), fewer ? c.fewerPlanes : c.planes) << c.samples << fewer;
        }
    }
}

TEST_F(DrawPassTest, SampleStateFollowsTheTargetAndEachGpusTable) {
    Open(130);
    target_.samples = 4;
    InternalOpRecord record = Record();
    record.samples = 8;
    record.maxSampleDistance = 5;
    state_->registerImage.Reset(state_);
    state_->registerImage.SetSampleCount(record);
    EXPECT_EQ(state_->registerImage.Get(OpRegisterImage::kAntiAliasConfig), 3u | 5u << 13 | 2u << 20);
    EXPECT_EQ(state_->registerImage.Get(OpRegisterImage::kSampleControl), 0x10000u | 2u << 4 | 3u | 1u << 20);

    // Four GPUs, each with a table of its own: each predicated packet carries only its GPU's positions.
    const std::array<std::array<int32_t, 4>, 4> tables = {{{1, 2, 3, 4}, {-1, -2, 5, 6}, {7, 0, 0, 7}, {-8, 7, 2, 2}}};
    record = Record();
    record.samples = 2;
    record.flags = op_flag::kFourPatternSets;
    for (uint32_t g = 0; g < 4; ++g) {
        record.targetLayout.positions[g] = tables[g].data();
    }
    host_.ResetStream();
    state_->registerImage.EmitSampleLocations(*state_, record);
    const auto words = host_.Written();
    ASSERT_EQ(words.size(), 4u * (2 + 18));
    for (uint32_t g = 0; g < 4; ++g) {
        const auto at = words.subspan(20 * g);
        EXPECT_EQ(at[1], (1u << g) << 24 | 18) << g;
        EXPECT_EQ(at[2], 0xC0106900u) << g;
        EXPECT_EQ(at[3], 0x2FEu) << g;
        const auto byte = [](int32_t x, int32_t y) {
            return (static_cast<uint32_t>(x) & 0xF) | (static_cast<uint32_t>(y) & 0xF) << 4;
        };
        const uint32_t expected = byte(tables[g][0], tables[g][1]) | byte(tables[g][2], tables[g][3]) << 8;
        // The same two samples in each pixel of the quad.
        for (uint32_t p = 0; p < 4; ++p) {
            EXPECT_EQ(at[4 + 4 * p], expected) << g << " pixel " << p;
        }
    }

    // Without a table of its own the record takes the device's pattern for its sample count.
    record = Record();
    record.samples = 4;
    host_.ResetStream();
    state_->registerImage.EmitSampleLocations(*state_, record);
    const auto own = host_.Written();
    ASSERT_EQ(own.size(), 18u);
    EXPECT_EQ(own[2], 0xAEu | 0xE6u << 8 | 0x2Au << 16 | 0x62u << 24);
}

TEST_F(DrawPassTest, TargetRegistersLowerTheScissorAndReportTheirMemory) {
    for (uint32_t family : {110u, 130u}) {
        Open(family);
        std::array<SurfaceDesc, 2> targets = {target_, target_};
        targets[0].pitch = 512;
        targets[0].rowsPerSlice = 64;
        targets[1].pitch = 256;
        targets[1].rowsPerSlice = 64;
        targets[1].allocation = 9;
        targets[1].offset = 0x12300;
        InternalOpRecord record = Record();
        record.dstSurfaces = targets.data();
        record.dstCount = 2;
        state_->registerImage.Reset(state_);
        state_->registerImage.EmitColourTargets(*state_, record);
        state_->registerImage.EmitDepthTarget(*state_, record);
        sim::CommandProcessor processor(host_.gpu);
        Execute(processor, host_);
        EXPECT_EQ(processor.Register(packets::kColourTarget0.pitch).value_or(0) & 0x7FF, 63u) << family;
        EXPECT_EQ(processor.Register(0xA319 + 15).value_or(0) & 0x7FF, 31u) << family;
        EXPECT_EQ(processor.Register(0xA31A + 15).value_or(0), 255u) << family;
        EXPECT_EQ(processor.Register(0xA318 + 15).value_or(0), 0x123u) << family;
        EXPECT_EQ(state_->registerImage.Get(OpRegisterImage::kScissorBottomRight), 64u << 16 | 256u) << family;
        // No depth target: only the two zero writes.
        EXPECT_EQ(processor.Register(packets::kDepthTarget.zInfo), 0u) << family;
        EXPECT_EQ(processor.Register(packets::kDepthTarget.stencilInfo), 0u) << family;
        EXPECT_FALSE(processor.Register(packets::kDepthTarget.depthInfo).has_value()) << family;
        ASSERT_GE(host_.fixups.size(), 2u) << family;
        EXPECT_EQ(host_.fixups[1].allocation, 9u) << family;
        EXPECT_EQ(host_.fixups[1].type, 1u) << family;
        EXPECT_EQ(host_.fixups[1].extra, 1u) << family;

        Close();
    }
}

TEST_F(DrawPassTest, ColourClearValuesGoWithTheTargetsMetadata) {
    Open(110);
    for (const bool metadata : {false, true}) {
        SurfaceDesc target = target_;
        target.flags = surface_flag::kHoldsFastClear;
        target.storedDepth = 1.5f;
        target.storedStencil = 7;
        target.fastClearPlane.allocation = metadata ? 12 : 0;
        InternalOpRecord record = Record();
        record.dstSurfaces = &target;
        sim::CommandProcessor processor(host_.gpu);
        RunTargetRegisters(record, processor);
        const auto reg = [&](uint32_t r) { return processor.Register(r).value_or(~0u); };
        EXPECT_EQ(reg(packets::kTargetColourMaskBase + 4), metadata ? std::bit_cast<uint32_t>(1.5f) : 0u) << metadata;
        EXPECT_EQ(reg(packets::kTargetColourMaskBase + 5), metadata ? 7u : 0u) << metadata;
        // Without a fragment mask the mask plane is the target's own memory.
        EXPECT_EQ(reg(packets::kTargetColourMaskBase + 2), reg(packets::kColourTarget0.base)) << metadata;
    }
}

TEST_F(DrawPassTest, DepthMetadataPreloadsTheWholeSurfaceOrACentredWindow) {
    Open(130);
    struct Case {
        uint32_t size;
        uint32_t divisor;
        uint32_t expected;
    };
    const Case cases[] = {
        {4096, 64, 0x3F3F0000},
        {8192, 1, 58u | 58u << 8 | 69u << 16 | 69u << 24},
    };
    for (const Case& c : cases) {
        SurfaceDesc depth = target_;
        depth.format = PixelFormat::D32FloatS8Uint;
        depth.width = depth.height = depth.pitch = depth.rowsPerSlice = c.size;
        depth.fastClearPlane.allocation = 12;
        depth.fastClearPlane.offset = 0x4000;
        device_->sizeClassDivisor = c.divisor;
        InternalOpRecord record = Record();
        record.dstCount = 0;
        record.depthSurface = &depth;
        sim::CommandProcessor processor(host_.gpu);
        RunTargetRegisters(record, processor);
        EXPECT_EQ(processor.Register(packets::kDepthMetadataPreload).value_or(0), c.expected) << c.size;
        EXPECT_EQ(processor.Register(packets::kHiZBase).value_or(0), 0x40u) << c.size;
        EXPECT_EQ(processor.Register(packets::kDepthTarget.size).value_or(0), (c.size / 8 - 1) | (c.size / 8 - 1) << 11)
            << c.size;
    }

    // A window that the client gives is taken as it stands, its start included.
    SurfaceDesc depth = target_;
    depth.format = PixelFormat::D32FloatS8Uint;
    depth.width = depth.height = depth.pitch = depth.rowsPerSlice = 4096;
    depth.fastClearPlane.allocation = 12;
    depth.fastClearPlane.windowStartX = 3;
    depth.fastClearPlane.windowStartY = 5;
    depth.fastClearPlane.sliceSize = 40;
    depth.fastClearPlane.blockWidth = 50u << 24;
    depth.fastClearPlane.flags = 0x6;
    depth.flags = 0x9;
    depth.storedStencil = 0x5A;
    device_->sizeClassDivisor = 64;
    InternalOpRecord record = Record();
    record.dstCount = 0;
    record.depthSurface = &depth;
    host_.ResetStream();
    state_->registerImage.Reset(state_);
    state_->registerImage.EmitDepthTarget(*state_, record);
    sim::CommandProcessor processor(host_.gpu);
    Execute(processor, host_);
    EXPECT_EQ(processor.Register(packets::kDepthMetadataPreload).value_or(0), 3u | 5u << 8 | 40u << 16 | 50u << 24);
    // The depth surface word names the metadata and its two switches; the metadata control word preloads.
    EXPECT_EQ(processor.Register(packets::kDepthTarget.zInfo).value_or(0) & 0xE8000000, 0xA8000000u);
    EXPECT_EQ(processor.Register(packets::kDepthMetadataControl).value_or(0), 0xAu);
    // Depth switched on through the metadata, stencil not; the stencil clear value of the surface.
    const OpRegisterImage& image = state_->registerImage;
    EXPECT_EQ(image.Get(OpRegisterImage::kDepthOverride), 0x28u);
    EXPECT_EQ(image.Get(OpRegisterImage::kRenderControl), 0x20u);
    EXPECT_EQ(image.Get(OpRegisterImage::kStencilClear) & 0xFF, 0x5Au);
    EXPECT_EQ(image.Get(OpRegisterImage::kStencilResult), 0x5A0u);
}

TEST_F(DrawPassTest, StencilWordWithoutAStencilPlaneKeepsItsTileSplitAndSwitch) {
    for (uint32_t family : {110u, 130u}) {
        Open(family);
        SurfaceDesc depth = target_;
        depth.format = PixelFormat::D32FloatS8Uint;
        depth.tilingBlock.stencilTileSplit = 5;
        depth.fastClearPlane.flags = MetadataPlane::kNoStencil | MetadataPlane::kStencilInDepthTiles;
        InternalOpRecord record = Record();
        record.dstCount = 0;
        record.depthSurface = &depth;
        const uint32_t split = device_->IsWideChip() ? 5u << 13 : 0;
        sim::CommandProcessor processor(host_.gpu);
        RunTargetRegisters(record, processor);
        // No stencil format, tile index or stencil tiling: only the split and the switch.
        EXPECT_EQ(processor.Register(packets::kDepthTarget.stencilInfo).value_or(~0u), split | 1u << 29) << family;

        Close();
    }
}

TEST_F(DrawPassTest, ResourceDescriptorsOfImagesAndBuffers) {
    Open(130);
    OpBindings& bindings = state_->bindings;
    bindings.Reset();
    SurfaceDesc depth = target_;
    depth.format = PixelFormat::D32FloatS8Uint;
    bindings.BindResource(*state_, OpBindings::kPixelStage, depth, {}, 1);
    bindings.BindResource(*state_, OpBindings::kPixelStage, depth, {}, 0);
    const auto numberFormat = [&](uint32_t slot) { return bindings.psResources.descriptors[slot][1] >> 26 & 0xF; };
    EXPECT_EQ(numberFormat(1), 4u);
    EXPECT_NE(numberFormat(0), 4u);
    EXPECT_EQ(bindings.psResources.count, 2u);

    SurfaceDesc msaa = target_;
    msaa.samples = 4;
    msaa.fragments = 2;
    bindings.BindResource(*state_, OpBindings::kPixelStage, msaa, {}, 3);
    const ResourceDescriptor& image = bindings.psResources.descriptors[3];
    EXPECT_EQ(image[3] >> 28, 14u);
    EXPECT_EQ(image[3] >> 16 & 0xF, 1u);
    EXPECT_EQ(image[2], 63u | 31u << 14);
    EXPECT_EQ(bindings.psResources.count, 4u);

    // A one-row linear surface is a buffer: the wide chips count its records in bytes.
    SurfaceDesc row = target_;
    row.rowsPerSlice = 1;
    row.offset = 0x1'2345'6700;
    bindings.BindComputeOutput(*state_, row, 0);
    const ResourceDescriptor& buffer = bindings.csOutputs[0];
    EXPECT_EQ(buffer[0], 0x23456700u);
    EXPECT_EQ(buffer[1], 1u | 4u << 16);
    EXPECT_EQ(buffer[2], 64u * 4);
    EXPECT_EQ(buffer[3] >> 28, 0u);

    // Writing the table reports each descriptor's allocation at its dword.
    host_.ResetStream();
    host_.fixups.clear();
    bindings.WriteResourceTable(*state_, OpBindings::kPixelStage, 0x2C10, UserDataDesc{}, 0);
    EXPECT_TRUE(ParsesExactly(host_.Written()));
    ASSERT_EQ(host_.fixups.size(), 4u);
    EXPECT_EQ(host_.fixups[3].dwordIndex, 24u);
    // Images report their base by the image code; the empty slot 2 reads as a buffer, which reports its low word.
    for (const AddressFixup& fixup : host_.fixups) {
        EXPECT_EQ(fixup.type, fixup.dwordIndex == 16 ? 0x30u : 5u) << fixup.dwordIndex;
    }
    host_.fixupPairs.clear();
    bindings.WriteComputeOutput(*state_, UserDataDesc{}, 0x2E40, 4, 0);
    ASSERT_EQ(host_.fixupPairs.size() + host_.fixups.size(), 5u);
    // A buffer reports both of its address words, at the descriptor's first two dwords.
    if (!host_.fixupPairs.empty()) {
        const AddressFixupPair& pair = host_.fixupPairs.back();
        EXPECT_EQ(pair.lowType, 0x30u);
        EXPECT_EQ(pair.highType, 0x62u);
        EXPECT_EQ(pair.highIndex, pair.lowIndex + 1);
    } else {
        EXPECT_EQ(host_.fixups.back().type, 0x30u);
    }
}

TEST_F(DrawPassTest, PixelAndVertexConstantsOfTheKinds) {
    Open(130);
    OpBindings& bindings = state_->bindings;
    const auto floatAt = [&](uint32_t index, uint32_t lane) {
        return std::bit_cast<float>(bindings.psConstants[index][lane]);
    };
    bindings.Reset();
    InternalOpRecord record = Record();
    record.kind = OpKind::SmallParameterBlockDraw;
    record.smallBlockValue = 15;
    ASSERT_EQ(device_->SetKindConstants(record), OpStatus::Done);
    EXPECT_EQ(floatAt(2, 0), 1.0f);
    EXPECT_EQ(bindings.psConstantCount, 3u);

    // Four GPUs: none of the per-GPU vectors is copied, but the count covers them.
    for (uint32_t kindValue : {0u, 4u}) {
        bindings.Reset();
        record = Record();
        record.kind = OpKind::MultiPassResolveMoments;
        record.flags = op_flag::kFourPatternSets;
        record.kindValue = kindValue;
        device_->SetKindConstants(record);
        EXPECT_EQ(bindings.psConstantCount, kindValue == 4 ? 7u : 9u);
        EXPECT_EQ(bindings.psConstants[1], (ConstantVector{}));
        EXPECT_EQ(record.depthValue, 0.5f);
    }

    // A copy into packed 4:2:2 pixels is told the byte order of its target: here (V, Y0, U, Y1) picked from
    // (Y0, U, Y1, V). Another target gets none of the packed constants.
    for (const PixelFormat format : {PixelFormat::Yuv422VY0UY1, PixelFormat::R8G8B8A8Unorm}) {
        SurfaceDesc packed = target_;
        packed.format = format;
        packed.width = 4;
        SurfaceDesc luma = source_;
        luma.width = 8;
        luma.height = 2;
        const InternalOpRect whole{0, 0, 8, 2};
        bindings.Reset();
        record = Record();
        record.kind = OpKind::CopyToPackedYuv;
        record.dstSurfaces = &packed;
        record.srcSurfaces = &luma;
        record.srcRects = &whole;
        ASSERT_EQ(device_->SetKindConstants(record), OpStatus::Done);
        if (format != PixelFormat::Yuv422VY0UY1) {
            EXPECT_EQ(bindings.psConstantCount, 0u);
            continue;
        }
        EXPECT_EQ(floatAt(0, 0), 0.0625f);
        EXPECT_EQ(floatAt(1, 0), 0.5f / 8);
        EXPECT_EQ(floatAt(2, 1), 1.5f / 2);
        const uint32_t one = std::bit_cast<uint32_t>(1.0f);
        EXPECT_EQ(bindings.psConstants[3], (ConstantVector{0, 0, 0, one}));
        EXPECT_EQ(bindings.psConstants[4], (ConstantVector{one, 0, 0, 0}));
        EXPECT_EQ(bindings.psConstants[5], (ConstantVector{0, one, 0, 0}));
        EXPECT_EQ(bindings.psConstants[6], (ConstantVector{0, 0, one, 0}));
        EXPECT_EQ(bindings.psConstantCount, 7u);
    }

    bindings.Reset();
    record = Record();
    record.flags = 1u << 9;
    device_->SetConversionConstants(record);
    EXPECT_EQ(floatAt(1, 0), static_cast<float>(std::exp2(-16.0)) - static_cast<float>(std::exp2(-40.0)));
    EXPECT_EQ(bindings.psConstants[4], (ConstantVector{0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}));
    EXPECT_EQ(bindings.psConstantCount, 6u);

    // A copy whose pixel program takes one input uses the vertex program of one rectangle in constants: a source
    // rectangle one texel wide samples that texel's centre.
    static const std::vector<uint32_t> kCode(64, 0);
    static constexpr PsInputDesc kInput[] = {{}};
    InternalShaderRecord copy{.code = kCode.data(), .codeSize = 256, .list = ShaderList::Pixel};
    copy.listD = kInput;
    copy.countD = 1;
    device_->opState->Register(2, copy);
    const InternalOpRect texel{10, 20, 11, 21};
    bindings.Reset();
    record = Record();
    record.srcRects = &texel;
    ASSERT_EQ(device_->VertexClassOf(record), VertexProgramId::ConstantRect);
    device_->SetVertexConstants(record);
    EXPECT_EQ(bindings.vsConstants[1],
              (ConstantVector{std::bit_cast<uint32_t>(10.5f / 64), std::bit_cast<uint32_t>(20.5f / 32),
                              std::bit_cast<uint32_t>(10.5f / 64), std::bit_cast<uint32_t>(20.5f / 32)}));
    EXPECT_EQ(bindings.vsConstants[0][2], std::bit_cast<uint32_t>(64.0f));

    // A three-vertex rectangle is drawn from three vertices: the third carries the fourth corner's attributes.
    bindings.Reset();
    record = Record();
    record.kind = OpKind::ThreeVertexRect;
    device_->SetVertexConstants(record);
    EXPECT_EQ(bindings.vsConstants[0][0], 0x3F000000u);
    std::array<float, 16> attributes{};
    for (uint32_t i = 0; i < attributes.size(); ++i) {
        attributes[i] = static_cast<float>(i);
    }
    record.vertexAttributes = attributes.data();
    host_.ResetStream();
    device_->EmitTriangleData(record);
    const auto words = host_.Written();
    EXPECT_TRUE(ParsesExactly(words));
    const std::array<uint32_t, 4> fourth = {std::bit_cast<uint32_t>(12.0f), std::bit_cast<uint32_t>(13.0f),
                                            std::bit_cast<uint32_t>(14.0f), std::bit_cast<uint32_t>(15.0f)};
    const std::array<uint32_t, 4> rightTop = {std::bit_cast<uint32_t>(64.0f), 0, 0, std::bit_cast<uint32_t>(1.0f)};
    EXPECT_FALSE(std::ranges::search(words, fourth).empty());
    EXPECT_FALSE(std::ranges::search(words, rightTop).empty());

    // A rotated copy of sources: the mirror signs, the rotation vector, the source steps and the rotation table.
    const auto vector = [](float x, float y, float z, float w) {
        return ConstantVector{std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
                              std::bit_cast<uint32_t>(w)};
    };
    bindings.Reset();
    record = Record();
    record.channelRotation = 1;
    record.flags = (1u << 19) | (1u << 22);
    ASSERT_EQ(device_->VertexClassOf(record), VertexProgramId::RectsWithSources);
    device_->SetVertexConstants(record);
    EXPECT_EQ(bindings.vsConstants[3], vector(-1, 0, 0, 1));
    EXPECT_EQ(bindings.vsConstants[4], vector(0, -1, 1, 0));
    EXPECT_EQ(bindings.vsConstants[6], vector(1.0f / 64, 1.0f / 32, 0, 0));
    EXPECT_EQ(bindings.vsConstants[7], vector(64, 32, 64, 32));
    EXPECT_EQ(bindings.vsConstants[9], vector(0, 0, 0, -1));
    EXPECT_EQ(bindings.vsConstants[13], vector(1, 0, 1, 0));
    EXPECT_EQ(bindings.vsConstantCount, 14u);

    // The colour matrix: each row with the offset weighted by it, summed y, x, z.
    const std::array<float, 15> matrix = {1, 2, 3, 0, 0.5f, 0.25f, 2, 0, 1, 0, 0, 0, 0, 1, 0};
    bindings.Reset();
    record = Record();
    record.kind = OpKind::CopyFromYuv;
    record.flags = op_flag::kColorMatrix;
    record.colorMatrix = matrix.data();
    ASSERT_EQ(device_->SetKindConstants(record), OpStatus::Done);
    EXPECT_EQ(bindings.psConstants[0], vector(0.5f, 0.25f, 2, 2 * 0.25f + 1 * 0.5f + 3 * 2));
    EXPECT_EQ(bindings.psConstants[1], vector(1, 0, 0, 1));
    EXPECT_EQ(bindings.psConstants[2], vector(0, 1, 0, 2));

    // Downsampling a 5 x 4 source: the steps, the ratios to the halved sizes and the odd-size codes.
    SurfaceDesc odd = source_;
    odd.width = 5;
    odd.height = 4;
    odd.depth = 1;
    bindings.Reset();
    record = Record();
    record.srcSurfaces = &odd;
    record.flags = 1u << 16;
    ASSERT_EQ(device_->SetKindConstants(record), OpStatus::Done);
    EXPECT_EQ(bindings.psConstants[0], vector(0.2f, 0.25f, 1, 0));
    EXPECT_EQ(bindings.psConstants[1], vector(2.5f, 2, 1, 0));
    EXPECT_EQ(bindings.psConstants[2], (ConstantVector{3, 2, 1, 0}));
    EXPECT_EQ(bindings.psConstants[3], vector(0, 0, 0, 0));
}

// A program whose placement failed has no code in GPU memory: the draw is refused with nothing written rather
// than drawn with a program at address 0, and a later draw places the program and runs. Uploaded through a
// stream later, the programs are placed one by one on demand until then.
TEST_F(DrawPassTest, ProgramsThatCouldNotBePlacedAreRefused) {
    Open(130, option_flag::kSeveralInstances);
    RegisterPrograms();
    host_.ResetStream();
    const std::array<uint32_t, 4> color = {0x3F800000, 0, 0, 0x3F800000};
    InternalOpRecord record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    device_->gpuMemEnabled = false;
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::NotSupported);
    EXPECT_TRUE(host_.Written().empty());
    device_->gpuMemEnabled = true;
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::Done);
}

TEST_F(DrawPassTest, ColourClearDrawsThroughTheWholePath) {
    Open(130);
    ASSERT_NE(device_->opState, nullptr);
    RegisterPrograms();
    host_.ResetStream();

    const std::array<uint32_t, 4> color = {0x3F800000, 0, 0, 0x3F800000};
    InternalOpRecord record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    target_.offset = 0x10000;
    ASSERT_EQ(device_->RunDrawOp(record), OpStatus::Done);
    EXPECT_EQ(record.nextRect, 1u);
    EXPECT_EQ(state_->bindings.psConstants[0], (ConstantVector{color[0], color[1], color[2], color[3]}));
    ASSERT_TRUE(ParsesExactly(host_.Written()));
    StreamRegisters regs = ReadStream(host_.Written());
    EXPECT_EQ(regs.draws, 1u);
    EXPECT_EQ(regs.context[0xA318], 0x100u);
    EXPECT_EQ(regs.context[0xA08E], 0xFu);
    EXPECT_EQ(regs.context[0xA00D], 32u << 16 | 64u);
    EXPECT_EQ(regs.context[0xA202], 0x00CC0010u);
    EXPECT_NE(regs.context[0xA1C5] & 0xF, 0u);
    // The colour constant went into the stream for the pixel program.
    EXPECT_FALSE(std::ranges::search(host_.Written(), color).empty());

    // The pass fits the room it reserved: with exactly that room it still draws.
    const uint32_t reserved = device_->SliceDwords(record) + 1153 + RectDataDwords(record, 1);
    const uint32_t used = static_cast<uint32_t>(host_.Written().size());
    EXPECT_LE(used, reserved);
    host_.ResetStream();
    host_.roomLimit = reserved;
    record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::Done);
    host_.roomLimit = OpHost::kStreamCapacity;

    // Without the programs' machine code the operation is refused before anything is written.
    device_->opState->Register(1, {.list = ShaderList::Pixel});
    host_.ResetStream();
    record.nextRect = 0;
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::NotSupported);
    EXPECT_TRUE(host_.Written().empty());
}

// The fixed-function resolve draws the source's whole padded surface with the source as target 0 and the
// destination as target 1; only target 0 is written by the program, and the caller learns how far it came.
TEST_F(DrawPassTest, FixedFunctionResolveDrawsTheSourceIntoTheDestination) {
    Open(130, option_flag::kUsageNotices);
    source_.rowsPerSlice = 40;
    source_.offset = 0x20000;
    source_.cpuAddressHigh = 21;
    target_.offset = 0x30000;
    target_.cpuAddressHigh = 22;
    InternalOpRecord record = Record();
    record.kind = OpKind::Resolve;
    record.resolveMode = resolve_mode::kFixedFunction;
    record.samples = 4;
    record.writeMask = 0x3;
    ASSERT_EQ(device_->RunResolveOp(record), OpStatus::Done);
    EXPECT_EQ(record.nextRect, 1u);
    ASSERT_TRUE(ParsesExactly(host_.Written()));
    StreamRegisters regs = ReadStream(host_.Written());
    EXPECT_EQ(regs.draws, 1u);
    EXPECT_EQ(regs.context[0xA318], 0x200u);
    EXPECT_EQ(regs.context[0xA318 + 15], 0x300u);
    // Colour-control mode 3, every channel of target 0 and none of target 1, no export format for target 1.
    EXPECT_EQ(regs.context[0xA202], 0x00CC0030u);
    EXPECT_EQ(regs.context[0xA08E], 0xFu);
    EXPECT_EQ(regs.context[0xA1C5] & 0xF0, 0u);
    EXPECT_EQ(regs.context[0xA2F8] & 7, 2u);
    // The one rectangle, the vertex program's first constant, covers the source's pitch and padded height.
    const auto f = [](float v) { return std::bit_cast<uint32_t>(v); };
    EXPECT_EQ(state_->bindings.vsConstants[0], (ConstantVector{f(0), f(0), f(64), f(40)}));
    ASSERT_EQ(gNotices.size(), 2u);
    EXPECT_EQ(gNotices[0].accessCode, 12u);
    EXPECT_EQ(gNotices[0].resourceWord, 21u);
    EXPECT_EQ(gNotices[1].accessCode, 0u);
    EXPECT_EQ(gNotices[1].resourceWord, 22u);
}

// A depth copy between multisampled surfaces that share one metadata block reads what it writes: refused as
// malformed, unless the record is routed elsewhere anyway.
TEST_F(DrawPassTest, DepthCopyOntoItsOwnMetadataIsRefused) {
    Open(130);
    SurfaceDesc depth = target_;
    target_.samples = 4;
    target_.flags |= 4;
    target_.fastClearPlane.allocation = 11;
    target_.fastClearPlane.offset = 0x4000;
    depth.flags |= 1;
    depth.fastClearPlane = target_.fastClearPlane;
    InternalOpRecord record = Record();
    record.kind = OpKind::SplitDepthStencil;
    record.samples = 4;
    record.depthSurface = &depth;
    EXPECT_EQ(device_->ValidateDrawOp(record), OpStatus::InvalidRequest);
    record.routeRequest = 1;
    EXPECT_EQ(device_->ValidateDrawOp(record), OpStatus::NotSupported);
    record.routeRequest = 0;
    // Another block of the same allocation is not the same memory.
    depth.fastClearPlane.offset = 0x8000;
    EXPECT_NE(device_->ValidateDrawOp(record), OpStatus::InvalidRequest);
    EXPECT_TRUE(host_.Written().empty());
}

// A depth-stencil operation on a depth-ordered surface runs once for each plane that its mask names, the stencil
// plane first and then the depth plane, each from the record as the caller gave it.
TEST_F(DrawPassTest, DepthStencilOperationsRunOncePerPlaneStencilFirst) {
    constexpr uint32_t kStencilAllocation = 9;
    constexpr uint32_t kDepthOrderedIndex = 1;
    Open(110, option_flag::kUsageNotices);
    RegisterPrograms();
    std::vector<uint32_t>& targets = WatchDrawnPlanes();
    target_.format = PixelFormat::D32FloatS8Packed;
    target_.tileModeIndex = kDepthOrderedIndex;
    target_.stencilTileModeIndex = kDepthOrderedIndex;
    target_.stencilPlane.allocation = kStencilAllocation;
    target_.cpuAddressHigh = 0x11;
    ASSERT_EQ(device_->GetMicroClass(target_), 1u);
    const struct {
        uint32_t mask;
        std::vector<uint32_t> targets;
    } cases[] = {{3, {kStencilAllocation, 7}}, {2, {kStencilAllocation}}, {1, {7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        targets.clear();
        InternalOpRecord record = Record();
        record.kind = OpKind::SplitDepthStencil;
        record.srcCount = 0;
        record.writeMask = c.mask;
        EXPECT_EQ(device_->Execute(record), OpStatus::Done);
        EXPECT_EQ(targets, c.targets);
        EXPECT_EQ(target_.format, PixelFormat::D32FloatS8Packed) << "the caller's descriptor is left alone";
    }
}

// On the wide chips a depth-ordered target of two-dimensional tiles has no stencil pass of its own: a mask of both
// planes draws the depth plane alone.
TEST_F(DrawPassTest, WideTwoDimensionalDepthTargetsDrawOnlyTheirDepth) {
    constexpr uint32_t kStencilAllocation = 9;
    // Linear aligned; thin 2D and thin 1D depth-ordered, then their siblings of the planes' views.
    static constexpr std::array<uint32_t, 5> kModes = {1 << 2, 4 << 2 | 2 << 22, 2 << 2 | 2 << 22, 4 << 2 | 1 << 22,
                                                       2 << 2 | 1 << 22};
    Open(130, option_flag::kUsageNotices);
    device_->tileModes = kModes.data();
    device_->tileModeCount = static_cast<int32_t>(kModes.size());
    RegisterPrograms();
    std::vector<uint32_t>& targets = WatchDrawnPlanes();
    target_.format = PixelFormat::D32FloatS8Packed;
    target_.stencilPlane.allocation = kStencilAllocation;
    target_.cpuAddressHigh = 0x11;
    const struct {
        int32_t index;
        std::vector<uint32_t> targets;
    } cases[] = {{1, {7}}, {2, {kStencilAllocation, 7}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        target_.tileModeIndex = target_.stencilTileModeIndex = c.index;
        ASSERT_EQ(device_->GetMicroClass(target_), 1u);
        targets.clear();
        InternalOpRecord record = Record();
        record.kind = OpKind::SplitDepthStencil;
        record.srcCount = 0;
        record.writeMask = 3;
        EXPECT_EQ(device_->Execute(record), OpStatus::Done);
        EXPECT_EQ(targets, c.targets);
    }
}

// Every slice of the range draws the pass's rectangles from the first, and the slices of one pass do not use up
// the rectangles of the next.
TEST_F(DrawPassTest, EverySliceDrawsFromTheFirstRectangle) {
    Open(130);
    RegisterPrograms();
    host_.ResetStream();
    const std::array<uint32_t, 4> color = {0x3F800000, 0, 0, 0x3F800000};
    const std::array<InternalOpRect, 2> rects = {{{0, 0, 64, 32}, {8, 8, 16, 16}}};
    InternalOpRecord record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    record.dstRects = rects.data();
    record.rectCount = 2;
    record.firstSlice = 1;
    record.endSlice = 4;
    ASSERT_EQ(device_->RunDrawOp(record), OpStatus::Done);
    EXPECT_EQ(record.nextRect, 2u);
    ASSERT_TRUE(ParsesExactly(host_.Written()));
    EXPECT_EQ(ReadStream(host_.Written()).draws, 3u);

    // One rectangle a pass: every pass draws it on the three slices, and the operation ends after two passes.
    host_.ResetStream();
    record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.runState |= op_run::kSplitLinearRange;
    record.color = color.data();
    record.srcCount = 0;
    record.dstRects = rects.data();
    record.rectCount = 2;
    record.endSlice = 3;
    ASSERT_EQ(device_->RunDrawOp(record), OpStatus::Done);
    EXPECT_EQ(record.nextRect, 2u);
    EXPECT_EQ(ReadStream(host_.Written()).draws, 6u);
}

// With area accounting each rectangle is a pass of its own: what remains drops by each rectangle's area, and
// the later passes address the target and the sources past the rectangles already drawn.
TEST_F(DrawPassTest, AreaAccountingDrawsRectangleByRectangle) {
    Open(130);
    RegisterPrograms();
    host_.ResetStream();
    const std::array<uint32_t, 4> color = {0x3F800000, 0, 0, 0x3F800000};
    const std::array<InternalOpRect, 2> rects = {{{0, 0, 64, 1}, {0, 0, 32, 1}}};
    target_.offset = 0x10000;
    source_.offset = 0x40000;
    InternalOpRecord record = Record();
    record.kind = OpKind::Clear;
    record.flags = op_flag::kClearColor;
    record.runState |= op_run::kSplitLinearRange;
    record.color = color.data();
    record.dstRects = rects.data();
    record.rectCount = 2;
    record.remaining = 1000;
    ASSERT_EQ(device_->RunDrawOp(record), OpStatus::Done);
    EXPECT_EQ(record.nextRect, 2u);
    EXPECT_EQ(record.remaining, 1000u - 64 - 32);
    ASSERT_TRUE(ParsesExactly(host_.Written()));
    StreamRegisters regs = ReadStream(host_.Written());
    EXPECT_EQ(regs.draws, 2u);
    // The second pass starts 64 four-byte elements on.
    EXPECT_EQ(regs.context[0xA318], 0x101u);
    EXPECT_EQ(state_->bindings.psResources.descriptors[0][0], 0x401u);
}

// The explicit triangle of a three-vertex kind is drawn as a triangle list; rectangles as rectangle lists.
TEST_F(DrawPassTest, ExplicitTriangleDrawsATriangleList) {
    const std::array<float, 12> positions = {0, 0, 0, 1, 64, 0, 0, 1, 0, 32, 0, 1};
    for (uint32_t family : {110u, 130u}) {
        Open(family);
        for (uint32_t mode : {0u, 1u}) {
            host_.ResetStream();
            InternalOpRecord record = Record();
            record.kind = OpKind::ThreeVertexRect;
            record.vertexMode = mode;
            record.trianglePositions = positions.data();
            device_->DrawRects(record);
            const uint32_t type = mode == 1 ? 4 : 17;
            const auto words = host_.Written();
            const std::array<uint32_t, 2> configPacket = {
                packets::kFirstPrimitiveTypeRegister - packets::kConfigRegBase, type};
            const std::array<uint32_t, 2> preamble = {type, 0xFF};
            const bool found = device_->IsWideChip() ? !std::ranges::search(words, preamble).empty()
                                                     : !std::ranges::search(words, configPacket).empty();
            EXPECT_TRUE(found) << family << " vertex mode " << mode;
            EXPECT_EQ(record.drawCount, 1u);
        }
        DestroyState(state_);
        state_ = nullptr;
        device_->Destroy();
        device_ = nullptr;
        host_.ResetStream();
    }
}

// The filtered scaling of a YUV conversion: its filter block gives the coefficient tables, the offsets and the
// filter steps of the two surfaces; without the block the conversion has no constants.
TEST_F(DrawPassTest, FilteredScalingConstantsFollowTheFilterBlock) {
    Open(130);
    OpBindings& bindings = state_->bindings;
    const auto floats = [&](uint32_t index) {
        const ConstantVector& v = bindings.psConstants[index];
        return std::array<float, 4>{std::bit_cast<float>(v[0]), std::bit_cast<float>(v[1]), std::bit_cast<float>(v[2]),
                                    std::bit_cast<float>(v[3])};
    };
    InternalOpRecord record = Record();
    record.kind = OpKind::YuvConversion;
    EXPECT_EQ(device_->SetKindConstants(record), OpStatus::NotSupported);

    // Type 2 with no taps: the steps are 1 / size, halved; the tables come from words 7 and 15 of the block.
    std::array<uint32_t, 31> block{};
    block[0] = 2;
    for (uint32_t i = 3; i < block.size(); ++i) {
        block[i] = 100 + i;
    }
    const std::array<uint32_t, 6> firstSteps = {0, 0, 6, 2, 8, 4};
    const std::array<uint32_t, 6> secondSteps = {0, 0, 0, 0, 16, 2};
    record.KindParam(InternalOpRecord::kYuvFilterBlock) = reinterpret_cast<uintptr_t>(block.data());
    record.KindParam(InternalOpRecord::kYuvSourceSteps) = reinterpret_cast<uintptr_t>(firstSteps.data());
    record.KindParam(InternalOpRecord::kYuvPlaneSteps) = reinterpret_cast<uintptr_t>(secondSteps.data());
    record.KindParam(InternalOpRecord::kYuvPlaneWidth) = 4;
    record.KindParam(InternalOpRecord::kYuvPlaneHeight) = 2;
    record.KindParam(InternalOpRecord::kYuvColorMatrix) = 0x11;
    record.options |= op_option::kYuvAlternativeAddress;
    record.channelRotation = 1;
    bindings.Reset();
    ASSERT_EQ(device_->SetKindConstants(record), OpStatus::Done);
    EXPECT_EQ(floats(15), (std::array<float, 4>{-0.25f, -0.5f, 0, 0}));
    EXPECT_EQ(bindings.psConstants[5][0], 0x11u);
    EXPECT_EQ(bindings.psConstants[8], (ConstantVector{107, 108, 109, 110}));
    EXPECT_EQ(bindings.psConstants[12], (ConstantVector{115, 116, 117, 118}));
    EXPECT_EQ(bindings.psConstants[10], (ConstantVector{}));
    EXPECT_EQ(bindings.psConstants[14], (ConstantVector{103, 104, 105, 106}));
    EXPECT_EQ(bindings.psConstants[4], (ConstantVector{0, 1, 0, 0}));
    // Rotation 1 steps along y: 1 / 4 halved for the first surface, 1 / 2 halved for the second.
    EXPECT_EQ(floats(0), (std::array<float, 4>{1, 1, 0, 0.125f}));
    EXPECT_EQ(floats(1), (std::array<float, 4>{1, 1, 0, -0.125f}));
    EXPECT_EQ(floats(2), (std::array<float, 4>{1, 1, 0, 0.25f}));
    EXPECT_EQ(floats(3), (std::array<float, 4>{1, 1, 0, -0.25f}));
    EXPECT_EQ(bindings.psSamplers[2][0] & 0x1FF, 0x1B6u);
    EXPECT_EQ(bindings.psSamplers[3][0] & 0x1FF, 0x1B6u);
    EXPECT_GE(bindings.psSamplerCount, 4u);
    EXPECT_EQ(bindings.psConstantCount, 16u);

    // With taps the steps are halves of the block's offset and size; one surface keeps only the first step and
    // no mirror vector, and the second step's selector is fixed at 0 by its switch.
    block[2] = 3;
    block[1] = 1;
    record.options = (record.options & ~op_option::kYuvAlternativeAddress) | op_option::kYuvOneSurface;
    record.channelRotation = 0;
    bindings.Reset();
    bindings.psConstants.fill({});
    ASSERT_EQ(device_->SetKindConstants(record), OpStatus::Done);
    EXPECT_EQ(floats(0), (std::array<float, 4>{0.5f, 1, 3, 0}));
    EXPECT_EQ(floats(1), (std::array<float, 4>{0.5f, 1, 4, 0}));
    EXPECT_EQ(bindings.psConstants[2], (ConstantVector{}));
    EXPECT_EQ(bindings.psConstants[8], (ConstantVector{}));
    EXPECT_EQ(bindings.psConstants[4], (ConstantVector{1, 1, 0, 1}));
    EXPECT_EQ(bindings.psConstantCount, 15u);

    // The vertex constants: the source and target steps, and the corners of the record's rectangle, turned by the
    // rotation only with their switch.
    const std::array<uint32_t, 4> corners = {1, 2, 3, 4};
    for (uint32_t i = 0; i < corners.size(); ++i) {
        record.KindParam(InternalOpRecord::kSourceEdges + i) = corners[i];
    }
    record.channelRotation = 1;
    for (const bool turned : {false, true}) {
        record.options = turned ? op_option::kYuvNoOffsets : 0;
        bindings.Reset();
        ASSERT_EQ(device_->VertexClassOf(record), VertexProgramId::RectsWithNormalisedSources);
        device_->SetVertexConstants(record);
        EXPECT_EQ(bindings.vsConstants[3], (ConstantVector{0, std::bit_cast<uint32_t>(-1.0f), 0x3F800000, 0}));
        EXPECT_EQ(bindings.vsConstants[4][0], std::bit_cast<uint32_t>(1.0f / 64)) << turned;
        EXPECT_EQ(bindings.vsConstants[5][1], std::bit_cast<uint32_t>(1.0f / 32)) << turned;
        const std::array<ConstantVector, 4> expected =
            turned ? std::array<ConstantVector, 4>{{{3, 2, 0, 0}, {3, 4, 0, 0}, {1, 4, 0, 0}, {1, 2, 0, 0}}}
                   : std::array<ConstantVector, 4>{{{1, 2, 0, 0}, {3, 2, 0, 0}, {3, 4, 0, 0}, {1, 4, 0, 0}}};
        for (uint32_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(bindings.vsConstants[6 + i], expected[i]) << turned << " corner row " << i;
        }
        EXPECT_EQ(bindings.vsConstantCount, 10u);
    }
}

// The depth and stencil state block of a three-vertex rectangle: each word and byte lands in its register field; the
// stencil results only where the depth target keeps them.
TEST_F(DrawPassTest, TheDepthStencilStateBlockSetsTheDepthAndStencilFields) {
    Open(130);
    SurfaceDesc depth = target_;
    depth.format = PixelFormat::D32FloatS8Uint;
    // Depth test, stencil test and depth write on.
    const KindDepthStencilState block{.tests = 0x7,
                                      .depthFunction = 3,
                                      .stencilFunction = 5,
                                      .stencilFail = 0xA,
                                      .stencilDepthFail = 0xB,
                                      .stencilPass = 0xC,
                                      .stencilReference = 0x12,
                                      .stencilReadMask = 0x34,
                                      .stencilWriteMask = 0x56,
                                      .front = {.enable = 1, .function = 6, .firstByte = 0x78, .secondByte = 0x9A},
                                      .back = {.enable = 0, .function = 2, .firstByte = 0xBC, .secondByte = 0xDE}};
    for (const bool results : {false, true}) {
        depth.fastClearPlane.allocation = results ? 11 : 0;
        depth.fastClearPlane.flags = results ? MetadataPlane::kStencilResults : 0;
        InternalOpRecord record = Record();
        record.kind = OpKind::ThreeVertexRectWithDepthStencilState;
        record.depthSurface = &depth;
        record.kindState = &block;
        OpRegisterImage& image = state_->registerImage;
        image.Reset(state_);
        const uint32_t frontBefore = image.Get(OpRegisterImage::kStencilResult);
        ASSERT_EQ(device_->SetKindState(record), OpStatus::Done);
        const uint32_t control = image.Get(OpRegisterImage::kDepthControl);
        EXPECT_EQ(control & 0xFF7, 0x537u) << "stencil and depth tests, depth write, the two functions";
        EXPECT_EQ(control & 0x80, 0u) << "one-sided stencil";
        EXPECT_EQ(image.Get(OpRegisterImage::kStencilOps) & 0xFFF, 0xBCAu);
        EXPECT_EQ(image.Get(OpRegisterImage::kStencilValues) & 0xFFFFFF, 0x563412u);
        EXPECT_EQ(image.Get(OpRegisterImage::kRenderControl) & 1, 0u);
        if (results) {
            EXPECT_EQ(image.Get(OpRegisterImage::kStencilResult) & 0x10FFFF7, 0x109A786u);
            EXPECT_EQ(image.Get(OpRegisterImage::kStencilResultBack) & 0x10FFFF7, 0xDEBC2u);
        } else {
            EXPECT_EQ(image.Get(OpRegisterImage::kStencilResult), frontBefore);
        }
    }
}

// The dither surface is stretched over a source larger than it, and sampled with wrapping.
TEST_F(DrawPassTest, DitherScaleStretchesTheSurfaceOverLargerSources) {
    Open(130);
    OpBindings& bindings = state_->bindings;
    state_->prepDesc.width = 16;
    state_->prepDesc.height = 16;
    const InternalOpRect wide{8, 4, 72, 12};
    InternalOpRecord record = Record();
    record.srcRects = &wide;
    bindings.Reset();
    bindings.psSamplers[1][0] = 0xFFFFFFFF;
    device_->SetDitherScale(record);
    EXPECT_EQ(bindings.psConstants[0],
              (ConstantVector{std::bit_cast<uint32_t>(4.0f), 0x3F800000, 0x3F800000, 0x3F800000}));
    EXPECT_EQ(bindings.psConstantCount, 1u);
    EXPECT_EQ(bindings.psSamplers[1][0], 0xFFFFFE00u);
    EXPECT_GE(bindings.psSamplerCount, 2u);
}

// Clip rectangles keep to the rasteriser's bounds, the top-left corner one pixel inside the bottom-right's, and
// turn with the target when both rotation switches are on.
TEST_F(DrawPassTest, ClipRectsKeepToTheRasterBoundsAndTurnWithTheTarget) {
    Open(130);
    SurfaceDesc turned = target_;
    turned.width = 100;
    turned.height = 50;
    const std::array<InternalOpRect, 3> clips = {{{-4, -1, 20000, 16385}, {16390, 5, 16400, 6}, {10, 20, 30, 40}}};
    struct Case {
        uint32_t flags;
        std::array<uint32_t, 6> corners;
    };
    const Case cases[] = {
        {0, {0, 16384u << 16 | 16384, 5u << 16 | 16383, 6u << 16 | 16384, 20u << 16 | 10, 40u << 16 | 30}},
        // Rotation 2 in a 100 x 50 target: {10, 20, 30, 40} becomes {70, 10, 90, 30}.
        {(1u << 19) | (1u << 20), {0, 51u << 16 | 104, 44u << 16, 45u << 16, 10u << 16 | 70, 30u << 16 | 90}},
    };
    for (const Case& c : cases) {
        InternalOpRecord record = Record();
        record.dstSurfaces = &turned;
        record.flags = c.flags;
        record.channelRotation = 2;
        host_.ResetStream();
        state_->registerImage.SetClipRects(*state_, record, clips.data(), 3);
        sim::CommandProcessor processor(host_.gpu);
        ASSERT_TRUE(processor.Execute(host_.Written())) << processor.Fault().value_or("");
        EXPECT_EQ(processor.Register(packets::kClipRule), 0xFEFEu);
        for (uint32_t i = 0; i < c.corners.size(); ++i) {
            EXPECT_EQ(processor.Register(packets::kClipRectangles + i), c.corners[i]) << c.flags << " word " << i;
        }
    }
}

// Every kind on the draw path and on the compute path, with the chip's own programs: an operation that runs
// writes packets that parse, keep to their reservations and fit the room its passes asked for; one that is
// refused writes nothing. Failing the host's reservations in turn fails the operation, and leaks nothing.
TEST_F(DrawPassTest, EveryOperationFitsItsRoomAndFailsWithItsHost) {
    const std::array<uint32_t, 4> color = {0x3F800000, 0, 0, 0x3F800000};
    const std::array<uint32_t, 16> block{};
    const KindDepthStencilState noTests{};
    const std::array<float, 16> floats{};
    const std::array<InternalOpRect, 2> rects = {{{0, 0, 64, 32}, {8, 8, 16, 16}}};
    const std::array<InternalOpRect, 5> clips = {{{0, 0, 8, 8}, {0, 0, 16, 16}, {1, 1, 9, 9}, {2, 2, 3, 3}}};
    for (uint32_t family : {110u, 130u}) {
        Open(family);
        std::array<SurfaceDesc, 2> sources = {source_, source_};
        sources[1].allocation = 9;
        SurfaceDesc depth = target_;
        depth.format = PixelFormat::D32FloatS8Uint;
        depth.allocation = 10;
        const auto make = [&](uint32_t kind, uint32_t path) {
            InternalOpRecord record = Record();
            record.kind = static_cast<OpKind>(kind);
            record.path = path;
            record.srcSurfaces = sources.data();
            record.srcCount = 2;
            record.srcRects = rects.data();
            record.dstRects = rects.data();
            record.rectCount = 2;
            record.clipRects = clips.data();
            record.clipRectCount = 4;
            record.endSlice = 2;
            record.color = color.data();
            record.convertedColor = color.data();
            record.kindData = block.data();
            record.largeBlockData = block.data();
            record.colorMatrix = floats.data();
            record.vertexAttributes = floats.data();
            record.kindState = &noTests;
            if (kind == 8 || kind == 9 || kind == 10 || kind == 26) {
                record.depthSurface = &depth;
            }
            return record;
        };
        uint32_t ran = 0;
        for (uint32_t path : {0u, 3u}) {
            for (uint32_t kind = 0; kind < 38; ++kind) {
                if (kind == 3 || kind == 9) {
                    continue;  // Run through their own routines, which build records of their own.
                }
                host_.ResetStream();
                InternalOpRecord record = make(kind, path);
                const OpStatus status = path == 0 ? device_->RunDrawOp(record) : device_->RunComputeOp(record);
                const std::string what =
                    std::to_string(family) + " path " + std::to_string(path) + " kind " + std::to_string(kind);
                if (status != OpStatus::Done) {
                    EXPECT_TRUE(status == OpStatus::NotSupported || status == OpStatus::InvalidRequest) << what;
                    EXPECT_TRUE(host_.Written().empty()) << what;
                    continue;
                }
                ++ran;
                EXPECT_GT(host_.used, 0u) << what;
                EXPECT_TRUE(ParsesExactly(host_.Written())) << what;
                EXPECT_TRUE(PacketsKeepToTheirReservations(host_)) << what;
                EXPECT_TRUE(WritesFitTheirRoom(host_)) << what;
                EXPECT_EQ(record.nextRect, path == 0 ? 2u : 1u) << what;

                // Each reservation of the operation refused in turn; then its room.
                const int calls = host_.reserveCalls;
                const int first = calls - static_cast<int>(host_.reservations.size());
                const std::vector<uint32_t> sizes = host_.reservations;
                for (int failing = first; failing < calls; ++failing) {
                    if (sizes[failing - first] == 0) {
                        continue;  // Nothing to refuse.
                    }
                    host_.ResetStream();
                    host_.reserveCalls = first;
                    host_.failReserveAt = failing;
                    InternalOpRecord again = make(kind, path);
                    const OpStatus failed = path == 0 ? device_->RunDrawOp(again) : device_->RunComputeOp(again);
                    EXPECT_NE(failed, OpStatus::Done) << what << " reservation " << failing - first;
                }
                host_.failReserveAt = -1;
                host_.ResetStream();
                host_.roomLimit = 50;
                InternalOpRecord again = make(kind, path);
                EXPECT_EQ(path == 0 ? device_->RunDrawOp(again) : device_->RunComputeOp(again), OpStatus::NoRoom)
                    << what;
                host_.roomLimit = OpHost::kStreamCapacity;

                // A host that answers no dwords left: the pass draws nothing and the operation stops at once.
                if (path == 0) {
                    const auto available = device_->callbacks.dwordsAvailable;
                    device_->callbacks.dwordsAvailable = [](StreamHandle) { return 0u; };
                    host_.ResetStream();
                    again = make(kind, path);
                    EXPECT_EQ(device_->RunDrawOp(again), OpStatus::NoRoom) << what;
                    EXPECT_EQ(host_.roomRequests.size(), 1u) << what;
                    device_->callbacks.dwordsAvailable = available;
                }
            }
        }
        EXPECT_GT(ran, 10u) << family;
        DestroyState(state_);
        device_->Destroy();
        state_ = nullptr;
        device_ = nullptr;
        EXPECT_TRUE(host_.NothingHeld()) << family;
    }
}

// A YUV conversion request drawn whole on the simulated GPU: the planes' texels averaged by the filtered scaling and
// converted by the layout's rows land in the destination.
TEST_F(DrawPassTest, YuvConversionDrawsItsPlanesScaledIntoTheDestination) {
    Open(130);
    constexpr uint32_t kRows = 4, kPitch = 64;
    const auto surface = [&](PixelFormat format, uint32_t width) {
        SurfaceDesc s;
        s.format = format;
        s.width = width;
        s.pitch = kPitch;
        s.height = s.rowsPerSlice = kRows;
        s.samples = 1;
        s.tileModeIndex = 0;
        s.offset = (host_.gpu.Allocate(kPitch * kRows * 16 + (1u << 20)) + 255) & ~uint64_t{255};
        return s;
    };
    const auto luma = [](uint32_t x, uint32_t y) { return 0.1f + 0.05f * x + 0.2f * y; };
    const auto blue = [](uint32_t x, uint32_t y) { return 0.3f + 0.25f * x + 0.1f * y; };
    const auto red = [](uint32_t x, uint32_t y) { return 0.7f - 0.2f * x - 0.3f * y; };
    struct Case {
        const char* name;
        uint32_t layout;
        uint32_t destinationWidth;
        // The source texels that one destination pixel averages, counted from factor x.
        std::vector<uint32_t> taps;
        uint32_t flags;
        // Every row of the matrix; none for the identity.
        std::optional<std::array<float, 3>> row;
    };
    constexpr std::array<float, 3> kLuma = {0.2126f, 0.7152f, 0.0722f};
    constexpr std::array<float, 3> kCustom = {0.5f, 0.25f, -0.125f};
    const Case cases[] = {
        {"1:1, identity layout", 0, 4, {0}, 0, std::nullopt},
        {"2:1, two taps half an element either side", 1, 4, {0, 1}, 0, kLuma},
        {"3:1, two taps a whole element either side, the request's weights",
         6,
         4,
         {0, 2},
         YuvConversionRequest::kCustomWeights,
         kCustom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t factor = YuvLayoutOf(c.layout)->elementFactor;
        const uint32_t width = factor * c.destinationWidth;
        YuvConversionRequest request;
        request.flags = YuvConversionRequest::kSecondPlane | YuvConversionRequest::kSingleSource | c.flags;
        request.layout = c.layout;
        request.weights = kCustom;
        request.sources[0] = surface(PixelFormat::R32Float, width);
        request.sources[1] = surface(PixelFormat::R32G32B32A32Float, width);
        request.destination = surface(PixelFormat::R32G32B32A32Float, c.destinationWidth);
        std::vector<float> lumaTexels(kPitch * kRows), chromaTexels(kPitch * kRows * 4);
        for (uint32_t y = 0; y < kRows; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                lumaTexels[y * kPitch + x] = luma(x, y);
                chromaTexels[4 * (y * kPitch + x)] = blue(x, y);
                chromaTexels[4 * (y * kPitch + x) + 2] = red(x, y);
            }
        }
        host_.gpu.WriteBytes(request.sources[0].offset, lumaTexels.data(), lumaTexels.size() * 4);
        host_.gpu.WriteBytes(request.sources[1].offset, chromaTexels.data(), chromaTexels.size() * 4);
        host_.ResetStream();
        ASSERT_EQ(TranslateYuvConversion(state_, request), OpStatus::Done);

        // The stream is read from GPU memory, where its packets that address it relative to themselves find it.
        const std::vector<uint32_t> stream(host_.Written().begin(), host_.Written().end());
        const uint64_t at = host_.gpu.Allocate(stream.size() * 4);
        host_.gpu.WriteBytes(at, stream.data(), stream.size() * 4);
        sim::CommandProcessor processor(host_.gpu);
        processor.RunDraws(true);
        ASSERT_TRUE(processor.ExecuteAt(at, static_cast<uint32_t>(stream.size()))) << processor.Fault().value_or("");
        EXPECT_EQ(processor.DrawCount(), 1u);
        std::vector<float> out(kPitch * kRows * 4);
        host_.gpu.ReadBytes(request.destination.offset, out.data(), out.size() * 4);
        for (uint32_t y = 0; y < kRows; ++y) {
            for (uint32_t x = 0; x < c.destinationWidth; ++x) {
                const auto mean = [&](auto value) {
                    float sum = 0;
                    for (uint32_t tap : c.taps) {
                        sum += value(factor * x + tap, y);
                    }
                    return sum / static_cast<float>(c.taps.size());
                };
                const std::array<float, 3> yuv = {mean(luma), mean(blue), mean(red)};
                const float* pixel = &out[4 * (y * kPitch + x)];
                for (uint32_t ch = 0; ch < 3; ++ch) {
                    const float expected =
                        c.row ? (*c.row)[0] * yuv[0] + (*c.row)[1] * yuv[1] + (*c.row)[2] * yuv[2] : yuv[ch];
                    EXPECT_NEAR(pixel[ch], expected, 1e-5f) << x << ", " << y << " channel " << ch;
                }
                EXPECT_EQ(pixel[3], 1.0f) << x << ", " << y;
            }
        }
    }
}

TEST(DrawPassHelpers, ClipRulesRotationsAndDepthRanges) {
    EXPECT_EQ(ClipRuleForUnion(0), 0xFFFFu);
    EXPECT_EQ(ClipRuleForUnion(1), 0xAAAAu);
    EXPECT_EQ(ClipRuleForUnion(4), 0xFFFEu);

    const InternalOpRect rect{1, 2, 5, 10};
    EXPECT_EQ(RotateRect(0, 100, 50, rect), rect);
    EXPECT_EQ(RotateRect(1, 100, 50, rect), (InternalOpRect{90, 1, 98, 5}));
    EXPECT_EQ(RotateRect(2, 100, 50, rect), (InternalOpRect{95, 40, 99, 48}));
    EXPECT_EQ(RotateRect(3, 100, 50, rect), (InternalOpRect{2, 45, 10, 49}));

    EXPECT_EQ(PackDepthRange(0, 1.0f), (16383u << 14 | 16383u) << 4);
    EXPECT_EQ(PackDepthRange(1, 0.5f), (8192u << 6 | 1u) << 12);
    EXPECT_EQ(PackDepthRange(0, 0.0f), 0u);
    EXPECT_EQ(PackDepthRange(0, 1e-30f), 0u);
}

}  // namespace
}  // namespace yub::iop

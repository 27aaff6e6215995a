#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/formats/create_info.h"
#include "driver/formats/device/op_register_image.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"
#include "sim/cp/command_processor.h"
#include "tests/driver/formats/op_host.h"

namespace yub::iop {
namespace {

using testing::OpHost;
using testing::ParsesExactly;
using testing::ReservationsHoldWholePackets;

std::vector<UsageNotice> gNotices;
int gNoticeCalls = 0;

class DrawPassTest : public ::testing::Test {
protected:
    void Open(uint32_t family, uint32_t options = 0) {
        InternalOpCreateInfo info = host_.Info(family, family == 130 ? 25 : 30);
        info.optionFlags |= options;
        InternalOpDeviceInfo out;
        ASSERT_EQ(CreateInternalOpDevice(&info, &out), OpStatus::Done);
        device_ = out.device;
        state_ = device_->CreateState(&host_, &host_);
        ASSERT_NE(state_, nullptr);
        host_.ResetStream();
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
    ~DrawPassTest() override {
        DestroyState(state_);
        if (device_) {
            device_->Destroy();
        }
        EXPECT_TRUE(host_.NothingHeld());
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

    OpHost host_;
    InternalOpDevice* device_ = nullptr;
    InternalOpState* state_ = nullptr;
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
             r.altRectCount = 5;
             r.altRects = c;
         },
         OpStatus::Done},
        {"five clip rects, two rects",
         [](InternalOpRecord& r, SurfaceDesc&, const InternalOpRect* c) {
             r.altRectCount = 5;
             r.altRects = c;
             r.rectCount = 2;
         },
         OpStatus::NotSupported},
        {"route request", [](InternalOpRecord& r, SurfaceDesc&, const InternalOpRect*) { r.resolveFilter = 2; },
         OpStatus::NotSupported},
        {"refusal bit", [](InternalOpRecord& r, SurfaceDesc&, const InternalOpRect*) { r.flags2 |= 1u << 8; },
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
    record = Record();
    EXPECT_EQ(device_->ReserveDrawPass(record), OpStatus::NoRoom);
    record = Record();
    EXPECT_EQ(device_->RunDrawOp(record), OpStatus::NoRoom);
    EXPECT_EQ(record.rectsDone, 0u);

    // The compute path refuses before it begins a pass.
    record = Record();
    record.path = 3;
    target_.tileModeIndex = -1;
    EXPECT_EQ(device_->RunComputeOp(record), OpStatus::InvalidRequest);
    EXPECT_TRUE(host_.Written().empty());
}

TEST_F(DrawPassTest, UsageNoticeListsKeyedSurfacesOnly) {
    Open(130, option_flag::kUsageNotices);
    InternalOpRecord record = Record();
    device_->NotifyDrawUsage(record);
    EXPECT_EQ(gNoticeCalls, 0);

    target_.cpuAddressHigh = 0x11;
    source_.cpuAddressHigh = 0x22;
    record.kind = OpKind::Resolve;
    record.resolveMode = 1;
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
    record.sliceEnd = 3;
    const std::array<InternalOpRect, 2> clips{};
    record.altRects = clips.data();
    record.altRectCount = 2;
    record.srcRects = &rect_;
    // Three slices of 3 + 13 dwords, the pass, eight dwords of one rectangle and a four-dword header.
    const uint32_t expected = 3 * (device_->familyDwordCount + 16) + 1153 + 8 + 4;
    host_.roomLimit = expected - 1;
    EXPECT_EQ(device_->ReserveDrawPass(record), OpStatus::NoRoom);
    host_.roomLimit = expected;
    EXPECT_EQ(device_->ReserveDrawPass(record), OpStatus::Done);
    EXPECT_TRUE(ReservationsHoldWholePackets(host_));
}

TEST_F(DrawPassTest, ClipGroupsAndSlicesProgramTheProcessor) {
    for (uint32_t family : {110u, 130u}) {
        Open(family);
        InternalOpRecord record = Record();
        const std::array<InternalOpRect, 6> clips = {
            {{0, 0, 8, 8}, {-4, 2, 20000, 9}, {1, 1, 2, 2}, {3, 3, 4, 4}, {5, 5, 6, 6}, {7, 7, 9, 9}}};
        record.altRects = clips.data();
        record.altRectCount = 6;
        state_->registerImage.SelectSlice(*state_, record, 5);
        device_->DrawRects(record);
        // The one rectangle is drawn once for each group of up to four clip rects.
        EXPECT_EQ(record.altRectsDone, 6u);
        EXPECT_EQ(record.rectsDone, 1u);
        EXPECT_EQ(record.reserved, 2u);
        sim::CommandProcessor processor(host_.gpu);
        processor.RunDraws(false);
        EXPECT_TRUE(processor.Execute(host_.Written())) << family << ": " << processor.Fault().value_or("");
        EXPECT_EQ(processor.DrawCount(), 2u) << family;
        EXPECT_EQ(processor.Register(0xA31B), (5u << 13) | 5u) << family;
        // The second group holds two rectangles: their union.
        EXPECT_EQ(processor.Register(0xA083), ClipRuleForUnion(2)) << family;
        EXPECT_EQ(processor.Register(0xA084), (5u << 16) | 5u) << family;
        EXPECT_EQ(processor.Register(0xA087), (9u << 16) | 9u) << family;

        // A rotated draw takes the vertex program that reads its rectangles from memory: they go into the stream
        // once, inside a skipped packet, for both draws.
        host_.ResetStream();
        record.rectsDone = 0;
        record.altRectsDone = 0;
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
        uint32_t kind;
        uint32_t flags;
        uint32_t samples;
        uint32_t sourceSamples;
        uint32_t sourceFragments;
        uint32_t kindValue;
        uint32_t expected;
    };
    const Case cases[] = {
        {"kind 22, 8 samples, 4 fragments", 22, 0, 8, 8, 4, 0, 65},
        {"kind 22, 8 samples, 2 fragments", 22, 0, 8, 8, 2, 0, 62},
        {"kind 22, 2 samples", 22, 0, 2, 2, 2, 0, 66},
        {"kind 24, 8 samples, 2 fragments", 24, 0, 1, 1, 2, 8, 33},
        {"kind 24, 2 samples, 4 fragments", 24, 0, 1, 1, 4, 2, 5},
        {"kind 0, 4-sample source", 0, 0, 1, 4, 0, 0, 7},
        {"kind 0, both format-constant bits", 0, (1u << 9) | (1u << 10), 1, 1, 0, 0, 21},
        {"kind 0, plain", 0, 0, 1, 1, 0, 0, 2},
        {"kind 0, sRGB onto an unconvertible target", 0, 1u << 7, 1, 1, 0, 0, 3},
        {"kind 1, colour", 1, 1u << 3, 1, 1, 0, 0, 1},
        {"kind 20", 20, 0, 1, 1, 0, 0, InternalOpDevice::kNoPixelShader},
    };
    for (const Case& c : cases) {
        source_.samples = c.sourceSamples;
        source_.fragments = c.sourceFragments;
        target_.format = PixelFormat::R32Uint;
        InternalOpRecord record = Record();
        record.kind = static_cast<OpKind>(c.kind);
        record.flags = c.flags;
        record.samples = c.samples;
        record.resolveSrcSamples = c.kindValue;
        EXPECT_EQ(device_->PixelShaderForOp(record), c.expected) << c.what;
    }
    source_.samples = 1;
    source_.fragments = 0;

    InternalOpRecord record = Record();
    EXPECT_EQ(device_->VertexShaderForOp(record, 1), 2u);
    EXPECT_EQ(device_->VertexShaderForOp(record, 2), 1u);
    record.kind = OpKind::Clear;
    record.rectCount = 3;
    EXPECT_EQ(device_->VertexShaderForOp(record, 0), 0u);
    record.kind = static_cast<OpKind>(37);
    EXPECT_EQ(device_->VertexShaderForOp(record, 0), 3u);

    EXPECT_EQ(ResolveShaderIndex(16, 8), 37u);
    EXPECT_EQ(ResolveShaderIndex(4, 3), 5u);
    EXPECT_EQ(MsaaShaderIndex(0, 8, 4), 7u);
    EXPECT_EQ(MsaaShaderIndex(1, 8, 4), 5u);

    // Buffer-form copies: both linear surfaces take the buffer-to-buffer program.
    record = Record();
    record.flags = 1u << 18;
    EXPECT_EQ(device_->ComputeShaderForOp(record), 4u);
    record.flags = 0;
    EXPECT_EQ(device_->ComputeShaderForOp(record), 1u);
    record.kind = OpKind::ExpandInPlace;
    target_.samples = 4;
    EXPECT_EQ(device_->ComputeShaderForOp(record), 7u);
    target_.samples = 1;
    record.kind = OpKind::MetadataPlaneCopy;
    EXPECT_EQ(device_->ComputeShaderForOp(record), 5u);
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
    EXPECT_EQ(bindings.csSamplers[4][0], OpBindings::kClampSampler);

    // A depth clear packs its range for a depth format.
    SurfaceDesc depth = target_;
    depth.format = static_cast<PixelFormat>(15);
    record = Record();
    record.kind = OpKind::Clear;
    record.depthSurface = &depth;
    record.depthValue = 0.5f;
    record.flags = 1u << 1;
    state_->bindings.Reset();
    device_->SetComputeBindings(record);
    EXPECT_EQ(bindings.csConstants[0], (ConstantVector{PackDepthRange(1, 0.5f), 1, 0, 0xFFF}));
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
    record.path = 3;
    record.flags = op_flag::kClearColor;
    record.color = color.data();
    record.srcCount = 0;
    ASSERT_EQ(device_->RunComputeOp(record), OpStatus::Done);
    EXPECT_EQ(record.rectsDone, 1u);
    EXPECT_EQ(state_->bindings.csConstants[0], (ConstantVector{1, 2, 3, 4}));
    EXPECT_TRUE(ReservationsHoldWholePackets(host_));
    // 100 x 30 in groups of 8 x 8.
    const auto words = host_.Written();
    bool found = false;
    for (size_t i = 0; i + 4 < words.size(); ++i) {
        if ((words[i] & 0xFFFFFFFE) == 0xC0031502) {
            found = true;
            EXPECT_EQ(words[i + 1], 13u);
            EXPECT_EQ(words[i + 2], 4u);
        }
    }
    EXPECT_TRUE(found);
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

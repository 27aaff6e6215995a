#include <gtest/gtest.h>

#include <cstring>

#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/pooled_cmd_chunk.h"
#include "driver/hwl/device/hwl_device_late.h"
#include "driver/hwl/shader/hwl_shader_object_cache.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl_device_context.h"
#include "platform/heap_control.h"
#include "sim/runtime/callbacks.h"
#include "tests/driver/device/adapter_fixture.h"
#include "tests/driver/device/device_doubles.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tests/driver/hwl/stage_code.h"

namespace yub {
namespace {

using platform::TakeHeapCensus;
using test::HwlDeviceTest;

constexpr uint32_t kVersion11_2 = 0xB0010;

class EachAdapter : public HwlDeviceTest, public testing::WithParamInterface<sim::AdapterModel> {};

INSTANTIATE_TEST_SUITE_P(, EachAdapter, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(EachAdapter, MakesTwoDevicesOfTheChipsClassWithAHardwareDeviceForEachGpu) {
    OpenHwl(GetParam());
    for (uint32_t version : {ddi::kInterfaceVersion12, kVersion11_2}) {
        sim::RuntimeDevice& first = CreateDevice(kOk, version);
        sim::RuntimeDevice& second = CreateDevice(kOk, version);
        HwlDevice& device = HardwareOf(first);
        EXPECT_NE(&device, &HardwareOf(second));
        switch (GetParam().family) {
        case 110: EXPECT_NE(dynamic_cast<HwlDeviceLateC*>(&device), nullptr); break;
        case 120:
        case 125: EXPECT_NE(dynamic_cast<HwlDeviceLateB*>(&device), nullptr); break;
        default: EXPECT_NE(dynamic_cast<HwlDeviceLateA*>(&device), nullptr); break;
        }
        const bool gen110 = GetParam().family == 110;
        EXPECT_EQ(device.Registers().streamOutFlush, gen110 ? 0x213Fu : 0xC03Fu);
        EXPECT_EQ(device.MaskWord(), GetParam().family >= 130 ? 0x7C00u : 0x700u);
        // The registers of the addresses' high bits are written on the chips of both device-class words 487 and 490:
        // those of family 125.
        EXPECT_EQ(device.ChipSettings().highAddressRegisters, GetParam().family == 125);
        EXPECT_EQ(device.QueryWords().bytes,
                  gen110 ? runtimeAdapter->Kernel().Gpus()[0].caps.counterRangeBytes : 0x1000u);

        HwlDeviceContext* context = device.Context();
        if (version == kVersion11_2) {
            EXPECT_EQ(context, nullptr);
        } else {
            ASSERT_NE(context, nullptr);
            for (uint32_t gpu = 0; gpu < ddi::kMaxGpus; ++gpu) {
                EXPECT_EQ(context->GpuDevice(gpu) != nullptr, gpu < GetParam().gpuCount) << gpu;
            }
            EXPECT_EQ(context->GpuDevice(0)->Identity().chip.family, GetParam().family);
            ASSERT_NE(context->FetchShaders(), nullptr);
            EXPECT_EQ(context->FetchShaders()->BucketCount(), 2048u);
        }
        first.Destroy();
        second.Destroy();
    }
}

// Work written through a device's own command buffer reaches the command processor, and the device waits for it.
TEST_P(EachAdapter, ADeviceSubmitsAndItsFenceRises) {
    OpenHwl(GetParam());
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    HwlCmdBuf& primary = device.Primary();
    const uint64_t before = primary.CompletedFenceValue();
    device.WriteMsaaState(4, 0, true);
    device.WaitForCpDone();
    device.FlushAndWaitIdle();
    EXPECT_GT(primary.CompletedFenceValue(), before);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    // The standard positions of four samples, x in the low nibble: (-2, -6), (6, -2), (-6, 2), (2, 6).
    EXPECT_EQ(Register(packets::kSampleLocations), 0x622AE6AEu);
    EXPECT_EQ(Register(packets::kCountControl).value_or(0) & 2u, 2u);
    EXPECT_EQ(Register(packets::kCentroidOrder), 0x32103210u);
}

// The multisample state tries the samples of its count for the centroid, in their order (sixteen samples in an order
// of their own), and gives the sample configuration the distance of the farthest sample of the count.
TEST_F(HwlDeviceTest, TheMultisampleStateTakesTheCentroidOrderAndDistanceOfItsCount) {
    OpenHwl();
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    struct Case {
        uint32_t samples;
        uint32_t firstEight;
        uint32_t lastEight;
        uint32_t distance;
    };
    const Case cases[] = {
        {16, 0xB9F26CD7, 0x8513EA40, 8},
        {2, 0x10101010, 0x10101010, 4},
        {4, 0x32103210, 0x32103210, 6},
        {8, 0x76543210, 0x76543210, 8},
        {1, 0, 0, 8},
    };
    for (const Case& c : cases) {
        device.WriteMsaaState(c.samples, 0, false);
        device.FlushAndWaitIdle();
        EXPECT_EQ(Register(packets::kCentroidOrder), c.firstEight) << c.samples;
        EXPECT_EQ(Register(packets::kCentroidOrder + 1), c.lastEight) << c.samples;
        const uint32_t config = Register(packets::kSampleConfig).value_or(0);
        EXPECT_EQ(packets::kSampleConfigDistance.Get(config), c.distance) << c.samples;
        EXPECT_EQ(config & ~packets::kSampleConfigDistance.kMask,
                  packets::kSampleConfigDefault & ~packets::kSampleConfigDistance.kMask)
            << c.samples;
    }
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// With the setting, every multisampled resource takes the first quality of its count whose coverage has twice the
// samples of its fragments, whatever it asked for; one sample keeps quality 0.
TEST_F(HwlDeviceTest, TheSampleQualitySettingGivesMoreCoverageThanFragments) {
    SetSetting("", "VELQ", "1");
    OpenHwl();
    sim::RuntimeDevice& runtime = CreateDevice(kOk);
    ASSERT_TRUE(DdiDevice::From(runtime.Handle()).Hardware()->Settings().overrideSampleQuality);
    DeviceLayer& entry = *DdiDevice::From(runtime.Handle()).EntryLayer(DeviceOp::CreateResource);
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 0}, {2, 4}, {4, 8}, {8, 16}};
    for (const auto& [samples, quality] : cases) {
        std::array<SubresourceExtent, 1> extents{};
        FillSubresourceExtents(1, 1, 16, 16, 1, extents.data());
        ResourceRequest request = {.extents = extents.data(),
                                   .kind = ResourceKind::Texture2d,
                                   .placement = placement::kDefault,
                                   .bind = bind::kRenderTarget,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                   .sampleCount = samples,
                                   .sampleQuality = 1};
        DeviceResource* resource = entry.CreateResource(&request);
        ASSERT_NE(resource, nullptr) << samples;
        EXPECT_EQ(resource->Description().sampleQuality, quality) << samples;
        DdiDevice::From(runtime.Handle()).EntryLayer(DeviceOp::DestroyResource)->DestroyResource(resource);
    }
}

// The output control writes the export control from its default: a code of the chip's pipes in bits 4-6 (two below
// four pipes, else three) and the settings' field in bits 28-30, at most 7; the validation adds only the export flag.
TEST_P(EachAdapter, TheExportControlStartsFromTheChipsDefault) {
    OpenHwl(GetParam());
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    const HwlChipSettings& chip = device.ChipSettings();
    const uint32_t expected =
        0x0602018Cu | (chip.pipeCount < 4 ? 2u : 3u) << 4 | std::min(chip.controlWordField, 7u) << 28;
    device.BlendFactorChanged();
    device.ValidateState();
    device.FlushAndWaitIdle();
    EXPECT_EQ(Register(packets::kModeControl).value_or(0) & ~(1u << 27), expected) << chip.pipeCount;
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// The device hands an engine's notice to the kernel-mode driver through the runtime, which takes it for a submission
// that it rendered to the context and refuses one more.
TEST_F(HwlDeviceTest, TheDeviceHandsEngineNoticesToTheKernelDriver) {
    constexpr uint32_t kEngineKind = 3;
    // Contexts of the driver's own, which the runtime renders to, patching the addresses of the memory that the
    // commands reach (the register shadow's among them), which lies above 4 GiB.
    OpenHwl(sim::kDefaultAdapter, [](sim::GpuRecords& gpu) {
        gpu.info.features.Clear(ddi::GpuFeature::VirtualAddressing);
        gpu.info.features.Set(ddi::GpuFeature::HighAddressPatches);
        gpu.caps.supportsVirtualAddresses = 0;
    });
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    HwlCmdBuf& primary = device.Primary();
    primary.WriteNumInstances(2);
    device.FlushAndWaitIdle();
    const ddi::ContextHandle context = primary.Context();
    const uint32_t renders = runtimeAdapter->Kernel().NoticesOf(context).renders;
    ASSERT_GE(renders, 1u);
    for (uint32_t notice = 0; notice < renders; ++notice) {
        device.NotifyEngine(kEngineKind, context);
    }
    EXPECT_EQ(runtimeAdapter->Kernel().NoticesOf(context).notices, renders);
    EXPECT_EQ(runtimeAdapter->Kernel().NoticesOf(context).engine, kEngineKind);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    device.NotifyEngine(kEngineKind, context);
    EXPECT_EQ(runtimeAdapter->Kernel().NoticesOf(context).notices, renders);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "an engine notice without a submission");
}

// The wait for an idle command processor looks at its busy bit alone, and only the chips of the first later
// generation write it.
TEST_P(EachAdapter, TheWaitForAnIdleProcessorTestsTheBusyBit) {
    OpenHwl(GetParam());
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    runtimeAdapter->Kernel().KeepTrace(true);
    device.Primary().WriteNumInstances(1);
    device.WaitForCpDone();
    device.FlushAndWaitIdle();
    using Waits = std::vector<std::vector<uint32_t>>;
    Waits waits;
    for (const sim::DecodedPacket& packet : runtimeAdapter->Kernel().TakeTrace()) {
        if (packet.opcode == packets::Opcode::WaitRegMem && packet.body.size() >= 5 &&
            packet.body[1] == packets::kCpBusyRegister) {
            waits.push_back({packet.body[3], packet.body[4]});
        }
    }
    runtimeAdapter->Kernel().KeepTrace(false);
    const bool waits120 = GetParam().family == 120 || GetParam().family == 125;
    const Waits expected = waits120 ? Waits{{0, 1}} : Waits{};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// Buffers that submit by GPU address have the constant engine's streams, and the device's tables are written
// through them; with the setting off the device keeps its tables on the CPU and writes nothing to the missing stream.
TEST_F(HwlDeviceTest, ADeviceWhoseBufferHasNoConstantStreamKeepsItsTablesOnTheCpu) {
    {
        OpenHwl();
        HwlDevice& device = HardwareOf(CreateDevice(kOk));
        EXPECT_TRUE(device.HasConstantStream(kConstantStream));
        EXPECT_FALSE(device.DescriptorTables()->IsCpuOnly());
    }
    SetSetting("NUV", test::kConstantStreamSetting, "0");
    OpenHwl();
    HwlDevice& device = HardwareOf(CreateDevice(kOk));
    ASSERT_FALSE(device.ChipSettings().constantStream);
    EXPECT_FALSE(device.HasConstantStream(kConstantStream));
    EXPECT_TRUE(device.DescriptorTables()->IsCpuOnly());
    device.WriteMsaaState(4, 0, true);
    device.FlushAndWaitIdle();
    device.WriteMsaaState(2, 0, true);
    device.FlushAndWaitIdle();
    EXPECT_EQ(device.Primary().FlushCount(1), 0u);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A submission in the main buffer's own context leaves the next one without the device's state: the state is issued
// again, through the runtime where the setting asks, before the next draw and only then.
TEST_F(HwlDeviceTest, ASubmissionInTheQueuesOwnContextReissuesTheStateBeforeTheNextDraw) {
    SetSetting("NUV", "2124d83210ec8c424e1292a33656ec50ad90b178", "1");
    OpenHwl();
    sim::RuntimeDevice& runtime = CreateDevice(kOk);
    HwlDevice& device = HardwareOf(runtime);
    ASSERT_NE(dynamic_cast<ListedCmdChunk*>(&device.Primary().Chunk()), nullptr);
    DeviceLayer& entry = *DdiDevice::From(runtime.Handle()).EntryLayer(DeviceOp::Draw);
    entry.Draw(3, 0);
    runtime.TakeStateRefreshes();
    entry.Draw(3, 0);
    EXPECT_TRUE(runtime.TakeStateRefreshes().empty()) << "re-issued with no submission between";

    device.Primary().WriteNumInstances(2);
    device.FlushAndWaitIdle();
    const DeviceBase::QueueStateRecord& universal = DeviceBase::kQueueStateRecords[0];
    EXPECT_EQ(device.PendingQueueState().state, universal.state);
    EXPECT_EQ(device.PendingQueueState().extra, universal.extra);
    EXPECT_TRUE(runtime.TakeStateRefreshes().empty()) << "re-issued inside the submission";
    entry.Draw(3, 0);
    EXPECT_FALSE(runtime.TakeStateRefreshes().empty());
    EXPECT_EQ(device.PendingQueueState().state, 0u);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// The state-word operation reaches the hardware device through the chain, which keeps the word, marks the state that
// depends on it dirty and answers 0.
TEST_F(HwlDeviceTest, TheStateWordOperationReachesTheHardwareDevice) {
    OpenHwl();
    sim::RuntimeDevice& runtime = CreateDevice(kOk);
    HwlDevice& device = HardwareOf(runtime);
    DeviceLayer& entry = *DdiDevice::From(runtime.Handle()).EntryLayer(DeviceOp::SetStateWord);
    const uint32_t word = device.MsaaStateWord() + 5;
    EXPECT_EQ(entry.SetStateWord(word), 0u);
    EXPECT_EQ(device.MsaaStateWord(), word);
    EXPECT_NE(device.DirtyWord() & HwlDevice::kMetadataDirtyBit, 0u);
}

// The register shadow keeps the compute registers wherever the device runs compute shaders: from the interface of
// 11.0 on, whatever the tier, as the adapter offers compute on the lower tiers; below it only the graphics ones.
TEST_F(HwlDeviceTest, TheRegisterShadowKeepsTheComputeRegistersWhereComputeRuns) {
    OpenHwl();
    constexpr uint32_t kComputeRegisters = 1u << 24;
    constexpr uint32_t kVersion10_0 = 0xA0006;
    constexpr uint32_t kVersion11_2 = 0xB0010;
    for (const auto& [version, kept] :
         {std::pair{ddi::kInterfaceVersion12, true}, {kVersion11_2, true}, {kVersion10_0, false}}) {
        HwlDevice& device = HardwareOf(CreateDevice(kOk, version));
        ASSERT_NE(device.RegisterShadow(), nullptr);
        EXPECT_EQ((device.RegisterShadow()->Features() & kComputeRegisters) != 0, kept) << std::hex << version;
    }
}

TEST_F(HwlDeviceTest, TheRealFactoryMakesADeviceWithItsOwnInternalOperations) {
    Open();
    CreateDevice(kOk);
}

TEST_F(HwlDeviceTest, FailsCleanlyWithoutMemory) {
    OpenHwl(sim::kAdapterModels[6]);
    const size_t blocksBefore = TakeHeapCensus().liveBlocks;
    uint32_t refusals = 0;
    for (uint64_t nth = 0;; ++nth) {
        platform::FailedAllocation failure(nth);
        sim::RuntimeDevice device(*runtimeAdapter);
        const HResult result = device.Create(ddi::kInterfaceVersion12);
        device.Destroy();
        ASSERT_EQ(TakeHeapCensus().liveBlocks, blocksBefore) << "with allocation " << nth << " refused";
        if (!failure.Happened()) {
            EXPECT_EQ(result, kOk);
            break;
        }
        // A few blocks are optional: the device goes on without them.
        EXPECT_TRUE(result == kOk || result == kFail) << "with allocation " << nth << " refused";
        refusals += result == kFail;
    }
    EXPECT_GT(refusals, 100u);
}

TEST_F(HwlDeviceTest, FailsCleanlyWhenTheRuntimeRefusesCallbacks) {
    OpenHwl(sim::kAdapterModels[7]);
    const size_t blocksBefore = TakeHeapCensus().liveBlocks;
    for (uint64_t nth = 0;; ++nth) {
        runtimeAdapter->Faults().FailNth(nth);
        sim::RuntimeDevice device(*runtimeAdapter);
        const HResult result = device.Create(ddi::kInterfaceVersion12);
        const bool refused = runtimeAdapter->Faults().Refused().has_value();
        device.Destroy();
        ASSERT_EQ(TakeHeapCensus().liveBlocks, blocksBefore) << "with callback " << nth << " refused";
        if (!refused) {
            EXPECT_EQ(result, kOk);
            break;
        }
    }
    runtimeAdapter->Faults().Clear();
}

struct WorkaroundCase {
    sim::AdapterModel model;
    std::array<uint32_t, 4> words;
};

TEST_F(HwlDeviceTest, LaterDevicesDeriveTheirWorkaroundsAndTakeTheOverrides) {
    const WorkaroundCase cases[] = {
        {sim::kAdapterModels[0], {0, 0, 0xC, 0x110}},   // 130/20, the A rule.
        {sim::kAdapterModels[2], {0x3E0, 0, 0, 0x58}},  // 120/20, the B rule.
        {sim::kAdapterModels[4], {0x3E0, 0, 0, 0x10}},  // 125/129.
        {sim::kAdapterModels[5], {0x31F, 0, 3, 15}},    // 110/1, the C rule.
    };
    for (const WorkaroundCase& c : cases) {
        OpenHwl(c.model);
        const auto& device = dynamic_cast<HwlDeviceLate&>(HardwareOf(CreateDevice(kOk)));
        EXPECT_EQ(device.Workarounds().words, c.words) << c.model.name;
    }
    // Word 423 replaces workaround word 2; the marker of no override leaves word 3.
    SetSetting("NUV", "fe9a620cb64f67ef4a98029993bee37bb127014f", "0x77");
    SetSetting("NUV", "6283231514eed2fc7bcb5b3baf57332eccb72d76", "0x80000000");
    OpenHwl(sim::kAdapterModels[2]);
    const auto& device = dynamic_cast<HwlDeviceLate&>(HardwareOf(CreateDevice(kOk)));
    EXPECT_EQ(device.Workarounds().words, (std::array<uint32_t, 4>{0x3E0, 0, 0x77, 0x58}));
}

TEST_F(HwlDeviceTest, TheLaterDevicesHooksFollowTheirWords) {
    OpenHwl(sim::kAdapterModels[2]);  // 120/20: word 0 has bits 5 and 7, word 3 bit 6.
    auto& b = dynamic_cast<HwlDeviceLateB&>(HardwareOf(CreateDevice(kOk)));
    // Two waves of 64 threads each: (2 << 14) | 64.
    EXPECT_EQ(b.MinSizeForMultiWaveGroup(2 << 14 | 64, 100), 1024u);
    EXPECT_EQ(b.MinSizeForMultiWaveGroup(1 << 14 | 64, 100), 100u);
    EXPECT_EQ(b.MinSizeWhenFlagged(100), 1024u);
    EXPECT_EQ(b.MinSizeWhenFlagged(2048), 2048u);
    uint32_t word = 3u << 15 | 0x7;
    b.PatchWaveLimitField(word, 65, 1, 1);
    EXPECT_EQ(word, 8u << 15 | 0x7);
    word = 3u << 15;
    b.PatchWaveLimitField(word, 64, 1, 1);
    EXPECT_EQ(word, 3u << 15);
    EXPECT_TRUE(b.HasWorkaround3Bit6());
    EXPECT_TRUE(b.AllowsChipPath());
    EXPECT_FALSE(b.CheckAgainstLimit(0, 1));  // Word 3 bit 7 is clear on this chip.

    OpenHwl(sim::kAdapterModels[3]);  // 120/40.
    auto& late = dynamic_cast<HwlDeviceLateB&>(HardwareOf(CreateDevice(kOk)));
    EXPECT_FALSE(late.AllowsChipPath());
    EXPECT_EQ(late.MinSizeWhenFlagged(100), 100u);  // Word 0 is 0x500: bit 5 clear.
    EXPECT_TRUE(late.CheckAgainstLimit(0, 0));
    EXPECT_TRUE(late.CheckAgainstLimit(5, 1));
    EXPECT_FALSE(late.CheckAgainstLimit(5, 0));

    OpenHwl(sim::kAdapterModels[0]);  // 130/20: word 2 bits 2 and 3, word 3 bit 8.
    auto& a = dynamic_cast<HwlDeviceLateA&>(HardwareOf(CreateDevice(kOk)));
    EXPECT_EQ(a.ClampCount(5, 4), 2u);
    EXPECT_EQ(a.ClampCount(1, 4), 1u);
    EXPECT_EQ(a.ClampCount(5, 3), 5u);
    EXPECT_FALSE(a.AllowsPipelineOption(1));
    EXPECT_TRUE(a.AllowsPipelineOption(0));
    for (uint32_t kind : {7u, 11u, 17u}) {
        uint32_t collapsed = kind;
        bool changed = false;
        a.CollapsePrimitiveKind(collapsed, changed);
        EXPECT_EQ(collapsed, 7u);
        EXPECT_TRUE(changed);
    }
    uint32_t kept = 8;
    bool changed = false;
    a.CollapsePrimitiveKind(kept, changed);
    EXPECT_EQ(kept, 8u);
    EXPECT_FALSE(changed);
    a.TrackPipelineFlag(1);
    a.TrackPipelineFlag(std::nullopt);
    EXPECT_EQ(a.LastPipelineFlag(), 1u);
    a.TrackPipelineFlag(0);
    EXPECT_EQ(a.LastPipelineFlag(), 0u);
    a.FlushAndWaitIdle();
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");

    OpenHwl(sim::kAdapterModels[5]);  // 110/1: word 0 0x31F, word 3 15.
    auto& c = dynamic_cast<HwlDeviceLateC&>(HardwareOf(CreateDevice(kOk)));
    uint32_t count = 100;
    c.LimitCount(count, 1, 0, 0);  // b and c of 0 divide by 1.
    EXPECT_EQ(count, 64u);
    count = 5;
    c.LimitCount(count, 1, 16, 4);
    EXPECT_EQ(count, 4u);
    HwlModeWords mode{7, 7};
    c.ForceMode2(mode, 0);
    EXPECT_EQ(mode.mode, 2u);
    EXPECT_EQ(mode.detail, 0u);
    c.UpdateDepthOverrideForMode(3 << 4);
    EXPECT_NE(c.Images().depthOverride & 1u << 12, 0u);
    c.UpdateDepthOverrideForMode(1 << 4);
    EXPECT_EQ(c.Images().depthOverride & 1u << 12, 0u);
    // Bit 27 goes to the sample control with the multisample state; the colour control keeps its own raster
    // operation, with the colour path off while no pixel stage is bound.
    c.UpdateSampleControlFlag(1);
    c.WriteMsaaState(4, 0, true);
    c.BlendFactorChanged();
    c.ValidateState();
    c.FlushAndWaitIdle();
    EXPECT_EQ(Register(packets::kSampleControl), 1u << 27);
    EXPECT_EQ(Register(packets::kColourControl), packets::kColourRop3(packets::kRop3Copy));
    c.UpdateSampleControlFlag(0);
    c.WriteMsaaState(4, 0, true);
    c.FlushAndWaitIdle();
    EXPECT_EQ(Register(packets::kSampleControl), 0u);
    c.EmitDrawRegisterClear();
    c.FlushAndWaitIdle();
    EXPECT_EQ(Register(packets::kDrawClearedRegister), 0u);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// Only the last level of a resource of several levels, laid out in mode 1, is padded; the first subresource by its
// own pad, the others by the pad of the first layout entry for their aspect.
TEST_F(HwlDeviceTest, TheFamily110DevicePadsTheLastLevelOfAResource) {
    OpenHwl(sim::kAdapterModels[5]);  // 110/1: word 3 has bit 0.
    const HwlDevice& device = HardwareOf(CreateDevice(kOk));
    const HwlPaddedResource::Entry entries[] = {{{3, 5}}, {{7, 7}}};
    struct Case {
        const char* what;
        uint32_t levels, lastLevels;
        bool withEntries;
        uint32_t flags;
        HwlPaddedSubresource subresource;
        uint32_t mode;
        uint64_t size;
        uint64_t expected;
    };
    constexpr uint32_t kAligned = HwlPaddedResource::kAlignedSize;
    const Case cases[] = {
        {"single level", 1, 1, true, 0, {0, 0, 0}, 1, 1000, 1000},
        {"not the last level", 4, 4, true, 0, {1, 2, 0}, 1, 1000, 1000},
        {"another mode", 4, 4, true, 0, {1, 3, 0}, 0, 1000, 1000},
        {"first subresource", 2, 1, true, 0, {0, 0, 0}, 1, 1000, 1000 + 9 * 256},
        {"first aspect", 4, 4, true, 0, {1, 3, 0}, 1, 1000, 1000 + 3 * 256},
        {"second aspect", 4, 4, true, 0, {1, 3, 1}, 1, 1000, 1000 + 5 * 256},
        {"no entries", 4, 4, false, 0, {1, 3, 1}, 1, 1000, 1000},
        {"rounded to the alignment", 4, 4, true, kAligned, {1, 3, 0}, 1, 4000, 2 * 4096},
        {"at the alignment", 4, 4, true, kAligned, {1, 3, 0}, 1, 4096 - 3 * 256, 4096},
        {"below the alignment", 4, 4, true, kAligned, {1, 3, 0}, 1, 100, 100 + 3 * 256},
    };
    for (const Case& c : cases) {
        const HwlPaddedResource resource{.levelCount = c.levels,
                                         .lastLevelCount = c.lastLevels,
                                         .entries = c.withEntries ? std::span(entries) : std::span(entries, 0),
                                         .flags = c.flags};
        HwlSubresourceSize size{.size = c.size, .firstPad = 9, .alignment = 4096};
        device.PadSubresourceSize(resource, c.subresource, c.mode, size);
        EXPECT_EQ(size.size, c.expected) << c.what;
    }
    // The other device classes leave every size alone.
    OpenHwl(sim::kAdapterModels[0]);
    HwlSubresourceSize size{.size = 1000, .firstPad = 9, .alignment = 4096};
    HardwareOf(CreateDevice(kOk)).PadSubresourceSize({.levelCount = 2, .lastLevelCount = 1}, {}, 1, size);
    EXPECT_EQ(size.size, 1000u);
}

TEST_F(HwlDeviceTest, QueuesAreSpreadOverTheEnginesOfEachGpu) {
    OpenHwl();
    HwlDeviceContext& context = *HardwareOf(CreateDevice(kOk)).Context();
    using Bit = HwlDeviceContext::QueueTypeBit;
    for (uint32_t queue = 0; queue < 8; ++queue) {
        const uint32_t engine = context.ChooseEngine(0, Bit::Compute);
        EXPECT_EQ(engine, HwlDeviceContext::kFirstComputeEngine + queue);
        context.AddEngineUse(0, engine);
    }
    EXPECT_EQ(context.ChooseEngine(0, Bit::Compute), HwlDeviceContext::kNoEngine);
    // Another GPU has engines of its own; a universal queue always finds one.
    EXPECT_EQ(context.ChooseEngine(1, Bit::Compute), HwlDeviceContext::kFirstComputeEngine);
    EXPECT_EQ(context.ChooseEngine(0, Bit::Universal | Bit::Compute), 0u);
    context.RemoveEngineUse(0, 6);
    EXPECT_EQ(context.ChooseEngine(0, Bit::Compute), 6u);

    for (uint32_t expected : {1u, 2u}) {
        const uint32_t engine = context.ChooseEngine(0, Bit::Copy);
        EXPECT_EQ(engine, expected);
        context.AddEngineUse(0, engine);
    }
    EXPECT_EQ(context.ChooseEngine(0, Bit::Copy), HwlDeviceContext::kNoEngine);
    EXPECT_EQ(context.ChooseEngine(0, 0), HwlDeviceContext::kNoEngine);
}

TEST_F(HwlDeviceTest, ComputeQueuesGoToTheUniversalEngineWhenTheSettingsSaySo) {
    SetSetting("ZUF", "4e257677bfbaded8a48bf364e0b7d70854fc5cad", "1");
    SetSetting("ZUF", "04e741093186c216f0c8bb6af77556b422edb7c0", "1");
    OpenHwl();
    HwlDeviceContext& context = *HardwareOf(CreateDevice(kOk)).Context();
    using Kind = HwlDeviceContext::EngineKind;
    EXPECT_EQ(context.EngineKindForQueue(HwlDeviceContext::Compute), Kind::Universal);
    EXPECT_EQ(context.EngineKindForQueue(HwlDeviceContext::Copy), Kind::Compute);
    EXPECT_EQ(context.ChooseEngine(0, HwlDeviceContext::Compute), 0u);
}

TEST_F(HwlDeviceTest, TheRegistrationTableHasSixteenSlots) {
    OpenHwl();
    HwlDeviceContext& context = *HardwareOf(CreateDevice(kOk)).Context();
    std::array<int, 18> objects{};
    context.RegisterObject(&objects[0]);
    context.RegisterObject(&objects[0]);
    for (uint32_t i = 1; i < 16; ++i) {
        context.RegisterObject(&objects[i]);
    }
    std::array<void*, HwlDeviceContext::kRegistrationSlots> out{};
    EXPECT_EQ(context.CollectRegistered(out), 16u);
    EXPECT_EQ(out[15], &objects[14]);
    context.UnregisterObject(&objects[0]);
    context.UnregisterObject(&objects[17]);
    EXPECT_EQ(context.CollectRegistered(out), 15u);
    EXPECT_EQ(out[0], &objects[0]);
    EXPECT_EQ(out[1], &objects[1]);
}

TEST_F(HwlDeviceTest, TheMemoryBudgetIsSevenTenthsOfTheAdaptersMemoryAndShrinksAgain) {
    OpenHwl();
    HwlDeviceContext& context = *HardwareOf(CreateDevice(kOk)).Context();
    const ddi::GpuCaps& caps = runtimeAdapter->Kernel().Gpus()[0].caps;
    const uint64_t memory = caps.visibleMemoryBytes.Value() + caps.invisibleMemoryBytes.Value();
    const uint64_t budget = context.MemoryBudget();
    EXPECT_EQ(budget, static_cast<uint64_t>(static_cast<double>(memory) * 0.7));
    EXPECT_TRUE(context.TryReserveMemory(budget - 10));
    EXPECT_FALSE(context.TryReserveMemory(11));
    EXPECT_FALSE(context.TryReserveMemory(UINT64_MAX));
    EXPECT_TRUE(context.TryReserveMemory(10));
    context.ReleaseReservedMemory(budget / 2);
    EXPECT_TRUE(context.TryReserveMemory(budget / 2));
    context.ReleaseReservedMemory(UINT64_MAX);
    EXPECT_EQ(context.ReservedMemory(), 0u);
}

TEST_F(HwlDeviceTest, TheRampRunsFromZeroToOne) {
    auto ramp = std::make_unique<HwlDevice::Ramp>();
    HwlDevice::InitRamp(*ramp);
    EXPECT_EQ(ramp->count, 1024u);
    EXPECT_EQ(ramp->scale, 1.0f);
    EXPECT_EQ(ramp->entries[0], 0.0f);
    EXPECT_EQ(ramp->entries[1023], 1.0f);
    EXPECT_FLOAT_EQ(ramp->entries[341], 341.0f / 1023.0f);
}

// A primary device on a two-GPU card and a secondary device made over it by hand, as a runtime that drives both GPUs
// makes it.
class SecondaryDeviceTest : public HwlDeviceTest {
protected:
    void SetUp() override {
        const sim::AdapterModel& model = sim::kAdapterModels[6];
        ASSERT_EQ(model.gpuCount, 2u);
        Adapter& adapter = OpenHwl(model);
        Configure(adapter.Chip().Settings());
        sim::RuntimeDevice& primaryRuntime = CreateDevice(kOk);
        primary_ = &HardwareOf(primaryRuntime);
        runtime_ = std::make_unique<sim::RuntimeDevice>(*runtimeAdapter);
        const ddi::CreateDeviceArgs args = {.runtimeDevice = {runtime_.get()},
                                            .interfaceVersion = ddi::kInterfaceVersion12,
                                            .interfaceBuild = ddi::kInterfaceBuild,
                                            .deviceCallbacks = &sim::Callbacks().device,
                                            .coreCallbacks = &sim::Callbacks().core,
                                            .coreLayer = {runtime_.get()},
                                            .stateRefresh = &sim::Callbacks().stateRefresh};
        child_ = std::make_unique<DdiDevice>(adapter, &DdiDevice::From(primaryRuntime.Handle()));
        ASSERT_EQ(child_->Init(args, true), kOk);
        ASSERT_TRUE(child_->IsSecondary());
        secondary_ = &dynamic_cast<HwlDevice&>(*child_->Hardware());
    }
    // The secondary device goes before its primary.
    void TearDown() override { child_.reset(); }
    // The settings that both devices are made with.
    virtual void Configure(DriverSettings&) {}

    // A stage of the secondary device that runs the code of a stage of the primary.
    template <typename Stage>
    std::unique_ptr<Stage> LinkedStage(Stage& primaryStage) const {
        auto stage = std::make_unique<Stage>(*secondary_);
        stage->SetLinks(LinkFlags{LinkFlag::UsesLinkedCode}, &primaryStage);
        return stage;
    }

    HwlDevice* primary_ = nullptr;
    HwlDevice* secondary_ = nullptr;
    std::unique_ptr<sim::RuntimeDevice> runtime_;
    std::unique_ptr<DdiDevice> child_;
};

// The secondary device takes its first command buffer's configuration from the primary's buffer, shares the
// primary's memory and default pixel stage, records, and its work reaches the GPU.
TEST_F(SecondaryDeviceTest, RecordsAndSubmitsOverItsPrimary) {
    EXPECT_EQ(&secondary_->MemoryManager(), &primary_->MemoryManager());
    HwlCmdBuf& buffer = secondary_->Primary();
    EXPECT_NE(&buffer, &primary_->Primary());
    EXPECT_EQ(&buffer.Config(), &primary_->Primary().Config());

    const uint64_t before = runtimeAdapter->Kernel().Submissions();
    buffer.WriteNumInstances(3);
    EXPECT_TRUE(buffer.Flush(flush_reason::kWaitForSubmissions));
    EXPECT_GT(runtimeAdapter->Kernel().Submissions(), before);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");

    // It draws with its primary's default pixel stage, which the primary makes and owns.
    ASSERT_EQ(secondary_->ShaderState()->GetDefaultPixelStage(), kOk);
    EXPECT_NE(secondary_->ShaderState()->DefaultPixelStage(), nullptr);
    EXPECT_EQ(secondary_->ShaderState()->DefaultPixelStage(), primary_->ShaderState()->DefaultPixelStage());
    // Its object of that stage is its own, made from the primary's.
    const HwlShaderKey key = {.stage = secondary_->ShaderState()->DefaultPixelStage()};
    HwlShaderObject* pixel = secondary_->ShaderState()->Cache().Get(key, false);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(&pixel->Device(), secondary_);
    EXPECT_TRUE(pixel->HasCode());
    child_.reset();

    // The primary goes on without it.
    primary_->Primary().WriteNumInstances(1);
    primary_->FlushAndWaitIdle();
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// A device whose memory manager serves the extended interface marks the two shapes that the interface knows. A
// secondary device is never extended itself, and asks its parent, whose memory manager it uses.
class ExtendedSecondaryDeviceTest : public SecondaryDeviceTest {
protected:
    void Configure(DriverSettings& settings) override { settings.extendedInterface = true; }
};

TEST_F(ExtendedSecondaryDeviceTest, TheKnownShapesAreMarkedOnBothDevices) {
    ASSERT_TRUE(primary_->Device().Flags().Has(DeviceFlag::ExtendedInterfaceEverywhere));
    ASSERT_FALSE(secondary_->Device().Flags().Has(DeviceFlag::ExtendedInterfaceEverywhere));
    struct Case {
        uint32_t width;
        bool known;
    };
    for (const Case c : {Case{512, true}, Case{256, false}}) {
        for (HwlDevice* device : {primary_, secondary_}) {
            std::array<SubresourceExtent, 1> extents{};
            FillSubresourceExtents(1, 1, c.width, c.width, 1, extents.data());
            ResourceRequest request = {.extents = extents.data(),
                                       .kind = ResourceKind::Texture2d,
                                       .placement = placement::kDynamic,
                                       .bind = bind::kShaderResource,
                                       .cpuAccess = cpu_access::kWrite,
                                       .mipLevels = 1,
                                       .arraySize = 1,
                                       .format = ddi::DxgiFormat::R8G8B8A8Unorm,
                                       .sampleCount = 1};
            DeviceResource* resource = device->CreateResource(&request);
            ASSERT_NE(resource, nullptr);
            EXPECT_EQ((resource->State() & DeviceResource::kKnownShape) != 0, c.known)
                << c.width << (device == secondary_ ? " on the secondary device" : " on the primary device");
            device->DestroyResource(resource);
        }
    }
}

// A wait for the secondary device's work ends once the work is submitted: its buffer has no fence that could tell it
// more, and a wait for one would never end.
TEST_F(SecondaryDeviceTest, AWaitForItsWorkEnds) {
    const uint64_t before = runtimeAdapter->Kernel().Submissions();
    secondary_->Primary().WriteNumInstances(3);
    secondary_->FlushAndWaitIdle();
    EXPECT_EQ(runtimeAdapter->Kernel().Submissions(), before + 1);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
}

// The secondary device's buffer has no context of its own: its chunk keeps each signal and wait until a flush issues
// it. Each reaches the runtime in its place among the buffer's work, without a flush by the caller: the wait before
// the write recorded after it, which runs only once the primary signals; the signal after the write recorded before
// it, so that the primary's copy behind its wait finds the written value.
TEST_F(SecondaryDeviceTest, ItsSignalsAndWaitsKeepTheirPlaceAmongItsWork) {
    sim::KernelDriver& kernel = runtimeAdapter->Kernel();
    const ddi::SyncObjectHandle written = primary_->CreateSyncObject(DdiDevice::kSyncObjectCount);
    const ddi::SyncObjectHandle copied = primary_->CreateSyncObject(DdiDevice::kSyncObjectCount);
    ASSERT_NE(written, 0u);
    ASSERT_NE(copied, 0u);
    const GpuMemoryPtr target =
        CreateObjectByType(primary_->MemoryManager(),
                           {.size = 4096, .options = MemoryOption::CpuAccess, .segments = {Segment::SystemUncached}});
    ASSERT_NE(target, nullptr);
    const auto bytes = [&] {
        ddi::LockArgs args{target->GetAllocationHandle()};
        EXPECT_EQ(kernel.Lock(args), kOk);
        const ddi::UnlockArgs unlock{args.allocation};
        kernel.Unlock(unlock);
        return static_cast<std::byte*>(args.data);
    };
    std::memset(bytes(), 0, 12);
    const auto word = [&](uint32_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, bytes() + offset, sizeof value);
        return value;
    };
    const auto write = [&](HwlCmdBuf& buffer, uint32_t offset, uint32_t value) {
        buffer.WriteCopyData(packets::DataSource::Immediate, {.offset = value}, packets::DataDestination::Memory,
                             {target.get(), offset}, false, true);
    };
    const auto batch = [](ddi::SyncObjectHandle object) {
        SyncBatch one;
        one.objects[one.count++] = object;
        return one;
    };
    HwlCmdBuf& shared = secondary_->Primary();
    HwlCmdBuf& own = primary_->Primary();

    shared.Wait(batch(written));
    write(shared, 0, 1);
    shared.Flush(flush_reason::kWaitForSubmissions);
    EXPECT_EQ(word(0), 0u);
    own.Signal(batch(written));
    EXPECT_EQ(word(0), 1u);

    write(shared, 4, 2);
    shared.Signal(batch(copied));
    own.Wait(batch(copied));
    own.WriteCopyData(packets::DataSource::Memory, {target.get(), 4}, packets::DataDestination::Memory,
                      {target.get(), 8}, false, true);
    own.Flush(flush_reason::kWaitForSubmissions);
    EXPECT_EQ(word(8), 2u);

    EXPECT_EQ(shared.Chunk().DeferredCallbackCount(), 0u);
    EXPECT_EQ(shared.Error(), kOk);
    EXPECT_EQ(own.Error(), kOk);
    EXPECT_EQ(kernel.Fault().value_or(""), "");
    primary_->ReleaseSyncObject(written);
    primary_->ReleaseSyncObject(copied);
}

// A stage object of the secondary device gets its hardware object from the primary's object of the primary's stage:
// the primary's cache keeps that object under the primary stage's key, the secondary's cache its own object under
// the secondary stage's key. The secondary compiles nothing, and its object holds the same code in memory of its own.
TEST_F(SecondaryDeviceTest, AStageTakesItsObjectFromThePrimarysObjectOfTheStageItIsLinkedTo) {
    const test::StageCode code(test::kTwoOutputVertexShader);
    HwlVertexStage primaryStage(*primary_);
    primaryStage.SetCode(code.Code());
    ASSERT_GT(primaryStage.CreateHardwareObjects(), 0);
    const std::unique_ptr<HwlVertexStage> stage = LinkedStage(primaryStage);
    HwlShaderObjectCache& cache = secondary_->ShaderState()->Cache();
    HwlShaderObjectCache& primaryCache = primary_->ShaderState()->Cache();
    constexpr uint32_t kVertex = ToUnderlying(DdiStage::Vertex);
    const uint32_t primaryObjects = primaryCache.Count(kVertex);

    // A combination that the primary's pipeline did not make: the plain variant for a pixel stage that reads the
    // primitive id.
    const HwlShaderKey key = {.stage = stage.get(), .flags = shader_key::kPixelReadsPrimitive};
    HwlShaderObject* object = cache.Get(key, false);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(&object->Device(), secondary_);
    EXPECT_EQ(object->Key(), key);
    EXPECT_EQ(cache.Count(kVertex), 1u);
    ASSERT_EQ(primaryCache.Count(kVertex), primaryObjects + 1);
    HwlShaderKey primaryKey = key;
    primaryKey.stage = &primaryStage;
    HwlShaderObject* original = primaryCache.FindOrCreate(primaryKey, false);
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->Key(), primaryKey);
    EXPECT_EQ(primaryCache.Count(kVertex), primaryObjects + 1);

    ASSERT_TRUE(object->HasCode());
    EXPECT_NE(object->Code(), original->Code());
    ASSERT_EQ(object->Output().codeSize, original->Output().codeSize);
    const std::byte* mapped = object->Code()->Map({});
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, original->Output().code, original->Output().codeSize), 0);
    object->Code()->Unmap();
    // It reads its user data from entries of its own.
    const std::span<const sc::UserDataEntry> entries = object->Output().userData;
    ASSERT_EQ(entries.size(), original->Output().userData.size());
    ASSERT_FALSE(entries.empty());
    EXPECT_NE(entries.data(), original->Output().userData.data());
    EXPECT_EQ(std::memcmp(entries.data(), original->Output().userData.data(), entries.size_bytes()), 0);
    EXPECT_EQ(object->FindUserDataSlot(sc::UserDataKind::FetchShader),
              original->FindUserDataSlot(sc::UserDataKind::FetchShader));
    EXPECT_EQ(cache.Get(key, false), object);
}

// A secondary device draws with stages linked to the primary's and waits for its work, which the GPU takes with the
// secondary's own code.
TEST_F(SecondaryDeviceTest, DrawsWithStagesLinkedToThePrimarysStages) {
    const test::StageCode vsCode(test::kTwoOutputVertexShader);
    const test::StageCode psCode(R"(ps_5_0; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; mov o0.xyzw, v1.xyzw)");
    // A linked stage reads the code of the stage it is linked to, which therefore outlives it.
    auto primaryVs = std::make_unique<HwlVertexStage>(*primary_);
    auto primaryPs = std::make_unique<HwlPixelStage>(*primary_);
    primaryVs->SetCode(vsCode.Code());
    primaryPs->SetCode(psCode.Code());
    ASSERT_GT(primaryVs->CreateHardwareObjects(), 0);
    ASSERT_GT(primaryPs->CreateHardwareObjects(), 0);
    const std::unique_ptr<HwlVertexStage> vs = LinkedStage(*primaryVs);
    const std::unique_ptr<HwlPixelStage> ps = LinkedStage(*primaryPs);
    ASSERT_GT(vs->CreateHardwareObjects(), 0);
    ASSERT_GT(ps->CreateHardwareObjects(), 0);

    // The GPU takes the draw's registers; no state but the stages is bound, so it does not rasterise.
    runtimeAdapter->Kernel().RunDraws(false);
    secondary_->BindShaderStage(DdiStage::Vertex, vs.get());
    secondary_->BindShaderStage(DdiStage::Pixel, ps.get());
    constexpr uint32_t kTriangleList = 4;
    secondary_->SetPrimitiveTopology(kTriangleList);
    const uint64_t before = runtimeAdapter->Kernel().Submissions();
    secondary_->ValidateState();
    secondary_->Draws().draw(*secondary_, 3, 0);
    secondary_->FlushAndWaitIdle();
    EXPECT_GT(runtimeAdapter->Kernel().Submissions(), before);
    EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
    HwlVertexShader* object = vs->Object(HwlVertexStage::Variant::Plain);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(object->HasCode());
    EXPECT_EQ(Register(packets::kVertexStage.programAddress),
              static_cast<uint32_t>(object->Code()->GetGpuAddress() >> 8));
}

// A linked compute stage whose object was not made with the pipeline (creation deferred to the first dispatch) takes
// it then from the primary's object: the secondary's context does not compile.
TEST_F(SecondaryDeviceTest, ADispatchTakesALinkedComputeStagesObjectFromThePrimarys) {
    const test::StageCode code("cs_5_0; dcl_thread_group 1, 1, 1; ret");
    auto primaryCs = std::make_unique<HwlComputeStage>(*primary_);
    primaryCs->SetCode(code.Code());
    ASSERT_GT(primaryCs->CreateHardwareObjects(), 0);
    const std::unique_ptr<HwlComputeStage> cs = LinkedStage(*primaryCs);
    ASSERT_EQ(cs->MadeObject(), nullptr);
    secondary_->BindShaderStage(DdiStage::Compute, cs.get());
    secondary_->ValidateState(true);
    const HwlComputeShader* object = secondary_->ShaderState()->ComputeObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object, cs->MadeObject());
    const HwlComputeShader* original = primaryCs->MadeObject();
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(object->Output().codeSize, original->Output().codeSize);
    EXPECT_EQ(std::memcmp(object->Output().code, original->Output().code, object->Output().codeSize), 0);
    EXPECT_NE(object->Code(), original->Code());
    secondary_->BindShaderStage(DdiStage::Compute, nullptr);
}

}  // namespace
}  // namespace yub

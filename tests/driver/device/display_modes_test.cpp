/*
 * Drives a device built with fake hardware objects and checks what it reports about display modes,
 * adapters, buffer addresses and the compute library. Most requests enter through Entry, at the
 * layer an operation reaches from the top of the chain, while Device goes straight to the hardware
 * object. The simulated kernel supplies the modes and counts the requests made of it. A test that
 * needs other GPU records drops the device from SetUp, opens an adapter with a callback that edits
 * them, and creates the device again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "driver/device/base/display_modes.h"
#include "driver/device/formats/legacy_formats.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/memory/compute_library_binding.h"
#include "platform/dynamic_library.h"
#include "sim/compute/compute_library.h"
#include "tests/driver/device/fake_device_fixture.h"

namespace yub {
namespace {

using ddi::DxgiFormat;
using Mode = sim::KernelDriver::DisplayMode;

// Runs the driver's own code-to-format mapping backwards by trying codes from 0 up, so the lowest
// match wins where several codes share a format. The loop ends only on a match, so pass only
// formats that have a code.
uint32_t CodeOf(DxgiFormat format) {
    for (uint32_t code = 0;; ++code) {
        if (LegacyFormatToDxgi(code) == format) {
            return code;
        }
    }
}

class DisplayModesTest : public test::FakeDeviceFixture {
protected:
    // The fakes must be in place first: CreateDevice casts the hardware object to FakeDevice&, and
    // that cast throws if another factory made a different class.
    void SetUp() override {
        OpenWithFakes();
        CreateDevice();
    }

    // Through the top of the chain, as the presentation layer asks.
    HResult List(DxgiFormat format, uint32_t flags, uint32_t& count, DisplayMode* modes) {
        DisplayModeRequest request = {.format = format, .flags = flags, .count = &count, .modes = modes};
        return Entry(DeviceOp::GetDisplayModeList).GetDisplayModeList(&request);
    }

    DeviceBase& Device() const { return *DdiDevice::From(device_->Handle()).Hardware(); }

    const uint32_t rgba = CodeOf(DxgiFormat::R8G8B8A8Unorm);
    const uint32_t bgra = CodeOf(DxgiFormat::B8G8R8A8Unorm);
};

TEST_F(DisplayModesTest, ModesAreFilteredByFormatAndScanline) {
    // Each entry is width, height, legacy code, refresh numerator and denominator, and scanline
    // order. Order 2 marks the 1024x768 mode as interlaced, and 7 comes back as Unspecified.
    Kernel().SetDisplayModes({{800, 600, rgba, 60, 1, 1},
                              {1024, 768, rgba, 60, 1, 2},
                              {640, 480, bgra, 60, 1, 1},
                              {1280, 720, rgba, 50, 1, 7}});
    // A count query counts the matching modes only.
    uint32_t count = 0;
    // The sRGB request matches modes stored under the plain rgba code. Of the three rgba modes the
    // interlaced one is left out without kInterlaced, which leaves 800x600 and 1280x720.
    EXPECT_EQ(List(DxgiFormat::R8G8B8A8UnormSrgb, 0, count, nullptr), kOk);
    EXPECT_EQ(count, 2u);

    std::vector<DisplayMode> modes(4);
    count = 4;
    EXPECT_EQ(List(DxgiFormat::R8G8B8A8UnormSrgb, 0, count, modes.data()), kOk);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(modes[0].width, 800u);
    EXPECT_EQ(modes[0].format, DxgiFormat::R8G8B8A8UnormSrgb);
    EXPECT_EQ(modes[1].width, 1280u);
    EXPECT_EQ(modes[1].scanlineOrdering, DisplayMode::Unspecified);

    count = 4;
    EXPECT_EQ(List(DxgiFormat::R8G8B8A8Unorm, DisplayModeRequest::kInterlaced, count, modes.data()), kOk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(modes[1].scanlineOrdering, DisplayMode::UpperFieldFirst);

    // Three modes match but there is room for two, so the call returns kMoreData and count stays
    // at 2 rather than rising to 3.
    count = 2;
    EXPECT_EQ(List(DxgiFormat::R8G8B8A8Unorm, DisplayModeRequest::kInterlaced, count, modes.data()), ddi::kMoreData);
    EXPECT_EQ(count, 2u);

    EXPECT_EQ(List(DxgiFormat::B8G8R8A8UnormSrgb, 0, count = 4, modes.data()), kOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(modes[0].format, DxgiFormat::B8G8R8A8UnormSrgb);
}

TEST_F(DisplayModesTest, BadRequestsAndNoModes) {
    DisplayModeRequest request = {.format = DxgiFormat::R8G8B8A8Unorm};
    EXPECT_EQ(Entry(DeviceOp::GetDisplayModeList).GetDisplayModeList(&request), kInvalidArg);
    DisplayMode mode;
    uint32_t count = 0;
    // An array with a capacity of zero is refused, unlike the null array with zero capacity that
    // makes a count query.
    EXPECT_EQ(List(DxgiFormat::R8G8B8A8Unorm, 0, count, &mode), kInvalidArg);
    count = 5;
    EXPECT_EQ(List(DxgiFormat::R8G8B8A8Unorm, 0, count, &mode), kOk);
    EXPECT_EQ(count, 0u);
    count = 0;
    // Called directly, the hardware object answers the same zero capacity with kFail; the
    // kInvalidArg above comes through the chain.
    EXPECT_EQ(Device().QueryDisplayModes(count, &mode), kFail);
}

TEST_F(DisplayModesTest, LongListsComeInBatches) {
    std::vector<Mode> many;
    for (uint32_t index = 0; index < 600; ++index) {
        // Widths run from 640 to 1239 without repeats, so a mode lost, doubled or moved where two
        // batches meet shows up below. The second batch, for instance, must start at index 256
        // with width 896.
        many.push_back({640 + index, 480, rgba, 60, 1, 1});
    }
    Kernel().SetDisplayModes(many);
    // Each batch's request announces a reply part for the whole list, so its block holds the whole list (the kernel
    // refuses a reply part larger than the request).
    std::vector<DisplayMode> modes(600);
    uint32_t count = 600;
    EXPECT_EQ(List(DxgiFormat::R8G8B8A8Unorm, 0, count, modes.data()), kOk);
    ASSERT_EQ(count, 600u);
    for (uint32_t index = 0; index < 600; ++index) {
        ASSERT_EQ(modes[index].width, 640 + index);
    }
    EXPECT_EQ(Kernel().LargestModeBatch(), 256u);
    // The count, then 256, 256 and 88.
    EXPECT_EQ(Kernel().ModeRequests(), 4u);
}

TEST_F(DisplayModesTest, RefreshRateComesFromAModeOfTheSameSize) {
    Kernel().SetDisplayModes(
        {{800, 600, rgba, 75, 1, 1}, {800, 600, rgba, 60000, 1001, 1}, {1024, 768, rgba, 60, 1, 1}});
    struct Case {
        uint32_t width;
        uint32_t numerator;
        uint32_t denominator;
        uint32_t expectedNumerator;
        uint32_t expectedDenominator;
    };
    // The 800x600 modes offer 75/1 and 60000/1001. Asking for 60/1 gives 60000/1001, about 59.94;
    // the exact 60/1 of the 1024x768 mode isn't taken, because its size differs. No mode is
    // 1280x720, so that request keeps its 60/1 and still returns kOk.
    const Case cases[] = {{800, 60, 1, 60000, 1001}, {800, 75, 1, 75, 1}, {1280, 60, 1, 60, 1}};
    for (const Case& c : cases) {
        PrimaryModeDesc desc = {.width = c.width,
                                .height = c.width == 800 ? 600u : 720u,
                                .format = DxgiFormat::R8G8B8A8Unorm,
                                .refreshNumerator = c.numerator,
                                .refreshDenominator = c.denominator};
        EXPECT_EQ(Device().CompleteModeRefreshRate(desc), kOk);
        EXPECT_EQ(desc.refreshNumerator, c.expectedNumerator) << c.width << " " << c.numerator;
        EXPECT_EQ(desc.refreshDenominator, c.expectedDenominator);
    }
}

TEST_F(DisplayModesTest, AdapterDescription) {
    auto record = std::make_unique<AdapterDescription>();
    // The fill pattern makes a write visible: a GPU index of 8 must leave every byte alone, and
    // the later request for GPU 0 must not touch the deviceId in gpus[1].
    std::memset(static_cast<void*>(record.get()), 0xAB, sizeof *record);
    const auto untouched = *record;
    AdapterDescriptionRequest request = {.gpu = 8, .record = record.get()};
    Entry(DeviceOp::GetAdapterDescription).GetAdapterDescription(&request);
    EXPECT_EQ(std::memcmp(record.get(), &untouched, sizeof untouched), 0);

    request.gpu = 0;
    Entry(DeviceOp::GetAdapterDescription).GetAdapterDescription(&request);
    // Interface level 5 is reported as 0.
    EXPECT_EQ(record->interfaceLevel, 0u);
    EXPECT_EQ(record->gpuCount, 1u);
    const ddi::GpuInfo& info = Device().GetAdapter().Info().Gpu();
    const ddi::GpuCaps& caps = Device().GetAdapter().Info().Caps();
    const GpuDescription& gpu = record->gpus[0];
    EXPECT_EQ(gpu.deviceId, caps.deviceId);
    EXPECT_EQ(gpu.timestampFrequency, caps.timestampFrequency != 0 ? caps.timestampFrequency : 13500000u);
    EXPECT_EQ(gpu.firstClockLow, uint64_t{info.firstClock} * 10000);
    EXPECT_EQ(gpu.memoryBytesLow | uint64_t{gpu.memoryBytesHigh} << 32,
              caps.visibleMemoryBytes.Value() + caps.invisibleMemoryBytes.Value());
    EXPECT_EQ(gpu.backendCount, info.backendCount);
    EXPECT_EQ(record->gpus[1].deviceId, untouched.gpus[1].deviceId);
    EXPECT_EQ(Entry(DeviceOp::IsComputeInteropSupported).IsComputeInteropSupported(), 0u);
}

// Handed to OpenWithFakes to edit the GPU records. With the feature set, the clock is read from
// caps and scaled by 1,000,000 rather than 10,000: 3000 becomes 3,000,000,000, which still fits in
// 32 bits. The zero frequency brings out the fallback of 13,500,000.
void FastClocksInCaps(sim::GpuRecords& gpu) {
    gpu.info.features.Set(ddi::GpuFeature::ClocksInCaps);
    gpu.caps.firstClock = 3000;
    gpu.caps.timestampFrequency = 0;
}

TEST_F(DisplayModesTest, FastClocksAndMissingFrequency) {
    // SetUp has already made a device, which goes before another adapter is opened; the fixture's
    // destructor keeps the same order of device first, then adapter.
    device_.reset();
    OpenWithFakes(FastClocksInCaps);
    CreateDevice();
    auto record = std::make_unique<AdapterDescription>();
    AdapterDescriptionRequest request = {.gpu = 0, .record = record.get()};
    Device().GetAdapterDescription(&request);
    const GpuDescription& gpu = record->gpus[0];
    EXPECT_EQ(gpu.firstClockLow | uint64_t{gpu.firstClockHigh} << 32, 3000000000u);
    EXPECT_EQ(gpu.timestampFrequency, 13500000u);
}

void InteropAddressing(sim::GpuRecords& gpu) {
    gpu.caps.interopAddressing = 1;
}

// A buffer's address for the compute library; other resources have none.
TEST_F(DisplayModesTest, BufferAddressesForTheComputeLibrary) {
    for (bool interop : {false, true}) {
        device_.reset();
        OpenWithFakes(interop ? InteropAddressing : nullptr);
        CreateDevice();
        SubresourceExtent extent{};
        FillSubresourceExtents(1, 1, 256, 1, 1, &extent);
        ResourceRequest request = {.extents = &extent,
                                   .kind = ResourceKind::Buffer,
                                   .placement = placement::kDefault,
                                   .bind = bind::kVertexBuffer,
                                   .mipLevels = 1,
                                   .arraySize = 1,
                                   .sampleCount = 1};
        DeviceResource* buffer = Entry(DeviceOp::CreateResource).CreateResource(&request);
        ASSERT_NE(buffer, nullptr);
        request.kind = ResourceKind::Texture2d;
        request.format = DxgiFormat::R8G8B8A8Unorm;
        request.bind = bind::kShaderResource;
        DeviceResource* texture = Entry(DeviceOp::CreateResource).CreateResource(&request);
        DeviceLayer& top = Entry(DeviceOp::GetBufferGpuAddress);
        uint64_t address = 5;
        // A failed call must leave the output alone, hence the starting value of 5. The buffer
        // call without interop addressing differs: it succeeds and writes 0.
        EXPECT_EQ(top.GetBufferGpuAddress(texture, &address), kFail);
        EXPECT_EQ(address, 5u);
        const HResult result = top.GetBufferGpuAddress(buffer, &address);
        if (interop) {
            EXPECT_TRUE(Succeeded(result));
            EXPECT_EQ(address, buffer->GetSubresource(0)->Allocation()->GetGpuAddress());
        } else {
            EXPECT_EQ(result, kOk);
            EXPECT_EQ(address, 0u);
        }
        // Resources are destroyed while their device lives, since the next pass resets it and the
        // fixture compares heap blocks at the end.
        Entry(DeviceOp::DestroyResource).DestroyResource(buffer);
        Entry(DeviceOp::DestroyResource).DestroyResource(texture);
    }
}

// The compute library's context is made once, only when the hardware layer offers it and the adapter gives the
// library addresses; it goes with the device.
TEST_F(DisplayModesTest, ComputeLibraryContext) {
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Load(ComputeLibraryBinding::kLibraryName));
    const auto state = library.Find<sim::ComputeLibraryStateEntry>("FerroxStandInState");
    ASSERT_TRUE(state);
    // support is what the fake hardware layer offers, answer what the chain reports. Without
    // addressing the answer is 0 even when support is 1; an offer of 2 is passed on but makes no
    // context. The case with a context must stay last, because the checks after the loop use its
    // device.
    struct Case {
        bool addressing;
        uint32_t support;
        uint32_t answer;
        bool context;
    } cases[] = {{false, 1, 0, false}, {true, 0, 0, false}, {true, 2, 2, false}, {true, 1, 1, true}};
    for (const Case& c : cases) {
        device_.reset();
        EXPECT_EQ(state(), nullptr) << "the context outlived its device";
        OpenWithFakes(c.addressing ? InteropAddressing : nullptr);
        // Support is set after creation and before the first question, and it's that question that
        // makes the context.
        CreateDevice().computeInteropSupport = c.support;
        EXPECT_EQ(Entry(DeviceOp::IsComputeInteropSupported).IsComputeInteropSupported(), c.answer);
        EXPECT_EQ(state() != nullptr, c.context);
    }
    const sim::ComputeLibraryState* live = state();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->chipWord, Device().GetAdapter().Info().Caps().family);
    // The adapter has several compute engines.
    EXPECT_EQ(live->engine.engine, ddi::ComputeEngineInfo::kSeveralEngines);
    EXPECT_EQ(live->block.adapterWord, Device().GetAdapter().Info().GpuCount());
    ComputeLibraryBinding* context = Device().GetComputeInteropContext();
    EXPECT_EQ(Device().GetComputeInteropContext(), context);
    EXPECT_EQ(Entry(DeviceOp::IsComputeInteropSupported).IsComputeInteropSupported(), 1u);
    EXPECT_EQ(state(), live) << "a second context was made";
    EXPECT_EQ(Entry(DeviceOp::FinishComputeLibrary).FinishComputeLibrary(), kOk);
    EXPECT_EQ(live->finishes, 1u);
}

}  // namespace
}  // namespace yub

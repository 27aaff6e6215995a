#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "driver/device/base/binding_state.h"
#include "driver/device/ddi_device.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/kwo/multimedia_view.h"
#include "driver/device/resources/device_resource.h"
#include "driver/memory/create_desc.h"
#include "platform/dynamic_library.h"
#include "sim/multimedia/multimedia_library.h"
#include "support/bits.h"
#include "tests/driver/device/fake_device_fixture.h"

namespace yub {
namespace {

void OfferReports(sim::GpuRecords& gpu) {
    gpu.info.features.Set(ddi::GpuFeature::MultimediaReports);
}

// A request for a square RGBA8 2D texture of `size` texels, one mip level for each of `extents`, which it fills.
ResourceRequest TextureRequest(std::span<SubresourceExtent> extents, uint32_t size, uint32_t miscFlags,
                               uint32_t creationFlags) {
    const auto mipLevels = static_cast<uint32_t>(extents.size());
    FillSubresourceExtents(1, mipLevels, size, size, 1, extents.data());
    return {.extents = extents.data(),
            .kind = ResourceKind::Texture2d,
            .placement = placement::kDefault,
            .bind = bind::kShaderResource,
            .miscFlags = miscFlags,
            .creationFlags = creationFlags,
            .mipLevels = mipLevels,
            .arraySize = 1,
            .format = ddi::DxgiFormat::R8G8B8A8Unorm,
            .sampleCount = 1};
}

// A texture of three mip levels, made through the device's chain.
DeviceResource* Texture(DeviceLayer& top, uint32_t miscFlags = 0) {
    SubresourceExtent extents[3]{};
    ResourceRequest request = TextureRequest(extents, 16, miscFlags, 0);
    return top.CreateResource(&request);
}

template <typename T>
uintptr_t Word(T* pointer) {
    return reinterpret_cast<uintptr_t>(pointer);
}

class KwoDeviceTest : public test::FakeDeviceFixture {
protected:
    KwoDeviceTest() {
        EXPECT_TRUE(library_.Load("vostrima.dll"));
        state_ = library_.Find<sim::MultimediaLibraryStateEntry>("KwoStandInState")();
        *state_ = {};
        standInCopy_ = library_.Find<sim::MultimediaStandInCopyEntry>("KwoStandInCopy");
    }

    void TearDown() override {
        for (View* view : {plainView_, flaggedView_}) {
            if (view) {
                view->Destroy();
            }
        }
        for (DeviceResource* resource : {plain_, flagged_}) {
            if (resource) {
                Entry(DeviceOp::DestroyResource).DestroyResource(resource);
            }
        }
    }

    // What slot 120 of the multimedia interface answers.
    uintptr_t InterfaceAnswer() {
        uintptr_t answer = 7;
        const uintptr_t args[1] = {Word(&answer)};
        EXPECT_EQ(Entry(static_cast<DeviceOp>(120)).MultimediaInterface(120, args), kOk);
        return answer;
    }
    // A view of the whole resource, made through the multimedia interface; null where the interface makes none.
    View* MultimediaView(ResourceObject* resource, uint32_t flags = 0) {
        const MultimediaViewRequest request = {.resource = resource};
        View* view = nullptr;
        const uintptr_t args[3] = {Word(&request), flags, Word(&view)};
        EXPECT_EQ(Entry(static_cast<DeviceOp>(169)).MultimediaInterface(169, args), kOk);
        return view;
    }
    // Makes `plain_` and `flagged_`, two textures of the device, the second with the flag of flagged resources; the
    // fixture destroys them when the test ends.
    void MakePlainAndFlagged() {
        DeviceLayer& resources = Entry(DeviceOp::CreateResource);
        plain_ = Texture(resources);
        flagged_ = Texture(resources, resource_flag::kFlagged);
        ASSERT_TRUE(plain_ && flagged_);
    }
    // The same, with `plainView_` and `flaggedView_`, multimedia views of them, destroyed before them.
    void MakePlainAndFlaggedViews() {
        ASSERT_NO_FATAL_FAILURE(MakePlainAndFlagged());
        plainView_ = MultimediaView(plain_);
        flaggedView_ = MultimediaView(flagged_);
        ASSERT_TRUE(plainView_ && flaggedView_);
    }

    sim::MultimediaLibraryState* state_ = nullptr;
    sim::MultimediaStandInCopyEntry standInCopy_ = nullptr;
    DeviceResource* plain_ = nullptr;
    DeviceResource* flagged_ = nullptr;
    View* plainView_ = nullptr;
    View* flaggedView_ = nullptr;

private:
    platform::DynamicLibrary library_;
};

TEST_F(KwoDeviceTest, MissingLibraryOrExportIsAnError) {
    struct Case {
        const char* library;
        HResult expected;
    };
    for (const Case& c : {Case{"absent.dll", kFail}, Case{"vostrima_bare.dll", kNoInterface}}) {
        Adapter& adapter = OpenWithFakes();
        adapter.SetMultimediaLibraryName(c.library);
        DeviceBase& device = CreateDevice();
        EXPECT_EQ(device.GetKwoDevice(), nullptr) << c.library;
        EXPECT_FALSE(device.IsKwoFormat(103));
        ddi::KwoCreateArgs args{};
        ddi::KwoCreateOutput output{};
        EXPECT_EQ(adapter.LoadKwoDevice(args, &output), c.expected) << c.library;
        EXPECT_EQ(state_->creates, 0u);
        device_->Destroy();
    }
}

TEST_F(KwoDeviceTest, LibraryDeviceIsMadeOnceAndGoesWithTheDevice) {
    const Adapter& adapter = OpenWithFakes();
    DeviceBase& device = CreateDevice();
    // Only the library's three formats make its device; 105 lies among them but is none of them.
    for (uint32_t format : {99u, 105u, 115u}) {
        EXPECT_FALSE(device.IsKwoFormat(format)) << format;
    }
    EXPECT_EQ(state_->creates, 0u);
    KwoDevice* kwo = device.GetKwoDevice();
    ASSERT_NE(kwo, nullptr);
    EXPECT_EQ(device.GetKwoDevice(), kwo);
    EXPECT_TRUE(device.IsKwoFormat(103));
    EXPECT_TRUE(device.IsKwoFormat(106));
    EXPECT_TRUE(device.IsKwoFormat(107));
    EXPECT_FALSE(device.IsKwoFormat(105)) << "the device exists now";
    EXPECT_EQ(state_->creates, 1u);
    EXPECT_EQ(state_->context, kwo);
    EXPECT_EQ(state_->commandBuffer, device.CmdBuf(0));
    EXPECT_EQ(state_->gpuInfo, &adapter.Info().Gpu());
    EXPECT_EQ(state_->gpuCaps, &adapter.Info().Caps());
    EXPECT_NE(kwo->Handle(), nullptr);
    EXPECT_EQ(kwo->LibraryWord(), 1u);
    // Without the adapter's leave the library is not asked for identifiers.
    EXPECT_TRUE(kwo->Identifiers().empty());
    device_->Destroy();
    EXPECT_EQ(state_->destroys, 1u);
    EXPECT_EQ(state_->liveDevices, 0u);
}

TEST_F(KwoDeviceTest, RelaysReportsAboutRegisteredIdentifiers) {
    OpenWithFakes(OfferReports);
    state_->offeredCount = 2;
    state_->offered = {5, 9};
    DeviceBase& device = CreateDevice();
    KwoDevice& kwo = *device.GetKwoDevice();
    EXPECT_EQ(Kernel().MultimediaIdentifiers(), (std::vector<uint32_t>{5, 9}));
    ASSERT_EQ(state_->reportCount, 2u);
    EXPECT_EQ(state_->reportIdentifiers[0], 5u);
    EXPECT_EQ(state_->reportFirstWords[1], 0x1009u);

    // Before the interval has passed nothing is asked.
    Kernel().AnnounceReport(9);
    kwo.PollReports();
    EXPECT_EQ(Kernel().FetchedReports(), 2u);
    std::this_thread::sleep_for(std::chrono::milliseconds(device.Settings().multimediaReportIntervalMs + 20));
    // Every identifier of the poll's reply is fetched and handed over, in the reply's order. The device polls with
    // its frames.
    Kernel().AnnounceReport(5);
    device.FrameTick();
    EXPECT_EQ(Kernel().FetchedReports(), 4u);
    ASSERT_EQ(state_->reportCount, 4u);
    EXPECT_EQ(state_->reportIdentifiers[2], 9u);
    EXPECT_EQ(state_->reportFirstWords[2], 0x1009u);
    EXPECT_EQ(state_->reportIdentifiers[3], 5u);

    device_->Destroy();
    EXPECT_TRUE(Kernel().MultimediaIdentifiers().empty());
}

TEST_F(KwoDeviceTest, AReportIntervalOfZeroKeepsTheRelayOff) {
    constexpr std::string_view kReportInterval = "55a201e68d4f29ea916eaffa32a3beaa1126aa25";
    SetSetting("NUV", kReportInterval, "0");
    OpenWithFakes(OfferReports);
    state_->offeredCount = 2;
    state_->offered = {5, 9};
    DeviceBase& device = CreateDevice();
    ASSERT_EQ(device.Settings().multimediaReportIntervalMs, 0u);
    KwoDevice& kwo = *device.GetKwoDevice();
    EXPECT_TRUE(kwo.Identifiers().empty());
    kwo.PollReports();
    EXPECT_TRUE(Kernel().MultimediaIdentifiers().empty());
    EXPECT_EQ(Kernel().FetchedReports(), 0u);
    EXPECT_EQ(state_->reportCount, 0u);
    device_->Destroy();
}

TEST_F(KwoDeviceTest, IdentifiersBeyondWhatFitsAreRefused) {
    OpenWithFakes(OfferReports);
    state_->offeredCount = KwoDevice::kMaxIdentifiers + 1;
    DeviceBase& device = CreateDevice();
    ASSERT_NE(device.GetKwoDevice(), nullptr);
    EXPECT_TRUE(device.GetKwoDevice()->Identifiers().empty());
    EXPECT_TRUE(Kernel().MultimediaIdentifiers().empty());
    EXPECT_EQ(state_->reportCount, 0u);
    device_->Destroy();

    // A poll reply that claims more identifiers than it holds is dropped whole.
    state_->offeredCount = 1;
    state_->offered = {4};
    KwoDevice& kwo = *CreateDevice().GetKwoDevice();
    for (int index = 0; index < 14; ++index) {
        Kernel().AnnounceReport(4);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    kwo.PollReports();
    EXPECT_EQ(Kernel().FetchedReports(), 1u);
}

TEST_F(KwoDeviceTest, GuardSavesTheModeOnceAndRestoresIt) {
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    KwoDevice& kwo = *device.GetKwoDevice();
    test::FakeCmdBuf& main = device.Fake(0);
    main.mode = 6;
    main.pendingStreams = 0xF;
    ContextStack& guard = kwo.Context();
    // A call that touches no buffer leaves nothing to restore.
    guard.Pop();
    EXPECT_TRUE(main.modeChanges.empty());

    guard.Push();
    guard.Push();
    EXPECT_EQ(main.mode, 0u);
    EXPECT_EQ(main.savedModes, std::vector<uint32_t>{6});
    EXPECT_EQ(main.emittedStreams, std::vector<uint32_t>{0xA});
    // This device locks, so the conditional pop leaves the context saved until the next unconditional one.
    ASSERT_TRUE(device.Device().Flags().Has(DeviceFlag::Locking));
    guard.PopIfPushed();
    EXPECT_EQ(main.mode, 0u);
    EXPECT_TRUE(guard.IsPushed());
    guard.Push();
    EXPECT_EQ(main.savedModes.size(), 1u);
    guard.Pop();
    EXPECT_EQ(main.mode, 6u);
    EXPECT_TRUE(main.savedModes.empty());
    EXPECT_FALSE(guard.IsPushed());

    // With the mode already neutral nothing changes but the streams and the flag.
    main.mode = 0;
    guard.Push();
    EXPECT_EQ(main.modeChanges.size(), 2u);
    EXPECT_EQ(main.emittedStreams.size(), 2u);
    EXPECT_TRUE(guard.IsPushed());
    guard.Pop();
    EXPECT_EQ(main.modeChanges.size(), 2u);
}

using Call = sim::MultimediaLibraryState::Call;

// A resource marked as the library's is offered to the library's device only when there is one: a map and its unmap
// without one are the device's own, and make no library device.
TEST_F(KwoDeviceTest, MapsOfTheLibrarysResourcesMakeNoLibraryDevice) {
    OpenWithFakes();
    DeviceBase& device = CreateDevice();
    DeviceResource* texture = Texture(Entry(DeviceOp::CreateResource));
    ASSERT_NE(texture, nullptr);
    texture->SetState(DeviceResource::kMultimedia, true);
    MappedSubresource mapping{};
    device.Map(texture, 0, ToUnderlying(MapType::Read), 0, &mapping);
    device.Unmap(texture, 0);
    EXPECT_EQ(device.MadeKwoDevice(), nullptr);
    EXPECT_EQ(state_->creates, 0u);
    texture->SetState(DeviceResource::kMultimedia, false);
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);
}

TEST_F(KwoDeviceTest, LibraryLearnsOfResourcesAndForgetsThem) {
    OpenWithFakes();
    DeviceBase& device = CreateDevice();
    KwoDevice& kwo = *device.GetKwoDevice();
    DeviceLayer& top = Entry(DeviceOp::CreateResource);
    DeviceResource* texture = Texture(top);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->SubresourceCount(), 3u);

    state_->outputItemCount = 3;
    state_->outputItems = {3, 9, 1};
    GpuCreateDesc desc{.segments = {Segment::LocalVisible}};
    uint32_t handle = 0;
    EXPECT_EQ(kwo.CreateResource(*texture, 7, true, desc, handle), kOk);
    EXPECT_EQ(handle, 100u);
    // A code that names no segment is not taken back.
    EXPECT_EQ(desc.segments, (SegmentList{Segment::SystemUncached, Segment::LocalVisible}));
    EXPECT_TRUE(desc.options.Has(MemoryOption::CpuAccess));
    EXPECT_EQ(state_->calls[0].words, (std::array<uint32_t, 4>{7, 1u << 7, 1, 1}));
    texture->SetMultimediaHandle(handle);

    for (const auto& [mode, expected] : {std::pair{5u, 2u}, {4u, 1u}, {3u, 0u}}) {
        EXPECT_TRUE(kwo.QueryResource(*texture, 1, mode, nullptr));
        EXPECT_EQ(state_->calls[state_->callCount - 1].words[2], expected) << mode;
    }
    LayoutRequest request = {.compressionMask = 5};
    EXPECT_EQ(kwo.OpenResource(*texture, 2, true, request), kOk);
    EXPECT_EQ(request.compressionMask, 0x77u);

    // Destroying the resource takes it out of the library: each subresource, then the resource.
    state_->callCount = 0;
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);
    ASSERT_EQ(state_->callCount, 4u);
    for (uint32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(state_->calls[index].function, 3u);
        EXPECT_EQ(state_->calls[index].words[1], index);
    }
    EXPECT_EQ(state_->calls[3].function, 1u);
    EXPECT_EQ(state_->calls[3].words[0], 100u);
}

TEST_F(KwoDeviceTest, ExportedResourceIsMappedByTheLibrary) {
    OpenWithFakes();
    DeviceBase& device = CreateDevice();
    EXPECT_EQ(Entry(DeviceOp::CheckKwoSupport).CheckKwoSupport(2, nullptr), kOk);
    EXPECT_EQ(Entry(DeviceOp::CheckKwoSupport).CheckKwoSupport(1, nullptr), kInvalidArg);
    DeviceResource* texture = Texture(Entry(DeviceOp::CreateResource));
    state_->callCount = 0;
    ASSERT_EQ(device.ExportToKwo(*texture), kOk);
    EXPECT_TRUE(texture->State() & DeviceResource::kMultimedia);
    // Made known with its format, then each subresource opened and given its view.
    ASSERT_EQ(state_->callCount, 7u);
    EXPECT_EQ(state_->calls[0].words[0], ToUnderlying(ddi::DxgiFormat::R8G8B8A8Unorm));
    for (uint32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(state_->calls[1 + 2 * index].function, 2u);
        EXPECT_EQ(state_->calls[2 + 2 * index].function, 4u);
        EXPECT_EQ(state_->calls[2 + 2 * index].words[1], index);
    }
    MappedSubresource mapping;
    Entry(DeviceOp::MapSubresource).MapSubresource(texture, 1, ToUnderlying(MapType::Read), 0, &mapping);
    Entry(DeviceOp::Unmap).Unmap(texture, 1);
    EXPECT_EQ(state_->calls[7].function, 8u);
    EXPECT_EQ(state_->calls[7].words[1], 1u);
    EXPECT_EQ(state_->calls[8].function, 9u);
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);
}

// The library's request to set up an engine: a header of 128 bytes, then at an offset of its own the length of what
// follows. The data is exactly as long as the case says, so that a read past its end trips the address checker.
TEST(KwoEngineRequest, IsRecognisedWithoutReadingPastTheData) {
    struct Case {
        const char* what;
        uint32_t rest;  // Bytes after the header.
        uint32_t offset;
        uint32_t length;  // At 132 + offset.
        uint32_t family;
        uint32_t setUp;
        bool engine;
    };
    constexpr uint32_t kFamily = 0x3000000;
    constexpr uint32_t kSetUp = 0x400160;
    const Case cases[] = {
        {"the shortest", 24, 0, 16, kFamily, kSetUp, true},
        {"one byte short", 23, 0, 16, kFamily, kSetUp, false},
        {"another family", 24, 0, 16, 0x2000000, kSetUp, false},
        {"another request", 24, 0, 16, kFamily, kSetUp + 1, false},
        {"a length below 16", 24, 0, 15, kFamily, kSetUp, false},
        {"a length beyond the data", 24, 0, 17, kFamily, kSetUp, false},
        {"at an offset", 40, 8, 24, kFamily, kSetUp, true},
        {"at an offset, one byte too long", 40, 8, 25, kFamily, kSetUp, false},
        {"a length word that straddles the end", 24, 18, 0, kFamily, kSetUp, false},
        {"an offset that would wrap", 24, 0xFFFFFFF8, 0, kFamily, kSetUp, false},
    };
    for (const Case& c : cases) {
        std::vector<std::byte> data(128 + c.rest);
        auto put = [&](uint64_t at, uint32_t value) {
            if (at + 4 <= data.size()) {
                std::memcpy(data.data() + at, &value, sizeof value);
            }
        };
        put(8, c.family);
        put(128, c.offset);
        // With an offset, the word at 132 is another one, which must be at least 16 all the same.
        put(132, c.offset == 0 ? c.length : 16);
        put(136, c.setUp);
        if (c.offset != 0) {
            put(132 + uint64_t{c.offset}, c.length);
        }
        EXPECT_EQ(IsKwoEngineRequest(data), c.engine) << c.what;
    }
}

TEST_F(KwoDeviceTest, CallbacksGiveTheLibraryMemoryFlagsAndResources) {
    OpenWithFakes();
    DeviceBase& device = CreateDevice();
    KwoDevice& kwo = *device.GetKwoDevice();
    const ddi::KwoCallbacks callbacks = KwoCallbackTable();
    for (ddi::UnusedEntry entry : callbacks.notOffered) {
        EXPECT_EQ(entry, nullptr);
    }

    const ddi::KwoAllocRecord zeroed = {.size = 12, .flags = ddi::KwoAllocRecord::kZeroed, .bytes = 32};
    auto* block = static_cast<uint8_t*>(callbacks.alloc(&kwo, &zeroed));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + 32, 0), 32);
    callbacks.free(&kwo, block);
    const ddi::KwoAllocRecord empty = {.size = 12, .bytes = 0};
    EXPECT_EQ(callbacks.alloc(&kwo, &empty), nullptr);

    ddi::KwoFlagsRecord flags = {.size = 8, .flags = 0xF};
    EXPECT_EQ(callbacks.setDeviceFlags(&kwo, &flags), kOk);
    flags.flags = 0x7;
    EXPECT_EQ(callbacks.getDeviceFlags(&kwo, &flags), kOk);
    EXPECT_EQ(flags.flags & ~0x8u, 0x30u | 0xC0u);
    EXPECT_EQ(callbacks.getDeviceFlags(nullptr, &flags), kFail);

    // Memory of the library's own, mapped for the CPU and given back.
    const ddi::KwoMemoryRecord memoryRequest = {.size = sizeof memoryRequest,
                                                .flags = ddi::KwoMemoryRecord::kCpuAccess,
                                                .bytes = 4096,
                                                .itemCount = 1,
                                                .items = {ToUnderlying(Segment::SystemUncached)}};
    ddi::KwoMemoryOut memory = {.size = sizeof memory};
    ASSERT_EQ(callbacks.createMemory(&kwo, &memoryRequest, &memory), kOk);
    ASSERT_NE(memory.memory, nullptr);
    EXPECT_NE(memory.addressLow | memory.addressHigh, 0u);
    const ddi::KwoMemoryMapRecord mapMemory = {.size = sizeof mapMemory, .memory = memory.memory};
    ddi::KwoMemoryMapOut mappedMemory = {.size = sizeof mappedMemory};
    ASSERT_EQ(callbacks.mapMemory(&kwo, &mapMemory, &mappedMemory), kOk);
    ASSERT_NE(mappedMemory.address, nullptr);
    static_cast<uint32_t*>(mappedMemory.address)[1023] = 7;
    EXPECT_EQ(callbacks.unmapMemory(&kwo, memory.memory), kOk);
    EXPECT_EQ(callbacks.releaseMemory(&kwo, memory.memory), kOk);

    // A texture of seventeen levels takes its extents from the heap.
    const ddi::KwoCreateResourceRecord create = {.size = sizeof create,
                                                 .format = ToUnderlying(ddi::DxgiFormat::R8G8B8A8Unorm),
                                                 .width = 1u << 16,
                                                 .height = 1,
                                                 .depth = 1,
                                                 .levels = 17,
                                                 .dimension = ToUnderlying(ResourceKind::Texture2d),
                                                 .usage = 2,
                                                 .flags = ddi::KwoCreateResourceRecord::kShaderResource};
    ddi::KwoResourceOut made = {.size = sizeof made};
    ASSERT_EQ(callbacks.createResource(&kwo, &create, &made), kOk);
    auto* resource = static_cast<DeviceResource*>(made.resource);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->SubresourceCount(), 17u);

    const ddi::KwoMapRecord map = {
        .size = sizeof map, .resource = resource, .subresource = 16, .flags = ddi::KwoMapRecord::kDiscard};
    ddi::KwoMapOut mapped = {.size = sizeof mapped};
    ASSERT_EQ(callbacks.map(&kwo, &map, &mapped), kOk);
    EXPECT_NE(mapped.address, nullptr);
    EXPECT_EQ(callbacks.unmap(&kwo, &map), kOk);

    // A copy to a subresource that the resource lacks is refused.
    ddi::KwoCopyRegionArgs copy = {
        .size = sizeof copy, .first = resource, .firstSubresource = 17, .second = resource, .secondSubresource = 0};
    EXPECT_EQ(callbacks.copyRegion(&kwo, &copy), kInvalidArg);
    copy.second = nullptr;
    EXPECT_EQ(callbacks.copyRegion(&kwo, &copy), kInvalidArg);
    EXPECT_EQ(callbacks.destroyResource(&kwo, resource), kOk);
}

// The library copies between its own memory, named by GPU address, and a box of a resource, both ways; what does not
// lie in its memory or in the subresource is refused.
TEST_F(KwoDeviceTest, LibraryCopiesBetweenItsMemoryAndAResource) {
    OpenWithFakes();
    DeviceBase& device = CreateDevice();
    KwoDevice& kwo = *device.GetKwoDevice();
    const ddi::KwoCallbacks callbacks = KwoCallbackTable();
    constexpr uint32_t kBytes = 4096;
    const ddi::KwoMemoryRecord memoryRequest = {.size = sizeof memoryRequest,
                                                .flags = ddi::KwoMemoryRecord::kCpuAccess,
                                                .bytes = kBytes,
                                                .itemCount = 1,
                                                .items = {ToUnderlying(Segment::SystemUncached)}};
    ddi::KwoMemoryOut memory = {.size = sizeof memory};
    ASSERT_EQ(callbacks.createMemory(&kwo, &memoryRequest, &memory), kOk);
    const uint64_t base = uint64_t{memory.addressLow} | uint64_t{memory.addressHigh} << 32;
    const ddi::KwoMemoryMapRecord mapMemory = {.size = sizeof mapMemory, .memory = memory.memory};
    ddi::KwoMemoryMapOut mappedMemory = {.size = sizeof mappedMemory};
    ASSERT_EQ(callbacks.mapMemory(&kwo, &mapMemory, &mappedMemory), kOk);
    auto* bytes = static_cast<uint8_t*>(mappedMemory.address);
    // Two rows of four texels, 64 bytes apart.
    for (uint32_t i = 0; i < 128; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    callbacks.unmapMemory(&kwo, memory.memory);

    DeviceResource* texture = Texture(Entry(DeviceOp::CreateResource));
    ASSERT_NE(texture, nullptr);
    const ddi::KwoBox box = {2, 3, 0, 6, 5, 1};
    ddi::KwoCopyBufferArgs copy = {.size = sizeof copy,
                                   .resource = texture,
                                   .box = &box,
                                   .addressLow = Low32(base),
                                   .addressHigh = High32(base),
                                   .rowPitch = 64};
    ASSERT_EQ(callbacks.copyBuffer(&kwo, &copy), kOk);
    const ddi::KwoMapRecord map = {.size = sizeof map, .resource = texture, .subresource = 0};
    ddi::KwoMapOut mapped = {.size = sizeof mapped};
    ASSERT_EQ(callbacks.map(&kwo, &map, &mapped), kOk);
    const auto* texels = static_cast<const uint8_t*>(mapped.address);
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t byte = 0; byte < 16; ++byte) {
            EXPECT_EQ(texels[(3 + row) * mapped.rowPitch + 2 * 4 + byte], row * 64 + byte + 1) << row << " " << byte;
        }
    }
    // The texel after the box does not get the byte that follows the row in the memory.
    EXPECT_NE(texels[3 * mapped.rowPitch + 6 * 4], 17u);
    callbacks.unmap(&kwo, &map);

    // Back into the memory, packed, 1024 bytes in.
    copy.flags = ddi::KwoCopyBufferArgs::kToMemory;
    copy.rowPitch = 0;
    copy.addressLow = Low32(base + 1024);
    copy.addressHigh = High32(base + 1024);
    ASSERT_EQ(callbacks.copyBuffer(&kwo, &copy), kOk);
    ASSERT_EQ(callbacks.mapMemory(&kwo, &mapMemory, &mappedMemory), kOk);
    bytes = static_cast<uint8_t*>(mappedMemory.address);
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t byte = 0; byte < 16; ++byte) {
            EXPECT_EQ(bytes[1024 + row * 16 + byte], row * 64 + byte + 1) << row << " " << byte;
        }
    }
    callbacks.unmapMemory(&kwo, memory.memory);

    struct Refused {
        const char* what;
        uint64_t address;
        uint32_t rowPitch;
        ddi::KwoBox box;
    };
    for (const Refused& c :
         {Refused{"past the memory's end", base + kBytes - 16, 0, box}, Refused{"before the memory", base - 16, 0, box},
          Refused{"rows that overlap", base, 8, box},
          Refused{"a box beyond the subresource", base, 0, {12, 0, 0, 17, 1, 1}},
          Refused{"an empty box", base, 0, {4, 0, 0, 4, 1, 1}}}) {
        ddi::KwoCopyBufferArgs refused = copy;
        refused.addressLow = Low32(c.address);
        refused.addressHigh = High32(c.address);
        refused.rowPitch = c.rowPitch;
        refused.box = &c.box;
        EXPECT_EQ(callbacks.copyBuffer(&kwo, &refused), kInvalidArg) << c.what;
    }
    ddi::KwoCopyBufferArgs noResource = copy;
    noResource.resource = nullptr;
    EXPECT_EQ(callbacks.copyBuffer(&kwo, &noResource), kInvalidArg);
    // Released memory is no longer the library's to copy to.
    EXPECT_EQ(callbacks.releaseMemory(&kwo, memory.memory), kOk);
    EXPECT_EQ(callbacks.copyBuffer(&kwo, &copy), kInvalidArg);
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);
}

// The library's own transfers, from memory that it makes through the callbacks, reach the resource and come back.
TEST_F(KwoDeviceTest, TheLibrarysTransfersThroughItsMemoryKeepTheContents) {
    OpenWithFakes();
    ASSERT_NE(CreateDevice().GetKwoDevice(), nullptr);
    ASSERT_NE(standInCopy_, nullptr);
    DeviceResource* texture = Texture(Entry(DeviceOp::CreateResource));
    ASSERT_NE(texture, nullptr);
    // Two rows of three texels, 32 bytes apart in the library's memory.
    std::array<uint8_t, 44> rows{};
    for (uint32_t i = 0; i < rows.size(); ++i) {
        rows[i] = static_cast<uint8_t>(0x40 + i);
    }
    const ddi::KwoBox box = {5, 7, 0, 8, 9, 1};
    ASSERT_EQ(standInCopy_(texture, &box, rows.data(), rows.size(), 32, 0), kOk);
    std::array<uint8_t, 24> back{};
    ASSERT_EQ(standInCopy_(texture, &box, back.data(), back.size(), 0, ddi::KwoCopyBufferArgs::kToMemory), kOk);
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t byte = 0; byte < 12; ++byte) {
            EXPECT_EQ(back[row * 12 + byte], rows[row * 32 + byte]) << row << " " << byte;
        }
    }
    // A box that the library's memory cannot hold is refused.
    EXPECT_EQ(standInCopy_(texture, &box, back.data(), back.size(), 32, ddi::KwoCopyBufferArgs::kToMemory),
              kInvalidArg);
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);
}

TEST_F(KwoDeviceTest, LibraryWritesPacketsIntoTheFirstBufferInTheNeutralMode) {
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    KwoDevice& kwo = *device.GetKwoDevice();
    const ddi::KwoCallbacks callbacks = KwoCallbackTable();
    test::FakeCmdBuf& main = device.Fake(0);
    main.mode = 6;
    struct Case {
        uint32_t shortage;
        uint32_t answer;
    };
    for (const Case& c : {Case{1, 1}, Case{2, 4}, Case{4, 2}, Case{7, 7}}) {
        main.shortage = c.shortage;
        EXPECT_EQ(callbacks.reserve(&kwo, &main, 10, 2), c.answer) << c.shortage;
    }
    EXPECT_EQ(main.reservations.back(), (std::pair<uint32_t, uint32_t>{10, 2}));
    EXPECT_EQ(main.mode, 0u);
    EXPECT_EQ(main.savedModes.size(), 1u);

    uint32_t* space = callbacks.getSpace(&kwo, &main, 4);
    ASSERT_EQ(space, main.space.data());
    space[0] = 0xC0DE;
    callbacks.commit(&kwo, &main, 4);
    EXPECT_EQ(callbacks.getSpace(&kwo, &main, 4), main.space.data() + 4);
    // The mode comes back once the driver has control again.
    kwo.Context().Pop();
    EXPECT_EQ(main.mode, 6u);

    int stranger = 0;
    EXPECT_EQ(callbacks.getSpace(&kwo, &stranger, 4), nullptr);
    EXPECT_EQ(callbacks.reserve(&kwo, &stranger, 1, 1), 0u);

    // References of the packets to memory; without their own high-half words they take those of a 32-bit address.
    DeviceResource* texture = Texture(Entry(DeviceOp::CreateResource));
    ASSERT_NE(texture, nullptr);
    GpuMemoryObject* memory = texture->GetSubresource(0)->Allocation();
    ASSERT_NE(memory, nullptr);
    ddi::KwoAllocationRecord reference = {.size = sizeof reference,
                                          .buffer = &main,
                                          .memory = memory,
                                          .addressLow = 0x1000,
                                          .addressHigh = 2,
                                          .kind = 5,
                                          .dwordIndex = 3,
                                          .highKind = 6,
                                          .highDwordIndex = 4,
                                          .referenceFlags = 9};
    ASSERT_EQ(callbacks.addAllocation(&kwo, &reference), kOk);
    reference.flags = ddi::KwoAllocationRecord::kHighHalf;
    ASSERT_EQ(callbacks.addAllocation(&kwo, &reference), kOk);
    using Reference = test::FakeCmdBuf::Reference;
    EXPECT_EQ(main.references, (std::vector<Reference>{{memory, 0x200001000, {5, 3, 0, 0x100, 0}},
                                                       {memory, 0x200001000, {5, 3, 6, 4, 9}}}));
    reference.buffer = &stranger;
    EXPECT_EQ(callbacks.addAllocation(&kwo, &reference), kFail);
    kwo.Context().Pop();
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);
}

TEST_F(KwoDeviceTest, LibraryCopiesOnlyWhenTheSettingLetsIt) {
    for (const char* owns : {"1", "0"}) {
        SetSetting("NUV", "4ef75d296a73d46034a327f49a64b20153d4aee5", owns);
        OpenWithFakes();
        DeviceBase& device = CreateDevice();
        KwoDevice& kwo = *device.GetKwoDevice();
        DeviceLayer& top = Entry(DeviceOp::CreateResource);
        DeviceResource* source = Texture(top);
        DeviceResource* destination = Texture(top);
        state_->callCount = 0;
        const bool copies = owns[0] == '0';
        EXPECT_EQ(kwo.Copy(source, destination), copies);
        EXPECT_FALSE(kwo.Copy(source, nullptr));
        if (copies) {
            // Both are made known first, with their subresources.
            ASSERT_EQ(state_->callCount, 9u);
            EXPECT_EQ(state_->calls[8].function, 5u);
            EXPECT_EQ(state_->calls[8].words[0], source->MultimediaHandle());
            EXPECT_EQ(state_->calls[8].words[1], destination->MultimediaHandle());
            const uint32_t words[4] = {1, 2, 3, 4};
            EXPECT_TRUE(kwo.CopyRegion(source, words, destination, 9, nullptr));
            EXPECT_EQ(state_->calls[9].words,
                      (std::array<uint32_t, 4>{source->MultimediaHandle(), 1, destination->MultimediaHandle(), 9}));
        } else {
            EXPECT_EQ(state_->callCount, 0u);
        }
        Entry(DeviceOp::DestroyResource).DestroyResource(source);
        Entry(DeviceOp::DestroyResource).DestroyResource(destination);
        device_->Destroy();
    }
}

TEST_F(KwoDeviceTest, InterfaceSlotsReachTheLibrary) {
    state_->offersInterface = true;
    OpenWithFakes();
    CreateDevice();
    DeviceLayer& top = Entry(static_cast<DeviceOp>(120));
    EXPECT_EQ(InterfaceAnswer(), 42u);
    uintptr_t answer = 7;
    const uintptr_t answerArgs[1] = {reinterpret_cast<uintptr_t>(&answer)};
    EXPECT_EQ(top.MultimediaInterface(170, answerArgs), kInvalidArg);

    // A library object lives in a block of the size that the library asks for.
    KwoObjectRecord* object = nullptr;
    const uintptr_t createArgs[3] = {0, 5, reinterpret_cast<uintptr_t>(&object)};
    ASSERT_EQ(top.MultimediaInterface(127, createArgs), kOk);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->libraryObject, state_->madeObject);
    void* block = object->libraryObject;

    // A kind-3 object is asked for with another object's record and a word; the library gets that object's block.
    const uintptr_t request[2] = {reinterpret_cast<uintptr_t>(object), 9};
    KwoObjectRecord* requested = nullptr;
    const uintptr_t requestArgs[3] = {reinterpret_cast<uintptr_t>(request), 5, reinterpret_cast<uintptr_t>(&requested)};
    ASSERT_EQ(top.MultimediaInterface(141, requestArgs), kOk);
    ASSERT_NE(requested, nullptr);
    EXPECT_EQ(state_->objectArguments, (std::array<uintptr_t, 2>{reinterpret_cast<uintptr_t>(block), 9}));
    const uintptr_t destroyRequested[1] = {reinterpret_cast<uintptr_t>(requested)};
    EXPECT_EQ(top.MultimediaInterface(142, destroyRequested), kOk);
    const uintptr_t noRequest[3] = {0, 5, reinterpret_cast<uintptr_t>(&requested)};
    EXPECT_EQ(top.MultimediaInterface(141, noRequest), kInvalidArg);

    const uintptr_t destroyArgs[1] = {reinterpret_cast<uintptr_t>(object)};
    EXPECT_EQ(top.MultimediaInterface(128, destroyArgs), kOk);
    EXPECT_EQ(state_->destroyedObject, block);

    // An object that the library fails to make is released through the library, and no record is handed out.
    state_->objectResult = kFail;
    state_->destroyedObject = nullptr;
    EXPECT_EQ(top.MultimediaInterface(127, createArgs), kFail);
    EXPECT_EQ(object, nullptr);
    EXPECT_NE(state_->madeObject, nullptr);
    EXPECT_EQ(state_->destroyedObject, state_->madeObject);
    state_->objectResult = kOk;

    // A size of 0 makes no object and does not ask the library to make one.
    state_->objectBytes = 0;
    state_->madeObject = nullptr;
    EXPECT_EQ(top.MultimediaInterface(127, createArgs), kOutOfMemory);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(state_->madeObject, nullptr);

    // More than ten records are refused before the library is asked.
    const uintptr_t tooMany[3] = {0, 11, 0};
    EXPECT_EQ(top.MultimediaInterface(132, tooMany), kFail);
    EXPECT_EQ(state_->recordCount, 0u);
}

// Resources named by the interface's calls reach the library as its handles of them, registered first when the
// library does not know them yet; a null reference becomes 0.
TEST_F(KwoDeviceTest, InterfaceCallsNameResourcesByTheLibrarysHandles) {
    state_->offersInterface = true;
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    DeviceLayer& top = Entry(static_cast<DeviceOp>(129));
    DeviceResource* texture = Texture(Entry(DeviceOp::CreateResource));
    ASSERT_NE(texture, nullptr);
    KwoObjectRecord* object = nullptr;
    const uintptr_t createArgs[3] = {0, 0, reinterpret_cast<uintptr_t>(&object)};
    ASSERT_EQ(top.MultimediaInterface(127, createArgs), kOk);
    const uintptr_t objectWord = reinterpret_cast<uintptr_t>(object);

    ResourceObject* resource = texture;
    ResourceObject* none = nullptr;
    const uintptr_t references[2] = {reinterpret_cast<uintptr_t>(&resource), reinterpret_cast<uintptr_t>(&none)};
    struct ListRecord {
        uint32_t words[5];
        uint32_t count;
        const uintptr_t* references;
    } list = {{}, 2, references};
    const uintptr_t listArgs[2] = {objectWord, reinterpret_cast<uintptr_t>(&list)};
    EXPECT_EQ(top.MultimediaInterface(129, listArgs), kOk);
    const uint32_t handle = texture->MultimediaHandle();
    EXPECT_NE(handle, 0u) << "the resource was not made known to the library";
    EXPECT_EQ(state_->listCount, 2u);
    EXPECT_EQ(state_->listHandles, (std::array<uintptr_t, 2>{handle, 0}));
    EXPECT_EQ(list.references, references) << "the caller's list was changed";

    std::array<uintptr_t, 17> record{reinterpret_cast<uintptr_t>(&resource)};
    const uintptr_t records[3] = {objectWord, 1, reinterpret_cast<uintptr_t>(record.data())};
    EXPECT_EQ(top.MultimediaInterface(132, records), kOk);
    EXPECT_EQ(state_->firstRecordHandle, handle);

    // The query's answer is the last three words of the library's record.
    uint32_t answer[3] = {};
    const uintptr_t queryArgs[3] = {reinterpret_cast<uintptr_t>(resource), 7, reinterpret_cast<uintptr_t>(answer)};
    EXPECT_EQ(top.MultimediaInterface(168, queryArgs), kOk);
    EXPECT_EQ(state_->queriedHandle, handle);
    EXPECT_EQ(answer[0], handle + 1);
    EXPECT_EQ(answer[1], 7u);
    EXPECT_EQ(answer[2], 0xD0u);

    // This device locks: a call that pops only what is pushed leaves the library's context saved, one that always
    // pops puts the mode back.
    ASSERT_TRUE(device.Device().Flags().Has(DeviceFlag::Locking));
    test::FakeCmdBuf& main = device.Fake(0);
    main.mode = 6;
    ContextStack& guard = device.GetKwoDevice()->Context();
    guard.Push();
    uintptr_t word = 0;
    const uintptr_t answerArgs[1] = {reinterpret_cast<uintptr_t>(&word)};
    EXPECT_EQ(top.MultimediaInterface(120, answerArgs), kOk);
    EXPECT_TRUE(guard.IsPushed());
    EXPECT_EQ(main.mode, 0u);
    EXPECT_EQ(top.MultimediaInterface(132, records), kOk);
    EXPECT_FALSE(guard.IsPushed());
    EXPECT_EQ(main.mode, 6u);

    const uintptr_t destroyArgs[1] = {objectWord};
    EXPECT_EQ(top.MultimediaInterface(128, destroyArgs), kOk);
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);
}

// A resource object of the Direct3D 12 entries, which the multimedia interface must not take for one of the device
// base's.
class OtherResource : public ResourceObject {
public:
    OtherResource() : ResourceObject(Kind::Direct3D12) {}
};

// Multimedia views hold the library's object of them, which the processing call is given in place of the views, and
// carry the flags that the bindings read.
TEST_F(KwoDeviceTest, MultimediaViewsAndTheProcessingCall) {
    state_->offersInterface = true;
    OpenWithFakes();
    DeviceBase& device = CreateDevice();
    ASSERT_NO_FATAL_FAILURE(MakePlainAndFlagged());
    DeviceLayer& top = Entry(static_cast<DeviceOp>(169));
    auto makeView = [&](ResourceObject* resource, uint32_t flags, HResult expected) {
        const MultimediaViewRequest request = {.resource = resource, .firstMip = 1, .firstSlice = 0, .sliceCount = 1};
        View* view = nullptr;
        const uintptr_t args[3] = {Word(&request), flags, Word(&view)};
        EXPECT_EQ(top.MultimediaInterface(169, args), expected);
        return view;
    };
    View* output = makeView(plain_, kViewRebinds, kOk);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->SiblingHandle(), state_->madeObject);
    EXPECT_NE(plain_->MultimediaHandle(), 0u) << "the resource was not made known to the library";
    EXPECT_EQ(state_->viewRecord.resource, plain_->MultimediaHandle());
    EXPECT_EQ(state_->viewRecord.words, (std::array<uint32_t, 4>{1, 1, 0, 1}));
    EXPECT_EQ(state_->viewFlags, kViewRebinds);
    EXPECT_EQ(BindingFlagsOfView(*output), kViewRebinds);
    EXPECT_EQ(output->Record().firstMip, 1u);
    View* input = makeView(flagged_, 0, kOk);
    ASSERT_NE(input, nullptr);
    OtherResource other;
    EXPECT_EQ(makeView(&other, 0, kInvalidArg), nullptr);

    KwoObjectRecord* processor = nullptr;
    const uintptr_t createArgs[3] = {0, 0, Word(&processor)};
    ASSERT_EQ(top.MultimediaInterface(127, createArgs), kOk);
    const void* list[2] = {input, output};
    ddi::KwoStreamRecord stream = {.firstCount = 2, .view = input, .active = 1, .lists = {list}};
    const uintptr_t process[5] = {Word(processor), Word(output), 9, 1, Word(&stream)};
    EXPECT_EQ(top.MultimediaInterface(166, process), kOk);
    EXPECT_EQ(state_->processCalls, 1u);
    EXPECT_EQ(state_->processOutput, output->SiblingHandle());
    EXPECT_EQ(state_->processCount, 1u);
    EXPECT_EQ(state_->firstStream.view, input->SiblingHandle());
    EXPECT_EQ(state_->firstListView, input->SiblingHandle());
    EXPECT_NE(state_->firstStream.lists[0], list) << "the library was given the caller's list";
    EXPECT_EQ(state_->firstStream.lists[1], nullptr);

    // While the device keeps flagged resources apart, a flagged active input is not processed into a plain output;
    // an inactive one does not count.
    device.SetPowerFlags(1u << 2);
    EXPECT_EQ(top.MultimediaInterface(166, process), kOk);
    EXPECT_EQ(state_->processCalls, 1u);
    stream.active = 0;
    EXPECT_EQ(top.MultimediaInterface(166, process), kOk);
    EXPECT_EQ(state_->processCalls, 2u);
    // Lists of more than three views, and more than ten inputs, are refused.
    stream.firstCount = 4;
    EXPECT_EQ(top.MultimediaInterface(166, process), kFail);
    const uintptr_t tooMany[5] = {Word(processor), Word(output), 9, 11, Word(&stream)};
    EXPECT_EQ(top.MultimediaInterface(166, tooMany), kFail);
    EXPECT_EQ(state_->processCalls, 2u);

    // Records that name a resource of the Direct3D 12 entries are refused.
    ResourceObject* reference = &other;
    std::array<uintptr_t, 17> record{Word(&reference)};
    const uintptr_t records[3] = {Word(processor), 1, Word(record.data())};
    EXPECT_EQ(top.MultimediaInterface(132, records), kInvalidArg);

    void* sibling = output->SiblingHandle();
    Entry(static_cast<DeviceOp>(170)).DestroyMultimediaView(170, output);
    EXPECT_EQ(state_->destroyedObject, sibling);
    input->Destroy();
    const uintptr_t destroyArgs[1] = {Word(processor)};
    EXPECT_EQ(top.MultimediaInterface(128, destroyArgs), kOk);
}

// The flags that a view was made with decide how binding it as an output counts: a plain target is not bound again
// while the filter holds it, one marked to rebind is, and an unordered-access view counts as an output use of its
// resource.
TEST_F(KwoDeviceTest, ViewFlagsDecideHowOutputsAreBound) {
    state_->offersInterface = true;
    SetSetting("NUV", "30b905fce20588930ac3a4f2ebb41140b2c629bc", "1");
    SetSetting("NUV", "b8b503e632848ae158bdeb3949459152acd6673d", "0");
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    DeviceLayer& top = Entry(DeviceOp::CreateResource);
    DeviceResource* resource = Texture(top);
    ASSERT_NE(resource, nullptr);
    ASSERT_EQ(device.Tracker(), nullptr);
    struct Case {
        uint32_t flags;
        size_t notes;
        uint32_t uses;
    } cases[] = {{0, 1, 0}, {kViewRebinds, 2, 0}, {kViewIsOutputUav, 1, 1}};
    for (const Case& c : cases) {
        View* view = MultimediaView(resource, c.flags);
        ASSERT_NE(view, nullptr);
        device.notes.clear();
        View* const views[1] = {view};
        Entry(DeviceOp::SetRenderTargets).SetRenderTargets(views, 1, 0, nullptr);
        Entry(DeviceOp::SetRenderTargets).SetRenderTargets(views, 1, 0, nullptr);
        EXPECT_EQ(std::ranges::count(device.notes, std::string("output 0")), c.notes) << c.flags;
        EXPECT_EQ(resource->OutputUses(), c.uses) << c.flags;
        Entry(DeviceOp::SetRenderTargets).SetRenderTargets(nullptr, 0, 1, nullptr);
        EXPECT_EQ(resource->OutputUses(), 0u);
        view->Destroy();
    }
    top.DestroyResource(resource);
}

// Without a tracker a compute unordered-access view counts as an output use of its resource, raised and lowered before
// the comparison, so that binding the same view again notes the end of a use and changes nothing else. Views of
// flagged resources are counted per stage, and views of unflagged ones among the compute stage's.
TEST_F(KwoDeviceTest, BoundViewsCountTheirUsesAndTheirResourcesFlags) {
    state_->offersInterface = true;
    SetSetting("NUV", "30b905fce20588930ac3a4f2ebb41140b2c629bc", "1");
    SetSetting("NUV", "b8b503e632848ae158bdeb3949459152acd6673d", "0");
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    ASSERT_EQ(device.Tracker(), nullptr);
    ASSERT_NO_FATAL_FAILURE(MakePlainAndFlaggedViews());
    const BindingState& state = device.Bindings();

    DeviceLayer& uavs = Entry(DeviceOp::SetUnorderedAccessViews);
    uavs.SetUnorderedAccessViews(&plainView_, nullptr, 3, 1);
    EXPECT_EQ(plain_->OutputUses(), 1u);
    EXPECT_EQ(state.computeUavCount, 4u);
    EXPECT_EQ(state.unflaggedComputeUavCount, 1u);
    plain_->SetState(DeviceResource::kDeferredWork, false);
    device.notes.clear();
    uavs.SetUnorderedAccessViews(&plainView_, nullptr, 3, 1);
    EXPECT_EQ(plain_->OutputUses(), 1u);
    EXPECT_TRUE(plain_->State() & DeviceResource::kDeferredWork) << "the end of a use was not noted";
    EXPECT_EQ(state.unflaggedComputeUavCount, 1u);
    EXPECT_TRUE(device.notes.empty()) << "the same view was bound again through the filter";
    uavs.SetUnorderedAccessViews(&flaggedView_, nullptr, 3, 1);
    EXPECT_EQ(plain_->OutputUses(), 0u);
    EXPECT_EQ(flagged_->OutputUses(), 1u);
    EXPECT_EQ(state.unflaggedComputeUavCount, 0u);
    View* const none = nullptr;
    uavs.SetUnorderedAccessViews(&none, nullptr, 3, 1);
    EXPECT_EQ(flagged_->OutputUses(), 0u);

    DeviceLayer& views = Entry(DeviceOp::SetPixelShaderResources);
    View* const both[2] = {flaggedView_, plainView_};
    views.SetShaderResources(BindStage::Pixel, 0, 2, both);
    EXPECT_EQ(state.Stage(BindStage::Pixel).flaggedViewCount, 1u);
    views.SetShaderResources(BindStage::Pixel, 0, 1, &flaggedView_);
    EXPECT_EQ(state.Stage(BindStage::Pixel).flaggedViewCount, 1u) << "an unchanged view was counted again";
    views.SetShaderResources(BindStage::Pixel, 0, 1, &plainView_);
    EXPECT_EQ(state.Stage(BindStage::Pixel).flaggedViewCount, 0u);
    EXPECT_EQ(state.Stage(BindStage::Geometry).flaggedViewCount, 0u);
    views.SetShaderResources(BindStage::Pixel, 0, 2, std::array<View*, 2>{}.data());

    // New memory for a bound target: its view is told again by value, and the output is applied again through the
    // filter, keeping its initial count.
    SubresourceExtent extents[1]{};
    ResourceRequest targetRequest = TextureRequest(extents, 16, 0, 0);
    targetRequest.bind |= bind::kRenderTarget;
    DeviceLayer& resources = Entry(DeviceOp::CreateResource);
    DeviceResource* target = resources.CreateResource(&targetRequest);
    ASSERT_NE(target, nullptr);
    View* targetView = MultimediaView(target);
    ASSERT_NE(targetView, nullptr);
    View* const targets[2] = {plainView_, targetView};
    Entry(DeviceOp::SetRenderTargets).SetRenderTargets(targets, 2, 0, nullptr);
    views.SetShaderResources(BindStage::Pixel, 2, 1, &targetView);
    device.lastOutputInitialCount = 0;
    device.notes.clear();
    device.RebindResource(*target);
    EXPECT_EQ(device.notes, (std::vector<std::string>{"views 4 2", "output 1"}));
    EXPECT_EQ(device.lastOutputInitialCount, 0xFFFFFFFFu);
    EXPECT_EQ(state.outputs[1], targetView);
    EXPECT_TRUE(device.IsRedundancyFilterOn());
    views.SetShaderResources(BindStage::Pixel, 2, 1, &none);
    Entry(DeviceOp::SetRenderTargets).SetRenderTargets(nullptr, 0, 2, nullptr);
    targetView->Destroy();
    resources.DestroyResource(target);
}

// While the device keeps flagged resources apart, a draw that reads a flagged view into a plain output, and a dispatch
// that reads one into a plain unordered-access view, do nothing, not even count towards the draw limit; with the
// outputs gone, or the policy off, they run.
TEST_F(KwoDeviceTest, DrawsKeepFlaggedViewsOutOfPlainOutputs) {
    state_->offersInterface = true;
    SetSetting("NUV", "bc65b6a0600ebccae84817930a795a8630403f2a", "1");
    OpenWithFakes();
    test::FakeDevice& device = CreateDevice();
    ASSERT_NO_FATAL_FAILURE(MakePlainAndFlaggedViews());
    const test::FakeCmdBuf& main = device.Fake(0);
    const auto limitFlushes = [&] { return std::ranges::count(main.flushes, FlushReason::DrawLimit); };
    DeviceLayer& top = Entry(DeviceOp::Draw);
    View* const none = nullptr;

    device.SetPowerFlags(1u << 2);
    top.SetShaderResources(BindStage::Pixel, 0, 1, &flaggedView_);
    top.SetRenderTargets(&plainView_, 1, 0, nullptr);
    top.Draw(3, 0);
    top.SetShader(BindStage::Compute, reinterpret_cast<DeviceChild*>(uintptr_t{64}));
    top.SetShaderResources(BindStage::Compute, 0, 1, &flaggedView_);
    top.SetUnorderedAccessViews(&plainView_, nullptr, 0, 1);
    top.Dispatch(1, 1, 1);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_EQ(limitFlushes(), 0) << "a skipped draw counted";

    top.SetRenderTargets(nullptr, 0, 1, nullptr);
    top.Draw(3, 0);
    top.SetUnorderedAccessViews(&none, nullptr, 0, 1);
    top.Dispatch(1, 1, 1);
    EXPECT_EQ(device.draws, (std::vector{DrawKind::Draw, DrawKind::Dispatch}));
    device.SetPowerFlags(0);
    top.SetRenderTargets(&plainView_, 1, 0, nullptr);
    top.Draw(3, 0);
    EXPECT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(limitFlushes(), 3);

    top.SetRenderTargets(nullptr, 0, 1, nullptr);
    top.SetShaderResources(BindStage::Pixel, 0, 1, &none);
    top.SetShaderResources(BindStage::Compute, 0, 1, &none);
    top.SetShader(BindStage::Compute, nullptr);
}

// Video formats are cleared with values in the range of their components; other formats keep theirs.
TEST_F(KwoDeviceTest, VideoClearValuesAreNormalised) {
    OpenWithFakes();
    const FormatTable& formats = *CreateDevice().Device().Formats();
    const auto asWord = [](float value) { return std::bit_cast<uint32_t>(value); };
    const ViewClearValues floats = {.words = {asWord(128.0f), asWord(255.0f), asWord(300.0f), asWord(7.5f)}};
    const ViewClearValues adjusted = AdjustVideoClearValues(formats[ddi::DxgiFormat::Nv12], floats);
    EXPECT_EQ(adjusted.words[0], asWord(128.0f / 255.0f));
    EXPECT_EQ(adjusted.words[1], asWord(1.0f));
    EXPECT_EQ(adjusted.words[2], asWord(1.0f)) << "a value beyond the component saturates";
    const ViewClearValues codes = {.words = {64, 0, 255, 0}, .flags = 1};
    const ViewClearValues fromCodes = AdjustVideoClearValues(formats[ddi::DxgiFormat::Nv12], codes);
    EXPECT_EQ(fromCodes.words[0], asWord(64.0f / 255.0f));
    EXPECT_EQ(fromCodes.words[2], asWord(1.0f));
    EXPECT_EQ(fromCodes.flags, 0u);
    const ViewClearValues kept = AdjustVideoClearValues(formats[ddi::DxgiFormat::R8G8B8A8Unorm], codes);
    EXPECT_EQ(kept.words, codes.words);
    EXPECT_EQ(kept.flags, 1u);
}

TEST_F(KwoDeviceTest, InterfaceWithoutTheLibraryActsAsIfItsFunctionsWereMissing) {
    Adapter& adapter = OpenWithFakes();
    adapter.SetMultimediaLibraryName("absent.dll");
    CreateDevice();
    DeviceLayer& top = Entry(static_cast<DeviceOp>(120));
    EXPECT_EQ(InterfaceAnswer(), 0u);
    KwoObjectRecord* object = nullptr;
    const uintptr_t createArgs[3] = {0, 5, reinterpret_cast<uintptr_t>(&object)};
    EXPECT_EQ(top.MultimediaInterface(127, createArgs), kNoInterface);
    // Kind 3 fails outright.
    EXPECT_EQ(top.MultimediaInterface(141, createArgs), kFail);
    EXPECT_EQ(object, nullptr);
    const uintptr_t hresultArgs[2] = {0, 0};
    EXPECT_EQ(top.MultimediaInterface(133, hresultArgs), kNoInterface);
    // Counts above ten are refused first, as with the library.
    const uintptr_t records[3] = {0, 11, 0};
    EXPECT_EQ(top.MultimediaInterface(132, records), kFail);
    const uintptr_t streams[5] = {0, 0, 0, 11, 0};
    EXPECT_EQ(top.MultimediaInterface(166, streams), kFail);
    // The calls that give no result answer nothing, whatever their arguments are.
    uint32_t out[3] = {1, 2, 3};
    const uintptr_t quietArgs[8] = {0, 0, reinterpret_cast<uintptr_t>(out)};
    for (uint32_t slot : {131u, 167u, 168u, 183u, 184u}) {
        EXPECT_EQ(top.MultimediaInterface(slot, quietArgs), kOk) << slot;
    }
    EXPECT_EQ(out[0], 1u);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

using KwoCmdBufTest = KwoDeviceTest;

// An engine's buffer is made by the first acquire, with the library's sizes, shared by the next and released by the
// last release; engines without a slot, and buffers that are not an engine's, are refused.
TEST_F(KwoCmdBufTest, EngineBuffersAreSharedAndReleasedByTheLastUser) {
    const auto& factory = dynamic_cast<const test::FakeFactory&>(OpenWithFakes().Factory());
    test::FakeDevice& device = CreateDevice();
    KwoDevice& kwo = *device.GetKwoDevice();
    const ddi::KwoCallbacks callbacks = KwoCallbackTable();
    ddi::KwoCmdBufOut out{.size = sizeof out};
    const ddi::KwoCmdBufRequest noSlot = {.size = sizeof noSlot, .engine = 4};
    EXPECT_EQ(callbacks.acquireCommandBuffer(&kwo, &noSlot, &out), kFail);
    const ddi::KwoCmdBufRequest beyond = {.size = sizeof beyond, .engine = 7};
    EXPECT_EQ(callbacks.acquireCommandBuffer(&kwo, &beyond, &out), kFail);

    const ddi::KwoCmdBufRequest video = {.size = sizeof video, .engine = 0, .words = {0x4000, 0, 0, 0}};
    ASSERT_EQ(callbacks.acquireCommandBuffer(&kwo, &video, &out), kOk);
    constexpr auto kLibraryCopy = static_cast<uint32_t>(CmdBufSlot::LibraryCopy);
    DeviceCmdBuf* first = device.CmdBuf(kLibraryCopy);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(out.buffer, first);
    const CmdBufRequest& made = factory.requests.back();
    EXPECT_EQ(made.slot, kLibraryCopy);
    EXPECT_EQ(made.kind, 1u);
    EXPECT_EQ(made.sizes[0], 0x4000u);
    ASSERT_EQ(callbacks.acquireCommandBuffer(&kwo, &video, &out), kOk);
    EXPECT_EQ(out.buffer, first);
    EXPECT_EQ(kwo.CmdBufUses()[kLibraryCopy], 2u);

    const ddi::KwoCmdBufRequest last = {.size = sizeof last, .engine = 6};
    ASSERT_EQ(callbacks.acquireCommandBuffer(&kwo, &last, &out), kOk);
    EXPECT_EQ(factory.requests.back().slot, static_cast<uint32_t>(CmdBufSlot::LibraryFourthMultimedia));
    EXPECT_EQ(factory.requests.back().kind, 7u);
    EXPECT_EQ(callbacks.submitCommandBuffer(&kwo, out.buffer), kOk);
    const ddi::KwoCmdBufQuery query = {.size = sizeof query, .buffer = out.buffer};
    ddi::KwoCmdBufQueryOut where = {.size = sizeof where, .allocation = 7};
    EXPECT_EQ(callbacks.queryCommandBuffer(&kwo, &query, &where), kOk);
    const ddi::KwoCmdBufQuery unknown = {.size = sizeof unknown, .buffer = &where};
    where.allocation = 7;
    EXPECT_EQ(callbacks.queryCommandBuffer(&kwo, &unknown, &where), kFail);
    EXPECT_EQ(where.allocation, 0u);
    EXPECT_EQ(callbacks.releaseCommandBuffer(&kwo, out.buffer), kOk);
    EXPECT_EQ(device.CmdBuf(static_cast<uint32_t>(CmdBufSlot::LibraryFourthMultimedia)), nullptr);

    EXPECT_EQ(callbacks.releaseCommandBuffer(&kwo, first), kOk);
    EXPECT_EQ(device.CmdBuf(kLibraryCopy), first);
    EXPECT_EQ(callbacks.releaseCommandBuffer(&kwo, first), kOk);
    EXPECT_EQ(device.CmdBuf(kLibraryCopy), nullptr);
    int stranger = 0;
    EXPECT_EQ(callbacks.releaseCommandBuffer(&kwo, &stranger), kFail);
    EXPECT_EQ(callbacks.submitCommandBuffer(&kwo, &stranger), kFail);
}

}  // namespace
}  // namespace yub

namespace yub {
namespace {

using KwoResourceTest = KwoDeviceTest;

// A resource made for the library is known to it from the start: created, each subresource opened and given its
// view; without the library's device it cannot be made.
TEST_F(KwoResourceTest, ResourcesOfTheLibraryAreMadeInItWithTheirSubresources) {
    OpenWithFakes();
    DeviceBase& device = CreateDevice();
    ASSERT_NE(device.GetKwoDevice(), nullptr);
    SubresourceExtent extents[3]{};
    ResourceRequest request = TextureRequest(extents, 16, 0, creation_flag::kMultimedia);
    // The library knows the resource by the runtime's handle, not by the other word of the request.
    int runtimeObject = 0;
    request.runtimeResource = {&runtimeObject};
    request.runtimeWord = 0x51;
    // The library places it in the segments that it names.
    state_->outputItemCount = 1;
    state_->outputItems = {1};
    state_->callCount = 0;
    DeviceResource* texture = Entry(DeviceOp::CreateResource).CreateResource(&request);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->State() & DeviceResource::kMultimedia);
    EXPECT_EQ(texture->MultimediaHandle(), 100u);
    EXPECT_EQ(state_->createArgument, reinterpret_cast<uintptr_t>(&runtimeObject));
    std::array<uint32_t, 5> byFunction{};
    std::vector<uint32_t> opened;
    for (uint32_t call = 0; call < state_->callCount; ++call) {
        const Call& made = state_->calls[call];
        if (made.function < byFunction.size()) {
            ++byFunction[made.function];
        }
        if (made.function == 2) {
            opened.push_back(made.words[1]);
        }
    }
    EXPECT_EQ(byFunction[0], 1u);
    EXPECT_EQ(opened, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(byFunction[4], 3u);
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);

    state_->resourceResult = kFail;
    EXPECT_EQ(Entry(DeviceOp::CreateResource).CreateResource(&request), nullptr);
}

// The compression mask of a shader-resource texture is the mask setting's low 19 bits, with bit 19 when the setting
// asks for any of the kinds of bits 0, 2 and 4; the library is asked to open each subresource with it.
TEST_F(KwoResourceTest, TheCompressionMaskComesFromItsSetting) {
    constexpr std::string_view kCompressionMask = "cf9cc97555ac9f489bbb9ffe0b0ae3a97203b69f";
    SetSetting("NUV", kCompressionMask, "16");
    OpenWithFakes();
    DeviceBase& device = CreateDevice();
    ASSERT_EQ(device.Settings().compressionMask, 0x10u);
    SubresourceExtent extents[2]{};
    ResourceRequest request = TextureRequest(extents, 16, 0, creation_flag::kMultimedia);
    state_->outputItemCount = 1;
    state_->outputItems = {1};
    state_->callCount = 0;
    DeviceResource* texture = Entry(DeviceOp::CreateResource).CreateResource(&request);
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> masks;
    for (uint32_t call = 0; call < state_->callCount; ++call) {
        if (state_->calls[call].function == 2) {
            masks.push_back(state_->calls[call].words[3]);
        }
    }
    EXPECT_EQ(masks, (std::vector<uint32_t>{0x80010, 0x80010}));
    Entry(DeviceOp::DestroyResource).DestroyResource(texture);
}

// Copies of the library's resources are offered to the library first, while the setting lets it copy.
TEST_F(KwoResourceTest, CopiesOfTheLibrarysResourcesAreOfferedToItFirst) {
    for (const char* owns : {"1", "0"}) {
        SetSetting("NUV", "4ef75d296a73d46034a327f49a64b20153d4aee5", owns);
        OpenWithFakes();
        DeviceBase& device = CreateDevice();
        ASSERT_NE(device.GetKwoDevice(), nullptr);
        SubresourceExtent extent{};
        ResourceRequest request = TextureRequest({&extent, 1}, 8, 0, creation_flag::kMultimedia);
        state_->outputItemCount = 1;
        state_->outputItems = {1};
        DeviceResource* source = Entry(DeviceOp::CreateResource).CreateResource(&request);
        DeviceResource* destination = Entry(DeviceOp::CreateResource).CreateResource(&request);
        ASSERT_TRUE(source && destination);
        state_->callCount = 0;
        Entry(DeviceOp::CopyResource).CopyResource(destination, source);
        const ddi::Box box = {0, 0, 0, 4, 4, 1};
        Entry(DeviceOp::CopyTextureRegion).CopyTextureRegion(destination, 0, 2, 3, 0, source, 0, &box);
        const bool offered = owns[0] == '0';
        ASSERT_EQ(state_->callCount, offered ? 2u : 0u) << owns;
        if (offered) {
            EXPECT_EQ(state_->calls[0].function, 5u);
            EXPECT_EQ(state_->calls[1].function, 6u);
            // The region copy: the source, the destination's subresource and place, the destination.
            EXPECT_EQ(state_->calls[1].words,
                      (std::array<uint32_t, 4>{source->MultimediaHandle(), 0, destination->MultimediaHandle(), 0}));
        }
        Entry(DeviceOp::DestroyResource).DestroyResource(source);
        Entry(DeviceOp::DestroyResource).DestroyResource(destination);
        device_.reset();
    }
}

}  // namespace
}  // namespace yub

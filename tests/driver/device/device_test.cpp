/*
 * Checks the device layer from creation to tear-down: layer chains, state re-issue, requests to
 * the kernel-mode driver, shared synchronisation objects, submissions and the register-list mode.
 * A test first opens the adapter with OpenWithFakes, which puts a FakeFactory in place, and then
 * makes a device either through the simulated runtime's tables or by hand with
 * CreateScriptedDevice. The private requests of a device made by hand arrive at ScriptedKernel,
 * which records them and lets the test write the reply. The DeviceTest fixture destroys devices
 * newest first and at the end compares the driver heap with its state at the start, so each test
 * also checks for leaked blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>

#include "driver/core/profile/app_profile.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/base/query.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/base/submission_mark.h"
#include "driver/device/compile_options.h"
#include "driver/device/layers/marker_layer.h"
#include "driver/device/object_factory.h"
#include "driver/device/shader_compile_context.h"
#include "driver/device/sync_object.h"
#include "driver/device/tiles/tile_pool.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/surface_address_client.h"
#include "platform/ddi/pipeline.h"
#include "platform/ddi/tables/device_table.h"
#include "platform/heap_control.h"
#include "sim/runtime/callbacks.h"
#include "tests/driver/device/adapter_fixture.h"
#include "tests/driver/device/device_doubles.h"

namespace yub {
namespace {

// Slot 3. Several tests below write the literal number instead, so the two have to stay equal.
constexpr uint32_t kSyncedSlot = ToUnderlying(CmdBufSlot::Synced);

using platform::TakeHeapCensus;

constexpr uint32_t kVersion11_2 = 0xB0010;

// Answers the private requests of a device that the test builds by hand, in place of the kernel-mode driver.
struct ScriptedKernel {
    // One request as it was sent. `words` begins at the request and leaves out the escape header;
    // `request` is a decoded copy of its first bytes, so words[2] is the code that `request.code`
    // gives.
    struct Request {
        ddi::EscapeHeader header;
        ddi::RequestHeader request;
        std::vector<uint32_t> words;
    };

    // The callback gets no pointer to the test, so it finds the recorder through this one static
    // pointer. That allows one ScriptedKernel at a time.
    static ScriptedKernel*& Current() {
        static ScriptedKernel* current = nullptr;
        return current;
    }

    static HResult YUB_DDI_CALL Escape(ddi::RuntimeAdapterHandle, const ddi::EscapeArgs* args) {
        // Needs a live ScriptedKernel, so a device made by hand must be gone before the fixture's
        // `kernel` is.
        ScriptedKernel& self = *Current();
        Request request;
        std::memcpy(static_cast<void*>(&request.header), args->data, sizeof request.header);
        // The request follows the escape header in the same buffer, and this pointer leads into
        // the sender's memory and not into a copy.
        auto* words = reinterpret_cast<uint32_t*>(static_cast<std::byte*>(args->data) + sizeof request.header);
        // Takes the smaller size, so a request shorter than the header structure is not read past
        // its end.
        std::memcpy(static_cast<void*>(&request.request), words,
                    std::min<size_t>(sizeof request.request, request.header.requestSize));
        const size_t count = request.header.requestSize / 4;
        // Copied before the answer runs, so the record shows what was sent and not the reply
        // written over it. A size of 188 bytes gives 47 words.
        request.words.assign(words, words + count);
        self.requests.push_back(request);
        sizes.push_back(args->size);
        // The answer gets the sender's own words, and what it writes there is the reply. Without
        // an answer the request succeeds and its data stays as it was.
        return self.answer ? self.answer(std::span<uint32_t>(words, count)) : kOk;
    }

    ScriptedKernel() { Current() = this; }
    // Clears the pointer, so a request that comes too late meets null and not a destroyed object.
    ~ScriptedKernel() { Current() = nullptr; }

    // The function word of a request of the device-query family, which follows its input size.
    static uint32_t FunctionOf(std::span<const uint32_t> words) { return words.size() > 34 ? words[34] : 0; }

    // May refer to a test's local variables. As requests still come while devices are torn down,
    // such a test has to clear it before it returns.
    std::function<HResult(std::span<uint32_t>)> answer;
    std::vector<Request> requests;
    // Shared by all instances and not reset between tests, so a test that reads it by index clears
    // it first.
    static inline std::vector<uint32_t> sizes;
};

// Keeps both kinds of device: `devices_` made through the runtime and `handMade_` built in place.
// Reports any driver heap block that a test leaves behind.
class DeviceTest : public test::AdapterFixture {
protected:
    // Devices go first, then the adapter they were made on, and only then are the blocks counted;
    // left to the members' own destructors, these would still hold blocks at the comparison.
    // Devices made by hand are gone by now, because TearDown runs earlier.
    ~DeviceTest() override {
        devices_.clear();
        runtimeAdapter.reset();
        EXPECT_EQ(TakeHeapCensus().liveBlocks, blocksBefore_);
    }

    // Opens the adapter with stand-ins for the hardware layer's objects.
    Adapter& OpenWithFakes(const sim::AdapterModel& model = sim::kDefaultAdapter,
                           void (*change)(sim::GpuRecords&) = nullptr) {
        // The adapter opens with its own factory, which is replaced afterwards, so the substitutes
        // serve the objects made from here on.
        Adapter& adapter = Open(model, change);
        UniquePtr<test::FakeFactory> factory = New<test::FakeFactory>();
        EXPECT_TRUE(factory && factory->Init());
        // Taken before the move empties the pointer. The adapter owns the factory from then on,
        // and `factory_` is good only as long as the adapter keeps it.
        factory_ = factory.get();
        adapter.ReplaceFactory(std::move(factory));
        return adapter;
    }

    // A device made through the runtime's tables.
    sim::RuntimeDevice& CreateDevice(HResult expected, uint32_t version = kVersion11_2, uint32_t flags = 0) {
        // Each device has its own allocation, so the returned reference stays good when a later
        // call makes the vector grow.
        sim::RuntimeDevice& device = *devices_.emplace_back(std::make_unique<sim::RuntimeDevice>(*runtimeAdapter));
        EXPECT_EQ(device.Create(version, flags), expected);
        return device;
    }

    // A device made by hand, whose private requests the test answers.
    DdiDevice& CreateScriptedDevice(DdiDevice* parent = nullptr, uint32_t version = kVersion11_2) {
        // Filled in with the first device alone. A test changes callbacks after making that
        // device, and a second device then leaves the changes in place.
        if (!callbacks_.escape) {
            callbacks_ = sim::Callbacks().device;
            callbacks_.escape = ScriptedKernel::Escape;
        }
        // Allocated singly because the driver's device is built inside it and must not move when
        // the vector grows.
        handMade_.push_back(std::make_unique<HandMade>(*runtimeAdapter));
        HandMade& made = *handMade_.back();
        const ddi::CreateDeviceArgs args = {.runtimeDevice = {&made.runtimeDevice},
                                            .interfaceVersion = version,
                                            .interfaceBuild = ddi::kInterfaceBuild,
                                            .deviceCallbacks = &callbacks_,
                                            .device = {made.storage},
                                            .coreCallbacks = &sim::Callbacks().core};
        Adapter& adapter = DdiAdapter::From(runtimeAdapter->Handle()).Owner();
        // Built in place in raw storage, as the runtime provides it, so it has to be ended by an
        // explicit destructor call and not by delete.
        made.device = ::new (made.storage) DdiDevice(adapter, parent);
        // The second argument is true for a device with a parent, which makes it a secondary one.
        EXPECT_EQ(made.device->Init(args, parent != nullptr), kOk);
        return *made.device;
    }

    // The device must already have its hardware layer. The checked cast throws if that layer was
    // not made by FakeFactory.
    static test::FakeDevice& HardwareOf(const DdiDevice& device) {
        return dynamic_cast<test::FakeDevice&>(*device.Hardware());
    }

    // The device made by hand last goes, as the runtime destroys it.
    void DestroyLastDevice() {
        // Ends the device before its storage and runtime device go; popping alone would free the
        // bytes without running the destructor.
        std::destroy_at(handMade_.back()->device);
        handMade_.pop_back();
    }

    // Goes from the newest to the oldest, so a secondary device is gone before the parent whose
    // memory manager it uses. It runs before any destructor, while `kernel` and the fields of
    // derived fixtures that its answer reads still exist.
    void TearDown() override {
        while (!handMade_.empty()) {
            DestroyLastDevice();
        }
    }

    // The device callbacks of the devices made by hand.
    ddi::DeviceCallbacks& HandMadeCallbacks() { return callbacks_; }

    test::FakeFactory* factory_ = nullptr;
    ScriptedKernel kernel;

private:
    struct HandMade {
        explicit HandMade(sim::RuntimeAdapter& adapter) : runtimeDevice(adapter) {}

        // Stands for the runtime's device to the simulated kernel-mode driver; the driver's device is made by hand.
        sim::RuntimeDevice runtimeDevice;
        // Raw bytes with the alignment that the device needs; nothing is constructed here until
        // CreateScriptedDevice does it.
        alignas(DdiDevice) std::byte storage[sizeof(DdiDevice)];
        DdiDevice* device = nullptr;
    };

    // Counted when the fixture is built, before a test opens an adapter, so everything a test
    // allocates has to be given back for the final comparison.
    size_t blocksBefore_ = TakeHeapCensus().liveBlocks;
    std::vector<std::unique_ptr<sim::RuntimeDevice>> devices_;
    std::vector<std::unique_ptr<HandMade>> handMade_;
    ddi::DeviceCallbacks callbacks_{};
};

class EachAdapter : public DeviceTest, public testing::WithParamInterface<sim::AdapterModel> {};

INSTANTIATE_TEST_SUITE_P(, EachAdapter, testing::ValuesIn(sim::kAdapterModels),
                         [](const auto& info) { return std::string(info.param.name); });

// The client of the internal operations cannot start yet, so a device of the real factory fails whole.
TEST_P(EachAdapter, CreatesAndDestroysTwoDevices) {
    OpenWithFakes(GetParam());
    // Both interface levels run on the same open adapter, so anything left by the first round
    // would be met by the second.
    for (uint32_t version : {ddi::kInterfaceVersion12, kVersion11_2}) {
        sim::RuntimeDevice& first = CreateDevice(kOk, version);
        sim::RuntimeDevice& second = CreateDevice(kOk, version);
        const DdiDevice& device = DdiDevice::From(first.Handle());
        EXPECT_NE(&device, &DdiDevice::From(second.Handle()));
        EXPECT_EQ(device.Level(), version == kVersion11_2 ? InterfaceLevel::Version11_2 : InterfaceLevel::Version12);
        ASSERT_NE(device.Hardware(), nullptr);
        EXPECT_NE(device.Hardware()->CmdBuf(0), nullptr);
        EXPECT_NE(device.Hardware()->MemoryManager(), nullptr);
        // The older device goes first and the younger one is still destroyed normally, which shows
        // that it does not lean on the older.
        first.Destroy();
        second.Destroy();
    }
}

TEST_F(DeviceTest, RefusesAnUnknownInterfaceVersion) {
    OpenWithFakes();
    // One above the known 0xB0010: a version near a known one is not rounded to it.
    CreateDevice(kFail, 0xB0011);
    // No buffer was asked for, so the refusal comes before the device starts to build anything.
    EXPECT_TRUE(factory_->requests.empty());
}

TEST_F(DeviceTest, FailsCleanlyWithoutMemory) {
    OpenWithFakes();
    const size_t blocksBefore = TakeHeapCensus().liveBlocks;
    // Refuses allocation 0, then 1, then 2 and so on, with a new device each time. The loop ends
    // with the first round in which nothing was refused, so each allocation that creation makes
    // has had its turn.
    for (uint64_t nth = 0;; ++nth) {
        platform::FailedAllocation failure(nth);
        sim::RuntimeDevice device(*runtimeAdapter);
        const HResult result = device.Create(kVersion11_2);
        // Also called after a failed creation, which must leave the device in a state that bears
        // it.
        device.Destroy();
        // Compared in each round, so the message names the very allocation whose refusal left a
        // block behind.
        ASSERT_EQ(TakeHeapCensus().liveBlocks, blocksBefore) << "with allocation " << nth << " refused";
        if (!failure.Happened()) {
            // The result is checked in the last round alone. In earlier rounds a refusal may or
            // may not make the creation fail, and what counts there is that no block remains.
            EXPECT_EQ(result, kOk);
            break;
        }
    }
}

TEST_F(DeviceTest, FailsCleanlyWhenTheRuntimeRefusesCallbacks) {
    OpenWithFakes();
    const size_t blocksBefore = TakeHeapCensus().liveBlocks;
    for (uint64_t nth = 0;; ++nth) {
        // Arms the refusal anew for this round, in the same pattern as the allocations above:
        // callback 0, then 1, until none is refused.
        runtimeAdapter->Faults().FailNth(nth);
        sim::RuntimeDevice device(*runtimeAdapter);
        // The result is not looked at, as the test is about what remains and not about which
        // callbacks the device can do without.
        device.Create(kVersion11_2);
        device.Destroy();
        ASSERT_EQ(TakeHeapCensus().liveBlocks, blocksBefore) << "with callback " << nth << " refused";
        if (!runtimeAdapter->Faults().Refused()) {
            break;
        }
    }
    // The last round leaves a refusal armed for a callback that never came. It is cleared so that
    // it does not strike during tear-down.
    runtimeAdapter->Faults().Clear();
}

// A device's compile options follow its adapter's settings and the device's own state; without a device they are the
// settings' defaults, with no workers and nothing of a device.
TEST_F(DeviceTest, CompileOptionsComeFromTheAdaptersSettingsOrTheDefaults) {
    SetSetting("NUV", "76952e9b028d6af39f66a8668ce919180fb4c753", "3");  // 258, the compilers kept in a fixed pool
    SetSetting("NUV", "0eece81ccc5166ab34636a986012d8c155754717", "0");  // 259, 0: the pool keeps an idle compiler
    SetSetting("NUV", "87c4bd4b085ebc94963935766054f282dd3b4146", "5");  // 266, the first forced option value
    SetSetting("NUV", "b5aa371961066520ef1be6afa6004a080eda9356", "9");  // 276, the last forced option mask
    SetSetting("NUV", "2f7941b452cfea7274e0dbfd92e52f349b892cee", "1");  // 257, the first request switch
    const Adapter& adapter = OpenWithFakes();
    // This small structure is what the filling learns of a device, so the test needs no real one.
    const CompilingDevice device = {.adapter = adapter, .isSecondary = true, .locks = true};
    CompileOptions with;
    CompileOptions without;
    FillCompileContextOptions(with, &device, 130, 20);
    // Same family and revision as above with no device, so any difference between the two results
    // comes from the device and its adapter.
    FillCompileContextOptions(without, nullptr, 130, 20);

    EXPECT_EQ(with.family, 130u);
    EXPECT_EQ(with.revision, 20u);
    EXPECT_TRUE(with.compilingDisabled);
    EXPECT_TRUE(with.usesFixedPoolSize);
    EXPECT_EQ(with.fixedPoolSize, 3u);
    // The setting 0 replaces a default of true, as the options without a device show further down.
    // Checking the value 0 proves that the setting was read and not skipped as unset.
    EXPECT_FALSE(with.keepNoIdleCompiler);
    EXPECT_EQ(with.optionValues[0], 5u);
    EXPECT_EQ(with.optionMasks[4], 9u);
    EXPECT_EQ(with.requestSwitches[0], 1u);

    // The family comes from the argument and is there without a device too, whereas none of the
    // values 3, 5, 9 and 1 set above may appear in these options.
    EXPECT_EQ(without.family, 130u);
    EXPECT_FALSE(without.compilingDisabled);
    EXPECT_FALSE(without.usesFixedPoolSize);
    EXPECT_FALSE(without.workers.enabled);
    EXPECT_EQ(without.workers.threadCount, 0u);
    EXPECT_EQ(without.fixedPoolSize, 0u);
    EXPECT_TRUE(without.keepNoIdleCompiler);
    EXPECT_EQ(without.optionValues[0], 0u);
    EXPECT_EQ(without.optionMasks[4], 0u);
    EXPECT_EQ(without.requestSwitches[0], 0u);
}

// A device that is to keep a tracker cannot start without one, whether the hardware layer makes none or the one it
// makes cannot start; neither leaves anything behind.
TEST_F(DeviceTest, ADeviceThatCannotKeepItsTrackerFails) {
    constexpr std::string_view kUsageTrackerSetting = "b8b503e632848ae158bdeb3949459152acd6673d";
    SetSetting("NUV", kUsageTrackerSetting, "1");
    OpenWithFakes();
    // With a tracker that starts, the same setting gives a good device, so the failures below come
    // from the tracker and not from the setting.
    CreateDevice(kOk);
    // FakeFactory copies this into the next tracker, whose Init then answers false.
    factory_->trackerStarts = false;
    CreateDevice(kFail);
    // Now there is no tracker at all. That neither failure leaves anything behind is checked by
    // the fixture's block count at the end.
    factory_->makesTracker = false;
    CreateDevice(kFail);
}

TEST_F(DeviceTest, FailedHardwareSetUpLeavesNothing) {
    OpenWithFakes();
    // InitHardware answers with this code, but the runtime is told kFail: the reason is not passed
    // on.
    factory_->hardwareResult = kOutOfMemory;
    CreateDevice(kFail);
    // Put right again, so that the second failure can come from the command buffers alone.
    factory_->hardwareResult = kOk;
    factory_->failCmdBufs = true;
    CreateDevice(kFail);
}

// The first command buffer is tried once more without GPU virtual addresses, and only once.
TEST_F(DeviceTest, AFirstCommandBufferThatFailsIsTriedOnceMoreWithoutVirtualAddresses) {
    OpenWithFakes();
    // Refuses the first request, which asks for virtual addresses, and accepts the second, which
    // does not.
    factory_->failGpuVaCmdBufs = true;
    const DdiDevice& device = DdiDevice::From(CreateDevice(kOk).Handle());
    // The memory manager follows the buffer that was finally made, not the one first tried.
    EXPECT_FALSE(device.Hardware()->MemoryManager()->UsesGpuVa());
    // At least two, because the device may ask for further buffers after these.
    ASSERT_GE(factory_->requests.size(), 2u);
    EXPECT_TRUE(factory_->requests[0].gpuVaMode);
    EXPECT_FALSE(factory_->requests[1].gpuVaMode);
    // The second try is for the same slot and not for the next one.
    EXPECT_EQ(factory_->requests[0].slot, factory_->requests[1].slot);

    factory_->failGpuVaCmdBufs = false;
    // Now the second try fails as well, and the count of exactly two shows that no third follows.
    factory_->failCmdBufs = true;
    factory_->requests.clear();
    CreateDevice(kFail);
    EXPECT_EQ(factory_->requests.size(), 2u);
}

// A factory that makes only what the base cannot: the base makes the device layer's own objects for the device it
// is given, and its stream-output stage is the factory's own geometry stage.
class BaseObjectFactory final : public ObjectFactory {
public:
    UniquePtr<ChipBase> CreateChip(const Adapter&) const override { return nullptr; }
    UniquePtr<FormatTable> CreateFormatTable(const Adapter&, InterfaceLevel, FeatureTier) const override {
        return nullptr;
    }
    DeviceBase* CreateDevice(DdiDevice&, DeviceBase*) const override { return nullptr; }
    DeviceCmdBuf* CreateCmdBuf(DeviceBase&, const CmdBufRequest&) const override { return nullptr; }
    ResourceDescription* CreateResourceDescription(DeviceBase&, const ResourceRequest&) const override {
        return nullptr;
    }
    DeviceResource* CreateResource(DeviceBase&, ResourceDescription&, const ResourceRequest&) const override {
        return nullptr;
    }
    Subresource* CreateSubresource(DeviceResource&) const override { return nullptr; }
    View* CreateTargetView(DeviceBase&, const ViewRequest&) const override { return nullptr; }
    View* CreateDepthStencilView(DeviceBase&) const override { return nullptr; }
    View* CreateShaderResourceView(DeviceBase&, const ViewRequest&) const override { return nullptr; }
    DeviceChild* CreateStage(DeviceBase&, DdiStage stage) const override {
        // Notes the stage that was asked for and makes nothing, so the test sees which stage the
        // base's stream-output method chose.
        stages.push_back(stage);
        return nullptr;
    }

    mutable std::vector<DdiStage> stages;
};

TEST_F(DeviceTest, TheFactoryBaseMakesTheDeviceLayersOwnObjects) {
    OpenWithFakes();
    DeviceBase& device = *DdiDevice::From(CreateDevice(kOk).Handle()).Hardware();
    const BaseObjectFactory factory;

    // Null is this factory's answer for a stage, handed on by the base. The next line shows that
    // the base asked for the geometry stage, and only once.
    EXPECT_EQ(factory.CreateStreamOutputStage(device), nullptr);
    EXPECT_EQ(factory.stages, std::vector{DdiStage::Geometry});

    // Takes over the object and frees it on return, so nothing made here counts as leaked. It is
    // true only if the object exists and names the given device.
    auto ownedBy = [&](auto* made) {
        UniquePtr<std::remove_pointer_t<decltype(made)>> object(made);
        return object && &object->Device() == &device;
    };
    EXPECT_TRUE(ownedBy(factory.CreateSamplerState(device)));
    EXPECT_TRUE(ownedBy(factory.CreateRasterizerState(device)));
    EXPECT_TRUE(ownedBy(factory.CreateDepthStencilState(device)));
    EXPECT_TRUE(ownedBy(factory.CreateBlendState(device)));
    EXPECT_TRUE(ownedBy(factory.CreateStreamOutputDecl(device)));
    EXPECT_TRUE(ownedBy(factory.CreateQuery(device, DeviceQueryType{})));
    // Checked for existence alone. The temporary pointer frees the object at the end of the
    // statement.
    EXPECT_NE(UniquePtr<InternalOpClient>(factory.CreateInternalOpClient(device)), nullptr);
    EXPECT_TRUE(ownedBy(factory.CreateTilePool(device)));
    // Declared outside the call, since the compile context is made over these options and they
    // have to outlive it.
    CompileOptions options;
    EXPECT_TRUE(ownedBy(factory.CreateShaderCompileContext(device, options)));
    EXPECT_NE(UniquePtr<ElementLayout>(factory.CreateElementLayout(device)), nullptr);
    EXPECT_NE(UniquePtr<SurfaceAddressClient>(factory.CreateSurfaceAddressClient(device)), nullptr);
    EXPECT_NE(factory.CreateAppProfile(), nullptr);
    // The base makes no tracker, so a device that is to keep one needs a factory that overrides
    // this method.
    EXPECT_EQ(factory.CreateUsageTracker(device), nullptr);
}

TEST_F(DeviceTest, SetsTheFlagWordFromSettingsAndCreateFlags) {
    OpenWithFakes();
    // The first two cases differ in the create flag alone and the first and third in the version
    // alone, so each reason for not locking is tested by itself.
    const struct {
        uint32_t version;
        uint32_t flags;
        bool locks;
    } kCases[] = {
        {kVersion11_2, 0, true},
        {kVersion11_2, ddi::CreateDeviceArgs::kSingleThreaded.kMask, false},
        {0xA0002, 0, false},  // Below 11_0 nothing locks.
    };
    for (const auto& c : kCases) {
        const DdiDevice& device = DdiDevice::From(CreateDevice(kOk, c.version, c.flags).Handle());
        // Case 1 must lock, case 2 is single-threaded and case 3 is below 11_0, so the flag is
        // expected once in three.
        EXPECT_EQ(device.Flags().Has(DeviceFlag::Locking), c.locks) << std::hex << c.version << " " << c.flags;
        EXPECT_TRUE(device.Flags().Has(DeviceFlag::Created));
        EXPECT_FALSE(device.Flags().Has(DeviceFlag::ResidentAllocations));
    }
}

TEST_F(DeviceTest, ChainsTheMarkerLayerBeforeTheHardwareDevice) {
    OpenWithFakes();
    DdiDevice& device = DdiDevice::From(CreateDevice(kOk).Handle());
    ASSERT_EQ(device.LayerCount(), 2u);
    DeviceLayer* marker = device.Layer(LayerKind::Marker);
    DeviceLayer* hardware = device.Layer(LayerKind::Hardware);
    ASSERT_NE(marker, nullptr);
    for (uint16_t id = 0; id < kFunctionIdCount; ++id) {
        // A table names, for each operation, the layer to call: the entry table for calls from
        // outside, and a layer's next table for calls that it passes on. At the start each
        // operation leads to the marker layer and from there to the hardware.
        ASSERT_EQ(device.EntryTable()->At(id), marker);
        ASSERT_EQ(marker->NextTable()->At(id), hardware);
    }
    EXPECT_EQ(device.OwnTable(LayerKind::Hardware), marker->NextTable());

    // The first call through the marker layer points the entry table past it, for that operation alone.
    EXPECT_EQ(device.EntryLayer(DeviceOp::FlushMain)->FlushMain(0), 0u);
    EXPECT_EQ(device.EntryTable()->At(FunctionIdOf(DeviceOp::FlushMain)), hardware);
    EXPECT_EQ(device.EntryTable()->At(FunctionIdOf(DeviceOp::QueryDeviceInfo)), marker);
    // The call that changed the table was itself carried out, and once: slot 0 has one flush, with
    // the main reason.
    EXPECT_EQ(HardwareOf(device).Fake(0).flushes, std::vector{FlushReason::Main});
}

TEST_F(DeviceTest, ThreeLayersLeadPastThoseThatOnlyPassAnOperationOn) {
    // Adds a third layer, the null layer, between the marker layer and the hardware.
    SetSetting("NUV", "f3df5d64f4ad6a928e86d95f8238e2d2411a4c87", "1");
    OpenWithFakes();
    DdiDevice& device = DdiDevice::From(CreateDevice(kOk).Handle());
    ASSERT_EQ(device.LayerCount(), 3u);
    DeviceLayer* marker = device.Layer(LayerKind::Marker);
    DeviceLayer* null = device.Layer(LayerKind::Null);
    DeviceLayer* hardware = device.Layer(LayerKind::Hardware);
    ASSERT_NE(null, nullptr);
    const uint16_t gamma = FunctionIdOf(DeviceOp::GetGammaCaps);
    const uint16_t buffers = FunctionIdOf(DeviceOp::SetVertexBuffers);
    const uint16_t topology = FunctionIdOf(DeviceOp::SetPrimitiveTopology);
    ASSERT_EQ(gamma, 79u);

    // Neither the marker layer nor the null layer takes the gamma capabilities: both earlier tables lead to the
    // hardware, which hands the runtime's record to its hook; the device base's hook clears it.
    std::array<uint32_t, DeviceBase::kGammaCapsWords> caps;
    // Starts as all ones, so that zeros afterwards prove the hook wrote each word.
    caps.fill(0xFFFFFFFF);
    const GammaCapsRequest request = {.caps = caps.data()};
    EXPECT_EQ(device.EntryLayer(DeviceOp::GetGammaCaps)->GetGammaCaps(&request), kOk);
    EXPECT_EQ(device.EntryTable()->At(gamma), hardware);
    EXPECT_EQ(marker->NextTable()->At(gamma), hardware);
    EXPECT_EQ(null->NextTable()->At(gamma), hardware);
    ASSERT_EQ(HardwareOf(device).hookCalls.size(), 1u);
    EXPECT_EQ(HardwareOf(device).hookCalls[0].hook, 346u);
    EXPECT_EQ(HardwareOf(device).hookCalls[0].arguments, caps.data());
    EXPECT_TRUE(std::ranges::all_of(caps, [](uint32_t word) { return word == 0; }));
    // Tables change for the called operation alone: vertex buffers have not been set yet, so both
    // tables still lead one layer down.
    EXPECT_EQ(device.EntryTable()->At(buffers), marker);
    EXPECT_EQ(marker->NextTable()->At(buffers), null);

    // The null layer takes the topology and keeps it from the hardware. The marker layer answers the topology
    // itself, so the entry table keeps leading to it.
    device.EntryLayer(DeviceOp::SetPrimitiveTopology)->SetPrimitiveTopology(4);
    EXPECT_EQ(device.EntryTable()->At(topology), marker);
    EXPECT_EQ(marker->NextTable()->At(topology), null);
    EXPECT_EQ(null->NextTable()->At(topology), hardware);
    EXPECT_EQ(static_cast<DeviceBase*>(hardware)->Bindings().topology, 0u);
    // So does state issued again from the top of the chain.
    static_cast<DeviceBase*>(hardware)->SetPrimitiveTopology(3);
    device.ReapplyState(LayerKind::Marker, ToUnderlying(DirtyA::Topology), 0);
    EXPECT_EQ(static_cast<DeviceBase*>(hardware)->Bindings().topology, 3u);
}

TEST_F(DeviceTest, ACallOnARecordReachesTheObjectThatItNames) {
    OpenWithFakes();
    DdiDevice& device = DdiDevice::From(CreateDevice(kOk).Handle());
    struct Object final : RecordedObject {
        uint32_t OnRecordCall(uint32_t word, const void* record) override {
            calls.emplace_back(word, record);
            // Any value but 0 will do here, since 0 is the answer for a record that names no
            // object.
            return 9;
        }
        std::vector<std::pair<uint32_t, const void*>> calls;
    } object;
    DeviceLayer* entry = device.EntryLayer(DeviceOp::ForwardToRecordObject);
    // The caller's word in the record is 1 and the one passed to the call is 5; the object must
    // get the 5.
    ObjectRecordHead record{.callerWord = 1, .object = &object};
    EXPECT_EQ(entry->ForwardToRecordObject(5, &record), 9u);
    EXPECT_EQ(object.calls, (std::vector<std::pair<uint32_t, const void*>>{{5, &record}}));
    // A record without an object and a missing record are both answered with 0, and the count
    // below shows that the object was not called again.
    record.object = nullptr;
    EXPECT_EQ(entry->ForwardToRecordObject(5, &record), 0u);
    EXPECT_EQ(entry->ForwardToRecordObject(5, nullptr), 0u);
    EXPECT_EQ(object.calls.size(), 1u);
}

TEST_F(DeviceTest, MarkerLayerReplacesOneTopologyUntilReset) {
    OpenWithFakes();
    DdiDevice& device = DdiDevice::From(CreateDevice(kOk).Handle());
    auto& marker = static_cast<MarkerLayer&>(*device.Layer(LayerKind::Marker));
    auto& hardware = static_cast<DeviceBase&>(*device.Layer(LayerKind::Hardware));
    // Arms one replacement. The first topology set after it, 3, arrives as 7; the second 3 arrives
    // as 3.
    marker.ReplaceNextTopology(7);
    device.EntryLayer(DeviceOp::SetPrimitiveTopology)->SetPrimitiveTopology(3);
    EXPECT_EQ(hardware.Bindings().topology, 7u);
    device.EntryLayer(DeviceOp::SetPrimitiveTopology)->SetPrimitiveTopology(3);
    EXPECT_EQ(hardware.Bindings().topology, 3u) << "replaced once only";
    // Armed again, but this time Reset drops it before a topology comes, so the 4 arrives
    // unchanged.
    marker.ReplaceNextTopology(7);
    EXPECT_EQ(marker.Reset(), kOk);
    device.EntryLayer(DeviceOp::SetPrimitiveTopology)->SetPrimitiveTopology(4);
    EXPECT_EQ(hardware.Bindings().topology, 4u);
}

// With the setting, the runtime re-issues the groups itself: whole ranges where a group has slots, and always the
// closing entry. Without it the device re-issues them.
TEST_F(DeviceTest, TheRuntimeReissuesTheStateWhenTheSettingAsks) {
    using Refresh = sim::RuntimeDevice::StateRefresh;
    constexpr uint32_t kAll = ddi::StateRefreshCallbacks::kWholeRange;
    // Has to be in place before the adapter is opened and the device is made.
    SetSetting("NUV", "2124d83210ec8c424e1292a33656ec50ad90b178", "1");
    OpenWithFakes();
    sim::RuntimeDevice& runtime = CreateDevice(kOk);
    DdiDevice& device = DdiDevice::From(runtime.Handle());
    auto& hardware = static_cast<DeviceBase&>(*device.Layer(LayerKind::Hardware));
    const uint32_t topology = ToUnderlying(DirtyA::Topology);
    device.ReapplyState(LayerKind::Marker, 1u << 26 | 1u << 21 | 1u << 0 | topology, 1u << 4);
    // The comparison covers the order as well as the entries, so a change in the order of the
    // groups fails here.
    std::vector<Refresh> expected{{17, 0, 0}, {8, 0, kAll},  {9, 0, 0}, {12, 0, 0},
                                  {5, 0, 0},  {39, 0, kAll}, {25, 0, 0}};
    EXPECT_EQ(runtime.TakeStateRefreshes(), expected);
    // The mark for a running re-issue must be down again afterwards, also when the runtime does
    // the work.
    EXPECT_FALSE(hardware.IsReapplyingState());

    // With no group asked for, the runtime still gets the one closing entry.
    device.ReapplyState(LayerKind::Marker, 0, 0);
    EXPECT_EQ(runtime.TakeStateRefreshes(), (std::vector<Refresh>{{25, 0, 0}}));
}

// A runtime that gives no state-refresh table leaves the re-issue to the device even when the setting asks for the
// runtime: the groups go down the chain from the given layer.
TEST_F(DeviceTest, WithoutARefreshTableTheDeviceReissuesTheState) {
    SetSetting("NUV", "2124d83210ec8c424e1292a33656ec50ad90b178", "1");
    OpenWithFakes();
    // The arguments for a device made by hand carry no state-refresh table, which is what this
    // test needs.
    DdiDevice& device = CreateScriptedDevice();
    auto& marker = static_cast<MarkerLayer&>(*device.Layer(LayerKind::Marker));
    auto& hardware = static_cast<DeviceBase&>(*device.Layer(LayerKind::Hardware));
    // Set on the hardware directly, past the marker layer. With the replacement armed next, the
    // result tells the path taken: 7 if the re-issue goes through the marker layer, 3 if it does
    // not.
    hardware.SetPrimitiveTopology(3);
    marker.ReplaceNextTopology(7);
    device.ReapplyState(LayerKind::Marker, ToUnderlying(DirtyA::Topology), 0);
    EXPECT_EQ(hardware.Bindings().topology, 7u);
    EXPECT_FALSE(hardware.IsReapplyingState());
}

TEST_F(DeviceTest, MarkerLayerKeepsMarkersAndPassesOtherCalls) {
    OpenWithFakes();
    DdiDevice& device = DdiDevice::From(CreateDevice(kOk).Handle());
    auto& marker = static_cast<MarkerLayer&>(*device.Layer(LayerKind::Marker));
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(marker.ReportMemoryResource(MarkerLayer::MarkerValue(5), MarkerLayer::kMarkerWord), kOk);
    }
    // A null marker is accepted but not queued: the count below stays at 20.
    EXPECT_EQ(marker.ReportMemoryResource(nullptr, MarkerLayer::kMarkerWord), kOk);
    EXPECT_EQ(marker.QueuedMarkers(), 20u);
    EXPECT_EQ(marker.Reset(), kOk);
    EXPECT_EQ(marker.QueuedMarkers(), 0u);

    // Anything else reaches the hardware device, which refuses a call without a resource.
    EXPECT_EQ(marker.ReportMemoryResource(nullptr, 5), kInvalidArg);
    // The marker layer takes this operation itself, so the entry table keeps leading to it even
    // after a call that it passed on.
    EXPECT_EQ(device.EntryTable()->At(FunctionIdOf(DeviceOp::ReportMemoryResource)), &marker);
}

TEST_F(DeviceTest, SecondaryDeviceSharesItsParentsTableAndMemory) {
    OpenWithFakes();
    // Made first and therefore destroyed last, which a parent needs.
    DdiDevice& parent = CreateScriptedDevice();
    DdiDevice& child = CreateScriptedDevice(&parent);
    EXPECT_TRUE(child.IsSecondary());
    EXPECT_EQ(child.Formats(), parent.Formats());
    // The pointers are equal, so the manager is shared and not copied.
    EXPECT_EQ(child.Hardware()->MemoryManager(), parent.Hardware()->MemoryManager());
    // Each layer's parent is the layer of the same kind in the parent device, not the parent
    // device's first layer.
    EXPECT_EQ(child.Layer(LayerKind::Hardware)->Parent(), parent.Layer(LayerKind::Hardware));
    EXPECT_EQ(child.Layer(LayerKind::Marker)->Parent(), parent.Layer(LayerKind::Marker));

    // The memory manager is the parent's: a secondary device that goes leaves it running.
    const GpuMemoryManager& shared = *parent.Hardware()->MemoryManager();
    // Must hold before the child goes, or the same check afterwards would say nothing about the
    // child.
    ASSERT_TRUE(shared.DefersRelease());
    DestroyLastDevice();
    EXPECT_TRUE(shared.DefersRelease());
}

// A hardware layer without a pipeline context makes no shaders or pipeline objects: the runtime learns only that
// there is none, and its storage holds null whatever it held before.
TEST_F(DeviceTest, PipelineEntriesWithoutAContextLeaveNullInTheStorage) {
    OpenWithFakes();
    sim::RuntimeDevice& device = CreateDevice(kOk, ddi::kInterfaceVersion12);
    // Points to itself: a value that is surely not null, so a null afterwards was written by the
    // entry.
    void* stale = &stale;

    // The handle passed below holds the address of this variable, so the entry's write to its
    // storage can be read here.
    void* signature = stale;
    const ddi::RootSignatureDesc signatureDesc{};
    const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
    EXPECT_EQ(device.Call(&ddi::DeviceTable::createRootSignature, &signatureArgs, ddi::RootSignatureHandle{&signature}),
              kFail);
    EXPECT_EQ(signature, nullptr);

    void* pipeline = stale;
    const ddi::CreatePipelineArgs pipelineArgs = {.pipeline = ddi::PipelineHandle{&pipeline}};
    // This entry takes its handle inside the arguments instead of as a parameter, and has to clear
    // the storage all the same.
    EXPECT_EQ(device.Call(&ddi::DeviceTable::createPipeline, &pipelineArgs), kFail);
    EXPECT_EQ(pipeline, nullptr);

    void* shader = stale;
    const std::array<uint32_t, 2> code = {};
    EXPECT_EQ(device.Call(&ddi::DeviceTable::createComputeShader, code.data(), ddi::RootSignatureHandle{},
                          ddi::ShaderHandle{&shader}),
              kFail);
    EXPECT_EQ(shader, nullptr);

    void* loaded = stale;
    const std::array<std::byte, 64> blob{};
    EXPECT_EQ(device.Call(&ddi::DeviceTable::loadPipeline, 0u, blob.size(), static_cast<const void*>(blob.data()),
                          ddi::PipelineHandle{&loaded}, 0u),
              kFail);
    EXPECT_EQ(loaded, nullptr);
}

TEST_F(DeviceTest, EscapesCarryTheirHeaderAndReturnTheReply) {
    OpenWithFakes();
    DdiDevice& device = CreateScriptedDevice();
    // Creating the device may already have sent requests; from here on the list holds only those
    // of the test.
    kernel.requests.clear();
    ScriptedKernel::sizes.clear();
    kernel.answer = [](std::span<uint32_t> words) {
        // Writes a reply and then refuses, to show that the two are independent.
        words[0] = 0xABCD;
        return kFail;
    };
    uint32_t request[16] = {1, 2, 3};
    // The kernel's result comes back as it is, and the 64 bytes of the request travel behind a
    // header that the caller does not see.
    EXPECT_EQ(device.EscapeRaw(request, sizeof request, false, 0), kFail);
    ASSERT_EQ(kernel.requests.size(), 1u);
    EXPECT_EQ(kernel.requests[0].header.kind, ddi::EscapeHeader::kKind);
    EXPECT_EQ(kernel.requests[0].header.version, ddi::EscapeHeader::kVersion);
    EXPECT_EQ(kernel.requests[0].header.requestSize, sizeof request);
    EXPECT_EQ(ScriptedKernel::sizes[0], sizeof request + sizeof(ddi::EscapeHeader));
    // Even a failed request overwrites the caller's data.
    EXPECT_EQ(request[0], 0xABCDu);
    // Words that the kernel did not touch come back as they were sent.
    EXPECT_EQ(request[1], 2u);
}

TEST_F(DeviceTest, AsksForTheModePairOnce) {
    // The feature is switched on before the adapter opens, as the device reads it from the
    // adapter's records.
    OpenWithFakes(sim::kDefaultAdapter,
                  [](sim::GpuRecords& gpu) { gpu.info.features.Set(ddi::GpuFeature::PlatformServices); });
    DdiDevice& device = CreateScriptedDevice();
    kernel.requests.clear();
    // Output word 1 says that the pair is valid, word 2 holds the code.
    kernel.answer = [](std::span<uint32_t> words) {
        if (words[2] == ToUnderlying(ddi::EscapeCode::ModePair)) {
            // The output lies behind the 32 words of the header, the word with the input's size,
            // the input and one more word. With 8 bytes of input that is 32 + 1 + 2 + 1 = 36.
            const size_t output = 32 + 1 + words[32] / 4 + 1;
            words[output + 1] = 1;
            // The code 7 is what the device has to report below as mode 6 and class 3.
            words[output + 2] = 7;
        }
        return kOk;
    };
    EXPECT_TRUE(device.HasMode());
    EXPECT_EQ(device.GetModePair().mode, 6u);
    EXPECT_EQ(device.GetModePair().modeClass, 3u);
    EXPECT_TRUE(device.HasMode());
    // Two questions for the mode and two for the pair led to one request, so the answer is kept.
    EXPECT_EQ(kernel.requests.size(), 1u);
}

// While the display shows a mode of its own, a primary resource has a companion surface: one subresource of its first
// level's height and of its width divided by the mode's class, which goes with the last primary. A primary of two
// slices (a stereo pair) has a companion of one subresource too.
TEST_F(DeviceTest, APrimaryInADisplayModeHasACompanionOfOneSubresource) {
    OpenWithFakes(sim::kDefaultAdapter,
                  [](sim::GpuRecords& gpu) { gpu.info.features.Set(ddi::GpuFeature::PlatformServices); });
    test::FakeDevice& device = HardwareOf(CreateScriptedDevice());
    kernel.answer = [](std::span<uint32_t> words) {
        if (words[2] == ToUnderlying(ddi::EscapeCode::ModePair)) {
            const size_t output = 32 + 1 + words[32] / 4 + 1;
            words[output + 1] = 1;
            words[output + 2] = 7;
        }
        return kOk;
    };
    // Both rounds use the same device, so the companion of the first has to be gone before the
    // second.
    for (const uint32_t slices : {1u, 2u}) {
        PrimaryDesc primary = {.flags = PrimaryDesc::kValid, .width = 96, .height = 32, .format = ddi::DxgiFormat{28}};
        // One extent for each subresource: one level in each slice.
        std::vector<SubresourceExtent> extents(slices);
        FillSubresourceExtents(slices, 1, 96, 32, 1, extents.data());
        ResourceRequest request = {.extents = extents.data(),
                                   .kind = ResourceKind::Texture2d,
                                   .primary = &primary,
                                   .placement = placement::kDefault,
                                   .bind = bind::kRenderTarget | bind::kShaderResource,
                                   .mipLevels = 1,
                                   .arraySize = slices,
                                   .format = ddi::DxgiFormat{28},
                                   .sampleCount = 1};
        DeviceResource* resource = device.CreateResource(&request);
        ASSERT_NE(resource, nullptr) << slices;
        const DeviceResource* companion = device.CompanionSurface();
        ASSERT_NE(companion, nullptr) << slices;
        EXPECT_EQ(companion->SubresourceCount(), 1u) << slices;
        // The mode's code 7 has class 3, and 96 / 3 is 32. The height is not divided.
        EXPECT_EQ(companion->Description().width, 32u) << slices;
        EXPECT_EQ(companion->Description().height, 32u) << slices;
        EXPECT_EQ(ToUnderlying(companion->Description().format), 28u) << slices;
        device.DestroyResource(resource);
        // The companion went with its only primary; the device keeps no spare for the next one.
        EXPECT_EQ(device.CompanionSurface(), nullptr) << slices;
    }
}

TEST_F(DeviceTest, SyncObjectsGoBackToTheRuntime) {
    OpenWithFakes();
    DdiDevice& device = CreateScriptedDevice();
    // Callbacks are plain function pointers, so their lambdas cannot capture, and what they share
    // with the test has to be static. Statics outlive the test and are therefore set anew at its
    // start.
    static std::vector<ddi::SyncObjectHandle> destroyed;
    static HResult createResult;
    destroyed.clear();
    // Changed after the device was made, because making the first device fills the table in.
    ddi::DeviceCallbacks& callbacks = HandMadeCallbacks();
    callbacks.createSemaphore = [](ddi::RuntimeDeviceHandle, ddi::CreateSemaphoreArgs* args) {
        EXPECT_EQ(args->kind, ddi::SyncObjectKind::Semaphore);
        EXPECT_EQ(args->maxCount, DdiDevice::kSyncObjectCount);
        // Written even when the call is refused, which is the case checked first.
        args->semaphore = 7;
        return createResult;
    };
    callbacks.destroySyncObject = [](ddi::RuntimeDeviceHandle, const ddi::DestroySyncObjectArgs* args) {
        destroyed.push_back(args->object);
        return kOk;
    };

    createResult = sim::CallbackFaults::kRefused;
    EXPECT_EQ(CreateSyncObject(device, DdiDevice::kSyncObjectCount), nullptr);
    // The refused call had still handed out handle 7, and the device gives it back instead of
    // dropping it.
    EXPECT_EQ(destroyed, std::vector<ddi::SyncObjectHandle>{7});

    createResult = kOk;
    SyncObject* object = CreateSyncObject(device, DdiDevice::kSyncObjectCount);
    ASSERT_NE(object, nullptr);
    // Releasing takes the object out of the device's list as well as destroying it, so it has to
    // be in the list first.
    ASSERT_NE(device.SyncObjects().PushBack(object), nullptr);
    device.ReleaseSyncObject(object);
    EXPECT_EQ(destroyed.size(), 2u);
    EXPECT_TRUE(device.SyncObjects().Empty());
}

// Slot 3 comes with the synchronisation object that it shares with slot 0, or not at all. Work then passes between
// the two: slot 3 waits for everything slot 0 submitted, and slot 0 waits for what slot 3 signalled one call before.
TEST_F(DeviceTest, TheSyncedSlotComesWithItsSharedObjectOrNotAtAll) {
    OpenWithFakes();
    test::FakeDevice& device = HardwareOf(CreateScriptedDevice());
    auto& ops = dynamic_cast<test::FakeInternalOps&>(*device.InternalOps());
    static HResult createResult;
    static ddi::SyncObjectHandle lastHandle;
    // The next handles are 41, 42 and so on, so each object can be told by its number.
    lastHandle = 40;
    ddi::DeviceCallbacks& callbacks = HandMadeCallbacks();
    callbacks.createSemaphore = [](ddi::RuntimeDeviceHandle, ddi::CreateSemaphoreArgs* args) {
        // A refused call leaves no handle here, so there is nothing to give back.
        if (Succeeded(createResult)) {
            args->semaphore = ++lastHandle;
        }
        return createResult;
    };
    callbacks.destroySyncObject = [](ddi::RuntimeDeviceHandle, const ddi::DestroySyncObjectArgs*) { return kOk; };

    SyncObject* first = nullptr;
    EXPECT_FALSE(device.EnsureSyncObject(first, true)) << "no slot 3 yet";

    createResult = sim::CallbackFaults::kRefused;
    // Returns nothing: a failure shows only in the empty slot and in the policy flag that is not
    // set.
    device.CreateSyncedCmdBuf();
    EXPECT_EQ(device.CmdBuf(kSyncedSlot), nullptr);
    EXPECT_FALSE(device.Policies().Has(ResourcePolicy::SyncedSlotExists));
    ASSERT_EQ(ops.attached.size(), 1u);
    // The buffer had already been attached to the internal operations when the object was refused,
    // so the attachment has to be undone; the release listed next is that step.
    EXPECT_EQ(ops.attached[0].first, InternalOpClient::kSyncedQueue);
    EXPECT_EQ(ops.released, std::vector<uint32_t>{InternalOpClient::kSyncedQueue});

    createResult = kOk;
    device.CreateSyncedCmdBuf();
    ASSERT_NE(device.CmdBuf(kSyncedSlot), nullptr);
    EXPECT_TRUE(device.Policies().Has(ResourcePolicy::SyncedSlotExists));
    // The latest handle after slot 3 was made is that of the object it shares with slot 0.
    const ddi::SyncObjectHandle shared = lastHandle;
    const size_t requests = factory_->requests.size();
    device.CreateSyncedCmdBuf();
    EXPECT_EQ(factory_->requests.size(), requests) << "slot 3 is made once";

    test::FakeCmdBuf& main = device.Fake(0);
    test::FakeCmdBuf& synced = device.Fake(kSyncedSlot);
    // Slot 0 flushes first, so the signal comes after its recorded work, and slot 3 then waits for
    // the same object.
    device.SyncMainToSyncedSlot();
    EXPECT_EQ(main.flushes, std::vector{FlushReason::CrossQueueSignal});
    EXPECT_EQ(main.signalled, std::vector{shared});
    EXPECT_EQ(synced.awaited, std::vector{shared});

    // A resource that asks for no synchronisation gets no object; one that does keeps the one it has.
    EXPECT_FALSE(device.EnsureSyncObject(first, false));
    EXPECT_EQ(first, nullptr);
    ASSERT_TRUE(device.EnsureSyncObject(first, true));
    ASSERT_NE(first, nullptr);
    SyncObject* const made = first;
    EXPECT_TRUE(device.EnsureSyncObject(first, true));
    EXPECT_EQ(first, made);
    SyncObject* second = nullptr;
    ASSERT_TRUE(device.EnsureSyncObject(second, true));

    // Cleared so that the waits seen below come from the two calls that follow.
    main.awaited.clear();
    device.SyncSyncedSlotToMain(first);
    EXPECT_EQ(synced.flushes, std::vector{FlushReason::CrossQueueSignal});
    EXPECT_EQ(synced.signalled, std::vector{first->handle});
    EXPECT_TRUE(main.awaited.empty()) << "the first call leaves slot 0 nothing to wait for";
    // The second call makes slot 3 signal `second` and slot 0 wait for `first`: the wait is one
    // call behind the signal, so slot 0 does not wait for work that was handed over just now.
    device.SyncSyncedSlotToMain(second);
    EXPECT_EQ(synced.signalled, (std::vector{first->handle, second->handle}));
    EXPECT_EQ(main.awaited, std::vector{first->handle});
}

// Starts with two buffers, slots 0 and 3, on a device made by hand. The tests steer completion
// through the fields of the fake buffers and not by submitting work.
class SubmissionTest : public DeviceTest {
protected:
    SubmissionTest() {
        OpenWithFakes();
        device = &HardwareOf(CreateScriptedDevice());
        EXPECT_EQ(device->CreateCmdBuf(kSyncedSlot, 1), kOk);
        // Drops the requests sent while the device was made, so a test can expect exactly one of
        // its own.
        kernel.requests.clear();
    }

    // Packs an id in the fake buffers' format: Id(4, 1) is 0x00040001. Both parts have to fit in
    // 16 bits.
    static uint32_t Id(uint32_t sequence, uint32_t index) { return sequence << 16 | index; }

    // Not owned: the fixture keeps the device, which lasts until TearDown.
    test::FakeDevice* device;
};

TEST_F(SubmissionTest, TellsWhenSubmissionsHaveFinished) {
    test::FakeCmdBuf& main = device->Fake(0);
    test::FakeCmdBuf& synced = device->Fake(3);
    // The id asked for has index 1 and sequence 4. Both match this record, so its fence value of
    // 100 decides: not finished at 99, finished at 100.
    main.records[1] = {.sequence = 4, .fenceValue = 100};
    main.completed = 99;
    // Takes slot 3 out of the question, so the answers depend on slot 0 alone.
    synced.allFinished = true;
    WaitSet ids{};
    ids[0] = Id(4, 1);
    EXPECT_FALSE(device->IsSubmissionDone(ids));
    main.completed = 100;
    EXPECT_TRUE(device->IsSubmissionDone(ids));
    // The answer is also kept in the record.
    EXPECT_TRUE(main.records[1].done);

    // A record that a later submission took over counts as finished.
    main.records[2] = {.sequence = 9, .fenceValue = 500};
    // The id has sequence 8 and record 2 now has 9, so the older work is over although the fence
    // value 500 has not been reached.
    ids[0] = Id(8, 2);
    EXPECT_TRUE(device->IsSubmissionDone(ids));

    // Work that is still being recorded has not been submitted and cannot have finished.
    ids[0] = main.recording = Id(10, 3);
    EXPECT_FALSE(device->IsSubmissionDone(ids));
    main.recording = 0;
    // The id is no longer the one recorded, so this flag is now what keeps it unfinished.
    main.allPending = true;
    EXPECT_FALSE(device->IsSubmissionDone(ids));
}

// A mark keeps what the main buffer's work waited for, and makes later work wait for it again.
TEST_F(SubmissionTest, AMarkMakesLaterWorkWaitForWhatItKept) {
    test::FakeCmdBuf& main = device->Fake(0);
    // The main buffer keeps ids for slot 3 and not for slot 4, which is why only the first of the
    // two ids is merged later.
    main.tracked[3] = true;
    main.recordedIds[3] = Id(5, 1);
    main.recordedIds[4] = Id(9, 0);
    SubmissionMark* mark = device->CreateSubmissionMark(7);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(main.flushes, std::vector{FlushReason::HandedPresent});
    EXPECT_EQ(mark->CallerWord(), 7u);
    EXPECT_EQ(mark->Submissions()[3], Id(5, 1));

    // Lower than the id in the mark: 0x00040002 against 0x00050001. The merge has to bring back
    // the later one.
    main.recordedIds[3] = Id(4, 2);
    main.recordedIds[4] = Id(1, 0);
    mark->Merge();
    EXPECT_EQ(main.recordedIds[3], Id(5, 1));
    EXPECT_EQ(main.recordedIds[4], Id(1, 0)) << "the buffer keeps no word for the slot, and slot 4 has no buffer";
    // Merging empties the mark, so its ids cannot be merged a second time.
    EXPECT_EQ(mark->Submissions(), SubmissionIds{});
    mark->Destroy();

    // A later submission stays.
    main.recordedIds[3] = Id(5, 1);
    mark = device->CreateSubmissionMark(0);
    ASSERT_NE(mark, nullptr);
    // Higher than what the mark kept, so the merge must not set the buffer back to the older
    // submission.
    main.recordedIds[3] = Id(6, 0);
    mark->Merge();
    EXPECT_EQ(main.recordedIds[3], Id(6, 0));
    mark->Destroy();
}

TEST_F(SubmissionTest, TrimmingLeavesTheChunksThatStillRecordWork) {
    test::FakeCmdBuf& main = device->Fake(0);
    test::FakeCmdBuf& synced = device->Fake(3);
    // Slot 0 has recorded work and is passed over, while slot 3 has none and is trimmed once.
    main.hasWork = true;
    // The node that the list of outstanding queries keeps for reuse goes too. The list keeps only the address.
    NodeList<Query*>& pending = device->PendingOperations();
    // Adding an entry and removing it again leaves its node behind as the spare that trimming
    // should free.
    pending.Remove(pending.PushBack(reinterpret_cast<Query*>(&main)));
    ASSERT_TRUE(pending.HasSpare());
    device->TrimMemory();
    EXPECT_EQ(main.chunkTrims, 0u);
    EXPECT_EQ(synced.chunkTrims, 1u);
    EXPECT_FALSE(pending.HasSpare());
}

TEST_F(SubmissionTest, WaitingFlushesTheBuffersThatRecordTheWork) {
    test::FakeCmdBuf& main = device->Fake(0);
    test::FakeCmdBuf& synced = device->Fake(3);
    // Both buffers report everything as finished, so the wait returns once its flush is done.
    main.allFinished = synced.allFinished = true;
    WaitSet ids{};
    // The id asked for is the one slot 3 is recording. Without a flush that work would never be
    // submitted, and the wait would have nothing to wait for; slot 0 is not concerned and is not
    // flushed.
    ids[3] = synced.recording = Id(1, 0);
    device->WaitSubmissions(ids);
    EXPECT_EQ(synced.flushes, std::vector{FlushReason::SubmissionWait});
    EXPECT_TRUE(main.flushes.empty());

    // The flush moved the recording id on, so it is set back to make the buffer record this work
    // again.
    synced.recording = ids[3];
    // With false the call only tells whether a buffer records the work: the count of flushes stays
    // at 1.
    EXPECT_TRUE(device->FlushIfRecording(ids, false));
    EXPECT_EQ(synced.flushes.size(), 1u);
    ids[0] = main.recording = Id(2, 0);
    // No slot has this number, so the value 3 below was written by the search.
    uint32_t slot = 99;
    DeviceCmdBuf* buffer = nullptr;
    // Both slots match; the count is 2 and the slot and buffer given back are those of the later
    // match.
    EXPECT_EQ(device->FindRecordingSlots(ids, slot, buffer), 2u);
    EXPECT_EQ(slot, kSyncedSlot);
    EXPECT_EQ(buffer, &synced);

    EXPECT_TRUE(device->FlushIfRecording(ids, true));
    EXPECT_EQ(main.flushes.back(), FlushReason::MemoryObjectWait);
    EXPECT_EQ(synced.flushes.back(), FlushReason::MemoryObjectWait);
    // The flushes have moved both recording ids on, so nothing of this work is being recorded any
    // more.
    EXPECT_FALSE(device->FlushIfRecording(ids, true));
}

TEST_F(SubmissionTest, SlotsAreMadeOnceAndSubmitTheirWorkWhenTheyGo) {
    DeviceCmdBuf* const kept = device->CmdBuf(kSyncedSlot);
    const size_t requests = factory_->requests.size();
    // The occupied slot is refused before the factory is asked, and the buffer in it stays.
    EXPECT_EQ(device->CreateCmdBuf(kSyncedSlot, 1), kInvalidArg);
    EXPECT_EQ(device->CmdBuf(kSyncedSlot), kept);
    EXPECT_EQ(factory_->requests.size(), requests) << "an occupied slot asked for a buffer";
    EXPECT_EQ(device->CreateCmdBufFromDesc(nullptr), kInvalidArg);
    // The request made by the fixture's constructor is still the last one, since neither refused
    // call added another.
    const CmdBufRequest& request = factory_->requests.back();
    EXPECT_EQ(request.slot, kSyncedSlot);
    EXPECT_EQ(request.kind, 1u);
    EXPECT_EQ(request.sizes[0], device->Settings().syncedStreamSize);

    device->Fake(kSyncedSlot).hasWork = true;
    // Slot 0 has no work and slot 3 has some, and the answer is 1.
    EXPECT_EQ(device->FlushAll(0), 1u);
    EXPECT_EQ(device->Fake(0).flushes, std::vector{FlushReason::All});
    // The fake buffer of this slot no longer exists from here on, so no reference to it may be
    // used.
    device->DestroyCmdBuf(kSyncedSlot);
    EXPECT_EQ(device->CmdBuf(kSyncedSlot), nullptr);
}

// The command buffer mode setting chooses the layout of every buffer that the device asks for; a value past the
// fifth mode chooses the normal one.
struct CommandBufferModeCase {
    // Kept as text, as settings are given; it also ends the test's name.
    const char* setting;
    CmdBufRequest::Mode mode;
};

class CommandBufferModeTest : public DeviceTest, public testing::WithParamInterface<CommandBufferModeCase> {};

INSTANTIATE_TEST_SUITE_P(, CommandBufferModeTest,
                         testing::Values(CommandBufferModeCase{"0", CmdBufRequest::Mode::Normal},
                                         CommandBufferModeCase{"1", CmdBufRequest::Mode::First},
                                         CommandBufferModeCase{"2", CmdBufRequest::Mode::Second},
                                         CommandBufferModeCase{"3", CmdBufRequest::Mode::Third},
                                         CommandBufferModeCase{"4", CmdBufRequest::Mode::Fourth},
                                         CommandBufferModeCase{"5", CmdBufRequest::Mode::Fifth},
                                         CommandBufferModeCase{"6", CmdBufRequest::Mode::Normal}),
                         [](const auto& info) { return std::string("Setting") + info.param.setting; });

TEST_P(CommandBufferModeTest, ChoosesTheLayoutOfTheBuffers) {
    SetSetting("NUV", "e289ba99ed4971a2db82511e319d24477ece3542", GetParam().setting);  // 71, the command buffer mode
    OpenWithFakes();
    test::FakeDevice& device = HardwareOf(CreateScriptedDevice());
    // The mode has to hold for a buffer made later, too, and not just for the first one of the
    // device.
    ASSERT_EQ(device.CreateCmdBuf(kSyncedSlot, 1), kOk);
    EXPECT_EQ(factory_->requests.back().mode, GetParam().mode);
    // Compares two truths, so it fails both when the second mode has a limit of frames in flight
    // and when another mode has none.
    EXPECT_EQ(device.Settings().maxFramesInFlight == 0, GetParam().mode == CmdBufRequest::Mode::Second);
}

TEST_F(SubmissionTest, TimedWaitGivesUpAfterItsInterval) {
    test::FakeCmdBuf& main = device->Fake(0);
    // Fence value 10 is never reached, because the fake's completed value stays at 0.
    main.records[0] = {.sequence = 1, .fenceValue = 10};
    WaitSet ids{};
    ids[0] = Id(1, 0);
    device->Fake(3).allFinished = true;
    // What matters is that this returns at all; the next line shows that the work had indeed not
    // finished.
    device->WaitSubmissionsTimed(ids, true);
    EXPECT_FALSE(device->IsSubmissionDone(ids));
}

TEST_F(SubmissionTest, AuxiliaryWaitsAnswerAtOnceWhileTheirIdsRecord) {
    // The fixture makes slots 0 and 3 only, so slot 1 has to be made here.
    EXPECT_EQ(device->CreateCmdBuf(1, 0), kOk);
    device->Fake(1).recording = 5;
    // Id 5 is the one slot 1 is recording: the answer is true at once, and the buffer is not asked
    // to wait.
    EXPECT_TRUE(device->WaitAuxSlots(5, 6));
    EXPECT_TRUE(device->Fake(1).waitedIds.empty());
    // Id 4 is not being recorded, so the buffer waits for it and the answer is false.
    EXPECT_FALSE(device->WaitAuxSlots(4, 6));
    EXPECT_EQ(device->Fake(1).waitedIds, std::vector<uint32_t>{4});
}

TEST_F(SubmissionTest, PowerStateSwapsTheFirstTwoBits) {
    // Bit 0 goes in and bit 1 is sent, so the request carries 2.
    device->SetPowerFlags(1);
    ASSERT_EQ(kernel.requests.size(), 1u);
    EXPECT_EQ(kernel.requests[0].request.code, ddi::EscapeCode::PowerState);
    EXPECT_EQ(kernel.requests[0].header.requestSize, 188u);
    // The first word behind the 32 words of the request's header.
    EXPECT_EQ(kernel.requests[0].words[32], 1u << 1);
}

TEST_F(SubmissionTest, DeviceQueryCarriesTwoWordsEachWay) {
    // A missing record is refused before a request is built, as the empty list shows.
    EXPECT_EQ(device->QueryDeviceInfo(nullptr), kFail);
    EXPECT_TRUE(kernel.requests.empty());
    // Captured by reference, so the refusal set further down reaches the same script.
    HResult answer = kOk;
    kernel.answer = [&](std::span<uint32_t> words) {
        // Words 36 and 37 are the two request words, and 38 and 39 take the answer. Adding 1 turns
        // 7 and 8 into 8 and 9, so swapped or misplaced words would show.
        words[38] = words[36] + 1;
        words[39] = words[37] + 1;
        return answer;
    };
    DeviceQueryRecord record = {.request = {7, 8}};
    EXPECT_EQ(device->QueryDeviceInfo(&record), kOk);
    ASSERT_EQ(kernel.requests.size(), 1u);
    const std::vector<uint32_t>& words = kernel.requests[0].words;
    EXPECT_EQ(kernel.requests[0].header.requestSize, 216u);
    EXPECT_EQ(kernel.requests[0].request.code, ddi::EscapeCode::DeviceQuery);
    EXPECT_EQ(std::vector(words.begin() + 32, words.begin() + 38), (std::vector<uint32_t>{0x160001, 32, 32, 32, 7, 8}));
    EXPECT_EQ(std::vector(std::begin(record.answer), std::end(record.answer)), (std::vector<uint32_t>{8, 9}));
    // The answer has its own words: the request in the record is not overwritten.
    EXPECT_EQ(std::vector(std::begin(record.request), std::end(record.request)), (std::vector<uint32_t>{7, 8}));

    // A refused query leaves the answer words alone.
    answer = kFail;
    // The script writes 8 and 9 into the request before it refuses, so words that stay 0 show that
    // a refused reply is not copied into the record.
    record.answer[0] = record.answer[1] = 0;
    EXPECT_EQ(device->QueryDeviceInfo(&record), kFail);
    EXPECT_EQ(record.answer[0], 0u);
    // The answer reads this test's locals: the device's last requests, at tear-down, must not reach it.
    kernel.answer = nullptr;
}

TEST_F(SubmissionTest, GpuMemoryComesInWholeSixteenByteUnits) {
    GpuMemoryRecord record;
    // One byte is asked for and rounded up to 16.
    ASSERT_EQ(device->AllocGpuMemory(1, true, record), kOk);
    ASSERT_NE(record.memory, nullptr);
    EXPECT_EQ(record.size, 16u);
    EXPECT_NE(record.gpuAddress, 0u);
}

TEST_F(SubmissionTest, ScratchGrowsOnly) {
    // A smaller request later gets the same record back. A larger one may move it, so `first` is
    // not used after that.
    ScratchRecord* first = device->EnsureScratch(4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(device->EnsureScratch(3), first);
    EXPECT_NE(device->EnsureScratch(5), nullptr);
    // Filled with nines, so a level that is not written would show, and so would a write to the
    // request words.
    DefaultLevelsRecord levels = {.request = {9, 9}, .levels = {9, 9, 9, 9, 9}};
    EXPECT_EQ(device->DefaultLevels(levels), 0u);
    EXPECT_EQ(std::vector(std::begin(levels.levels), std::end(levels.levels)),
              (std::vector<uint32_t>{0, 0x40800000, 0x3E800000, 0, 0}));
    EXPECT_EQ(levels.request[0], 9u);
}

// The register-list mode, against a kernel-mode driver with two units and a counter.
class RegisterListTest : public DeviceTest {
protected:
    // Opens the adapter with or without the feature that the mode needs, then makes the device and
    // forgets the requests sent so far.
    void OpenAndCreate(bool platformServices) {
        if (platformServices) {
            OpenWithFakes(sim::kDefaultAdapter,
                          [](sim::GpuRecords& gpu) { gpu.info.features.Set(ddi::GpuFeature::PlatformServices); });
        } else {
            OpenWithFakes();
        }
        // Set before the device is made, because creation already probes for the mode and fetches
        // the lists.
        kernel.answer = [this](std::span<uint32_t> words) { return Answer(words); };
        device = &HardwareOf(CreateScriptedDevice());
        // The counts in the tests begin after creation. The lists fetched there are checked
        // through the device, not through the requests.
        kernel.requests.clear();
    }

    // Plays the kernel-mode driver. It fills in the output words of the functions that the mode
    // uses and accepts everything else without a reply.
    HResult Answer(std::span<uint32_t> words) {
        if (words[2] != ToUnderlying(ddi::EscapeCode::DeviceQuery)) {
            return kOk;
        }
        // The same place for the output as in the mode-pair tests: header, size word, input, one
        // more word.
        const size_t outputAt = 32 + 1 + words[32] / 4 + 1;
        const std::span<uint32_t> output = words.subspan(outputAt);
        // A request too short to have a function word gives 0, which matches no case, so its
        // output is left alone.
        switch (ScriptedKernel::FunctionOf(words)) {
        case 0x110001: output[6] = 2; break;
        // The device has to take the second byte: 0x4200 becomes the capability byte 0x42.
        case 0x110052: output[2] = 0x4200; break;
        case 0x110059:
            output[1] = 1;
            output[4] = 77;
            break;
        case 0x130035: output[1] = 2; break;
        case 0x110058:
            output[2] = counterState;
            output[4] = 40;
            break;
        case 0x11004C:
            output[1] = 1;
            // The register depends on an input word, so each fetched list shows which selector it
            // was fetched with: a selector of 1 gives 0x1001.
            output[2] = 0x1000 + words[32 + 1 + 4];
            output[4] = 9;
            break;
        }
        return kOk;
    }

    // Counts among the requests since the list was last cleared, so a count after a second step
    // includes the first one unless the test cleared it.
    size_t CountFunction(uint32_t function) const {
        return std::ranges::count_if(kernel.requests, [&](const auto& r) {
            return r.request.code == ddi::EscapeCode::DeviceQuery && ScriptedKernel::FunctionOf(r.words) == function;
        });
    }

    test::FakeDevice* device = nullptr;
    // The state that the counter reads report: 1 while it runs.
    uint32_t counterState = 1;
};

TEST_F(RegisterListTest, ProbesAndFetchesTheListsAtCreation) {
    OpenAndCreate(true);
    const ModeRecord& mode = device->Mode();
    EXPECT_EQ(mode.support, ModeRecord::Supported);
    EXPECT_EQ(mode.capabilityByte, 0x42u);
    EXPECT_TRUE(mode.status & ModeRecord::kCapabilityKnown);
    EXPECT_TRUE(mode.modeFlags & ModeRecord::kUnitFlagTwo);
    // 0x1000 plus 1, so the first list was fetched with selector 1.
    EXPECT_EQ(device->GetRegisterList(0).entries[0].reg, 0x1001u);
    // The last two lists come from one selector and differ in one word.
    const RegisterList& waitsForClear = device->GetRegisterList(RegisterList::kWaitsForClearBits);
    const RegisterList& waitsForSet = device->GetRegisterList(RegisterList::kWaitsForSetBits);
    EXPECT_EQ(waitsForClear.entries[0].reg, waitsForSet.entries[0].reg);
    EXPECT_EQ(waitsForClear.entries[0].value, 0u);
    EXPECT_EQ(waitsForSet.entries[0].value, 1u);
}

TEST_F(RegisterListTest, TurnsTheModeOnAndOffOnce) {
    OpenAndCreate(true);
    // The mode is off already, so turning it off does nothing: no action and no request.
    EXPECT_EQ(device->SetRegisterListMode(0), kOk);
    EXPECT_TRUE(device->registerListActions.empty());
    EXPECT_TRUE(kernel.requests.empty());

    EXPECT_EQ(device->SetRegisterListMode(1), kOk);
    EXPECT_EQ(device->registerListActions, std::vector<uint32_t>{register_list_action::kModeOn});
    EXPECT_TRUE(device->GetPowerFlags().Has(PowerFlag::RegisterListMode));
    EXPECT_EQ(device->FrameCounter(), 40u);
    // Both units get 1, and then 8 because the counter runs.
    EXPECT_EQ(CountFunction(0x110055), 4u);
    const size_t requests = kernel.requests.size();
    // Turning it on a second time is a success, too, and sends nothing.
    EXPECT_EQ(device->SetRegisterListMode(1), kOk);
    EXPECT_EQ(kernel.requests.size(), requests);

    EXPECT_EQ(device->ResetModeCounter(), kOk);
    EXPECT_EQ(device->FrameCounter(), 0u);
    // Adds its own action, which the list below shows between those for on and off.
    device->MarkModeFrame();
    EXPECT_EQ(device->SetRegisterListMode(0), kOk);
    using namespace register_list_action;
    EXPECT_EQ(device->registerListActions, (std::vector<uint32_t>{kModeOn, kMarkedFrame, kModeOff}));
    EXPECT_FALSE(device->GetPowerFlags().Has(PowerFlag::RegisterListMode));
}

// A device that goes while the mode is on turns it off and says so before its last power state; one without the mode
// sends only that last one.
TEST_F(RegisterListTest, ADeviceThatGoesWithTheModeOnTurnsItOffFirst) {
    // Collects the first word behind the header from each power-state request, in the order sent.
    const auto powerStates = [this] {
        std::vector<uint32_t> states;
        for (const auto& request : kernel.requests) {
            if (request.request.code == ddi::EscapeCode::PowerState) {
                states.push_back(request.words[32]);
            }
        }
        return states;
    };
    // Without the mode one power state is expected at the end, and with it two.
    for (const bool modeOn : {false, true}) {
        SCOPED_TRACE(modeOn);
        OpenAndCreate(true);
        uint32_t whileOn = 0;
        if (modeOn) {
            ASSERT_EQ(device->SetRegisterListMode(1), kOk);
            ASSERT_FALSE(powerStates().empty());
            // The reference for the comparison below: the power state last sent with the mode on.
            whileOn = powerStates().back();
        }
        // Only what the destruction sends is counted. The recorder outlives the device, so its
        // requests can be read afterwards, but `device` may not be used any more.
        kernel.requests.clear();
        DestroyLastDevice();
        const std::vector<uint32_t> states = powerStates();
        ASSERT_EQ(states.size(), modeOn ? 2u : 1u);
        EXPECT_EQ(states.back(), 0u);
        if (modeOn) {
            // The same state as while the mode was on, without the mode's bit.
            EXPECT_EQ(states.front() & ~whileOn, 0u);
            // Exactly one bit is gone: if the state was 0b0110 with the mode on and 0b0010 is sent
            // now, the difference 0b0100 has one bit set. The line above has made sure that no bit
            // was added.
            EXPECT_EQ(std::popcount(whileOn & ~states.front()), 1);
        }
    }
}

// The counter is fetched only while it runs or while the cached value is behind the frames counted since; a
// stopped counter leaves the reported frames as they were.
TEST_F(RegisterListTest, TheCounterIsFetchedOnlyWhileItRuns) {
    OpenAndCreate(true);
    counterState = 0;
    uint64_t frames = 0;
    device->ReadModeCounter(&frames);
    // One request is enough to learn that the counter is stopped; no second one follows to fetch
    // the value.
    EXPECT_EQ(CountFunction(0x110058), 1u);
    // No frame count has been fetched yet, so the caller gets all ones and not the 0 that it
    // passed in.
    EXPECT_EQ(frames, ~uint64_t{0});

    counterState = 1;
    device->ReadModeCounter(&frames);
    // Two more than before: a running counter takes a second request to fetch its value.
    EXPECT_EQ(CountFunction(0x110058), 3u);
    EXPECT_EQ(frames, 40u);
    // The running counter sets both units to count.
    EXPECT_EQ(CountFunction(0x110055), 2u);

    counterState = 0;
    kernel.requests.clear();
    device->ReadModeCounter(&frames);
    // The list was cleared, so this is the single request that finds the counter stopped. The 40
    // fetched earlier is still reported.
    EXPECT_EQ(CountFunction(0x110058), 1u);
    EXPECT_EQ(frames, 40u);
}

// A marked frame is presented without waiting for the frame three presents back; the next one waits again.
TEST_F(RegisterListTest, AMarkedFrameIsNotPaced) {
    OpenAndCreate(true);
    ASSERT_EQ(device->SetRegisterListMode(1), kOk);
    test::FakeCmdBuf& main = device->Fake(0);
    // The ring holds no present yet: its id 0 is the one being recorded.
    main.recording = 0;
    main.flushes.clear();
    device->MarkModeFrame();
    device->PaceFrame();
    // The mark let this frame through. Without it the id 0 would count as work being recorded, and
    // pacing would have flushed.
    EXPECT_TRUE(main.flushes.empty());
    // The mark was used up by the frame before, so this one waits and flushes the buffer that
    // records the work.
    device->PaceFrame();
    EXPECT_EQ(main.flushes, std::vector{FlushReason::SubmissionWait});
}

TEST_F(RegisterListTest, RefusesTheModeWithoutThePlatformsServices) {
    OpenAndCreate(false);
    EXPECT_EQ(device->SetRegisterListMode(1), DeviceBase::kModeUnsupported);
    // Turning the mode off is refused as well, although it is not on: support is checked before
    // the present state.
    EXPECT_EQ(device->SetRegisterListMode(0), DeviceBase::kModeUnsupported);
    EXPECT_EQ(device->ResetModeCounter(), DeviceBase::kModeUnsupported);
    uint32_t record[17] = {};
    device->GetModeInfo(record);
    // The call itself reports no error here, so the record is where a caller sees that there is no
    // mode.
    EXPECT_EQ(record[2], 0u);
}

}  // namespace
}  // namespace yub

/*
 * Opens a simulated adapter whose devices are built by the driver's own hardware layer, and gives
 * tests the memory and read-back helpers they share. `OpenHwl` wraps the real factory in one that
 * passes creation on but can replace chosen parts, and installs it in the adapter; `CreateDevice`
 * then makes devices on that adapter, so it has to come second. The fixture owns the devices and
 * closes them before the adapter. At its end the count of live heap blocks must equal the one
 * taken at its start, so anything that a test leaves behind fails it.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/hwl_factory.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/segment_list.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "platform/heap_control.h"
#include "tests/driver/device/adapter_fixture.h"
#include "tests/driver/device/device_doubles.h"

namespace yub::test {

inline constexpr std::string_view kConstantStreamSetting = "f47f7e78a0129166cecf0e21c83ea154e66c86bb";

// The hardware layer's factory in all but the client of the internal operations, whose library is not there yet.
class HwlFactoryWithStandInOps : public HwlChipFactory {
public:
    // Takes over the wrapped factory, to which the overrides below forward.
    explicit HwlFactoryWithStandInOps(UniquePtr<HwlFactory> inner) : HwlChipFactory(std::move(inner)) {}

    DeviceBase* CreateDevice(DdiDevice& owner, DeviceBase* parent) const override {
        return inner_->CreateDevice(owner, parent);
    }
    DeviceCmdBuf* CreateCmdBuf(DeviceBase& device, const CmdBufRequest& request) const override {
        return inner_->CreateCmdBuf(device, request);
    }
    ShaderCompileContext* CreateShaderCompileContext(DeviceBase& device, CompileOptions& options) const override {
        return inner_->CreateShaderCompileContext(device, options);
    }
    InternalOpClient* CreateInternalOpClient(DeviceBase& device) const override {
        // The caller gets the bare pointer and with it the ownership, as from the other creation
        // methods' results.
        return New<FakeInternalOps>(device).release();
    }
    SurfaceAddressClient* CreateSurfaceAddressClient(DeviceBase& device) const override {
        return inner_->CreateSurfaceAddressClient(device);
    }
    UsageTracker* CreateUsageTracker(DeviceBase& device) const override { return inner_->CreateUsageTracker(device); }
    ResourceDescription* CreateResourceDescription(DeviceBase& device, const ResourceRequest& request) const override {
        return inner_->CreateResourceDescription(device, request);
    }
    DeviceResource* CreateResource(DeviceBase& device, ResourceDescription& description,
                                   const ResourceRequest& request) const override {
        return inner_->CreateResource(device, description, request);
    }
    Subresource* CreateSubresource(DeviceResource& resource) const override {
        return inner_->CreateSubresource(resource);
    }
    View* CreateTargetView(DeviceBase& device, const ViewRequest& request) const override {
        return inner_->CreateTargetView(device, request);
    }
    View* CreateDepthStencilView(DeviceBase& device) const override { return inner_->CreateDepthStencilView(device); }
    View* CreateShaderResourceView(DeviceBase& device, const ViewRequest& request) const override {
        return inner_->CreateShaderResourceView(device, request);
    }
    DeviceChild* CreateStage(DeviceBase& device, DdiStage stage) const override {
        return inner_->CreateStage(device, stage);
    }
    StreamOutputDecl* CreateStreamOutputDecl(DeviceBase& device) const override {
        return inner_->CreateStreamOutputDecl(device);
    }
    ElementLayout* CreateElementLayout(DeviceBase& device) const override {
        return inner_->CreateElementLayout(device);
    }
    // The hook is looked up at each creation, so a test can set it through `factory_` after the
    // adapter has opened; an empty hook falls through to the wrapped factory.
    SamplerState* CreateSamplerState(DeviceBase& device) const override {
        return makeSampler ? makeSampler(device) : inner_->CreateSamplerState(device);
    }
    RasterizerState* CreateRasterizerState(DeviceBase& device) const override {
        return inner_->CreateRasterizerState(device);
    }
    DepthStencilState* CreateDepthStencilState(DeviceBase& device) const override {
        return inner_->CreateDepthStencilState(device);
    }
    BlendState* CreateBlendState(DeviceBase& device) const override { return inner_->CreateBlendState(device); }
    Query* CreateQuery(DeviceBase& device, DeviceQueryType type) const override {
        return makeQuery ? makeQuery(device, type) : inner_->CreateQuery(device, type);
    }

    // Stands in for the hardware layer's query classes when set.
    std::function<Query*(DeviceBase&, DeviceQueryType)> makeQuery;
    // Does the same for sampler states. The hook's result is returned as it is, null included, so
    // a test can also play a failed creation.
    std::function<SamplerState*(DeviceBase&)> makeSampler;
};

// The hardware layer's factory with its own client of the internal operations.
class HwlFactoryWithInternalOps final : public HwlFactoryWithStandInOps {
public:
    explicit HwlFactoryWithInternalOps(UniquePtr<HwlFactory> inner)
        : HwlFactoryWithStandInOps(std::move(inner)), ops_(HwlFactory::Create(offer_)) {}

    // The client comes from a second factory of the hardware layer, held beside the wrapped one;
    // everything else still goes through the base class.
    InternalOpClient* CreateInternalOpClient(DeviceBase& device) const override {
        return ops_->CreateInternalOpClient(device);
    }

private:
    // Must stay declared above `ops_`: members are initialised in this order, and creating that
    // factory reads the offer.
    InterfaceOffer offer_;
    UniquePtr<HwlFactory> ops_;
};

class HwlDeviceTest : public AdapterFixture {
protected:
    // Devices refer to the adapter, so they go first. Members of derived fixtures are destroyed
    // before this body runs, so what they free no longer counts as live here.
    ~HwlDeviceTest() override {
        devices_.clear();
        runtimeAdapter.reset();
        EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore_);
    }

    // Closes the adapter before, and its devices.
    template <typename Factory = HwlFactoryWithStandInOps>
    Adapter& OpenHwl(const sim::AdapterModel& model = sim::kDefaultAdapter,
                     void (*change)(sim::GpuRecords&) = nullptr) {
        // The devices of an earlier call stand on the adapter that `Open` is about to replace.
        devices_.clear();
        Adapter& adapter = Open(model, change);
        InterfaceOffer offer;
        UniquePtr<HwlFactory> inner = HwlFactory::Create(offer);
        EXPECT_NE(inner, nullptr);
        UniquePtr<Factory> factory = New<Factory>(std::move(inner));
        // The pointer is taken before the move, as the adapter owns the factory afterwards. It
        // stays good until the adapter is closed or its factory replaced.
        factory_ = factory.get();
        adapter.ReplaceFactory(std::move(factory));
        return adapter;
    }

    sim::RuntimeDevice& CreateDevice(HResult expected, uint32_t version = ddi::kInterfaceVersion12,
                                     uint32_t flags = 0) {
        // Each device is allocated on its own, so the returned reference survives later growth of
        // the vector; the next `OpenHwl` ends it. The device is kept even where the test expects
        // its creation to fail.
        sim::RuntimeDevice& device = *devices_.emplace_back(std::make_unique<sim::RuntimeDevice>(*runtimeAdapter));
        EXPECT_EQ(device.Create(version, flags), expected);
        return device;
    }

    // Needs a device that was created successfully. The cast to a reference throws when its
    // hardware part is of another class.
    static HwlDevice& HardwareOf(const sim::RuntimeDevice& device) {
        return dynamic_cast<HwlDevice&>(*DdiDevice::From(device.Handle()).Hardware());
    }

    // The command processor's copy of a register of the universal engine.
    std::optional<uint32_t> Register(uint32_t offset) { return runtimeAdapter->Kernel().Register(0, offset); }

    // Counted while the fixture is being built, before any `OpenHwl`, as the baseline for the
    // destructor.
    size_t blocksBefore_ = platform::TakeHeapCensus().liveBlocks;
    std::vector<std::unique_ptr<sim::RuntimeDevice>> devices_;
    HwlFactoryWithStandInOps* factory_ = nullptr;
};

// CPU-visible blocks that a test writes and the GPU reads, given back together.
class CpuVisibleBlocks {
public:
    // Zero when the block cannot be had.
    uint64_t Allocate(HwlGpuDevice& gpu, uint32_t bytes) {
        // One GPU is remembered for all blocks, so an object of this class should serve a single
        // device between calls of `FreeAll`.
        gpu_ = &gpu;
        HwlAllocation* allocation = gpu.Allocate({.size = bytes,
                                                  .alignment = 256,
                                                  .usage = HwlGpuDevice::kCpuWrittenKinds,
                                                  .cpuAccess = 1,
                                                  .memoryClass = HwlGpuDevice::kDeviceBlockClass,
                                                  .gpuMask = 1});
        EXPECT_NE(allocation, nullptr);
        allocations_.push_back(allocation);
        return allocation ? allocation->gpuAddress : 0;
    }
    // Has to be called while the GPU device still exists, since no destructor does it. The object
    // can be used again afterwards.
    void FreeAll() {
        for (HwlAllocation*& allocation : allocations_) {
            gpu_->Free(allocation);
        }
        allocations_.clear();
    }

private:
    HwlGpuDevice* gpu_ = nullptr;
    std::vector<HwlAllocation*> allocations_;
};

// Memory of the device that the CPU reaches, aligned as surfaces are.
inline GpuMemoryPtr AllocateMapped(HwlDevice& device, uint64_t bytes) {
    // A failed allocation marks the test as failed but still returns null, so callers check the
    // result before they map it.
    GpuMemoryPtr memory = CreateObjectByType(
        device.MemoryManager(),
        {.size = bytes, .alignment = 256, .options = MemoryOption::CpuAccess, .segments = UnpackNibbleList(0x12)});
    EXPECT_NE(memory, nullptr);
    return memory;
}

// A device with the memory that a view of the hardware layer addresses: the surface and its metadata, both mapped
// for the CPU.
class HwlViewMemoryTest : public HwlDeviceTest {
protected:
    void TearDown() override {
        // The GPU may still be using the surfaces in submitted work, so it must be idle before
        // they are released. `device_` starts null and has to be set by the derived fixture before
        // this runs.
        device_->FlushAndWaitIdle();
        memory_.reset();
        metadata_.reset();
    }
    GpuMemoryPtr Allocate(uint64_t bytes) { return AllocateMapped(*device_, bytes); }

    HwlDevice* device_ = nullptr;
    GpuMemoryPtr memory_;
    GpuMemoryPtr metadata_;
};

// A subresource of 32-bit texels, read back through a map of the device's entry layers.
inline std::vector<uint32_t> ReadTexels(const DdiDevice& device, DeviceResource* resource, uint32_t index) {
    const SurfaceDesc& surface = *resource->GetSurface(index);
    // Starts empty, so that a map which fills in nothing leaves `data` null; the texels then come
    // back as zeros with a failed expectation.
    MappedSubresource mapping{};
    device.EntryLayer(DeviceOp::MapSubresource)
        ->MapSubresource(resource, index, ToUnderlying(MapType::Read), 0, &mapping);
    // Widening before the multiplication keeps the product from wrapping at 32 bits.
    std::vector<uint32_t> texels(size_t{surface.width} * surface.height);
    EXPECT_NE(mapping.data, nullptr);
    if (const auto* bytes = static_cast<const std::byte*>(mapping.data)) {
        for (uint32_t row = 0; row < surface.height; ++row) {
            // Rows lie `rowPitch` bytes apart in the mapping but are packed in the result: for a
            // width of 64, row 2 goes to texel 128 and is read from byte 2 * `rowPitch`, leaving
            // out the padding at the end of a row.
            std::memcpy(&texels[size_t{row} * surface.width], bytes + size_t{row} * mapping.rowPitch,
                        surface.width * 4);
        }
    }
    device.EntryLayer(DeviceOp::Unmap)->Unmap(resource, index);
    return texels;
}

}  // namespace yub::test

/*
 * Opens a hardware-layer device for tests through a factory that hands out counting versions of
 * subresources, views and the geometry shader. The fixture's constructor installs that factory and
 * then creates the device, so objects that the device asks the factory for report to one shared
 * set of counters. Tests create and destroy resources through the layer that first receives each
 * operation, then compare the counters with what they expect. The counting objects hold plain
 * references into the factory, which therefore has to outlive them.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "driver/device/base/device_base.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/view.h"
#include "support/align.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

// A device of the hardware layer whose resources are laid out linear and whose views, subresources and geometry
// shaders are the device base's own, with counts of the hooks that they call.
namespace yub::test {

inline constexpr std::string_view kUsageTrackerSetting = "b8b503e632848ae158bdeb3949459152acd6673d";

struct HookCounts {
    // A clear that fills its boxes from a buffer: which subresource, from which byte of the buffer.
    struct BufferFill {
        uint32_t subresource = 0;
        uint32_t bufferOffset = 0;
        bool operator==(const BufferFill&) const = default;
    };

    // Apart from the shader count these are plain integers, so the hooks that raise them must not
    // run on two threads at once.
    uint32_t cpuClears = 0;
    // In call order, with an entry only for clears that come from a buffer: after one plain clear
    // and one from byte 256, cpuClears is 2 and this holds a single entry with offset 256.
    std::vector<BufferFill> bufferFills;
    uint32_t pendingRuns = 0;
    uint32_t viewBuilds = 0;
    // Shaders are built on whichever thread first acquires their program.
    std::atomic<uint32_t> shaderBuilds = 0;
};

class CountingSubresource final : public Subresource {
public:
    CountingSubresource(DeviceResource& resource, HookCounts& counts) : Subresource(resource), counts_(counts) {}
    bool CpuClear(const ClearRecord& record) override {
        // Counted before the base class does the work, so a clear for which the base returns false
        // is counted too.
        ++counts_.cpuClears;
        if (record.flags & ClearRecord::kFromBuffer) {
            counts_.bufferFills.push_back({IdentityWord(), record.bufferOffset});
        }
        return Subresource::CpuClear(record);
    }
    // Does not call the base: pending work is counted here, not carried out.
    void RunPending() override { ++counts_.pendingRuns; }

private:
    HookCounts& counts_;
};

template <typename Base>
class CountingView final : public Base {
public:
    CountingView(DeviceBase& device, HookCounts& counts) : Base(device), counts_(counts) {}
    // As an unordered-access view clears.
    void Clear(const ViewClearValues& values, const ClearRect* rects, uint32_t count) override {
        this->ClearWithRects(values, rects, count);
    }

protected:
    // Reports success without building anything, so a test sees how often a build was asked for
    // and nothing more.
    HResult BuildHardwareView() override {
        ++counts_.viewBuilds;
        return kOk;
    }
    uint32_t SelectPlane() override { return 0; }

private:
    HookCounts& counts_;
};

// Builds nothing; keeps the IL that it was given.
class RecordingGeometryShader final : public StreamOutputShader {
public:
    RecordingGeometryShader(DeviceBase& device, HookCounts& counts) : StreamOutputShader(device), counts_(counts) {}

protected:
    int32_t BuildHardwareShader() override {
        // Atomic, since two programs may be acquired on different threads at the same time.
        ++counts_.shaderBuilds;
        return 1;
    }

private:
    HookCounts& counts_;
};

class LinearFactory final : public HwlFactoryWithStandInOps {
public:
    using HwlFactoryWithStandInOps::HwlFactoryWithStandInOps;

    DeviceResource* CreateResource(DeviceBase& device, ResourceDescription& description,
                                   const ResourceRequest&) const override {
        // The request is ignored: whatever it asks for, the result is a linear resource made from
        // the description. As in the other creators, release() gives the caller a raw pointer to
        // own.
        return New<LinearResource>(device, description).release();
    }
    Subresource* CreateSubresource(DeviceResource& resource) const override {
        return New<CountingSubresource>(resource, counts).release();
    }
    View* CreateShaderResourceView(DeviceBase& device, const ViewRequest&) const override {
        return New<CountingView<ShaderResourceView>>(device, counts).release();
    }
    View* CreateTargetView(DeviceBase& device, const ViewRequest&) const override {
        return New<CountingView<RenderTargetView>>(device, counts).release();
    }
    View* CreateDepthStencilView(DeviceBase& device) const override {
        return New<CountingView<DepthStencilView>>(device, counts).release();
    }
    DeviceChild* CreateStage(DeviceBase& device, DdiStage stage) const override {
        // Stages other than geometry get no object from this factory.
        return stage == DdiStage::Geometry ? New<RecordingGeometryShader>(device, counts).release() : nullptr;
    }

    // Mutable because the creators are const yet pass out non-const references to it.
    mutable HookCounts counts;
};

class LinearDeviceTest : public HwlDeviceTest {
protected:
    static constexpr uint32_t kVersion11_2 = 0xB0010;

    LinearDeviceTest() {
        SetSetting("NUV", kUsageTrackerSetting, "0");
        // Without the multimedia library, video formats stay the device's own resources.
        OpenHwl<LinearFactory>().SetMultimediaLibraryName("absent-multimedia.so");
        runtime_ = &CreateDevice(kOk, kVersion11_2);
        ddi_ = &DdiDevice::From(runtime_->Handle());
    }

    DeviceLayer& Top(DeviceOp op) const { return *ddi_->EntryLayer(op); }
    DeviceBase& Hardware() const { return *ddi_->Hardware(); }
    sim::KernelDriver& Kernel() { return runtimeAdapter->Kernel(); }
    // The cast is unchecked and relies on the constructor having opened the device with a
    // LinearFactory.
    HookCounts& Counts() const { return static_cast<LinearFactory*>(factory_)->counts; }

    DeviceResource* Create(ResourceKind kind, uint32_t width, uint32_t height, uint32_t mips, uint32_t slices,
                           ddi::DxgiFormat format, uint32_t binds, uint32_t misc = 0, uint32_t samples = 1) {
        // One entry per subresource: 3 mips of 2 slices need 6. Widening to size_t first keeps the
        // product from wrapping at 32 bits. The arrays live as long as the fixture, and growing
        // the outer vector moves the inner ones without moving their buffers, so extent pointers
        // from earlier calls stay valid.
        extents_.emplace_back(size_t{mips} * slices);
        FillSubresourceExtents(slices, mips, width, height, 1, extents_.back().data());
        ResourceRequest request = {.extents = extents_.back().data(),
                                   .kind = kind,
                                   .placement = placement::kDefault,
                                   .bind = binds,
                                   .miscFlags = misc,
                                   .mipLevels = mips,
                                   .arraySize = slices,
                                   .format = format,
                                   .sampleCount = samples};
        // The request itself is a local and is gone once this returns; only the extents it points
        // to live on.
        return Top(DeviceOp::CreateResource).CreateResource(&request);
    }
    void Destroy(DeviceResource* resource) { Top(DeviceOp::DestroyResource).DestroyResource(resource); }

    // The first row of a subresource, read back through a map, as 32-bit texels.
    std::vector<uint32_t> Texels(DeviceResource* resource, uint32_t index) {
        return ReadTexels(*ddi_, resource, index);
    }

    sim::RuntimeDevice* runtime_ = nullptr;
    DdiDevice* ddi_ = nullptr;
    std::vector<std::vector<SubresourceExtent>> extents_;
};

}  // namespace yub::test

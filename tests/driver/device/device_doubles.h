#pragma once

#include <functional>
#include <vector>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/compile_options.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/shader_compile_context.h"
#include "driver/device/usage_tracker.h"
#include "driver/hwl/hwl_factory.h"
#include "driver/memory/internal_op_client.h"
#include "driver/memory/surface_address_client.h"
#include "tests/driver/device/hwl_doubles.h"

// Stand-ins for the hardware layer's objects, so that devices can be made before the hardware layer can make them.
namespace yub::test {

// Records what the device asks of it. Ids count from 1; the one being recorded is `recording`.
class FakeCmdBuf final : public DeviceCmdBuf {
public:
    // The recorded work goes, and the next id is recorded.
    bool Flush(FlushReason reason) override {
        flushes.push_back(reason);
        ++recording;
        return hasWork;
    }
    bool Submit() override {
        ++submits;
        return true;
    }
    bool HasRecordedWork() const override { return hasWork; }
    HResult Reset() override { return kOk; }
    uint32_t RecordingId() const override { return recording; }
    SubmissionIdFormat IdFormat() const override { return format; }
    SubmissionRecord* FindRecord(uint32_t index) override { return index < records.size() ? &records[index] : nullptr; }
    uint64_t CompletedFenceValue() const override { return completed; }
    bool TreatsAllPending() const override { return allPending; }
    bool TreatsAllFinished() const override { return allFinished; }
    void WaitIdle(uint32_t id) override { waitedIds.push_back(id); }
    void Signal(const SyncBatch& batch) override { signalled.push_back(batch.objects[0]); }
    void Wait(const SyncBatch& batch) override { awaited.push_back(batch.objects[0]); }
    void TrimCommandSpace(uint32_t) override {}
    void TrimCurrentChunk() override {}
    void EmitAllocationPacket(GpuMemoryObject& allocation) override { allocationPackets.push_back(&allocation); }

    // Sequence in the high half, record index in the low half.
    SubmissionIdFormat format = {.sequenceMask = 0xFFFF0000, .sequenceShift = 16, .indexMask = 0xFFFF};
    std::array<SubmissionRecord, 4> records{};
    uint32_t recording = 0xFFFFFFFF;
    uint64_t completed = 0;
    bool allPending = false;
    bool allFinished = false;
    bool hasWork = false;
    uint32_t submits = 0;
    std::vector<FlushReason> flushes;
    std::vector<uint32_t> waitedIds;
    std::vector<ddi::SyncObjectHandle> signalled;
    std::vector<ddi::SyncObjectHandle> awaited;
    std::vector<GpuMemoryObject*> allocationPackets;
};

class FakeInternalOps final : public InternalOpClient {
public:
    using InternalOpClient::InternalOpClient;

    HResult Init() override { return kOk; }
    HResult Attach(uint32_t, const Attachment&) override { return kOk; }
    void ReleaseSubsink(uint32_t) override {}
    HResult Reattach() override { return kOk; }
    void Flush() override {}
};

class FakeAddressClient final : public SurfaceAddressClient {
public:
    explicit FakeAddressClient(DeviceBase& device)
        : SurfaceAddressClient(device.GetAdapter().Info().Gpu(), device.GetAdapter().Info().Caps()) {}

    HResult Reset() override { return kOk; }
};

class FakeTracker final : public UsageTracker {
public:
    bool Init() override { return true; }
};

class FakeDevice final : public DeviceBase {
public:
    FakeDevice(const LayerCreateArgs& args, HResult hardwareResult)
        : DeviceBase(args, limits, options), hardwareResult_(hardwareResult) {
        FillCompileContextOptions(options, nullptr, 0, 0);
        options.compilingDisabled = true;
    }

    ~FakeDevice() override { DestroyDeviceContext(); }

    HResult CreateDeviceContext() override {
        context_ = New<FakeDeviceContext>(*this, GetAdapter().Ddi());
        return context_ ? kOk : kOutOfMemory;
    }
    void DestroyDeviceContext() override { context_ = nullptr; }
    HwlContextServices* ContextServices() const override { return context_.get(); }
    FakeDeviceContext& FakeContext() const { return *context_; }
    FakeCmdBuf& Fake(uint32_t slot) const { return dynamic_cast<FakeCmdBuf&>(*CmdBuf(slot)); }

    DeviceLimits limits;
    CompileOptions options;
    std::vector<uint32_t> registerListActions;

private:
    HResult InitHardware() override { return hardwareResult_; }
    void RegisterListAction(uint32_t action) override { registerListActions.push_back(action); }

    HResult hardwareResult_;
    UniquePtr<FakeDeviceContext> context_;
};

// Makes what the hardware layer cannot make yet; the rest it leaves to the hardware layer's factory.
class FakeFactory final : public ObjectFactory {
public:
    UniquePtr<ChipBase> CreateChip(const Adapter& adapter) const override { return inner_->CreateChip(adapter); }
    UniquePtr<AppProfile> CreateAppProfile() const override { return inner_->CreateAppProfile(); }
    UniquePtr<FormatTable> CreateFormatTable(const Adapter& adapter, InterfaceLevel level,
                                             FeatureTier tier) const override {
        return inner_->CreateFormatTable(adapter, level, tier);
    }

    DeviceBase* CreateDevice(DdiDevice& owner, DeviceBase* parent) const override {
        const LayerCreateArgs args = {.device = owner, .parent = parent, .interfaceVersion = owner.InterfaceVersion()};
        return New<FakeDevice>(args, hardwareResult).release();
    }
    DeviceCmdBuf* CreateCmdBuf(DeviceBase&, const CmdBufRequest& request) const override {
        requests.push_back(request);
        return failCmdBufs ? nullptr : New<FakeCmdBuf>().release();
    }
    ShaderCompileContext* CreateShaderCompileContext(DeviceBase& device, CompileOptions& options) const override {
        return New<ShaderCompileContext>(device, nullptr, options).release();
    }
    InternalOpClient* CreateInternalOpClient(DeviceBase& device) const override {
        return New<FakeInternalOps>(device).release();
    }
    SurfaceAddressClient* CreateSurfaceAddressClient(DeviceBase& device) const override {
        return New<FakeAddressClient>(device).release();
    }
    UsageTracker* CreateUsageTracker(DeviceBase&) const override { return New<FakeTracker>().release(); }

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
    DeviceChild* CreateStage(DeviceBase&, DdiStage) const override { return nullptr; }
    StreamOutputDecl* CreateStreamOutputDecl(DeviceBase&) const override { return nullptr; }
    ElementLayout* CreateElementLayout(DeviceBase&) const override { return nullptr; }
    SamplerState* CreateSamplerState(DeviceBase&) const override { return nullptr; }
    RasterizerState* CreateRasterizerState(DeviceBase&) const override { return nullptr; }
    DepthStencilState* CreateDepthStencilState(DeviceBase&) const override { return nullptr; }
    BlendState* CreateBlendState(DeviceBase&) const override { return nullptr; }
    Query* CreateQuery(DeviceBase&, DeviceQueryType) const override { return nullptr; }

    // The hardware layer's own factory, for what needs no stand-in. Null when there is no memory.
    bool Init() {
        InterfaceOffer offer;
        inner_ = HwlFactory::Create(offer);
        return inner_ != nullptr;
    }

    HResult hardwareResult = kOk;
    bool failCmdBufs = false;
    mutable std::vector<CmdBufRequest> requests;

private:
    UniquePtr<HwlFactory> inner_;
};

}  // namespace yub::test

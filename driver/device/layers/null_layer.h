#pragma once

#include <cstdint>

#include "driver/device/layers/device_layer.h"

namespace yub {

// The layer of kind 6, which the debugging setting puts between the marker layer and the hardware device. It answers
// about half of the device's operations itself, without the GPU: most do nothing or give a fixed answer, every map
// gets the same zeroed scratch area, and residency reports every resource as resident. The others, among them the
// creation of every object, still reach the hardware device.
class NullLayer final : public DeviceLayer {
public:
    static constexpr uint32_t kScratchSize = 0x10000000;
    static constexpr uint32_t kScratchAlignment = 4096;

    // Null unless the setting asks for the layer, and when there is no memory.
    static DeviceLayer* Create(const LayerCreateArgs& args);

    NullLayer(DdiDevice& device, DeviceLayer* parent) : DeviceLayer(device, parent, LayerKind::Null) {}
    ~NullLayer() override;

    HResult InitScratch();
    // The pitches of a subresource of these extents in the scratch area; a null data pointer when it does not fit.
    void MapExtent(uint32_t bitsPerElement, uint32_t width, uint32_t height, uint32_t depth,
                   MappedSubresource& out) const;
    std::byte* ScratchBase() const { return scratchBase_; }

    HResult Reset() override { return kOk; }
    void Destroy() override;

    // Draws, dispatches and state settings reach no GPU.
    void Draw(uint32_t, uint32_t) override {}
    void DrawIndexed(uint32_t, uint32_t, uint32_t) override {}
    void DrawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DrawIndexedInstanced(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void DrawAuto() override {}
    void Dispatch(uint32_t, uint32_t, uint32_t) override {}
    void DispatchIndirect(DeviceResource*, uint32_t) override {}
    void DispatchIndirectSecond(DeviceResource*, uint32_t) override {}
    void DispatchIndirectThird(DeviceResource*, uint32_t) override {}
    void AliasingBarrier(DeviceResource*, View*, DeviceResource*, View*) override {}
    void SetPrimitiveTopology(uint32_t) override {}
    void SetInputLayout(ElementLayout*) override {}
    void SetVertexBuffers(uint32_t, uint32_t, DeviceResource* const*, const uint32_t*, const uint32_t*) override {}
    void SetIndexBuffer(DeviceResource*, uint32_t, uint32_t) override {}
    void SetShader(BindStage, DeviceChild*) override {}
    void SetShaderWithInterfaces(BindStage, DeviceChild*, uint32_t, const uint32_t*, const uint32_t*) override {}
    void SetConstantBuffers(BindStage, uint32_t, uint32_t, DeviceResource* const*, const uint32_t*,
                            const uint32_t*) override {}
    void SetShaderResources(BindStage, uint32_t, uint32_t, View* const*) override {}
    void SetUnorderedAccessViews(View* const*, const uint32_t*, uint32_t, uint32_t) override {}
    void SetOutputViews(View* const*, const uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void SetRenderTargets(View* const*, uint32_t, uint32_t, View*) override {}
    void SetSamplers(BindStage, uint32_t, uint32_t, SamplerState* const*) override {}
    void SetStreamOutTargets(uint32_t, uint32_t, DeviceResource* const*, const uint32_t*) override {}
    void SetRasterizerState(RasterizerState*) override {}
    void SetViewports(uint32_t, uint32_t, const Viewport*) override {}
    void SetScissorRects(uint32_t, uint32_t, const ScissorRect*) override {}
    void SetBlendState(BlendState*, const float*, uint32_t) override {}
    void SetDepthStencilState(DepthStencilState*, uint32_t) override {}
    void SetCondition(Query*, uint32_t) override {}
    void SetResourceMinLod(DeviceResource*, float) override {}
    uint32_t SetAuxiliaryWord(uint32_t) override { return 0; }
    uint32_t SetFirstAuxiliaryFloat(float) override { return 0; }
    uint32_t SetSecondAuxiliaryFloat(float) override { return 0; }
    uint32_t SetAuxiliaryBlock(const uint32_t*) override { return 0; }
    uint32_t SetSecondAuxiliaryWord(uint32_t) override { return 0; }
    uint32_t ReadPrimaryMemoryWord(uint32_t*) override { return 0; }
    HResult GetDisplayModeList(DisplayModeRequest*) override { return kOk; }
    // The library's operations that need a GPU answer 0; the others, among them the creation of its objects, pass on.
    HResult MultimediaInterface(uint32_t slot, std::span<const uintptr_t> arguments) override;
    // The handed-on operation of slot 72 does nothing here; the others pass on.
    uint32_t HardwareOperation(DeviceOp op, void* arguments) override {
        return op == DeviceOp::HardwareOp72 ? 0 : DeviceLayer::HardwareOperation(op, arguments);
    }

    uint32_t FlushAll(uint32_t) override { return 1; }
    HResult ReportMemoryResource(const void*, uint32_t) override { return kOk; }
    uint32_t FlushMain(uint32_t) override { return 0; }
    HResult QueryDeviceInfo(DeviceQueryRecord*) override { return kOk; }
    uint32_t DefaultPair(DefaultPairRecord&) override { return 0; }
    uint32_t DefaultLevels(DefaultLevelsRecord&) override { return 0; }
    HResult SetRegisterListMode(uint32_t) override { return kOk; }
    void ReadModeCounter(uint64_t*) override {}
    HResult ResetModeCounter() override { return kOk; }
    void GetModeInfo(uint32_t*) override {}
    void MarkModeFrame() override {}

    void EndQuery(Query*) override {}
    void BeginQuery(Query*) override {}
    // Never waits for the GPU, and answers S_OK whatever the query says.
    HResult GetQueryData(Query* query, void* output, uint32_t size, uint32_t flags) override;

    void MapSubresource(ResourceObject* resource, uint32_t subresource, uint32_t type, uint32_t flags,
                        MappedSubresource* out) override;
    void MapSubresourceWithWord(ResourceObject* resource, uint32_t subresource, uint32_t type, uint32_t flags,
                                MappedSubresource* out, uint32_t) override {
        MapSubresource(resource, subresource, type, flags, out);
    }

    HResult ReportMemoryList(const ResourceWordsRecord* record) override;
    HResult RotateResourceIdentities(const ResourceArrayRecord*) override { return kOk; }
    HResult SubmitMemoryListA(ResourceObject* const*, uint32_t, uint32_t) override { return kOk; }
    HResult SubmitMemoryListB(ResourceObject* const*, uint32_t*, uint32_t) override { return kOk; }

    // The resource operations that need no GPU; creation and destruction pass on.
    void Unmap(DeviceResource*, uint32_t) override {}
    void UnmapDirect(DeviceResource*, uint32_t, uint32_t) override {}
    void RenameIfDiscard(DeviceResource*, uint32_t, const RenameRecord*) override {}
    void UpdateSubresource(DeviceResource*, uint32_t, const ddi::Box*, const void*, uint32_t, uint32_t,
                           uint32_t) override {}
    void UpdateSubresourceDirect(DeviceResource*, uint32_t, const ddi::Box*, const void*, uint32_t, uint32_t,
                                 uint32_t) override {}
    void FlushPendingResource(DeviceResource*) override {}
    void CopyTextureRegion(DeviceResource*, uint32_t, uint32_t, uint32_t, uint32_t, DeviceResource*, uint32_t,
                           const ddi::Box*) override {}
    void CopyResource(DeviceResource*, DeviceResource*) override {}
    void FlushPendingView(View*, uint32_t) override {}
    void ClearDepthStencilView(View*, uint32_t, float, uint32_t) override {}
    void ClearView(View*, const ViewClearValues*, const ClearRect*, uint32_t) override {}
    HResult UpdateTileMappings(const TileMappingUpdate*) override { return kOk; }
    HResult CopyTileMappings(const TileMappingCopy*) override { return kOk; }
    void CopyTiles(const TileCopyRequest*) override {}
    HResult UpdateTiles(const TileUpdateRequest*) override { return kOk; }
    void ResolveSubresource(DeviceResource*, uint32_t, DeviceResource*, uint32_t, uint32_t) override {}
    HResult Present(const PresentRecord*) override { return kOk; }
    uint32_t PresentCopy(const PresentCopyRecord*) override { return 0; }
    void SetCpuWriteMark(DeviceResource*, uint32_t) override {}
    uint32_t IsResourceBusy(DeviceResource*) override { return 0; }
    uint32_t MatchPresentResources(DeviceResource*, DeviceResource*, uint32_t, uint32_t* out) override {
        *out = 0;
        return 0;
    }

private:
    void* scratchBlock_ = nullptr;
    std::byte* scratchBase_ = nullptr;
    uint32_t scratchSize_ = 0;
};

}  // namespace yub

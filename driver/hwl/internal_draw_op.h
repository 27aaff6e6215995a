#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/device/base/binding_state.h"
#include "platform/ddi/dxgi_format.h"

namespace yub {

class BlendState;
class DepthStencilState;
class DeviceBase;
class DeviceChild;
class DeviceResource;
class HwlDevice;
class RasterizerState;
class View;

// The device's edge smoothing of a texture: four passes of a quad over the whole target with the device's own
// state operations, between which the device's render state is saved and restored. The first pass marks the
// pixels that differ from a neighbour, the second turns the marks into blend weights and the last ones blend the
// target towards its neighbours. With the depth-stencil mode, the first pass counts the pixels it reaches in the
// stencil and the others run only where it did.
class InternalDrawOp {
public:
    // Of the creation mode.
    static constexpr uint32_t kModeStencil = 1;
    static constexpr uint32_t kPixelPasses = 4;

    // Whether the device can run the operation: not one that shares its owner's state, and only where the chip
    // offers it.
    static bool IsSupported(const HwlDevice& device);
    // Null when the stages or states cannot be made.
    static UniquePtr<InternalDrawOp> Create(HwlDevice& device, uint32_t mode);

    InternalDrawOp(HwlDevice& device, uint32_t mode) : device_(device), mode_(mode) {}
    ~InternalDrawOp();
    InternalDrawOp(const InternalDrawOp&) = delete;
    InternalDrawOp& operator=(const InternalDrawOp&) = delete;

    // Smooths `source` into `target`, two textures of one size. Nothing is drawn when the views cannot be made; the
    // render state is the caller's again afterwards in every case.
    void Run(DeviceResource& target, DeviceResource& source);

    // The views of the last operation, null before one.
    View* TargetView() const { return views_.target; }
    View* DepthStencilView() const { return views_.depthStencil; }
    // The pixel passes that the last operation drew.
    uint32_t PassesDrawn() const { return passesDrawn_; }

private:
    // What the operation changes of the device's render state.
    struct SavedState {
        std::array<View*, BindingState::kRenderTargets> renderTargets{};
        uint32_t renderTargetCount = 0;
        View* depthStencilView = nullptr;
        std::array<DeviceChild*, kBindStageCount> shaders{};
        std::array<View*, 3> pixelViews{};
        BlendState* blendState = nullptr;
        std::array<float, 4> blendFactor{};
        uint32_t sampleMask = 0;
        RasterizerState* rasterizerState = nullptr;
        DepthStencilState* depthStencilState = nullptr;
        uint32_t stencilReference = 0;
        uint32_t topology = 0;
        std::array<Viewport, BindingState::kViewports> viewports{};
        uint32_t viewportCount = 0;
    };

    // The textures of the operation and the views of them and of the target.
    struct Views {
        DeviceResource* depthStencilTexture = nullptr;
        DeviceResource* edgeTexture = nullptr;
        DeviceResource* weightTexture = nullptr;
        DeviceResource* copyTexture = nullptr;
        View* depthStencil = nullptr;
        View* edgeTarget = nullptr;
        View* edgeSource = nullptr;
        View* weightTarget = nullptr;
        View* weightSource = nullptr;
        View* target = nullptr;
        View* source = nullptr;
        // What they were made for.
        const DeviceResource* resource = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
        ddi::DxgiFormat format{};
        // Every view was made; otherwise the next operation makes them again.
        bool complete = false;
    };

    bool Init();
    DeviceBase& Ops() const;
    void Save();
    void Restore();
    // False when a view or texture cannot be made.
    bool PrepareViews(DeviceResource& target);
    void ReleaseViews();
    DeviceResource* CreateTexture(uint32_t width, uint32_t height, ddi::DxgiFormat format, uint32_t binds);
    View* CreateTargetView(DeviceResource& resource, ddi::DxgiFormat format);
    View* CreateSourceView(DeviceResource& resource, ddi::DxgiFormat format);
    void CopySource(DeviceResource& source);
    void SetPassState();
    void DrawPass(uint32_t pass);

    HwlDevice& device_;
    DeviceChild* vertexStage_ = nullptr;
    std::array<DeviceChild*, kPixelPasses> pixelStages_{};
    BlendState* blendState_ = nullptr;
    DepthStencilState* depthStencilState_ = nullptr;
    RasterizerState* rasterizerState_ = nullptr;
    uint32_t mode_ = 0;
    Views views_;
    SavedState saved_;
    uint32_t passesDrawn_ = 0;
};

// The view format in which the operation writes a target of `format`: the sRGB form of the 8-bit colour formats
// that have one, so that the blends are of linear values.
ddi::DxgiFormat InternalDrawViewFormat(ddi::DxgiFormat format);

}  // namespace yub

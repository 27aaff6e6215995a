/*
 * Draws a chain of three or four full-screen pixel passes into a target texture, reading a copy of
 * a source texture. The first pass writes an edge texture, the second a weight texture, and the
 * later ones the target itself. Create builds the shaders and state objects once; Run then saves
 * the application's bindings, prepares the views, copies the source, draws the passes and puts the
 * bindings back. The textures and views in `views_` are kept between runs and rebuilt when the
 * target, its size or its format changes. The destructor still uses the device, so the device has
 * to outlive this object.
 */
#include "driver/hwl/internal_draw_op.h"

#include "driver/device/base/device_child.h"
#include "driver/device/base/device_child_creation.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/resource_records.h"
#include "driver/device/resources/view.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/shader/hwl_device_shaders.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/pipeline/hwl/internal_programs.h"
#include "platform/ddi/records/states.h"

namespace yub {
namespace {

// Indexed by pass number, so the order has to agree with DrawPass, which gives pass 0 the edge
// target, pass 1 the weight target and later passes the real target.
constexpr std::array<InternalProgram, InternalDrawOp::kPixelPasses> kPassPrograms = {
    InternalProgram::EdgeMarkPixel, InternalProgram::EdgeWeightPixel, InternalProgram::EdgeBlendPixel,
    InternalProgram::EdgeBlendWidePixel};

constexpr ddi::DxgiFormat kDepthStencilFormat = ddi::DxgiFormat::D24UnormS8Uint;
constexpr ddi::DxgiFormat kEdgeFormat = ddi::DxgiFormat::R8Uint;
constexpr ddi::DxgiFormat kWeightFormat = ddi::DxgiFormat::R8G8Uint;

constexpr uint32_t kTopologyTriangleStrip = 5;
// Four vertices of a strip make two triangles that share a diagonal, enough for one rectangle.
constexpr uint32_t kQuadVertices = 4;
constexpr uint32_t kAllSamples = 0xFFFFFFFF;
constexpr uint32_t kWriteAllChannels = 255;
// Both bytes are full, giving 0xFFFF, so the stencil test and the stencil writes use all eight
// bits.
constexpr uint32_t kStencilMasks = 0xFF | 0xFF << 8;
constexpr uint32_t kStencilIncrementSaturated = 4;
// The first pass counts the pixels it reaches; the others run where it did.
constexpr uint32_t kMarkingReference = 1;
// The stencil test is NotEqual against a buffer cleared to 0. In pass 0 the reference 1 differs
// from 0, so a pixel that the shader keeps is raised to 1. In later passes the reference 0 differs
// from 1 and the pixel is drawn, while an untouched pixel compares 0 with 0 and is skipped.
constexpr uint32_t kMarkedReference = 0;
// A copy of a box of one texture into another of the same format.
constexpr uint32_t kSourceCopyFlags = CopyDesc::kRegularPath;
constexpr std::array<uint32_t, 4> kWholeTexture = {0, 0, 1, 1};

// The texture slots of the passes: the copy of the image, the edge bits and the weights.
enum SourceSlot : uint32_t { kImageSlot = 0, kEdgeSlot = 1, kWeightSlot = 2, kSourceSlots = 3 };

// Two textures of one size: the copy of the source covers the target, and neither is read past its end.
bool IsDrawable(const DeviceResource& target, const DeviceResource& source) {
    // The kinds are compared first because the surfaces are dereferenced below without a null
    // test.
    if (target.Description().kind != ResourceKind::Texture2d || source.Description().kind != ResourceKind::Texture2d) {
        return false;
    }
    const SurfaceDesc& to = *target.GetSurface(0);
    const SurfaceDesc& from = *source.GetSurface(0);
    // The sizes have to agree because CopySource uses one box, taken from the target's size, for
    // both sides. A 1280x720 source with a 1920x1080 target is turned down here, and Run then
    // draws nothing.
    return to.width == from.width && to.height == from.height;
}

template <typename T>
void DeleteState(T*& state) {
    // The member is cleared before the object is deleted, so it never points at a deleted state.
    Delete(std::exchange(state, nullptr));
}

}  // namespace

// Through an sRGB view, reads convert the stored values to linear and writes convert them back, so
// the shaders compute on linear colour while the texture keeps its own format. Formats not listed,
// those already sRGB among them, are viewed as they are.
ddi::DxgiFormat InternalDrawViewFormat(ddi::DxgiFormat format) {
    switch (format) {
    case ddi::DxgiFormat::R8G8B8A8Unorm: return ddi::DxgiFormat::R8G8B8A8UnormSrgb;
    case ddi::DxgiFormat::B8G8R8A8Unorm: return ddi::DxgiFormat::B8G8R8A8UnormSrgb;
    case ddi::DxgiFormat::B8G8R8X8Unorm: return ddi::DxgiFormat::B8G8R8X8UnormSrgb;
    default: return format;
    }
}

bool InternalDrawOp::IsSupported(const HwlDevice& device) {
    if (device.IsSecondary()) {
        return false;
    }
    const HwlChipSettings& s = device.ChipSettings();
    // Both features have to be exactly 1; another nonzero value counts as off.
    return s.internalDrawFeatures[0] == 1 && s.internalDrawFeatures[1] == 1;
}

UniquePtr<InternalDrawOp> InternalDrawOp::Create(HwlDevice& device, uint32_t mode) {
    UniquePtr<InternalDrawOp> op = New<InternalDrawOp>(device, mode);
    // When Init fails halfway, the UniquePtr destroys the object, and the destructor tests the
    // stages and views for null, so a partly built object is freed as well.
    if (!op || !op->Init()) {
        return nullptr;
    }
    return op;
}

namespace {

// A stage of the device's own made from a built-in program, translated and compiled at once whatever the device
// does with the application's shaders.
DeviceChild* CreateBuiltInStage(DeviceBase& device, DdiStage stage, InternalProgram program) {
    const std::span<const uint32_t> tokens = InternalProgramTokens(program);
    DeviceChild* child = CreateDeviceChild(device, stage, {.program = tokens.data()}, 0, false);
    if (!child) {
        return nullptr;
    }
    HwlPipelineStage* hardware = HardwareStageOf(child);
    // The steps depend on each other: the tokens are translated only if the shader has no IL
    // record yet, and hardware code is built from the shader only if there is none. Both calls
    // report success as 1.
    if (!hardware || (!child->IlRecord() && child->TranslateDxbc(tokens) != 1) ||
        (hardware->Code().Empty() && BuildStageFromShader(*child, *hardware) != 1)) {
        // The child already belongs to this function, so it is destroyed here before the failure
        // is reported.
        child->Destroy();
        return nullptr;
    }
    return child;
}

}  // namespace

// Builds what does not depend on a target. An early return leaves the stages made so far to the
// destructor.
bool InternalDrawOp::Init() {
    vertexStage_ = CreateBuiltInStage(device_, DdiStage::Vertex, InternalProgram::RectVertex);
    if (!vertexStage_) {
        return false;
    }
    for (uint32_t pass = 0; pass < kPixelPasses; ++pass) {
        pixelStages_[pass] = CreateBuiltInStage(device_, DdiStage::Pixel, kPassPrograms[pass]);
        if (!pixelStages_[pass]) {
            return false;
        }
    }

    // One times the source plus zero times the destination: what a pass writes replaces what was
    // there, for colour and alpha alike.
    BlendStateDesc blend{};
    for (BlendStateDesc::Target& target : blend.targets) {
        target = {.source = ToUnderlying(BlendFactor::One),
                  .destination = ToUnderlying(BlendFactor::Zero),
                  .operation = ToUnderlying(BlendOp::Add),
                  .alphaSource = ToUnderlying(BlendFactor::One),
                  .alphaDestination = ToUnderlying(BlendFactor::Zero),
                  .alphaOperation = ToUnderlying(BlendOp::Add),
                  .unread = {0, 0, kWriteAllChannels}};
    }
    blendState_ = CreateBlendState(device_, blend, {});

    // The comparison always passes, so depth rejects no pixel in either mode; only the stencil
    // part below can.
    DepthStencilStateDesc depth{.depthFunction = ToUnderlying(CompareFunc::Always)};
    if (mode_ == kModeStencil) {
        // The increment saturates, so a pixel counted in several passes cannot wrap round to 0 and
        // look unmarked. A pixel that fails the test keeps its value.
        const DepthStencilStateDesc::StencilOps ops = {.fail = kStencilKeep,
                                                       .depthFail = kStencilKeep,
                                                       .pass = kStencilIncrementSaturated,
                                                       .function = ToUnderlying(CompareFunc::NotEqual)};
        depth.stencilEnable = 1;
        depth.stencilMasks = kStencilMasks;
        depth.front = ops;
        // Both faces get the same operations; since nothing is culled, the winding of the
        // rectangle's triangles makes no difference.
        depth.back = ops;
    }
    depthStencilState_ = CreateDepthStencilState(device_, depth, {});
    rasterizerState_ = CreateRasterizerState(device_, {.fillMode = ddi::kFillSolid, .cullMode = ddi::kCullNone}, {});
    // The three creations are checked together here; those that succeeded are freed by the
    // destructor if another failed.
    return blendState_ && depthStencilState_ && rasterizerState_;
}

InternalDrawOp::~InternalDrawOp() {
    // The views go first, while the stages and states still exist, because releasing them unbinds
    // them through the device.
    ReleaseViews();
    for (DeviceChild*& stage : pixelStages_) {
        if (stage) {
            std::exchange(stage, nullptr)->Destroy();
        }
    }
    if (vertexStage_) {
        std::exchange(vertexStage_, nullptr)->Destroy();
    }
    DeleteState(rasterizerState_);
    DeleteState(depthStencilState_);
    DeleteState(blendState_);
}

// The device's own operations, as the device base offers them.
DeviceBase& InternalDrawOp::Ops() const {
    return device_;
}

void InternalDrawOp::Run(DeviceResource& target, DeviceResource& source) {
    // Saving comes before PrepareViews, which may already unbind the old views, and Restore runs
    // even when nothing is drawn. In that case passesDrawn_ stays 0.
    Save();
    passesDrawn_ = 0;
    if (IsDrawable(target, source) && PrepareViews(target)) {
        CopySource(source);
        SetPassState();
        // The fourth pass runs only when its setting is exactly 1; otherwise the loop ends after
        // pass 2.
        const uint32_t passes = device_.ChipSettings().internalDrawFourthPass == 1 ? kPixelPasses : kPixelPasses - 1;
        for (uint32_t pass = 0; pass < passes; ++pass) {
            DrawPass(pass);
        }
    }
    Restore();
}

void InternalDrawOp::Save() {
    const BindingState& b = Ops().Bindings();
    saved_.renderTargetCount = b.renderTargetCount;
    std::copy_n(b.outputs.begin(), saved_.renderTargets.size(), saved_.renderTargets.begin());
    saved_.depthStencilView = b.depthStencilView;
    for (uint32_t stage = 0; stage < kBindStageCount; ++stage) {
        saved_.shaders[stage] = b.stages[stage].shader;
    }
    // Only the first slots are kept, as many as the saved array holds. That has to cover
    // kSourceSlots, or a slot that the passes overwrite would not come back.
    std::copy_n(b.Stage(BindStage::Pixel).views.begin(), saved_.pixelViews.size(), saved_.pixelViews.begin());
    saved_.blendState = b.blendState;
    saved_.blendFactor = b.blendFactor;
    saved_.sampleMask = b.sampleMask;
    saved_.rasterizerState = b.rasterizerState;
    saved_.depthStencilState = b.depthStencilState;
    saved_.stencilReference = b.stencilReference;
    // The topology is taken from the hardware device's own bound state; the other values come from
    // the device base's bindings.
    saved_.topology = device_.Bound().topology;
    saved_.viewports = b.viewports;
    saved_.viewportCount = b.viewportCount;
}

void InternalDrawOp::Restore() {
    // The saved count and the remainder add up to kRenderTargets, so the call covers the slots
    // that the application left empty too.
    Ops().SetRenderTargets(saved_.renderTargets.data(), saved_.renderTargetCount,
                           BindingState::kRenderTargets - saved_.renderTargetCount, saved_.depthStencilView);
    for (uint32_t stage = 0; stage < kBindStageCount; ++stage) {
        // The passes do not change the compute shader, so it is left alone although Save recorded
        // it.
        if (static_cast<BindStage>(stage) != BindStage::Compute) {
            Ops().SetShader(static_cast<BindStage>(stage), saved_.shaders[stage]);
        }
    }
    // Follows the render targets, so that a saved view that reads the target texture returns only
    // after the passes' target view has been replaced.
    Ops().SetShaderResources(BindStage::Pixel, 0, static_cast<uint32_t>(saved_.pixelViews.size()),
                             saved_.pixelViews.data());
    Ops().SetBlendState(saved_.blendState, saved_.blendFactor.data(), saved_.sampleMask);
    Ops().SetRasterizerState(saved_.rasterizerState);
    Ops().SetDepthStencilState(saved_.depthStencilState, saved_.stencilReference);
    Ops().SetPrimitiveTopology(saved_.topology);
    Ops().SetViewports(saved_.viewportCount, BindingState::kViewports - saved_.viewportCount, saved_.viewports.data());
}

bool InternalDrawOp::PrepareViews(DeviceResource& target) {
    const SurfaceDesc& surface = *target.GetSurface(0);
    const ddi::DxgiFormat format = target.Description().format;
    // `complete` is part of the test: a build that failed halfway has the right key but missing
    // views, and has to be made again on the next run.
    if (views_.resource == &target && views_.width == surface.width && views_.height == surface.height &&
        views_.format == format && views_.complete) {
        return true;
    }
    ReleaseViews();
    views_.resource = &target;
    views_.width = surface.width;
    views_.height = surface.height;
    views_.format = format;
    const ddi::DxgiFormat viewFormat = InternalDrawViewFormat(format);
    if (mode_ == kModeStencil) {
        // Outside stencil mode `views_.depthStencil` stays null, and SetPassState and DrawPass go
        // by that pointer instead of the mode.
        views_.depthStencilTexture =
            CreateTexture(surface.width, surface.height, kDepthStencilFormat, bind::kDepthStencil);
        if (!views_.depthStencilTexture) {
            return false;
        }
        const ViewRequest request = {.resource = views_.depthStencilTexture,
                                     .format = kDepthStencilFormat,
                                     .dimension = ViewDimension::Texture2d,
                                     .ranges = kWholeTexture};
        views_.depthStencil = Ops().CreateDepthStencilView(&request, 0);
        if (!views_.depthStencil) {
            return false;
        }
    }
    constexpr uint32_t kPassBinds = bind::kRenderTarget | bind::kShaderResource;
    views_.edgeTexture = CreateTexture(surface.width, surface.height, kEdgeFormat, kPassBinds);
    views_.weightTexture = CreateTexture(surface.width, surface.height, kWeightFormat, kPassBinds);
    views_.copyTexture = CreateTexture(surface.width, surface.height, format, bind::kShaderResource);
    // The textures are tested before the views are made, since the calls below dereference them.
    if (!views_.edgeTexture || !views_.weightTexture || !views_.copyTexture) {
        return false;
    }
    views_.edgeTarget = CreateTargetView(*views_.edgeTexture, kEdgeFormat);
    views_.edgeSource = CreateSourceView(*views_.edgeTexture, kEdgeFormat);
    views_.weightTarget = CreateTargetView(*views_.weightTexture, kWeightFormat);
    views_.weightSource = CreateSourceView(*views_.weightTexture, kWeightFormat);
    views_.source = CreateSourceView(*views_.copyTexture, viewFormat);
    views_.target = CreateTargetView(target, viewFormat);
    // The six views are not tested one by one. If one is missing, the others stay in `views_`
    // until the next ReleaseViews.
    views_.complete = views_.edgeTarget && views_.edgeSource && views_.weightTarget && views_.weightSource &&
                      views_.source && views_.target;
    return views_.complete;
}

// Copes with a partly built set, as each pointer is tested. Views go before the textures that they
// look into. The target resource itself is not destroyed, because it belongs to the caller; only
// the view of it is.
void InternalDrawOp::ReleaseViews() {
    // Nothing may stay bound to what goes.
    for (View* view : {views_.edgeSource, views_.weightSource, views_.source}) {
        if (view) {
            Ops().UnbindView(*view);
            Ops().DestroyShaderResourceView(view);
        }
    }
    for (View* view : {views_.edgeTarget, views_.weightTarget, views_.target}) {
        if (view) {
            Ops().UnbindView(*view);
            Ops().DestroyRenderTargetView(view);
        }
    }
    if (views_.depthStencil) {
        Ops().UnbindView(*views_.depthStencil);
        Ops().DestroyDepthStencilView(views_.depthStencil);
    }
    for (DeviceResource* texture :
         {views_.depthStencilTexture, views_.edgeTexture, views_.weightTexture, views_.copyTexture}) {
        if (texture) {
            Ops().DestroyResource(texture);
        }
    }
    // Clears the key together with the pointers, so the next PrepareViews builds anew and a second
    // release does nothing.
    views_ = {};
}

// Makes a plain texture with one level, one slice and one sample. The extent lives on the stack,
// so the request is good only for this call.
DeviceResource* InternalDrawOp::CreateTexture(uint32_t width, uint32_t height, ddi::DxgiFormat format, uint32_t binds) {
    SubresourceExtent extent{};
    FillSubresourceExtents(1, 1, width, height, 1, &extent);
    const ResourceRequest request = {.extents = &extent,
                                     .kind = ResourceKind::Texture2d,
                                     .placement = placement::kDefault,
                                     .bind = binds,
                                     .mipLevels = 1,
                                     .arraySize = 1,
                                     .format = format,
                                     .sampleCount = 1};
    return Ops().CreateResourceFromDesc(&request);
}

// The format is that of the view and may differ from the resource's: an R8G8B8A8Unorm target is
// viewed as R8G8B8A8UnormSrgb.
View* InternalDrawOp::CreateTargetView(DeviceResource& resource, ddi::DxgiFormat format) {
    const ViewRequest request = {
        .resource = &resource, .format = format, .dimension = ViewDimension::Texture2d, .ranges = kWholeTexture};
    return Ops().CreateRenderTargetView(&request);
}

View* InternalDrawOp::CreateSourceView(DeviceResource& resource, ddi::DxgiFormat format) {
    const ViewRequest request = {
        .resource = &resource, .format = format, .dimension = ViewDimension::Texture2d, .ranges = kWholeTexture};
    return Ops().CreateShaderResourceView(&request, 0);
}

// The later passes write the target while they read the image, so they read this copy; the source
// may then be the same texture as the target. It needs the size and the copy texture that
// PrepareViews has set.
void InternalDrawOp::CopySource(DeviceResource& source) {
    const ddi::Box box = {.left = 0, .top = 0, .front = 0, .right = views_.width, .bottom = views_.height, .back = 1};
    CopyDesc copy = {.destination = views_.copyTexture->GetSubresource(0),
                     .destinationBox = box,
                     .source = source.GetSubresource(0),
                     .sourceBox = box,
                     .flags = kSourceCopyFlags};
    Ops().CopyRegion(copy);
}

// Sets what the passes have in common; DrawPass sets the targets, sources, stencil reference and
// pixel shader.
void InternalDrawOp::SetPassState() {
    if (views_.depthStencil) {
        Ops().SetRenderTargets(nullptr, 0, BindingState::kRenderTargets, views_.depthStencil);
        // The texture is kept between runs, so without this clear the pixels marked last time
        // would still pass the test of the later passes.
        Ops().ClearDepthStencilView(views_.depthStencil, DepthStencilView::kClearStencil, 0.0f, 0);
    }
    Ops().SetPrimitiveTopology(kTopologyTriangleStrip);
    Ops().SetShader(BindStage::Vertex, vertexStage_);
    // The application's geometry, hull and domain shaders may still be bound and would otherwise
    // process the rectangle too.
    Ops().SetShader(BindStage::Geometry, nullptr);
    Ops().SetShader(BindStage::Hull, nullptr);
    Ops().SetShader(BindStage::Domain, nullptr);
    constexpr std::array<float, 4> kNoBlendFactor{};
    Ops().SetBlendState(blendState_, kNoBlendFactor.data(), kAllSamples);
    Ops().SetRasterizerState(rasterizerState_);
    const Viewport whole = {
        {0.0f, 0.0f, static_cast<float>(views_.width), static_cast<float>(views_.height), 0.0f, 1.0f}};
    Ops().SetViewports(1, 0, &whole);
}

// Each pass writes one view and reads the three others that exist; the view it writes is not also read.
void InternalDrawOp::DrawPass(uint32_t pass) {
    // Starts from the arrangement of passes 2 and 3, which read all three sources and write the
    // target. Passes 0 and 1 replace the output and empty the one slot that would read it.
    std::array<View*, kSourceSlots> sources = {views_.source, views_.edgeSource, views_.weightSource};
    View* target = views_.target;
    if (pass == 0) {
        target = views_.edgeTarget;
        sources[kEdgeSlot] = nullptr;
    } else if (pass == 1) {
        target = views_.weightTarget;
        sources[kWeightSlot] = nullptr;
    }
    // The state object is the same in each pass; only the reference changes, which turns marking
    // into testing for marks.
    Ops().SetDepthStencilState(depthStencilState_, pass == 0 ? kMarkingReference : kMarkedReference);
    // The views leave the slots before they change sides, so that none is bound for reading and writing at once.
    std::array<View*, kSourceSlots> none{};
    Ops().SetShaderResources(BindStage::Pixel, 0, kSourceSlots, none.data());
    Ops().SetRenderTargets(&target, 1, BindingState::kRenderTargets - 1, views_.depthStencil);
    Ops().SetShaderResources(BindStage::Pixel, 0, kSourceSlots, sources.data());
    Ops().SetShader(BindStage::Pixel, pixelStages_[pass]);
    // The device base leaves its draws to the hardware layer's draw functions, which validate the state first.
    device_.Draws().draw(device_, kQuadVertices, 0);
    Ops().AfterDraw();
    // After a full run this is 3 or 4, according to the fourth-pass setting.
    ++passesDrawn_;
}

}  // namespace yub

/*
 * Ties the device layer's shader and stream-output objects to the hardware layer's pipeline
 * stages. A shader object makes its stage on construction; when its hardware shader is built, the
 * translated program is handed to that stage as code, the flags are set, and then the hardware
 * objects are created. A geometry shader with a declaration first builds that declaration and
 * gives it to the stage, since the objects are made with it. Integer results are 1 for success and
 * 0 for failure.
 */
#include "driver/hwl/shader/hwl_device_shaders.h"

#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/shader/hwl_hull_shader.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_shader_object_cache.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/shaderxlate/device/program_record.h"

namespace yub {
namespace {

// The device layer's rasterized stream when no stream is rasterized.
constexpr uint32_t kNoRasterizedStream = 0xFFFFFFFF;

UniquePtr<HwlPipelineStage> MakeStage(HwlDevice& device, DdiStage stage) {
    switch (stage) {
    case DdiStage::Compute: return New<HwlComputeStage>(device);
    case DdiStage::Vertex: return New<HwlVertexStage>(device);
    case DdiStage::Geometry: return New<HwlGeometryStage>(device);
    case DdiStage::Pixel: return New<HwlPixelStage>(device);
    case DdiStage::Hull: return New<HwlHullStage>(device);
    case DdiStage::Domain: return New<HwlDomainStage>(device);
    }
    return nullptr;
}

// The device layer numbers its shader stages as the hardware layer does.
DeviceChild::Stage ChildStageOf(DdiStage stage) {
    return static_cast<DeviceChild::Stage>(ToUnderlying(stage));
}

}  // namespace

HwlDeviceStreamOutDecl::HwlDeviceStreamOutDecl(HwlDevice& device) : StreamOutputDecl(device), state_(device) {}

HwlDeviceStreamOutDecl::~HwlDeviceStreamOutDecl() {
    // The cache finds its entries by the address of declaration_, so they go while the member
    // still exists; a device without a shader state has no cache to clear.
    if (HwlShaderState* state = static_cast<HwlDevice&>(Device()).ShaderState()) {
        state->Cache().RemoveByStreamOut(&declaration_);
    }
}

bool HwlDeviceStreamOutDecl::Build() {
    entries_.Clear();
    if (!entries_.Reserve(Entries().size())) {
        return false;
    }
    for (const Entry& entry : Entries()) {
        if (!entries_.PushBack({.stream = entry.stream,
                                .outputSlot = entry.slot,
                                .registerIndex = entry.registerWord,
                                .componentMask = entry.mask})) {
            return false;
        }
    }
    // The declaration points into entries_, so entries_ must stay unchanged from here on; a second
    // Build clears them and makes the declaration anew.
    declaration_ = {.entries = {entries_.data(), entries_.size()},
                    .rasterizedStream = RasterizedStream() == kNoRasterizedStream
                                            ? HwlStreamOutDecl::kNoRasterizedStream
                                            : static_cast<int32_t>(RasterizedStream()),
                    .strides = Strides()};
    if (!state_.Init(declaration_)) {
        return false;
    }
    // The state takes the strides in bytes, as they were declared; the compiles and the targets, like a pipeline's,
    // in dwords.
    declaration_.strides = state_.StrideDwords();
    return true;
}

int32_t BuildStageFromShader(const DeviceChild& shader, HwlPipelineStage& stage) {
    const IlProgramRecord* record = shader.IlRecord();
    if (!record) {
        // This counts as success: the stage is left without code and without hardware objects.
        return 1;
    }
    stage.SetCode({.il = record->Il(), .record = record});
    // A program with interfaces reads their instances from the stage's internal table.
    if (record->Info().interfaceSlots != 0) {
        stage.SetFlags(stage.Flags() | StageFlag::InternalTable);
    }
    return stage.CreateHardwareObjects() > 0 ? 1 : 0;
}

HwlDeviceShader::HwlDeviceShader(HwlDevice& device, DdiStage stage)
    : DeviceChild(device, ChildStageOf(stage)), stage_(MakeStage(device, stage)) {}

HwlDeviceShader::~HwlDeviceShader() = default;

int32_t HwlDeviceShader::BuildHardwareShader() {
    // A null stage, from an unknown stage value or a lack of memory, shows up here as a failure,
    // because the constructor has no result to report it with.
    return stage_ ? BuildStageFromShader(*this, *stage_) : 0;
}

HwlDeviceGeometryShader::HwlDeviceGeometryShader(HwlDevice& device)
    : StreamOutputShader(device), stage_(MakeStage(device, DdiStage::Geometry)) {}

HwlDeviceGeometryShader::~HwlDeviceGeometryShader() = default;

// The declaration was made before the program is translated; the stage's objects write with it.
int32_t HwlDeviceGeometryShader::BuildHardwareShader() {
    if (!stage_) {
        return 0;
    }
    if (const StreamOutputDecl* decl = Decl()) {
        // Decl hands out a const object, but Build fills its entries and state. The static cast
        // relies on the declaration having been made as a HwlDeviceStreamOutDecl.
        auto& hardware = const_cast<HwlDeviceStreamOutDecl&>(static_cast<const HwlDeviceStreamOutDecl&>(*decl));
        if (!hardware.Build()) {
            return 0;
        }
        // The stage gets the addresses of members, so the declaration object must live as long as
        // the stage uses them. They are set before the hardware objects are made below.
        stage_->SetStreamOut(&hardware.Declaration(), &hardware.State());
    }
    return BuildStageFromShader(*this, *stage_);
}

HwlPipelineStage* HardwareStageOf(DeviceChild* shader) {
    // A null shader gives null from both casts and so ends at the final return.
    if (auto* plain = dynamic_cast<HwlDeviceShader*>(shader)) {
        return plain->HardwareStage();
    }
    if (auto* geometry = dynamic_cast<HwlDeviceGeometryShader*>(shader)) {
        return geometry->HardwareStage();
    }
    return nullptr;
}

}  // namespace yub

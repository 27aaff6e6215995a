/*
 * Builds the hull stage's hardware object and the register values that go with it. HwlHullStage
 * asks the device's cache for an object, and CreateHullShaderObject makes and compiles it.
 * PrepareCompile adjusts the compile request, and FinishCompile derives the program words, the
 * tessellator word and the factor range from the compile output and the chip settings. Emit then
 * only copies stored values into the command buffer, so it must come after a finished compile. The
 * internal constant-buffer slot is shared by the hull objects of a device, so Emit sets or clears
 * it each time.
 */
#include "driver/hwl/shader/hwl_hull_shader.h"

#include <algorithm>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/shader_state.h"

namespace yub {
namespace {

constexpr uint32_t kHullStage = ToUnderlying(DdiStage::Hull);
constexpr uint32_t kHullCodeKind = 125;

constexpr BitFlag<14> kRsrc2Option{};
constexpr BitField<10, 4> kRsrc2PatchField{};
constexpr BitField<17, 2> kRsrc2DistributionField{};
using packets::kTessDistribution;
using packets::kTessDomain;
using packets::kTessDomainWaves;
using packets::kTessPartitioning;
using packets::kTessTopology;

}  // namespace

bool TakesNullWaveWorkaround(const HwlCompileRequest& request) {
    return request.input.options.Has(sc::SCOption_PERIN_SPI_NULL_WAVE_WORKAROUND_BUG335260);
}

// Changes the caller's request in place; the option has to be gone before the compile reads it.
void LeaveOutNullWaveWorkaround(HwlCompileRequest& request) {
    request.input.options.Set(sc::SCOption_PERIN_SPI_NULL_WAVE_WORKAROUND_BUG335260, false);
}

// The description is copied, so that its variant is still there for PrepareCompile and its flags
// for ComputeRegisters. Its stage is dereferenced here and must not be null.
HwlHullShader::HwlHullShader(HwlDevice& device, const HwlShaderCreateDesc& desc)
    : HwlShaderObject(device, *desc.stage, sc::HwStage::Hull, packets::kHullStage.userData), desc_(desc) {}

// The slot is unbound only while it still holds this object's constants: a later hull object may have bound its own.
HwlHullShader::~HwlHullShader() {
    HwlConstantBuffers* buffers = device_.ConstantBuffers();
    if (!hasInternalCb_ || !buffers) {
        return;
    }
    const uint32_t slot = device_.ChipSettings().tessellationConstantSlot;
    const HwlConstantBuffers::Record& bound = buffers->At(kHullStage, slot);
    // Both the allocation and the address must match; otherwise the slot belongs to another object
    // and is left alone.
    if (bound.allocation == internalCb_.allocation && bound.address == internalCb_.address) {
        buffers->SetBuffer(kHullStage, slot, nullptr);
    }
}

HwlShaderObject* CreateHullShaderObject(const HwlShaderCreateDesc& desc, HwlShaderObject* source, uint32_t flags) {
    if (!desc.stage) {
        return nullptr;
    }
    UniquePtr<HwlHullShader> object = New<HwlHullShader>(desc.Device(), desc);
    // On failure the UniquePtr destroys the half-made object. Only a successful one is released,
    // and the caller then owns it.
    if (!object || !object->Create(desc.stage->Request(), source, (flags & kCreateAsync) != 0)) {
        return nullptr;
    }
    return object.release();
}

// The hull stage reads the constants its code declares from its own internal slot, where Emit binds them.
bool HwlHullShader::PrepareCompile(HwlCompileRequest& request) {
    // The base goes first, so that its preparation cannot overwrite the slot and the option set
    // below.
    if (!HwlShaderObject::PrepareCompile(request)) {
        return false;
    }
    request.hwInfo.internalBuffers.immediateConstants = device_.ChipSettings().tessellationConstantSlot;
    if (desc_.variant == kTessellatedBeforeGeometryHullVariant) {
        LeaveOutNullWaveWorkaround(request);
    }
    return true;
}

bool HwlHullShader::FinishCompile(HwlCompileRequest& request) {
    // Everything below reads the compile output, which is there only once the base has succeeded.
    if (!HwlShaderObject::FinishCompile(request)) {
        return false;
    }
    // Without a table the flag stays false, and Emit clears the slot instead of binding it.
    if (GpuMemoryObject* table = ConstantTable()) {
        internalCb_ = {.allocation = table, .address = table->GetGpuAddress(), .size = table->GetSize()};
        hasInternalCb_ = true;
    }
    StageInfo info;
    FillStageInfo(info);
    ComputeRegisters(info);
    return true;
}

void HwlHullShader::FillStageInfo(StageInfo& info) const {
    info.hullPresent = 1;
    // Both partitioning bits are cleared first, so at most one of them is set afterwards, whatever
    // the caller passed in. Any other partitioning leaves both clear, and the second resource word
    // then gets neither field.
    info.flags &= ~(StageInfo::PatchCountPartitioning | StageInfo::DistributionPartitioning);
    const uint32_t partitioning = Output().hull.partitioning;
    if (partitioning == kPatchCountPartitioning) {
        info.flags |= StageInfo::PatchCountPartitioning;
    } else if (partitioning == kDistributionPartitioning) {
        info.flags |= StageInfo::DistributionPartitioning;
    }
    info.flags = device_.ChipSettings().hullInfoOption ? info.flags | StageInfo::HullOption
                                                       : info.flags & ~StageInfo::HullOption;
}

void HwlHullShader::ComputeRegisters(const StageInfo& info) {
    const sc::ScCompileOutput& out = Output();
    const HwlChipSettings& s = device_.ChipSettings();
    // The hull stage sets the word's IEEE bit when its code takes scratch.
    rsrc1_ = rsrc1::kVectorGranules(sc::resource_word::VgprGranulesLessOne(out.totalVectorRegisters)) |
             rsrc1::kScalarGranules(sc::resource_word::SgprGranulesLessOne(out.totalScalarRegisters)) |
             rsrc1::kFloatMode(out.floatMode) | rsrc1::kAlwaysSet(true) | rsrc1::kIeee(out.scratchWords != 0);
    // Only the lowest bit of the setting counts: 3 gives 1, and 2 gives 0.
    rsrc2_ = out.programWord | kRsrc2Option(s.hullShaderOption & 1);
    if (info.flags & StageInfo::PatchCountPartitioning) {
        kRsrc2PatchField.Set(rsrc2_, s.onChipPatches);
    } else if ((info.flags & StageInfo::DistributionPartitioning) && s.IsGen130()) {
        kRsrc2DistributionField.Set(rsrc2_, s.tessDistributionMode);
    }
    // The off-chip modes let the tessellator buffer as many domain waves as patches stay on the chip.
    const sc::ScHullOutput& patch = out.hull;
    tessParam_ = kTessDomain(ToUnderlying(patch.domain)) | kTessPartitioning(patch.partitioning) |
                 kTessTopology(patch.outputTopology);
    // For a hull object the key's flags hold the tessellation mode, which CreateHardwareObjects
    // takes from the shader state.
    if (desc_.flags != ToUnderlying(HwlShaderState::TessellationMode::OnChip)) {
        kTessDomainWaves.Set(tessParam_, s.onChipPatches);
    }
    if (s.IsGen130()) {
        kTessDistribution.Set(tessParam_, s.tessDistributionMode);
    }
    tessFactorMin_ = 1.0f;
    const float limit = s.maxTessellationFactor;
    const float own = out.hull.maxTessFactor;
    // A factor of 0 from the compile means no limit of its own. With a chip limit of 64, a
    // shader's 16 gives 16 and a 0 gives 64; a plain minimum would turn the 0 into a maximum below
    // the minimum of 1.
    tessFactorMax_ = own == 0.0f ? limit : std::min(limit, own);
}

void HwlHullShader::Emit(HwlCmdBuf& buffer) {
    // Room for the code reference and the first write; each later write checks its own.
    buffer.Reserve(packets::kRegisterPacketDwords, 1);
    AddCodeRef(buffer, Code(), kHullCodeKind);
    WriteCodeAddress(buffer, packets::kHullStage.programAddress, Code());
    buffer.WriteShaderReg(packets::kHullStage.programWords, rsrc1_);
    buffer.WriteShaderReg(packets::kHullStage.programWords + 1, rsrc2_);
    // The context registers take the raw bits of the float, not a converted integer: 1.0f is
    // written as 0x3F800000.
    buffer.WriteContextReg(packets::kTessFactorMin, std::bit_cast<uint32_t>(tessFactorMin_));
    buffer.WriteContextReg(packets::kTessFactorMax, std::bit_cast<uint32_t>(tessFactorMax_));
    HwlConstantBuffers* buffers = device_.ConstantBuffers();
    if (!buffers) {
        return;
    }
    const uint32_t slot = device_.ChipSettings().tessellationConstantSlot;
    // Code without constants still clears the slot, so that the binding of an earlier hull object
    // does not stay behind.
    if (!hasInternalCb_) {
        buffers->SetBuffer(kHullStage, slot, nullptr);
        return;
    }
    // The slot is set before WriteBuffer, which is given only the stage and the slot and so
    // depends on what was bound there.
    buffers->SetBuffer(kHullStage, slot, &internalCb_);
    buffers->WriteBuffer(kHullStage, slot);
    if (HwlShaderState* state = device_.ShaderState()) {
        state->MarkSlot(DdiStage::Hull, SlotClass::ConstantBuffers, slot);
    }
}

HwlHullStage::HwlHullStage(HwlDevice& device) : HwlPipelineStage(device, DdiStage::Hull) {}

HwlHullStage::~HwlHullStage() = default;

// The object is made under the key of a tessellated draw with the device's tessellation mode, so that the first such
// draw finds it.
int32_t HwlHullStage::CreateHardwareObjects() {
    // When creation is deferred no object is made and Object() stays null, but the final checks
    // still decide the result.
    if (!BeginCreation(kHullStage, false)) {
        return FinishCreation(1);
    }
    const HwlShaderState* state = device_.ShaderState();
    // Without a shader state the mode does not matter, since Create has no cache to ask and fails.
    const uint32_t mode = state ? ToUnderlying(state->Tessellation()) : 0;
    const int32_t result = Create(object_, {.stage = this, .variant = kTessellatedHullVariant, .flags = mode});
    if (result <= 0) {
        return result;
    }
    return FinishCreation(result);
}

HwlHullShader* HwlHullStage::Object() const {
    return static_cast<HwlHullShader*>(object_);
}

}  // namespace yub

// Tessellated draws: the stages that run, how many patches a group takes, and the tessellator's words.

#include "driver/hwl/state/shader_state.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "compiler/include/il/instruction_token.h"
#include "compiler/include/il/program_header.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_fetch_program.h"
#include "driver/hwl/shader/hwl_hull_shader.h"
#include "driver/hwl/shader/hwl_pipeline_stage.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/bound_state.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/shader_rings.h"
#include "driver/hwl/state/shader_state_rules.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/shaderxlate/device/program_record.h"
#include "support/align.h"

namespace yub {
namespace {

using namespace shaderstate;

// Of the export stage's second resource word in a tessellated draw: the group's local memory.
constexpr BitField<7, 9> kHookLocalMemory{};
// The local memory of a group with patches on the chip, in bytes.
constexpr uint32_t kOnChipPatchBytes = 32768;

}  // namespace

// Bit 8 of a tessellated draw is the primitive set-up's, which follows the hull object's mode.
void HwlShaderState::UpdateStageEnable() {
    stageEnable_ &= ~packets::kStageBits;
    if (HasTessellation()) {
        stageEnable_ |= HasGeometry() ? packets::kStagesTessellatedWithGeometry : packets::kStagesTessellated;
        return;
    }
    packets::kOffChipPatches.Set(stageEnable_, false);
    if (HasGeometry()) {
        stageEnable_ |= packets::kStagesWithGeometry;
    }
}

uint32_t HwlShaderState::PatchesThatFit(const HwlShaderObject& exporter, const HwlHullShader& hull,
                                        TessellationMode mode) const {
    const sc::ScHullOutput& patch = hull.Patch();
    const uint32_t budget =
        mode == TessellationMode::OnChip ? kOnChipPatchBytes : device_.ChipSettings().offchipBufferDwords * 4;
    uint32_t perPatch = exporter.Output().vertex.localStride * patch.inputPointCount;
    // Without patches on the chip the stored outputs go to memory.
    if (!(mode == TessellationMode::OffChipOnly && patch.outputStride != 0)) {
        perPatch += patch.patchConstantCount * kPatchConstantBytes + patch.storedPointCount * patch.outputStride;
    }
    if (perPatch == 0) {
        return kPatchGroupDivisor;
    }
    uint32_t result = budget / perPatch;
    if (mode == TessellationMode::OffChip && result != 0 && result * perPatch + 4 >= budget) {
        --result;
    }
    return result;
}

// A control-point count or factor size of 0 sets no limit of its own.
uint32_t HwlShaderState::ComputePatchesPerGroup(const HwlHullShader& hull, TessellationMode mode) {
    const HwlChipSettings& s = device_.ChipSettings();
    const sc::ScHullOutput& patch = hull.Patch();
    const uint32_t factorRing = s.tessFactorsPerEngine * 4;
    const uint32_t factorBytes = std::max(patch.tessFactorBytes, 1u);
    const uint32_t points = std::max({patch.outputPointCount, patch.inputPointCount, 1u});
    uint32_t n = kPatchGroupDivisor / points;
    if (vertex_ && vertex_->IsCompiled()) {
        n = std::min(n, PatchesThatFit(*vertex_, hull, mode));
    }
    n = std::min(n, factorRing / factorBytes);
    n = std::min(n, s.patchesPerGroupOverride != 0 ? s.patchesPerGroupOverride : s.maxPatchesPerGroup);
    if (mode != TessellationMode::OnChip) {
        n = std::min((factorRing - std::min(factorRing, 4 * n)) / factorBytes, n);
    }
    device_.LimitCount(n, HasGeometry() ? 1 : 0, patch.inputPointCount, patch.storedPointCount);
    return n;
}

// The group of patches, the tessellator's words and the local memory that the export stage asks for.
void HwlShaderState::UpdateTessellationSetup(const HwlHullShader& hull) {
    const HwlChipSettings& s = device_.ChipSettings();
    const sc::ScHullOutput& patch = hull.Patch();
    const TessellationMode mode = HullMode();
    patchesPerGroup_ = ComputePatchesPerGroup(hull, mode);
    const uint32_t n = patchesPerGroup_;
    tessConfig_ = packets::kGroupPatches(n) | packets::kPatchInputPoints(topology_.patchControlPoints) |
                  packets::kPatchOutputPoints(patch.outputPointCount);
    tessParam_ = hull.TessParam();
    hookWord_ = vertex_ ? vertex_->Rsrc2() : 0;
    const uint32_t stride = vertex_ && vertex_->IsCompiled() ? vertex_->Output().vertex.localStride : 0;
    uint32_t outputs = patch.storedPointCount * patch.outputStride + patch.patchConstantCount * kPatchConstantBytes;
    if (mode == TessellationMode::OffChipOnly && patch.outputStride != 0) {
        outputs = 0;
    }
    tessLocalBytes_ = (stride * patch.inputPointCount + outputs) * n + (mode == TessellationMode::OffChip ? 4 : 0);
    packets::kOffChipPatches.Set(stageEnable_, mode != TessellationMode::OnChip);
    if (mode != TessellationMode::OnChip && Has(keys_.geometry.variant, shader_key::kOnChipGeometry)) {
        packets::kTessDomainWaves.Set(tessParam_, 0);
    }
    const uint32_t dwords = device_.MinSizeForMultiWaveGroup(tessConfig_, tessLocalBytes_ / 4);
    // Family 110 counts the local memory in 64-dword units, the later chips in 128-dword units.
    const uint32_t granule = s.IsGen110() ? 64 : 128;
    kHookLocalMemory.Set(hookWord_, (dwords + granule - 1) / granule);
}

}  // namespace yub

// The geometry stage: its ring on the chip or in memory, its registers, and the constants that it reads.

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

// The tessellation factors of each domain, by the domain field.
constexpr std::array<uint32_t, 4> kDomainFactors = {2, 4, 6, 6};
constexpr uint32_t kNegativeInfinity = 0xFF800000;
// The vertices of an input primitive of a tessellated draw: the tessellator's triangles.
constexpr uint32_t kTessellatedPrimitiveVertices = 3;

// Of the geometry mode: both bits set when the rings between the stages are in local memory.
constexpr BitField<21, 2> kGsModeOnChipRing{};
// Of a second resource word: the local memory of the stage's group, in granules.
constexpr BitField<20, 9> kRsrc2LocalMemory{};
constexpr uint32_t kLocalMemoryGranule = 128;

}  // namespace

// The ring between the geometry stages goes on the chip when the chip allows it and the sizes fit.
void HwlShaderState::ChooseGeometryRing() {
    using namespace shader_key;
    const HwlChipSettings& s = device_.ChipSettings();
    const uint32_t mode = ToUnderlying(tessellation_);
    const bool onChip = !s.offchipGeometry;
    // The on-chip keys are set on trial before the objects are looked up, because the lookups go
    // by these keys and the sizes are read from the objects they return. A failed fit takes the
    // bits out again below.
    if (onChip) {
        keys_.geometry.variant |= kOnChipGeometry;
        if (HasTessellation()) {
            keys_.hull.flags = ToUnderlying(TessellationMode::OffChip);
            keys_.domain.flags =
                kDomainMode.With(keys_.domain.flags, ToUnderlying(TessellationMode::OffChip)) | kDomainOffchipFactors;
        } else {
            keys_.vertex.flags |= kVertexOnChip;
        }
    }
    HwlShaderObject* exporter =
        HasTessellation() ? CurrentShaderObject(*cache_, keys_.domain) : CurrentShaderObject(*cache_, keys_.vertex);
    auto* geometry = static_cast<HwlGeometryShader*>(CurrentShaderObject(*cache_, keys_.geometry));
    // SizeOnChipGeometry has to run even with the ring in memory, since it also sets the group
    // counts for that case; hence onChip is tested last. If either object is missing, nothing is
    // sized and the keys stay as set above.
    if (exporter && geometry && !SizeOnChipGeometry(*exporter, *geometry, onChip) && onChip) {
        keys_.geometry.variant &= ~kOnChipGeometry;
        keys_.hull.flags = mode;
        keys_.domain.flags = kDomainMode.With(keys_.domain.flags & ~kDomainOffchipFactors, mode);
        keys_.vertex.flags &= ~kVertexOnChip;
    }
}

// Turns the counts left by SizeOnChipGeometry into register words and writes them, so
// ChooseGeometryRing has to come first for a draw with a geometry stage. Without one the words are
// zeroed and still written, which clears what an earlier draw left in the registers.
void HwlShaderState::UpdateGeometryRegisters(HwlCmdBuf& buffer) {
    const HwlChipSettings& s = device_.ChipSettings();
    if (HasGeometry() && geometry_) {
        const bool onChip = Has(keys_.geometry.variant, shader_key::kOnChipGeometry);
        GeometryGroupWords& words = groupWords_;
        words.onChipSizes =
            packets::kOnChipExportVertices(sizing_.exportVertices) | packets::kOnChipPrimitives(sizing_.primitives);
        words.exportVertices = packets::kExportVerticesPerGroupField(words.exportVertices);
        words.ringCount = packets::kGeometryRingCountField(words.ringCount);
        words.copyRatio = packets::kGeometryCopyRatioField(s.geometryCopyRatio);
        // The stage ahead of the geometry stage: the domain object of a tessellated draw, else the vertex object.
        const HwlShaderObject* exporter = HasTessellation() ? static_cast<const HwlShaderObject*>(domain_) : vertex_;
        if (exporter && exporter->IsCompiled()) {
            // Starting from the object's word each time drops the local memory size that an
            // earlier pass put in the field.
            exportRsrc2_ = exporter->Output().programWord;
        }
        // The geometry stage finds its part of the local memory after the export stage's, whose resource word
        // asks for the whole of it.
        if (onChip && kGsModeOnChipRing.Get(geometry_->GsMode()) == kGsModeOnChipRing.kMax) {
            geometry_->EmitRingItemSize(buffer, sizing_.exportLocalBytes / 4);
            kRsrc2LocalMemory.Set(exportRsrc2_, sizing_.localSize / kLocalMemoryGranule);
        }
        // The export stage's second resource word, written again with the on-chip ring.
        buffer.WriteShaderReg(packets::kExportStage.programWords + 1, exportRsrc2_);
    } else {
        groupWords_ = {};
    }
    buffer.WriteContextReg(packets::kGeometryRingCount, groupWords_.ringCount);
    buffer.WriteContextReg(packets::kExportVerticesPerGroup, groupWords_.exportVertices);
    buffer.WriteContextReg(packets::kGeometryCopyRatio, groupWords_.copyRatio);
    if (!WritesPrimitiveSetupByRegisters(s)) {
        buffer.WriteContextReg(packets::kOnChipGeometrySizes, groupWords_.onChipSizes);
    }
}

// Works out how many primitives and export vertices one group can hold in local memory, and
// returns whether the ring goes on the chip. The group counts are written on either outcome, so
// the caller needs this for a ring in memory too.
bool HwlShaderState::SizeOnChipGeometry(const HwlShaderObject& exporter, const HwlGeometryShader& geometry,
                                        bool onChip) {
    const HwlChipSettings& s = device_.ChipSettings();
    const sc::ScGeometryOutput& gs = geometry.Output().geometry;
    sizing_ = {};
    sizing_.exportItemSize = exporter.Output().vertex.ringItemSize;
    uint32_t streamSum = 0;
    for (uint32_t size : gs.streamItemSizes) {
        streamSum += size;
    }
    sizing_.ringItemSize = streamSum * gs.maxOutputVertices;

    bool fits = false;
    if (onChip && sizing_.exportItemSize != 0 && sizing_.ringItemSize != 0) {
        const uint32_t budget = device_.MinSizeWhenFlagged(s.onChipGeometryDwords);
        // An instance field of zero counts as one instance; otherwise prim would be zero and the
        // divisions by it below would fail.
        const uint32_t instances = std::max(packets::kGeometryInstanceCount.Get(gs.instanceCountWord), 1u);
        const uint32_t prim = sizing_.ringItemSize * instances;
        const bool patchList = topology_.patchControlPoints != 0;
        // The extra vertices of adjacency are not counted: a primitive of 6 vertices with
        // adjacency counts as 3.
        uint32_t v =
            patchList ? topology_.patchControlPoints : topology_.verticesPerPrimitive / (topology_.adjacency ? 2 : 1);
        const bool tessellatedPatches = HasTessellation() && patchList;
        if (tessellatedPatches && !s.patchVerticesAsControlPoints) {
            v = kTessellatedPrimitiveVertices;
        }
        v = std::max(v, 1u);
        uint32_t gsBytes = s.onChipPrimitivesPerGroup * prim;
        uint32_t esBytes = s.onChipPrimitivesPerGroup * v * sizing_.exportItemSize;
        sizing_.localSize = (gsBytes + esBytes + 127) & ~127u;
        // A group too large is cut to the budget, shared in the ratio of one primitive's vertices
        // (u) to its output (prim). With v = 3, an item size of 8, prim = 40 and a budget of 1000,
        // u is 24 and the export share is 375, rounded up to 384 for 16 whole primitives. The
        // geometry part gets the other 616, rounded down to 600 for 15.
        if (sizing_.localSize > budget) {
            const uint32_t u = v * sizing_.exportItemSize;
            esBytes = ((uint64_t{u} * budget / (u + prim)) - 1 + u) / u * u;
            // Rounding up can carry the export share past a small budget; the min keeps the
            // subtraction from wrapping below zero.
            gsBytes = (budget - std::min(esBytes, budget)) / prim * prim;
            sizing_.localSize = budget;
        }
        sizing_.primitives = gsBytes / prim;
        sizing_.exportVertices = esBytes / sizing_.exportItemSize;
        // Outside the patch case the count loses v - 1, stopping at zero, so the 48 vertices of
        // the example above become 46. Patches are held to a whole number of patches instead.
        if (!patchList || (tessellatedPatches && !s.patchVerticesAsControlPoints)) {
            sizing_.exportVertices -= std::min(sizing_.exportVertices, v - 1);
        } else {
            sizing_.exportVertices = sizing_.exportVertices / v * v;
        }
        sizing_.exportLocalBytes = esBytes;
        // Primitives are counted over all instances, so 15 primitives of 2 instances pass a
        // minimum of 30.
        fits = sizing_.primitives * instances >= s.minOnChipPrimitives && sizing_.exportVertices != 0;
    }
    uint32_t limit = s.geometryPrimitiveLimit + s.waveSize;
    if (topology_.adjacency) {
        limit /= 2;
    }
    if (!fits) {
        groupWords_.ringCount = std::min(limit, s.geometryPrimitivesPerGroup);
        groupWords_.exportVertices = s.exportVerticesPerGroup;
        return false;
    }
    // The cap comes after the fit test and leaves localSize alone, so a capped group may reserve
    // more local memory than it fills.
    sizing_.primitives = std::min(limit, sizing_.primitives);
    groupWords_.ringCount = sizing_.primitives;
    groupWords_.exportVertices = sizing_.exportVertices;
    return true;
}

// Builds the record from the current stages and binds it only if it differs from the one last
// bound. The dirty bit is read here but not cleared.
void HwlShaderState::UploadGeometryConstants() {
    if (!Has(dirtyMask_, kGeometryConstants)) {
        return;
    }
    const HwlChipSettings& s = device_.ChipSettings();
    GeometryConstants record;
    const HwlHullShader* hull = HasTessellation() ? HullObject() : nullptr;
    if (hull && hull->IsCompiled()) {
        // Where the hull stage finds the inputs, outputs and constants of its patches in local memory.
        const sc::ScHullOutput& patch = hull->Patch();
        const uint32_t e = vertex_ && vertex_->IsCompiled() ? vertex_->Output().vertex.localStride : 0;
        const uint32_t n = patchesPerGroup_;
        // A hull stage with no output stride stores no control points; the patch's outputs are
        // then its inputs, so the stride and the patch size below fall back to those of the input,
        // and the base to 0.
        const bool stored = patch.outputStride != 0;
        const uint32_t inputs = n * patch.inputPointCount * e;
        float clamp = -std::numeric_limits<float>::infinity();
        if (packets::kTessDomainWaves.Get(tessParam_) != 0) {
            clamp =
                static_cast<float>(kDomainFactors[packets::kTessDomain.Get(tessParam_)] * n) * s.offchipTessFactorScale;
        }
        // Local memory holds the inputs of all patches, then the stored outputs, then the patch
        // constants. Four patches of 3 inputs at stride 32 take 384 bytes; 3 stored outputs each
        // at stride 16 begin there and take 192, so the constants begin at 576.
        record = {.inputStride = e,
                  .outputStride = stored ? patch.outputStride : e,
                  .patches = n,
                  .storedOutputsBase = stored ? inputs : 0,
                  .patchConstantBytes = patch.patchConstantCount * kPatchConstantBytes,
                  .patchConstantsBase = inputs + (stored ? n * patch.storedPointCount * patch.outputStride : 0),
                  .patchOutputBytes = stored ? patch.storedPointCount * patch.outputStride : patch.inputPointCount * e,
                  .factorClamp = packets::kTessDomainWaves.Get(tessParam_) != 0 ? std::bit_cast<uint32_t>(clamp)
                                                                                : kNegativeInfinity,
                  .cullFactorRegister = patch.cullFactorRegister};
    } else if (!HasTessellation() && HasGeometry() && topology_.patchControlPoints != 0 && vertex_ &&
               vertex_->IsCompiled()) {
        record.inputStride = vertex_->Output().vertex.ringItemSize * sizeof(uint32_t);
    }
    if (record == geometryConstants_) {
        return;
    }
    const DdiStage first = HasTessellation() ? DdiStage::Hull : DdiStage::Geometry;
    if (Failed(BindInternalBuffer(first, s.stageRecordSlot, std::as_bytes(std::span(&record, 1)),
                                  geometryConstantBuffer_))) {
        return;
    }
    if (HasTessellation() && device_.ConstantBuffers()) {
        BindBuffer(DdiStage::Domain, s.stageRecordSlot, geometryConstantBuffer_.get());
    }
    // Remembered only after the bind has succeeded: after a failure the old record still differs,
    // so the next call with the bit set tries again.
    geometryConstants_ = record;
}

}  // namespace yub

// The primitive set-up and the pixel stage's inputs, and the primitive group's word as each draw refines it.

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

using sc::InterfaceUsage;

// Of a pixel input word.
constexpr BitField<0, 8> kInputSemantic{};
constexpr BitField<8, 8> kInputIndex{};
constexpr BitField<20, 8> kInputTarget{};
constexpr BitField<28, 2> kInputDefault{};
constexpr BitFlag<30> kInputFlat{};

using packets::kGroupForcedField;
using packets::kGroupOption;
using packets::kGroupPartialWaves;
using packets::kGroupPrimitiveId;
using packets::kGroupSizeMinusOne;
using packets::kGroupSwitchOnEop;

// Of packets::kPixelViewportIndexWord: set from the pixel object's flag word bit 19 (it reads the viewport index) when
// its word 2629 (the samples per pixel it was made for) is not 1.
constexpr BitFlag<0> kPixelViewportIndex{};

constexpr uint32_t kSingleSample = 1;

}  // namespace

// Matches each input of the pixel shader to an output of the last stage before it, by usage and
// index, and leaves one control word per input register. The count is zeroed first, so a return
// for a missing or uncompiled stage leaves no inputs.
void HwlShaderState::BuildPixelInputs() {
    pixelInputCount_ = 0;
    if (!pixel_ || !pixel_->IsCompiled() || (!HasGeometry() && !HasTessellation() && !vertex_)) {
        return;
    }
    const HwlShaderObject* source = HasGeometry()       ? static_cast<const HwlShaderObject*>(geometry_)
                                    : HasTessellation() ? static_cast<const HwlShaderObject*>(domain_)
                                                        : vertex_;
    if (!source || !source->IsCompiled()) {
        return;
    }
    const auto outputs = (HasGeometry() ? source->Output().geometry.outputs : source->Output().vertex.outputs).Rows();
    // Outputs before this point are already taken and are not searched again; it moves on only
    // when a match falls right on it. With outputs A, B, C and inputs A, C, B, it goes to 1 after
    // A, stays at 1 when C is found at 2, and so still finds B.
    uint32_t position = 0;
    for (const sc::ScPixelInput& input : pixel_->Output().pixel.inputs.Rows()) {
        const uint32_t word = kInputSemantic(ToUnderlying(input.usage)) | kInputIndex(input.usageIndex) |
                              kInputTarget(input.inputRegister) | kInputDefault(input.defaultValue) |
                              kInputFlat(input.flatShaded);
        const uint32_t common =
            packets::kInputDefault(kInputDefault.Get(word)) | packets::kInputFlat(kInputFlat.Get(word));
        uint32_t control = common | packets::kInputParameter(packets::kNoParameter);
        for (uint32_t i = position; i < outputs.size(); ++i) {
            const sc::ScOutputSlot& output = outputs[i];
            // The primitive id matches on usage alone, whatever index either side gives it.
            if (output.usage == input.usage &&
                (output.usageIndex == input.usageIndex || input.usage == InterfaceUsage::PrimitiveId)) {
                control = packets::kInputParameter(output.outputRegister) | common;
                position += i == position ? 1 : 0;
                break;
            }
        }
        const uint32_t target = kInputTarget.Get(word);
        // Registers past the last slot are dropped. The count runs to the highest register used
        // and is not the number of inputs: registers 0 and 3 give 4.
        if (target < kPixelInputSlots) {
            pixelInputs_[target] = control;
            pixelInputCount_ = std::max(pixelInputCount_, target + 1);
        }
    }
}

void HwlShaderState::UpdatePrimitiveSetup() {
    const HwlChipSettings& s = device_.ChipSettings();
    uint32_t group = 0;
    const HwlHullShader* hull = HasTessellation() ? HullObject() : nullptr;
    if (hull && hull->IsCompiled()) {
        UpdateTessellationSetup(*hull);
        group = patchesPerGroup_;
    } else if (topology_.primitiveType == kPatchListType && topology_.patchControlPoints != 0) {
        // A group holds as many whole patches as fit in 256 control points: 3 points give 85
        // patches, stored below as 84.
        group = kPatchGroupDivisor / topology_.patchControlPoints;
        tessConfig_ = packets::kPatchInputPoints(topology_.patchControlPoints);
    } else {
        group = s.primitiveGroupSize & kGroupSizeMinusOne.kMax;
        tessConfig_ = 0;
    }
    // The field holds the size less one; the test keeps a group of 0 from wrapping to a huge
    // value.
    kGroupSizeMinusOne.Set(primitiveGroup_, group > 0 ? group - 1 : 0);
    // The draws hold their counts against the primitive group: one that fills no more than about two groups is not
    // worth spreading over the engines.
    trackedLimit_ = static_cast<uint16_t>(kGroupSizeMinusOne.Get(primitiveGroup_));
    kGroupPartialWaves.Set(primitiveGroup_, Has(combination_, kStreamOut) || s.forcePartialWaves);
    kGroupOption.Set(primitiveGroup_, s.primitiveGroupOption);
    auto readsPrimitiveId = [](const HwlShaderObject* object) {
        return object && object->IsCompiled() && object->Output().usesPrimitiveId;
    };
    const bool primitiveId = HasTessellation() && (readsPrimitiveId(hull_) || readsPrimitiveId(domain_) ||
                                                   (HasGeometry() && readsPrimitiveId(geometry_)));
    // Without tessellation the field starts at 0 even if a shader reads the primitive id. With it,
    // 3 also sets the upper bit, which the partial-wave test in RefineGroupWord looks at.
    kGroupPrimitiveId.Set(primitiveGroup_, primitiveId ? 3 : 0);
    device_.ForceSingleFlag(primitiveGroup_, HasGeometry() ? 1 : 0, HasTessellation() ? 1 : 0);
    // The last draw's inputs are used again so that the rebuilt word still agrees with lastDraw_,
    // which UpdateGroupForDraw compares with the next draw to decide whether a new preamble is
    // needed.
    if (RefinesGroupWord(s)) {
        RefineGroupWord(lastDraw_);
    }
    if (ForcesGroupFields(s)) {
        kGroupForcedField.Set(primitiveGroup_, 2);
        if (HasTessellation() && packets::kTessDistribution.Get(tessParam_) != 0) {
            primitiveGroup_ |= HasGeometry() ? kGroupPrimitiveId(1) : kGroupPartialWaves(true);
        }
    }
    UpdatePixelViewportIndexWord();
}

void HwlShaderState::UpdatePixelViewportIndexWord() {
    // A pixel stage that reads the viewport index of a multisampled draw.
    const bool pixelViewportIndex =
        pixel_ && pixel_->IsCompiled() && pixel_->ReadsViewportIndex() && pixel_->SampleCount() != kSingleSample;
    pixelViewportIndexWord_ = 0;
    kPixelViewportIndex.Set(pixelViewportIndexWord_, pixelViewportIndex);
    device_.MarkTessellatedGeometry(pixelViewportIndexWord_, HasTessellation() ? 1 : 0, HasGeometry() ? 1 : 0);
}

// Sets the fields that depend on the draw as well as on the bound state. The switch field is set
// or cleared, while the primitive-id and partial-wave fields only gain bits here;
// UpdatePrimitiveSetup is what resets them.
void HwlShaderState::RefineGroupWord(const DrawInputs& inputs) {
    const HwlChipSettings& s = device_.ChipSettings();
    const bool switchOnEop = kGroupOption.Get(primitiveGroup_) ||
                             topology_.primitiveType == ToUnderlying(packets::PrimitiveType::TriangleStripAdjacency) ||
                             inputs.multiInstance == 1 || inputs.groupArgument == 1 || s.engineCount < 4;
    kGroupSwitchOnEop.Set(primitiveGroup_, switchOnEop);
    if (!switchOnEop) {
        primitiveGroup_ |= kGroupPrimitiveId(3);
    } else if (HasGeometry()) {
        // One is added back because the field holds the size less one. With 128 geometry
        // primitives per group and a group of 64, the test below compares 128 / 64 + 3 = 5, so the
        // bit is set for a threshold of 5 or less.
        const uint32_t group = kGroupSizeMinusOne.Get(primitiveGroup_) + 1;
        if (s.geometryPrimitivesPerGroup / group + 3 >= s.partialWaveThreshold) {
            primitiveGroup_ |= kGroupPrimitiveId(1);
        }
    }
    // The upper bit of the primitive-id field.
    constexpr uint32_t kPrimitiveIdUpper = 2;
    // A field of 2 or 3 passes this test; the 1 added above for a geometry stage does not pass by
    // itself.
    if ((kGroupPrimitiveId.Get(primitiveGroup_) & kPrimitiveIdUpper) != 0 && inputs.instanced == 1 &&
        s.partialWavesPerDraw) {
        kGroupPartialWaves.Set(primitiveGroup_, true);
    }
    lastDraw_ = inputs;
}

void HwlShaderState::UpdateGroupForDraw(const DrawInputs& inputs) {
    const HwlChipSettings& s = device_.ChipSettings();
    // A draw with the same inputs needs no new preamble. A change of the instanced input alone
    // counts only with partialWavesPerDraw, since RefineGroupWord makes no use of it otherwise.
    if (inputs.groupArgument == lastDraw_.groupArgument && inputs.multiInstance == lastDraw_.multiInstance &&
        (inputs.instanced == lastDraw_.instanced || !s.partialWavesPerDraw)) {
        return;
    }
    RefineGroupWord(inputs);
    device_.Primary().WriteDrawPreamble(primitiveType_, primitiveGroup_, tessConfig_);
}

// Derives the limit on pixel waves from the registers and the scratch memory that the feeding
// stage needs. The result is at most 63, and it is 0 when no limit is set or when the feeder or
// its register counts are not known.
uint32_t HwlShaderState::PixelWaveLimit() const {
    const HwlChipSettings& s = device_.ChipSettings();
    constexpr uint32_t kMaxLimit = 63;
    if (s.pixelWaveLimitOverride != 0) {
        return std::min(s.pixelWaveLimitOverride, kMaxLimit);
    }
    if (s.pixelWaveLimit == 0) {
        return 0;
    }
    const HwlShaderObject* feeder = HasGeometry()       ? static_cast<const HwlShaderObject*>(geometry_)
                                    : HasTessellation() ? static_cast<const HwlShaderObject*>(domain_)
                                                        : vertex_;
    if (!feeder || !feeder->IsCompiled()) {
        return 0;
    }
    // With a geometry stage, the register counts are taken from its copy shader and not from the
    // geometry program itself.
    const sc::ScProgram& program =
        HasGeometry() ? static_cast<const sc::ScProgram&>(feeder->Output().geometry.copyShader) : feeder->Output();
    uint32_t vectors = program.totalVectorRegisters;
    uint32_t scalars = program.totalScalarRegisters;
    // The fetch program runs in the registers of the stage it feeds.
    if (fetch_) {
        // The high-water mark is the highest register number, so a mark of 5 means 6 registers.
        vectors = std::max(vectors, fetch_->Info().vectorHighWater + 1);
        scalars = std::max(scalars, fetch_->Info().scalarHighWater + 1);
    }
    if (vectors == 0 || scalars == 0) {
        return 0;
    }
    uint32_t waves =
        std::min(s.scalarRegisterCount / ((vectors + 9) & ~7u), s.vectorRegisterCount / ((scalars + 3) & ~3u)) *
        s.unitsPerArray * 4;
    // When both the feeding stage and the pixel stage take scratch memory, they share the waves of the scratch
    // ring, spread over every array of every engine.
    const HwlScratchRing* scratch = rings_ ? rings_->ScratchGraphics() : nullptr;
    if (scratch && pixel_ && pixel_->IsCompiled() && feeder->Output().scratchWords != 0 &&
        pixel_->Output().scratchWords != 0) {
        constexpr uint32_t kScratchWavesMask = 0xFFF;
        const uint32_t arrays = std::max(s.arraysPerEngine * s.engineCount, 1u);
        // The low 12 bits of the ring's word are its wave count: 640 waves over 2 engines of 2
        // arrays leave 160 for each array.
        waves = std::min(waves, (scratch->RingWord() & kScratchWavesMask) / arrays);
    }
    // The limit is held at least one below the waves worked out above, then one more is taken off.
    // A setting of 32 with 20 waves gives 19 and then 18; with 100 waves it gives 31. The inner
    // min keeps a limit of 0 from wrapping.
    uint32_t limit = s.pixelWaveLimit;
    if (waves <= limit) {
        limit = waves == 0 ? 0 : waves - 1;
    }
    return std::min(limit - std::min(limit, 1u), kMaxLimit);
}

// Writes out the words as last computed, so UpdatePrimitiveSetup has to come first. Both branches
// send the same three words and differ only in how they reach the chip.
void HwlShaderState::EmitPrimitiveSetup(HwlCmdBuf& buffer) const {
    const HwlChipSettings& s = device_.ChipSettings();
    buffer.WriteContextReg(packets::kStageEnables, stageEnable_);
    buffer.WriteContextReg(packets::kPixelViewportIndexWord, pixelViewportIndexWord_);
    if (!WritesPrimitiveSetupByRegisters(s)) {
        buffer.WriteDrawPreamble(primitiveType_, primitiveGroup_, tessConfig_);
    } else {
        buffer.WriteContextReg(packets::kPrimitiveGroup, primitiveGroup_);
        buffer.WriteContextReg(packets::kTessellationConfig, tessConfig_);
        buffer.WriteConfigReg(packets::kFirstPrimitiveTypeRegister, primitiveType_);
    }
}

}  // namespace yub

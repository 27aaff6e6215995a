// The shader state's commit: which hardware objects the bound stages run as, and what of them is written again.
// Before it the device's setters have marked their dirty bits; after it the command buffer holds the registers of
// every object, key or binding that changed since the last commit, and nothing else.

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
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/shaderxlate/device/program_record.h"
#include "support/align.h"

namespace yub {
namespace {

using sc::InterfaceUsage;

// The user-data registers of the vertex hardware stage of each variant.
constexpr std::array<uint32_t, 3> kVertexUserDataBase = {packets::kVertexStage.userData, packets::kExportStage.userData,
                                                         packets::kLocalStage.userData};

// The change-mask bit of each stage, by DDI stage number.
constexpr std::array<uint32_t, 6> kStageChangeBit = {0x20, 0x1, 0x8, 0x10, 0x2, 0x4};
constexpr uint32_t kAllStageChanges = 0x3F;

// Of a pixel input word.
constexpr BitField<0, 8> kInputSemantic{};
constexpr BitField<8, 8> kInputIndex{};
constexpr BitField<20, 8> kInputTarget{};
constexpr BitField<28, 2> kInputDefault{};
constexpr BitFlag<30> kInputFlat{};
// Of a pixel input-control word.
constexpr uint32_t kInputUsesDefault = 0x20;
constexpr uint32_t kInputControlFlat = 0x400;
constexpr uint32_t kInputControlDefaultShift = 8;

using packets::kGroupForcedField;
using packets::kGroupOption;
using packets::kGroupPartialWaves;
using packets::kGroupPrimitiveId;
using packets::kGroupSizeMinusOne;
using packets::kGroupSwitchOnEop;

// Of the stage-enable word.
constexpr uint32_t kStagesWithGeometry = 0xB0;
constexpr uint32_t kStagesTessellated = 0x45;
constexpr uint32_t kStagesTessellatedWithGeometry = 0xAD;

constexpr uint32_t kPatchListType = ToUnderlying(packets::PrimitiveType::Patch);
constexpr uint32_t kPatchGroupDivisor = 256;
// Stage-enable bit 8: the patches go through memory off the chip.
constexpr BitFlag<8> kStagesOffchipPatches{};

// Of the tessellation-configuration word.
constexpr BitField<0, 8> kConfigPatches{};
constexpr BitField<8, 6> kConfigInputPoints{};
constexpr BitField<14, 6> kConfigOutputPoints{};
// Of the export stage's second resource word in a tessellated draw: the group's local memory.
constexpr BitField<7, 9> kHookLocalMemory{};
// The local memory of a group with patches on the chip, in bytes.
constexpr uint32_t kOnChipPatchBytes = 32768;
// Bytes of a patch constant register.
constexpr uint32_t kPatchConstantBytes = 16;
// The tessellation factors of each domain, by the domain field.
constexpr std::array<uint32_t, 4> kDomainFactors = {2, 4, 6, 6};
constexpr uint32_t kNegativeInfinity = 0xFF800000;

// The chip's generation fields as the shader state reads them.
bool UsesUserConfigPrimitiveType(const HwlChipSettings& s) {
    return s.IsGen130();
}
bool RefinesGroupWord(const HwlChipSettings& s) {
    return s.IsGen120OrLater();
}
bool ForcesGroupFields(const HwlChipSettings& s) {
    return s.IsGen130();
}
// Of the geometry mode: both bits set when the rings between the stages are in local memory.
constexpr BitField<21, 2> kGsModeOnChipRing{};
// Of a second resource word: the local memory of the stage's group, in granules.
constexpr BitField<20, 9> kRsrc2LocalMemory{};
constexpr uint32_t kLocalMemoryGranule = 128;

struct PatternPoint {
    int8_t x;
    int8_t y;
};
using Pattern = std::array<PatternPoint, 16>;

// The standard patterns of 2, 4, 8 and 16 samples, then the driver's own of 4, 8 and 16.
constexpr std::array<Pattern, 7> kSamplePatterns = {{
    {{{4, 4}, {-4, -4}}},
    {{{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}},
    {{{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}}},
    {{{1, 1},
      {-1, -3},
      {-3, 2},
      {4, -1},
      {-5, -2},
      {2, 5},
      {5, 3},
      {3, -5},
      {-2, 6},
      {0, -7},
      {-4, -6},
      {-6, 4},
      {-8, 0},
      {7, -4},
      {6, 7},
      {-7, -8}}},
    {{{-6, -6}, {6, 6}, {-2, 2}, {2, -2}}},
    {{{7, 6}, {-7, -8}, {-5, 5}, {1, -5}, {3, 7}, {-3, -7}, {-1, 1}, {5, -1}}},
    {{{7, 6},
      {-7, -8},
      {-5, 5},
      {1, -5},
      {3, 7},
      {-3, -7},
      {-1, 1},
      {5, -1},
      {4, 2},
      {-8, -6},
      {-2, 3},
      {2, -3},
      {0, 4},
      {-4, -2},
      {-6, 0},
      {6, -4}}},
}};

struct TopologyRow {
    uint32_t topology;
    HwlShaderState::Topology record;
};
constexpr std::array<TopologyRow, 11> kTopologies = {{
    {1, {.primitiveType = 1, .verticesPerPrimitive = 1}},
    {8, {.primitiveType = 1, .verticesPerPrimitive = 1}},
    {2, {.primitiveType = 2, .verticesPerPrimitive = 2}},
    {3, {.primitiveType = 3, .verticesPerPrimitive = 2, .strip = true}},
    {4, {.primitiveType = 4, .verticesPerPrimitive = 3}},
    {5, {.primitiveType = 6, .verticesPerPrimitive = 3, .strip = true}},
    {7, {.primitiveType = 19, .verticesPerPrimitive = 4}},
    {10, {.primitiveType = 10, .verticesPerPrimitive = 4, .adjacency = true}},
    {11, {.primitiveType = 11, .verticesPerPrimitive = 4, .adjacency = true, .strip = true}},
    {12, {.primitiveType = 12, .verticesPerPrimitive = 6, .adjacency = true}},
    {13, {.primitiveType = 13, .verticesPerPrimitive = 6, .adjacency = true, .strip = true}},
}};
constexpr uint32_t kFirstPatchTopology = 33;
constexpr uint32_t kLastPatchTopology = 64;

// Of packets::kPixelViewportIndexWord: set from the pixel object's flag word bit 19 (it reads the viewport index) when
// its word 2629 (the samples per pixel it was made for) is not 1.
constexpr BitFlag<0> kPixelViewportIndex{};

// An instance of the device's interface bindings, packed into one word, and its four words in a stage's table.
constexpr BitField<12, 4> kInstanceFirst{};
constexpr BitField<0, 12> kInstanceSecond{};
constexpr BitField<20, 7> kInstanceThird{};
constexpr BitField<16, 4> kInstanceFourth{};
constexpr uint32_t kStageTableInstanceWords = 4;
// The instance and its function-table selector.
constexpr uint32_t kStageTableEntryWords = kStageTableInstanceWords + 1;
constexpr uint32_t kConstantRowBytes = 16;

// What draws lines: the wireframe fill and the line topologies.
constexpr uint32_t kFillWireframe = 2;
constexpr uint32_t kTopologyLineList = 2;
constexpr uint32_t kTopologyLineStrip = 3;
constexpr uint32_t kSingleSample = 1;

// The pixel stage of draws that bind none: it writes no colour, so that depth, stencil and the counts of samples
// still come out as without a pixel stage.
constexpr std::array<uint32_t, sc::kIlHeaderWords> kPixelHeader = sc::IlProgramHeader(5, sc::ShaderStage::Pixel);
constexpr std::array<uint32_t, 3> kDefaultPixelProgram = {kPixelHeader[0], kPixelHeader[1],
                                                          sc::il::inst::Token(sc::IlOp::End)};

// The allocation kinds of the objects' code in a fresh chunk.
constexpr uint32_t kVertexCodeKind = 125;
constexpr uint32_t kHullCodeKind = 125;
constexpr uint32_t kDomainCodeKind = 33;
constexpr uint32_t kDomainExportCodeKind = 35;
constexpr uint32_t kGeometryCodeKind = 34;
constexpr uint32_t kGeometryCopyCodeKind = 35;
constexpr uint32_t kPixelCodeKind = 36;
constexpr uint32_t kComputeCodeKind = 126;
// Code is read by the shader engines.
constexpr uint32_t kCodeAccess = 256;

void AddCodeReference(HwlCmdBuf& buffer, GpuMemoryObject* code, uint32_t kind) {
    buffer.AddAllocationRef(nullptr, code, 0, 0, kind, 0, ToUnderlying(ddi::PatchKind::None), 0, kCodeAccess);
}

bool Has(uint32_t word, uint32_t bits) {
    return (word & bits) != 0;
}

// The widest channel of a colour target's hardware format.
uint32_t WidestChannelOf(sc::HwDataFormat format) {
    using enum sc::HwDataFormat;
    switch (format) {
    case X8:
    case X8Y8:
    case X8Y8Z8W8: return 8;
    case X16:
    case X16Y16:
    case X16Y16Z16W16: return 16;
    case X32:
    case X32Y32:
    case X32Y32Z32:
    case X32Y32Z32W32:
    case X32Y8Pad24: return 32;
    case X11Y11Z10:
    case X10Y11Z11: return 11;
    case X2Y10Z10W10:
    case X10Y10Z10W2: return 10;
    case X5Y6Z5: return 6;
    case X5Y5Z5W1:
    case X1Y5Z5W5: return 5;
    case X4Y4Z4W4: return 4;
    case X24Y8:
    case X8Y24: return 24;
    default: return 0;
    }
}

// What the pixel object's exports depend on: the formats of the bound render targets and their blending.
HwlPixelShader::TargetState PixelTargetsOf(const HwlDevice& device) {
    HwlPixelShader::TargetState state;
    const BindingState& bindings = device.Bindings();
    const HwlBlendState* blend = device.Bound().blend;
    const FormatTable& formats = *device.Device().Formats();
    for (uint32_t slot = 0; slot < sc::kColourTargetCount; ++slot) {
        auto* view = dynamic_cast<HwlDeviceRenderTargetView*>(bindings.outputs[slot]);
        const HwlRenderTargetView* target = view ? view->Hardware() : nullptr;
        if (!target) {
            continue;
        }
        const ddi::DxgiFormat format = target->Desc().format;
        HwlPixelShader::Target& t = state.targets[slot];
        t.bound = true;
        t.formatWord = target->cbInfo;
        t.widestChannel = WidestChannelOf(static_cast<sc::HwDataFormat>(HwlColorFormatOf(formats, format)));
        t.rowFlag3 = (formats[format].flags.Bits() & 8) != 0;
        if (blend) {
            const HwlBlendState::TargetDesc& desc = blend->Target(slot);
            t.blendEnabled = desc.blendEnable != 0;
            t.colourBlendOp = desc.colourOp;
            t.alphaBlendOp = desc.alphaOp;
        }
    }
    state.dualSource = blend && blend->DualSource();
    return state;
}
}  // namespace

HwlShaderState::HwlShaderState(HwlDevice& device) : device_(device) {
    standAloneRingMasks_ = {~uint64_t{0}, ~uint64_t{0}, 0, 0};
}

HwlShaderState::~HwlShaderState() {
    // The default stage's objects live in the cache, which goes after it.
    defaultPixel_.reset();
    cache_.reset();
}

HResult HwlShaderState::Init() {
    const HwlChipSettings& s = device_.ChipSettings();
    if (s.offchipBuffers != 0) {
        tessellation_ = s.onChipPatches == 0 ? TessellationMode::OffChipOnly : TessellationMode::OffChip;
    }
    cache_ = New<HwlShaderObjectCache>(device_, device_.Device().Flags().Has(DeviceFlag::Locking));
    if (!cache_) {
        return kOutOfMemory;
    }
    YUB_RETURN_IF_FAILED(cache_->Init());
    HResult result = kOk;
    rings_ = HwlShaderRings::Create(device_, result);
    YUB_RETURN_IF_FAILED(result);
    YUB_RETURN_IF_FAILED(CreateTableRings());
    dirtyMask_ = ~0u;
    changeMask_ = ~0u;
    for (auto& stage : slotMasks_) {
        stage.fill(~uint64_t{0});
    }
    standAlonePending_.fill(~uint64_t{0});
    return kOk;
}

HResult HwlShaderState::CreateTableRings() {
    for (uint32_t i = 0; i < kGlobalTables; ++i) {
        globalRings_[i] = New<HwlTableRing>(device_);
        if (!globalRings_[i]) {
            return kOutOfMemory;
        }
        YUB_RETURN_IF_FAILED(globalRings_[i]->Init(i | HwlDescriptorTables::kGlobalBit));
    }
    const bool tessellationStages = ToUnderlying(device_.Device().Level()) > 2;
    auto make = [&]<typename Rings>(DdiStage stage, bool wanted) {
        if (wanted) {
            stageRings_[ToUnderlying(stage)] = New<Rings>(device_);
        }
        return !wanted || stageRings_[ToUnderlying(stage)] != nullptr;
    };
    // Compute has its tables where it has its scratch.
    const bool made = make.operator()<HwlStageRingsVertex>(DdiStage::Vertex, true) &&
                      make.operator()<HwlStageRingsGeometry>(DdiStage::Geometry, true) &&
                      make.operator()<HwlStageRingsWithKind4>(DdiStage::Pixel, true) &&
                      make.operator()<HwlStageRings>(DdiStage::Hull, tessellationStages) &&
                      make.operator()<HwlStageRings>(DdiStage::Domain, tessellationStages) &&
                      make.operator()<HwlStageRingsWithKind4>(DdiStage::Compute, rings_->ScratchCompute() != nullptr);
    if (!made) {
        return kOutOfMemory;
    }
    for (uint32_t stage = 0; stage < kStages; ++stage) {
        if (stageRings_[stage]) {
            YUB_RETURN_IF_FAILED(stageRings_[stage]->Init(stage));
        }
    }
    return kOk;
}

HwlHullShader* HwlShaderState::HullObject() const {
    return static_cast<HwlHullShader*>(hull_);
}

void HwlShaderState::ForgetStage(const HwlPipelineStage& stage) {
    HwlPipelineStage*& current = bound_[ToUnderlying(stage.Stage())];
    if (current != &stage) {
        return;
    }
    current = nullptr;
    switch (stage.Stage()) {
    case DdiStage::Vertex:
        combination_ &= ~(kGeometry | kTessellation | kStreamOut);
        vertex_ = nullptr;
        fetch_ = nullptr;
        break;
    case DdiStage::Hull:
        combination_ &= ~kTessellation;
        hull_ = nullptr;
        break;
    case DdiStage::Domain:
        combination_ &= ~kTessellation;
        domain_ = nullptr;
        break;
    case DdiStage::Geometry:
        combination_ &= ~(kGeometry | kStreamOut);
        geometry_ = nullptr;
        if (HwlGsVsRing* ring = rings_ ? rings_->GsVs() : nullptr) {
            ring->SetGeometry(nullptr);
        }
        break;
    case DdiStage::Pixel:
        combination_ &= ~kPixelReadsPrimitive;
        pixel_ = nullptr;
        break;
    case DdiStage::Compute: compute_ = nullptr; break;
    }
}

HwlPipelineStage* HwlShaderState::DefaultPixelStage() const {
    return defaultPixel_ ? defaultPixel_.get() : sharedDefaultPixel_;
}

HwlShaderState::Topology HwlShaderState::TopologyOf(uint32_t topology) {
    if (topology >= kFirstPatchTopology && topology <= kLastPatchTopology) {
        return {.primitiveType = kPatchListType, .patchControlPoints = topology - kFirstPatchTopology + 1};
    }
    for (const TopologyRow& row : kTopologies) {
        if (row.topology == topology) {
            return row.record;
        }
    }
    return {};
}

void HwlShaderState::SetTopology(uint32_t topology) {
    topology_ = TopologyOf(topology);
    primitiveType_ = topology_.primitiveType & 0x3F;
}

void HwlShaderState::MarkSlot(DdiStage stage, SlotClass slotClass, uint32_t slot) {
    const uint32_t index = ToUnderlying(stage);
    changeMask_ |= kStageChangeBit[index];
    const bool paired = slotClass == SlotClass::Resources || slotClass == SlotClass::Uavs;
    const uint32_t bit = paired ? slot / 2 : slot;
    if (bit < 64) {
        slotMasks_[index][ToUnderlying(slotClass)] |= uint64_t{1} << bit;
    }
}

void HwlShaderState::MarkStageChanged(DdiStage stage) {
    changeMask_ |= kStageChangeBit[ToUnderlying(stage)];
}

uint32_t HwlShaderState::SamplePositionRow(uint32_t samples, int32_t quality) {
    if (samples <= 1 || quality == -2) {
        return 0;
    }
    const bool alternative = quality != 0 && quality != -1;
    switch (samples) {
    case 2: return 16;
    case 4: return alternative ? 80 : 32;
    case 8: return alternative ? 96 : 48;
    case 16: return alternative ? 112 : 64;
    default: return 0;
    }
}

void HwlShaderState::SetResourceInfo(DdiStage stage, uint32_t slot, uint32_t samples, int32_t quality) {
    const uint32_t index = ToUnderlying(stage);
    if (index >= kStages || slot >= kResourceInfoEntries) {
        return;
    }
    ResourceInfo& entry = resourceInfo_[index][slot];
    const uint32_t row = SamplePositionRow(samples, quality);
    if (entry.samples == samples && entry.samplePositionRow == row) {
        return;
    }
    entry.samples = samples;
    entry.samplePositionRow = row;
    resourceInfoChanged_[index] = true;
    dirtyMask_ |= kResourceInfo;
}

std::array<std::byte, HwlShaderState::kSamplePositionBytes> HwlShaderState::SamplePositions() {
    constexpr uint32_t kRowBytes = 16;
    constexpr uint32_t kRows = 16;
    std::array<std::byte, kSamplePositionBytes> bytes{};
    for (size_t block = 0; block < kSamplePatterns.size(); ++block) {
        for (uint32_t row = 0; row < kRows; ++row) {
            const PatternPoint point = kSamplePatterns[block][row];
            const std::array<float, 4> values = {point.x / 16.0f, point.y / 16.0f, 0.0f, 0.0f};
            std::memcpy(&bytes[((block + 1) * kRows + row) * kRowBytes], values.data(), kRowBytes);
        }
    }
    return bytes;
}

HResult HwlShaderState::EnsureSamplePositionBuffer() {
    if (samplePositions_) {
        return kOk;
    }
    LockGuard guard(device_.Device().Lock());
    if (samplePositions_) {
        return kOk;
    }
    GpuMemoryRecord record;
    YUB_RETURN_IF_FAILED(device_.AllocGpuMemory(kSamplePositionBytes, true, record));
    std::byte* mapped = record.memory->Map({});
    if (!mapped) {
        return kOutOfMemory;
    }
    const auto bytes = SamplePositions();
    std::memcpy(mapped, bytes.data(), bytes.size());
    record.memory->Unmap();
    samplePositions_ = std::move(record.memory);
    return kOk;
}

HResult HwlShaderState::EnsureResourceInfoBuffer(DdiStage stage) {
    GpuMemoryPtr& buffer = resourceInfoBuffers_[ToUnderlying(stage)];
    if (buffer) {
        return kOk;
    }
    LockGuard guard(device_.Device().Lock());
    if (buffer) {
        return kOk;
    }
    GpuMemoryRecord record;
    YUB_RETURN_IF_FAILED(device_.AllocGpuMemory(kResourceInfoEntries * sizeof(ResourceInfo), true, record));
    buffer = std::move(record.memory);
    return kOk;
}

void HwlShaderState::Commit() {
    const HwlChipSettings& s = device_.ChipSettings();
    BuildCombination();
    BuildKeys();
    NoteChanges();
    if (s.alwaysEmitShaders) {
        dirtyMask_ = ~0u;
        changeMask_ = ~0u;
    }
    FetchObjects();
    EmitObjects(device_.Primary());
    CommitRings();
    if (dirtyMask_ != 0 || changeMask_ != 0) {
        UploadTables(false);
    }
    previousKeys_ = keys_;
    previousCombination_ = combination_;
    dirtyMask_ = 0;
    changeMask_ = 0;
}

void HwlShaderState::BuildCombination() {
    bound_ = device_.Bound().stages;
    HwlPipelineStage*& pixel = bound_[ToUnderlying(DdiStage::Pixel)];
    if (!pixel && Succeeded(GetDefaultPixelStage())) {
        pixel = DefaultPixelStage();
    }
    HwlPipelineStage* vs = bound_[ToUnderlying(DdiStage::Vertex)];
    HwlPipelineStage* gs = bound_[ToUnderlying(DdiStage::Geometry)];
    const bool streamOut = gs && gs->StreamOut();
    combination_ = 0;
    if (vs && gs && (!gs->Code().Empty() || !streamOut)) {
        combination_ |= kGeometry;
    }
    if (vs && bound_[ToUnderlying(DdiStage::Hull)] && bound_[ToUnderlying(DdiStage::Domain)]) {
        combination_ |= kTessellation;
    }
    if (streamOut) {
        combination_ |= kStreamOut;
    }
    if (const HwlRasterizerState* rasterizer = device_.Bound().rasterizer) {
        const uint32_t flags = rasterizer->Flags();
        const uint32_t topology = device_.Bound().topology;
        const bool lines =
            rasterizer->FillMode() == kFillWireframe || topology == kTopologyLineList || topology == kTopologyLineStrip;
        if ((flags & HwlRasterizerState::LineRasterB) != 0 && (flags & HwlRasterizerState::LineRasterA) == 0 && lines) {
            combination_ |= kLineCondition;
        }
    }
    if (!HasGeometry() && pixel) {
        const HwlPixelShader* object = static_cast<HwlPixelStage*>(pixel)->DefaultObject();
        if (object && object->IsCompiled() && object->Output().usesPrimitiveId) {
            combination_ |= kPixelReadsPrimitive;
        }
    }
}

void HwlShaderState::BuildKeys() {
    using namespace shader_key;
    const uint32_t mode = ToUnderlying(tessellation_);
    const uint32_t lowFlags = combination_ >> 2 & 3;
    HwlPipelineStage* gs = bound_[ToUnderlying(DdiStage::Geometry)];
    const HwlStreamOutDecl* streamOut = gs ? gs->StreamOut() : nullptr;
    keys_ = {};

    if (HwlPipelineStage* vs = bound_[ToUnderlying(DdiStage::Vertex)]) {
        keys_.vertex.stage = vs;
        keys_.vertex.variant = HasTessellation() ? 2 : HasGeometry() ? 1 : 0;
        if (keys_.vertex.variant == 0) {
            keys_.vertex.flags = lowFlags;
            keys_.vertex.streamOut = streamOut;
        }
    }
    if (HwlPipelineStage* hs = bound_[ToUnderlying(DdiStage::Hull)]) {
        keys_.hull = {.stage = hs, .variant = HasTessellation() ? 1u : 0u, .flags = mode};
    }
    if (HwlPipelineStage* ds = bound_[ToUnderlying(DdiStage::Domain)]) {
        keys_.domain.stage = ds;
        keys_.domain.variant = HasTessellation() ? (HasGeometry() ? 2 : 1) : 0;
        keys_.domain.flags = mode << kDomainModeShift;
        if (keys_.domain.variant == 1) {
            keys_.domain.flags |= lowFlags;
            keys_.domain.streamOut = streamOut;
        }
    }
    if (HasGeometry()) {
        keys_.geometry.stage = gs;
    }
    if (HwlPipelineStage* ps = bound_[ToUnderlying(DdiStage::Pixel)]) {
        keys_.pixel.stage = ps;
        keys_.pixel.variant = (Has(combination_, kPixelReadsPrimitive) ? kPixelReadsPrimitive : 0) |
                              (Has(combination_, kLineCondition) ? kPixelLineCondition : 0);
    }

    if (HasGeometry()) {
        ChooseGeometryRing();
    }
    // Patches that do not fit the local memory of a group even once keep it on the chip, whichever step chose the
    // off-chip mode.
    if (HasTessellation() && keys_.hull.flags == ToUnderlying(TessellationMode::OffChip)) {
        HwlShaderObject* vertex = CurrentShaderObject(*cache_, keys_.vertex);
        auto* hull = static_cast<HwlHullShader*>(CurrentShaderObject(*cache_, keys_.hull));
        if (vertex && hull && vertex->IsCompiled() && hull->IsCompiled() &&
            PatchesThatFit(*vertex, *hull, TessellationMode::OffChip) == 0) {
            keys_.hull.flags = ToUnderlying(TessellationMode::OnChip);
            keys_.domain.flags &= ~kDomainModeMask;
        }
    }
}

// The ring between the geometry stages goes on the chip when the chip allows it and the sizes fit.
void HwlShaderState::ChooseGeometryRing() {
    using namespace shader_key;
    const HwlChipSettings& s = device_.ChipSettings();
    const uint32_t mode = ToUnderlying(tessellation_);
    const bool onChip = !s.offchipGeometry;
    if (onChip) {
        keys_.geometry.variant |= kOnChipGeometry;
        if (HasTessellation()) {
            keys_.hull.flags = 1;
            keys_.domain.flags =
                (keys_.domain.flags & ~kDomainModeMask) | 1u << kDomainModeShift | kDomainOffchipFactors;
        } else {
            keys_.vertex.flags |= kVertexOnChip;
        }
    }
    HwlShaderObject* exporter =
        HasTessellation() ? CurrentShaderObject(*cache_, keys_.domain) : CurrentShaderObject(*cache_, keys_.vertex);
    auto* geometry = static_cast<HwlGeometryShader*>(CurrentShaderObject(*cache_, keys_.geometry));
    if (exporter && geometry && !SizeOnChipGeometry(*exporter, *geometry, onChip) && onChip) {
        keys_.geometry.variant &= ~kOnChipGeometry;
        keys_.hull.flags = mode;
        keys_.domain.flags =
            (keys_.domain.flags & ~(kDomainModeMask | kDomainOffchipFactors)) | mode << kDomainModeShift;
        keys_.vertex.flags &= ~kVertexOnChip;
    }
}

void HwlShaderState::NoteChanges() {
    const uint32_t d = device_.DirtyWord();
    const uint32_t d2 = device_.SecondDirtyWord();
    const bool v = !(keys_.vertex == previousKeys_.vertex) || Has(d, dirty::kVertexShader);
    const bool h = !(keys_.hull == previousKeys_.hull) || Has(d, dirty::kHullShader);
    const bool dm = !(keys_.domain == previousKeys_.domain) || Has(d, dirty::kDomainShader);
    const bool g = !(keys_.geometry == previousKeys_.geometry) || Has(d, dirty::kGeometryShader);
    const bool p = !(keys_.pixel == previousKeys_.pixel) || Has(d, dirty::kPixelShader);
    const bool c = Has(d2, dirty::kComputeShader);
    const bool stagesChanged =
        (combination_ & (kGeometry | kTessellation)) != (previousCombination_ & (kGeometry | kTessellation));
    const bool feederChanged = HasGeometry() ? g : HasTessellation() ? dm : v;

    uint32_t mask = 0;
    mask |= (v || Has(d, dirty::kVertexInputs)) ? kVertexInputs : 0;
    mask |= v ? kVertexObject : 0;
    mask |= h ? kHullObject : 0;
    mask |= dm ? kDomainObject : 0;
    mask |= g ? kGeometryObject : 0;
    mask |= (p || Has(d, dirty::kRenderTargets | dirty::kBlend)) ? kPixelObject : 0;
    mask |= c ? kComputeObject : 0;
    mask |= (p || stagesChanged || (combination_ == previousCombination_ && feederChanged)) ? kPixelInputs : 0;
    if (HasTessellation()) {
        const bool offchipFactors = Has(keys_.domain.flags, shader_key::kDomainOffchipFactors) && stagesChanged;
        mask |= (h || v || offchipFactors) ? kGeometryConstants : 0;
    } else if (HasGeometry() && topology_.patchControlPoints != 0 && v) {
        mask |= kGeometryConstants;
    }
    const std::array<std::pair<bool, DdiStage>, 6> tables = {{{Has(d, dirty::kVertexShader), DdiStage::Vertex},
                                                              {Has(d, dirty::kHullShader), DdiStage::Hull},
                                                              {Has(d, dirty::kDomainShader), DdiStage::Domain},
                                                              {Has(d, dirty::kGeometryShader), DdiStage::Geometry},
                                                              {Has(d, dirty::kPixelShader), DdiStage::Pixel},
                                                              {Has(d2, dirty::kComputeShader), DdiStage::Compute}}};
    bool anyShader = false;
    for (uint32_t i = 0; i < tables.size(); ++i) {
        const HwlPipelineStage* stage = bound_[ToUnderlying(tables[i].second)];
        anyShader |= tables[i].first;
        if (tables[i].first && stage && stage->Flags().Has(StageFlag::InternalTable)) {
            mask |= kFirstStageTable << i;
        }
    }
    mask |= anyShader ? kResourceInfo : 0;
    mask |= Has(d, dirty::kTopology) ? kTopology : 0;
    dirtyMask_ |= mask;
    changeMask_ |= (v ? 1u : 0) | (h ? 2u : 0) | (dm ? 4u : 0) | (g ? 8u : 0) | (p ? 0x10u : 0) | (c ? 0x20u : 0);
}

void HwlShaderState::FetchObjects() {
    if (Has(dirtyMask_, kVertexObject)) {
        vertex_ = static_cast<HwlVertexShader*>(CurrentShaderObject(*cache_, keys_.vertex));
    }
    if (Has(dirtyMask_, kHullObject)) {
        hull_ = CurrentShaderObject(*cache_, keys_.hull);
    }
    if (Has(dirtyMask_, kDomainObject)) {
        domain_ = static_cast<HwlDomainShader*>(CurrentShaderObject(*cache_, keys_.domain));
    }
    if (Has(dirtyMask_, kGeometryObject)) {
        geometry_ = static_cast<HwlGeometryShader*>(CurrentShaderObject(*cache_, keys_.geometry));
    }
    if (Has(dirtyMask_, kPixelObject)) {
        pixel_ = static_cast<HwlPixelShader*>(CurrentShaderObject(*cache_, keys_.pixel));
    }
    auto* computeStage = static_cast<HwlComputeStage*>(bound_[ToUnderlying(DdiStage::Compute)]);
    compute_ = computeStage ? computeStage->GetHardwareObject(false) : nullptr;
}

void HwlShaderState::EmitVertexObject(HwlCmdBuf& buffer) {
    if (!vertex_) {
        return;
    }
    vertex_->Emit(buffer);
    vertexUserDataBase_ = kVertexUserDataBase[ToUnderlying(vertex_->GetVariant())];
    if (fetch_) {
        fetch_->Emit(buffer, vertexUserDataBase_ + vertex_->FindUserDataSlot(sc::UserDataKind::FetchShader));
        SetDrawRegisters(vertexUserDataBase_ + HwlFetchShaderInterface::kBaseVertexRegister,
                         vertexUserDataBase_ + HwlFetchShaderInterface::kStartInstanceRegister);
    }
}

void HwlShaderState::EmitObjects(HwlCmdBuf& buffer) {
    if (Has(dirtyMask_, kVertexInputs)) {
        const bool callsFetch =
            vertex_ && vertex_->FindUserDataSlot(sc::UserDataKind::FetchShader) != HwlShaderObject::kNoUserDataSlot;
        fetch_ = callsFetch ? cache_->GetFetchProgram(device_.Bound().inputLayout, vertex_) : nullptr;
    }
    if (Has(dirtyMask_, kVertexObject | kVertexInputs)) {
        EmitVertexObject(buffer);
    }
    hullEmitted_ = Has(dirtyMask_, kHullObject) && HasTessellation() && hull_;
    if (hullEmitted_) {
        HullObject()->Emit(buffer);
    }
    if (Has(dirtyMask_, kDomainObject) && HasTessellation() && domain_) {
        domain_->Emit(buffer);
    }
    if (Has(dirtyMask_, kGeometryObject)) {
        if (HasGeometry() && geometry_) {
            geometry_->Emit(buffer);
        } else {
            HwlGeometryShader::EmitDisable(buffer);
        }
    }
    if (Has(dirtyMask_, kVertexObject | kDomainObject | kGeometryObject | kTopology)) {
        UpdateGeometryRegisters(buffer);
    }
    if (Has(dirtyMask_, kPixelObject) && pixel_) {
        pixel_->UpdateExportFormats(PixelTargetsOf(device_));
        pixel_->Emit(buffer);
    }
    if (Has(dirtyMask_, kComputeObject) && compute_) {
        compute_->Emit(buffer);
    }
    if (Has(dirtyMask_, kPixelInputs)) {
        BuildPixelInputs();
    }
    UpdateStageEnable();
    if (Has(dirtyMask_, kVertexObject | kHullObject | kDomainObject | kGeometryObject | kTopology)) {
        UpdatePrimitiveSetup();
    } else if (Has(dirtyMask_, kPixelObject)) {
        // The word follows the pixel object too, which the primitive set-up does not wait for.
        UpdatePixelViewportIndexWord();
    }
    EmitRegisters(buffer);
}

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
    uint32_t position = 0;
    for (const sc::ScPixelInput& input : pixel_->Output().pixel.inputs.Rows()) {
        const uint32_t word = kInputSemantic(ToUnderlying(input.usage)) | kInputIndex(input.usageIndex) |
                              kInputTarget(input.inputRegister) | kInputDefault(input.defaultValue) |
                              kInputFlat(input.flatShaded);
        const uint32_t common =
            kInputDefault.Get(word) << kInputControlDefaultShift | (kInputFlat.Get(word) ? kInputControlFlat : 0);
        uint32_t control = common | kInputUsesDefault;
        for (uint32_t i = position; i < outputs.size(); ++i) {
            const sc::ScOutputSlot& output = outputs[i];
            if (output.usage == input.usage &&
                (output.usageIndex == input.usageIndex || input.usage == InterfaceUsage::PrimitiveId)) {
                control = (output.outputRegister & 0x3F) | common;
                position += i == position ? 1 : 0;
                break;
            }
        }
        const uint32_t target = kInputTarget.Get(word);
        if (target < kPixelInputSlots) {
            pixelInputs_[target] = control;
            pixelInputCount_ = std::max(pixelInputCount_, target + 1);
        }
    }
}

// Bit 8 of a tessellated draw is the primitive set-up's, which follows the hull object's mode.
void HwlShaderState::UpdateStageEnable() {
    stageEnable_ &= ~0xFFu;
    if (HasTessellation()) {
        stageEnable_ |= HasGeometry() ? kStagesTessellatedWithGeometry : kStagesTessellated;
        return;
    }
    kStagesOffchipPatches.Set(stageEnable_, false);
    if (HasGeometry()) {
        stageEnable_ |= kStagesWithGeometry;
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
    tessConfig_ = kConfigPatches(n) | kConfigInputPoints(topology_.patchControlPoints) |
                  kConfigOutputPoints(patch.outputPointCount);
    tessParam_ = hull.TessParam();
    hookWord_ = vertex_ ? vertex_->Rsrc2() : 0;
    const uint32_t stride = vertex_ && vertex_->IsCompiled() ? vertex_->Output().vertex.localStride : 0;
    uint32_t outputs = patch.storedPointCount * patch.outputStride + patch.patchConstantCount * kPatchConstantBytes;
    if (mode == TessellationMode::OffChipOnly && patch.outputStride != 0) {
        outputs = 0;
    }
    tessLocalBytes_ = (stride * patch.inputPointCount + outputs) * n + (mode == TessellationMode::OffChip ? 4 : 0);
    kStagesOffchipPatches.Set(stageEnable_, mode != TessellationMode::OnChip);
    if (mode != TessellationMode::OnChip && Has(keys_.geometry.variant, shader_key::kOnChipGeometry)) {
        packets::kTessDomainWaves.Set(tessParam_, 0);
    }
    const uint32_t dwords = device_.MinSizeForMultiWaveGroup(tessConfig_, tessLocalBytes_ / 4);
    const uint32_t granule = UsesUserConfigPrimitiveType(s) ? 64 : 128;
    kHookLocalMemory.Set(hookWord_, (dwords + granule - 1) / granule);
}

void HwlShaderState::UpdatePrimitiveSetup() {
    const HwlChipSettings& s = device_.ChipSettings();
    uint32_t group = 0;
    const HwlHullShader* hull = HasTessellation() ? HullObject() : nullptr;
    if (hull && hull->IsCompiled()) {
        UpdateTessellationSetup(*hull);
        group = patchesPerGroup_;
    } else if (topology_.primitiveType == kPatchListType && topology_.patchControlPoints != 0) {
        group = kPatchGroupDivisor / topology_.patchControlPoints;
        tessConfig_ = topology_.patchControlPoints << 8;
    } else {
        group = s.primitiveGroupSize & 0xFFFF;
        tessConfig_ = 0;
    }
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
    kGroupPrimitiveId.Set(primitiveGroup_, primitiveId ? 3 : 0);
    device_.ForceSingleFlag(primitiveGroup_, HasGeometry() ? 1 : 0, HasTessellation() ? 1 : 0);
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
    device_.SetFlagBit16IfWorkaround3Bit3(pixelViewportIndexWord_, HasTessellation() ? 1 : 0, HasGeometry() ? 1 : 0);
}

void HwlShaderState::RefineGroupWord(const DrawInputs& inputs) {
    const HwlChipSettings& s = device_.ChipSettings();
    const bool switchOnEop = kGroupOption.Get(primitiveGroup_) ||
                             topology_.primitiveType == ToUnderlying(packets::PrimitiveType::TriangleStripAdjacency) ||
                             inputs.multiInstance == 1 || inputs.groupArgument == 1 || s.engineCount < 4;
    kGroupSwitchOnEop.Set(primitiveGroup_, switchOnEop);
    if (!switchOnEop) {
        primitiveGroup_ |= kGroupPrimitiveId(3);
    } else if (HasGeometry()) {
        const uint32_t group = kGroupSizeMinusOne.Get(primitiveGroup_) + 1;
        if (s.geometryPrimitivesPerGroup / group + 3 >= s.partialWaveThreshold) {
            primitiveGroup_ |= kGroupPrimitiveId(1);
        }
    }
    // The upper bit of the primitive-id field.
    constexpr uint32_t kPrimitiveIdUpper = 2;
    if ((kGroupPrimitiveId.Get(primitiveGroup_) & kPrimitiveIdUpper) != 0 && inputs.instanced == 1 &&
        s.partialWavesPerDraw) {
        kGroupPartialWaves.Set(primitiveGroup_, true);
    }
    lastDraw_ = inputs;
}

void HwlShaderState::UpdateGroupForDraw(const DrawInputs& inputs) {
    const HwlChipSettings& s = device_.ChipSettings();
    if (inputs.groupArgument == lastDraw_.groupArgument && inputs.multiInstance == lastDraw_.multiInstance &&
        (inputs.instanced == lastDraw_.instanced || !s.partialWavesPerDraw)) {
        return;
    }
    RefineGroupWord(inputs);
    device_.Primary().WriteDrawPreamble(primitiveType_, primitiveGroup_, tessConfig_);
}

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
    const sc::ScProgram& program =
        HasGeometry() ? static_cast<const sc::ScProgram&>(feeder->Output().geometry.copyShader) : feeder->Output();
    const uint32_t vectors = program.totalVectorRegisters;
    const uint32_t scalars = program.totalScalarRegisters;
    if (vectors == 0 || scalars == 0) {
        return 0;
    }
    const uint32_t waves =
        std::min(s.scalarRegisterCount / ((vectors + 9) & ~7u), s.vectorRegisterCount / ((scalars + 3) & ~3u)) *
        s.unitsPerArray * 4;
    uint32_t limit = s.pixelWaveLimit;
    if (waves <= limit) {
        limit = waves == 0 ? 0 : waves - 1;
    }
    return std::min(limit - std::min(limit, 1u), kMaxLimit);
}

void HwlShaderState::UpdateGeometryRegisters(HwlCmdBuf& buffer) {
    const HwlChipSettings& s = device_.ChipSettings();
    if (HasGeometry() && geometry_) {
        const bool onChip = Has(keys_.geometry.variant, shader_key::kOnChipGeometry);
        onChip_[0] = (sizing_.exportVertices & 0x7FF) | (sizing_.primitives & 0x7FF) << 11;
        onChip_[2] &= 0x7FF;
        onChip_[1] &= 0x7FF;
        onChip_[3] = s.geometryCopyRatio & 0xF;
        if (vertex_ && !HasTessellation()) {
            exportRsrc2_ = vertex_->Rsrc2();
        }
        // The geometry stage finds its part of the local memory after the export stage's, whose resource word
        // asks for the whole of it.
        if (onChip && kGsModeOnChipRing.Get(geometry_->GsMode()) == 3) {
            geometry_->EmitRingItemSize(buffer, sizing_.exportLocalBytes / 4);
            kRsrc2LocalMemory.Set(exportRsrc2_, sizing_.localSize / kLocalMemoryGranule);
        }
        // The export stage's second resource word, written again with the on-chip ring.
        buffer.WriteShaderReg(packets::kExportStage.programWords + 1, exportRsrc2_);
    } else {
        onChip_ = {};
    }
    buffer.WriteContextReg(packets::kGeometryRingCount, onChip_[1]);
    buffer.WriteContextReg(packets::kExportVerticesPerGroup, onChip_[2]);
    buffer.WriteContextReg(packets::kGeometryCopyRatio, onChip_[3]);
    if (!UsesUserConfigPrimitiveType(s)) {
        buffer.WriteContextReg(packets::kOnChipGeometrySizes, onChip_[0]);
    }
}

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
        const uint32_t instances = std::max(gs.instanceCountWord >> 2 & 0x7F, 1u);
        const uint32_t prim = sizing_.ringItemSize * instances;
        const bool patchList = topology_.patchControlPoints != 0;
        uint32_t v =
            patchList ? topology_.patchControlPoints : topology_.verticesPerPrimitive / (topology_.adjacency ? 2 : 1);
        if (HasTessellation() && patchList) {
            v = 3;
        }
        v = std::max(v, 1u);
        uint32_t gsBytes = s.onChipPrimitivesPerGroup * prim;
        uint32_t esBytes = s.onChipPrimitivesPerGroup * v * sizing_.exportItemSize;
        sizing_.localSize = (gsBytes + esBytes + 127) & ~127u;
        if (sizing_.localSize > budget) {
            const uint32_t u = v * sizing_.exportItemSize;
            esBytes = ((uint64_t{u} * budget / (u + prim)) - 1 + u) / u * u;
            gsBytes = (budget - std::min(esBytes, budget)) / prim * prim;
            sizing_.localSize = budget;
        }
        sizing_.primitives = gsBytes / prim;
        sizing_.exportVertices = esBytes / sizing_.exportItemSize;
        if (!patchList || HasTessellation()) {
            sizing_.exportVertices -= std::min(sizing_.exportVertices, v - 1);
        } else {
            sizing_.exportVertices = sizing_.exportVertices / v * v;
        }
        sizing_.exportLocalBytes = esBytes;
        fits = sizing_.primitives * instances >= s.minOnChipPrimitives && sizing_.exportVertices != 0;
    }
    uint32_t limit = s.geometryPrimitiveLimit + s.waveSize;
    if (topology_.adjacency) {
        limit /= 2;
    }
    if (!fits) {
        onChip_[1] = std::min(limit, s.geometryPrimitivesPerGroup);
        onChip_[2] = s.exportVerticesPerGroup;
        return false;
    }
    sizing_.primitives = std::min(limit, sizing_.primitives);
    onChip_[1] = sizing_.primitives;
    onChip_[2] = sizing_.exportVertices;
    return true;
}

void HwlShaderState::EmitRegisters(HwlCmdBuf& buffer) {
    const HwlChipSettings& s = device_.ChipSettings();
    EmitPrimitiveSetup(buffer);
    if (HasTessellation()) {
        device_.EmitLocalProgramWord(hookWord_);
        buffer.WriteContextReg(packets::kTessellationParameters, tessParam_);
    }
    if (pixelInputCount_ != 0) {
        buffer.WriteRegs(packets::Opcode::SetContextReg, packets::kContextRegBase, packets::kPixelInputControl,
                         {pixelInputs_.data(), pixelInputCount_});
    }
    if (RefinesGroupWord(s)) {
        buffer.WriteShaderReg(packets::kVertexLateAllocation, PixelWaveLimit());
    }
}

void HwlShaderState::EmitPrimitiveSetup(HwlCmdBuf& buffer) const {
    const HwlChipSettings& s = device_.ChipSettings();
    buffer.WriteContextReg(packets::kStageEnables, stageEnable_);
    buffer.WriteContextReg(packets::kPixelViewportIndexWord, pixelViewportIndexWord_);
    if (!UsesUserConfigPrimitiveType(s)) {
        buffer.WriteDrawPreamble(primitiveType_, primitiveGroup_, tessConfig_);
    } else {
        buffer.WriteContextReg(packets::kPrimitiveGroup, primitiveGroup_);
        buffer.WriteContextReg(packets::kTessellationConfig, tessConfig_);
        const uint32_t values[] = {primitiveType_};
        buffer.WriteRegs(packets::Opcode::SetUConfigReg, packets::kUConfigRegBase,
                         packets::kSecondPrimitiveTypeRegister, values);
    }
}

void HwlShaderState::AddReferences(HwlCmdBuf& buffer) const {
    rings_->AddReferences(buffer);
    if (fetch_) {
        fetch_->AddReference(buffer);
    }
    const std::pair<const HwlShaderObject*, uint32_t> objects[] = {
        {vertex_, kVertexCodeKind},
        {HasTessellation() ? hull_ : nullptr, kHullCodeKind},
        {domain_,
         domain_ && domain_->GetForm() == HwlDomainShader::Form::Export ? kDomainExportCodeKind : kDomainCodeKind},
        {geometry_, kGeometryCodeKind},
        {pixel_, kPixelCodeKind}};
    for (const auto& [object, kind] : objects) {
        if (object && object->Code()) {
            AddCodeReference(buffer, object->Code(), kind);
        }
    }
    if (geometry_ && geometry_->CopyCode()) {
        AddCodeReference(buffer, geometry_->CopyCode(), kGeometryCopyCodeKind);
    }
    if (pixel_ && pixel_->CurrentCode() && pixel_->CurrentCode() != pixel_->Code()) {
        AddCodeReference(buffer, pixel_->CurrentCode(), kPixelCodeKind);
    }
    for (const UniquePtr<HwlStageRings>& rings : stageRings_) {
        if (rings) {
            rings->AddReferences(buffer);
        }
    }
    for (const UniquePtr<HwlTableRing>& ring : globalRings_) {
        ring->AddReference(buffer);
    }
}

void HwlShaderState::AddComputeReferences(HwlCmdBuf& buffer) const {
    if (compute_ && compute_->Code()) {
        AddCodeReference(buffer, compute_->Code(), kComputeCodeKind);
    }
}

void HwlShaderState::UploadTables(bool light) {
    const HwlChipSettings& s = device_.ChipSettings();
    if (s.alwaysUploadTables) {
        for (auto& stage : slotMasks_) {
            stage.fill(~uint64_t{0});
        }
        standAlonePending_.fill(~uint64_t{0});
    }
    // A light upload writes the tables only when the resource-info tables changed.
    if (!light || Has(dirtyMask_, kResourceInfo)) {
        UploadGeometryConstants();
        UploadStageTables();
        UploadResourceInfo();
    }
    if (light) {
        dirtyMask_ &= ~kResourceInfo;
    }
    // The room of the usage commit.
    constexpr uint32_t kUsageCommitDwords = 336;
    constexpr uint32_t kUsageCommitSecondStreamDwords = 200;
    constexpr uint32_t kUsageCommitAllocations = 68;
    if (s.registerShadowMode == 1) {
        device_.Primary().ReserveAll(kUsageCommitDwords, kUsageCommitSecondStreamDwords, 0, kUsageCommitAllocations);
    }
    if (!light) {
        for (uint32_t i = 0; i < kGlobalTables; ++i) {
            if (standAlonePending_[i] == 0) {
                continue;
            }
            HwlTableRing& ring = *globalRings_[i];
            const std::span<const uint32_t, 2> before = ring.Address();
            const std::array<uint32_t, 2> was = {before[0], before[1]};
            ring.Invalidate();
            ring.Commit(standAloneRingMasks_[i], standAlonePending_[i]);
            // The stages point at the old copy, whose descriptors may name memory that is gone.
            if (ring.Address()[0] != was[0] || ring.Address()[1] != was[1]) {
                changeMask_ |= kAllStageChanges;
            }
        }
    }
    CommitStageRings();
}

HwlStageTableUse HwlShaderState::TableUseOf(DdiStage stage, const HwlShaderObject& object) const {
    const sc::ScCompileOutput& output = object.Output();
    HwlStageTableUse use = {.userData = output.userData,
                            .userDataBase = object.UserDataBase(),
                            .masks = {output.usage.constantBuffers, object.ResourceSlotMask(), output.usage.samplers,
                                      ~uint64_t{0}, object.UavSlotMask()},
                            .readsVertexBuffers = stage == DdiStage::Vertex && fetch_ != nullptr};
    if (stage == DdiStage::Vertex) {
        use.userDataBase = vertexUserDataBase_ != 0 ? vertexUserDataBase_ : object.UserDataBase();
    }
    if (stage == DdiStage::Geometry) {
        use.copyUserData = output.geometry.copyShader.userData;
    }
    return use;
}

// The stages whose tables changed, and that run, get their tables copied out and their addresses written.
void HwlShaderState::CommitStageRings() {
    const std::array<std::pair<DdiStage, const HwlShaderObject*>, kStages> stages = {{
        {DdiStage::Vertex, vertex_},
        {DdiStage::Pixel, pixel_},
        {DdiStage::Hull, HasTessellation() ? hull_ : nullptr},
        {DdiStage::Domain, HasTessellation() ? domain_ : nullptr},
        {DdiStage::Geometry, HasGeometry() ? geometry_ : nullptr},
        {DdiStage::Compute, compute_},
    }};
    for (const auto& [stage, object] : stages) {
        const uint32_t index = ToUnderlying(stage);
        HwlStageRings* rings = stageRings_[index].get();
        if (!Has(changeMask_, kStageChangeBit[index]) || !rings || !object || !object->IsCompiled()) {
            continue;
        }
        rings->Commit(slotMasks_[index], TableUseOf(stage, *object), ~uint64_t{0}, globalRings_);
    }
}

// A driver-owned buffer bound as a constant buffer of a stage. Its memory is fresh for every new content, since
// the GPU may still read the old one for earlier draws.
HResult HwlShaderState::BindInternalBuffer(DdiStage stage, uint32_t slot, std::span<const std::byte> contents,
                                           GpuMemoryPtr& held) {
    HwlConstantBuffers* buffers = device_.ConstantBuffers();
    if (!buffers) {
        return kOk;
    }
    // Constant buffers are read in whole rows: a buffer that ends inside one would lose its last words.
    const uint32_t size = AlignUp(static_cast<uint32_t>(contents.size()), kConstantRowBytes);
    GpuMemoryRecord record;
    YUB_RETURN_IF_FAILED(device_.AllocGpuMemory(size, true, record));
    std::byte* mapped = record.memory->Map({});
    if (!mapped) {
        return kOutOfMemory;
    }
    std::memcpy(mapped, contents.data(), contents.size());
    std::memset(mapped + contents.size(), 0, size - contents.size());
    record.memory->Unmap();
    held = std::move(record.memory);
    BindBuffer(stage, slot, held.get());
    return kOk;
}

void HwlShaderState::BindBuffer(DdiStage stage, uint32_t slot, GpuMemoryObject* memory) {
    HwlConstantBuffers& buffers = *device_.ConstantBuffers();
    const HwlConstantBuffers::Binding binding = {
        .allocation = memory, .address = memory->GetGpuAddress(), .size = memory->GetSize()};
    buffers.SetBuffer(ToUnderlying(stage), slot, &binding);
    buffers.WriteBuffer(ToUnderlying(stage), slot);
    MarkSlot(stage, SlotClass::ConstantBuffers, slot);
}

void HwlShaderState::UploadGeometryConstants() {
    if (!Has(dirtyMask_, kGeometryConstants)) {
        return;
    }
    const HwlChipSettings& s = device_.ChipSettings();
    std::array<uint32_t, 9> record{};
    const HwlHullShader* hull = HasTessellation() ? HullObject() : nullptr;
    if (hull && hull->IsCompiled()) {
        // Where the hull stage finds the inputs, outputs and constants of its patches in local memory.
        const sc::ScHullOutput& patch = hull->Patch();
        const uint32_t e = vertex_ && vertex_->IsCompiled() ? vertex_->Output().vertex.localStride : 0;
        const uint32_t n = patchesPerGroup_;
        const bool stored = patch.outputStride != 0;
        const uint32_t inputs = n * patch.inputPointCount * e;
        float clamp = -std::numeric_limits<float>::infinity();
        if (packets::kTessDomainWaves.Get(tessParam_) != 0) {
            clamp =
                static_cast<float>(kDomainFactors[packets::kTessDomain.Get(tessParam_)] * n) * s.offchipTessFactorScale;
        }
        record = {e,
                  stored ? patch.outputStride : e,
                  n,
                  stored ? inputs : 0,
                  patch.patchConstantCount * kPatchConstantBytes,
                  inputs + (stored ? n * patch.storedPointCount * patch.outputStride : 0),
                  stored ? patch.storedPointCount * patch.outputStride : patch.inputPointCount * e,
                  packets::kTessDomainWaves.Get(tessParam_) != 0 ? std::bit_cast<uint32_t>(clamp) : kNegativeInfinity,
                  patch.cullFactorRegister};
    } else if (!HasTessellation() && HasGeometry() && topology_.patchControlPoints != 0 && vertex_ &&
               vertex_->IsCompiled()) {
        record[0] = vertex_->Output().vertex.ringItemSize * 4;
    }
    if (record == geometryConstants_) {
        return;
    }
    const DdiStage first = HasTessellation() ? DdiStage::Hull : DdiStage::Geometry;
    if (Failed(
            BindInternalBuffer(first, s.stageRecordSlot, std::as_bytes(std::span(record)), geometryConstantBuffer_))) {
        return;
    }
    if (HasTessellation() && device_.ConstantBuffers()) {
        BindBuffer(DdiStage::Domain, s.stageRecordSlot, geometryConstantBuffer_.get());
    }
    geometryConstants_ = record;
}

// The interface table of a stage: for each of its n slots the instance that the device binds there, unpacked into
// four words, then the function-table selectors of the n slots.
void HwlShaderState::UploadStageTables() {
    constexpr std::array<DdiStage, kStages> kOrder = {DdiStage::Vertex,   DdiStage::Hull,  DdiStage::Domain,
                                                      DdiStage::Geometry, DdiStage::Pixel, DdiStage::Compute};
    const HwlChipSettings& s = device_.ChipSettings();
    for (uint32_t i = 0; i < kStages; ++i) {
        const DdiStage stage = kOrder[i];
        const HwlPipelineStage* bound = bound_[ToUnderlying(stage)];
        if (!Has(dirtyMask_, kFirstStageTable << i) || !bound || !bound->Flags().Has(StageFlag::InternalTable)) {
            continue;
        }
        const uint32_t slots = StageTableSlots(*bound);
        if (slots == 0) {
            continue;
        }
        HeapVector<uint32_t> table;
        if (!table.Resize(size_t{slots} * kStageTableEntryWords)) {
            return;
        }
        const InterfaceList& interfaces = device_.Bindings().Stage(static_cast<BindStage>(i)).interfaces;
        const uint32_t count = std::min(interfaces.count, slots);
        for (uint32_t slot = 0; slot < count; ++slot) {
            const uint32_t packed = interfaces.instances[slot];
            uint32_t* entry = &table[size_t{slot} * kStageTableInstanceWords];
            entry[0] = kInstanceFirst.Get(packed);
            entry[1] = kInstanceSecond.Get(packed);
            entry[2] = kInstanceThird.Get(packed);
            entry[3] = kInstanceFourth.Get(packed);
            table[size_t{slots} * kStageTableInstanceWords + slot] = interfaces.second[slot];
        }
        if (Failed(BindInternalBuffer(stage, s.tableConstantSlot, std::as_bytes(std::span(table.data(), table.size())),
                                      stageTables_[ToUnderlying(stage)]))) {
            return;
        }
    }
}

uint32_t HwlShaderState::StageTableSlots(const HwlPipelineStage& stage) {
    const IlProgramRecord* record = stage.Code().record;
    return record ? record->Info().interfaceSlots : 0;
}

// Stages that read sample counts and positions of their resources get both tables: the positions once, the counts
// whenever a resource of the stage changed them.
void HwlShaderState::UploadResourceInfo() {
    if (!Has(dirtyMask_, kResourceInfo)) {
        return;
    }
    const HwlChipSettings& s = device_.ChipSettings();
    for (DdiStage stage :
         {DdiStage::Compute, DdiStage::Vertex, DdiStage::Geometry, DdiStage::Pixel, DdiStage::Domain, DdiStage::Hull}) {
        const uint32_t index = ToUnderlying(stage);
        const HwlPipelineStage* bound = bound_[index];
        if (!bound || (bound->StatusFlags() & 7) == 0) {
            continue;
        }
        if (!samplePositionsBound_[index] && Succeeded(EnsureSamplePositionBuffer())) {
            BindBuffer(stage, s.samplePositionSlot, samplePositions_.get());
            samplePositionsBound_[index] = true;
        }
        if (resourceInfoChanged_[index] &&
            Succeeded(BindInternalBuffer(stage, s.stageImageSlot, std::as_bytes(std::span(resourceInfo_[index])),
                                         resourceInfoBuffers_[index]))) {
            resourceInfoChanged_[index] = false;
        }
    }
}

// The scratch that the current objects need; the rings grow to it, and are written when an object changed or they did.
void HwlShaderState::CommitRings() {
    const HwlShaderObject* graphics[] = {vertex_, hull_, domain_, geometry_, pixel_};
    uint32_t graphicsScratch = 0;
    for (const HwlShaderObject* object : graphics) {
        if (object && object->IsCompiled()) {
            graphicsScratch = std::max(graphicsScratch, object->Output().scratchWords);
        }
    }
    const uint32_t objects = kVertexObject | kHullObject | kDomainObject | kGeometryObject | kPixelObject;
    // A ring whose descriptors were rewritten leaves the global table of the rings to be copied out again.
    auto commit = [this](HwlScratchRing* ring, uint32_t dwords, bool objectChanged) {
        if (!ring) {
            return;
        }
        ring->Require(dwords);
        if ((objectChanged || ring->ResizePending()) && ring->Commit()) {
            standAlonePending_[ToUnderlying(GlobalTable::Internal)] |= 1;
        }
    };
    commit(rings_->ScratchGraphics(), graphicsScratch, Has(dirtyMask_, objects));
    // The rings between the geometry stages take the item sizes of the current export and geometry objects.
    const uint32_t geometryObjects = kVertexObject | kDomainObject | kGeometryObject | kTopology;
    const bool geometryChanged = Has(dirtyMask_, geometryObjects);
    if (geometryChanged) {
        const bool geometry = HasGeometry() && geometry_;
        rings_->EsGs()->SetSize(geometry ? sizing_.exportItemSize : 0);
        rings_->GsVs()->SetSize(geometry ? sizing_.ringItemSize : 0);
        rings_->GsVs()->SetGeometry(geometry ? geometry_ : nullptr);
    }
    for (HwlShaderRing* ring :
         {static_cast<HwlShaderRing*>(rings_->EsGs()), static_cast<HwlShaderRing*>(rings_->GsVs())}) {
        if ((geometryChanged || ring->ResizePending()) && ring->Commit()) {
            standAlonePending_[ToUnderlying(GlobalTable::Internal)] |= 1;
        }
    }
    const uint32_t computeScratch = compute_ && compute_->IsCompiled() ? compute_->Output().scratchWords : 0;
    commit(rings_->ScratchCompute(), computeScratch, Has(dirtyMask_, kComputeObject));
    // The tessellation factors' ring, and the buffers of the patches that leave the chip.
    if (hullEmitted_ && rings_->TessFactor() && rings_->Offchip()) {
        const HwlChipSettings& s = device_.ChipSettings();
        rings_->TessFactor()->SetSize(s.tessFactorsPerEngine);
        if (HullMode() != TessellationMode::OnChip) {
            const bool offchipFactors = Has(keys_.domain.flags, shader_key::kDomainOffchipFactors);
            rings_->Offchip()->SetSize(s.offchipBuffers != 0 ? s.offchipBuffers
                                       : offchipFactors      ? s.defaultOffchipBuffers
                                                             : 0);
        }
    }
    for (HwlShaderRing* ring :
         {static_cast<HwlShaderRing*>(rings_->TessFactor()), static_cast<HwlShaderRing*>(rings_->Offchip())}) {
        if (ring && (hullEmitted_ || ring->ResizePending()) && ring->Commit()) {
            standAlonePending_[ToUnderlying(GlobalTable::Internal)] |= 1;
        }
    }
    hullEmitted_ = false;
}

void HwlShaderState::ReemitAll() {
    HwlCmdBuf& buffer = device_.Primary();
    rings_->ReemitAll();
    EmitVertexObject(buffer);
    if (HasTessellation() && hull_) {
        HullObject()->Emit(buffer);
    }
    if (HasTessellation() && domain_) {
        domain_->Emit(buffer);
    }
    if (HasGeometry() && geometry_) {
        geometry_->Emit(buffer);
    }
    if (pixel_) {
        pixel_->Emit(buffer);
    }
    if (compute_) {
        compute_->Emit(buffer);
    }
    EmitRegisters(buffer);
    // The rings of the stages that do not run are listed again when they next do.
    for (const UniquePtr<HwlStageRings>& rings : stageRings_) {
        if (rings) {
            rings->Invalidate();
        }
    }
    const uint32_t changes = std::exchange(changeMask_, kAllStageChanges);
    CommitStageRings();
    changeMask_ = changes;
}

// Made once; a stage that cannot be made is not asked for again.
// A secondary device draws with its primary's default stage, which the primary owns.
HResult HwlShaderState::GetDefaultPixelStage() {
    if (DefaultPixelStage()) {
        return kOk;
    }
    LockGuard guard(device_.Device().Lock());
    if (DefaultPixelStage()) {
        return kOk;
    }
    if (device_.IsSecondary()) {
        auto* primary = dynamic_cast<HwlDevice*>(device_.ParentDevice());
        HwlShaderState* state = primary ? primary->ShaderState() : nullptr;
        if (!state || state == this) {
            return kFail;
        }
        guard.Leave();
        if (Failed(state->GetDefaultPixelStage())) {
            return kFail;
        }
        sharedDefaultPixel_ = state->DefaultPixelStage();
        return kOk;
    }
    if (defaultPixelFailed_) {
        return kFail;
    }
    UniquePtr<HwlPixelStage> stage = New<HwlPixelStage>(device_);
    if (stage) {
        stage->SetCode({kDefaultPixelProgram});
    }
    if (!stage || stage->CreateHardwareObjects() <= 0) {
        defaultPixelFailed_ = true;
        return kFail;
    }
    defaultPixel_ = std::move(stage);
    return kOk;
}

}  // namespace yub

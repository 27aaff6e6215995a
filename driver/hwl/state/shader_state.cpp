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
#include "driver/hwl/state/shader_state_rules.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/hwl/view/hwl_render_target_view.h"
#include "driver/hwl/view/view_formats.h"
#include "driver/shaderxlate/device/program_record.h"
#include "support/align.h"

namespace yub {
namespace {

using namespace shaderstate;

// The user-data registers of the vertex hardware stage of each variant.
constexpr std::array<uint32_t, 3> kVertexUserDataBase = {packets::kVertexStage.userData, packets::kExportStage.userData,
                                                         packets::kLocalStage.userData};

struct TopologyRow {
    uint32_t topology;
    HwlShaderState::Topology record;
};
// The first column is the API's topology, the record what the hardware takes. The two numberings
// part ways in places: a triangle strip is 5 in the API and type 6 here. A topology without a row
// gets a default record from TopologyOf.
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
// Patch lists run from 1 to 32 control points, one topology value for each, so 33 means 1 point
// and 64 means 32.
constexpr uint32_t kFirstPatchTopology = 33;
constexpr uint32_t kLastPatchTopology = 64;

// What draws lines: the wireframe fill and the line topologies.
constexpr uint32_t kFillWireframe = 2;
constexpr uint32_t kTopologyLineList = 2;
constexpr uint32_t kTopologyLineStrip = 3;

// The pixel stage of draws that bind none: it writes no colour, so that depth, stencil and the counts of samples
// still come out as without a pixel stage.
constexpr std::array<uint32_t, sc::kIlHeaderWords> kPixelHeader = sc::IlProgramHeader(5, sc::ShaderStage::Pixel);
// The shortest program there is to translate: the two header words and an end token.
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

// The widest channel of a colour target's hardware format.
uint32_t WidestChannelOf(sc::HwDataFormat format) {
    using enum sc::HwDataFormat;
    // Mixed formats count their widest channel, so X11Y11Z10 gives 11, and padding does not count.
    // A format that is not listed gives 0.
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
    // A slot with no view, or with one that has no hardware view behind it, keeps its default
    // entry, in which bound is not set here. Without a blend state the bound slots likewise keep
    // their default blend fields.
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
        t.typeless = formats[format].flags.Has(FormatFlag::Typeless);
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

// The default stage's objects live in the cache, which goes after it; the internal buffers go last, once nothing
// that was made here still names them.
HwlShaderState::~HwlShaderState() {
    defaultPixel_.reset();
    rings_.reset();
    cache_.reset();
    for (UniquePtr<HwlTableRing>& ring : globalRings_) {
        ring.reset();
    }
    for (UniquePtr<HwlStageRings>& rings : stageRings_) {
        rings.reset();
    }
}

HResult HwlShaderState::Init() {
    const HwlChipSettings& s = device_.ChipSettings();
    // With no off-chip buffers the mode keeps its initial value. Having no on-chip patches selects
    // the mode that KeepUnfitPatchesOnChip leaves alone, since that step switches only from
    // OffChip.
    if (s.offchipBuffers != 0) {
        tessellation_ = s.onChipPatches == 0 ? TessellationMode::OffChipOnly : TessellationMode::OffChip;
    }
    HResult result = kOk;
    rings_ = HwlShaderRings::Create(device_, result);
    YUB_RETURN_IF_FAILED(result);
    cache_ = New<HwlShaderObjectCache>(device_, device_.Device().Flags().Has(DeviceFlag::Locking));
    if (!cache_) {
        return kOutOfMemory;
    }
    YUB_RETURN_IF_FAILED(cache_->Init());
    YUB_RETURN_IF_FAILED(CreateTableRings());
    // Everything starts out as changed, so the first commit fetches and emits whatever is bound
    // and uploads the tables, although there is no earlier commit to compare with.
    dirtyMask_ = ~0u;
    changeMask_ = ~0u;
    for (auto& stage : slotMasks_) {
        stage.fill(~uint64_t{0});
    }
    standAlonePending_.fill(~uint64_t{0});
    return kOk;
}

bool HwlShaderState::CanRunStage(const HwlPipelineStage& stage) const {
    return StageRings(stage.Stage()) != nullptr;
}

HwlHullShader* HwlShaderState::HullObject() const {
    return static_cast<HwlHullShader*>(hull_);
}

// Drops the plain pointers to a stage and its objects so that nothing reads them before the next
// commit gathers the bound stages again. A stage that is not the one recorded for its slot changes
// nothing.
void HwlShaderState::ForgetStage(const HwlPipelineStage& stage) {
    HwlPipelineStage*& current = bound_[ToUnderlying(stage.Stage())];
    if (current != &stage) {
        return;
    }
    current = nullptr;
    switch (stage.Stage()) {
    case DdiStage::Vertex:
        // Geometry and tessellation both need a vertex stage, as BuildCombination has it, so their
        // bits go with it. The fetch program was chosen for this vertex object and is dropped too.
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
        // The ring keeps its own pointer to the geometry object and would still read it when it
        // writes registers. The rings may not exist at this point, hence the test.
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

// The device's own default stage comes first, then the one borrowed from the primary. The result
// is null until GetDefaultPixelStage has succeeded.
HwlPipelineStage* HwlShaderState::DefaultPixelStage() const {
    return defaultPixel_ ? defaultPixel_.get() : sharedDefaultPixel_;
}

HwlShaderState::Topology HwlShaderState::TopologyOf(uint32_t topology) {
    // Topology 35 is a patch list with 35 - 33 + 1 = 3 control points.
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
    primitiveType_ = packets::kPrimitiveTypeField(topology_.primitiveType);
}

void HwlShaderState::MarkSlot(DdiStage stage, SlotClass slotClass, uint32_t slot) {
    const uint32_t index = ToUnderlying(stage);
    changeMask_ |= kStageChangeBit[index];
    // Resources and unordered access views have one bit for every two slots: slots 6 and 7 share
    // bit 3, which lets 64 bits cover 128 slots. The other classes have a bit per slot.
    const bool paired = slotClass == SlotClass::Resources || slotClass == SlotClass::Uavs;
    const uint32_t bit = paired ? slot / 2 : slot;
    // A shift by 64 or more would be undefined, so such a slot is not recorded. The stage's change
    // bit has been set by then regardless.
    if (bit < 64) {
        slotMasks_[index][ToUnderlying(slotClass)] |= uint64_t{1} << bit;
    }
}

void HwlShaderState::MarkStageChanged(DdiStage stage) {
    changeMask_ |= kStageChangeBit[ToUnderlying(stage)];
}

// The order matters: the keys are built from the combination, the changes come from comparing
// those keys with the last commit's, and only objects marked there are fetched and emitted. Rings
// and tables follow once the objects are known.
void HwlShaderState::Commit() {
    const HwlChipSettings& s = device_.ChipSettings();
    BuildCombination();
    BuildKeys();
    NoteChanges();
    // This has to follow NoteChanges, which only adds bits, and precede the fetch, so that every
    // object is looked up and written again.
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
    // Saved only at the end, because NoteChanges needs the values of the commit before. The masks
    // are cleared last so that every step above sees the same set of changes.
    previousKeys_ = keys_;
    previousCombination_ = combination_;
    dirtyMask_ = 0;
    changeMask_ = 0;
}

void HwlShaderState::BuildCombination() {
    // This is a copy, so putting the default pixel stage into it does not alter what the device
    // reports as bound. If the default stage cannot be made the slot stays null and the commit
    // goes on without a pixel stage.
    bound_ = device_.Bound().stages;
    HwlPipelineStage*& pixel = bound_[ToUnderlying(DdiStage::Pixel)];
    if (!pixel && Succeeded(GetDefaultPixelStage())) {
        pixel = DefaultPixelStage();
    }
    HwlPipelineStage* vs = bound_[ToUnderlying(DdiStage::Vertex)];
    HwlPipelineStage* gs = bound_[ToUnderlying(DdiStage::Geometry)];
    const bool streamOut = gs && gs->StreamOut();
    combination_ = 0;
    // A geometry stage that has a stream-output declaration but no code does not run as a geometry
    // stage. It sets only the stream-output bit, and the vertex or domain object before it writes
    // the streams. One with code, or without a declaration, counts as geometry.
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
    // This must come after the geometry bit is settled, because HasGeometry() reads the
    // combination being built. The answer comes from the pixel stage's default object; while that
    // is not compiled, the bit stays clear.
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
    // The plain vertex and domain forms carry the combination's pixel-primitive and stream-output bits.
    const uint32_t lowFlags = (Has(combination_, kPixelReadsPrimitive) ? shader_key::kPixelReadsPrimitive : 0) |
                              (Has(combination_, kStreamOut) ? shader_key::kStreamOutActive : 0);
    HwlPipelineStage* gs = bound_[ToUnderlying(DdiStage::Geometry)];
    const HwlStreamOutDecl* streamOut = gs ? gs->StreamOut() : nullptr;
    // Starting from empty keys means that an unbound stage compares as different from the one used
    // last time, which is how its removal is noticed.
    keys_ = {};

    // The samplers of a stage that the device marks (those with a fixed border colour) and that the stage samples
    // through choose the object that samples them a component at a time.
    auto option = [this](const HwlPipelineStage& stage) {
        return stage.OptionBits() & device_.BorderSamplerMask(stage.Stage());
    };
    if (HwlPipelineStage* vs = bound_[ToUnderlying(DdiStage::Vertex)]) {
        keys_.vertex.stage = vs;
        keys_.vertex.option = option(*vs);
        // 2 feeds the hull stage, 1 the geometry stage and 0 the rasteriser, in the same order as
        // kVertexUserDataBase. Tessellation is tested first because with both active the vertex
        // stage feeds the hull stage.
        keys_.vertex.variant = HasTessellation() ? 2 : HasGeometry() ? 1 : 0;
        // Only the form that feeds the rasteriser depends on the stream-output and primitive bits.
        // Leaving them out of the other keys keeps one object in use when those bits change.
        if (keys_.vertex.variant == 0) {
            keys_.vertex.flags = lowFlags;
            keys_.vertex.streamOut = streamOut;
        }
    }
    if (HwlPipelineStage* hs = bound_[ToUnderlying(DdiStage::Hull)]) {
        // The domain stage's own stream output, like a geometry stage, would take a culled patch's primitives.
        const bool beforeGeometry =
            (HasGeometry() || Has(combination_, kStreamOut)) && TakesNullWaveWorkaround(hs->Request());
        const uint32_t variant = beforeGeometry ? kTessellatedBeforeGeometryHullVariant : kTessellatedHullVariant;
        // A hull stage bound without an active domain stage gets variant 0. When tessellation
        // comes on later the variant differs, so the hull object is marked and emitted then.
        keys_.hull = {.stage = hs, .variant = HasTessellation() ? variant : 0u, .flags = mode};
    }
    if (HwlPipelineStage* ds = bound_[ToUnderlying(DdiStage::Domain)]) {
        keys_.domain.stage = ds;
        // 2 feeds a geometry stage, 1 the rasteriser, and 0 means that tessellation is off. As
        // with the vertex key, only the form before the rasteriser carries the low flags and the
        // stream output.
        keys_.domain.variant = HasTessellation() ? (HasGeometry() ? 2 : 1) : 0;
        keys_.domain.flags = kDomainMode(mode);
        if (keys_.domain.variant == 1) {
            keys_.domain.flags |= lowFlags;
            keys_.domain.streamOut = streamOut;
        }
    }
    // The geometry bit is set only when a geometry stage is bound, so gs cannot be null here. A
    // stage that only declares stream output leaves the key empty.
    if (HasGeometry()) {
        keys_.geometry.stage = gs;
        keys_.geometry.option = option(*gs);
    }
    if (HwlPipelineStage* ps = bound_[ToUnderlying(DdiStage::Pixel)]) {
        keys_.pixel.stage = ps;
        keys_.pixel.option = option(*ps);
        keys_.pixel.variant = (Has(combination_, kPixelReadsPrimitive) ? shader_key::kPixelReadsPrimitive : 0) |
                              (Has(combination_, kLineCondition) ? kPixelLineCondition : 0);
    }

    if (HasGeometry()) {
        ChooseGeometryRing();
    }
    // Last, so that it judges the final variants and tessellation mode of the keys.
    KeepUnfitPatchesOnChip();
}

// Patches that do not fit the local memory of a group even once keep it on the chip, whichever step chose the
// off-chip mode.
void HwlShaderState::KeepUnfitPatchesOnChip() {
    if (!HasTessellation() || keys_.hull.flags != ToUnderlying(TessellationMode::OffChip)) {
        return;
    }
    // The objects are looked up under the keys as they stand, since the fit can only be judged
    // from compiled programs. If either is missing or not compiled, the mode stays as chosen.
    HwlShaderObject* vertex = CurrentShaderObject(*cache_, keys_.vertex);
    auto* hull = static_cast<HwlHullShader*>(CurrentShaderObject(*cache_, keys_.hull));
    if (vertex && hull && vertex->IsCompiled() && hull->IsCompiled() &&
        PatchesThatFit(*vertex, *hull, TessellationMode::OffChip) == 0) {
        // Hull and domain have to agree on where the patches lie, so both keys change together.
        // The hull's flags hold nothing but the mode and are replaced; the domain's hold other
        // bits too, so only the mode field is set. FetchObjects then looks up the objects under
        // the changed keys.
        keys_.hull.flags = ToUnderlying(TessellationMode::OnChip);
        shader_key::kDomainMode.Set(keys_.domain.flags, ToUnderlying(TessellationMode::OnChip));
    }
}

void HwlShaderState::NoteChanges() {
    const uint32_t d = device_.DirtyWord();
    const uint32_t secondDirty = device_.SecondDirtyWord();
    // A stage counts as changed when its key differs or when the device marked it. The key catches
    // what the mark misses: binding a geometry stage turns the same vertex stage into another
    // variant.
    const bool v = !(keys_.vertex == previousKeys_.vertex) || Has(d, dirty::kVertexShader);
    const bool h = !(keys_.hull == previousKeys_.hull) || Has(d, dirty::kHullShader);
    const bool dm = !(keys_.domain == previousKeys_.domain) || Has(d, dirty::kDomainShader);
    const bool g = !(keys_.geometry == previousKeys_.geometry) || Has(d, dirty::kGeometryShader);
    const bool p = !(keys_.pixel == previousKeys_.pixel) || Has(d, dirty::kPixelShader);
    // Compute has no key, so the device's mark is the only sign of a change.
    const bool c = Has(secondDirty, dirty::kComputeShader);
    const bool stagesChanged =
        (combination_ & (kGeometry | kTessellation)) != (previousCombination_ & (kGeometry | kTessellation));
    // The feeder is the last stage before the rasteriser, whose outputs the pixel inputs are
    // matched to: geometry if it runs, else domain, else vertex.
    const bool feederChanged = HasGeometry() ? g : HasTessellation() ? dm : v;

    uint32_t mask = 0;
    mask |= (v || Has(d, dirty::kVertexInputs)) ? kVertexInputs : 0;
    mask |= v ? kVertexObject : 0;
    mask |= h ? kHullObject : 0;
    mask |= dm ? kDomainObject : 0;
    mask |= g ? kGeometryObject : 0;
    // The export formats depend on the bound targets and on blending, so changes to either mark
    // the pixel object even when the shader stays the same.
    mask |= (p || Has(d, dirty::kRenderTargets | dirty::kBlend)) ? kPixelObject : 0;
    mask |= c ? kComputeObject : 0;
    mask |= (p || stagesChanged || (combination_ == previousCombination_ && feederChanged)) ? kPixelInputs : 0;
    if (HasTessellation()) {
        const bool offchipFactors = Has(keys_.domain.flags, shader_key::kDomainOffchipFactors) && stagesChanged;
        mask |= (h || v || offchipFactors) ? kGeometryConstants : 0;
    } else if (HasGeometry() && topology_.patchControlPoints != 0 && v) {
        mask |= kGeometryConstants;
    }
    const std::array<std::pair<bool, DdiStage>, 6> tables = {
        {{Has(d, dirty::kVertexShader), DdiStage::Vertex},
         {Has(d, dirty::kHullShader), DdiStage::Hull},
         {Has(d, dirty::kDomainShader), DdiStage::Domain},
         {Has(d, dirty::kGeometryShader), DdiStage::Geometry},
         {Has(d, dirty::kPixelShader), DdiStage::Pixel},
         {Has(secondDirty, dirty::kComputeShader), DdiStage::Compute}}};
    bool anyShader = false;
    for (uint32_t i = 0; i < tables.size(); ++i) {
        const HwlPipelineStage* stage = bound_[ToUnderlying(tables[i].second)];
        anyShader |= tables[i].first;
        if (tables[i].first && stage && stage->Flags().Has(StageFlag::InternalTable)) {
            // The bit follows the order of the array above, so its rows must stay in the order of
            // the table bits. Only the device's marks count here; a changed key alone does not
            // mark an internal table.
            mask |= kFirstStageTable << i;
        }
    }
    mask |= anyShader ? kResourceInfo : 0;
    mask |= Has(d, dirty::kTopology) ? kTopology : 0;
    // Added to the mask and not assigned, so that the bits Init set survive until the first
    // commit.
    dirtyMask_ |= mask;
    for (auto [changed, stage] :
         {std::pair{v, DdiStage::Vertex}, std::pair{h, DdiStage::Hull}, std::pair{dm, DdiStage::Domain},
          std::pair{g, DdiStage::Geometry}, std::pair{p, DdiStage::Pixel}, std::pair{c, DdiStage::Compute}}) {
        changeMask_ |= changed ? kStageChangeBit[ToUnderlying(stage)] : 0;
    }
}

// Objects without a dirty bit keep the pointer from an earlier commit, which is still right
// because their key has not changed. The compute object is read from its stage on every commit.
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
    compute_ = computeStage ? computeStage->DispatchObject() : nullptr;
}

void HwlShaderState::EmitVertexObject(HwlCmdBuf& buffer) {
    if (!vertex_) {
        return;
    }
    vertex_->Emit(buffer);
    // The variant decides which hardware stage runs the vertex program and so where its user data
    // starts. All register numbers below are relative to this base and would reach another stage's
    // registers if it were out of date.
    vertexUserDataBase_ = kVertexUserDataBase[ToUnderlying(vertex_->GetVariant())];
    if (fetch_) {
        fetch_->Emit(buffer, vertexUserDataBase_ + vertex_->FindUserDataSlot(sc::UserDataKind::FetchShader));
        SetDrawRegisters(vertexUserDataBase_ + HwlFetchShaderInterface::kBaseVertexRegister,
                         vertexUserDataBase_ + HwlFetchShaderInterface::kStartInstanceRegister);
    }
}

// The buffers that the last stage before the rasteriser writes and their strides, from the bound geometry stage's
// declaration, ahead of the objects: turning them off clears the stream-output configuration, which the vertex or
// domain object that follows writes again.
void HwlShaderState::EmitStreamOutState(HwlCmdBuf& buffer) {
    const HwlPipelineStage* gs = bound_[ToUnderlying(DdiStage::Geometry)];
    const HwlStreamOutState* state = Has(combination_, kStreamOut) && gs ? gs->StreamOutState() : nullptr;
    // An unchanged state is written again when one of these objects is, since those emit their own
    // part of the configuration after it.
    if (state && (state != streamOutEmitted_ || Has(dirtyMask_, kVertexObject | kDomainObject | kGeometryObject))) {
        // Turning off is written once, on the first commit without a state. The pointer below is
        // null from then on, so later commits skip it.
        state->Emit(buffer);
    } else if (!state && streamOutEmitted_) {
        HwlStreamOutState::EmitDisable(buffer);
    }
    streamOutEmitted_ = state;
}

void HwlShaderState::EmitObjects(HwlCmdBuf& buffer) {
    EmitStreamOutState(buffer);
    // The fetch program is chosen before the vertex object goes out because EmitVertexObject
    // writes its address too. NoteChanges sets this bit with every vertex change, so the program
    // always belongs to the current object. One that has no slot for a fetch shader gets none.
    if (Has(dirtyMask_, kVertexInputs)) {
        const bool callsFetch =
            vertex_ && vertex_->FindUserDataSlot(sc::UserDataKind::FetchShader) != HwlShaderObject::kNoUserDataSlot;
        fetch_ = callsFetch ? cache_->GetFetchProgram(device_.Bound().inputLayout, vertex_) : nullptr;
    }
    if (Has(dirtyMask_, kVertexObject | kVertexInputs)) {
        EmitVertexObject(buffer);
    }
    // Hull and domain objects are written only while tessellation runs, even if the stages stay
    // bound. Nothing is lost by skipping them: their variant changes when tessellation comes back,
    // which marks them again.
    hullEmitted_ = Has(dirtyMask_, kHullObject) && HasTessellation() && hull_;
    if (hullEmitted_) {
        HullObject()->Emit(buffer);
    }
    if (Has(dirtyMask_, kDomainObject) && HasTessellation() && domain_) {
        domain_->Emit(buffer);
    }
    if (Has(dirtyMask_, kGeometryObject)) {
        // When the geometry stage goes away its key turns empty, which sets the dirty bit and
        // leads to the disabling branch. Without it the hardware would keep the previous geometry
        // set-up.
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
        // The formats are brought up to date first because the code and registers to emit depend
        // on them. This can select other code than the object's own, which AddReferences allows
        // for.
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
    // Last, because it sends words held in members that the steps above may just have updated.
    EmitRegisters(buffer);
}

// Nothing here looks at the dirty mask, so the same function serves a commit and a fresh chunk.
void HwlShaderState::EmitRegisters(HwlCmdBuf& buffer) {
    const HwlChipSettings& s = device_.ChipSettings();
    EmitPrimitiveSetup(buffer);
    if (HasTessellation()) {
        device_.EmitLocalProgramWord(hookWord_);
        buffer.WriteContextReg(packets::kTessellationParameters, tessParam_);
    }
    // With no pixel inputs there are no registers to write, and the packet is left out.
    if (pixelInputCount_ != 0) {
        buffer.WriteRegs(packets::Opcode::SetContextReg, packets::kContextRegBase, packets::kPixelInputControl,
                         {pixelInputs_.data(), pixelInputCount_});
    }
    if (RefinesGroupWord(s)) {
        buffer.WriteShaderReg(packets::kVertexLateAllocation, PixelWaveLimit());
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
        // An object may be absent or have no code yet; either is passed over.
        if (object && object->Code()) {
            AddCodeReference(buffer, object->Code(), kind);
        }
    }
    if (geometry_ && geometry_->CopyCode()) {
        AddCodeReference(buffer, geometry_->CopyCode(), kGeometryCopyCodeKind);
    }
    // After UpdateExportFormats the code in use can differ from the object's own. Both are then
    // listed, and when they are the same it is listed once.
    if (pixel_ && pixel_->CurrentCode() && pixel_->CurrentCode() != pixel_->Code()) {
        AddCodeReference(buffer, pixel_->CurrentCode(), kPixelCodeKind);
    }
    // A stage may have no rings, hence the test. The global rings are used without one, so this
    // relies on Init having created all of them.
    for (const UniquePtr<HwlStageRings>& rings : stageRings_) {
        if (rings) {
            rings->AddReferences(buffer);
        }
    }
    for (const UniquePtr<HwlTableRing>& ring : globalRings_) {
        ring->AddReference(buffer);
    }
}

// Compute code is not among the references that AddReferences lists, so a command buffer that
// dispatches needs this call as well.
void HwlShaderState::AddComputeReferences(HwlCmdBuf& buffer) const {
    if (compute_ && compute_->Code()) {
        AddCodeReference(buffer, compute_->Code(), kComputeCodeKind);
    }
}

// Writes the current objects again without consulting the dirty mask or looking anything up, so it
// repeats the state of the last commit. Changes marked since then still wait for the next one.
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
    // All stages are marked as changed just for this call, so that every stage's rings are
    // committed. The earlier mask is put back afterwards, so changes noted before are neither lost
    // nor widened for the next commit.
    const uint32_t changes = std::exchange(changeMask_, kAllStageChanges);
    CommitStageRings();
    changeMask_ = changes;
}

// Made once; a stage that cannot be made is not asked for again.
// A secondary device draws with its primary's default stage, which the primary owns.
HResult HwlShaderState::GetDefaultPixelStage() {
    // Checked once without the lock for the usual case and again under it, because another thread
    // may have made the stage while this one waited.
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
        // A primary that is missing, or that is this very object, would leave nothing to borrow or
        // recurse without end.
        if (!state || state == this) {
            return kFail;
        }
        // The lock is given up before the call because the primary's own GetDefaultPixelStage
        // takes a lock, and this one must not be held across it.
        guard.Leave();
        if (Failed(state->GetDefaultPixelStage())) {
            return kFail;
        }
        // A borrowed pointer: the primary keeps ownership, so its shader state has to outlive
        // every use here.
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
    // Zero counts as failure along with negative results. The flag makes later commits give up at
    // once instead of trying the creation each time.
    if (!stage || stage->CreateHardwareObjects() <= 0) {
        defaultPixelFailed_ = true;
        return kFail;
    }
    // Stored only when its hardware objects exist, because DefaultPixelStage() hands out whatever
    // is here without asking further.
    defaultPixel_ = std::move(stage);
    return kOk;
}

}  // namespace yub

// A sampling instruction becomes one image access. Its sources are copied first, so that the coordinates can be
// rewritten in place; its result goes through a temporary when that needs rewriting or is not wanted whole.

#include "compiler/il/sampling/sampling.h"

#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/operands/translate_operand.h"
#include "compiler/il/resources/resource_operands.h"
#include "compiler/il/sampling/coordinate_fixups.h"
#include "compiler/il/sampling/cube_coords.h"
#include "compiler/il/sampling/result_fixups.h"
#include "compiler/il/sampling/sample_controls.h"
#include "compiler/il/translator.h"
#include "compiler/include/compile_input.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/opcodes/op_sets.h"

namespace yub::sc {
namespace {

namespace flags = il::sample::flags;

// Samplers from this number on have no bit in the usage mask.
constexpr int32_t kSamplerMaskBits = 32;

// Holds the state of one instruction's translation. Run fills the members step by step, and most
// helpers read what earlier steps left, so their order in Run matters.
class SampleTranslation {
public:
    explicit SampleTranslation(IlTranslator& translator)
        : t_(translator), b_(t_.Here()), row_(FindSampleOp(t_.Inst().Op())), controls_(t_.Inst(), row_, t_.target) {}

    void Run();

private:
    template <typename... Ops>
    bool Is(Ops... ops) const {
        return ((row_.ilOp == ops) || ...);
    }
    bool IsOn(Option option) const { return t_.compiler.IsFlagOn(option); }
    bool IsIndexed() const { return controls_.dimension.has_value(); }
    bool LoadsTexel() const { return Is(IlOp::Load, IlOp::LoadSampleMap, IlOp::LegacyLoad); }
    // Meaningful only once resource_ has been chosen; before that its description is the default
    // one.
    bool LoadsFromBuffer() const { return Is(IlOp::Load) && resource_.Is(IlDimension::Buffer); }

    bool IsUnbound() const;
    void UseNamedResource();
    void UseIndexedResource();
    IrReg Copy(const IrSrc& source) const;
    IrSrc CopyIndex(const IrSrc& index) const { return CopyResourceIndex(t_, index, controls_.flags); }
    void CopySources();

    bool TakesSliceSource() const;
    void PrepareCube();
    IrOp ChooseOpcode() const;
    CoordinateForm ChooseCoordinateForm() const;
    void PackParameters() const;
    void SetSources(ScInst& access) const;
    ScInst* MakeImageAccess();
    ScInst* MakeBufferLoad() const;
    void SetRequests(ScInst& access) const;

    // Like the two tests below, this decides in Emit both whether a temporary is needed and
    // whether the rewrite runs, so the two cannot disagree.
    bool Converts() const { return resource_.desc.resultConversion != 0 && !LoadsFromBuffer(); }
    bool ChecksSlice() const { return Is(IlOp::Load) && resource_.IsArray() && IsOn(Option::ArraySampleFixup); }
    bool AdjustsLod() const;
    bool ReordersGather() const;
    void Emit(ScInst* access) const;

    // Members are initialised in the order of their declaration: b_ and row_ need t_, and
    // controls_ needs t_ and row_.
    IlTranslator& t_;
    const IrBuilder b_;
    const IlSampleOpRow& row_;
    const SampleControls controls_;
    // Set by UseNamedResource or UseIndexedResource before any source is copied.
    SampledResource resource_;
    // Present only for an indexed access whose opcode uses a sampler.
    std::optional<IrSrc> samplerIndex_;

    // The copies of the sources; those that the opcode lacks are none.
    IrReg coords_;
    IrReg reference_;
    IrReg lod_;  // The bias or the level.
    // Both are set or neither is.
    std::array<IrReg, 2> gradients_;
    IrReg offset_;
    // Not a copy of a source: PrepareCube sets it when the opcode takes the slice separately.
    IrReg slice_;
    IrReg clamp_;  // A clamp that is a source of its own.
};

// The resource comes first, because its dimension decides how the copied coordinates are
// rewritten. All rewrites are emitted before the access that reads them is placed.
void SampleTranslation::Run() {
    if (IsIndexed()) {
        UseIndexedResource();
    } else if (IsUnbound()) {
        // Nothing is sampled: the destination gets zero, and no usage is recorded. An indexed
        // access skips this test, since its resource is known only at run time.
        return EmitDstZero(t_);
    } else {
        UseNamedResource();
    }
    CopySources();

    if (resource_.IsCube()) {
        // IsArray leaves out arrays of cubes, whose slice is handled in here instead.
        PrepareCube();
    } else if (resource_.IsArray() && !LoadsTexel() && !Is(IlOp::QueryLod)) {
        RoundArraySlice(t_, resource_, coords_);
    }
    if (clamp_) {
        // The image access reads the clamp from w, which the coordinates no longer need.
        b_.Mov(coords_.W(), clamp_.X());
    }
    ScInst* access = LoadsFromBuffer() ? MakeBufferLoad() : MakeImageAccess();
    SetRequests(*access);
    Emit(access);
}

bool SampleTranslation::IsUnbound() const {
    return t_.compiler.Input().unboundResources.Test(controls_.resource) ||
           (IsOn(Option::AllowUndeclaredResources) && !t_.IsResourceDeclared(controls_.resource));
}

void SampleTranslation::UseNamedResource() {
    // Tested before the number is used as an index into the table. With a limit of 128, 127 is the
    // last that passes.
    if (controls_.resource >= static_cast<uint32_t>(t_.target.Limits().resourceCount)) {
        t_.compiler.Abort(ScStatus::TooManyResources);
    }
    resource_ = {.number = static_cast<int32_t>(controls_.resource), .desc = t_.cfg.resourceTable[controls_.resource]};

    ScUsage& usage = t_.compiler.Usage();
    if (row_.Has(SampleFlag::Gather)) {
        usage.gatheredResources.Set(controls_.resource);
    }
    // The cast turns a negative number into a large one, which then fails the range test below.
    const auto sampler = static_cast<uint32_t>(controls_.sampler.samplerNumber);
    if (!row_.Has(SampleFlag::NoSampler) && sampler < kSamplerMaskBits) {
        t_.compiler.MarkUsedBit(sampler);
    }
}

// Any resource and any sampler may be the one that is read.
void SampleTranslation::UseIndexedResource() {
    // The indices follow the opcode's regular sources: after two of those, the resource index is
    // source 2 and the sampler index source 3.
    const unsigned firstIndex = GetIlOpShape(row_.ilOp).srcCount;
    const IrSrc resourceIndex = t_.ResolveSource(firstIndex);
    const IrSrc samplerIndex = t_.ResolveSource(firstIndex + 1);
    t_.FlushPendingList(t_.before);

    // Named resources stay below resourceCount, so the entry at that position is free for indexed
    // accesses, which all share it. The table must therefore have one entry more than the limit.
    // resource_ keeps a copy, so a later instruction that changes the dimension does not affect
    // this one.
    ScResourceDesc& desc = t_.cfg.resourceTable[t_.target.Limits().resourceCount];
    desc.dimension = *controls_.dimension;
    resource_ = {static_cast<int32_t>(controls_.resource), desc, CopyIndex(resourceIndex),
                 IndexFlagsOf(controls_.flags)};
    if (!row_.Has(SampleFlag::NoSampler)) {
        samplerIndex_ = CopyIndex(samplerIndex);
    }

    ScUsage& usage = t_.compiler.Usage();
    usage.resources.words.fill(~0u);
    // All 32 bits are set only on a machine target with 32 sampler slots; otherwise the low 16
    // are.
    usage.samplers |= t_.IsMachine() && t_.target.SamplerSlotCount() == kSamplerMaskBits ? ~0u : 0xFFFFu;
}

IrReg SampleTranslation::Copy(const IrSrc& source) const {
    const IrReg copy = b_.NewTemp();
    b_.Mov(copy, source);
    return copy;
}

// `next` advances only past sources that are present, so the calls must keep the order of the
// first five sample flags. SampleCmpGradOffset reads coordinates from 0, the reference from 1, the
// gradients from 2 and 3 and the offset from 4.
void SampleTranslation::CopySources() {
    unsigned next = 0;
    const auto copyIf = [&](bool present) { return present ? Copy(t_.SourceOf(t_.Inst().Src(next++))) : IrReg(); };
    coords_ = copyIf(true);
    reference_ = copyIf(row_.Has(SampleFlag::Reference));
    // No row has both flags, so one register serves for either.
    lod_ = copyIf(row_.Has(SampleFlag::Bias) || row_.Has(SampleFlag::Level));
    for (IrReg& gradient : gradients_) {
        gradient = copyIf(row_.Has(SampleFlag::Gradients));
    }
    offset_ = copyIf(row_.Has(SampleFlag::Offset));
    if (controls_.Get(flags::kClampSource)) {
        // The clamp is found from the end, as the last source, whatever the opcode's other sources
        // are.
        clamp_ = Copy(t_.SourceOf(t_.Inst().Src(t_.Inst().SrcCount() - 1)));
    }
}

// The slice forms take their parameters in the spare channels of the coordinates, and a cube's leave only w, so a
// reference and a level would overwrite its face. The machine targets take them as sources of their own instead; there
// a cube's coordinates are also those of slice 0 of a cube array.
bool SampleTranslation::TakesSliceSource() const {
    const bool needsTwoSpareChannels =
        row_.Has(SampleFlag::Reference) && (row_.Has(SampleFlag::Bias) || row_.Has(SampleFlag::Level));
    if (IsIndexed() || row_.withSlice == IrOp::None || (t_.IsMachine() && needsTwoSpareChannels)) {
        return false;
    }
    return resource_.Is(IlDimension::CubeArray) ? !t_.target.HasFlag(TargetFlag::MachineShader)
                                                : resource_.Is(IlDimension::Cube) && IsOn(Option::CubeMapAsCubeArray);
}

// The slice is extracted before the transform overwrites x, y and z, and a slice that stays in the
// coordinates is merged after it, when the face number is in z.
void SampleTranslation::PrepareCube() {
    if (TakesSliceSource()) {
        slice_ = ExtractCubeSlice(t_, resource_, coords_);
    }
    const bool withGradients =
        IsOn(Option::CubeMapGradients) && Is(IlOp::SampleGrad, IlOp::SampleCmpGrad, IlOp::LegacySampleGrad);
    // An empty span leaves the gradients as they were copied, still relative to the direction.
    TransformCubeCoords(t_, coords_, std::span(gradients_).first(withGradients ? gradients_.size() : 0));
    if (!IsIndexed()) {
        t_.target.MarkResourceUsed(resource_.number);
    }
    if (resource_.Is(IlDimension::CubeArray) && !slice_) {
        MergeCubeSlice(t_, coords_);
    }
}

IrOp SampleTranslation::ChooseOpcode() const {
    if (row_.Has(SampleFlag::Legacy)) {
        // A legacy bias that is not relative is an absolute level, so the access takes the level
        // opcode.
        return Is(IlOp::LegacySampleBias) && !controls_.sampler.relativeLod ? IrOp::LegacySampleLod : row_.direct;
    }
    // Never an indexed access, because TakesSliceSource turns those down.
    if (slice_) {
        return row_.withSlice;
    }
    const IrOp packed = IsIndexed() ? row_.indexed : row_.direct;
    return t_.IsMachine() ? SplitSampleForm(packed) : packed;
}

CoordinateForm SampleTranslation::ChooseCoordinateForm() const {
    if (LoadsTexel()) {
        return CoordinateForm::Unnormalized;
    }
    // A mode given by the instruction outranks that of the resource; if both are the default, the
    // sampler decides.
    const IlCoordinateMode asked = controls_.Get(flags::kCoordinateMode);
    switch (asked != IlCoordinateMode::Default ? asked : resource_.desc.coordinateMode) {
    case IlCoordinateMode::Normalized: return CoordinateForm::Normalized;
    case IlCoordinateMode::Unnormalized: return CoordinateForm::Unnormalized;
    default: return CoordinateForm::FromSampler;
    }
}

// Into the spare channels of the coordinates.
void SampleTranslation::PackParameters() const {
    if (reference_) {
        // The reference gives up w when a bias or level needs it: SampleCmp puts it in w, while
        // SampleCmpLod puts it in z and the level in w.
        b_.Mov(lod_ ? coords_.Z() : coords_.W(), reference_.X());
    }
    if (lod_) {
        // The legacy opcodes carry this parameter in w of its source, the others in x.
        b_.Mov(coords_.W(), row_.Has(SampleFlag::Legacy) ? lod_.W() : lod_.X());
    }
}

// Source numbers start at 1, and an absent register takes none: SampleGradOffset has coordinates
// in 1, gradients in 2 and 3 and the offset in 4.
void SampleTranslation::SetSources(ScInst& access) const {
    int index = 0;
    const auto add = [&](IrReg source, Swizzle swizzle) {
        if (source) {
            source.Read(swizzle).StoreIn(access, ++index);
        }
    };
    // A 1D array has its slice in y, which is repeated in z.
    add(coords_, resource_.Is(IlDimension::Texture1DArray) ? Swizzle("xyyw") : kIdentitySwizzle);
    // The counterpart of the test in MakeImageAccess: these parameters are either sources here or
    // already packed in the coordinates, so both places must test the same opcode.
    if (IsCompareImageOp(access.Opcode())) {
        add(lod_, "xxxx");
        add(reference_, "xxxx");
    }
    add(gradients_[0], kIdentitySwizzle);
    add(gradients_[1], kIdentitySwizzle);
    add(offset_, kIdentitySwizzle);
    add(slice_, "zzzz");
}

ScInst* SampleTranslation::MakeImageAccess() {
    const IrOp opcode = ChooseOpcode();
    if (!IsCompareImageOp(opcode)) {
        PackParameters();
    }
    CoordinateForm form = ChooseCoordinateForm();
    if (opcode == IrOp::Gather && t_.IsMachine() && IsOn(Option::Fetch4UsesLegacyRule)) {
        ScaleToLegacyGatherTexels(t_, resource_, coords_);
        // The coordinates now count texels. The form must change before CorrectIntegerGather
        // receives it.
        form = CoordinateForm::Unnormalized;
    }
    if (IsGatherOp(opcode)) {
        CorrectIntegerGather(t_, resource_, coords_, form);
    }

    // Only builds the access. Emit places it later, after the coordinate rewrites above.
    ScInst* access = b_.Make(opcode);
    SetSources(*access);
    resource_.NameIn(t_, *access, samplerIndex_);

    ResourcePayload& payload = access->EditPayload().resource;
    payload.coordinateForm = form;
    payload.sampler = controls_.sampler;
    if (row_.Has(SampleFlag::Gather)) {
        payload.gatherChannel = static_cast<uint8_t>(controls_.Get(flags::kGatherComponent));
    }
    if (Is(IlOp::QueryLod)) {
        // Exchanges the first two components and zeroes the rest. AdjustSamplerQueryResult expects
        // the unlimited level in y.
        payload.componentSelect = "yx00";
    }
    return access;
}

// Needs only x, the element index. The destination is left empty for Emit to fill in.
ScInst* SampleTranslation::MakeBufferLoad() const {
    ScInst* load = b_.Make(IsIndexed() ? IrOp::BufferLoadFormatIndexed : IrOp::BufferLoadFormat, {}, {coords_.X()});
    resource_.NameIn(t_, *load);
    return load;
}

void SampleTranslation::SetRequests(ScInst& access) const {
    access.SetResourceFlag(ResourceFlag::Status, controls_.Get(flags::kWantsStatus));
    access.SetResourceFlag(ResourceFlag::Data16, controls_.Get(flags::kData16) && !Is(IlOp::QueryLod));
    // A buffer load gets none of the requests below.
    if (access.HasOpFlag(OpFlag::Image)) {
        access.SetResourceFlag(ResourceFlag::Address16, controls_.Get(flags::kAddress16));
        // Set for either kind of clamp, whether flagged in the instruction or given as a source.
        access.SetResourceFlag(ResourceFlag::LodClamp, controls_.Get(flags::kHasClamp) || clamp_);
        access.SetResourceFlag(ResourceFlag::LodStatus, controls_.Get(flags::kWantsSecondStatus));
    }
}

bool SampleTranslation::AdjustsLod() const {
    // A negative table number means that there is no table to fetch the limits from.
    return Is(IlOp::QueryLod) && IsOn(Option::GetLodWorkaround) && t_.target.SamplerInfoTable() >= 0;
}

bool SampleTranslation::ReordersGather() const {
    return row_.Has(SampleFlag::Gather) && t_.IsMachine() && IsOn(Option::Fetch4UsesLegacyRule) &&
           !IsOn(Option::Fetch4WithoutOutputSwizzle);
}

void SampleTranslation::Emit(ScInst* access) const {
    const ChannelFlags wanted = WriteMaskOf(t_.Inst().Dst()).Written();
    // The rewrites below work on `result`, which is a real register only when this holds. A new
    // rewrite must add its condition here. A write mask of xy also forces the temporary, while a
    // full mask without rewrites goes straight to the destination.
    const bool throughTemp = wanted != kAllChannels || Converts() || ChecksSlice() || AdjustsLod() || ReordersGather();
    const IrReg result = throughTemp ? b_.NewTemp() : IrReg();
    if (throughTemp) {
        IrDst(result).StoreIn(*access);
        b_.Place(access);
    } else {
        EmitToDst(t_, access);
    }
    if (controls_.Get(flags::kWantsStatus) || access->HasResourceFlag(ResourceFlag::LodStatus)) {
        EmitStatusCopy(t_, *access, wanted);
    }

    if (Converts()) {
        ConvertSampleResult(t_, resource_, result);
    }
    if (ChecksSlice()) {
        ZeroOutOfRangeSlice(t_, resource_, result, coords_);
    }
    if (AdjustsLod()) {
        AdjustSamplerQueryResult(t_, resource_, result, controls_.sampler.samplerNumber);
    }
    if (throughTemp) {
        // For a reordered gather, x of the destination comes from z, y from x and z from y; w
        // stays in place.
        EmitDstCopy(t_, result.Read(ReordersGather() ? Swizzle("zxyw") : kIdentitySwizzle));
    }
}

}  // namespace

void TranslateSample(IlTranslator& translator) {
    SampleTranslation(translator).Run();
}

}  // namespace yub::sc

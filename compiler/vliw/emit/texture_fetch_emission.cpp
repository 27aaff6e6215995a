// Texture-fetch words: image reads, samples, gathers, queries and derivatives. A fetch may first need words that load
// its gradients or an operand the main word has no room for; those are committed one by one, and the main word is left
// pending for the group flush.

#include <algorithm>
#include <initializer_list>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/swizzle.h"
#include "compiler/vliw/emit/vliw_assembler.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

namespace {

using Ops = std::initializer_list<uint32_t>;

// What the four-texel workaround makes of a fetch's components: x, then 0, 0 and 1.
constexpr Swizzle kFetch4WorkaroundSwizzle{0, 5, 5, 6};

bool In(IrOp op, Ops single, std::initializer_list<std::pair<uint32_t, uint32_t>> ranges = {}) {
    const auto n = static_cast<uint32_t>(op);
    return std::ranges::find(single, n) != single.end() ||
           std::ranges::any_of(ranges, [n](const auto& range) { return n >= range.first && n <= range.second; });
}

// Fetches that mark the target as reading levels or comparisons outside a sample's own.
bool MarksTarget(IrOp op) {
    return In(op, {166, 279, 283, 289, 292, 313, 317, 328, 332, 338, 341, 568, 570});
}
// Fetches with an operand that a word of its own loads before them.
bool NeedsSetupWord(IrOp op) {
    return In(op, {322, 324, 345, 347, 584, 585, 754, 756, 758, 760, 762, 764}, {{286, 294}, {335, 343}, {578, 581}});
}
// Fetches whose last two sources follow the operand that the set-up word loads.
bool SetupSkipsTwo(IrOp op) {
    return In(op, {357, 563, 565, 567, 570, 571, 573, 575, 577, 579, 581, 583, 585}, {{325, 347}, {759, 764}});
}
bool NeedsLastSourceWord(IrOp op) {
    return In(op, {321}, {{310, 319}});
}
bool TakesUnitOffsets(IrOp op) {
    return In(op, {}, {{320, 324}, {344, 347}, {574, 585}, {753, 764}});
}
// Comparisons: every channel takes the compared result.
bool ReplicatesX(IrOp op) {
    return In(op, {278, 281, 283, 284, 285}, {{290, 294}, {315, 319}, {330, 334}, {339, 343}, {564, 573}});
}
bool KeepsZ(IrOp op) {
    return In(op, {283, 285, 292, 294, 317, 319, 332, 334, 341, 343, 568, 570, 572, 573});
}
bool IndexesResource(IrOp op) {
    return In(op, {305, 306, 352, 353});
}

bool IsArrayDimension(IlDimension d) {
    return d == IlDimension::Texture1DArray || d == IlDimension::Texture2DArray || d == IlDimension::Texture2DMsArray;
}
bool IsFlatDimension(IlDimension d) {
    return d == IlDimension::Texture1D || d == IlDimension::Texture2D || d == IlDimension::Texture2DMs;
}

constexpr uint32_t kFetchSelectZero = 4;

// A select of a fetch source or destination from a swizzle code: the constants 0 and 1 are 4 and 5, and a component
// that reads nothing is masked.
uint32_t FetchSelectOf(uint32_t code) {
    constexpr uint32_t kMasked = 7;
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 3: return code;
    case 5: return kFetchSelectZero;
    case 6: return kFetchSelectZero + 1;
    default: return kMasked;
    }
}

}  // namespace

void VliwAssembler::StartTextureWord() {
    fetchWord = {};
    fields_->SetFetchWord3(fetchWord.w, vliw::kFetchWord3Filler);
    fetchPending = 1;
}

uint32_t VliwAssembler::NamedRegister(const ScInst& def) {
    if (def.Is(IrOp::Undefined)) {
        return 0;
    }
    const int32_t reg = RaPhysReg(Cfg(), def);
    if (reg < 0 || reg >= static_cast<int32_t>(vliw::VliwSelect::kRegisterCount)) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    return static_cast<uint32_t>(reg);
}

void VliwAssembler::SetFetchSource(const ScInst& inst, int record, const ScInst& def) {
    const vliw::VliwFieldAccessors& f = *fields_;
    uint32_t* w = fetchWord.w;
    f.SetTexSrcGpr(w, NamedRegister(def));
    // The selects take the constant 0 for every component read of an undefined value, as the ALU words read it.
    const bool undefined = def.Is(IrOp::Undefined);
    uint32_t mode = 0;
    f.SetTexSrcRel(w, !undefined && SourceRelMode(inst, record, mode, clauseIndexFlag) ? 1 : 0);
    const Swizzle swizzle = inst.GetSrcSwizzle(record);
    const auto select = [&](int c) {
        const uint32_t s = FetchSelectOf(swizzle[c]);
        return undefined && s < kFetchSelectZero ? kFetchSelectZero : s;
    };
    f.SetTexSrcSelX(w, select(0));
    f.SetTexSrcSelY(w, select(1));
    f.SetTexSrcSelZ(w, select(2));
    f.SetTexSrcSelW(w, select(3));
}

void VliwAssembler::SetFetchCoordModes(const ScInst& inst, bool arrayZ) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const uint32_t normalized = inst.Payload().resource.coordinateForm != CoordinateForm::Unnormalized ? 1 : 0;
    f.SetTexCoordTypeX(fetchWord.w, normalized);
    f.SetTexCoordTypeY(fetchWord.w, normalized);
    f.SetTexCoordTypeZ(fetchWord.w, arrayZ ? 0 : normalized);
    f.SetTexCoordTypeW(fetchWord.w, normalized);
}

void VliwAssembler::SetAuxiliaryFetch(const ScInst& inst, int record) {
    const vliw::VliwFieldAccessors& f = *fields_;
    uint32_t* w = fetchWord.w;
    f.SetTexResourceId(w, static_cast<uint32_t>(std::max(inst.Payload().resource.number, 0)));
    if (inst.Payload().resource.sampler) {
        f.SetTexSamplerId(w, static_cast<uint32_t>(inst.Payload().resource.sampler->samplerNumber));
    }
    f.SetTexDstSelX(w, 7);
    f.SetTexDstSelY(w, 7);
    f.SetTexDstSelZ(w, 7);
    f.SetTexDstSelW(w, 7);
    const ScInst* def = inst.GetOperandDef(record);
    if (!def) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    SetFetchSource(inst, record, *def);
    clauseKind = NextClauseKind(clauseKind, inst);
}

void VliwAssembler::EmitSetupFetch(const ScInst& inst, int record) {
    StartTextureWord();
    SetAuxiliaryFetch(inst, record);
    fields_->SetTexFetchWholeQuad(fetchWord.w, wholeQuadMode);
    SetFetchCoordModes(inst, IsArrayDimension(inst.ResourceDim()));
}

void VliwAssembler::EmitGradientFetch(const ScInst& inst, int record) {
    StartTextureWord();
    fields_->SetTexOpcode(fetchWord.w,
                          static_cast<uint32_t>(HwOpcode(record == 2 ? IrOp::SetGradientsX : IrOp::SetGradientsY)));
    SetAuxiliaryFetch(inst, record);
    fields_->SetTexFetchWholeQuad(fetchWord.w, compiler.IsFlagOn(Option::SetGradientsWholeQuad) ? 1 : 0);
    SetFetchCoordModes(inst, IsArrayDimension(inst.ResourceDim()));
}

void VliwAssembler::EmitLastSourceFetch(const ScInst& inst, int record) {
    // The fetch that loads the operand the main word has no room for: the slice of a cube array.
    constexpr auto kLoadOperandOpcode = static_cast<uint32_t>(vliw::VliwFetchOp::SetSlice);
    static_assert(kLoadOperandOpcode == 14);
    StartTextureWord();
    fields_->SetTexOpcode(fetchWord.w, kLoadOperandOpcode);
    SetAuxiliaryFetch(inst, record);
    fields_->SetTexFetchWholeQuad(fetchWord.w, wholeQuadMode);
}

uint32_t VliwAssembler::NeedsGradients(const ScInst& inst) const {
    constexpr uint32_t kLoad = 2;
    if (!inst.HasOpFlag(OpFlag::Gradients)) {
        return 0;
    }
    if (clauseLastItem == -1) {
        return kLoad;
    }
    const ScInst* p = inst.prev;
    if (!p || !p->opInfo || p->Opcode() != inst.Opcode()) {
        return kLoad;
    }
    if (p->GetOperandDef(2) != inst.GetOperandDef(2) || p->GetOperandDef(3) != inst.GetOperandDef(3)) {
        return kLoad;
    }
    const auto& before = p->Payload().resource;
    const auto& now = inst.Payload().resource;
    if (before.sampler && before.number != now.number) {
        return kLoad;
    }
    if (before.sampler && now.sampler && before.sampler->samplerNumber != now.sampler->samplerNumber) {
        return kLoad;
    }
    return 0;
}

uint32_t VliwAssembler::FetchWordCount(const ScInst& inst) const {
    const IrOp op = inst.Opcode();
    return 1 + NeedsGradients(inst) + (NeedsSetupWord(op) ? 1 : 0) + (NeedsLastSourceWord(op) ? 1 : 0);
}

Swizzle VliwAssembler::AdjustFetchDstSwizzle(const ScInst& inst) const {
    Swizzle s = kIdentitySwizzle;
    // Under the four-texel workaround a fetch other than a gather, from a resource that the stage marks for it,
    // takes x and fills y and z with 0 and w with 1. Nothing marks a resource on these targets unless asked.
    if (compiler.IsFlagOn(Option::Fetch4Workaround) && inst.HasOpFlag(OpFlag::TextureUnit) &&
        !inst.HasOpFlag(OpFlag::Derivative) && !inst.Is(IrOp::Gather, IrOp::GatherSlice) &&
        target.StageResourceFlag(fields_->TexResourceId(fetchWord.w))) {
        s = kFetch4WorkaroundSwizzle;
    }
    if (TakesUnitOffsets(inst.Opcode())) {
        s = target.FetchSwizzleFor(compiler.IsFlagOn(Option::Fetch4UsesLegacyRule));
    }
    if (ReplicatesX(inst.Opcode()) && !compiler.IsFlagOn(Option::SampleCompareFullMask)) {
        s = "xxxx";
    }
    return SwizzleCompose(s, inst.Payload().resource.componentSelect);
}

void VliwAssembler::EmitFetch(ScInst& inst) {
    const vliw::VliwFieldAccessors& f = *fields_;
    const IrOp op = inst.Opcode();
    const int32_t hw = HwOpcode(op);
    if (hw < 0) {
        RefuseInstruction(inst);
    }
    if (IsGatherOp(op) && inst.Payload().resource.gatherChannel != 0) {
        // A gather word reads the x channel of its texels and has no field that chooses another.
        RefuseInstruction(inst);
    }
    // The legacy rule moves a gather by half a texel in each direction, whatever offset the instruction has, so that
    // it starts at the texel that holds the point.
    const bool unitOffsets = TakesUnitOffsets(op) && compiler.IsFlagOn(Option::Fetch4UsesLegacyRule);
    if (MarksTarget(op)) {
        fetchMarked = 1;
    }
    if (inst.HasOpFlag(OpFlag::Gradients) && NeedsGradients(inst) > 0) {
        EmitGradientFetch(inst, 2);
        FlushAluGroup();
        EmitGradientFetch(inst, 3);
        FlushAluGroup();
    }
    if (NeedsSetupWord(op)) {
        EmitSetupFetch(inst, SetupSkipsTwo(op) ? inst.NumSrcs() - 2 : inst.NumSrcs());
        FlushAluGroup();
    }
    if (NeedsLastSourceWord(op)) {
        EmitLastSourceFetch(inst, inst.NumSrcs());
        FlushAluGroup();
    }

    StartTextureWord();
    uint32_t* w = fetchWord.w;
    clauseKind = NextClauseKind(clauseKind, inst);
    f.SetTexOpcode(w, static_cast<uint32_t>(hw));
    if (inst.HasFlag(InstFlag::FeedsFetch)) {
        fetchFlag = 1;
    }
    if (wholeQuadMode) {
        f.SetTexFetchWholeQuad(w, 1);
    }
    const ResourcePayload& resource = inst.Payload().resource;
    if (resource.sampler && inst.HasResourceFlag(ResourceFlag::Uav)) {
        // A view is no resource of the shader: its descriptor is that of its typed buffer, whose size a query of
        // the view reads. The resource of the same slot is another.
        const uint32_t id = IndexedFetchBuffer(inst);
        f.SetTexResourceId(w, id);
        f.SetTexSamplerId(w, static_cast<uint32_t>(resource.sampler->samplerNumber));
        NoteFetchBuffer(id);
    } else if (resource.sampler) {
        // Both VLIW targets map the slot of an indexed resource to itself.
        const uint32_t slot = static_cast<uint32_t>(std::max(resource.number, 0));
        if (IndexesResource(op) && inst.HasResourceFlag(ResourceFlag::Indexed)) {
            indexedResourceMask |= 1u << (slot % 32);
        }
        f.SetTexResourceId(w, slot);
        f.SetTexSamplerId(w, static_cast<uint32_t>(resource.sampler->samplerNumber));
        highestResourceSlot = std::max(highestResourceSlot, static_cast<int32_t>(slot));
        ClaimFetchBuffer(slot, kResourceOwner);
        if (slot < usedResourceSlots.size()) {
            usedResourceSlots.set(slot);
        }
        f.SetTexOffsetX(w, resource.sampler->texelOffsets[0]);
        f.SetTexOffsetY(w, resource.sampler->texelOffsets[1]);
        f.SetTexOffsetZ(w, resource.sampler->texelOffsets[2]);
    }
    if (unitOffsets) {
        f.SetTexOffsetX(w, 1);
        f.SetTexOffsetY(w, 1);
        f.SetTexOffsetZ(w, 1);
    }

    const IlDimension dim = inst.ResourceDim();
    if (inst.NumSrcs() >= 1 && inst.GetOperandDef(1)) {
        const Swizzle swizzle = inst.GetSrcSwizzle(1);
        const ScInst* d = inst.GetOperandDef(1);
        const auto writesRead = [&](const ScInst& def) {
            for (int c = 0; c < 4; ++c) {
                if (swizzle[c] <= 3 && def.writeMask.Writes(swizzle[c])) {
                    return true;
                }
            }
            return false;
        };
        // Through partial writes that leave the read components to the instruction they continue.
        while (!writesRead(*d) && d->GetTiedDef()) {
            d = d->GetTiedDef();
        }
        SetFetchSource(inst, 1, *d);
    }
    if (IsArrayDimension(dim)) {
        f.SetTexOffsetZ(w, 0);
    }
    if (IsFlatDimension(dim)) {
        if (inst.HasOpFlag(OpFlag::TextureUnit) && !inst.HasOpFlag(OpFlag::Derivative) && !KeepsZ(op)) {
            f.SetTexSrcSelZ(w, 4);
        }
        f.SetTexOffsetZ(w, 0);
    }
    if (inst.Is(IrOp::LoadSampleMap, IrOp::LoadSampleMapIndexed)) {
        f.SetTexSrcSelW(w, 4);
    }

    const int32_t dst = DestRegister(inst);
    if (dst < 0) {
        compiler.Abort(ScStatus::OperandNotEncodable);
    }
    f.SetTexDstGpr(w, static_cast<uint32_t>(dst));
    uint32_t mode = 0;
    f.SetTexDstRel(w, SourceRelMode(inst, 0, mode, clauseIndexFlag) ? 1 : 0);
    const Swizzle dstSwizzle = AdjustFetchDstSwizzle(inst);
    const auto dstSelect = [&](int c) { return inst.writeMask.Writes(c) ? FetchSelectOf(dstSwizzle[c]) : 7u; };
    f.SetTexDstSelX(w, dstSelect(0));
    f.SetTexDstSelY(w, dstSelect(1));
    f.SetTexDstSelZ(w, dstSelect(2));
    f.SetTexDstSelW(w, dstSelect(3));
    SetFetchCoordModes(inst, IsArrayDimension(dim));
}

}  // namespace yub::sc

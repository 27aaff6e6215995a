// Descriptor sources and cross-lane reads of the late pass: the bit field of a descriptor becomes a move or an
// extract, image descriptors are made uniform and their sampler patched, the stride of scalar buffer descriptors is
// cleared where the generation wants it, and a read from another lane becomes a move, a permute through the data share
// or a read of one lane.

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;

constexpr uint32_t kImageDescriptorBytes = 32;
constexpr uint32_t kSamplerDescriptorBytes = 16;

// Bits 16-29 of dword 1 of a buffer descriptor: the stride.
constexpr uint32_t kStrideDword = 1;
constexpr uint32_t kStrideShift = 16;
constexpr uint32_t kStrideMask = 0x3fff0000;

// Bits 30-31 of sampler dword 3 take the override code.
constexpr uint32_t kOverrideDword = 3;
constexpr uint32_t kOverrideShift = 30;
constexpr uint32_t kOverrideMask = 0xc0000000;

// The field of resource dword 3 that is 0 for the views whose sampler must not filter anisotropically, and the
// filter bits of sampler dword 0 cleared for them.
constexpr uint32_t kResourceAnisoField = 8u << 16 | 12;  // Bits 12-19.
constexpr uint32_t kSamplerAnisoBits = 0xe00;            // Bits 9-11.

uint32_t ScalarField(uint32_t firstBit, uint32_t bitCount) {
    return bitCount << 16 | firstBit;
}

bool IsScalarOrConstant(const McValue& value) {
    return value.IsImmediate() || value.IsScalar();
}

uint32_t OverrideCode(uint8_t samplerOverride) {
    return samplerOverride >= 1 && samplerOverride <= 4 ? samplerOverride - 1u : 0u;
}

}  // namespace

void PatchDescriptorField(McExpandVisitor& visitor, McInst& inst, uint32_t i, uint32_t k, uint32_t shift, uint32_t mask,
                          uint32_t value) {
    McBuilder b = McBuilder::Before(&inst);
    const McValue descriptor = inst.Src(i);
    const uint32_t dwords = (descriptor.size + 3u) / 4;
    McValue dword = descriptor.Dword(k);
    if (value << shift != mask) {
        dword = b.Emit(SAndn2B32, dword, mask);
    }
    if (value != 0) {
        dword = b.Emit(SOrB32, dword, value << shift);
    }
    McInst* merge = b.EmitInst(Merge, {McDst::Scalar(descriptor.size)});
    if (k > 0) {
        merge->AppendSrc(descriptor.Slice(0, 4 * k));
    }
    merge->AppendSrc(dword);
    if (dwords > k + 1) {
        merge->AppendSrc(descriptor.Slice(4 * (k + 1), 4 * (dwords - k - 1)));
    }
    inst.SetSrc(i, merge->GetDst());
    visitor.changed = true;
}

void McLateExpandVisitor::VisitDescriptorBfe(McDescriptorBfeInst& inst) {
    const DescriptorBitField field = inst.field;
    changed |= LegalizeResourceSrc(*this, inst, inst.ResourceSrcIndex(), field.descriptorBytes);
    const bool scalar = inst.GetDst()->IsScalarKind();
    const McValue dword = inst.Src(static_cast<uint32_t>(inst.ResourceSrcIndex())).Dword(field.dword);
    McBuilder b = McBuilder::After(&inst);
    McInst* extract = nullptr;
    if (field.bitCount == 32) {
        extract = b.EmitInto(inst.GetDst(), scalar ? SMovB32 : VMovB32, {dword});
    } else if (scalar) {
        extract = b.EmitInto(inst.GetDst(), SBfeU32, {dword, ScalarField(field.firstBit, field.bitCount)});
    } else {
        extract = b.EmitInto(inst.GetDst(), VBfeU32, {dword, field.firstBit, field.bitCount});
    }
    extract->flags.Set(McFlag::CrossLane, !scalar);
    CloseWith(inst, *extract, false);
    changed = true;
}

void McLateExpandVisitor::VisitSmemFamily(McSmemInst& inst) {
    if (inst.Is(SBufferLoadDwordx, SBufferStoreDwordx) && hwInfo.WantsSmemBufferStrideCleared() &&
        compiler.IsFlagOn(Option::RangeCheckScalarMemory)) {
        PatchDescriptorField(*this, inst, 0, kStrideDword, kStrideShift, kStrideMask, 0);
    }
}

void McLateExpandVisitor::VisitImageFamily(McImageInst& inst) {
    const int resource = inst.ResourceSrcIndex();
    const int sampler = inst.SamplerSrcIndex();
    changed |= LegalizeResourceSrc(*this, inst, resource, kImageDescriptorBytes);
    changed |= LegalizeResourceSrc(*this, inst, sampler, kSamplerDescriptorBytes);
    if (sampler < 0) {
        return;
    }
    const auto samplerIndex = static_cast<uint32_t>(sampler);
    if (compiler.IsFlagOn(Option::AnisotropyControlFiltering)) {
        McBuilder b = McBuilder::Before(&inst);
        const McValue view = inst.Src(static_cast<uint32_t>(resource));
        const McValue state = inst.Src(samplerIndex);
        const McValue anisoField = b.ScalarBfeU32(view.Dword(3), kResourceAnisoField);
        const McValue unfiltered = b.Emit(SAndn2B32, state.Dword(0), kSamplerAnisoBits);
        const McValue first = b.ScalarSelect(SCmpselU32, McCond::Equal, anisoField, 0u, unfiltered, state.Dword(0));
        const McValue patched = b.MergeTo(McDst::Scalar(kSamplerDescriptorBytes), {first, state.Slice(4, 12)});
        inst.SetSrc(samplerIndex, patched.operand);
        changed = true;
    }
    if (inst.samplerOverride != 0) {
        PatchDescriptorField(*this, inst, samplerIndex, kOverrideDword, kOverrideShift, kOverrideMask,
                             OverrideCode(inst.samplerOverride));
    }
}

void McLateExpandVisitor::VisitReceiveLane(McReceiveLaneInst& inst) {
    changed = true;
    McFunc& func = inst.Block()->Func();
    const McValue value = inst.Src(0);
    McInst* result = nullptr;
    if (IsScalarOrConstant(value)) {
        // The same in every lane.
        McBuilder b = McBuilder::Before(&inst);
        result = b.EmitInto(inst.GetDst(), VMovB32, {value});
    } else if (hwInfo.IsOpcodeAvailable(DsBpermuteB32)) {
        McBuilder b = McBuilder::Before(&inst);
        const McValue address = b.Emit(VLshlrevB32, 2u, inst.Src(McReceiveLaneInst::kLaneSrc));
        result = b.EmitInto(inst.GetDst(), DsBpermuteB32, {address, value});
    } else {
        if (!IsScalarOrConstant(inst.Src(McReceiveLaneInst::kLaneSrc))) {
            // The lanes that name one lane read it in one pass of a loop.
            McInst* note = CreateMcInst(compiler, Note);
            note->As<McNoteInst>()->note = NoteKind::UniformLoop;
            note->AppendSrc(value);
            inst.Block()->InsertAfter(&inst, note);
            func.MarkInst(note);
            func.BuildWaterfallLoop(&inst, McReceiveLaneInst::kLaneSrc);
        }
        McBuilder b = McBuilder::Before(&inst);
        const McValue read =
            b.EmitTo(McDst::Scalar(4), VReadlaneB32, inst.Src(0), inst.Src(McReceiveLaneInst::kLaneSrc));
        result = b.EmitInto(inst.GetDst(), VMovB32, {read});
        result->flags.Set(McFlag::CrossLane);
    }
    CloseWith(inst, *result, false);
}

}  // namespace yub::sc

// An access names its descriptors in one of three ways: as values that hold them (DescriptorIsValue), through the
// descriptor instructions that it reads (DescriptorIsAddress), or through a binding, whose descriptor the client's
// layout places, or which the instruction reads after its own sources.

#include "compiler/lower/hwstage/descriptors/resource_operands.h"

#include <array>

#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/lower/hwstage/descriptors/ir_bindings.h"
#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/merges.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Fills the resource and sampler operands of a machine access from the IR instruction that it is
// lowered from. A descriptor spans two operands: the first holds the descriptor itself with 0 in
// its pair, or a byte offset with the table in its pair. SetResourceOperands and
// SetResourceFromIrValue both test DescriptorIsValue first and DescriptorIsAddress second, and
// share SetFromDescriptorInst for the latter. For a binding, the former walks the sources behind
// the instruction's own, while the latter asks the client's layout or loads a UAV descriptor
// through LoadInstResourceDescriptor.
constexpr uint32_t kImageDescriptorShift = 5;
constexpr uint32_t kSamplerDescriptorShift = 4;
constexpr uint32_t kBufferBytes = 16;
constexpr uint32_t kImageBytes = 32;
constexpr uint32_t kAddressBytes = 8;
// The sources of a read of a table of descriptors, which the lowering treats as a constant buffer.
constexpr int kTableReadBufferSrc = 1;
constexpr int kTableReadIndexSrc = 2;

// A negative index would wrap to a huge position, so SetResourceOperands tests the sampler index
// for >= 0 before it converts it.
uint32_t Position(int index) {
    return static_cast<uint32_t>(index);
}

// Accepts null, so the result of GetOperandDef can be passed in unchecked.
bool IsPlainLiteral(const ScInst* def) {
    return def && def->IsLiteralDef() && def->DstKind() == OperandKind::Literal;
}

// The four words of a literal in the order of the source's swizzle, as one descriptor in scalar registers.
McValue LiteralDescriptor(HwStageLowering& lowering, const ScInst& inst, int src) {
    // The source must have a literal definition, as it is dereferenced here; SetSrcDescriptor
    // tests that before the call.
    const ScInst& literal = *inst.GetOperandDef(src);
    std::array<McValue, kNumChannels> words;
    for (int c : kAllChannels) {
        const int select = inst.GetSrcSwizzleComp(src, c);
        // A selector outside the channels falls back to the word's own channel. With selectors 2
        // and 3 for the first two words, the descriptor starts with the literal's third and fourth
        // words.
        words[c] = literal.LiteralBits(select < kNumChannels ? select : c);
    }
    // Four words of 4 bytes make up the 16 bytes of kBufferBytes.
    return lowering.Builder().MergeTo(McDst::Scalar(kBufferBytes), words);
}

void SetSrcDescriptor(HwStageLowering& lowering, const ScInst& inst, int src, McInst& access, uint32_t position) {
    if (IsPlainLiteral(inst.GetOperandDef(src))) {
        access.AssignSrc(position, LiteralDescriptor(lowering, inst, src));
    } else {
        LowerSrcVector(lowering, inst, src, access, position);
    }
}

// A descriptor instruction without a layout: its table and the byte offset of the element that its index picks.
void SetTableAndOffset(HwStageLowering& lowering, const ScInst& load, McInst& access, int position, int pair,
                       bool isSampler) {
    const McValue index = LocateSrc(lowering, load, load.opInfo->SrcIndexC(load), kChannelX);
    // The shift turns an element number into a byte offset: index 3 gives 3 << 5 = 96 for an image
    // and 3 << 4 = 48 for a sampler.
    const uint32_t shift = isSampler ? kSamplerDescriptorShift : kImageDescriptorShift;
    McBuilder b = lowering.Builder();
    // An immediate index is scaled here at compile time and costs no instruction. An index in a
    // vector register may differ between lanes and needs the vector shift, and what remains is
    // shifted in scalar registers.
    const McValue offset = index.IsImmediate() ? McValue(static_cast<uint32_t>(index.bits) << shift)
                           : index.IsVector()  ? b.Shl(index, shift)
                                               : b.ScalarShl(index, shift);
    access.AssignSrc(Position(position), offset);
    const ResourceClass table = isSampler ? ResourceClass::Samplers : ResourceClass::Resources;
    access.AssignSrc(Position(pair), GetClassEntryValue(lowering, table));
}

// One of the descriptors of an access with DescriptorIsAddress: `def` defines it.
void SetFromDescriptorInst(HwStageLowering& lowering, const ScInst& inst, int src, McInst& access, bool isSampler) {
    const int position = isSampler ? access.SamplerSrcIndex() : access.ResourceSrcIndex();
    const int pair = isSampler ? access.SamplerPairSrcIndex() : access.ResourcePairSrcIndex();
    const ScInst* def = inst.GetOperandDef(src);
    // Without a definition both operands are still filled, with an undefined value and no table,
    // so the access stays complete.
    if (!def) {
        access.AssignSrc(Position(position), GetUndefinedValue(lowering));
        access.AssignSrc(Position(pair), 0);
        return;
    }
    if (!def->Is(IrOp::LoadDescriptor)) {
        // The descriptor is made of the sources of its definition: a sampler of the first, an image of two halves.
        const int parts = std::min(def->srcCount, isSampler ? 1 : 2);
        // Sources count from 1, so half j lands in operand position + j - 1. An image with two
        // sources fills two neighbouring operands, which are then merged; one with a single source
        // needs no merge. The pair is cleared last, after the merge has used both operands.
        for (int j = 1; j <= parts; ++j) {
            SetSrcDescriptor(lowering, *def, j, access, Position(position + j - 1));
        }
        if (parts > 1) {
            MergeSrcPair(lowering, access, Position(position), Position(position + 1));
        }
        access.AssignSrc(Position(pair), 0);
        return;
    }
    // With a layout, the descriptor instruction itself names the binding, so 0 is passed for both
    // the binding source and the index source. GetResourceDescriptor writes the operands of the
    // access, including the table and offset when the index differs between lanes.
    if (lowering.target.UsesDescriptorLayout()) {
        GetResourceDescriptor(lowering, *def, 0, 0, &access);
        return;
    }
    const int descriptorSrc = def->opInfo->SrcIndexE(*def);
    if (def->GetOperandDef(descriptorSrc)) {
        McValue descriptor = LocateSrc(lowering, *def, descriptorSrc, kChannelX);
        // LocateSrc finds a single channel, but the access needs the whole descriptor, so the
        // operand behind that channel is passed instead. A value without an operand goes in as it
        // is.
        access.AssignSrc(Position(position), descriptor.operand ? McValue(descriptor.operand) : descriptor);
        access.AssignSrc(Position(pair), 0);
        return;
    }
    SetTableAndOffset(lowering, *def, access, position, pair, isSampler);
}

// A descriptor of a table by register, picked by an index that differs between lanes: the access takes the table and
// each lane's offset into it, and loops over the offsets that its lanes hold. With no table to pick from, the entry is
// the descriptor.
void SetLaneIndexedDescriptor(HwStageLowering& lowering, const ScInst& read, McInst& access, int position) {
    // The number of the buffer that is read tells the class. Its definition is known to exist,
    // because ReadsDescriptorPerLane has matched that number before this is called.
    const ResourceClass id = read.GetOperandDef(kTableReadBufferSrc)->DstNumber() == kSamplerTableBuffer
                                 ? ResourceClass::Samplers
                                 : ResourceClass::Resources;
    const McValue index = PlainSrcValue(lowering, read, kTableReadIndexSrc, kChannelX);
    McValue offset;
    McOperand* table = LaneIndexedResourceTable(lowering, id, index, offset);
    const int pair =
        position == access.SamplerSrcIndex() ? access.SamplerPairSrcIndex() : access.ResourcePairSrcIndex();
    // The descriptor is then loaded as an ordinary one with a range base of 0, and the pair is
    // cleared because the first operand no longer holds an offset. `offset` is of use only when a
    // table came back.
    if (!table) {
        access.AssignSrc(Position(position), LoadIndexedResourceDescriptor(lowering, id, index, 0));
        access.AssignSrc(Position(pair), 0);
        return;
    }
    access.AssignSrc(Position(position), offset);
    access.AssignSrc(Position(pair), table);
}

// Typed images and the like take 32 bytes; typed buffers, and every layout that is not typed, take
// 16.
uint32_t UavDescriptorBytes(const ResourceDecl& decl) {
    return decl.layout == ResourceLayout::Typed && decl.dimension != IlDimension::Buffer ? kImageBytes : kBufferBytes;
}

}  // namespace

// The flag alone is not enough: the index must also sit in a vector register. A flagged read whose
// index is scalar has one descriptor for all lanes and takes the ordinary path. The index is
// located last, after the buffer is known to be one of the two tables.
bool ReadsDescriptorPerLane(HwStageLowering& lowering, const ScInst& read) {
    const ScInst* table = read.Is(IrOp::LoadConstant) && read.HasFlag(InstFlag::NonUniformResource)
                              ? read.GetOperandDef(kTableReadBufferSrc)
                              : nullptr;
    const int32_t number = table ? table->DstNumber() : -1;
    return (number == kResourceTableBuffer || number == kSamplerTableBuffer) &&
           LocateSrc(lowering, read, kTableReadIndexSrc, kChannelX).IsVector();
}

// Either flag means that the descriptor comes from a value or a descriptor instruction instead of
// a binding, so the layout has no say even on a target that uses one.
bool UseDescriptorLayout(const HwStageLowering& lowering, const ScInst& inst) {
    return lowering.target.UsesDescriptorLayout() &&
           !inst.flags.HasAny({InstFlag::DescriptorIsValue, InstFlag::DescriptorIsAddress});
}

void SetResourceOperands(HwStageLowering& lowering, const ScInst& inst, McInst& access, uint32_t firstSrc) {
    const int resource = inst.opInfo->ResourceSrcIndex(inst);
    const int sampler = inst.opInfo->SamplerSrcIndex(inst);
    if (inst.HasFlag(InstFlag::DescriptorIsValue)) {
        LowerSrcVector(lowering, inst, resource, access, Position(access.ResourceSrcIndex()));
        // Both tests are needed: the IR instruction may have no sampler source, and the access may
        // have no operand to take one.
        if (sampler != ScOpInfo::kNoSource && access.SamplerSrcIndex() >= 0) {
            LowerSrcVector(lowering, inst, sampler, access, Position(access.SamplerSrcIndex()));
        }
        return;
    }
    if (inst.HasFlag(InstFlag::DescriptorIsAddress)) {
        SetFromDescriptorInst(lowering, inst, resource, access, false);
        if (sampler != ScOpInfo::kNoSource && access.SamplerSrcIndex() >= 0) {
            SetFromDescriptorInst(lowering, inst, sampler, access, true);
        }
        return;
    }

    // The descriptors that the instruction reads after its own sources. Where one of them is picked per lane, every
    // descriptor of the access names the table it comes from, which is none for the others.
    const int first = inst.NumSrcs() + 1;
    const int last = inst.NumUntiedSrcs();
    const auto isDescriptor = [&](int src) {
        // Sources behind the instruction's own map one by one to operands from firstSrc on. With
        // three own sources, first is 4; with firstSrc 1, source 5 then lands in operand 1 + 5 - 4
        // = 2.
        const int position = static_cast<int>(firstSrc) + src - first;
        return position == access.ResourceSrcIndex() ||
               (access.SamplerSrcIndex() >= 0 && position == access.SamplerSrcIndex());
    };
    const auto laneIndexed = [&](int src) {
        const ScInst* read = inst.GetOperandDef(src);
        return isDescriptor(src) && read && ReadsDescriptorPerLane(lowering, *read);
    };
    // This needs a pass of its own: a descriptor that comes before the lane-indexed one must have
    // its pair cleared too, and the loop below could not know that yet when it reaches it.
    bool anyLaneIndexed = false;
    for (int src = first; src <= last; ++src) {
        anyLaneIndexed = anyLaneIndexed || laneIndexed(src);
    }
    for (int src = first; src <= last; ++src) {
        const uint32_t position = firstSrc + static_cast<uint32_t>(src - first);
        if (laneIndexed(src)) {
            SetLaneIndexedDescriptor(lowering, *inst.GetOperandDef(src), access, static_cast<int>(position));
            continue;
        }
        LowerSrcVector(lowering, inst, src, access, position);
        if (anyLaneIndexed && isDescriptor(src)) {
            const bool isSampler = static_cast<int>(position) == access.SamplerSrcIndex();
            access.AssignSrc(Position(isSampler ? access.SamplerPairSrcIndex() : access.ResourcePairSrcIndex()), 0);
        }
        // The access size is adjusted for the first of these sources alone.
        if (src != first) {
            continue;
        }
        const McOperand* descriptor = access.GetSrc(position);
        const McInst* def = descriptor ? descriptor->def : nullptr;
        // The operand counts as a whole descriptor when it is a virtual scalar defined by a scalar
        // load, or a fixed scalar register set up by InitOpnd. Anything else keeps the access size
        // that it was given when it was lowered.
        const bool isWhole = def && ((descriptor->kind == McOperandKind::VirtualScalar && def->Is(McOp::SLoadDwordx)) ||
                                     (descriptor->kind == McOperandKind::ScalarReg && def->Is(McOp::InitOpnd)));
        if (!isWhole) {
            continue;
        }
        // An image access reads as many bytes as the operand holds, while a field extraction reads
        // the descriptor size that its field states, which can differ from the operand's.
        if (access.IsImage()) {
            access.SetSrcAccessSize(position, descriptor->size);
        } else if (const auto* field = access.TryAs<McDescriptorBfeInst>()) {
            access.SetSrcAccessSize(position, field->field.descriptorBytes);
        }
    }
}

// Loads a UAV descriptor into scalar registers. A plain binding goes by its number; an instruction
// that carries its own declaration, or an indexed query of a UAV, goes by an address or a run-time
// index.
McInst* LoadInstResourceDescriptor(HwStageLowering& lowering, const ScInst& inst) {
    uint32_t binding = 0;
    if (inst.Is(IrOp::LoadDescriptor)) {
        binding = SrcLiteral(inst, inst.opInfo->SrcIndexC(inst)).value_or(0);
    } else if (inst.IsAppendConsume()) {
        binding = static_cast<uint32_t>(inst.Payload().resource.number);
    } else {
        binding = static_cast<uint32_t>(inst.ResourceIndex());
    }

    const bool carriesOwnDecl = inst.HasResourceFlag(ResourceFlag::Indexed);
    const bool isIndexedQuery = (inst.Is(IrOp::ResInfoIndexed, IrOp::SampleInfoIndexed, IrOp::BufferInfoIndexed)) &&
                                inst.HasResourceFlag(ResourceFlag::Uav);
    if (!carriesOwnDecl && !isIndexedQuery) {
        return LoadResourceDescriptor(lowering, ResourceClass::Uavs, binding);
    }

    // The size comes from the declaration on the instruction, since an indexed access has no
    // single binding to take it from.
    const uint32_t size = UavDescriptorBytes(inst.UavDecl());
    const int own = inst.NumSrcs();
    if (inst.HasFlag(InstFlag::DescriptorIsValue)) {
        // The address is the first source behind the instruction's own. Abort must not return when
        // it is missing, as the definition is dereferenced next.
        const ScInst* address = inst.GetOperandDef(own + 1);
        if (!address) {
            lowering.compiler.Abort(ScStatus::Unsupported);
        }
        return LoadDescriptorFromAddressValue(lowering, *address, size);
    }
    const int indexSrc = inst.opInfo->ResourceSrcIndex(inst);
    // When the opcode names no resource source, the last of the instruction's own sources holds
    // the index.
    const McValue index = LocateSrc(lowering, inst, indexSrc == ScOpInfo::kNoSource ? own : indexSrc, kChannelX);
    // The loader subtracts the range base: index 7 in a range that starts at 4 picks element 3. A
    // negative resource index is clamped to 0, so nothing is subtracted.
    return LoadIndexedResourceDescriptor(lowering, ResourceClass::Uavs, index ? index : GetUndefinedValue(lowering),
                                         static_cast<uint32_t>(std::max(inst.ResourceIndex(), 0)), size);
}

void SetResourceFromIrValue(HwStageLowering& lowering, const ScInst& inst, McInst& access) {
    const int position = access.ResourceSrcIndex();
    const int resource = inst.opInfo->ResourceSrcIndex(inst);
    if (inst.HasFlag(InstFlag::DescriptorIsValue)) {
        LowerSrcVector(lowering, inst, resource, access, Position(position));
        return;
    }
    if (inst.HasFlag(InstFlag::DescriptorIsAddress)) {
        const ScInst* def = inst.GetOperandDef(resource);
        // A literal index is known at compile time, so the descriptor is loaded directly by its
        // binding number and the pair stays empty. Other indices go through SetFromDescriptorInst,
        // which can pass a table and an offset.
        if (def && def->Is(IrOp::LoadDescriptor) && !lowering.target.UsesDescriptorLayout() &&
            IsPlainLiteral(def->GetOperandDef(def->opInfo->SrcIndexC(*def)))) {
            access.AssignSrc(Position(position), LoadInstResourceDescriptor(lowering, *def));
            access.AssignSrc(Position(access.ResourcePairSrcIndex()), 0);
            return;
        }
        SetFromDescriptorInst(lowering, inst, resource, access, false);
        return;
    }
    if (lowering.target.UsesDescriptorLayout()) {
        // A counter of a range names its view within the range by its first source.
        const bool indexedCounter = inst.IsAppendConsume() && inst.HasResourceFlag(ResourceFlag::Indexed);
        // 0 tells GetResourceDescriptor that there is no index. The counter case comes first, so
        // its first source is used whatever the opcode reports as its resource source.
        const int index = indexedCounter ? 1 : resource == ScOpInfo::kNoSource ? 0 : resource;
        GetResourceDescriptor(lowering, inst, inst.NumSrcs() + 1, index, &access);
        return;
    }
    access.AssignSrc(Position(position), LoadInstResourceDescriptor(lowering, inst));
}

// Builds an 8-byte base address from two dwords and loads `size` bytes from it at offset 0. The
// address may have been lowered as one whole operand or as separate channels.
McInst* LoadDescriptorFromAddressValue(HwStageLowering& lowering, const ScInst& address, uint32_t size) {
    // An empty write mask is treated as starting at channel 0. With a mask of y and z, the halves
    // come from channels 1 and 2.
    const int first = std::max(address.writeMask.Written().First(), 0);
    const LoweredChannel whole = lowering.values.GetLoweredDst(address, kWholeDst);
    McBuilder b = lowering.Builder();
    std::array<McValue, 2> halves;
    for (uint32_t i = 0; i < 2; ++i) {
        McOperand* operand =
            whole.operand ? whole.operand : lowering.values.GetLoweredDst(address, first + static_cast<int>(i)).operand;
        // A half that was never lowered becomes an undefined value, so the merge below still gets
        // two operands.
        if (!operand) {
            operand = GetUndefinedValue(lowering)->GetDst();
        }
        // A value of one channel holds it in its first dword.
        const uint32_t dword = whole.operand ? i : 0;
        halves[i] = McValue(operand).Dword(dword);
        // A scalar load takes its base from scalar registers, so a half in a vector register is
        // read from the first active lane, and that lane's address serves all lanes.
        if (operand->IsVectorKind()) {
            halves[i] = b.ReadFirstLane(halves[i]);
        }
    }
    const McValue base = b.MergeTo(McDst::Scalar(kAddressBytes), halves);
    return EmitScalarLoad(lowering, McOp::SLoadDwordx, size, base.operand, 0);
}

}  // namespace yub::sc

// Buffer accesses that the generation cannot execute as written. Where buffers take no 64-bit address, an access
// that has one becomes a flat access to the address plus the base of the descriptor and the offsets; a three-dword
// load or store that has no encoding becomes a two-dword and a one-dword access 8 bytes further on.

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;

struct FlatForm {
    McOp buffer;
    McOp flat;
};

constexpr FlatForm kFlatForms[] = {
    {BufferAtomicCmpswap, FlatAtomicCmpswap}, {BufferAtomicCmpswapX2, FlatAtomicCmpswapX2},
    {BufferAtomicF32, FlatAtomicF32},         {BufferAtomicF64, FlatAtomicF64},
    {BufferAtomicI32, FlatAtomicI32},         {BufferAtomicI64, FlatAtomicI64},
    {BufferAtomicU32, FlatAtomicU32},         {BufferAtomicU64, FlatAtomicU64},
    {BufferLoadDword, FlatLoadDword},         {TbufferLoadFormatX, FlatLoadDword},
    {BufferLoadDwordx2, FlatLoadDwordx2},     {TbufferLoadFormatXy, FlatLoadDwordx2},
    {BufferLoadDwordx3, FlatLoadDwordx3},     {TbufferLoadFormatXyz, FlatLoadDwordx3},
    {BufferLoadDwordx4, FlatLoadDwordx4},     {TbufferLoadFormatXyzw, FlatLoadDwordx4},
    {BufferLoadSbyte, FlatLoadSbyte},         {BufferLoadSshort, FlatLoadSshort},
    {BufferLoadUbyte, FlatLoadUbyte},         {BufferLoadUshort, FlatLoadUshort},
    {BufferStoreByte, FlatStoreByte},         {BufferStoreShort, FlatStoreShort},
    {BufferStoreDword, FlatStoreDword},       {TbufferStoreFormatX, FlatStoreDword},
    {BufferStoreDwordx2, FlatStoreDwordx2},   {TbufferStoreFormatXy, FlatStoreDwordx2},
    {BufferStoreDwordx3, FlatStoreDwordx3},   {TbufferStoreFormatXyz, FlatStoreDwordx3},
    {BufferStoreDwordx4, FlatStoreDwordx4},   {TbufferStoreFormatXyzw, FlatStoreDwordx4},
};

// The base address of a buffer: bits 0-31 in dword 0 of its descriptor, bits 32-47 in dword 1.
constexpr DescriptorBitField kBaseLow{.descriptorBytes = 16, .dword = 0, .firstBit = 0, .bitCount = 32};
constexpr DescriptorBitField kBaseHigh{.descriptorBytes = 16, .dword = 1, .firstBit = 0, .bitCount = 16};

constexpr uint32_t kSplitStep = 8;

McValue ExtractField(McBuilder& b, const McValue& descriptor, const DescriptorBitField& field) {
    const McValue value = b.EmitTo(McDst::Scalar(4), DescriptorBfeU32, descriptor);
    b.Last()->As<McDescriptorBfeInst>()->field = field;
    return value;
}

// The scalar offset and the immediate one, as one 64-bit addend; none when both are 0.
McValue ScalarAddend(McBuilder& b, const McBufferInst& access) {
    const McValue scalarOffset = access.Src(McBufferInst::kScalarOffsetSrc);
    if (scalarOffset.IsImmediate()) {
        const uint64_t sum = uint64_t{static_cast<uint32_t>(scalarOffset.bits)} + access.offset;
        return sum != 0 ? b.EmitTo(McDst::Scalar(8), SMovB64, McValue::Imm64(sum)) : McValue();
    }
    const McValue widened = b.MergeTo(McDst::Scalar(8), {scalarOffset, 0u});
    if (access.offset == 0) {
        return widened;
    }
    return b.EmitTo(McDst::Scalar(8), SAddU64, McValue::Imm64(access.offset), widened);
}

bool IsFormatless(const McBufferInst& access) {
    const auto* typed = access.TryAs<McTbufferInst>();
    return !typed || (typed->format == HwDataFormat::Invalid && typed->numFormat == IlNumberFormat::FromResource);
}

void CopyAccessFields(McVmemInst& to, const McVmemInst& from) {
    to.order = from.order;
    to.scope = from.scope;
    to.atomicOp = from.atomicOp;
    to.glc = from.glc;
    to.slc = from.slc;
    to.tfe = from.tfe;
}

// A new instruction in the place of `inst` that the function keeps whether or not its result is read.
void KeepLike(McFunc& func, const McInst& inst, McInst* copy) {
    if (func.IsMarked(&inst)) {
        func.MarkInst(copy);
    }
}

}  // namespace

bool ConvertBufferToFlat(McExpandVisitor& visitor, McInst& inst, McOp flat) {
    auto& access = *inst.As<McBufferInst>();
    McBuilder b = McBuilder::Before(&inst);
    const McValue descriptor = inst.Src(static_cast<uint32_t>(inst.ResourceSrcIndex()));
    const McValue baseLow = ExtractField(b, descriptor, kBaseLow);
    const McValue baseHigh = ExtractField(b, descriptor, kBaseHigh);
    const McValue base = b.MergeTo(McDst::Scalar(8), {baseLow, baseHigh});
    const McValue addend = ScalarAddend(b, access);
    const McValue scalarAddress = addend ? b.EmitTo(McDst::Scalar(8), SAddU64, base, addend) : base;
    const McValue address = b.EmitTo(McDst::Vector(8), VAddCoU64, inst.Src(McBufferInst::kAddressSrc), scalarAddress);

    McInst* flatInst = b.Create(flat);
    for (uint32_t i = 0; i < inst.NumDsts(); ++i) {
        if (McOperand* dst = inst.Dsts()[i]) {
            flatInst->SetDstOperand(i, dst);
        }
    }
    CopyAccessFields(*flatInst->As<McFlatInst>(), access);
    flatInst->AppendSrc(address);
    flatInst->AppendSrc(0u);
    if (inst.IsStore() || inst.IsAtomic()) {
        flatInst->AppendSrc(inst.Src(McBufferInst::kDataSrc));
    }
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (IsMemoryTokenKind(inst.SrcKind(i))) {
            flatInst->AppendSrc(inst.Src(i));
        }
    }
    b.Insert(flatInst);
    CloseWith(inst, *flatInst);
    visitor.changed = true;
    return true;
}

void AdvanceBufferOffsetBy8(McExpandVisitor&, McInst& inst) {
    auto& access = *inst.As<McBufferInst>();
    if (access.offset + kSplitStep <= static_cast<uint32_t>(McBufferInst::kMaxImmOffset)) {
        access.offset += kSplitStep;
        return;
    }
    constexpr uint32_t kAddress = McBufferInst::kAddressSrc;
    McBuilder b = McBuilder::Before(&inst);
    const McValue address = inst.Src(kAddress);
    if (access.addr64) {
        const McCarried low = b.AddCarry(address.Lo(), kSplitStep);
        const McValue high = b.AddCarry(address.Hi(), 0u, low.carry).value;
        inst.AssignSrc(kAddress, b.MergeTo(McDst::Vector(8), {low.value, high}));
    } else if (access.offsetEnable && access.indexEnable) {
        // The index, then the byte offset.
        const McValue offset = b.AddU32(address.Hi(), kSplitStep);
        inst.AssignSrc(kAddress, b.MergeTo(McDst::Vector(8), {address.Lo(), offset}));
    } else if (access.offsetEnable) {
        inst.AssignSrc(kAddress, b.AddU32(address, kSplitStep));
    } else if (access.indexEnable) {
        inst.AssignSrc(kAddress, b.MergeTo(McDst::Vector(8), {address, kSplitStep}));
        access.offsetEnable = true;
    } else {
        inst.AssignSrc(kAddress, kSplitStep);
        access.offsetEnable = true;
    }
}

// Dwords 0-1 by a copy of the load before it, dword 2 by the load itself; a merge after them takes over the result.
bool SplitBufferLoadX3(McExpandVisitor& visitor, McInst& inst) {
    McFunc& func = inst.Block()->Func();
    McInst* merge = CreateMcInst(visitor.compiler, Merge);
    merge->SetDstOperand(0, inst.GetDst());
    McInst* first = inst.CloneWithOperands(visitor.compiler);
    first->SetOpcode(BufferLoadDwordx2);
    first->SetDst(0, McOperandKind::VirtualVector, NewRegNumber(visitor.compiler, McOperandKind::VirtualVector), 8);
    inst.Block()->InsertBefore(&inst, first);
    KeepLike(func, inst, first);
    inst.SetOpcode(BufferLoadDword);
    inst.SetDstDefaultSize(0, McOperandKind::VirtualVector,
                           NewRegNumber(visitor.compiler, McOperandKind::VirtualVector));
    merge->AppendSrc(first);
    merge->AppendSrc(&inst);
    inst.Block()->InsertAfter(&inst, merge);
    AdvanceBufferOffsetBy8(visitor, inst);
    return true;
}

// Data bytes 0-7 by a copy of the store before it, bytes 8-11 by the store itself, ordered after the copy.
bool SplitBufferStoreX3(McExpandVisitor& visitor, McInst& inst) {
    constexpr uint32_t kData = McBufferInst::kDataSrc;
    McInst* first = inst.CloneWithOperands(visitor.compiler);
    first->SetOpcode(BufferStoreDwordx2);
    first->SetSrcAccessSize(kData, 8);
    inst.Block()->InsertBefore(&inst, first);
    KeepLike(inst.Block()->Func(), inst, first);
    inst.SetOpcode(BufferStoreDword);
    inst.SetSrcByteOffset(kData, inst.GetSrcByteOffset(kData) + kSplitStep);
    inst.SetSrcAccessSize(kData, 4);
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (IsMemoryTokenKind(inst.SrcKind(i))) {
            inst.SetSrc(i, first->GetDst());
            break;
        }
    }
    AdvanceBufferOffsetBy8(visitor, inst);
    return true;
}

void McEarlyExpandVisitor::VisitBufferFamily(McBufferInst& inst) {
    if (!inst.addr64 || hwInfo.HasBufferAddr64() || !IsFormatless(inst)) {
        return;
    }
    for (const FlatForm& form : kFlatForms) {
        if (inst.Is(form.buffer)) {
            ConvertBufferToFlat(*this, inst, form.flat);
            return;
        }
    }
}

}  // namespace yub::sc

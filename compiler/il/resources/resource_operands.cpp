#include "compiler/il/resources/resource_operands.h"

#include "compiler/il/operands/memory_operands.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

enum class IndexPosition : int32_t { Resource, Sampler };

// The VLIW targets take an index from one of two index registers, which are loaded through the address register.
IrSrc PrepareIndexValue(IlTranslator& t, const IrSrc& index, IndexPosition position) {
    return t.IsMachine() ? index.Read("xyyy") : SelectBufferFromIndex(t.Here(), index.X(), ToUnderlying(position));
}

}  // namespace

void EmitResourceFetch(IlTranslator& t, IrReg dst, const IrSrc& address, int32_t buffer, Swizzle select) {
    const IrBuilder b = t.Here();
    if (t.IsMachine()) {
        b.LoadConstant(dst.Write(WriteMask(SwizzleUsedComponents(select))), buffer, address.X());
        return;
    }
    ScInst* fetch = b.Emit(IrOp::BufferLoadFormat, dst, {address.X()});
    fetch->SetResourceNumber(buffer);
    fetch->EditPayload().resource.componentSelect = select;
}

void AppendResourceIndex(IlTranslator& t, ScInst& inst, const IrSrc& resource, const std::optional<IrSrc>& sampler) {
    const int last = inst.NumSrcs();
    PrepareIndexValue(t, resource, IndexPosition::Resource).StoreIn(inst, sampler ? last - 1 : last);
    if (sampler) {
        PrepareIndexValue(t, *sampler, IndexPosition::Sampler).StoreIn(inst, last);
    }
}

// A descriptor register has no contents to copy: the lowering looks for the instruction that bound it.
IrSrc CopyResourceIndex(IlTranslator& t, const IrSrc& index, uint32_t sampleFlagsWord) {
    if (il::sample::flags::kBoundDescriptors.Get(sampleFlagsWord)) {
        return index;
    }
    const IrReg copy = t.NewTemp();
    t.Here().Mov(copy, index);
    return copy;
}

InstFlags IndexFlagsOf(uint32_t sampleFlagsWord) {
    using namespace il::sample::flags;
    InstFlags flags;
    flags.Set(InstFlag::DescriptorIsValue, kWideIndex.Get(sampleFlagsWord));
    flags.Set(InstFlag::DescriptorIsAddress, kBoundDescriptors.Get(sampleFlagsWord));
    flags.Set(InstFlag::NonUniformResource, kNonUniformResource.Get(sampleFlagsWord));
    flags.Set(InstFlag::NonUniformSampler, kNonUniformSampler.Get(sampleFlagsWord));
    return flags;
}

void EmitStatusCopy(IlTranslator& t, const ScInst& access, ChannelFlags wanted) {
    // The VLIW fetches return no status: every resource there is mapped whole, which a status of 0 says.
    if (!t.IsMachine()) {
        t.Here().Mov(IrReg(OperandKind::SampleReturnCode), 0u);
        return;
    }
    const IrChannel result = IrReg::Of(access.Dst()).At(wanted.Empty() ? kChannelX : wanted.Last());
    t.Here().Project(IrReg(OperandKind::SampleReturnCode), result)->EditPayload().keepsIndexBits = true;
}

int32_t IndexedUavSlot(IlTranslator& t, bool descriptorIsValue) {
    const int32_t sharedSlot = t.target.Limits().uavCount;
    return descriptorIsValue ? sharedSlot + ++t.freshUavSlots : sharedSlot;
}

}  // namespace yub::sc

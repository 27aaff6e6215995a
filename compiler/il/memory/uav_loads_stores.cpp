#include "compiler/il/memory/mem_access.h"
#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/operands/translate_operand.h"
#include "compiler/il/resources/resource_operands.h"

namespace yub::sc {
namespace {

ElementType ElementTypeOf(IlOp op) {
    using enum IlOp;
    switch (op) {
    case UavLoad: return ElementType::Typed;
    case UavLoadI8:
    case UavLoadU8:
    case UavStore8: return ElementType::Byte;
    case UavLoadI16:
    case UavLoadU16:
    case UavStore16: return ElementType::Short;
    default: return ElementType::Dword;
    }
}

// A cached load that is aligned to its size counts elements of that size.
IrSrc LoadAddress(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    const bool scales = t.compiler.IsFlagOn(Option::UavExtendedCaching) && access.il.Get(il::memory::kAligned) &&
                        access.cacheMode == il::memory::CacheMode::Cached;
    const int dwords = WriteMaskExtent(WriteMaskOf(access.il.Dst()));
    if (!scales || (dwords != 2 && dwords != 4)) {
        return access.savedAddress;
    }
    const IrReg scaled = t.NewTemp();
    t.Here().ShrU(scaled, access.savedAddress, dwords / 2);
    return scaled;
}

// A temporary that holds each stored channel in its own place, read with a swizzle that names only those.
IrSrc GatherStoredChannels(const IlMemAccess& access) {
    const ChannelFlags stored = ResultChannelsOf(access.il.Dst());
    const Swizzle inPlace = IdentitySwizzleForMask(WriteMask(stored));
    const IrSrc& data = access.data;
    if (data.reg.kind == OperandKind::Temp && !data.negate && !data.abs && SwizzleMatches(data.swizzle, inPlace)) {
        return data.reg.Read(inPlace);
    }
    const IrReg gathered = access.translator.NewTemp();
    access.translator.Here().Mov(gathered.Write(WriteMask(stored)), data);
    return gathered.Read(inPlace);
}

ScInst* MakeStore(const IlMemAccess& access, const IrSrc& data) {
    ScInst* store = access.Make(IrOp::UavStore, access.View(), data, access.address);
    access.ApplyPrecise(*store);
    access.ApplyCacheMode(*store);
    access.ApplyData16(*store);
    return store;
}

}  // namespace

void EmitUavLoad(const IlMemAccess& access) {
    ScInst* load = access.Make(IrOp::UavLoad, {}, access.View(), LoadAddress(access));
    load->EditPayload().resource.elementType = ElementTypeOf(access.op);
    load->SetResourceFlag(ResourceFlag::Signed, access.Is(IlOp::UavLoadI8, IlOp::UavLoadI16));
    load->SetResourceFlag(ResourceFlag::Structured, access.Is(IlOp::UavLoadStructured));
    load->SetResourceFlag(ResourceFlag::MipLevel, access.Is(IlOp::UavLoadMip));
    load->SetResourceFlag(ResourceFlag::Aligned, access.il.Get(il::memory::kAligned));
    load->SetResourceFlag(ResourceFlag::Status, access.Get(il::memory::uav_flags::kWantsStatus));
    access.ApplyPrecise(*load);
    access.ApplyCacheMode(*load);
    access.ApplyFormat(*load);
    access.ApplyWideAddress(*load);
    access.ApplyData16(*load);
    access.ApplyAddress16(*load);

    EmitToDst(access.translator, load);
    if (load->HasResourceFlag(ResourceFlag::Status)) {
        EmitStatusCopy(access.translator, *load, load->writeMask.Written());
    }
}

void EmitUavStore(const IlMemAccess& access) {
    // A store applies no source modifiers itself.
    IrSrc data = access.data;
    if (data.negate || data.abs) {
        data = access.translator.NewTemp();
        access.translator.Here().Mov(data.reg, access.data);
    }
    ScInst* store = MakeStore(access, data);
    access.ApplyAddress16(*store);
    access.translator.EmitInst(store);
}

void EmitUavStoreMasked(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    ScInst* store = MakeStore(access, GatherStoredChannels(access));
    store->EditPayload().resource.storeAlignment = sizeof(uint32_t);
    store->EditPayload().resource.elementType = ElementTypeOf(access.op);
    store->SetResourceFlag(ResourceFlag::Structured, access.Is(IlOp::UavStoreStructured));
    access.ApplyFormat(*store);
    access.ApplyWideAddress(*store);
    t.EmitInst(store);

    // Nobody but the thread itself sees its private memory.
    if (access.Decl().accessMode == il::memory::kPrivateAccessMode && !t.compiler.WantsDebugCode()) {
        t.cfg.WorkSetRemove(store);
    }
}

void EmitUavStoreTyped(const IlMemAccess& access) {
    ScInst* store = MakeStore(access, GatherStoredChannels(access));
    store->SetResourceFlag(ResourceFlag::MaskedTypedStore);
    store->SetResourceFlag(ResourceFlag::MipLevel, access.Is(IlOp::UavStoreMip));
    access.translator.EmitInst(store);
}

}  // namespace yub::sc

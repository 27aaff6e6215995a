/*
 * Decodes one access to an unordered view and builds the instructions for it. The constructor
 * settles which record of cfg.uavDecls describes the view, and `slot` ties everything after it to
 * that record, since Decl() looks it up anew on each call. TranslateMemoryAccess then runs
 * ReadOperands and PrepareAddress, in that order, before an emitter calls Make, which copies the
 * record and the index into the instruction. The Apply methods add the requests that an emitter
 * wants honoured.
 */
#include "compiler/il/memory/mem_access.h"

#include "compiler/il/operands/destinations.h"
#include "compiler/il/resources/resource_operands.h"

namespace yub::sc {
namespace {

using namespace il::memory::uav_flags;
using il::memory::ArenaUnit;
using il::memory::CacheMode;

uint32_t ArenaSlot(ArenaUnit unit) {
    switch (unit) {
    case ArenaUnit::Byte: return kArenaByteUav;
    case ArenaUnit::Short: return kArenaShortUav;
    default: return kArenaDwordUav;
    }
}

// One of the arena's own typed views.
bool IsArenaView(const ResourceDecl& decl) {
    return decl.isDefault && decl.dimension == IlDimension::Buffer &&
           (decl.format == IlFormat::Sint || decl.format == IlFormat::Uint || decl.format == IlFormat::Float);
}

// Structured is tested first, so it wins over the other two. Without a flags word the opcode alone
// parts raw from typed, and whatever is not in the typed list, an atomic for one, counts as raw.
ResourceLayout IndexedLayout(const IlMemAccess& access) {
    if (access.Get(kForm) == IlUavForm::Structured || access.Is(IlOp::UavLoadStructured, IlOp::UavStoreStructured)) {
        return ResourceLayout::Structured;
    }
    using enum IlOp;
    const bool raw = access.il.HasFlagsWord() ? access.Get(kForm) == IlUavForm::Raw ||
                                                    access.Is(UavLoadRaw, UavStoreRaw, UavLoadI8, UavLoadI16, UavLoadU8,
                                                              UavLoadU16, UavStore8, UavStore16)
                                              : !access.Is(UavLoad, UavStore, UavStoreMasked, UavLoadMip, UavStoreMip);
    return raw ? ResourceLayout::Raw : ResourceLayout::Typed;
}

}  // namespace

IlMemAccess::IlMemAccess(IlTranslator& translator)
    : translator(translator),
      il(translator.Inst()),
      op(il.Op()),
      slot(il.Get(il::memory::kResource)),
      ilNumber(slot),
      cacheMode(il.Get(il::memory::kCacheMode)) {
    // Get reads this word, so it must be filled before either helper below runs.
    flags = il.FlagsWord();
    if (!translator.IsMachine()) {
        // The VLIW words name a view by its number alone: taken as one to the view that the instruction names, an
        // access to a view picked by a register would reach another.
        if (il.HasIndexSource()) {
            translator.compiler.Abort(ScStatus::UnsupportedInstruction);
        }
        ReadVliwControls();
        return;
    }
    indexed = il.HasIndexSource();
    if (indexed) {
        DescribeIndexedView();
    }
    translator.cfg.hasOrderedUavAccess |= Get(kOrdered);
}

void IlMemAccess::DescribeIndexedView() {
    // The describing word follows the flags word where there is one, and is the first otherwise.
    // It holds dimension and format for a typed view and the stride in bytes for a structured one:
    // 16 gives 4 dwords.
    const uint32_t word = il.ControlWords()[il.HasFlagsWord()];
    if (Get(kHasResourceWord)) {
        ilNumber = il.ControlWords().back();
    }
    ResourceDecl decl{.layout = IndexedLayout(*this)};
    if (decl.layout == ResourceLayout::Typed) {
        decl.dimension = il::memory::format::kDimension.Get(word);
        decl.format = il::memory::format::kFormat.Get(word);
    } else {
        decl.accessMode = Get(kAccessMode);
        decl.strideDwords = decl.layout == ResourceLayout::Structured ? word / sizeof(uint32_t) : 0;
    }
    // From here on Decl() yields the description built above instead of the named view's record,
    // while ilNumber still holds the number from the IL.
    slot = static_cast<uint32_t>(IndexedUavSlot(translator, Get(kWideIndex)));
    translator.cfg.uavDecls.At(slot) = decl;
}

void IlMemAccess::ReadVliwControls() {
    ScCfg& cfg = translator.cfg;
    inArena = Is(IlOp::UavObjectLoad, IlOp::UavObjectStore);
    if (inArena) {
        arenaUnit = il.Get(il::memory::kArenaUnit);
        // Both numbers move to the arena's view of this unit, so the record fetched below is that
        // view's and not the one that the token names.
        ilNumber = slot = ArenaSlot(arenaUnit);
        cacheMode = arenaUnit == ArenaUnit::Dword ? il.Get(il::memory::kArenaCacheMode) : CacheMode::Default;
    }
    ResourceDecl& decl = cfg.uavDecls.At(slot);
    // Stays set once a single access qualifies. The arena's own typed views are left out.
    decl.hasTypedAccess |= decl.layout == ResourceLayout::Typed && !IsArenaView(decl);
}

void IlMemAccess::ReadOperands() {
    if (il.Dst()) {
        PrepareDst(translator, il.Dst());
    }
    const std::array ownSources{&address, &data, &compareValue};
    const unsigned ownCount = GetIlOpShape(op).srcCount;
    for (unsigned i = 0; i < ownCount; ++i) {
        *ownSources[i] = translator.ResolveSource(i);
    }
    if (indexed) {
        // The index follows the opcode's own sources: with two of them, address and data are
        // sources 0 and 1 and the index is source 2.
        index = translator.ResolveSource(ownCount);
    }
    // What waits in this list has to be emitted before the address arithmetic and the access that
    // come next.
    translator.FlushPendingList(translator.before);
}

IrReg IlMemAccess::View() const {
    // An index that is wide or names a bound descriptor makes the view go by its record's slot; a
    // plain index keeps the IL's number.
    const bool byDescriptor = indexed && (Get(kWideIndex) || Get(kBoundDescriptor));
    return IrReg(OperandKind::Uav, static_cast<int32_t>(byDescriptor ? slot : ilNumber));
}

ScInst* IlMemAccess::Make(IrOp opcode, const IrDst& dst, const IrSrc& first, const IrSrc& at) const {
    ScInst* inst = translator.Here().Make(opcode, dst, {first, at});
    inst->SetUavNumber(View().number);
    inst->SetResourceFlag(ResourceFlag::Ordered, Get(kOrdered));

    const ResourceDecl decl = Decl();
    ResourcePayload& resource = inst->EditPayload().resource;
    resource.layout = decl.layout;
    resource.dimension = decl.dimension;
    resource.format = ToUnderlying(decl.format);
    resource.strideDwords = decl.strideDwords;
    resource.accessMode = decl.accessMode;

    if (indexed) {
        inst->SetResourceFlag(ResourceFlag::Indexed);
        // The count is raised first and the new count is the index's position, so a caller that
        // appends a further source must do so after Make.
        index.StoreIn(*inst, ++inst->srcCount);
        inst->SetFlag(InstFlag::DescriptorIsValue, Get(kWideIndex));
        inst->SetFlag(InstFlag::DescriptorIsAddress, Get(kBoundDescriptor));
        inst->SetFlag(InstFlag::NonUniformResource, Get(kNonUniform));
    }
    return inst;
}

void IlMemAccess::ApplyPrecise(ScInst& inst) const {
    // One precise channel is enough to mark the whole instruction.
    inst.SetFlag(InstFlag::Precise, !translator.preciseChannels.Empty());
}

void IlMemAccess::ApplyCacheMode(ScInst& inst) const {
    // Any mode other than these two leaves both flags off.
    inst.SetResourceFlag(ResourceFlag::Cached, cacheMode == CacheMode::Cached);
    inst.SetResourceFlag(ResourceFlag::Uncached, cacheMode == CacheMode::Uncached);
}

void IlMemAccess::ApplyFormat(ScInst& inst) const {
    inst.EditPayload().resource.dataFormat = Get(kDataFormat);
    inst.EditPayload().resource.numberFormat = ToUnderlying(Get(kNumberFormat));
}

void IlMemAccess::ApplyWideAddress(ScInst& inst) const {
    inst.SetResourceFlag(ResourceFlag::WideAddress, il.Get(il::memory::kAddressInPlace));
}

void IlMemAccess::ApplyData16(ScInst& inst) const {
    // A format may come from the typed view or from the instruction itself. A raw view with data
    // format 0 and its number format left to the resource has none, so 16-bit data fails there.
    const bool hasFormat = Decl().layout == ResourceLayout::Typed || Get(kDataFormat) != 0 ||
                           Get(kNumberFormat) != IlNumberFormat::FromResource;
    if (Get(kData16) && (!hasFormat || Is(IlOp::UavStore8, IlOp::UavStore16))) {
        translator.compiler.Abort(ScStatus::Unsupported);
    }
    inst.SetResourceFlag(ResourceFlag::Data16, Get(kData16));
}

void IlMemAccess::ApplyAddress16(ScInst& inst) const {
    // A typed buffer is no image: it may take 16-bit data, yet a 16-bit address on it ends the
    // compile.
    const bool isImage = Decl().layout == ResourceLayout::Typed && Decl().dimension != IlDimension::Buffer;
    if (Get(kAddress16) && !isImage) {
        translator.compiler.Abort(ScStatus::Unsupported);
    }
    inst.SetResourceFlag(ResourceFlag::Address16, Get(kAddress16));
}

}  // namespace yub::sc

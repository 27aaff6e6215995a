#include "compiler/il/memory/memory_access.h"

#include <array>

#include "compiler/il/memory/mem_access.h"
#include "compiler/il/memory/vliw_stores.h"
#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/operands/translate_operand.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

constexpr uint32_t kOutsideEveryView = 0xFFFFFFFF;

// An access to an undeclared view may be dropped: then it reads zero.
void EmitMachineAccess(const IlMemAccess& access) {
    using enum IlOp;
    IlTranslator& t = access.translator;
    const bool dropped =
        access.Decl().layout == ResourceLayout::Undeclared && t.compiler.IsFlagOn(Option::IgnoreUnboundResources);

    if (access.Is(UavStore, UavObjectStore)) {
        EmitUavStore(access);
    } else if (access.Is(UavStoreMasked, UavStoreMip)) {
        EmitUavStoreTyped(access);
    } else if (t.Row().irOp == IrOp::UavStore) {
        if (!dropped) {
            EmitUavStoreMasked(access);
        }
    } else if (!access.il.Dst()) {
        if (!dropped) {
            EmitUavAtomic(access);
        }
    } else if (dropped) {
        EmitDstZero(t);
    } else if (t.Row().irOp == IrOp::UavLoad) {
        EmitUavLoad(access);
    } else {
        EmitUavAtomicReturn(access);
    }
}

bool IsVliwAtomic(IrOp op) {
    using enum IrOp;
    return IsOneOf(op, UavAdd, UavSub, UavSubRev, UavMinI32, UavMaxI32, UavMinU32, UavMaxU32, UavAnd, UavOr, UavXor,
                   UavCompareExchange, UavExchange, UavInc, UavDec);
}

// The axes of a view of a format that the VLIW targets address by its size query: a slice of an array, or the
// depth of a volume, is the axis above the rows. Buffers, cubes and multisampled views have none.
uint32_t VliwViewAxes(IlDimension dimension) {
    using enum IlDimension;
    switch (dimension) {
    case Texture1D: return 1;
    case Texture2D:
    case Texture1DArray: return 2;
    case Texture2DArray:
    case Texture3D: return 3;
    default: return 0;
    }
}

// The element of a view of a format that the address names: a buffer's is the address. A view of a texture lies row
// after row, slice after slice (depth after depth), as many elements to a row as the view is wide and as many rows to a
// slice as it is high, which its size query gives. Views of other dimensions are not addressed.
IrSrc VliwTypedElement(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    const ResourceDecl decl = access.Decl();
    if (decl.dimension == IlDimension::Buffer) {
        return access.address;
    }
    const uint32_t axes = VliwViewAxes(decl.dimension);
    if (axes == 0 || access.indexed) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    const IrBuilder b = t.Here();
    const IrReg level = b.NewTemp();
    const IrReg size = b.NewTemp();
    const IrReg element = b.NewTemp();
    b.Mov(level, 0);
    ScInst* query = b.Make(IrOp::ResInfo, size, {level});
    query->SetResourceNumber(static_cast<int32_t>(access.ilNumber));
    query->SetUavNumber(static_cast<int32_t>(access.ilNumber));
    static constexpr Swizzle kSizeOfAxes[] = {"x00w", "xy0w", "xyzw"};
    query->EditPayload().resource.componentSelect = kSizeOfAxes[axes - 1];
    query->EditPayload().resource.dimension = decl.dimension;
    b.Place(query);
    const std::array<IrSrc, 3> coordinate = {access.address.X(), access.address.Y(), access.address.At(kChannelZ)};
    const std::array<IrSrc, 3> extent = {size.X(), size.Y(), size.Z()};
    if (axes == 1) {
        b.Mov(element.X(), coordinate[0]);
    } else {
        // From the top axis down: each step multiplies by the extent of the axis below it and adds its coordinate.
        b.MulLo(element.X(), coordinate[axes - 1], extent[axes - 2]);
        b.Add(element.X(), element.X(), coordinate[axes - 2]);
        for (uint32_t axis = axes - 2; axis-- > 0;) {
            b.MulLo(element.X(), element.X(), extent[axis]);
            b.Add(element.X(), element.X(), coordinate[axis]);
        }
    }
    // A coordinate outside the view must not reach an element of another row or slice: the last element of all lies
    // past every view, where the hardware reads 0 and drops writes.
    std::array<IrChannel, 3> outside{};
    for (uint32_t axis = 0; axis < axes; ++axis) {
        outside[axis] = b.Compute(IrOp::CmpGeU32, {coordinate[axis], extent[axis]});
    }
    for (uint32_t axis = 1; axis < axes; ++axis) {
        b.Or(outside[0], outside[0], outside[axis]);
    }
    b.SelectIfZero(element.X(), outside[0], element.X(), kOutsideEveryView);
    return element.X();
}

// Atomics, and stores to views of a format, go to the view itself through buffer words, which name one register for
// the data: the operand in its x (the compared value in y), the stored channels in their own places. The address is a
// dword of a raw or structured view, or an element of a view of a format.
void EmitVliwViewAccess(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    const IrBuilder b = t.Here();
    const ResourceDecl decl = access.Decl();
    if (decl.layout == ResourceLayout::Undeclared) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    const IrSrc address = decl.layout == ResourceLayout::Typed ? VliwTypedElement(access) : access.address;
    const IrReg packed = b.NewTemp();
    if (access.Is(IlOp::UavStore)) {
        b.Mov(packed, access.data);
        ScInst* store = access.Make(IrOp::UavStore, access.View(), packed, address);
        store->MakeRoot();
        t.EmitInst(store);
        return;
    }
    const IrOp op = t.Row().irOp;
    b.Mov(packed.X(), access.data.X());
    if (op == IrOp::UavCompareExchange) {
        b.Mov(packed.Y(), access.compareValue.X());
    }
    const IrSrc operand = op == IrOp::UavCompareExchange ? packed.Read("xy__") : packed.Read("x___");
    ScInst* atomic = access.Make(op, access.View(), operand, address);
    SetAtomicOpKind(access.op, *atomic);
    // A raw or structured view's words are those that global memory holds, where its loads and stores go: the atomic
    // reads global memory after the accesses before it and stands for it before those after it, so that none of them
    // passes it and no load takes a value stored before it.
    const bool inGlobalMemory = decl.layout != ResourceLayout::Typed;
    const IrReg memory(OperandKind::GlobalMemory, 0);
    if (inGlobalMemory) {
        IrSrc(memory).StoreIn(*atomic, ++atomic->srcCount);
    }
    atomic->MakeRoot();
    if (!access.il.Dst()) {
        t.EmitInst(atomic);
    } else {
        atomic->SetResourceFlag(ResourceFlag::ReturnsValue);
        b.Place(atomic);
        b.Project(packed.X(), access.View());
        EmitDstCopy(t, packed.Read("xxxx"));
    }
    if (inGlobalMemory) {
        b.Project(memory, access.View());
    }
}

// A load of a view of a format reads the element at the address through a vertex fetch of the view's buffer, whose
// descriptor gives the format. The fetch reports no residency: a view is mapped whole, which the status read after a
// load that asks for it says (TranslateStatusRead).
void EmitVliwTypedLoad(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    if (access.Decl().layout != ResourceLayout::Typed) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    const IrSrc element = VliwTypedElement(access);
    EmitToDst(t, access.Make(IrOp::UavLoad, {}, access.View(), element));
}

// Whether the program's raw and structured views go to global memory, which holds one of them from its dword 0 and
// gives none a base of its own there: so it is where a program declares one such view alone, or an arena view, which
// stands for every view and shares the words of global memory by design. Otherwise every view is reached through its
// descriptor, as a view of a format is, whose bounds keep each access to its own words.
bool ViewsInGlobalMemory(const ScCfg& cfg) {
    for (uint32_t i = 0; i < cfg.arenaUavs.Size(); ++i) {
        if (cfg.arenaUavs[i].declared) {
            return true;
        }
    }
    uint32_t views = 0;
    cfg.uavDecls.ForEach([&views](uint32_t, const ResourceDecl& decl) {
        views += decl.layout == ResourceLayout::Raw || decl.layout == ResourceLayout::Structured ? 1 : 0;
    });
    return views <= 1;
}

// Whether the access goes to global memory: the first view that the program reaches there takes it. An arena view
// cannot meet a view outside it.
bool InGlobalMemory(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    const int32_t number = static_cast<int32_t>(access.ilNumber);
    if (access.inArena) {
        t.vliwArenaReached = true;
    } else if (ViewsInGlobalMemory(t.cfg) && t.cfg.vliwGlobalMemoryView < 0) {
        t.cfg.vliwGlobalMemoryView = number;
    } else if (t.cfg.vliwGlobalMemoryView != number) {
        t.vliwOwnViewReached = true;
    }
    if (t.vliwArenaReached && t.vliwOwnViewReached) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    return access.inArena || t.cfg.vliwGlobalMemoryView == number;
}

// A raw or structured view outside global memory: its loads fetch the dwords at the address from the view's raw
// buffer, and its stores are buffer words that name the view, one register with the stored dwords in channel order.
void EmitVliwOwnViewAccess(const IlMemAccess& access, WriteMask stored) {
    IlTranslator& t = access.translator;
    const IrBuilder b = t.Here();
    if (access.Is(IlOp::UavLoadRaw, IlOp::UavLoadStructured)) {
        // The dwords from the address, in order; a pass that moves the channels of the result moves their selects.
        ScInst* load = access.Make(IrOp::UavLoadRaw, {}, access.View(), access.address);
        load->EditPayload().resource.componentSelect = kIdentitySwizzle;
        EmitToDst(t, load);
        return;
    }
    const IrReg packed = b.NewTemp();
    b.Mov(packed, access.data);
    Swizzle channels = kUnusedSwizzle;
    for (int c = 0; c < 4; ++c) {
        if (stored.Writes(c)) {
            channels[c] = static_cast<uint8_t>(c);
        }
    }
    ScInst* store = access.Make(IrOp::UavStore, access.View(), packed.Read(channels), access.address);
    store->MakeRoot();
    t.EmitInst(store);
}

// Whether an access of several dwords to the view in global memory checks each of its dwords against the view's
// limit: the address check covers the first, and the dwords after it may run past the end of the view.
bool ChecksEachDword(const IlMemAccess& access) {
    return access.viewLimit && !access.inArena;
}

// The checked address of the access's first dword, in every channel.
IrSrc FirstDword(const IlMemAccess& access) {
    IrSrc first = access.address;
    first.swizzle = Swizzle::Broadcast(access.address.swizzle[kChannelX]);
    return first;
}

// Whether dword `c` of the access lies past the view's limit: not zero when it does. An address that the check
// discarded lies past it with every dword.
IrChannel DwordPastLimit(const IlMemAccess& access, int c) {
    const IrBuilder b = access.translator.Here();
    const IrChannel at = b.Compute(IrOp::AddI32, {FirstDword(access), static_cast<int32_t>(c)});
    return b.Compute(IrOp::CmpGeU32, {at, access.viewLimit->X()});
}

// Loads the dwords from the address into the destination; past the view's limit they read 0.
template <typename MakeLoad>
void EmitVliwGlobalLoad(const IlMemAccess& access, const MakeLoad& makeLoad) {
    IlTranslator& t = access.translator;
    const WriteMask written = WriteMaskOf(access.il.Dst());
    if (!ChecksEachDword(access) || WriteMaskExtent(written) <= 1) {
        EmitToDst(t, makeLoad(IrDst{}));
        return;
    }
    const IrBuilder b = t.Here();
    const IrReg loaded = b.NewTemp();
    t.EmitInst(makeLoad(loaded.Write(written)));
    for (int c : written.Written()) {
        if (c != kChannelX) {
            b.SelectIfZero(loaded.At(c), DwordPastLimit(access, c), loaded.At(c), 0);
        }
    }
    EmitDstCopy(t, loaded);
}

// Stores the written channels at the address, channel c at its dword c. Where each dword is checked, each channel
// after the first is a store of its own, at the address or, past the view's limit, at one that lies outside every
// view.
void EmitVliwGlobalStore(const IlMemAccess& access, WriteMask stored) {
    IlTranslator& t = access.translator;
    const IrReg memory(OperandKind::GlobalMemory, 0);
    const auto emit = [&](WriteMask written, const IrSrc& at) {
        ScInst* store = t.Here().Make(IrOp::StoreIndexed, memory.Write(written), {access.data, at});
        store->MakeRoot();
        t.EmitInst(store);
    };
    const ChannelFlags written = stored.Written();
    if (!ChecksEachDword(access) || written == ChannelFlags::Only(kChannelX)) {
        emit(stored, access.address);
        return;
    }
    const IrBuilder b = t.Here();
    for (int c : written) {
        if (c == kChannelX) {
            emit(WriteMask::Only(c), access.address);
            continue;
        }
        const IrReg at = b.NewTemp();
        b.SelectIfZero(at.X(), DwordPastLimit(access, c), FirstDword(access), IlMemAccess::kDiscardedAddress);
        emit(WriteMask::Only(c), at.X());
    }
}

// The VLIW memory path loads and stores raw and structured data, in global memory at the address that the address
// preparation left. What it has no instruction for fails the compile: dropping it would compile a shader that does
// not do what it says.
void EmitVliwMemAccess(const IlMemAccess& access, const IrSrc& ilAddress) {
    using enum IlOp;
    IlTranslator& t = access.translator;
    const IrReg memory(OperandKind::GlobalMemory, 0);
    const auto stored = [&] { return WriteMask(ResultChannelsOf(access.il.Dst())); };
    if (access.Is(UavStoreRaw, UavStoreStructured) && stored() == kWriteNone) {
        // A store of no channel writes nothing.
        return;
    }
    if (access.Is(UavLoadRaw, UavLoadStructured, UavStoreRaw, UavStoreStructured) && !InGlobalMemory(access)) {
        // A store must not merge across it, whatever it accesses.
        t.vliwPendingStore = {};
        EmitVliwOwnViewAccess(access, stored());
        return;
    }
    if (access.Is(UavStoreStructured) && !ChecksEachDword(access)) {
        EmitVliwStructuredStore(t, stored(), access.data, access.address, ilAddress, t.vliwPendingStore);
        return;
    }
    // A store must not merge across any other access to memory, which may read or write the same words.
    t.vliwPendingStore = {};
    if (access.Is(UavLoadRaw, UavLoadStructured) && !access.inArena && !t.target.IsVliwGen5()) {
        // The first lineage has no word that reads global memory: the load fetches the view's words through its raw
        // buffer, which lies over them there, after the stores to global memory before it.
        EmitVliwGlobalLoad(access, [&](const IrDst& dst) {
            ScInst* load = access.Make(IrOp::UavLoadRaw, dst, access.View(), access.address);
            load->EditPayload().resource.componentSelect = kIdentitySwizzle;
            IrSrc(memory).StoreIn(*load, ++load->srcCount);
            return load;
        });
    } else if (access.Is(UavLoadRaw, UavLoadStructured)) {
        EmitVliwGlobalLoad(access, [&](const IrDst& dst) {
            return t.Here().Make(IrOp::LoadIndexed, dst, {memory, access.address});
        });
    } else if (access.Is(UavStoreRaw, UavStoreStructured)) {
        EmitVliwGlobalStore(access, stored());
    } else if (access.Is(UavStore) || IsVliwAtomic(t.Row().irOp)) {
        EmitVliwViewAccess(access);
    } else if (access.Is(UavLoad)) {
        EmitVliwTypedLoad(access);
    } else {
        t.compiler.Abort(ScStatus::Unsupported);
    }
}

}  // namespace

void TranslateMemoryAccess(IlTranslator& t) {
    IlMemAccess access(t);
    access.ReadOperands();
    const IrSrc ilAddress = access.address;
    access.PrepareAddress();
    if (t.IsMachine()) {
        EmitMachineAccess(access);
    } else {
        EmitVliwMemAccess(access, ilAddress);
    }
    t.FlushPendingList(t.after);
}

}  // namespace yub::sc

#include "compiler/il/memory/memory_access.h"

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

// The element of a view of a format that the address names: a buffer's is the address. A 2D view lies row after row,
// as many elements to a row as the view is wide, which its size query gives. Views of other dimensions are not
// addressed.
IrSrc VliwTypedElement(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    const ResourceDecl decl = access.Decl();
    if (decl.dimension == IlDimension::Buffer) {
        return access.address;
    }
    if (decl.dimension != IlDimension::Texture2D || access.indexed) {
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
    query->payload.resource.componentSelect = "xy0w";
    query->payload.resource.dimension = decl.dimension;
    b.Place(query);
    b.MulLo(element.X(), access.address.Y(), size.X());
    b.Add(element.X(), element.X(), access.address.X());
    // A coordinate outside the view must not reach an element of another row: the last element of all lies past
    // every view, where the hardware reads 0 and drops writes.
    const IrChannel outsideRow = b.Compute(IrOp::CmpGeU32, {access.address.X(), size.X()});
    const IrChannel outsideColumn = b.Compute(IrOp::CmpGeU32, {access.address.Y(), size.Y()});
    b.Or(outsideRow, outsideRow, outsideColumn);
    b.SelectIfZero(element.X(), outsideRow, element.X(), kOutsideEveryView);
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
// descriptor gives the format. The fetch reports no residency.
void EmitVliwTypedLoad(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    if (access.Decl().layout != ResourceLayout::Typed || access.Get(il::memory::uav_flags::kWantsStatus)) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    const IrSrc element = VliwTypedElement(access);
    EmitToDst(t, access.Make(IrOp::UavLoad, {}, access.View(), element));
}

// Global memory holds a raw or structured view from its dword 0, and no view has a base of its own there: the loads
// and stores of a second view would read and write the words of the first, so a program that reaches two is not
// compiled. The arena views stand for every view, and share its words by design.
void ClaimGlobalMemory(const IlMemAccess& access) {
    if (access.inArena) {
        return;
    }
    std::optional<uint32_t>& view = access.translator.vliwGlobalView;
    if (view && *view != access.ilNumber) {
        access.translator.compiler.Abort(ScStatus::Unsupported);
    }
    view = access.ilNumber;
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
    if (access.Is(UavLoadRaw, UavLoadStructured, UavStoreRaw, UavStoreStructured)) {
        ClaimGlobalMemory(access);
    }
    if (access.Is(UavStoreStructured)) {
        EmitVliwStructuredStore(t, stored(), access.data, access.address, ilAddress, t.vliwPendingStore);
        return;
    }
    // A store must not merge across any other access to memory, which may read or write the same words.
    t.vliwPendingStore = {};
    if (access.Is(UavLoadRaw, UavLoadStructured)) {
        EmitToDst(t, t.Here().Make(IrOp::LoadIndexed, {}, {memory, access.address}));
    } else if (access.Is(UavStoreRaw)) {
        ScInst* store = t.Here().Make(IrOp::StoreIndexed, memory.Write(stored()), {access.data, access.address});
        store->MakeRoot();
        t.EmitInst(store);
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

#include "compiler/il/special/memory_export.h"

#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr uint32_t kSlotCount = 5;

// The four words of a stream's address, which the driver supplies; the first is in w.
IrSrc StreamAddress(uint32_t stream) {
    constexpr uint32_t kFirstWordCode = 16;
    const auto word = [&](uint32_t i) { return LiteralComponent::Untyped(stream << 16 | (kFirstWordCode + i)); };
    return LiteralComponents{word(3), word(2), word(1), word(0)};
}

}  // namespace

void TranslateMemoryExport(IlTranslator& t) {
    const IlInst& il = t.Inst();
    IrSrc element = t.ResolveSource(0);
    element.swizzle = "xxxx";
    const IrReg data = t.ResolveSource(1).reg;
    t.FlushPendingList(t.before);

    const IrBuilder b = t.Here();
    const IrReg memory(OperandKind::MemoryResource);
    const IrReg address(OperandKind::ExportAddress);
    b.Emit(IrOp::MemoryResource, memory);

    // Each address reads the one before it, which keeps the exports in order.
    ScInst* setAddress =
        b.Make(IrOp::MadLegacyF32, address,
               {element, IrSrc::Floats(1, 0, 0, 0), StreamAddress(il.Get(il::memory_export::kStream)), memory});
    if (std::exchange(t.exportAddressMade, true)) {
        IrSrc(address).StoreIn(*setAddress, ++setAddress->srcCount);
    }
    b.Place(setAddress);
    setAddress->MakeDeclaration(address.kind, address.number);
    setAddress->SetFlag(InstFlag::HasDst);

    const uint32_t asked = il.Get(il::memory_export::kSlot);
    const IrReg slot(OperandKind::Memory, static_cast<int32_t>(asked < kSlotCount ? asked : 0));
    b.Emit(IrOp::Mov, slot, {data, address, memory})->MakeDeclaration(slot.kind, slot.number);
}

}  // namespace yub::sc

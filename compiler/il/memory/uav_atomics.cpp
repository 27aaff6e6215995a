#include <algorithm>

#include "compiler/il/memory/mem_access.h"
#include "compiler/il/operands/translate_operand.h"

namespace yub::sc {
namespace {

struct AtomicRow {
    IlOp plain;
    IlOp returning;
    AtomicOp operation;
    bool isSigned = false;
};

constexpr AtomicRow kAtomics[] = {
    {IlOp::UavAdd, IlOp::UavAddRtn, AtomicOp::Add},
    {IlOp::UavSub, IlOp::UavSubRtn, AtomicOp::Subtract},
    {IlOp::UavSubRev, IlOp::UavSubRevRtn, AtomicOp::ReverseSubtract},
    {IlOp::UavMinI32, IlOp::UavMinI32Rtn, AtomicOp::Min, true},
    {IlOp::UavMaxI32, IlOp::UavMaxI32Rtn, AtomicOp::Max, true},
    {IlOp::UavMinU32, IlOp::UavMinU32Rtn, AtomicOp::Min},
    {IlOp::UavMaxU32, IlOp::UavMaxU32Rtn, AtomicOp::Max},
    {IlOp::UavAnd, IlOp::UavAndRtn, AtomicOp::And},
    {IlOp::UavOr, IlOp::UavOrRtn, AtomicOp::Or},
    {IlOp::UavXor, IlOp::UavXorRtn, AtomicOp::Xor},
    {IlOp::UavInc, IlOp::UavIncRtn, AtomicOp::Increment},
    {IlOp::UavDec, IlOp::UavDecRtn, AtomicOp::Decrement},
};

bool Compares(const IlMemAccess& access) {
    return access.Is(IlOp::UavCompareStore, IlOp::UavCompareExchange, IlOp::UavCompareExchangeFloat);
}

bool IsWide(const IlMemAccess& access, IlDataSize operandSize) {
    return access.Get(il::memory::uav_flags::kIs64Bit) || operandSize == IlDataSize::Bits64;
}

bool IsWideSource(const IlMemAccess& access, unsigned index) {
    return IsWide(access, il::src_modifier::kDataSize.Get(access.il.Src(index).SrcModifier()));
}

// The data in a new temporary, followed by the value to compare with if there is one.
IrReg PackData(const IlMemAccess& access, bool wide) {
    IlTranslator& t = access.translator;
    const IrBuilder b = t.Here();
    const IrReg packed = b.NewTemp();
    b.Mov(packed, access.data);
    if (Compares(access) && wide) {
        b.Mov(packed.Write("zw"), access.compareValue.Read("xyxy"));
    } else if (Compares(access)) {
        b.Mov(packed.At(static_cast<int>(t.target.CompareChannel())), access.compareValue.X());
    }
    return packed;
}

ScInst* MakeAtomic(const IlMemAccess& access, const IrSrc& data, bool wide) {
    ScInst* atomic = access.Make(access.translator.Row().irOp, access.View(), data, access.address);
    atomic->SetResourceFlag(ResourceFlag::Data64, wide);
    access.ApplyWideAddress(*atomic);
    SetAtomicOpKind(access.op, *atomic);
    return atomic;
}

}  // namespace

// The other atomics have IR opcodes of their own.
void SetAtomicOpKind(IlOp op, ScInst& atomic) {
    const auto* row = std::ranges::find_if(kAtomics, [op](auto& r) { return op == r.plain || op == r.returning; });
    if (row != std::end(kAtomics)) {
        atomic.EditPayload().memory.atomicOp = row->operation;
        atomic.SetResourceFlag(ResourceFlag::Signed, row->isSigned);
    }
}

void EmitUavAtomic(const IlMemAccess& access) {
    IrSrc data = access.data;
    if (Compares(access) || data.negate || data.abs) {
        data = PackData(access, Compares(access) && IsWideSource(access, 2));
    }
    ScInst* atomic = MakeAtomic(access, data, IsWideSource(access, 1));
    access.ApplyPrecise(*atomic);
    access.ApplyAddress16(*atomic);
    access.translator.EmitInst(atomic);
}

void EmitUavAtomicReturn(const IlMemAccess& access) {
    IlTranslator& t = access.translator;
    const IrBuilder b = t.Here();
    const bool wide = IsWide(access, il::dst_modifier::kDataSize.Get(access.il.Dst().DstModifier()));
    const IrReg value = PackData(access, wide);
    b.Place(MakeAtomic(access, value, wide));
    b.Project(value.Write(WriteMask::FirstN(wide ? 2 : 1)), access.View());
    EmitDstCopy(t, wide ? value.Read("xyxy") : value.Read("xxxx"));
}

}  // namespace yub::sc

// The address of an unordered access. The IL counts bytes, as the machine targets do; the VLIW targets count the units
// that they access.

#include "compiler/core/view_bounds.h"
#include "compiler/il/memory/mem_access.h"

namespace yub::sc {
namespace {

constexpr uint32_t kBytesToDwordsShift = 2;
constexpr uint32_t kBytesToShortsShift = 1;

}  // namespace

void IlMemAccess::PrepareAddress() {
    LinearizeAddress();
    const ResourceDecl decl = Decl();
    const bool typed = decl.layout == ResourceLayout::Typed;
    if (typed && decl.dimension == IlDimension::Texture1DArray) {
        address = address.Read("xyyw");
    }
    AdjustAddress();

    savedAddress = address;
    const bool isBuffer = typed ? decl.dimension == IlDimension::Buffer : decl.layout != ResourceLayout::Undeclared;
    if (isBuffer && translator.IsMachine() && translator.compiler.IsFlagOn(Option::BufferUavBaseOffsetWorkaround)) {
        AddViewBase();
    }
}

bool IlMemAccess::IsStructured() const {
    return Decl().layout == ResourceLayout::Structured || Is(IlOp::UavLoadStructured, IlOp::UavStoreStructured);
}

// Where the target shifts in its scalar slot only, a shift computes one channel, so only the channel that the address
// reads is shifted.
IrReg IlMemAccess::ShiftAddress(const IrSrc& source, uint32_t bits, int channel) const {
    const IrReg shifted = translator.NewTemp();
    if (translator.target.GetOpcodeTable().IsOneChannel(IrOp::ShrU32)) {
        translator.Here().ShrU(shifted.At(channel), source.At(channel), bits);
    } else {
        translator.Here().ShrU(shifted, source, translator.IsMachine() ? 0 : bits);
    }
    return shifted;
}

// Leaves one number, unless the hardware takes an element and an offset, coordinates, or a wide address.
void IlMemAccess::LinearizeAddress() {
    const IrBuilder b = translator.Here();
    const IrSrc source = address;
    const ResourceDecl decl = Decl();
    if (IsStructured()) {
        if (!translator.IsMachine() || decl.accessMode == il::memory::kLinearAccessMode) {
            const IrReg sum = ShiftAddress(source, kBytesToDwordsShift, kChannelY);
            const uint32_t strideUnits = decl.strideDwords << (translator.IsMachine() ? kBytesToDwordsShift : 0);
            b.MulLo(sum.X(), b.StructureIndexBelowWrap(source.X(), strideUnits), strideUnits);
            b.Add(sum, sum.X(), sum.Y());
            address = sum.X();
        }
    } else if (decl.layout == ResourceLayout::Raw && !il.Get(il::memory::kAddressInPlace)) {
        address = ShiftAddress(source, kBytesToDwordsShift, kChannelX).X();
    }
    if (inArena && arenaUnit == il::memory::ArenaUnit::Short) {
        address = ShiftAddress(source, kBytesToShortsShift, kChannelX).X();
    }
}

void IlMemAccess::AdjustAddress() {
    const ScCompiler& compiler = translator.compiler;
    const IrBuilder b = translator.Here();
    const ResourceDecl decl = Decl();
    const bool lacksSlice = decl.layout == ResourceLayout::Typed &&
                            (decl.dimension == IlDimension::Texture1D || decl.dimension == IlDimension::Texture2D);

    if (lacksSlice && compiler.IsFlagOn(Option::UavNonArrayFixup)) {
        const IrReg withSlice = b.NewTemp();
        b.Mov(withSlice, address);
        b.Mov(withSlice.Z(), 0);
        address = withSlice;
    } else if (ChecksGlobalMemoryBounds(compiler) && (decl.layout != ResourceLayout::Typed || inArena)) {
        // A view of a format lies outside global memory, where its descriptor bounds its elements.
        const IrReg limit = b.NewTemp();
        const IrReg checked = b.NewTemp();
        b.LoadConstant(limit, translator.target.InternalConstBuffer(), 0);
        b.Mov(checked, address);
        const IrChannel outside = b.Compute(IrOp::CmpGeU32, {checked.X(), limit.X()});
        b.SelectIfZero(checked.X(), outside, checked.X(), kDiscardedAddress);
        address = checked;
        viewLimit = limit;
    }
}

// The base counts bytes. A structured address that names its element and the byte in it apart takes the base in the
// byte's channel and keeps the element's; the others are one number.
void IlMemAccess::AddViewBase() {
    const IrBuilder b = translator.Here();
    const IrReg base = b.NewTemp();
    b.Emit(IrOp::BufferLoadFormat, base, {slot})->SetResourceNumber(translator.target.ResourceBaseTableResource());
    if (IsStructured() && Decl().accessMode != il::memory::kLinearAccessMode) {
        const IrReg sum = b.NewTemp();
        b.Mov(sum, address);
        b.Add(sum.Y(), base.X(), address.Y());
        address = sum;
        return;
    }
    b.Add(base, base.X(), address);
    address = base.X();
}

}  // namespace yub::sc

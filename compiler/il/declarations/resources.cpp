/*
 * Records the resources, views, buffers and arrays that a shader declares. Textures and read-only
 * buffers fill a slot of cfg.resourceTable through DeclareSlot, and unordered access views fill
 * cfg.uavDecls. Arrays instead emit a DeclareResource instruction in the entry, whose immediate
 * holds their size. Repeated declarations are merged in places: some sizes only grow, and defaults
 * yield to a layout already declared.
 */
#include "compiler/il/declarations/resources.h"

#include "compiler/il/declarations/register_numbers.h"
#include "compiler/ir/values/constant_values.h"

namespace yub::sc {
namespace {

// An arena view is accessed in dwords, shorts and bytes through these three.
constexpr uint32_t kLastArenaUav = 1022;

// A size of exactly 65536 is still accepted. The limit also keeps the casts to int32_t in
// DeclareIndexedTemp lossless.
constexpr uint32_t kMaxIndexedTempSize = 1u << 16;

// Rounds down: 16 bytes give 4 dwords, and 14 bytes give 3.
uint32_t DwordsOf(uint32_t bytes) {
    return bytes / sizeof(uint32_t);
}

ScResourceDesc& DeclareSlot(IlTranslator& t, uint32_t slot, ResourceLayout layout, IlDimension dimension) {
    // The slot comes straight from the instruction, so it is checked before it indexes the bit set
    // and the table.
    if (slot >= static_cast<uint32_t>(t.target.Limits().resourceCount)) {
        t.compiler.Abort(ScStatus::TooManyResources);
    }
    t.declaredResources.SetBit(slot);
    ScResourceDesc& resource = t.cfg.resourceTable[slot];
    resource.layout = layout;
    // An unknown dimension does not erase one that the slot already has.
    if (dimension != IlDimension::Unknown) {
        resource.dimension = dimension;
    }
    return resource;
}

void SetTyped(ResourceDecl& uav, IlDimension dimension, IlFormat format) {
    uav.layout = ResourceLayout::Typed;
    uav.dimension = dimension;
    uav.format = format;
}

void SetStructured(ResourceDecl& uav, uint32_t strideBytes) {
    uav.layout = ResourceLayout::Structured;
    uav.strideDwords = DwordsOf(strideBytes);
}

void DeclareUntypedUav(ResourceDecl& uav, const IlInst& inst) {
    const uint32_t stride = inst.ControlWords()[0];
    // The view may be declared more than once, and the largest size wins.
    uav.largestSize = std::max(uav.largestSize, inst.ControlWords()[1]);
    uav.accessMode = inst.Get(il::dcl_typed_uav::kAccessMode);
    // A stride of one dword or less means raw access. A stride of 16 gives a structured view with
    // strideDwords 4, while 4 gives a raw one.
    if (stride > sizeof(uint32_t)) {
        SetStructured(uav, stride);
    } else {
        uav.layout = ResourceLayout::Raw;
    }
}

void DeclareByDefault(ResourceDecl& uav, ResourceLayout layout) {
    // The whole entry is replaced, which is harmless to a real declaration because only an
    // undeclared view gets here.
    if (uav.layout == ResourceLayout::Undeclared) {
        uav = {.layout = layout, .dimension = IlDimension::Buffer, .format = IlFormat::Float, .isDefault = true};
    }
}

// An array is declared as if its element after the last were read.
uint32_t DeclaredSize(IlToken token) {
    // The address part that carries the size depends on HasOffset. An array of 16 elements is
    // named with offset 16, so the offset is the count and needs no addition.
    const auto [first, second] = token.DecodeAddress();
    return static_cast<uint32_t>(token.HasOffset() ? first.offset : second.offset);
}

void DeclareInitialState(IlTranslator& t, IrReg array, uint32_t size) {
    // This goes into the entry wherever the translator currently stands.
    t.InEntry().Emit(IrOp::DeclareResource, array)->EditPayload().immediate = static_cast<int32_t>(size);
}

// Each phase of a hull shader declares its own arrays, and those of one number share a buffer.
void DeclareIndexedTemp(IlTranslator& t, int32_t number, uint32_t size) {
    if (size > kMaxIndexedTempSize) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    ScratchBuffers& buffers = t.cfg.scratchBuffers;
    // Only the first declaration of a number reserves the buffer and emits its instruction. Later
    // ones can only raise the size.
    if (!buffers.Get(number).used) {
        buffers.ReserveScratchBuffer(number);
        DeclareInitialState(t, IrReg(OperandKind::Scratch, number), size);
    }
    int32_t& largest = buffers.At(number).size;
    largest = std::max(largest, static_cast<int32_t>(size));
    ScInst* first = t.cfg.valueTable->GetOrCreate(OperandKind::Scratch, number)->FirstDef();
    // The instruction was emitted with the first size and must follow the maximum. If one phase
    // declares 8 and the next 16, the immediate changes from 8 to 16; a later 4 changes nothing.
    if (first && first->Is(IrOp::DeclareResource)) {
        first->EditPayload().immediate = largest;
    }
}

}  // namespace

void DeclareTexture(IlTranslator& t) {
    using namespace il::dcl_texture;
    const IlInst& inst = t.Inst();
    ScResourceDesc& resource = DeclareSlot(t, inst.Get(kResource), ResourceLayout::Typed, inst.Get(kDimension));
    resource.coordinateMode = inst.Get(kCoordinateMode);
    resource.resultConversion = inst.Get(kResultConversion);
}

void DeclareResource(IlTranslator& t) {
    using namespace il::dcl_resource;
    const IlInst& inst = t.Inst();
    ScResourceDesc& resource = DeclareSlot(t, inst.Get(kResource), ResourceLayout::Typed, inst.Get(kDimension));
    resource.coordinateMode = inst.Get(kUnnormalized) ? IlCoordinateMode::Unnormalized : IlCoordinateMode::Normalized;
    // The format of the X channel alone decides the class of the resource.
    resource.formatClass = kFormatX.Get(inst.TrailingWord(0));
}

void DeclareBuffer(IlTranslator& t) {
    const IlInst& inst = t.Inst();
    const bool structured = inst.Op() == IlOp::DclStructuredBuffer;
    ScResourceDesc& resource = DeclareSlot(
        t, inst.Control(), structured ? ResourceLayout::Structured : ResourceLayout::Raw, IlDimension::Buffer);
    resource.coordinateMode = IlCoordinateMode::Normalized;
    resource.isBuffer = true;
    if (structured) {
        resource.strideDwords = DwordsOf(inst.TrailingWord(0));
    }
}

void DeclareUav(IlTranslator& t) {
    namespace brief = il::dcl_uav;
    namespace full = il::dcl_typed_uav;
    const IlInst& inst = t.Inst();
    UavDeclTable& uavs = t.cfg.uavDecls;
    switch (inst.Op()) {
    case IlOp::DclUav:
        return SetTyped(uavs.At(inst.Get(brief::kUav)), inst.Get(brief::kDimension), inst.Get(brief::kFormat));
    case IlOp::DclTypedUav: {
        // The view's number is in the instruction itself, but its dimension and format are in the
        // first control word.
        const uint32_t type = inst.ControlWords()[0];
        return SetTyped(uavs.At(inst.Get(full::kUav)), full::kDimension.Get(type), full::kFormat.Get(type));
    }
    case IlOp::DclStructuredUav: return SetStructured(uavs.At(inst.Control()), inst.TrailingWord(0));
    case IlOp::DclUntypedUav: return DeclareUntypedUav(uavs.At(inst.Get(full::kUav)), inst);
    default: uavs.At(inst.Control()).layout = ResourceLayout::Raw;
    }
}

void DeclareArenaUav(IlTranslator& t) {
    const bool allAlias = t.compiler.IsFlagOn(Option::ArenaUavsAlias);
    // If arena views alias, all declarations land on the dword entry, which is then marked as
    // standing for all of them.
    const uint32_t number = allAlias ? kArenaDwordUav : t.Inst().Get(il::dcl_typed_uav::kUav);
    if (number > kLastArenaUav) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    t.cfg.arenaUavs.At(number) = {.declared = true, .standsForAll = allAlias};
    // Any arena declaration makes the dword, short and byte views available together. A layout
    // that one of them already has is kept.
    DeclareByDefault(t.cfg.uavDecls.At(kArenaDwordUav), ResourceLayout::Raw);
    DeclareByDefault(t.cfg.uavDecls.At(kArenaShortUav), ResourceLayout::Typed);
    DeclareByDefault(t.cfg.uavDecls.At(kArenaByteUav), ResourceLayout::Typed);
}

void DeclareImmediateConstBuffer(IlTranslator& t) {
    ScCfg& cfg = t.cfg;
    cfg.immediateConstBuffer = t.Inst().InlineData();
    cfg.immediateConstBufferInst =
        t.InEntry().Emit(IrOp::ImmediateConstants, IrReg(OperandKind::ImmediateConstBuffer, kWholeImmediateBuffer));
    // The payload points into the data held by cfg.immediateConstBuffer, so that member is set
    // first and its data must stay in place as long as the instruction is used.
    cfg.immediateConstBufferInst->EditPayload().inlineData = cfg.immediateConstBuffer.data();
}

void DeclareArray(IlTranslator& t) {
    const IlToken array = t.Inst().Src(0);
    const IlRegType type = array.GetRegType();
    const int32_t number = DeclaredNumber(t, array);
    const uint32_t size = DeclaredSize(array);
    // Indexed temps take their own path, since several phases may declare the same number and the
    // sizes have to be merged.
    if (type == IlRegType::IndexedTemp) {
        return DeclareIndexedTemp(t, number, size);
    }
    if (type == IlRegType::ConstBuffer) {
        t.cfg.constBufferSizes.At(number) = size;
    }
    DeclareInitialState(t, IrReg(t.KindOf(type), number), size);
}

void DeclarePersistentMemory(IlTranslator& t) {
    const IlToken array = t.Inst().Src(0);
    t.cfg.persistentSize = DeclaredSize(array);
    DeclareInitialState(t, IrReg(t.KindOf(array.GetRegType())), t.cfg.persistentSize);
}

void DeclareSharedTemps(IlTranslator& t) {
    if (t.target.SharedRegCount() == 0) {
        t.compiler.Abort(ScStatus::Unsupported);
    }
    const IlToken last = t.Inst().Src(0);
    // The number in the token is the count, one above the last register: with 4, registers 0 to 3
    // are declared, and with 0 none. They carry no size, hence the 0.
    t.cfg.sharedRegCount = DeclaredNumber(t, last);
    for (int32_t number = 0; number < t.cfg.sharedRegCount; ++number) {
        DeclareInitialState(t, IrReg(t.KindOf(last.GetRegType()), number), 0);
    }
}

}  // namespace yub::sc

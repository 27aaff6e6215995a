// Loads and stores on typed UAVs, on raw and structured buffers, and on shared memory.

#include "driver/shaderxlate/il_codes.h"
#include "driver/shaderxlate/resource/resource_instruction.h"

namespace yub {

using dxbc::OperandType;
using namespace il::memory;

namespace {

uint32_t FormatWordOf(const RegisterDeclaration& uav) {
    return TypedFormatWord(ToIl(uav.dimension), ToIl(uav.returnType));
}

}  // namespace

// `format` is what describes the buffer when it is picked from a range. A typed UAV access says whether its UAV is
// non-uniform in both modes, the others only when they pick from a range.
void DxbcResourceInstruction::SelectBuffer(IlMemoryInstruction& access, const DxbcOperand& buffer, uint32_t format) {
    const bool typed = access.Op() == IlOp::UavLoad || access.Op() == IlOp::UavStore;
    // Without range binding the instruction names its buffer by number alone, so a relative index
    // fails the translation. With it, the index operand and the format word travel with the
    // access.
    if (!owner_.UsesRangeBinding()) {
        RequireStatic(buffer);
    } else {
        access.Indexed(format, owner_.ResourceIndexOperand(buffer));
    }
    if (buffer.nonUniform && (typed || owner_.UsesRangeBinding())) {
        // UAV and buffer accesses have flag sets of their own, so the register type decides which
        // non-uniform flag is the right one.
        access.AddFlags(buffer.Is(OperandType::Uav) ? uav_flags::kNonUniform(true) : buffer_flags::kNonUniform(true));
    }
}

void DxbcResourceInstruction::EmitBufferLoad(IlOp op, uint32_t temp, const IlSrcOperand& address,
                                             const DxbcOperand& buffer, uint32_t format) {
    // The opcode's shape, not the operand, decides which register type is accepted and which flag
    // set applies. An operand of the other type fails in NumberOf as malformed.
    const bool readsUav = GetIlOpShape(op).words == sc::IlWords::Uav;
    IlMemoryInstruction load(op, NumberOf(buffer, {readsUav ? OperandType::Uav : OperandType::Resource}),
                             IlDstOperand::Temp(temp), {address});
    SelectBuffer(load, buffer, format);
    // The status asked for here is what EmitStatus reads afterwards, so a load without this flag
    // must not be followed by a status read.
    if (IsStatusVariant()) {
        load.AddFlags(readsUav ? uav_flags::kWantsStatus(true) : buffer_flags::kWantsStatus(true));
    }
    // The declaration is looked up only for a UAV; for other buffers the flag is set to false
    // without a lookup.
    load.Set(kGloballyCoherent, readsUav && owner_.DeclarationOf(buffer).globallyCoherent);
    Emit(load.Precise(PreciseAll()));
}

void DxbcResourceInstruction::TranslateTypedLoad() {
    // Arguments are fetched with Argument and TranslateArgument rather than by plain operand
    // number, because in a status variant operand 1 is the status output.
    const Outputs outputs = TranslateOutputs();
    const IlSrcOperand address = TranslateArgument(1);
    const DxbcOperand& uav = Argument(2);
    // The load fills a whole temp in memory order. EmitOutputs then applies the swizzle, which
    // DXBC puts on the UAV operand, and the destination's write mask.
    const uint32_t result = owner_.NewTemp();
    EmitBufferLoad(IlOp::UavLoad, result, address, uav, FormatWordOf(owner_.DeclarationOf(uav)));
    EmitOutputs(outputs, result, uav);
}

void DxbcResourceInstruction::TranslateTypedStore() {
    const DxbcOperand& uav = Operand(0);
    const uint32_t number = NumberOf(uav, {OperandType::Uav});
    // A typed store has no destination operand: the address and the value are both sources, and
    // the UAV is given by its number.
    IlMemoryInstruction store(IlOp::UavStore, number, std::nullopt, {TranslateSrc(1), TranslateSrc(2)});
    SelectBuffer(store, uav, FormatWordOf(owner_.DeclarationOf(uav)));
    Emit(store.Precise(preciseMask_));
}

// A structured access has an element and a byte offset within it. A raw access has only its address, which stands for
// both where the IL wants two.
void DxbcResourceInstruction::TranslateUntypedLoad() {
    const bool structured = base_ == dxbc::Opcode::LdStructured;
    const Outputs outputs = TranslateOutputs();
    const IlSrcOperand element = TranslateArgument(1);
    // For a raw load the one address serves as both element and offset, which the shared memory
    // load below needs, as it takes two sources in either case.
    const IlSrcOperand offset = structured ? TranslateArgument(2) : element;
    const DxbcOperand& memory = Argument(structured ? 3 : 2);
    const bool isUav = memory.Is(OperandType::Uav);
    const uint32_t result = owner_.NewTemp();

    if (memory.Is(OperandType::SharedMemory)) {
        // The register number of the shared memory goes into the control field, which has no room
        // for a relative index.
        RequireStatic(memory);
        Emit(IlInstruction(IlOp::LdsLoadVector, IlDstOperand::Temp(result), {element, offset})
                 .Control(owner_.RegisterNumber(memory))
                 .Precise(PreciseAll()));
    } else if (structured) {
        // The buffer load takes one address operand, so the element goes to x and the byte offset
        // to y of a new temp. A raw load passes its address as it is.
        const IlSrcOperand address = EmitSplitMove(element, kMaskX, offset, kMaskY, kMaskX, kMaskY);
        EmitBufferLoad(isUav ? IlOp::UavLoadStructured : IlOp::BufferLoadStructured, result, address, memory,
                       owner_.DeclarationOf(memory).stride);
    } else {
        EmitBufferLoad(isUav ? IlOp::UavLoadRaw : IlOp::BufferLoadRaw, result, element, memory,
                       isUav ? owner_.DeclarationOf(memory).stride : 0);
    }
    // The loaded components are 32 bits wide. A half destination therefore needs a conversion
    // where any other gets a plain move.
    EmitOutputs(outputs, result, memory, Operand(0).IsHalf() ? IlOp::CvtF32ToF16 : IlOp::Mov);
}

void DxbcResourceInstruction::TranslateUntypedStore() {
    const bool structured = base_ == dxbc::Opcode::StoreStructured;
    const DxbcOperand& memory = Operand(0);
    const DxbcOperand& data = Operand(structured ? 3 : 2);
    // The type check comes before any branch, so a store to anything but a UAV or shared memory is
    // recorded as malformed whichever path follows.
    const uint32_t number = NumberOf(memory, {OperandType::Uav, OperandType::SharedMemory});
    // The destination carries only a mask that tells which dwords are written: a mask of xy writes
    // two dwords. The memory itself is named by number.
    const IlDstOperand dwords = IlDstOperand(IlRegType::Memory).Masked(memory.WriteMask());
    const IlSrcOperand element = TranslateSrc(1);
    const IlSrcOperand offset = structured ? TranslateSrc(2) : element;
    IlSrcOperand value = owner_.TranslateOperand(data);
    // Memory is written in dwords, so a value in 16 bits is widened first. A half operand from a
    // constant buffer is already held in 32 bits and must not be converted again.
    if (data.IsHalf() && !data.IsHeldIn32Bits()) {
        value = WidenToTemp(value);
    }

    if (memory.Is(OperandType::SharedMemory)) {
        RequireStatic(memory);
        // Shared memory takes element and offset as separate sources, so this path ends before the
        // address is packed into a temp.
        return EmitPrecise(IlInstruction(IlOp::LdsStoreVector, dwords, {element, offset, value}).Control(number));
    }
    const IlSrcOperand address =
        structured ? EmitSplitMove(element, kMaskX, offset, kMaskY, kMaskX & PreciseAll(), kMaskY & PreciseAll())
                   : element;
    IlMemoryInstruction store(structured ? IlOp::UavStoreStructured : IlOp::UavStoreRaw, number, dwords,
                              {address, value});
    // The stride describes the elements of a structured buffer; a raw buffer has none and passes
    // 0.
    SelectBuffer(store, memory, structured ? owner_.DeclarationOf(memory).stride : 0);
    Emit(store.Precise(preciseMask_));
}

}  // namespace yub

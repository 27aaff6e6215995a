/*
 * Turns binding records and the driver's own descriptors into values in scalar registers. A value
 * that arrives in registers is returned as its entry instruction; another is loaded from its
 * parent table, which LoadTable reaches by following parent ids up to a table in registers. Public
 * functions look up a record and pass it through Placed, which ends the compile when the layout
 * gives it no place, before ValueOf or LoadTable uses it. Internal descriptors are then loaded at
 * fixed offsets from the table value found this way. Scratch and stream-out descriptors are kept
 * in lowering.descriptors, so their loads go behind the table's value instead of at the end of the
 * current block.
 */
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"

#include "compiler/lower/hwstage/bindings/user_data_layout.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"

namespace yub::sc {
namespace {

constexpr uint32_t kAddressBytes = 8;
constexpr uint32_t kBufferDescriptorBytes = 16;

// A record in registers also needs its entry instruction, because ValueOf and LoadTable return
// that instruction as the value.
bool IsPlaced(const BindingRecord* record) {
    return record && record->placed && (!record->InRegisters() || record->entryInst);
}

// The dereference relies on Abort not returning, since the record may be null here.
const BindingRecord& Placed(const HwStageLowering& lowering, const BindingRecord* record) {
    if (!IsPlaced(record)) {
        lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }
    return *record;
}

// The walk runs only when `inst` is itself a prologue pseudo-instruction, and stops at the last
// one of the run, so that the run is not split. Behind an ordinary instruction the position is
// taken as it is.
McBuilder Behind(McInst* inst) {
    while (inst->IsProloguePseudoOp() && inst->Next() && inst->Next()->IsProloguePseudoOp()) {
        inst = inst->Next();
    }
    return McBuilder::After(inst);
}

McInst* Generated(McInst* load) {
    load->sourcePos = McSourcePos::Generated();
    return load;
}

// Advances `after`, if there is one, to the last instruction that it makes.
McInst* LoadTable(HwStageLowering& lowering, uint32_t id, McInst*& after, uint32_t depth) {
    // An id is a byte, so a longer chain is a cycle.
    const bool isCycle = depth > UserDataEntry::kParent.kMax;
    // A cycle is handed on as a null record and so ends in the same abort as a missing table.
    const BindingRecord& table =
        Placed(lowering, isCycle ? nullptr : lowering.bindings.FindClassGroup(ResourceClass::Tables, id));
    if (table.InRegisters()) {
        return table.entryInst;
    }
    // The parent goes first and moves `after` behind its own load, so the load made here follows
    // the value that it reads. Sizes and offsets of records count dwords: a table of size 2 at
    // offset 6 is an 8-byte load at byte 24 of its parent.
    McOperand* parent = LoadTable(lowering, table.parentId, after, depth + 1)->GetDst();
    const McOp opcode = table.isBufferDescriptor ? McOp::SBufferLoadDwordx : McOp::SLoadDwordx;
    McInst* load = EmitScalarLoad(lowering, opcode, 4 * table.size, parent, 4 * table.offset, after);
    load = table.size == 1 ? WidenAddress32To64(lowering, load) : load;
    // A null `after` stays null, so that further loads are still appended to the current block.
    // Otherwise it moves to the widened address where there is one, since readers have to follow
    // that and not just the load.
    after = after ? load : nullptr;
    return load;
}

McInst* ValueOf(HwStageLowering& lowering, const BindingRecord& record) {
    if (record.InRegisters()) {
        return record.entryInst;
    }
    McOperand* table = LoadDescriptorEntryById(lowering, record.parentId);
    // A table value of 8 bytes is a plain address; one of another size is read as a buffer
    // descriptor.
    const McOp opcode = table->size == kAddressBytes ? McOp::SLoadDwordx : McOp::SBufferLoadDwordx;
    if (record.IsRegisterClassBinding()) {
        return Generated(EmitScalarLoad(lowering, opcode, 4 * record.size, table, 4 * record.offset));
    }
    // An address; a short one is completed with the upper half that all of them share.
    const bool isShort = record.size == 1;
    McInst* address =
        Generated(EmitScalarLoad(lowering, opcode, isShort ? 4 : kAddressBytes, table, 4 * record.offset));
    return isShort ? WidenAddress32To64(lowering, address) : address;
}

// A load of `bytes` at `byteOffset` from `table` among the instructions after `tableValue` in its block.
McInst* FindLoadBehind(McInst* tableValue, McOperand* table, uint32_t byteOffset) {
    // The search ends with the block. It compares the base operand, the size and an immediate
    // offset, so a load whose offset is in a register is not taken.
    for (McInst* inst = tableValue->Next(); inst; inst = inst->Next()) {
        if (inst->Is(McOp::SLoadDwordx) && inst->NumDsts() == 1 && inst->NumSrcs() == 2 &&
            inst->GetDst()->size == kBufferDescriptorBytes && inst->GetSrc(0) == table && inst->SrcIsImm(1) &&
            inst->SrcImm(1) == byteOffset) {
            return inst;
        }
    }
    return nullptr;
}

}  // namespace

McInst* EmitScalarLoad(HwStageLowering& lowering, McOp opcode, uint32_t size, McOperand* base, uint32_t byteOffset,
                       McInst* after) {
    McBuilder b = after ? Behind(after) : lowering.Builder();
    return b.EmitInst(opcode, {McDst::Scalar(size)}, {base, byteOffset, 0});
}

McInst* EmitScalarLoadRegOffset(HwStageLowering& lowering, uint32_t size, McOperand* base, const McValue& offset) {
    return lowering.Builder().EmitInst(McOp::SLoadDwordx, {McDst::Scalar(size)}, {base, offset, 0});
}

McInst* LoadEntryValue(HwStageLowering& lowering, const BindingRecord* record) {
    return ValueOf(lowering, Placed(lowering, record));
}

// `after` is a copy here, so the caller's pointer stays where it was.
McOperand* LoadDescriptorEntryById(HwStageLowering& lowering, uint32_t id, McInst* after) {
    return LoadDescriptorEntryBehind(lowering, id, after);
}

McOperand* LoadDescriptorEntryBehind(HwStageLowering& lowering, uint32_t id, McInst*& after) {
    return LoadTable(lowering, id, after, 0)->GetDst();
}

// Asks without aborting, so a caller can test a class before GetClassEntryValue would end the
// compile.
bool IsClassBound(const HwStageLowering& lowering, ResourceClass id) {
    return IsPlaced(lowering.bindings.FindClass(id));
}

McInst* GetClassEntryValue(HwStageLowering& lowering, ResourceClass id) {
    return ValueOf(lowering, Placed(lowering, lowering.bindings.FindClass(id)));
}

// A class without a place gives null, but one placed in registers without its entry instruction
// still aborts in GetClassEntryValue.
McInst* GlobalShareRangeValue(HwStageLowering& lowering, ResourceClass id) {
    const BindingClass* binding = lowering.bindings.FindClass(id);
    return binding && binding->placed ? GetClassEntryValue(lowering, id) : nullptr;
}

McInst* GetEntryValueById(HwStageLowering& lowering, uint32_t id) {
    return ValueOf(lowering, Placed(lowering, lowering.bindings.FindClassGroup(ResourceClass::UserValues, id)));
}

McInst* LoadInternalDescriptor(HwStageLowering& lowering, InternalDescriptor which, bool reuse) {
    McInst* tableValue = GetClassEntryValue(lowering, ResourceClass::InternalTable);
    McOperand* table = tableValue->GetDst();
    // The enumerators count dwords: GeometryInputRing, 12, lies at byte 48.
    const uint32_t byteOffset = 4 * ToUnderlying(which);
    if (!reuse) {
        return Generated(EmitScalarLoad(lowering, McOp::SLoadDwordx, kBufferDescriptorBytes, table, byteOffset));
    }
    // This can succeed when the table arrives in registers, as its value is then the same
    // instruction at each request. A table value that was itself just loaded is a new instruction
    // with nothing behind it.
    if (McInst* load = FindLoadBehind(tableValue, table, byteOffset)) {
        return load;
    }
    return Generated(
        EmitScalarLoad(lowering, McOp::SLoadDwordx, kBufferDescriptorBytes, table, byteOffset, tableValue));
}

McInst* LoadStageInputRingDescriptor(HwStageLowering& lowering) {
    return LoadInternalDescriptor(lowering, lowering.Stage() == ShaderStage::Geometry
                                                ? InternalDescriptor::GeometryInputRing
                                                : InternalDescriptor::InputRingWrite);
}

McInst* GetScratchDescriptor(HwStageLowering& lowering) {
    // A reference to the kept pointer, so the assignment below fills it for later requests.
    // Loading with reuse puts the descriptor behind the table's value, where it reaches as far as
    // that value does and not just the block that asked first.
    McInst*& descriptor = lowering.descriptors.scratch;
    if (!descriptor) {
        descriptor = LoadInternalDescriptor(
            lowering,
            lowering.Stage() == ShaderStage::Compute ? InternalDescriptor::ComputeScratch : InternalDescriptor::Scratch,
            true);
    }
    return descriptor;
}

McInst* LoadInternalConstantDescriptor(HwStageLowering& lowering, InternalConstantDescriptor which) {
    McOperand* table = GetClassEntryValue(lowering, ResourceClass::InternalConstants)->GetDst();
    return Generated(
        EmitScalarLoad(lowering, McOp::SLoadDwordx, kBufferDescriptorBytes, table, 4 * ToUnderlying(which)));
}

McInst* LoadStreamOutDescriptor(HwStageLowering& lowering, uint32_t buffer) {
    // `buffer` indexes the kept descriptors and has to be within them. In the table the
    // descriptors lie 16 bytes apart, so buffer 2 is at byte 32.
    McInst*& descriptor = lowering.descriptors.streamOut[buffer];
    if (!descriptor) {
        McInst* table = GetClassEntryValue(lowering, ResourceClass::StreamOutBuffers);
        descriptor = EmitScalarLoad(lowering, McOp::SLoadDwordx, kBufferDescriptorBytes, table->GetDst(),
                                    kBufferDescriptorBytes * buffer, table);
    }
    return descriptor;
}

}  // namespace yub::sc

// Atomic operations on UAVs and on shared memory.

#include "driver/shaderxlate/il_codes.h"
#include "driver/shaderxlate/instruction.h"

namespace yub {
namespace {

// The IL opcodes of one atomic operation, by the kind of memory it works on.
struct AtomicOps {
    dxbc::Opcode opcode;
    IlOp uav;
    IlOp sharedMemory;
};

// The opcode must be one of the table's, since the search has no answer for any other. A new
// atomic opcode needs a row here.
const AtomicOps& AtomicOpsOf(dxbc::Opcode opcode) {
    using enum dxbc::Opcode;
    static constexpr AtomicOps kOps[] = {
        {AtomicAnd, IlOp::UavAnd, IlOp::LdsAnd},
        {AtomicOr, IlOp::UavOr, IlOp::LdsOr},
        {AtomicXor, IlOp::UavXor, IlOp::LdsXor},
        {AtomicCmpStore, IlOp::UavCompareStore, IlOp::LdsCompareStore},
        {AtomicIAdd, IlOp::UavAdd, IlOp::LdsAdd},
        {AtomicIMax, IlOp::UavMaxI32, IlOp::LdsMaxI32},
        {AtomicIMin, IlOp::UavMinI32, IlOp::LdsMinI32},
        {AtomicUMax, IlOp::UavMaxU32, IlOp::LdsMaxU32},
        {AtomicUMin, IlOp::UavMinU32, IlOp::LdsMinU32},
        {ImmAtomicIAdd, IlOp::UavAddRtn, IlOp::LdsAddRtn},
        {ImmAtomicAnd, IlOp::UavAndRtn, IlOp::LdsAndRtn},
        {ImmAtomicOr, IlOp::UavOrRtn, IlOp::LdsOrRtn},
        {ImmAtomicXor, IlOp::UavXorRtn, IlOp::LdsXorRtn},
        {ImmAtomicExch, IlOp::UavExchange, IlOp::LdsExchange},
        {ImmAtomicCmpExch, IlOp::UavCompareExchange, IlOp::LdsCompareExchange},
        {ImmAtomicIMax, IlOp::UavMaxI32Rtn, IlOp::LdsMaxI32Rtn},
        {ImmAtomicIMin, IlOp::UavMinI32Rtn, IlOp::LdsMinI32Rtn},
        {ImmAtomicUMax, IlOp::UavMaxU32Rtn, IlOp::LdsMaxU32Rtn},
        {ImmAtomicUMin, IlOp::UavMinU32Rtn, IlOp::LdsMinU32Rtn},
    };
    return *std::ranges::find(kOps, opcode, &AtomicOps::opcode);
}

class DxbcAtomicInstruction final : public DxbcGenericInstruction {
public:
    using DxbcGenericInstruction::DxbcGenericInstruction;

    void Translate() override;

private:
    // Picks the IL form by the kind of memory. The sources must already be in the order that this
    // kind expects.
    void EmitAtomic(const DxbcOperand& memory, const std::optional<IlDstOperand>& dst, IlSources sources);
};

// The operands are the old value if it is returned, the memory, the address, a value to compare with, and the value.
void DxbcAtomicInstruction::Translate() {
    // Relies on the order of the enumeration: the opcodes from ImmAtomicIAdd on are those that
    // return the old value.
    const bool returnsValue = opcode_ >= dxbc::Opcode::ImmAtomicIAdd;
    const bool compares = opcode_ == dxbc::Opcode::AtomicCmpStore || opcode_ == dxbc::Opcode::ImmAtomicCmpExch;
    unsigned position = 0;
    // The position moves on only if there is a destination. For ImmAtomicIAdd the memory, address
    // and value are operands 1, 2 and 3; for AtomicIAdd they are 0, 1 and 2.
    const std::optional<IlDstOperand> dst = returnsValue ? std::optional(TranslateDst(position++)) : std::nullopt;
    const DxbcOperand& memory = Operand(position++);
    const IlSrcOperand address = TranslateSrc(position++);
    if (!compares) {
        return EmitAtomic(memory, dst, {address, TranslateSrc(position)});
    }
    // Translating an operand may write IL, so each has a statement of its own to keep the order
    // fixed.
    const IlSrcOperand expected = TranslateSrc(position++);
    const IlSrcOperand value = TranslateSrc(position);
    // The UAV opcodes take the new value before the one to compare with, the shared memory opcodes
    // after it. Memory of any other type takes the second branch and is refused in EmitAtomic.
    if (memory.Is(dxbc::OperandType::Uav)) {
        EmitAtomic(memory, dst, {address, value, expected});
    } else {
        EmitAtomic(memory, dst, {address, expected, value});
    }
}

void DxbcAtomicInstruction::EmitAtomic(const DxbcOperand& memory, const std::optional<IlDstOperand>& dst,
                                       IlSources sources) {
    const AtomicOps& ops = AtomicOpsOf(opcode_);
    const uint32_t id = owner_.RegisterNumber(memory);
    if (memory.Is(dxbc::OperandType::SharedMemory)) {
        // For shared memory the control field holds the number of the block.
        EmitPrecise(IlInstruction(ops.sharedMemory, dst, sources).Control(id));
    } else if (!memory.Is(dxbc::OperandType::Uav)) {
        // Nothing is emitted for other operand types; the failure is all that remains.
        owner_.Fail(TranslateStatus::Malformed);
    } else if (!owner_.UsesRangeBinding()) {
        // Without range binding the id alone names the UAV.
        Emit(IlMemoryInstruction(ops.uav, id, dst, sources).Precise(preciseMask_));
    } else {
        // With range binding the instruction itself carries the form, dimension, return type and
        // stride. They come from the declaration, which must have been collected before this
        // point.
        const RegisterDeclaration& uav = owner_.DeclarationOf(memory);
        const IlUavDescription description{uav.uavForm, ToIl(uav.dimension), ToIl(uav.returnType), uav.stride};
        Emit(IlUavAtomicInstruction(ops.uav, id, description, dst, sources, owner_.ResourceIndexOperand(memory))
                 .AddFlags(il::memory::uav_flags::kNonUniform(memory.nonUniform))
                 .Precise(preciseMask_));
    }
}

}  // namespace

UniquePtr<DxbcInstruction> CreateAtomicInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    return New<DxbcAtomicInstruction>(owner, opcode);
}

}  // namespace yub

// The values that all routines share get the lowest registers that none of them has used and that no call may change:
// they live across every call. The budget kept room.

#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mcpasses/regalloc/phases.h"
#include "compiler/mcpasses/regalloc/shared_registers.h"

namespace yub::sc {
namespace {

void MakePhysical(McOperand& value, RegFile file, int32_t reg) {
    value.kind = PhysicalKind(file);
    value.number = reg;
}

// Of an instruction that the assignment has passed over.
void AssignDsts(SharedRegisters& shared, McRegAllocator& ra, RegFile file, McInst& inst) {
    // The assignment left this instruction without registers. Clearing NoRegisterDst lets SrcUnit
    // report units to its readers again instead of -1.
    RaInfo(inst).ClearDeadDsts();
    RaInfo(inst).flags.Clear(RaFlag::NoRegisterDst);
    for (uint32_t i = 0; i < inst.NumDsts(); ++i) {
        McOperand& value = *inst.GetDst(i);
        // An alignment of 0 means no constraint, so it is raised to 1 before it is passed on.
        const uint32_t alignment = std::max<uint32_t>(RaInfo(inst).Constraint(i).alignment, 1);
        const int32_t first = shared.Take(file, value.Dwords(), alignment);
        ra.GrowRegisterMap(file, value.number + value.Dwords());
        for (uint32_t k = 0; k < value.Dwords(); ++k) {
            // The map is indexed by the units the value had before. For example, a value with
            // number 70 and four dwords that gets register 12 maps units 70 to 73 to registers 12
            // to 15.
            ra.registerMap[file][value.number + k] = {static_cast<int16_t>(first + k)};
        }
        // This has to follow the loop, because it overwrites the number that the loop uses as its
        // index.
        MakePhysical(value, file, first);
    }
}

InputRole RoleOf(const McInst& inst) {
    return inst.Is(McOp::InitOpnd) ? inst.As<McInitInst>()->role : InputRole::None;
}

bool DefinesSharedStackPointer(const McInst& inst) {
    const auto* stack = inst.TryAs<McStackInst>();
    return RoleOf(inst) == InputRole::StackPointer || (stack && stack->role == StackRole::Frame);
}

// Gives a routine's scratch inputs the registers of the merge: destination 0 holds the resource,
// destination 1 the offset. The merge must already be physical, since its numbers are copied as
// they stand.
void AssignScratchInputs(const McRoutine& routine, const McInst& prologueMerge) {
    for (McInst* inst : routine.head->Insts()) {
        if (const InputRole role = RoleOf(*inst);
            role == InputRole::ScratchResource || role == InputRole::ScratchOffset) {
            const McOperand* shared = prologueMerge.GetDst(role == InputRole::ScratchResource ? 0 : 1);
            MakePhysical(*inst->GetDst(), RegFile::Scalar, shared->number);
        }
    }
}

// Puts every definition of the stack pointer, in the head and end blocks of all routines, in one
// scalar tuple, so that callers and callees agree on it.
void AssignStackPointer(SharedRegisters& shared, McRegAllocator& ra) {
    std::optional<int32_t> reg;
    for (const McRoutine* routine : ra.func.routines) {
        for (const McBlock* block : {routine->head, routine->end}) {
            for (McInst* inst : block->Insts()) {
                if (DefinesSharedStackPointer(*inst)) {
                    const uint32_t alignment = std::max<uint32_t>(RaInfo(*inst).Constraint(0).alignment, 1);
                    // The first definition found takes the registers, with its own size and
                    // alignment; later ones reuse them. Visiting a block twice, as head and as
                    // end, therefore changes nothing.
                    reg = reg ? *reg : shared.Take(RegFile::Scalar, inst->GetDst()->Dwords(), alignment);
                    MakePhysical(*inst->GetDst(), RegFile::Scalar, *reg);
                }
            }
        }
    }
}

}  // namespace

void AssignPrologueRegisters(McRegAllocator& ra) {
    SharedRegisters shared(ra);
    const McInst* terminal = ra.func.TerminalOperand();
    // The vector address does not depend on the prologue merge, so it is handled before the early
    // return below.
    if (McInst* address = terminal ? terminal->SrcDef(0) : ra.keptSpillAddress) {
        AssignDsts(shared, ra, RegFile::Vector, *address);
    }
    McInst* merge = ra.prologueMerge;
    // Without a live merge, the stack pointer and the layout's scratch registers are left
    // untouched.
    if (!merge || !merge->IsLive()) {
        return;
    }
    AssignDsts(shared, ra, RegFile::Scalar, *merge);
    for (const McRoutine* routine : ra.func.routines) {
        if (!routine->isMain) {
            AssignScratchInputs(*routine, *merge);
        }
    }
    AssignStackPointer(shared, ra);
    // Read only after AssignDsts, when the numbers of the merge are registers and no longer units.
    ra.compiler.GetLayout().scratchDescriptorRegister = merge->GetDst(0)->number;
    ra.compiler.GetLayout().scratchOffsetRegister = merge->GetDst(1)->number;
}

}  // namespace yub::sc

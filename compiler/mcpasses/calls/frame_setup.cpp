// In stack mode every routine gets its stack pointer and its frame: the main program's starts at the scratch wave
// offset, a subroutine's is an input, which the register allocator gives the register that the caller's frame
// allocation writes. Each routine allocates its frame with a stack_alloc, and a subroutine releases it before it
// returns; the stack allocation lowering fills in the sizes. Each addr_of then becomes the descriptor, a scalar offset
// from the stack pointer and a vector offset.
//
// Otherwise a subroutine may still be handed the scratch descriptor and wave offset as inputs.

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcpasses/calls/call_lowering.h"

namespace yub::sc {
namespace {

using Kind = McOperandKind;

constexpr uint32_t kDwordBytes = 4;

McInst* NewInput(ScCompiler& compiler, InputRole role, uint32_t size) {
    auto* input = CreateMcInst(compiler, McOp::InitOpnd)->As<McInitInst>();
    input->role = role;
    input->SetDst(0, Kind::VirtualScalar, NewRegNumber(compiler, Kind::VirtualScalar), size);
    return input;
}

// Moves the stack pointer in `source` by `size` bytes per wave.
McStackInst* NewStackInst(ScCompiler& compiler, McOp opcode, StackRole role, McOperand* source, uint32_t size) {
    auto* stack = CreateMcInst(compiler, opcode)->As<McStackInst>();
    stack->role = role;
    stack->SetDst(0, Kind::VirtualScalar, NewRegNumber(compiler, Kind::VirtualScalar), source->size);
    stack->AssignSrc(0, McValue(source));
    stack->SetSrcImm(1, size);
    return stack;
}

uint64_t DistanceFromParentBottom(const McStackObject& object) {
    return object.downward ? object.parent->size - object.offset - object.size : object.offset;
}

}  // namespace

bool CallLowering::LowerAddresses() {
    frames_.clear();
    inputs_.clear();
    bool lowered = false;
    if (StackMode()) {
        for (McBlock* block : func_.Blocks()) {
            for (McInst* inst : block->Insts()) {
                if (inst->Is(McOp::AddrOf)) {
                    LowerAddrOf(*inst);
                }
            }
        }
        for (McRoutine* routine : func_.routines) {
            SetUpFrame(*routine);
        }
        lowered = true;
    } else if (compiler_.IsFlagOn(Option::RegisterSpilling)) {
        for (McRoutine* routine : func_.routines) {
            ScratchInputs(*routine);
        }
        lowered = true;
    }
    frames_.clear();
    inputs_.clear();
    return lowered;
}

const CallLowering::Frame& CallLowering::SetUpFrame(McRoutine& routine) {
    if (const auto found = frames_.find(&routine); found != frames_.end()) {
        return found->second;
    }
    const uint32_t rsrcBytes = ScratchRsrcBytes();
    const uint32_t offsetBytes = ScratchOffsetBytes();
    Frame frame;
    McStackInst* setup = nullptr;
    if (routine.isMain) {
        frame.rsrc = func_.ScratchRsrcInst();
        McInst* waveOffset = func_.ScratchOffsetInst();
        setup = NewStackInst(compiler_, McOp::StackAlloc, StackRole::PointerSetup, waveOffset->GetDst(), 0);
        InsertInstAfter(waveOffset, setup);
        func_.MarkInst(setup);
    } else {
        McBlock& entry = *routine.head;
        frame.rsrc = NewInput(compiler_, InputRole::ScratchResource, rsrcBytes);
        entry.Prepend(frame.rsrc);
        func_.MarkInst(frame.rsrc);
        McInst* incoming = NewInput(compiler_, InputRole::StackPointer, offsetBytes);
        setup = NewStackInst(compiler_, McOp::StackAlloc, StackRole::PointerSetup, incoming->GetDst(), 0);
        entry.Prepend(incoming);
        entry.InsertInstAfterPseudoOps(setup);
    }
    const McFuncSignature& signature = *routine.signature;
    const uint32_t waveSize = compiler_.GetHwInfo().WaveSize();
    // A placeholder until the frame's size is known.
    McStackInst* alloc = NewStackInst(compiler_, McOp::StackAlloc, StackRole::Frame, setup->GetDst(),
                                      static_cast<uint32_t>(signature.callArea->size) * waveSize);
    alloc->alignment = signature.localArea->alignment;
    InsertInstAfter(setup, alloc);
    func_.MarkInst(alloc);
    frame.frameAlloc = alloc;
    frame.spSetup = setup;

    if (!routine.isMain) {
        McBlock& exit = *routine.end;
        McStackInst* release = NewStackInst(compiler_, McOp::StackDealloc, StackRole::Frame, setup->GetDst(), 0);
        exit.InsertInstBeforeExitOps(release);
        McInst* keep = McBuilder::BeforeTerminator(&exit).EmitInst(
            McOp::TermOpnd, {McDst::Fixed(Kind::None, 0, TypeSizeInBytes(Kind::None))}, {McValue(release->GetDst())});
        func_.MarkInst(keep);
    }
    return frames_[&routine] = frame;
}

void CallLowering::LowerAddrOf(McInst& addrOf) {
    const Frame& frame = SetUpFrame(*addrOf.Block()->Routine());
    const McStackObject* object = ObjectOf(addrOf.GetSrc(0));
    if (!object) {
        return;
    }
    using enum McStackObjectKind;
    const McStackObject* parent = object->parent;
    switch (object->kind) {
    case Local: ExpandAddrOf(addrOf, frame.rsrc->GetDst(), frame.spSetup->GetDst(), 0, object->LowOffset()); break;
    // Below the stack pointer once the frame is allocated.
    case CallFrame:
    case Addressed:
    case AddressHolder:
    case AddressPartner:
        ExpandAddrOf(addrOf, frame.rsrc->GetDst(), frame.frameAlloc->GetDst(), parent->size + parent->TopOffset(),
                     DistanceFromParentBottom(*object));
        break;
    // Below the stack pointer at entry, in the caller's frame.
    case Incoming:
    case ByAddress:
        ExpandAddrOf(addrOf, frame.rsrc->GetDst(), frame.spSetup->GetDst(), parent->size + parent->TopOffset(),
                     DistanceFromParentBottom(*object));
        break;
    case None: break;
    }
}

void CallLowering::ExpandAddrOf(McInst& addrOf, McOperand* resource, McOperand* base, uint64_t distance,
                                uint64_t offset) {
    McInst* descriptor = CreateMcInst(compiler_, McOp::Merge);
    descriptor->SetDstOperand(0, addrOf.Dsts()[0]);
    descriptor->AssignSrc(0, McValue(resource));
    InsertInstAfter(&addrOf, descriptor);

    // The scalar offset counts whole waves, so the distance must be a whole number of dwords; the vector offset
    // makes up for rounding it.
    uint32_t pad = 0;
    McInst* scalar = nullptr;
    const bool narrow = base->size == kDwordBytes;
    if (distance == 0) {
        scalar = CreateMcInst(compiler_, narrow ? McOp::SMovB32 : McOp::SMovB64);
        scalar->AssignSrc(0, McValue(base));
    } else {
        if (distance % kDwordBytes != 0) {
            pad = kDwordBytes - distance % kDwordBytes;
            distance += pad;
        }
        scalar = CreateMcInst(compiler_, narrow ? McOp::SSubU32 : McOp::SSubU64);
        scalar->AssignSrc(0, McValue(base));
        scalar->SetSrcImm(1, static_cast<uint32_t>(distance * compiler_.GetHwInfo().WaveSize()));
    }
    scalar->SetDstOperand(0, addrOf.Dsts()[1]);
    InsertInstAfter(&addrOf, scalar);

    McInst* vector = CreateMcInst(compiler_, McOp::VMovB32);
    vector->SetSrcImm(0, static_cast<uint32_t>(offset + pad));
    vector->SetDstOperand(0, addrOf.Dsts()[2]);
    InsertInstAfter(&addrOf, vector);
    addrOf.RemoveAndDestroy();
}

CallLowering::ScratchInputPair CallLowering::ScratchInputs(McRoutine& routine) {
    if (const auto found = inputs_.find(&routine); found != inputs_.end()) {
        return found->second;
    }
    ScratchInputPair pair{func_.ScratchRsrcInst(), func_.ScratchOffsetInst()};
    // A subroutine can only be handed what the main program has.
    if (!routine.isMain && pair.rsrc && pair.waveOffset) {
        pair.rsrc = NewInput(compiler_, InputRole::ScratchResource, pair.rsrc->GetDst()->size);
        pair.waveOffset = NewInput(compiler_, InputRole::ScratchOffset, pair.waveOffset->GetDst()->size);
        routine.head->Prepend(pair.rsrc);
        routine.head->Prepend(pair.waveOffset);
        func_.MarkInst(pair.rsrc);
        func_.MarkInst(pair.waveOffset);
    }
    return inputs_[&routine] = pair;
}

}  // namespace yub::sc

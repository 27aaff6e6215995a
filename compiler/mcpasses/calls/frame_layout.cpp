// Places the stack objects of every routine in the areas of its frame: the results and arguments that are passed on
// the stack at the top of the incoming area, the first result highest and the arguments below the results; the
// routine's own objects upwards from the bottom of its local area. Then the calls' frames are laid out.

#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcpasses/calls/call_lowering.h"

namespace yub::sc {
namespace {

// A record already on the stack keeps the object it has.
void MarkOnStack(McArgRecord& record, McStackObject* object) {
    if (record.place != McValuePlace::Stack) {
        record.place = McValuePlace::Stack;
        record.stackObject = object;
    }
}

// Keeps the order of the records, on which the placement of the values depends, and skips those
// passed in registers. The vector is reused, so it is emptied first.
void CollectStackObjects(const ArenaVector<McArgRecord*>& records, ArenaVector<McStackObject*>& objects) {
    objects.Clear();
    for (const McArgRecord* record : records) {
        if (record->place == McValuePlace::Stack) {
            objects.PushBack(record->stackObject);
        }
    }
}

}  // namespace

// The order matters: marking decides which values need a place, and placing gives the callees'
// objects the offsets that LayoutCallFrames copies to the callers' side. Both loops finish over
// all routines first, since a call may name a routine that comes later in the list.
void CallLowering::LayoutFrames() {
    if (!StackMode()) {
        return;
    }
    for (McRoutine* routine : func_.routines) {
        MarkStackValues(*routine);
    }
    PlaceRoutineObjects();
    LayoutCallFrames();
}

void CallLowering::MarkStackValues(McRoutine& routine) {
    if (routine.head->IsMainEntry()) {
        // The main program has no caller to pass it values, but its calls still need the call area
        // of a signature. Other routines must have their signature by now.
        if (!routine.signature) {
            routine.signature = func_.NewSignature();
            routine.signature->status = McFuncSignature::Status::Main;
        }
        return;
    }
    McFuncSignature& signature = *routine.signature;
    const McPrologueInsts prologue = McFunc::FindPrologueInsts(routine);
    if (prologue.initArgs && !signature.args.Empty()) {
        // Destination i belongs to argument i, and the smaller count bounds the loop: 5
        // destinations and 3 arguments pair up 0 to 2.
        for (uint32_t i = 0; i < std::min(prologue.initArgs->NumDsts(), signature.args.Size()); ++i) {
            if (McStackObject* object = ObjectOf(prologue.initArgs->Dsts()[i])) {
                MarkOnStack(*signature.args[i], object);
            }
        }
    }
    if (prologue.retValues) {
        for (uint32_t j = 0; j < std::min(prologue.retValues->NumSrcs(), signature.rets.Size()); ++j) {
            if (McStackObject* object = ObjectOf(prologue.retValues->GetSrc(j))) {
                MarkOnStack(*signature.rets[j], object);
            }
        }
    }
}

bool CallLowering::PlaceRoutineObjects() {
    bool changed = false;
    ArenaVector<McStackObject*> objects(arena_);
    for (const McRoutine* routine : func_.routines) {
        McFuncSignature* signature = routine->signature;
        if (!signature) {
            continue;
        }
        McStackObject& incoming = *signature->incomingArea;
        CollectStackObjects(signature->rets, objects);
        if (!objects.Empty()) {
            McStackObject::PlaceDownward(0, incoming, objects);
            changed = true;
        }
        CollectStackObjects(signature->args, objects);
        if (!objects.Empty()) {
            // Starts at the size the area has once the results are in, so this cannot move before
            // them. If the results took 16 bytes, the arguments begin 16 below the top.
            McStackObject::PlaceDownward(incoming.size, incoming, objects);
            changed = true;
        }
        objects.Clear();
        for (const McInst* inst : routine->head->Insts()) {
            // Only objects that init_opnd defines in the entry block and that are of the local
            // kind go here, which keeps objects of other kinds out of the local area.
            McStackObject* object = inst->Is(McOp::InitOpnd) ? ObjectOf(inst->GetDst()) : nullptr;
            if (object && object->kind == McStackObjectKind::Local) {
                objects.PushBack(object);
            }
        }
        if (!objects.Empty()) {
            McStackObject::PlaceUpward(*signature->localArea, objects);
            changed = true;
        }
    }
    // True means that some routine had objects to place, not that an offset differs from before.
    return changed;
}

}  // namespace yub::sc

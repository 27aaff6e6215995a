#pragma once

// Calls in the machine's own convention.
//
// Before: a call names its callee's signature, reads its arguments from operands of whatever kind the caller has and
// defines its results likewise; a subroutine takes its values from init_args and init_ret_addr and hands them back
// through ret_values; stack objects are reached through addr_of.
//
// After: every argument, result and return address has its place in the callee's signature, in registers or on the
// stack; the operands at each call have the kinds of the callee's; what goes through the stack is stored and loaded on
// a scratch token per routine. In stack mode every routine also sets up and allocates its frame with stack_alloc,
// which the stack allocation lowering sizes after register allocation, and every addr_of has become arithmetic on the
// stack pointer.

#include "compiler/containers/arena_std.h"
#include "compiler/mc/func.h"

namespace yub::sc {

class McStackObject;
struct McSsaValue;
class McSsaValueTable;

// All steps, in their order.
void LowerCalls(McFunc& func);

class CallLowering {
public:
    explicit CallLowering(McFunc& func);

    // Only for a function with calls: the copies that make a call's operands agree with its callee, and the places of
    // the values in registers, and, for those that find none, on the stack.
    void InsertCallCopies();
    void AssignArgRegisters();
    void PassOnStack();
    // Only in stack mode: the place of every stack object in its routine's frame.
    void LayoutFrames();
    // The frames and addresses in stack mode, or else the scratch inputs of subroutines. False when it did neither.
    bool LowerAddresses();

    // Frames and calls share a stack pointer only in this mode.
    bool StackMode() const;

    // Each expansion of a stack access takes the routine's frame token, with its value in the single-assignment
    // rebuild and the instruction that defines it first, or null while it has none yet; it answers that instruction.
    struct FrameToken {
        int32_t number = 0;
        McInst* def = nullptr;
    };
    McInst* StoreToStack(McInst& inst, uint32_t src, int32_t token, McSsaValue& value, McInst* def);
    McInst* LoadFromStack(McInst& inst, uint32_t dst, int32_t token, McSsaValue& value, McInst* def);
    McInst* LoadIndirectAddress(McInst& addrOf, int32_t token, McSsaValue& value, McInst* def);
    McInst* StoreSelfAddress(McInst& call, int32_t token, McSsaValue& value, McInst* def);

    void MarkStackValues(McRoutine& routine);
    bool PlaceRoutineObjects();
    void LayoutCallFrames();

    // The scratch descriptor's definition, the frame allocation (whose result is the stack pointer below the callees'
    // frames) and the set-up of the stack pointer at entry.
    struct Frame {
        McInst* rsrc = nullptr;
        McInst* frameAlloc = nullptr;
        McInst* spSetup = nullptr;
    };
    const Frame& SetUpFrame(McRoutine& routine);
    void LowerAddrOf(McInst& addrOf);
    // Replaces addr_of by the descriptor, base - distance * wave size as the scalar offset, and `offset` as the vector
    // offset.
    void ExpandAddrOf(McInst& addrOf, McOperand* resource, McOperand* base, uint64_t distance, uint64_t offset);
    struct ScratchInputPair {
        McInst* rsrc = nullptr;
        McInst* waveOffset = nullptr;
    };
    ScratchInputPair ScratchInputs(McRoutine& routine);

private:
    McSsaValue& ValueOf(McSsaValueTable& table, int32_t token) const;
    FrameToken& TokenOf(const McRoutine& routine);
    McInst* EnsureTokenDef(McInst& inst, int32_t token, McSsaValue& value, McInst* def) const;
    McInst* NewAddrOf() const;
    McInst* NewStackRef(const McStackObject& object) const;
    McStackObject* NewValueObject(const McInst& inst, uint32_t size) const;
    McInst* NewDwordAccess(McOp opcode, McInst& addrOf, uint32_t offset) const;
    void DefineToken(McInst& inst, uint32_t dst, int32_t token, McSsaValue& value) const;
    McStackObject* ObjectOf(const McOperand* operand) const;
    uint32_t ScratchRsrcBytes() const;
    uint32_t ScratchOffsetBytes() const;

    ScCompiler& compiler_;
    McFunc& func_;
    Arena& arena_;
    ArenaUnorderedMap<uint32_t, FrameToken> tokens_;  // By the number of the routine's entry block.
    ArenaUnorderedMap<const McRoutine*, Frame> frames_;
    ArenaUnorderedMap<const McRoutine*, ScratchInputPair> inputs_;
};

}  // namespace yub::sc

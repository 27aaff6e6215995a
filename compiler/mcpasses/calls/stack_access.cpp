// The scratch accesses of stack passing, a dword at a time. Each goes through an addr_of of its stack object, which
// the address lowering later turns into arithmetic on the stack pointer, reads the routine's frame token and, for a
// store, defines a new value of it.

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/calls/call_lowering.h"
#include "compiler/mcpasses/regalloc/ssa_builder.h"

namespace yub::sc {
namespace {

using Kind = McOperandKind;

// The destinations of addr_of.
constexpr uint32_t kResourceDst = 0;
// The address lowering indexes the same three results by plain number when it expands an addr_of,
// so these positions must stay in step with it.
constexpr uint32_t kScalarOffsetDst = 1;
constexpr uint32_t kVectorOffsetDst = 2;
constexpr uint32_t kDwordBytes = 4;

}  // namespace

// Gives back `def` if there is one, so a caller that threads the result through a routine's
// accesses creates at most one initial definition. Otherwise the token starts as an init_opnd at
// the top of the routine's first block, ahead of the accesses that read it.
McInst* CallLowering::EnsureTokenDef(McInst& inst, int32_t token, McSsaValue& value, McInst* def) const {
    if (def) {
        return def;
    }
    def = CreateMcInst(compiler_, McOp::InitOpnd);
    DefineToken(*def, 0, token, value);
    value.defining = def->GetDst();
    inst.Block()->Routine()->head->Prepend(def);
    return def;
}

// Tokens have the size of any other; a call's own default is that of its return address.
void CallLowering::DefineToken(McInst& inst, uint32_t dst, int32_t token, McSsaValue& value) const {
    // The info pointer ties the operand to its value, and the entry in `definitions` makes the
    // instruction known to the single-assignment rebuild. The map is keyed by instruction id, so
    // an instruction counts once.
    inst.SetDst(dst, Kind::ScratchToken, token, TypeSizeInBytes(Kind::ScratchToken))->SetInfo(&value);
    value.definitions[inst.Id()] = &inst;
}

// Neither inserted nor given a source; the caller does both. The three results get fresh
// registers.
McInst* CallLowering::NewAddrOf() const {
    McInst* addrOf = CreateMcInst(compiler_, McOp::AddrOf);
    addrOf->SetDst(kResourceDst, Kind::VirtualScalar, NewRegNumber(compiler_, Kind::VirtualScalar), ScratchRsrcBytes());
    addrOf->SetDst(kScalarOffsetDst, Kind::VirtualScalar, NewRegNumber(compiler_, Kind::VirtualScalar), kDwordBytes);
    addrOf->SetDst(kVectorOffsetDst, Kind::VirtualVector, NewRegNumber(compiler_, Kind::VirtualVector), kDwordBytes);
    return addrOf;
}

// Names the object by its index in an operand that an addr_of can take as its source. The caller
// has to insert the instruction.
McInst* CallLowering::NewStackRef(const McStackObject& object) const {
    McInst* ref = CreateMcInst(compiler_, McOp::InitOpnd);
    ref->SetDst(0, Kind::StackObject, static_cast<int32_t>(object.index), static_cast<uint16_t>(object.size));
    return ref;
}

// The caller's copy of a value lies in its call frame; the callee's in its incoming area.
McStackObject* CallLowering::NewValueObject(const McInst& inst, uint32_t size) const {
    McStackObject* object = func_.NewStackObject();
    // The kind settles which stack pointer the address is later measured from: the one after the
    // frame allocation for a call frame, the one at entry for an incoming area.
    object->kind = inst.Is(McOp::Call) ? McStackObjectKind::CallFrame : McStackObjectKind::Incoming;
    object->size = size;
    object->alignment = kDwordBytes;
    return object;
}

// Sources: the vector offset, the scalar offset, for a store its data, and the descriptor.
McInst* CallLowering::NewDwordAccess(McOp opcode, McInst& addrOf, uint32_t offset) const {
    // The caller still has to insert the access, append the token and supply a store's data or a
    // load's destination.
    auto* access = CreateMcInst(compiler_, opcode)->As<McBufferInst>();
    access->offset = offset;
    access->offsetEnable = true;
    access->indexEnable = false;
    access->privateAccess = true;
    access->AssignSrc(McBufferInst::kAddressSrc, McValue(addrOf.Dsts()[kVectorOffsetDst]));
    access->AssignSrc(McBufferInst::kScalarOffsetSrc, McValue(addrOf.Dsts()[kScalarOffsetDst]));
    // A load has no data source, so its descriptor takes that slot; a store's comes one later.
    const uint32_t resource = access->IsStore() ? McBufferInst::kDataSrc + 1 : McBufferInst::kDataSrc;
    access->AssignSrc(resource, McValue(addrOf.Dsts()[kResourceDst]));
    return access;
}

// Replaces source `src` of `inst` by a stack object and writes the old value there just before
// `inst`. The result is the token's initial definition, not the last store: every access reads
// that one at first, and the rebuild at the end of PassOnStack links each to the definition that
// reaches it.
McInst* CallLowering::StoreToStack(McInst& inst, uint32_t src, int32_t token, McSsaValue& value, McInst* def) {
    def = EnsureTokenDef(inst, token, value, def);
    const uint32_t size = inst.GetSrcAccessSize(src);
    // The source may be a slice of a wider register. With `first` 8 and `size` 8, the loop reads
    // bytes 8 and 12 of the register and writes them at offsets 0 and 4 of the object.
    const uint32_t first = inst.GetSrcByteOffset(src);
    McInst* ref = NewStackRef(*NewValueObject(inst, size));
    inst.Block()->InsertInstAtTop(ref);

    McInst* addrOf = NewAddrOf();
    addrOf->AssignSrc(0, McValue(ref->GetDst()));
    InsertInstBefore(&inst, addrOf);
    // Each store goes right after the addr_of, so they stand in reverse order.
    for (uint32_t byte = first; byte < first + size; byte += kDwordBytes) {
        McInst* store = NewDwordAccess(McOp::BufferStoreDword, *addrOf, byte - first);
        store->SetSrcSlice(McBufferInst::kDataSrc, inst.GetSrc(src), byte, kDwordBytes);
        store->AppendSrc(McValue(def->GetDst()));
        DefineToken(*store, 0, token, value);
        InsertInstAfter(addrOf, store);
    }
    // Only now may the source change, since the stores above read the register from it.
    // PassOnStack gets the object back from this operand.
    inst.AssignSrc(src, McValue(ref->GetDst()));
    return def;
}

// The mirror image of StoreToStack: destination `dst` of `inst` becomes a stack object, and loads
// after it define the old register, so the users of that register stay as they are.
McInst* CallLowering::LoadFromStack(McInst& inst, uint32_t dst, int32_t token, McSsaValue& value, McInst* def) {
    def = EnsureTokenDef(inst, token, value, def);
    const bool isCall = inst.Is(McOp::Call);
    // A call's results are loaded in the block that follows it, a routine's arguments in the block
    // of `inst` itself.
    McBlock* block = isCall ? inst.Block()->GetSucc(0) : inst.Block();
    McOperand* loaded = inst.Dsts()[dst];
    const McStackObject& object = *NewValueObject(inst, loaded->size);

    McInst* addrOf = NewAddrOf();
    if (isCall) {
        block->Prepend(addrOf);
    } else {
        block->InsertInstAfterPseudoOps(addrOf);
    }
    McInst* merge = nullptr;
    // A value wider than a dword is loaded in pieces and put together. For 12 bytes, loads at
    // offsets 0, 4 and 8 fill sources 0, 1 and 2 of the merge.
    if (loaded->size > kDwordBytes) {
        merge = CreateMcInst(compiler_, McOp::Merge);
        merge->SetDstOperand(0, loaded);
        // The loads are later inserted at this same point, right after the addr_of, which leaves
        // the merge behind all of them.
        InsertInstAfter(addrOf, merge);
    }
    for (uint32_t byte = 0; byte < loaded->size; byte += kDwordBytes) {
        McInst* load = NewDwordAccess(McOp::BufferLoadDword, *addrOf, byte);
        load->AppendSrc(McValue(def->GetDst()));
        if (merge) {
            merge->AssignSrc(byte / kDwordBytes,
                             McValue(load->SetDst(0, Kind::VirtualVector, NewRegNumber(compiler_, Kind::VirtualVector),
                                                  kDwordBytes)));
        } else {
            load->SetDstOperand(0, loaded);
        }
        // A load only reads the token, so it is entered as a use, where a store is entered as a
        // definition.
        value.uses[load->Id()] = load;
        InsertInstAfter(addrOf, load);
    }
    // Must come after the loads or the merge have taken over the old operand. The addr_of gets its
    // source this late because the operand it refers to is created here.
    McOperand* ref =
        inst.SetDst(dst, Kind::StackObject, static_cast<int32_t>(object.index), static_cast<uint16_t>(object.size));
    addrOf->AssignSrc(0, McValue(ref));
    return def;
}

// For an object passed by address, the stack slot holds the address, not the data. The addr_of is
// made to address the slot, and the dword loaded from there becomes the vector offset that its
// users see, with a scalar offset of zero.
McInst* CallLowering::LoadIndirectAddress(McInst& addrOf, int32_t token, McSsaValue& value, McInst* def) {
    def = EnsureTokenDef(addrOf, token, value, def);
    McInst* load = CreateMcInst(compiler_, McOp::BufferLoadDword);
    McInst* zero = CreateMcInst(compiler_, McOp::SMovB32);
    // The old result operands move to the new instructions before the addr_of gets fresh ones
    // below; the other way round, the users would keep the slot's own address. The descriptor
    // serves both accesses and stays.
    zero->SetDstOperand(0, addrOf.Dsts()[kScalarOffsetDst]);
    zero->SetSrcImm(0, 0);
    load->SetDstOperand(0, addrOf.Dsts()[kVectorOffsetDst]);
    addrOf.SetDst(kVectorOffsetDst, Kind::VirtualVector, NewRegNumber(compiler_, Kind::VirtualVector), kDwordBytes);
    addrOf.SetDst(kScalarOffsetDst, Kind::VirtualScalar, NewRegNumber(compiler_, Kind::VirtualScalar), kDwordBytes);

    auto* access = load->As<McBufferInst>();
    access->offset = 0;
    access->offsetEnable = true;
    access->indexEnable = false;
    access->privateAccess = true;
    load->AssignSrc(McBufferInst::kAddressSrc, McValue(addrOf.Dsts()[kVectorOffsetDst]));
    load->AssignSrc(McBufferInst::kScalarOffsetSrc, McValue(addrOf.Dsts()[kScalarOffsetDst]));
    load->AssignSrc(McBufferInst::kDataSrc, McValue(addrOf.Dsts()[kResourceDst]));
    load->AppendSrc(McValue(def->GetDst()));
    value.uses[load->Id()] = load;
    InsertInstAfter(&addrOf, load);
    // Inserted last, so it lands between the addr_of and the load.
    InsertInstAfter(&addrOf, zero);
    return def;
}

// The object that the call passes by address holds, in its address slot, its own address per lane.
McInst* CallLowering::StoreSelfAddress(McInst& call, int32_t token, McSsaValue& value, McInst* def) {
    def = EnsureTokenDef(call, token, value, def);
    // Arguments start at source 2, so the last of n sits at n + 1: with three arguments, sources 2
    // to 4.
    const uint32_t last = CalleeOf(call)->args.Size() + 1;
    McStackObject* object = ObjectOf(call.GetSrc(last));
    McStackObject* slot = nullptr;
    for (McStackObject* child : object->children) {
        if (child->kind == McStackObjectKind::AddressHolder) {
            slot = child;
        }
    }
    YUB_ASSERT(slot);
    // All of this goes into the block before the call's, ahead of its exit operations.
    McBlock* before = call.Block()->GetPred(0);
    before->Prepend(NewStackRef(*object));
    before->Prepend(NewStackRef(*slot));

    McInst* objectAddress = NewAddrOf();
    objectAddress->SetSrcStackObject(*object);
    McInst* slotAddress = NewAddrOf();
    slotAddress->SetSrcStackObject(*slot);
    McBuilder b = McBuilder::BeforeExitOps(before);
    b.Insert(objectAddress);
    b.Insert(slotAddress);
    // The scalar offset counts the bytes of a whole wave.
    const auto waveShift = static_cast<uint32_t>(std::countr_zero(compiler_.GetHwInfo().WaveSize()));
    // The callee uses the loaded address with a scalar offset of zero, so both parts must be
    // folded into one count of bytes per lane. With 64 lanes the shift is 6: a scalar offset of
    // 1024 becomes 16, and a vector offset of 8 makes the address 24. The shift equals a division
    // only because the wave size is a power of two.
    const McValue perLaneBase = b.EmitTo(McDst::Scalar(kDwordBytes), McOp::SLshrB32,
                                         McValue(objectAddress->Dsts()[kScalarOffsetDst]), McValue::Imm16(waveShift));
    const McValue address = b.EmitTo(McDst::Vector(kDwordBytes), McOp::VAddU32, perLaneBase,
                                     McValue(objectAddress->Dsts()[kVectorOffsetDst]));
    McInst* store = NewDwordAccess(McOp::BufferStoreDword, *slotAddress, 0);
    store->AssignSrc(McBufferInst::kDataSrc, address);
    store->AppendSrc(McValue(def->GetDst()));
    // The store defines the token anew, which orders it before the call that reads the token.
    DefineToken(*store, 0, token, value);
    b.Insert(store);
    return def;
}

}  // namespace yub::sc

// The dependence nodes of the memory-token pass and the small searches that its phases share.

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcpasses/memory_tokens/memory_tokens.h"

namespace yub::sc {
namespace {

// Phis and merges carry memory state without touching memory, yet they count as readers and as
// writers, so they take part in both kinds of dependence.
bool ReadsMemoryAtConstruction(const McInst& inst) {
    return inst.IsLoad() || inst.IsPhi() || inst.IsAtomic() || inst.Kind() == McKind::Fence ||
           inst.Is(McOp::MemMerge, McOp::Fence, McOp::STrap, McOp::Call, McOp::TermOpnd);
}

// A call is absent here because it counts as a writer only for a variable it defines, which the
// node's constructor checks with the key at hand.
bool WritesMemoryAtConstruction(const McInst& inst) {
    return inst.IsStore() || inst.IsPhi() || inst.IsAtomic() || inst.Kind() == McKind::Fence ||
           inst.Is(McOp::MemMerge, McOp::Fence, McOp::STrap);
}

bool Contains(const MemDepNode& outer, const MemDepNode& inner) {
    // The ends are summed in 64 bits, since offset + size can pass 2^32. Offset 0 with size 16
    // contains offset 8 with size 8, as both end at 16.
    return outer.offset <= inner.offset && uint64_t{outer.offset} + outer.size >= uint64_t{inner.offset} + inner.size;
}

// Orders by offset, then by size. InsertRange and FindRange must both search with this order.
bool RangeLess(const MemDepNode* a, uint32_t offset, uint32_t size) {
    return a->offset != offset ? a->offset < offset : a->size < size;
}

}  // namespace

// Compares kind and number, not the pointer, so separate operand objects of one variable match.
// Null matches nothing, not even another null.
bool SameVariable(const McOperand* a, const McOperand* b) {
    return a && b && a->kind == b->kind && a->number == b->number;
}

McOperand* FindSrcByKey(const McInst& inst, const McOperand* key) {
    const int i = IndexOfSrcByKey(inst, key);
    return i < 0 ? nullptr : inst.GetSrc(static_cast<uint32_t>(i));
}

int IndexOfSrcByKey(const McInst& inst, const McOperand* key) {
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (SameVariable(inst.GetSrc(i), key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

McOperand* FindDstByKey(const McInst& inst, const McOperand* key) {
    for (McOperand* dst : inst.Dsts()) {
        if (SameVariable(dst, key)) {
            return dst;
        }
    }
    return nullptr;
}

// Negative when a sorts first. Virtual vectors come before virtual scalars, both by rising number,
// then immediates by falling value, then the rest; null goes last. So v3, v7, s1, 8, 4 is in
// order.
int CompareOperands(const McOperand* a, const McOperand* b) {
    if (!a || !b) {
        return !a ? (b ? 1 : 0) : -1;
    }
    for (McOperandKind kind : {McOperandKind::VirtualVector, McOperandKind::VirtualScalar}) {
        if (a->kind == kind || b->kind == kind) {
            if (a->kind != b->kind) {
                return a->kind == kind ? -1 : 1;
            }
            return a->number < b->number ? -1 : a->number > b->number ? 1 : 0;
        }
    }
    if (a->IsImmediate() || b->IsImmediate()) {
        if (a->kind != b->kind) {
            return a->IsImmediate() ? -1 : 1;
        }
        // Just the low 32 bits are compared, and as unsigned values, so a negative constant sorts
        // ahead of a small positive one.
        const auto x = static_cast<uint32_t>(a->bits);
        const auto y = static_cast<uint32_t>(b->bits);
        return x > y ? -1 : x < y ? 1 : 0;
    }
    return a == b ? 0 : a > b ? -1 : 1;
}

// Moves constant terms from the address into the offset, keeping their sum the same modulo 2^32.
// With offset 8, address = b + 16 and b = a - 4, the offset becomes 24 and then 20, and the
// address ends as a. Where a step is refused, both arguments keep the values of the last completed
// step.
void PeelConstantOffset(McOperand*& address, uint32_t& offset) {
    while (address && (address->kind == McOperandKind::VectorReg || address->kind == McOperandKind::VirtualVector) &&
           address->def) {
        const McInst& def = *address->def;
        McOperand* next = nullptr;
        int64_t value = offset;
        if (def.Is(McOp::VAddU32, McOp::VAddCoU32, McOp::VAddI32)) {
            const int constant = def.SrcIsImm(0) ? 0 : def.SrcIsImm(1) ? 1 : -1;
            if (constant < 0) {
                return;
            }
            value += def.SrcImm(static_cast<uint32_t>(constant));
            next = def.GetSrc(static_cast<uint32_t>(1 - constant));
            if (value >= (int64_t{1} << 31)) {
                return;
            }
        } else if (def.Is(McOp::VSubU32, McOp::VSubCoU32, McOp::VSubI32) ||
                   def.Is(McOp::VSubrevU32, McOp::VSubrevCoU32)) {
            // The reversed forms subtract source 0 from source 1. In either form the constant has
            // to be the subtrahend, since a constant minus a register is not that register plus an
            // offset.
            const uint32_t constant = def.Is(McOp::VSubrevU32, McOp::VSubrevCoU32) ? 0 : 1;
            if (!def.SrcIsImm(constant)) {
                return;
            }
            value -= def.SrcImm(constant);
            next = def.GetSrc(1 - constant);
            if (value < -(int64_t{1} << 31) || value >= (int64_t{1} << 31)) {
                return;
            }
        } else {
            return;
        }
        // A negative sum is stored modulo 2^32: 4 - 8 leaves 0xFFFFFFFC. The next round reads it
        // as unsigned, so a further small step exceeds the limit and ends the walk.
        offset = static_cast<uint32_t>(value);
        address = next;
    }
}

// A slot beyond the table reads as 0 here, as it does in the two lookups below, so callers need no
// range check of their own.
uint32_t SlotDwords(const ShaderRegLayout& layout, uint32_t slot) {
    return slot < layout.scratchRegions.Size() ? layout.scratchRegions[slot].count : 0;
}

uint32_t SlotFirstDword(const ShaderRegLayout& layout, uint32_t slot) {
    return slot < layout.scratchRegions.Size() ? layout.scratchRegions[slot].startOffset : 0;
}

uint32_t SlotMultiplier(const ShaderRegLayout& layout, uint32_t slot) {
    return slot < layout.scratchRegions.Size() ? layout.scratchRegions[slot].unitsPerElement : 0;
}

// Nodes.

MemDepNode::MemDepNode(Arena& arena, McInst* instruction, const McOperand* key)
    : inst(instruction), inputSet(arena, 4), kind(key->kind) {
    // The address counts as unknown at first. AddInput and MarkCovered ignore the offset and size
    // of an input for which this flag is set.
    Set(AnyAddress);
    Set(Phi, instruction->IsPhi());
    Set(ReadsMemory, ReadsMemoryAtConstruction(*instruction));
    Set(WritesMemory, WritesMemoryAtConstruction(*instruction));
    if (instruction->Is(McOp::Call) && FindDstByKey(*instruction, key)) {
        Set(WritesMemory);
    }
}

// Returns the node of this instruction for the variable of key, creating the array and the node on
// first use. Apart from InitOpnd, an instruction takes its origin from the node of the definition
// it reads, so that node should exist first.
MemDepNode* MemDepNode::GetOrMake(MemTokenPass& pass, McInst* inst, const McOperand* key) {
    InstNodeArray* array = InstNodeArray::Of(inst);
    if (!array) {
        uint32_t capacity = 1;
        if (!inst->Is(McOp::Phi, McOp::InitOpnd, McOp::MemMerge)) {
            capacity = 0;
            for (const McSrcEntry& src : inst->Srcs()) {
                // One slot for each scratch or LDS token source: an instruction that reads one of
                // each gets two. At least one slot is made even when there are none.
                capacity += src.operand &&
                            (src.operand->Is(McOperandKind::ScratchToken) || src.operand->Is(McOperandKind::LdsToken));
            }
            capacity = std::max(capacity, 1u);
        }
        array = InstNodeArray::Make(pass.PassArena(), capacity);
        inst->SetInfo(array);
    }
    MemDepNode* node = array->Find(key);
    if (!node) {
        node = pass.NewNode(inst, key);
        array->Put(key, node);
        node->inst = inst;
    }
    if (inst->Is(McOp::InitOpnd)) {
        // InitOpnd begins the variable's chain and is its own origin.
        node->origin = inst;
        return node;
    }
    if (const McOperand* src = FindSrcByKey(*inst, key)) {
        // Without a node at the definition the origin stays as it was, and while it is null
        // InstNodeArray::Find passes this node over.
        if (const MemDepNode* previous = FindNode(src->def, key)) {
            node->origin = previous->origin;
        }
    }
    return node;
}

// A node starts with the single field `input`. Once InputList is set, `inputs` is the storage and
// `input` is null, so code that reads inputs should go through InputCount and InputAt.
uint32_t MemDepNode::InputCount() const {
    return Has(InputList) ? inputs->Size() : input ? 1 : 0;
}

MemDepNode* MemDepNode::InputAt(uint32_t i) {
    if (Has(InputList)) {
        return inputs->At(i);
    }
    return i == 0 ? input : nullptr;
}

bool MemDepNode::HasInput(MemDepNode* node) const {
    return Has(InputList) ? inputs->Contains(node) : input == node;
}

void MemDepNode::AddInput(ScCompiler& compiler, MemDepNode* node) {
    // A phi of any token but the LDS one keeps repeated inputs. Adding n twice gives it the list
    // n, n, while another node still has the single input n.
    const bool phiOfScratch = Has(Phi) && kind != McOperandKind::LdsToken;
    if (!Has(InputList)) {
        if (input == node && !phiOfScratch) {
            return;
        }
        if (!input) {
            input = node;
        } else {
            inputs = compiler.GetPassArena().New<ArenaVector<MemDepNode*>>(compiler.GetPassArena());
            inputs->PushBack(input);
            input = nullptr;
            Set(InputList);
        }
    }
    if (Has(InputList)) {
        const bool known = inputSet.Contains(node);
        if (phiOfScratch || !known) {
            inputs->PushBack(node);
        }
        if (!known) {
            inputSet.Insert(node);
        }
    }
    // Being covered passes from an input to this node only where both ranges are known and exactly
    // equal.
    if (node->Has(Covered) && !node->Has(AnyAddress) && !Has(AnyAddress) && node->offset == offset &&
        node->size == size) {
        Set(Covered);
    }
}

void MemDepNode::SetInput(ScCompiler& compiler, uint32_t k, MemDepNode* node) {
    if (Has(InputList)) {
        if (MemDepNode* old = InputAt(k)) {
            inputSet.Remove(old);
        }
        inputs->At(k) = node;
        inputSet.Insert(node);
        return;
    }
    if (k == 0) {
        input = node;
        return;
    }
    // An index above 0 needs the list form, so the lone input moves to index 0 first.
    inputs = compiler.GetPassArena().New<ArenaVector<MemDepNode*>>(compiler.GetPassArena());
    inputs->At(0) = input;
    inputs->At(k) = node;
    input = nullptr;
    Set(InputList);
    inputSet.Insert(node);
}

void MemDepNode::RemoveInput(MemDepNode* node) {
    if (!Has(InputList)) {
        if (input == node) {
            input = nullptr;
        }
        return;
    }
    if (inputs->Remove(node)) {
        inputSet.Remove(node);
        // The set holds a node once however often the list does, so it is put back when another
        // copy remains. InputList stays set even if the list becomes empty.
        if (inputs->Contains(node)) {
            inputSet.Insert(node);
        }
    }
}

// Makes node the sole input and returns to the single-field form; null leaves the node without
// inputs. The user lists of the former inputs are not touched.
void MemDepNode::ResetInputs(ScCompiler& compiler, MemDepNode* node) {
    (void)compiler;
    Set(InputList, false);
    inputs = nullptr;
    inputSet.Clear();
    input = node;
}

void MemDepNode::AddUser(ScCompiler& compiler, MemDepNode* node) {
    if (!users) {
        users = compiler.GetPassArena().New<ArenaVector<MemDepNode*>>(compiler.GetPassArena());
    }
    users->PushBack(node);
}

void MemDepNode::RemoveUser(MemDepNode* node) {
    if (users) {
        users->Remove(node);
    }
}

// AddUser does not look for duplicates, so one node may be entered several times; this drops every
// entry of it.
void MemDepNode::RemoveAllUser(MemDepNode* node) {
    if (users) {
        users->RemoveIf([&](MemDepNode* user) { return user == node; });
    }
}

void MemDepNode::MakeRanges(ScCompiler& compiler) {
    ranges = compiler.GetPassArena().New<ArenaVector<MemDepNode*>>(compiler.GetPassArena());
}

// Keeps the list sorted and free of duplicates; for an equal range the entry already there stays.
// MakeRanges must have run. With (0,4), (0,16), (8,4) in the list, (4,4) goes in at index 2.
void MemDepNode::InsertRange(MemDepNode* range) {
    uint32_t low = 0;
    uint32_t high = ranges->Size();
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        if (RangeLess((*ranges)[middle], range->offset, range->size)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < ranges->Size() && (*ranges)[low]->offset == range->offset && (*ranges)[low]->size == range->size) {
        return;
    }
    ranges->InsertAt(low, range);
}

// Finds only an exact match of offset and size, not a larger range around it. Null also means that
// no list was made.
MemDepNode* MemDepNode::FindRange(uint32_t rangeOffset, uint32_t rangeSize) const {
    if (!ranges) {
        return nullptr;
    }
    uint32_t low = 0;
    uint32_t high = ranges->Size();
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        if (RangeLess((*ranges)[middle], rangeOffset, rangeSize)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < ranges->Size() && (*ranges)[low]->offset == rangeOffset && (*ranges)[low]->size == rangeSize) {
        return (*ranges)[low];
    }
    return nullptr;
}

// Phis whose inputs all lead to one node are looked through. A walk that comes back to where it started ends there, so
// a phi whose inputs all lead back to itself is its own chain end.
MemDepNode* MemDepNode::ChainEnd() {
    if (!Has(Phi)) {
        return this;
    }
    const McInst* head = origin;
    MemDepNode* current = this;
    for (uint32_t steps = 0; steps < 4096; ++steps) {
        // The definition that begins the variable has nothing behind it to look through.
        if (current->inst == head) {
            return current;
        }
        MemDepNode* first = current->InputAt(0);
        if (!first) {
            return current;
        }
        // Follows phis with a single input. It stops at current, at stopAt, at the origin, and at
        // a node that is no phi or has several inputs; the counter bounds a ring of phis that
        // meets none of these.
        const auto walk = [&](MemDepNode* from, MemDepNode* stopAt) {
            uint32_t guard = 0;
            while (from != current && from != stopAt && from->Has(Phi) && from->inst != head &&
                   from->InputCount() == 1 && ++guard < 4096) {
                from = from->InputAt(0);
            }
            return from;
        };
        MemDepNode* target = walk(first, nullptr);
        if (target == current) {
            // Input 0 leads back here; another input may lead out.
            target = nullptr;
        }
        const uint32_t count = current->InputCount();
        for (uint32_t k = 1; k < count; ++k) {
            MemDepNode* other = current->InputAt(k);
            if (!other || other == current) {
                continue;
            }
            MemDepNode* end = walk(other, target);
            // This input only leads back round a loop and adds no source. For p = phi(a, q) and q
            // = phi(p), input 0 ends at a and q returns to p, so the walk goes on from a.
            if (end == current) {
                continue;
            }
            if (!target) {
                target = end;
            } else if (end != target) {
                // Two different ends meet here, so this phi is a real merge and cannot be looked
                // through.
                return current;
            }
        }
        if (!target) {
            return current;
        }
        current = target;
        if (!current->Has(Phi)) {
            return current;
        }
    }
    return current;
}

// Marks this node and then, through its inputs, each one whose known range contains the range of
// the node before it. From offset 8, size 4 it goes on to an input at offset 0, size 16, but not
// to one at offset 8, size 2. The flag is set before the recursion, which ends it on cycles.
void MemDepNode::MarkCovered() {
    Set(Covered);
    const uint32_t count = InputCount();
    for (uint32_t i = 0; i < count; ++i) {
        MemDepNode* source = InputAt(i);
        if (source && !source->Has(AnyAddress) && !source->Has(Covered) && Contains(*source, *this)) {
            source->MarkCovered();
        }
    }
}

// Marks this node and all that its inputs lead to, with a work list in place of recursion. The
// marks are not cleared here, so a later call from another node stops where an earlier one has
// been.
void MemDepNode::MarkReachable(ScCompiler& compiler) {
    if (Visits()) {
        return;
    }
    flags2 |= Visited;
    Arena& arena = compiler.GetAnalysisArena();
    ArenaVector<MemDepNode*> work(arena);
    const auto pushInputs = [&](MemDepNode& node) {
        const uint32_t count = node.InputCount();
        for (uint32_t i = 0; i < count; ++i) {
            MemDepNode* source = node.InputAt(i);
            if (source && !source->Visits()) {
                work.PushBack(source);
            }
        }
    };
    pushInputs(*this);
    while (!work.Empty()) {
        MemDepNode* node = work.PopBack();
        // A node can be pushed by several users before its turn comes, so it is tested again.
        if (!node->Visits()) {
            node->flags2 |= Visited;
            pushInputs(*node);
        }
    }
}

// Takes the region of this node's instruction as the loop. For a phi at the loop's head, the
// result is the state on entry, not the one carried round. Null means that no input lies outside;
// without a region, the first input present is returned.
MemDepNode* MemDepNode::FirstInputOutsideLoop() {
    McRegion* loop = inst->Block() ? inst->Block()->region : nullptr;
    const uint32_t count = InputCount();
    for (uint32_t i = 0; i < count; ++i) {
        MemDepNode* source = InputAt(i);
        if (!source) {
            continue;
        }
        if (!loop) {
            return source;
        }
        McRegion* region = source->inst->Block() ? source->inst->Block()->region : nullptr;
        // An input whose instruction has no block or no region counts as outside.
        if (!region || !region->IsEnclosedBy(loop)) {
            return source;
        }
    }
    return nullptr;
}

// Looks for the register that holds this node's value, passing phis that offer no choice: those
// with one input, or with two equal ones. A phi with differing inputs and no value of its own
// gives null.
McOperand* MemDepNode::ValueOperand() {
    MemDepNode* node = this;
    for (uint32_t guard = 0; guard < 4096 && !node->valueInst && node->Has(Phi); ++guard) {
        const uint32_t count = node->InputCount();
        if (count == 1 || (count == 2 && node->InputAt(0) == node->InputAt(1))) {
            node = node->InputAt(0);
        } else {
            break;
        }
    }
    McInst* value = node->valueInst;
    // The value may itself come through phis with one source, so these are skipped to reach the
    // operand first defined.
    for (uint32_t guard = 0; guard < 4096 && value && value->IsPhi() && value->NumSrcs() == 1 && value->SrcDef(0);
         ++guard) {
        value = value->SrcDef(0);
    }
    return value ? value->GetDst(0) : nullptr;
}

InstNodeArray* InstNodeArray::Make(Arena& arena, uint32_t capacity) {
    auto* array = arena.New<InstNodeArray>();
    array->capacity = static_cast<uint16_t>(capacity);
    array->slots = arena.NewArray<MemDepNode*>(capacity).data();
    return array;
}

// Nodes do not store their key; they are recognised by destination 0 of their origin. One whose
// origin is still unknown is skipped.
MemDepNode* InstNodeArray::Find(const McOperand* key) const {
    for (uint32_t i = 0; i < count; ++i) {
        MemDepNode* node = slots[i];
        if (node && node->origin && SameVariable(node->origin->GetDst(0), key)) {
            return node;
        }
    }
    return nullptr;
}

// Replaces the entry of the same variable or else appends. The capacity is fixed by Make, and when
// no slot is free the array is left unchanged.
void InstNodeArray::Put(const McOperand* key, MemDepNode* node) {
    uint32_t slot = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (slots[i] && slots[i]->origin && SameVariable(slots[i]->origin->GetDst(0), key)) {
            slot = i;
            break;
        }
    }
    if (slot >= capacity) {
        // A node made before its origin is known takes the first free slot.
        for (slot = 0; slot < capacity && slots[slot]; ++slot) {
        }
        if (slot >= capacity) {
            return;
        }
    }
    slots[slot] = node;
    // The count is one past the highest slot in use, not the number of nodes, so that the scan in
    // Find reaches them all.
    count = static_cast<uint16_t>(std::max<uint32_t>(count, slot + 1));
}

// Only looks up, and returns null where GetOrMake would create a node.
MemDepNode* FindNode(const McInst* inst, const McOperand* key) {
    const InstNodeArray* array = InstNodeArray::Of(inst);
    return array ? array->Find(key) : nullptr;
}

}  // namespace yub::sc

// The states of the memory variables while the memory-token pass walks a routine, and what each access does to them.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/memory_tokens/memory_tokens.h"

namespace yub::sc {
namespace {

// Ranges are half open: [0, 4) and [4, 8) do not overlap, since 4 < 0 + 4 fails. The sums are made
// in 64 bits so that a range near the top of the 32-bit space does not wrap to a small end.
bool Overlap(uint32_t aOffset, uint32_t aSize, uint32_t bOffset, uint32_t bSize) {
    return uint64_t{aOffset} < uint64_t{bOffset} + bSize && uint64_t{bOffset} < uint64_t{aOffset} + aSize;
}

// A range contains itself, and [0, 8) contains [4, 8), since 0 <= 4 and 8 >= 8. Callers that need
// to tell an equal range apart compare offset and size as well.
bool ContainsRange(uint32_t outerOffset, uint32_t outerSize, uint32_t offset, uint32_t size) {
    return outerOffset <= offset && uint64_t{outerOffset} + outerSize >= uint64_t{offset} + size;
}

// Null if the instruction has no source of that kind.
McOperand* FirstSrcOfKind(const McInst& inst, McOperandKind kind) {
    for (const McSrcEntry& src : inst.Srcs()) {
        if (src.operand && src.operand->kind == kind) {
            return src.operand;
        }
    }
    return nullptr;
}

// A node belongs to a block's own joins when it is a phi of that block.
bool IsOwnJoin(const MemDepNode* node, const McBlock* block) {
    return node->inst->IsPhi() && node->inst->Block() == block;
}

// True for a read of `bytes` bytes from byte 0 of a virtual register without negation or absolute
// value. Immediates fail it, which is how Evaluate tells the register side of an operation from
// the constant side.
bool IsVirtualRegRead(const McInst& inst, uint32_t i, uint32_t bytes) {
    const McOperandKind kind = inst.SrcKind(i);
    return (kind == McOperandKind::VirtualVector || kind == McOperandKind::VirtualScalar) &&
           inst.GetSrcAccessSize(i) == bytes && inst.GetSrcByteOffset(i) == 0 && !inst.SrcNegated(i) && !inst.SrcAbs(i);
}

// `offset` and `size` count for nothing unless `known` is set; ScratchAddress may fill them in and
// then give up.
struct KnownAddress {
    bool known = false;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// The offsets of private accesses count from the scratch offset. An access from another base, such as a routine's
// frame or a call's arguments, lies at an address that its offsets alone do not give.
bool FromScratchOffset(const McInst& inst) {
    const McInst* scratchOffset = inst.Block()->Func().ScratchOffsetInst();
    // Without a scratch offset in the routine no private access has a known address.
    return scratchOffset && inst.SrcDef(McBufferInst::kScalarOffsetSrc) == scratchOffset;
}

// Gives the bytes that a private buffer access touches, if the instruction alone tells them.
// Indexed, 64-bit and flat addressing, atomics taken as writes and other bases all leave the
// address unknown, which callers treat as a possible touch of the whole variable.
KnownAddress ScratchAddress(const McInst& inst, bool write) {
    KnownAddress address;
    const McBufferInst* buffer = inst.TryAs<McBufferInst>();
    if (!buffer || inst.IsFlatFamily() || !buffer->privateAccess || buffer->indexEnable || buffer->addr64 ||
        (write && inst.IsAtomic()) || !FromScratchOffset(inst)) {
        return address;
    }
    // A register in the address could hold any value. OnRead and OnWrite fold constants into the
    // offset first, so a register that is left here could not be resolved.
    if (buffer->offsetEnable && !inst.SrcIsImm(McBufferInst::kAddressSrc)) {
        return address;
    }
    address.known = true;
    // With an offset field of 16 and an immediate address of 32 the access starts at byte 48.
    address.offset = buffer->offset + (buffer->offsetEnable ? inst.SrcImm(McBufferInst::kAddressSrc) : 0u);
    address.size = write ? inst.Row().storeBytes : inst.Row().loadBytes;
    // A row that gives no byte count leaves the extent open, so the address cannot count as known.
    if (address.size == 0) {
        address.known = false;
    }
    return address;
}

}  // namespace

// States in general.

MemVarState::MemVarState(ScCompiler& compilerIn, MemTokenPass& passIn, McInst* originIn)
    : compiler(compilerIn),
      pass(passIn),
      origin(originIn),
      liveNodes(compilerIn.GetPassArena()),
      records(compilerIn.GetPassArena()) {}

// Null if the variable has no origin. The origin's node is where the accesses leave the resource
// and scalar offset they use.
MemDepNode* MemVarState::OriginNode() const {
    return origin ? FindNode(origin, origin->GetDst(0)) : nullptr;
}

// Finds the first record not ordered before the key, by binary search over offset, then size and,
// for LDS, then base. With records (0, 4), (0, 8) and (4, 4), the key (0, 8) gives 1 and (0, 16)
// gives 2. The result may equal records.Size().
uint32_t MemVarState::LowerBound(uint32_t offset, uint32_t size, McOperand* operand) const {
    const bool lds = IsLds();
    const auto less = [&](const MemRangeRecord* r) {
        if (r->offset != offset) {
            return r->offset < offset;
        }
        if (r->size != size) {
            return r->size < size;
        }
        // Bases run in descending CompareOperands order. The direction does not matter as long as
        // searching and inserting share it, which they do by both using this function.
        return lds && CompareOperands(r->operand, operand) > 0;
    };
    uint32_t low = 0;
    uint32_t high = records.Size();
    while (low < high) {
        const uint32_t middle = (low + high) / 2;
        if (less(records[middle])) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

MemRangeRecord* MemVarState::FindRecord(uint32_t offset, uint32_t size, McOperand* operand) {
    // Private ranges all count from one base, so the operand is dropped here and in AddRecord
    // alike; otherwise the comparison below could miss a record stored without one.
    operand = IsLds() ? operand : nullptr;
    const uint32_t at = LowerBound(offset, size, operand);
    if (at < records.Size()) {
        MemRangeRecord* r = records[at];
        if (r->offset == offset && r->size == size && CompareOperands(r->operand, operand) == 0) {
            return r;
        }
    }
    return nullptr;
}

// Returns the record for this exact range and makes an empty one if there is none. Inserting at
// the lower bound keeps `records` sorted, on which every lookup depends.
MemRangeRecord* MemVarState::AddRecord(uint32_t offset, uint32_t size, McOperand* operand) {
    operand = IsLds() ? operand : nullptr;
    const uint32_t at = LowerBound(offset, size, operand);
    if (at < records.Size()) {
        MemRangeRecord* r = records[at];
        if (r->offset == offset && r->size == size && CompareOperands(r->operand, operand) == 0) {
            return r;
        }
    }
    auto* record = compiler.GetPassArena().New<MemRangeRecord>();
    record->offset = offset;
    record->size = size;
    record->operand = operand;
    records.InsertAt(at, record);
    return record;
}

void MemVarState::SetOnlyLive(MemDepNode* node, McBlock* block) {
    liveNodes.Clear();
    liveNodes.PushBack({node, block});
}

// The same node reached through another block is a different entry, so both parts must match.
bool MemVarState::HasLive(const MemDepNode* node, const McBlock* block) const {
    return std::ranges::any_of(liveNodes, [&](const MemLivePair& p) { return p.node == node && p.block == block; });
}

// Adds what reaches the start of `block` along one predecessor, and is additive so that it can be
// called for one predecessor after another. Phis of `block` itself are left out, since they belong
// to the join being formed. A range that `pred` alone records is not added here; it must be in
// `records` beforehand to be merged.
void MemVarState::MergePred(MemVarState& pred, McBlock* block, McBlock* predBlock) {
    bool pushed = false;
    // For LDS the recorded writers are the latest ones and stand in for the live list. The live
    // nodes are used if there was no such writer to push.
    if (pred.IsLds()) {
        for (MemRangeRecord* r : pred.records) {
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                MemDepNode* writer = r->WriterAt(i);
                if (!IsOwnJoin(writer, block)) {
                    liveNodes.PushBack({writer, predBlock});
                    pushed = true;
                }
            }
        }
    }
    if (!pushed) {
        for (const MemLivePair& p : pred.liveNodes) {
            if (!IsOwnJoin(p.node, block) && !HasLive(p.node, predBlock)) {
                liveNodes.PushBack({p.node, predBlock});
            }
        }
    }
    for (MemRangeRecord* r : records) {
        MemRangeRecord* known = pred.FindRecord(r->offset, r->size, r->operand);
        // The predecessor knows no writer of exactly this range, so the range may come from its
        // writes of unknown address, and these become the writers along this edge.
        if (!known || known->WriterCount() == 0) {
            const uint32_t first = r->WriterCount();
            for (const MemLivePair& p : pred.liveNodes) {
                if (!p.node->Has(MemDepNode::AnyAddress) || IsOwnJoin(p.node, block)) {
                    continue;
                }
                bool present = false;
                // The check starts at `first`, so it looks for repeats from this predecessor
                // alone. A node that an earlier predecessor brought is added again, and
                // PruneRecords later reads such equal entries as agreement.
                for (uint32_t i = first; i < r->WriterCount(); ++i) {
                    present |= r->WriterAt(i) == p.node;
                }
                if (!present) {
                    r->AddWriter(compiler, p.node);
                }
            }
            continue;
        }
        for (uint32_t i = 0; i < known->WriterCount(); ++i) {
            if (MemDepNode* writer = known->WriterAt(i); !IsOwnJoin(writer, block)) {
                r->AddWriter(compiler, writer);
            }
        }
    }
}

// The records stay and lose their writers. That is why loops over `records` must allow for records
// with a writer count of zero.
void MemVarState::Reset() {
    liveNodes.Clear();
    for (MemRangeRecord* r : records) {
        r->ClearWriters();
    }
    lastMerge = nullptr;
}

// Takes over the live nodes of `other`, each node once and marked as coming through `block`. What
// was live here before is dropped, and records are not touched.
void MemVarState::CopyLiveNodes(const MemVarState& other, McBlock* block) {
    liveNodes.Clear();
    for (const MemLivePair& p : other.liveNodes) {
        if (!std::ranges::any_of(liveNodes, [&](const MemLivePair& q) { return q.node == p.node; })) {
            liveNodes.PushBack({p.node, block});
        }
    }
}

// A lone live node is returned whatever its flags. Among several the latest that may touch any
// address wins, and null means that none of them does.
MemDepNode* MemVarState::PickAnyAddressNode() const {
    if (liveNodes.Size() == 1) {
        return liveNodes[0].node;
    }
    for (uint32_t i = liveNodes.Size(); i-- > 0;) {
        if (liveNodes[i].node->Has(MemDepNode::AnyAddress)) {
            return liveNodes[i].node;
        }
    }
    return nullptr;
}

// Keeps the ranges on whose writer all sides agree: {a, a} shrinks to {a}, while a record with {a,
// b} is removed. Records with one writer or none stay as they are. It walks from the back so that
// RemoveAt does not disturb the indices still to come.
void MemVarState::PruneRecords() {
    for (uint32_t i = records.Size(); i-- > 0;) {
        MemRangeRecord& r = *records[i];
        const uint32_t count = r.WriterCount();
        if (count >= 2) {
            bool same = true;
            for (uint32_t k = 1; k < count; ++k) {
                same &= r.WriterAt(k) == r.WriterAt(0);
            }
            if (!same) {
                records.RemoveAt(i);
                continue;
            }
            MemDepNode* only = r.WriterAt(0);
            r.ClearWriters();
            r.AddWriter(compiler, only);
        }
    }
}

// Matches by variable, not by operand identity, since each write makes a new token for the same
// variable. States without an origin are passed over, and null means that the variable is not in
// the table.
MemVarState* MemVarStateTable::Find(const McOperand* key) const {
    for (MemVarState* state : states) {
        if (state->origin && SameVariable(state->origin->GetDst(0), key)) {
            return state;
        }
    }
    return nullptr;
}

// Returns the state of the variable, made on first use. Null means that no origin could be found
// through this instruction, so callers must allow for it.
MemVarState* McOperandStateFactory(MemTokenPass& pass, MemVarStateTable& table, McInst* inst, const McOperand* key) {
    if (MemVarState* state = table.Find(key)) {
        return state;
    }
    McInst* origin = FindTokenOrigin(inst, key);
    if (!origin) {
        return nullptr;
    }
    MemVarState* state = nullptr;
    if (key->kind == McOperandKind::LdsToken) {
        state = pass.PassArena().New<LdsVarState>(pass.compiler, pass, origin);
    } else {
        state = pass.PassArena().New<ScratchVarState>(pass.compiler, pass, origin);
    }
    table.states.PushBack(state);
    return state;
}

// The initial instruction is its own origin. Others inherit it from the node that made the token
// they read, so that node must exist before this is called; if it does not, the result is null.
McInst* FindTokenOrigin(McInst* inst, const McOperand* key) {
    if (inst->Is(McOp::InitOpnd)) {
        return inst;
    }
    const McOperand* src = FindSrcByKey(*inst, key);
    if (!src) {
        return nullptr;
    }
    const MemDepNode* node = FindNode(src->def, key);
    return node ? node->origin : nullptr;
}

// Writer sets.

uint32_t MemRangeRecord::WriterCount() const {
    // Once `multiWriter` is set the vector alone counts, even when it has been emptied.
    return multiWriter ? writers->Size() : writer ? 1 : 0;
}

MemDepNode* MemRangeRecord::WriterAt(uint32_t i) const {
    return multiWriter ? writers->ValueAt(i) : writer;
}

// The common single writer is held in place, and a vector is made when a second one comes: after
// a, then b, `writers` is {a, b} and `writer` is null. Equal nodes are not filtered out, and
// PruneRecords relies on seeing them.
void MemRangeRecord::AddWriter(ScCompiler& compiler, MemDepNode* node) {
    if (multiWriter) {
        writers->PushBack(node);
    } else if (!writer) {
        writer = node;
    } else {
        writers = compiler.GetPassArena().New<ArenaVector<MemDepNode*>>(compiler.GetPassArena());
        writers->PushBack(writer);
        writers->PushBack(node);
        writer = nullptr;
        multiWriter = true;
    }
}

// `multiWriter` stays set, so a record that once had a vector goes on using it for the next
// writer.
void MemRangeRecord::ClearWriters() {
    if (multiWriter) {
        writers->Clear();
    }
    writer = nullptr;
}

// Private memory.

namespace {

// Where the walk stopped: the value is source `src` of `inst` plus `offset`.
struct Evaluated {
    McInst* inst = nullptr;  // Null for a constant, which `offset` then is.
    uint32_t src = 0;
    uint32_t offset = 0;
};

// A whole dword read as it is. Unlike IsVirtualRegRead this accepts immediates too, so it also
// checks the constant side of an addition.
bool IsPlainRead(const McInst& inst, uint32_t i) {
    return !inst.SrcNegated(i) && !inst.SrcAbs(i) && inst.GetSrcByteOffset(i) == 0 && inst.GetSrcAccessSize(i) == 4;
}

// Source `src` of `at`, plus `offset`, as a base and a constant: walks back through moves, additions and subtractions
// of constants (of 64 bits too, for the low dword), shifts by zero, merges, and "and" and "or" of constants. A phi is
// a base.
Evaluated Evaluate(McInst* at, uint32_t src, uint32_t offset, uint32_t depth) {
    // The depth bounds the walk and is passed on to the recursive call, so a long chain ends with
    // the base reached so far.
    for (; depth < 64; ++depth) {
        const McOperand* operand = at->GetSrc(src);
        if (!operand) {
            break;
        }
        if (operand->IsImmediate()) {
            // A modifier would change the constant, so the walk stops at the instruction that
            // reads it.
            if (at->SrcNegated(src) || at->SrcAbs(src)) {
                break;
            }
            // Offsets add modulo 2^32, as the 32-bit additions that are walked through do.
            return {nullptr, 0, offset + static_cast<uint32_t>(operand->bits)};
        }
        // Of a 64-bit value the address takes the low dword: the low dword of a 64-bit sum is the sum of the addend's
        // low dword and the constant, and the low dword of a merge of two is its first source.
        const bool wideDef = operand->def && operand->def->Is(McOp::VAddCoU64, McOp::Merge);
        // A 64-bit addition may read its register whole, since only the low dword of the result is
        // followed. Every other reader must take a plain dword.
        const bool lowRead = IsPlainRead(*at, src) || (at->Is(McOp::VAddCoU64) && IsVirtualRegRead(*at, src, 8));
        if (operand->IsImmediateKind() || !operand->def || (operand->size != 4 && !(operand->size == 8 && wideDef)) ||
            !lowRead) {
            break;
        }
        McInst* def = operand->def;
        McInst* next = nullptr;
        uint32_t nextSrc = 0;
        uint32_t nextOffset = offset;
        if (def->Is(McOp::VMovB32, McOp::SMovB32)) {
            next = def;
        } else if (def->Is(McOp::SAddI32, McOp::SAddU32, McOp::VAddCoU32, McOp::VAddI32, McOp::VAddU32)) {
            // The constant may be on either side. For v1 = v0 + 16 reached with offset 4, the walk
            // goes on at v0 with offset 20.
            for (uint32_t k = 0; k < 2 && !next; ++k) {
                if (IsVirtualRegRead(*def, k, 4) && def->SrcIsImm(1 - k) && IsPlainRead(*def, 1 - k)) {
                    next = def;
                    nextSrc = k;
                    nextOffset = offset + def->SrcImm(1 - k);
                }
            }
        } else if (def->Is(McOp::VAddCoU64)) {
            for (uint32_t k = 0; k < 2 && !next; ++k) {
                if (IsVirtualRegRead(*def, k, 8) && def->SrcIsImm(1 - k) && IsPlainRead(*def, 1 - k)) {
                    next = def;
                    nextSrc = k;
                    nextOffset = offset + def->SrcImm(1 - k);
                }
            }
        } else if (def->Is(McOp::SSubI32, McOp::SSubU32, McOp::VSubCoU32, McOp::VSubI32, McOp::VSubU32)) {
            // Only register minus constant can be folded; constant minus register would negate the
            // base. The offset may wrap below zero: 4 - 16 gives 0xFFFFFFF4, which FoldAddress
            // reads as -12.
            if (IsVirtualRegRead(*def, 0, 4) && def->SrcIsImm(1) && IsPlainRead(*def, 1)) {
                next = def;
                nextOffset = offset - def->SrcImm(1);
            }
        } else if (def->Is(McOp::VLshlB32, McOp::VLshrB32, McOp::VAshrI32)) {
            if (IsVirtualRegRead(*def, 0, 4) && def->SrcIsImm(1) && def->SrcImm(1) == 0) {
                next = def;
            }
        } else if (def->Is(McOp::VAndB32, McOp::VOrB32)) {
            for (uint32_t k = 0; k < 2; ++k) {
                if (!IsVirtualRegRead(*def, k, 4) || !def->SrcIsImm(1 - k)) {
                    continue;
                }
                // A mask can be applied to a full constant only, so the operand must evaluate
                // without a base. It starts from 0 because the offset gathered so far is added
                // after the mask: 0x1234 & 0xF0 is 0x30, and with offset 8 the result is 0x38.
                const Evaluated value = Evaluate(def, k, 0, depth + 1);
                if (value.inst) {
                    break;
                }
                const uint32_t mask = def->SrcImm(1 - k);
                return {nullptr, 0, offset + (def->Is(McOp::VAndB32) ? value.offset & mask : value.offset | mask)};
            }
        } else if (def->Is(McOp::Merge) && def->NumDsts() == 1 && def->GetSrc(0) && def->GetSrcByteOffset(0) == 0) {
            // Accepts a merge that passes one source through whole, or one that joins two dwords
            // into 64 bits. In both cases the low dword is source 0.
            if ((def->NumSrcs() == 1 && def->GetSrcAccessSize(0) == def->GetSrc(0)->size) ||
                (def->NumSrcs() == 2 && def->GetDst(0)->size == 8 && def->GetSrcAccessSize(0) == 4 &&
                 def->GetSrcAccessSize(1) == 4)) {
                next = def;
            }
        }
        if (!next) {
            break;
        }
        at = next;
        src = nextSrc;
        offset = nextOffset;
    }
    // If nothing could be folded this is the starting instruction and source with the offset
    // unchanged, which FoldAddress recognises as no change.
    return {at, src, offset};
}

}  // namespace

// Returns true if the address now has a different base, source or offset from the one that the
// instruction holds. A null base in the result means that the address is a constant.
bool ScratchVarState::FoldAddress(ScCompiler& compiler, McInst* inst, uint32_t offsetField, Folded& result) {
    (void)compiler;
    const Evaluated value = Evaluate(inst, McBufferInst::kAddressSrc, offsetField, 0);
    result = {value.inst, value.src, static_cast<int32_t>(value.offset)};
    if (value.inst && value.inst != inst) {
        // Only a whole virtual vector register may become the address of the access, or the low dword of a 64-bit
        // one, which the access then reads alone.
        const McOperand* base = value.inst->GetSrc(value.src);
        const bool wholeOrLowDword = IsVirtualRegRead(*value.inst, value.src, 4) ||
                                     (value.inst->Is(McOp::VAddCoU64) && IsVirtualRegRead(*value.inst, value.src, 8));
        // The base found cannot serve as the address register, so the whole fold is given up, and
        // not just its last step.
        if (!base || base->kind != McOperandKind::VirtualVector || !wholeOrLowDword) {
            result = {inst, McBufferInst::kAddressSrc, static_cast<int32_t>(offsetField)};
        }
    }
    return !(result.base == inst && result.srcIndex == McBufferInst::kAddressSrc &&
             result.offset == static_cast<int32_t>(offsetField));
}

// Moves constant parts of the address into the offset field. With v1 = v0 + 16, an access at v1
// with field 4 becomes one at v0 with field 20. Instructions without an address offset, and flat
// ones, are left alone.
void ScratchVarState::FoldIntoOffsetField(McInst* inst) {
    McBufferInst* buffer = inst->TryAs<McBufferInst>();
    if (!buffer || !buffer->offsetEnable || inst->IsFlatFamily()) {
        return;
    }
    Folded folded;
    if (!FoldAddress(compiler, inst, buffer->offset, folded)) {
        return;
    }
    // The offset is checked as a signed number, so a sum that fell below zero does not fit.
    const bool fits = folded.offset >= 0 && folded.offset <= McBufferInst::kMaxImmOffset;
    if (!folded.base) {
        // The address is fully constant. If it fits, the field holds all of it and the address
        // source is switched off; if not, the immediate source carries it and the field becomes 0.
        // ScratchAddress finds the same sum either way.
        if (fits) {
            inst->SetSrcImm(McBufferInst::kAddressSrc, 0);
            buffer->offset = static_cast<uint32_t>(folded.offset);
            buffer->offsetEnable = false;
        } else {
            inst->SetSrcImm(McBufferInst::kAddressSrc, static_cast<uint32_t>(folded.offset));
            buffer->offset = 0;
        }
        return;
    }
    // With a register base the constant has no other place to go, so the access keeps its old
    // address if the field cannot hold it.
    if (fits) {
        inst->CopySrcFrom(McBufferInst::kAddressSrc, *folded.base, folded.srcIndex);
        // The base may be read as 64 bits where it was found, but the address takes the low dword
        // alone.
        inst->SetSrcAccessSize(McBufferInst::kAddressSrc,
                               std::min<uint32_t>(inst->GetSrcAccessSize(McBufferInst::kAddressSrc), 4));
        buffer->offset = static_cast<uint32_t>(folded.offset);
    }
}

// Records a private write. With a known range it depends on the overlapping writers and becomes
// the writer of that range. Otherwise it depends on everything and becomes the one live node.
void ScratchVarState::OnWrite(McInst* inst) {
    // Must come before ScratchAddress, which knows an address only when no register is left in it.
    FoldIntoOffsetField(inst);
    MemDepNode* node = MemDepNode::GetOrMake(pass, inst, FirstSrcOfKind(*inst, McOperandKind::ScratchToken));
    const KnownAddress address = ScratchAddress(*inst, true);
    if (address.known) {
        node->Set(MemDepNode::AnyAddress, false);
        node->offset = address.offset;
        node->size = address.size;
        node->base = nullptr;
        bool covered = false;
        bool exact = false;
        // Take a store to [0, 4) after A wrote [0, 8) and B wrote [0, 4). It depends on both and
        // replaces B, whose bytes are all overwritten. A keeps its record, since bytes 4 to 7 are
        // still its own.
        for (MemRangeRecord* r : records) {
            if (r->WriterCount() == 0) {
                continue;
            }
            covered |= ContainsRange(r->offset, r->size, address.offset, address.size);
            if (Overlap(r->offset, r->size, address.offset, address.size)) {
                for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                    node->AddInput(compiler, r->WriterAt(i));
                }
            }
            if (r->offset == address.offset && r->size == address.size) {
                r->ClearWriters();
                exact = true;
            }
        }
        // No single record holds all the bytes, so some may come from an earlier write of unknown
        // address or from the initial state.
        if (!covered) {
            for (const MemLivePair& p : liveNodes) {
                node->AddInput(compiler, p.node);
            }
        }
        if (exact) {
            node->MarkCovered();
        }
        AddRecord(address.offset, address.size, nullptr)->AddWriter(compiler, node);
    } else {
        // The write could hit any range, so it follows all known writers, and none of them may be
        // taken later as the latest writer of its range.
        for (const MemLivePair& p : liveNodes) {
            node->AddInput(compiler, p.node);
        }
        for (MemRangeRecord* r : records) {
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                node->AddInput(compiler, r->WriterAt(i));
            }
            r->ClearWriters();
        }
        SetOnlyLive(node, inst->Block());
    }
    if (!inst->IsFlatFamily() && inst->IsBuffer()) {
        if (MemDepNode* originNode = OriginNode()) {
            // A store has its data at kDataSrc and the resource one source later, while a load has
            // the resource at kDataSrc itself, as OnRead shows.
            originNode->resource = inst->Src(McBufferInst::kDataSrc + 1);
            originNode->scalarOffset = inst->Src(McBufferInst::kScalarOffsetSrc);
        }
    }
}

// Replaces a load by a move if its one writer is a store of an immediate to exactly the same
// bytes. Returns false and leaves the code as it is if any condition fails. It reads the inputs of
// the node, so OnRead adds them first.
bool ScratchVarState::ForwardConstant(McInst* inst, MemDepNode* node) {
    if (node->InputCount() != 1 || !inst->GetDst(0) || inst->GetDst(0)->Dwords() != 1) {
        return false;
    }
    // Only a store of exactly these bytes gives the load its value; a record's writer may be one that could have
    // written anywhere.
    const MemDepNode* writer = node->InputAt(0);
    const McInst* store = writer->inst;
    if (!writer->KnownAddress() || writer->offset != node->offset || writer->size != node->size || !store->IsBuffer() ||
        !store->IsStore() || !store->SrcIsImm(McBufferInst::kDataSrc) ||
        store->GetSrcAccessSize(McBufferInst::kDataSrc) != 4 || inst->GetDst(0)->size != 4 ||
        store->GetSrc(McBufferInst::kDataSrc)->size > 4) {
        return false;
    }
    uint32_t value = store->SrcImm(McBufferInst::kDataSrc);
    // A load narrower than a dword sees the low bits of the constant alone. For 0x1FF a byte load
    // gives 0xFF, and the signed form extends that to 0xFFFFFFFF because bit 7 is set. The test
    // also keeps the shift by 32, which C++ leaves undefined, from being made.
    const uint32_t bits = 8u * inst->Row().loadBytes;
    if (bits < 32) {
        value &= (1u << bits) - 1;
        if (inst->Is(McOp::BufferLoadSbyte, McOp::BufferLoadSshort) && (value >> (bits - 1)) != 0) {
            value |= ~((1u << bits) - 1);
        }
    }
    McInst* move = CreateMcInst(compiler, McOp::VMovB32);
    move->SetSrcImm(0, value);
    // The move takes over the very operand that the load defined, so readers of the value need no
    // change. The load stays in the block, marked dead.
    move->SetDstOperand(0, inst->GetDst(0));
    move->sourcePos = inst->sourcePos;
    InsertInstAfter(inst, move);
    inst->flags.Set(McFlag::Dead);
    return true;
}

// Links a private load to the writers it may see. Reads leave the records and the live nodes
// alone, so loads do not order one another.
void ScratchVarState::OnRead(McInst* inst) {
    FoldIntoOffsetField(inst);
    MemDepNode* node = MemDepNode::GetOrMake(pass, inst, FirstSrcOfKind(*inst, McOperandKind::ScratchToken));
    const KnownAddress address = ScratchAddress(*inst, false);
    bool forwarded = false;
    if (address.known) {
        node->Set(MemDepNode::AnyAddress, false);
        node->offset = address.offset;
        node->size = address.size;
        node->base = nullptr;
        bool exact = false;
        bool contained = false;
        bool overlap = false;
        for (MemRangeRecord* r : records) {
            if (r->WriterCount() == 0) {
                continue;
            }
            // A load of [4, 8) finds its own range exact in [4, 8), contained in [0, 8) and
            // overlapping in [6, 10). A record of [8, 12) is disjoint and adds nothing.
            if (r->offset == address.offset && r->size == address.size) {
                exact = true;
            } else if (ContainsRange(r->offset, r->size, address.offset, address.size)) {
                contained = true;
            } else if (Overlap(r->offset, r->size, address.offset, address.size)) {
                overlap = true;
            } else {
                continue;
            }
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                node->AddInput(compiler, r->WriterAt(i));
            }
        }
        // A lone exact match is the one case where a stored constant may be forwarded. A larger or
        // overlapping writer could have changed the bytes as well.
        if (exact && !contained && !overlap) {
            forwarded = ForwardConstant(inst, node);
            if (!forwarded) {
                node->MarkCovered();
            }
        } else if (contained && !overlap) {
            // The live nodes join in only if no record holds the whole range. A range that is
            // merely overlapped has bytes whose writer is not recorded.
            node->MarkCovered();
        } else if (!exact && !contained) {
            for (const MemLivePair& p : liveNodes) {
                node->AddInput(compiler, p.node);
                p.node->AddUser(compiler, node);
            }
        }
    } else {
        // The load may read any byte, so it depends on the live nodes and on every recorded
        // writer.
        for (const MemLivePair& p : liveNodes) {
            node->AddInput(compiler, p.node);
        }
        for (MemRangeRecord* r : records) {
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                node->AddInput(compiler, r->WriterAt(i));
            }
        }
    }
    // A forwarded load is dead, so its operands are not passed on to the origin.
    if (!forwarded && !inst->IsFlatFamily() && inst->IsBuffer()) {
        if (MemDepNode* originNode = OriginNode()) {
            originNode->resource = inst->Src(McBufferInst::kDataSrc);
            originNode->scalarOffset = inst->Src(McBufferInst::kScalarOffsetSrc);
        }
    }
}

// Joins the state of the predecessors into the phi: the live nodes feed a node for the whole
// variable and each recorded range feeds a range node of its own. Afterwards the phi's nodes are
// the only live node and the only writers.
void ScratchVarState::OnPhi(McInst* inst) {
    // The phi of this block is already the one live node, so the state has been joined and a
    // second pass would feed the phi to itself.
    if (liveNodes.Size() == 1 && liveNodes[0].node->inst->IsPhi() &&
        liveNodes[0].node->inst->Block() == inst->Block()) {
        return;
    }
    InstNodeArray* array = InstNodeArray::Of(inst);
    if (!array) {
        array = InstNodeArray::Make(pass.PassArena(), 1);
        inst->SetInfo(array);
    }
    MemDepNode* node = nullptr;
    if (array->count == 0 || !array->slots[0]) {
        node = pass.NewNode(inst, inst->GetDst(0));
        node->MakeRanges(compiler);
        array->slots[0] = node;
        array->count = 1;
    } else {
        node = array->slots[0];
        // The block is visited again with more inputs, perhaps from a loop's back edge, so what
        // was covered before must be proved again.
        node->Set(MemDepNode::Covered, false);
        for (uint32_t i = 0; i < node->RangeCount(); ++i) {
            (*node->ranges)[i]->Set(MemDepNode::Covered, false);
        }
    }
    // Nothing is known to be live, so the origin is taken from whatever defined the first source,
    // and the phi depends on the origin itself.
    if (liveNodes.Empty()) {
        if (const MemDepNode* previous = FindNode(inst->SrcDef(0), inst->GetDst(0))) {
            node->origin = previous->origin;
        }
        if (node->origin) {
            if (MemDepNode* originNode = FindNode(node->origin, node->origin->GetDst(0))) {
                node->AddInput(compiler, originNode);
            }
        }
    } else {
        for (const MemLivePair& p : liveNodes) {
            if (p.node != node) {
                node->origin = p.node->origin;
                node->AddInput(compiler, p.node);
            }
        }
    }
    for (MemRangeRecord* r : records) {
        if (r->WriterCount() == 0) {
            continue;
        }
        MemDepNode* range = node->FindRange(r->offset, r->size);
        if (!range) {
            range = pass.NewNode(inst, inst->GetDst(0));
            range->origin = node->origin;
            range->Set(MemDepNode::AnyAddress, false);
            range->size = r->size;
            range->offset = r->offset;
            range->base = nullptr;
            node->InsertRange(range);
        }
        MemDepNode* first = r->WriterAt(0);
        // The writer may be this range itself, brought around a loop. It is not added as its own
        // first input.
        if (first != range) {
            range->AddInput(compiler, first);
        }
        bool allFirst = true;
        for (uint32_t i = 1; i < r->WriterCount(); ++i) {
            allFirst &= r->WriterAt(i) == first;
        }
        // Writers that all agree count as one input; if one differs, the others are added too.
        if (r->WriterCount() > 1 && !allFirst) {
            for (uint32_t i = 1; i < r->WriterCount(); ++i) {
                range->AddInput(compiler, r->WriterAt(i));
            }
        }
    }
    // Cleared in a loop of its own, since the loop above still reads the writers. The ranges then
    // go back in from the phi, including those found on an earlier visit that have no record now.
    for (MemRangeRecord* r : records) {
        r->ClearWriters();
    }
    SetOnlyLive(node, inst->Block());
    for (uint32_t i = 0; i < node->RangeCount(); ++i) {
        MemDepNode* range = (*node->ranges)[i];
        AddRecordOfNode(*range)->AddWriter(compiler, range);
    }
}

// Starts the variable: the instruction is its own origin and hides all earlier writers. The node
// keeps size 0, as it stands for no particular range.
void ScratchVarState::OnInit(McInst* inst) {
    InstNodeArray* array = InstNodeArray::Of(inst);
    if (!array) {
        array = InstNodeArray::Make(pass.PassArena(), 1);
        inst->SetInfo(array);
    }
    MemDepNode* node = pass.NewNode(inst, inst->GetDst(0));
    node->origin = inst;
    node->inst = inst;
    array->slots[0] = node;
    array->count = 1;
    for (MemRangeRecord* r : records) {
        r->ClearWriters();
    }
    SetOnlyLive(node, inst->Block());
    node->offset = 0;
    node->size = 0;
}

namespace {

// What a barrier does to either kind of variable; LDS barriers that follow recorded writers take those alone.
void Barrier(MemVarState& state, McInst* inst, McOperandKind kind, bool writersOnly) {
    InstNodeArray* array = InstNodeArray::Of(inst);
    if (!array) {
        // The array is shared by scratch and LDS nodes, as one barrier can read tokens of both
        // kinds, so both are counted. At least one slot is made even if there are none.
        uint32_t capacity = 0;
        for (const McSrcEntry& src : inst->Srcs()) {
            capacity += src.operand &&
                        (src.operand->Is(McOperandKind::ScratchToken) || src.operand->Is(McOperandKind::LdsToken));
        }
        array = InstNodeArray::Make(state.pass.PassArena(), std::max(capacity, 1u));
        inst->SetInfo(array);
    }
    const McOperand* key = state.origin->GetDst(0);
    for (const McSrcEntry& src : inst->Srcs()) {
        McOperand* operand = src.operand;
        if (!operand || operand->kind != kind || operand->number != key->number || array->Find(operand)) {
            continue;
        }
        MemDepNode* node = state.pass.NewNode(inst, operand);
        node->origin = state.liveNodes.Empty() ? state.origin : state.liveNodes[0].node->origin;
        node->inst = inst;
        array->Put(operand, node);
        const bool takeWriters = !writersOnly || !state.records.Empty();
        if (takeWriters) {
            for (MemRangeRecord* r : state.records) {
                for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                    // A writer can stand in several records and also be live, so each node is
                    // checked before it is added.
                    if (!node->HasInput(r->WriterAt(i))) {
                        node->AddInput(state.compiler, r->WriterAt(i));
                    }
                }
            }
        }
        if (!writersOnly || state.records.Empty()) {
            for (const MemLivePair& p : state.liveNodes) {
                if (!node->HasInput(p.node)) {
                    node->AddInput(state.compiler, p.node);
                }
            }
        }
        // A barrier that also makes a new token takes over as the last writer of the variable. One
        // that only reads the token leaves the state as it was.
        if (FindDstByKey(*inst, key)) {
            state.records.Clear();
            state.SetOnlyLive(node, inst->Block());
        }
    }
}

}  // namespace

// A barrier on private memory waits for recorded writers and live nodes alike.
void ScratchVarState::OnBarrier(McInst* inst) {
    Barrier(*this, inst, McOperandKind::ScratchToken, false);
}

// LDS.

namespace {

// Besides the range, an LDS address has a base register, and offsets can be compared only between
// equal bases.
struct LdsAddress {
    bool known = false;
    uint32_t offset = 0;
    uint32_t size = 0;
    McOperand* base = nullptr;
};

// Gives the range of an LDS access relative to its base. `size` is filled in even when the address
// stays unknown, so callers must look at `known` first.
LdsAddress DsAddress(const McInst& inst, bool write) {
    LdsAddress address;
    address.size = write ? inst.Row().storeBytes : inst.Row().loadBytes;
    const McDsInst* ds = inst.TryAs<McDsInst>();
    if (inst.IsFlatFamily() || !ds) {
        if (!write) {
            address.base = inst.GetSrc(0);
        }
        return address;
    }
    // Appends and consumes address LDS through M0, which no range can tell.
    if (!ds->gds && !ds->quadSwizzle && address.size != 0 && !inst.Is(McOp::DsAppend, McOp::DsConsume)) {
        if (inst.IsLdsPairOp()) {
            // The table gives the bytes of both elements, and the offsets count elements. Only an adjacent pair
            // touches one range; the st64 forms space their elements 64 apart.
            using enum McOp;
            const bool spaced = inst.Is(DsRead2st64B32, DsRead2st64B64, DsWrite2st64B32, DsWrite2st64B64) ||
                                inst.Is(DsWrxchg2st64RtnB32, DsWrxchg2st64RtnB64, DsOrderedCount);
            // For a pair of dwords with offsets 3 and 4 the size is 8, so the range starts at 3 *
            // 4 = 12 and covers [12, 20).
            if (!spaced && ds->offset1 == ds->offset0 + 1) {
                address.offset = ds->offset0 * (address.size / 2);
                address.known = true;
            }
        } else {
            address.offset = ds->offset0;
            address.known = true;
        }
        if (address.known) {
            address.base = inst.GetSrc(0);
        }
    }
    if (address.known) {
        // Done last, since it may change both the base and the offset. Accesses that add different
        // constants to one register can then meet on the same base.
        PeelConstantOffset(address.base, address.offset);
    }
    return address;
}

}  // namespace

// True if a range from a different base still has a writer. Two bases may hold the same address at
// run time, so OnRead and OnWrite then treat even a known address as one that may meet any writer.
bool LdsVarState::HasOtherBaseWriters(const McOperand* base) const {
    return std::ranges::any_of(records, [&](const MemRangeRecord* r) {
        return r->WriterCount() > 0 && CompareOperands(r->operand, base) != 0;
    });
}

// Records an LDS write. A known address is tracked by range as long as all recorded writers share
// its base. Otherwise the write follows all recorded writers and the records start afresh.
void LdsVarState::OnWrite(McInst* inst) {
    MemDepNode* node = MemDepNode::GetOrMake(pass, inst, FirstSrcOfKind(*inst, McOperandKind::LdsToken));
    const LdsAddress address = DsAddress(*inst, true);
    if (!address.known || HasOtherBaseWriters(address.base)) {
        // Becomes false unless all recorded writers belong to one phi. With ordinary writers the
        // live nodes are reached through them, so they are added only for a lone phi or when
        // nothing is recorded.
        bool single = true;
        const McInst* first = nullptr;
        for (MemRangeRecord* r : records) {
            for (uint32_t i = 0; i < r->WriterCount() && single; ++i) {
                MemDepNode* writer = r->WriterAt(i);
                if (!first) {
                    first = writer->inst;
                    single = writer->Has(MemDepNode::Phi);
                } else if (writer->inst != first) {
                    single = false;
                }
            }
        }
        if (records.Empty() || single) {
            for (const MemLivePair& p : liveNodes) {
                node->AddInput(compiler, p.node);
            }
        }
        for (MemRangeRecord* r : records) {
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                node->AddInput(compiler, r->WriterAt(i));
            }
        }
        // Keeps just the live nodes of the first writer's instruction. The loop below then adds
        // the recorded writers, so they stay visible after the records are emptied.
        liveNodes.RemoveIf([&](const MemLivePair& p) { return p.node->inst != first; });
        for (MemRangeRecord* r : records) {
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                liveNodes.PushBack({r->WriterAt(i), inst->Block()});
            }
            r->ClearWriters();
        }
        records.Clear();
        // After W1 wrote at base A, a write W2 at base B depends on W1, W1 becomes live and the
        // records hold W2 alone. A later read at A meets a different base, takes W2, and reaches
        // W1 through it.
        if (address.known) {
            node->Set(MemDepNode::AnyAddress, false);
            node->offset = address.offset;
            node->size = address.size;
            node->base = address.base;
            AddRecord(address.offset, address.size, address.base)->AddWriter(compiler, node);
        } else {
            // The address is unknown, so this write replaces even the live nodes collected just
            // above.
            SetOnlyLive(node, inst->Block());
        }
        return;
    }
    node->Set(MemDepNode::AnyAddress, false);
    node->offset = address.offset;
    node->size = address.size;
    node->base = address.base;
    bool covered = false;
    bool exact = false;
    // All writers share one base here, so the ranges compare as they do for private memory:
    // overlapping writers become inputs, and a writer of the same range gives way to this one.
    for (MemRangeRecord* r : records) {
        if (r->WriterCount() == 0 || CompareOperands(r->operand, address.base) != 0) {
            continue;
        }
        covered |= ContainsRange(r->offset, r->size, address.offset, address.size);
        if (Overlap(r->offset, r->size, address.offset, address.size)) {
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                node->AddInput(compiler, r->WriterAt(i));
            }
        }
        if (r->offset == address.offset && r->size == address.size) {
            r->ClearWriters();
            exact = true;
        }
    }
    // Some bytes have no recorded writer, so the older live nodes may have written them.
    if (!covered) {
        for (const MemLivePair& p : liveNodes) {
            node->AddInput(compiler, p.node);
        }
    }
    if (exact) {
        node->MarkCovered();
    }
    AddRecord(address.offset, address.size, address.base)->AddWriter(compiler, node);
}

// Links an LDS load to the writers it may see and, like the private version, leaves the state
// unchanged.
void LdsVarState::OnRead(McInst* inst) {
    MemDepNode* node = MemDepNode::GetOrMake(pass, inst, FirstSrcOfKind(*inst, McOperandKind::LdsToken));
    const LdsAddress address = DsAddress(*inst, false);
    if (!address.known || HasOtherBaseWriters(address.base)) {
        bool single = true;
        const McInst* first = nullptr;
        for (MemRangeRecord* r : records) {
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                MemDepNode* writer = r->WriterAt(i);
                node->AddInput(compiler, writer);
                if (!first) {
                    first = writer->inst;
                    single = writer->Has(MemDepNode::Phi);
                } else if (writer->inst != first) {
                    single = false;
                }
            }
        }
        // As in OnWrite, the live nodes are needed if nothing is recorded or if a single phi made
        // all the recorded writers.
        if (records.Empty() || single) {
            for (const MemLivePair& p : liveNodes) {
                node->AddInput(compiler, p.node);
            }
        }
        // The range is noted on the node even though another base forced the wide set of inputs.
        if (address.known) {
            node->Set(MemDepNode::AnyAddress, false);
            node->offset = address.offset;
            node->size = address.size;
            node->base = address.base;
        }
        return;
    }
    node->Set(MemDepNode::AnyAddress, false);
    node->offset = address.offset;
    node->size = address.size;
    node->base = address.base;
    bool exact = false;
    bool overlap = false;
    bool contained = false;
    for (MemRangeRecord* r : records) {
        if (r->WriterCount() == 0 || CompareOperands(r->operand, address.base) != 0) {
            continue;
        }
        if (r->offset == address.offset && r->size == address.size) {
            exact = true;
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                node->AddInput(compiler, r->WriterAt(i));
            }
        } else if (Overlap(r->offset, r->size, address.offset, address.size)) {
            overlap = true;
            for (uint32_t i = 0; i < r->WriterCount(); ++i) {
                node->AddInput(compiler, r->WriterAt(i));
            }
        }
        contained |= ContainsRange(r->offset, r->size, address.offset, address.size);
    }
    // Marked covered only for the same range with nothing else overlapping it. A larger record
    // that holds the whole range just keeps the live nodes out.
    if (exact && !overlap) {
        node->MarkCovered();
    } else if (!contained) {
        for (const MemLivePair& p : liveNodes) {
            node->AddInput(compiler, p.node);
        }
    }
}

// Joins the state into one node for the whole variable. Unlike the private version it makes no
// range nodes: recorded writers feed the node directly, and ranges that the phi already has are
// entered as records.
void LdsVarState::OnPhi(McInst* inst) {
    // The state is already joined at this block, so the phi must not be fed with its own result.
    if (liveNodes.Size() == 1 && liveNodes[0].node->inst->IsPhi() &&
        liveNodes[0].node->inst->Block() == inst->Block()) {
        return;
    }
    InstNodeArray* array = InstNodeArray::Of(inst);
    if (!array) {
        array = InstNodeArray::Make(pass.PassArena(), 1);
        inst->SetInfo(array);
    }
    MemDepNode* node = array->Find(inst->GetDst(0));
    if (node) {
        // More inputs follow on this visit, so earlier findings of full coverage no longer hold.
        node->Set(MemDepNode::Covered, false);
        for (uint32_t i = 0; i < node->RangeCount(); ++i) {
            (*node->ranges)[i]->Set(MemDepNode::Covered, false);
        }
    } else {
        node = pass.NewNode(inst, inst->GetDst(0));
        node->MakeRanges(compiler);
        node->origin = origin;
        array->Put(inst->GetDst(0), node);
    }
    for (const MemLivePair& p : liveNodes) {
        if (p.node != node) {
            node->origin = p.node->origin;
            node->AddInput(compiler, p.node);
        }
    }
    for (MemRangeRecord* r : records) {
        for (uint32_t i = 0; i < r->WriterCount(); ++i) {
            node->AddInput(compiler, r->WriterAt(i));
        }
    }
    // Done after the writers became inputs. From here on the phi and its ranges stand for
    // everything that came before.
    records.Clear();
    SetOnlyLive(node, inst->Block());
    for (uint32_t i = 0; i < node->RangeCount(); ++i) {
        MemDepNode* range = (*node->ranges)[i];
        AddRecordOfNode(*range)->AddWriter(compiler, range);
    }
}

// Starts an LDS variable: the instruction is its own origin, earlier writers are forgotten and the
// node has no range.
void LdsVarState::OnInit(McInst* inst) {
    InstNodeArray* array = InstNodeArray::Of(inst);
    if (!array) {
        array = InstNodeArray::Make(pass.PassArena(), 1);
        inst->SetInfo(array);
    }
    MemDepNode* node = pass.NewNode(inst, inst->GetDst(0));
    node->origin = inst;
    node->inst = inst;
    array->Put(inst->GetDst(0), node);
    for (MemRangeRecord* r : records) {
        r->ClearWriters();
    }
    SetOnlyLive(node, inst->Block());
    node->offset = 0;
    node->size = 0;
}

void LdsVarState::OnBarrier(McInst* inst) {
    // The last argument makes the barrier take the recorded writers alone when there are records,
    // and the live nodes otherwise.
    Barrier(*this, inst, McOperandKind::LdsToken, true);
}

}  // namespace yub::sc

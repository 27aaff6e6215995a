/*
 * Writes the instructions that keep register values outside their registers and bring them back,
 * one dword at a time. SpillRange and EmitReload split a value into dwords and call the writer's
 * own StoreDword and ReloadDword. Both sides meet in `storedBy`: NoteStore files a store under a
 * unit, and a reload builds its access from the operands of that store, so a unit has to be stored
 * before it is reloaded. The memory writers also share `nextSlot`, which the constructor takes
 * from the signature's counts and Finish writes back. FindScratchOperands has to supply the
 * descriptor and the offsets before the first store to memory.
 */
#include "compiler/mcpasses/regalloc/spill/spill_writer.h"

#include <functional>
#include <optional>

#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/regalloc/prepare/constraints.h"
#include "compiler/mcpasses/regalloc/run_tracker.h"
#include "compiler/mcpasses/regalloc/spill/spill_services.h"
#include "support/align.h"

namespace yub::sc {
namespace {

// Answers -1 for a store without a record, and for a lane store, whose record carries -1 because
// it has no memory slot.
int32_t OriginSlot(const McInst& store) {
    const McRaSpillRecord* origin = RaInfo(store).spill;
    return origin ? origin->slot : -1;
}

// An existing record is overwritten in place. StoreFromHome reads the unit later to find out which
// spilled value a reload stands for.
void SetOrigin(McRegAllocator& ra, McRaInstInfo& info, uint32_t unit, int32_t slot) {
    if (!info.spill) {
        info.spill = ra.arena.New<McRaSpillRecord>();
    }
    *info.spill = {static_cast<int32_t>(unit), slot};
}

// Whether what SCC holds right before `next` is read later. Only a compare names SCC as its destination, and its
// reader follows in the same block; a reader met before such a compare may find the value of an earlier
// instruction, which counts as live too.
bool SccLiveBefore(const McInst* next) {
    using enum McOp;
    for (const McInst* inst = next; inst; inst = inst->Next()) {
        // The opcode alone tells that these read SCC; the source scan below finds the instructions
        // that name it as an operand.
        bool reads =
            inst->Is(SAddcU32, SSubbU32, SCbranchScc0, SCbranchScc1, SCmovB32, SCmovB64, SCselectB32, SCselectB64);
        for (uint32_t i = 0; i < inst->NumSrcs() && !reads; ++i) {
            reads = inst->SrcKind(i) == McOperandKind::Scc;
        }
        if (reads) {
            return true;
        }
        // Reads are tested first, so an instruction that both reads and sets SCC counts as a
        // reader.
        for (const McOperand* dst : inst->Dsts()) {
            if (dst && dst->Is(McOperandKind::Scc)) {
                return false;
            }
        }
    }
    return false;
}

// A negative number is passed on unchanged: counting on from -1 would turn dword 1 into register
// 0. Register 8 with `by` 2 gives 10.
int32_t Shifted(int32_t reg, uint32_t by) {
    return reg < 0 ? reg : reg + static_cast<int32_t>(by);
}

// Moves a store, and the move of its offset when it has one, in front of `next`.
void MoveBefore(McBlock& block, McInst* next, McBufferInst& store) {
    // With `offsetEnable`, source 0 is the register that the move fills, so the move is inserted
    // first and ends up ahead of the store.
    McInst* offsetMove = store.offsetEnable ? store.SrcDef(0) : nullptr;
    for (McInst* part : {offsetMove, static_cast<McInst*>(&store)}) {
        if (part) {
            part->Unlink();
            block.InsertBefore(next, part);
        }
    }
}

}  // namespace

McInst* SpillAnchor(const McBlock& block) {
    if (McInst* top = RaInfo(block).topPoint) {
        return top;
    }
    McInst* lastPhi = nullptr;
    for (McInst* inst = block.FirstInst(); inst && inst->IsPhi(); inst = inst->Next()) {
        lastPhi = inst;
    }
    return lastPhi;
}

McRaSpillWriter::McRaSpillWriter(McRegAllocator& ra, RegFile file, bool alternateBase)
    : ra(ra), file(file), alternateBase(alternateBase), storedBy(ra.arena), reloads(ra.arena) {}

// `after` decides when it is given, and `block` then plays no part in the position. The spill flag
// is therefore set on the block read back from the instruction.
McRaInstInfo& McRaSpillWriter::Place(McInst& inst, McBlock& block, McInst* before, McInst* after) {
    McRaInstInfo& info = NewInstInfo(ra.compiler, inst);
    inst.flags.Clear(McFlag::Dead);
    if (after) {
        InsertInstAfter(after, &inst);
    } else {
        block.InsertBefore(before, &inst);
    }
    RaInfo(*inst.Block()).hasSpillCode = true;
    return info;
}

McOperand* McRaSpillWriter::NewValueDst(McInst& inst, RegFile valueFile, uint32_t size) {
    // Size 0 means one dword. The register count rounds up, so 6 bytes take (6 + 3) / 4 = 2
    // dwords, while the destination keeps its exact byte size.
    const uint32_t bytes = size != 0 ? size : 4;
    const int32_t number = ra.unit->NewValue(valueFile, (bytes + 3) / 4, true);
    return inst.SetDst(0, VirtualKind(valueFile), number, bytes);
}

const RaStoreRecord* McRaSpillWriter::StoredBy(uint32_t unit) const {
    const auto found = storedBy.find(unit);
    return found == storedBy.end() ? nullptr : &found->second;
}

bool McRaSpillWriter::HasHome(uint32_t unit) const {
    const RaStoreRecord* record = StoredBy(unit);
    return record && record->store->Is(McOp::BufferStoreDword, McOp::SBufferStoreDwordx, McOp::VWritelaneB32);
}

// Without a group, the newest store replaces the unit's record. With one, the record goes under
// the group's number and not under `unit`, and try_emplace keeps the first: after stores of units
// 20 and 30 for group 50, StoredBy(50) still answers the store of 20.
void McRaSpillWriter::NoteStore(uint32_t unit, int32_t group, McInst* store) {
    if (group == kNoGroup) {
        storedBy[unit] = {unit, store, 0};
    } else {
        const auto key = static_cast<uint32_t>(group);
        storedBy.try_emplace(key, RaStoreRecord{key, store, 0});
    }
}

void McRaSpillWriter::SpillRange(McInst& def, uint32_t dst, uint32_t first, uint32_t count, McInst* after,
                                 int32_t groupA, int32_t groupB) {
    auto member = [](int32_t group, uint32_t k) {
        return group == kNoGroup ? kNoGroup : group + static_cast<int32_t>(k);
    };
    // Each store goes right after `after`, so the last dword goes first.
    for (uint32_t k = first + count; k-- > first;) {
        // Dwords 1 to 3 are stored as 3, 2, 1 and stand in the code as 1, 2, 3. Without a group, a
        // memory writer hands out slots in call order, so dword 3 gets the lowest one. Nothing may
        // rely on slots rising with the dwords of a value; a reload looks up each dword by its own
        // record.
        StoreDword(*def.GetDst(dst), k, after, member(groupA, k - first), member(groupB, k - first));
    }
    ra.spillCodeWritten[file] = true;
}

McInst* McRaSpillWriter::EmitReload(uint32_t unit, uint32_t dwords, McBlock& block, McInst* before, int32_t reg,
                                    McOperand* dst) {
    ArenaVector<McInst*> parts(ra.arena);
    for (uint32_t k = 0; k < dwords; ++k) {
        const RaStoreRecord* record = StoredBy(unit + k);
        YUB_ASSERT(record);
        // A single load writes `dst` itself; with more, `dst` goes to the merge. Starting from
        // register 8, three loads get 8, 9 and 10 and the merge is placed at 8, so its sources
        // already lie where its result is.
        parts.PushBack(ReloadDword(*record, unit + k, block, before, Shifted(reg, k), dwords == 1 ? dst : nullptr));
    }
    // `dwords` has to be at least 1, or there is no first part to read.
    McInst* result = parts[0];
    if (dwords > 1) {
        McInst* merge = CreateMcInst(ra.compiler, McOp::Merge);
        if (dst) {
            merge->SetDstOperand(0, dst);
        } else {
            const McOperandKind kind = parts[0]->GetDstKind();
            merge->SetDst(0, kind, ra.unit->NewValue(FileOf(kind), dwords, true), 4 * dwords);
        }
        for (uint32_t k = 0; k < dwords; ++k) {
            merge->SetSrcSlice(k, parts[k]->GetDst(), 0, 4);
        }
        McRaInstInfo& info = NewInstInfo(ra.compiler, *merge);
        info.SetLocation(0, reg);
        // The merge carries its first unit, so that StoreFromHome can add a dword index to it. It
        // stands for several slots and names none.
        SetOrigin(ra, info, unit, -1);
        merge->flags.Clear(McFlag::Dead);
        block.InsertBefore(before, merge);
        ListMerge(*merge);
        result = merge;
    }
    // The result is filed under the first unit alone: reloading units 40 to 42 in one call adds an
    // entry for 40, not for 41 or 42.
    reloads.emplace(unit, result);
    return result;
}

// Lanes.

McInst* McRaLaneSpillWriter::StoreDword(McOperand& value, uint32_t dword, McInst* after, int32_t, int32_t groupB) {
    // A unit is one dword of a virtual value: dword 2 of value 20 is unit 22.
    const uint32_t unit = static_cast<uint32_t>(value.number) + dword;
    McInst* store = CreateMcInst(ra.compiler, McOp::VWritelaneB32);
    // v_writelane_b32 ignores the exec mask, so it can write a lane that is switched off.
    store->flags.Set(McFlag::WritesInactiveLanes);
    NewValueDst(*store, RegFile::Vector, store->DefaultDstSize(0));
    store->SetSrcSlice(0, &value, 4 * dword, 4);
    store->SetSrcImm(1, 0);  // The lane is chosen with the holder's register.
    McRaInstInfo& info = Place(*store, *after->Block(), nullptr, after);
    info.flags.Set(RaFlag::Pinned);
    SetOrigin(ra, info, unit, -1);
    // The first group is ignored, since lanes have no slots to share. The second still decides
    // under which unit the holder is found.
    NoteStore(unit, groupB, store);
    return store;
}

McInst* McRaLaneSpillWriter::ReloadDword(const RaStoreRecord& record, uint32_t unit, McBlock& block, McInst* before,
                                         int32_t location, McOperand* dst) {
    McInst* reload = CreateMcInst(ra.compiler, McOp::VReadlaneB32);
    reload->flags.Set(McFlag::WritesInactiveLanes);
    // The home is the destination of the lane store, so the record has to be of a v_writelane_b32.
    reload->SetSrcSlice(0, record.store->GetDst(), 0, 4);
    reload->SetSrcImm(1, 0);
    if (dst) {
        reload->SetDstOperand(0, dst);
    } else {
        NewValueDst(*reload, RegFile::Scalar, reload->DefaultDstSize(0));
    }
    McRaInstInfo& info = Place(*reload, block, before, nullptr);
    info.SetLocation(0, location);
    SetOrigin(ra, info, unit, -1);
    return reload;
}

// Scratch memory.

McRaMemorySpillWriter::McRaMemorySpillWriter(McRegAllocator& ra, RegFile file, bool alternateBase)
    : McRaSpillWriter(ra, file, alternateBase) {
    const RaSpillBase base = GetSpillBase(ra);
    baseRegister = base.number;
    baseOffset = base.offset;
    baseDefinition = base.definition;
    const McSpillCounts& counts = ra.unit->Signature().spills;
    // Numbering goes on from the counts in the signature, so new slots lie behind those already
    // counted. A scalar slot is one dword of the whole wave, a vector slot one dword of each lane.
    nextSlot = file == RegFile::Vector ? counts.slotDwords : counts.laneSlots;
}

// A member of a group reuses the slot of the store recorded for its unit, and `nextSlot` does not
// move. That store has to be noted already, so the first source of a join must be stored without a
// group.
uint32_t McRaMemorySpillWriter::SlotFor(int32_t groupA) {
    if (groupA == kNoGroup) {
        return nextSlot++;
    }
    const RaStoreRecord* record = StoredBy(static_cast<uint32_t>(groupA));
    YUB_ASSERT(record);
    return static_cast<uint32_t>(OriginSlot(*record->store)) + record->dwordOffset;
}

McInst* McRaScalarMemorySpillWriter::StoreDword(McOperand& value, uint32_t dword, McInst* after, int32_t groupA,
                                                int32_t groupB) {
    const uint32_t unit = static_cast<uint32_t>(value.number) + dword;
    const uint32_t slot = SlotFor(groupA);
    // `baseOffset` counts rows of one dword per lane, `slot` counts single dwords. With 64 lanes,
    // a base of 2 and slot 5, the offset is (64 * 2 + 5) * 4 = 532 bytes.
    const uint32_t byteOffset = (ra.compiler.GetHwInfo().WaveSize() * baseOffset + slot) * 4;

    McBlock& block = *after->Block();
    McInst* last = after;
    // SCC is judged from the instruction behind the store's place, before anything is inserted.
    // Through `last` each address instruction goes behind the previous one, and the store behind
    // them all.
    McInst* address = MakeAddress(*StoreBase(), byteOffset, SccLiveBefore(after->Next()), [&](McInst& inst) {
        // A store's address is built in M0. The SCC restore arrives with its destination set and
        // has to keep it.
        if (inst.NumDsts() == 0) {
            inst.SetDst(0, McOperandKind::VirtualM0, NewRegNumber(ra.compiler, McOperandKind::VirtualM0), 4);
        }
        Place(inst, block, nullptr, last);
        last = &inst;
    });

    McInst* store = CreateMcInst(ra.compiler, McOp::SBufferStoreDwordx);
    // The reload reads this token as a source, which ties it to its store and keeps it behind it.
    store->SetDst(0, McOperandKind::ScratchToken, static_cast<int32_t>(baseRegister), 4);
    store->SetSrcSlice(0, resource, 0, resource->size);
    store->SetSrcSlice(1, address->GetDst(), 0, 4);
    store->SetSrcImm(2, 0);
    store->SetSrcSlice(3, &value, 4 * dword, 4);
    store->SetSrcSlice(4, baseDefinition->GetDst(), 0, 4);
    // ReloadDword takes the offset from this source to build the address again.
    store->SetSrcImm(kStoreByteOffsetSrc, byteOffset);
    McRaInstInfo& info = Place(*store, block, nullptr, last);
    SetOrigin(ra, info, unit, static_cast<int32_t>(slot));
    info.MarkDyingSrcDword(1, 0);
    NoteStore(unit, groupB, store);
    return store;
}

McInst* McRaScalarMemorySpillWriter::ReloadDword(const RaStoreRecord& record, uint32_t unit, McBlock& block,
                                                 McInst* before, int32_t location, McOperand* dst) {
    const McInst& store = *record.store;
    const bool replayable = ScalarSpillClausesOn(ra);
    // With a null `before` the reload goes to the end of the block, where the terminator may still
    // read SCC, as s_cbranch_scc1 does.
    const bool keepScc = SccLiveBefore(before ? before : block.GetTerminator());
    McInst* address = MakeAddress(*ReloadBase(), store.SrcImm(kStoreByteOffsetSrc), keepScc, [&](McInst& inst) {
        const bool restoresScc = inst.NumDsts() != 0;
        if (!restoresScc) {
            NewValueDst(inst, RegFile::Scalar, 4);
        }
        McRaInstInfo& addressInfo = Place(inst, block, before, nullptr);
        if (!restoresScc) {
            // Normally the address sits in the register that the load is about to fill, so no
            // other register is taken. When the load has to be replayable it must not overwrite
            // its own address, so the address goes to the spill temporary.
            addressInfo.SetLocation(0, replayable ? McRaInstInfo::kSpillTemp : location);
            addressInfo.flags.Set(RaFlag::SpillCode);
        }
    });

    McInst* load = CreateMcInst(ra.compiler, McOp::SBufferLoadDwordx);
    load->SetSrcSlice(0, store.GetSrc(0), store.GetSrcByteOffset(0), store.GetSrcAccessSize(0));
    load->SetSrcSlice(1, address->GetDst(), 0, 4);
    load->SetSrcImm(2, 0);
    load->SetSrcSlice(3, store.GetDst(), 0, 4);
    if (dst) {
        load->SetDstOperand(0, dst);
    } else {
        NewValueDst(*load, RegFile::Scalar, 4);
    }
    McRaInstInfo& info = Place(*load, block, before, nullptr);
    info.SetLocation(0, location);
    info.MarkDyingSrcDword(1, 0);
    SetOrigin(ra, info, unit, OriginSlot(store));
    return load;
}

// s_add_u32 changes SCC. Where SCC holds a value that is read later, it is kept in bit 0 of the address, which the
// scalar unit does not use (the base and the offsets are multiples of four), and set from there again before the
// access: s_cselect_b32 1, 0; s_add_u32 with the base; s_add_u32 with the offset; s_bitcmp1_b32 bit 0 into SCC.
// `place` gives each instruction its destination, when it has none yet, and its place; the value that the access
// reads comes last but for the SCC restore.
template <typename PlaceFn>
McInst* McRaScalarMemorySpillWriter::MakeAddress(McOperand& base, uint32_t byteOffset, bool keepScc,
                                                 const PlaceFn& place) {
    // One instruction is enough when SCC need not survive or there is nothing to add: s_mov_b32
    // leaves SCC alone, so a zero offset needs no saving even with `keepScc`.
    if (byteOffset == 0 || !keepScc) {
        McInst* address = CreateMcInst(ra.compiler, byteOffset != 0 ? McOp::SAddU32 : McOp::SMovB32);
        address->SetSrcSlice(0, &base, 0, 4);
        if (byteOffset != 0) {
            address->SetSrcImm(1, byteOffset);
        }
        place(*address);
        return address;
    }
    // With SCC 1, base 4096 and offset 532, the steps give 1, 4097 and 4629; bit 0 is still 1, so
    // the bit test sets SCC to 1. With SCC 0 they give 0, 4096 and 4628. The select has to come
    // before the first add, which overwrites SCC, and the restore after the second.
    McInst* saved = CreateMcInst(ra.compiler, McOp::SCselectB32);
    saved->SetSrcImm(0, 1);
    saved->SetSrcImm(1, 0);
    place(*saved);
    McInst* based = CreateMcInst(ra.compiler, McOp::SAddU32);
    based->SetSrcSlice(0, saved->GetDst(), 0, 4);
    based->SetSrcSlice(1, &base, 0, 4);
    place(*based);
    McInst* address = CreateMcInst(ra.compiler, McOp::SAddU32);
    address->SetSrcSlice(0, based->GetDst(), 0, 4);
    address->SetSrcImm(1, byteOffset);
    place(*address);
    McInst* restore = CreateMcInst(ra.compiler, McOp::SBitcmp1B32);
    restore->SetDst(0, McOperandKind::Scc, 0, 4);
    restore->SetSrcSlice(0, address->GetDst(), 0, 4);
    restore->SetSrcImm(1, 0);
    place(*restore);
    return address;
}

// The scalar slots take whole rows of the scratch memory of a wave, below the vector slots.
void McRaScalarMemorySpillWriter::Finish(McBlock& block) {
    McSpillCounts& counts = block.Routine()->signature->spills;
    // With 64 lanes, 70 scalar slots take 2 rows, so a vector writer built from these counts
    // starts at slot 2. `slotDwords` is replaced, not added to, so this has to run before vector
    // slots are counted into it.
    counts.laneSlots = nextSlot;
    counts.slotDwords = DivideRoundingUp(nextSlot, ra.compiler.GetHwInfo().WaveSize());
}

McInst* McRaScratchSpillWriter::StoreDword(McOperand& value, uint32_t dword, McInst* after, int32_t groupA,
                                           int32_t groupB) {
    const uint32_t unit = static_cast<uint32_t>(value.number) + dword;
    const uint32_t slot = SlotFor(groupA);
    const uint32_t byteOffset = (baseOffset + slot) * 4;

    McInst* offsetMove = nullptr;
    // A base of 0 and slot 1023 give 4092, which fits the instruction; slot 1024 gives 4096 and
    // needs a register.
    if (byteOffset >= kImmediateOffsetLimit) {
        offsetMove = CreateMcInst(ra.compiler, McOp::VMovB32);
        NewValueDst(*offsetMove, RegFile::Vector, 4);
        offsetMove->SetSrcImm(0, byteOffset);
        McRaInstInfo& moveInfo = Place(*offsetMove, *after->Block(), nullptr, after);
        moveInfo.SetLocation(0, McRaInstInfo::kSpillTemp);
        moveInfo.flags.Set(RaFlag::SpillCode);
        // The store has to follow its move. The next dword of a SpillRange goes right behind the
        // original `after` again, so it lands in front of this pair and does not split it.
        after = offsetMove;
    }
    auto* store = CreateMcInst(ra.compiler, McOp::BufferStoreDword)->As<McBufferInst>();
    store->SetDst(0, McOperandKind::ScratchToken, static_cast<int32_t>(baseRegister), 4);
    if (offsetMove) {
        store->SetSrcSlice(0, offsetMove->GetDst(), 0, 4);
        store->offsetEnable = true;
    } else {
        store->SetSrcImm(0, 0);
        store->offset = byteOffset;
        store->offsetEnable = false;
    }
    store->indexEnable = false;
    store->addr64 = false;
    store->SetSrcSlice(1, StoreBase(), 0, 4);
    store->SetSrcSlice(2, &value, 4 * dword, 4);
    store->SetSrcSlice(3, resource, 0, resource->size);
    store->SetSrcSlice(4, baseDefinition->GetDst(), 0, 4);
    McRaInstInfo& info = Place(*store, *after->Block(), nullptr, after);
    // The byte offset counts within the current area, while the recorded slot also counts the
    // slots before a rebase: 1000 of those and slot 3 are recorded as 1003.
    SetOrigin(ra, info, unit, static_cast<int32_t>(slotsBeforeRebase + slot));
    if (offsetMove) {
        info.MarkDyingSrcDword(0, 0);
    }
    MarkMemorySources(ra, *store);
    NoteStore(unit, groupB, store);
    return store;
}

McInst* McRaScratchSpillWriter::ReloadDword(const RaStoreRecord& record, uint32_t unit, McBlock& block, McInst* before,
                                            int32_t location, McOperand* dst) {
    const auto& store = *record.store->As<McBufferInst>();
    McInst* offsetMove = nullptr;
    // A store that needed its offset in a register needs one here too. The move is cloned with its
    // constant but gets a destination of its own, so the store's temporary need not stay live
    // until the reload.
    if (store.offsetEnable) {
        offsetMove = store.SrcDef(0)->Clone(ra.compiler);
        offsetMove->CopySrcFrom(0, *store.SrcDef(0), 0);
        NewValueDst(*offsetMove, RegFile::Vector, 4);
        McRaInstInfo& moveInfo = Place(*offsetMove, block, before, nullptr);
        moveInfo.SetLocation(0, McRaInstInfo::kSpillTemp);
        moveInfo.flags.Set(RaFlag::SpillCode);
    }
    auto* load = CreateMcInst(ra.compiler, McOp::BufferLoadDword)->As<McBufferInst>();
    if (offsetMove) {
        load->SetSrcSlice(0, offsetMove->GetDst(), 0, 4);
        load->offsetEnable = true;
    } else {
        load->SetSrcImm(0, 0);
        load->offset = store.offset;
        load->offsetEnable = false;
    }
    load->indexEnable = false;
    load->addr64 = false;
    if (alternateBase) {
        load->SetSrcSlice(1, alternateOffsetB, 0, 4);
    } else {
        load->SetSrcSlice(1, store.GetSrc(1), store.GetSrcByteOffset(1), store.GetSrcAccessSize(1));
    }
    // A load has no data source, so the descriptor is source 2 here and source 3 in the store.
    load->SetSrcSlice(2, store.GetSrc(3), store.GetSrcByteOffset(3), store.GetSrcAccessSize(3));
    load->SetSrcSlice(3, store.GetDst(), 0, 4);
    if (dst) {
        load->SetDstOperand(0, dst);
    } else {
        NewValueDst(*load, RegFile::Vector, load->DefaultDstSize(0));
    }
    McRaInstInfo& info = Place(*load, block, before, nullptr);
    info.SetLocation(0, location);
    if (offsetMove) {
        info.MarkDyingSrcDword(0, 0);
    }
    info.flags.Set(RaFlag::ScratchReload);
    MarkMemorySources(ra, *load);
    SetOrigin(ra, info, unit, OriginSlot(store));
    return load;
}

McInst* McRaScratchSpillWriter::StoreFromHome(McInst& copy, uint32_t dword, int32_t groupA, int32_t groupB) {
    McInst& source = *copy.SrcDef(0);
    // Counts dwords from the start of the source: dword 1 of a copy that reads from byte 8 gives
    // 3. If the source is a merge of reloads for unit 30, the dword is unit 33, and the home of
    // the spilled value is read directly.
    const uint32_t index = copy.GetSrcByteOffset(0) / 4 + dword;
    // A reload, a merge of reloads or a phi of reloads stands for the unit it brought back.
    const McRaSpillRecord* origin = source.Info() ? RaInfo(source).spill : nullptr;
    const uint32_t unit = origin && origin->unit >= 0 ? static_cast<uint32_t>(origin->unit) + index
                                                      : static_cast<uint32_t>(copy.GetSrcReg(0)) + index;
    const RaStoreRecord* home = StoredBy(unit);
    RaStoreRecord record;
    if (HasHome(unit)) {
        record = *home;
    } else {
        // Never stored, or only computed again where it was used: right after the instruction that the copy reads,
        // the value is in its register.
        YUB_ASSERT(source.IsLive());
        // `home` points into `storedBy`, and the spill below overwrites that entry, so the old
        // record is copied first.
        const std::optional<RaStoreRecord> kept = home ? std::optional{*home} : std::nullopt;
        // Phis stay together at the head of their block, so the store of a phi goes behind the
        // anchor and not right behind the phi.
        SpillRange(source, SrcDefIndex(copy, 0), index, 1, source.IsPhi() ? SpillAnchor(*source.Block()) : &source,
                   kNoGroup, kNoGroup);
        record = *StoredBy(unit);
        // The new store serves this copy alone; later lookups of the unit find the earlier record
        // again.
        if (kept) {
            storedBy[unit] = *kept;
        }
    }
    // The copies of the edge read and write all at once, so nothing goes between them.
    McBlock& block = *copy.Block();
    const ArenaVector<McInst*>& group = RaInfo(block).phiCopies;
    // One temporary does for any number of dwords, because each store reads it before the next
    // reload writes it.
    McInst* reload =
        ReloadDword(record, unit, block, group.Empty() ? &copy : group[0], McRaInstInfo::kMergeReloadTemp, nullptr);
    return StoreDword(*reload->GetDst(), 0, reload, groupA, groupB);
}

// The first source that is stored gets new slots, noted under the units of the joined value; later
// sources find those slots through `group`. For a joined value 50 of two dwords, source 0 is
// stored to new slots noted as 50 and 51, and source 1 writes to the same two. A reload of 50 thus
// works whichever way control came.
void McRaScratchSpillWriter::SpillIncoming(McInst& merge, const std::function<bool(uint32_t)>& held) {
    const auto joined = static_cast<int32_t>(merge.GetDst()->number);
    int32_t group = kNoGroup;
    auto member = [&](uint32_t k) { return group == kNoGroup ? kNoGroup : group + static_cast<int32_t>(k); };
    for (uint32_t s = 0; s < merge.NumSrcs(); ++s) {
        McInst* def = merge.SrcDef(s);
        if (!def || FileOf(merge.SrcKind(s)) != file) {
            continue;
        }
        const uint32_t first = merge.GetSrcByteOffset(s) / 4;
        const uint32_t count = SrcDwords(merge, s);
        if (def->IsLive()) {
            McInst* after = def->IsPhi() ? SpillAnchor(*def->Block()) : def;
            if (RaInfo(*def).linkedPhi == &merge && def->GetSrc(0) && held(s)) {
                // The copy on the edge goes with the phi: store what it copies. The copies of the edge read and
                // write all at once, so the stores go before them, where nothing holds all registers yet.
                McOperand& value = *def->GetSrc(0);
                // The copy may read a slice, so both offsets add up: a copy from byte 4 and a use
                // from byte 4 start at dword 2.
                const uint32_t base = def->GetSrcByteOffset(0) / 4 + first;
                McBlock& block = *def->Block();
                const ArenaVector<McInst*>& copies = RaInfo(block).phiCopies;
                McInst* next = copies.Empty() ? nullptr : copies[0];
                // Going down from the last dword, each store is put in front of the previous one,
                // so they end up rising and ahead of the first copy. Without recorded copies
                // `next` is null and the stores stay right behind `def`.
                for (uint32_t k = count; k-- > 0;) {
                    if (value.IsImmediate()) {
                        // A store takes its data from a register: the constant goes through the reload temp.
                        McInst* constant = CreateMcInst(ra.compiler, McOp::VMovB32);
                        NewValueDst(*constant, RegFile::Vector, 4);
                        const uint32_t dword = base + k;
                        // Dword 0 is the low half of the constant and dword 1 the high half. Later
                        // dwords are 0, since shifting a 64-bit value by 64 or more is undefined.
                        constant->SetSrcImm(0, dword < 2 ? static_cast<uint32_t>(value.bits >> (32 * dword)) : 0);
                        McRaInstInfo& info =
                            next ? Place(*constant, block, next, nullptr) : Place(*constant, block, nullptr, def);
                        info.SetLocation(0, McRaInstInfo::kMergeReloadTemp);
                        info.flags.Set(RaFlag::SpillCode);
                        StoreDword(*constant->GetDst(), 0, constant, member(k), joined + static_cast<int32_t>(k));
                        // The pair of the next lower dword goes in front of this constant, so no
                        // store is parted from the constant it reads.
                        next = next ? constant : nullptr;
                        continue;
                    }
                    auto* store = StoreDword(value, base + k, def, member(k), joined + static_cast<int32_t>(k))
                                      ->As<McBufferInst>();
                    if (next) {
                        MoveBefore(block, next, *store);
                        // With the offset in a register the pair begins with its move, and the
                        // next store has to go before that.
                        next = store->offsetEnable ? store->SrcDef(0) : store;
                    }
                }
                // SpillRange sets this itself; direct calls of StoreDword leave it to the caller.
                ra.spillCodeWritten[file] = true;
            } else if (RaInfo(*def).linkedPhi == &merge && def->SrcDef(0)) {
                // What the copy reads is no longer in registers at the end of the edge.
                for (uint32_t k = 0; k < count; ++k) {
                    StoreFromHome(*def, first + k, member(k), joined + static_cast<int32_t>(k));
                }
                ra.spillCodeWritten[file] = true;
            } else {
                SpillRange(*def, SrcDefIndex(merge, s), first, count, after, group, joined);
            }
        } else {
            // The definition is no longer live, so its value is found in its home alone: it is
            // reloaded at the top of the defining block and stored again into the joined slots.
            McBlock& block = *def->Block();
            McInst* anchor = SpillAnchor(block);
            for (uint32_t j = 0; j < count; ++j) {
                const uint32_t unit = static_cast<uint32_t>(def->GetDst()->number) + first + j;
                const RaStoreRecord* record = StoredBy(unit);
                YUB_ASSERT(record);
                // The position is looked up anew for each dword, so the pair for dword 1 lands
                // ahead of the pair for dword 0. Each pair is complete in itself, which lets them
                // share the temporary.
                McInst* reload = ReloadDword(*record, unit, block, anchor ? anchor->Next() : block.FirstInst(),
                                             McRaInstInfo::kMergeReloadTemp, nullptr);
                SpillRange(*reload, 0, 0, 1, reload, member(j), joined + static_cast<int32_t>(j));
            }
        }
        // From here on the joined value has slots. Sources skipped above do not get here, so they
        // cannot pass for the first one.
        group = joined;
    }
}

void McRaScratchSpillWriter::RebaseIfFull(McInst& addA, McInst& addB, uint32_t slots) {
    // With 1000 slots in use from base 0, 24 more give 4096 and still fit, as the last slot begins
    // at byte 4092; 25 more give 4100 and start a new area.
    if ((baseOffset + nextSlot + slots) * 4 <= kImmediateOffsetLimit) {
        addA.RemoveAndDestroy();
        addB.RemoveAndDestroy();
        return;
    }
    // Read before the resets below, after which slots count from 0 again.
    const uint32_t areaStart = baseOffset + nextSlot;
    slotsBeforeRebase = nextSlot;
    baseOffset = 0;
    nextSlot = 0;
    // The wave's offset counts the bytes of all lanes together: 1000 slots with 64 lanes are 1000
    // * 64 * 4 = 256000 bytes.
    const uint32_t bytes = areaStart * ra.compiler.GetHwInfo().WaveSize() * 4;
    for (auto [add, alternate] : {std::pair{&addA, &alternateOffsetA}, std::pair{&addB, &alternateOffsetB}}) {
        // The add reads the old operand before its own destination replaces it. `offset` does not
        // change, so the new area is reached only by a writer with `alternateBase`.
        add->SetSrcSlice(0, *alternate, 0, 4);
        add->SetSrcImm(1, bytes);
        *alternate = add->GetDst();
    }
}

void McRaScratchSpillWriter::Finish(McBlock& block) {
    // 1000 slots before a rebase and 12 after it are recorded as 1012.
    block.Routine()->signature->spills.slotDwords = slotsBeforeRebase + nextSlot;
}

// The order of the lookups sets the preference, since each fills only what is still null: the
// prologue merge, the inputs in the entry block, the stack value when there are stack frames, and
// last what the lowering made.
void FindScratchOperands(McRaMemorySpillWriter& writer, McInst* prologueMerge) {
    McRegAllocator& ra = writer.ra;
    const bool callable = ra.hasStackFrames && ra.IsOn(Option::CallStack);
    const McBlock& entry = *ra.unit->routine.head;
    const bool entryCheck = entry.IsRoutineEntry() && ra.unit->routine.isMain;
    writer.resource = writer.offset = nullptr;
    if (prologueMerge && entryCheck) {
        writer.resource = prologueMerge->GetDst(0);
        // With stack frames the merge supplies just the descriptor; the offset comes from the
        // stack value further down.
        if (!callable) {
            writer.offset = prologueMerge->GetDst(1);
        }
    }
    auto stackValueIn = [&](const McBlock& block) -> McOperand* {
        for (const McInst* inst : block.Insts()) {
            // An instruction may have no record, so that is tested before its flags are read.
            if (inst->Info() && RaInfo(*inst).Has(RaFlag::StackValue)) {
                return inst->GetDst();
            }
        }
        return nullptr;
    };
    // The inputs of the routine that is being allocated: a subroutine is handed the registers that all routines share.
    const McBlock& first = entry;
    for (const McInst* inst : first.Insts()) {
        const auto* init = inst->TryAs<McInitInst>();
        if (init && init->role == InputRole::ScratchResource && !writer.resource) {
            writer.resource = inst->GetDst();
        }
        const auto* stack = inst->TryAs<McStackInst>();
        if (callable && stack && inst->Is(McOp::StackAlloc) && stack->role == StackRole::PointerSetup &&
            !writer.alternateOffsetA) {
            writer.alternateOffsetA = inst->GetDst();
        }
        if (!writer.offset && !callable && init && init->role == InputRole::ScratchOffset) {
            writer.offset = inst->GetDst();
        }
    }
    if (!writer.offset && callable) {
        writer.offset = stackValueIn(first);
    }
    // Without a prologue merge the descriptor and the offset are where the lowering made them.
    if (!writer.resource && ra.func.ScratchRsrcInst()) {
        writer.resource = ra.func.ScratchRsrcInst()->GetDst();
    }
    if (!writer.offset && ra.func.ScratchOffsetInst()) {
        writer.offset = ra.func.ScratchOffsetInst()->GetDst();
    }
    // Without stack frames, stores and reloads use the same operand, so both alternates equal
    // `offset`.
    if (!callable) {
        writer.alternateOffsetA = writer.offset;
    }
    writer.alternateOffsetB = writer.offset;
    if (callable && !entryCheck) {
        if (McOperand* pointer = stackValueIn(entry)) {
            writer.alternateOffsetB = pointer;
        }
    }
    if (!writer.alternateOffsetA) {
        writer.alternateOffsetA = writer.offset;
    }
    if (!writer.resource || !writer.offset) {
        // Nothing addresses scratch memory, so nothing can be spilled there.
        ra.FailOutOfRegisters();
    }
}

}  // namespace yub::sc

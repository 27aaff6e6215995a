/*
 * Breaks the address of a memory instruction into a plain literal, or a base or index register
 * plus a literal offset, by walking back through moves, partial writes and literal additions.
 * AddressSrcIndex tells which source holds the address, and the walks start there. Code that
 * compares several accesses hands the same form or parts to each call: the first call fills it in,
 * and later ones have to match it. PairChainedWrites uses these answers to fold two shared-memory
 * writes, linked by their memory state, into one, rewriting the later and unlinking the earlier.
 */
#include "compiler/ir/address_forms.h"

#include <cstdlib>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {
namespace {

// A write of two words takes their distance in words from an 8-bit field.
constexpr int32_t kMaxPairDistance = 256;
constexpr int32_t kWordBytes = 4;
// The memory state that a shared-memory write continues.
constexpr int kPreviousWriteSrc = 3;

bool IsMoveLike(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Move);
}

// The literal that the source reads in channel `c` of its definition.
bool SrcLiteral(const ScInst& inst, int index, int c, uint32_t& value) {
    // Leaves `value` untouched on failure. The bound on `c` is tested before IsLiteralChannel,
    // since a swizzle component may select no channel at all.
    const ScInst* def = inst.GetOperandDef(index);
    if (!inst.SrcIsConstantKind(index) || !def || c >= kNumChannels || !def->IsLiteralChannel(c)) {
        return false;
    }
    value = def->LiteralBits(c);
    return true;
}

int AddressChannel(const ScInst& inst) {
    return inst.GetSrcSwizzleComp(AddressSrcIndex(inst), 0);
}

// Follows the address back to where its base and index come from; false when it takes another form.
bool WalkAddress(const ScInst& inst, AddressParts& found, int32_t& offset) {
    // Finds a base, an index or, for a pure literal, neither, but not both. With add(add(r, 16),
    // 4) the loop collects 4, then 16, and ends at r: base r, offset 20.
    const int src = AddressSrcIndex(inst);
    if (src < 0) {
        return false;
    }
    const ScInst* d = inst.GetOperandDef(src);
    int c = AddressChannel(inst);
    offset = 0;
    while (d && c < kNumChannels) {
        // A partial write that leaves channel `c` alone: the value comes from the definition it is
        // tied to. Without a tied source the channel has no known origin.
        if (!d->writeMask.Writes(c)) {
            if (!d->HasTiedSrc()) {
                return false;
            }
            d = d->GetTiedDef();
            continue;
        }
        if (d->HasOutputModifiers()) {
            return false;
        }
        uint32_t literal = 0;
        if (IsMoveLike(*d)) {
            if (SrcLiteral(*d, 1, d->GetSrcSwizzleComp(1, c), literal)) {
                offset += static_cast<int32_t>(literal);
                return true;
            }
            if (d->SrcHasModifier(1)) {
                return false;
            }
            c = d->GetSrcSwizzleComp(1, c);
            d = d->GetOperandDef(1);
            continue;
        }
        if (d->Is(IrOp::AddI32)) {
            if (d->SrcHasModifier(1) || d->SrcHasModifier(2)) {
                return false;
            }
            // A formatted load directly under an addition becomes the index, and the other term
            // then has to be a literal: an index plus a register is refused.
            for (int i : {1, 2}) {
                const ScInst* def = d->GetOperandDef(i);
                if (def && def->Is(IrOp::BufferLoadFormat)) {
                    const int other = 3 - i;
                    if (!SrcLiteral(*d, other, d->GetSrcSwizzleComp(other, c), literal)) {
                        return false;
                    }
                    found.index = const_cast<ScInst*>(def);
                    found.indexChannel = d->GetSrcSwizzleComp(i, c);
                    offset += static_cast<int32_t>(literal);
                    return true;
                }
            }
            // Peels off the literal term, whichever side it is on, and goes on with the other. `c`
            // is mapped before `d` moves on, because the swizzle belongs to the current addition.
            bool stepped = false;
            for (int i : {1, 2}) {
                if (SrcLiteral(*d, i, d->GetSrcSwizzleComp(i, c), literal)) {
                    const int other = 3 - i;
                    offset += static_cast<int32_t>(literal);
                    c = d->GetSrcSwizzleComp(other, c);
                    d = d->GetOperandDef(other);
                    stepped = true;
                    break;
                }
            }
            if (!stepped) {
                return false;
            }
            continue;
        }
        if (d->Is(IrOp::BufferLoadFormat)) {
            found.index = const_cast<ScInst*>(d);
            found.indexChannel = c;
            return true;
        }
        // Whatever else produces the value counts as the base, without a look at its own sources.
        found.base = const_cast<ScInst*>(d);
        found.baseChannel = c;
        return true;
    }
    return false;
}

// The instructions between the two, which must not read the memory that the pair writes.
bool ReadsBetween(const ScInst& earlier, const ScInst& later) {
    // `earlier` has to stand before `later` in the same block, or the scan would run on to the end
    // of the list. PairChainedWrites compares the blocks first.
    for (const ScInst* inst = earlier.next; inst && inst != &later; inst = inst->next) {
        if (inst->IsLinked() && inst->HasOpFlag(OpFlag::LdsRead)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Gives -1 for an opcode without a known address source, so test for that before reading the
// source.
int AddressSrcIndex(const ScInst& inst) {
    if (inst.Is(IrOp::LoadIndexed, IrOp::StoreIndexed, IrOp::UavLoad, IrOp::UavStore)) {
        return 2;
    }
    return inst.Is(IrOp::LdsWrite) ? 1 : -1;
}

bool AddressIsLiteral(const ScInst& inst) {
    const int src = AddressSrcIndex(inst);
    uint32_t value = 0;
    return src >= 0 && SrcLiteral(inst, src, AddressChannel(inst), value);
}

// Unlike WalkAddress, this follows moves alone, with no additions and no partial writes. After the
// first step the value to follow is source 1 of the move, and `c` is mapped through each swizzle
// on the way.
bool GetConstantAddress(const ScInst& inst, uint32_t& value) {
    int src = AddressSrcIndex(inst);
    if (src < 0) {
        return false;
    }
    const ScInst* reader = &inst;
    int c = 0;
    for (;;) {
        const ScInst* def = reader->GetOperandDef(src);
        c = reader->GetSrcSwizzleComp(src, c);
        if (!def || c >= kNumChannels || def->HasOutputModifiers()) {
            return false;
        }
        if (SrcLiteral(*reader, src, c, value)) {
            return true;
        }
        if (!IsMoveLike(*def) || !def->writeMask.Writes(c) || def->SrcHasModifier(1)) {
            return false;
        }
        reader = def;
        src = 1;
    }
}

// Empty `parts` take over the form that was found; filled ones must name the same base or index in
// the same channel. A pure literal leaves them empty, so the next call can still set them.
// `offset` may have changed even when the result is false.
bool GetBaseOffsetAddress(const ScInst& inst, AddressParts& parts, int32_t& offset) {
    AddressParts found;
    if (!WalkAddress(inst, found, offset)) {
        return false;
    }
    if (!parts.base && !parts.index) {
        parts = found;
        return true;
    }
    return found.base == parts.base && (!found.base || found.baseChannel == parts.baseChannel) &&
           found.index == parts.index && (!found.index || found.indexChannel == parts.indexChannel);
}

// Pass an untouched `form` with `first` set, then the same one for each further element. Constants
// widen as unsigned and offsets as signed: the bits 0xFFFFFFFC give 4294967292 as a constant
// address, but -4 as an offset.
bool ElementAddressIn(const ScInst& inst, ElementAddressForm& form, bool first, int64_t& address) {
    if (first || form.constant) {
        uint32_t value = 0;
        if (GetConstantAddress(inst, value)) {
            form.constant = true;
            address = value;
            return true;
        }
        if (!first) {
            return false;
        }
    }
    int32_t offset = 0;
    if (!GetBaseOffsetAddress(inst, form.parts, offset)) {
        return false;
    }
    address = offset;
    return true;
}

// `base` works both ways: null asks for it to be filled in, anything else is compared. It is
// filled from an addition whose second source is a literal; a plain address can match a base
// already given, but fails against null.
bool AddressHasBase(const ScInst& inst, ScInst*& base) {
    const int src = AddressSrcIndex(inst);
    ScInst* address = src >= 0 ? inst.GetOperandDef(src) : nullptr;
    if (!address || address->WrittenChannelCount() != 1) {
        return false;
    }
    uint32_t literal = 0;
    if (address->Is(IrOp::AddI32) &&
        SrcLiteral(*address, 2, address->GetSrcSwizzleComp(2, AddressChannel(inst)), literal)) {
        ScInst* found = address->GetOperandDef(1);
        if (!base) {
            base = found;
            return found != nullptr;
        }
        return found == base;
    }
    return address == base;
}

// Gives -1 when neither form fits. Two such addresses come out at distance 0 in PairChainedWrites,
// which refuses them.
int32_t AddressConstantPart(const ScInst& inst) {
    uint32_t value = 0;
    if (GetConstantAddress(inst, value)) {
        return static_cast<int32_t>(value);
    }
    AddressParts parts;
    int32_t offset = 0;
    return GetBaseOffsetAddress(inst, parts, offset) ? offset : -1;
}

// With this write at base + 20 and the earlier one at base + 12, the distance is 8 and the second
// offset 2 words, counted from the earlier write's address. With the offsets swapped, this write
// keeps its own address and takes the earlier data as the second word.
bool PairChainedWrites(ScInst& write) {
    ScInst* earlier = write.GetOperandDef(kPreviousWriteSrc);
    // The earlier write disappears, so nothing else may depend on it: it has one use, feeds no
    // output, and no read in between needs its data in memory.
    if (!write.Is(IrOp::LdsWrite) || !earlier || !earlier->Is(IrOp::LdsWrite) || earlier->block != write.block ||
        earlier->HasFlag(InstFlag::FeedsOutput) || !earlier->HasOneUse() || ReadsBetween(*earlier, write)) {
        return false;
    }
    const int32_t later = AddressConstantPart(write);
    const int32_t first = AddressConstantPart(*earlier);
    ScInst* writeBase = nullptr;
    ScInst* earlierBase = nullptr;
    // Widened to 64 bits, because the difference of two 32-bit offsets can overflow.
    const bool close = std::abs(int64_t{later} - first) < kMaxPairDistance;
    // The order counts: the second alternative fills `writeBase` even when it fails as a whole,
    // and the third needs it to accept an earlier write whose address is the base itself.
    const bool allowed =
        (AddressIsLiteral(write) && AddressIsLiteral(*earlier) && close) ||
        (AddressHasBase(write, writeBase) && AddressHasBase(*earlier, earlierBase) && writeBase == earlierBase &&
         close) ||
        (writeBase && writeBase == earlier->GetOperandDef(1) && later >= 0 && later < kMaxPairDistance);
    const int32_t distance = later > first ? later - first : first - later;
    // The second word lies a whole number of words after the first: a pair of writes two bytes apart would
    // overlap.
    if (!allowed || distance == 0 || distance % kWordBytes != 0) {
        return false;
    }
    // The earlier write's sources pass to this one with their uses; only the address that this one no longer reads
    // loses one.
    const bool track = write.Cfg()->KeepsUseLists();
    ScInst* earlierState = earlier->GetOperandDef(kPreviousWriteSrc);
    ScInst* ownAddress = write.GetOperandDef(1);
    const OperandRecord laterData = write.Src(2);
    write.SetOpcode(IrOp::LdsWrite2);
    // Source 3 becomes the second data word, so the memory state moves to source 4. The copied
    // record gives up its definition here, and the state that the earlier write continued is set
    // at the end.
    write.Src(4) = write.Src(3);
    write.Src(4).def = nullptr;
    write.ReplaceOperandDef(3, nullptr, track);
    write.srcCount = 4;
    if (later > first) {
        write.ReplaceOperandDef(1, earlier->GetOperandDef(1), track);
        write.SetSrcSwizzle(1, earlier->GetSrcSwizzle(1));
        if (!track && ownAddress) {
            ownAddress->DropUse();
        }
        // Data goes in address order, with source 2 for the lower address. This write's data moves
        // to source 3 together with its use, so source 2 is emptied before it takes the earlier
        // data.
        write.Src(3) = laterData;
        write.Src(2).def = nullptr;
        write.Src(2).CopyModsAndSwizzle(earlier->Src(2));
        write.ReplaceOperandDef(2, earlier->GetOperandDef(2), track);
    } else {
        write.Src(3).CopyModsAndSwizzle(earlier->Src(2));
        write.ReplaceOperandDef(3, earlier->GetOperandDef(2), track);
    }
    write.EditPayload().memory.secondOffset = distance / kWordBytes;
    write.ReplaceOperandDef(4, earlierState, track);
    // Comes last, because the address, data and swizzles above are still read from the earlier
    // write.
    earlier->Unlink(false, true);
    return true;
}

bool SameSources(const ScInst& a, const ScInst& b) {
    return a.GetOperandDef(1) == b.GetOperandDef(1) && a.GetOperandDef(2) == b.GetOperandDef(2) &&
           a.GetSrcSwizzle(2) == b.GetSrcSwizzle(2);
}

// `notes` stays null until the first note arrives. The list holds the pointer and not a copy, so
// the note has to live as long as the list is read.
void AppendNote(ScInst& inst, InstNote* note) {
    if (!inst.notes) {
        constexpr size_t kFirstCapacity = 2;
        Arena& arena = inst.compiler->GetOrderArena();
        inst.notes = arena.New<ArenaVector<InstNote*>>(arena);
        inst.notes->Reserve(kFirstCapacity);
    }
    inst.notes->PushBack(note);
}

}  // namespace yub::sc

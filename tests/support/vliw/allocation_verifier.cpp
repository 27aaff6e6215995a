#include "tests/support/vliw/allocation_verifier.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/register_allocation.h"

namespace yub::sc {
namespace {

// What one channel of one register holds at a point: nothing known yet (a path not walked), one value, or values
// that differ between paths.
struct Held {
    // Unwritten: a channel that a whole-slot reload loaded without a value of its own; reading it is a fault.
    enum class State : uint8_t { Unreached, Value, Mixed, Unwritten };
    State state = State::Unreached;
    const ScInst* def = nullptr;
    int channel = 0;

    bool operator==(const Held&) const = default;
    static Held Of(const ScInst* def, int channel) { return {State::Value, def, channel}; }
};

using RegisterFile = std::vector<Held>;

bool WritesRegister(const ScInst& inst) {
    return inst.IsLinked() && inst.HasDst() && (inst.DstKind() == OperandKind::Temp) &&
           !inst.HasFlag(InstFlag::ExternalDst) && !inst.HasOpFlag(OpFlag::Undefined);
}

bool IsReload(const ScInst& inst) {
    return inst.IsLinked() && inst.Is(IrOp::LoadIndexed) && inst.HasFlag(InstFlag::Reload);
}

bool EndsBeforeLoopHeader(const ScBlock& block, const ScBlock& other) {
    for (const ScBlock* succ : block.succs) {
        if (succ && succ->IsLoopHeader() && succ->PredIndex(&other) >= 0) {
            return true;
        }
    }
    return false;
}

// Twin exit copies that coalescing took away leave their reloads of one slot, one in each predecessor of the loop
// header, writing the register themselves.
bool AreTwinExitReloads(const ScInst& x, const ScInst& y) {
    return &x != &y && IsReload(x) && IsReload(y) && x.GetOperandDef(2) == y.GetOperandDef(2) && x.block != y.block &&
           EndsBeforeLoopHeader(*x.block, *y.block);
}

// The instruction that one channel of a copy's source comes from, through copies, and the channel it writes there:
// a reload, or the definition of a value that was never spilled.
const ScInst* OriginBehind(const ScInst& copy, int& channel) {
    channel = copy.GetSrcSwizzleComp(1, channel);
    ScInst* at = ScInst::FindDefThroughCopies(copy.GetOperandDef(1), channel);
    while (at && !IsReload(*at) && at->HasOpFlag(OpFlag::Move) && channel < kNumChannels) {
        channel = at->GetSrcSwizzleComp(1, channel);
        at = ScInst::FindDefThroughCopies(at->GetOperandDef(1), channel);
    }
    return channel < kNumChannels ? at : nullptr;
}

// Two origins of one value: one definition, or reloads of one slot.
bool AreSameOrigin(const ScInst* x, int xChannel, const ScInst* y, int yChannel) {
    return x && y && xChannel == yChannel &&
           (x == y || (IsReload(*x) && IsReload(*y) && x->GetOperandDef(2) == y->GetOperandDef(2)));
}

// Two values that spill code computed again from one value: the same operation on the same values.
bool AreSameRecomputation(const ScInst* a, const ScInst* b, int depth = 0) {
    if (a == b) {
        return true;
    }
    if (!a || !b || depth > 3 || !a->HasFlag(InstFlag::Rematerialized) || !b->HasFlag(InstFlag::Rematerialized) ||
        a->Opcode() != b->Opcode() || a->writeMask != b->writeMask || a->srcCount != b->srcCount) {
        return false;
    }
    for (int s = 1; s <= a->srcCount; ++s) {
        if (a->GetSrcSwizzle(s) != b->GetSrcSwizzle(s) || a->SrcNegate(s) != b->SrcNegate(s) ||
            a->SrcAbs(s) != b->SrcAbs(s) ||
            !AreSameRecomputation(a->GetOperandDef(s), b->GetOperandDef(s), depth + 1)) {
            return false;
        }
    }
    return true;
}

// Phi elimination copies a loop exit's value in every predecessor of the loop header; on every path one of them has
// run. Two copies of one value into one register hold the same. Once that value is spilled, each copy reads its own
// reload of the value's slot, directly or through copies that put its channels together, or its own copy of the value
// computed again; a channel that those copies take from a value kept in a register reads that value on both paths.
bool AreTwinExitCopies(const Held& a, const Held& b) {
    if (a.state != Held::State::Value || b.state != Held::State::Value || a.channel != b.channel) {
        return false;
    }
    const ScInst& x = *a.def;
    const ScInst& y = *b.def;
    const ScInst* from = x.GetOperandDef(1);
    const ScInst* other = y.GetOperandDef(1);
    int fromChannel = a.channel;
    int otherChannel = b.channel;
    const ScInst* fromOrigin = from && other ? OriginBehind(x, fromChannel) : nullptr;
    const ScInst* otherOrigin = fromOrigin ? OriginBehind(y, otherChannel) : nullptr;
    const bool sameValue = from && (AreSameRecomputation(from, other) ||
                                    AreSameOrigin(fromOrigin, fromChannel, otherOrigin, otherChannel));
    return (x.HasFlag(InstFlag::PhiCopy) && y.HasFlag(InstFlag::PhiCopy) && sameValue &&
            x.GetSrcSwizzle(1) == y.GetSrcSwizzle(1) && x.DstNumber() == y.DstNumber()) ||
           AreTwinExitReloads(x, y);
}

void Merge(RegisterFile& into, const RegisterFile& from) {
    for (size_t i = 0; i < into.size(); ++i) {
        if (from[i].state == Held::State::Unreached || into[i] == from[i] || AreTwinExitCopies(into[i], from[i])) {
            continue;
        }
        into[i] = into[i].state == Held::State::Unreached ? from[i] : Held{Held::State::Mixed};
    }
}

class Verifier {
public:
    explicit Verifier(ScCfg& cfg)
        : cfg_(cfg),
          total_(cfg.compiler.Target().TotalRegisterCount()),
          spillSlots_(std::max(cfg.spillSlotCount, cfg.spillBaseSlots)) {}

    AllocationCheck Run() {
        result_.registerCount = cfg_.compiler.Target().RegisterCount();
        NoteRegisterUse();
        NoteReadChannels();
        for (const ScBlock* block : cfg_.Blocks()) {
            for (const ScInst* inst : block->Insts()) {
                if (inst->IsLinked() && inst->IsPhi() && inst->spillSlotLink) {
                    slotOwners_[inst->spillSlotLink] = inst;
                }
            }
        }
        const ScCfg::BlockOrder order = cfg_.GetDfsPreorder();
        entry_.assign(order.size(), RegisterFile(Slots()));
        exit_.assign(order.size(), RegisterFile(Slots()));
        for (size_t i = 0; i < order.size(); ++i) {
            place_[order[i]] = i;
        }
        // Until the register files at the block ends settle; they only move from unreached to a value to mixed.
        bool changed = true;
        for (int round = 0; changed && round < 64; ++round) {
            changed = false;
            for (size_t i = 0; i < order.size(); ++i) {
                RegisterFile file = EntryOf(*order[i], false);
                Walk(*order[i], file, false);
                if (file != exit_[i]) {
                    exit_[i] = file;
                    changed = true;
                }
            }
        }
        for (size_t i = 0; i < order.size(); ++i) {
            RegisterFile file = EntryOf(*order[i], true);
            Walk(*order[i], file, true);
        }
        return result_;
    }

private:
    // The register file, followed by the channels of the spill slots.
    size_t Slots() const { return RegisterSlots() + static_cast<size_t>(spillSlots_) * 4; }
    size_t RegisterSlots() const { return static_cast<size_t>(std::max(total_, 1)) * 4; }

    // The spill slot that an access of the spill array names, or SIZE_MAX.
    size_t SpillSlotOf(const ScInst& access, int channel) const {
        const ScInst* slot = access.GetOperandDef(2);
        if (!slot || !slot->Is(IrOp::SpillSlot) || slot->DstNumber() < 0 || slot->DstNumber() >= spillSlots_) {
            return SIZE_MAX;
        }
        return RegisterSlots() + static_cast<size_t>(slot->DstNumber()) * 4 + static_cast<size_t>(channel);
    }
    static bool IsSpillStore(const ScInst& inst) {
        return inst.IsLinked() && inst.Is(IrOp::StoreIndexed) && inst.DstKind() == OperandKind::Scratch;
    }

    size_t IndexOf(const ScInst& def, int channel, bool report, const ScInst* reader) {
        const int32_t reg = RaPhysReg(cfg_, def);
        if (reg < 0 || reg >= total_) {
            if (report) {
                Fault(reader, "its definition %" + std::to_string(def.id) + " has register " + std::to_string(reg) +
                                  ", outside the register file");
            }
            return SIZE_MAX;
        }
        return static_cast<size_t>(reg) * 4 + static_cast<size_t>(channel);
    }

    void Fault(const ScInst* at, const std::string& what) {
        if (result_.faults.size() < 20) {
            result_.faults.push_back("%" + std::to_string(at ? at->id : 0) + " in block " +
                                     std::to_string(at && at->block ? at->block->id : 0) + ": " + what);
        }
    }

    void NoteRegisterUse() {
        for (int32_t n = cfg_.firstNumber; n < cfg_.numberCount && static_cast<size_t>(n) < cfg_.numberReg.size();
             ++n) {
            if (cfg_.numberClass[static_cast<size_t>(n)] == 0) {
                result_.highestGeneralRegister =
                    std::max(result_.highestGeneralRegister, cfg_.numberReg[static_cast<size_t>(n)]);
            }
        }
    }

    // The register file at the top of the block: what all walked predecessors leave, then the block's phis, each
    // of which must find, at the end of every predecessor, the value that its copy on that edge wrote into the phi's
    // own register.
    RegisterFile EntryOf(ScBlock& block, bool check) {
        RegisterFile file(Slots());
        const int preds = block.NumPreds();
        for (int p = 0; p < preds; ++p) {
            if (const ScBlock* pred = block.GetPred(p); pred && Walked(*pred)) {
                Merge(file, exit_[place_.at(pred)]);
            }
        }
        for (const ScInst* inst : block.Insts()) {
            if (!inst->IsPhi() || !WritesRegister(*inst)) {
                continue;
            }
            for (int c : inst->writeMask.Written()) {
                const size_t at = IndexOf(*inst, c, check, inst);
                if (at == SIZE_MAX) {
                    continue;
                }
                // A spilled phi is read from its slot only; its register need not hold it. A channel that nothing
                // reads may hold anything.
                if (check && inst->srcCount == preds && !inst->spillSlotLink && IsRead(*inst, c)) {
                    CheckPhiEdges(block, *inst, c, at);
                }
                // A spilled phi lives in its slot; its register keeps what the edges left there.
                if (inst->spillSlotLink) {
                    EnterSpilledPhi(block, *inst, c, file, check);
                } else {
                    file[at] = Held::Of(inst, c);
                }
            }
        }
        return file;
    }

    bool Walked(const ScBlock& block) const { return place_.contains(&block); }

    // A spilled phi's slot holds, at the end of every predecessor, what the phi takes on that edge, stored there by
    // the spill code; from the top of the block on it holds the phi.
    void EnterSpilledPhi(ScBlock& block, const ScInst& phi, int c, RegisterFile& file, bool check) {
        const ScInst* slot = phi.spillSlotLink;
        if (slot->DstNumber() < 0 || slot->DstNumber() >= spillSlots_) {
            if (check) {
                Fault(&phi, "its spill slot " + std::to_string(slot->DstNumber()) + " is outside the spill array");
            }
            return;
        }
        const size_t at = RegisterSlots() + static_cast<size_t>(slot->DstNumber()) * 4 + static_cast<size_t>(c);
        for (int p = 0; check && p < block.NumPreds() && phi.srcCount == block.NumPreds(); ++p) {
            const ScBlock* pred = block.GetPred(p);
            ScInst* def = phi.GetOperandDef(p + 1);
            int channel = phi.GetSrcSwizzleComp(p + 1, c);
            if (!pred || !Walked(*pred) || !def || def == &phi || channel >= kNumChannels) {
                continue;
            }
            const ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
            if (!origin || !WritesRegister(*origin) || origin == &phi || IsUndefinedPhi(*origin, channel)) {
                continue;
            }
            ++result_.checkedReads;
            const Held& held = exit_[place_.at(pred)][at];
            const int copied = phi.GetSrcSwizzleComp(p + 1, c);
            if (!Matches(held, Held::Of(origin, channel)) &&
                !(def->HasFlag(InstFlag::PhiCopy) && Matches(held, Held::Of(def, copied)))) {
                Fault(&phi, "channel " + std::to_string(c) + " of its spill slot does not hold %" +
                                std::to_string(origin->id) + " at the end of block " + std::to_string(pred->id) +
                                " but " + Describe(held));
            }
        }
        file[at] = Held::Of(&phi, c);
    }

    // A reload must find in its slot, on every path, the one value that was spilled there.
    // A reload that loads the whole slot where its readers want only some channels takes the others as the slot
    // holds them: nothing that a store filled for this value, or another value's channel where slots are shared.
    // Those channels are marked so that a read of one is a fault.
    bool LoadsForeignChannel(const ScInst& reload, int c, const Held& held) {
        if (reload.writeMask != kWriteAll) {
            return false;
        }
        const bool spilledValue = held.state == Held::State::Value && held.channel == c && held.def->spillSlotLink &&
                                  held.def->spillSlotLink == reload.GetOperandDef(2);
        return !spilledValue && !HoldsNextTripValue(reload, c, held);
    }

    void CheckReload(const ScInst& reload, const RegisterFile& file) {
        for (int c : reload.writeMask.Written()) {
            const size_t at = SpillSlotOf(reload, c);
            if (at == SIZE_MAX) {
                Fault(&reload, "it reads no slot of the spill array");
                continue;
            }
            ++result_.checkedReads;
            const Held& held = file[at];
            if (LoadsForeignChannel(reload, c, held)) {
                continue;
            }
            const bool spilledValue = held.state == Held::State::Value && held.channel == c &&
                                      held.def->spillSlotLink && held.def->spillSlotLink == reload.GetOperandDef(2);
            if (!spilledValue && !HoldsNextTripValue(reload, c, held)) {
                const std::string found = held.state == Held::State::Value
                                              ? "%" + std::to_string(held.def->id) + "." + "xyzw"[held.channel]
                                          : held.state == Held::State::Mixed ? "values that differ by path"
                                                                             : "nothing";
                Fault(&reload, "channel " + std::to_string(c) + " of its spill slot holds " + found);
            }
        }
    }

    // A reload in a predecessor of a loop header, of the slot of the header's spilled phi, serves a loop exit's copy
    // there, which reads what the phi takes on the next trip: the slot holds the value stored for that edge. Where
    // the phi takes an undefined value on that edge nothing is stored for it, and whatever the slot holds will do.
    bool HoldsNextTripValue(const ScInst& reload, int c, const Held& held) {
        const auto owner = slotOwners_.find(reload.GetOperandDef(2));
        if (owner == slotOwners_.end()) {
            return false;
        }
        const ScInst& phi = *owner->second;
        const Held nextTrip = NextTripValue(phi, c, reload);
        if (nextTrip.state == Held::State::Value && !WritesRegister(*nextTrip.def)) {
            return true;
        }
        if (held.state != Held::State::Value) {
            return false;
        }
        if (nextTrip.state == Held::State::Value && Matches(held, nextTrip)) {
            return true;
        }
        // The slot keeps the edge's copy itself when that is a phi copy.
        const int pred = phi.block->PredIndex(reload.block);
        return pred >= 0 && phi.block != reload.block && phi.GetOperandDef(pred + 1) &&
               Matches(held, Held::Of(phi.GetOperandDef(pred + 1), phi.GetSrcSwizzleComp(pred + 1, c)));
    }

    static std::string Describe(const Held& held) {
        return held.state == Held::State::Value       ? "%" + std::to_string(held.def->id) + "." + "xyzw"[held.channel]
               : held.state == Held::State::Mixed     ? "values that differ by path"
               : held.state == Held::State::Unwritten ? "a channel reloaded without its value"
                                                      : "nothing";
    }

    // Where slots are shared, a store reads a copy made for it, which continues the copy of the values stored
    // before it: the channel is the value that the copy reads.
    static ScInst* ThroughStoreCopies(ScInst* def, int& channel) {
        while (def && channel < kNumChannels && def->IsLinked() && def->Is(IrOp::Mov) &&
               def->HasFlag(InstFlag::StoreCopy)) {
            if (def->writeMask.Writes(channel)) {
                channel = def->GetSrcSwizzleComp(1, channel);
                def = def->GetOperandDef(1);
            } else if (def->HasTiedSrc()) {
                def = def->GetTiedDef();
            } else {
                return nullptr;
            }
        }
        return def;
    }

    void WriteSpillSlot(const ScInst& store, RegisterFile& file) {
        for (int c : store.writeMask.Written()) {
            const size_t at = SpillSlotOf(store, c);
            int channel = store.GetSrcSwizzleComp(1, c);
            ScInst* def = ThroughStoreCopies(store.GetOperandDef(1), channel);
            // The value spilled into this slot is known by its own definition, even where coalescing took that
            // away as a copy. A value that moved into a shared slot keeps its own slot instruction, which takes the
            // number of the slot: the slot is known by its number.
            // A phi copy is kept as it is, so that the slot's twin exit copies are seen to agree.
            const ScInst* slot = store.GetOperandDef(2);
            const bool spilledHere =
                def && def->spillSlotLink && slot &&
                (def->spillSlotLink == slot || (def->spillSlotLink->DstKind() == slot->DstKind() &&
                                                def->spillSlotLink->DstNumber() == slot->DstNumber()));
            const ScInst* origin = !def || channel >= kNumChannels ? nullptr
                                   : spilledHere || def->HasFlag(InstFlag::PhiCopy)
                                       ? def
                                       : ScInst::FindDefThroughCopies(def, channel);
            if (at != SIZE_MAX) {
                file[at] = origin ? Held::Of(origin, channel) : Held{Held::State::Mixed};
            }
        }
    }

    void CheckPhiEdges(ScBlock& block, const ScInst& phi, int c, size_t at) {
        for (int p = 0; p < block.NumPreds(); ++p) {
            const ScBlock* pred = block.GetPred(p);
            ScInst* def = phi.GetOperandDef(p + 1);
            int channel = phi.GetSrcSwizzleComp(p + 1, c);
            if (!pred || !Walked(*pred) || !def || def == &phi || channel >= kNumChannels) {
                continue;
            }
            const ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
            if (!origin || !WritesRegister(*origin) || origin == &phi || IsUndefinedPhi(*origin, channel)) {
                continue;
            }
            ++result_.checkedReads;
            const Held& held = exit_[place_.at(pred)][at];
            if (!Matches(held, Held::Of(origin, channel))) {
                Fault(&phi, "channel " + std::to_string(c) + " of its register does not hold %" +
                                std::to_string(origin->id) + " at the end of block " + std::to_string(pred->id) +
                                " but " + Describe(held));
            }
        }
    }

    void Walk(ScBlock& block, RegisterFile& file, bool check) {
        ScInst* inst = block.FirstInst();
        while (inst && inst != block.tailMarker) {
            ScInst* first = inst;
            ScInst* last = inst;
            while (last->HasFlag(InstFlag::ChainedToNext) && last->next && last->next != block.tailMarker) {
                last = last->next;
            }
            // A group reads before any member writes.
            std::vector<std::pair<const ScInst*, int>> unwritten;  // Reload channels that hold no value of theirs.
            for (ScInst* member = first;; member = member->next) {
                if (member->IsLinked() && !member->IsPhi()) {
                    CheckReads(*member, first, last, file, check);
                    if (check && IsReload(*member)) {
                        CheckReload(*member, file);
                    }
                    for (int c : IsReload(*member) ? member->writeMask.Written() : ChannelFlags{}) {
                        const size_t slot = SpillSlotOf(*member, c);
                        if (slot != SIZE_MAX && LoadsForeignChannel(*member, c, file[slot])) {
                            unwritten.emplace_back(member, c);
                        }
                    }
                }
                if (member == last) {
                    break;
                }
            }
            for (ScInst* member = first;; member = member->next) {
                if (IsSpillStore(*member)) {
                    WriteSpillSlot(*member, file);
                }
                if (!member->IsPhi() && WritesRegister(*member)) {
                    for (int c : member->writeMask.Written()) {
                        if (const size_t at = IndexOf(*member, c, check, member); at != SIZE_MAX) {
                            const bool empty = std::find(unwritten.begin(), unwritten.end(),
                                                         std::pair<const ScInst*, int>{member, c}) != unwritten.end();
                            file[at] = empty ? Held{Held::State::Unwritten} : Held::Of(member, c);
                        }
                    }
                }
                if (member == last) {
                    break;
                }
            }
            inst = last->next;
        }
    }

    static bool InGroup(const ScInst* def, const ScInst* first, const ScInst* last) {
        for (const ScInst* member = first;; member = member->next) {
            if (member == def) {
                return true;
            }
            if (member == last) {
                return false;
            }
        }
    }

    // A loop exit's copy in a predecessor of a loop header reads what the header's phi holds on the next trip: the
    // value that the phi's own copy on that edge has written into the phi's register.
    static Held NextTripValue(const ScInst& phi, int channel, const ScInst& reader) {
        if (!phi.IsPhi() || phi.block == reader.block) {
            return {};
        }
        const int pred = phi.block->PredIndex(reader.block);
        ScInst* def = pred >= 0 ? phi.GetOperandDef(pred + 1) : nullptr;
        int c = def ? phi.GetSrcSwizzleComp(pred + 1, channel) : kNumChannels;
        const ScInst* origin = c < kNumChannels ? ScInst::FindDefThroughCopies(def, c) : nullptr;
        return origin ? Held::Of(origin, c) : Held{};
    }

    // A phi whose register receives one value on every edge into its block holds that value; the edges' own checks
    // make sure that it is the phi's source on each. Reads are compared through this, so that a value that reaches a
    // register through such a phi is still found.
    Held Resolve(const Held& held, int depth = 0) const {
        if (held.state != Held::State::Value || !held.def->IsPhi() || depth > 8) {
            return held;
        }
        const ScBlock& block = *held.def->block;
        const int32_t reg = RaPhysReg(cfg_, *held.def);
        if (reg < 0 || reg >= total_) {
            return held;
        }
        const size_t at = static_cast<size_t>(reg) * 4 + static_cast<size_t>(held.channel);
        RegisterFile incoming(1);
        for (const ScBlock* pred : block.preds) {
            if (!pred || !place_.contains(pred)) {
                continue;
            }
            const Held& value = exit_[place_.at(pred)][at];
            if (value == held ||
                (value.state == Held::State::Value && value.def->IsPhi() && value.def->block == &block)) {
                continue;  // Around a loop that leaves the register as it was at the top of the block.
            }
            RegisterFile one{value};
            Merge(incoming, one);
        }
        return incoming[0].state == Held::State::Value ? Resolve(incoming[0], depth + 1) : held;
    }

    // A phi that only ever takes undefined values, or phis that do (around loops, itself), holds nothing that a read
    // could miss.
    static bool IsUndefinedPhi(const ScInst& phi, int channel) {
        std::vector<std::pair<const ScInst*, int>> seen;
        return IsUndefinedPhi(phi, channel, seen);
    }
    static bool IsUndefinedPhi(const ScInst& phi, int channel, std::vector<std::pair<const ScInst*, int>>& seen) {
        if (!phi.IsPhi() || seen.size() > 64) {
            return false;
        }
        if (std::ranges::find(seen, std::pair{&phi, channel}) != seen.end()) {
            return true;
        }
        seen.emplace_back(&phi, channel);
        for (int s = 1; s <= phi.srcCount; ++s) {
            ScInst* def = phi.GetOperandDef(s);
            int c = phi.GetSrcSwizzleComp(s, channel);
            const ScInst* origin = def && c < kNumChannels ? ScInst::FindDefThroughCopies(def, c) : nullptr;
            if (origin && WritesRegister(*origin) && !IsUndefinedPhi(*origin, c, seen)) {
                return false;
            }
        }
        return true;
    }

    // A plain copy from the register it writes: the colouring may give a copy its source's register. What the copy
    // wrote is what its read found there, which that read's own check proved to be its source's value (for a loop
    // exit's copy of a header phi, what the phi takes on the next trip).
    // Two readings of it: the source's value, or what a header phi read from a predecessor takes on the next trip.
    std::array<Held, 2> ThroughCopyOntoItself(const Held& held) const {
        if (held.state != Held::State::Value || !held.def->HasOpFlag(OpFlag::Move) || !held.def->IsPlainMove() ||
            held.def->srcCount < 1) {
            return {};
        }
        ScInst* source = held.def->GetOperandDef(1);
        int channel = held.def->GetSrcSwizzleComp(1, held.channel);
        if (!source || channel >= kNumChannels || !WritesRegister(*source) ||
            RaPhysReg(cfg_, *source) != RaPhysReg(cfg_, *held.def) || channel != held.channel) {
            return {};
        }
        const ScInst* origin = ScInst::FindDefThroughCopies(source, channel);
        if (!origin || channel >= kNumChannels) {
            return {};
        }
        return {Held::Of(origin, channel), NextTripValue(*origin, channel, *held.def)};
    }

    // Copies of header phis may lead from one phi's edge to another's around a loop; the walk is bounded.
    bool Matches(const Held& held, const Held& expected, int depth = 0) const {
        if (held == expected || AreTwinExitCopies(held, expected) || Resolve(held) == Resolve(expected)) {
            return true;
        }
        for (const Held& copied : depth < 8 ? ThroughCopyOntoItself(held) : std::array<Held, 2>{}) {
            if (copied.state == Held::State::Value && copied != held && Matches(copied, expected, depth + 1)) {
                return true;
            }
        }
        if (CopiesPhi(expected, held) || CopiesPhi(held, expected)) {
            return true;
        }
        const Held copied = CopiedNextTripValue(held);
        return depth < 8 && copied.state == Held::State::Value && copied != held &&
               Matches(copied, expected, depth + 1);
    }

    // From the top of the loop on, such a copy holds what the phi holds on this trip.
    static bool CopiesPhi(const Held& copy, const Held& phi) {
        return copy.state == Held::State::Value && phi.state == Held::State::Value && phi.def->IsPhi() &&
               copy.def->HasOpFlag(OpFlag::Move) && copy.def->GetOperandDef(1) == phi.def &&
               copy.def->GetSrcSwizzleComp(1, copy.channel) == phi.channel &&
               phi.def->block->PredIndex(copy.def->block) >= 0;
    }

    // A loop exit's copy of a header phi, made in a predecessor of the header, holds what the phi takes on that edge.
    static Held CopiedNextTripValue(const Held& held) {
        if (held.state != Held::State::Value || !held.def->HasOpFlag(OpFlag::Move) || !held.def->GetOperandDef(1)) {
            return {};
        }
        const int channel = held.def->GetSrcSwizzleComp(1, held.channel);
        const ScInst* phi = held.def->GetOperandDef(1);
        if (channel >= kNumChannels || !phi->IsPhi()) {
            return {};
        }
        return NextTripValue(*phi, channel, *held.def);
    }

    // The channels of each value that something reads: a source's channels, those of a phi that a channel of the
    // phi that is read takes, and those of a tied source that the instruction leaves to it and that are read.
    void NoteReadChannels() {
        bool changed = true;
        while (changed) {
            changed = false;
            for (const ScBlock* block : cfg_.Blocks()) {
                for (const ScInst* inst : block->Insts()) {
                    if (!inst->IsLinked()) {
                        continue;
                    }
                    for (int s = 1; s <= inst->srcCount; ++s) {
                        const ScInst* def = inst->GetOperandDef(s);
                        if (!def) {
                            continue;
                        }
                        const Swizzle swizzle = inst->GetSrcSwizzle(s);
                        uint32_t read = 0;
                        if (inst->IsPhi()) {
                            for (int c = 0; c < kNumChannels; ++c) {
                                if ((readChannels_[inst] >> c & 1) != 0 && swizzle[c] < kNumChannels) {
                                    read |= 1u << swizzle[c];
                                }
                            }
                        } else if (inst->HasTiedSrc() && s == inst->srcCount) {
                            for (int c = 0; c < kNumChannels; ++c) {
                                if (!inst->writeMask.Writes(c) && (readChannels_[inst] >> c & 1) != 0 &&
                                    swizzle[c] < kNumChannels) {
                                    read |= 1u << swizzle[c];
                                }
                            }
                        } else {
                            for (int c : SwizzleChannelsRead(swizzle)) {
                                read |= 1u << c;
                            }
                        }
                        uint32_t& known = readChannels_[def];
                        if ((known | read) != known) {
                            known |= read;
                            changed = true;
                        }
                    }
                }
            }
        }
    }

    bool IsRead(const ScInst& inst, int channel) const {
        const auto found = readChannels_.find(&inst);
        return found != readChannels_.end() && (found->second >> channel & 1) != 0;
    }

    void CheckReads(ScInst& inst, const ScInst* first, const ScInst* last, const RegisterFile& file, bool check) {
        if (!check) {
            return;
        }
        // The extra sources beyond the opcode's own only order the instruction; they read nothing.
        for (int s = 1; s <= std::min(inst.NumSrcs(), inst.NumUntiedSrcs()); ++s) {
            ScInst* def = inst.GetOperandDef(s);
            if (!def) {
                continue;
            }
            for (int c : SwizzleChannelsRead(inst.GetSrcSwizzle(s))) {
                int channel = c;
                const ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
                if (!origin || !WritesRegister(*origin) || InGroup(origin, first, last)) {
                    continue;
                }
                const size_t at = IndexOf(*origin, channel, true, &inst);
                if (at == SIZE_MAX) {
                    continue;
                }
                ++result_.checkedReads;
                const Held& held = file[at];
                const Held nextTrip = NextTripValue(*origin, channel, inst);
                if ((nextTrip.state == Held::State::Value && !WritesRegister(*nextTrip.def)) ||
                    IsUndefinedPhi(*origin, channel)) {
                    continue;  // Undefined on that edge, or everywhere.
                }
                if (!Matches(held, Held::Of(origin, channel)) && !(held == nextTrip)) {
                    const std::string found = Describe(held);
                    Fault(&inst, "source " + std::to_string(s) + " reads %" + std::to_string(origin->id) + "." +
                                     "xyzw"[channel] + " from register " + std::to_string(at / 4) + ", which holds " +
                                     found);
                }
            }
        }
    }

    ScCfg& cfg_;
    int32_t total_;
    int32_t spillSlots_;
    std::vector<RegisterFile> entry_;
    std::vector<RegisterFile> exit_;
    std::unordered_map<const ScBlock*, size_t> place_;             // Of the blocks in the walk.
    std::unordered_map<const ScInst*, const ScInst*> slotOwners_;  // The spilled phi of each of their slots.
    std::unordered_map<const ScInst*, uint32_t> readChannels_;     // Bit c: channel c of the value is read.
    AllocationCheck result_;
};

}  // namespace

AllocationCheck VerifyAllocation(ScCfg& cfg) {
    return Verifier(cfg).Run();
}

}  // namespace yub::sc

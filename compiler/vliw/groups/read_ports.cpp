// The read table of a group has, for each channel, three registers at most: a port reads one register a cycle over
// three cycles. A group is legal when some choice of bank swizzles reads every register in a cycle where its
// channel's port is free or already reads it.

#include "compiler/vliw/groups/read_ports.h"

#include "compiler/ir/inst.h"
#include "compiler/vliw/groups/group_constants.h"
#include "compiler/vliw/isa/bank_swizzle.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

using vliw::kScalarBankSwizzles;
using vliw::kScalarSwizzleCount;
using vliw::kVectorBankSwizzles;
using vliw::kVectorSwizzleCount;

// What a register read is known by: the instruction that defines it, or the value where there is none yet.
const void* ReadIdentity(const ScInst& inst, int src) {
    // Identities are compared as plain pointers, so two operands share a read exactly when their
    // definitions are the same object, whatever their swizzles.
    if (const ScInst* def = inst.GetOperandDef(src)) {
        return def;
    }
    return inst.SrcValue(src);
}

// One table serves the scalar slot and the four vector slots of a group, so the limit of three
// registers a channel holds for the group as a whole.
class RegisterTable {
public:
    // The read identifier of the value in the channel's row; nothing when the row holds three others.
    std::optional<int8_t> Lookup(const void* value, int channel) {
        for (int entry = 0; entry < 3; ++entry) {
            const void*& slot = rows_[channel][entry];
            // Entries fill from the front and are never released, so the first null ends the used
            // part of the row and a value seen before is always met ahead of it. A second value in
            // channel 2 gets 2 * 3 + 1 = 7, from which ChannelOf finds channel 2 again.
            if (slot == value || slot == nullptr) {
                slot = value;
                return static_cast<int8_t>(channel * 3 + entry);
            }
        }
        return std::nullopt;
    }

private:
    std::array<std::array<const void*, 3>, 4> rows_{};
};

// The range test depends on the declaration order of IrOp: an opcode placed between RcpF64 and
// RsqClampF64 becomes a pair read here.
bool IsPairReadOpcode(IrOp op) {
    return op == IrOp::SqrtF64 || (op >= IrOp::RcpF64 && op <= IrOp::RsqClampF64);
}

// The first position of the swizzle that reads a component, or -1.
int FirstUsed(Swizzle swizzle, int from = 0) {
    // A start of 4 skips the loop and gives -1, so a caller may pass the position after a hit at
    // 3.
    for (int c = from; c < 4; ++c) {
        if (swizzle.Uses(c)) {
            return c;
        }
    }
    return -1;
}

// Of a pair read, the component that a slot of the pair reads: the low word in the first, the high word in the second.
int PairComponent(Swizzle swizzle, int position) {
    return swizzle[position % 2];
}

bool IsForwarded(const ScInst& inst, int src, int channel, const VliwForwardedResults& previous, bool pairRead) {
    const ScInst* def = inst.GetOperandDef(src);
    // The channel test must come before the lookup below, since an unread component is 4 and
    // previous.vector has four entries. The null test keeps an operand without a definition from
    // matching an empty slot of the previous group.
    if (!def || channel > 3 || (pairRead && def->HasTiedSrc())) {
        return false;
    }
    // A vector result counts only in the channel of its own slot, while the scalar result counts
    // in whichever channel it writes.
    return (def == previous.scalar || def == previous.vector[channel]) && def->writeMask.Writes(channel);
}

// Fills the scalar part of the table, operand by operand. Constants are only counted, forwarded
// operands are flagged, and the rest get an entry in the shared register table. On false the table
// is left partly filled.
bool BuildScalarReads(const ScInst& inst, const ScInst* slotX, const VliwForwardedResults& previous,
                      RegisterTable& registers, VliwReadPortTable& table) {
    const bool pairs = IsPairReadOpcode(inst.Opcode());
    const int srcCount = inst.NumSrcs();
    for (int k = 0; k < 3 && k + 1 <= srcCount; ++k) {
        const int src = k + 1;
        const Swizzle swizzle = inst.GetSrcSwizzle(src);
        const int first = FirstUsed(swizzle);
        if (first < 0) {
            continue;
        }
        // Component 4 stands for no read. Outside pair opcodes only the first component is used,
        // since reads stays 1.
        std::array<int, 2> components{swizzle[first], 4};
        int reads = 1;
        if (pairs) {
            const int second = FirstUsed(swizzle, first + 1);
            // With a swizzle whose positions 0 and 1 read z and w, the two components are 2 and 3:
            // operand 0 reads the low word in channel z and operand 1 the high word in channel w.
            components = {PairComponent(swizzle, first), second < 0 ? swizzle[2] : PairComponent(swizzle, second)};
            reads = k < 2 ? 2 : 1;
        }
        for (int r = 0; r < reads; ++r) {
            const int operand = k + r;
            const int channel = components[r];
            if (inst.SrcIsConstantKind(src)) {
                // A constant source of a pair opcode passes here twice, once for each word, and so
                // counts as two.
                ++table.scalarConstCount;
                const ScInst* def = inst.GetOperandDef(src);
                if (operand == 0 && slotX && slotX->HasOpFlag(OpFlag::Lds) && def &&
                    VliwSrcNeedsLiteral(inst, *def, channel)) {
                    return false;
                }
            } else if (IsForwarded(inst, src, channel, previous, pairs)) {
                // Unlike in the vector slots, a forwarded operand is recorded, because
                // VliwBankSwizzleCheck still has to keep its cycle clear of the constants.
                table.scalarForwarded[operand] = true;
            } else if (channel <= 3) {
                const std::optional<int8_t> read = registers.Lookup(ReadIdentity(inst, src), channel);
                if (!read) {
                    return false;
                }
                table.scalarRead[operand] = *read;
            }
        }
        // The second word has already filled operand k + 1, so the loop steps over it.
        k += reads - 1;
    }
    return true;
}

// Fills the three reads of one vector slot. An operand that needs no read, being constant, absent,
// unused or forwarded, keeps the kNone that the caller has put there, so the caller must fill the
// row first.
bool BuildVectorReads(const ScInst& inst, int slot, const VliwForwardedResults& previous, RegisterTable& registers,
                      std::array<int8_t, 3>& reads) {
    const bool split = inst.Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32);
    const VliwOpcodeRow& row = VliwRowOf(inst);
    const int srcCount = inst.NumSrcs();
    int previousSrc = 0;
    int previousComponent = -1;
    for (int k = 0; k < (split ? 2 : 3); ++k) {
        // A split dot product holds the operands of all four slots in one source list, two for
        // each slot: slot 0 reads sources 1 and 2, slot 3 reads 7 and 8.
        const int src = split ? 2 * slot + 1 + k : k + 1;
        if (src > srcCount || inst.SrcIsConstantKind(src)) {
            continue;
        }
        const Swizzle swizzle = inst.GetSrcSwizzle(src);
        bool pairRead = false;
        int component;
        if (row.unitClass == VliwUnitClass::ChannelPair && !(inst.Is(IrOp::CvtF32ToF64) && src == 1) &&
            !(inst.Is(IrOp::LdexpF64) && src == 2)) {
            component = PairComponent(swizzle, slot);
            pairRead = true;
        } else if (row.unitClass == VliwUnitClass::ChannelPair) {
            // These two sources are single words, not pairs, so both slots of the pair read the
            // component at position 0.
            component = swizzle[0];
        } else if (!inst.writeMask.Writes(slot) && inst.WrittenChannelCount() == 1 &&
                   row.unitClass != VliwUnitClass::FourSlots) {
            // An instruction that writes one channel may sit in the slot of another. Its swizzle
            // then has nothing to say about this slot's position, so the first used position
            // supplies the component. Written to x but placed in slot z, it reads what position 0
            // names.
            const int first = FirstUsed(swizzle);
            component = first < 0 ? 4 : swizzle[first];
        } else {
            component = swizzle[slot];
        }
        if (component > 3) {
            continue;
        }
        if (inst.SrcKind(src) == OperandKind::LdsQueue) {
            reads[k] = component == kChannelX ? VliwRead::kLdsQueueX : VliwRead::kLdsQueueOther;
        } else if (IsForwarded(inst, src, component, previous, pairRead)) {
            // Skipping the update of previousSrc matters: a forwarded operand 0 has no read that
            // operand 1 could share.
            continue;
        } else if (k == 1 && previousSrc != 0 && ReadIdentity(inst, src) == ReadIdentity(inst, previousSrc) &&
                   component == previousComponent) {
            continue;  // One read serves both operands.
        } else {
            const std::optional<int8_t> read = registers.Lookup(ReadIdentity(inst, src), component);
            if (!read) {
                return false;
            }
            // Operand 2 is not merged with an equal earlier operand. It gets the same entry number
            // but is still checked in its own cycle.
            reads[k] = *read;
        }
        previousSrc = src;
        previousComponent = component;
    }
    return true;
}

// The ports of one choice: channel by cycle, the read that holds each.
class Ports {
public:
    // Zero is a valid read, the first register of channel x, so empty cells have to hold kNone.
    Ports() { std::ranges::fill(cells_, VliwRead::kNone); }

    bool Take(int8_t read, uint32_t cycle) {
        int8_t& cell = cells_[VliwRead::ChannelOf(read) * vliw::kReadCycles + cycle];
        // Operands that want the same register in the same cycle share the cell; only a different
        // register collides.
        if (cell != VliwRead::kNone && cell != read) {
            return false;
        }
        cell = read;
        return true;
    }

private:
    std::array<int8_t, 4 * vliw::kReadCycles> cells_;
};

bool AnyRead(const std::array<int8_t, 3>& reads) {
    return std::ranges::any_of(reads, [](int8_t read) { return read != VliwRead::kNone; });
}

}  // namespace

// The scalar slot is entered first and claims table rows before the vector slots. Empty slots
// leave their reads at kNone. After false the table is incomplete and must not be given to the
// check or the search.
bool VliwBuildReadPortTable(const std::array<const ScInst*, kVliwSlotCount>& slots,
                            const VliwForwardedResults& previous, VliwReadPortTable& table) {
    table = {};
    for (auto& reads : table.vectorRead) {
        reads.fill(VliwRead::kNone);
    }
    table.scalarRead.fill(VliwRead::kNone);
    RegisterTable registers;
    if (const ScInst* scalar = slots[kVliwScalarSlot]) {
        if (!BuildScalarReads(*scalar, slots[0], previous, registers, table)) {
            return false;
        }
    }
    for (int slot = 0; slot < kVliwVectorSlots; ++slot) {
        if (slots[slot] && !BuildVectorReads(*slots[slot], slot, previous, registers, table.vectorRead[slot])) {
            return false;
        }
    }
    return true;
}

// Tests one choice against ports that start empty, scalar slot first. It changes neither argument,
// so the search can call it repeatedly on one table.
bool VliwBankSwizzleCheck(const VliwReadPortTable& table, const VliwBankSwizzles& swizzles) {
    Ports ports;
    const vliw::OperandCycles& scalarCycles = kScalarBankSwizzles[swizzles[kVliwScalarSlot]];
    for (int k = 0; k < 3; ++k) {
        const uint32_t cycle = scalarCycles[k];
        const int8_t read = table.scalarRead[k];
        const bool readsSomething = read != VliwRead::kNone || table.scalarForwarded[k];
        // Constants hold the scalar unit's first cycles. With one constant, a register or
        // forwarded operand that the swizzle puts in cycle 0 is refused, while cycles 1 and 2
        // remain open.
        if (readsSomething && cycle < static_cast<uint32_t>(table.scalarConstCount)) {
            return false;
        }
        if (read != VliwRead::kNone && !ports.Take(read, cycle)) {
            return false;
        }
    }
    for (int slot = 0; slot < kVliwVectorSlots; ++slot) {
        const vliw::OperandCycles& cycles = kVectorBankSwizzles[swizzles[slot]];
        for (int k = 0; k < 3; ++k) {
            const int8_t read = table.vectorRead[slot][k];
            if (read == VliwRead::kNone) {
                continue;
            }
            if ((read == VliwRead::kLdsQueueX && cycles[k] != 0) ||
                (read == VliwRead::kLdsQueueOther && cycles[k] != 1)) {
                return false;
            }
            // Queue reads are numbered from kRegisterCount up and take no register port, so only
            // their fixed cycle is checked.
            if (read < VliwRead::kRegisterCount && !ports.Take(read, cycles[k])) {
                return false;
            }
        }
    }
    return true;
}

bool VliwBankSwizzleSearch(const VliwReadPortTable& table, VliwBankSwizzles* chosen) {
    // Forwarded operands count here although they use no port, since the constants can still rule
    // out some of their cycles.
    const bool scalarReads =
        AnyRead(table.scalarRead) || std::ranges::any_of(table.scalarForwarded, [](bool on) { return on; });
    const uint32_t scalarChoices = scalarReads ? kScalarSwizzleCount : 1;
    std::array<uint32_t, kVliwVectorSlots> choices{};
    for (int slot = 0; slot < kVliwVectorSlots; ++slot) {
        // A slot that reads nothing passes or fails alike under every swizzle, so it stays at row
        // 0. Each such slot divides the number of combinations by kVectorSwizzleCount.
        choices[slot] = AnyRead(table.vectorRead[slot]) ? kVectorSwizzleCount : 1;
    }
    VliwBankSwizzles swizzles{};
    for (uint32_t s = 0; s < scalarChoices; ++s) {
        swizzles[kVliwScalarSlot] = static_cast<uint8_t>(s);
        for (uint32_t x = 0; x < choices[0]; ++x) {
            for (uint32_t y = 0; y < choices[1]; ++y) {
                for (uint32_t z = 0; z < choices[2]; ++z) {
                    for (uint32_t w = 0; w < choices[3]; ++w) {
                        swizzles[0] = static_cast<uint8_t>(x);
                        swizzles[1] = static_cast<uint8_t>(y);
                        swizzles[2] = static_cast<uint8_t>(z);
                        swizzles[3] = static_cast<uint8_t>(w);
                        if (VliwBankSwizzleCheck(table, swizzles)) {
                            // The result is written only on success, and a null pointer asks
                            // merely whether a legal choice exists.
                            if (chosen) {
                                *chosen = swizzles;
                            }
                            return true;
                        }
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace yub::sc

/*
 * Rebuilds from the IR what the hardware would see of a group or block, and returns the first
 * broken rule as text, or an empty string. Place puts the members into five slots by way of
 * SlotsOf, and CollectConstants and ReadsOf sort their operands into literals, constant ports,
 * forwarded results and register ports. ConstantsFit and BankSwizzleExists then search for an
 * assignment that supplies them all. VerifyScheduledBlock cuts the instruction list into groups,
 * carries the previous group and the slot count along each clause into VerifyGroup, and checks
 * dependences and memory order last.
 */
#include "tests/support/vliw/group_verifier.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/isa/bank_swizzle.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/target/opcode_rows.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// Slots 0 to 3 are also the channels x to w that they write, so a vector slot number can index a
// swizzle or a write mask directly. The scalar slot has no such channel and needs a case of its
// own wherever slots are indexed.
constexpr int kScalar = 4;
constexpr size_t kMaxLiterals = 4;
constexpr size_t kPorts = 4;

// An empty result does not by itself mean that no ALU word exists: LDS accesses come back empty by
// choice, so callers that look for an operation without a word have to exclude them first.
std::optional<vliw::VliwAluOpRow> HwRow(const ScInst& inst) {
    const VliwHwOperation hw = VliwHwOperationOf(inst.Opcode());
    // The LDS accesses are placed and counted by rules of their own, which this walk does not take.
    if (!hw.alu || inst.HasOpFlag(OpFlag::Lds)) {
        return std::nullopt;
    }
    return vliw::VliwAluRowOf(hw.form, *hw.alu);
}

// The slots a member takes, or an error.
std::string SlotsOf(const ScInst& inst, vliw::VliwGeneration generation, std::vector<int>& slots) {
    // Place passes the same vector for each member, so a slot left over from the member before
    // would be reported as taken twice.
    slots.clear();
    // Nor does a vertex input, whose register is filled before the program starts.
    if (inst.HasFlag(InstFlag::NoIssue) || inst.HasOpFlag(OpFlag::VertexInput)) {
        return {};
    }
    const std::optional<vliw::VliwAluOpRow> row = HwRow(inst);
    ChannelFlags written = inst.writeMask.Written();
    if (written.Empty() && inst.HasOpFlag(OpFlag::Move) && inst.NumSrcs() > 0) {
        // A move that writes nothing still has a word, with its write off, for each channel its source reads.
        written = SwizzleUsedComponents(inst.GetSrcSwizzle(1));
    }
    // Tested before the row, so the answer does not depend on what the opcode table holds for the
    // lane counts. A count that writes only y takes slots 0 and 1.
    if (inst.Is(IrOp::CountLowerLanes, IrOp::CountBits64)) {
        // The words of a lane count take the channel pair of the channels it writes.
        if (written.Has(kChannelX) || written.Has(kChannelY)) {
            slots.insert(slots.end(), {0, 1});
        }
        if (written.Has(kChannelZ) || written.Has(kChannelW)) {
            slots.insert(slots.end(), {2, 3});
        }
        return {};
    }
    if (!row) {
        // An instruction of neither an ALU nor a fetch word emits no slot word: it only sets state for the group.
        const bool emitsWord = VliwHwOperationOf(inst.Opcode()).fetch ||
                               inst.HasOpFlag(OpFlag::Fetch, OpFlag::Export, OpFlag::GeometryOutput) ||
                               inst.HasFlag(InstFlag::ExternalDst);
        return emitsWord ? "opcode " + std::to_string(static_cast<uint32_t>(inst.Opcode())) + " has no ALU word"
                         : std::string();
    }
    // A member comes here by its flag or because its operation has no other slot on this
    // generation. The one scalar word yields one result, so a mask of two channels is an error.
    const bool inScalar = inst.HasFlag(InstFlag::ScalarSlot) || row->IsScalarSlotOnly(generation);
    if (inScalar) {
        if (row->slots != vliw::VliwSlots::Any || written.Count() > 1) {
            return std::string(row->mnemonic) + " cannot take the scalar slot";
        }
        slots.push_back(kScalar);
        return {};
    }
    switch (row->slots) {
    // All four vector slots are taken whatever the mask says: an operation that writes only x
    // still leaves room for nothing but a scalar-slot member.
    case vliw::VliwSlots::FourSlots: slots = {0, 1, 2, 3}; break;
    case vliw::VliwSlots::ChannelPair:
        // The pair is taken whole as soon as one of its channels is written, so a mask of yz
        // occupies all four slots.
        if (written.Has(kChannelX) || written.Has(kChannelY)) {
            slots.insert(slots.end(), {0, 1});
        }
        if (written.Has(kChannelZ) || written.Has(kChannelW)) {
            slots.insert(slots.end(), {2, 3});
        }
        break;
    case vliw::VliwSlots::Any:
        // One word for each written channel: a mask of xz gives slots 0 and 2.
        for (int c : written) {
            slots.push_back(c);
        }
        break;
    }
    return {};
}

// The five slots of a group, from its members.
std::string Place(const VerifiedGroup& group, vliw::VliwGeneration generation, std::array<const ScInst*, 5>& slots) {
    // A member appears once for each slot it fills, so the same pointer may stand in several
    // entries, and null marks a free slot. Two moves to x collide at slot 0 unless one of them
    // carries the scalar-slot flag.
    slots = {};
    std::vector<int> taken;
    for (const ScInst* member : group.members) {
        if (std::string error = SlotsOf(*member, generation, taken); !error.empty()) {
            return error;
        }
        for (int slot : taken) {
            if (slots[slot]) {
                return "slot " + std::to_string(slot) + " is taken twice";
            }
            slots[slot] = member;
        }
    }
    return {};
}

bool IsInline(const ScInst& user, uint32_t bits, bool integer) {
    // What the inline selects hold: 0, 1.0, 1, -1 and 0.5, with the source's negation for -1.0 and -0.5, which the
    // LDS operations lack.
    const bool negates = !user.HasOpFlag(OpFlag::Lds);
    // Integer operands compare the whole pattern, so the bits of 1.0 are no inline value here and
    // cost a literal.
    if (integer) {
        return bits == 0 || bits == 1 || (bits == 0xFFFFFFFFu && negates);
    }
    // Dropping the sign lets -1.0 and -0.5 match their positive selects. Zero is compared with its
    // sign instead: -0.0, 0x80000000, fails every test and needs a literal.
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (bits == vliw::kFloatZeroBits) {
        return true;
    }
    if ((bits >> 31) && !negates) {
        return false;
    }
    return magnitude == vliw::kFloatHalfBits || magnitude == vliw::kFloatOneBits;
}

// Three pools by how much choice is left: literals must be literal dwords, reads must go through
// ports, and known values may take either way. Being sets, they charge a constant that several
// members read only once.
struct ConstantUse {
    std::set<uint64_t> literals;                                  // Values; the shared zero as 1 << 32.
    std::set<std::pair<int64_t, int>> reads;                      // Of unknown values: register and component.
    std::map<uint32_t, std::set<std::pair<int64_t, int>>> known;  // Known values and the reads of each.
};

// Adds to `use` without clearing it, since the limits hold for the whole group: the caller runs
// this over all members before it tests anything.
void CollectConstants(const ScInst& inst, ConstantUse& use) {
    const std::optional<vliw::VliwAluOpRow> row = HwRow(inst);
    // The same bits can be inline for one operation and not for another: 0x00000001 is the inline
    // 1 of an integer operation, but a literal for a float one.
    const bool integerRow = row && row->integer;
    const ScCfg* cfg = inst.Cfg();
    for (int src : inst.OwnSrcIndices()) {
        const ScInst* def = inst.GetOperandDef(src);
        if (!def) {
            continue;
        }
        for (int p = 0; p < 4; ++p) {
            const int c = inst.GetSrcSwizzleComp(src, p);
            if (c > 3) {
                continue;
            }
            const OperandKind kind = def->DstKind();
            const LiteralComponent& literal = def->Payload().literal.components[c];
            const bool present = def->Payload().literal.present.Has(c);
            const bool integer = integerRow || (inst.HasOpFlag(OpFlag::Move) && literal.type == LiteralType::Int);
            if (cfg && def == cfg->sharedZeroInst) {
                // The key lies above every 32-bit pattern, so the shared zero takes a literal
                // entry of its own and never merges with a real value.
                use.literals.insert(uint64_t{1} << 32);
            } else if ((kind == OperandKind::Literal && present) || kind == OperandKind::InlineConst) {
                if (!IsInline(inst, literal.bits, integer)) {
                    use.literals.insert(literal.bits);
                }
            } else if (kind == OperandKind::FloatConst && def->IsLiteralDef() && present) {
                // A float constant of known value is also present in the constant file, so the
                // choice between port and literal is left to ConstantsFit. If two places hold 2.5,
                // the group pays either one literal or two port reads.
                if (!IsInline(inst, literal.bits, integerRow)) {
                    use.known[literal.bits].insert({def->DstNumber(), c});
                }
            } else if (IsConstantKind(kind)) {
                // Float constants keep their plain number, and other kinds move into the upper
                // half of the key, so that number 5 of two different kinds counts as two reads.
                const int64_t file = kind == OperandKind::FloatConst ? 0 : (int64_t{static_cast<int32_t>(kind)} << 32);
                use.reads.insert({file + def->DstNumber(), c});
            }
        }
    }
}

// Whether some values of known constants can become literals so that the rest fit the ports.
bool ConstantsFit(const ConstantUse& use) {
    // Neither pool can shrink in the search below: these reads have no literal form, and further
    // values only add to the literals.
    if (use.reads.size() > kPorts || use.literals.size() > kMaxLiterals) {
        return false;
    }
    std::vector<std::pair<uint32_t, size_t>> values;
    for (const auto& [value, reads] : use.known) {
        values.emplace_back(value, reads.size());
    }
    // At most eight values could ever fit, four as literals and four through ports, so this limit
    // refuses nothing that would fit and keeps the loop to 4096 subsets.
    if (values.size() > 12) {
        return false;
    }
    // Bit i of the subset makes value i a literal. With three fixed reads, two literals and one
    // known value read at two places, subset 0 needs 3 + 2 = 5 ports and fails, while subset 1
    // needs 3 ports and 3 literals and fits.
    for (uint32_t subset = 0; subset < (1u << values.size()); ++subset) {
        std::set<uint64_t> literals = use.literals;
        size_t ports = use.reads.size();
        for (size_t i = 0; i < values.size(); ++i) {
            if (subset >> i & 1) {
                // Inserting into the set makes a known value free when another operand already
                // needs the same bits as a literal.
                literals.insert(values[i].first);
            } else {
                ports += values[i].second;
            }
        }
        if (literals.size() <= kMaxLiterals && ports <= kPorts) {
            return true;
        }
    }
    return false;
}

// One register read: the channel's port, and what is read.
struct Read {
    int channel = -1;
    // Only compared for identity: two reads of one value through one channel can share a port
    // cycle.
    const void* value = nullptr;
};

struct SlotReads {
    std::array<std::optional<Read>, 3> operands;
    // A forwarded operand needs no port but still has a cycle in the scalar slot's order, so Fits
    // has to know that it is there.
    bool forwarded[3] = {};
};

// Operands without a definition are told apart by the source value, so that they too can share or
// contend for a port.
const void* ValueOf(const ScInst& inst, int src) {
    const ScInst* def = inst.GetOperandDef(src);
    return def ? static_cast<const void*>(def) : inst.SrcValue(src);
}

// Answers whether a result of the preceding group can be taken without a register read. With no
// preceding group all slots are null, and nothing is forwarded.
class Previous {
public:
    Previous(const std::array<const ScInst*, 5>& slots) : slots_(slots) {}

    bool Forwards(const ScInst* def, int component) const {
        if (!def || component > 3 || !def->writeMask.Writes(component)) {
            return false;
        }
        // The scalar slot gives a single result, and the mask test above has shown that it went to
        // this component, so there is no slot number to match.
        if (slots_[kScalar] == def) {
            return true;
        }
        if (slots_[component] != def) {
            return false;
        }
        const std::optional<vliw::VliwAluOpRow> row = HwRow(*def);
        const bool fourSlots = row && row->slots == vliw::VliwSlots::FourSlots;
        // A four-slot operation forwards only its x component, so a dot product that writes y is
        // read back through the register port. The cube operation is exempt because its slots
        // compute different values.
        return !fourSlots || component == kChannelX || row->computes == vliw::VliwAluFunction::CubeCoords;
    }

private:
    std::array<const ScInst*, 5> slots_;
};

int FirstUsed(Swizzle swizzle) {
    for (int p = 0; p < 4; ++p) {
        if (swizzle.Uses(p)) {
            return swizzle[p];
        }
    }
    // No position is used; ReadsOf drops the operand, as it drops every component above 3.
    return 4;
}

// Lists the register reads of one slot's word, not of the whole instruction, so a member in four
// slots is asked four times. `constants` grows only in the scalar slot, whose constants take up
// read cycles.
SlotReads ReadsOf(const ScInst& inst, int slot, const Previous& previous, int& constants) {
    SlotReads reads;
    const std::optional<vliw::VliwAluOpRow> row = HwRow(inst);
    const bool split = inst.Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32);
    const int count = split ? 2 : std::min(3, inst.NumSrcs());
    for (int k = 0; k < count; ++k) {
        // The split dot product has a pair of sources for each slot: slot 0 takes sources 1 and 2,
        // and slot 3 takes 7 and 8. Other operations give the same sources to each of their slots.
        const int src = split ? 2 * slot + 1 + k : k + 1;
        const Swizzle swizzle = inst.GetSrcSwizzle(src);
        int component;
        if (slot == kScalar) {
            component = FirstUsed(swizzle);
        } else if (row && row->slots == vliw::VliwSlots::ChannelPair) {
            // Both pairs read the first two swizzle positions, so slots 2 and 3 repeat the
            // components of slots 0 and 1.
            component = swizzle[slot % 2];
        } else {
            // A slot whose channel is not written, as in a move with its write off, has no swizzle
            // position of its own and falls back to the first one used.
            component = inst.writeMask.Writes(slot) || (row && row->slots == vliw::VliwSlots::FourSlots)
                            ? swizzle[slot]
                            : FirstUsed(swizzle);
        }
        if (component > 3) {
            continue;
        }
        if (inst.SrcIsConstantKind(src)) {
            constants += slot == kScalar;
            continue;
        }
        // What an LDS read returned is read from the queue, through no register port.
        if (inst.SrcKind(src) == OperandKind::LdsQueue) {
            continue;
        }
        // Asked before a read is recorded, since a forwarded value must not take up a port that
        // another operand may need.
        if (previous.Forwards(inst.GetOperandDef(src), component)) {
            reads.forwarded[k] = true;
            continue;
        }
        const Read read{component, ValueOf(inst, src)};
        // A second operand equal to the first reuses its fetch, so squaring a value costs one
        // read. Recording it twice would demand a second cycle for the same channel and could
        // refuse a legal group.
        if (k == 1 && reads.operands[0] && reads.operands[0]->value == read.value &&
            reads.operands[0]->channel == component) {
            continue;
        }
        reads.operands[k] = read;
    }
    return reads;
}

// Tests one complete choice of orders. A channel's port delivers one register in each cycle, so
// two slots may meet there only for the same value.
bool Fits(const std::array<SlotReads, 5>& reads, int scalarConstants, const std::array<uint8_t, 5>& orders) {
    std::array<std::array<const void*, vliw::kReadCycles>, 4> ports{};
    for (int slot = 0; slot < 5; ++slot) {
        const vliw::OperandCycles& cycles =
            slot == kScalar ? vliw::kScalarBankSwizzles[orders[slot]] : vliw::kVectorBankSwizzles[orders[slot]];
        for (int k = 0; k < 3; ++k) {
            const uint32_t cycle = cycles[k];
            const std::optional<Read>& read = reads[slot].operands[k];
            // Constants occupy the first cycles of the scalar slot: with two of them, an operand
            // fetched in cycle 0 or 1 is refused and only cycle 2 remains. This binds forwarded
            // operands as well, so the test comes before those without a port read are skipped.
            if (slot == kScalar && (read || reads[slot].forwarded[k]) &&
                cycle < static_cast<uint32_t>(scalarConstants)) {
                return false;
            }
            if (!read) {
                continue;
            }
            const void*& port = ports[read->channel][cycle];
            if (port && port != read->value) {
                return false;
            }
            port = read->value;
        }
    }
    return true;
}

bool BankSwizzleExists(const std::array<SlotReads, 5>& reads, int scalarConstants) {
    // Picks an order for one slot at each depth and calls Fits only when all five are chosen.
    // Empty slots run through their orders too, which cannot change the answer because they read
    // nothing.
    std::array<uint8_t, 5> orders{};
    const auto search = [&](auto& self, int slot) -> bool {
        if (slot == 5) {
            return Fits(reads, scalarConstants, orders);
        }
        const uint32_t choices = slot == kScalar ? vliw::kScalarSwizzleCount : vliw::kVectorSwizzleCount;
        for (uint32_t order = 0; order < choices; ++order) {
            orders[slot] = static_cast<uint8_t>(order);
            if (self(self, slot + 1)) {
                return true;
            }
        }
        return false;
    };
    return search(search, 0);
}

}  // namespace

// The tests run from cheap to costly, and placement comes first because the component an operand
// reads depends on its slot. A scalar operation that reads z uses channel z, wherever a vector
// slot would have looked.
std::string VerifyGroup(const VerifiedGroup& group, const VerifiedGroup& previous, vliw::VliwGeneration generation) {
    std::array<const ScInst*, 5> slots;
    if (std::string error = Place(group, generation, slots); !error.empty()) {
        return error;
    }
    // The previous group is placed afresh, because forwarding depends on which slot made each
    // result. A fault there gets its own prefix so that it is not blamed on this group.
    std::array<const ScInst*, 5> previousSlots;
    if (std::string error = Place(previous, generation, previousSlots); !error.empty()) {
        return "the group before it: " + error;
    }
    ConstantUse constants;
    for (const ScInst* member : group.members) {
        CollectConstants(*member, constants);
    }
    // ConstantsFit would refuse this too; testing it here puts the count into the message.
    if (constants.literals.size() > kMaxLiterals) {
        return std::to_string(constants.literals.size()) + " literal dwords";
    }
    if (!ConstantsFit(constants)) {
        return "more constants than the ports and literals can supply";
    }
    // Each channel's port has three cycles.
    std::array<SlotReads, 5> reads;
    int scalarConstants = 0;
    std::array<std::set<const void*>, 4> perChannel;
    for (int slot = 0; slot < 5; ++slot) {
        if (slots[slot]) {
            reads[slot] = ReadsOf(*slots[slot], slot, Previous(previousSlots), scalarConstants);
            for (const std::optional<Read>& read : reads[slot].operands) {
                if (read) {
                    perChannel[read->channel].insert(read->value);
                }
            }
        }
    }
    // A necessary condition that names the crowded channel. It does not suffice, because one bank
    // swizzle fixes the cycles of all operands of a word together, so the search below is still
    // needed.
    for (int c = 0; c < 4; ++c) {
        if (perChannel[c].size() > vliw::kReadCycles) {
            return std::to_string(perChannel[c].size()) + " registers read through channel " + std::to_string(c);
        }
    }
    if (!BankSwizzleExists(reads, scalarConstants)) {
        return "no bank swizzle reads every register";
    }
    return {};
}

// Constants 5, 20 and 40 of one bank lie in blocks 0, 1 and 2: the first two share a window and
// the third takes another, which just fits. Adding constant 70, in block 4, makes three windows
// and fails.
std::string VerifyKcacheReads(std::span<const VerifiedKcacheRead> reads) {
    std::map<int32_t, std::set<int32_t>> blocks;
    for (const VerifiedKcacheRead& read : reads) {
        blocks[read.bank].insert(read.index / 16);
    }
    size_t windows = 0;
    for (const auto& [bank, banked] : blocks) {
        // Two neighbouring blocks share one wide window.
        for (auto it = banked.begin(); it != banked.end(); ++windows) {
            // The set is sorted, so a neighbour can only be the next element. The lowest block
            // left must open a window in any case, so pairing greedily from below gives the fewest
            // windows. The body moves the iterator, and the loop header counts windows.
            const int32_t first = *it++;
            if (it != banked.end() && *it == first + 1) {
                ++it;
            }
        }
    }
    return windows <= 2 ? std::string() : std::to_string(windows) + " constant-cache windows";
}

}  // namespace yub::sc

namespace yub::sc {
namespace {

// Takes a group of its own and no ALU slot.
bool IsLoneKind(const ScInst& inst) {
    // The registers of the vertex inputs are filled before the program starts: an input is no fetch of the program.
    if (inst.HasOpFlag(OpFlag::VertexInput)) {
        return false;
    }
    // The last term catches operations that have a fetch word and no ALU word, even without one of
    // the flags.
    return inst.HasOpFlag(OpFlag::Fetch, OpFlag::Export, OpFlag::GeometryOutput) ||
           inst.HasFlag(InstFlag::ExternalDst) || (!HwRow(inst) && VliwHwOperationOf(inst.Opcode()).fetch);
}

// An ordinary ALU operation that no word of the microcode computes, which the emitter refuses, as it refuses the
// lane counts on the first generation, which has no opcodes for their words.
bool IsRefusedAlu(const ScInst* inst, vliw::VliwGeneration generation) {
    if (inst->Is(IrOp::CountLowerLanes, IrOp::CountBits64) && !inst->HasFlag(InstFlag::NoIssue)) {
        return generation == vliw::VliwGeneration::First;
    }
    const VliwOpcodeRow& row = VliwRowOf(*inst);
    const bool ordinary = row.unitClass == VliwUnitClass::Ordinary || row.unitClass == VliwUnitClass::Transcendental;
    // LDS operations and those with a group of their own are excluded by name, because HwRow can
    // be empty for them without the emitter refusing them.
    return ordinary && row.Has(VliwRowFlag::TakesAluSlot) && !inst->HasFlag(InstFlag::NoIssue) &&
           !inst->HasOpFlag(OpFlag::Lds) && !IsLoneKind(*inst) && !HwRow(*inst);
}

bool TouchesMemory(const ScInst& inst) {
    return inst.HasFlag(InstFlag::ExternalDst) || inst.HasOpFlag(OpFlag::Fetch, OpFlag::Export, OpFlag::UavLoad) ||
           inst.WritesMemoryKind() || inst.ReadsMemoryKind();
}

bool WritesOutput(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput);
}

// What an access reaches: every output, the LDS, the GDS and each kind of memory is a space of its own, and so is each
// unordered-access view, whose accesses follow a memory state of their own (when all views share one arena, they
// share its number), and each scratch array, which lies in scratch memory after the arrays of lower numbers and
// apart from them; resources, constant buffers and the inputs of the stage are only read, and no order holds between
// their reads and anything else.
struct AccessSpace {
    enum class Kind { ReadOnly, Output, Lds, Gds, Memory } kind = Kind::Memory;
    OperandKind operand = OperandKind::Temp;
    int32_t number = 0;
    bool anyMemory = false;
};

// The first match wins, so the order matters: outputs and LDS accesses must be recognised before
// the more general memory tests below.
AccessSpace SpaceOf(const ScInst& inst) {
    using enum AccessSpace::Kind;
    if (WritesOutput(inst)) {
        return {Output, inst.DstKind(), inst.DstNumber()};
    }
    const ScInst* memory = inst.srcCount >= 1 ? inst.GetOperandDef(1) : nullptr;
    // Either end can show an LDS access: the destination, or any source whose definition is of the
    // LDS kind.
    bool readsLds = inst.DstKind() == OperandKind::Lds;
    for (int i = 1; i <= inst.srcCount; ++i) {
        readsLds = readsLds || (inst.GetOperandDef(i) && inst.GetOperandDef(i)->DstKind() == OperandKind::Lds);
    }
    if (inst.HasOpFlag(OpFlag::Lds, OpFlag::VliwLocalRead, OpFlag::VliwLocalWrite) || readsLds) {
        return {Lds};
    }
    if (inst.HasOpFlag(OpFlag::Gds)) {
        return {Gds};
    }
    if (inst.HasOpFlag(OpFlag::ReadsResource, OpFlag::BufferLoad, OpFlag::TextureUnit) ||
        inst.Is(IrOp::LoadConstant, IrOp::LoadStageInput)) {
        return {ReadOnly};
    }
    if (inst.WritesMemoryKind()) {
        return {Memory, inst.DstKind(), inst.DstNumber()};
    }
    if (inst.HasOpFlag(OpFlag::IndexedLoad) && memory) {
        return {Memory, memory->DstKind(), memory->DstNumber()};
    }
    // The memory cannot be told from the operands, so the access is taken to reach every space of
    // kind Memory. That keeps it in order with them, though not with outputs, the LDS or the GDS.
    return {.kind = Memory, .anyMemory = true};
}

bool SameSpace(const ScInst& a, const ScInst& b) {
    const AccessSpace x = SpaceOf(a), y = SpaceOf(b);
    // Read-only accesses do not even share a space with each other, which leaves them free to
    // move.
    if (x.kind != y.kind || x.kind == AccessSpace::Kind::ReadOnly) {
        return false;
    }
    switch (x.kind) {
    case AccessSpace::Kind::Output: return x.operand == y.operand && x.number == y.number;
    case AccessSpace::Kind::Memory:
        // Numbers separate only views and scratch arrays: views 1 and 2 are independent, while two
        // accesses to any other single kind of memory count as overlapping.
        return x.anyMemory || y.anyMemory ||
               (x.operand == y.operand &&
                ((x.operand != OperandKind::Uav && x.operand != OperandKind::Scratch) || x.number == y.number));
    default: return true;
    }
}

bool WritesMemory(const ScInst& inst) {
    return inst.HasFlag(InstFlag::ExternalDst) || inst.HasOpFlag(OpFlag::Export) || inst.WritesMemoryKind();
}

// The slots of an ALU clause that the group takes: its occupied slots and its literal dwords in pairs.
size_t ClauseSlotsOf(const VerifiedGroup& group, vliw::VliwGeneration generation) {
    std::array<const ScInst*, 5> slots{};
    // The error can be dropped because the caller has already had the same group accepted by
    // VerifyGroup.
    Place(group, generation, slots);
    size_t count = 0;
    for (const ScInst* slot : slots) {
        count += slot ? 1 : 0;
    }
    ConstantUse constants;
    for (const ScInst* member : group.members) {
        CollectConstants(*member, constants);
    }
    // Literals are stored two to a slot, rounded up: five occupied slots with three literals take
    // 5 + 2 = 7.
    return count + (constants.literals.size() + 1) / 2;
}

}  // namespace

std::string VerifyScheduledBlock(const ScBlock& block, std::span<const ScInst* const> original,
                                 vliw::VliwGeneration generation) {
    std::vector<VerifiedGroup> groups;
    std::map<const ScInst*, size_t> groupOf;
    std::map<const ScInst*, size_t> position;
    bool open = false;
    for (const ScInst* inst = block.headMarker->next; inst && inst != block.tailMarker; inst = inst->next) {
        if (inst->HasFlag(InstFlag::NoIssue)) {
            // An instruction that is not issued closes the group even if the member before it was
            // chained, so the next issued one opens a new group.
            open = false;
            continue;
        }
        if (!open) {
            groups.emplace_back();
        }
        groups.back().members.push_back(inst);
        if (groupOf.contains(inst)) {
            return "an instruction stands twice in the block";
        }
        groupOf[inst] = groups.size() - 1;
        position[inst] = position.size();
        open = inst->HasFlag(InstFlag::ChainedToNext);
    }
    // Unlinked instructions are exempt, as they were taken out on purpose; one that is still
    // linked but was not met in the walk is lost.
    for (const ScInst* inst : original) {
        if (inst->IsLinked() && !inst->HasFlag(InstFlag::NoIssue) && !groupOf.contains(inst)) {
            return "instruction " + std::to_string(inst->id) + " is lost";
        }
    }

    // Groups and clauses.
    VerifiedGroup previous;
    size_t clauseSlots = 0;
    std::map<const ScInst*, size_t> fetchClauseOf;
    size_t fetchClause = 0;
    bool inFetchClause = false;
    for (size_t g = 0; g < groups.size(); ++g) {
        const VerifiedGroup& group = groups[g];
        // The emitter refuses an ordinary ALU operation that no word computes: the groups from it on are those of
        // no program.
        if (std::ranges::any_of(group.members, [&](const ScInst* m) { return IsRefusedAlu(m, generation); })) {
            // Leaves only the loop over groups: the dependence and memory checks below still cover
            // the whole block.
            break;
        }
        const bool lone = std::ranges::any_of(group.members, [](const ScInst* m) { return IsLoneKind(*m); });
        // Members that emit no word of their own only set state for the group.
        const auto emitsWord = [&](const ScInst* m) {
            std::vector<int> slots;
            return IsLoneKind(*m) || (SlotsOf(*m, generation, slots).empty() && !slots.empty());
        };
        const std::string where = "group " + std::to_string(g) + ": ";
        if (lone) {
            if (std::ranges::count_if(group.members, emitsWord) != 1) {
                std::string opcodes;
                for (const ScInst* member : group.members) {
                    opcodes += " " + std::to_string(static_cast<uint32_t>(member->Opcode()));
                }
                return where + "a fetch, store or export shares its group, of opcodes" + opcodes;
            }
            // A group of this kind ends the ALU clause, so the next ALU group can forward nothing
            // and counts its slots from zero.
            previous = {};
            clauseSlots = 0;
            const ScInst& inst = *group.members[0];
            if (inst.HasOpFlag(OpFlag::Fetch)) {
                // Clause numbers are never reused, so two fetches have the same number only if no
                // other group and no clause start lies between them.
                if (!inFetchClause || inst.HasFlag(InstFlag::GroupStart)) {
                    ++fetchClause;
                }
                inFetchClause = true;
                fetchClauseOf[&inst] = fetchClause;
            } else {
                inFetchClause = false;
            }
            continue;
        }
        inFetchClause = false;
        const bool startsClause =
            std::ranges::any_of(group.members, [](const ScInst* m) { return m->HasFlag(InstFlag::GroupStart); });
        // Results are not forwarded across a clause boundary, so a group that relied on the one
        // before it has to be checked without it.
        if (startsClause) {
            previous = {};
            clauseSlots = 0;
        }
        if (std::string error = VerifyGroup(group, previous, generation); !error.empty()) {
            return where + error;
        }
        clauseSlots += ClauseSlotsOf(group, generation);
        if (clauseSlots > 128) {
            return where + "the ALU clause takes " + std::to_string(clauseSlots) + " slots";
        }
        previous = group;
    }

    // Dependences.
    for (const auto& [inst, g] : groupOf) {
        for (int s = 1; s <= inst->srcCount; ++s) {
            const ScInst* def = inst->GetOperandDef(s);
            // A read of channels that the definition does not write takes nothing from it.
            if (!def || !groupOf.contains(def) ||
                !def->writeMask.Written().Meets(SwizzleChannelsRead(inst->GetSrcSwizzle(s)))) {
                continue;
            }
            // The tied value keeps the channels that the instruction does not write: it may be written in the same
            // group, in other channels.
            if (inst->HasTiedSrc() && s == inst->srcCount) {
                // If the earlier value is written in x and this instruction writes y, one group
                // may hold both; if both write x, the kept value would be lost.
                if (groupOf[def] > g ||
                    (groupOf[def] == g && def->writeMask.Written().Meets(inst->writeMask.Written()))) {
                    return "group " + std::to_string(g) + " writes over the value that it keeps";
                }
                continue;
            }
            // Equality is a fault too, since the members of a group read their operands before any
            // of them writes.
            if (groupOf[def] >= g) {
                return "group " + std::to_string(g) + " reads a value of group " + std::to_string(groupOf[def]) +
                       " (opcode " + std::to_string(static_cast<uint32_t>(inst->Opcode())) + " reads opcode " +
                       std::to_string(static_cast<uint32_t>(def->Opcode())) + ")";
            }
            if (fetchClauseOf.contains(inst) && fetchClauseOf.contains(def) &&
                fetchClauseOf[inst] == fetchClauseOf[def]) {
                return "group " + std::to_string(g) + ": a fetch reads a fetch of its own clause";
            }
        }
    }
    // Collected from `original`, so that i before j below means program order, whatever the
    // scheduler did.
    std::vector<const ScInst*> accesses;
    for (const ScInst* inst : original) {
        if (groupOf.contains(inst) && TouchesMemory(*inst)) {
            accesses.push_back(inst);
        }
    }
    for (size_t i = 0; i < accesses.size(); ++i) {
        for (size_t j = i + 1; j < accesses.size(); ++j) {
            // Two reads may change places, but a pair with a write must lie in strictly ascending
            // groups; sharing one group already loses the order.
            if ((WritesMemory(*accesses[i]) || WritesMemory(*accesses[j])) && SameSpace(*accesses[i], *accesses[j]) &&
                groupOf[accesses[i]] >= groupOf[accesses[j]]) {
                return "instruction " + std::to_string(accesses[j]->id) + " (opcode " +
                       std::to_string(static_cast<uint32_t>(accesses[j]->Opcode())) +
                       ") no longer follows instruction " + std::to_string(accesses[i]->id) + " (opcode " +
                       std::to_string(static_cast<uint32_t>(accesses[i]->Opcode())) + "), to kind " +
                       std::to_string(static_cast<uint32_t>(accesses[j]->DstKind())) + " number " +
                       std::to_string(accesses[j]->DstNumber()) + " and kind " +
                       std::to_string(static_cast<uint32_t>(accesses[i]->DstKind())) + " number " +
                       std::to_string(accesses[i]->DstNumber());
            }
        }
    }
    return {};
}

}  // namespace yub::sc

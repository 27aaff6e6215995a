/*
 * Decides whether the constants that an ALU group reads fit its ports and literal dwords. Each
 * source component is classed by the instruction that defines it: inline values are dropped, fixed
 * literals go straight into the group's literal list, and constant registers are recorded as
 * reads. Allocation then shares out the ports and turns reads of known value into literals when no
 * port can take them. The state is cumulative: reads and literals of earlier instructions stay in
 * it, while ports and halves are counted afresh on each allocation.
 */
#include "compiler/vliw/groups/group_constants.h"

#include <algorithm>
#include <numeric>

#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/vliw/isa/select_codes.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

constexpr int32_t kIndexedKeyBase = 256;
constexpr int32_t kLoopIndexedKeyBase = 512;

// What one component of a source is, as far as the group's constants go.
enum class ConstantClass : uint8_t { NotConstant, Literal, SharedZero, KnownConstant, Read };

struct Component {
    ConstantClass kind = ConstantClass::NotConstant;
    uint32_t value = 0;
    bool integerType = false;
};

Component Classify(const ScInst& def, int c) {
    const ScCfg* cfg = def.Cfg();
    // The shared zero is recognised by identity and before any kind is tested, so that it gets its
    // own literal entry instead of passing for an ordinary value.
    if (cfg && &def == cfg->sharedZeroInst) {
        return {ConstantClass::SharedZero};
    }
    const OperandKind kind = def.DstKind();
    const LiteralComponent& literal = def.Payload().literal.components[c];
    const bool integerType = literal.type == LiteralType::Int;
    const bool literalHolder = def.HasOpFlag(OpFlag::Literal);
    if ((kind == OperandKind::Literal && literalHolder && def.Payload().literal.present.Has(c)) ||
        kind == OperandKind::InlineConst || kind == OperandKind::ImmediateConstBuffer) {
        return {ConstantClass::Literal, literal.bits, integerType};
    }
    // A constant register of known value can be supplied by a port or by a literal. When the
    // literal lacks this component, no value is claimed and the kind test below decides.
    if (kind == OperandKind::FloatConst && def.IsLiteralDef() && def.Payload().literal.present.Has(c)) {
        return {ConstantClass::KnownConstant, literal.bits, integerType};
    }
    if (IsConstantKind(kind)) {
        return {ConstantClass::Read};
    }
    return {};
}

// Keeps the addressing forms apart when reads are compared: register 3 gives 3, 259 when indexed
// and 515 when loop-indexed. The ranges stay disjoint as long as register numbers are below 256.
int32_t KeyOf(const ScInst& def) {
    switch (def.DstKind()) {
    case OperandKind::ConstIndexed: return def.DstNumber() + kIndexedKeyBase;
    case OperandKind::ConstLoopIndexed: return def.DstNumber() + kLoopIndexedKeyBase;
    default: return def.DstNumber();
    }
}

// A move of an integer literal counts as an integer operation even when its row does not say so.
bool IsIntegerOperation(const ScInst& inst, const Component& component) {
    return (inst.HasOpFlag(OpFlag::Move) && component.integerType) || VliwRowOf(inst).Has(VliwRowFlag::Integer);
}

// Channels 0 and 1 form one half, 2 and 3 the other: key 5 gives 10 for channel 1 and 11 for
// channel 2.
int32_t HalfOf(const VliwConstantRead& read) {
    return read.key * 2 + (read.channel >= 2 ? 1 : 0);
}

// The halves that the port reads take, kept as a short set.
struct Halves {
    std::array<int32_t, VliwGroupConstants::kHalves> taken{};
    int32_t count = 0;

    // A half already taken is admitted again even when the set is full; a refused half leaves the
    // set unchanged.
    bool Admit(int32_t half) {
        if (std::find(taken.begin(), taken.begin() + count, half) != taken.begin() + count) {
            return true;
        }
        if (count == VliwGroupConstants::kHalves) {
            return false;
        }
        taken[count++] = half;
        return true;
    }
};

// Key and channel identify a component, so repeated reads share one entry. A sixteenth distinct
// read sets `overflow`, which is not cleared here, so a caller can test it once after many calls.
void Record(VliwGroupConstants& state, const VliwConstantRead& read, bool& overflow) {
    const auto end = state.reads.begin() + state.readCount;
    if (std::find_if(state.reads.begin(), end, [&](const VliwConstantRead& other) {
            return other.key == read.key && other.channel == read.channel;
        }) != end) {
        return;
    }
    if (state.readCount == VliwGroupConstants::kMaxReads) {
        overflow = true;
        return;
    }
    state.reads[state.readCount++] = read;
}

}  // namespace

bool VliwGroupConstants::AddLiteral(uint32_t value, bool sharedZero) {
    const auto end = literals.begin() + literalCount;
    const bool present = std::find_if(literals.begin(), end, [&](const VliwLiteralEntry& entry) {
                             // A plain 0 does not match the shared zero's entry, nor the reverse:
                             // a group that needs both spends two literals.
                             return sharedZero ? entry.sharedZero : !entry.sharedZero && entry.value == value;
                         }) != end;
    if (present) {
        return true;
    }
    // Tested after the search, so that a repeated value still succeeds when the literals are full.
    // With two dwords reserved, two entries fit.
    if (LiteralsUsed() >= kMaxLiterals) {
        return false;
    }
    literals[literalCount++] = {value, sharedZero};
    return true;
}

// The bits are compared exactly, so the kind of operation matters: the pattern 1 is inline for an
// integer operation but not for a float one. LDS operations do not get the negative values.
bool VliwIsInlineConstant(const ScInst& inst, uint32_t bits, bool integer) {
    const bool lds = inst.HasOpFlag(OpFlag::Lds);
    if (integer) {
        return bits == 0 || bits == 1 || (bits == 0xFFFFFFFFu && !lds);
    }
    return bits == vliw::kFloatZeroBits || bits == vliw::kFloatHalfBits || bits == vliw::kFloatOneBits ||
           (!lds && (bits == vliw::kFloatMinusHalfBits || bits == vliw::kFloatMinusOneBits));
}

bool VliwCollectConstantReads(const ScInst& inst, VliwGroupConstants& state, bool splitsHalves) {
    bool overflow = false;
    for (int p = 0; p < 4; ++p) {
        for (int src = 1; src <= inst.NumSrcs(); ++src) {
            const int c = inst.GetSrcSwizzleComp(src, p);
            const ScInst* def = inst.GetOperandDef(src);
            // A selector above 3 names no component, and Classify would use it as an array index.
            if (c > 3 || !def) {
                continue;
            }
            const Component component = Classify(*def, c);
            switch (component.kind) {
            case ConstantClass::NotConstant: break;
            case ConstantClass::Literal:
                if (!VliwIsInlineConstant(inst, component.value, IsIntegerOperation(inst, component)) &&
                    !state.AddLiteral(component.value, false)) {
                    return false;
                }
                break;
            case ConstantClass::SharedZero:
                if (!state.AddLiteral(0, true)) {
                    return false;
                }
                break;
            case ConstantClass::KnownConstant:
                if (!VliwIsInlineConstant(inst, component.value, VliwRowOf(inst).Has(VliwRowFlag::Integer))) {
                    Record(state, {KeyOf(*def), static_cast<uint8_t>(c), true, component.value}, overflow);
                }
                break;
            case ConstantClass::Read: Record(state, {KeyOf(*def), static_cast<uint8_t>(c)}, overflow); break;
            }
        }
    }
    // More distinct constant components than the group can record cannot all be supplied either.
    return !overflow && VliwAllocConstantReads(state, splitsHalves);
}

bool VliwAllocConstantReads(VliwGroupConstants& state, bool splitsHalves) {
    const std::span<const VliwConstantRead> reads(state.reads.data(), state.readCount);
    int32_t ports = 0;
    Halves halves;
    // Reads without a known value can only come through a port, so they are served first. A fifth
    // one fails the group, as does a third half where halves count.
    for (const VliwConstantRead& read : reads) {
        if (read.hasValue) {
            continue;
        }
        if (++ports > VliwGroupConstants::kPorts || (splitsHalves && !halves.Admit(HalfOf(read)))) {
            return false;
        }
    }
    // Known values are served by key, then channel. Record keeps these pairs distinct, so the sort
    // meets no ties.
    std::array<int32_t, VliwGroupConstants::kMaxReads> order{};
    std::iota(order.begin(), order.begin() + state.readCount, 0);
    std::sort(order.begin(), order.begin() + state.readCount, [&](int32_t a, int32_t b) {
        return std::pair(reads[a].key, reads[a].channel) < std::pair(reads[b].key, reads[b].channel);
    });
    for (int32_t i = 0; i < state.readCount; ++i) {
        const VliwConstantRead& read = reads[order[i]];
        if (!read.hasValue) {
            continue;
        }
        const auto end = state.literals.begin() + state.literalCount;
        // A value that is already a literal, perhaps from an earlier allocation, serves this read
        // without a port.
        if (std::find_if(state.literals.begin(), end, [&](const VliwLiteralEntry& entry) {
                return !entry.sharedZero && entry.value == read.value;
            }) != end) {
            continue;
        }
        // With three ports taken by unknown values and two known ones left, the first known value
        // takes the fourth port if its half is admitted, and the second becomes a literal.
        if (ports < VliwGroupConstants::kPorts) {
            Halves trial = halves;
            if (!splitsHalves || trial.Admit(HalfOf(read))) {
                halves = trial;
                ++ports;
                continue;
            }
        }
        if (!state.AddLiteral(read.value, false)) {
            return false;
        }
    }
    return true;
}

// Works on its own copy of the state, so the caller's is untouched. New channels are recorded
// without a value and therefore need ports, which may push known values already in the group into
// literals.
bool VliwAdmitsConstantChannels(VliwGroupConstants state, const ScInst& def, ChannelFlags channels, bool splitsHalves) {
    bool overflow = false;
    for (int c : channels) {
        Record(state, {KeyOf(def), static_cast<uint8_t>(c)}, overflow);
    }
    return !overflow && VliwAllocConstantReads(state, splitsHalves);
}

// Judges the component without the group's state: a known constant that is not inline counts as
// needing a literal, although allocation might give it a port.
bool VliwSrcNeedsLiteral(const ScInst& inst, const ScInst& def, int channel) {
    const Component component = Classify(def, channel);
    switch (component.kind) {
    case ConstantClass::Literal:
        return !VliwIsInlineConstant(inst, component.value, IsIntegerOperation(inst, component));
    case ConstantClass::KnownConstant:
        return !VliwIsInlineConstant(inst, component.value, VliwRowOf(inst).Has(VliwRowFlag::Integer));
    case ConstantClass::SharedZero: return true;
    default: return false;
    }
}

}  // namespace yub::sc

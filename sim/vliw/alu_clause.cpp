// ALU clauses: groups of up to five words ended by the last-in-group bit, their literal words, the read-port rule,
// and what each slot computes and writes.

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>

#include "compiler/vliw/isa/bank_swizzle.h"
#include "compiler/vliw/isa/select_codes.h"
#include "sim/gpu/alu/cube_map.h"
#include "sim/vliw/wave_runner.h"

namespace yub::sim::vliw {
namespace {

constexpr uint32_t kScalarSlot = 4;
constexpr uint32_t kSlotCount = 5;
constexpr uint32_t kMaxLiterals = 4;

// Whether the function compares two 32-bit floats, into a value, a predicate, the execution mask or a kill.
bool IsFloatComparison(VliwAluFunction function) {
    using enum VliwAluFunction;
    switch (function) {
    case SetEqF32:
    case SetGtF32:
    case SetGeF32:
    case SetNeF32:
    case CmpEqF32:
    case CmpGtF32:
    case CmpGeF32:
    case CmpNeF32:
    case PredSetEqF32:
    case PredSetGtF32:
    case PredSetGeF32:
    case PredSetNeF32:
    case KillEqF32:
    case KillGtF32:
    case KillGeF32:
    case KillNeF32: return true;
    default: return false;
    }
}

struct Source {
    uint32_t sel = 0;
    uint32_t chan = 0;
    bool rel = false;
    bool neg = false;
    bool abs = false;
};

struct SlotWord {
    const uint32_t* word = nullptr;
    VliwAluOpRow row;
    uint32_t modifier = 0;  // Output modifier: 1 doubles, 2 multiplies by four, 3 halves.
    std::array<Source, 3> src;
};

bool IsRegister(uint32_t sel) {
    return sel < VliwSelect::kRegisterCount;
}
bool IsForwarded(uint32_t sel) {
    return sel == VliwSelect::kPreviousVector || sel == VliwSelect::kPreviousScalar;
}
bool IsLdsQueue(uint32_t sel) {
    return sel >= VliwSelect::kLdsQueueX && sel <= VliwSelect::kLdsQueuePopOther;
}

float ApplyModifier(float value, uint32_t modifier) {
    switch (modifier) {
    case 1: return value * 2.0f;
    case 2: return value * 4.0f;
    case 3: return value * 0.5f;
    default: return value;
    }
}

}  // namespace

class AluGroupRunner {
public:
    AluGroupRunner(WaveRunner& wave, uint32_t cfIndex, const uint32_t* clauseWord, const uint32_t* extendedWord)
        : w_(wave), acc_(wave.acc), cfIndex_(cfIndex), clause_(clauseWord), extended_(extendedWord) {}

    void Run() {
        const uint64_t first = uint64_t{acc_.ClauseAddr(clause_)} * 2;
        const uint32_t count = acc_.ClauseCount(clause_) + 1;
        if (first + uint64_t{count} * 2 > w_.image.size()) {
            Fault("the clause runs off the program");
        }
        const uint32_t* words = w_.image.data() + first;
        uint32_t i = 0;
        while (i < count) {
            i = RunGroup(words, i, count);
        }
    }

private:
    [[noreturn]] void Fault(const std::string& what) const { w_.Fault(cfIndex_, "ALU clause: " + what); }

    uint32_t RunGroup(const uint32_t* words, uint32_t at, uint32_t count) {
        std::array<std::optional<SlotWord>, kSlotCount> slots;
        uint32_t n = 0;
        uint32_t literalsRead = 0;
        for (;; ++n) {
            if (at + n >= count) {
                Fault("a group at word " + std::to_string(at) + " has no last word in its clause");
            }
            if (n == kSlotCount) {
                Fault("a group at word " + std::to_string(at) + " of more than five words");
            }
            const uint32_t* word = words + uint64_t{at + n} * 2;
            SlotWord slot = Decode(word, at + n);
            for (uint32_t k = 0; k < slot.row.srcCount; ++k) {
                if (slot.src[k].sel == VliwSelect::kLiteral) {
                    literalsRead = std::max(literalsRead, slot.src[k].chan + 1);
                }
            }
            Place(slots, slot, at + n);
            if (acc_.Last(word)) {
                break;
            }
        }
        const uint32_t literalWords = (literalsRead + 1) / 2;
        static_assert(kMaxLiterals == 4, "two literal words at most");
        const uint32_t end = at + n + 1 + literalWords;
        if (end > count) {
            Fault("the literal words of the group at word " + std::to_string(at) + " overrun the clause");
        }
        std::array<uint32_t, kMaxLiterals> literals{};
        for (uint32_t l = 0; l < literalsRead; ++l) {
            literals[l] = words[uint64_t{at + n + 1} * 2 + l];
        }
        CheckReadPorts(slots, at);
        CheckWrites(slots, at);
        Execute(slots, literals);
        return end;
    }

    SlotWord Decode(const uint32_t* word, uint32_t index) const {
        SlotWord slot{.word = word};
        const bool three = acc_.AluEncodingClass(word) != 0;
        const uint32_t opcode = three ? acc_.AluOpcode3(word) : acc_.AluOpcode(word);
        uint32_t modifier = 0;
        const auto row = FindVliwAluRow(three ? VliwAluForm::ThreeSource : VliwAluForm::TwoSource, opcode, &modifier);
        if (!row) {
            Fault("an unknown ALU opcode " + std::to_string(opcode) + " at word " + std::to_string(index));
        }
        slot.row = *row;
        slot.modifier = three ? modifier : acc_.OutputModifier(word);
        slot.src[0] = {acc_.Src0Sel(word), acc_.Src0Chan(word), acc_.Src0Rel(word) != 0, acc_.Src0Neg(word) != 0,
                       !three && acc_.Src0Abs(word) != 0};
        slot.src[1] = {acc_.Src1Sel(word), acc_.Src1Chan(word), acc_.Src1Rel(word) != 0, acc_.Src1Neg(word) != 0,
                       !three && acc_.Src1Abs(word) != 0};
        if (three) {
            slot.src[2] = {acc_.Src2Sel(word), acc_.Src2Chan(word), acc_.Src2Rel(word) != 0, acc_.Src2Neg(word) != 0,
                           false};
        }
        return slot;
    }

    // A word takes the vector slot of its destination channel, or the scalar slot when its operation belongs there
    // or its vector slot is taken.
    void Place(std::array<std::optional<SlotWord>, kSlotCount>& slots, const SlotWord& slot, uint32_t index) const {
        const uint32_t chan = acc_.DstChan(slot.word);
        const bool scalarOnly = slot.row.IsScalarSlotOnly(acc_.Generation()) || slot.row.wordsInScalarSlot;
        uint32_t target = scalarOnly || slots[chan] ? kScalarSlot : chan;
        if (target == kScalarSlot && slot.row.slots != VliwSlots::Any) {
            Fault("a word of " + std::string(slot.row.mnemonic) + " at word " + std::to_string(index) +
                  " finds its vector slot taken");
        }
        if (slots[target]) {
            Fault("two words for one slot at word " + std::to_string(index));
        }
        slots[target] = slot;
    }

    // Every channel's port reads one register a cycle; each slot's bank swizzle says in which cycle it reads each
    // operand, and the scalar slot's constant operands take its first cycles.
    void CheckReadPorts(const std::array<std::optional<SlotWord>, kSlotCount>& slots, uint32_t at) const {
        std::array<std::array<int32_t, kReadCycles>, 4> ports;
        for (auto& row : ports) {
            row.fill(-1);
        }
        std::array<std::array<int32_t, 3>, 4> registersByChannel;
        for (auto& row : registersByChannel) {
            row.fill(-1);
        }
        const auto fault = [&](const std::string& what) {
            Fault("the group at word " + std::to_string(at) + " " + what);
        };
        const auto take = [&](uint32_t chan, uint32_t cycle, uint32_t reg) {
            auto& seen = registersByChannel[chan];
            bool known = false;
            for (int32_t& entry : seen) {
                if (entry == static_cast<int32_t>(reg)) {
                    known = true;
                    break;
                }
                if (entry < 0) {
                    entry = static_cast<int32_t>(reg);
                    known = true;
                    break;
                }
            }
            if (!known) {
                fault("reads four registers through channel " + std::to_string(chan));
            }
            int32_t& port = ports[chan][cycle];
            if (port >= 0 && port != static_cast<int32_t>(reg)) {
                fault("reads r" + std::to_string(port) + " and r" + std::to_string(reg) + " through port " +
                      std::to_string(chan) + " in cycle " + std::to_string(cycle));
            }
            port = static_cast<int32_t>(reg);
        };
        for (uint32_t s = 0; s < kSlotCount; ++s) {
            if (!slots[s]) {
                continue;
            }
            const SlotWord& slot = *slots[s];
            const uint32_t swizzle = acc_.BankSwizzle(slot.word);
            if (s == kScalarSlot) {
                if (swizzle >= kScalarSwizzleCount) {
                    fault("has a scalar bank swizzle " + std::to_string(swizzle));
                }
                uint32_t constants = 0;
                for (uint32_t k = 0; k < slot.row.srcCount; ++k) {
                    const uint32_t sel = slot.src[k].sel;
                    constants += !IsRegister(sel) && !IsForwarded(sel) ? 1 : 0;
                }
                for (uint32_t k = 0; k < slot.row.srcCount; ++k) {
                    const Source& src = slot.src[k];
                    const uint32_t cycle = kScalarBankSwizzles[swizzle][k];
                    if ((IsRegister(src.sel) || IsForwarded(src.sel)) && cycle < constants) {
                        fault("reads a register operand of its scalar slot in cycle " + std::to_string(cycle) +
                              ", taken by its constants");
                    }
                    if (IsRegister(src.sel)) {
                        take(src.chan, cycle, src.sel);
                    }
                }
                continue;
            }
            if (swizzle >= kVectorSwizzleCount) {
                fault("has a vector bank swizzle " + std::to_string(swizzle));
            }
            for (uint32_t k = 0; k < slot.row.srcCount; ++k) {
                const Source& src = slot.src[k];
                const uint32_t cycle = kVectorBankSwizzles[swizzle][k];
                // A vector slot's second operand that names the first one's register channel takes the first
                // one's read.
                const Source& first = slot.src[0];
                if (k == 1 && IsRegister(src.sel) && src.sel == first.sel && src.chan == first.chan &&
                    src.rel == first.rel) {
                    continue;
                }
                if (IsLdsQueue(src.sel)) {
                    const bool channelX = src.sel == VliwSelect::kLdsQueueX || src.sel == VliwSelect::kLdsQueuePopX;
                    if (cycle != (channelX ? 0u : 1u)) {
                        fault("reads the LDS queue in cycle " + std::to_string(cycle));
                    }
                } else if (IsRegister(src.sel)) {
                    take(src.chan, cycle, src.sel);
                }
            }
        }
    }

    // The three-source form has no write mask and no predicate updates: it always writes its result.
    static bool TwoSource(const SlotWord& slot) { return slot.row.form == VliwAluForm::TwoSource; }
    static bool IsLdsWord(const SlotWord& slot) { return slot.row.computes == VliwAluFunction::LdsAccess; }
    bool Writes(const SlotWord& slot) const {
        return !IsLdsWord(slot) && (!TwoSource(slot) || acc_.WriteMask(slot.word) != 0);
    }

    // Two slots of a group may not write one register channel; a relative destination counts by its base.
    void CheckWrites(const std::array<std::optional<SlotWord>, kSlotCount>& slots, uint32_t at) const {
        for (uint32_t a = 0; a < kSlotCount; ++a) {
            for (uint32_t b = a + 1; b < kSlotCount; ++b) {
                if (!slots[a] || !slots[b] || !Writes(*slots[a]) || !Writes(*slots[b])) {
                    continue;
                }
                const uint32_t reg = acc_.DstGpr(slots[a]->word);
                const uint32_t chan = acc_.DstChan(slots[a]->word);
                if (reg == acc_.DstGpr(slots[b]->word) && chan == acc_.DstChan(slots[b]->word)) {
                    Fault("the group at word " + std::to_string(at) + " has two slots write r" + std::to_string(reg) +
                          "." + "xyzw"[chan]);
                }
            }
        }
    }

    // The register a relative access reaches, from the word's index mode.
    struct RegisterPlace {
        enum class File : uint8_t { Wave, Group, Simd } file = File::Wave;
        uint32_t reg = 0;
    };
    RegisterPlace Resolve(uint32_t base, bool rel, uint32_t indexMode, uint32_t lane) const {
        if (!rel) {
            return {RegisterPlace::File::Wave, base};
        }
        int64_t offset = 0;
        RegisterPlace::File file = RegisterPlace::File::Wave;
        switch (indexMode) {
        case 0:
        case 1:
        case 2:
        case 3:
            if ((w_.addressWritten[indexMode] >> lane & 1) == 0) {
                Fault("a relative access reads an address register nothing loaded");
            }
            offset = w_.addressRegister[indexMode][lane];
            break;
        case 4: offset = LoopIndex(); break;
        case 5: file = RegisterPlace::File::Group; break;
        case 6:
            file = RegisterPlace::File::Simd;
            if ((w_.addressWritten[0] >> lane & 1) != 0) {
                offset = w_.addressRegister[0][lane];
            }
            break;
        default: Fault("an index mode " + std::to_string(indexMode));
        }
        const int64_t reg = int64_t{base} + offset;
        if (reg < 0 || reg >= kVliwRegisterCount) {
            Fault("a relative access reaches register " + std::to_string(reg) + ", outside the file");
        }
        return {file, static_cast<uint32_t>(reg)};
    }

    int32_t LoopIndex() const {
        const std::optional<int32_t> index = w_.CurrentLoopIndex();
        if (!index) {
            Fault("a relative access by the loop index outside a loop");
        }
        return *index;
    }

    uint32_t ReadRegister(const RegisterPlace& at, uint32_t chan, uint32_t lane) const {
        switch (at.file) {
        case RegisterPlace::File::Wave: return w_.ReadGpr(at.reg, chan, lane, "an ALU source");
        case RegisterPlace::File::Group:
        case RegisterPlace::File::Simd: {
            VliwShared& shared = w_.gpu.Shared();
            const bool group = at.file == RegisterPlace::File::Group;
            const auto& written = group ? shared.groupWritten : shared.simdWritten;
            if ((written[at.reg][chan] >> lane & 1) == 0) {
                Fault("reads shared register " + std::to_string(at.reg) + "." + "xyzw"[chan] + " that nothing wrote");
            }
            return (group ? shared.groupRegisters : shared.simdRegisters)[at.reg][lane][chan];
        }
        }
        return 0;
    }

    void WriteRegister(const RegisterPlace& at, uint32_t chan, uint32_t lane, uint32_t value) const {
        if (at.file == RegisterPlace::File::Wave) {
            w_.WriteGpr(at.reg, chan, lane, value);
            return;
        }
        VliwShared& shared = w_.gpu.Shared();
        const bool group = at.file == RegisterPlace::File::Group;
        (group ? shared.groupRegisters : shared.simdRegisters)[at.reg][lane][chan] = value;
        (group ? shared.groupWritten : shared.simdWritten)[at.reg][chan] |= Lanes{1} << lane;
    }

    static bool IsConditionalMove(const SlotWord& slot) {
        using enum VliwAluFunction;
        switch (slot.row.computes) {
        case SelectEqF32:
        case SelectGtF32:
        case SelectGeF32:
        case SelectEqI32:
        case SelectGtI32:
        case SelectGeI32: return true;
        default: return false;
        }
    }

    // Whether source k of the slot is a register of the wave that the lane never wrote.
    bool ReadsUnwritten(const SlotWord& slot, uint32_t k, uint32_t lane) const {
        const Source& src = slot.src[k];
        if (!IsRegister(src.sel)) {
            return false;
        }
        const RegisterPlace from = Resolve(src.sel, src.rel, acc_.IndexMode(slot.word), lane);
        return from.file == RegisterPlace::File::Wave && (w_.wave.written[from.reg][src.chan] >> lane & 1) == 0;
    }

    // The source whose value the lane's result is, unchanged or clamped: that of a plain move, or the one that the
    // test of a conditional move picks (which reads the test). A clamp of what the lane never wrote is no value it
    // wrote either, as the saturated copy of an output that only some paths set leaves it. None where an output
    // modifier or a source modifier changes the value.
    std::optional<uint32_t> CopiedSource(const SlotWord& slot, uint32_t lane,
                                         const std::array<uint32_t, kMaxLiterals>& literals) const {
        if (slot.modifier != 0 || !Writes(slot)) {
            return std::nullopt;
        }
        uint32_t k = 0;
        if (IsConditionalMove(slot)) {
            const uint32_t test[3] = {ReadSource(slot, slot.src[0], lane, literals), 1, 2};
            bool known = false;
            k = ComputeAluFunction(slot.row.computes, acc_.Generation(), test, &known).value;
        } else if (slot.row.op != VliwAluOp::Mov) {
            return std::nullopt;
        }
        const Source& src = slot.src[k];
        if (src.neg || src.abs) {
            return std::nullopt;
        }
        return k;
    }

    // A move copies no value from a register that the lane never wrote: its destination stays unwritten, as the
    // copies at a loop's entry of a value that only later iterations set leave it. A conditional move reads only the
    // source that its test picks, so the other may be such a register.
    bool CopiesUnwritten(const SlotWord& slot, uint32_t k, uint32_t lane) const {
        const RegisterPlace to =
            Resolve(acc_.DstGpr(slot.word), acc_.DstRel(slot.word) != 0, acc_.IndexMode(slot.word), lane);
        return to.file == RegisterPlace::File::Wave && ReadsUnwritten(slot, k, lane);
    }

    uint32_t ReadSource(const SlotWord& slot, const Source& src, uint32_t lane,
                        const std::array<uint32_t, kMaxLiterals>& literals) const {
        uint32_t bits = 0;
        const uint32_t sel = src.sel;
        if (IsRegister(sel)) {
            bits = ReadRegister(Resolve(sel, src.rel, acc_.IndexMode(slot.word), lane), src.chan, lane);
        } else if (sel >= VliwSelect::kKcacheBank0 && sel < VliwSelect::kKcacheBank1 + VliwSelect::kKcacheBankSize) {
            bits = ReadKcache(sel, src.chan);
        } else if (InExtendedWindow(sel)) {
            bits = ReadKcache(sel, src.chan);
        } else if (sel >= VliwSelect::kConstantFile) {
            const uint32_t n = sel - VliwSelect::kConstantFile;
            if (!w_.gpu.Bindings().constantWritten[n]) {
                Fault("reads constant c" + std::to_string(n) + " that nothing set");
            }
            bits = w_.gpu.Bindings().constantFile[n][src.chan];
        } else {
            switch (sel) {
            case VliwSelect::kZero: bits = 0; break;
            case VliwSelect::kOne: bits = kFloatOneBits; break;
            case VliwSelect::kIntOne: bits = 1; break;
            case VliwSelect::kIntMinusOne: bits = 0xFFFFFFFF; break;
            case VliwSelect::kHalf: bits = kFloatHalfBits; break;
            case VliwSelect::kLiteral: bits = literals[src.chan]; break;
            case VliwSelect::kPreviousVector:
            case VliwSelect::kPreviousScalar: {
                const uint32_t from = sel == VliwSelect::kPreviousScalar ? kScalarSlot : src.chan;
                if (!w_.previous.valid[from]) {
                    Fault("reads a previous result that the previous group did not compute");
                }
                bits = w_.previous.value[from][lane];
                break;
            }
            case VliwSelect::kWaveId: bits = w_.waveIndex; break;
            case VliwSelect::kSimdId: bits = w_.wave.simdId; break;
            case VliwSelect::kShaderEngineId: bits = w_.wave.shaderEngineId; break;
            case VliwSelect::kActiveMaskLow: bits = static_cast<uint32_t>(w_.active); break;
            case VliwSelect::kActiveMaskHigh: bits = static_cast<uint32_t>(w_.active >> 32); break;
            // The timer counts the control-flow words the wave has run.
            case VliwSelect::kTimerLow: bits = static_cast<uint32_t>(w_.wave.steps); break;
            case VliwSelect::kTimerHigh: bits = static_cast<uint32_t>(w_.wave.steps >> 32); break;
            // What the pixel stage gives a wave, as the test set it.
            case VliwSelect::kLdsParameterBase: bits = w_.wave.ldsParameterBase; break;
            case VliwSelect::kNewPrimMaskQuad: bits = w_.wave.newPrimitiveQuads; break;
            case VliwSelect::kNewPrimMaskPixelLow: bits = static_cast<uint32_t>(w_.wave.newPrimitivePixels); break;
            case VliwSelect::kNewPrimMaskPixelHigh:
                bits = static_cast<uint32_t>(w_.wave.newPrimitivePixels >> 32);
                break;
            default:
                if (IsLdsQueue(sel)) {
                    bits = ReadLdsQueue(sel, src.chan, lane);
                    break;
                }
                Fault("an unknown source select " + std::to_string(sel));
            }
        }
        if (src.abs) {
            bits &= 0x7FFFFFFF;
        }
        if (src.neg) {
            bits ^= 0x80000000;
        }
        return bits;
    }

    // The head of the lane's LDS queue; the popping selects take it off after the group.
    uint32_t ReadLdsQueue(uint32_t sel, uint32_t chan, uint32_t lane) const {
        if (acc_.Generation() == VliwGeneration::First) {
            Fault("reads the LDS queue, which the first generation does not have");
        }
        const bool channelX = sel == VliwSelect::kLdsQueueX || sel == VliwSelect::kLdsQueuePopX;
        if (channelX != (chan == 0)) {
            Fault("reads channel " + std::to_string(chan) + " through LDS queue select " + std::to_string(sel));
        }
        if (w_.ldsQueue[lane].empty()) {
            Fault("reads an empty LDS queue");
        }
        if (sel == VliwSelect::kLdsQueuePopX || sel == VliwSelect::kLdsQueuePopOther) {
            popLanes_ |= Lanes{1} << lane;
        }
        return w_.ldsQueue[lane].front()[chan];
    }

    // Windows 0 and 1 are the clause word's; windows 2 and 3 are the extended word's before it, in its set 0 and
    // set 1 fields, and cover selects 256-319 in place of the constant file while their mode is not 0.
    bool InExtendedWindow(uint32_t sel) const {
        if (!extended_ || sel < VliwSelect::kKcacheBank2 ||
            sel >= VliwSelect::kKcacheBank3 + VliwSelect::kKcacheBankSize) {
            return false;
        }
        return acc_.KcacheMode(extended_, sel >= VliwSelect::kKcacheBank3 ? 1 : 0) != 0;
    }

    uint32_t ReadKcache(uint32_t sel, uint32_t chan) const {
        const uint32_t* word = clause_;
        uint32_t window = 0;
        uint32_t offset = 0;
        if (sel >= VliwSelect::kKcacheBank3) {
            word = extended_, window = 1, offset = sel - VliwSelect::kKcacheBank3;
        } else if (sel >= VliwSelect::kKcacheBank2) {
            word = extended_, window = 0, offset = sel - VliwSelect::kKcacheBank2;
        } else if (sel >= VliwSelect::kKcacheBank1) {
            window = 1, offset = sel - VliwSelect::kKcacheBank1;
        } else {
            offset = sel - VliwSelect::kKcacheBank0;
        }
        const uint32_t mode = acc_.KcacheMode(word, window);
        if (mode == 0 || (mode == 1 && offset >= 16)) {
            Fault("reads constant-cache select " + std::to_string(sel) + " outside the clause's windows");
        }
        const uint32_t buffer = acc_.KcacheBank(word, window);
        const uint64_t constant = uint64_t{acc_.KcacheAddr(word, window)} * 16 + offset;
        const auto& buffers = w_.gpu.Bindings().constantBuffers;
        if (buffer >= buffers.size() || constant >= buffers[buffer].size()) {
            Fault("reads constant " + std::to_string(constant) + " of constant buffer " + std::to_string(buffer) +
                  ", outside it");
        }
        return buffers[buffer][constant][chan];
    }

    bool RunsOn(const SlotWord& slot, uint32_t lane) const {
        if ((w_.active >> lane & 1) == 0) {
            return false;
        }
        switch (acc_.PredSel(slot.word)) {
        case 0: return true;
        case 2: return (w_.predicate >> lane & 1) == 0;
        case 3: return (w_.predicate >> lane & 1) != 0;
        default: Fault("a predicate select 1");
        }
    }

    void Execute(const std::array<std::optional<SlotWord>, kSlotCount>& slots,
                 const std::array<uint32_t, kMaxLiterals>& literals) {
        const uint32_t lanes = w_.gpu.Config().waveSize;
        std::array<std::array<uint32_t, kVliwMaxWaveSize>, kSlotCount> results{};
        std::array<Lanes, kSlotCount> ran{};
        std::array<Lanes, kSlotCount> unwrittenCopies{};
        Lanes predicateSet = 0;
        Lanes predicateValue = w_.predicate;
        Lanes execOff = 0;
        Lanes kills = 0;
        // Every slot reads before any slot writes.
        for (uint32_t s = 0; s < kSlotCount; ++s) {
            if (!slots[s]) {
                continue;
            }
            const SlotWord& slot = *slots[s];
            for (uint32_t lane = 0; lane < lanes; ++lane) {
                if (!RunsOn(slot, lane)) {
                    continue;
                }
                ran[s] |= Lanes{1} << lane;
                const std::optional<uint32_t> copied = CopiedSource(slot, lane, literals);
                if (copied && CopiesUnwritten(slot, *copied, lane)) {
                    unwrittenCopies[s] |= Lanes{1} << lane;
                    continue;
                }
                uint32_t src[3] = {};
                for (uint32_t k = 0; k < slot.row.srcCount; ++k) {
                    const bool passedOver = copied && IsConditionalMove(slot) && k != 0 && k != *copied;
                    if (!passedOver || !ReadsUnwritten(slot, k, lane)) {
                        src[k] = ReadSource(slot, slot.src[k], lane, literals);
                    }
                }
                if (IsLdsWord(slot)) {
                    RunLdsWord(slot, src, lane);
                    continue;
                }
                results[s][lane] = Compute(slots, s, src, lane, literals, predicateSet, predicateValue, execOff, kills);
                const VliwAluFunction function = slot.row.computes;
                if (w_.gpu.Config().recordsDecisions && IsFloatComparison(function)) {
                    w_.wave.compared[lane].push_back({src[0], src[1]});
                } else if (w_.gpu.Config().recordsDecisions &&
                           (function == VliwAluFunction::CvtF32ToI32 || function == VliwAluFunction::CvtF32ToU32)) {
                    w_.wave.converted[lane][function == VliwAluFunction::CvtF32ToU32].push_back(src[0]);
                } else if (w_.gpu.Config().recordsDecisions && function != VliwAluFunction::Move) {
                    w_.wave.operated[lane].push_back(
                        {function, static_cast<uint8_t>(slot.row.srcCount), {src[0], src[1], src[2]}});
                }
            }
        }
        // Then the writes, and what the group leaves for the next.
        PreviousResults next;
        for (uint32_t s = 0; s < kSlotCount; ++s) {
            if (!slots[s]) {
                continue;
            }
            const SlotWord& slot = *slots[s];
            next.valid[s] = !IsLdsWord(slot);
            next.value[s] = results[s];
            if (!Writes(slot)) {
                continue;
            }
            for (uint32_t lane = 0; lane < lanes; ++lane) {
                if (ran[s] >> lane & 1) {
                    const RegisterPlace at =
                        Resolve(acc_.DstGpr(slot.word), acc_.DstRel(slot.word) != 0, acc_.IndexMode(slot.word), lane);
                    if ((unwrittenCopies[s] >> lane & 1) != 0 && at.file == RegisterPlace::File::Wave) {
                        w_.wave.written[at.reg][acc_.DstChan(slot.word)] &= ~(Lanes{1} << lane);
                        continue;
                    }
                    WriteRegister(at, acc_.DstChan(slot.word), lane, results[s][lane]);
                }
            }
        }
        w_.previous = next;
        for (uint32_t lane = 0; lane < lanes; ++lane) {
            if (popLanes_ >> lane & 1) {
                w_.ldsQueue[lane].pop_front();
            }
        }
        popLanes_ = 0;
        for (uint32_t lane = 0; lane < lanes; ++lane) {
            if (ldsPushLanes_ >> lane & 1) {
                w_.ldsQueue[lane].push_back(ldsPushes_[lane]);
            }
        }
        ldsPushLanes_ = 0;
        w_.predicate = (w_.predicate & ~predicateSet) | (predicateValue & predicateSet);
        w_.active &= ~execOff;
        // A killed lane leaves the valid mask only: it runs on, so that its quad's derivatives read what the rest of
        // the program computes for it, and the words in valid-pixel mode and the exports pass it by.
        w_.wave.killed |= kills;
    }

    // An LDS word on one lane: the dword at byte address s0 takes what the word's operation leaves there, s1 and s2
    // its operands (a pair write stores s1 there and s2 the pair offset in dwords after it). A returning operation
    // keeps the old dword for the lane's queue; a returning plain write only reads, and a pair read reads the dwords
    // at byte addresses s0 and s1 into channels x and y of one queue entry.
    void RunLdsWord(const SlotWord& slot, const uint32_t* src, uint32_t lane) {
        using yub::vliw::kBufferOpReturns;
        using yub::vliw::VliwBufferOp;
        if (acc_.Generation() == VliwGeneration::First) {
            Fault("an LDS word, which the first generation does not have");
        }
        const uint32_t code = acc_.LdsOp(slot.word);
        const bool returns = (code & kBufferOpReturns) != 0;
        const auto op = static_cast<VliwBufferOp>(code & ~kBufferOpReturns);
        const bool pair = op == VliwBufferOp::WritePair;
        const bool readPair = op == VliwBufferOp::ReadPair;
        if ((pair && returns) || (readPair && !returns) ||
            (!pair && !readPair && (!IsBufferOp(code & ~kBufferOpReturns) || op == VliwBufferOp::TypedWrite))) {
            Fault("an LDS operation " + std::to_string(code));
        }
        if (src[0] % 4 != 0) {
            Fault("an LDS address " + std::to_string(src[0]) + " that is not a whole dword");
        }
        VliwShared& shared = w_.gpu.Shared();
        const uint64_t first = src[0] / 4;
        const auto store = [&](uint64_t at, uint32_t value) {
            if (at >= shared.lds.size()) {
                Fault("accesses LDS dword " + std::to_string(at) + ", outside it");
            }
            shared.lds[at] = value;
            shared.ldsWritten[at] = 1;
        };
        if (pair) {
            store(first, src[1]);
            store(first + acc_.LdsPairOffset(slot.word), src[2]);
            return;
        }
        if (readPair) {
            const auto read = [&](uint32_t address) {
                if (address % 4 != 0 || address / 4 >= shared.lds.size()) {
                    Fault("reads LDS byte " + std::to_string(address) + ", not a whole dword inside it");
                }
                return shared.lds[address / 4];
            };
            ldsPushes_[lane] = Vec4{read(src[0]), read(src[1]), 0, 0};
            ldsPushLanes_ |= Lanes{1} << lane;
            return;
        }
        if (op == VliwBufferOp::Write && !returns) {
            store(first, src[1]);
            return;
        }
        if (first >= shared.lds.size()) {
            Fault("accesses LDS dword " + std::to_string(first) + ", outside it");
        }
        const uint32_t old = shared.lds[first];
        if (op != VliwBufferOp::Write) {
            store(first, BufferOpResult(op, old, src[1], src[2]));
        }
        if (returns) {
            ldsPushes_[lane] = Vec4{old, 0, 0, 0};
            ldsPushLanes_ |= Lanes{1} << lane;
        }
    }

    uint32_t Finish(const SlotWord& slot, uint32_t bits) const {
        if (slot.row.integer) {
            return bits;
        }
        float value = ApplyModifier(FlushedFloat(bits), slot.modifier);
        if (acc_.Clamp(slot.word)) {
            value = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        }
        return slot.modifier == 0 && !acc_.Clamp(slot.word) ? bits : FlushedBits(value);
    }

    // A double operation over the channel pair x, y or z, w, both slots holding it: as in the registers, where a double
    // keeps its low word in x or z, the first slot's source k is the low word of double operand k and the second's the
    // high word; the first slot gets the result's low word, the second its high word. A float source or result is the
    // first slot's, and a float result goes to both.
    uint32_t ComputePair(const std::array<std::optional<SlotWord>, kSlotCount>& slots, uint32_t s, uint32_t lane,
                         const std::array<uint32_t, kMaxLiterals>& literals) const {
        const uint32_t first = s & ~1u;
        if (s >= kScalarSlot || !slots[first] || !slots[first + 1] ||
            slots[first]->row.op != slots[first + 1]->row.op) {
            Fault(std::string(slots[s]->row.mnemonic) + " does not fill a channel pair");
        }
        const SlotWord& low = *slots[first];
        const SlotWord& high = *slots[first + 1];
        const auto operand = [&](uint32_t k) {
            const uint64_t bits = uint64_t{ReadSource(high, high.src[k], lane, literals)} << 32 |
                                  ReadSource(low, low.src[k], lane, literals);
            return std::bit_cast<double>(bits);
        };
        const bool isLow = s == first;
        const auto pack = [&](double value) {
            const uint64_t bits = std::bit_cast<uint64_t>(value);
            return isLow ? static_cast<uint32_t>(bits) : static_cast<uint32_t>(bits >> 32);
        };
        const auto mask = [](bool value) { return value ? 0xFFFFFFFFu : 0u; };
        using enum VliwAluFunction;
        switch (high.row.computes) {
        case AddF64: return pack(operand(0) + operand(1));
        case MinF64: return pack(std::fmin(operand(0), operand(1)));
        case MaxF64: return pack(std::fmax(operand(0), operand(1)));
        case CmpEqF64: return mask(operand(0) == operand(1));
        case CmpLtF64: return mask(operand(0) < operand(1));
        case CmpLeF64: return mask(operand(0) <= operand(1));
        case CmpNeF64: return mask(operand(0) != operand(1));
        case CvtF32ToF64: return pack(FlushedFloat(ReadSource(low, low.src[0], lane, literals)));
        case CvtF64ToF32: return FlushedBits(static_cast<float>(operand(0)));
        case FractF64: return pack(operand(0) - std::floor(operand(0)));
        case LdexpF64:
            return pack(std::ldexp(operand(0), static_cast<int32_t>(ReadSource(low, low.src[1], lane, literals))));
        case SqrtF64: return pack(std::sqrt(operand(0)));
        case RcpF64: return pack(1.0 / operand(0));
        case RsqF64: return pack(1.0 / std::sqrt(operand(0)));
        default: Fault(std::string(high.row.mnemonic) + " is no channel-pair operation");
        }
    }

    // The lane counts over the channel pair x, y or z, w: the first slot holds the low operation and the low half of
    // the lane mask, the second the high ones; every slot of the pair gets the count.
    uint32_t ComputeLaneCount(const std::array<std::optional<SlotWord>, kSlotCount>& slots, uint32_t s, uint32_t lane,
                              const std::array<uint32_t, kMaxLiterals>& literals) const {
        using enum VliwAluFunction;
        const uint32_t first = s & ~1u;
        const VliwAluFunction computes = slots[s]->row.computes;
        const bool lowerLanes = computes == CountLowerLanesLow || computes == CountLowerLanesHigh;
        if (s >= kScalarSlot || !slots[first] || !slots[first + 1] ||
            slots[first]->row.computes != (lowerLanes ? CountLowerLanesLow : CountBits64Low) ||
            slots[first + 1]->row.computes != (lowerLanes ? CountLowerLanesHigh : CountBits64High)) {
            Fault(std::string(slots[s]->row.mnemonic) + " does not fill a channel pair with its other half");
        }
        const SlotWord& low = *slots[first];
        const SlotWord& high = *slots[first + 1];
        uint64_t mask =
            uint64_t{ReadSource(high, high.src[0], lane, literals)} << 32 | ReadSource(low, low.src[0], lane, literals);
        if (lowerLanes) {
            mask &= lane >= 64 ? ~uint64_t{0} : (uint64_t{1} << lane) - 1;
        }
        return static_cast<uint32_t>(std::popcount(mask));
    }

    // Operations over the four vector slots, each holding the operation. Doubles take their operands from slots x
    // (low words) and y (high words) and leave their result in x and z (low) and y and w (high); frexp leaves the
    // mantissa in x and y and the exponent in z and w. Cube coordinates read (v.z, v.y), (v.z, v.x), (v.x, v.z) and
    // (v.y, v.z) in slots x to w and give t, s, twice the major axis and the face.
    uint32_t ComputeFourSlots(const std::array<std::optional<SlotWord>, kSlotCount>& slots, uint32_t s, uint32_t lane,
                              const std::array<uint32_t, kMaxLiterals>& literals) const {
        for (uint32_t v = 0; v < 4; ++v) {
            if (!slots[v] || slots[v]->row.op != slots[s]->row.op) {
                Fault(std::string(slots[s]->row.mnemonic) + " does not fill the four vector slots");
            }
        }
        const auto source = [&](uint32_t slot, uint32_t k) {
            return ReadSource(*slots[slot], slots[slot]->src[k], lane, literals);
        };
        const auto operand = [&](uint32_t k) {
            return std::bit_cast<double>(uint64_t{source(1, k)} << 32 | source(0, k));
        };
        const auto pack = [&](double value) {
            const uint64_t bits = std::bit_cast<uint64_t>(value);
            return s % 2 == 0 ? static_cast<uint32_t>(bits) : static_cast<uint32_t>(bits >> 32);
        };
        using enum VliwAluFunction;
        switch (slots[s]->row.computes) {
        case MulF64: return pack(operand(0) * operand(1));
        case FmaF64: return pack(std::fma(operand(0), operand(1), operand(2)));
        case FrexpF64: {
            int exponent = 0;
            const double mantissa = std::frexp(operand(0), &exponent);
            return s < 2 ? pack(mantissa) : static_cast<uint32_t>(exponent);
        }
        case CubeCoords: {
            const double x = FlushedFloat(source(2, 0));
            const double y = FlushedFloat(source(3, 0));
            const double z = FlushedFloat(source(0, 0));
            const CubePoint point = ProjectOntoCube(x, y, z);
            const double results[] = {point.t, point.s, 2 * point.major, static_cast<double>(point.face)};
            return FlushedBits(static_cast<float>(results[s]));
        }
        default: Fault(std::string(slots[s]->row.mnemonic) + " is no four-slot operation");
        }
    }

    uint32_t Compute(const std::array<std::optional<SlotWord>, kSlotCount>& slots, uint32_t s, const uint32_t* src,
                     uint32_t lane, const std::array<uint32_t, kMaxLiterals>& literals, Lanes& predicateSet,
                     Lanes& predicateValue, Lanes& execOff, Lanes& kills) {
        const SlotWord& slot = *slots[s];
        const Lanes bit = Lanes{1} << lane;
        using enum VliwAluFunction;
        switch (slot.row.computes) {
        case Dot4F32:
        case Dot4LegacyF32:
        case Max4F32: {
            // Over the four vector slots, which must all hold the operation.
            float sum = slot.row.computes == Max4F32 ? -INFINITY : 0.0f;
            for (uint32_t v = 0; v < 4; ++v) {
                if (!slots[v] || slots[v]->row.op != slot.row.op) {
                    Fault(std::string(slot.row.mnemonic) + " does not fill the four vector slots");
                }
                const float a = FlushedFloat(ReadSource(*slots[v], slots[v]->src[0], lane, literals));
                const float b = FlushedFloat(ReadSource(*slots[v], slots[v]->src[1], lane, literals));
                if (slot.row.computes == Max4F32) {
                    sum = std::max(sum, a);
                } else {
                    const bool legacy = slot.row.computes == Dot4LegacyF32 && (a == 0.0f || b == 0.0f);
                    sum = FlushedFloat(FlushedBits(sum + (legacy ? 0.0f : a * b)));
                }
            }
            return Finish(slot, FlushedBits(sum));
        }
        case AddF64:
        case MinF64:
        case MaxF64:
        case CmpEqF64:
        case CmpLtF64:
        case CmpLeF64:
        case CmpNeF64:
        case CvtF32ToF64:
        case CvtF64ToF32:
        case FractF64:
        case LdexpF64:
        case SqrtF64:
        case RcpF64:
        case RsqF64: return ComputePair(slots, s, lane, literals);
        case CountLowerLanesLow:
        case CountLowerLanesHigh:
        case CountBits64Low:
        case CountBits64High: return ComputeLaneCount(slots, s, lane, literals);
        case MulF64:
        case FmaF64:
        case FrexpF64:
        case CubeCoords: return ComputeFourSlots(slots, s, lane, literals);
        case LoadAddressRound:
        case LoadAddressFloor:
        case LoadAddressInt: {
            const float a = FlushedFloat(src[0]);
            const int32_t value = slot.row.computes == LoadAddressInt     ? static_cast<int32_t>(src[0])
                                  : slot.row.computes == LoadAddressFloor ? static_cast<int32_t>(std::floor(a))
                                                                          : static_cast<int32_t>(std::nearbyint(a));
            const uint32_t chan = acc_.DstChan(slot.word);
            w_.addressRegister[chan][lane] = value;
            w_.addressWritten[chan] |= bit;
            return static_cast<uint32_t>(value);
        }
        default: break;
        }
        bool known = false;
        const AluLaneResult result = ComputeAluFunction(slot.row.computes, acc_.Generation(), src, &known);
        if (!known) {
            Fault(std::string("computes ") + slot.row.mnemonic + ", which no unit of the simulated GPU computes");
        }
        if (TwoSource(slot) && acc_.UpdatePred(slot.word)) {
            predicateSet |= bit;
            predicateValue = result.predicate ? predicateValue | bit : predicateValue & ~bit;
        }
        if (TwoSource(slot) && acc_.UpdateExecMask(slot.word) && !result.predicate) {
            execOff |= bit;
        }
        if (result.kill) {
            kills |= bit;
        }
        return Finish(slot, result.value);
    }

    WaveRunner& w_;
    const VliwFieldAccessors& acc_;
    uint32_t cfIndex_;
    const uint32_t* clause_;
    const uint32_t* extended_;
    mutable Lanes popLanes_ = 0;
    // What the group's LDS word returned, by lane, for the queue.
    std::array<Vec4, kVliwMaxWaveSize> ldsPushes_{};
    Lanes ldsPushLanes_ = 0;
};

void WaveRunner::RunAluClause(const uint32_t* clauseWord, uint32_t cfIndex, const uint32_t* extendedWord) {
    AluGroupRunner(*this, cfIndex, clauseWord, extendedWord).Run();
}

// A killed lane may read what a word in valid-pixel mode left unwritten for it: what it computes goes nowhere but to
// its quad's derivatives, and a valid lane that reads it there meets the fault.
uint32_t WaveRunner::ReadGpr(uint32_t reg, uint32_t chan, uint32_t lane, const char* what,
                             std::optional<uint32_t> reader) const {
    if ((wave.written[reg][chan] >> lane & 1) == 0 && (wave.killed >> reader.value_or(lane) & 1) == 0 &&
        !gpu.Config().allowsUnwrittenReads) {
        RaiseFault("VLIW GPU: ", what, " reads r", reg, ".", "xyzw"[chan], " of lane ", lane, ", which nothing wrote");
    }
    return wave.gpr[reg][lane][chan];
}

// Channel c of the register takes scratch dword at + select c of the lane: it stays unwritten where that dword holds
// a channel that the lane never wrote.
void WaveRunner::KeepUnwritten(uint32_t reg, uint32_t lane, const std::array<uint32_t, 4>& selects, uint64_t at) {
    if (lane >= wave.scratchUnwritten.size()) {
        return;
    }
    const std::vector<uint8_t>& unwritten = wave.scratchUnwritten[lane];
    for (uint32_t c = 0; c < 4; ++c) {
        if (selects[c] <= 3 && at + selects[c] < unwritten.size() && unwritten[at + selects[c]] != 0) {
            wave.written[reg][c] &= ~(Lanes{1} << lane);
        }
    }
}

void WaveRunner::WriteGpr(uint32_t reg, uint32_t chan, uint32_t lane, uint32_t value) {
    wave.gpr[reg][lane][chan] = value;
    wave.written[reg][chan] |= Lanes{1} << lane;
}

}  // namespace yub::sim::vliw

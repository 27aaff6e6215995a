/*
 * Carries out vector ALU instructions lane by lane. ExecuteVectorAlu sends an instruction to lane
 * access, copy, interpolation or arithmetic, and offers an exclusive or first to ExecuteSwapStep,
 * which follows a register exchange across three instructions through swap_. Sources come in
 * through FetchSource or FetchRaw and results leave through WriteResult, which between them apply
 * register indexing, lane shuffles and sub-dword parts. Alongside the values travels a mask of the
 * lanes that were written: copies pass it on to the destination, while other operations use
 * checked reads and mark their results written.
 */
#include <bit>
#include <cmath>

#include "sim/gpu/alu/float_unit.h"
#include "sim/gpu/alu/integer_ops.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/wave/lane_shuffle.h"
#include "sim/gpu/wave/wave.h"

namespace yub::sim {

using namespace sc;
using enum McOp;

namespace {

// The place of a selected part within its dword: the shift in bits, the width in bytes.
struct SubDwordPart {
    uint32_t shift;
    uint32_t bytes;
};

SubDwordPart PartOf(SubDwordSelect select) {
    switch (select) {
    case SubDwordSelect::Whole: return {0, 4};
    case SubDwordSelect::LowHalf: return {0, 2};
    case SubDwordSelect::HighHalf: return {16, 2};
    // The remaining selectors are single bytes, and their numeric value is the byte's index: 2
    // gives a shift of 16.
    default: return {8u * ToUnderlying(select), 1};
    }
}

// The last source of these is a lane mask and not a value per lane; ExecuteArithmetic takes it off
// the count of values.
bool TakesLaneMask(const McOpInfo& info) {
    return info.kind == McKind::VCarry || info.kind == McKind::DivFmas;
}

bool WritesExec(McOp op) {
    // Relies on the order of the enumerators: whatever lies between these two is taken to write
    // exec.
    return op >= VCmpxClassF16 && op <= VCmpxU64;
}

// v[dst] = v[a] ^ v[b] in its plain form, the sources in either order.
bool IsPlainExclusiveOr(const DecodedInst& inst, uint32_t dst, uint32_t a, uint32_t b) {
    // Any modifier, literal or lane selection would make the result something other than the bare
    // exclusive or, and the exchange would no longer be exact.
    if (inst.op != VXorB32 || inst.vdst != dst || inst.sdst || inst.srcCount != 2 || inst.literal || inst.subDword ||
        inst.laneShuffle || inst.modifiers != VopModifiers{}) {
        return false;
    }
    const uint32_t x = kFirstVgprCode + a;
    const uint32_t y = kFirstVgprCode + b;
    return (inst.src[0] == x && inst.src[1] == y) || (inst.src[0] == y && inst.src[1] == x);
}

// What may lie between the steps of an exchange: the wait states, and a branch over the rest for when no lane runs.
// Neither touches a vector register, and with a lane running the branch is not taken.
bool MayLieBetweenSwapSteps(const DecodedInst& inst) {
    return inst.op == SNop || inst.op == SCbranchExecz;
}

constexpr uint32_t kMostBetweenSwapSteps = 4;

// v_max_f32 of one register with itself, clamped: the form a clamped move takes where a move cannot carry the clamp.
// Like that move, it may move what is unwritten.
bool IsClampedMove(const DecodedInst& inst) {
    // Compares the bits of the two sources, since a modifier on just one would make this the
    // maximum of two different values: 0b11 passes, 0b01 does not.
    const auto sameOnBoth = [](uint32_t mask) { return (mask & 1) == (mask >> 1 & 1); };
    return inst.op == VMaxF32 && inst.modifiers.clamp && inst.srcCount == 2 && inst.src[0] >= kFirstVgprCode &&
           inst.src[0] == inst.src[1] && !inst.subDword && !inst.laneShuffle && sameOnBoth(inst.modifiers.absMask) &&
           sameOnBoth(inst.modifiers.negMask);
}

}  // namespace

void Wave::ExecuteVectorAlu(const DecodedInst& inst) {
    switch (inst.op) {
    case VNop: return;
    case VReadfirstlaneB32:
    case VReadlaneB32:
    case VWritelaneB32: return ExecuteLaneAccess(inst);
    case VMovB32:
    case VMovrelsB32:
    case VMovreldB32:
    case VMovrelsdB32:
    case VCndmaskB32: return ExecuteCopy(inst);
    case VXorB32:
        // The exchange has to be tried first, because ordinary arithmetic would read the unwritten
        // lanes as operands. On false no register has been changed.
        if (ExecuteSwapStep(inst)) {
            return;
        }
        return ExecuteArithmetic(inst);
    default: return inst.Info().kind == McKind::Interp ? ExecuteInterpolation(inst) : ExecuteArithmetic(inst);
    }
}

// These reach one lane, active or not.
void Wave::ExecuteLaneAccess(const DecodedInst& inst) {
    LaneMask exec = registers_.Exec();
    // With exec zero, countr_zero gives the width of the mask; the modulo brings that, or a lane
    // number that is too large, back into range.
    uint32_t lane = (inst.op == VReadfirstlaneB32 ? std::countr_zero(exec) : UniformSource(inst, 1)) % kWaveLanes;
    LaneMask only = LaneMask{1} << lane;
    if (inst.op != VWritelaneB32 && inst.src[0] >= kFirstVgprCode) {
        registers_.Hazards().ReadByLaneRead(SourceRegister(inst, 0));
    }
    VectorSource source;
    LaneMask written = FetchRaw(inst, 0, only, true, source);
    if (inst.op == VWritelaneB32) {
        // Passing the one lane in place of exec is what lets the write reach an inactive lane.
        WriteResult(inst, only, source, written);
    } else {
        // Code that no lane runs still computes with what it reads here, to no effect.
        registers_.WriteScalar(*inst.sdst, Low32(source.lanes[lane]), (written & only) || exec == 0);
    }
}

void Wave::ExecuteCopy(const DecodedInst& inst) {
    LaneMask lanes = LanesToWrite(inst);
    VectorSource value;
    LaneMask written;
    if (inst.op == VCndmaskB32) {
        LaneMask condition = LaneMaskSource(inst, 0, lanes);
        // Source 1 is fetched where the condition is clear and source 2 where it is set. The two
        // sets are disjoint, so both can fill the same value, and an unwritten lane that is not
        // chosen leaves no mark.
        written = FetchSource(inst, 1, lanes & ~condition, true, value) & ~condition;
        written |= FetchSource(inst, 2, lanes & condition, true, value) & condition;
    } else {
        written = FetchSource(inst, 0, lanes, true, value);
    }
    // A clamp or output modifier makes the move a float operation on the value; the written marks
    // stay those of the source.
    if (inst.op == VMovB32 && (inst.modifiers.clamp || inst.modifiers.outputModifier != OutputModifier::None)) {
        FloatUnit unit(isa_, mode_, inst);
        for (uint32_t lane : LanesOf{lanes}) {
            value.lanes[lane] = unit.Finish(value.lanes[lane]);
        }
    }
    WriteResult(inst, lanes, value, written);
}

void Wave::ExecuteArithmetic(const DecodedInst& inst) {
    const McOpInfo& info = inst.Info();
    if (info.dstSize > sizeof(uint64_t)) {
        RaiseFault("the instruction is not simulated");
    }
    const LaneMask lanes = LanesToWrite(inst);
    // With a trailing lane mask, three sources make two values, and the mask is at index 2.
    const uint32_t valueCount = inst.srcCount - TakesLaneMask(info);
    const LaneMask flagsIn = TakesLaneMask(info) ? LaneMaskSource(inst, valueCount, lanes) : 0;
    // Zeroed because the loop below reads three sources per lane, however many the instruction
    // has.
    VectorSource sources[3] = {};
    const bool isClampedMove = IsClampedMove(inst);
    LaneMask written = kAllLanes;
    for (uint32_t i = 0; i < valueCount; ++i) {
        // Only a clamped move may fetch what is unwritten. Its two sources are the same register,
        // so either fetch gives the mask to pass on.
        const LaneMask fetched = FetchSource(inst, i, lanes, isClampedMove, sources[i]);
        if (isClampedMove) {
            written = fetched;
        }
    }

    std::optional<FloatUnit> storage;
    const bool isFloat = info.srcType == McDataType::Float || info.dstType == McDataType::Float;
    // A null unit selects the integer paths below. The optional holds the unit, so it must outlive
    // the loop.
    const FloatUnit* unit = isFloat ? &storage.emplace(isa_, mode_, inst) : nullptr;
    const bool saturates = inst.modifiers.clamp && isa_.Layout() == McLayout::B;
    VectorSource result;
    LaneMask flags = 0;
    // Float comparisons and conversions to integer are recorded in lists of their own. The general
    // record keeps the low dword of its operands, so it takes only instructions whose sources are
    // 4 bytes wide.
    const bool isFloatComparison = info.kind == McKind::Vopx && unit;
    const bool isConversionToInteger = inst.op == VCvtI32F32 || inst.op == VCvtU32F32;
    bool recordsOperation = decisions_ && !isFloatComparison && !isConversionToInteger && valueCount <= 3;
    for (uint32_t k = 0; k < valueCount && recordsOperation; ++k) {
        recordsOperation = info.SrcWidth(k) == 4;
    }
    for (uint32_t i : LanesOf{lanes}) {
        AluLane lane{sources[0].lanes[i], sources[1].lanes[i], sources[2].lanes[i], i, (flagsIn >> i & 1) != 0};
        if (recordsOperation) {
            core_.RecordedDecisions()[*decisions_].lanes[i].operated.push_back(
                {inst.op, isFloat, static_cast<uint8_t>(valueCount), {Low32(lane.a), Low32(lane.b), Low32(lane.c)}});
        }
        if (info.kind != McKind::Vopx) {
            result.lanes[i] = unit ? unit->Evaluate(lane) : EvaluateVectorInteger(inst.op, saturates, lane);
            if (decisions_ && (inst.op == VCvtI32F32 || inst.op == VCvtU32F32)) {
                core_.RecordedDecisions()[*decisions_].lanes[i].converted[inst.op == VCvtU32F32].push_back(
                    Low32(lane.a));
            }
        } else if (unit) {
            lane.flag = unit->Compare(lane);
            if (decisions_ && inst.cond != McCond::Never && info.SrcWidth(0) == 4 && info.SrcWidth(1) == 4) {
                core_.RecordedDecisions()[*decisions_].lanes[i].compared.push_back({Low32(lane.a), Low32(lane.b)});
            }
        } else {
            // FetchSource has already extended the operands by their type, so 0xFFFFFFFF is below
            // 0 as signed and above it as unsigned.
            lane.flag = info.srcType == McDataType::Signed ? Holds<int64_t>(inst.cond, lane.a, lane.b)
                                                           : Holds(inst.cond, lane.a, lane.b);
        }
        // Lanes that do not run leave a 0 here, so a mask written to sdst or exec has their bits
        // clear.
        flags |= LaneMask{lane.flag} << i;
    }

    if (inst.vdst) {
        WriteResult(inst, lanes, result, written);
    }
    if (inst.sdst) {
        registers_.WriteScalarPair(*inst.sdst, flags);
    }
    // The lanes were settled at the start, so changing exec now does not affect this instruction.
    if (WritesExec(inst.op)) {
        registers_.WriteScalarPair(kExecCode, flags);
    }
}

// Three exclusive ors exchange two registers, and with them what either leaves unwritten, as a copy would move it.
// Their values come out exact whatever the unwritten lanes held, so only the marks need following: the first step
// keeps a's, the second gives b those of a, the third gives a those of b. A later reading of a lane that the exchange
// moved unwritten is as much a fault as it would have been before.
bool Wave::ExecuteSwapStep(const DecodedInst& inst) {
    uint32_t step = 0;
    // swap_.next is 0 outside an exchange, 1 when the step that writes b is due, and 2 when the
    // last, which writes a, is due.
    const uint32_t nextDst = swap_.next == 1 ? swap_.b : swap_.a;
    // The address must match too: an equal exclusive or reached by a jump elsewhere is not the
    // step that BeginsSwap found.
    if (swap_.next != 0 && current_->address == swap_.stepAddress[swap_.next - 1] &&
        IsPlainExclusiveOr(inst, nextDst, swap_.a, swap_.b)) {
        step = swap_.next;
    } else {
        // An exclusive or that does not continue the exchange ends it, but may begin another.
        swap_.next = 0;
        if (!BeginsSwap(inst)) {
            return false;
        }
    }
    const LaneMask lanes = registers_.Exec();
    VectorSource sources[2];
    VectorSource result;
    FetchRaw(inst, 0, lanes, true, sources[0]);
    FetchRaw(inst, 1, lanes, true, sources[1]);
    for (uint32_t lane : LanesOf{lanes}) {
        result.lanes[lane] = sources[0].lanes[lane] ^ sources[1].lanes[lane];
    }
    // With a = 5 and b = 9 the steps give a = 12, b = 5, a = 9. The marks go the same way: if only
    // a was written, then only b is at the end.
    WriteResult(inst, lanes, result, step == 2 ? swap_.writtenB : swap_.writtenA);
    swap_.next = step == 2 ? 0 : step + 1;
    return true;
}

// Looks ahead for the other two steps without executing anything, and fills swap_ only once both
// are found, so a failed search leaves no exchange under way.
bool Wave::BeginsSwap(const DecodedInst& inst) {
    // Indexing would make the registers accessed differ from those encoded. The sources must be
    // vector registers before their numbers can be worked out below.
    if (!inst.vdst || indexedOperands_ != 0 || inst.srcCount != 2 || inst.src[0] < kFirstVgprCode ||
        inst.src[1] < kFirstVgprCode) {
        return false;
    }
    const uint32_t a = *inst.vdst;
    const uint32_t b = (inst.src[0] == kFirstVgprCode + a ? inst.src[1] : inst.src[0]) - kFirstVgprCode;
    // A register combined with itself is cleared, not exchanged.
    if (a == b || !IsPlainExclusiveOr(inst, a, a, b)) {
        return false;
    }
    const LaneMask lanes = registers_.Exec();
    const LaneMask writtenA = registers_.PeekVector(a, lanes).written;
    const LaneMask writtenB = registers_.PeekVector(b, lanes).written;
    // If both registers are written in the running lanes, there are no marks to follow and
    // ordinary arithmetic does the same. With lanes 0b1111 and b written in 0b0111, lane 3 makes
    // the search go on.
    if ((lanes & ~(writtenA & writtenB)) == 0) {
        return false;
    }

    Swap swap{.a = a, .b = b, .writtenA = writtenA, .writtenB = writtenB, .next = 1};
    uint64_t address = nextAddress_;
    CodeCache::Entry* entry = current_;
    try {
        for (uint32_t step = 1; step <= 2; ++step) {
            for (uint32_t between = 0;; ++between) {
                entry = &code_.Fetch(address, entry);
                address += entry->inst.wordCount * sizeof(uint32_t);
                if (IsPlainExclusiveOr(entry->inst, step == 1 ? b : a, a, b)) {
                    break;
                }
                // Up to four instructions may come before each step; a fifth that is not the step
                // ends the search.
                if (between == kMostBetweenSwapSteps || !MayLieBetweenSwapSteps(entry->inst)) {
                    return false;
                }
            }
            swap.stepAddress[step - 1] = entry->address;
        }
    } catch (const GpuFault&) {
        // What follows is no code: the instruction is read on its own.
        return false;
    }
    swap_ = swap;
    return true;
}

// The first step is vertex 0 plus i times the way to vertex 1; the second adds j times the way to vertex 2.
void Wave::ExecuteInterpolation(const DecodedInst& inst) {
    if (registers_.ReadScalar(kM0Code) != interpolation_.parameterWord) {
        RaiseFault("m0 does not hold the wave's parameter word");
    }
    const LaneMask lanes = registers_.Exec();
    VectorSource sources[2];
    for (uint32_t i = 0; i < inst.srcCount; ++i) {
        FetchSource(inst, i, lanes, false, sources[i]);
    }

    const bool ofHalves = IsOneOf(inst.op, VInterpP1llF16, VInterpP1lvF16, VInterpP2F16);
    const bool isSecondStep = inst.op == VInterpP2F32 || inst.op == VInterpP2F16;
    const uint32_t halfShift = inst.interp.highHalf ? 16 : 0;
    auto attributeValue = [&](uint32_t bits) {
        return ofHalves ? kHalf.Value(bits >> halfShift & 0xFFFF) : kSingle.Value(bits, false);
    };
    // The format follows the size of the destination, not that of the attributes: the second step
    // takes its start as a single even when the attributes are halves.
    const FloatFormat& format = FloatFormat::OfSize(inst.Info().dstSize);
    FloatUnit unit(isa_, mode_, inst);
    VectorSource result;
    for (uint32_t lane : LanesOf{lanes}) {
        uint32_t primitive = interpolation_.primitiveOfQuad[lane / kQuadLanes];
        // Checked before indexing, and only for lanes that run, so a quad without a primitive does
        // no harm while its lanes are inactive.
        if (primitive >= interpolation_.primitives.size() ||
            inst.interp.attribute >= interpolation_.primitives[primitive].attributes.size()) {
            RaiseFault("the primitive of lane ", lane, " has no attribute ", inst.interp.attribute);
        }
        const VertexValues& vertices =
            interpolation_.primitives[primitive].attributes[inst.interp.attribute][inst.interp.channel];
        // A move takes the value of one vertex as it is, without reading it as a half or a single.
        if (inst.op == VInterpMovF32) {
            InterpParam param = inst.interp.param;
            result.lanes[lane] = unit.Finish(vertices[param == InterpParam::P0    ? 0
                                                      : param == InterpParam::P10 ? 1
                                                                                  : 2]);
            continue;
        }
        double origin = attributeValue(vertices[0]);
        double way = attributeValue(vertices[isSecondStep ? 2 : 1]) - origin;
        double start = isSecondStep                ? kSingle.Value(sources[1].lanes[lane], false)
                       : inst.op == VInterpP1lvF16 ? attributeValue(sources[1].lanes[lane])
                                                   : origin;
        // With vertex values 2, 6 and 10, i = 0.5 and j = 0.25, the first step gives 2 + 0.5 * 4 =
        // 4 and the second 4 + 0.25 * 8 = 6.
        double value = start + kSingle.Value(sources[0].lanes[lane], false) * way;
        result.lanes[lane] = unit.Finish(format.Bits(value, &format == &kHalf));
    }
    WriteResult(inst, lanes, result);
}

uint32_t Wave::SourceRegister(const DecodedInst& inst, uint32_t index) const {
    // The source must be a vector register, or the subtraction wraps round.
    uint32_t reg = inst.src[index] - kFirstVgprCode;
    if (inst.op == VMovrelsB32 || inst.op == VMovrelsdB32) {
        return reg + registers_.ReadScalar(kM0Code);
    }
    // The shift binds before the and, so each source has its own bit. With an index of 2 and that
    // bit set, v3 becomes v5.
    return indexedOperands_ & kIndexSource0 << index ? reg + registerIndex_ : reg;
}

uint32_t Wave::DestinationRegister(const DecodedInst& inst) const {
    if (inst.op == VMovreldB32 || inst.op == VMovrelsdB32) {
        return *inst.vdst + registers_.ReadScalar(kM0Code);
    }
    return indexedOperands_ & kIndexDestination ? *inst.vdst + registerIndex_ : *inst.vdst;
}

LaneMask Wave::LanesToWrite(const DecodedInst& inst) const {
    const LaneMask exec = registers_.Exec();
    if (!inst.laneShuffle) {
        return exec;
    }
    LaneMask lanes = exec & ShuffleEnabledLanes(*inst.laneShuffle);
    // Without bound control, a lane whose source is missing or inactive is taken out and keeps its
    // old destination. With it the loop is empty, and such a lane is written from a zero. The loop
    // runs over a copy of the mask, so lanes can be removed on the way.
    for (uint32_t lane : LanesOf{inst.laneShuffle->boundControl ? 0 : lanes}) {
        auto source = ShuffleSource(inst.laneShuffle->control, lane);
        if (!source || !TestBit(exec, *source)) {
            lanes &= ~(LaneMask{1} << lane);
        }
    }
    return lanes;
}

// A lane whose source lane is missing or inactive reads zero.
void Wave::FetchShuffled(const DecodedInst& inst, LaneMask lanes, VectorSource& out) const {
    registers_.Hazards().ReadShuffled(SourceRegister(inst, 0));
    for (uint32_t lane : LanesOf{lanes}) {
        auto source = ShuffleSource(inst.laneShuffle->control, lane);
        LaneMask from = source ? LaneMask{1} << *source & registers_.Exec() : 0;
        out.lanes[lane] = from ? registers_.ReadExchanged(SourceRegister(inst, 0), from)[*source] : 0;
    }
}

// Fills `out` for `lanes` and returns which lanes hold written values. With `forCopy` what is
// unwritten is let through and shows in that mask; otherwise the reads go through the checking
// functions.
LaneMask Wave::FetchRaw(const DecodedInst& inst, uint32_t index, LaneMask lanes, bool forCopy,
                        VectorSource& out) const {
    const uint32_t code = inst.src[index];
    // The shuffle applies to the first source alone. It counts as written because ReadExchanged
    // looks at the lanes it takes.
    if (index == 0 && inst.laneShuffle) {
        FetchShuffled(inst, lanes, out);
        return kAllLanes;
    }
    // With no lane to serve no register is read, so an unwritten one does not matter, and `out`
    // stays as it was.
    if (lanes == 0) {
        return kAllLanes;
    }
    if (code < kFirstVgprCode) {
        bool written = !forCopy || code >= kInlineZeroCode || registers_.PeekScalar(code).written;
        uint64_t value = written ? UniformSource(inst, index) : registers_.PeekScalar(code).value;
        for (uint32_t lane : LanesOf{lanes}) {
            out.lanes[lane] = value;
        }
        return written ? kAllLanes : 0;
    }

    const uint32_t reg = SourceRegister(inst, index);
    const Registers::Vector& vector = registers_.PeekVector(reg, lanes);
    const uint32_t* low = forCopy ? vector.lanes : registers_.ReadVector(reg, lanes);
    // The upper dword is read with the check even for a copy; the returned mask speaks for the
    // lower register only.
    const uint32_t* high = inst.Info().SrcWidth(index) == 8 ? registers_.ReadVector(reg + 1, lanes) : nullptr;
    for (uint32_t lane : LanesOf{lanes}) {
        out.lanes[lane] = high ? uint64_t{high[lane]} << 32 | low[lane] : low[lane];
    }
    return vector.written;
}

LaneMask Wave::FetchSource(const DecodedInst& inst, uint32_t index, LaneMask lanes, bool forCopy,
                           VectorSource& out) const {
    LaneMask written = FetchRaw(inst, index, lanes, forCopy, out);
    if (inst.subDword && index < inst.subDword->srcSelect.size()) {
        SubDwordPart part = PartOf(inst.subDword->srcSelect[index]);
        bool isSigned = TestBit(inst.subDword->signExtendMask, index);
        for (uint32_t lane : LanesOf{lanes}) {
            // Byte 1 of 0xF234 is 0xF2, which is 242, or -14 when sign-extended. The modifiers
            // below then act on the selected part.
            out.lanes[lane] = Extended(out.lanes[lane] >> part.shift, part.bytes, isSigned);
        }
    }

    const McOpInfo& info = inst.Info();
    const uint32_t bytes = info.kind == McKind::Interp ? 4 : info.SrcWidth(index);
    const bool isSigned = info.srcType == McDataType::Signed;
    const uint64_t sign = uint64_t{1} << (8 * bytes - 1);
    // The sign is cleared before it is flipped, so with both modifiers the result is the negated
    // magnitude: 0xC0000000 becomes 0x40000000 and then 0xC0000000 again.
    const uint64_t cleared = TestBit(inst.modifiers.absMask, index) ? sign : 0;
    const uint64_t flipped = TestBit(inst.modifiers.negMask, index) ? sign : 0;
    // Unsigned sources of 4 or 8 bytes without modifiers are already in final form. A sub-dword
    // part is cut again because its sign extension may reach beyond the operand's width.
    if (bytes < 4 || isSigned || cleared || flipped || inst.subDword) {
        for (uint32_t lane : LanesOf{lanes}) {
            out.lanes[lane] = Extended((out.lanes[lane] & ~cleared) ^ flipped, bytes, isSigned);
        }
    }
    return written;
}

// A 16-bit result clears the high half of its register.
void Wave::WriteResult(const DecodedInst& inst, LaneMask lanes, const VectorSource& result, LaneMask written) {
    // Returning here means that no register is marked and that m0 is not read for a relative
    // destination.
    if (lanes == 0) {
        return;
    }
    const uint32_t reg = DestinationRegister(inst);
    const uint32_t bytes = inst.Info().dstSize;
    const SubDwordPart part = PartOf(inst.subDword ? inst.subDword->dstSelect : SubDwordSelect::Whole);
    const uint32_t resultMask = LowMask(8 * std::min(bytes, part.bytes));
    const bool preserves = inst.subDword && inst.subDword->dstUnused == SubDwordUnused::Preserve;
    // Preserving around the high half keeps 0x0000FFFF: writing 0xABCD over 0x11112222 gives
    // 0xABCD2222. Without preserving, the rest becomes 0.
    const uint32_t keptMask = preserves ? ~(LowMask(8 * part.bytes) << part.shift) : 0;

    uint32_t* low = registers_.WriteVector(reg, lanes, written);
    // The mask of written lanes describes the low register; the high one is marked written for
    // `lanes`.
    uint32_t* high = bytes == 8 ? registers_.WriteVector(reg + 1, lanes) : nullptr;
    for (uint32_t lane : LanesOf{lanes}) {
        low[lane] = (low[lane] & keptMask) | (result.lanes[lane] & resultMask) << part.shift;
        if (high) {
            high[lane] = result.lanes[lane] >> 32;
        }
    }
}

}  // namespace yub::sim

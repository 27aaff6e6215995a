/*
 * Carries out the scalar side of a wave: moves, arithmetic, jumps, messages and scalar memory.
 * ExecuteScalarAlu handles moves, comparisons, jumps and mode settings itself and leaves the rest
 * to ExecuteScalarArithmetic. Results land in registers_ or in the wave's own state, such as
 * mode_, state_ and the indexing fields that the vector operands consult later. A jump is a change
 * of nextAddress_, which must already point behind the current instruction when these functions
 * run.
 */
#include <utility>

#include "sim/gpu/alu/integer_ops.h"
#include "sim/gpu/wave/buffer_view.h"
#include "sim/gpu/wave/wave.h"

namespace yub::sim {

using namespace sc;
using enum McOp;

void Wave::ExecuteScalarAlu(const DecodedInst& inst) {
    switch (inst.op) {
    case SMovB32:
    case SMovB64: return CopyScalars(inst, *inst.sdst, inst.src[0]);
    case SCmovB32:
    // With SCC clear neither register is touched, so an unwritten source does not matter then.
    case SCmovB64: return registers_.ReadScc() ? CopyScalars(inst, *inst.sdst, inst.src[0]) : void();
    case SCselectB32:
    case SCselectB64: return CopyScalars(inst, *inst.sdst, inst.src[registers_.ReadScc() ? 0 : 1]);
    case SMovrelsB32:
    case SMovrelsB64: {
        uint32_t from = inst.src[0] + registers_.ReadScalar(kM0Code);
        // The result is dropped, so the call matters only for how PeekScalar treats a code that is
        // no register. CopyScalars would take one from kInlineZeroCode up for a constant.
        registers_.PeekScalar(from);
        return CopyScalars(inst, *inst.sdst, from);
    }
    case SMovreldB32:
    case SMovreldB64: return CopyScalars(inst, *inst.sdst + registers_.ReadScalar(kM0Code), inst.src[0]);

    case SCmpI32:
    // One signed 64-bit comparison serves both, which relies on the operands being widened by
    // their type: 0xFFFFFFFF has to arrive as -1 for SCmpI32 and as 4294967295 for SCmpU32.
    case SCmpU32: return registers_.WriteScc(Holds<int64_t>(inst.cond, UniformSource(inst, 0), UniformSource(inst, 1)));

    case SGetpcB64: return registers_.WriteScalarPair(*inst.sdst, nextAddress_);
    case SSetpcB64: nextAddress_ = UniformSource(inst, 0); return;
    // The target is read before the return address is written, so source and destination may be
    // the same pair.
    case SSwappcB64: return registers_.WriteScalarPair(*inst.sdst, std::exchange(nextAddress_, UniformSource(inst, 0)));

    case SGetregB32:
    case SSetregB32:
    case SSetregImm32B32: return AccessHardwareRegister(inst);
    case SSetvskip: skipsVectors_ = TestBit(UniformSource(inst, 0), UniformSource(inst, 1) & 31); return;
    // Switching on sets the index as well, hence the fall through; SSetGprIdxIdx changes the index
    // alone.
    case SSetGprIdxOn: indexedOperands_ = inst.imm16; [[fallthrough]];
    case SSetGprIdxIdx: registerIndex_ = UniformSource(inst, 0) & 0xFF; return;
    default: return ExecuteScalarArithmetic(inst);
    }
}

// Moves the written marks along with the values, so copying an unwritten register is no fault but
// leaves the copy unwritten. Both halves are read before either is written, which keeps
// overlapping pairs right, as in s[1:2] from s[0:1].
void Wave::CopyScalars(const DecodedInst& inst, uint32_t to, uint32_t from) {
    const McOpInfo& info = inst.Info();
    Registers::Scalar halves[2];
    if (from < kInlineZeroCode) {
        for (uint32_t i = 0; i < info.dstSize / 4; ++i) {
            halves[i] = registers_.PeekScalar(from + i);
        }
    } else {
        uint64_t value = UniformSource(inst, from, info.dstSize, info.srcType);
        halves[0] = {Low32(value), true};
        halves[1] = {High32(value), true};
    }
    for (uint32_t i = 0; i < info.dstSize / 4; ++i) {
        registers_.WriteScalar(to + i, halves[i].value, halves[i].written);
    }
}

void Wave::ExecuteScalarArithmetic(const DecodedInst& inst) {
    const McOpInfo& info = inst.Info();
    const bool savesExec = info.dstType == McDataType::LaneMask;
    AluLane operands{.a = UniformSource(inst, 0)};
    if (inst.srcCount > 1) {
        operands.b = UniformSource(inst, 1);
    } else if (savesExec) {
        operands.b = registers_.Exec();
    } else if (IsOneOf(inst.op, SBitset0B32, SBitset0B64, SBitset1B32, SBitset1B64)) {
        // These change bits of their destination in place, so its old value is an operand.
        operands.b = UniformSource(inst, *inst.sdst, info.dstSize, McDataType::Bits);
    }
    operands.flag = (inst.op == SAddcU32 || inst.op == SSubbU32) && registers_.ReadScc();

    ScalarOutcome outcome = EvaluateScalar(inst.op, info.dstSize, operands);
    // The flag goes in as the carry and is read back here as the new SCC.
    if (outcome.setsScc) {
        registers_.WriteScc(operands.flag);
    }
    if (savesExec) {
        // The old exec was taken into operands.b earlier. Exec is written last, so it ends up with
        // the new mask even if sdst names it.
        registers_.WriteScalarPair(*inst.sdst, operands.b);
        registers_.WriteScalarPair(kExecCode, outcome.value);
    } else if (inst.sdst && info.dstSize == 8) {
        registers_.WriteScalarPair(*inst.sdst, outcome.value);
    } else if (inst.sdst) {
        registers_.WriteScalar(*inst.sdst, Low32(outcome.value));
    }
}

void Wave::AccessHardwareRegister(const DecodedInst& inst) {
    using namespace hwreg;
    Id id = kId.Get(inst.imm16);
    HwRegField field{kOffset.Get(inst.imm16), kSizeLessOne.Get(inst.imm16) + 1};
    if (inst.op == SGetregB32 && (id == Id::Mode || id == Id::HardwareId)) {
        // The waves of a group fill the slots of one SIMD after the other.
        uint32_t slots = McIsa::MaxWavesPerSimd();
        // With 10 slots per SIMD, for example, wave 23 gets slot 3 of SIMD 2.
        uint32_t hardwareId = index_ % slots << isa_.IdField(0).offset | index_ / slots << isa_.IdField(1).offset;
        registers_.WriteScalar(*inst.sdst, ((id == Id::Mode ? mode_ : hardwareId) & field.Mask()) >> field.offset);
    } else if (id == Id::Mode) {
        // Bits outside the field keep their value, and excess source bits are cut off: with offset
        // 4 and size 4, writing 0x1F sets bits 4 to 7 and leaves bit 8 alone.
        mode_ = (mode_ & ~field.Mask()) | (UniformSource(inst, 0) << field.offset & field.Mask());
    } else {
        RaiseFault("hardware register ", ToUnderlying(id), " is not simulated");
    }
}

void Wave::ExecuteControl(const DecodedInst& inst) {
    // The offset counts dwords from the following instruction: -2 goes back 8 bytes from there.
    auto branchIf = [&](bool taken) { nextAddress_ += taken ? int64_t{4} * inst.BranchOffset() : 0; };
    switch (inst.op) {
    case SBranch: return branchIf(true);
    case SCbranchScc0: return branchIf(!registers_.ReadScc());
    case SCbranchScc1: return branchIf(registers_.ReadScc());
    case SCbranchVccz: return branchIf(registers_.ReadScalarPair(kVccCode) == 0);
    case SCbranchVccnz: return branchIf(registers_.ReadScalarPair(kVccCode) != 0);
    case SCbranchExecz: return branchIf(registers_.Exec() == 0);
    case SCbranchExecnz: return branchIf(registers_.Exec() != 0);
    case SBarrier: state_ = State::AtBarrier; return;
    case SEndpgm: state_ = State::Ended; return;
    case SWaitcnt: return registers_.Wait(inst.imm16);
    case SSendmsg: return SendMessage(inst.imm16);
    case SSetGprIdxMode: indexedOperands_ = inst.imm16; return;
    case SSetGprIdxOff: indexedOperands_ = 0; return;
    // Without a handler, a trap does nothing.
    case STrap:
    case SNop:
    case SSetprio:
    case SSleep:
    case SWakeup: return;
    default: RaiseFault("the instruction is not simulated");
    }
}

void Wave::SendMessage(uint32_t immediate) {
    using namespace sendmsg;
    // M0 and exec are captured now, since later instructions may change them.
    Message message{.stream = kStream.Get(immediate), .m0 = registers_.ReadScalar(kM0Code), .lanes = registers_.Exec()};
    bool emits = kEmit.Get(immediate);
    bool cuts = kCut.Get(immediate);
    if (kId.Get(immediate) == Id::Interrupt) {
        message.kind = McMessage::Interrupt;
    } else if (kId.Get(immediate) == Id::GeometryDone) {
        message.kind = McMessage::GeometryDone;
    } else if (kId.Get(immediate) == Id::Geometry && (emits || cuts)) {
        // A geometry message that neither emits nor cuts does not get here and faults below.
        message.kind = !cuts ? McMessage::Emit : emits ? McMessage::EmitThenCut : McMessage::Cut;
    } else {
        RaiseFault("unknown message");
    }
    result_.messages.push_back(message);
}

void Wave::ExecuteScalarMemory(const DecodedInst& inst) {
    const SmemAccess& access = inst.smem;
    if (inst.op == SMemtime || inst.op == SMemrealtime) {
        // Time is the count of instructions so far, which makes it repeatable. It arrives as a
        // load, so it has to be waited for like one.
        registers_.LoadScalar(access.data, Low32(result_.instructions));
        registers_.LoadScalar(access.data + 1, High32(result_.instructions));
        return;
    }
    if (inst.Info().kind == McKind::SmemCache) {
        return;
    }

    uint32_t offset = (access.isImmediate ? access.offset : registers_.ReadScalar(access.offset)) & ~3u;
    uint64_t base = 0;
    uint64_t limit = UINT64_MAX;
    if (inst.op == SLoadDwordx) {
        base = registers_.ReadScalarPair(2 * access.basePair);
    } else if (access.basePair % 2 == 0) {
        // A descriptor fills four registers, hence an even pair: pair 4 is quad 2, s8 to s11.
        auto descriptor = registers_.ReadDescriptor<BufferDescriptor>(access.basePair / 2);
        base = descriptor.Address();
        limit = BufferBytes(isa_, descriptor);
    } else {
        RaiseFault("the descriptor is not aligned");
    }

    for (uint32_t i = 0; i < inst.smemBytes / 4; ++i) {
        uint64_t position = offset + uint64_t{4} * i;
        // A dword must fit whole: with a limit of 10 bytes, position 4 is inside and position 8 is
        // not. Outside, a load gives 0 and a store is dropped without reading its register.
        bool inside = position + 4 <= limit;
        if (inst.op != SBufferStoreDwordx) {
            registers_.LoadScalar(access.data + i, inside ? memory_.Read<uint32_t>(base + position) : 0);
        } else if (inside) {
            memory_.Write(base + position, registers_.ReadScalar(access.data + i));
        }
    }
}

}  // namespace yub::sim

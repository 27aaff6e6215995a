/*
 * Drives a wave through fetch, bookkeeping and dispatch, and reads the operands that are not
 * vector registers. Run fetches an instruction, moves nextAddress_ past it, counts and records it,
 * then brackets Execute with the hazard tracker's Begin and End, so that register accesses inside
 * are judged by the right issuer. Execute picks the handler by encoding. A GpuFault from any of
 * these steps passes through Run's handler, which adds where it happened. Results gather in
 * result_ until TakeResult moves them out.
 */
#include "sim/gpu/wave/wave.h"

#include <algorithm>

#include "sim/gpu/isa/disassembler.h"

namespace yub::sim {

using namespace sc;

namespace {

uint64_t InlineConstant(uint32_t code, uint32_t bytes, bool hasHalves) {
    if (code < kFirstInlineFloatCode) {
        int64_t count = code - kInlineZeroCode;
        // Codes past the greatest positive integer count downwards from -1: the first one has a
        // count of kMaxInlineInteger + 1, which gives -1, and the next gives -2. The return type
        // keeps the sign extension to 64 bits.
        return count <= kMaxInlineInteger ? count : kMaxInlineInteger - count;
    }
    const InlineFloat& constant = kInlineFloats[code - kFirstInlineFloatCode];
    // A two-byte operand gets the half-precision pattern only where `hasHalves` is set; otherwise
    // it gets the single-precision bits.
    return bytes == 8 ? constant.full : bytes == 2 && hasHalves ? constant.half : constant.single;
}

uint64_t WidenedLiteral(uint32_t literal, McDataType type) {
    switch (type) {
    // For a 64-bit float the literal is the high word and the low word is zero, so 0x3FF00000
    // becomes 1.0. The other types take it as the low word, with the sign extended for signed
    // ones.
    case McDataType::Float: return Join64(0, literal);
    case McDataType::Signed: return static_cast<int32_t>(literal);
    default: return literal;
    }
}

// Which of the hazards' writers and readers the instruction may be.
Issuer IssuerOf(const DecodedInst& inst) {
    using enum McEncoding;
    switch (inst.encoding) {
    case Sop1:
    case Sop2:
    case Sopk:
    case Sopc: return Issuer::ScalarAlu;
    case Sopp: return inst.op == McOp::SSendmsg ? Issuer::Message : Issuer::Other;
    case Smem: return Issuer::ScalarMemory;
    case Flat:
    case Exp: return Issuer::Other;
    case Ds: return inst.ds.gds ? Issuer::Gds : Issuer::Other;
    case Mubuf:
    case Mtbuf:
    case Mimg: return Issuer::VectorMemory;
    default:
        // What is left are the vector ALU encodings. Interpolations and lane reads are told apart
        // from the rest because the tracker stamps them in tables of their own as well.
        if (inst.Info().kind == McKind::Interp) {
            return Issuer::Interpolation;
        }
        return inst.op == McOp::VReadfirstlaneB32 || inst.op == McOp::VReadlaneB32 ? Issuer::LaneRead
                                                                                   : Issuer::VectorAlu;
    }
}

}  // namespace

Wave::Wave(ShaderCore& core, CodeCache& code, const ShaderProgram& program, const WaveStart& start, uint32_t index)
    : core_(core),
      isa_(core.Isa()),
      memory_(core.Memory()),
      code_(code),
      program_(program),
      interpolation_(start.interpolation),
      index_(index),
      nextAddress_(program.codeAddress),
      registers_(isa_, program, start, MayReadUnwritten(core.Settings(), start), core.Settings().unwrittenExchangeLanes,
                 core.Settings().scalarMemoryWaitsForVectorWrites, core.Settings().laneReadsWaitForInterpolation),
      mode_(program.mode) {
    if (core.Settings().recordsDecisions) {
        // The size before the new entry is added is that entry's index. An index stays right when
        // later waves add entries.
        decisions_ = core.RecordedDecisions().size();
        WaveDecisions& decisions = core.RecordedDecisions().emplace_back();
        decisions.codeAddress = program.codeAddress;
        decisions.draw = core.Draws();
        // Outside EXEC at the start, only a pixel wave's helpers shade items; other launchers fill the rest of the
        // wave only to pad it, and a program that turns on every lane runs those for nothing.
        for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
            const bool shades = TestBit(start.exec, lane) || start.shaded[lane].kind == ShadedItem::Kind::Pixel;
            shaded_[lane] = shades ? start.shaded[lane] : ShadedItem();
        }
        decisions.launched = shaded_;
        decisions.live = start.exec;
        // The lanes live at the start count as having run even before the first instruction.
        NoteLanesThatRun(start.exec);
    }
}

void Wave::NoteLanesThatRun(LaneMask exec) {
    // Only lanes new to ran_ go on, so each lane's item is copied once. decisions_ must be set,
    // since it is dereferenced below.
    const LaneMask woken = exec & ~ran_;
    if (woken == 0) {
        return;
    }
    ran_ |= woken;
    WaveDecisions& decisions = core_.RecordedDecisions()[*decisions_];
    for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
        if (TestBit(woken, lane)) {
            decisions.shaded[lane] = shaded_[lane];
        }
    }
}

void Wave::Run(uint32_t instructions) {
    const uint64_t limit = core_.Settings().instructionLimit;
    // Declared outside the try block so that the handler can tell which instruction was being
    // fetched or executed.
    uint64_t address = 0;
    try {
        for (; instructions > 0 && state_ == State::Running; --instructions) {
            address = nextAddress_;
            current_ = &code_.Fetch(address, current_);
            // Advanced before Execute, so while an instruction runs nextAddress_ already points at
            // the one after it.
            nextAddress_ += current_->inst.wordCount * sizeof(uint32_t);
            // The count lives in result_ and carries over from one call of Run to the next, so the
            // limit covers the whole wave. With a limit of 3, the fourth instruction faults before
            // it executes.
            if (++result_.instructions > limit) {
                RaiseFault("the program has not ended after ", limit, " instructions");
            }
            const DecodedInst& inst = current_->inst;
            if (core_.Settings().recordsSteps) {
                steps_.push_back(StepOf(inst));
            }
            if (decisions_) {
                // Uses EXEC as it stands before the instruction, so lanes that an instruction
                // turns on are noted when the next one runs.
                NoteLanesThatRun(registers_.Exec());
            }
            registers_.Hazards().Begin(IssuerOf(inst));
            Execute(inst);
            // End must follow Execute, or this instruction's own stamps would lie too late. An
            // s_nop 3 advances the count by 4.
            registers_.Hazards().End(inst.op == McOp::SNop ? inst.imm16 + 1 : 1);
        }
    } catch (const GpuFault& fault) {
        // The difference is made signed so that an address before the program's start shows as a
        // negative word.
        int64_t word = static_cast<int64_t>(address - program_.codeAddress) / 4;
        // If the fetch itself failed, current_ may still be the previous instruction; comparing
        // addresses keeps its text out of the message.
        bool decoded = current_ && current_->address == address;
        std::string text = decoded ? " (" + Disassemble(isa_.Generation(), current_->inst) + ")" : "";
        RaiseFaultOfLanes(fault.Lanes(), "wave ", index_, ", word ", word, text, ": ", fault.what());
    }
}

void Wave::LeaveBarrier() {
    if (state_ == State::AtBarrier) {
        state_ = State::Running;
    }
}

WaveResult Wave::TakeResult() {
    // The registers are copied in first because the next line moves result_ away, so this is for
    // one call, when the wave is done.
    registers_.CopyTo(result_);
    return std::move(result_);
}

void Wave::Execute(const DecodedInst& inst) {
    using enum McEncoding;
    // Scalar instructions are dispatched before the skipsVectors_ test, so they still execute
    // while vector ones are skipped.
    switch (inst.encoding) {
    case Sop1:
    case Sop2:
    case Sopk:
    case Sopc: return ExecuteScalarAlu(inst);
    case Sopp: return ExecuteControl(inst);
    case Smem: return ExecuteScalarMemory(inst);
    default: break;
    }

    if (skipsVectors_) {
        // The program's waits count a skipped access too.
        if (inst.encoding == Mubuf || inst.encoding == Mtbuf || inst.encoding == Mimg) {
            registers_.Issue(AccessQueue::VectorMemory);
        }
        return;
    }
    switch (inst.encoding) {
    case Ds: return ExecuteDataShare(inst);
    case Mubuf:
    case Mtbuf: return ExecuteBufferAccess(inst);
    case Flat: return ExecuteFlatAccess(inst);
    case Mimg: return ExecuteImageAccess(inst);
    case Exp: return ExecuteExport(inst.exp);
    default: return ExecuteVectorAlu(inst);
    }
}

uint64_t Wave::UniformSource(const DecodedInst& inst, uint32_t code, uint32_t bytes, McDataType type) const {
    uint64_t value;
    // Codes below kInlineZeroCode name scalar registers. The literal and SCC codes must be tested
    // before the last branch, which takes any other code for an inline constant.
    if (code < kInlineZeroCode) {
        value = bytes == 8 ? registers_.ReadScalarPair(code) : registers_.ReadScalar(code);
    } else if (code == kLiteralCode) {
        value = bytes == 8 ? WidenedLiteral(*inst.literal, type) : *inst.literal;
    } else if (code == kSccCode) {
        value = registers_.ReadScc();
    } else {
        value = InlineConstant(code, bytes, isa_.Layout() == McLayout::B);
    }
    return Extended(value, bytes, type == McDataType::Signed);
}

uint64_t Wave::UniformSource(const DecodedInst& inst, uint32_t index) const {
    const McOpInfo& info = inst.Info();
    if (inst.src[index] >= kFirstVgprCode) {
        RaiseFault("source ", index, " cannot be a vector register");
    }
    return UniformSource(inst, inst.src[index], info.SrcWidth(index), info.srcType);
}

LaneMask Wave::LaneMaskSource(const DecodedInst& inst, uint32_t index, LaneMask lanes) const {
    const uint32_t code = inst.src[index];
    // A mask in scalar registers is read for `lanes` only; a constant goes through UniformSource,
    // which also rejects vector registers.
    return code < kInlineZeroCode ? registers_.ReadLaneMask(code, lanes) : UniformSource(inst, index);
}

void Wave::ExecuteExport(const ExportAccess& access) {
    Export& out = result_.exports.emplace_back(Export{.target = access.target,
                                                      .enableMask = access.enableMask,
                                                      .compressed = access.compressed,
                                                      .done = access.done,
                                                      .validMask = access.validMask,
                                                      .lanes = registers_.Exec()});
    uint32_t channelsPerSource = access.compressed ? 2 : 1;
    std::array<RegisterRange, 4> read{};
    for (uint32_t i = 0; i < access.src.size(); ++i) {
        // A compressed source carries two channels, so source 1 is tested against mask bits 2 and
        // 3; uncompressed, it is bit 1 alone.
        if (ExtractBits(access.enableMask, i * channelsPerSource, channelsPerSource) != 0) {
            const Registers::Vector& vector = registers_.PeekVector(access.src[i], out.lanes);
            read[i] = {access.src[i], 1};
            // Unwritten lanes are noted in the export beside the values copied from them.
            out.unwritten[i] = out.lanes & ~vector.written;
            for (uint32_t lane : LanesOf{out.lanes}) {
                out.channels[i][lane] = vector.lanes[lane];
            }
        }
    }
    // Disabled sources are passed as empty ranges. Even an export that reads nothing takes a place
    // in the queue, so the tracker's count of outstanding accesses includes it.
    registers_.Hazards().ReadOnExportCounter(read);
}

}  // namespace yub::sim

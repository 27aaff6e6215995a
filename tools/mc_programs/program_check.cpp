/*
 * Checks a shader program by static analysis, before any of it runs. The launch functions work out
 * which registers hold a value at entry. CheckProgram then decodes the words, links instructions
 * into a flow graph and walks it with the sets of written registers and outstanding loads. Faults
 * gather as text, one line each, so an empty string means that the program passed. CheckProgramSet
 * applies this to the built programs of a set, and checks pixel programs again with each output
 * format copied in.
 */
#include "tools/mc_programs/program_check.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <sstream>
#include <vector>

#include "compiler/include/hw/program_words.h"
#include "compiler/mc/isa/operand_codes.h"
#include "sim/gpu/isa/decoder.h"
#include "sim/gpu/isa/disassembler.h"
#include "sim/gpu/wave_launch.h"

namespace yub::mc_programs {
namespace {

using namespace sc;
using iop::shaders::ProgramCode;
using iop::shaders::ProgramSet;

// Room that the resource word allocates beside what a program names: the condition mask's pair at the top.
constexpr uint32_t kConditionMaskSgprs = 2;
// The scalar codes below this one are general registers.
constexpr uint32_t kGeneralSgprCodes = kVccCode;

// Rounds up to whole registers, so 6 bytes take two. A size of 0 still counts as one register, for
// operands whose table entry gives no width.
constexpr uint32_t DwordsOf(uint32_t bytes) {
    return bytes == 0 ? 1 : (bytes + 3) / 4;
}

// Whether a scalar or vector source code names a register that the walk follows: not a constant, a literal or scc.
bool IsRegisterCode(uint32_t code) {
    return code < kGeneralSgprCodes || code == kVccCode || code == kVccCode + 1 || code == kM0Code ||
           code == kExecCode || code == kExecCode + 1 || code >= kFirstVgprCode;
}

std::string RegisterName(uint32_t code) {
    if (code >= kFirstVgprCode) {
        return "v" + std::to_string(code - kFirstVgprCode);
    }
    switch (code) {
    case kVccCode: return "vcc_lo";
    case kVccCode + 1: return "vcc_hi";
    case kM0Code: return "m0";
    case kExecCode: return "exec_lo";
    case kExecCode + 1: return "exec_hi";
    default: return "s" + std::to_string(code);
    }
}

enum class Pending : uint8_t { None, VectorMemory, ScalarMemory };

// A run of consecutive registers, code to code + count - 1, in the source operand numbering that
// scalar and vector registers share.
struct Access {
    uint32_t code = 0;
    uint32_t count = 1;
    Pending pending = Pending::None;  // Of a write: the counter that its value waits on.
};

// The registers one instruction reads and writes.
struct Operands {
    std::vector<Access> reads;
    std::vector<Access> writes;

    // Drops codes that name no tracked register, so OperandsOf can pass any source operand without
    // first telling registers from constants. Only the first code of the run is tested.
    void Read(uint32_t code, uint32_t count = 1) {
        if (IsRegisterCode(code)) {
            reads.push_back({code, count});
        }
    }
    void Write(uint32_t code, uint32_t count = 1, Pending pending = Pending::None) {
        if (IsRegisterCode(code)) {
            writes.push_back({code, count, pending});
        }
    }
};

bool IsBranch(McOp op) {
    using enum McOp;
    return op == SBranch || op == SCbranchScc0 || op == SCbranchScc1 || op == SCbranchVccz || op == SCbranchVccnz ||
           op == SCbranchExecz || op == SCbranchExecnz;
}

// Lists registers from the decoded fields, including ones that an instruction uses without naming
// them as an operand. Step sees an instruction's effects only through these lists, so a new
// encoding or implicit operand has to be added here. Encodings that fall to the default have no
// accesses.
Operands OperandsOf(const sim::DecodedInst& inst) {
    Operands o;
    const McOpInfo& info = inst.Info();
    switch (inst.encoding) {
    case McEncoding::Sop1:
    case McEncoding::Sop2:
    case McEncoding::Sopc:
    case McEncoding::Sopk:
    case McEncoding::Vop1:
    case McEncoding::Vop2:
    case McEncoding::Vopc:
    case McEncoding::Vop3:
    case McEncoding::Vintrp:
        for (uint32_t i = 0; i < inst.srcCount; ++i) {
            o.Read(inst.src[i], DwordsOf(info.SrcWidth(i)));
        }
        // Interpolation reads m0 implicitly, and the decoded sources do not list it.
        if (inst.encoding == McEncoding::Vintrp) {
            o.Read(kM0Code);
        }
        // An instruction may have a vector destination, a scalar one, both or neither, and each is
        // recorded by itself.
        if (inst.vdst) {
            o.Write(VgprCode(*inst.vdst), DwordsOf(info.dstSize));
        }
        if (inst.sdst) {
            o.Write(*inst.sdst, DwordsOf(info.dstSize));
        }
        break;
    case McEncoding::Smem: {
        const bool buffer = inst.op == McOp::SBufferLoadDwordx;
        // The base field counts register pairs, so a field of 5 means s10. A buffer load reads a
        // four-register descriptor there, other loads a two-register address.
        o.Read(inst.smem.basePair * 2, buffer ? 4 : 2);
        // The offset field is an operand code only in the register form. As an immediate it is a
        // plain number, which must not be taken for a register.
        if (!inst.smem.isImmediate) {
            o.Read(inst.smem.offset);
        }
        o.Write(inst.smem.data, DwordsOf(inst.smemBytes), Pending::ScalarMemory);
        break;
    }
    case McEncoding::Mubuf:
    case McEncoding::Mtbuf: {
        const BufferAccess& b = inst.buffer;
        // A 64-bit address takes two registers. Otherwise offen and idxen add one each, and with
        // neither set the address field is unused and must not count as a read.
        const uint32_t addresses = b.addr64 ? 2 : uint32_t{b.offen} + uint32_t{b.idxen};
        if (addresses != 0) {
            o.Read(VgprCode(b.address), addresses);
        }
        // The descriptor field counts groups of four, so a value of 3 means s12 to s15.
        o.Read(b.resourceQuad * 4, 4);
        o.Read(b.scalarOffset);
        // The store and load tests are separate, so an operation with both sizes set counts its
        // data registers as read and then written.
        if (info.storeBytes != 0) {
            o.Read(VgprCode(b.data), DwordsOf(info.storeBytes));
        }
        if (info.loadBytes != 0) {
            o.Write(VgprCode(b.data), DwordsOf(info.loadBytes), Pending::VectorMemory);
        }
        break;
    }
    case McEncoding::Mimg: {
        const ImageAccess& m = inst.image;
        const uint32_t channels = static_cast<uint32_t>(std::popcount(m.dmask));
        // Sixteen-bit data packs two channels into a register: a mask of three channels takes two
        // registers with d16 and three without.
        const uint32_t dataDwords = m.d16 ? (channels + 1) / 2 : channels;
        o.Read(VgprCode(m.address));
        // The r128 form has a descriptor of four registers in place of eight.
        o.Read(m.resourceQuad * 4, m.r128 ? 4 : 8);
        // Only sampling and gathering use a sampler, so for the other kinds the sampler field is
        // not a read.
        if (info.kind == McKind::ImageSample || info.kind == McKind::ImageGather) {
            o.Read(m.samplerQuad * 4, 4);
        }
        if (info.kind == McKind::ImageStore) {
            o.Read(VgprCode(m.data), dataDwords);
        } else {
            o.Write(VgprCode(m.data), dataDwords, Pending::VectorMemory);
        }
        break;
    }
    case McEncoding::Exp: {
        const ExportAccess& x = inst.exp;
        // Example of a compressed export: an enable mask of 1100 in binary gives 0 for the first
        // pair and 3 for the second, so only src[1] is read.
        for (uint32_t c = 0; c < 4; ++c) {
            // A compressed export takes each pair of channels from one register.
            const bool enabled = x.compressed ? (x.enableMask >> (c * 2) & 3) != 0 && c < 2 : (x.enableMask >> c & 1);
            if (enabled) {
                o.Read(VgprCode(x.src[c]));
            }
        }
        break;
    }
    case McEncoding::Sopp:
        // These branches test the whole of vcc, so both halves must hold a value. The scc branches
        // add no read, as scc is not among the registers followed.
        if (inst.op == McOp::SCbranchVccz || inst.op == McOp::SCbranchVccnz) {
            o.Read(kVccCode, 2);
        }
        break;
    default: break;
    }
    return o;
}

// What is known on the way into an instruction, by register code. The written set holds registers
// that have a value on every path, the pending sets those with a load outstanding on at least one
// path.
struct State {
    bool reached = false;
    RegisterSet written;
    RegisterSet vectorPending;
    RegisterSet scalarPending;

    // What holds on both ways into an instruction.
    bool Merge(const State& other) {
        // The first arrival is taken whole. Intersecting it with the empty default set would lose
        // every written register.
        if (!reached) {
            *this = other;
            return true;
        }
        const State before = *this;
        // A register written on only one of two joining paths drops out, while a load outstanding
        // on either path stays. Written can only shrink and pending only grow, so repeated merges
        // around a loop come to an end.
        written &= other.written;
        vectorPending |= other.vectorPending;
        scalarPending |= other.scalarPending;
        // True tells Follow that the instruction must be walked again, since what it passes on may
        // have changed.
        return written != before.written || vectorPending != before.vectorPending ||
               scalarPending != before.scalarPending;
    }
};

// One decoded instruction as a node of the flow graph. The next list holds positions in code_, not
// word indices, since instructions differ in length.
struct Instruction {
    uint32_t at = 0;  // Word index.
    sim::DecodedInst inst;
    Operands operands;
    std::vector<size_t> next;
};

// Checks one program in one call of Run, in the order Decode, Link, Follow. The launch and the
// words are held by reference and must outlive the checker.
class Checker {
public:
    Checker(const ProgramLaunch& launch, uint32_t resourceWord, std::span<const uint32_t> words)
        : launch_(launch), words_(words) {
        using namespace resource_word;
        // The fields store granules less one, so a field of 0 still allocates one granule.
        vgprs_ = (kVgprGranulesLessOne.Get(resourceWord) + 1) * kVgprGranule;
        // The condition mask's pair is taken off because it is not available as general registers.
        // CheckBounds then refuses the top two of the allocation.
        sgprs_ = (kSgprGranulesLessOne.Get(resourceWord) + 1) * kSgprGranule - kConditionMaskSgprs;
    }

    std::string Run() {
        if (Decode()) {
            Link();
        }
        // The walk needs a complete graph and at least one instruction, so it runs only if nothing
        // has been written to the fault stream so far.
        if (faults_.tellp() == 0) {
            Follow();
        }
        return faults_.str();
    }

private:
    bool Decode() {
        for (uint32_t at = 0; at < words_.size();) {
            const sim::DecodeResult decoded = sim::Decode(launch_.generation, words_.subspan(at));
            if (!decoded.inst) {
                faults_ << "word " << at << " does not decode: " << decoded.error << '\n';
                return false;
            }
            // Words skipped since the last instruction are filled with kNone, so a branch into the
            // middle of an instruction can be told apart. A two-word instruction at word 0
            // followed by one at word 2 gives 0, kNone, 1.
            index_.resize(at + 1, kNone);
            index_[at] = code_.size();
            code_.push_back({at, *decoded.inst, OperandsOf(*decoded.inst), {}});
            at += decoded.inst->wordCount;
        }
        // With a final s_endpgm, no path can run off the end of the words, and every other
        // instruction has a successor to fall through to.
        if (code_.empty() || code_.back().inst.op != McOp::SEndpgm) {
            faults_ << "the program does not end in s_endpgm\n";
            return false;
        }
        return true;
    }

    void Link() {
        for (size_t i = 0; i < code_.size(); ++i) {
            Instruction& in = code_[i];
            const McOp op = in.inst.op;
            // The end of the program and an unconditional branch have no fall-through. A
            // conditional branch gets this edge and its target's.
            if (op != McOp::SEndpgm && op != McOp::SBranch && i + 1 < code_.size()) {
                in.next.push_back(i + 1);
            }
            if (IsBranch(op)) {
                // The offset counts words from the end of the branch: a one-word branch at word 10
                // with offset -4 goes to word 7. Signed 64-bit arithmetic keeps a target before
                // the start negative, so the range test catches it.
                const int64_t target = int64_t{in.at} + in.inst.wordCount + in.inst.BranchOffset();
                if (target < 0 || target >= static_cast<int64_t>(index_.size()) || index_[target] == kNone) {
                    Fault(in) << "branches to word " << target << ", where no instruction starts\n";
                } else {
                    in.next.push_back(index_[target]);
                }
            }
        }
    }

    // Works out what holds on the way into every instruction, then checks each against it once.
    void Follow() {
        std::vector<State> in(code_.size());
        in[0] = {.reached = true, .written = launch_.written};
        std::vector<size_t> work = {0};
        while (!work.empty()) {
            const size_t i = work.back();
            work.pop_back();
            State out = in[i];
            // Nothing is reported while the states are still settling. An instruction may be
            // visited several times, and would repeat its faults or judge them by a state that
            // later merges change.
            Step(code_[i], out, false);
            for (size_t next : code_[i].next) {
                if (in[next].Merge(out)) {
                    work.push_back(next);
                }
            }
        }
        for (size_t i = 0; i < code_.size(); ++i) {
            // An instruction that no path reaches has no entry state to be judged against, so it
            // is passed over.
            if (in[i].reached) {
                Step(code_[i], in[i], true);
            }
        }
    }

    // Applies one instruction to the state in place. Reads are checked before writes take effect,
    // so an instruction that reads its own destination is judged by the value from before it.
    void Step(const Instruction& in, State& state, bool report) {
        if (in.inst.op == McOp::SWaitcnt) {
            // A count other than zero leaves loads outstanding that this walk does not order.
            if (waitcnt::kVectorMemory.Get(in.inst.imm16) == 0) {
                state.vectorPending.reset();
            }
            if (waitcnt::kLdsAndScalar.Get(in.inst.imm16) == 0) {
                state.scalarPending.reset();
            }
        }
        for (const Access& read : in.operands.reads) {
            // One fault for each access: the first register of it that is at fault.
            for (uint32_t k = 0; report && k < read.count; ++k) {
                const uint32_t code = read.code + k;
                if (CheckBounds(in, code)) {
                    break;
                }
                // The limit keeps the index inside the set when a run of registers starts near the
                // last code and extends past it.
                if (code < kRegisterCodes && !state.written[code]) {
                    Fault(in) << "reads " << RegisterName(code) << ", which holds no value on every path here\n";
                    break;
                }
                if (code < kRegisterCodes && (state.vectorPending[code] || state.scalarPending[code])) {
                    Fault(in) << "reads " << RegisterName(code) << " before its load has been waited for\n";
                    break;
                }
            }
        }
        for (const Access& write : in.operands.writes) {
            bool faulted = false;
            // The state is updated for the whole run even after a fault. Stopping early would make
            // later reads of the remaining registers look unwritten and add misleading faults.
            for (uint32_t k = 0; k < write.count; ++k) {
                const uint32_t code = write.code + k;
                if (report && !faulted) {
                    faulted = CheckBounds(in, code);
                    // An outstanding load may arrive after this write and replace its value, so
                    // the register has to be waited for first.
                    if (!faulted && code < kRegisterCodes && (state.vectorPending[code] || state.scalarPending[code])) {
                        Fault(in) << "writes " << RegisterName(code) << " while a load into it is outstanding\n";
                        faulted = true;
                    }
                }
                if (code < kRegisterCodes) {
                    state.written.set(code);
                    // Both marks are set afresh: a plain write clears them, and a load leaves only
                    // the mark of its own counter.
                    state.vectorPending.set(code, write.pending == Pending::VectorMemory);
                    state.scalarPending.set(code, write.pending == Pending::ScalarMemory);
                }
            }
        }
    }

    // True if the register lies outside the allocation, which is then a fault.
    bool CheckBounds(const Instruction& in, uint32_t code) {
        // With 8 vector registers allocated, v7 passes and v8 is a fault. Codes such as vcc, m0
        // and exec meet neither test, as they lie outside the counted allocation.
        if (code >= kFirstVgprCode && code - kFirstVgprCode >= vgprs_) {
            Fault(in) << "names " << RegisterName(code) << ", past the " << vgprs_
                      << " vector registers of its allocation\n";
            return true;
        }
        if (code < kGeneralSgprCodes && code >= sgprs_) {
            Fault(in) << "names " << RegisterName(code) << ", past the " << sgprs_
                      << " scalar registers of its allocation\n";
            return true;
        }
        return false;
    }

    // Starts a fault line and hands back the stream. The caller must finish it with a newline,
    // because callers further up split the report by lines.
    std::ostream& Fault(const Instruction& in) {
        return faults_ << "word " << in.at << " (" << sim::Disassemble(launch_.generation, in.inst) << ") ";
    }

    static constexpr size_t kNone = SIZE_MAX;

    const ProgramLaunch& launch_;
    std::span<const uint32_t> words_;
    uint32_t vgprs_ = 0;
    uint32_t sgprs_ = 0;
    std::vector<Instruction> code_;
    std::vector<size_t> index_;  // By word: the instruction that starts there.
    std::ostringstream faults_;
};

// The user-data registers that a program's descriptors fill, and the system values after the program word's user
// data.
RegisterSet LaunchScalars(sim::LaunchStage stage, uint32_t programWord,
                          const iop::UserDataDesc (&userData)[iop::shaders::kMaxUserData]) {
    RegisterSet written;
    // Only slots covered by a descriptor count as written. A user register that the program word
    // reserves but no descriptor fills is therefore a fault when read.
    for (const iop::UserDataDesc& desc : userData) {
        for (uint32_t k = 0; k < desc.count; ++k) {
            written.set(desc.slot + k);
        }
    }
    const uint32_t userCount = program_word::kUserSgprs.Get(programWord);
    // The zeros are placeholders: only the length of the launch result is used, not its values.
    const std::vector<uint32_t> userWords(userCount, 0);
    const size_t launched = sim::LaunchScalars(stage, programWord, userWords, {}).size();
    // With 6 user registers and 8 launched, s6 and s7 are the system values.
    for (size_t code = userCount; code < launched; ++code) {
        written.set(code);
    }
    // The execution mask is set by the launch itself, so programs may read it without writing it.
    written.set(kExecCode);
    written.set(kExecCode + 1);
    return written;
}

void SetVectors(RegisterSet& written, uint32_t first, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        written.set(VgprCode(first + k));
    }
}

// How many registers a pixel input takes: a pair of barycentrics, or three for the pull model.
uint32_t PixelInputWidth(sim::PixelInput input) {
    using enum sim::PixelInput;
    switch (input) {
    case PerspectiveSample:
    case PerspectiveCentre:
    case PerspectiveCentroid:
    case LinearSample:
    case LinearCentre:
    case LinearCentroid: return 2;
    case PerspectivePull: return 3;
    default: return 1;
    }
}

// Relies on FixedPosition being the last input. One added after it would not be reached by the
// loop in PixelLaunch.
constexpr uint32_t kPixelInputs = static_cast<uint32_t>(sim::PixelInput::FixedPosition) + 1;

// Codes and program descriptions are paired by index, so the two tables must keep the same order.
// Unbuilt entries are skipped, and each fault line is prefixed with the kind and index of its
// program.
template <typename Program>
void CheckPrograms(std::ostringstream& out, const char* kind, std::span<const ProgramCode> codes,
                   std::span<const Program> programs, const auto& check) {
    for (size_t i = 0; i < codes.size() && i < programs.size(); ++i) {
        if (codes[i].Built()) {
            const std::string faults = check(codes[i], programs[i]);
            std::istringstream lines(faults);
            for (std::string line; std::getline(lines, line);) {
                out << kind << ' ' << i << ": " << line << '\n';
            }
        }
    }
}

}  // namespace

ProgramLaunch VertexLaunch(McGeneration generation, const iop::shaders::VertexProgram& program, uint32_t resourceWord) {
    ProgramLaunch launch{generation, LaunchScalars(sim::LaunchStage::Vertex, program.resourceWord2, program.userData)};
    // The vertex index is present at every launch, and the resource word's field counts the
    // components after it. A field of 0 leaves just the index.
    SetVectors(launch.written, sim::kVertexIndexRegister, 1 + resource_word::kVertexInputComponents.Get(resourceWord));
    return launch;
}

ProgramLaunch PixelLaunch(McGeneration generation, const iop::shaders::PixelProgram& program) {
    ProgramLaunch launch{generation, LaunchScalars(sim::LaunchStage::Pixel, program.resourceWord2, program.userData)};
    // The first context value is read as the input mask, so the program table must keep it in that
    // place.
    const uint32_t inputMask = program.contextValues[0];
    for (uint32_t i = 0; i < kPixelInputs; ++i) {
        const auto input = static_cast<sim::PixelInput>(i);
        // An input that the mask leaves out has no register and adds nothing. The registers of the
        // others depend on the whole mask, which is why the lookup takes it each time.
        if (const std::optional<uint32_t> first = sim::PixelInputRegister(inputMask, input)) {
            SetVectors(launch.written, *first, PixelInputWidth(input));
        }
    }
    return launch;
}

ProgramLaunch ComputeLaunch(McGeneration generation, const iop::shaders::ComputeProgram& program) {
    ProgramLaunch launch{generation, LaunchScalars(sim::LaunchStage::Compute, program.resourceWord2, program.userData)};
    // The field gives the last thread id component: 0 fills v0 alone, 2 fills v0 to v2. A larger
    // value is held to 2, as there are three components at most.
    SetVectors(launch.written, 0, std::min(program_word::kLastThreadId.Get(program.resourceWord2), 2u) + 1);
    return launch;
}

std::string CheckProgram(const ProgramLaunch& launch, uint32_t resourceWord, std::span<const uint32_t> words) {
    return Checker(launch, resourceWord, words).Run();
}

std::string CheckProgramSet(const ProgramSet& set, McGeneration generation) {
    using namespace iop::shaders;
    std::ostringstream out;
    CheckPrograms<VertexProgram>(
        out, "vertex", set.vertex, kVertexPrograms, [&](const ProgramCode& code, const VertexProgram& program) {
            return CheckProgram(VertexLaunch(generation, program, code.resourceWord), code.resourceWord, code.Code());
        });
    CheckPrograms<ComputeProgram>(
        out, "compute", set.compute, kComputePrograms, [&](const ProgramCode& code, const ComputeProgram& program) {
            return CheckProgram(ComputeLaunch(generation, program), code.resourceWord, code.Code());
        });
    // The code as carried, then with each output sequence that the emitter may copy into place in every target the
    // program exports; of those, only faults that the carried code lacks are told.
    const uint32_t length = set.patchLength;
    CheckPrograms<PixelProgram>(
        out, "pixel", set.pixel, kPixelPrograms, [&](const ProgramCode& code, const PixelProgram& program) {
            const ProgramLaunch launch = PixelLaunch(generation, program);
            const std::string carried = CheckProgram(launch, code.resourceWord, code.Code());
            std::string faults = carried;
            // Patching works on a copy, so the set stays as it was. Each format overwrites the
            // same places in every target, so nothing of the previous format remains in the next
            // check.
            std::vector<uint32_t> words(code.Code().begin(), code.Code().end());
            for (uint32_t format = 0; format < kExportFormatCodes; ++format) {
                for (uint32_t t = 0; t < program.targets && t < kMaxColourTargets; ++t) {
                    const uint32_t at = code.patchOffsets[t];
                    // This test must come before the copy, which would otherwise write beyond the
                    // vector. It ends the check of this program but keeps the faults found so far.
                    if (at + length > words.size()) {
                        return faults + "target " + std::to_string(t) + "'s output sequence lies past the code\n";
                    }
                    // Rows are grouped by target and then by format, so target 1 with format 2 is
                    // row kExportFormatCodes + 2, and each row is length words long.
                    std::copy_n(code.patchRows.begin() + (t * kExportFormatCodes + format) * length, length,
                                words.begin() + at);
                }
                std::istringstream lines(CheckProgram(launch, code.resourceWord, words));
                for (std::string line; std::getline(lines, line);) {
                    // Faults are compared as text, word index and disassembly included. One that
                    // the carried code already has is told once instead of once for each format.
                    if (carried.find(line) == std::string::npos) {
                        faults += "with output format " + std::to_string(format) + ", " + line + '\n';
                    }
                }
            }
            return faults;
        });
    return out.str();
}

}  // namespace yub::mc_programs

/*
 * Runs a hull or a domain shader as one simulated wave and compares what it leaves with the
 * reference's results. Both runs put the same inputs in the LDS and in the reference's
 * invocations, set the tessellation constants, run the reference, and then launch the wave. The
 * hull's results are read back from the LDS and the factor ring, the domain's from its exports. A
 * case that cannot go on leaves by throwing a CheckResult with its verdict.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "compiler/mc/isa/operand_codes.h"
#include "sim/gpu/tessellator.h"
#include "sim/gpu/wave_launch.h"
#include "tests/support/checker/tessellation_inputs.h"
#include "tests/support/checker/trial.h"
#include "tests/support/gpu/descriptors.h"

// Patches stay on chip: the hull shader finds its input control points in the LDS, where the local stage left them,
// and leaves its output control points and patch constants there for the domain shader, with the tessellation
// factors also in their ring. The tessellation constants say where each area begins and how long each item is.

namespace yub::test {
namespace {

using dxbc::Opcode;
using dxbc::OperandType;
using dxbc::SystemValue;

// Writes a whole four-component register. The test covers all 16 bytes before the first is copied,
// and inputs that are too large end the trial with the verdict Compiled instead of a mismatch.
void WriteLds(Trial& trial, uint32_t address, const reference::Vec4& value) {
    std::span<std::byte> lds = trial.core.Lds();
    if (address + kRegisterBytes > lds.size()) {
        throw CheckResult{Verdict::Compiled, "the patches do not fit in the LDS"};
    }
    for (uint32_t c = 0; c < 4; ++c) {
        std::memcpy(lds.data() + address + 4 * c, &value[c].bits, 4);
    }
}

uint32_t ReadLds(Trial& trial, uint32_t address) {
    uint32_t word = 0;
    std::memcpy(&word, trial.core.Lds().data() + address, 4);
    return word;
}

// A shader with a `tessellationWord` finds the constants through its table at that word; for the
// others they go in the internal constant buffer. The words are the same either way.
void SetTessConstants(Trial& trial, const TessConstants& constants) {
    const std::array<uint32_t, 12> words = constants.Words();
    if (trial.shader.tessellationWord) {
        trial.SetTableConstants(*trial.shader.tessellationWord, words);
    } else {
        trial.SetInternalConstants(kInternalBuffers.tessellation, words);
    }
}

// One hull wave of up to four patches. Run fixes the LDS layout in `constants_`, and the
// comparisons find each result by the same constants that the shader was given.
class HullRun {
public:
    // At least one thread a patch, so that the divisions by `threads_` hold for a hull shader with
    // no output control points. In a wave of 64 lanes, 3 threads allow 21 patches, cut to 4, while
    // 32 threads allow 2.
    explicit HullRun(Trial& trial)
        : trial_(trial),
          output_(trial.shader.Output()),
          program_(trial.shader.program),
          inputPoints_(ControlPointCount(program_, Opcode::DclInputControlPointCount)),
          outputPoints_(ControlPointCount(program_, Opcode::DclOutputControlPointCount)),
          threads_(std::max(output_.hull.outputPointCount, 1u)),
          patches_(std::min(sim::kWaveLanes / threads_, 4u)) {}

    void Run() {
        const sc::ScHullOutput& hull = output_.hull;
        const DeclaredRegisters inputs = Declared(program_, OperandType::InputControlPoint);
        // The LDS holds the input control points of all patches, then their stored output points,
        // then their patch constants. With 4 patches of 3 input points at stride 32 and 4 stored
        // points at stride 16, the inputs take 384 bytes, the outputs begin at 384 and the patch
        // constants at 384 + 4 * 64 = 640.
        constants_.inputStride = inputs.count * kRegisterBytes;
        // An output stride of 0 means that the control points pass through. The stride, base and
        // size of the output then fall back to those of the input, where the domain shader will
        // read them.
        constants_.outputStride = hull.outputStride ? hull.outputStride : constants_.inputStride;
        constants_.patches = patches_;
        const uint32_t inputBytes = inputPoints_ * constants_.inputStride * patches_;
        const uint32_t storedBytes = hull.storedPointCount * hull.outputStride;
        constants_.controlPointBase = hull.outputStride ? inputBytes : 0;
        constants_.patchBytes = hull.patchConstantCount * kRegisterBytes;
        // Passed-through control points store nothing, so `storedBytes` is 0 and the patch
        // constants follow the inputs directly.
        constants_.patchBase = inputBytes + storedBytes * patches_;
        constants_.controlPointBytes = hull.outputStride ? storedBytes : inputPoints_ * constants_.inputStride;
        constants_.cullFactorRegister = hull.cullFactorRegister;
        SetTessConstants(trial_, constants_);

        std::vector<reference::Invocation> invocations(patches_);
        for (uint32_t patch = 0; patch < patches_; ++patch) {
            reference::Invocation& invocation = invocations[patch];
            invocation.inputVertices.resize(inputPoints_);
            for (uint32_t point = 0; point < inputPoints_; ++point) {
                for (uint32_t reg : inputs.registers) {
                    // One draw serves both sides, the reference's vertex and the LDS, so a
                    // difference in the results cannot come from the inputs.
                    const reference::Vec4 value = trial_.inputs.Register(OperandType::InputControlPoint, reg);
                    invocation.inputVertices[point][reg] = value;
                    WriteLds(trial_, (patch * inputPoints_ + point) * constants_.inputStride + reg * kRegisterBytes,
                             value);
                }
            }
            invocation.system[OperandType::InputPrimitiveId].fill(reference::Value(PatchId(patch)));
        }
        // The reference's results end up in these same invocations, which the comparisons after
        // the wave read.
        trial_.RunReference(invocations);

        // The ring has room for the offset as well as the factors: 4 patches of 16 bytes make 128
        // bytes. The extra word in the upload rounds a partial word up and keeps the buffer from
        // being empty. It starts as zeros, so a factor that the shader fails to store reads as 0.
        const uint32_t factorBytes = patches_ * hull.tessFactorBytes + kFactorOffset;
        const uint64_t factors = trial_.memory.Upload(std::vector<uint32_t>(factorBytes / 4 + 1));
        trial_.SetRing(Trial::Ring::TessFactors, RawBuffer(factors, factorBytes));
        trial_.ProvideScratch(output_, Trial::Ring::GraphicsScratch, 1);

        sim::WaveStart start;
        // Just the lanes that have a patch run: 4 patches of 3 threads give the mask 0xfff.
        start.exec = LowMask<uint64_t>(patches_ * threads_);
        start.sgprs = sim::LaunchScalars(sim::LaunchStage::Hull, output_.programWord, trial_.userData,
                                         {.tessFactorOffset = kFactorOffset});
        std::vector<sim::HullLane> lanes(sim::kWaveLanes);
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            // Lanes beyond the last patch are inactive but still get inputs, and the clamp keeps
            // their patch number in range. With 3 threads and 4 patches, lane 11 is point 2 of
            // patch 3, and lane 12 would be patch 4 but stays at 3.
            const uint32_t patch = std::min(lane / threads_, patches_ - 1);
            lanes[lane] = {.primitiveId = PatchId(patch), .patch = patch, .point = lane % threads_};
        }
        sim::LoadHullInputs(start, lanes);
        sim::ShaderProgram loaded = trial_.LoadProgram(output_);
        // The patch constants are the last area, so their end is the size the layout needs. The
        // program's own size is kept where it is larger.
        loaded.ldsBytes = std::max<uint32_t>(loaded.ldsBytes, constants_.patchBase + patches_ * constants_.patchBytes);
        // The note applies to the next wave, so it has to come right before the launch.
        NoteWave();
        trial_.core.RunWave(loaded, start);

        for (uint32_t patch = 0; patch < patches_; ++patch) {
            CompareControlPoints(invocations[patch], patch);
            ComparePatchConstants(invocations[patch], patch);
            CompareFactors(invocations[patch], patch, factors);
        }
    }

private:
    // In bytes, where the wave's factors begin in their ring.
    static constexpr uint32_t kFactorOffset = 64;

    // The ids are 2, 5, 8 and 11. None equals its patch's index, so a shader that mixes up the two
    // gives a different value.
    static uint32_t PatchId(uint32_t patch) { return 3 * patch + 2; }

    // The lanes of a patch are its threads, one for each output control point: thread t runs control point t and the
    // instances t, t + threads, and so on of each fork and join phase, in the order of the phases.
    void NoteWave() {
        std::map<Trial::InvocationKey, Trial::InvocationKey> laneOf;
        const std::vector<reference::HullThread> threads = reference::HullThreads(program_);
        for (uint32_t patch = 0; patch < patches_; ++patch) {
            for (uint32_t number = 0; number < threads.size(); ++number) {
                const reference::HullThread& thread = threads[number];
                // With 4 threads, instance 6 of a fork phase runs on lane 2 of its patch. The
                // reference numbers its threads through all phases, so several of its numbers map
                // to one lane.
                const uint32_t lane =
                    thread.phase == Opcode::HsControlPointPhase ? thread.instance : thread.instance % threads_;
                laneOf[{patch, number}] = {patch, lane};
            }
        }
        // The first argument goes from a lane of the wave to its patch and its lane in that patch:
        // with 4 threads, lane 6 is lane 2 of patch 1. Lanes that hold no patch have no key.
        trial_.NoteNextWave(
            [&](uint32_t lane) {
                return lane < patches_ * threads_
                           ? std::optional(Trial::InvocationKey{lane / threads_, lane % threads_})
                           : std::nullopt;
            },
            std::move(laneOf));
    }

    void CompareControlPoints(const reference::Invocation& invocation, uint32_t patch) {
        const sc::ScHullOutput& hull = output_.hull;
        if (hull.outputStride == 0) {
            return;  // The control points pass through, and the domain shader reads those of the local stage.
        }
        // The number of stored points comes from the compiled output and that of the reference
        // from the declaration, so the loop stays within the smaller.
        for (uint32_t point = 0; point < std::min<uint32_t>(hull.storedPointCount, outputPoints_); ++point) {
            for (const auto& [reg, value] : invocation.outputControlPoints.at(point)) {
                // Such a register would fall on the next control point's bytes, and reading there
                // would compare the wrong value. A stride of 32 has room for o0 and o1, so o2 is a
                // mismatch.
                if (reg * kRegisterBytes >= hull.outputStride) {
                    throw CheckResult{Verdict::Mismatch, "o" + std::to_string(reg) + " lies beyond the stride"};
                }
                // With a base of 384, 64 bytes a patch and a stride of 16, o0 of control point 2
                // of patch 1 is at 384 + 64 + 32 = 480.
                const uint32_t address = constants_.controlPointBase + patch * constants_.controlPointBytes +
                                         point * hull.outputStride + reg * kRegisterBytes;
                for (uint32_t c = 0; c < 4; ++c) {
                    trial_.Expect(value[c], ReadLds(trial_, address + 4 * c), [&] {
                        return "o" + std::to_string(reg) + "." + "xyzw"[c] + " of control point " +
                               std::to_string(point) + " of patch " + std::to_string(patch);
                    });
                }
            }
        }
    }

    void ComparePatchConstants(const reference::Invocation& invocation, uint32_t patch) {
        for (const auto& [reg, value] : invocation.patchConstants) {
            // A register past the count would lie in the next patch's constants, or past the end
            // for the last patch, so it is reported before its address is used.
            if (reg >= output_.hull.patchConstantCount) {
                throw CheckResult{Verdict::Mismatch, "patch constant o" + std::to_string(reg) + " has no place"};
            }
            const uint32_t address = constants_.patchBase + patch * constants_.patchBytes + reg * kRegisterBytes;
            for (uint32_t c = 0; c < 4; ++c) {
                trial_.Expect(value[c], ReadLds(trial_, address + 4 * c), [&] {
                    return "patch constant o" + std::to_string(reg) + "." + "xyzw"[c] + " of patch " +
                           std::to_string(patch);
                });
            }
        }
    }

    // Checks the copy of the factors in the ring. The expected values are the reference's patch
    // constants, since a factor is an output register of the patch too; the declarations say which
    // register and component holds which factor.
    void CompareFactors(const reference::Invocation& invocation, uint32_t patch, uint64_t factors) {
        for (const dxbc::Instruction& instruction : program_.instructions) {
            if (instruction.Op() != Opcode::DclOutputSiv || instruction.words.empty()) {
                continue;
            }
            const auto name = static_cast<SystemValue>(instruction.words[0]);
            const std::optional<uint32_t> place = FactorPlace(name);
            const dxbc::Operand& operand = instruction.operands.at(0);
            const uint32_t reg = operand.indices.at(0).offset;
            const auto written = invocation.patchConstants.find(reg);
            // Skips system values that are no tessellation factor, and registers that the
            // reference did not write for this patch.
            if (!place || written == invocation.patchConstants.end()) {
                continue;
            }
            // A factor is declared as a single component, so the lowest set bit of the mask is its
            // index: mask 4 gives 2, the z component.
            const uint32_t component = std::countr_zero(operand.mask);
            // The cast keeps the number, so the compiler's and the simulator's domains must be
            // numbered alike. The domain decides how far apart the patches' factors lie.
            const auto domain = static_cast<sim::TessDomain>(ToUnderlying(output_.hull.domain));
            const uint64_t address = factors + kFactorOffset + sim::TessFactorByte(domain, patch, *place);
            trial_.Expect(written->second[component], trial_.memory.Read<uint32_t>(address), [&] {
                return "tessellation factor " + std::to_string(*place) + " of patch " + std::to_string(patch);
            });
        }
    }

    Trial& trial_;
    const sc::ScCompileOutput& output_;
    const dxbc::Program& program_;
    const uint32_t inputPoints_;
    const uint32_t outputPoints_;
    const uint32_t threads_;  // Of a patch: one for each output control point.
    // Computed from `threads_`, so it has to be declared after it: members are initialised in the
    // order of their declaration.
    const uint32_t patches_;
    TessConstants constants_;
};

// The parameter export that carries an output register.
uint32_t ParameterOf(const sc::ScVertexOutput& vertex, uint32_t reg) {
    // A row is matched by the number of the register in the shader's text, while the export target
    // comes from the register the compiler assigned, which may be another number.
    for (const sc::ScOutputSlot& slot : vertex.outputs.Rows()) {
        if (slot.usage == sc::InterfaceUsage::Generic && slot.usageIndex == reg) {
            return sc::kParamExportTarget + slot.outputRegister;
        }
    }
    throw CheckResult{Verdict::Failed, "the output table has no row for o" + std::to_string(reg)};
}

// A domain wave runs the points of a few patches (see DomainPatches).
class DomainRun {
public:
    explicit DomainRun(Trial& trial) : trial_(trial), output_(trial.shader.Output()), program_(trial.shader.program) {}

    void Run() {
        // Building the patches also fills the LDS through the callback, so inputs that do not fit
        // end the trial here.
        const DomainPatches patches(program_, trial_.inputs, [&](uint32_t address, const reference::Vec4& value) {
            WriteLds(trial_, address, value);
        });
        SetTessConstants(trial_, patches.Constants());

        std::vector<reference::Invocation> invocations = patches.Invocations(sim::kWaveLanes);
        sim::WaveStart start;
        // Every lane has a domain point of its own, so the whole wave is active.
        start.exec = sim::kAllLanes;
        std::vector<sim::DomainLane> lanes(sim::kWaveLanes);
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            // The reference's invocations took their points and patches from the same two
            // functions, so lane i of the wave and invocation i describe the same point.
            const auto [u, v] = patches.Coordinates(lane);
            const uint32_t patch = DomainPatches::PatchOf(lane);
            lanes[lane] = {.u = u, .v = v, .patch = patch, .primitiveId = DomainPatches::PatchId(patch)};
        }
        sim::LoadDomainInputs(start, lanes);
        trial_.RunReference(invocations);
        trial_.NoteNextWave(sim::kWaveLanes);

        trial_.ProvideScratch(output_, Trial::Ring::GraphicsScratch, 1);
        // The domain program is launched as a vertex stage, which is why its results are compared
        // as position and parameter exports.
        start.sgprs = sim::LaunchScalars(sim::LaunchStage::Vertex, output_.programWord, trial_.userData, {});
        sim::ShaderProgram loaded = trial_.LoadProgram(output_);
        loaded.ldsBytes = std::max<uint32_t>(loaded.ldsBytes, patches.LdsBytes());
        const sim::WaveResult result = trial_.core.RunWave(loaded, start);
        CompareExports(invocations, result);
    }

private:
    // Works in two passes: the declarations lead to the position and the plain outputs, which are
    // compared register by register, and `system` gathers the other system values on the way and
    // compares them at the end.
    void CompareExports(const std::vector<reference::Invocation>& invocations, const sim::WaveResult& result) {
        VertexSystemOutputs system;
        for (const dxbc::Instruction& instruction : program_.instructions) {
            const Opcode opcode = instruction.Op();
            if (opcode != Opcode::DclOutput && opcode != Opcode::DclOutputSiv && opcode != Opcode::DclOutputSgv) {
                continue;
            }
            const uint32_t reg = instruction.operands.at(0).indices.at(0).offset;
            const auto name = static_cast<SystemValue>(instruction.words.empty() ? 0 : instruction.words[0]);
            // Declare has to see each system value, the position included, before the filters
            // below skip any, because the final comparison relies on what it gathered.
            if (opcode != Opcode::DclOutput && !system.Declare(instruction)) {
                throw CheckResult{Verdict::Compiled, "the domain trial reads no such system value"};
            }
            if (opcode != Opcode::DclOutput && name != SystemValue::Position) {
                continue;  // Compared below.
            }
            // The compiler may leave out an output that no lane writes, so a missing export is a
            // mismatch only for a register that some lane wrote.
            if (opcode == Opcode::DclOutput && !IsWrittenByAny(invocations, reg)) {
                continue;
            }
            // The position is the one DclOutputSiv that gets this far; the others were passed over
            // above.
            const uint32_t target =
                opcode == Opcode::DclOutputSiv ? sc::kPositionExportTarget : ParameterOf(output_.vertex, reg);
            const auto exported = std::ranges::find(result.exports, target, &sim::Export::target);
            if (exported == result.exports.end()) {
                throw CheckResult{Verdict::Mismatch, "o" + std::to_string(reg) + " is not exported"};
            }
            for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
                // A lane whose invocation did not write the register has no defined value to
                // compare, even when other lanes do.
                const auto written = invocations[lane].outputs.find(reg);
                if (written == invocations[lane].outputs.end()) {
                    continue;
                }
                for (uint32_t c = 0; c < 4; ++c) {
                    trial_.ExpectExported(written->second[c], *exported, c, lane, [&] {
                        return "o" + std::to_string(reg) + "." + "xyzw"[c] + " of domain point " + std::to_string(lane);
                    });
                }
            }
        }
        // Comes after the loop, when all the system values are declared, and before the lanes,
        // whose comparison uses the same clip control word.
        system.CheckClipControl(output_.vertex.clipControlWord);
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            system.Compare(trial_, output_.vertex.clipControlWord, output_.vertex.outputs.Rows(),
                           invocations[lane].outputs, result, lane, "domain point " + std::to_string(lane));
        }
    }

    Trial& trial_;
    const sc::ScCompileOutput& output_;
    const dxbc::Program& program_;
};

}  // namespace

void RunHullTrial(Trial& trial) {
    HullRun(trial).Run();
}

void RunDomainTrial(Trial& trial) {
    DomainRun(trial).Run();
}

}  // namespace yub::test

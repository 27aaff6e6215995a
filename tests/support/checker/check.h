#pragma once

// Compiles a shader, runs the machine code on the simulated GPU and the DXBC on the reference interpreter, and
// compares.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/core/option.h"
#include "compiler/include/client_hw_info.h"

namespace yub::sc {
class ScCompiler;
}  // namespace yub::sc

namespace yub::test {

struct CheckSettings {
    uint32_t generation = 15;
    // Levels 1 and 2 run every pass of theirs that is built, and leave the others out.
    uint32_t level = 0;
    // Runs the back end's built level-2 passes over the middle end of `level`.
    bool backEndAtLevel2 = false;
    // Each turned on beside what the level runs, built or not: one that is not built fails the check.
    std::vector<sc::Option> passes;
    // Each turned off, whatever the level: to measure what a pass gains.
    std::vector<sc::Option> passesOff;
    uint32_t seed = 1;
    // Where a draw of inputs leaves the reference's way open in more places or ways than it goes, the reference
    // follows the way that the GPU went on each open comparison or conversion whose value the GPU shows, once that
    // value is shown to lie where Direct3D allows, before the inputs are drawn again (shaders of every stage; on the
    // VLIW generations, compute, vertex and pixel shaders). Off, only drawing again is left.
    bool followsGpu = true;
    bool compileOnly = false;
    // When set, the check ends with Verdict::Compiled after the pass of this name, once `atStop` has looked at the
    // compiler.
    const char* stopAfter = nullptr;
    std::function<void(sc::ScCompiler&)> atStop;
    // When set, `rewrite` changes the program after the pass of this name, and the compile goes on: to try a pass
    // where no compile runs it yet.
    const char* rewriteAfter = nullptr;
    std::function<void(sc::ScCompiler&)> rewrite;
    // Called as each pass of the compile ends, with its name: to time the passes.
    std::function<void(std::string_view pass)> afterEachPass;
    // The stream-out entries the client configures.
    std::vector<sc::ScStreamOutEntry> streamOut;
    // The client asks the stage to pass the primitive id on to the pixel stage, or the pixel stage to read it from the
    // stage before, as a pipeline does where the pixel shader reads it.
    bool passesPrimitiveId = false;
    // Tight limits force spilling; 0 leaves the chip's.
    uint32_t vectorRegisterLimit = 0;
    uint32_t scalarRegisterLimit = 0;
    // Receives the IL, the program after each pass that changes it, and the machine code.
    std::ostream* dump = nullptr;
    // Translates with the translator that the device uses for shader objects, which names registers as the shader
    // does, in place of the pipeline translator and its binding table.
    bool deviceTranslator = false;
    // The pipeline translator puts the text of each instruction before its IL as a comment, as for a debug build: the
    // machine code must not change.
    bool ilComments = false;
    // When not empty, compiled in place of the program's translation: the program then gives only the stage and the
    // layout.
    std::span<const uint32_t> il;
    // Times the run on ordinary inputs with the simulated GPU's timing model, whose vector-memory latency is this.
    bool timed = false;
    uint32_t memoryLatency = 400;
};

// Has the VLIW scheduler keep the registers it gives the values, and choose the channels of tied writes, whatever
// the level runs: to check what they change while their rows are off.
void AssignRegistersInScheduler(CheckSettings& settings);

// From best to worst.
enum class Verdict { Match, Compiled, Refused, Mismatch, Failed };

// What a compile cost and what it made, for measuring what a change to the compiler gains.
struct CompileFigures {
    double translationMicroseconds = 0;
    double compileMicroseconds = 0;
    uint32_t codeBytes = 0;
    // Machine instructions in the code, a literal with its instruction, and a geometry shader's copy shader with it.
    uint32_t staticInstructions = 0;
    // Of a VLIW program, with a geometry shader's copy program: its ALU groups, and its control-flow words to the one
    // that ends it. 0 on the other generations.
    uint32_t aluGroups = 0;
    uint32_t controlFlowWords = 0;
    // Those the simulated GPU executed, summed over every wave of the run on ordinary inputs (the run on edge values
    // is left out); 0 unless that run matched. An s_nop counts once.
    uint64_t dynamicInstructions = 0;
    // Of a VLIW program: the time that the simulated VLIW GPU took over that run, 0 unless it matched.
    double simulationMicroseconds = 0;
    // What a wave of the program is given, the hardware's own and the client's reserve included.
    uint32_t vectorRegisters = 0;
    uint32_t scalarRegisters = 0;
    // Of each thread.
    uint32_t scratchBytes = 0;
    // Of each group of waves that share an LDS allocation, as the compiled program asks for it.
    uint32_t ldsBytes = 0;
    // FNV-1a over the bytes of the machine code, then of a geometry shader's copy shader: equal in every build of the
    // compiler that emits the same words.
    uint64_t codeDigest = 0;
    // Of the timed run (CheckSettings::timed), 0 unless the run matched: the cycles of a dispatch that fills the
    // SIMDs, the cycles of it in which a SIMD could issue nothing, and the waves that a SIMD holds at once.
    uint64_t cycles = 0;
    uint64_t stallCycles = 0;
    uint32_t wavesPerSimd = 0;
    uint64_t vectorMemoryLoads = 0;  // That the SIMD issued in that dispatch.
    // Draws of inputs that the trials took past the first (see kMostInputDraws).
    uint32_t inputRedraws = 0;

    // Sums, for totals over many compiles.
    CompileFigures& operator+=(const CompileFigures& other);
};

// Also thrown, inside the checker, to end a check early.
struct CheckResult {
    Verdict verdict = Verdict::Match;
    std::string detail;
    CompileFigures figures;
    // The compile failed in a part of the compiler that is not written yet.
    bool meetsNotBuilt = false;
    // Compiled because the reference found the run undefined on the inputs drawn, which others may define.
    bool undefinedOnItsInputs = false;
    // Why the trial on edge values could not be compared, where it could not: it does not change the verdict.
    std::string edgeValuesNotCompared;
    // The draws of inputs that the trials on ordinary and on edge values compared, counted from 1 (see
    // kMostInputDraws); of a trial that compared none, how many it tried.
    uint32_t inputDraw = 1;
    uint32_t edgeInputDraw = 1;

    bool IsWrong() const { return verdict >= Verdict::Mismatch; }
    std::string ToString() const;
};

// Where a draw of inputs leaves values that may vary deciding the reference's way in more places or ways than it
// goes, or leaves the run undefined (a loop that does not end, an index or a call outside its bounds), the inputs are
// drawn again, at most this many times in all. The outcome of a draw that the reference covers is compared as strictly
// as any other, so that only which inputs are compared changes.
inline constexpr uint32_t kMostInputDraws = 8;

// A check that the reference found undefined on the inputs drawn.
CheckResult UndefinedOnItsInputs(std::string why);

// The seed of draw `draw` of inputs, counted from 1, of a check whose own seed is `seed`: the first is `seed` itself.
uint32_t InputDrawSeed(uint32_t seed, uint32_t draw);

// Calls `trial` with the seed of each draw of inputs in turn while it ends compiled for values that may vary in too
// many places or ways, or undefined on those inputs, and gives the first result that does not, with the number of its
// draw in `draw`. Where none within kMostInputDraws does, the last, whose detail says how many were tried.
CheckResult DrawInputsUntilCovered(uint32_t seed, uint32_t& draw, const std::function<CheckResult(uint32_t)>& trial);

// Runs the trial on ordinary inputs, `trial(seed, false)`, on the draws of DrawInputsUntilCovered; then, unless it is
// wrong or refused, the trial on edge values, `trial(seed, true)`, on draws of its own, whose result stands for the
// check where it was compared. Edge values often leave a run undefined, which takes nothing from a match on ordinary
// ones: where they do, `edgeValuesNotCompared` says why. Gives the draws that each compared in `inputDraw` and
// `edgeInputDraw`, and how many more than one each took in `figures.inputRedraws`.
CheckResult CompareOrdinaryThenEdgeValues(uint32_t seed,
                                          const std::function<CheckResult(uint32_t seed, bool withEdgeValues)>& trial);

CheckResult CheckShader(std::span<const uint32_t> tokens, const CheckSettings& settings);
// Whether a result is an answer for a fuzzed input: any status of the compiler is one, save the one that says that a
// pass left unsound code; code that does not decode as the machine's is not one either.
bool IsSoundAnswer(const CheckResult& result);
// Checks on every generation and gives the worst result, that of the earliest generation with it. Where one is wrong or
// they differ, its detail names that generation and ends with how each fared: "[13 match, 14 MISMATCH, ...]".
CheckResult CheckOnAllGenerations(std::span<const uint32_t> tokens, CheckSettings settings);

}  // namespace yub::test

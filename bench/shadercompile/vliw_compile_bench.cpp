// The VLIW road: what each of generations 1 to 6 makes of the results table at levels 0, 1 and 2 (how many shaders
// match, compile, are refused or are wrong on the simulated VLIW GPU, with the ALU groups, control-flow words and
// compile time of those that match); level 2 against level 0 over the shaders that match at both; and the VLIW
// compile against the machine-code compile of the same shaders (the results table, 500 random programs and the vertex
// shader of 25 instructions), the median of each shader's ratio; and on generations 1 and 5 the compile and the run on
// the simulated VLIW GPU of the results table and of 300 random programs, in all and per shader. A shader that comes
// out wrong is reported as an error.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/shadercompile/median.h"
#include "bench/shadercompile/vertex_shader_text.h"
#include "tests/shadercheck/results/shader_table.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

constexpr uint32_t kMachineGeneration = 15;
// The machine road that the compile of the vertex shader of 25 instructions on generation 5 is held against.
constexpr uint32_t kFirstMachineGeneration = 13;
constexpr uint32_t kFirstVliwGeneration = 1;
constexpr uint32_t kLastVliwGeneration = 6;
constexpr std::array<uint32_t, 3> kLevels = {0, 1, 2};
constexpr uint32_t kRandomPrograms = 500;
constexpr uint32_t kTimedRandomPrograms = 300;
static_assert(kTimedRandomPrograms <= kRandomPrograms);
constexpr std::array<uint32_t, 2> kTimedGenerations = {1, 5};
// The best of this many compiles is a shader's compile time; the vertex shader takes the best of more.
constexpr int kRuns = 5;
constexpr int kVertexShaderRuns = 25;

std::vector<std::vector<uint32_t>> TableShaders() {
    std::vector<std::vector<uint32_t>> table;
    for (const test::Case& shader : test::kCases) {
        table.push_back(dxbc::Assemble(test::TextOf(shader)));
    }
    return table;
}

const std::vector<std::vector<uint32_t>>& Table() {
    static const std::vector<std::vector<uint32_t>> table = TableShaders();
    return table;
}

const std::vector<std::vector<uint32_t>>& RandomPrograms() {
    static const std::vector<std::vector<uint32_t>> programs = [] {
        std::vector<std::vector<uint32_t>> made;
        for (uint32_t seed = 1; seed <= kRandomPrograms; ++seed) {
            made.push_back(dxbc::Assemble(test::RandomShader(seed)));
        }
        return made;
    }();
    return programs;
}

using bench::Median;

// The best of `runs` compiles of the shader with `compiler`, which has compiled before, as the driver's pool keeps
// one; negative when the compile fails.
double BestCompileMicroseconds(const std::vector<uint32_t>& tokens, test::TestCompiler& compiler, uint32_t generation,
                               uint32_t level, int runs) {
    double best = -1;
    for (int run = 0; run < runs; ++run) {
        try {
            const test::CompiledShader shader(tokens, {.generation = generation, .level = level, .compileOnly = true},
                                              compiler);
            const double microseconds = shader.figures.compileMicroseconds;
            best = best < 0 ? microseconds : std::min(best, microseconds);
        } catch (const test::CheckResult&) {
            return -1;
        }
    }
    return best;
}

// One shader's check at one level: the verdict, the figures of its compile, and the best of kRuns compile times.
struct ShaderAtLevel {
    test::CheckResult result;
    double compileMicroseconds = -1;
};

// The results table on one generation: each shader checked at each level.
struct GenerationTable {
    std::vector<std::array<ShaderAtLevel, kLevels.size()>> shaders;
    std::string firstWrong;
};

GenerationTable MakeGenerationTable(uint32_t generation) {
    GenerationTable made;
    std::array<std::unique_ptr<test::TestCompiler>, kLevels.size()> compilers;
    for (auto& compiler : compilers) {
        compiler = std::make_unique<test::TestCompiler>(generation, sc::ShaderStage::Compute);
    }
    for (size_t n = 0; n < Table().size(); ++n) {
        std::array<ShaderAtLevel, kLevels.size()>& entry = made.shaders.emplace_back();
        for (size_t l = 0; l < kLevels.size(); ++l) {
            test::CheckResult& result = entry[l].result;
            try {
                result = test::CheckShader(Table()[n], {.generation = generation, .level = kLevels[l]});
            } catch (const test::CheckResult& thrown) {
                result = thrown;
            }
            if (result.IsWrong() && made.firstWrong.empty()) {
                made.firstWrong = std::string(test::kCases[n].name) + " at level " + std::to_string(kLevels[l]) + ": " +
                                  result.ToString();
            }
            if (result.verdict == test::Verdict::Match) {
                entry[l].compileMicroseconds =
                    BestCompileMicroseconds(Table()[n], *compilers[l], generation, kLevels[l], kRuns);
            }
        }
    }
    return made;
}

const GenerationTable& TableOn(uint32_t generation) {
    static std::map<uint32_t, GenerationTable> tables;
    const auto found = tables.find(generation);
    return found != tables.end() ? found->second
                                 : tables.emplace(generation, MakeGenerationTable(generation)).first->second;
}

// Verdicts over the table at one level, and the totals of the shaders that match there.
void ResultsTableAtLevel(benchmark::State& state, uint32_t generation, size_t levelIndex) {
    const GenerationTable& table = TableOn(generation);
    std::map<test::Verdict, int> verdicts;
    test::CompileFigures matched;
    double compileMicroseconds = 0;
    for (const auto& shader : table.shaders) {
        const ShaderAtLevel& at = shader[levelIndex];
        ++verdicts[std::min(at.result.verdict, test::Verdict::Mismatch)];
        if (at.result.verdict == test::Verdict::Match && at.compileMicroseconds >= 0) {
            matched += at.result.figures;
            compileMicroseconds += at.compileMicroseconds;
        }
    }
    for (auto _ : state) {
        state.SetIterationTime(compileMicroseconds * 1e-6);
    }
    state.counters["match"] = verdicts[test::Verdict::Match];
    state.counters["compiled"] = verdicts[test::Verdict::Compiled];
    state.counters["refused"] = verdicts[test::Verdict::Refused];
    state.counters["wrong"] = verdicts[test::Verdict::Mismatch];
    state.counters["alu_groups"] = matched.aluGroups;
    state.counters["cf_words"] = matched.controlFlowWords;
    state.counters["compile_us"] = compileMicroseconds;
    if (!table.firstWrong.empty()) {
        state.SkipWithError(("wrong on generation " + std::to_string(generation) + ": " + table.firstWrong).c_str());
    }
}

// Level 2's figure against level 0's, with the change in per cent (negative where level 2 has less).
void ReportPair(benchmark::State& state, const std::string& name, double levelZero, double levelTwo) {
    state.counters[name + "_0"] = levelZero;
    state.counters[name + "_2"] = levelTwo;
    state.counters[name + "_%"] = levelZero > 0 ? (levelTwo / levelZero - 1) * 100 : 0;
}

// Over the shaders of the table that match at levels 0 and 2.
void LevelTwoAgainstLevelZero(benchmark::State& state, uint32_t generation) {
    const GenerationTable& table = TableOn(generation);
    constexpr size_t kZero = 0;
    constexpr size_t kTwo = 2;
    test::CompileFigures zero;
    test::CompileFigures two;
    double zeroMicroseconds = 0;
    double twoMicroseconds = 0;
    std::vector<double> ratios;
    for (const auto& shader : table.shaders) {
        if (shader[kZero].result.verdict != test::Verdict::Match ||
            shader[kTwo].result.verdict != test::Verdict::Match || shader[kZero].compileMicroseconds <= 0 ||
            shader[kTwo].compileMicroseconds <= 0) {
            continue;
        }
        zero += shader[kZero].result.figures;
        two += shader[kTwo].result.figures;
        zeroMicroseconds += shader[kZero].compileMicroseconds;
        twoMicroseconds += shader[kTwo].compileMicroseconds;
        ratios.push_back(shader[kTwo].compileMicroseconds / shader[kZero].compileMicroseconds);
    }
    for (auto _ : state) {
        state.SetIterationTime(twoMicroseconds * 1e-6);
    }
    state.counters["shaders"] = static_cast<double>(ratios.size());
    ReportPair(state, "alu_groups", zero.aluGroups, two.aluGroups);
    ReportPair(state, "cf_words", zero.controlFlowWords, two.controlFlowWords);
    ReportPair(state, "instructions", zero.staticInstructions, two.staticInstructions);
    ReportPair(state, "registers", zero.vectorRegisters, two.vectorRegisters);
    ReportPair(state, "compile_us", zeroMicroseconds, twoMicroseconds);
    state.counters["median_compile_2/0"] = Median(ratios);
}

// The VLIW compile of each shader against its machine-code compile, at level 0, over the shaders that both compile.
struct RoadTimes {
    size_t shaders = 0;
    double medianVliwMicroseconds = 0;
    double medianMachineMicroseconds = 0;
    double medianRatio = 0;
};

RoadTimes CompareRoads(const std::vector<std::vector<uint32_t>>& shaders, uint32_t generation,
                       uint32_t machineGeneration, int runs) {
    test::TestCompiler vliw(generation, sc::ShaderStage::Compute);
    test::TestCompiler machine(machineGeneration, sc::ShaderStage::Compute);
    std::vector<double> vliwTimes;
    std::vector<double> machineTimes;
    std::vector<double> ratios;
    for (const std::vector<uint32_t>& tokens : shaders) {
        const double onVliw = BestCompileMicroseconds(tokens, vliw, generation, 0, runs);
        if (onVliw <= 0) {
            continue;
        }
        const double onMachine = BestCompileMicroseconds(tokens, machine, machineGeneration, 0, runs);
        if (onMachine <= 0) {
            continue;
        }
        vliwTimes.push_back(onVliw);
        machineTimes.push_back(onMachine);
        ratios.push_back(onVliw / onMachine);
    }
    return {ratios.size(), Median(vliwTimes), Median(machineTimes), Median(ratios)};
}

void VliwAgainstMachine(benchmark::State& state, const std::vector<std::vector<uint32_t>>& shaders, uint32_t generation,
                        int runs, uint32_t machineGeneration = kMachineGeneration) {
    const RoadTimes times = CompareRoads(shaders, generation, machineGeneration, runs);
    if (times.shaders == 0) {
        return state.SkipWithError("no shader compiled on both roads");
    }
    for (auto _ : state) {
        state.SetIterationTime(times.medianVliwMicroseconds * 1e-6);
    }
    state.counters["shaders"] = static_cast<double>(times.shaders);
    state.counters["vliw_us"] = times.medianVliwMicroseconds;
    state.counters["machine_us"] = times.medianMachineMicroseconds;
    state.counters["vliw/machine"] = times.medianRatio;
}

const std::vector<std::vector<uint32_t>>& VertexShader25() {
    static const std::vector<std::vector<uint32_t>> shader = {dxbc::Assemble(bench::VertexShaderText(25))};
    return shader;
}

// The first kTimedRandomPrograms of the random programs.
const std::vector<std::vector<uint32_t>>& TimedRandomPrograms() {
    static const std::vector<std::vector<uint32_t>> programs(RandomPrograms().begin(),
                                                             RandomPrograms().begin() + kTimedRandomPrograms);
    return programs;
}

// The compile and the run on the simulated VLIW GPU of each shader at one level, once: the totals and medians over
// those that match, whose run was compared with the reference interpreter.
void CompileAndRun(benchmark::State& state, const std::vector<std::vector<uint32_t>>& shaders, uint32_t generation,
                   uint32_t level) {
    std::map<test::Verdict, int> verdicts;
    std::vector<double> compileTimes;
    std::vector<double> simulationTimes;
    double compileMicroseconds = 0;
    double simulationMicroseconds = 0;
    std::string firstWrong;
    for (size_t n = 0; n < shaders.size(); ++n) {
        test::CheckResult result;
        try {
            result = test::CheckShader(shaders[n], {.generation = generation, .level = level});
        } catch (const test::CheckResult& thrown) {
            result = thrown;
        }
        ++verdicts[std::min(result.verdict, test::Verdict::Mismatch)];
        if (result.IsWrong() && firstWrong.empty()) {
            firstWrong = "shader " + std::to_string(n) + ": " + result.ToString();
        }
        if (result.verdict == test::Verdict::Match) {
            compileTimes.push_back(result.figures.compileMicroseconds);
            simulationTimes.push_back(result.figures.simulationMicroseconds);
            compileMicroseconds += result.figures.compileMicroseconds;
            simulationMicroseconds += result.figures.simulationMicroseconds;
        }
    }
    for (auto _ : state) {
        state.SetIterationTime((compileMicroseconds + simulationMicroseconds) * 1e-6);
    }
    state.counters["match"] = verdicts[test::Verdict::Match];
    state.counters["compiled"] = verdicts[test::Verdict::Compiled];
    state.counters["refused"] = verdicts[test::Verdict::Refused];
    state.counters["wrong"] = verdicts[test::Verdict::Mismatch];
    state.counters["compile_us"] = compileMicroseconds;
    state.counters["simulation_us"] = simulationMicroseconds;
    state.counters["median_compile_us"] = Median(compileTimes);
    state.counters["median_simulation_us"] = Median(simulationTimes);
    if (!firstWrong.empty()) {
        state.SkipWithError(("wrong on generation " + std::to_string(generation) + ": " + firstWrong).c_str());
    }
}

struct Registration {
    Registration() {
        const auto once = [](benchmark::internal::Benchmark* registered) {
            registered->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
        };
        for (uint32_t generation = kFirstVliwGeneration; generation <= kLastVliwGeneration; ++generation) {
            const std::string prefix = "VliwResultsTable/Generation" + std::to_string(generation) + "/";
            for (size_t l = 0; l < kLevels.size(); ++l) {
                once(benchmark::RegisterBenchmark(
                    (prefix + "Level" + std::to_string(kLevels[l])).c_str(),
                    [generation, l](benchmark::State& state) { ResultsTableAtLevel(state, generation, l); }));
            }
            once(benchmark::RegisterBenchmark(
                (prefix + "LevelTwoAgainstLevelZero").c_str(),
                [generation](benchmark::State& state) { LevelTwoAgainstLevelZero(state, generation); }));
        }
        for (uint32_t generation = kFirstVliwGeneration; generation <= kLastVliwGeneration; ++generation) {
            const std::string suffix = "/Generation" + std::to_string(generation);
            once(benchmark::RegisterBenchmark(
                ("VliwAgainstMachine/ResultsTable" + suffix).c_str(),
                [generation](benchmark::State& state) { VliwAgainstMachine(state, Table(), generation, kRuns); }));
            once(benchmark::RegisterBenchmark(("VliwAgainstMachine/RandomPrograms" + suffix).c_str(),
                                              [generation](benchmark::State& state) {
                                                  VliwAgainstMachine(state, RandomPrograms(), generation, kRuns);
                                              }));
            once(benchmark::RegisterBenchmark(
                ("VliwAgainstMachine/VertexShader25" + suffix).c_str(), [generation](benchmark::State& state) {
                    VliwAgainstMachine(state, VertexShader25(), generation, kVertexShaderRuns);
                }));
        }
        // The bound that the VLIW compile is held to: this shader on generation 5 within twice the machine road's time.
        once(benchmark::RegisterBenchmark(
            ("VliwAgainstMachine/VertexShader25/Generation5/Machine" + std::to_string(kFirstMachineGeneration)).c_str(),
            [](benchmark::State& state) {
                VliwAgainstMachine(state, VertexShader25(), 5, kVertexShaderRuns, kFirstMachineGeneration);
            }));
        for (const uint32_t generation : kTimedGenerations) {
            for (const uint32_t level : {0u, 2u}) {
                const std::string suffix =
                    "/Generation" + std::to_string(generation) + "/Level" + std::to_string(level);
                once(benchmark::RegisterBenchmark(("VliwCompileAndRun/ResultsTable" + suffix).c_str(),
                                                  [generation, level](benchmark::State& state) {
                                                      CompileAndRun(state, Table(), generation, level);
                                                  }));
                once(benchmark::RegisterBenchmark(("VliwCompileAndRun/RandomPrograms" + suffix).c_str(),
                                                  [generation, level](benchmark::State& state) {
                                                      CompileAndRun(state, TimedRandomPrograms(), generation, level);
                                                  }));
            }
        }
    }
} registration;

}  // namespace
}  // namespace yub

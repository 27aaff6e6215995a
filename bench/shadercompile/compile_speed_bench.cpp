// The speed of the compile at levels 0 and 2, measured as the driver compiles: in process, best of 25, with the memory
// that the driver's client hands out. Over the results table's shaders, the median of each shader's compile time as a
// multiple of its translation time, and the share of each pass; over the vertex shader of 1,000 and of 10,000
// instructions, the growth of the compile and of each pass, and the most memory that the compiler held at once; and
// the time that a compiler takes to build its peephole pattern library, on each generation. Beside them, what level 2
// gives against level 0 over the results table and 500 random programs: static instructions, registers, scratch bytes,
// the modelled cycles of a run and the time of one compile, in total over the shaders that match at both levels.
//
// The translation time that a compile is held against (translation_us, and the ratio compile/translation) is the best
// of 25 translations of the shader alone, one after another: it does not depend on the level. The translation timed
// just before each compile runs in the cache that the compile before it left, so it is slower after a level-2 compile
// than after a level-0 one, and a compile that left less behind would raise its ratio; it is reported beside the
// other, as translation_in_loop_us and compile/translation_in_loop.
//
// The compile time is that of the compiler's compile alone, as the driver asks for it: the fresh output record that
// the driver makes for each compile, and the watch that the checker keeps on the passes, lie outside it. The share of
// each pass comes from compiles of their own, with a clock read after each pass, and is of their time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <numeric>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/main/bench_main.h"
#include "bench/shadercompile/median.h"
#include "bench/shadercompile/vertex_shader_text.h"
#include "compiler/include/client.h"
#include "driver/pipeline/hwl/shader_compiler_pool.h"
#include "tests/shadercheck/results/shader_table.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub {
namespace {

constexpr uint32_t kGeneration = 15;
constexpr int kRuns = 25;
constexpr uint32_t kRandomPrograms = 500;
using Clock = std::chrono::steady_clock;

// The client callbacks of the driver's compiler pool for a GPU of the generation.
const sc::ScClientCallbacks& DriverMemory() {
    static ShaderCompilerPool* pool = [] {
        auto* made = new ShaderCompilerPool;
        for (uint32_t family = 0; family < 256; ++family) {
            if (sc::ScChipGenerationFromChipId(sc::ScChipFromFamily(family, 0)) == kGeneration) {
                made->Init(nullptr, family, 0);
                break;
            }
        }
        return made;
    }();
    return pool->ClientCallbacks();
}

// The driver's memory, with a count of the bytes that the compiler holds.
struct CountedMemory {
    static inline std::unordered_map<void*, size_t> sizes;
    static inline size_t live = 0;
    static inline size_t peak = 0;

    static sc::ScClientCallbacks Callbacks() {
        sc::ScClientCallbacks callbacks = DriverMemory();
        callbacks.allocate = [](void*, size_t size) {
            const sc::ScClientCallbacks& driver = DriverMemory();
            void* block = driver.allocate(driver.handle, size);
            if (block) {
                sizes[block] = size;
                live += size;
                peak = std::max(peak, live);
            }
            return block;
        };
        callbacks.free = [](void*, void* block) {
            if (const auto found = sizes.find(block); found != sizes.end()) {
                live -= found->second;
                sizes.erase(found);
            }
            const sc::ScClientCallbacks& driver = DriverMemory();
            driver.free(driver.handle, block);
        };
        return callbacks;
    }
};

// The best of kRuns compiles of one shader, with a compiler that has compiled before, as the driver's pool keeps one.
struct Timing {
    bool compiled = false;
    // The translation before each compile (see the top of the file).
    double translationMicroseconds = 0;
    // The compile alone, with nothing watching its passes.
    double compileMicroseconds = 0;
    // The compile that a clock watched after each pass, and the best time of each pass there, in the order of the
    // first compile. The passes' shares are of this compile's time.
    double watchedMicroseconds = 0;
    std::vector<std::pair<std::string, double>> passes;
};

Timing TimeShader(const std::vector<uint32_t>& tokens, test::TestCompiler& compiler, uint32_t level) {
    Timing timing;
    timing.translationMicroseconds = timing.compileMicroseconds = timing.watchedMicroseconds = 1e300;
    std::vector<std::pair<std::string, double>> passes;
    Clock::time_point last;
    test::CheckSettings settings{.generation = kGeneration, .level = level, .compileOnly = true};
    settings.afterEachPass = [&](std::string_view pass) {
        const Clock::time_point now = Clock::now();
        passes.emplace_back(pass, std::chrono::duration<double, std::micro>(now - last).count());
        last = now;
    };
    for (int run = 0; run < kRuns; ++run) {
        passes.clear();
        try {
            last = Clock::now();
            test::CompiledShader shader(tokens, settings, compiler);
            timing.translationMicroseconds =
                std::min(timing.translationMicroseconds, shader.figures.translationMicroseconds);
            timing.watchedMicroseconds = std::min(timing.watchedMicroseconds, shader.figures.compileMicroseconds);
            // The first pass's clock started before the checker decoded and translated the shader: it has the rest
            // of the compile's time.
            if (!passes.empty()) {
                const double others = std::accumulate(passes.begin() + 1, passes.end(), 0.0,
                                                      [](double sum, const auto& pass) { return sum + pass.second; });
                passes.front().second = std::max(0.0, shader.figures.compileMicroseconds - others);
            }
            const double alone = shader.TimeCompile(settings);
            if (alone < 0) {
                return {};
            }
            timing.compileMicroseconds = std::min(timing.compileMicroseconds, alone);
        } catch (const test::CheckResult&) {
            return {};
        }
        if (run == 0) {
            timing.passes = passes;
            continue;
        }
        for (size_t n = 0; n < passes.size() && n < timing.passes.size(); ++n) {
            timing.passes[n].second = std::min(timing.passes[n].second, passes[n].second);
        }
    }
    timing.compiled = true;
    return timing;
}

using bench::Median;

// The best of kRuns translations of each of the results table's shaders, one after another with nothing between them:
// what the ratios over the table divide by, the same at both levels. Timed in a sweep of its own, so that the
// translations timed before the compiles find the cache as the compiles left it.
const std::vector<double>& TableTranslationsAlone() {
    static const std::vector<double> made = [] {
        std::vector<double> best;
        test::TestCompiler compiler(kGeneration, sc::ShaderStage::Compute, DriverMemory());
        const test::CheckSettings settings{.generation = kGeneration, .level = 0, .compileOnly = true};
        for (const test::Case& shader : test::kCases) {
            const std::vector<uint32_t> tokens = dxbc::Assemble(test::TextOf(shader));
            double fastest = 0;
            try {
                test::CompiledShader translated(tokens, settings, compiler);
                fastest = 1e300;
                for (int run = 0; run < kRuns; ++run) {
                    fastest = std::min(fastest, translated.TimeTranslation(tokens, settings));
                }
            } catch (const test::CheckResult&) {
            }
            best.push_back(fastest);
        }
        return best;
    }();
    return made;
}

// Passes by name, summed where one name runs more than once in a compile.
std::map<std::string, double> ByPass(const Timing& timing) {
    std::map<std::string, double> byPass;
    for (const auto& [pass, microseconds] : timing.passes) {
        byPass[pass] += microseconds;
    }
    return byPass;
}

struct TableProfile {
    size_t shaders = 0;
    // Over the translation alone, and over the translation before each compile.
    double medianRatio = 0;
    double medianRatioInLoop = 0;
    double medianTranslation = 0;
    double medianTranslationInLoop = 0;
    double medianCompile = 0;
    // Of each pass: its median share of a compile, and its share of all the compiles' time.
    std::map<std::string, std::pair<double, double>> passShares;
};

TableProfile MakeResultsTableProfile(uint32_t level) {
    {
        TableProfile made;
        test::TestCompiler compiler(kGeneration, sc::ShaderStage::Compute, DriverMemory());
        std::vector<double> ratios;
        std::vector<double> ratiosInLoop;
        std::vector<double> translations;
        std::vector<double> translationsInLoop;
        std::vector<double> compiles;
        std::map<std::string, std::vector<double>> shares;
        std::map<std::string, double> passTotals;
        double watchedTotal = 0;
        const std::vector<double>& translationsAlone = TableTranslationsAlone();
        for (size_t index = 0; index < std::size(test::kCases); ++index) {
            const Timing timing = TimeShader(dxbc::Assemble(test::TextOf(test::kCases[index])), compiler, level);
            if (!timing.compiled || translationsAlone[index] <= 0) {
                continue;
            }
            ratios.push_back(timing.compileMicroseconds / translationsAlone[index]);
            ratiosInLoop.push_back(timing.compileMicroseconds / timing.translationMicroseconds);
            translations.push_back(translationsAlone[index]);
            translationsInLoop.push_back(timing.translationMicroseconds);
            compiles.push_back(timing.compileMicroseconds);
            watchedTotal += timing.watchedMicroseconds;
            for (const auto& [pass, microseconds] : ByPass(timing)) {
                shares[pass].push_back(microseconds / timing.watchedMicroseconds);
                passTotals[pass] += microseconds;
            }
        }
        made.shaders = ratios.size();
        made.medianRatio = Median(ratios);
        made.medianRatioInLoop = Median(ratiosInLoop);
        made.medianTranslation = Median(translations);
        made.medianTranslationInLoop = Median(translationsInLoop);
        made.medianCompile = Median(compiles);
        for (auto& [pass, values] : shares) {
            // A pass that some compiles do not run takes no time in them.
            values.resize(made.shaders, 0.0);
            made.passShares[pass] = {Median(values), passTotals[pass] / watchedTotal};
        }
        return made;
    }
}

const TableProfile& ResultsTableProfile(uint32_t level) {
    static const TableProfile levelZero = MakeResultsTableProfile(0);
    if (level == 0) {
        return levelZero;
    }
    static const TableProfile levelTwo = MakeResultsTableProfile(2);
    return levelTwo;
}

void OverTranslation(benchmark::State& state, uint32_t level) {
    const TableProfile& profile = ResultsTableProfile(level);
    for (auto _ : state) {
        state.SetIterationTime(profile.medianCompile * 1e-6);
    }
    state.counters["shaders"] = static_cast<double>(profile.shaders);
    state.counters["translation_us"] = profile.medianTranslation;
    state.counters["translation_in_loop_us"] = profile.medianTranslationInLoop;
    state.counters["compile_us"] = profile.medianCompile;
    state.counters["compile/translation"] = profile.medianRatio;
    state.counters["compile/translation_in_loop"] = profile.medianRatioInLoop;
}

void ResultsTablePass(benchmark::State& state, uint32_t level, const std::string& pass) {
    const TableProfile& profile = ResultsTableProfile(level);
    const auto found = profile.passShares.find(pass);
    const std::pair<double, double> shares = found == profile.passShares.end() ? std::pair{0.0, 0.0} : found->second;
    for (auto _ : state) {
        state.SetIterationTime(shares.first * profile.medianCompile * 1e-6);
    }
    state.counters["median_%"] = shares.first * 100;
    state.counters["total_%"] = shares.second * 100;
}

struct GrowthProfile {
    Timing small;
    Timing large;
    double smallPeakMiB = 0;
    double largePeakMiB = 0;
};

double PeakMiB(const std::vector<uint32_t>& tokens, uint32_t level) {
    test::TestCompiler compiler(kGeneration, sc::ShaderStage::Vertex, CountedMemory::Callbacks());
    const test::CheckSettings settings{.generation = kGeneration, .level = level, .compileOnly = true};
    const size_t idle = CountedMemory::live;
    CountedMemory::peak = idle;
    try {
        const test::CompiledShader shader(tokens, settings, compiler);
    } catch (const test::CheckResult&) {
        return 0;
    }
    return static_cast<double>(CountedMemory::peak - idle) / (1 << 20);
}

GrowthProfile MakeGrowth(uint32_t level) {
    GrowthProfile made;
    test::TestCompiler compiler(kGeneration, sc::ShaderStage::Vertex, DriverMemory());
    const std::vector<uint32_t> small = dxbc::Assemble(bench::VertexShaderText(1000));
    const std::vector<uint32_t> large = dxbc::Assemble(bench::VertexShaderText(10000));
    made.small = TimeShader(small, compiler, level);
    made.large = TimeShader(large, compiler, level);
    made.smallPeakMiB = PeakMiB(small, level);
    made.largePeakMiB = PeakMiB(large, level);
    return made;
}

const GrowthProfile& Growth(uint32_t level) {
    static const GrowthProfile levelZero = MakeGrowth(0);
    if (level == 0) {
        return levelZero;
    }
    static const GrowthProfile levelTwo = MakeGrowth(2);
    return levelTwo;
}

void CompileGrowth(benchmark::State& state, uint32_t level) {
    const GrowthProfile& growth = Growth(level);
    if (!growth.small.compiled || !growth.large.compiled) {
        return state.SkipWithError("the compile failed");
    }
    for (auto _ : state) {
        state.SetIterationTime(growth.large.compileMicroseconds * 1e-6);
    }
    state.counters["1000_us"] = growth.small.compileMicroseconds;
    state.counters["10000_us"] = growth.large.compileMicroseconds;
    state.counters["growth"] = growth.large.compileMicroseconds / growth.small.compileMicroseconds;
    state.counters["1000_MiB"] = growth.smallPeakMiB;
    state.counters["10000_MiB"] = growth.largePeakMiB;
}

void PassGrowth(benchmark::State& state, uint32_t level, const std::string& pass) {
    const GrowthProfile& growth = Growth(level);
    const double small = ByPass(growth.small)[pass];
    const double large = ByPass(growth.large)[pass];
    for (auto _ : state) {
        state.SetIterationTime(large * 1e-6);
    }
    state.counters["1000_us"] = small;
    state.counters["10000_us"] = large;
    state.counters["growth"] = small > 0 ? large / small : 0;
}

// The best of kRuns builds of the pattern library, in a compiler of the generation that is ready to compile.
void PeepholeLibraryBuild(benchmark::State& state, uint32_t generation) {
    test::TestCompiler compiler(generation, sc::ShaderStage::Compute, DriverMemory());
    sc::ScCompiler& ready = compiler.Begin();
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        ready.ReleasePeepholeLibrary();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(&ready.EnsurePeepholeLibrary());
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    for (auto _ : state) {
        state.SetIterationTime(best * 1e-6);
    }
    state.counters["build_us"] = best;
}

// The names of the passes, from one compile of each shader: the benchmarks of the passes are registered by them.
std::vector<std::string> PassNames(const std::vector<std::vector<uint32_t>>& shaders, uint32_t level) {
    test::TestCompiler compiler(kGeneration, sc::ShaderStage::Compute, DriverMemory());
    std::vector<std::string> names;
    test::CheckSettings settings{.generation = kGeneration, .level = level, .compileOnly = true};
    settings.afterEachPass = [&](std::string_view pass) {
        if (std::ranges::find(names, pass) == names.end()) {
            names.emplace_back(pass);
        }
    };
    for (const std::vector<uint32_t>& tokens : shaders) {
        try {
            const test::CompiledShader shader(tokens, settings, compiler);
        } catch (const test::CheckResult&) {
        }
    }
    return names;
}

// Totals at levels 0 and 2 over the shaders that match at both, each compiled once and run on the simulated GPU. The
// compile times are those of a compiler that has compiled before, as the driver's pool keeps one: at level 2 it keeps
// its pattern library from one compile to the next.
struct LevelFigures {
    size_t shaders = 0;
    size_t unmatched = 0;
    test::CompileFigures levelZero;
    test::CompileFigures levelTwo;
};

// The time of one compile with `compiler`, or a negative time when it failed.
double CompileMicroseconds(const std::vector<uint32_t>& tokens, test::TestCompiler& compiler, uint32_t level) {
    try {
        const test::CompiledShader shader(tokens, {.generation = kGeneration, .level = level, .compileOnly = true},
                                          compiler);
        return shader.figures.compileMicroseconds;
    } catch (const test::CheckResult&) {
        return -1;
    }
}

LevelFigures FiguresOver(const std::vector<std::vector<uint32_t>>& shaders) {
    LevelFigures made;
    test::TestCompiler levelZero(kGeneration, sc::ShaderStage::Compute, DriverMemory());
    test::TestCompiler levelTwo(kGeneration, sc::ShaderStage::Compute, DriverMemory());
    const std::array<test::TestCompiler*, 2> compilers{&levelZero, &levelTwo};
    for (const std::vector<uint32_t>& tokens : shaders) {
        std::array<test::CheckResult, 2> results;
        for (uint32_t level : {0u, 2u}) {
            const test::CheckSettings settings{.generation = kGeneration, .level = level, .timed = true};
            try {
                results[level / 2] = test::CheckShader(tokens, settings);
            } catch (const test::CheckResult& result) {
                results[level / 2] = result;
            }
            // The first compile of each compiler makes what it keeps.
            if (&tokens == &shaders.front()) {
                CompileMicroseconds(tokens, *compilers[level / 2], level);
            }
            results[level / 2].figures.compileMicroseconds = CompileMicroseconds(tokens, *compilers[level / 2], level);
        }
        if (results[0].verdict != test::Verdict::Match || results[1].verdict != test::Verdict::Match ||
            results[0].figures.compileMicroseconds < 0 || results[1].figures.compileMicroseconds < 0) {
            ++made.unmatched;
            continue;
        }
        ++made.shaders;
        made.levelZero += results[0].figures;
        made.levelTwo += results[1].figures;
    }
    return made;
}

std::vector<std::vector<uint32_t>> TableShaders() {
    std::vector<std::vector<uint32_t>> table;
    for (const test::Case& shader : test::kCases) {
        table.push_back(dxbc::Assemble(test::TextOf(shader)));
    }
    return table;
}

std::vector<std::vector<uint32_t>> RandomPrograms() {
    std::vector<std::vector<uint32_t>> programs;
    for (uint32_t seed = 1; seed <= kRandomPrograms; ++seed) {
        programs.push_back(dxbc::Assemble(test::RandomShader(seed)));
    }
    return programs;
}

// Level 2's figure against level 0's, with the change in per cent (negative where level 2 has less).
void ReportPair(benchmark::State& state, const std::string& name, double levelZero, double levelTwo) {
    state.counters[name + "_0"] = levelZero;
    state.counters[name + "_2"] = levelTwo;
    state.counters[name + "_%"] = levelZero > 0 ? (levelTwo / levelZero - 1) * 100 : 0;
}

void LevelTwoAgainstLevelZero(benchmark::State& state, const std::vector<std::vector<uint32_t>>& shaders) {
    const LevelFigures figures = FiguresOver(shaders);
    for (auto _ : state) {
        state.SetIterationTime(figures.levelTwo.compileMicroseconds * 1e-6);
    }
    const test::CompileFigures& zero = figures.levelZero;
    const test::CompileFigures& two = figures.levelTwo;
    state.counters["shaders"] = static_cast<double>(figures.shaders);
    state.counters["unmatched"] = static_cast<double>(figures.unmatched);
    ReportPair(state, "instructions", zero.staticInstructions, two.staticInstructions);
    ReportPair(state, "vgprs", zero.vectorRegisters, two.vectorRegisters);
    ReportPair(state, "sgprs", zero.scalarRegisters, two.scalarRegisters);
    ReportPair(state, "scratch", zero.scratchBytes, two.scratchBytes);
    ReportPair(state, "cycles", static_cast<double>(zero.cycles), static_cast<double>(two.cycles));
    ReportPair(state, "compile_us", zero.compileMicroseconds, two.compileMicroseconds);
}

void Register() {
    const std::vector<std::vector<uint32_t>> table = TableShaders();
    const auto once = [](benchmark::internal::Benchmark* registered) {
        registered->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
    };
    for (const auto& [level, name] : {std::pair{0u, "LevelZero"}, std::pair{2u, "LevelTwo"}}) {
        const std::string prefix = level == 0 ? "" : std::string(name) + "/";
        once(benchmark::RegisterBenchmark(("ResultsTable/" + std::string(name) + "OverTranslation").c_str(),
                                          [level](benchmark::State& state) { OverTranslation(state, level); }));
        for (const std::string& pass : PassNames(table, level)) {
            once(benchmark::RegisterBenchmark(
                ("ResultsTable/" + prefix + "Pass/" + pass).c_str(),
                [level, pass](benchmark::State& state) { ResultsTablePass(state, level, pass); }));
        }
        once(benchmark::RegisterBenchmark(("VertexShader/" + std::string(name) + "Growth").c_str(),
                                          [level](benchmark::State& state) { CompileGrowth(state, level); }));
        for (const std::string& pass : PassNames({dxbc::Assemble(bench::VertexShaderText(1000))}, level)) {
            once(benchmark::RegisterBenchmark(
                ("VertexShader/" + prefix + "PassGrowth/" + pass).c_str(),
                [level, pass](benchmark::State& state) { PassGrowth(state, level, pass); }));
        }
    }
    for (const uint32_t generation : {13u, 14u, 15u, 16u}) {
        once(benchmark::RegisterBenchmark(
            ("PeepholeLibrary/Build/Generation" + std::to_string(generation)).c_str(),
            [generation](benchmark::State& state) { PeepholeLibraryBuild(state, generation); }));
    }
    once(benchmark::RegisterBenchmark("ResultsTable/LevelTwoAgainstLevelZero", [](benchmark::State& state) {
        LevelTwoAgainstLevelZero(state, TableShaders());
    }));
    once(benchmark::RegisterBenchmark("RandomPrograms/LevelTwoAgainstLevelZero", [](benchmark::State& state) {
        LevelTwoAgainstLevelZero(state, RandomPrograms());
    }));
}

}  // namespace
}  // namespace yub

void yub::bench::RegisterBenchmarks() {
    Register();
}

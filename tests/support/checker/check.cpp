#include "tests/support/checker/check.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/core/status.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/timing/timed_simd.h"
#include "support/bits.h"
#include "tests/support/checker/trial.h"
#include "tests/support/checker/vliw_trial.h"

namespace yub::test {
namespace {

// How the detail of a check that no draw of inputs covered ends.
constexpr std::string_view kDrawsTried = " draws of its inputs";

// Runs the trial of the shader's stage; false if its stage cannot be run.
bool RunStageTrial(Trial& trial) {
    switch (trial.shader.program.type) {
    case dxbc::ProgramType::Compute: RunComputeTrial(trial); break;
    case dxbc::ProgramType::Vertex: RunVertexTrial(trial); break;
    case dxbc::ProgramType::Pixel: RunPixelTrial(trial); break;
    case dxbc::ProgramType::Geometry: RunGeometryTrial(trial); break;
    case dxbc::ProgramType::Hull: RunHullTrial(trial); break;
    case dxbc::ProgramType::Domain: RunDomainTrial(trial); break;
    default: return false;
    }
    return true;
}

// Whether the reference can follow the GPU in a trial of the program: where the invocations of its run are known to
// lie in the lanes of the GPU's waves, which each trial says.
bool CanFollowGpu(const CompiledShader& shader, const CheckSettings& settings) {
    using enum dxbc::ProgramType;
    const dxbc::ProgramType type = shader.program.type;
    return settings.followsGpu &&
           (type == Compute || type == Vertex || type == Pixel || type == Geometry || type == Hull || type == Domain);
}

bool StepsCounters(const dxbc::Program& program) {
    return program.Find(dxbc::Opcode::ImmAtomicAlloc) || program.Find(dxbc::Opcode::ImmAtomicConsume);
}

// What the GPU decides on in the trial of `seed`, by the reference's runs and invocations. A graphics trial says which
// invocation each lane of its waves runs; a compute dispatch makes the waves of each group in turn, its threads in
// order.
std::vector<reference::GpuDecisions> RecordGpuDecisions(const CompiledShader& shader, const CheckSettings& settings,
                                                        uint32_t seed, bool withEdgeValues) {
    // What the recording trial finds is no result: the trial that follows its records finds the same, and tells it.
    std::vector<reference::GpuDecisions> gpu(1);
    if (IsVliwGeneration(settings.generation)) {
        uint32_t ways = 1;
        try {
            RunVliwTrial(shader, settings.generation, seed, withEdgeValues, 0, ways, nullptr, {}, &gpu);
        } catch (const CheckResult&) {
        } catch (const sim::GpuFault&) {
        } catch (const std::out_of_range&) {
        }
        return gpu;
    }
    Trial trial(shader, settings.generation, seed, withEdgeValues);
    trial.recordsGpuDecisions = true;
    try {
        RunStageTrial(trial);
    } catch (const CheckResult&) {
    } catch (const sim::GpuFault&) {
    } catch (const std::out_of_range&) {
    }
    if (shader.program.type != dxbc::ProgramType::Compute) {
        return trial.TakeRecordedDecisions();
    }
    std::vector<sim::WaveDecisions>& waves = trial.core.RecordedDecisions();
    const auto [x, y, z] = shader.Output().compute.groupSize;
    const uint32_t wavesPerGroup = std::max<uint32_t>(1, (x * y * z + sim::kWaveLanes - 1) / sim::kWaveLanes);
    for (uint32_t wave = 0; wave < waves.size(); ++wave) {
        for (uint32_t lane = 0; lane < sim::kWaveLanes; ++lane) {
            gpu[0].byInvocation[{wave / wavesPerGroup, wave % wavesPerGroup * sim::kWaveLanes + lane}] =
                DecidedLane(waves[wave].lanes[lane], trial.CounterSlotsOfViews());
        }
    }
    return gpu;
}

// Compares with the `way`-th of the ways that the reference can go, and raises `ways` to how many there are. Sets
// what the GPU executed in `figures`, when the results match. With `followed`, the reference goes the GPU's way where
// that shows it.
CheckResult RunTrialWay(const CompiledShader& shader, const CheckSettings& settings, uint32_t seed, bool withEdgeValues,
                        uint32_t way, uint32_t& ways, CompileFigures* figures,
                        std::span<const reference::GpuDecisions> followed = {}) try {
    if (IsVliwGeneration(settings.generation)) {
        RunVliwTrial(shader, settings.generation, seed, withEdgeValues, way, ways,
                     figures ? &figures->simulationMicroseconds : nullptr, followed);
        return {};
    }
    Trial trial(shader, settings.generation, seed, withEdgeValues);
    trial.way = way;
    trial.followed = followed;
    trial.core.Settings().recordsSteps = figures && settings.timed;
    struct Count {
        const Trial& trial;
        uint32_t& ways;
        ~Count() { ways = std::max(ways, trial.ways); }
    } count{trial, ways};
    if (!RunStageTrial(trial)) {
        return {Verdict::Compiled, "its stage cannot be run"};
    }
    trial.CompareWrittenMemory();
    if (figures) {
        figures->dynamicInstructions = trial.core.ExecutedInstructions();
        if (settings.timed) {
            sim::DispatchTiming timing = sim::TimeDispatch(trial.core.Isa(), trial.core.RecordedGroups(),
                                                           {.vectorMemoryLatency = settings.memoryLatency});
            figures->cycles = timing.cycles;
            figures->stallCycles = timing.stallCycles;
            figures->wavesPerSimd = timing.wavesPerSimd;
            figures->vectorMemoryLoads = timing.vectorMemoryLoads;
        }
    }
    return {};
} catch (const CheckResult& result) {
    return result;
} catch (const sim::GpuFault& fault) {
    return {Verdict::Failed, std::string("on the GPU, ") + fault.what()};
} catch (const std::out_of_range& missing) {
    // The program lacks something that running it with its bindings needs: the code compiled, but nothing can be
    // compared with it.
    return {Verdict::Compiled, std::string("its program lacks what a run of it needs (") + missing.what() + ")"};
}

// Distinct ranks below `count` for the lanes whose allowed ranks are `allowed`, one a lane, where there are such.
std::optional<std::vector<uint32_t>> DistinctRanks(const std::vector<std::vector<bool>>& allowed, uint32_t count) {
    std::vector<int32_t> laneOfRank(count, -1);
    // Gives `lane` a rank, moving the lanes that hold the ones it may take to others where they can go.
    const auto place = [&](auto& self, uint32_t lane, std::vector<bool>& seen) -> bool {
        for (uint32_t rank = 0; rank < count; ++rank) {
            if (!allowed[lane][rank] || seen[rank]) {
                continue;
            }
            seen[rank] = true;
            if (laneOfRank[rank] < 0 || self(self, static_cast<uint32_t>(laneOfRank[rank]), seen)) {
                laneOfRank[rank] = static_cast<int32_t>(lane);
                return true;
            }
        }
        return false;
    };
    for (uint32_t lane = 0; lane < allowed.size(); ++lane) {
        std::vector<bool> seen(count);
        if (!place(place, lane, seen)) {
            return std::nullopt;
        }
    }
    std::vector<uint32_t> rankOfLane(allowed.size());
    for (uint32_t rank = 0; rank < count; ++rank) {
        if (laneOfRank[rank] >= 0) {
            rankOfLane[laneOfRank[rank]] = rank;
        }
    }
    return rankOfLane;
}

// Runs a trial whose reference follows `followed` and judges what each invocation alone stored (see
// reference::LoneWritersJudged); throws what the trial throws. Empty where the trial cannot be run so.
using LoneWritersTrial =
    std::function<std::optional<reference::LoneWritersJudged>(std::span<const reference::GpuDecisions> followed)>;

// Of a shader that steps a counter once a whole wave, whose program may give the step's indices to its lanes in any
// order: ranks for the lanes of each such step, in each run of the reference, under which every invocation that alone
// stored some words stored the GPU's, where there are such. For each place among a lane's steps, `trial` is run once
// for each turn k of the ranks of the steps there (rank r taking r + k, modulo the step's lanes), so that each lane
// takes each index of its step once, while the indices of the steps at the lanes' other places are left open: the turns
// at which all that an invocation alone stored match tell which indices its lane may have been given there, and the
// lanes of each step are given distinct ones among those. A lane that runs several invocations in turn may take an
// index where all of them match. A turn whose trial throws a difference tells nothing, and leaves every index open. Any
// one-to-one ranking is one that Direct3D allows, so the run that takes them is compared as any other; nothing here
// passes a result.
std::optional<std::vector<reference::GpuDecisions>> RanksThatMatchTheGpu(std::vector<reference::GpuDecisions> gpu,
                                                                         const LoneWritersTrial& trial) {
    using reference::RunInvocation;
    using StepPlace = std::pair<RunInvocation, size_t>;
    // The lanes of each step, by its run, its counter, its direction, the count before it and its lanes: its place
    // among the steps of a lane may differ from lane to lane.
    std::map<std::tuple<uint32_t, uint32_t, bool, uint32_t, uint32_t>, std::vector<StepPlace>> steps;
    std::map<size_t, uint32_t> mostLanesAt;
    for (uint32_t run = 0; run < gpu.size(); ++run) {
        for (const auto& [invocation, lane] : gpu[run].byInvocation) {
            for (size_t place = 0; place < lane.counted.size(); ++place) {
                const reference::GpuDecisions::Counted& step = lane.counted[place];
                if (step.waveLanes >= 2) {
                    const uint32_t before = step.up ? step.index - step.rank : step.index + step.rank + 1;
                    steps[{run, step.uav.reg, step.up, before, step.waveLanes}].push_back({{run, invocation}, place});
                    mostLanesAt[place] = std::max(mostLanesAt[place], step.waveLanes);
                }
            }
        }
    }
    // A search that would take longer than this many trials is not made, and the mismatch stands.
    constexpr uint32_t kMostTrials = 256;
    uint32_t trials = 0;
    for (const auto& [place, mostLanes] : mostLanesAt) {
        trials += mostLanes;
    }
    if (trials > kMostTrials) {
        return std::nullopt;
    }
    // Of each lane, by run, at each turn of each place: whether what its invocations alone stored matches.
    std::map<std::pair<size_t, uint32_t>, reference::LoneWritersJudged> matchesAt;
    for (const auto& [turnedPlace, mostLanes] : mostLanesAt) {
        for (uint32_t turn = 0; turn < mostLanes; ++turn) {
            std::vector<reference::GpuDecisions> turned = gpu;
            for (reference::GpuDecisions& run : turned) {
                for (auto& [invocation, lane] : run.byInvocation) {
                    for (size_t place = 0; place < lane.counted.size(); ++place) {
                        lane.counted[place].isOpen = place != turnedPlace && lane.counted[place].waveLanes >= 2;
                    }
                }
            }
            reference::RankWaveSteps(turned,
                                     [&](const auto&, size_t place, const reference::GpuDecisions::Counted& step) {
                                         return place == turnedPlace ? step.rank + turn : step.rank;
                                     });
            std::optional<reference::LoneWritersJudged> judged;
            try {
                judged = trial(turned);
            } catch (const CheckResult&) {
                continue;
            } catch (const sim::GpuFault&) {
                return std::nullopt;
            } catch (const std::out_of_range&) {
                return std::nullopt;
            }
            if (!judged) {
                return std::nullopt;
            }
            reference::LoneWritersJudged& ofLanes = matchesAt[{turnedPlace, turn}];
            for (const auto& [writer, matches] : *judged) {
                const auto& [run, invocation] = writer;
                std::pair<uint32_t, uint32_t> lane = invocation;
                if (run < gpu.size() && !gpu[run].laneOf.empty()) {
                    const auto found = gpu[run].laneOf.find(invocation);
                    if (found == gpu[run].laneOf.end()) {
                        continue;
                    }
                    lane = found->second;
                }
                const auto [entry, isNew] = ofLanes.try_emplace({run, lane}, matches);
                entry->second = entry->second && matches;
            }
        }
    }
    std::map<StepPlace, uint32_t> ranks;
    for (const auto& [key, lanes] : steps) {
        const uint32_t count = std::get<4>(key);
        std::vector<std::vector<bool>> allowed(lanes.size(), std::vector<bool>(count));
        for (size_t i = 0; i < lanes.size(); ++i) {
            const auto& [lane, place] = lanes[i];
            const uint32_t rank = gpu[lane.first].byInvocation.at(lane.second).counted[place].rank;
            for (uint32_t taken = 0; taken < count; ++taken) {
                const auto matches = matchesAt.find({place, (taken + count - rank) % count});
                if (matches == matchesAt.end()) {
                    allowed[i][taken] = true;
                    continue;
                }
                const auto found = matches->second.find(lane);
                allowed[i][taken] = found == matches->second.end() || found->second;
            }
        }
        const std::optional<std::vector<uint32_t>> distinct = DistinctRanks(allowed, count);
        if (!distinct) {
            return std::nullopt;
        }
        for (size_t i = 0; i < lanes.size(); ++i) {
            ranks[lanes[i]] = (*distinct)[i];
        }
    }
    for (uint32_t run = 0; run < gpu.size(); ++run) {
        reference::RankWaveSteps(
            std::span(gpu).subspan(run, 1),
            [&](const std::pair<uint32_t, uint32_t>& lane, size_t place, const reference::GpuDecisions::Counted&) {
                return ranks.at({{run, lane}, place});
            });
    }
    return gpu;
}

// The trial of the shader's road for the search of RanksThatMatchTheGpu.
LoneWritersTrial LoneWritersTrialOf(const CompiledShader& shader, const CheckSettings& settings, uint32_t seed,
                                    bool withEdgeValues) {
    return [&shader, &settings, seed, withEdgeValues](
               std::span<const reference::GpuDecisions> followed) -> std::optional<reference::LoneWritersJudged> {
        if (IsVliwGeneration(settings.generation)) {
            if (followed.size() != 1 || shader.program.type != dxbc::ProgramType::Compute) {
                return std::nullopt;
            }
            reference::LoneWritersJudged judged;
            uint32_t ways = 1;
            RunVliwTrial(shader, settings.generation, seed, withEdgeValues, 0, ways, nullptr, followed, nullptr,
                         &judged);
            return judged;
        }
        Trial trial(shader, settings.generation, seed, withEdgeValues);
        trial.followed = followed;
        trial.judgesLoneWriters = true;
        if (!RunStageTrial(trial)) {
            return std::nullopt;
        }
        return trial.InvocationsWhoseWordsMatch();
    };
}

// Where values that may vary decide the reference's way, a result that differs from one way may be that of another.
// On the draw of inputs of `seed`.
CheckResult RunTrial(const CompiledShader& shader, const CheckSettings& settings, uint32_t seed, bool withEdgeValues,
                     CompileFigures* figures) {
    auto runEachWay = [&](std::span<const reference::GpuDecisions> followed) {
        uint32_t ways = 1;
        CheckResult result;
        for (uint32_t way = 0; way < ways && (way == 0 || result.IsWrong()); ++way) {
            result = RunTrialWay(shader, settings, seed, withEdgeValues, way, ways, figures, followed);
        }
        return result;
    };
    // The indices of counter steps are the GPU's, once a run of it has recorded them (see
    // reference::GpuDecisions::Counted).
    std::vector<reference::GpuDecisions> gpu;
    if (StepsCounters(shader.program)) {
        gpu = RecordGpuDecisions(shader, settings, seed, withEdgeValues);
        std::ranges::for_each(gpu, [](reference::GpuDecisions& run) { run.followsValues = false; });
    }
    CheckResult result = runEachWay(gpu);
    if (result.IsWrong() && reference::RankWaveStepsFromTheTop(gpu)) {
        // The wave's program may rank the lanes of a step of the whole wave the other way.
        if (CheckResult fromTop = runEachWay(gpu); !fromTop.IsWrong()) {
            return fromTop;
        }
        reference::RankWaveStepsFromTheTop(gpu);
        // Or in any other order, which what each lane stored shows.
        if (const auto ranked = RanksThatMatchTheGpu(gpu, LoneWritersTrialOf(shader, settings, seed, withEdgeValues))) {
            if (CheckResult matched = runEachWay(*ranked); !matched.IsWrong()) {
                return matched;
            }
        }
    }
    if (result.verdict == Verdict::Compiled && result.detail.starts_with(reference::kTooManyOpenWays) &&
        CanFollowGpu(shader, settings)) {
        // Where the GPU's way still leaves nothing to compare, other inputs may.
        if (gpu.empty()) {
            gpu = RecordGpuDecisions(shader, settings, seed, withEdgeValues);
        }
        std::ranges::for_each(gpu, [](reference::GpuDecisions& run) { run.followsValues = true; });
        if (CheckResult followed = runEachWay(gpu); followed.verdict != Verdict::Compiled) {
            return followed;
        }
    }
    return result;
}

// One word for the verdict, with the reason for a failure that is not written yet.
std::string VerdictName(const CheckResult& result) {
    switch (result.verdict) {
    case Verdict::Match: return "match";
    case Verdict::Compiled: return "compiled";
    case Verdict::Refused: return "refused";
    case Verdict::Mismatch: return "MISMATCH";
    default: return result.meetsNotBuilt ? "FAILED (not built)" : "FAILED";
    }
}

}  // namespace

CompileFigures& CompileFigures::operator+=(const CompileFigures& other) {
    translationMicroseconds += other.translationMicroseconds;
    compileMicroseconds += other.compileMicroseconds;
    codeBytes += other.codeBytes;
    staticInstructions += other.staticInstructions;
    aluGroups += other.aluGroups;
    controlFlowWords += other.controlFlowWords;
    dynamicInstructions += other.dynamicInstructions;
    simulationMicroseconds += other.simulationMicroseconds;
    vectorRegisters += other.vectorRegisters;
    scalarRegisters += other.scalarRegisters;
    scratchBytes += other.scratchBytes;
    ldsBytes += other.ldsBytes;
    cycles += other.cycles;
    stallCycles += other.stallCycles;
    wavesPerSimd += other.wavesPerSimd;
    vectorMemoryLoads += other.vectorMemoryLoads;
    inputRedraws += other.inputRedraws;
    return *this;
}

std::string CheckResult::ToString() const {
    // Which draws of inputs were compared, where that was not the first. Of a trial that compared none, the detail
    // says how many it tried.
    std::string draws;
    if (inputDraw > 1 && detail.find(kDrawsTried) == std::string::npos) {
        draws = "on draw " + std::to_string(inputDraw) + " of its inputs";
    }
    if (edgeInputDraw > 1 && edgeValuesNotCompared.empty()) {
        draws += (draws.empty() ? "" : ", ") + std::string("edge values on draw ") + std::to_string(edgeInputDraw);
    }
    switch (verdict) {
    case Verdict::Match: {
        std::string notes = draws;
        if (!edgeValuesNotCompared.empty()) {
            notes += (notes.empty() ? "" : "; ") + std::string("edge values not compared: ") + edgeValuesNotCompared;
        }
        return notes.empty() ? "match" : "match (" + notes + ")";
    }
    case Verdict::Compiled: return "compiled (" + detail + (draws.empty() ? "" : "; " + draws) + ")";
    case Verdict::Refused: return "refused (" + detail + ")";
    default:
        return (verdict == Verdict::Mismatch ? "MISMATCH " : "FAILED ") + detail +
               (draws.empty() ? "" : " (" + draws + ")");
    }
}

CheckResult UndefinedOnItsInputs(std::string why) {
    return {.verdict = Verdict::Compiled, .detail = std::move(why), .undefinedOnItsInputs = true};
}

uint32_t InputDrawSeed(uint32_t seed, uint32_t draw) {
    // A step far from 1, so that the draws of one check keep clear of the seeds that a run gives the checks after it.
    constexpr uint32_t kStep = 0x9e3779b9;
    return seed + (draw - 1) * kStep;
}

CheckResult DrawInputsUntilCovered(uint32_t seed, uint32_t& draw, const std::function<CheckResult(uint32_t)>& trial) {
    for (draw = 1;; ++draw) {
        CheckResult result = trial(InputDrawSeed(seed, draw));
        if (result.verdict != Verdict::Compiled ||
            !(result.undefinedOnItsInputs || result.detail.starts_with(reference::kTooManyOpenWays))) {
            return result;
        }
        if (draw == kMostInputDraws) {
            result.detail += ", in each of " + std::to_string(kMostInputDraws) + std::string(kDrawsTried);
            return result;
        }
    }
}

CheckResult CompareOrdinaryThenEdgeValues(uint32_t seed,
                                          const std::function<CheckResult(uint32_t seed, bool withEdgeValues)>& trial) {
    uint32_t draw = 1;
    uint32_t edgeDraw = 1;
    CheckResult result = DrawInputsUntilCovered(seed, draw, [&](uint32_t drawSeed) { return trial(drawSeed, false); });
    if (!result.IsWrong() && result.verdict != Verdict::Refused) {
        // Edge values often leave a shader's behaviour undefined, which takes nothing from a match on ordinary ones.
        CheckResult edges =
            DrawInputsUntilCovered(seed, edgeDraw, [&](uint32_t drawSeed) { return trial(drawSeed, true); });
        if (edges.verdict != Verdict::Compiled) {
            result = std::move(edges);
        } else {
            result.edgeValuesNotCompared = edges.detail;
        }
    }
    result.inputDraw = draw;
    result.edgeInputDraw = edgeDraw;
    result.figures.inputRedraws = draw - 1 + edgeDraw - 1;
    return result;
}

void AssignRegistersInScheduler(CheckSettings& settings) {
    // Before the scheduler runs, and again in every attempt of the compile.
    settings.rewriteAfter = "expand-operations";
    settings.rewrite = [](sc::ScCompiler& compiler) {
        compiler.SetEnabledFlag(sc::Option::AssignRegistersInScheduler);
        compiler.SetEnabledFlag(sc::Option::ChooseChannelsOfTiedWrites);
        compiler.AttemptRow().schedulerAssignsRegisters = true;
    };
}

CheckResult CheckShader(std::span<const uint32_t> tokens, const CheckSettings& settings) try {
    auto shader = std::make_unique<CompiledShader>(tokens, settings);
    CompileFigures figures = shader->figures;
    CheckResult result =
        settings.compileOnly
            ? CheckResult{Verdict::Compiled, "not asked to compare"}
            : CompareOrdinaryThenEdgeValues(settings.seed, [&](uint32_t seed, bool withEdgeValues) {
                  return RunTrial(*shader, settings, seed, withEdgeValues, withEdgeValues ? nullptr : &figures);
              });
    figures.inputRedraws = result.figures.inputRedraws;
    result.figures = figures;
    return result;
} catch (const CheckResult& result) {
    return result;
} catch (const dxbc::Error& error) {
    return {Verdict::Failed, error.what()};
}

bool IsSoundAnswer(const CheckResult& result) {
    static const std::string unsound =
        "compiler status " + std::to_string(ToUnderlying(sc::ScStatus::VerificationFailed)) + " ";
    const std::string_view detail = result.detail;
    return !detail.starts_with(unsound) && !detail.starts_with("the code does not decode");
}

CheckResult CheckOnAllGenerations(std::span<const uint32_t> tokens, CheckSettings settings) {
    CheckResult worst;
    uint32_t worstGeneration = 0;
    std::string fared;
    bool differ = false;
    for (sc::McGeneration generation : sc::kMcGenerations) {
        settings.generation = ToUnderlying(generation);
        CheckResult result = CheckShader(tokens, settings);
        differ |= !fared.empty() && result.verdict != worst.verdict;
        fared += (fared.empty() ? "" : ", ") + std::to_string(settings.generation) + " " + VerdictName(result);
        // The first of the worst, so that the generation named is the earliest that shows it.
        if (worstGeneration == 0 || result.verdict > worst.verdict) {
            worst = std::move(result);
            worstGeneration = settings.generation;
        }
    }
    if (worst.IsWrong() || differ) {
        worst.detail = "on generation " + std::to_string(worstGeneration) + ": " + worst.detail + " [" + fared + "]";
    }
    return worst;
}

}  // namespace yub::test

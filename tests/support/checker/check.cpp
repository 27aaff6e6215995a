#include "tests/support/checker/check.h"

#include <algorithm>

#include "sim/gpu/gpu_fault.h"
#include "tests/support/checker/trial.h"

namespace yub::test {
namespace {

// Compares with the `way`-th of the ways that the reference can go, and tells in `ways` how many there are.
CheckResult RunTrialWay(const CompiledShader& shader, const CheckSettings& settings, bool withEdgeValues, uint32_t way,
                        uint32_t& ways) try {
    Trial trial(shader, settings.generation, settings.seed, withEdgeValues);
    trial.way = way;
    struct Count {
        const Trial& trial;
        uint32_t& ways;
        ~Count() { ways = trial.ways; }
    } count{trial, ways};
    switch (shader.program.type) {
    case dxbc::ProgramType::Compute: RunComputeTrial(trial); break;
    case dxbc::ProgramType::Vertex: RunVertexTrial(trial); break;
    case dxbc::ProgramType::Pixel: RunPixelTrial(trial); break;
    case dxbc::ProgramType::Geometry: RunGeometryTrial(trial); break;
    case dxbc::ProgramType::Hull: RunHullTrial(trial); break;
    case dxbc::ProgramType::Domain: RunDomainTrial(trial); break;
    default: return {Verdict::Compiled, "its stage cannot be run"};
    }
    trial.CompareWrittenMemory();
    return {};
} catch (const CheckResult& result) {
    return result;
} catch (const sim::GpuFault& fault) {
    return {Verdict::Failed, std::string("on the GPU, ") + fault.what()};
}

// Where values that may vary decide the reference's way, a result that differs from one way may be that of another.
CheckResult RunTrial(const CompiledShader& shader, const CheckSettings& settings, bool withEdgeValues) {
    uint32_t ways = 1;
    CheckResult result;
    for (uint32_t way = 0; way < ways && (way == 0 || result.IsWrong()); ++way) {
        result = RunTrialWay(shader, settings, withEdgeValues, way, ways);
    }
    return result;
}

}  // namespace

std::string CheckResult::ToString() const {
    switch (verdict) {
    case Verdict::Match: return "match";
    case Verdict::Compiled: return "compiled (" + detail + ")";
    case Verdict::Refused: return "refused (" + detail + ")";
    default: return (verdict == Verdict::Mismatch ? "MISMATCH " : "FAILED ") + detail;
    }
}

CheckResult CheckShader(std::span<const uint32_t> tokens, const CheckSettings& settings) try {
    auto shader = std::make_unique<CompiledShader>(tokens, settings);
    CheckResult result = settings.compileOnly ? CheckResult{Verdict::Compiled, "not asked to compare"}
                                              : RunTrial(*shader, settings, false);
    if (!settings.compileOnly && !result.IsWrong()) {
        // Edge values often leave a shader's behaviour undefined, which takes nothing from a match on ordinary ones.
        if (CheckResult edges = RunTrial(*shader, settings, true); edges.verdict != Verdict::Compiled) {
            result = edges;
        }
    }
    result.figures = shader->figures;
    return result;
} catch (const CheckResult& result) {
    return result;
} catch (const dxbc::Error& error) {
    return {Verdict::Failed, error.what()};
}

CheckResult CheckOnAllGenerations(std::span<const uint32_t> tokens, CheckSettings settings) {
    CheckResult worst;
    for (sc::McGeneration generation : sc::kMcGenerations) {
        settings.generation = ToUnderlying(generation);
        if (CheckResult result = CheckShader(tokens, settings); result.verdict >= worst.verdict) {
            worst = result;
        }
        if (worst.IsWrong()) {
            worst.detail = "on generation " + std::to_string(settings.generation) + ": " + worst.detail;
            break;
        }
    }
    return worst;
}

}  // namespace yub::test

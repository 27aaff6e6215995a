#include "tests/support/checker/check.h"

#include <algorithm>

#include "sim/gpu/gpu_fault.h"
#include "tests/support/checker/trial.h"

namespace yub::test {
namespace {

CheckResult RunTrial(const CompiledShader& shader, const CheckSettings& settings, bool withEdgeValues) try {
    Trial trial(shader, settings.generation, settings.seed, withEdgeValues);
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

}  // namespace

std::string CheckResult::ToString() const {
    switch (verdict) {
    case Verdict::Match:
        return edgeValuesNotCompared.empty() ? "match"
                                             : "match (edge values not compared: " + edgeValuesNotCompared + ")";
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
        } else {
            result.edgeValuesNotCompared = edges.detail;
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
